/*
 * Implements the test messaging client: a QWebSocket whose binary frames go to the client-side
 * codec, which calls handlePacket to append each decoded packet to a queue. Outgoing packets are
 * encoded with the same codec and written through sendRaw. The blocking helpers spin the Qt event
 * loop until a deadline, so frames are only processed while one of them runs. The session keys are
 * derived from the CONNACK in connect, so payloadOf depends on a successful connect.
 */
#include "ImClient.h"

#include "sdk/proto/ConnackPacket.h"
#include "sdk/proto/ConnectPacket.h"
#include "sdk/proto/RecvPacket.h"
#include "sdk/proto/RecvackPacket.h"
#include "sdk/proto/SendPacket.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <QUuid>

namespace zel::test {

ImClient::ImClient() {
    // Each binary frame is decoded with m_buffer and this object as the sink, so decoded packets
    // arrive through handlePacket.
    QObject::connect(&m_ws, &QWebSocket::binaryMessageReceived,
                     [this](const QByteArray& data) { m_codec.unpacket(m_buffer, data, *this); });
}

ImClient::~ImClient() {
    // Dropping the signal connections first keeps the receive lambda, which captures this, from
    // running during abort.
    m_ws.disconnect();
    m_ws.abort();
}

bool ImClient::open(const QString& addr, int timeoutMs) {
    m_ws.open(QUrl(addr));
    QDeadlineTimer deadline(timeoutMs);
    while (m_ws.state() != QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // An unconnected socket that reports a real error means the attempt failed, so it returns
        // at once instead of waiting out the deadline.
        if (m_ws.state() == QAbstractSocket::UnconnectedState &&
            m_ws.error() != QAbstractSocket::UnknownSocketError) {
            return false;
        }
    }
    return m_ws.state() == QAbstractSocket::ConnectedState;
}

int ImClient::connect(const QString& uid, const QString& token, int deviceFlag, int timeoutMs) {
    zel::X25519KeyPair keys = zel::SecurityManager::generateKeyPair();
    m_privateKey = keys.privateKey;
    zel::ConnectPacket c;
    c.deviceFlag = static_cast<std::uint8_t>(deviceFlag);
    // A fresh 32-hex-digit random id with a W suffix, so each client is a new device to the
    // server.
    c.deviceID = QUuid::createUuid().toString(QUuid::Id128).toStdString() + "W";
    c.uid = uid.toStdString();
    c.token = token.toStdString();
    c.clientTimestamp = static_cast<std::uint64_t>(QDateTime::currentMSecsSinceEpoch());
    c.clientKey = zel::SecurityManager::base64Encode(keys.publicKey).toStdString();
    sendRaw(m_codec.encode(c));
    auto ack = waitFor<zel::ConnackPacket>(timeoutMs);
    if (!ack) {
        return -1;
    }
    // Only reason code 1 derives the session from the server key and salt; for any other code no
    // session is derived.
    if (ack->reasonCode == 1) {
        security.deriveSession(m_privateKey, ack->serverKey, ack->salt);
    }
    return ack->reasonCode;
}

std::uint32_t ImClient::send(const QString& channelId, int channelType, const QByteArray& payload,
                             bool breakMsgKey, const QString& clientMsgNo) {
    zel::SendPacket s;
    // Pre-increment makes the first clientSeq 1; it is returned so callers can match it against
    // the SENDACK.
    s.clientSeq = ++m_clientSeq;
    s.clientMsgNo = clientMsgNo.toStdString();
    s.channelID = channelId.toStdString();
    s.channelType = static_cast<std::uint8_t>(channelType);
    s.payload = payload;
    s.reddot = true;
    QByteArray bytes = m_codec.encode(s);
    if (breakMsgKey) {
        // The msgKey is 32 hex digits just before the payload: flip one of them.
        QByteArray key = QByteArray::fromStdString(s.msgKey);
        qsizetype at = bytes.lastIndexOf(key);
        // 'a' becomes 'b' and any other digit becomes 'a', so the key always changes while staying
        // a hex digit.
        bytes[at] = bytes[at] == 'a' ? 'b' : 'a';
    }
    sendRaw(bytes);
    return s.clientSeq;
}

void ImClient::ackRecv(std::uint64_t messageId, std::uint32_t seq) {
    zel::RecvackPacket a;
    a.messageID = messageId;
    a.messageSeq = seq;
    sendRaw(m_codec.encode(a));
}

void ImClient::ping() {
    // The frame is built by hand as a single byte rather than through the codec.
    sendRaw(QByteArray(1, static_cast<char>(0x70)));
}

void ImClient::sendRaw(const QByteArray& bytes) {
    m_ws.sendBinaryMessage(bytes);
    m_ws.flush();
}

void ImClient::handlePacket(const zel::PacketPtr& packet) {
    m_received.push_back(packet);
}

zel::PacketPtr ImClient::waitForType(zel::PacketType type, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (true) {
        for (auto it = m_received.begin(); it != m_received.end(); ++it) {
            if ((*it)->packetType() == type) {
                zel::PacketPtr p = *it;
                // Only the first match is removed; other packets, including later ones of the same
                // type, stay queued in arrival order.
                m_received.erase(it);
                return p;
            }
        }
        // The queue is checked before the deadline, so even a timeout of 0 returns a packet that
        // has already been received.
        if (deadline.hasExpired()) {
            return nullptr;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

bool ImClient::receives(zel::PacketType type, int withinMs) {
    return waitForType(type, withinMs) != nullptr;
}

bool ImClient::waitClosed(int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (m_ws.state() != QAbstractSocket::UnconnectedState && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return m_ws.state() == QAbstractSocket::UnconnectedState;
}

QByteArray ImClient::payloadOf(const zel::RecvPacket& recv) {
    // The packet is rejected before decrypting when its msgKey does not verify; a failed
    // decryption also yields an empty array.
    if (!security.checkRecvMsgKey(recv)) {
        return {};
    }
    return security.decryption(recv.payload).value_or(QByteArray());
}

} // namespace zel::test
