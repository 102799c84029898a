#include "sdk/managers/ConversationManager.h"

#include "sdk/SdkLog.h"
#include "sdk/ZelSDK.h"
#include "sdk/chat/ChatManager.h"
#include "sdk/managers/ReminderManager.h"
#include <QDateTime>

namespace zel {

ConversationManager::ConversationManager(ZelSDK& sdk)
    : m_sdk(sdk) {
    m_messageListener = m_sdk.chatManager().addMessageListener(
            [this](const MessagePtr& message) { updateOrAddConversation(message); });
}

ConversationManager::~ConversationManager() {
    m_sdk.chatManager().removeMessageListener(m_messageListener);
}

void ConversationManager::sync(const Json& filter, Completion<QList<RecentConversationPtr>> done) {
    const auto& callback = m_sdk.config().provider.syncConversationsCallback;
    if (!callback) {
        const QString error =
                QStringLiteral("没有设置ZelSDK.shared().config.provider.syncConversationsCallback");
        qCWarning(zelSdk).noquote() << "同步最近会话失败！" << error;
        complete<QList<RecentConversationPtr>>(done, Failure{error});
        return;
    }
    callback(filter, [self = QPointer<ConversationManager>(this),
                      done = std::move(done)](Result<QList<RecentConversationPtr>> result) {
        if (!self) {
            return;
        }
        if (!result) {
            qCWarning(zelSdk).noquote() << "同步最近会话失败！" << result.error();
            complete(done, std::move(result));
            return;
        }
        QList<RecentConversationPtr> conversations;
        conversations.reserve(result->size());
        const ReminderManager& reminders = self->m_sdk.reminderManager();
        for (const RecentConversationPtr& conversation : std::as_const(result.value())) {
            if (conversation) {
                conversations.append(conversation);
                self->m_maxExtraVersion =
                        std::max(self->m_maxExtraVersion, conversation->remoteExtra()->version);
                // The reminder sync below only brings what changed since the
                // last one: the new objects keep the reminders already held.
                const QList<ReminderPtr> held =
                        reminders.getWaitDoneReminders(conversation->channel);
                if (!held.isEmpty()) {
                    conversation->setReminders(held);
                }
            }
        }
        self->m_conversations = conversations;
        self->m_sdk.reminderManager().sync();
        complete(done, Result<QList<RecentConversationPtr>>(std::move(conversations)));
    });
}

void ConversationManager::syncExtra(Completion<QList<ConversationExtraPtr>> done) {
    const auto& callback = m_sdk.config().provider.syncConversationExtrasCallback;
    if (!callback) {
        qCInfo(zelSdk) << "syncConversationExtrasCallback没有提供";
        complete(done, Result<QList<ConversationExtraPtr>>(QList<ConversationExtraPtr>()));
        return;
    }
    callback(m_maxExtraVersion, [self = QPointer<ConversationManager>(this),
                                 done = std::move(done)](
                                        Result<QList<ConversationExtraPtr>> result) {
        if (!self) {
            return;
        }
        if (result) {
            for (const ConversationExtraPtr& extra : std::as_const(result.value())) {
                if (!extra) {
                    continue;
                }
                self->m_maxExtraVersion = std::max(self->m_maxExtraVersion, extra->version);
                const QList<RecentConversationPtr> matching =
                        self->findConversations({extra->channel});
                for (const RecentConversationPtr& conversation : matching) {
                    conversation->setRemoteExtra(extra);
                    self->notifyConversationListeners(conversation, ConversationAction::update);
                }
            }
        }
        complete(done, std::move(result));
    });
}

RecentConversationPtr ConversationManager::findConversation(const Channel& channel) const {
    for (const RecentConversationPtr& conversation : m_conversations) {
        if (conversation->channel == channel) {
            return conversation;
        }
    }
    return nullptr;
}

QList<RecentConversationPtr>
ConversationManager::findConversations(const QList<Channel>& channels) const {
    QList<RecentConversationPtr> result;
    for (const RecentConversationPtr& conversation : m_conversations) {
        if (channels.contains(conversation->channel)) {
            result.append(conversation);
        }
    }
    return result;
}

RecentConversationPtr ConversationManager::createEmptyConversation(const Channel& channel) {
    const std::int64_t now = QDateTime::currentSecsSinceEpoch();
    if (RecentConversationPtr existing = findConversation(channel)) {
        existing->timestamp = now;
        notifyConversationListeners(existing, ConversationAction::update);
        return existing;
    }
    auto conversation = std::make_shared<RecentConversation>();
    conversation->channel = channel;
    conversation->unread = 0;
    conversation->timestamp = now;
    m_conversations.prepend(conversation);
    notifyConversationListeners(conversation, ConversationAction::add);
    return conversation;
}

void ConversationManager::updateOrAddConversation(const MessagePtr& message) {
    if (!message || m_noUpdateContentType.contains(message->contentType())) {
        return;
    }
    const bool counts = !message->send(m_sdk.config().uid) && message->header.reddot &&
                        !(m_openConversation && m_openConversation->channel == message->channel);
    if (RecentConversationPtr conversation = findConversation(message->channel)) {
        if (counts) {
            conversation->unread += 1;
        }
        conversation->timestamp = message->timestamp;
        conversation->lastMessage = message;
        notifyConversationListeners(conversation, ConversationAction::update);
        return;
    }
    auto conversation = std::make_shared<RecentConversation>();
    conversation->channel = message->channel;
    conversation->unread = counts ? 1 : 0;
    conversation->timestamp = message->timestamp;
    conversation->lastMessage = message;
    m_conversations.prepend(conversation);
    notifyConversationListeners(conversation, ConversationAction::add);
}

void ConversationManager::removeConversation(const Channel& channel) {
    for (qsizetype i = 0; i < m_conversations.size(); ++i) {
        if (m_conversations.at(i)->channel == channel) {
            const RecentConversationPtr removed = m_conversations.takeAt(i);
            notifyConversationListeners(removed, ConversationAction::remove);
            return;
        }
    }
}

int ConversationManager::getAllUnreadCount() const {
    int total = 0;
    for (const RecentConversationPtr& conversation : m_conversations) {
        total += conversation->unread;
    }
    return total;
}

} // namespace zel
