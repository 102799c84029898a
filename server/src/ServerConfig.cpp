/*
 * Turns the server's command-line words into ServerConfig fields. parse looks up each option in a
 * table of setters bound to the fields of the config being filled. Flags set a bool, other options
 * take the next word, and numeric values are range-checked before being cast to the field's type.
 * Parsing stops at the first error, so fields set before it keep their new values. After the loop,
 * exactly one of --data and --memory must be given.
 */
#include "ServerConfig.h"

#include <functional>
#include <map>

namespace zel::server {

namespace {

// Inclusive range check on a decimal 64-bit parse. For example, "70000" for a port fails the 65535
// bound, and "12x" fails the parse itself.
bool toInt(const QString& text, qint64 min, qint64 max, qint64& out) {
    bool ok = false;
    qint64 v = text.toLongLong(&ok);
    if (!ok || v < min || v > max) {
        return false;
    }
    out = v;
    return true;
}

} // namespace

// Lists most options; --auth-code-seconds and --group-qr-days are parsed even though they are not
// listed.
QString ServerConfig::usage() {
    return QStringLiteral(
            "usage: zelchat-server [options]\n"
            "       zelchat-server phone-scan --server URL --phone P --password W "
            "(--uuid U | --qr TEXT)\n"
            "  --host ADDR              listen address (default 127.0.0.1)\n"
            "  --public-host HOST       host named in the messaging address\n"
            "  --port N                 HTTP port, 0 = any free port (default 8090)\n"
            "  --ws-port N              messaging port, 0 = any free port (default 8091)\n"
            "  --wss-addr URL           secure messaging address handed to clients\n"
            "  --data DIR | --memory    storage folder, or memory only\n"
            "  --demo                   seed demo users, groups and history\n"
            "  --updater-manifest FILE  release manifest served to the desktop updater\n"
            "  --app-version V          newest client version (common/appversion)\n"
            "  --app-version-desc TEXT  its release notes\n"
            "  --revoke-second N        revoke time limit in seconds (default 120, 0 = none)\n"
            "  --qr-expire-seconds N    login QR code lifetime (default 120)\n"
            "  --login-poll-hold-ms N   login status long-poll (default 15000)\n"
            "  --upload-limit-bytes N   largest upload (default 20 MiB)\n"
            "  --request-limit-bytes N  largest JSON request (default 1 MiB)\n"
            "  --packet-limit-bytes N   largest messaging packet (default 512 KiB)\n"
            "  --handshake-timeout-ms N --idle-timeout-ms N --pending-flush-ms N\n"
            "  --pbkdf2-iterations N    password hash cost (default 120000)\n"
            "  --demo-typing-ms N       demo account typing time (default 1500)\n"
            "  --node-id N              message id node (0..1023)\n");
}

std::optional<QString> ServerConfig::parse(const QStringList& args, ServerConfig& c) {
    using Setter = std::function<bool(const QString&)>;
    // Each setter keeps a reference to a field of c, so the table is usable only while c lives.
    // The range must fit the field's type, as 0..65535 does for the uint16 ports, because the cast
    // does not check again.
    auto intOpt = [](auto& field, qint64 min, qint64 max) {
        return Setter([&field, min, max](const QString& v) {
            qint64 n = 0;
            if (!toInt(v, min, max, n)) {
                return false;
            }
            field = static_cast<std::remove_reference_t<decltype(field)>>(n);
            return true;
        });
    };
    auto strOpt = [](QString& field) {
        return Setter([&field](const QString& v) {
            field = v;
            return true;
        });
    };
    // A repeated option runs its setter again, so the last value wins.
    const std::map<QString, Setter> withValue = {
            {"--host", strOpt(c.host)},
            {"--public-host", strOpt(c.publicHost)},
            {"--port", intOpt(c.httpPort, 0, 65535)},
            {"--ws-port", intOpt(c.wsPort, 0, 65535)},
            {"--wss-addr", strOpt(c.wssAddr)},
            {"--data", strOpt(c.dataDir)},
            {"--updater-manifest", strOpt(c.updaterManifest)},
            {"--app-version", strOpt(c.appVersion)},
            {"--app-version-desc", strOpt(c.appVersionDesc)},
            {"--revoke-second", intOpt(c.revokeSecond, -1, 100000000)},
            {"--qr-expire-seconds", intOpt(c.qrExpireSeconds, 1, 86400)},
            {"--auth-code-seconds", intOpt(c.authCodeSeconds, 1, 86400)},
            {"--login-poll-hold-ms", intOpt(c.loginPollHoldMs, 0, 120000)},
            {"--group-qr-days", intOpt(c.groupQrDays, 1, 365)},
            {"--upload-limit-bytes", intOpt(c.uploadLimitBytes, 1024, 1LL << 32)},
            {"--request-limit-bytes", intOpt(c.requestLimitBytes, 1024, 1LL << 28)},
            {"--packet-limit-bytes", intOpt(c.packetLimitBytes, 1024, 64 * 1024 * 1024)},
            {"--handshake-timeout-ms", intOpt(c.handshakeTimeoutMs, 10, 3600000)},
            {"--idle-timeout-ms", intOpt(c.idleTimeoutMs, 10, 86400000)},
            {"--pending-flush-ms", intOpt(c.pendingFlushMs, 1, 60000)},
            {"--pbkdf2-iterations", intOpt(c.pbkdf2Iterations, 1000, 10000000)},
            {"--demo-typing-ms", intOpt(c.demoTypingMs, 0, 60000)},
            {"--node-id", intOpt(c.nodeId, 0, 1023)},
    };
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        // --memory and --demo are the only options that take no value.
        if (a == "--memory") {
            c.memory = true;
            continue;
        }
        if (a == "--demo") {
            c.demo = true;
            continue;
        }
        auto it = withValue.find(a);
        if (it == withValue.end()) {
            return QStringLiteral("unknown option: %1").arg(a);
        }
        if (i + 1 >= args.size()) {
            return QStringLiteral("option %1 needs a value").arg(a);
        }
        // The next word is always taken as the value, even if it looks like an option: "--host
        // --demo" sets host to "--demo".
        if (!it->second(args[++i])) {
            return QStringLiteral("bad value for %1: %2").arg(a, args[i]);
        }
    }
    // An empty --data value counts as no data folder. So --data "" --memory passes this check, and
    // --data "" alone fails the next one.
    if (c.memory && !c.dataDir.isEmpty()) {
        return QStringLiteral("--data and --memory exclude each other");
    }
    if (!c.memory && c.dataDir.isEmpty()) {
        return QStringLiteral("either --data DIR or --memory is needed");
    }
    return std::nullopt;
}

} // namespace zel::server
