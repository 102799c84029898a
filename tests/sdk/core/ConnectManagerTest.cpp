// The connection manager over fake sockets: handshake, status sequences,
// heartbeat, reconnects and the address callback.
#include "sdk/connect/ConnectManager.h"
#include "CoreTestSupport.h"
#include "sdk/chat/ChatManager.h"
#include "sdk/proto/ConnackPacket.h"
#include "sdk/proto/ConnectPacket.h"
#include "sdk/proto/PingPacket.h"
#include "sdk/proto/SendPacket.h"
#include "sdk/security/SecurityManager.h"
#include <QDateTime>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace zel;
using namespace zel::test;

namespace {

using StatusEvent = std::pair<ConnectStatus, int>;

// Fixture that builds a fresh harness per test and records every status and delay callback in
// arrival order, so tests can compare exact event sequences rather than only the final state.
class ConnectManagerTest : public ::testing::Test {
protected:
    // Must run first in each test. The tweak edits the config before the SDK exists, e.g.
    // heartbeatInterval 10 instead of testConfig's 60000 so PINGs fire within a waitUntil. The
    // listeners are added before any connect(), so both vectors start empty.
    void build(const std::function<void(SDKConfig&)>& tweak = {}) {
        core = std::make_unique<CoreHarness>(tweak);
        manager().addConnectStatusListener(
                [this](ConnectStatus status, int code) { statuses.emplace_back(status, code); });
        manager().addConnectDelayListener([this](qint64 delay) { delays.push_back(delay); });
    }
    ConnectManager& manager() { return core->sdk->connectManager(); }
    // Decodes every write on the socket from its first one and counts only the PING packets among
    // them.
    int pingsWritten(FakeSocket* socket) {
        int pings = 0;
        for (const PacketPtr& p : core->written(socket)) {
            pings += p->as<PingPacket>() ? 1 : 0;
        }
        return pings;
    }

    std::unique_ptr<CoreHarness> core;
    // Each entry is a status with its code, e.g. {Connected, 1} after a successful connack.
    std::vector<StatusEvent> statuses;
    // Values reported by the delay listener; the heartbeat tests read how many there were and
    // whether any equals pingTimeoutDelay.
    std::vector<qint64> delays;
};

// connect() creates the socket at once with the configured address, but the CONNECT is written
// only after the socket opens, and the session exists only after the connack.
TEST_F(ConnectManagerTest, HandshakeSendsConnectAndDerivesTheSession) {
    build();
    LogCapture log;
    manager().connect();
    FakeSocket* socket = core->hub.last();
    ASSERT_NE(socket, nullptr);
    EXPECT_EQ(socket->url, "ws://fake.invalid/im");
    EXPECT_EQ(manager().status(), ConnectStatus::Connecting);
    EXPECT_TRUE(statuses.empty()) << "Connecting is never announced";

    // Opening fires the open handler, which must make the manager write exactly one packet, the
    // CONNECT.
    socket->accept();
    const std::vector<PacketPtr> packets = core->written(socket);
    ASSERT_EQ(packets.size(), 1u);
    const auto* connect = packets[0]->as<ConnectPacket>();
    ASSERT_NE(connect, nullptr);
    EXPECT_EQ(connect->version, 2);
    EXPECT_EQ(connect->deviceFlag, 1);
    // The device ID must be 32 lowercase hex characters followed by a single W.
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}W$")
                        .match(QString::fromStdString(connect->deviceID))
                        .hasMatch())
            << connect->deviceID;
    EXPECT_EQ(connect->uid, "me");
    EXPECT_EQ(connect->token, "token-of-me");
    EXPECT_EQ(connect->clientKey.size(), 44u);
    // The client timestamp must fall within the minute before now.
    const auto now = static_cast<std::uint64_t>(QDateTime::currentMSecsSinceEpoch());
    EXPECT_LE(connect->clientTimestamp, now);
    EXPECT_GT(connect->clientTimestamp + 60000, now);

    // ServerPeer derives its own session from the client's key and salt; the AES key comparison
    // below passes only if the client derived the same one from the server key.
    socket->deliver(core->server.connack(*connect));
    EXPECT_EQ(manager().status(), ConnectStatus::Connected);
    EXPECT_EQ(statuses, (std::vector<StatusEvent>{{ConnectStatus::Connected, 1}}));
    EXPECT_TRUE(manager().heartbeatActive());
    EXPECT_EQ(core->sdk->securityManager().aesKey(), core->server.security.aesKey());
    EXPECT_EQ(core->sdk->securityManager().aesIV(), "0123456789abcdef");
    EXPECT_TRUE(log.contains("onopen..."));
    EXPECT_TRUE(log.contains("连接成功！"));
    // No captured log line may contain the token, not even as part of a longer line.
    for (const QString& line : log.lines()) {
        EXPECT_FALSE(line.contains("token-of-me")) << "token logged: " << line.toStdString();
    }
}

