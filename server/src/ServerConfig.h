#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace zel::server {

// Everything the command line can set. Every limit and interval has a field
// with a sane default so tests can run with short ones.
struct ServerConfig {
    QString host = QStringLiteral("127.0.0.1");
    // Host put into the messaging address given to clients; empty: `host`
    // (or 127.0.0.1 when listening on every address).
    QString publicHost;
    std::uint16_t httpPort = 8090;
    std::uint16_t wsPort = 8091;
    QString wssAddr; // handed out as wss_addr when set
    QString dataDir; // empty together with memory = true
    bool memory = false;
    bool demo = false;
    QString updaterManifest; // release manifest file served to the updater
    QString appVersion;      // newest client version announced by common/appversion
    QString appVersionDesc;

    int revokeSecond = 120;      // sender may revoke within this many seconds (<= 0: no limit)
    int qrExpireSeconds = 120;   // login QR code lifetime
    int authCodeSeconds = 120;   // lifetime of a granted login auth code
    int loginPollHoldMs = 15000; // how long a login status poll waits for a change
    int groupQrDays = 7;         // validity of a group QR code
    qint64 uploadLimitBytes = 20LL * 1024 * 1024;
    qint64 requestLimitBytes = 1LL * 1024 * 1024; // JSON requests
    int packetLimitBytes = 512 * 1024;            // one messaging packet
    int handshakeTimeoutMs = 30000;               // time a socket has to send CONNECT
    int idleTimeoutMs = 300000;                   // a connection silent this long is closed
    // Deliveries unacknowledged this long are stored, checked this often (all at shutdown).
    int pendingFlushMs = 200;
    int pbkdf2Iterations = 120000;
    int demoTypingMs = 1500; // the demo account "types" this long before answering
    int nodeId = 1;          // message id generator node (0..1023)

    // Parses argv (without the program name). Returns an error text on failure.
    static std::optional<QString> parse(const QStringList& args, ServerConfig& out);
    static QString usage();
};

} // namespace zel::server
