/*
 * Carries chat messages both ways over the connection owned by ConnectManager. Each outgoing
 * message gets a SendPacket, keyed by its clientSeq in the sending map, which holds it until a
 * SENDACK with that clientSeq arrives. The packet is also pushed on a queue that a repeating timer
 * drains in batches. For media with a local file, the packet is instead held in m_awaitingUpload
 * until the provider's upload task reports success through the task listener. After each CONNACK,
 * ConnectManager calls flushSendingQueue to write everything still unacknowledged. Incoming RECV
 * packets are key-checked, decrypted, decoded and acknowledged, then handed to the command or
 * message listeners.
 */
#include "sdk/chat/ChatManager.h"

#include "sdk/SdkLog.h"
#include "sdk/ZelSDK.h"
#include "sdk/connect/ConnectManager.h"
#include "sdk/managers/ChannelManager.h"
#include "sdk/managers/MessageTask.h"
#include "sdk/managers/TaskManager.h"
#include "sdk/model/MediaMessageContent.h"
#include "sdk/proto/PacketCodec.h"
#include "sdk/proto/RecvPacket.h"
#include "sdk/proto/RecvackPacket.h"
#include "sdk/proto/SendPacket.h"
#include "sdk/proto/SendackPacket.h"
#include "sdk/security/SecureRandom.h"
#include "sdk/security/SecurityManager.h"

namespace zel {

namespace {

// 32 random lower-case hex digits and "3".
std::string newClientMsgNo() {
    return SecureRandom::hex(32) + "3";
}

// Builds the log label for a resent packet, e.g. clientSeq 5 in channel "abc" of type 2 gives
// "clientSeq:5 clientMsgNo:<no> channel:abc-2".
QString describe(const SendPacket& packet) {
    return QStringLiteral("clientSeq:%1 clientMsgNo:%2 channel:%3-%4")
            .arg(packet.clientSeq)
            .arg(QString::fromStdString(packet.clientMsgNo),
                 QString::fromStdString(packet.channelID))
            .arg(packet.channelType);
}

} // namespace

// Wires the batch timer to sendBatch and registers for task updates, keeping the token so the
// destructor can unregister the listener that captures this.
ChatManager::ChatManager(ZelSDK& sdk)
    : m_sdk(sdk) {
    // Precise, so a batch never leaves before its period is over.
    m_sendTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_sendTimer, &QTimer::timeout, this, [this] { sendBatch(); });
    m_taskListener = m_sdk.taskManager().addListener(
            [this](const TaskPtr& task) { handleTaskUpdate(task); });
}

// Removes the task listener so it is not called after this object is gone.
ChatManager::~ChatManager() {
    m_sdk.taskManager().removeListener(m_taskListener);
}

// An absent setting leaves the default-constructed Setting that SendOptions already holds.
MessagePtr ChatManager::send(const MessageContentPtr& content, const Channel& channel,
                             std::optional<Setting> setting) {
    SendOptions options;
    if (setting) {
        options.setting = *setting;
    }
    return sendWithOptions(content, channel, options);
}

MessagePtr ChatManager::sendWithOptions(const MessageContentPtr& content, const Channel& channel,
                                        const SendOptions& options) {
    // A null content returns null with nothing queued, no listener told and the clientSeq counter
    // unchanged.
    if (!content) {
        qCWarning(zelSdk) << "send without content";
        return nullptr;
    }
    auto packet = std::make_shared<SendPacket>();
    packet->reddot = options.reddot;
    packet->noPersist = options.noPersist;
    packet->setting = options.setting;
    packet->clientMsgNo = newClientMsgNo();
    packet->streamNo = options.setting.streamNo().toStdString();
    // Pre-incremented, so the first message gets 1. The 64-bit counter is cut to 32 bits for both
    // the packet and the sending-map key.
    packet->clientSeq = static_cast<std::uint32_t>(++m_clientSeq);
    packet->fromUID = m_sdk.config().uid.toStdString();
    packet->channelID = channel.channelID.toStdString();
    packet->channelType = channel.channelType;
    packet->payload = content->encode();

    // Every packet enters the sending map before a path is chosen. An upload without a task, a
    // batch drained while offline, or a lost socket therefore all leave it for flushSendingQueue
    // until its SENDACK.
    m_sendingQueues[packet->clientSeq] = packet;
    MessagePtr message = Message::fromSendPacket(*packet, content, m_sdk.messageContentManager());

    MessageTaskPtr uploadTask;
    bool queue = true;
    // Only media content with a local file takes the upload path. Media that already has a remote
    // URL, and any other content, goes straight to the batch queue.
    if (auto* media = dynamic_cast<MediaMessageContent*>(content.get())) {
        if (media->hasFile()) {
            queue = false;
            qCInfo(zelSdk) << "开始上传";
            uploadTask = m_sdk.config().provider.messageUploadTask(message);
            if (!uploadTask) {
                // Left in the sending map: the next flush sends it.
                qCInfo(zelSdk) << "没有实现上传数据源";
            }
        } else {
            qCInfo(zelSdk).noquote() << "不需要上传" << media->remoteUrl;
        }
    }

    // Listeners hear of the message before any byte of it is written, and
    // before an upload that may finish at once.
    m_listeners.notify(message);

    // The packet is marked as awaiting upload before the task is added, so a flush in the meantime
    // skips it and handleTaskUpdate can send it once the upload succeeds.
    if (uploadTask) {
        m_awaitingUpload.insert(packet->clientSeq);
        qCInfo(zelSdk) << "上传任务添加成功";
        m_sdk.taskManager().addTask(uploadTask);
    } else if (queue) {
        sendSendPacket(packet);
    }
    return message;
}

