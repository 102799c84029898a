/*
 * Stores per-user relations (follow, blacklist, remark, source) and friend applications in SQL
 * tables, and reads per-person settings. Relations are read through relation(), which caches each
 * pair, including pairs that have no row. They are written through upsert(), which bumps the
 * version, writes the row and refreshes the cache. Because writes update the cache before a
 * rollback can undo them, the whole cache is cleared on rollback. Every write calls db.write()
 * before its statement, and changedSince lets clients sync relations incrementally by version.
 */
#include "Contacts.h"

#include "Crypto.h"
#include "HttpTypes.h"

#include <QSqlQuery>

namespace zel::server {

namespace {
// Wraps a 64-bit integer as a qlonglong QVariant for SQL binding.
QVariant ll(std::int64_t v) {
    return QVariant::fromValue<qlonglong>(v);
}
// This is the shared column list. readRelation reads the columns by these positions, so the two
// must change together.
const char* kRelSelect = "SELECT uid, to_uid, follow, blacklist, remark, source_desc, version, "
                         "created_at FROM contacts ";

Relation readRelation(QSqlQuery& q) {
    Relation r;
    r.uid = q.value(0).toString();
    r.toUid = q.value(1).toString();
    r.follow = q.value(2).toInt();
    r.blacklist = q.value(3).toInt();
    r.remark = q.value(4).toString();
    r.sourceDesc = q.value(5).toString();
    r.version = q.value(6).toLongLong();
    r.createdAt = q.value(7).toLongLong();
    return r;
}
} // namespace

// A rollback can undo writes that upsert already put in the cache, so the whole cache is dropped.
Contacts::Contacts(ServerContext& ctx)
    : m_ctx(ctx) {
    m_ctx.db.onRollback([this] { m_cache.clear(); });
}

Relation Contacts::relation(const QString& uid, const QString& toUid) {
    QString k = key(uid, toUid);
    auto it = m_cache.constFind(k);
    if (it != m_cache.constEnd()) {
        return it.value();
    }
    // A missing row yields a default relation for the pair. That default is cached too, so later
    // lookups skip the query.
    Relation r;
    QSqlQuery& q = m_ctx.db.exec((std::string(kRelSelect) + "WHERE uid=? AND to_uid=?").c_str(),
                                 {uid, toUid});
    if (q.next()) {
        r = readRelation(q);
    } else {
        r.uid = uid;
        r.toUid = toUid;
    }
    q.finish();
    m_cache.insert(k, r);
    return r;
}

bool Contacts::isFriend(const QString& uid, const QString& toUid) {
    return relation(uid, toUid).follow == 1;
}

bool Contacts::blocks(const QString& uid, const QString& toUid) {
    return relation(uid, toUid).blacklist == 1;
}

void Contacts::upsert(const Relation& rIn) {
    Relation r = rIn;
    // Each write takes a fresh version, so changedSince returns the row to clients syncing from an
    // older version.
    r.version = m_ctx.nextVersion();
    if (r.createdAt == 0) {
        r.createdAt = m_ctx.now();
    }
    m_ctx.db.write();
    // On conflict every column except created_at is replaced, so the table keeps the first
    // creation time.
    m_ctx.db.exec("INSERT INTO contacts(uid, to_uid, follow, blacklist, remark, source_desc, "
                  "version, created_at) VALUES(?,?,?,?,?,?,?,?) ON CONFLICT(uid, to_uid) DO "
                  "UPDATE SET follow=excluded.follow, blacklist=excluded.blacklist, "
                  "remark=excluded.remark, source_desc=excluded.source_desc, "
                  "version=excluded.version",
                  {r.uid, r.toUid, r.follow, r.blacklist, r.remark, r.sourceDesc, ll(r.version),
                   ll(r.createdAt)});
    // The cache takes the written relation, so relation() returns it without a query.
    m_cache.insert(key(r.uid, r.toUid), r);
}

void Contacts::makeFriends(const QString& a, const QString& b, const QString& sourceA,
                           const QString& sourceB) {
    // Each side keeps its existing source description and takes the new one only when empty.
    Relation ra = relation(a, b);
    ra.follow = 1;
    if (ra.sourceDesc.isEmpty()) {
        ra.sourceDesc = sourceA;
    }
    upsert(ra);
    Relation rb = relation(b, a);
    rb.follow = 1;
    if (rb.sourceDesc.isEmpty()) {
        rb.sourceDesc = sourceB;
    }
    upsert(rb);
}

bool Contacts::unfriend(const QString& a, const QString& b) {
    Relation ra = relation(a, b);
    // Returns false when a does not follow b. The reverse side is cleared only if it still
    // followed.
    if (ra.follow != 1) {
        return false;
    }
    ra.follow = 0;
    ra.sourceDesc.clear();
    upsert(ra);
    Relation rb = relation(b, a);
    if (rb.follow == 1) {
        rb.follow = 0;
        rb.sourceDesc.clear();
        upsert(rb);
    }
    return true;
}

void Contacts::setBlacklist(const QString& uid, const QString& toUid, bool on) {
    Relation r = relation(uid, toUid);
    r.blacklist = on ? 1 : 0;
    upsert(r);
}

void Contacts::setRemark(const QString& uid, const QString& toUid, const QString& remark) {
    Relation r = relation(uid, toUid);
    r.remark = remark;
    upsert(r);
}

std::vector<Relation> Contacts::changedSince(const QString& uid, std::int64_t version, int limit) {
    std::vector<Relation> out;
    QSqlQuery& q = m_ctx.db.exec(
            (std::string(kRelSelect) + "WHERE uid=? AND version>? ORDER BY version LIMIT ?")
                    .c_str(),
            {uid, ll(version), limit});
    while (q.next()) {
        out.push_back(readRelation(q));
    }
    q.finish();
    return out;
}

std::vector<Relation> Contacts::all(const QString& uid) {
    // Returns the rows with a version above 0, up to 100000 of them, in version order.
    return changedSince(uid, 0, 100000);
}

QString Contacts::apply(const QString& fromUid, const QString& toUid, const QString& remark,
                        const QString& sourceDesc) {
    // An application row is keyed by (recipient, sender). Applying again refreshes its remark,
    // token, source and time, and resets status and readed to 0.
    QString token = crypto::randomHex(32);
    m_ctx.db.write();
    m_ctx.db.exec("INSERT INTO friend_applies(uid, from_uid, remark, token, source_desc, status, "
                  "readed, created_at) VALUES(?,?,?,?,?,0,0,?) ON CONFLICT(uid, from_uid) DO "
                  "UPDATE SET remark=excluded.remark, token=excluded.token, "
                  "source_desc=excluded.source_desc, status=0, readed=0, "
                  "created_at=excluded.created_at",
                  {toUid, fromUid, remark, token, sourceDesc, ll(m_ctx.now())});
    return token;
}

std::vector<FriendApplyRecord> Contacts::applies(const QString& uid, int offset, int limit) {
    std::vector<FriendApplyRecord> out;
    // Newest first, with rowid breaking created_at ties; offset and limit page through the
    // results.
    QSqlQuery& q = m_ctx.db.exec(
            "SELECT uid, from_uid, remark, token, source_desc, status, readed, created_at FROM "
            "friend_applies WHERE uid=? ORDER BY created_at DESC, rowid DESC LIMIT ? OFFSET ?",
            {uid, limit, offset});
    while (q.next()) {
        FriendApplyRecord a;
        a.uid = q.value(0).toString();
        a.fromUid = q.value(1).toString();
        a.remark = q.value(2).toString();
        a.token = q.value(3).toString();
        a.sourceDesc = q.value(4).toString();
        a.status = q.value(5).toInt();
        a.readed = q.value(6).toInt();
        a.createdAt = q.value(7).toLongLong();
        out.push_back(a);
    }
    q.finish();
    return out;
}

std::optional<FriendApplyRecord> Contacts::applyByToken(const QString& uid, const QString& token) {
    // Scans up to 100000 of the user's applications, and an empty token never matches.
    for (const auto& a : applies(uid, 0, 100000)) {
        if (!token.isEmpty() && a.token == token) {
            return a;
        }
    }
    return std::nullopt;
}

void Contacts::markApplyAccepted(const QString& uid, const QString& fromUid) {
    // Accepting an application also marks it read.
    m_ctx.db.write();
    m_ctx.db.exec("UPDATE friend_applies SET status=1, readed=1 WHERE uid=? AND from_uid=?",
                  {uid, fromUid});
}

bool Contacts::deleteApply(const QString& uid, const QString& fromUid) {
    m_ctx.db.write();
    m_ctx.db.exec("DELETE FROM friend_applies WHERE uid=? AND from_uid=?", {uid, fromUid});
    // Reports whether a row was actually deleted.
    return m_ctx.db.rowsAffected() > 0;
}

// Counts applications that are neither read nor handled.
int Contacts::unreadApplies(const QString& uid) {
    return m_ctx.db
            .scalar("SELECT COUNT(*) FROM friend_applies WHERE uid=? AND readed=0 AND status=0",
                    {uid})
            .toInt();
}

// Marks all of the user's applications read, whether handled or not.
void Contacts::markAppliesRead(const QString& uid) {
    m_ctx.db.write();
    m_ctx.db.exec("UPDATE friend_applies SET readed=1 WHERE uid=?", {uid});
}

PersonSetting Contacts::setting(const QString& uid, const QString& toUid) {
    // Without a row, the PersonSetting defaults are returned.
    PersonSetting s;
    QSqlQuery& q = m_ctx.db.exec(
            "SELECT mute, top, receipt FROM user_settings WHERE uid=? AND to_uid=?", {uid, toUid});
    if (q.next()) {
        s.mute = q.value(0).toInt();
        s.top = q.value(1).toInt();
        s.receipt = q.value(2).toInt();
    }
    q.finish();
    return s;
}

void Contacts::updateSetting(const QString& uid, const QString& toUid, const QString& key,
                             int value) {
    // Column names come from this fixed list only.
    const char* sql = nullptr;
    // Each key maps to its own fixed statement that inserts or updates only that column. An
    // unknown key throws badRequest before anything is written.
    if (key == QLatin1String("mute")) {
        sql = "INSERT INTO user_settings(uid, to_uid, mute) VALUES(?,?,?) ON CONFLICT(uid, "
              "to_uid) DO UPDATE SET mute=excluded.mute";
    } else if (key == QLatin1String("top")) {
        sql = "INSERT INTO user_settings(uid, to_uid, top) VALUES(?,?,?) ON CONFLICT(uid, "
              "to_uid) DO UPDATE SET top=excluded.top";
    } else if (key == QLatin1String("receipt")) {
        sql = "INSERT INTO user_settings(uid, to_uid, receipt) VALUES(?,?,?) ON CONFLICT(uid, "
              "to_uid) DO UPDATE SET receipt=excluded.receipt";
    } else {
        throw badRequest(QStringLiteral("不支持的设置项：%1").arg(key));
    }
    m_ctx.db.write();
    m_ctx.db.exec(sql, {uid, toUid, value});
}

} // namespace zel::server
