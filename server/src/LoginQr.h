#pragma once

#include "HttpTypes.h"
#include "ServerContext.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>
#include <vector>

namespace zel::server {

// QR login sessions: a code waits for a phone to scan it (waitScan), is
// scanned (scanned, with the phone user's uid), confirmed (authed, with a
// one-time auth code) or runs out (expired). Status polls are held open until
// the status changes or the hold time passes.
class LoginQr : public QObject {
    Q_OBJECT
public:
    explicit LoginQr(ServerContext& ctx, QObject* parent = nullptr);

    struct Code {
        QString uuid;
        QString status = QStringLiteral("waitScan");
        QString uid;
        QString authCode;
        std::int64_t expiresAtMs = 0;
        std::int64_t authExpiresAtMs = 0;
        std::vector<std::pair<std::shared_ptr<QTimer>, Respond>> waiters;
    };

    // New code: {uuid, qrcode}.
    Json create(const QString& qrBase);
    void poll(const QString& uuid, Respond respond);
    // The phone side; throw HttpError on a bad code or state.
    void scan(const QString& uuid, const QString& uid);
    void confirm(const QString& uuid, const QString& uid);
    // uid of a valid auth code, consuming it; empty when unknown or used.
    QString redeem(const QString& authCode);

private:
    Json statusJson(const Code& c) const;
    void notify(Code& c);
    void expireOld();
    Code* live(const QString& uuid);

    ServerContext& m_ctx;
    QHash<QString, std::shared_ptr<Code>> m_codes;
    QHash<QString, QString> m_authCodes; // auth code -> uuid
    QTimer m_sweep;
};

} // namespace zel::server
