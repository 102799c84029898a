// The chat manager: batching, the sending map and its flush, uploads, the
// receive path and subscriptions.
#include "sdk/chat/ChatManager.h"
#include "CoreTestSupport.h"
#include "sdk/connect/ConnectManager.h"
#include "sdk/managers/ChannelManager.h"
#include "sdk/managers/ConversationManager.h"
#include "sdk/managers/MessageTask.h"
#include "sdk/managers/TaskManager.h"
#include "sdk/model/CMDContent.h"
#include "sdk/model/MessageImage.h"
#include "sdk/model/MessageText.h"
#include "sdk/proto/ConnectPacket.h"
#include "sdk/proto/RecvackPacket.h"
#include "sdk/proto/SendPacket.h"
#include "sdk/proto/SendackPacket.h"
#include "sdk/proto/SubPacket.h"
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace zel;
using namespace zel::test;

namespace {

// Every send and most received messages in these tests use this one-to-one peer "u2".
const Channel peer("u2", ChannelTypePerson);

// Shared, so the packets outlive the temporary list they were decoded into.
std::vector<std::shared_ptr<SendPacket>> sendsOf(const std::vector<PacketPtr>& packets) {
    std::vector<std::shared_ptr<SendPacket>> sends;
    for (const PacketPtr& p : packets) {
        // Packets that are not SENDs, such as CONNECT, RECVACK or SUB, are skipped, so a write
        // that mixes kinds yields only its SENDs, in wire order.
        if (p->as<SendPacket>()) {
            // static_pointer_cast shares ownership with the decoded packet, so the result outlives
            // the temporary vector.
            sends.push_back(std::static_pointer_cast<SendPacket>(p));
        }
    }
    return sends;
}

// This reduces a decoded write to the clientSeqs of its SENDs, in order, so whole batches can be
// compared with lists such as {1, 2, 3, 4, 5}.
std::vector<std::uint32_t> seqsOf(const std::vector<PacketPtr>& packets) {
    std::vector<std::uint32_t> seqs;
    for (const auto& s : sendsOf(packets)) {
        seqs.push_back(s->clientSeq);
    }
    return seqs;
}

class ChatManagerTest : public ::testing::Test {
protected:
    // Each test must call build before chat(), because core is null until then. tweak adjusts
    // SDKConfig before the harness builds the SDK, and the three listeners record everything
    // delivered.
    void build(const std::function<void(SDKConfig&)>& tweak = {}) {
        core = std::make_unique<CoreHarness>(tweak);
        chat().addMessageListener([this](const MessagePtr& m) { messages.push_back(m); });
        chat().addCMDListener([this](const MessagePtr& m) { commands.push_back(m); });
        chat().addMessageStatusListener([this](const SendackPacket& ack) {
            // messageID is stored as decimal text, so 64-bit IDs compare exactly as strings.
            acks.push_back({ack.clientSeq, QString::number(ack.messageID), ack.reasonCode});
        });
    }
    ChatManager& chat() { return core->sdk->chatManager(); }
    MessagePtr sendText(const QString& text) {
        return chat().send(ZelSDK::newMessageText(text), peer);
    }

    struct Ack {
        std::uint32_t clientSeq;
        QString messageID;
        int reasonCode;
        // Defaulted equality lets a whole vector of acks be compared in one EXPECT_EQ.
        bool operator==(const Ack&) const = default;
    };

