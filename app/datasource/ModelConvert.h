#pragma once

#include "sdk/model/ChannelInfo.h"
#include "sdk/model/ConversationExtra.h"
#include "sdk/model/JsonUtil.h"
#include "sdk/model/Message.h"
#include "sdk/model/MessageExtra.h"
#include "sdk/model/RecentConversation.h"
#include "sdk/model/Reminder.h"
#include "sdk/model/Subscriber.h"
#include <QList>
#include <functional>

namespace zel {

class MessageContentManager;

// Business server JSON to the messaging core's objects. A flag is true
// exactly when the number is 1; 64-bit ids keep every digit.
class ModelConvert {
public:
    static RecentConversationPtr toConversation(const Json& json,
                                                const MessageContentManager& registry);
    static ConversationExtraPtr toConversationExtra(const Channel& channel, const Json& json);
    static MessagePtr toMessage(const Json& json, const MessageContentManager& registry);
    static MessageExtraPtr toMessageExtra(const Json& json, const MessageContentManager& registry);
    static ReminderPtr toReminder(const Json& json);

    // Records of the conversation sync's `users` and `groups`.
    static ChannelInfoPtr userToChannelInfo(const Json& user);
    static ChannelInfoPtr groupToChannelInfo(const Json& group);
    // Reply of "channels/<id>/<type>" for the requested channel.
    static ChannelInfoPtr toChannelInfo(const Json& json, const Channel& requested);

    // One member of "groups/<no>/membersync"; avatarUser gives the avatar URL.
    static SubscriberPtr toSubscriber(const Json& json,
                                      const std::function<QString(const QString&)>& avatarUser);
    // Owner first, then by role (manager above normal); equal ranks keep
    // their order.
    static void sortSubscribers(QList<SubscriberPtr>& subscribers);

    // The badge of system, customer-service and visitor accounts.
    static void applyIdentity(Json& orgData, const Json& source);

    static bool flag(const Json& json, std::string_view key);
    static Channel channelOf(const Json& json, std::string_view idKey = "channel_id",
                             std::string_view typeKey = "channel_type");
};

} // namespace zel
