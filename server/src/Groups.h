/*
 * Declares the group store's row types and the Groups class, which reaches the database, clock and
 * version counter through a shared ServerContext. GroupRecord and MemberRecord mirror database
 * rows field for field, and GroupSetting holds a member's per-group switches. Groups caches these
 * rows privately, and only its own write paths update those caches.
 */
#pragma once

#include "ServerContext.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace zel::server {

// Stored as integers in the role column; RoleNormal is zero, so a default record is a plain
// member.
enum GroupRole { RoleNormal = 0, RoleOwner = 1, RoleManager = 2 };
// Stored in the member status column. There is no zero value, and a new record starts as
// MemberNormal.
enum MemberStatus { MemberNormal = 1, MemberBlacklist = 2 };

// Mirrors one groups_ row; the flag fields hold the integers stored in their columns.
struct GroupRecord {
    QString groupNo;
    QString name;
    QString notice;
    QString creator;
    QString avatar;
    int forbidden = 0;
    int invite = 0;
    int forbiddenAddFriend = 0;
    int status = 1;
    std::int64_t version = 0;
    std::int64_t createdAt = 0;
};

// Mirrors one group_members row. A nonzero isDeleted means the member is gone, but the row and its
// version are kept.
struct MemberRecord {
    QString groupNo;
    QString uid;
    int role = RoleNormal;
    QString remark;
    int status = MemberNormal;
    int isDeleted = 0;
    QString inviteUid;
    std::int64_t version = 0;
    // Zero means the member has no join time yet; touchMember replaces it with the current time.
    std::int64_t createdAt = 0;
    std::int64_t updatedAt = 0;
};

// A member with no settings row reads as all zeros.
struct GroupSetting {
    int mute = 0;
    int top = 0;
    int save = 0;
    int receipt = 0;
};

// Groups, their members with roles and versions, and per-member settings.
class Groups {
public:
    explicit Groups(ServerContext& ctx);

    QString create(const QString& creator, const QString& name, const QStringList& members);
    std::optional<GroupRecord> find(const QString& groupNo);
    std::optional<MemberRecord> member(const QString& groupNo, const QString& uid);
    // Member, not deleted.
    bool isMember(const QString& groupNo, const QString& uid);
    bool isManagerOrOwner(const QString& groupNo, const QString& uid);
    std::vector<MemberRecord> members(const QString& groupNo, bool withDeleted);
    std::vector<MemberRecord> membersSince(const QString& groupNo, std::int64_t version, int limit);
    // uids of every current member (fan-out list, cached).
    QStringList memberUids(const QString& groupNo);
    // Counts from the cached uid list, so it costs a query only on a cache miss.
    int memberCount(const QString& groupNo) { return static_cast<int>(memberUids(groupNo).size()); }
    std::vector<GroupRecord> groupsOf(const QString& uid);

    // Returns the uids actually added.
    QStringList addMembers(const QString& groupNo, const QString& inviter, const QStringList& uids);
    QStringList removeMembers(const QString& groupNo, const QStringList& uids);
    void setRole(const QString& groupNo, const QString& uid, int role);
    void setStatus(const QString& groupNo, const QString& uid, int status);
    void setMemberRemark(const QString& groupNo, const QString& uid, const QString& remark);
    void updateName(const QString& groupNo, const QString& name);
    void updateNotice(const QString& groupNo, const QString& notice);
    void updateAvatar(const QString& groupNo, const QString& path);
    void updateFlag(const QString& groupNo, const QString& key, int value);

    GroupSetting setting(const QString& groupNo, const QString& uid);
    void updateSetting(const QString& groupNo, const QString& uid, const QString& key, int value);

    QString createQrCode(const QString& groupNo, const QString& creator, std::int64_t expireAt);
    // Group of a valid code, or empty.
    QString groupOfQrCode(const QString& code);

private:
    void touchMember(const MemberRecord& m);
    void bumpGroup(const QString& groupNo);

    ServerContext& m_ctx;
    // Keyed by group number; each value is that group's current-member uid list.
    QHash<QString, QStringList> m_memberCache;
    // Keyed by the joined group number and uid; deleted members are held too.
    QHash<QString, MemberRecord> m_memberRecordCache;
    // Read for every group message; every change of a group row goes through bumpGroup.
    QHash<QString, GroupRecord> m_groupCache;
};

} // namespace zel::server
