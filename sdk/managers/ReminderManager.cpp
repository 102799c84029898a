/*
 * Keeps the reminders in memory and puts them on matching recent conversations. sync asks the
 * application's syncRemindersCallback for reminders newer than the highest held version. It
 * replaces held reminders that have the same reminderID, appends the rest, then refreshes the
 * conversations of every channel touched. done flags reminders locally and refreshes their
 * conversations, and only then passes the ids to reminderDoneCallback. refreshConversations gives
 * each matched conversation every held reminder of its channel and notifies the conversation
 * listeners with an update.
 */
#include "sdk/managers/ReminderManager.h"

#include "sdk/SdkLog.h"
#include "sdk/ZelSDK.h"
#include "sdk/managers/ConversationManager.h"

namespace zel {

ReminderManager::ReminderManager(ZelSDK& sdk)
    : m_sdk(sdk) {}

void ReminderManager::sync(Completion<void> done) {
    const auto& callback = m_sdk.config().provider.syncRemindersCallback;
    // Without a callback, nothing is fetched, and the sync still completes as a success.
    if (!callback) {
        qCInfo(zelSdk) << "##########syncRemindersCallback##########";
        complete<void>(done, {});
        return;
    }
    // With held versions 3 and 7 this passes 7; with none held it passes 0.
    callback(maxReminderVersion(), [self = QPointer<ReminderManager>(this),
                                    done = std::move(done)](Result<QList<ReminderPtr>> result) {
        // If the manager is gone by the time the answer arrives, done is never called.
        if (!self) {
            return;
        }
        if (!result) {
            qCWarning(zelSdk).noquote() << "sync reminders failed:" << result.error();
            // A failed sync leaves the held reminders as they were.
            complete<void>(done, Failure{result.error()});
            return;
        }
        QList<Channel> channels;
        // Held ids {1,2} with incoming {2,3}: 2 is replaced in place, 3 is appended, giving
        // {1,2',3}; the channels of both are collected once each.
        for (const ReminderPtr& incoming : std::as_const(result.value())) {
            if (!incoming) {
                continue;
            }
            bool replaced = false;
            for (ReminderPtr& held : self->m_reminders) {
                if (held->reminderID == incoming->reminderID) {
                    held = incoming;
                    replaced = true;
                    break;
                }
            }
            if (!replaced) {
                self->m_reminders.append(incoming);
            }
            if (!channels.contains(incoming->channel)) {
                channels.append(incoming->channel);
            }
        }
        // One refresh after the whole batch, so each conversation is notified once per sync.
        self->refreshConversations(channels);
        complete<void>(done, {});
    });
}

void ReminderManager::done(const QList<std::int64_t>& reminderIDs, Completion<void> completion) {
    const auto& callback = m_sdk.config().provider.reminderDoneCallback;
    // Without a callback nothing is marked, and the call completes as a success.
    if (!callback) {
        qCInfo(zelSdk) << "##########reminderDoneCallback##########";
        complete<void>(completion, {});
        return;
    }
    // Marked at once: the conversations lose them without waiting for the server.
    const QList<ReminderPtr> marked = getRemindersWithIDs(reminderIDs);
    for (const ReminderPtr& reminder : marked) {
        reminder->done = true;
    }
    refreshConversations(getChannelWithReminders(marked));
    // The application's callback receives the completion directly; the done flags set above stay
    // as they are whatever it reports.
    callback(reminderIDs, std::move(completion));
}

QList<ReminderPtr> ReminderManager::getWaitDoneReminders(const Channel& channel) const {
    QList<ReminderPtr> result;
    for (const ReminderPtr& reminder : m_reminders) {
        if (reminder->channel == channel) {
            result.append(reminder);
        }
    }
    return result;
}

QList<ReminderPtr> ReminderManager::getRemindersWithIDs(const QList<std::int64_t>& ids) const {
    QList<ReminderPtr> result;
    for (const ReminderPtr& reminder : m_reminders) {
        if (ids.contains(reminder->reminderID)) {
            result.append(reminder);
        }
    }
    return result;
}

QList<Channel> ReminderManager::getChannelWithReminders(const QList<ReminderPtr>& reminders) {
    QList<Channel> channels;
    for (const ReminderPtr& reminder : reminders) {
        // Null entries are skipped; channels keep first-seen order without duplicates.
        if (reminder && !channels.contains(reminder->channel)) {
            channels.append(reminder->channel);
        }
    }
    return channels;
}

std::int64_t ReminderManager::maxReminderVersion() const {
    // Starting at 0 makes an empty list give 0.
    std::int64_t version = 0;
    for (const ReminderPtr& reminder : m_reminders) {
        version = std::max(version, reminder->version);
    }
    return version;
}

void ReminderManager::refreshConversations(const QList<Channel>& channels) {
    // Nothing changed, so the conversation lookup is skipped.
    if (channels.isEmpty()) {
        return;
    }
    ConversationManager& conversations = m_sdk.conversationManager();
    const QList<RecentConversationPtr> matching = conversations.findConversations(channels);
    for (const RecentConversationPtr& conversation : matching) {
        // The whole list is replaced with every held reminder of the channel, so the done flags
        // set above show through.
        conversation->setReminders(getWaitDoneReminders(conversation->channel));
        conversations.notifyConversationListeners(conversation, ConversationAction::update);
    }
}

} // namespace zel
