/*
 * Converts the business server's JSON records into the messaging core's shared objects:
 * conversations, their extras, messages, message extras, reminders, channel infos and subscribers.
 * Missing or mistyped fields fall back to empty strings, 0 or false through small helpers, so a
 * conversion always returns an object. Messages and edited contents are decoded through the
 * content registry, which picks the content class by the payload's "type". Channel infos collect
 * the raw record in orgData and then overwrite selected keys with derived ones (names, shortNo,
 * identity badge).
 */
#include "app/datasource/ModelConvert.h"

#include "sdk/model/MessageContentManager.h"
#include <algorithm>

namespace zel {

namespace {

QString str(const Json& json, std::string_view key) {
    return JsonUtil::string(json, key).value_or(QString());
}

std::int64_t int64(const Json& json, std::string_view key) {
    return JsonUtil::integer(json, key).value_or(0);
}

// Copies the member when present, as received.
void copyMember(Json& to, std::string_view toKey, const Json& from, std::string_view fromKey) {
    // When the source key is absent, nothing is written, so the target keeps any earlier value.
    if (const Json* value = JsonUtil::field(from, fromKey)) {
        to[std::string(toKey)] = *value;
    }
}

// Null or non-object input is ignored. Keys from `from` overwrite same-named keys already in `to`.
void mergeObject(Json& to, const Json* from) {
    if (!from || !from->is_object()) {
        return;
    }
    for (auto it = from->begin(); it != from->end(); ++it) {
        to[it.key()] = it.value();
    }
}

// remark, then displayName = remark when not empty, else the title.
void addNames(Json& orgData, const Json& source, const QString& title) {
    // With remark "" and title "Ann", displayName becomes "Ann". With remark "Boss", displayName
    // becomes "Boss".
    const QString remark = str(source, "remark");
    orgData["remark"] = JsonUtil::toStd(remark);
    orgData["displayName"] = JsonUtil::toStd(remark.isEmpty() ? title : remark);
}

MessageContentPtr decodeContent(const Json& payload, const MessageContentManager& registry) {
    // A payload without a number "type" is decoded as type 0.
    const int type = JsonUtil::int32(payload, "type").value_or(0);
    MessageContentPtr content = registry.getMessageContent(type);
    content->decodeObject(payload, registry);
    return content;
}

} // namespace

bool ModelConvert::flag(const Json& json, std::string_view key) {
    // The value must be exactly 1: a missing key, 2 or true all give false.
    return JsonUtil::integer(json, key) == std::optional<std::int64_t>(1);
}

Channel ModelConvert::channelOf(const Json& json, std::string_view idKey,
                                std::string_view typeKey) {
    const std::int64_t type = int64(json, typeKey);
    // Types outside 0..255 become 0. For example, 300 gives a channel of type 0 rather than a
    // truncated 44.
    return Channel(str(json, idKey), type >= 0 && type <= 255 ? std::uint8_t(type) : 0);
}

RecentConversationPtr ModelConvert::toConversation(const Json& json,
                                                   const MessageContentManager& registry) {
    auto conversation = std::make_shared<RecentConversation>();
    conversation->channel = channelOf(json);
    conversation->unread = JsonUtil::int32(json, "unread").value_or(0);
    conversation->timestamp = int64(json, "timestamp");
    if (const Json* recents = JsonUtil::field(json, "recents");
        recents && recents->is_array() && !recents->empty() && recents->front().is_object()) {
        conversation->lastMessage = toMessage(recents->front(), registry);
    }
    Json extra = Json::object();
    // The server's "stick" is stored as "top" in extra, and only when present.
    copyMember(extra, "top", json, "stick");
    conversation->extra = std::move(extra);
    if (const Json* remote = JsonUtil::field(json, "extra"); remote && remote->is_object()) {
        conversation->setRemoteExtra(toConversationExtra(conversation->channel, *remote));
    }
    return conversation;
}

ConversationExtraPtr ModelConvert::toConversationExtra(const Channel& channel, const Json& json) {
    auto extra = std::make_shared<ConversationExtra>();
    extra->channel = channel;
    extra->browseTo = int64(json, "browse_to");
    extra->keepMessageSeq = int64(json, "keep_message_seq");
    extra->keepOffsetY = JsonUtil::int32(json, "keep_offset_y").value_or(0);
    extra->draft = str(json, "draft");
    extra->version = int64(json, "version");
    return extra;
}

MessagePtr ModelConvert::toMessage(const Json& json, const MessageContentManager& registry) {
    auto message = std::make_shared<Message>();
    // The string form "message_idstr" is preferred. Otherwise the id is read from "message_id" as
    // text so that no digits of a 64-bit number are lost.
    message->messageID =
            JsonUtil::string(json, "message_idstr")
                    .value_or(JsonUtil::idString(json, "message_id").value_or(QString()));
    if (const Json* header = JsonUtil::field(json, "header"); header && header->is_object()) {
        message->header.reddot = flag(*header, "red_dot");
    }
    if (const std::int64_t setting = int64(json, "setting"); setting != 0) {
        // Only the low byte is kept. For example, 0x1A3 gives 0xA3.
        message->setting = Setting::fromUint8(std::uint8_t(setting & 0xff));
    }
    if (int64(json, "revoke") != 0) {
        message->remoteExtra->revoke = flag(json, "revoke");
    }
    if (const Json* extra = JsonUtil::field(json, "message_extra"); extra && extra->is_object()) {
        // When the record has "message_extra", a newly built extra object replaces the one on the
        // message.
        message->remoteExtra = toMessageExtra(*extra, registry);
    }
    message->clientSeq = int64(json, "client_seq");
    message->channel = channelOf(json);
    message->messageSeq = int64(json, "message_seq");
    message->clientMsgNo = str(json, "client_msg_no");
    message->fromUID = str(json, "from_uid");
    message->timestamp = int64(json, "timestamp");
    message->status = MessageStatus::Normal;
    const Json* payload = JsonUtil::field(json, "payload");
    if (payload && payload->is_object()) {
        message->content = decodeContent(*payload, registry);
    } else {
        // Without an object payload, the message gets the registry's type-0 content.
        message->content = registry.getMessageContent(0);
    }
    message->isDeleted = flag(json, "is_deleted");
    return message;
}

MessageExtraPtr ModelConvert::toMessageExtra(const Json& json,
                                             const MessageContentManager& registry) {
    auto extra = std::make_shared<MessageExtra>();
    extra->messageID =
            JsonUtil::string(json, "message_id_str")
                    .value_or(JsonUtil::idString(json, "message_id").value_or(QString()));
    extra->messageSeq = int64(json, "message_seq");
    extra->readed = flag(json, "readed");
    // The value is read as milliseconds since the epoch. A value of 0 or less leaves readedAt
    // unset.
    if (const std::int64_t readedAt = int64(json, "readed_at"); readedAt > 0) {
        extra->readedAt = QDateTime::fromMSecsSinceEpoch(readedAt);
    }
    extra->revoke = flag(json, "revoke");
    // revoker is set only when the key holds a string; otherwise the default is kept.
    if (const std::optional<QString> revoker = JsonUtil::string(json, "revoker")) {
        extra->revoker = *revoker;
    }
    extra->readedCount = JsonUtil::int32(json, "readed_count").value_or(0);
    extra->unreadCount = JsonUtil::int32(json, "unread_count").value_or(0);
    extra->extraVersion = int64(json, "extra_version");
    extra->editedAt = int64(json, "edited_at");
    if (const Json* edit = JsonUtil::field(json, "content_edit"); edit && edit->is_object()) {
        // The edited content is kept twice: as the raw JSON text and decoded through the registry.
        const std::string text = JsonUtil::dump(*edit);
        extra->contentEditData = QByteArray(text.data(), qsizetype(text.size()));
        extra->contentEdit = decodeContent(*edit, registry);
        extra->isEdit = true;
    }
    return extra;
}

ReminderPtr ModelConvert::toReminder(const Json& json) {
    auto reminder = std::make_shared<Reminder>();
    reminder->channel = channelOf(json);
    reminder->messageID = JsonUtil::idString(json, "message_id").value_or(QString());
    reminder->messageSeq = int64(json, "message_seq");
    reminder->reminderID = int64(json, "id");
    reminder->reminderType =
            static_cast<ReminderType>(JsonUtil::int32(json, "reminder_type").value_or(1));
    reminder->text = str(json, "text");
    // "data" is copied unchanged, whatever its JSON type.
    if (const Json* data = JsonUtil::field(json, "data")) {
        reminder->data = *data;
    }
    reminder->isLocate = flag(json, "is_locate");
    reminder->version = int64(json, "version");
    reminder->done = flag(json, "done");
    return reminder;
}

void ModelConvert::applyIdentity(Json& orgData, const Json& source) {
    const QString category = str(source, "category");
    // Categories other than these three add no identity keys.
    if (category == QLatin1String("system") || category == QLatin1String("customerService")) {
        orgData["identityIcon"] = "./identity_icon/official.png";
        orgData["identitySize"] = Json{{"width", "18px"}, {"height", "18px"}};
    } else if (category == QLatin1String("visitor")) {
        orgData["identityIcon"] = "./identity_icon/visitor.png";
        orgData["identitySize"] = Json{{"width", "48px"}, {"height", "24px"}};
    }
}

ChannelInfoPtr ModelConvert::userToChannelInfo(const Json& user) {
    auto info = std::make_shared<ChannelInfo>();
    const QString uid = str(user, "uid");
    info->channel = Channel(uid, ChannelTypePerson);
    info->title = str(user, "name");
    info->mute = flag(user, "mute");
    info->top = flag(user, "top");
    info->online = flag(user, "online");
    info->lastOffline = int64(user, "last_offline");
    Json orgData = Json::object();
    // Members of "extra" are merged first and the user record second, so a top-level field wins
    // over an extra field of the same name. The "extra" object itself is also copied as a member.
    // addNames, shortNo and applyIdentity then overwrite their keys.
    mergeObject(orgData, JsonUtil::field(user, "extra"));
    mergeObject(orgData, &user);
    addNames(orgData, user, info->title);
    orgData["shortNo"] = JsonUtil::toStd(str(user, "short_no"));
    applyIdentity(orgData, user);
    info->orgData = std::move(orgData);
    info->logo = str(user, "logo");
    // Without a logo from the server, the path is derived from the uid, for example
    // "users/u1/avatar".
    if (info->logo.isEmpty()) {
        info->logo = QStringLiteral("users/") + uid + QStringLiteral("/avatar");
    }
    return info;
}

ChannelInfoPtr ModelConvert::groupToChannelInfo(const Json& group) {
    auto info = std::make_shared<ChannelInfo>();
    const QString groupNo = str(group, "group_no");
    info->channel = Channel(groupNo, ChannelTypeGroup);
    info->title = str(group, "name");
    info->mute = flag(group, "mute");
    info->top = flag(group, "top");
    info->online = flag(group, "online");
    info->lastOffline = int64(group, "last_offline");
    Json orgData = Json::object();
    mergeObject(orgData, JsonUtil::field(group, "extra"));
    // The same layering as for users applies: extra first, then the group record, then the renamed
    // group flags copied from their snake_case keys.
    mergeObject(orgData, &group);
    addNames(orgData, group, info->title);
    copyMember(orgData, "forbidden", group, "forbidden");
    copyMember(orgData, "invite", group, "invite");
    copyMember(orgData, "forbiddenAddFriend", group, "forbidden_add_friend");
    copyMember(orgData, "save", group, "save");
    info->orgData = std::move(orgData);
    info->logo = str(group, "logo");
    if (info->logo.isEmpty()) {
        info->logo = QStringLiteral("groups/") + groupNo + QStringLiteral("/avatar");
    }
    return info;
}

ChannelInfoPtr ModelConvert::toChannelInfo(const Json& json, const Channel& requested) {
    auto info = std::make_shared<ChannelInfo>();
    const Json* channel = JsonUtil::field(json, "channel");
    // The channel inside the reply wins when it is an object. Otherwise the requested channel is
    // used.
    info->channel = channel && channel->is_object() ? channelOf(*channel) : requested;
    info->title = str(json, "name");
    info->mute = flag(json, "mute");
    info->online = flag(json, "online");
    info->top = flag(json, "stick");
    info->lastOffline = int64(json, "last_offline");
    info->logo = str(json, "logo");
    if (info->logo.isEmpty()) {
        // The fallback logo uses the requested channel's type and id even when the reply named
        // another channel.
        if (requested.channelType == ChannelTypePerson) {
            info->logo = QStringLiteral("users/") + requested.channelID + QStringLiteral("/avatar");
        } else if (requested.channelType == ChannelTypeGroup) {
            info->logo =
                    QStringLiteral("groups/") + requested.channelID + QStringLiteral("/avatar");
        }
    }
    const Json* extra = JsonUtil::field(json, "extra");
    // orgData starts as a copy of "extra" rather than a merge of the whole record, so only the
    // keys listed below come from the top level.
    Json orgData = extra && extra->is_object() ? *extra : Json::object();
    addNames(orgData, json, info->title);
    for (const char* key : {"receipt", "robot", "status", "follow", "category", "be_deleted",
                            "be_blacklist", "notice"}) {
        copyMember(orgData, key, json, key);
    }
    if (requested.channelType == ChannelTypePerson) {
        // shortNo comes from extra's "short_no" and is empty when there is no extra.
        orgData["shortNo"] = JsonUtil::toStd(extra ? str(*extra, "short_no") : QString());
    } else if (requested.channelType == ChannelTypeGroup) {
        copyMember(orgData, "forbidden", json, "forbidden");
        copyMember(orgData, "invite", json, "invite");
        if (extra) {
            copyMember(orgData, "forbiddenAddFriend", *extra, "forbidden_add_friend");
        }
        copyMember(orgData, "save", json, "save");
    }
    applyIdentity(orgData, json);
    info->orgData = std::move(orgData);
    return info;
}

SubscriberPtr ModelConvert::toSubscriber(const Json& json,
                                         const std::function<QString(const QString&)>& avatarUser) {
    auto subscriber = std::make_shared<Subscriber>();
    subscriber->uid = str(json, "uid");
    subscriber->name = str(json, "name");
    subscriber->remark = str(json, "remark");
    subscriber->role = JsonUtil::int32(json, "role").value_or(0);
    subscriber->version = int64(json, "version");
    subscriber->status = JsonUtil::int32(json, "status").value_or(0);
    subscriber->isDeleted = JsonUtil::int32(json, "is_deleted").value_or(0);
    subscriber->orgData = json.is_object() ? json : Json::object();
    // An empty function gives an empty avatar.
    subscriber->avatar = avatarUser ? avatarUser(subscriber->uid) : QString();
    return subscriber;
}

void ModelConvert::sortSubscribers(QList<SubscriberPtr>& subscribers) {
    constexpr int ownerRole = 1;
    // The owner's role 1 is ranked as 999, and the list is sorted in descending order of rank. For
    // example, roles [0, 2, 1] become [1, 2, 0].
    const auto rank = [](const SubscriberPtr& s) { return s->role == ownerRole ? 999 : s->role; };
    std::stable_sort(
            subscribers.begin(), subscribers.end(),
            [&](const SubscriberPtr& a, const SubscriberPtr& b) { return rank(a) > rank(b); });
}

} // namespace zel