// The timer is started only when idle and is never stopped here or in sendBatch. Once started, it
// fires every sendFrequency ms, and a tick with an empty queue does nothing.
void ChatManager::sendSendPacket(const std::shared_ptr<SendPacket>& packet) {
    m_sendPacketQueue.push_back(packet);
    if (!m_sendTimer.isActive()) {
        m_sendTimer.start(m_sdk.config().sendFrequency);
    }
}

void ChatManager::sendBatch() {
    if (m_sendPacketQueue.empty()) {
        return;
    }
    // At least one packet per tick, even if sendCountOfEach is zero or negative. For example, with
    // 10 queued and a count of 4, the ticks take 4, 4 and 2.
    const int count = std::max(1, m_sdk.config().sendCountOfEach);
    // Without a session the batch is drained unwritten: during a handshake
    // the socket is open but only the old key exists, and the server would
    // refuse such a SEND for good. The packets stay in the sending map and
    // the flush after the CONNACK sends them with the new key.
    const bool connected = m_sdk.connectManager().connected();
    PacketCodec& codec = *m_sdk.config().proto;
    // The batch is concatenated into one buffer and written with a single send call.
    QByteArray bytes;
    for (int i = 0; i < count && !m_sendPacketQueue.empty(); ++i) {
        const std::shared_ptr<SendPacket> packet = m_sendPacketQueue.front();
        m_sendPacketQueue.pop_front();
        if (connected) {
            bytes.append(codec.encode(*packet));
        }
    }
    if (!bytes.isEmpty()) {
        m_sdk.connectManager().send(bytes);
    }
}

// Writes through ConnectManager directly, bypassing the batch queue and timer.
void ChatManager::flushSendingQueue() {
    if (m_sendingQueues.empty()) {
        return;
    }
    qCInfo(zelSdk).noquote() << "flush 发送队列内的消息。数量" << m_sendingQueues.size();
    // Copied: sending may run listeners that change the map.
    const auto packets = m_sendingQueues;
    for (const auto& [clientSeq, packet] : packets) {
        // An upload still running: the packet leaves with the remote address
        // when it succeeds, not with the local file now.
        if (m_awaitingUpload.contains(clientSeq)) {
            continue;
        }
        qCInfo(zelSdk).noquote() << "重试消息---->" << describe(*packet);
        m_sdk.connectManager().sendPacket(*packet);
    }
}

// Takes the 64-bit clientSeq of a Message and truncates it the same way sendWithOptions did, so
// the key matches. An unknown seq changes neither container.
void ChatManager::deleteMessageFromSendingQueue(std::int64_t clientSeq) {
    const auto seq = static_cast<std::uint32_t>(clientSeq);
    m_sendingQueues.erase(seq);
    m_awaitingUpload.remove(seq);
}

// Called by ConnectManager for every packet after its own handling. Any type other than RECV and
// SENDACK passes through untouched.
void ChatManager::onPacket(const PacketPtr& packet) {
    // Failures here stay with this one packet; the connection is not at fault.
    try {
        if (auto* recv = packet->as<RecvPacket>()) {
            handleRecv(*recv);
        } else if (auto* ack = packet->as<SendackPacket>()) {
            handleSendack(*ack);
        }
    } catch (const std::exception& e) {
        qCWarning(zelSdk) << "packet dropped:" << e.what();
    }
}