    std::unique_ptr<CoreHarness> core;
    std::vector<MessagePtr> messages;
    std::vector<MessagePtr> commands;
    std::vector<Ack> acks;
};

// send announces the message to listeners synchronously and puts it in the sending map. The SEND
// itself leaves only at the next batch tick.
TEST_F(ChatManagerTest, OutgoingMessageIsMadeAndAnnouncedBeforeAnyWrite) {
    build();
    FakeSocket* socket = core->connectAndAccept();
    // Writes are counted from this point, which leaves out the CONNECT already written.
    const int before = int(socket->writes.size());
    Setting setting;
    setting.receiptEnabled = true;
    MessagePtr first = chat().send(ZelSDK::newMessageText("hello"), peer, setting);
    MessagePtr second = sendText("again");

    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], first);
    EXPECT_EQ(socket->writes.size(), before) << "nothing written before the batch";
    EXPECT_EQ(first->status, MessageStatus::Wait);
    // clientSeq starts at 1 and rises by one with each send.
    EXPECT_EQ(first->clientSeq, 1);
    EXPECT_EQ(second->clientSeq, 2);
    EXPECT_EQ(first->fromUID, "me");
    EXPECT_TRUE(first->header.reddot);
    EXPECT_TRUE(first->setting.receiptEnabled);
    // clientMsgNo must be 32 lowercase hex digits followed by '3', and each message gets its own.
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}3$").match(first->clientMsgNo).hasMatch())
            << first->clientMsgNo.toStdString();
    EXPECT_NE(first->clientMsgNo, second->clientMsgNo);
    // Both messages stay in the sending map until a SENDACK removes them.
    EXPECT_EQ(chat().sendingQueues().size(), 2u);

    ASSERT_TRUE(waitUntil([&] { return socket->writes.size() > before; }));
    const auto packets = core->written(socket, before);
    const auto sends = sendsOf(packets);
    ASSERT_EQ(sends.size(), 2u);
    EXPECT_EQ(sends[0]->clientMsgNo, first->clientMsgNo.toStdString());
    EXPECT_EQ(sends[0]->channelID, "u2");
    EXPECT_EQ(sends[0]->channelType, ChannelTypePerson);
    EXPECT_TRUE(sends[0]->reddot);
    EXPECT_FALSE(sends[0]->noPersist);
    EXPECT_EQ(sends[0]->setting.toUint8(), 0x80);
    const auto payload = core->server.openSend(*sends[0]);
    ASSERT_TRUE(payload) << "msgKey and encryption readable by the server";
    EXPECT_EQ(payload->toStdString(), R"({"content":"hello","type":1})");
}

// noPersist and reddot from SendOptions are copied into the SEND header.
TEST_F(ChatManagerTest, SendOptionsReachTheHeader) {
    build();
    FakeSocket* socket = core->connectAndAccept();
    const int before = int(socket->writes.size());
    SendOptions options;
    options.noPersist = true;
    options.reddot = false;
    MessagePtr message = chat().sendWithOptions(ZelSDK::newMessageText("quiet"), peer, options);
    ASSERT_TRUE(waitUntil([&] { return socket->writes.size() > before; }));
    const auto sends = sendsOf(core->written(socket, before));
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_TRUE(sends[0]->noPersist);
    EXPECT_FALSE(sends[0]->reddot);
    // The outgoing message itself always counts as a red-dot message.
    EXPECT_TRUE(message->header.reddot);
}

