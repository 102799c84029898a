// The facade: sessions, registry, factories, several cores in one process and
// clean teardown.
#include "CoreTestSupport.h"
#include "sdk/chat/ChatManager.h"
#include "sdk/connect/ConnectManager.h"
#include "sdk/managers/ChannelManager.h"
#include "sdk/managers/ConversationManager.h"
#include "sdk/managers/MessageTask.h"
#include "sdk/managers/TaskManager.h"
#include "sdk/model/MessageImage.h"
#include "sdk/model/MessageText.h"
#include "sdk/proto/ConnectPacket.h"
#include <QTest>
#include <gtest/gtest.h>

using namespace zel;
using namespace zel::test;

namespace {

// A Result holding a value is true and has an empty error. valueOr falls back only when the Result
// failed. map transforms a value but passes a failure through unchanged. A default-made
// Result<void> is a success.
TEST(ResultTest, CarriesValueOrFailure) {
    const Result<int> ok = 4;
    const Result<int> failed = Failure{"no network"};
    EXPECT_TRUE(ok);
    EXPECT_EQ(*ok, 4);
    EXPECT_TRUE(ok.error().isEmpty());
    EXPECT_FALSE(failed);
    EXPECT_EQ(failed.error(), "no network");
    EXPECT_EQ(failed.valueOr(7), 7);
    EXPECT_EQ(ok.map([](int v) { return QString::number(v * 2); }).value(), "8");
    EXPECT_EQ(failed.map([](int v) { return v * 2; }).error(), "no network");
    const Result<void> done;
    const Result<void> refused = Result<void>::failure("refused");
    EXPECT_TRUE(done);
    EXPECT_EQ(refused.error(), "refused");
}

// The completion is tied to owner. Once owner is destroyed, a call is dropped, so only the first 2
// is added.
TEST(ResultTest, GuardedCompletionIsDroppedOnceItsOwnerIsGone) {
    int calls = 0;
    auto owner = std::make_unique<QObject>();
    Completion<int> done = guarded<int>(owner.get(), [&](Result<int> r) { calls += *r; });
    done(2);
    owner.reset();
    done(5);
    EXPECT_EQ(calls, 2);
}

TEST(ZelSDKTest, SharedIsTheCurrentSessionsCore) {
    FakeSocketHub hub;
    auto first = std::make_unique<ZelSDK>(testConfig(hub));
    // shared() returns whatever setShared last installed, and stays stable between calls.
    ZelSDK::setShared(first.get());
    EXPECT_EQ(ZelSDK::shared(), first.get());
    EXPECT_EQ(ZelSDK::shared(), ZelSDK::shared());
    // A new session replaces the old one; the old one leaves no dangling pointer.
    auto second = std::make_unique<ZelSDK>(testConfig(hub));
    ZelSDK::setShared(second.get());
    first.reset();
    EXPECT_EQ(ZelSDK::shared(), second.get());
    // Destroying the core that is currently shared resets shared to null. Destroying a replaced
    // core leaves it alone.
    second.reset();
    EXPECT_EQ(ZelSDK::shared(), nullptr);
}

TEST(ZelSDKTest, DefaultsOfTheConfiguration) {
    const SDKConfig config;
    EXPECT_TRUE(config.addr.isEmpty());
    EXPECT_TRUE(config.uid.isEmpty());
    EXPECT_TRUE(config.token.isEmpty());
    // Expected values of a default-made SDKConfig, including a client-side codec and no upload
    // task for a message.
    EXPECT_EQ(config.protoVersion, 2);
    EXPECT_EQ(config.deviceFlag, 1);
    ASSERT_NE(config.proto, nullptr);
    EXPECT_EQ(config.proto->side(), CodecSide::Client);
    EXPECT_EQ(config.heartbeatInterval, 60000);
    EXPECT_EQ(config.reconnectDelay, 3000);
    EXPECT_EQ(config.receiptFlushInterval, 2000);
    EXPECT_EQ(config.sendFrequency, 100);
    EXPECT_EQ(config.sendCountOfEach, 5);
    EXPECT_EQ(config.sdkVersion, "1.2.7");
    EXPECT_FALSE(config.debug);
    EXPECT_FALSE(config.platform);
    EXPECT_EQ(config.provider.messageUploadTask(ZelSDK::newMessage()), nullptr);
}

TEST(ZelSDKTest, SystemMessageRange) {
    // Boundary cases on each side of both ends: 1000 to 2000 counts as system, while 999, 2001 and
    // 99 do not.
    const std::vector<std::pair<int, bool>> cases = {{999, false}, {1000, true},  {1500, true},
                                                     {2000, true}, {2001, false}, {99, false}};
    for (const auto& [type, expected] : cases) {
        EXPECT_EQ(ZelSDK::isSystemMessage(type), expected) << type;
    }
}

TEST(ZelSDKTest, FactoriesMakeFreshObjects) {
    EXPECT_EQ(ZelSDK::newMessageText("hi")->text, "hi");
    EXPECT_EQ(ZelSDK::newChannel("g1", 2).getChannelKey(), "g1-2");
    // Each call makes a new object, so two messages are never the same pointer.
    EXPECT_NE(ZelSDK::newMessage(), ZelSDK::newMessage());
    EXPECT_NE(ZelSDK::newChannelInfo(), nullptr);
    EXPECT_FALSE(ZelSDK::newMediaMessageContent()->hasFile());
    EXPECT_EQ(ZelSDK::newMessageContent()->contentType(), 0);
}

// An unchanged subclass, used only to tell by dynamic_cast which factory made a content.
class AppImage : public MessageImage {};

TEST(ZelSDKTest, RegisteringImageAgainReplacesItForLaterDecodes) {
    CoreHarness core;
    // By default, type 2 decodes to a MessageImage that is not an AppImage.
    EXPECT_NE(dynamic_cast<MessageImage*>(core.sdk->getMessageContent(2).get()), nullptr);
    EXPECT_EQ(dynamic_cast<AppImage*>(core.sdk->getMessageContent(2).get()), nullptr);
    core.sdk->registerContent(2, [](int) { return std::make_shared<AppImage>(); });

    std::vector<MessagePtr> received;
    core.sdk->chatManager().addMessageListener([&](const MessagePtr& m) { received.push_back(m); });
    FakeSocket* socket = core.connectAndAccept();
    // The text is empty because the payload is replaced with image JSON whose type is 2.
    RecvPacket recv = textRecv("", "u2", Channel("u2", 1), 9, 9);
    recv.payload = R"({"url":"https://x/y.png","width":3,"height":4,"type":2})";
    socket->deliver(core.server.recv(recv));
    ASSERT_EQ(received.size(), 1u);
    // The image came from the newly registered factory and read the url from the payload into
    // remoteUrl.
    auto* image = dynamic_cast<AppImage*>(received[0]->content.get());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->remoteUrl, "https://x/y.png");
}

