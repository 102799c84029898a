#pragma once

#include "sdk/ListenerList.h"
#include "sdk/Result.h"
#include "sdk/chat/SendOptions.h"
#include "sdk/chat/SyncMessageOptions.h"
#include "sdk/model/Channel.h"
#include "sdk/model/Message.h"
#include "sdk/model/MessageExtra.h"
#include "sdk/proto/Packet.h"
#include <QList>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <deque>
#include <map>
#include <memory>
#include <optional>

namespace zel {

class SendPacket;
class SendackPacket;
class RecvPacket;
class ZelSDK;
class Task;

// The message path: outgoing SENDs in timed batches with a sending map kept
// until acknowledged, incoming RECVs checked, decrypted, acknowledged and
// dispatched, and the two history requests forwarded to the provider.
class ChatManager : public QObject {
public:
    using MessageListener = std::function<void(const MessagePtr& message)>;
    using SendStatusListener = std::function<void(const SendackPacket& ack)>;

    explicit ChatManager(ZelSDK& sdk);
    ~ChatManager() override;

    // Sends with noPersist false and reddot true.
    MessagePtr send(const MessageContentPtr& content, const Channel& channel,
                    std::optional<Setting> setting = std::nullopt);
    // Makes the message (status Wait), tells the message listeners and queues
    // its packet, after an upload when the content has a local file.
    MessagePtr sendWithOptions(const MessageContentPtr& content, const Channel& channel,
                               const SendOptions& options);

    // Resends the sending map in ascending clientSeq (after each CONNACK).
    void flushSendingQueue();
    void deleteMessageFromSendingQueue(std::int64_t clientSeq);

    // Every packet from the connection; acts on RECV and SENDACK.
    void onPacket(const PacketPtr& packet);

    ListenerToken addMessageListener(MessageListener listener);
    void removeMessageListener(ListenerToken token);
    ListenerToken addCMDListener(MessageListener listener);
    void removeCMDListener(ListenerToken token);
    ListenerToken addMessageStatusListener(SendStatusListener listener);
    void removeMessageStatusListener(ListenerToken token);

    // History and message extras through the provider.
    void syncMessages(const Channel& channel, const SyncMessageOptions& options,
                      Completion<QList<MessagePtr>> done);
    void syncMessageExtras(const Channel& channel, std::int64_t extraVersion,
                           Completion<QList<MessageExtraPtr>> done);

    // Inspection.
    std::int64_t clientSeq() const { return m_clientSeq; }
    const std::map<std::uint32_t, std::shared_ptr<SendPacket>>& sendingQueues() const {
        return m_sendingQueues;
    }
    std::size_t sendPacketQueueSize() const { return m_sendPacketQueue.size(); }
    int sendTimerInterval() const { return m_sendTimer.interval(); }

private:
    void sendSendPacket(const std::shared_ptr<SendPacket>& packet);
    void sendBatch();
    void handleRecv(RecvPacket& recv);
    void handleSendack(const SendackPacket& ack);
    void handleTaskUpdate(const std::shared_ptr<Task>& task);

    ZelSDK& m_sdk;
    std::int64_t m_clientSeq = 0;
    std::map<std::uint32_t, std::shared_ptr<SendPacket>> m_sendingQueues;
    std::deque<std::shared_ptr<SendPacket>> m_sendPacketQueue;
    // Packets held back until their upload task succeeds.
    QSet<std::uint32_t> m_awaitingUpload;
    QTimer m_sendTimer;
    ListenerToken m_taskListener = 0;
    ListenerList<const MessagePtr&> m_listeners;
    ListenerList<const MessagePtr&> m_cmdListeners;
    ListenerList<const SendackPacket&> m_sendStatusListeners;
};

} // namespace zel