// With the default batch size, five SENDs leave per tick, so six sends need two ticks.
TEST_F(ChatManagerTest, SixSendsLeaveInTwoWritesOneBatchPeriodApart) {
    build([](SDKConfig& c) { c.sendFrequency = 40; });
    FakeSocket* socket = core->connectAndAccept();
    const int before = int(socket->writes.size());
    for (int i = 0; i < 6; ++i) {
        sendText(QString::number(i));
    }
    // One tick per configured period; what a tick leaves behind waits for the next.
    EXPECT_EQ(chat().sendTimerInterval(), 40);
    // The first write must carry five packets, while the sixth stays in the packet queue until the
    // next tick.
    ASSERT_TRUE(waitUntil([&] { return socket->writes.size() == before + 1; }));
    EXPECT_EQ(chat().sendPacketQueueSize(), 1u) << "the sixth waits for the next batch";
    ASSERT_TRUE(waitUntil([&] { return socket->writes.size() == before + 2; }));

    EXPECT_EQ(seqsOf(core->server.decode(socket->writes.at(before))),
              (std::vector<std::uint32_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(seqsOf(core->server.decode(socket->writes.at(before + 1))),
              (std::vector<std::uint32_t>{6}));
}

// sendCountOfEach is changed only after the SDK is built. Batches of 2, 2 and 1 show that the
// batch reads the config at every tick instead of copying it once.
TEST_F(ChatManagerTest, BatchSizeIsReadAtEveryTick) {
    build([](SDKConfig& c) { c.sendFrequency = 30; });
    FakeSocket* socket = core->connectAndAccept();
    const int before = int(socket->writes.size());
    core->sdk->config().sendCountOfEach = 2;
    for (int i = 0; i < 5; ++i) {
        sendText(QString::number(i));
    }
    // Five sends in batches of two take three writes.
    ASSERT_TRUE(waitUntil([&] { return socket->writes.size() == before + 3; }));
    std::vector<std::size_t> sizes;
    for (int i = before; i < socket->writes.size(); ++i) {
        sizes.push_back(core->server.decode(socket->writes.at(i)).size());
    }
    EXPECT_EQ(sizes, (std::vector<std::size_t>{2, 2, 1}));
}

// A message sent with no connection stays in Wait. The batch drains its packet queue but keeps the
// message in the sending map, and the flush after CONNACK sends it.
TEST_F(ChatManagerTest, SentWhileDisconnectedGoesOutWithTheFlushAfterConnack) {
    build();
    LogCapture log;
    MessagePtr message = sendText("offline");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(message->status, MessageStatus::Wait);
    // The batch runs without a socket; the packet stays in the map.
    ASSERT_TRUE(waitUntil([&] { return chat().sendPacketQueueSize() == 0; }));
    EXPECT_EQ(chat().sendingQueues().size(), 1u);

    FakeSocket* socket = core->connectAndAccept();
    // Both log lines come from the flush that follows the successful CONNACK, with a count of 1.
    EXPECT_TRUE(log.contains("flush 发送队列内的消息。数量 1"));
    EXPECT_TRUE(log.contains("重试消息---->"));
    const auto sends = sendsOf(core->written(socket));
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends[0]->clientMsgNo, message->clientMsgNo.toStdString());
    // No session existed when the message was made, so the SEND is encrypted only at flush time.
    ASSERT_TRUE(core->server.openSend(*sends[0])) << "encrypted with the new session";

    // With three arguments the listener sees reason code 1, and the largest 64-bit messageID
    // arrives as exact decimal text.
    socket->deliver(core->server.sendack(1, 18446744073709551615ull, 7));
    EXPECT_EQ(acks, (std::vector<Ack>{{1, "18446744073709551615", 1}}));
    // A successful SENDACK removes the message from the map.
    EXPECT_TRUE(chat().sendingQueues().empty());
}

// A sendFrequency of 10 makes several batch ticks fall in the window between CONNECT and CONNACK.
TEST_F(ChatManagerTest, NothingIsWrittenWithTheOldKeyDuringAHandshake) {
    build([](SDKConfig& c) { c.sendFrequency = 10; });
    FakeSocket* first = core->connectAndAccept();
    first->drop();
    // Dropping the socket makes the SDK reconnect through a new fake socket, the second one the
    // hub creates.
    ASSERT_TRUE(waitUntil([&] { return core->hub.created() == 2; }));
    FakeSocket* second = core->hub.last();
    second->accept(); // open, CONNECT written, no CONNACK yet
    const std::vector<PacketPtr> connect = core->written(second);
    ASSERT_EQ(connect.size(), 1u);
    MessagePtr message = sendText("during handshake");
    // The batch tick drains the queue while there is still no CONNACK, yet nothing besides the
    // CONNECT reaches the open socket; the message waits in the sending map.
    ASSERT_TRUE(waitUntil([&] { return chat().sendPacketQueueSize() == 0; }));
    EXPECT_EQ(second->writes.size(), 1) << "only the CONNECT";

    // The CONNACK sets up the new session and flushes the map, so the SEND goes out under the new
    // key.
    second->deliver(core->server.connack(*connect[0]->as<ConnectPacket>()));
    const auto sends = sendsOf(core->written(second));
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends[0]->clientMsgNo, message->clientMsgNo.toStdString());
    EXPECT_TRUE(core->server.openSend(*sends[0])) << "under the new session's key";
}

// Ten sends are made, then seqs 1 and 3 to 8 are deleted before any connection. Of 1 to 10 only 2,
// 9 and 10 remain, and the flush writes them in that ascending order.
TEST_F(ChatManagerTest, FlushResendsInAscendingClientSeq) {
    build();
    for (int i = 1; i <= 10; ++i) {
        sendText(QString::number(i));
    }
    for (int seq : {1, 3, 4, 5, 6, 7, 8}) {
        chat().deleteMessageFromSendingQueue(seq);
    }
    // Waiting for the disconnected batch to drain its queue ensures that the writes seen later
    // come only from the flush.
    ASSERT_TRUE(waitUntil([&] { return chat().sendPacketQueueSize() == 0; }));
    FakeSocket* socket = core->connectAndAccept();
    EXPECT_EQ(seqsOf(core->written(socket)), (std::vector<std::uint32_t>{2, 9, 10}));
}