// acceptLast(2) answers with a refusal: the status becomes ConnectFail with code 2, the later
// close adds Disconnect 0, and no second socket is made.
TEST_F(ConnectManagerTest, RefusalThenCloseDoesNotReconnect) {
    build();
    LogCapture log;
    manager().connect();
    FakeSocket* socket = core->acceptLast(2);
    EXPECT_EQ(manager().status(), ConnectStatus::ConnectFail);
    EXPECT_FALSE(manager().needReconnect());
    EXPECT_FALSE(core->sdk->securityManager().hasSession()) << "no key from a refusal";
    EXPECT_TRUE(log.contains("连接失败！错误-> 2"));

    socket->drop();
    EXPECT_EQ(statuses, (std::vector<StatusEvent>{{ConnectStatus::ConnectFail, 2},
                                                  {ConnectStatus::Disconnect, 0}}));
    EXPECT_FALSE(manager().lockReconnect()) << "no reconnect scheduled";
    EXPECT_EQ(core->hub.created(), 1);
}

// After a kick the close adds Disconnect but schedules nothing, and the heartbeat timing out later
// still opens no new socket.
TEST_F(ConnectManagerTest, KickThenCloseDoesNotReconnect) {
    build([](SDKConfig& c) { c.heartbeatInterval = 10; });
    LogCapture log;
    FakeSocket* socket = core->connectAndAccept();
    socket->deliver(core->server.disconnect(12, "other device"));
    EXPECT_TRUE(log.contains("连接被踢-> reasonCode: 12 reason: other device"));
    EXPECT_EQ(manager().status(), ConnectStatus::ConnectKick);
    socket->drop();
    EXPECT_EQ(statuses, (std::vector<StatusEvent>{{ConnectStatus::Connected, 1},
                                                  {ConnectStatus::ConnectKick, 12},
                                                  {ConnectStatus::Disconnect, 0}}));
    EXPECT_FALSE(manager().lockReconnect());

    // The heartbeat keeps ticking into the void; when it gives up, a kicked
    // session stays closed.
    ASSERT_TRUE(waitUntil([&] { return !delays.empty(); }));
    // The delay listener reports pingTimeoutDelay when the heartbeat gives up.
    EXPECT_EQ(delays.back(), ConnectManager::pingTimeoutDelay);
    EXPECT_FALSE(manager().heartbeatActive());
    EXPECT_EQ(core->hub.created(), 1);
    EXPECT_EQ(manager().status(), ConnectStatus::Disconnect);
}

// With a 10 ms heartbeat and no PONGs, four PINGs go out on the first socket before the client
// closes it itself and opens a second one without any status report.
TEST_F(ConnectManagerTest, UnansweredPingsDropAndReconnectAtOnce) {
    build([](SDKConfig& c) { c.heartbeatInterval = 10; });
    LogCapture log;
    FakeSocket* first = core->connectAndAccept();
    ASSERT_TRUE(waitUntil([&] { return core->hub.created() == 2; }));

    // The give-up is reported once on the delay listener, with the value shown.
    EXPECT_EQ(delays, std::vector<qint64>{9999});
    EXPECT_EQ(pingsWritten(first), 4);
    EXPECT_TRUE(first->closedByClient);
    EXPECT_EQ(log.count("ping没有响应，断开连接。"), 1);
    EXPECT_TRUE(log.contains("第2次，尝试ping。"));
    EXPECT_TRUE(log.contains("第3次，尝试ping。"));
    // Not told: the drop is silent and Connecting is never announced.
    EXPECT_EQ(statuses, (std::vector<StatusEvent>{{ConnectStatus::Connected, 1}}));
    EXPECT_EQ(manager().status(), ConnectStatus::Connecting);

    // The replacement socket must start a fresh handshake once it is opened.
    FakeSocket* second = core->hub.last();
    second->accept();
    const std::vector<PacketPtr> packets = core->written(second);
    ASSERT_FALSE(packets.empty());
    EXPECT_NE(packets[0]->as<ConnectPacket>(), nullptr) << "a new CONNECT on the new socket";
}

