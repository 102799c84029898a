/*
 * Installs the conversation provider, the data sources and the setting manager into ZelApp, then
 * fills the SDK provider's callbacks with API requests. Installation order matters: the setting
 * manager takes a reference to the channel data source, which must already be set. Every callback
 * captures the app or its APIClient by reference, so both must outlive the SDK's use of them. Each
 * converts failures into a Failure carrying the client's error text. Replies that are not arrays,
 * and elements that are not objects, give fewer or empty results rather than errors.
 */
#include "app/datasource/DataSourceModule.h"

#include "app/AppLog.h"
#include "app/api/APIClient.h"
#include "app/core/ZelApp.h"
#include "app/datasource/ConversationProvider.h"
#include "app/datasource/DataSource.h"
#include "app/datasource/MediaUploadTask.h"
#include "app/datasource/ModelConvert.h"
#include "sdk/ZelSDK.h"
#include "sdk/managers/ChannelManager.h"
#include "sdk/managers/ConversationManager.h"

namespace zel {

namespace {

// Builds "<seg(id)>/<type>", with the type as a decimal number, for the channels/ path.
QString channelPath(const Channel& channel) {
    return APIClient::seg(channel.channelID) + QLatin1Char('/') +
           QString::number(channel.channelType);
}

// Keeps only the error text of the client result, as a Failure of any result type.
template <class T>
Result<T> failureOf(const APIResult<Json>& result) {
    return Failure{result.error()};
}

} // namespace

void DataSourceModule::init() {
    qCInfo(zelApp) << "【DataSourceModule】初始化";
    ZelApp& app = m_app;
    app.setConversationProvider(std::make_unique<ConversationProvider>(app));
    app.dataSource().setChannelDataSource(std::make_unique<ChannelDataSource>(app));
    app.dataSource().setCommonDataSource(std::make_unique<CommonDataSource>(app));
    // Dereferences the channel data source installed two lines above. The toaster is looked up
    // from the seams on each call, so a later change of seams.toaster is picked up.
    app.dataSource().setChannelSettingManager(std::make_unique<ChannelSettingManager>(
            *app.dataSource().channelDataSource(), [&app]() { return app.seams().toaster; }));

    SDKProvider& provider = app.sdk().config().provider;
    APIClient& api = app.apiClient();

    // A reply that is not an object resolves with a null ChannelInfoPtr, not a failure.
    provider.channelInfoCallback = [&api](const Channel& channel, Completion<ChannelInfoPtr> done) {
        api.get(QStringLiteral("channels/") + channelPath(channel),
                [channel, done = std::move(done)](APIResult<Json> result) {
                    if (!result) {
                        complete<ChannelInfoPtr>(done, failureOf<ChannelInfoPtr>(result));
                        return;
                    }
                    complete<ChannelInfoPtr>(
                            done, result.value().is_object()
                                          ? ModelConvert::toChannelInfo(result.value(), channel)
                                          : ChannelInfoPtr());
                });
    };

    provider.syncSubscribersCallback = [&app](const Channel& channel, std::int64_t version,
                                              Completion<QList<SubscriberPtr>> done) {
        RequestConfig config;
        // One request asks for up to 10000 members changed after the version.
        config.param = {{"version", version}, {"limit", 10000}};
        app.apiClient().get(QStringLiteral("groups/") + APIClient::seg(channel.channelID) +
                                    QStringLiteral("/membersync"),
                            config, [&app, done = std::move(done)](APIResult<Json> result) {
                                if (!result) {
                                    complete<QList<SubscriberPtr>>(
                                            done, failureOf<QList<SubscriberPtr>>(result));
                                    return;
                                }
                                QList<SubscriberPtr> members;
                                if (result.value().is_array()) {
                                    for (const Json& element : result.value()) {
                                        if (element.is_object()) {
                                            members.append(ModelConvert::toSubscriber(
                                                    element, [&app](const QString& uid) {
                                                        return app.avatarUser(uid);
                                                    }));
                                        }
                                    }
                                }
                                // Members are sorted before completion, in the order
                                // ModelConvert::sortSubscribers defines.
                                ModelConvert::sortSubscribers(members);
                                complete<QList<SubscriberPtr>>(done, std::move(members));
                            });
    };

    // Each message gets a new MediaUploadTask built on the shared API client, returned as its
    // MessageTask base.
    provider.messageUploadTaskCallback = [&api](const MessagePtr& message) {
        return std::static_pointer_cast<MessageTask>(
                std::make_shared<MediaUploadTask>(message, api));
    };

    // The Json argument is ignored. Every sync asks for one message per conversation through
    // msg_count 1.
    provider.syncConversationsCallback = [&app](const Json&,
                                                Completion<QList<RecentConversationPtr>> done) {
        app.apiClient().post(QStringLiteral("conversation/sync"), {{"msg_count", 1}},
                             [&app, done = std::move(done)](APIResult<Json> result) {
                                 if (!result) {
                                     complete<QList<RecentConversationPtr>>(
                                             done, failureOf<QList<RecentConversationPtr>>(result));
                                     return;
                                 }
                                 const Json& body = result.value();
                                 ChannelManager& channels = app.sdk().channelManager();
                                 // Names and avatars of the list without a request per
                                 // conversation.
                                 if (const Json* users = JsonUtil::field(body, "users");
                                     users && users->is_array()) {
                                     for (const Json& user : *users) {
                                         if (user.is_object()) {
                                             channels.setChannleInfoForCache(
                                                     ModelConvert::userToChannelInfo(user));
                                         }
                                     }
                                 }
                                 // Groups go into the same channel-info cache as users, before the
                                 // conversations are built.
                                 if (const Json* groups = JsonUtil::field(body, "groups");
                                     groups && groups->is_array()) {
                                     for (const Json& group : *groups) {
                                         if (group.is_object()) {
                                             channels.setChannleInfoForCache(
                                                     ModelConvert::groupToChannelInfo(group));
                                         }
                                     }
                                 }
                                 QList<RecentConversationPtr> conversations;
                                 // Conversations are converted after both cache fills, in reply
                                 // order.
                                 if (const Json* list = JsonUtil::field(body, "conversations");
                                     list && list->is_array()) {
                                     for (const Json& element : *list) {
                                         if (element.is_object()) {
                                             conversations.append(ModelConvert::toConversation(
                                                     element, app.sdk().messageContentManager()));
                                         }
                                     }
                                 }
                                 complete<QList<RecentConversationPtr>>(done,
                                                                        std::move(conversations));
                             });
    };

    provider.syncConversationExtrasCallback = [&api](std::int64_t version,
                                                     Completion<QList<ConversationExtraPtr>> done) {
        // Sends only the version. Each extra's channel is taken from its own element.
        api.post(QStringLiteral("conversation/extra/sync"), {{"version", version}},
                 [done = std::move(done)](APIResult<Json> result) {
                     if (!result) {
                         complete<QList<ConversationExtraPtr>>(
                                 done, failureOf<QList<ConversationExtraPtr>>(result));
                         return;
                     }
                     QList<ConversationExtraPtr> extras;
                     if (result.value().is_array()) {
                         for (const Json& element : result.value()) {
                             if (element.is_object()) {
                                 extras.append(ModelConvert::toConversationExtra(
                                         ModelConvert::channelOf(element), element));
                             }
                         }
                     }
                     complete<QList<ConversationExtraPtr>>(done, std::move(extras));
                 });
    };

    provider.syncMessageExtraCallback = [&app](const Channel& channel, std::int64_t extraVersion,
                                               int limit, Completion<QList<MessageExtraPtr>> done) {
        ConversationProvider* conversations = app.conversationProvider();
        // When no conversation provider is installed, the call fails with "no provider" instead of
        // sending.
        if (!conversations) {
            complete<QList<MessageExtraPtr>>(done, Failure{QStringLiteral("no provider")});
            return;
        }
        conversations->syncMessageExtras(
                channel, extraVersion, limit,
                [done = std::move(done)](APIResult<QList<MessageExtraPtr>> result) {
                    // Converts the APIResult into the SDK's Result type without changing the list.
                    complete<QList<MessageExtraPtr>>(
                            done, Result<QList<MessageExtraPtr>>(std::move(result)));
                });
    };

    provider.syncRemindersCallback = [&app](std::int64_t version,
                                            Completion<QList<ReminderPtr>> done) {
        // The group conversations held at this moment.
        Json channelIds = Json::array();
        // A snapshot of group conversations at call time. With none, an empty channel_ids array is
        // still sent.
        for (const RecentConversationPtr& c : app.sdk().conversationManager().conversations()) {
            if (c->channel.channelType == ChannelTypeGroup) {
                channelIds.push_back(JsonUtil::toStd(c->channel.channelID));
            }
        }
        // Each request asks for at most 100 reminders after the version.
        app.apiClient().post(QStringLiteral("message/reminder/sync"),
                             {{"version", version}, {"limit", 100}, {"channel_ids", channelIds}},
                             [done = std::move(done)](APIResult<Json> result) {
                                 if (!result) {
                                     complete<QList<ReminderPtr>>(
                                             done, failureOf<QList<ReminderPtr>>(result));
                                     return;
                                 }
                                 QList<ReminderPtr> reminders;
                                 if (result.value().is_array()) {
                                     for (const Json& element : result.value()) {
                                         if (element.is_object()) {
                                             reminders.append(ModelConvert::toReminder(element));
                                         }
                                     }
                                 }
                                 complete<QList<ReminderPtr>>(done, std::move(reminders));
                             });
    };

    provider.reminderDoneCallback = [&api](const QList<std::int64_t>& ids, Completion<void> done) {
        Json body = Json::array();
        // The ids go as a bare JSON array body, in the order given.
        for (const std::int64_t id : ids) {
            body.push_back(id);
        }
        api.post(QStringLiteral("message/reminder/done"), body,
                 [done = std::move(done)](APIResult<Json> result) {
                     // Success becomes an empty Result, and a failure keeps only the error text.
                     complete<void>(done, result ? Result<void>()
                                                 : Result<void>(Failure{result.error()}));
                 });
    };

    provider.messageReadedCallback = [&api](const Channel& channel,
                                            const QList<MessagePtr>& messages,
                                            Completion<void> done) {
        Json ids = Json::array();
        for (const MessagePtr& m : messages) {
            // Only message ids are sent; the channel goes once at the top level of the body.
            ids.push_back(JsonUtil::toStd(m->messageID));
        }
        api.post(QStringLiteral("message/readed"),
                 {{"channel_id", JsonUtil::toStd(channel.channelID)},
                  {"channel_type", channel.channelType},
                  {"message_ids", ids}},
                 [done = std::move(done)](APIResult<Json> result) {
                     // Never passed on: the core counts the report as delivered.
                     if (!result) {
                         qCWarning(zelApp).noquote() << "消息已读未读上报失败！" << result.error();
                     }
                     complete<void>(done, Result<void>());
                 });
    };
}

} // namespace zel
