/*
 * Supplies the test doubles for the core SDK tests: a hub of fake sockets that the SDK drives
 * through handles, a ServerPeer that decodes what the client wrote and encodes server packets with
 * its own codec and security state, a harness that builds a ZelSDK from testConfig, and a log
 * capture. The SDK only ever holds FakeSocketHandle objects made by the hub's factory, while tests
 * keep the FakeSocket records and call accept, deliver, drop or fail to fire the handlers the SDK
 * installed on the handle. acceptLast ties these together: it opens the newest socket, decodes the
 * CONNECT the SDK wrote and answers it with a connack. The hub owns the records, so a record stays
 * readable after its handle is gone.
 */
#include "CoreTestSupport.h"

#include "sdk/proto/ConnackPacket.h"
#include "sdk/proto/DisconnectPacket.h"
#include "sdk/proto/PacketSink.h"
#include "sdk/proto/SendackPacket.h"
#include "sdk/proto/SubackPacket.h"
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>

namespace zel::test {

// What the core holds: forwards to the hub's record.
class FakeSocketHandle : public PlatformSocket {
public:
    // Links the record back to this handle so the record's event methods can reach the handlers;
    // the destructor clears the link, so events on a record whose handle is gone do nothing.
    explicit FakeSocketHandle(FakeSocket* socket)
        : m_socket(socket) {
        m_socket->m_handle = this;
    }
    ~FakeSocketHandle() override { m_socket->m_handle = nullptr; }

