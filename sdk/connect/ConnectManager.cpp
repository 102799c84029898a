/*
 * Drives one SocketAdapter at a time. An address comes from config.addr or the provider's
 * callback, and connectWithAddr opens a fresh adapter. On open, handleOpen sends a CONNECT with a
 * new X25519 public key. A successful CONNACK derives the session key, resubscribes channels,
 * starts the heartbeat and flushes ChatManager's sending map. Received bytes pass through
 * config.proto's framing into handlePacket and onPacket, which handle connection-level packets and
 * pass every packet on to ChatManager. A lost socket schedules one delayed reconnect while
 * needReconnect is set; a kick or a refused CONNACK clears that flag.
 */
#include "sdk/connect/ConnectManager.h"

#include "sdk/SdkLog.h"
#include "sdk/ZelSDK.h"
#include "sdk/chat/ChatManager.h"
#include "sdk/connect/SocketAdapter.h"
#include "sdk/managers/ChannelManager.h"
#include "sdk/proto/ConnackPacket.h"
#include "sdk/proto/ConnectPacket.h"
#include "sdk/proto/DisconnectPacket.h"
#include "sdk/proto/PacketCodec.h"
#include "sdk/proto/PingPacket.h"
#include "sdk/proto/SubackPacket.h"
#include "sdk/security/SecureRandom.h"
#include "sdk/security/SecurityManager.h"
#include <QDateTime>
#include <openssl/crypto.h>

namespace zel {

namespace {

// Overwrites the bytes with OPENSSL_cleanse before clearing, so key material does not linger in
// memory. Empty input is left alone.
void cleanse(QByteArray& secret) {
    if (!secret.isEmpty()) {
        OPENSSL_cleanse(secret.data(), static_cast<std::size_t>(secret.size()));
        secret.clear();
    }
}

} // namespace

ConnectManager::ConnectManager(ZelSDK& sdk)
    : m_sdk(sdk) {
    m_heartTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_heartTimer, &QTimer::timeout, this, [this] { heartTick(); });
    m_reConnectTimeout.setSingleShot(true);
    QObject::connect(&m_reConnectTimeout, &QTimer::timeout, this,
                     [this] { reconnectTimerFired(); });
}

// The adapter is deleted at once here rather than through deleteLater, and the DH private key is
// wiped last.
ConnectManager::~ConnectManager() {
    m_heartTimer.stop();
    m_reConnectTimeout.stop();
    if (m_ws) {
        m_ws->close();
        delete m_ws.data();
    }
    cleanse(m_dhPrivateKey);
}

void ConnectManager::connect() {
    m_needReconnect = true;
    onlyConnect();
}

// Without a provider callback config.addr is used directly; an empty address then opens nothing
// and leaves the status as it was.
void ConnectManager::onlyConnect() {
    if (m_status == ConnectStatus::Connecting) {
        qCInfo(zelSdk) << "已在连接中，不再进行连接.";
        return;
    }
    const auto& addrCallback = m_sdk.config().provider.connectAddrCallback;
    if (!addrCallback) {
        connectWithAddr(m_sdk.config().addr);
        return;
    }
    // Only the answer to the latest request counts, once, and not after a
    // disconnect().
    const std::uint64_t request = ++m_addrRequest;
    addrCallback([self = QPointer<ConnectManager>(this), request](const QString& addr) {
        if (!self || self->m_addrRequest != request) {
            return;
        }
        ++self->m_addrRequest;
        self->connectWithAddr(addr);
    });
}

void ConnectManager::disconnect() {
    m_needReconnect = false;
    qCInfo(zelSdk) << "断开不再重连";
    onlyDisconnect();
}

// Incrementing m_addrRequest discards an address answer still pending. Clearing the lock lets a
// later reConnect schedule again.
void ConnectManager::onlyDisconnect() {
    m_heartTimer.stop();
    m_reConnectTimeout.stop();
    m_lockReconnect = false;
    ++m_addrRequest;
    retireAdapter();
    m_status = ConnectStatus::Disconnect;
}

void ConnectManager::close() {
    if (m_ws) {
        m_ws->close();
    }
}

void ConnectManager::sendPacket(Packet& packet) {
    const QByteArray bytes = m_sdk.config().proto->encode(packet);
    if (!bytes.isEmpty()) {
        send(bytes);
    }
}

// Bytes given while no adapter exists are not written; ChatManager keeps its own copy of each
// unacknowledged SEND in the sending map.
void ConnectManager::send(const QByteArray& bytes) {
    if (m_ws) {
        m_ws->send(bytes);
    }
}

ListenerToken ConnectManager::addConnectStatusListener(StatusListener listener) {
    return m_connectStatusListeners.add(std::move(listener));
}