// A batch period of 200 keeps the tick late enough that the CONNACK flush sends first, and the
// batch then sends the same packet again.
TEST_F(ChatManagerTest, PacketInBatchQueueDuringFlushGoesOutTwice) {
    build([](SDKConfig& c) { c.sendFrequency = 200; });
    FakeSocket* first = core->connectAndAccept();
    first->drop();
    // Sent while the reconnect is pending, then a CONNACK flushes it before
    // its batch tick.
    MessagePtr message = sendText("twice");
    ASSERT_TRUE(waitUntil([&] { return core->hub.created() == 2; }));
    FakeSocket* second = core->acceptLast();
    // The first write after accepting is the flush, and it carries seq 1.
    EXPECT_EQ(seqsOf(core->written(second)), (std::vector<std::uint32_t>{1}));
    // The batch tick then adds a second copy with the same clientMsgNo.
    ASSERT_TRUE(waitUntil([&] { return seqsOf(core->written(second)).size() == 2; }));
    const auto sends = sendsOf(core->written(second));
    EXPECT_EQ(sends[0]->clientMsgNo, sends[1]->clientMsgNo);

    second->deliver(core->server.sendack(1, 100, 1));
    second->deliver(core->server.sendack(1, 100, 1));
    // Duplicate SENDACKs are not filtered out.
    EXPECT_EQ(acks.size(), 2u) << "both acknowledgements reach the listeners";
}

// Seq 42 was never sent, yet the listener still receives it, with messageID "9" and reason code 11
// from the fourth argument.
TEST_F(ChatManagerTest, UnknownSendackStillReachesListeners) {
    build();
    FakeSocket* socket = core->connectAndAccept();
    socket->deliver(core->server.sendack(42, 9, 3, 11));
    EXPECT_EQ(acks, (std::vector<Ack>{{42, "9", 11}}));
}

// A SENDACK with reason code 4 still removes the message from the map, so no later flush sends it
// again.
TEST_F(ChatManagerTest, RefusedSendLeavesTheMapAndIsNotResent) {
    build();
    FakeSocket* socket = core->connectAndAccept();
    sendText("refused");
    socket->deliver(core->server.sendack(1, 0, 0, 4));
    EXPECT_TRUE(chat().sendingQueues().empty());
    ASSERT_EQ(acks.size(), 1u);
    EXPECT_EQ(acks[0].reasonCode, 4);
}

// An incoming RECV is decrypted and turned into a Message. It is passed to the conversation
// listener and the message listener, and answered with a RECVACK.
TEST_F(ChatManagerTest, ReceivedMessageIsAcknowledgedAndDispatched) {
    build();
    FakeSocket* socket = core->connectAndAccept();
    const int before = int(socket->writes.size());
    std::vector<RecentConversationPtr> touched;
    core->sdk->conversationManager().addConversationListener(
            [&](const RecentConversationPtr& c, ConversationAction) { touched.push_back(c); });

    // The largest 64-bit messageID checks that it becomes exact decimal text and comes back
    // unchanged in the RECVACK.
    RecvPacket recv = textRecv("hi", "u2", peer, 18446744073709551615ull, 77);
    recv.syncOnce = true;
    recv.noPersist = true;
    socket->deliver(core->server.recv(recv));

    ASSERT_EQ(messages.size(), 1u);
    const MessagePtr& message = messages[0];
    EXPECT_EQ(message->messageID, "18446744073709551615");
    EXPECT_EQ(message->messageSeq, 77);
    EXPECT_EQ(message->fromUID, "u2");
    EXPECT_EQ(message->status, MessageStatus::Normal);
    ASSERT_NE(std::dynamic_pointer_cast<MessageText>(message->content), nullptr);
    EXPECT_EQ(std::static_pointer_cast<MessageText>(message->content)->text, "hi");
    EXPECT_EQ(touched.size(), 1u) << "the conversation list heard first";

    const auto packets = core->written(socket, before);
    ASSERT_EQ(packets.size(), 1u);
    const auto* ack = packets[0]->as<RecvackPacket>();
    ASSERT_NE(ack, nullptr);
    // The RECVACK echoes the messageID, the messageSeq and the header flags of the RECV, and dup
    // stays false.
    EXPECT_EQ(ack->messageID, 18446744073709551615ull);
    EXPECT_EQ(ack->messageSeq, 77u);
    EXPECT_TRUE(ack->reddot);
    EXPECT_TRUE(ack->syncOnce);
    EXPECT_TRUE(ack->noPersist);
    EXPECT_FALSE(ack->dup);
}

