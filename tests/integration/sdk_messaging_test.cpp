// Two messaging cores against a real zelchat-server: messages both ways with
// acknowledgements, and a burst that survives a server restart.
#include "CoreTestSupport.h"
#include "ServerProcess.h"
#include "sdk/ZelSDK.h"
#include "sdk/chat/ChatManager.h"
#include "sdk/connect/ConnectManager.h"
#include "sdk/managers/ConversationManager.h"
#include "sdk/model/MessageText.h"
#include "sdk/proto/SendackPacket.h"
#include <QHash>
#include <QSet>
#include <gtest/gtest.h>
#include <map>

using namespace zel;
using zel::test::ServerProcess;
using zel::test::waitUntil;

namespace {

// One signed-in user's core, with what it heard.
class Client {
public:
    // The listeners below capture this, so a Client must stay at the address where it was
    // constructed.
    Client(const ServerProcess::Account& account, const QString& wsAddr,
           const std::function<void(SDKConfig&)>& tweak = {}) {
        SDKConfig config;
        config.uid = account.uid;
        config.token = account.token;
        config.addr = wsAddr;
        config.reconnectDelay = 200;
        // The tweak runs last, so it can override any default set above.
        if (tweak) {
            tweak(config);
        }
        sdk = std::make_unique<ZelSDK>(std::move(config));
        // Records every status with its code, and counts the Connected transitions that connect()
        // waits on.
        sdk->connectManager().addConnectStatusListener([this](ConnectStatus status, int code) {
            statuses.emplace_back(status, code);
            connects += status == ConnectStatus::Connected ? 1 : 0;
        });
        // Keeps a message only when send() with this user's uid is false. The tests rely on
        // received holding just the peer's messages.
        sdk->chatManager().addMessageListener([this](const MessagePtr& m) {
            if (!m->send(this->sdk->config().uid)) {
                received.push_back(m);
            }
        });
        // Appends rather than overwrites, so a repeated SENDACK for the same clientSeq becomes a
        // second entry, which the burst test counts.
        sdk->chatManager().addMessageStatusListener([this](const SendackPacket& ack) {
            acks[ack.clientSeq].push_back({QString::number(ack.messageID), ack.reasonCode});
        });
    }

    // Snapshots the counter first, so this returns true only for a Connected after this call,
    // within 15000.
    bool connect() {
        const int before = connects;
        sdk->connect();
        return waitUntil([&] { return connects > before; }, 15000);
    }

    MessagePtr sendText(const QString& text, const QString& to) {
        return sdk->chatManager().send(ZelSDK::newMessageText(text),
                                       Channel(to, ChannelTypePerson));
    }

    // The cast assumes every received content is a MessageText. These tests send only text.
    QStringList receivedTexts() const {
        QStringList texts;
        for (const MessagePtr& m : received) {
            texts << static_cast<const MessageText&>(*m->content).text;
        }
        return texts;
    }

