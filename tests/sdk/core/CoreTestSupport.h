#pragma once

// Fakes for the messaging core's unit tests: a socket that records what the
// client writes and plays what a server would send, and the server's half of
// the protocol (codec and session security) to make and read those bytes.

#include "sdk/SDKConfig.h"
#include "sdk/ZelSDK.h"
#include "sdk/connect/PlatformSocket.h"
#include "sdk/proto/ConnectPacket.h"
#include "sdk/proto/PacketCodec.h"
#include "sdk/proto/RecvPacket.h"
#include "sdk/proto/SendPacket.h"
#include "sdk/security/SecurityManager.h"
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

namespace zel::test {

class FakeSocketHub;
class FakeSocketHandle;

// One client socket, kept by the hub for the whole test so its record stays
// readable after the core lets go of it. The client's writes are recorded;
// the test drives the server's side (accept, deliver, drop, fail).
class FakeSocket {
public:
    // Server side; nothing happens once the core has let go of the socket.
    void accept();
    void deliver(const QByteArray& bytes);
    void drop();
    void fail();

    // The core still holds it.
    bool held() const { return m_handle != nullptr; }
    int state() const { return m_state; }

    QString url;
    bool opened = false;
    bool closedByClient = false;
    QList<QByteArray> writes;

private:
    friend class FakeSocketHandle;
    FakeSocketHandle* m_handle = nullptr;
    int m_state = PlatformSocket::CONNECTING;
};

// Makes the sockets the core asks for.
class FakeSocketHub {
public:
    PlatformSocketFactory factory();

    int created() const { return int(m_sockets.size()); }
    FakeSocket* socket(int index) const { return m_sockets.at(std::size_t(index)).get(); }
    // The most recently made socket, or null.
    FakeSocket* last() const { return m_sockets.empty() ? nullptr : m_sockets.back().get(); }

private:
    std::vector<std::unique_ptr<FakeSocket>> m_sockets;
};

// The server's half of the protocol for one connection at a time.
class ServerPeer {
public:
    ServerPeer();

    // Every packet in the bytes (the server's framing loop).
    std::vector<PacketPtr> decode(const QByteArray& bytes);
    // Every packet in all of a socket's writes from index `from` on.
    std::vector<PacketPtr> decodeWrites(const FakeSocket& socket, int from = 0);

    // CONNACK for a CONNECT; with reasonCode 1 the server's session is
    // derived from the client's key.
    QByteArray connack(const ConnectPacket& connect, std::uint8_t reasonCode = 1,
                       const std::string& salt = "0123456789abcdefXYZ");
    QByteArray recv(RecvPacket packet);
    QByteArray sendack(std::uint32_t clientSeq, std::uint64_t messageID = 1,
                       std::uint32_t messageSeq = 1, std::uint8_t reasonCode = 1);
    QByteArray disconnect(std::uint8_t reasonCode, const std::string& reason = "kick");
    QByteArray suback(const std::string& channelID, std::uint8_t channelType, std::uint8_t action,
                      std::uint8_t reasonCode = 1);
    static QByteArray pong();

    // The plain JSON payload of a SEND read on this side (msgKey checked).
    std::optional<QByteArray> openSend(const SendPacket& send);

    SecurityManager security;
    PacketCodec codec{CodecSide::Server, &security};
};

// A RECV of a text message.
RecvPacket textRecv(const QString& text, const QString& from, const Channel& channel,
                    std::uint64_t messageID = 1000, std::uint32_t messageSeq = 1);

// Short intervals so nothing waits for the real ones.
SDKConfig testConfig(FakeSocketHub& hub, const QString& uid = QStringLiteral("me"));

// A core wired to fake sockets, with helpers to bring a connection up.
class CoreHarness {
public:
    explicit CoreHarness(const std::function<void(SDKConfig&)>& tweak = {});
    ~CoreHarness();

    // connect(), the socket opens and the server accepts the CONNECT.
    FakeSocket* connectAndAccept();
    // Opens the last socket and answers its CONNECT.
    FakeSocket* acceptLast(std::uint8_t reasonCode = 1);
    // The packets the client wrote on a socket, from write index `from` on.
    std::vector<PacketPtr> written(FakeSocket* socket, int from = 0);

    FakeSocketHub hub;
    ServerPeer server;
    std::unique_ptr<ZelSDK> sdk;
};

// Records the zel.sdk log lines written while it lives.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const QStringList& lines() const { return m_lines; }
    bool contains(const QString& text) const;
    int count(const QString& text) const;

private:
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& message);
    static LogCapture* s_active;
    QtMessageHandler m_previous = nullptr;
    QStringList m_lines;
};

// Processes events until the predicate holds or the time is up.
bool waitUntil(const std::function<bool()>& predicate, int timeoutMs = 3000);

} // namespace zel::test
