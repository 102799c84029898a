#pragma once

#include "sdk/ListenerList.h"
#include "sdk/Result.h"
#include "sdk/model/Channel.h"
#include "sdk/model/ConversationExtra.h"
#include "sdk/model/JsonUtil.h"
#include "sdk/model/Message.h"
#include "sdk/model/RecentConversation.h"
#include <QList>
#include <QObject>

namespace zel {

class ZelSDK;

// The conversation list: filled from the provider, kept current from the
// message stream (the unread rule) and merged with server-side extras.
class ConversationManager : public QObject {
public:
    using Listener = std::function<void(const RecentConversationPtr& conversation,
                                        ConversationAction action)>;

    // Registers itself as the chat manager's message listener.
    explicit ConversationManager(ZelSDK& sdk);
    ~ConversationManager() override;

    // Replaces the list with the provider's, then syncs reminders. No
    // listener is told: the caller uses the result.
    void sync(const Json& filter, Completion<QList<RecentConversationPtr>> done);
    // Extras changed after maxExtraVersion, put on their conversations.
    void syncExtra(Completion<QList<ConversationExtraPtr>> done = {});

    RecentConversationPtr findConversation(const Channel& channel) const;
    QList<RecentConversationPtr> findConversations(const QList<Channel>& channels) const;
    RecentConversationPtr createEmptyConversation(const Channel& channel);
    // The unread rule for one message (see the .cpp).
    void updateOrAddConversation(const MessagePtr& message);
    void removeConversation(const Channel& channel);
    int getAllUnreadCount() const;

    void addNoUpdateContentType(int type) { m_noUpdateContentType.append(type); }
    void removeNoUpdateContentType(int type) { m_noUpdateContentType.removeOne(type); }

    ListenerToken addConversationListener(Listener listener) {
        return m_listeners.add(std::move(listener));
    }
    void removeConversationListener(ListenerToken token) { m_listeners.remove(token); }
    void notifyConversationListeners(const RecentConversationPtr& conversation,
                                     ConversationAction action) {
        m_listeners.notify(conversation, action);
    }

    // The conversation on screen; its messages do not raise unread.
    const RecentConversationPtr& openConversation() const { return m_openConversation; }
    void setOpenConversation(RecentConversationPtr conversation) {
        m_openConversation = std::move(conversation);
    }

    const QList<RecentConversationPtr>& conversations() const { return m_conversations; }
    std::int64_t maxExtraVersion() const { return m_maxExtraVersion; }

private:
    ZelSDK& m_sdk;
    QList<RecentConversationPtr> m_conversations;
    ListenerList<const RecentConversationPtr&, ConversationAction> m_listeners;
    std::int64_t m_maxExtraVersion = 0;
    QList<int> m_noUpdateContentType;
    RecentConversationPtr m_openConversation;
    ListenerToken m_messageListener = 0;
};

} // namespace zel