// A packet that fails the key check, decryption or decoding is dropped without a RECVACK. Its
// payload is replaced in place with the plaintext before decoding.
void ChatManager::handleRecv(RecvPacket& recv) {
    SecurityManager& security = m_sdk.securityManager();
    if (!security.checkRecvMsgKey(recv)) {
        return;
    }
    std::optional<QByteArray> plain = security.decryption(recv.payload);
    if (!plain) {
        qCWarning(zelSdk) << "消息解密失败，忽略此消息！ messageID:" << recv.messageID;
        return;
    }
    recv.payload = std::move(*plain);
    MessagePtr message = Message::fromRecvPacket(recv, m_sdk.messageContentManager());
    if (!message) {
        qCWarning(zelSdk) << "消息内容解码失败，忽略此消息！ messageID:" << recv.messageID;
        return;
    }

    // The RECVACK echoes the received header flags, messageID and messageSeq. It is sent before
    // any listener runs, so a listener that throws (caught in onPacket) does not stop the
    // acknowledgement.
    RecvackPacket ack;
    ack.noPersist = recv.noPersist;
    ack.syncOnce = recv.syncOnce;
    ack.reddot = recv.reddot;
    ack.messageID = recv.messageID;
    ack.messageSeq = recv.messageSeq;
    m_sdk.connectManager().sendPacket(ack);

    // Command messages go only to the CMD listeners and never reach the ordinary listeners or the
    // channel subscriptions.
    if (message->contentType() == MessageContentType::cmd) {
        m_cmdListeners.notify(message);
        return;
    }
    m_listeners.notify(message);
    m_sdk.channelManager().notifySubscribeIfNeed(message);
}

// The SENDACK removes the packet from both containers. An ack for an unknown clientSeq still
// reaches the status listeners.
void ChatManager::handleSendack(const SendackPacket& ack) {
    m_sendingQueues.erase(ack.clientSeq);
    m_awaitingUpload.remove(ack.clientSeq);
    m_sendStatusListeners.notify(ack);
}

// Acts only on successful MessageTasks whose message is still in the sending map, so a deleted or
// already acknowledged message is not written again.
void ChatManager::handleTaskUpdate(const TaskPtr& task) {
    if (task->status != TaskStatus::success) {
        return;
    }
    const auto* messageTask = dynamic_cast<const MessageTask*>(task.get());
    if (!messageTask || !messageTask->message || !messageTask->message->content) {
        return;
    }
    // Truncated to 32 bits like the map key.
    const auto clientSeq = static_cast<std::uint32_t>(messageTask->message->clientSeq);
    const auto it = m_sendingQueues.find(clientSeq);
    if (it == m_sendingQueues.end()) {
        return;
    }
    m_awaitingUpload.remove(clientSeq);
    // The content now carries the uploaded file's address. Without a session
    // the flush after the next CONNACK sends it (see sendBatch).
    it->second->payload = messageTask->message->content->encode();
    if (m_sdk.connectManager().connected()) {
        // Written at once rather than through the batch queue.
        m_sdk.connectManager().sendPacket(*it->second);
    }
}

ListenerToken ChatManager::addMessageListener(MessageListener listener) {
    return m_listeners.add(std::move(listener));
}

void ChatManager::removeMessageListener(ListenerToken token) {
    m_listeners.remove(token);
}

ListenerToken ChatManager::addCMDListener(MessageListener listener) {
    return m_cmdListeners.add(std::move(listener));
}

void ChatManager::removeCMDListener(ListenerToken token) {
    m_cmdListeners.remove(token);
}

ListenerToken ChatManager::addMessageStatusListener(SendStatusListener listener) {
    return m_sendStatusListeners.add(std::move(listener));
}

void ChatManager::removeMessageStatusListener(ListenerToken token) {
    m_sendStatusListeners.remove(token);
}

// Forwards to the provider unchanged. Without a callback, done gets a Failure at once and nothing
// else happens.
void ChatManager::syncMessages(const Channel& channel, const SyncMessageOptions& options,
                               Completion<QList<MessagePtr>> done) {
    const auto& callback = m_sdk.config().provider.syncMessagesCallback;
    if (!callback) {
        complete<QList<MessagePtr>>(
                done, Failure{QStringLiteral(
                              "没有设置ZelSDK.shared().config.provider.syncMessagesCallback")});
        return;
    }
    callback(channel, options, std::move(done));
}

void ChatManager::syncMessageExtras(const Channel& channel, std::int64_t extraVersion,
                                    Completion<QList<MessageExtraPtr>> done) {
    const auto& callback = m_sdk.config().provider.syncMessageExtraCallback;
    if (!callback) {
        complete<QList<MessageExtraPtr>>(
                done, Failure{QStringLiteral(
                              "没有设置ZelSDK.shared().config.provider.syncMessageExtraCallback")});
        return;
    }
    // Always passes 100 as the third argument to the provider.
    callback(channel, extraVersion, 100, std::move(done));
}

} // namespace zel