void ConnectManager::removeConnectStatusListener(ListenerToken token) {
    m_connectStatusListeners.remove(token);
}

ListenerToken ConnectManager::addConnectDelayListener(DelayListener listener) {
    return m_connectDelayListeners.add(std::move(listener));
}

void ConnectManager::removeConnectDelayListener(ListenerToken token) {
    m_connectDelayListeners.remove(token);
}

// Any older adapter is retired before the new one is made, so m_ws names one adapter. Each
// callback captures its own adapter pointer, and the handlers act on that pointer or compare it
// with m_ws.
void ConnectManager::connectWithAddr(const QString& addr) {
    if (addr.isEmpty()) {
        qCInfo(zelSdk) << "no address to connect to";
        return;
    }
    retireAdapter();
    m_status = ConnectStatus::Connecting;
    auto* adapter = new SocketAdapter(addr, m_sdk.config().platform, this);
    m_ws = adapter;
    adapter->onOpen([this, adapter] { handleOpen(adapter); });
    adapter->onMessage([this, adapter](const QByteArray& data) { handleMessage(adapter, data); });
    adapter->onClose([this, adapter](const QString& event) {
        qCInfo(zelSdk).noquote() << "连接关闭！" << event;
        handleLost(adapter);
    });
    adapter->onError([this, adapter](const QString& event) {
        qCInfo(zelSdk).noquote() << "连接出错！" << event;
        handleLost(adapter);
    });
    adapter->open();
}

// Leftover framing bytes from an earlier socket are dropped, and a fresh key pair is made for each
// socket. Only the private half is kept, until the CONNACK consumes it.
void ConnectManager::handleOpen(SocketAdapter* adapter) {
    qCInfo(zelSdk) << "onopen...";
    m_tempBufferData.clear();
    X25519KeyPair pair = SecurityManager::generateKeyPair();
    cleanse(m_dhPrivateKey);
    m_dhPrivateKey = std::move(pair.privateKey);

    const SDKConfig& config = m_sdk.config();
    ConnectPacket packet;
    packet.version = config.protoVersion;
    packet.deviceFlag = config.deviceFlag;
    // A new random device ID is made on every open.
    packet.deviceID = SecureRandom::hex(32) + "W";
    packet.uid = config.uid.toStdString();
    packet.token = config.token.toStdString();
    packet.clientTimestamp = static_cast<std::uint64_t>(QDateTime::currentMSecsSinceEpoch());
    packet.clientKey = SecurityManager::base64Encode(pair.publicKey).toStdString();
    // The CONNECT carries the token: it is never logged.
    QByteArray bytes = config.proto->encode(packet);
    OPENSSL_cleanse(packet.token.data(), packet.token.size());
    if (!bytes.isEmpty()) {
        adapter->send(bytes);
        OPENSSL_cleanse(bytes.data(), static_cast<std::size_t>(bytes.size()));
    }
}

// m_delivering is saved and restored rather than cleared, so a re-entrant call leaves the outer
// adapter in place for handlePacket.
void ConnectManager::handleMessage(SocketAdapter* adapter, const QByteArray& data) {
    SocketAdapter* const previous = m_delivering;
    m_delivering = adapter;
    m_sdk.config().proto->unpacket(m_tempBufferData, data, *this);
    m_delivering = previous;
}

// Only the current adapter counts; a close or error from a retired adapter is ignored. Listeners
// hear Disconnect only if the status was something else.
void ConnectManager::handleLost(SocketAdapter* adapter) {
    if (adapter != m_ws) {
        return;
    }
    if (m_status != ConnectStatus::Disconnect) {
        setStatusAndNotify(ConnectStatus::Disconnect, 0);
    }
    if (m_needReconnect) {
        reConnect();
    }
}

void ConnectManager::handlePacket(const PacketPtr& packet) {
    // The rest of a message whose socket was closed meanwhile (a listener
    // disconnected, a kick) is not acted on.
    if (m_delivering && m_delivering->destory()) {
        return;
    }
    onPacket(packet);
}

void ConnectManager::requestReconnect() {
    reConnect();
}