// With a 40 ms interval a PONG is delivered after two unanswered PINGs; the count drops to 0 and
// the reported delay lies between 0 and pingTimeoutDelay.
TEST_F(ConnectManagerTest, PongResetsTheUnansweredCount) {
    build([](SDKConfig& c) { c.heartbeatInterval = 40; });
    FakeSocket* socket = core->connectAndAccept();
    ASSERT_TRUE(waitUntil([&] { return manager().pingRetryCount() >= 2; }));
    socket->deliver(ServerPeer::pong());
    EXPECT_EQ(manager().pingRetryCount(), 0);
    ASSERT_EQ(delays.size(), 1u);
    EXPECT_GE(delays[0], 0);
    EXPECT_LT(delays[0], ConnectManager::pingTimeoutDelay);

    // The next series starts again from one: without the reset this PING
    // would have been the fourth unanswered one.
    ASSERT_TRUE(waitUntil([&] { return manager().pingRetryCount() >= 2; }));
    socket->deliver(ServerPeer::pong());
    EXPECT_EQ(manager().status(), ConnectStatus::Connected);
    EXPECT_EQ(core->hub.created(), 1);
    // One delay report per PONG and none equal to the timeout value: the connection never gave up
    // and no socket was replaced.
    EXPECT_EQ(delays.size(), 2u);
    EXPECT_EQ(std::count(delays.begin(), delays.end(), ConnectManager::pingTimeoutDelay), 0);
}

// A close and an error on the same socket yield one Disconnect status and a single reconnect;
// lockReconnect is true while it is pending and false once the new socket exists.
TEST_F(ConnectManagerTest, CloseFollowedByErrorSchedulesOneReconnect) {
    build();
    LogCapture log;
    FakeSocket* socket = core->connectAndAccept();
    socket->drop();
    socket->fail();
    EXPECT_EQ(statuses, (std::vector<StatusEvent>{{ConnectStatus::Connected, 1},
                                                  {ConnectStatus::Disconnect, 0}}));
    EXPECT_TRUE(log.contains("连接关闭！"));
    EXPECT_TRUE(log.contains("连接出错！"));
    EXPECT_EQ(log.count("开始重连"), 1);
    EXPECT_TRUE(manager().lockReconnect());

    ASSERT_TRUE(waitUntil([&] { return core->hub.created() == 2; }));
    EXPECT_FALSE(manager().lockReconnect()) << "no second reconnect pending";
    EXPECT_EQ(manager().status(), ConnectStatus::Connecting);

    core->acceptLast();
    EXPECT_EQ(statuses.back(), StatusEvent(ConnectStatus::Connected, 1));
}

// Each failed attempt reports Disconnect 0 and leads to another attempt after reconnectDelay, 30
// ms in testConfig, until the third socket is accepted.
TEST_F(ConnectManagerTest, FailedAttemptsRepeatUntilOneSucceeds) {
    build();
    manager().connect();
    core->hub.last()->fail();
    ASSERT_TRUE(waitUntil([&] { return core->hub.created() == 2; }));
    core->hub.last()->fail();
    ASSERT_TRUE(waitUntil([&] { return core->hub.created() == 3; }));
    core->acceptLast();
    EXPECT_EQ(statuses, (std::vector<StatusEvent>{{ConnectStatus::Disconnect, 0},
                                                  {ConnectStatus::Disconnect, 0},
                                                  {ConnectStatus::Connected, 1}}));
}

// A second connect() while the first is still Connecting only logs once and creates no socket.
TEST_F(ConnectManagerTest, ConnectWhileConnectingOpensNothing) {
    build();
    LogCapture log;
    manager().connect();
    manager().connect();
    EXPECT_EQ(core->hub.created(), 1);
    EXPECT_EQ(log.count("已在连接中，不再进行连接."), 1);
}

// disconnect() closes the socket from the client side, stops the heartbeat and sets Disconnect
// without a status callback.
TEST_F(ConnectManagerTest, DisconnectClosesQuietlyAndNothingReopens) {
    build();
    LogCapture log;
    FakeSocket* socket = core->connectAndAccept();
    manager().disconnect();
    EXPECT_TRUE(log.contains("断开不再重连"));
    EXPECT_TRUE(socket->closedByClient);
    EXPECT_EQ(manager().status(), ConnectStatus::Disconnect);
    EXPECT_FALSE(manager().heartbeatActive());
    // The server's close of that socket no longer reaches the manager.
    socket->drop();
    EXPECT_EQ(statuses, (std::vector<StatusEvent>{{ConnectStatus::Connected, 1}}));
    EXPECT_FALSE(manager().lockReconnect());
    EXPECT_EQ(core->hub.created(), 1);
}

