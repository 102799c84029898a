/*
 * Holds the per-conversation state derived for the conversation list. The remote extra is created
 * when first read. Reminders are reduced to one pending reminder per type. The mention flag is
 * cached from the last message. The unread count prefers the server's reading position when it is
 * known.
 */
#include "sdk/model/RecentConversation.h"

#include "sdk/model/ChannelInfoSource.h"

namespace zel {

const ConversationExtraPtr& RecentConversation::remoteExtra() {
    // Created when first read and bound to the conversation's channel at that moment. An extra
    // given through setRemoteExtra is stored as it is.
    if (!m_remoteExtra) {
        m_remoteExtra = std::make_shared<ConversationExtra>();
        m_remoteExtra->channel = channel;
    }
    return m_remoteExtra;
}

void RecentConversation::setReminders(QList<ReminderPtr> reminders) {
    m_reminders = std::move(reminders);
    m_simpleReminders.clear();
    // Example: [mention A, join B, mention C (done), mention D] gives [D, B]. D takes the mention
    // slot that A opened, and C is skipped.
    for (const ReminderPtr& reminder : std::as_const(m_reminders)) {
        // Null and done reminders never reach the simple list.
        if (!reminder || reminder->done) {
            continue;
        }
        bool replaced = false;
        for (ReminderPtr& slot : m_simpleReminders) {
            if (slot->reminderType == reminder->reminderType) {
                slot = reminder;
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            m_simpleReminders.append(reminder);
        }
    }
}

bool RecentConversation::mentionsUser(const QString& currentUid) const {
    if (!lastMessage || !lastMessage->content || !lastMessage->content->mention) {
        return false;
    }
    const Mention& mention = *lastMessage->content->mention;
    if (mention.all) {
        return true;
    }
    // An empty uid never matches, even if the uid list contains an empty string.
    return mention.uids && !currentUid.isEmpty() && mention.uids->contains(currentUid);
}

bool RecentConversation::isMentionMe(const QString& currentUid) {
    // Computed only once. Later changes to lastMessage are not reflected until reloadIsMentionMe
    // or setIsMentionMe.
    if (!m_isMentionMe) {
        m_isMentionMe = mentionsUser(currentUid);
    }
    return *m_isMentionMe;
}

void RecentConversation::reloadIsMentionMe(const QString& currentUid) {
    // A true result always wins, and a false result only fills a missing value. For example, a
    // cached true stays true after a new last message without any mention.
    if (mentionsUser(currentUid)) {
        m_isMentionMe = true;
    } else if (!m_isMentionMe) {
        m_isMentionMe = false;
    }
}

ChannelInfoPtr RecentConversation::channelInfo(const ChannelInfoSource& source) const {
    return source.getChannelInfo(channel);
}

std::int64_t RecentConversation::logicUnread() {
    // Goes through remoteExtra(), which may create the extra; this is why the method is not const.
    const std::int64_t browseTo = remoteExtra()->browseTo;
    // Example: browseTo 40 and last seq 45 give 5. A browseTo of 0, or one past the last seq,
    // falls back to the stored unread.
    if (browseTo > 0 && lastMessage && browseTo <= lastMessage->messageSeq) {
        return lastMessage->messageSeq - browseTo;
    }
    return unread;
}

bool RecentConversation::isEqual(const RecentConversationPtr& other) const {
    // Two entries are equal when their channel keys match; other fields are not compared.
    return other && other->channel.getChannelKey() == channel.getChannelKey();
}

} // namespace zel
