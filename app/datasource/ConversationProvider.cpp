/*
 * Sends the conversation-level requests of the screens through the app's API client. The two sync
 * methods convert each object element through ModelConvert, using the SDK's message content
 * manager. The others hand the client's reply straight on. Deleting messages, deleting a
 * conversation and clearing history go through the generic request with an explicit verb, so a
 * body can travel with DELETE and the caller gets an APIReply. Empty or null input resolves at
 * once without a request.
 */
#include "app/datasource/ConversationProvider.h"

#include "app/AppLog.h"
#include "app/api/APIClient.h"
#include "app/core/ZelApp.h"
#include "app/datasource/ModelConvert.h"
#include "sdk/ZelSDK.h"

namespace zel {

namespace {

// The shared channel_id and channel_type pair used by the extras, clear and unread bodies.
Json channelBody(const Channel& channel) {
    return {{"channel_id", JsonUtil::toStd(channel.channelID)},
            {"channel_type", channel.channelType}};
}

} // namespace

ConversationProvider::ConversationProvider(ZelApp& app)
    : m_app(app) {}

void ConversationProvider::syncMessages(const Channel& channel, const SyncMessageOptions& options,
                                        APICompletion<QList<MessagePtr>> done) {
    // A limit of zero or less becomes 15, so -3 also asks for 15. Both message sequence bounds are
    // sent as given.
    Json body = {{"limit", options.limit > 0 ? options.limit : 15},
                 {"channel_id", JsonUtil::toStd(channel.channelID)},
                 {"channel_type", channel.channelType},
                 {"start_message_seq", options.startMessageSeq},
                 {"end_message_seq", options.endMessageSeq}};
    // pull_mode is sent only when the option holds a value, as its int value.
    if (options.pullMode) {
        body["pull_mode"] = static_cast<int>(*options.pullMode);
    }
    m_app.apiClient().post(QStringLiteral("message/channel/sync"), body,
                           [this, done = std::move(done)](APIResult<Json> result) {
                               if (!result) {
                                   complete<QList<MessagePtr>>(done, *result.apiError());
                                   return;
                               }
                               QList<MessagePtr> messages;
                               // Messages sit under a "messages" key, whereas the extras reply is
                               // a top-level array. A missing or non-array key gives an empty list
                               // as success.
                               if (const Json* list = JsonUtil::field(result.value(), "messages");
                                   list && list->is_array()) {
                                   for (const Json& element : *list) {
                                       if (element.is_object()) {
                                           messages.append(ModelConvert::toMessage(
                                                   element, m_app.sdk().messageContentManager()));
                                       }
                                   }
                               }
                               complete<QList<MessagePtr>>(done, std::move(messages));
                           });
}

void ConversationProvider::syncMessageExtras(const Channel& channel, std::int64_t extraVersion,
                                             int limit,
                                             APICompletion<QList<MessageExtraPtr>> done) {
    Json body = channelBody(channel);
    // extraVersion and limit are sent unchanged. Unlike syncMessages, limit gets no default here.
    body["extra_version"] = extraVersion;
    body["limit"] = limit;
    m_app.apiClient().post(QStringLiteral("message/extra/sync"), body,
                           [this, done = std::move(done)](APIResult<Json> result) {
                               if (!result) {
                                   complete<QList<MessageExtraPtr>>(done, *result.apiError());
                                   return;
                               }
                               QList<MessageExtraPtr> extras;
                               if (result.value().is_array()) {
                                   for (const Json& element : result.value()) {
                                       if (element.is_object()) {
                                           extras.append(ModelConvert::toMessageExtra(
                                                   element, m_app.sdk().messageContentManager()));
                                       }
                                   }
                               }
                               complete<QList<MessageExtraPtr>>(done, std::move(extras));
                           });
}

void ConversationProvider::revokeMessage(const MessagePtr& message, APICompletion<Json> done) {
    RequestConfig config;
    // The identifiers travel as query parameters with a null body. message is dereferenced, so it
    // must not be null.
    config.param = {{"channel_id", JsonUtil::toStd(message->channel.channelID)},
                    {"channel_type", message->channel.channelType},
                    {"message_id", JsonUtil::toStd(message->messageID)},
                    {"client_msg_no", JsonUtil::toStd(message->clientMsgNo)}};
    m_app.apiClient().post(QStringLiteral("message/revoke"), nullptr, config, std::move(done));
}

void ConversationProvider::deleteMessages(const QList<MessagePtr>& messages,
                                          APICompletion<APIReply> done) {
    // An empty list resolves with a default APIReply and sends nothing.
    if (messages.isEmpty()) {
        complete<APIReply>(done, APIReply{});
        return;
    }
    Json body = Json::array();
    for (const MessagePtr& m : messages) {
        // One object per message, including message_seq. Every pointer in the list is
        // dereferenced.
        body.push_back({{"message_id", JsonUtil::toStd(m->messageID)},
                        {"channel_id", JsonUtil::toStd(m->channel.channelID)},
                        {"channel_type", m->channel.channelType},
                        {"message_seq", m->messageSeq}});
    }
    // Uses the generic request because the DELETE carries a body.
    m_app.apiClient().request("DELETE", QStringLiteral("message"), body, {}, std::move(done));
}

void ConversationProvider::deleteConversation(const Channel& channel,
                                              APICompletion<APIReply> done) {
    // The path is conversations/<seg(id)>/<type>, with the channel type written as a decimal
    // number.
    m_app.apiClient().request("DELETE",
                              QStringLiteral("conversations/") + APIClient::seg(channel.channelID) +
                                      QLatin1Char('/') + QString::number(channel.channelType),
                              nullptr, {}, std::move(done));
}

void ConversationProvider::clearConversationMessages(const RecentConversationPtr& conversation,
                                                     APICompletion<APIReply> done) {
    // A null conversation resolves with a default APIReply and sends nothing.
    if (!conversation) {
        complete<APIReply>(done, APIReply{});
        return;
    }
    Json body = channelBody(conversation->channel);
    // The offset is the sequence of the last message, or 0 when the conversation has no last
    // message.
    body["message_seq"] = conversation->lastMessage ? conversation->lastMessage->messageSeq : 0;
    m_app.apiClient().request("POST", QStringLiteral("message/offset"), body, {}, std::move(done));
}

void ConversationProvider::markConversationUnread(const Channel& channel, int unread) {
    Json body = channelBody(channel);
    // A negative count is sent as 0.
    body["unread"] = unread > 0 ? unread : 0;
    // The server's path is spelled so.
    m_app.apiClient().put(
            QStringLiteral("coversation/clearUnread"), body, [](APIResult<Json> result) {
                // There is no completion, so the caller never learns of the outcome.
                if (!result) {
                    qCWarning(zelApp).noquote() << "clearUnread failed:" << result.error();
                }
            });
}

} // namespace zel