// A payload that parses as a CMDContent goes only to command listeners and creates no
// conversation, but it is still acknowledged.
TEST_F(ChatManagerTest, CommandReachesOnlyCommandListeners) {
    build();
    FakeSocket* socket = core->connectAndAccept();
    const int before = int(socket->writes.size());
    RecvPacket recv = textRecv("", "system", peer, 5, 5);
    recv.payload = R"({"type":99,"cmd":"typing","param":{"uid":"u2"}})";
    socket->deliver(core->server.recv(recv));

    EXPECT_TRUE(messages.empty());
    ASSERT_EQ(commands.size(), 1u);
    // dynamic_cast yields null if the content is any other kind, which ASSERT_NE then reports.
    const auto* cmd = dynamic_cast<CMDContent*>(commands[0]->content.get());
    ASSERT_NE(cmd, nullptr);
    EXPECT_EQ(cmd->cmd, "typing");
    EXPECT_TRUE(core->sdk->conversationManager().conversations().isEmpty());
    EXPECT_EQ(core->written(socket, before).size(), 1u) << "acknowledged";
}

// Both frames reach the client over a working connection. Each must be dropped with no message, no
// RECVACK and no disconnect.
TEST_F(ChatManagerTest, TamperedOrUnreadableRecvIsDroppedWithoutAck) {
    build();
    FakeSocket* socket = core->connectAndAccept();
    const int before = int(socket->writes.size());
    LogCapture log;

    struct Case {
        const char* name;
        std::function<QByteArray()> bytes;
    };
    const std::vector<Case> cases = {
            {"timestamp changed after the msgKey",
             [&] {
                 QByteArray b = core->server.recv(textRecv("x", "u2", peer, 10, 10));
                 // The timestamp sits just before the payload: flip its low byte.
                 const QByteArray encrypted =
                         *core->server.security.encryption2(R"({"content":"x","type":1})");
                 // The server's encryption of the same JSON has the same length as the ciphertext
                 // that ends the frame. Counting back that many bytes plus one therefore lands on
                 // the byte just before the payload.
                 b[b.size() - encrypted.size() - 1] = char(b[b.size() - encrypted.size() - 1] ^ 1);
                 return b;
             }},
            {"payload not JSON",
             [&] {
                 RecvPacket r = textRecv("x", "u2", peer, 11, 11);
                 r.payload = "not json";
                 return core->server.recv(r);
             }},
    };
    for (const Case& c : cases) {
        socket->deliver(c.bytes());
        EXPECT_TRUE(messages.empty()) << c.name;
    }
    EXPECT_EQ(core->written(socket, before).size(), 0u) << "no RECVACK";
    // The log line from the msgKey check shows that the tampered frame was refused there.
    EXPECT_TRUE(log.contains("非法的消息，期望msgKey:"));
    EXPECT_EQ(core->sdk->connectManager().status(), ConnectStatus::Connected)
            << "the connection stays up";
}

// An upload that the test completes by hand.
class FakeUpload : public MessageTask {
public:
    using MessageTask::MessageTask;
    // start only records the call and marks the task as processing; nothing is uploaded until
    // succeed is called.
    void start() override {
        status = TaskStatus::processing;
        ++starts;
    }
    // succeed assumes the content is a MessageImage. It sets the remote URL, marks the task as
    // successful and calls update, and the upload test shows that this sends the SEND.
    void succeed(const QString& url) {
        static_cast<MessageImage&>(*message->content).setUrl(url);
        status = TaskStatus::success;
        update();
    }
    // Counting start calls lets a test tell whether listeners heard of the message before the
    // upload started.
    int starts = 0;
};