    struct Ack {
        QString messageID;
        int reasonCode;
    };
    std::unique_ptr<ZelSDK> sdk;
    std::vector<std::pair<ConnectStatus, int>> statuses;
    std::vector<MessagePtr> received;
    // Ordered by clientSeq. size() is the number of distinct clientSeqs acknowledged so far.
    std::map<std::uint32_t, std::vector<Ack>> acks;
    int connects = 0;
};

// Alice sends three texts and Bob sends two before either side waits, so delivery and
// acknowledgement run while both directions are busy. Each check after that waits for its outcome.
TEST(SdkMessagingTest, TwoCoresExchangeMessagesBothWays) {
    ServerProcess server;
    ASSERT_TRUE(server.start()) << server.stderrText().toStdString();
    const auto aliceAccount = server.registerUser("alice");
    const auto bobAccount = server.registerUser("bob");
    ASSERT_TRUE(aliceAccount.ok() && bobAccount.ok());

    Client alice(aliceAccount, server.wsAddr());
    Client bob(bobAccount, server.wsAddr());
    ASSERT_TRUE(alice.connect());
    ASSERT_TRUE(bob.connect());

    // Keeps Alice's messages so that each one's clientSeq can be matched to its SENDACK. Index i
    // is also compared with Bob's i-th receive.
    std::vector<MessagePtr> sent;
    for (const char* text : {"hello bob", "are you there?", "你好"}) {
        sent.push_back(alice.sendText(text, bob.sdk->config().uid));
    }
    bob.sendText("hi alice", alice.sdk->config().uid);
    bob.sendText("yes", alice.sdk->config().uid);

    // Waits for exact counts in both directions at once. An extra or missing delivery on either
    // side keeps the condition false until the 15000 timeout.
    ASSERT_TRUE(waitUntil([&] { return bob.received.size() == 3 && alice.received.size() == 2; },
                          15000));
    EXPECT_EQ(bob.receivedTexts(), (QStringList{"hello bob", "are you there?", "你好"}));
    EXPECT_EQ(alice.receivedTexts(), (QStringList{"hi alice", "yes"}));
    // Uses waitUntil's default timeout. Acknowledgements can arrive after the peer has already
    // received the message, so this is waited for separately.
    ASSERT_TRUE(waitUntil([&] { return alice.acks.size() == 3 && bob.acks.size() == 2; }));

    // Pairing sent[i] with bob.received[i] assumes Bob heard Alice's texts in the order they were
    // sent. The receivedTexts check above has already asserted that order.
    for (std::size_t i = 0; i < sent.size(); ++i) {
        const auto& acks = alice.acks[std::uint32_t(sent[i]->clientSeq)];
        ASSERT_EQ(acks.size(), 1u);
        // Every accepted send in these tests is expected to be acknowledged with reason code 1.
        EXPECT_EQ(acks[0].reasonCode, 1);
        const MessagePtr& got = bob.received[i];
        EXPECT_EQ(got->clientMsgNo, sent[i]->clientMsgNo);
        EXPECT_EQ(got->messageID, acks[0].messageID) << "the id the sender was given";
        EXPECT_EQ(got->fromUID, alice.sdk->config().uid);
        EXPECT_EQ(got->channel, Channel(alice.sdk->config().uid, ChannelTypePerson));
        EXPECT_EQ(got->status, MessageStatus::Normal);
    }
    // messageSeq must grow with each later message the server delivers in the same conversation.
    EXPECT_GT(bob.received[1]->messageSeq, bob.received[0]->messageSeq);
    // Once every SENDACK is in, nothing should be left waiting in the sender's queues.
    EXPECT_TRUE(alice.sdk->chatManager().sendingQueues().empty());

    // Unread counting on the receiving side, none on the sending side.
    const auto inbox = bob.sdk->conversationManager().findConversation(
            Channel(alice.sdk->config().uid, ChannelTypePerson));
    ASSERT_NE(inbox, nullptr);
    // All three of Alice's messages count as unread on Bob's side.
    EXPECT_EQ(inbox->unread, 3);
    EXPECT_EQ(inbox->lastMessage, bob.received.back());

    // Every RECV was acknowledged: a new connection brings nothing again.
    bob.sdk->disconnect();
    // Client::connect counts only a Connected status seen after this call, so this waits for the
    // new session rather than passing on the old one.
    ASSERT_TRUE(bob.connect());
    alice.sendText("after reconnect", bob.sdk->config().uid);
    ASSERT_TRUE(waitUntil([&] { return bob.received.size() == 4; }, 15000));
    EXPECT_EQ(bob.receivedTexts().last(), "after reconnect");
    // Exactly four: any earlier RECV that the server delivered again on the new connection would
    // push the count past four.
    EXPECT_EQ(bob.received.size(), 4u);
}

TEST(SdkMessagingTest, BurstSurvivesAServerRestart) {
    // The server is made persistent so that what it stored before restart() is still there
    // afterwards.
    ServerProcess::Options options;
    options.persistent = true;
    ServerProcess server(options);
    ASSERT_TRUE(server.start()) << server.stderrText().toStdString();
    const auto senderAccount = server.registerUser("sender");
    const auto receiverAccount = server.registerUser("receiver");
    ASSERT_TRUE(senderAccount.ok() && receiverAccount.ok());

    // The tweak runs after the Client's defaults, so it overrides sendFrequency for both cores.
    const auto fast = [](SDKConfig& c) { c.sendFrequency = 20; };
    Client sender(senderAccount, server.wsAddr(), fast);
    Client receiver(receiverAccount, server.wsAddr(), fast);
    ASSERT_TRUE(sender.connect());
    ASSERT_TRUE(receiver.connect());

    constexpr int burst = 200;
    QSet<QString> clientMsgNos;
    for (int i = 0; i < burst; ++i) {
        clientMsgNos.insert(
                sender.sendText(QStringLiteral("burst %1").arg(i), receiver.sdk->config().uid)
                        ->clientMsgNo);
    }
    // All 200 generated clientMsgNos must be distinct, because later checks compare sets of them.
    ASSERT_EQ(clientMsgNos.size(), burst);
    // The restart must land mid-burst: at least 40 acknowledged and fewer than 200. If the whole
    // burst finishes first, the test fails instead of silently testing nothing.
    ASSERT_TRUE(waitUntil([&] { return sender.acks.size() >= 40; }, 15000));
    ASSERT_LT(sender.acks.size(), std::size_t(burst)) << "stopped in the middle of the burst";

    ASSERT_TRUE(server.restart()) << server.stderrText().toStdString();
    ASSERT_TRUE(waitUntil([&] { return sender.acks.size() == std::size_t(burst); }, 30000))
            << sender.acks.size() << " of " << burst << " acknowledged";
    // The first connect() contributed one Connected, so a second one proves the core reconnected
    // after the restart.
    EXPECT_GE(sender.connects, 2) << "reconnected after the restart";
    EXPECT_TRUE(sender.sdk->chatManager().sendingQueues().empty());

    // A packet written twice (flush and batch) is stored once: its SENDACKs
    // agree on the message id, and no two messages share one.
    QSet<QString> messageIDs;
    int duplicateAcks = 0;
    // acks is keyed by clientSeq. Every entry for a key must carry reason 1 and the same messageID
    // as the key's first SENDACK.
    for (const auto& [clientSeq, acks] : sender.acks) {
        ASSERT_FALSE(acks.empty());
        for (const auto& ack : acks) {
            EXPECT_EQ(ack.reasonCode, 1) << "clientSeq " << clientSeq;
            EXPECT_EQ(ack.messageID, acks.front().messageID) << "clientSeq " << clientSeq;
        }
        // Counts the extra SENDACKs beyond the first for each clientSeq. For example, a key with 3
        // entries adds 2.
        duplicateAcks += int(acks.size()) - 1;
        messageIDs.insert(acks.front().messageID);
    }
    // 200 distinct message ids across the keys means no two sends were stored as one message.
    EXPECT_EQ(messageIDs.size(), burst);

    // The receiver sees every message; repeats are the view's business.
    QSet<QString> seen;
    // Rescans all of received on each poll. QSet insertion ignores repeats, so seen grows only
    // with new clientMsgNos.
    ASSERT_TRUE(waitUntil(
            [&] {
                for (const MessagePtr& m : receiver.received) {
                    seen.insert(m->clientMsgNo);
                }
                return seen.size() == burst;
            },
            30000))
            << seen.size() << " of " << burst << " received";
    EXPECT_EQ(seen, clientMsgNos);
    // Extra deliveries are the total minus the distinct count. For example, 203 received with 200
    // distinct gives 3.
    const int duplicateReceives = int(receiver.received.size()) - int(seen.size());
    // Both duplicate counts are only reported, through the test properties and stdout, and are
    // never asserted.
    RecordProperty("duplicate_acks", duplicateAcks);
    RecordProperty("duplicate_receives", duplicateReceives);
    std::printf("duplicate SENDACKs: %d, duplicate RECVs: %d\n", duplicateAcks, duplicateReceives);
}

} // namespace
