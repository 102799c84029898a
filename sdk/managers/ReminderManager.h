#pragma once

#include "sdk/Result.h"
#include "sdk/model/Channel.h"
#include "sdk/model/Reminder.h"
#include <QList>
#include <QObject>

namespace zel {

class ZelSDK;

// Holds every reminder (mentions, join requests) and puts them on their
// conversations.
class ReminderManager : public QObject {
public:
    explicit ReminderManager(ZelSDK& sdk);

    // Reminders changed after maxReminderVersion(), merged by id.
    void sync(Completion<void> done = {});
    // Marks the reminders done at once and tells the server.
    void done(const QList<std::int64_t>& reminderIDs, Completion<void> completion = {});

    // Every held reminder of the channel, done or not.
    QList<ReminderPtr> getWaitDoneReminders(const Channel& channel) const;
    QList<ReminderPtr> getRemindersWithIDs(const QList<std::int64_t>& ids) const;
    static QList<Channel> getChannelWithReminders(const QList<ReminderPtr>& reminders);
    // 0 when none is held.
    std::int64_t maxReminderVersion() const;

    const QList<ReminderPtr>& reminders() const { return m_reminders; }

private:
    void refreshConversations(const QList<Channel>& channels);

    ZelSDK& m_sdk;
    QList<ReminderPtr> m_reminders;
};

} // namespace zel