// With an upload callback, an image send creates a task keyed by clientMsgNo and starts it after
// the listeners hear of the message. The SEND is written only once the task succeeds.
TEST_F(ChatManagerTest, UploadSuccessSendsThePacketWithTheRemoteUrl) {
    std::shared_ptr<FakeUpload> task;
    build([&](SDKConfig& c) {
        // The provider callback captures task by reference, so the test holds the same FakeUpload
        // that the SDK registers.
        c.provider.messageUploadTaskCallback = [&](const MessagePtr& m) {
            task = std::make_shared<FakeUpload>(m);
            return task;
        };
    });
    FakeSocket* socket = core->connectAndAccept();
    const int before = int(socket->writes.size());
    int heardBeforeStart = -1;
    // This listener is added after build's own. It records starts as it stands when the message is
    // announced, or 0 if no task exists yet.
    chat().addMessageListener(
            [&](const MessagePtr&) { heardBeforeStart = task ? task->starts : 0; });

    MessagePtr message =
            chat().send(std::make_shared<MessageImage>("/tmp/local.png", 30, 20), peer);
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->id, message->clientMsgNo);
    EXPECT_EQ(heardBeforeStart, 0) << "listeners hear of it before the upload starts";
    EXPECT_EQ(task->starts, 1);
    EXPECT_EQ(core->sdk->taskManager().task(task->id), task);

    // Not in the batch, and a reconnect meanwhile does not send the local path.
    socket->drop();
    ASSERT_TRUE(waitUntil([&] { return core->hub.created() == 2; }));
    socket = core->acceptLast();
    EXPECT_TRUE(sendsOf(core->written(socket)).empty());
    // The old socket is also checked for writes after before, so no SEND left before the drop.
    EXPECT_TRUE(sendsOf(core->written(core->hub.socket(0), before)).empty());

    // succeed writes the SEND at once on the new socket, carrying the remote URL instead of the
    // local path.
    task->succeed("https://files.example/abc.png");
    const auto sends = sendsOf(core->written(socket));
    ASSERT_EQ(sends.size(), 1u) << "sent at once, outside the batch";
    const auto payload = core->server.openSend(*sends[0]);
    ASSERT_TRUE(payload);
    const Json object = Json::parse(payload->toStdString());
    EXPECT_EQ(object["url"], "https://files.example/abc.png");
    EXPECT_EQ(object["width"], 30);
    EXPECT_EQ(object["type"], 2);
}

// Without messageUploadTaskCallback the image is neither uploaded nor batched. It stays in the
// sending map until flushSendingQueue sends it.
TEST_F(ChatManagerTest, MediaWithoutUploadSourceWaitsForTheFlush) {
    build();
    LogCapture log;
    FakeSocket* socket = core->connectAndAccept();
    const int before = int(socket->writes.size());
    chat().send(std::make_shared<MessageImage>("/tmp/local.png", 1, 1), peer);
    // These log lines show that an upload was started and that no upload source is set.
    EXPECT_TRUE(log.contains("开始上传"));
    EXPECT_TRUE(log.contains("没有实现上传数据源"));
    EXPECT_EQ(chat().sendPacketQueueSize(), 0u);
    EXPECT_EQ(chat().sendingQueues().size(), 1u);
    EXPECT_TRUE(sendsOf(core->written(socket, before)).empty());
    chat().flushSendingQueue();
    EXPECT_EQ(sendsOf(core->written(socket, before)).size(), 1u);
}

// An image that already has a remote URL needs no upload and goes through the normal batch.
TEST_F(ChatManagerTest, MediaWithRemoteUrlGoesThroughTheBatch) {
    build();
    LogCapture log;
    FakeSocket* socket = core->connectAndAccept();
    const int before = int(socket->writes.size());
    auto image = std::make_shared<MessageImage>();
    image->setUrl("https://files.example/known.png");
    chat().send(image, peer);
    EXPECT_TRUE(log.contains("不需要上传 https://files.example/known.png"));
    ASSERT_TRUE(waitUntil([&] { return sendsOf(core->written(socket, before)).size() == 1; }));
}