TEST(ZelSDKTest, TwoCoresInOneProcessKeepApart) {
    // Each harness has its own hub, server and core.
    CoreHarness alice([](SDKConfig& c) { c.uid = "alice"; });
    CoreHarness bob([](SDKConfig& c) { c.uid = "bob"; });
    int aliceHeard = 0;
    int bobHeard = 0;
    alice.sdk->chatManager().addMessageListener([&](const MessagePtr&) { ++aliceHeard; });
    bob.sdk->chatManager().addMessageListener([&](const MessagePtr&) { ++bobHeard; });

    FakeSocket* aliceSocket = alice.connectAndAccept();
    EXPECT_TRUE(alice.sdk->connectManager().connected());
    EXPECT_FALSE(bob.sdk->connectManager().connected());
    // Only alice connected. Bob's hub made no socket, and the two cores derived different AES
    // keys.
    EXPECT_EQ(bob.hub.created(), 0);
    EXPECT_NE(alice.sdk->securityManager().aesKey(), bob.sdk->securityManager().aesKey());

    aliceSocket->deliver(alice.server.recv(textRecv("hi", "bob", Channel("bob", 1))));
    // Bob's own send reaches bob's message listener without any connection, so each core hears
    // exactly one message.
    bob.sdk->chatManager().send(ZelSDK::newMessageText("own"), Channel("alice", 1));
    EXPECT_EQ(aliceHeard, 1);
    EXPECT_EQ(bobHeard, 1);
    // clientSeq counters are separate: alice sent nothing, bob sent one.
    EXPECT_EQ(alice.sdk->chatManager().clientSeq(), 0);
    EXPECT_EQ(bob.sdk->chatManager().clientSeq(), 1);
    EXPECT_EQ(alice.sdk->conversationManager().conversations().size(), 1);
    EXPECT_EQ(bob.sdk->conversationManager().conversations().size(), 1);
}

