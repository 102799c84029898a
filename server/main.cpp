// zelchat-server: prints the ports it listens on as one JSON line, then serves
// until it is terminated.
#include "PhoneScan.h"
#include "Server.h"
#include "ServerConfig.h"
#include "ServerLog.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_signalPipe[2] = {-1, -1};

void onSignal(int) {
    char c = 1;
    ssize_t n = ::write(g_signalPipe[1], &c, 1);
    (void)n;
}

} // namespace

int main(int argc, char** argv) {
    // Avatars are painted with fonts; no display is needed for that.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);

    if (args.value(0) == QLatin1String("phone-scan")) {
        return zel::server::PhoneScan::run(args.mid(1));
    }
    // Per-packet framing notes of the codec are noise at server load.
    QLoggingCategory::setFilterRules(QStringLiteral("zel.sdk.info=false"));

    zel::server::ServerConfig config;
    if (args.value(0) == QLatin1String("--help") || args.value(0) == QLatin1String("-h")) {
        std::fputs(qPrintable(zel::server::ServerConfig::usage()), stdout);
        return 0;
    }
    if (auto err = zel::server::ServerConfig::parse(args, config)) {
        std::fprintf(stderr, "%s\n%s", qPrintable(*err),
                     qPrintable(zel::server::ServerConfig::usage()));
        return 2;
    }
    zel::server::Server server(config);
    if (auto err = server.start()) {
        std::fprintf(stderr, "zelchat-server: %s\n", qPrintable(*err));
        return 1;
    }
    std::printf("{\"http_port\":%u,\"ws_port\":%u}\n", server.httpPort(), server.wsPort());
    std::fflush(stdout);

    // Stop cleanly on SIGTERM/SIGINT so everything held in memory is stored.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) == 0) {
        auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
            char c;
            ssize_t n = ::read(g_signalPipe[0], &c, 1);
            (void)n;
            QCoreApplication::quit();
        });
        std::signal(SIGTERM, onSignal);
        std::signal(SIGINT, onSignal);
    }
    int rc = QCoreApplication::exec();
    server.flush();
    qCInfo(zelServer) << "stopped";
    return rc;
}
