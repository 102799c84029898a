/*
 * Keeps group rows, member rows and per-member settings in the database, with three in-memory
 * caches in front: group rows by number, member rows by group and uid, and current-member uid
 * lists by group. Reads check the cache and fill it from a query on a miss. Every member write
 * goes through touchMember, which stamps a fresh version, upserts the row and refreshes the
 * caches. Group-row writes end in bumpGroup, which drops the cached row and raises the group
 * version. Every write calls db.write() before its statement, and a rollback empties all caches so
 * no cached row outlives the transaction that wrote it.
 */
#include "Groups.h"

#include "Crypto.h"
#include "HttpTypes.h"

#include <QSqlQuery>

namespace zel::server {

namespace {
// Wraps a 64-bit value as qlonglong so it binds as a 64-bit integer parameter.
QVariant ll(std::int64_t v) {
    return QVariant::fromValue<qlonglong>(v);
}

// Column order here must match the indices readMember reads, and the trailing space lets a WHERE
// clause be appended directly.
const char* kMemberSelect = "SELECT group_no, uid, role, remark, status, is_deleted, invite_uid, "
                            "version, created_at, updated_at FROM group_members ";
// Column order must match readGroup's indices; groupsOf repeats the same order with a table alias.
const char* kGroupSelect = "SELECT group_no, name, notice, creator, avatar, forbidden, invite, "
                           "forbidden_add_friend, status, version, created_at FROM groups_ ";

// Reads the current row of a query built on kMemberSelect, by column position.
MemberRecord readMember(QSqlQuery& q) {
    MemberRecord m;
    m.groupNo = q.value(0).toString();
    m.uid = q.value(1).toString();
    m.role = q.value(2).toInt();
    m.remark = q.value(3).toString();
    m.status = q.value(4).toInt();
    m.isDeleted = q.value(5).toInt();
    m.inviteUid = q.value(6).toString();
    m.version = q.value(7).toLongLong();
    m.createdAt = q.value(8).toLongLong();
    m.updatedAt = q.value(9).toLongLong();
    return m;
}

// Reads the current row of a query built on kGroupSelect or on groupsOf's equivalent column list.
GroupRecord readGroup(QSqlQuery& q) {
    GroupRecord g;
    g.groupNo = q.value(0).toString();
    g.name = q.value(1).toString();
    g.notice = q.value(2).toString();
    g.creator = q.value(3).toString();
    g.avatar = q.value(4).toString();
    g.forbidden = q.value(5).toInt();
    g.invite = q.value(6).toInt();
    g.forbiddenAddFriend = q.value(7).toInt();
    g.status = q.value(8).toInt();
    g.version = q.value(9).toLongLong();
    g.createdAt = q.value(10).toLongLong();
    return g;
}

// Joins group number and uid with the 0x1f unit separator, so pairs such as ("ab","c") and
// ("a","bc") get distinct keys as long as neither part contains that character.
QString mkey(const QString& g, const QString& u) {
    return g + '\x1f' + u;
}
} // namespace

Groups::Groups(ServerContext& ctx)
    : m_ctx(ctx) {
    // Caches are written before commit, because touchMember updates them inside the transaction. A
    // rollback must therefore discard them, or they would report rows that were never stored.
    m_ctx.db.onRollback([this] {
        m_memberCache.clear();
        m_memberRecordCache.clear();
        m_groupCache.clear();
    });
}

QString Groups::create(const QString& creator, const QString& name, const QStringList& members) {
    QString groupNo;
    // Draws random numbers until find reports no existing group; a miss is not cached, so the new
    // number is looked up afresh later.
    do {
        groupNo = crypto::randomHex(32);
    } while (find(groupNo));
    std::int64_t now = m_ctx.now();
    m_ctx.db.write();
    // The group row is inserted before any member row; notice, avatar and flags take their table
    // defaults.
    m_ctx.db.exec("INSERT INTO groups_(group_no, name, creator, version, created_at) "
                  "VALUES(?,?,?,?,?)",
                  {groupNo, name, creator, ll(m_ctx.nextVersion()), ll(now)});
    MemberRecord owner;
    owner.groupNo = groupNo;
    owner.uid = creator;
    owner.role = RoleOwner;
    // Giving the owner the same now keeps the owner's join time equal to the group's created_at,
    // instead of touchMember's own later clock reading.
    owner.createdAt = now;
    touchMember(owner);
    // Removes the creator and repeated uids, e.g. [b, a, b] with creator a gives [b]; addMembers
    // then records the creator as each one's inviter.
    QStringList others;
    for (const QString& uid : members) {
        if (uid != creator && !others.contains(uid)) {
            others << uid;
        }
    }
    addMembers(groupNo, creator, others);
    return groupNo;
}

std::optional<GroupRecord> Groups::find(const QString& groupNo) {
    // An empty number is answered as absent without a query.
    if (groupNo.isEmpty()) {
        return std::nullopt;
    }
    // Cache hits return the stored copy. Lookups that find no row are not cached, so an absent
    // group is queried every time.
    auto it = m_groupCache.constFind(groupNo);
    if (it != m_groupCache.constEnd()) {
        return it.value();
    }
    QSqlQuery& q =
            m_ctx.db.exec((std::string(kGroupSelect) + "WHERE group_no=?").c_str(), {groupNo});
    if (!q.next()) {
        return std::nullopt;
    }
    GroupRecord g = readGroup(q);
    // finish() ends the result set before the next exec reuses the query.
    q.finish();
    m_groupCache.insert(groupNo, g);
    return g;
}

std::optional<MemberRecord> Groups::member(const QString& groupNo, const QString& uid) {
    // Deleted members are cached and returned too; callers check isDeleted, as isMember and
    // isManagerOrOwner do.
    auto it = m_memberRecordCache.constFind(mkey(groupNo, uid));
    if (it != m_memberRecordCache.constEnd()) {
        return it.value();
    }
    QSqlQuery& q = m_ctx.db.exec(
            (std::string(kMemberSelect) + "WHERE group_no=? AND uid=?").c_str(), {groupNo, uid});
    if (!q.next()) {
        return std::nullopt;
    }
    MemberRecord m = readMember(q);
    q.finish();
    m_memberRecordCache.insert(mkey(groupNo, uid), m);
    return m;
}

bool Groups::isMember(const QString& groupNo, const QString& uid) {
    auto m = member(groupNo, uid);
    return m && m->isDeleted == 0;
}

// A deleted row fails whatever its role.
bool Groups::isManagerOrOwner(const QString& groupNo, const QString& uid) {
    auto m = member(groupNo, uid);
    return m && m->isDeleted == 0 && (m->role == RoleOwner || m->role == RoleManager);
}

// Always queries the database, bypassing the record cache. Ordering by created_at then rowid keeps
// a stable order for members stamped with the same time.
std::vector<MemberRecord> Groups::members(const QString& groupNo, bool withDeleted) {
    std::vector<MemberRecord> out;
    QSqlQuery& q = m_ctx.db.exec(
            (std::string(kMemberSelect) + "WHERE group_no=? ORDER BY created_at, rowid").c_str(),
            {groupNo});
    while (q.next()) {
        MemberRecord m = readMember(q);
        if (withDeleted || m.isDeleted == 0) {
            out.push_back(m);
        }
    }
    q.finish();
    return out;
}

// Returns rows with a version strictly above the given one, oldest change first, at most limit
// rows. Deleted rows are included, so removals show up. A caller pages by passing the highest
// version of the previous batch, e.g. 40 after rows 38, 39, 40.
std::vector<MemberRecord> Groups::membersSince(const QString& groupNo, std::int64_t version,
                                               int limit) {
    std::vector<MemberRecord> out;
    QSqlQuery& q = m_ctx.db.exec(
            (std::string(kMemberSelect) + "WHERE group_no=? AND version>? ORDER BY version LIMIT ?")
                    .c_str(),
            {groupNo, ll(version), limit});
    while (q.next()) {
        out.push_back(readMember(q));
    }
    q.finish();
    return out;
}

// The list holds non-deleted uids in members() order and stays cached until touchMember drops it
// for that group.
QStringList Groups::memberUids(const QString& groupNo) {
    auto it = m_memberCache.find(groupNo);
    if (it == m_memberCache.end()) {
        QStringList uids;
        for (const auto& m : members(groupNo, false)) {
            uids << m.uid;
        }
        it = m_memberCache.insert(groupNo, uids);
    }
    return it.value();
}

// Queries directly, without the group cache, and returns only groups where the user's row is not
// deleted, oldest group first.
std::vector<GroupRecord> Groups::groupsOf(const QString& uid) {
    std::vector<GroupRecord> out;
    QSqlQuery& q = m_ctx.db.exec(
            "SELECT g.group_no, g.name, g.notice, g.creator, g.avatar, g.forbidden, g.invite, "
            "g.forbidden_add_friend, g.status, g.version, g.created_at FROM groups_ g JOIN "
            "group_members m ON m.group_no=g.group_no WHERE m.uid=? AND m.is_deleted=0 "
            "ORDER BY g.created_at",
            {uid});
    while (q.next()) {
        out.push_back(readGroup(q));
    }
    q.finish();
    return out;
}

// Works on a copy, so the caller's record is unchanged. Each call draws a new version, so every
// member change is visible to membersSince afterwards.
void Groups::touchMember(const MemberRecord& mIn) {
    MemberRecord m = mIn;
    m.version = m_ctx.nextVersion();
    m.updatedAt = m_ctx.now();
    // Only a zero createdAt is replaced, so edits made through setRole and the others keep the
    // stored join time.
    if (m.createdAt == 0) {
        m.createdAt = m.updatedAt;
    }
    m_ctx.db.write();
    // The upsert overwrites every column, created_at included, with this record's values, so
    // callers must pass a complete record and not just the changed field.
    m_ctx.db.exec("INSERT INTO group_members(group_no, uid, role, remark, status, is_deleted, "
                  "invite_uid, version, created_at, updated_at) VALUES(?,?,?,?,?,?,?,?,?,?) "
                  "ON CONFLICT(group_no, uid) DO UPDATE SET role=excluded.role, "
                  "remark=excluded.remark, status=excluded.status, "
                  "is_deleted=excluded.is_deleted, invite_uid=excluded.invite_uid, "
                  "version=excluded.version, created_at=excluded.created_at, "
                  "updated_at=excluded.updated_at",
                  {m.groupNo, m.uid, m.role, m.remark, m.status, m.isDeleted, m.inviteUid,
                   ll(m.version), ll(m.createdAt), ll(m.updatedAt)});
    // The cache receives the stamped copy. The uid list is dropped because membership may have
    // changed.
    m_memberRecordCache.insert(mkey(m.groupNo, m.uid), m);
    m_memberCache.remove(m.groupNo);
}

// Drops the cached row first, so the next find rereads name, notice, avatar and flags along with
// the new version.
void Groups::bumpGroup(const QString& groupNo) {
    m_groupCache.remove(groupNo);
    m_ctx.db.write();
    m_ctx.db.exec("UPDATE groups_ SET version=? WHERE group_no=?",
                  {ll(m_ctx.nextVersion()), groupNo});
}

QStringList Groups::addMembers(const QString& groupNo, const QString& inviter,
                               const QStringList& uids) {
    QStringList added;
    for (const QString& uid : uids) {
        // Only existing, non-deleted rows are skipped, so removed and never-seen uids are both
        // written. A uid repeated in the list is skipped after its first write, because
        // touchMember has already cached it as current.
        auto existing = member(groupNo, uid);
        if (existing && existing->isDeleted == 0) {
            continue;
        }
        MemberRecord m;
        m.groupNo = groupNo;
        m.uid = uid;
        m.inviteUid = inviter;
        // A member who comes back starts afresh (new join date, no old role).
        touchMember(m);
        added << uid;
    }
    return added;
}

QStringList Groups::removeMembers(const QString& groupNo, const QStringList& uids) {
    QStringList removed;
    // Absent or already deleted uids are skipped, so the result lists only rows that changed.
    for (const QString& uid : uids) {
        auto m = member(groupNo, uid);
        if (!m || m->isDeleted) {
            continue;
        }
        m->isDeleted = 1;
        // Clearing the role means a removed owner or manager no longer ranks as one.
        m->role = RoleNormal;
        touchMember(*m);
        removed << uid;
    }
    return removed;
}

// Absent or deleted members are ignored without error; the role value is stored as given.
void Groups::setRole(const QString& groupNo, const QString& uid, int role) {
    auto m = member(groupNo, uid);
    if (!m || m->isDeleted) {
        return;
    }
    m->role = role;
    touchMember(*m);
}

// Same guard as setRole; the status value is stored as given.
void Groups::setStatus(const QString& groupNo, const QString& uid, int status) {
    auto m = member(groupNo, uid);
    if (!m || m->isDeleted) {
        return;
    }
    m->status = status;
    touchMember(*m);
}

// Same guard as setRole; an empty remark is stored as empty.
void Groups::setMemberRemark(const QString& groupNo, const QString& uid, const QString& remark) {
    auto m = member(groupNo, uid);
    if (!m || m->isDeleted) {
        return;
    }
    m->remark = remark;
    touchMember(*m);
}

// The column update is one statement and bumpGroup's version update another; bumpGroup also drops
// the cached row that still holds the old name.
void Groups::updateName(const QString& groupNo, const QString& name) {
    m_ctx.db.write();
    m_ctx.db.exec("UPDATE groups_ SET name=? WHERE group_no=?", {name, groupNo});
    bumpGroup(groupNo);
}

void Groups::updateNotice(const QString& groupNo, const QString& notice) {
    m_ctx.db.write();
    m_ctx.db.exec("UPDATE groups_ SET notice=? WHERE group_no=?", {notice, groupNo});
    bumpGroup(groupNo);
}

void Groups::updateAvatar(const QString& groupNo, const QString& path) {
    m_ctx.db.write();
    m_ctx.db.exec("UPDATE groups_ SET avatar=? WHERE group_no=?", {path, groupNo});
    bumpGroup(groupNo);
}

// The key only selects one of three fixed statements, so it never enters the SQL text. Any other
// key throws a bad-request error naming it before anything is written.
void Groups::updateFlag(const QString& groupNo, const QString& key, int value) {
    const char* sql = nullptr;
    if (key == QLatin1String("forbidden")) {
        sql = "UPDATE groups_ SET forbidden=? WHERE group_no=?";
    } else if (key == QLatin1String("invite")) {
        sql = "UPDATE groups_ SET invite=? WHERE group_no=?";
    } else if (key == QLatin1String("forbidden_add_friend")) {
        sql = "UPDATE groups_ SET forbidden_add_friend=? WHERE group_no=?";
    } else {
        throw badRequest(QStringLiteral("不支持的设置项：%1").arg(key));
    }
    m_ctx.db.write();
    m_ctx.db.exec(sql, {value, groupNo});
    bumpGroup(groupNo);
}

// Without a stored row every field keeps its zero default.
GroupSetting Groups::setting(const QString& groupNo, const QString& uid) {
    GroupSetting s;
    QSqlQuery& q = m_ctx.db.exec(
            "SELECT mute, top, save, receipt FROM group_settings WHERE group_no=? AND uid=?",
            {groupNo, uid});
    if (q.next()) {
        s.mute = q.value(0).toInt();
        s.top = q.value(1).toInt();
        s.save = q.value(2).toInt();
        s.receipt = q.value(3).toInt();
    }
    q.finish();
    return s;
}

// Each upsert writes only its own column. On insert the other columns take their table defaults;
// on conflict they keep their stored values. Settings are not cached and the group version is not
// bumped.
void Groups::updateSetting(const QString& groupNo, const QString& uid, const QString& key,
                           int value) {
    const char* sql = nullptr;
    if (key == QLatin1String("mute")) {
        sql = "INSERT INTO group_settings(group_no, uid, mute) VALUES(?,?,?) ON "
              "CONFLICT(group_no, uid) DO UPDATE SET mute=excluded.mute";
    } else if (key == QLatin1String("top")) {
        sql = "INSERT INTO group_settings(group_no, uid, top) VALUES(?,?,?) ON "
              "CONFLICT(group_no, uid) DO UPDATE SET top=excluded.top";
    } else if (key == QLatin1String("save")) {
        sql = "INSERT INTO group_settings(group_no, uid, save) VALUES(?,?,?) ON "
              "CONFLICT(group_no, uid) DO UPDATE SET save=excluded.save";
    } else if (key == QLatin1String("receipt")) {
        sql = "INSERT INTO group_settings(group_no, uid, receipt) VALUES(?,?,?) ON "
              "CONFLICT(group_no, uid) DO UPDATE SET receipt=excluded.receipt";
    } else {
        throw badRequest(QStringLiteral("不支持的设置项：%1").arg(key));
    }
    m_ctx.db.write();
    m_ctx.db.exec(sql, {groupNo, uid, value});
}

QString Groups::createQrCode(const QString& groupNo, const QString& creator,
                             std::int64_t expireAt) {
    // The expiry is stored as given and is checked only on lookup.
    QString code = crypto::randomHex(32);
    m_ctx.db.write();
    m_ctx.db.exec("INSERT INTO group_qrcodes(code, group_no, creator, expire_at) VALUES(?,?,?,?)",
                  {code, groupNo, creator, ll(expireAt)});
    return code;
}

QString Groups::groupOfQrCode(const QString& code) {
    // A code matches only while expire_at is strictly after now; an unknown or expired code yields
    // an empty string.
    return m_ctx.db
            .scalar("SELECT group_no FROM group_qrcodes WHERE code=? AND expire_at>?",
                    {code, ll(m_ctx.now())})
            .toString();
}

} // namespace zel::server
