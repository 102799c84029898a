#pragma once

#include "JsonUtil.h"
#include "ServerContext.h"

#include <QString>

namespace zel::server {

class Users;
class Contacts;
class Groups;
class Messages;
struct MessageRecord;
struct MemberRecord;
struct ExtraRecord;

// Where a verification code was handed out; becomes the friend's "source".
enum class VercodeSource { Search = 1, Group = 2, Card = 3, QrCode = 4 };

// The JSON shapes the client reads for users, groups, members and messages,
// always as one viewer sees them (remarks, settings, relations).
class Directory {
public:
    Directory(ServerContext& ctx, Users& users, Contacts& contacts, Groups& groups,
              Messages& messages);

    Json userObject(const QString& viewer, const QString& uid);
    Json personChannelInfo(const QString& viewer, const QString& uid);
    Json groupObject(const QString& viewer, const QString& groupNo);
    Json groupChannelInfo(const QString& viewer, const QString& groupNo);
    Json memberObject(const QString& viewer, const MemberRecord& m, bool canSeeVercode);
    Json messageObject(const MessageRecord& m, const QString& viewer, bool deleted);
    Json extraObject(const ExtraRecord& e, const MessageRecord* m, const QString& viewer);

    QString vercode(const QString& uid, VercodeSource source);
    // The source text of a valid code for uid, or empty when it is not valid.
    QString checkVercode(const QString& uid, const QString& code);

    static QString formatTime(std::int64_t secs);

private:
    int unreadCountOf(const MessageRecord& m, int readedCount);

    ServerContext& m_ctx;
    Users& m_users;
    Contacts& m_contacts;
    Groups& m_groups;
    Messages& m_messages;
};

} // namespace zel::server
