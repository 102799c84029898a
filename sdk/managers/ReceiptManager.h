#pragma once

#include "sdk/ListenerList.h"
#include "sdk/Result.h"
#include "sdk/model/Channel.h"
#include "sdk/model/Message.h"
#include <QHash>
#include <QList>
#include <QObject>
#include <QTimer>

namespace zel {

class ZelSDK;

// Batches read reports per channel and flushes them on a timer
// (config.receiptFlushInterval, read once at start).
class ReceiptManager : public QObject {
public:
    using Listener = std::function<void(const Channel& channel, const QList<MessagePtr>& messages)>;

    explicit ReceiptManager(ZelSDK& sdk);

    // Queues the messages not yet read for the channel's next report.
    void addReceiptMessages(const Channel& channel, const QList<MessagePtr>& messages);
    // Reports the channel's queue; on success the reported messages leave it.
    void flush(const QString& channelKey, Completion<void> done = {});

    ListenerToken addListener(Listener listener) { return m_listeners.add(std::move(listener)); }
    void removeListener(ListenerToken token) { m_listeners.remove(token); }

    QList<MessagePtr> pendingMessages(const Channel& channel) const;
    int flushInterval() const { return m_timer.interval(); }

private:
    void flushAll();

    ZelSDK& m_sdk;
    QHash<QString, QList<MessagePtr>> m_channelMessagesMap;
    ListenerList<const Channel&, const QList<MessagePtr>&> m_listeners;
    QTimer m_timer;
};

} // namespace zel
