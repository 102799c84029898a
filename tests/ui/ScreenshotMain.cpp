// Renders the login page and the main screen, light and dark, to PNG files
// for review. Run by scripts/screenshots against a demo zelchat-server:
//   ui_screenshots --origin http://127.0.0.1:PORT --out DIR --phone P --password W

#include "MainWindow.h"
#include "app/core/StorageService.h"
#include "app/core/ZelApp.h"
#include "assets/AssetStore.h"
#include "ui/chat/ChatPage.h"
#include "ui/chat/ConversationList.h"
#include "ui/login/LoginPage.h"
#include "ui/main/AppRoot.h"
#include "ui/main/MainScreen.h"
#include "ui/main/MainTabBar.h"
#include "ui/main/SettingsPopover.h"
#include "ui/session/SessionHost.h"
#include "ui/theme/Motion.h"
#include "ui/widgets/QrCodeWidget.h"
#include "ui/widgets/ZelButton.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

namespace {

// A tone player that makes no sound, handed to the session host for the whole run.
class SilentTone : public zel::TonePlayer {
public:
    void play() override {}
};

// QTest::qWaitFor keeps handling events until the predicate holds or 15 s pass, and returns
// whether it held.
bool waitFor(const std::function<bool()>& pred, int ms = 15000) {
    return QTest::qWaitFor(pred, ms);
}

// Lets pictures arrive and everything settle, then saves the window.
bool save(QWidget& window, const QString& path) {
    // QTest::qWait keeps the event loop running during the pause, so network replies and repaints
    // are handled before the grab. The printed line reports each file as written or failed.
    QTest::qWait(1200);
    const bool ok = window.grab().save(path, "PNG");
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

void click(QWidget* w) {
    // Presses at the widget's centre, as a user would.
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

// Runs one theme from a fresh, logged-out state: new temporary storage, a new window and a new
// session. It saves up to six images: login, QR login, main, chat, settings and version. It
// returns false at once if the session, login page, login or main screen fails, and otherwise
// returns true only if every save succeeded.
bool shoot(const QString& theme, const QString& origin, const QString& out, const QString& phone,
           const QString& password) {
    QTemporaryDir dir;
    zel::StorageService storage(dir.path(), zel::SecretStore::Backend::FileOnly);
    storage.setItem(QStringLiteral("server/origin"), origin);
    // "1" selects dark and "0" light, the same values the settings menu stores under theme-mode.
    storage.setItem(QStringLiteral("theme-mode"),
                    theme == QLatin1String("dark") ? QStringLiteral("1") : QStringLiteral("0"));

    SilentTone tone;
    zel::SessionHost::Options options;
    options.tonePlayer = &tone;
    zel::MainWindow window(QStringLiteral("main"));
    zel::SessionHost host(storage, options);
    window.setContent(host.view());
    window.show();
    host.start();
    auto started = [&] { return host.session() && host.session()->started(); };
    // The root's content is only read once a session has started.
    if (!waitFor(started)) {
        std::fprintf(stderr, "no session\n");
        return false;
    }
    auto* login = qobject_cast<zel::LoginPage*>(host.session()->root()->content());
    if (!login) {
        std::fprintf(stderr, "no login page\n");
        return false;
    }
    // Later saves are written as save(...) && ok, so each save still runs after an earlier
    // failure, and the failure is kept.
    bool ok = save(window, out + QStringLiteral("/login-%1.png").arg(theme));

    click(login->modeSwitch());
    // The result is not checked. If no code arrives within 15 s, the QR image shows the page
    // without one.
    waitFor([&] { return !login->qrCode()->text().isEmpty(); });
    ok = save(window, out + QStringLiteral("/login-qr-%1.png").arg(theme)) && ok;
    // Switches back to the phone form so the credentials can be typed.
    click(login->modeSwitch());

    QTest::keyClicks(login->phoneInput(), phone);
    QTest::keyClicks(login->passwordInput(), password);
    const int generation = host.generation();
    click(login->loginButton());
    // A successful login starts a new session, so the host's generation must rise past the value
    // read before the click and that session must have started.
    if (!waitFor([&] { return host.generation() > generation && started(); })) {
        std::fprintf(stderr, "login failed\n");
        return false;
    }
    zel::MainScreen* main = host.session()->root()->mainScreen();
    if (!main) {
        std::fprintf(stderr, "no main screen\n");
        return false;
    }
    QTest::qWait(1500); // conversations and avatars
    ok = save(window, out + QStringLiteral("/main-%1.png").arg(theme)) && ok;

    // A conversation opened on the right.
    if (auto* chat = qobject_cast<zel::ChatPage*>(main->page(QStringLiteral("/")))) {
        zel::ConversationList* list = chat->list();
        // Clicks only if the second row's own centre hits row 1. Otherwise there are too few
        // conversations, and no chat image is written.
        if (list->rowAt(list->rowRect(1).center()) == 1) {
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->rowRect(1).center());
            ok = save(window, out + QStringLiteral("/chat-%1.png").arg(theme)) && ok;
        }
    }

    click(main->tabBar()->settingsButton());
    ok = save(window, out + QStringLiteral("/main-settings-%1.png").arg(theme)) && ok;
    // The version image is taken only when a newer version exists, and the dialog is then hidden
    // through the view model. Otherwise the open settings popover is closed by clearing its
    // selected state.
    if (main->vm().hasNewVersion()) {
        click(main->settingsPopover()->items().value(1));
        ok = save(window, out + QStringLiteral("/main-version-%1.png").arg(theme)) && ok;
        main->vm().setShowNewVersion(false);
    } else if (main->settingsPopover()) {
        main->vm().setSettingSelected(false);
    }
    return ok;
}

} // namespace

// Needs origin, phone and password; without them it prints help and exits with code 2. Output goes
// to the "screenshots" folder unless --out names another, and it is created if missing. Light runs
// before dark, and dark runs even if light failed, because shoot is on the left of &&. The exit
// code is 0 only if both succeeded.
int main(int argc, char** argv) {
    QCoreApplication::setApplicationName(QStringLiteral("zelchat-screenshots"));
    QApplication app(argc, argv);
    // Assets are set up before any widget is built.
    zel::initAssets();
    QCommandLineParser parser;
    const QCommandLineOption origin(QStringLiteral("origin"), QStringLiteral("Server origin."),
                                    QStringLiteral("url"));
    const QCommandLineOption out(QStringLiteral("out"), QStringLiteral("Output folder."),
                                 QStringLiteral("dir"), QStringLiteral("screenshots"));
    const QCommandLineOption phone(QStringLiteral("phone"), QStringLiteral("Phone number."),
                                   QStringLiteral("phone"));
    const QCommandLineOption password(QStringLiteral("password"), QStringLiteral("Password."),
                                      QStringLiteral("password"));
    parser.addOptions({origin, out, phone, password});
    parser.addHelpOption();
    parser.process(app);
    if (!parser.isSet(origin) || !parser.isSet(phone) || !parser.isSet(password)) {
        parser.showHelp(2);
    }
    QDir().mkpath(parser.value(out));
    // Set before any window exists, so every page built afterwards uses instant motion.
    zel::Motion::setInstant();
    bool ok = true;
    for (const QString& theme : {QStringLiteral("light"), QStringLiteral("dark")}) {
        ok = shoot(theme, parser.value(origin), parser.value(out), parser.value(phone),
                   parser.value(password)) &&
             ok;
    }
    return ok ? 0 : 1;
}
