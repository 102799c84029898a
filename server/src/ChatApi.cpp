/*
 * Registers the chat HTTP endpoints on the shared HttpApi, each running for the authenticated user
 * id r.uid. Requests turn a JSON body or path arguments into a ChannelArg and check access with
 * requireAccess. They then read or change state through the message, conversation, contact and
 * group services. Message lookups are confined to the caller's own key from Messages::storageKey,
 * so ids from other channels are skipped or rejected. After a change, the dispatcher sends a
 * command to the user or to the channel's recipients so their clients pull the new state.
 */
#include "ChatApi.h"

#include "Services.h"

namespace zel::server {

namespace {
// Converts a QString into the std::string that Json values take.
std::string s(const QString& v) {
    return v.toStdString();
}

// A channel named by id and type. requireAccess accepts type 1 as a person and type 2 as a group;
// the default 0 matches neither.
struct ChannelArg {
    QString id;
    int type = 0;
};

// Reads channel_id and channel_type from a body. A missing or empty id, or a missing type, throws
// badRequest. A type that is present passes whatever its value and is narrowed to int.
ChannelArg channelFrom(const Json& b) {
    auto id = json::str(b, "channel_id");
    auto type = json::i64(b, "channel_type");
    if (!id || id->empty() || !type) {
        throw badRequest(QStringLiteral("频道信息有误！"));
    }
    return {QString::fromStdString(*id), static_cast<int>(*type)};
}

// Whether uid may read the channel: its own person channels, groups it belongs
// or belonged to (their earlier history stays readable).
void requireAccess(Services& sv, const QString& uid, const ChannelArg& ch) {
    // A person channel only needs the user to exist.
    if (ch.type == 1) {
        if (!sv.users.exists(ch.id)) {
            throw badRequest(QStringLiteral("用户不存在！"));
        }
        return;
    }
    // A group channel needs the group to exist and uid to pass groups.member. Any other type is
    // rejected.
    if (ch.type == 2) {
        if (!sv.groups.find(ch.id)) {
            throw badRequest(QStringLiteral("群不存在！"));
        }
        if (!sv.groups.member(ch.id, uid)) {
            throw forbidden(QStringLiteral("不是群成员！"));
        }
        return;
    }
    throw badRequest(QStringLiteral("不支持的频道类型！"));
}

// Builds one conversation entry from up to msgCount messages, paged downward with the
// conversation's offsetSeq. It adds the caller's top and mute settings for the channel, plus the
// stored extra if there is one.
Json conversationJson(Services& sv, const QString& uid, const ConversationRecord& c, int msgCount) {
    QString key = Messages::storageKey(uid, c.channelId, c.channelType);
    Json recents = Json::array();
    std::uint32_t lastSeq = 0;
    if (msgCount > 0) {
        auto page =
                sv.messages.page(key, c.channelType, 0, 0, msgCount, PullMode::Down, c.offsetSeq);
        auto deleted = sv.messages.deletedAmong(uid, page);
        // The page is walked in reverse, so recents holds its messages in the opposite order. Each
        // message is flagged if the caller deleted it.
        for (auto it = page.rbegin(); it != page.rend(); ++it) {
            recents.push_back(
                    sv.directory.messageObject(*it, uid, deleted.contains(it->messageId)));
        }
        // last_msg_seq is the seq of the page's last element. It stays 0 when msgCount is 0 or the
        // page is empty.
        if (!page.empty()) {
            lastSeq = page.back().seq;
        }
    }
    bool top = false;
    bool mute = false;
    // Person settings are keyed by (uid, peer) in contacts, and group settings by (group, uid) in
    // groups.
    if (c.channelType == 1) {
        auto st = sv.contacts.setting(uid, c.channelId);
        top = st.top;
        mute = st.mute;
    } else {
        auto st = sv.groups.setting(c.channelId, uid);
        top = st.top;
        mute = st.mute;
    }
    Json j{{"channel_id", s(c.channelId)}, {"channel_type", c.channelType},
           {"unread", c.unread},           {"timestamp", c.timestamp},
           {"last_msg_seq", lastSeq},      {"offset_msg_seq", c.offsetSeq},
           {"stick", top ? 1 : 0},         {"mute", mute ? 1 : 0},
           {"version", c.timestamp},       {"recents", recents}};
    if (auto e = sv.conversations.extra(uid, c.channelId, c.channelType)) {
        j["extra"] = Json{{"browse_to", e->browseTo},
                          {"keep_message_seq", e->keepMessageSeq},
                          {"keep_offset_y", e->keepOffsetY},
                          {"draft", s(e->draft)},
                          {"version", e->version}};
    }
    return j;
}

// Parses message ids and returns those found messages that lie in the caller's own view of the
// channel.
std::vector<MessageRecord> messagesOfChannel(Services& sv, const QString& uid, const ChannelArg& ch,
                                             const Json& ids) {
    std::vector<std::uint64_t> wanted;
    // A non-array, or any unparsable id, rejects the whole request.
    if (!ids.is_array()) {
        throw badRequest(QStringLiteral("消息编号有误！"));
    }
    for (const auto& v : ids) {
        // Each element is wrapped in a one-field object under "id" so json::idField can parse it
        // like a field.
        Json holder{{"id", v}};
        auto id = json::idField(holder, "id");
        if (!id) {
            throw badRequest(QStringLiteral("消息编号有误！"));
        }
        wanted.push_back(*id);
    }
    QString key = Messages::storageKey(uid, ch.id, ch.type);
    std::vector<MessageRecord> out;
    for (const auto& m : sv.messages.findMany(wanted)) {
        // Only messages of the channel named; others are not this user's to touch.
        if (m.channelKey == key && m.channelType == ch.type) {
            out.push_back(m);
        }
    }
    return out;
}

// Tells the given uids, on behalf of fromUid, to pull message extras for the message's channel.
void notifyExtra(Services& sv, const MessageRecord& m, const QStringList& uids,
                 const QString& fromUid) {
    sv.dispatcher.channelCommand(m.channelKey, m.channelType, uids,
                                 QStringLiteral("syncMessageExtra"),
                                 Json{{"channel_type", m.channelType}}, fromUid);
}
} // namespace

void ChatApi::install(Services& sv) {
    HttpApi& api = sv.http;

    api.post("conversation/sync", HttpApi::User, [&sv](HttpRequest& r) {
        Json b = r.jsonObject();
        // msg_count defaults to 1 and is clamped to 0..100; a value of 0 sends no recents.
        int msgCount =
                static_cast<int>(std::clamp<std::int64_t>(json::num(b, "msg_count", 1), 0, 100));
        Json conversations = Json::array();
        Json users = Json::array();
        Json groups = Json::array();
        QStringList seenUsers;
        for (const auto& c : sv.conversations.list(r.uid)) {
            Json conv = conversationJson(sv, r.uid, c, msgCount);
            // seenUsers keeps each user object once, whether it comes from a person channel or
            // from a message sender below.
            if (c.channelType == 1 && !seenUsers.contains(c.channelId)) {
                seenUsers << c.channelId;
                users.push_back(sv.directory.userObject(r.uid, c.channelId));
            } else if (c.channelType == 2) {
                groups.push_back(sv.directory.groupObject(r.uid, c.channelId));
            }
            // Senders of group messages shown in the list come with their names.
            for (const auto& m : conv["recents"]) {
                // from_uid reads as empty when missing, and a uid that no longer exists is
                // skipped.
                QString from = QString::fromStdString(m.value("from_uid", ""));
                if (!from.isEmpty() && !seenUsers.contains(from) && sv.users.exists(from)) {
                    seenUsers << from;
                    users.push_back(sv.directory.userObject(r.uid, from));
                }
            }
            conversations.push_back(conv);
        }
        return HttpReply::json(
                Json{{"conversations", conversations}, {"users", users}, {"groups", groups}});
    });

    api.post("conversation/extra/sync", HttpApi::User, [&sv](HttpRequest& r) {
        Json b = r.jsonObject();
        Json out = Json::array();
        // Extras are chosen by extrasSince from the client's version, so clients fetch only what
        // changed after it.
        for (const auto& e : sv.conversations.extrasSince(r.uid, json::num(b, "version"))) {
            out.push_back(Json{{"channel_id", s(e.channelId)},
                               {"channel_type", e.channelType},
                               {"browse_to", e.browseTo},
                               {"keep_message_seq", e.keepMessageSeq},
                               {"keep_offset_y", e.keepOffsetY},
                               {"draft", s(e.draft)},
                               {"version", e.version}});
        }
        return HttpReply::json(out);
    });

    api.post("conversations/*/*/extra", HttpApi::User, [&sv](HttpRequest& r) {
        bool ok = false;
        // The path arguments are the channel id and then the type. A type that is not an integer
        // is rejected before any access check.
        ChannelArg ch{r.args[0], r.args[1].toInt(&ok)};
        if (!ok) {
            throw badRequest(QStringLiteral("频道类型有误！"));
        }
        requireAccess(sv, r.uid, ch);
        Json b = r.jsonObject();
        ConversationExtraRecord e;
        e.channelId = ch.id;
        e.channelType = ch.type;
        e.browseTo = json::num(b, "browse_to");
        e.keepMessageSeq = json::num(b, "keep_message_seq");
        e.keepOffsetY = json::num(b, "keep_offset_y");
        e.draft = json::qstr(b, "draft");
        // Drafts longer than 5000 UTF-16 code units are rejected.
        if (e.draft.size() > 5000) {
            throw badRequest(QStringLiteral("草稿过长！"));
        }
        sv.conversations.updateExtra(r.uid, e);
        // The command carries an empty object, so it only signals a change without sending the
        // extra itself.
        sv.dispatcher.command(r.uid, QStringLiteral("syncConversationExtra"), Json::object());
        return HttpReply::ok();
    });

    api.del("conversations/*/*", HttpApi::User, [&sv](HttpRequest& r) {
        bool ok = false;
        ChannelArg ch{r.args[0], r.args[1].toInt(&ok)};
        if (!ok) {
            throw badRequest(QStringLiteral("频道类型有误！"));
        }
        // Unlike most handlers, this one skips requireAccess and passes the channel straight to
        // conversations.remove.
        sv.conversations.remove(r.uid, ch.id, ch.type);
        sv.dispatcher.command(r.uid, QStringLiteral("conversationDeleted"),
                              Json{{"channel_id", s(ch.id)}, {"channel_type", ch.type}});
        return HttpReply::ok();
    });

    api.put("coversation/clearUnread", HttpApi::User, [&sv](HttpRequest& r) {
        Json b = r.jsonObject();
        ChannelArg ch = channelFrom(b);
        // A negative unread becomes 0. The given count, not necessarily zero, is stored and echoed
        // to the user's clients.
        int unread = static_cast<int>(std::max<std::int64_t>(0, json::num(b, "unread")));
        sv.conversations.setUnread(r.uid, ch.id, ch.type, unread);
        sv.dispatcher.command(
                r.uid, QStringLiteral("unreadClear"),
                Json{{"channel_id", s(ch.id)}, {"channel_type", ch.type}, {"unread", unread}});
        return HttpReply::ok();
    });

    api.post("message/channel/sync", HttpApi::User, [&sv](HttpRequest& r) {
        Json b = r.jsonObject();
        ChannelArg ch = channelFrom(b);
        requireAccess(sv, r.uid, ch);
        // limit defaults to 15, any value of 0 or less also becomes 15, and it is capped at 1000.
        int limit = static_cast<int>(json::num(b, "limit", 15));
        if (limit <= 0) {
            limit = 15;
        }
        limit = std::min(limit, 1000);
        auto start = static_cast<std::uint32_t>(
                std::max<std::int64_t>(0, json::num(b, "start_message_seq")));
        auto end = static_cast<std::uint32_t>(
                std::max<std::int64_t>(0, json::num(b, "end_message_seq")));
        std::optional<PullMode> mode;
        // pull_mode 1 pulls Up and any other number pulls Down. When pull_mode is absent, page
        // gets no mode and the reply echoes 0.
        if (auto pm = json::i64(b, "pull_mode")) {
            mode = *pm == 1 ? PullMode::Up : PullMode::Down;
        }
        QString key = Messages::storageKey(r.uid, ch.id, ch.type);
        // The offset stored by message/offset is passed to page as its floor argument.
        std::uint32_t floor = sv.conversations.offset(r.uid, ch.id, ch.type);
        auto page = sv.messages.page(key, ch.type, start, end, limit, mode, floor);
        auto deleted = sv.messages.deletedAmong(r.uid, page);
        Json messages = Json::array();
        for (const auto& m : page) {
            messages.push_back(sv.directory.messageObject(m, r.uid, deleted.contains(m.messageId)));
        }
        return HttpReply::json(Json{{"start_message_seq", start},
                                    {"end_message_seq", end},
                                    {"pull_mode", mode ? static_cast<int>(*mode) : 0},
                                    {"messages", messages}});
    });

    api.post("message/extra/sync", HttpApi::User, [&sv](HttpRequest& r) {
        Json b = r.jsonObject();
        ChannelArg ch = channelFrom(b);
        requireAccess(sv, r.uid, ch);
        // limit defaults to 100 and is clamped to 1..1000.
        int limit = static_cast<int>(std::clamp<std::int64_t>(json::num(b, "limit", 100), 1, 1000));
        QString key = Messages::storageKey(r.uid, ch.id, ch.type);
        Json out = Json::array();
        for (const auto& e :
             sv.messages.extrasSince(key, ch.type, json::num(b, "extra_version"), limit)) {
            auto m = sv.messages.find(e.messageId);
            // An extra whose message is no longer found is still sent, with a null message
            // pointer.
            out.push_back(sv.directory.extraObject(e, m ? &*m : nullptr, r.uid));
        }
        return HttpReply::json(out);
    });

    api.post("message/readed", HttpApi::User, [&sv](HttpRequest& r) {
        Json b = r.jsonObject();
        ChannelArg ch = channelFrom(b);
        requireAccess(sv, r.uid, ch);
        auto ids = b.find("message_ids");
        if (ids == b.end()) {
            throw badRequest(QStringLiteral("缺少消息编号！"));
        }
        auto msgs = messagesOfChannel(sv, r.uid, ch, *ids);
        // markRead returns only the messages this call newly marked. The reader and each distinct
        // sender of those messages are notified.
        auto newly = sv.messages.markRead(r.uid, msgs);
        QStringList notify{r.uid};
        for (const auto& m : newly) {
            if (!notify.contains(m.fromUid)) {
                notify << m.fromUid;
            }
        }
        // All the messages share one channel, so a single notification built from the first covers
        // them. Nothing is sent when no message changed.
        if (!newly.empty()) {
            notifyExtra(sv, newly.front(), notify, r.uid);
        }
        return HttpReply::ok();
    });

    api.post("message/revoke", HttpApi::User, [&sv](HttpRequest& r) {
        // Unlike the other handlers, revoke reads its arguments as request parameters. An
        // unparsable message_id is treated as not found.
        ChannelArg ch{r.param("channel_id"), r.param("channel_type").toInt()};
        requireAccess(sv, r.uid, ch);
        bool ok = false;
        std::uint64_t id = r.param("message_id").toULongLong(&ok);
        auto m = ok ? sv.messages.find(id) : std::nullopt;
        QString key = Messages::storageKey(r.uid, ch.id, ch.type);
        if (!m || m->channelKey != key || m->channelType != ch.type) {
            throw badRequest(QStringLiteral("消息不存在！"));
        }
        // Group managers and owners may revoke any message in the group with no time limit;
        // everyone else may revoke only their own.
        bool manager = ch.type == 2 && sv.groups.isManagerOrOwner(ch.id, r.uid);
        if (!manager) {
            if (m->fromUid != r.uid) {
                throw forbidden(QStringLiteral("只能撤回自己的消息！"));
            }
            // A revokeSecond of 0 or less disables the limit. With 120, a message whose timestamp
            // is 150 behind now() is refused.
            int limit = sv.ctx.config.revokeSecond;
            if (limit > 0 && sv.ctx.now() - m->timestamp > limit) {
                throw badRequest(QStringLiteral("消息已超过可撤回时间！"));
            }
        } else if (ch.type == 2 && !sv.groups.isMember(ch.id, r.uid)) {
            throw forbidden(QStringLiteral("不是群成员！"));
        }
        sv.messages.revoke(*m, r.uid);
        // The recipients come from the dispatcher. They get both the revoke command and an extra
        // sync for the message's channel.
        QStringList members = sv.dispatcher.recipients(r.uid, ch.id, ch.type);
        sv.dispatcher.channelCommand(m->channelKey, m->channelType, members,
                                     QStringLiteral("messageRevoke"),
                                     Json{{"message_id", std::to_string(m->messageId)},
                                          {"client_msg_no", s(m->clientMsgNo)}},
                                     r.uid);
        notifyExtra(sv, *m, members, r.uid);
        return HttpReply::ok();
    });

    api.del("message", HttpApi::User, [&sv](HttpRequest& r) {
        // The body is an array of items, each naming a channel and a message_id. A malformed item
        // throws badRequest when it is reached.
        Json list = r.jsonArray();
        for (const auto& item : list) {
            ChannelArg ch = channelFrom(item);
            auto id = json::idField(item, "message_id");
            if (!id) {
                throw badRequest(QStringLiteral("消息编号有误！"));
            }
            auto m = sv.messages.find(*id);
            if (!m || m->channelKey != Messages::storageKey(r.uid, ch.id, ch.type) ||
                m->channelType != ch.type) {
                continue; // not a message this user can see: nothing to delete
            }
            // Access is checked only for messages found in the caller's view, and deleteFor is
            // keyed by the caller's uid.
            requireAccess(sv, r.uid, ch);
            sv.messages.deleteFor(r.uid, *id);
        }
        return HttpReply::ok();
    });

    api.post("message/offset", HttpApi::User, [&sv](HttpRequest& r) {
        Json b = r.jsonObject();
        ChannelArg ch = channelFrom(b);
        requireAccess(sv, r.uid, ch);
        auto seq =
                static_cast<std::uint32_t>(std::max<std::int64_t>(0, json::num(b, "message_seq")));
        QString key = Messages::storageKey(r.uid, ch.id, ch.type);
        // The stored offset cannot pass the channel's highest seq. A message_seq of 500 with
        // maxSeq 320 stores 320, and a negative value stores 0.
        seq = std::min(seq, sv.messages.maxSeq(key, ch.type));
        sv.conversations.setOffset(r.uid, ch.id, ch.type, seq);
        return HttpReply::ok();
    });

    api.post("message/reminder/sync", HttpApi::User, [&sv](HttpRequest& r) {
        Json b = r.jsonObject();
        QStringList channelIds;
        // channel_ids is optional. When it is not a string list it is ignored, leaving the list
        // empty.
        if (auto ids = b.find("channel_ids"); ids != b.end()) {
            if (auto list = json::strList(*ids)) {
                for (const auto& id : *list) {
                    channelIds << QString::fromStdString(id);
                }
            }
        }
        int limit = static_cast<int>(std::clamp<std::int64_t>(json::num(b, "limit", 100), 1, 1000));
        Json out = Json::array();
        for (const auto& rem :
             sv.conversations.remindersSince(r.uid, json::num(b, "version"), channelIds, limit)) {
            // The stored data text is parsed back into JSON, and unparsable text is sent as an
            // empty object.
            auto data = json::parse(rem.data.toUtf8());
            out.push_back(Json{{"id", rem.id},
                               {"channel_id", s(rem.channelId)},
                               {"channel_type", rem.channelType},
                               {"message_id", std::to_string(rem.messageId)},
                               {"message_seq", rem.messageSeq},
                               {"reminder_type", rem.reminderType},
                               {"uid", s(rem.uid)},
                               {"text", s(rem.text)},
                               {"data", data ? *data : Json::object()},
                               {"is_locate", rem.isLocate},
                               {"version", rem.version},
                               {"done", rem.done}});
        }
        return HttpReply::json(out);
    });

    api.post("message/reminder/done", HttpApi::User, [&sv](HttpRequest& r) {
        Json list = r.jsonArray();
        std::vector<std::int64_t> ids;
        // Each array element must be an integer id, or the whole request fails.
        for (const auto& v : list) {
            Json holder{{"id", v}};
            auto id = json::i64(holder, "id");
            if (!id) {
                throw badRequest(QStringLiteral("提醒编号有误！"));
            }
            ids.push_back(*id);
        }
        // Clients are told to resync only when at least one reminder actually changed.
        if (sv.conversations.markRemindersDone(r.uid, ids) > 0) {
            sv.dispatcher.command(r.uid, QStringLiteral("syncReminders"), Json::object());
        }
        return HttpReply::ok();
    });
}

} // namespace zel::server