// With no provider callbacks, both history calls complete at once with an error that names the
// missing callback.
TEST_F(ChatManagerTest, HistoryForwardsFailWithoutCallbacks) {
    build();
    std::optional<QString> messagesError;
    std::optional<QString> extrasError;
    chat().syncMessages(peer, {}, [&](Result<QList<MessagePtr>> r) { messagesError = r.error(); });
    chat().syncMessageExtras(peer, 3,
                             [&](Result<QList<MessageExtraPtr>> r) { extrasError = r.error(); });
    EXPECT_EQ(messagesError, "没有设置ZelSDK.shared().config.provider.syncMessagesCallback");
    EXPECT_EQ(extrasError, "没有设置ZelSDK.shared().config.provider.syncMessageExtraCallback");
}

// The provider callbacks receive the caller's options unchanged, and both results and failures
// come back through the caller's completion.
TEST_F(ChatManagerTest, HistoryForwardsPassArgumentsThrough) {
    SyncMessageOptions seen;
    std::int64_t seenVersion = -1;
    int seenLimit = -1;
    build([&](SDKConfig& c) {
        c.provider.syncMessagesCallback = [&](const Channel&, const SyncMessageOptions& o,
                                              Completion<QList<MessagePtr>> done) {
            seen = o;
            // done is called synchronously, so pages is already set when the checks below run.
            done(QList<MessagePtr>{ZelSDK::newMessage()});
        };
        c.provider.syncMessageExtraCallback = [&](const Channel&, std::int64_t version, int limit,
                                                  Completion<QList<MessageExtraPtr>> done) {
            seenVersion = version;
            seenLimit = limit;
            done(Failure{"server down"});
        };
    });
    SyncMessageOptions options;
    options.startMessageSeq = 40;
    options.limit = 30;
    options.pullMode = PullMode::Up;
    int pages = 0;
    chat().syncMessages(peer, options, [&](Result<QList<MessagePtr>> r) {
        ASSERT_TRUE(r);
        pages = int(r->size());
    });
    QString extrasError;
    chat().syncMessageExtras(peer, 12,
                             [&](Result<QList<MessageExtraPtr>> r) { extrasError = r.error(); });
    EXPECT_EQ(pages, 1);
    EXPECT_EQ(seen.startMessageSeq, 40);
    EXPECT_EQ(seen.pullMode, PullMode::Up);
    EXPECT_EQ(seenVersion, 12);
    // syncMessageExtras passes its second argument as the version, together with a limit of 100 of
    // its own.
    EXPECT_EQ(seenLimit, 100);
    EXPECT_EQ(extrasError, "server down");
}

// --- subscriptions ---

TEST(SubscribeTargetTest, ParsesIdAndParameters) {
    struct Case {
        QString target;
        QString channelID;
        std::string param;
    };
    // The channel ID is everything before the first '?'. Parameters split on '&' and a pair needs
    // an '=': "flag" is dropped, "b=" gives an empty value, "a=x=z" keeps only "x", and a second
    // '?' stays in the key as "b?c".
    const std::vector<Case> cases = {
            {"live", "live", "{}"},
            {"live?a=x&b=y", "live", R"({"a":"x","b":"y"})"},
            {"live?a=x=z&flag&b=", "live", R"({"a":"x","b":""})"},
            {"live?", "live", "{}"},
            {"a?b?c=d", "a", R"({"b?c":"d"})"},
    };
    for (const Case& c : cases) {
        const SubscribeTarget target = SubscribeTarget::parse(c.target);
        EXPECT_EQ(target.channel.channelID, c.channelID) << c.target.toStdString();
        EXPECT_EQ(target.channel.channelType, ChannelTypeSubscribe);
        EXPECT_EQ(target.options.param.dump(), c.param) << c.target.toStdString();
    }
    // Given a typed Channel, parse keeps its type and strips the parameters from the ID.
    const SubscribeTarget typed = SubscribeTarget::parse(Channel("g1?k=v", ChannelTypeGroup));
    EXPECT_EQ(typed.channel, Channel("g1", ChannelTypeGroup));
    EXPECT_EQ(typed.options.param.dump(), R"({"k":"v"})");
}

