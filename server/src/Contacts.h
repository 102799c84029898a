#pragma once

#include "ServerContext.h"

#include <QHash>
#include <QString>

#include <optional>
#include <vector>

namespace zel::server {

// One user's view of another: friendship, blacklist and remark, with the
// change version that drives "friend/sync".
struct Relation {
    QString uid;
    QString toUid;
    int follow = 0;
    int blacklist = 0;
    QString remark;
    QString sourceDesc;
    std::int64_t version = 0;
    std::int64_t createdAt = 0;
};

struct FriendApplyRecord {
    QString uid;     // the user asked
    QString fromUid; // the applicant
    QString remark;
    QString token;
    QString sourceDesc;
    int status = 0; // 0 apply, 1 accepted
    int readed = 0;
    std::int64_t createdAt = 0;
};

struct PersonSetting {
    int mute = 0;
    int top = 0;
    int receipt = 0;
};

// Friends, friend applications, blacklists and per-person settings.
class Contacts {
public:
    explicit Contacts(ServerContext& ctx);

    Relation relation(const QString& uid, const QString& toUid);
    bool isFriend(const QString& uid, const QString& toUid);
    // Whether `uid` has put `toUid` on the blacklist.
    bool blocks(const QString& uid, const QString& toUid);

    void makeFriends(const QString& a, const QString& b, const QString& sourceA,
                     const QString& sourceB);
    // Ends the friendship on both sides; returns false when there was none.
    bool unfriend(const QString& a, const QString& b);
    void setBlacklist(const QString& uid, const QString& toUid, bool on);
    void setRemark(const QString& uid, const QString& toUid, const QString& remark);
    std::vector<Relation> changedSince(const QString& uid, std::int64_t version, int limit);
    std::vector<Relation> all(const QString& uid);

    // Stores (or renews) an application; returns its token.
    QString apply(const QString& fromUid, const QString& toUid, const QString& remark,
                  const QString& sourceDesc);
    std::vector<FriendApplyRecord> applies(const QString& uid, int offset, int limit);
    std::optional<FriendApplyRecord> applyByToken(const QString& uid, const QString& token);
    void markApplyAccepted(const QString& uid, const QString& fromUid);
    bool deleteApply(const QString& uid, const QString& fromUid);
    int unreadApplies(const QString& uid);
    void markAppliesRead(const QString& uid);

    PersonSetting setting(const QString& uid, const QString& toUid);
    void updateSetting(const QString& uid, const QString& toUid, const QString& key, int value);

private:
    void upsert(const Relation& r);
    QString key(const QString& a, const QString& b) const { return a + '\x1f' + b; }

    ServerContext& m_ctx;
    QHash<QString, Relation> m_cache;
};

} // namespace zel::server
