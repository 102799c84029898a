#pragma once

#include "sdk/Result.h"
#include "sdk/chat/SyncMessageOptions.h"
#include "sdk/model/Channel.h"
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
#include <memory>

namespace zel {

class MessageTask;

// The callbacks through which the core asks the application for data. Every
// one is optional; what happens when one is missing is told with each. The
// asynchronous ones take a completion that the application calls once, on the
// event thread, later or at once.
class SDKProvider {
public:
    // Every connection attempt: call the continuation once with the WebSocket
    // URL, or never when no address is known. Missing: config.addr is used.
    std::function<void(std::function<void(const QString& addr)>)> connectAddrCallback;

    // The conversation list, in the order the list should start with.
    // Missing: the conversation sync fails.
    std::function<void(const Json& filter, Completion<QList<RecentConversationPtr>>)>
            syncConversationsCallback;

    // Conversation extras changed after the version. Missing: logged, skipped.
    std::function<void(std::int64_t version, Completion<QList<ConversationExtraPtr>>)>
            syncConversationExtrasCallback;

    // One page of history. Missing: the request fails.
    std::function<void(const Channel&, const SyncMessageOptions&, Completion<QList<MessagePtr>>)>
            syncMessagesCallback;

    // Message extras of a channel changed after the version, at most limit.
    // Missing: the request fails.
    std::function<void(const Channel&, std::int64_t extraVersion, int limit,
                       Completion<QList<MessageExtraPtr>>)>
            syncMessageExtraCallback;

    // Reminders changed after the version. Missing: logged, skipped.
    std::function<void(std::int64_t version, Completion<QList<ReminderPtr>>)> syncRemindersCallback;

    // The user has seen these reminders. Missing: logged, skipped.
    std::function<void(const QList<std::int64_t>& reminderIDs, Completion<void>)>
            reminderDoneCallback;

    // Read report of received messages. Missing: every flush fails.
    std::function<void(const Channel&, const QList<MessagePtr>&, Completion<void>)>
            messageReadedCallback;

    // Display data of a channel, or null when there is none. Missing: nothing
    // is fetched.
    std::function<void(const Channel&, Completion<ChannelInfoPtr>)> channelInfoCallback;

    // Members of a channel changed after the version. Missing: the member
    // sync fails.
    std::function<void(const Channel&, std::int64_t version, Completion<QList<SubscriberPtr>>)>
            syncSubscribersCallback;

    // At once: an upload task for an outgoing media message, or null.
    std::function<std::shared_ptr<MessageTask>(const MessagePtr&)> messageUploadTaskCallback;

    std::shared_ptr<MessageTask> messageUploadTask(const MessagePtr& message) const {
        return messageUploadTaskCallback ? messageUploadTaskCallback(message) : nullptr;
    }
};

} // namespace zel
