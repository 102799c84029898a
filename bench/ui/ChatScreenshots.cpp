// Renders the main screen with the chat page and a filled conversation list
// (one conversation open on the right) to chat-light.png and chat-dark.png.
#include "ChatBenchData.h"
#include "app/vm/AppRootVM.h"
#include "ui/chat/ChatContentPage.h"
#include "ui/chat/ChatPage.h"
#include "ui/main/MainScreen.h"
#include "ui/nav/VekBase.h"
#include "ui/theme/Icons.h"
#include "ui/theme/Motion.h"
#include "ui/theme/Theme.h"

#include <QApplication>
#include <QDir>
#include <QLoggingCategory>
#include <QTest>
#include <cstdio>

using namespace zel;

int main(int argc, char** argv) {
    // Chosen before QApplication is constructed, because the platform plugin is picked then; the
    // offscreen default needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication qapp(argc, argv);
    // Exit code 2 marks a usage error; every other failure below returns 1.
    if (argc < 2) {
        std::fprintf(stderr, "usage: zel-chat-screenshots <folder>\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!out.exists() && !QDir().mkpath(out.path())) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }
    // Both the client's and Qt's own logging are silenced, so standard output holds only the paths
    // of the written files.
    QLoggingCategory::setFilterRules(QStringLiteral("zel.*=false\nqt.*=false"));
    initUiResources();
    Motion::setInstant();
    Theme::instance().apply(ThemeMode::light);

    bench::ChatSession session(0, true);
    ZelApp& app = *session.app;
    // The builder stores a QWidget* rather than a ChatContentPage*, because std::any_cast only
    // succeeds for the exact stored type.
    app.endpoints().setConversationPageBuilder([&app](const Channel& channel, std::int64_t seq) {
        return std::any(static_cast<QWidget*>(new ChatContentPage(app, channel, seq)));
    });
    AppRootVM root(app);
    root.installMain(
            [&app](const std::any&) { return std::any(static_cast<QWidget*>(new ChatPage(app))); },
            [](const std::any&) { return std::any(static_cast<QWidget*>(new QWidget())); });

    MainScreen screen(app);
    screen.resize(1200, 800);
    screen.show();
    if (!QTest::qWaitForWindowExposed(&screen)) {
        std::fprintf(stderr, "window not shown\n");
        return 1;
    }
    QTest::qWait(50);
    // The chat page built by installMain is looked up under "/"; a missing or wrongly typed page
    // ends the run with 1.
    auto* page = qobject_cast<ChatPage*>(screen.page(QStringLiteral("/")));
    if (!page) {
        std::fprintf(stderr, "no chat page\n");
        return 1;
    }
    page->vm().reloadRequestConversationList();
    // Opens the conversation at index 1; QList::value returns a default value when the list has
    // fewer than two entries.
    page->vm().onConversationClick(page->vm().conversations().value(1));
    QTest::qWait(100);
    (void)screen.grab(); // asks for the avatars
    bench::ChatSession::settle(800);

    int failures = 0;
    // Both files are attempted even when one fails to save; the failure count decides the exit
    // code, 1 if any file could not be written.
    for (const auto& [mode, name] : {std::pair{ThemeMode::light, "chat-light.png"},
                                     std::pair{ThemeMode::dark, "chat-dark.png"}}) {
        app.config().setThemeMode(mode);
        Theme::instance().apply(mode);
        QTest::qWait(100);
        const QString file = out.filePath(QString::fromLatin1(name));
        if (!screen.grab().save(file)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            ++failures;
        } else {
            std::printf("%s\n", qPrintable(file));
        }
    }
    return failures == 0 ? 0 : 1;
}
