#pragma once

// A bare messaging client for protocol tests: the zelwire codec over a
// QWebSocket, with the packets received kept in order.

#include "sdk/proto/Packet.h"
#include "sdk/proto/PacketCodec.h"
#include "sdk/proto/PacketSink.h"
#include "sdk/security/SecurityManager.h"

#include <QByteArray>
#include <QString>
#include <QWebSocket>

#include <deque>
#include <memory>

namespace zel::test {

class ImClient : public zel::PacketSink {
public:
    ImClient();
    ~ImClient() override;

    bool open(const QString& addr, int timeoutMs = 5000);
    // CONNECT and wait for CONNACK; returns its reason code (-1: no answer).
    int connect(const QString& uid, const QString& token, int deviceFlag = 1, int timeoutMs = 5000);
    // SEND with a correct msgKey (or a broken one) and returns the clientSeq used.
    std::uint32_t send(const QString& channelId, int channelType, const QByteArray& payload,
                       bool breakMsgKey = false, const QString& clientMsgNo = {});
    void ackRecv(std::uint64_t messageId, std::uint32_t seq);
    void ping();
    void sendRaw(const QByteArray& bytes);

    // Next received packet of that type (others stay queued), or null after the timeout.
    template <class T>
    std::shared_ptr<T> waitFor(int timeoutMs = 5000) {
        auto p = waitForType(T::Type, timeoutMs);
        return std::static_pointer_cast<T>(p);
    }
    zel::PacketPtr waitForType(zel::PacketType type, int timeoutMs);
    // Whether a packet of that type arrives within the time (for "nothing comes").
    bool receives(zel::PacketType type, int withinMs);
    bool waitClosed(int timeoutMs = 5000);
    bool isOpen() const { return m_ws.state() == QAbstractSocket::ConnectedState; }
    // Decrypted payload of a RECV (checks its msgKey first; empty on mismatch).
    QByteArray payloadOf(const zel::RecvPacket& recv);

    void handlePacket(const zel::PacketPtr& packet) override;
    void requestReconnect() override { m_decodeFailed = true; }

    zel::SecurityManager security;

private:
    QWebSocket m_ws;
    zel::PacketCodec m_codec{zel::CodecSide::Client, &security};
    QByteArray m_buffer;
    std::deque<zel::PacketPtr> m_received;
    std::uint32_t m_clientSeq = 0;
    QByteArray m_privateKey;
    bool m_decodeFailed = false;
};

} // namespace zel::test
