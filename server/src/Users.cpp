/*
 * Manages user accounts and login tokens in the users and tokens tables. Passwords are stored as
 * salted PBKDF2 hashes together with their iteration count, and tokens only as SHA-256 digests.
 * Two in-memory caches, digest to uid and uid to user record, save database reads. Each profile
 * update drops the user's cached record, and a database rollback clears both caches. Every write
 * calls db.write() before its statement.
 */
#include "Users.h"

#include "Crypto.h"
#include "HttpTypes.h"
#include "ServerLog.h"

#include <QRegularExpression>
#include <QSqlQuery>

namespace zel::server {

namespace {
// The column order here is the index order that read() uses.
const char* kSelect = "SELECT uid, short_no, phone, name, sex, category, robot, avatar, vercode, "
                      "last_offline, created_at FROM users ";
}

Users::Users(ServerContext& ctx)
    : m_ctx(ctx) {
    // Entries added during a transaction that is later rolled back could name rows that no longer
    // exist, so both caches are emptied.
    m_ctx.db.onRollback([this] {
        m_tokenCache.clear();
        m_userCache.clear();
    });
}

// Examples: "13800138000" becomes "008613800138000", "+4420" becomes "004420", a value already
// starting with "00" stays as it is, and "4420" becomes "004420".
QString Users::normalizePhone(const QString& phone) {
    // Same form the client sends: 11 digits starting with 1 are Chinese numbers.
    QString p = phone.trimmed();
    if (p.size() == 11 && p.startsWith('1')) {
        return "0086" + p;
    }
    if (p.startsWith('+')) {
        return "00" + p.mid(1);
    }
    if (p.startsWith("00")) {
        return p;
    }
    return "00" + p;
}

void Users::ensureBuiltins() {
    if (!exists(kSystemUid)) {
        // The random password is discarded, so no known password matches these accounts. Their
        // phones pass the format check because lowercase letters are allowed.
        create("00system", crypto::randomHex(32), QStringLiteral("系统通知"), 0, kSystemUid,
               "system");
    }
    if (!exists(kFileHelperUid)) {
        create("00filehelper", crypto::randomHex(32), QStringLiteral("文件传输助手"), 0,
               kFileHelperUid, "system");
    }
}

QString Users::create(const QString& phoneIn, const QString& password, const QString& name, int sex,
                      const QString& uidIn, const QString& category, int robot) {
    QString phone = normalizePhone(phoneIn);
    // Checked after normalization: 13800138000 becomes 0086 plus 11 digits, which is 15 characters
    // after 00 and inside the 4..20 range.
    static const QRegularExpression phoneRe(QStringLiteral("^00[0-9a-z]{4,20}$"));
    if (!phoneRe.match(phone).hasMatch()) {
        throw badRequest(QStringLiteral("手机号格式有误！"));
    }
    // Lengths count UTF-16 units of the QString.
    if (password.size() < 6 || password.size() > 64) {
        throw badRequest(QStringLiteral("密码长度须为6到64位！"));
    }
    QString trimmed = name.trimmed();
    if (trimmed.isEmpty() || trimmed.size() > 20) {
        throw badRequest(QStringLiteral("名字长度须为1到20个字符！"));
    }
    if (m_ctx.db.scalar("SELECT 1 FROM users WHERE phone=?", {phone}).isValid()) {
        throw badRequest(QStringLiteral("该手机号已注册！"));
    }
    QString uid = uidIn.isEmpty() ? crypto::randomHex(32) : uidIn;
    QString shortNo;
    do {
        // Four random bytes modulo 900000000, plus 100000000, give a nine-digit number from
        // 100000000 to 999999999; a number already taken is drawn again.
        shortNo = QString::number(
                100000000 +
                (QString::fromLatin1(crypto::randomBytes(4).toHex()).toUInt(nullptr, 16) %
                 900000000));
    } while (m_ctx.db.scalar("SELECT 1 FROM users WHERE short_no=?", {shortNo}).isValid());
    QByteArray salt = crypto::randomBytes(16);
    int iter = m_ctx.config.pbkdf2Iterations;
    QByteArray hash = crypto::pbkdf2(password, salt, iter);
    m_ctx.db.write();
    m_ctx.db.exec("INSERT INTO users(uid, short_no, phone, name, sex, category, robot, vercode, "
                  "pwd_salt, pwd_hash, pwd_iter, created_at) VALUES(?,?,?,?,?,?,?,?,?,?,?,?)",
                  {uid, shortNo, phone, trimmed, sex, category, robot, crypto::randomHex(16), salt,
                   hash, iter, QVariant::fromValue<qlonglong>(m_ctx.now())});
    return uid;
}

QString Users::verify(const QString& phoneIn, const QString& password) {
    QString phone = normalizePhone(phoneIn);
    // Matches either the normalized phone or the raw trimmed input as a short number.
    QSqlQuery& q = m_ctx.db.exec(
            "SELECT uid, pwd_salt, pwd_hash, pwd_iter FROM users WHERE phone=? OR short_no=?",
            {phone, phoneIn.trimmed()});
    if (!q.next()) {
        // Same cost as a real check, so a wrong phone and a wrong password look alike.
        crypto::pbkdf2(password, QByteArray(16, 'x'), m_ctx.config.pbkdf2Iterations);
        return {};
    }
    QString uid = q.value(0).toString();
    QByteArray salt = q.value(1).toByteArray();
    QByteArray hash = q.value(2).toByteArray();
    // The stored iteration count is used, so hashes made under an earlier pbkdf2Iterations setting
    // still verify.
    int iter = q.value(3).toInt();
    q.finish();
    if (!crypto::constantTimeEqual(crypto::pbkdf2(password, salt, iter), hash)) {
        return {};
    }
    return uid;
}

void Users::setPassword(const QString& uid, const QString& password) {
    // Each change draws a fresh salt and uses the current iteration count.
    QByteArray salt = crypto::randomBytes(16);
    int iter = m_ctx.config.pbkdf2Iterations;
    m_ctx.db.write();
    m_ctx.db.exec("UPDATE users SET pwd_salt=?, pwd_hash=?, pwd_iter=? WHERE uid=?",
                  {salt, crypto::pbkdf2(password, salt, iter), iter, uid});
}

// Only the digest is stored. The plain token is returned once and later resolved by hashing what
// the client sends.
QString Users::issueToken(const QString& uid, int deviceFlag) {
    QString token = crypto::randomHex(40);
    QString digest = crypto::sha256Hex(token.toUtf8());
    m_ctx.db.write();
    m_ctx.db.exec("INSERT INTO tokens(token_hash, uid, device_flag, created_at) VALUES(?,?,?,?)",
                  {digest, uid, deviceFlag, QVariant::fromValue<qlonglong>(m_ctx.now())});
    m_tokenCache.insert(digest, uid);
    return token;
}

QString Users::uidForToken(const QString& token) {
    // Empty or over-long tokens are rejected before hashing. Unknown digests are not cached, so
    // every lookup of a bad token queries the database.
    if (token.isEmpty() || token.size() > 256) {
        return {};
    }
    QString digest = crypto::sha256Hex(token.toUtf8());
    auto it = m_tokenCache.constFind(digest);
    if (it != m_tokenCache.constEnd()) {
        return it.value();
    }
    QString uid = m_ctx.db.scalar("SELECT uid FROM tokens WHERE token_hash=?", {digest}).toString();
    if (!uid.isEmpty()) {
        m_tokenCache.insert(digest, uid);
    }
    return uid;
}

bool Users::tokenBelongsTo(const QString& token, const QString& uid) {
    // The empty-uid check stops an unknown token, which resolves to an empty uid, from matching an
    // empty uid.
    return !uid.isEmpty() && uidForToken(token) == uid;
}

UserRecord Users::read(QSqlQuery& q) {
    UserRecord u;
    u.uid = q.value(0).toString();
    u.shortNo = q.value(1).toString();
    u.phone = q.value(2).toString();
    u.name = q.value(3).toString();
    u.sex = q.value(4).toInt();
    u.category = q.value(5).toString();
    u.robot = q.value(6).toInt();
    u.avatar = q.value(7).toString();
    u.vercode = q.value(8).toString();
    u.lastOffline = q.value(9).toLongLong();
    u.createdAt = q.value(10).toLongLong();
    return u;
}

std::optional<UserRecord> Users::find(const QString& uid) {
    if (uid.isEmpty()) {
        return std::nullopt;
    }
    // Cached records stay until an update method or a rollback removes them.
    auto it = m_userCache.constFind(uid);
    if (it != m_userCache.constEnd()) {
        return it.value();
    }
    QSqlQuery& q = m_ctx.db.exec((std::string(kSelect) + "WHERE uid=?").c_str(), {uid});
    if (!q.next()) {
        return std::nullopt;
    }
    UserRecord u = read(q);
    q.finish();
    m_userCache.insert(uid, u);
    return u;
}

std::optional<UserRecord> Users::findByPhoneOrShortNo(const QString& keyword) {
    QString k = keyword.trimmed();
    if (k.isEmpty()) {
        return std::nullopt;
    }
    // Bypasses the cache. The keyword is tried as a short number, a raw phone and a normalized
    // phone, and only one matching row is returned.
    QSqlQuery& q = m_ctx.db.exec(
            (std::string(kSelect) + "WHERE short_no=? OR phone=? OR phone=? LIMIT 1").c_str(),
            {k, k, normalizePhone(k)});
    if (!q.next()) {
        return std::nullopt;
    }
    UserRecord u = read(q);
    q.finish();
    return u;
}

QString Users::name(const QString& uid) {
    auto u = find(uid);
    return u ? u->name : QString();
}

void Users::updateName(const QString& uid, const QString& name) {
    m_ctx.db.write();
    m_ctx.db.exec("UPDATE users SET name=? WHERE uid=?", {name, uid});
    // Dropping the cached record makes the next find reload it; the other update methods do the
    // same.
    m_userCache.remove(uid);
}

void Users::updateSex(const QString& uid, int sex) {
    m_ctx.db.write();
    m_ctx.db.exec("UPDATE users SET sex=? WHERE uid=?", {sex, uid});
    m_userCache.remove(uid);
}

void Users::updateAvatar(const QString& uid, const QString& path) {
    m_ctx.db.write();
    m_ctx.db.exec("UPDATE users SET avatar=? WHERE uid=?", {path, uid});
    m_userCache.remove(uid);
}

void Users::setLastOffline(const QString& uid, std::int64_t when) {
    m_ctx.db.write();
    m_ctx.db.exec("UPDATE users SET last_offline=? WHERE uid=?",
                  {QVariant::fromValue<qlonglong>(when), uid});
    m_userCache.remove(uid);
}

Json Users::loginReply(const QString& uid, const QString& token) {
    auto u = find(uid);
    // The reply needs the stored short number and name, so a missing user is reported as a bad
    // request.
    if (!u) {
        throw badRequest(QStringLiteral("用户不存在！"));
    }
    return Json{{"app_id", "zelchat"},
                {"uid", u->uid.toStdString()},
                {"short_no", u->shortNo.toStdString()},
                {"token", token.toStdString()},
                {"name", u->name.toStdString()},
                {"sex", u->sex}};
}

} // namespace zel::server
