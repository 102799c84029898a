#pragma once

#include "JsonUtil.h"
#include "Messages.h"
#include "ServerContext.h"

#include <QString>
#include <QStringList>

namespace zel::server {

class Users;
class Contacts;
class Groups;
class Conversations;

// Messaging reason codes the server answers with.
enum Reason : std::uint8_t {
    ReasonUnknown = 0,
    ReasonSuccess = 1,
    ReasonAuthFail = 2,
    ReasonSubscriberNotExist = 3,
    ReasonInBlacklist = 4,
    ReasonChannelNotExist = 5,
    ReasonMsgKeyError = 8,
    ReasonPayloadDecodeError = 9,
    ReasonNotAllowSend = 11,
    ReasonConnectKick = 12,
    ReasonSystemError = 15,
    ReasonNotSupportChannelType = 23,
};

struct SendRequest {
    QString fromUid;
    QString channelId; // as the sender names it
    int channelType = 1;
    QString clientMsgNo;
    int setting = 0;
    bool redDot = true;
    bool noPersist = false;
    QByteArray payload;
    const void* except = nullptr; // the sending connection: it gets SENDACK instead
    bool trusted = false;         // sent by the server itself (system messages, demo)
};

struct SendResult {
    std::uint8_t reason = ReasonUnknown;
    std::uint64_t messageId = 0;
    std::uint32_t messageSeq = 0;
};

// The path of every chat message: checks, storage, conversations, mention
// reminders and fan-out to every member's devices; and server commands.
class Dispatcher {
public:
    Dispatcher(ServerContext& ctx, Users& users, Contacts& contacts, Groups& groups,
               Messages& messages, Conversations& conversations);

    SendResult send(const SendRequest& req);
    // Everyone who receives messages of a channel (the sender's view of it).
    QStringList recipients(const QString& fromUid, const QString& channelId, int channelType);

    // A server command (content type 99) to every device of uid. The message
    // shows up in `channelId` (the receiver's name for it) from `fromUid`.
    void command(const QString& uid, const QString& cmd, const Json& param,
                 const QString& channelId = {}, int channelType = 1, const QString& fromUid = {});
    void commandToMany(const QStringList& uids, const QString& cmd, const Json& param);
    // A command in a shared channel: each receiver sees it in their own view of it.
    void channelCommand(const QString& channelKey, int channelType, const QStringList& uids,
                        const QString& cmd, const Json& param, const QString& fromUid);

    // System message (1000..2000) in a group, from the operator.
    void systemMessage(const QString& groupNo, int type, const QString& fromUid,
                       const QString& tmpl, const Json& extra);

    RecvItem viewFor(const MessageRecord& m, const QString& uid) const;

private:
    std::uint8_t check(const SendRequest& req, const Json& payload);
    void reminders(const MessageRecord& m, const Json& payload, const QStringList& members);

    ServerContext& m_ctx;
    Users& m_users;
    Contacts& m_contacts;
    Groups& m_groups;
    Messages& m_messages;
    Conversations& m_conversations;
};

} // namespace zel::server
