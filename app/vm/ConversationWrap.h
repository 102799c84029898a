#pragma once

#include "sdk/model/Channel.h"
#include "sdk/model/ChannelInfo.h"
#include "sdk/model/ConversationExtra.h"
#include "sdk/model/JsonUtil.h"
#include "sdk/model/Message.h"
#include "sdk/model/RecentConversation.h"
#include "sdk/model/Reminder.h"

#include <QList>
#include <QString>
#include <memory>

namespace zel {

class ZelApp;

// A conversation as the conversation list shows it. It points at the core's
// RecentConversation (re-pointed when a newer object for the same channel
// arrives) and forwards its fields, so counts, drafts and reminders are read
// live from the core at paint time.
class ConversationWrap {
public:
    ConversationWrap(RecentConversationPtr conversation, ZelApp& app);

    const RecentConversationPtr& conversation() const { return m_conversation; }
    void setConversation(RecentConversationPtr conversation);

    const Channel& channel() const { return m_conversation->channel; }
    // From the channel manager's cache; null when not loaded.
    ChannelInfoPtr channelInfo() const;
    int unread() const { return m_conversation->unread; }
    const QList<ReminderPtr>& reminders() const { return m_conversation->reminders(); }
    const QList<ReminderPtr>& simpleReminders() const { return m_conversation->simpleReminders(); }
    const ConversationExtraPtr& remoteExtra() const { return m_conversation->remoteExtra(); }

    std::int64_t timestamp() const { return m_conversation->timestamp; }
    void setTimestamp(std::int64_t seconds) { m_conversation->timestamp = seconds; }
    const MessagePtr& lastMessage() const { return m_conversation->lastMessage; }
    void setLastMessage(MessagePtr message) { m_conversation->lastMessage = std::move(message); }

    bool isMentionMe() const;
    void setIsMentionMe(bool value) { m_conversation->setIsMentionMe(value); }
    void reloadIsMentionMe() const;

    // The conversation's local record; "top" (1 = pinned) drives the order.
    Json& extra() const;
    bool top() const;
    void setTop(bool top) const;

    // The avatar address with the avatar cache tag.
    QString avatar() const;

    // Same channel key.
    bool isEqual(const ConversationWrap& other) const;

    // Ordering key: the timestamp, raised by pinKeyOffset when pinned.
    static constexpr std::int64_t pinKeyOffset = 1'000'000'000'000;
    std::int64_t sortKey() const { return timestamp() + (top() ? pinKeyOffset : 0); }

private:
    RecentConversationPtr m_conversation;
    ZelApp& m_app;
};

using ConversationWrapPtr = std::shared_ptr<ConversationWrap>;

} // namespace zel
