/*
 * Handles the traffic of one messaging socket. receive stamps lastSeenMs for the server's idle
 * sweep, rejects oversized input, and passes the bytes to the codec. For each decoded packet the
 * codec calls back handlePacket, and for a malformed one it calls requestReconnect. handlePacket
 * answers PING itself and routes every other accepted type to the owning ImServer. Outgoing
 * packets are encoded in write and sent by writeRaw, and close sets the closing flag, which stops
 * both sending and packet handling.
 */
#include "ImConnection.h"

#include "ImServer.h"
#include "ServerLog.h"

#include <QDateTime>

namespace zel::server {

ImConnection::ImConnection(ImServer& server, QWebSocket* socket)
    : ws(socket)
    , lastSeenMs(QDateTime::currentMSecsSinceEpoch())
    , m_server(server) {}

ImConnection::~ImConnection() = default;

void ImConnection::receive(const QByteArray& data, int packetLimit) {
    // Any incoming data counts as activity, even data that is rejected just below.
    lastSeenMs = QDateTime::currentMSecsSinceEpoch();
    // The check covers the bytes still buffered plus the new ones. For example, with a packetLimit
    // of 1000 and 900 bytes buffered, a 200-byte message gives 1100, which is over 1008, so the
    // socket is closed.
    if (buffer.size() + data.size() > packetLimit + 8) {
        // Whatever it is, no packet of ours is that large.
        qCWarning(zelServer) << "packet over the size limit from" << uid << "- closing";
        close();
        return;
    }
    codec.unpacket(buffer, data, *this);
}

void ImConnection::handlePacket(const zel::PacketPtr& packet) {
    // Packets that were decoded after close() in the same unpacket call are ignored.
    if (closing) {
        return;
    }
    switch (packet->packetType()) {
    case zel::PacketType::CONNECT:
        m_server.onConnect(*this, packet);
        break;
    case zel::PacketType::PING: {
        // PING is only allowed after an accepted CONNECT; before that, it ends the connection.
        if (!authed) {
            close();
            return;
        }
        // The one-byte reply to PING, sent raw without the codec.
        writeRaw(QByteArray(1, static_cast<char>(0x80)));
        break;
    }
    case zel::PacketType::SEND:
        m_server.onSend(*this, packet);
        break;
    case zel::PacketType::RECVACK:
        m_server.onRecvAck(*this, packet);
        break;
    case zel::PacketType::SUB:
        m_server.onSub(*this, packet);
        break;
    // A packet type the server does not accept from clients ends the connection.
    default:
        close();
        break;
    }
}

void ImConnection::requestReconnect() {
    qCInfo(zelServer) << "malformed packet from" << (uid.isEmpty() ? QStringLiteral("?") : uid)
                      << "- closing that connection";
    close();
}

void ImConnection::write(zel::Packet& packet) {
    QString error;
    QByteArray bytes = codec.encode(packet, &error);
    // An empty encoding means failure: nothing is sent, and the connection stays open.
    if (bytes.isEmpty()) {
        qCWarning(zelServer) << "cannot encode a packet:" << error;
        return;
    }
    writeRaw(bytes);
}

void ImConnection::writeRaw(const QByteArray& bytes) {
    // ws can become null once the socket is deleted, and after close() nothing more is sent.
    if (ws && !closing) {
        ws->sendBinaryMessage(bytes);
    }
}

// Idempotent. ws->close() can run the server's disconnect handling right away, so the closing flag
// is set first.
void ImConnection::close() {
    if (closing) {
        return;
    }
    closing = true;
    handshakeTimer.stop();
    if (ws) {
        ws->close();
    }
}

} // namespace zel::server