// onSubscribe writes a SUB with the parsed ID and parameters and reports the first SUBACK once. It
// then forwards RECVs for that channel, and a reconnect sends the SUB again.
TEST_F(ChatManagerTest, SubscriptionAnsweredDeliversAndIsResentAfterReconnect) {
    build();
    FakeSocket* socket = core->connectAndAccept();
    int before = int(socket->writes.size());
    LogCapture log;
    std::vector<std::pair<MessagePtr, int>> heard;
    core->sdk->onSubscribe(QStringLiteral("live1?mode=full"),
                           [&](const MessagePtr& m, int code) { heard.emplace_back(m, code); });
    EXPECT_TRUE(log.contains("onSubscribe--> 1"));
    EXPECT_TRUE(log.contains("sendSubscribe---->"));

    auto subs = core->written(socket, before);
    ASSERT_EQ(subs.size(), 1u);
    const auto* sub = subs[0]->as<SubPacket>();
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->channelID, "live1");
    EXPECT_EQ(sub->channelType, ChannelTypeSubscribe);
    // action 0 subscribes; the unsubscribe case below sees action 1.
    EXPECT_EQ(sub->action, 0);
    EXPECT_EQ(sub->param, R"({"mode":"full"})");
    EXPECT_TRUE(sub->clientMsgNo.empty());

    socket->deliver(core->server.suback("live1", ChannelTypeSubscribe, 0, 1));
    socket->deliver(core->server.suback("live1", ChannelTypeSubscribe, 0, 1));
    // A repeated SUBACK with the same action and code produces no second callback.
    ASSERT_EQ(heard.size(), 1u) << "one answer per state";
    // A SUBACK carries no message, so the callback receives null along with the code.
    EXPECT_EQ(heard[0].first, nullptr);
    EXPECT_EQ(heard[0].second, 1);

    socket->deliver(core->server.recv(textRecv("tick", "srv", Channel("live1", 7), 50, 1)));
    // A RECV for live2 is not passed to the live1 listener.
    socket->deliver(core->server.recv(textRecv("other", "srv", Channel("live2", 7), 51, 1)));
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[1].first->messageID, "50");

    // Every successful CONNACK sends the live subscriptions again.
    socket->drop();
    ASSERT_TRUE(waitUntil([&] { return core->hub.created() == 2; }));
    socket = core->acceptLast();
    bool resent = false;
    // This scans every packet that the new connection wrote for the resent SUB.
    for (const PacketPtr& p : core->written(socket)) {
        if (const auto* s = p->as<SubPacket>()) {
            resent = s->channelID == "live1" && s->param == R"({"mode":"full"})";
        }
    }
    EXPECT_TRUE(resent);
}

// onUnsubscribe writes a SUB with action 1 and no parameters. Its SUBACK answers the callback with
// the code and removes the subscriber context.
TEST_F(ChatManagerTest, UnsubscribeAnswerRemovesTheContext) {
    build();
    FakeSocket* socket = core->connectAndAccept();
    // An empty callback is passed, since only the answered subscription matters before
    // unsubscribing.
    core->sdk->onSubscribe(Channel("g9", ChannelTypeGroup), {});
    socket->deliver(core->server.suback("g9", ChannelTypeGroup, 0, 1));
    const int before = int(socket->writes.size());
    int answered = -1;
    core->sdk->onUnsubscribe(Channel("g9", ChannelTypeGroup), [&](int code) { answered = code; });
    const auto packets = core->written(socket, before);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0]->as<SubPacket>()->action, 1);
    EXPECT_EQ(packets[0]->as<SubPacket>()->param, "") << "no parameters when unsubscribing";

    socket->deliver(core->server.suback("g9", ChannelTypeGroup, 1, 1));
    EXPECT_EQ(answered, 1);
    EXPECT_TRUE(core->sdk->channelManager().subscriberContexts().isEmpty());
}

// A second onSubscribe for the same ID with other parameters sends a new SUB at once, even though
// the first is still unanswered. It then leaves a single context with a single listener state.
TEST_F(ChatManagerTest, ResubscribingWithNewParametersSendsThemAtOnce) {
    build();
    FakeSocket* socket = core->connectAndAccept();
    core->sdk->onSubscribe(QStringLiteral("feed?v=1"), {});
    const int before = int(socket->writes.size());
    // The first SUB is still unanswered.
    core->sdk->onSubscribe(QStringLiteral("feed?v=2"), {});
    const auto packets = core->written(socket, before);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0]->as<SubPacket>()->param, R"({"v":"2"})");
    EXPECT_EQ(core->sdk->channelManager().subscriberContexts().size(), 1);
    EXPECT_EQ(core->sdk->channelManager().subscriberContexts()[0].listenerStates.size(), 1);
}

} // namespace
