// zelchat: opens the client window and runs the event loop.
#include "DesktopHostServices.h"
#include "FirstFrameProbe.h"
#include "HostConfig.h"
#include "MainWindow.h"
#include "Updater.h"
#include "WindowLauncher.h"
#include "app/core/StorageService.h"
#include "app/platform/HostServices.h"
#include "assets/AssetStore.h"
#include "ui/main/AppRoot.h"
#include "ui/session/SessionHost.h"
#include "ui/theme/Theme.h"

#include <QAction>
#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSettings>
#include <QTimer>
#include <cstdio>

#ifdef Q_OS_UNIX
#include <csignal>
#endif

int main(int argc, char** argv) {
    QElapsedTimer clock;
    clock.start();
#ifdef Q_OS_UNIX
    // A window started by "多开" shares its opener's standard output. When the
    // opener ends and whoever read that output closes it, a later line must
    // fail quietly instead of ending this client.
    std::signal(SIGPIPE, SIG_IGN);
#endif

    // The application identifier names the per-user data folder.
    QCoreApplication::setApplicationName(QString::fromUtf8(zel::ProductInfo::identifier));
    QCoreApplication::setApplicationVersion(QString::fromUtf8(zel::ProductInfo::version));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("ZELCHAT"));
    QApplication app(argc, argv);
    zel::initAssets();
    // The interface's fonts before the first widget: set later, every widget
    // would lay itself out twice.
    zel::Theme::installFonts();

    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromUtf8(zel::ProductInfo::description));
    const QCommandLineOption labelOption(QStringLiteral("label"),
                                         QStringLiteral("Label of this window (\"main\")."),
                                         QStringLiteral("label"), QStringLiteral("main"));
    // Test aid: choose "多开" once the window is up and print the new process.
    QCommandLineOption openOption(QStringLiteral("open-new-window"));
    openOption.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(labelOption);
    parser.addOption(openOption);
    parser.addHelpOption();
    parser.addVersionOption();
    parser.process(app);

    const QString label = parser.value(labelOption);
    static const QRegularExpression validLabel(QStringLiteral("^(main|0|[1-9][0-9]{0,9})$"));
    if (!validLabel.match(label).hasMatch() || label.toULongLong() > 0xFFFFFFFFull) {
        std::fprintf(stderr, "zelchat: the window label must be \"main\" or a 32-bit number\n");
        return 2;
    }

    const QSettings settings(zel::HostConfig::settingsFilePath(), QSettings::IniFormat);
    const zel::HostConfig config = zel::HostConfig::load(settings);
    zel::UpdaterConfig updaterConfig;
    updaterConfig.endpointTemplate = config.updateEndpointTemplate();
    updaterConfig.publicKey = config.updatePublicKey;
    updaterConfig.target = config.platform;
    updaterConfig.arch = config.arch;
    updaterConfig.downloadDir = zel::HostConfig::downloadDir();
    zel::Updater updater(updaterConfig);

    zel::MainWindow window(label);
    zel::DesktopHostServices services(window, updater,
                                      zel::WindowLauncher(QCoreApplication::applicationFilePath()));
    QObject::connect(&services, &zel::DesktopHostServices::quitRequested, &app,
                     &QCoreApplication::quit, Qt::QueuedConnection);

    const bool openNewWindow = parser.isSet(openOption);
    if (openNewWindow) {
        QObject::connect(&services, &zel::DesktopHostServices::windowOpened,
                         [](const QString& newLabel, qint64 pid) {
                             std::printf("new-window label=%s pid=%lld\n", qPrintable(newLabel),
                                         static_cast<long long>(pid));
                             std::fflush(stdout);
                         });
    }

    // The client: one session at a time in the window; login and logout
    // replace it. Declared after the window, so it goes first.
    zel::StorageService storage;
    zel::SessionHost::Options sessionOptions;
    sessionOptions.host = &services;
    zel::SessionHost session(storage, sessionOptions);
    window.setContent(session.view());
    // The window is on the screen at once, in the stored theme's colours; the
    // session (fonts, pages, the credential store) is built right after.
    QObject::connect(
            &session, &zel::SessionHost::sessionStarted, &window,
            [&window, label, clock](zel::ClientSession* started) {
                if (zel::AppRoot* root = started->root())
                    zel::FirstFrameProbe::installForContent(*root, window, label, clock);
            },
            Qt::SingleShotConnection);
    bool sessionStarted = false;
    const auto startSession = [&session, &sessionStarted] {
        if (!sessionStarted) {
            sessionStarted = true;
            session.start();
        }
    };
    zel::FirstFrameProbe::afterFirstPaint(window, startSession);
    // A platform that never paints the window (a minimised start, a headless
    // one) still gets its client.
    QTimer::singleShot(1000, &window, startSession);

    zel::FirstFrameProbe::installFromEnvironment(window, label, clock);
    window.show();
    if (openNewWindow)
        QTimer::singleShot(0, window.newWindowAction(), &QAction::trigger);
    return app.exec();
}
