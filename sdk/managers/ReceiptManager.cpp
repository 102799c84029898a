/*
 * Holds unread messages in a queue per channel key until they are reported as read.
 * addReceiptMessages appends unread messages to their channel's queue, skipping any already
 * waiting, and the timer started in the constructor calls flushAll, which calls flush for each
 * non-empty queue. flush hands a copy of the queue to the application's messageReadedCallback. On
 * success it removes just those messages and notifies the listeners, so messages queued while the
 * report was in flight stay for the next round.
 */
#include "sdk/managers/ReceiptManager.h"

#include "sdk/SdkLog.h"
#include "sdk/ZelSDK.h"

namespace zel {

namespace {

// One object, or a shared non-empty clientMsgNo; distinct objects with an empty clientMsgNo never
// match, so both are kept.
bool sameMessage(const MessagePtr& a, const MessagePtr& b) {
    return a == b || (!a->clientMsgNo.isEmpty() && a->clientMsgNo == b->clientMsgNo);
}

} // namespace

ReceiptManager::ReceiptManager(ZelSDK& sdk)
    : m_sdk(sdk) {
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] { flushAll(); });
    // The interval is read here only, so later config changes do not reach the timer.
    m_timer.start(m_sdk.config().receiptFlushInterval);
}

void ReceiptManager::addReceiptMessages(const Channel& channel, const QList<MessagePtr>& messages) {
    // operator[] creates an empty list even when every message is skipped; flushAll passes over
    // empty lists.
    QList<MessagePtr>& pending = m_channelMessagesMap[channel.getChannelKey()];
    for (const MessagePtr& message : messages) {
        if (!message || message->remoteExtra->readed) {
            continue;
        }
        // The view adds what is visible each time scrolling stops; a message
        // already waiting is reported once.
        const bool waiting =
                std::any_of(pending.cbegin(), pending.cend(),
                            [&](const MessagePtr& m) { return sameMessage(m, message); });
        if (!waiting) {
            pending.append(message);
        }
    }
}

void ReceiptManager::flush(const QString& channelKey, Completion<void> done) {
    const auto& callback = m_sdk.config().provider.messageReadedCallback;
    if (!callback) {
        complete<void>(done,
                       Failure{QStringLiteral(
                               "没有设置ZelSDK.shared().config.provider.messageReadedCallback")});
        return;
    }
    // A copy: this list is what gets reported, and what success later removes.
    const QList<MessagePtr> reported = m_channelMessagesMap.value(channelKey);
    if (reported.isEmpty()) {
        complete<void>(done, {});
        return;
    }
    const std::optional<Channel> channel = Channel::fromChannelKey(channelKey);
    // A key that does not parse back into a channel can never be reported, so its queue is dropped
    // instead of failing on every tick.
    if (!channel) {
        m_channelMessagesMap.remove(channelKey);
        complete<void>(done, Failure{QStringLiteral("bad channel key")});
        return;
    }
    callback(*channel, reported,
             [self = QPointer<ReceiptManager>(this), channelKey, channel = *channel, reported,
              done = std::move(done)](Result<void> result) {
                 // If the manager was destroyed before the application answered, the result is
                 // dropped and done is never called.
                 if (!self) {
                     return;
                 }
                 if (result) {
                     // Messages added meanwhile stay for the next report.
                     QList<MessagePtr>& pending = self->m_channelMessagesMap[channelKey];
                     for (const MessagePtr& message : reported) {
                         // Matches by sameMessage, so a different object with the same clientMsgNo
                         // added meanwhile also leaves.
                         pending.removeIf(
                                 [&](const MessagePtr& m) { return sameMessage(m, message); });
                     }
                     self->m_listeners.notify(channel, reported);
                 }
                 // Called on failure too; the queue is then unchanged and the next tick retries
                 // it.
                 complete(done, std::move(result));
             });
}

QList<MessagePtr> ReceiptManager::pendingMessages(const Channel& channel) const {
    return m_channelMessagesMap.value(channel.getChannelKey());
}

void ReceiptManager::flushAll() {
    // The keys are copied first because flush can remove entries from the map during the loop.
    const QStringList keys = m_channelMessagesMap.keys();
    for (const QString& key : keys) {
        if (m_channelMessagesMap.value(key).isEmpty()) {
            continue;
        }
        // Timer flushes have no caller, so a failure is only logged and the queue waits for the
        // next tick.
        flush(key, [key](Result<void> result) {
            if (!result) {
                qCWarning(zelSdk).noquote()
                        << "read report of" << key << "failed:" << result.error();
            }
        });
    }
}

} // namespace zel