// A packet the client cannot decode is logged, schedules a reconnect and closes the old socket
// from the client side; the next socket connects normally.
TEST_F(ConnectManagerTest, MalformedPacketCostsTheConnection) {
    build();
    LogCapture log;
    FakeSocket* socket = core->connectAndAccept();
    // A SEND is never sent to a client: there is no decoder for it.
    socket->deliver(QByteArray::fromHex("3003000000"));
    EXPECT_TRUE(log.contains("解码数据异常---->"));
    EXPECT_TRUE(manager().lockReconnect());
    ASSERT_TRUE(waitUntil([&] { return core->hub.created() == 2; }));
    EXPECT_TRUE(socket->closedByClient);
    core->acceptLast();
    EXPECT_EQ(manager().status(), ConnectStatus::Connected);
}

// A connack with reason 1 but a 31-byte server key, one byte short of an X25519 key, must not
// reach Connected, start the heartbeat or announce anything, and the client retries on a new
// socket.
TEST_F(ConnectManagerTest, BadServerKeyDuringHandshakeRetriesCleanly) {
    build();
    manager().connect();
    FakeSocket* socket = core->hub.last();
    socket->accept();
    ConnackPacket bad;
    bad.reasonCode = 1;
    bad.serverKey = SecurityManager::base64Encode(QByteArray(31, 'k')).toStdString();
    bad.salt = "salt";
    socket->deliver(core->server.codec.encode(bad));
    EXPECT_NE(manager().status(), ConnectStatus::Connected);
    EXPECT_FALSE(manager().heartbeatActive());
    EXPECT_TRUE(statuses.empty());

    ASSERT_TRUE(waitUntil([&] { return core->hub.created() == 2; }));
    core->acceptLast();
    EXPECT_EQ(statuses, (std::vector<StatusEvent>{{ConnectStatus::Connected, 1}}));
}

// When connectAddrCallback is set, connect() hands it a continuation and opens no socket until the
// continuation is called with an address; only the first call opens one.
TEST_F(ConnectManagerTest, AddressComesFromTheCallback) {
    std::vector<std::function<void(const QString&)>> pending;
    build([&](SDKConfig& c) {
        c.provider.connectAddrCallback = [&](std::function<void(const QString&)> next) {
            pending.push_back(std::move(next));
        };
    });
    manager().connect();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(core->hub.created(), 0) << "no address yet, no socket";

    pending[0]("ws://from-callback/im");
    ASSERT_EQ(core->hub.created(), 1);
    EXPECT_EQ(core->hub.last()->url, "ws://from-callback/im");
    // A second call of the same continuation opens nothing more.
    pending[0]("ws://again/im");
    EXPECT_EQ(core->hub.created(), 1);
}

// While no address has arrived, nothing is scheduled; an answer given after disconnect() is
// ignored and each new connect() calls the callback again, making two calls here.
TEST_F(ConnectManagerTest, NoAddressMeansNoAttemptAndNoRetry) {
    int calls = 0;
    std::function<void(const QString&)> late;
    build([&](SDKConfig& c) {
        c.provider.connectAddrCallback = [&](std::function<void(const QString&)> next) {
            ++calls;
            late = std::move(next);
        };
    });
    manager().connect();
    EXPECT_EQ(core->hub.created(), 0);
    EXPECT_FALSE(manager().lockReconnect());
    // An answer arriving after disconnect() opens nothing.
    manager().disconnect();
    late("ws://late/im");
    EXPECT_EQ(core->hub.created(), 0);
    // Only a new connect() asks again.
    manager().connect();
    EXPECT_EQ(calls, 2);
}

TEST_F(ConnectManagerTest, BytesForAClosedSocketAreDroppedWithALogLine) {
    // A 60 s reconnect delay keeps any replacement socket from appearing during the test.
    build([](SDKConfig& c) { c.reconnectDelay = 60000; });
    LogCapture log;
    FakeSocket* socket = core->connectAndAccept();
    socket->drop();
    // Write count taken before the subscribe, to show that nothing more reaches the dropped
    // socket.
    const int writes = int(socket->writes.size());
    core->sdk->onSubscribe(QStringLiteral("feed"), {});
    EXPECT_TRUE(log.contains("ws尚未连接，无法发送消息:  3"));
    EXPECT_EQ(socket->writes.size(), writes);
}

// A listener removed by its token gets no events, while the fixture's listener still sees the one
// Connected event.
TEST_F(ConnectManagerTest, RemovedListenerHearsNothing) {
    build();
    std::vector<StatusEvent> removedHeard;
    const ListenerToken token = manager().addConnectStatusListener(
            [&](ConnectStatus status, int code) { removedHeard.emplace_back(status, code); });
    manager().removeConnectStatusListener(token);
    core->connectAndAccept();
    EXPECT_TRUE(removedHeard.empty());
    EXPECT_EQ(statuses.size(), 1u);
}

} // namespace