void ConnectManager::onPacket(const PacketPtr& packet) {
    switch (packet->packetType()) {
    case PacketType::CONNACK: {
        const auto& connack = *packet->as<ConnackPacket>();
        if (connack.reasonCode == static_cast<std::uint8_t>(ReasonCode::success)) {
            // The session key first: a CONNACK whose key agreement fails ends
            // in the decode-error path with nothing changed.
            QString error;
            if (!m_sdk.securityManager().deriveSession(m_dhPrivateKey, connack.serverKey,
                                                       connack.salt, &error)) {
                throw PacketError("key agreement failed: " + error.toStdString());
            }
            cleanse(m_dhPrivateKey);
            qCInfo(zelSdk) << "连接成功！";
            // Status becomes Connected before the sending map is flushed and before listeners hear
            // of it, so from here on ChatManager's batch ticks write their packets.
            m_sdk.channelManager().reSubscribe();
            m_status = ConnectStatus::Connected;
            m_pingRetryCount = 0;
            restHeart();
            m_sdk.chatManager().flushSendingQueue();
            m_connectStatusListeners.notify(ConnectStatus::Connected, int(connack.reasonCode));
        } else {
            qCInfo(zelSdk) << "连接失败！错误->" << int(connack.reasonCode);
            // Clearing needReconnect on a refusal, as on a kick below, makes handleLost on the
            // following close stop without retrying.
            m_needReconnect = false;
            setStatusAndNotify(ConnectStatus::ConnectFail, connack.reasonCode);
        }
        break;
    }
    case PacketType::PONG:
        m_pingRetryCount = 0;
        // The delay is measured from the most recent PING. Resetting the counter keeps the
        // connection from being dropped.
        m_connectDelayListeners.notify(QDateTime::currentMSecsSinceEpoch() - m_pingTime);
        break;
    case PacketType::DISCONNECT: {
        const auto& disconnect = *packet->as<DisconnectPacket>();
        qCInfo(zelSdk).noquote() << "连接被踢->"
                                 << "reasonCode:" << int(disconnect.reasonCode)
                                 << "reason:" << QString::fromStdString(disconnect.reason);
        m_needReconnect = false;
        setStatusAndNotify(ConnectStatus::ConnectKick, disconnect.reasonCode);
        break;
    }
    case PacketType::SUBACK: {
        const auto& suback = *packet->as<SubackPacket>();
        qCInfo(zelSdk) << "订阅回执-->" << int(suback.action);
        m_sdk.channelManager().handleSuback(suback);
        break;
    }
    default:
        break;
    }
    // Every packet, whatever its type, is passed on afterwards.
    m_sdk.chatManager().onPacket(packet);
}

// Restarting discards any partial period, so the first PING comes one full heartbeatInterval after
// the CONNACK.
void ConnectManager::restHeart() {
    m_heartTimer.stop();
    m_heartTimer.start(m_sdk.config().heartbeatInterval);
}

// Each tick counts its PING as unanswered until a PONG resets the counter. With pingMaxRetryCount
// 3, ticks 1 to 3 only send. Tick 4 still sends, then reports pingTimeoutDelay, drops the
// connection and, if allowed, reconnects at once without the reconnect delay.
void ConnectManager::heartTick() {
    ++m_pingRetryCount;
    m_pingTime = QDateTime::currentMSecsSinceEpoch();
    PingPacket ping;
    sendPacket(ping);
    if (m_pingRetryCount > pingMaxRetryCount) {
        m_connectDelayListeners.notify(pingTimeoutDelay);
        qCInfo(zelSdk) << "ping没有响应，断开连接。";
        onlyDisconnect();
        // A kicked or refused session stays closed.
        if (m_needReconnect) {
            connect();
        }
    } else if (m_pingRetryCount > 1) {
        qCInfo(zelSdk).noquote().nospace() << "第" << m_pingRetryCount << "次，尝试ping。";
    }
}

// A call while one is pending does nothing; the timer is single-shot and m_lockReconnect stays set
// until it fires or a disconnect clears it.
void ConnectManager::reConnect() {
    if (m_lockReconnect) {
        return;
    }
    qCInfo(zelSdk) << "开始重连";
    m_lockReconnect = true;
    m_reConnectTimeout.stop();
    m_reConnectTimeout.start(m_sdk.config().reconnectDelay);
}

void ConnectManager::reconnectTimerFired() {
    retireAdapter();
    // The attempt in progress has just been closed; without this a decode
    // error during the handshake would leave the status at Connecting and
    // every later attempt would be refused.
    if (m_status == ConnectStatus::Connecting) {
        m_status = ConnectStatus::Disconnect;
    }
    // Unlocked first, so an attempt that fails at once can schedule the next.
    m_lockReconnect = false;
    onlyConnect();
}

// m_ws is cleared before close(), so a close event the adapter raises during the call is seen by
// handleLost as coming from a retired adapter. That event causes no notification and no reconnect.
void ConnectManager::retireAdapter() {
    if (!m_ws) {
        return;
    }
    SocketAdapter* adapter = m_ws.data();
    m_ws = nullptr;
    adapter->close();
    adapter->deleteLater();
}

void ConnectManager::setStatusAndNotify(ConnectStatus status, int reasonCode) {
    m_status = status;
    m_connectStatusListeners.notify(status, reasonCode);
}

} // namespace zel