TEST(ZelSDKTest, TeardownStopsEverythingAndDropsLateResults) {
    FakeSocketHub hub;
    Completion<ChannelInfoPtr> lateInfo;
    std::function<void(const QString&)> lateAddr;
    int heard = 0;
    {
        SDKConfig config = testConfig(hub);
        // 5 ms intervals make the heartbeat and receipt timers fire often, so any left running
        // after teardown would show up within the 30 ms wait.
        config.heartbeatInterval = 5;
        config.receiptFlushInterval = 5;
        config.provider.channelInfoCallback = [&](const Channel&, Completion<ChannelInfoPtr> d) {
            lateInfo = std::move(d);
        };
        ZelSDK sdk(std::move(config));
        sdk.channelManager().addListener([&](const ChannelInfoPtr&) { ++heard; });
        sdk.connectManager().addConnectStatusListener([&](ConnectStatus, int) { ++heard; });
        sdk.connect();
        ServerPeer server;
        FakeSocket* socket = hub.last();
        socket->accept();
        // The CONNECT is the first packet the client wrote. The CONNACK built from it completes
        // the connection and fires the status listener once.
        socket->deliver(server.connack(*server.decodeWrites(*socket)[0]->as<ConnectPacket>()));
        EXPECT_EQ(heard, 1);
        sdk.chatManager().send(ZelSDK::newMessageText("pending"), Channel("u2", 1));
        sdk.channelManager().fetchChannelInfo(Channel("g1", 2));
        // Dropping the socket fires the status listener a second time.
        socket->drop(); // a reconnect is now pending too
        EXPECT_EQ(heard, 2);
        sdk.config().provider.connectAddrCallback = [&](std::function<void(const QString&)> n) {
            lateAddr = std::move(n);
        };
    }
    // Leaving the scope destroyed the core, which closed and let go of its socket.
    EXPECT_FALSE(hub.last()->held()) << "the socket is let go with the core";
    EXPECT_TRUE(hub.last()->closedByClient);
    ASSERT_TRUE(lateInfo);
    auto info = ZelSDK::newChannelInfo();
    // The provider answers after the core is gone, and the answer must reach no listener.
    lateInfo(info);
    // Timers of the dead core would have fired several times by now.
    QTest::qWait(30);
    EXPECT_EQ(heard, 2);
    // No listener ran and no reconnect made a second socket.
    EXPECT_EQ(hub.created(), 1);
}

// Inherits MessageTask's constructors unchanged, so the test can make a task outside any core.
class ObservedTask : public MessageTask {
public:
    using MessageTask::MessageTask;
};

TEST(ZelSDKTest, TaskOutlivingItsCoreOnlyReachesItsOwnListeners) {
    // The task is made before the core and outlives it.
    auto task = std::make_shared<ObservedTask>(ZelSDK::newMessage());
    int appHeard = 0;
    task->addListener([&] { ++appHeard; });
    {
        CoreHarness core;
        int managerHeard = 0;
        core.sdk->taskManager().addListener([&](const TaskPtr&) { ++managerHeard; });
        core.sdk->taskManager().addTask(task);
        // While the core holds the task, an update reaches both the task's own listener and the
        // manager's.
        task->update();
        EXPECT_EQ(managerHeard, 1);
    }
    task->status = TaskStatus::success;
    // After the core is gone, an update reaches only the task's own listener, which has now heard
    // 2 updates in all.
    task->update();
    EXPECT_EQ(appHeard, 2);
}

} // namespace
