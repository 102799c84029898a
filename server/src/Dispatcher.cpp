/*
 * Carries every chat message from a send request to delivery: check validates the sender and
 * channel, Messages stores the record under a storage key, Conversations is touched for each
 * recipient, group mentions become reminder rows, and a hook queued with db.afterCommit pushes one
 * RecvItem per receiver to ctx.delivery. Delivery is never done inline; it always waits in that
 * hook, and it is skipped when no delivery object is set. The command family builds type-99 items
 * that are not stored and are marked syncOnce, and delivers them the same way. systemMessage
 * reuses send with trusted set, so it skips the blacklist and membership rules.
 */
#include "Dispatcher.h"

#include "Contacts.h"
#include "Conversations.h"
#include "Crypto.h"
#include "Groups.h"
#include "ServerLog.h"
#include "Users.h"

namespace zel::server {

namespace {
// Content type of server commands: check refuses it from untrusted senders, and command() stamps
// it on every payload it builds.
constexpr int kCmdType = 99;
// The one type inside the 1000..2000 system range that an untrusted client may still send.
constexpr int kScreenshotType = 1014;
} // namespace

Dispatcher::Dispatcher(ServerContext& ctx, Users& users, Contacts& contacts, Groups& groups,
                       Messages& messages, Conversations& conversations)
    : m_ctx(ctx)
    , m_users(users)
    , m_contacts(contacts)
    , m_groups(groups)
    , m_messages(messages)
    , m_conversations(conversations) {}

// For a person channel (type 1) the sender and the peer both receive, and a message to oneself
// yields a single entry. Any other type is read as a group, so the sender is included only if the
// group lists them.
QStringList Dispatcher::recipients(const QString& fromUid, const QString& channelId,
                                   int channelType) {
    if (channelType == 1) {
        QStringList out{fromUid};
        if (channelId != fromUid) {
            out << channelId;
        }
        return out;
    }
    return m_groups.memberUids(channelId);
}

// Returns the first failing reason in a fixed order: payload shape, forged type, channel
// existence, then blacklist and group rules. Example: an untrusted payload {"type":1014} passes
// the type gate, while {"type":1005} gets ReasonNotAllowSend.
std::uint8_t Dispatcher::check(const SendRequest& req, const Json& payload) {
    auto type = json::i64(payload, "type");
    if (!payload.is_object() || !type) {
        return ReasonPayloadDecodeError;
    }
    // Commands and system notices come from the server only; a client may not forge them.
    if (!req.trusted &&
        (*type == kCmdType || (*type >= 1000 && *type <= 2000 && *type != kScreenshotType))) {
        return ReasonNotAllowSend;
    }
    if (req.channelType == 1) {
        if (!m_users.exists(req.channelId)) {
            return ReasonChannelNotExist;
        }
        // Writing to oneself skips the block lookup, and trusted senders skip it always.
        if (!req.trusted && req.channelId != req.fromUid &&
            m_contacts.blocks(req.channelId, req.fromUid)) {
            return ReasonInBlacklist;
        }
        return ReasonSuccess;
    }
    if (req.channelType == 2) {
        auto group = m_groups.find(req.channelId);
        // A group whose status is anything but 1 is treated as not existing, even for trusted
        // senders.
        if (!group || group->status != 1) {
            return ReasonChannelNotExist;
        }
        // Trusted senders skip every member rule below, which lets systemMessage post as an
        // operator who may not be a member.
        if (req.trusted) {
            return ReasonSuccess;
        }
        auto member = m_groups.member(req.channelId, req.fromUid);
        if (!member || member->isDeleted) {
            return ReasonSubscriberNotExist;
        }
        if (member->status == MemberBlacklist) {
            return ReasonInBlacklist;
        }
        // In a muted group only RoleNormal members are stopped; owners and managers still send.
        if (group->forbidden && member->role == RoleNormal) {
            return ReasonNotAllowSend;
        }
        return ReasonSuccess;
    }
    return ReasonNotSupportChannelType;
}

// Each receiver gets their own channelId from viewChannelId, so one stored record appears under
// different ids for the two sides of a person chat. Timestamp and setting are narrowed to the wire
// widths here, and the noPersist path overrides inHistory afterwards.
RecvItem Dispatcher::viewFor(const MessageRecord& m, const QString& uid) const {
    RecvItem item;
    item.messageId = m.messageId;
    item.messageSeq = m.seq;
    item.clientMsgNo = m.clientMsgNo;
    item.fromUid = m.fromUid;
    item.channelId = Messages::viewChannelId(m.channelKey, m.channelType, uid);
    item.channelType = static_cast<std::uint8_t>(m.channelType);
    item.timestamp = static_cast<std::uint32_t>(m.timestamp);
    item.setting = static_cast<std::uint8_t>(m.setting);
    item.redDot = m.redDot != 0;
    item.payload = m.payload;
    item.inHistory = true;
    return item;
}

SendResult Dispatcher::send(const SendRequest& req) {
    SendResult result;
    // Empty ids end the send before any parsing. A payload that does not parse becomes a null
    // Json, which check rejects as a decode error.
    if (req.channelId.isEmpty() || req.fromUid.isEmpty()) {
        result.reason = ReasonChannelNotExist;
        return result;
    }
    auto parsed = json::parse(req.payload);
    Json payload = parsed ? *parsed : Json();
    result.reason = check(req, payload);
    if (result.reason != ReasonSuccess) {
        return result;
    }
    // Recipients are computed once, before storage, so both the noPersist path and the stored path
    // fan out to the same list.
    QStringList members = recipients(req.fromUid, req.channelId, req.channelType);
    QString key = Messages::storageKey(req.fromUid, req.channelId, req.channelType);

    if (req.noPersist) {
        // Passed on, never stored: no sequence, no conversation change.
        MessageRecord m;
        // A fresh id is drawn although nothing is stored, so the result still carries a messageId;
        // messageSeq stays 0.
        m.messageId = m_ctx.ids.next();
        m.clientMsgNo = req.clientMsgNo;
        m.fromUid = req.fromUid;
        m.channelKey = key;
        m.channelType = req.channelType;
        m.timestamp = m_ctx.now();
        m.setting = req.setting;
        m.redDot = req.redDot ? 1 : 0;
        m.payload = req.payload;
        result.messageId = m.messageId;
        // The record and the member list are captured by value, so the hook does not depend on
        // this stack frame.
        m_ctx.db.afterCommit([this, m, members, except = req.except] {
            for (const QString& uid : members) {
                RecvItem item = viewFor(m, uid);
                item.noPersist = true;
                item.inHistory = false;
                if (m_ctx.delivery) {
                    m_ctx.delivery->deliver(uid, item, except);
                }
            }
        });
        return result;
    }

    // store sets duplicate when this clientMsgNo was already stored; the existing id and seq are
    // then returned without touching conversations or delivering again.
    bool duplicate = false;
    MessageRecord m = m_messages.store(req.fromUid, key, req.channelType, req.clientMsgNo,
                                       req.setting, req.redDot ? 1 : 0, req.payload, duplicate);
    result.messageId = m.messageId;
    result.messageSeq = m.seq;
    if (duplicate) {
        return result; // a resend: already stored and delivered
    }
    // Person channels touch each side separately because each side has its own view id and only
    // the receiver's copy becomes unread; groups are touched in one call with the same unread flag
    // for all members.
    if (req.channelType == 1) {
        for (const QString& uid : members) {
            bool unread = uid != m.fromUid && m.redDot;
            m_conversations.touch(uid, Messages::viewChannelId(key, req.channelType, uid),
                                  req.channelType, m, unread);
        }
    } else {
        m_conversations.touchAll(members, key, req.channelType, m, m.redDot != 0);
    }
    if (req.channelType == 2) {
        reminders(m, payload, members);
    }
    m_ctx.db.afterCommit([this, m, members, except = req.except] {
        if (!m_ctx.delivery) {
            return;
        }
        for (const QString& uid : members) {
            m_ctx.delivery->deliver(uid, viewFor(m, uid), except);
        }
    });
    return result;
}

// Targets come from mention.all (every member) and mention.uids (only uids that are members,
// without repeats), and the sender is always skipped. Example: members [a,b,c], sender a, uids
// [b,x,b] gives targets [b]. Each target gets one reminder row keyed by the storage channelKey and
// its own syncReminders command.
void Dispatcher::reminders(const MessageRecord& m, const Json& payload,
                           const QStringList& members) {
    auto it = payload.find("mention");
    if (it == payload.end() || !it->is_object()) {
        return;
    }
    const Json& mention = *it;
    QStringList targets;
    if (json::i64(mention, "all").value_or(0) == 1) {
        targets = members;
    }
    if (auto uids = mention.find("uids"); uids != mention.end()) {
        if (auto list = json::strList(*uids)) {
            for (const auto& u : *list) {
                QString uid = QString::fromStdString(u);
                if (members.contains(uid) && !targets.contains(uid)) {
                    targets << uid;
                }
            }
        }
    }
    QStringList notified;
    for (const QString& uid : targets) {
        if (uid == m.fromUid) {
            continue;
        }
        ReminderRecord r;
        r.uid = uid;
        r.channelId = m.channelKey;
        r.channelType = m.channelType;
        r.messageId = m.messageId;
        r.messageSeq = m.seq;
        r.reminderType = 1;
        r.text = QStringLiteral("[有人@我]");
        r.data = QStringLiteral("{}");
        m_conversations.addReminder(r);
        notified << uid;
    }
    if (!notified.isEmpty()) {
        commandToMany(notified, QStringLiteral("syncReminders"), Json::object());
    }
}

// The item is never stored: it gets a fresh messageId, a random 32-hex clientMsgNo, no red dot and
// syncOnce. An empty fromUid falls back to the system uid, and an empty channelId falls back to
// that sender.
void Dispatcher::command(const QString& uid, const QString& cmd, const Json& param,
                         const QString& channelId, int channelType, const QString& fromUid) {
    RecvItem item;
    item.messageId = m_ctx.ids.next();
    item.clientMsgNo = crypto::randomHex(32);
    item.fromUid = fromUid.isEmpty() ? QString::fromLatin1(Users::kSystemUid) : fromUid;
    item.channelId = channelId.isEmpty() ? item.fromUid : channelId;
    item.channelType = static_cast<std::uint8_t>(channelType);
    item.timestamp = static_cast<std::uint32_t>(m_ctx.now());
    item.redDot = false;
    item.syncOnce = true;
    Json payload{{"type", kCmdType}, {"cmd", cmd.toStdString()}, {"param", param}};
    item.payload = json::dump(payload);
    // except is null here, so every device of uid receives the command, including the one whose
    // request caused it.
    m_ctx.db.afterCommit([this, uid, item] {
        if (m_ctx.delivery) {
            m_ctx.delivery->deliver(uid, item, nullptr);
        }
    });
}

void Dispatcher::commandToMany(const QStringList& uids, const QString& cmd, const Json& param) {
    for (const QString& uid : uids) {
        command(uid, cmd, param);
    }
}

// Each receiver gets the command under their own view id of channelKey, as worked out by
// viewChannelId.
void Dispatcher::channelCommand(const QString& channelKey, int channelType, const QStringList& uids,
                                const QString& cmd, const Json& param, const QString& fromUid) {
    for (const QString& uid : uids) {
        command(uid, cmd, param, Messages::viewChannelId(channelKey, channelType, uid), channelType,
                fromUid);
    }
}

// Goes through send as a trusted group message without a red dot, so it is stored, touches
// conversations and fans out like chat. A refusal is only logged, never thrown, so the calling
// handler carries on.
void Dispatcher::systemMessage(const QString& groupNo, int type, const QString& fromUid,
                               const QString& tmpl, const Json& extra) {
    SendRequest req;
    req.fromUid = fromUid;
    req.channelId = groupNo;
    req.channelType = 2;
    req.clientMsgNo = crypto::randomHex(32);
    req.redDot = false;
    req.trusted = true;
    Json payload{{"type", type}, {"content", tmpl.toStdString()}, {"extra", extra}};
    req.payload = json::dump(payload);
    SendResult r = send(req);
    if (r.reason != ReasonSuccess) {
        qCWarning(zelServer) << "system message not sent, reason" << r.reason;
    }
}

} // namespace zel::server
