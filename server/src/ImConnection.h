#pragma once

#include "sdk/proto/PacketCodec.h"
#include "sdk/proto/PacketSink.h"
#include "sdk/security/SecurityManager.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWebSocket>

namespace zel::server {

class ImServer;

// One messaging socket: its receive buffer, its session key and, once the
// CONNECT was accepted, the user and device kind it belongs to.
class ImConnection : public zel::PacketSink {
public:
    ImConnection(ImServer& server, QWebSocket* ws);
    ~ImConnection() override;

    void handlePacket(const zel::PacketPtr& packet) override;
    void requestReconnect() override; // a malformed packet: this connection ends
    void receive(const QByteArray& data, int packetLimit);
    void write(zel::Packet& packet);
    void writeRaw(const QByteArray& bytes);
    void close();

    QPointer<QWebSocket> ws;
    QByteArray buffer;
    zel::SecurityManager security;
    zel::PacketCodec codec{zel::CodecSide::Server, &security};
    QString uid;
    int deviceFlag = 0;
    QString deviceKey; // uid and device flag, the key of what it has to acknowledge
    bool authed = false;
    bool closing = false;
    qint64 lastSeenMs = 0;
    QTimer handshakeTimer;

private:
    ImServer& m_server;
};

} // namespace zel::server