    // Only records the URL; readyState changes only when a test calls accept, drop or fail.
    void open(const QString& url) override {
        m_socket->url = url;
        m_socket->opened = true;
    }
    int readyState() const override { return m_socket->m_state; }
    void sendBinary(const QByteArray& bytes) override { m_socket->writes.append(bytes); }
    // Marks the client close and CLOSED but fires no close handler; only drop() does that.
    void close() override {
        m_socket->closedByClient = true;
        m_socket->m_state = CLOSED;
    }

private:
    FakeSocket* m_socket;
};

// Sets OPEN before calling the open handler, so readyState already reports OPEN while the handler
// writes the CONNECT.
void FakeSocket::accept() {
    if (!m_handle) {
        return;
    }
    m_state = PlatformSocket::OPEN;
    if (m_handle->handlers.open) {
        m_handle->handlers.open();
    }
}

void FakeSocket::deliver(const QByteArray& bytes) {
    if (m_handle && m_handle->handlers.message) {
        m_handle->handlers.message(bytes);
    }
}

// The state becomes CLOSED even with no handle; the close handler gets the fixed reason text
// shown.
void FakeSocket::drop() {
    m_state = PlatformSocket::CLOSED;
    if (m_handle && m_handle->handlers.close) {
        m_handle->handlers.close(QStringLiteral("code=1006"));
    }
}

// Like drop(), but fires the error handler instead of the close handler.
void FakeSocket::fail() {
    m_state = PlatformSocket::CLOSED;
    if (m_handle && m_handle->handlers.error) {
        m_handle->handlers.error(QStringLiteral("error=1"));
    }
}

// Each call of the returned factory adds a record owned by the hub and returns a handle to it; the
// lambda captures the hub, which must outlive the SDK that calls it.
PlatformSocketFactory FakeSocketHub::factory() {
    return [this] {
        m_sockets.push_back(std::make_unique<FakeSocket>());
        return std::make_unique<FakeSocketHandle>(m_sockets.back().get());
    };
}

namespace {

// Collects decoded packets and counts reconnect requests from the codec as decode failures.
class CollectingSink : public PacketSink {
public:
    void handlePacket(const PacketPtr& packet) override { packets.push_back(packet); }
    void requestReconnect() override { ++failures; }
    std::vector<PacketPtr> packets;
    int failures = 0;
};

} // namespace

ServerPeer::ServerPeer() = default;

// Decodes a single write into a fresh buffer, so each write must hold only whole packets: leftover
// bytes or a reconnect request fail the test.
std::vector<PacketPtr> ServerPeer::decode(const QByteArray& bytes) {
    CollectingSink sink;
    QByteArray buffer;
    codec.unpacket(buffer, bytes, sink);
    if (sink.failures > 0 || !buffer.isEmpty()) {
        ADD_FAILURE() << "client wrote bytes the server cannot read";
    }
    return sink.packets;
}

// from skips earlier writes, so acceptLast can decode only what the last open produced.
std::vector<PacketPtr> ServerPeer::decodeWrites(const FakeSocket& socket, int from) {
    std::vector<PacketPtr> all;
    for (int i = from; i < socket.writes.size(); ++i) {
        const std::vector<PacketPtr> packets = decode(socket.writes.at(i));
        all.insert(all.end(), packets.begin(), packets.end());
    }
    return all;
}

// Only reason code 1 carries key material: the server makes a key pair, derives its session from
// the client key and salt, and sends its public key in base64; any other code sends just the code.
QByteArray ServerPeer::connack(const ConnectPacket& connect, std::uint8_t reasonCode,
                               const std::string& salt) {
    ConnackPacket packet;
    packet.reasonCode = reasonCode;
    if (reasonCode == 1) {
        const X25519KeyPair pair = SecurityManager::generateKeyPair();
        EXPECT_TRUE(security.deriveSession(pair.privateKey, connect.clientKey, salt));
        packet.serverKey = SecurityManager::base64Encode(pair.publicKey).toStdString();
        packet.salt = salt;
    }
    return codec.encode(packet);
}

QByteArray ServerPeer::recv(RecvPacket packet) {
    return codec.encode(packet);
}

QByteArray ServerPeer::sendack(std::uint32_t clientSeq, std::uint64_t messageID,
                               std::uint32_t messageSeq, std::uint8_t reasonCode) {
    SendackPacket packet;
    packet.clientSeq = clientSeq;
    packet.messageID = messageID;
    packet.messageSeq = messageSeq;
    packet.reasonCode = reasonCode;
    return codec.encode(packet);
}

QByteArray ServerPeer::disconnect(std::uint8_t reasonCode, const std::string& reason) {
    DisconnectPacket packet;
    packet.reasonCode = reasonCode;
    packet.reason = reason;
    return codec.encode(packet);
}

QByteArray ServerPeer::suback(const std::string& channelID, std::uint8_t channelType,
                              std::uint8_t action, std::uint8_t reasonCode) {
    SubackPacket packet;
    packet.channelID = channelID;
    packet.channelType = channelType;
    packet.action = action;
    packet.reasonCode = reasonCode;
    return codec.encode(packet);
}

// A PONG is a single fixed byte, built directly rather than through the codec.
QByteArray ServerPeer::pong() {
    return QByteArray(1, char(0x80));
}

// Returns nullopt when the message key check fails, otherwise the payload decrypted with the
// server's session.
std::optional<QByteArray> ServerPeer::openSend(const SendPacket& send) {
    if (!security.checkSendMsgKey(send)) {
        return std::nullopt;
    }
    return security.decryption(send.payload);
}

// clientMsgNo comes from messageID, e.g. 7 gives "cmn7"; the payload is JSON with content and type
// 1, and the timestamp is fixed.
RecvPacket textRecv(const QString& text, const QString& from, const Channel& channel,
                    std::uint64_t messageID, std::uint32_t messageSeq) {
    RecvPacket packet;
    packet.reddot = true;
    packet.fromUID = from.toStdString();
    packet.channelID = channel.channelID.toStdString();
    packet.channelType = channel.channelType;
    packet.clientMsgNo = "cmn" + std::to_string(messageID);
    packet.messageID = messageID;
    packet.messageSeq = messageSeq;
    packet.timestamp = 1700000000;
    Json payload = {{"content", text.toStdString()}, {"type", 1}};
    packet.payload = QByteArray::fromStdString(payload.dump());
    return packet;
}

// Heartbeat and receipt flush are set to 60000 so they stay quiet unless a test shrinks them;
// reconnectDelay 30 keeps retry tests short; the token is built from uid, so uid me gives
// token-of-me.
SDKConfig testConfig(FakeSocketHub& hub, const QString& uid) {
    SDKConfig config;
    config.addr = QStringLiteral("ws://fake.invalid/im");
    config.uid = uid;
    config.token = QStringLiteral("token-of-") + uid;
    config.platform = hub.factory();
    config.heartbeatInterval = 60000;
    config.reconnectDelay = 30;
    config.sendFrequency = 20;
    config.receiptFlushInterval = 60000;
    return config;
}

// The tweak runs after testConfig, so its values override the defaults.
CoreHarness::CoreHarness(const std::function<void(SDKConfig&)>& tweak) {
    SDKConfig config = testConfig(hub);
    if (tweak) {
        tweak(config);
    }
    sdk = std::make_unique<ZelSDK>(std::move(config));
}

CoreHarness::~CoreHarness() {
    // The SDK is destroyed here, in the destructor body, so it and its socket handles are gone
    // before any member such as the hub or the server is destroyed.
    sdk.reset();
}

FakeSocket* CoreHarness::connectAndAccept() {
    sdk->connect();
    return acceptLast();
}

FakeSocket* CoreHarness::acceptLast(std::uint8_t reasonCode) {
    FakeSocket* socket = hub.last();
    if (!socket) {
        ADD_FAILURE() << "no socket to accept";
        return nullptr;
    }
    // Only writes made from this open onward are decoded, so an older CONNECT on the same socket
    // is not answered again.
    const int before = int(socket->writes.size());
    socket->accept();
    const std::vector<PacketPtr> packets = server.decodeWrites(*socket, before);
    if (packets.empty() || !packets.front()->as<ConnectPacket>()) {
        ADD_FAILURE() << "no CONNECT after open";
        return socket;
    }
    socket->deliver(server.connack(*packets.front()->as<ConnectPacket>(), reasonCode));
    return socket;
}

std::vector<PacketPtr> CoreHarness::written(FakeSocket* socket, int from) {
    return server.decodeWrites(*socket, from);
}

// Static so the plain-function message handler can reach the current capture.
LogCapture* LogCapture::s_active = nullptr;

LogCapture::LogCapture() {
    s_active = this;
    // Keeps the previous handler so the destructor can restore it and the handler can forward to
    // it.
    m_previous = qInstallMessageHandler(&LogCapture::handler);
}

LogCapture::~LogCapture() {
    qInstallMessageHandler(m_previous);
    s_active = nullptr;
}

// Stores only messages of the zel.sdk category, but forwards every message to the previous
// handler.
void LogCapture::handler(QtMsgType type, const QMessageLogContext& context,
                         const QString& message) {
    if (s_active && context.category && QByteArrayView(context.category) == "zel.sdk") {
        s_active->m_lines.append(message);
    }
    if (s_active && s_active->m_previous) {
        s_active->m_previous(type, context, message);
    }
}

bool LogCapture::contains(const QString& text) const {
    return count(text) > 0;
}

// Counts lines that contain text as a substring; a line counts once even if the text appears in it
// twice.
int LogCapture::count(const QString& text) const {
    int n = 0;
    for (const QString& line : m_lines) {
        if (line.contains(text)) {
            ++n;
        }
    }
    return n;
}

// qWaitFor runs the event loop while polling, so the SDK's timers and queued calls fire; the
// result is false if the timeout passes first.
bool waitUntil(const std::function<bool()>& predicate, int timeoutMs) {
    return QTest::qWaitFor(predicate, timeoutMs);
}

} // namespace zel::test
