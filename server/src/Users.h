#pragma once

#include "ServerContext.h"

#include <QHash>
#include <QString>

#include <optional>

namespace zel::server {

struct UserRecord {
    QString uid;
    QString shortNo;
    QString phone;
    QString name;
    int sex = 0;
    QString category;
    int robot = 0;
    QString avatar; // uploaded avatar path, empty: generated default
    QString vercode;
    std::int64_t lastOffline = 0;
    std::int64_t createdAt = 0;
};

// Accounts, passwords (salted PBKDF2-HMAC-SHA256) and login tokens (kept
// only as SHA-256 digests).
class Users {
public:
    explicit Users(ServerContext& ctx);

    static constexpr const char* kSystemUid = "u_10000";
    static constexpr const char* kFileHelperUid = "fileHelper";

    // Creates the built-in accounts when they are missing.
    void ensureBuiltins();

    // Throws HttpError(400) when the phone is taken or the input is invalid.
    QString create(const QString& phone, const QString& password, const QString& name, int sex = 0,
                   const QString& uid = {}, const QString& category = {}, int robot = 0);
    // uid of the phone and password, or empty.
    QString verify(const QString& phone, const QString& password);
    void setPassword(const QString& uid, const QString& password);
    QString issueToken(const QString& uid, int deviceFlag);
    QString uidForToken(const QString& token);
    bool tokenBelongsTo(const QString& token, const QString& uid);

    std::optional<UserRecord> find(const QString& uid);
    std::optional<UserRecord> findByPhoneOrShortNo(const QString& keyword);
    bool exists(const QString& uid) { return find(uid).has_value(); }
    QString name(const QString& uid);

    void updateName(const QString& uid, const QString& name);
    void updateSex(const QString& uid, int sex);
    void updateAvatar(const QString& uid, const QString& path);
    void setLastOffline(const QString& uid, std::int64_t when);

    // The login reply: app_id, uid, short_no, token, name, sex.
    Json loginReply(const QString& uid, const QString& token);

    static QString normalizePhone(const QString& phone);

private:
    UserRecord read(class QSqlQuery& q);

    ServerContext& m_ctx;
    QHash<QString, QString> m_tokenCache; // token digest -> uid
    QHash<QString, UserRecord> m_userCache;
};

} // namespace zel::server
