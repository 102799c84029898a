#pragma once

#include "sdk/model/Channel.h"
#include "sdk/model/ChannelInfo.h"
#include "sdk/model/ConversationExtra.h"
#include "sdk/model/JsonUtil.h"
#include "sdk/model/Message.h"
#include "sdk/model/Reminder.h"
#include <QList>
#include <memory>
#include <optional>

namespace zel {

class ChannelInfoSource;
class RecentConversation;

using RecentConversationPtr = std::shared_ptr<RecentConversation>;

// One entry of the conversation list.
class RecentConversation {
public:
    Channel channel;
    int unread = 0;
    std::int64_t timestamp = 0; // seconds; the list orders by it
    MessagePtr lastMessage;
    Json extra = Json::object(); // local extras (the application keeps `top` here)

    // Made on first read, bound to the channel.
    const ConversationExtraPtr& remoteExtra();
    void setRemoteExtra(ConversationExtraPtr extra) { m_remoteExtra = std::move(extra); }

    const QList<ReminderPtr>& reminders() const { return m_reminders; }
    // Stores the list and rebuilds simpleReminders.
    void setReminders(QList<ReminderPtr> reminders);
    // One not-done reminder per type: the last of each type, in the order in
    // which the types first appear.
    const QList<ReminderPtr>& simpleReminders() const { return m_simpleReminders; }

    // Computed on first read: the last message mentions everybody or uid.
    bool isMentionMe(const QString& currentUid);
    void setIsMentionMe(bool value) { m_isMentionMe = value; }
    // Recomputes; only ever raises the value to true or fills a missing one.
    void reloadIsMentionMe(const QString& currentUid);

    ChannelInfoPtr channelInfo(const ChannelInfoSource& source) const;
    // Unread counted from the reading position when it is known.
    std::int64_t logicUnread();
    bool isEqual(const RecentConversationPtr& other) const;

private:
    bool mentionsUser(const QString& currentUid) const;

    ConversationExtraPtr m_remoteExtra;
    QList<ReminderPtr> m_reminders;
    QList<ReminderPtr> m_simpleReminders;
    std::optional<bool> m_isMentionMe;
};

} // namespace zel
