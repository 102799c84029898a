// The messaging endpoint with the shared codec as a client.
#include "ImClient.h"
#include "ServerFixture.h"

#include "sdk/proto/DisconnectPacket.h"
#include "sdk/proto/RecvPacket.h"
#include "sdk/proto/SendackPacket.h"
#include "sdk/proto/SubPacket.h"
#include "sdk/proto/SubackPacket.h"

namespace zel::test {
namespace {

class Protocol : public ServerFixture {
protected:
    // flag is the device flag; the tests use 1 and 0 as two different kinds of device for one
    // user, and the handshake must answer 1.
    std::unique_ptr<ImClient> online(const ServerProcess::Account& a, int flag = 1) {
        auto c = std::make_unique<ImClient>();
        EXPECT_TRUE(c->open(srv().wsAddr()));
        EXPECT_EQ(c->connect(a.uid, a.token, flag), 1);
        return c;
    }
    static QByteArray text(const char* t) {
        // nlohmann's default object keeps keys sorted, so the same text always yields identical
        // bytes to compare with decrypted payloads.
        return QByteArray::fromStdString(nlohmann::json{{"content", t}, {"type", 1}}.dump());
    }
};

TEST_F(Protocol, HandshakeAcceptsAValidTokenAndRefusesOthers) {
    auto a = srv().registerUser("Alice");
    auto b = srv().registerUser("Bob");
    struct Case {
        const char* name;
        QString uid;
        QString token;
        int reason;
    } cases[] = {
            {"own token", a.uid, a.token, 1},
            {"someone else's token", a.uid, b.token, 2},
            {"unknown token", a.uid, QStringLiteral("deadbeef"), 2},
            {"empty", QString(), QString(), 2},
    };
    // A fresh client for each case, so a refused handshake that closes its socket cannot affect
    // the next case.
    for (const auto& c : cases) {
        ImClient client;
        ASSERT_TRUE(client.open(srv().wsAddr())) << c.name;
        EXPECT_EQ(client.connect(c.uid, c.token), c.reason) << c.name;
        if (c.reason != 1) {
            EXPECT_TRUE(client.waitClosed()) << c.name; // refused: the server closes
        }
    }
}

TEST_F(Protocol, SendIsAcknowledgedAndFannedOutToEveryDevice) {
    auto a = srv().registerUser("Alice");
    auto b = srv().registerUser("Bob");
    // Each user gets devices with both flags; devices of different kinds stay connected side by
    // side, as the kick test shows.
    auto aPc = online(a, 1);
    auto aPhone = online(a, 0);
    auto bPc = online(b, 1);
    auto bPhone = online(b, 0);

    std::uint32_t seq = aPc->send(b.uid, 1, text("hi Bob"));
    auto ack = aPc->waitFor<zel::SendackPacket>();
    ASSERT_TRUE(ack);
    EXPECT_EQ(ack->clientSeq, seq);
    EXPECT_EQ(ack->reasonCode, 1);
    EXPECT_NE(ack->messageID, 0u);
    // This is the first message in the person channel, so its sequence is 1.
    EXPECT_EQ(ack->messageSeq, 1u);

    // Bob's devices see the person channel named after Alice, Alice's other
    // device sees it named after Bob; the sending device gets no copy.
    struct Receiver {
        ImClient* client;
        QString channel;
    } receivers[] = {{bPc.get(), a.uid}, {bPhone.get(), a.uid}, {aPhone.get(), b.uid}};
    // Every receiver must get exactly one RECV carrying the same messageID and seq that the
    // sender's ack reported.
    for (const auto& r : receivers) {
        auto recv = r.client->waitFor<zel::RecvPacket>();
        ASSERT_TRUE(recv);
        EXPECT_EQ(QString::fromStdString(recv->channelID), r.channel);
        EXPECT_EQ(recv->channelType, 1);
        EXPECT_EQ(QString::fromStdString(recv->fromUID), a.uid);
        EXPECT_EQ(recv->messageID, ack->messageID);
        EXPECT_EQ(recv->messageSeq, 1u);
        EXPECT_EQ(r.client->payloadOf(*recv), text("hi Bob")); // msgKey checked inside
    }
    // 300 ms without a RECV counts as the sending device getting no copy.
    EXPECT_FALSE(aPc->receives(zel::PacketType::RECV, 300));

    // A resend of the same client message number is not stored twice.
    bPc->send(a.uid, 1, text("once"), false, QStringLiteral("fixed-no-1"));
    // Both acks carry the same id and seq 2, the channel's second message, so the resend allocated
    // neither a new message nor a new seq.
    auto first = bPc->waitFor<zel::SendackPacket>();
    bPc->send(a.uid, 1, text("once"), false, QStringLiteral("fixed-no-1"));
    auto second = bPc->waitFor<zel::SendackPacket>();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->messageID, second->messageID);
    EXPECT_EQ(first->messageSeq, 2u);
    EXPECT_EQ(second->messageSeq, 2u);
}

TEST_F(Protocol, WrongMsgKeyIsRefusedAndNothingIsStored) {
    auto a = srv().registerUser("Alice");
    auto b = srv().registerUser("Bob");
    auto ac = online(a);
    auto bc = online(b);
    // true breaks one hex digit of the msgKey after encoding; the server answers with reason 8 and
    // stores nothing.
    ac->send(b.uid, 1, text("tampered"), true);
    auto ack = ac->waitFor<zel::SendackPacket>();
    ASSERT_TRUE(ack);
    EXPECT_EQ(ack->reasonCode, 8);
    EXPECT_FALSE(bc->receives(zel::PacketType::RECV, 300));
    auto history = srv().request(
            "POST", "message/channel/sync", b.token,
            body({{"channel_id", a.uid.toStdString()}, {"channel_type", 1}, {"limit", 30}}));
    ASSERT_EQ(history.status, 200);
    // The history is read as Bob, whose person channel with Alice is named after Alice's uid.
    EXPECT_TRUE(history.json["messages"].empty());
    EXPECT_TRUE(ac->isOpen()); // a refused message does not cost the connection
}

TEST_F(Protocol, RefusalsCarryTheirReasonCodes) {
    auto a = srv().registerUser("Alice");
    auto b = srv().registerUser("Bob");
    auto ac = online(a);
    auto bc = online(b);
    // Bob blocks Alice.
    ASSERT_EQ(srv().request("POST", "user/blacklist/" + a.uid, b.token).status, 200);
    // The channel type 9 case and the cases sent to Alice's own uid show that the refusal comes
    // from the type or the payload; "nobody" and "nogroup" are names that this test never creates.
    struct Case {
        const char* name;
        QString channel;
        int type;
        QByteArray payload;
        int reason;
    } cases[] = {
            {"blacklisted", b.uid, 1, text("x"), 4},
            {"unknown user", QStringLiteral("nobody"), 1, text("x"), 5},
            {"unknown group", QStringLiteral("nogroup"), 2, text("x"), 5},
            {"unsupported channel type", b.uid, 9, text("x"), 23},
            {"payload not JSON", a.uid, 1, QByteArray("not json"), 9},
            {"forged server command", a.uid, 1, QByteArray(R"({"type":99,"cmd":"friendDeleted"})"),
             11},
            {"forged system message", a.uid, 1, QByteArray(R"({"type":1002,"content":"x"})"), 11},
    };
    // One send and one ack per case in order; later acks stay queued, so each waitFor pairs with
    // its own send.
    for (const auto& c : cases) {
        ac->send(c.channel, c.type, c.payload);
        auto ack = ac->waitFor<zel::SendackPacket>();
        ASSERT_TRUE(ack) << c.name;
        EXPECT_EQ(ack->reasonCode, c.reason) << c.name;
    }
    // Bob hears only server commands (his blacklist change), no message of Alice's.
    while (auto recv = bc->waitFor<zel::RecvPacket>(300)) {
        // u_10000 is the sender of server commands, so any RECV from Alice fails here; the loop
        // ends after 300 ms with no RECV.
        EXPECT_EQ(recv->fromUID, "u_10000");
    }
}

TEST_F(Protocol, UnacknowledgedRecvIsDeliveredAgainOnReconnect) {
    auto a = srv().registerUser("Alice");
    auto b = srv().registerUser("Bob");
    auto ac = online(a);
    std::uint64_t acked = 0;
    {
        auto bc = online(b);
        ac->send(b.uid, 1, text("first"));
        ac->send(b.uid, 1, text("second"));
        auto r1 = bc->waitFor<zel::RecvPacket>();
        auto r2 = bc->waitFor<zel::RecvPacket>();
        ASSERT_TRUE(r1 && r2);
        bc->ackRecv(r1->messageID, r1->messageSeq); // only the first
        acked = r1->messageID;
        // Acknowledging the first message does not make the server resend the second on the same
        // connection.
        EXPECT_FALSE(bc->receives(zel::PacketType::RECV, 200));
    }
    // bc was destroyed at the end of the block, so this login must see the unacknowledged second
    // message again.
    auto again = online(b);
    auto redelivered = again->waitFor<zel::RecvPacket>();
    ASSERT_TRUE(redelivered);
    EXPECT_NE(redelivered->messageID, acked);
    EXPECT_EQ(again->payloadOf(*redelivered), text("second"));
    again->ackRecv(redelivered->messageID, redelivered->messageSeq);
    EXPECT_FALSE(again->receives(zel::PacketType::RECV, 200));
    // The redelivered message was acknowledged, so a further login receives nothing.
    auto third = online(b);
    EXPECT_FALSE(third->receives(zel::PacketType::RECV, 300));
}

TEST_F(Protocol, SecondLoginOfTheSameDeviceKindKicksTheFirst) {
    auto a = srv().registerUser("Alice");
    auto first = online(a, 1);
    auto otherKind = online(a, 0);
    // A second login with flag 1 kicks the first flag-1 connection with reason 12, while the
    // flag-0 connection is left alone.
    auto second = online(a, 1);
    auto kick = first->waitFor<zel::DisconnectPacket>();
    ASSERT_TRUE(kick);
    EXPECT_EQ(kick->reasonCode, 12);
    EXPECT_TRUE(first->waitClosed());
    EXPECT_FALSE(otherKind->receives(zel::PacketType::DISCONNECT, 200));
    EXPECT_TRUE(second->isOpen());
}

TEST_F(Protocol, PingGetsPongAndSubscriptionsAreAnswered) {
    auto a = srv().registerUser("Alice");
    auto c = online(a);
    c->ping();
    EXPECT_TRUE(c->receives(zel::PacketType::PONG, 3000));
    zel::SubPacket sub;
    sub.channelID = a.uid.toStdString();
    sub.channelType = 1;
    // SUB is encoded with a separate client codec created without the security manager and written
    // raw, since ImClient has no SUB helper.
    zel::PacketCodec codec(zel::CodecSide::Client);
    c->sendRaw(codec.encode(sub));
    auto ack = c->waitFor<zel::SubackPacket>();
    ASSERT_TRUE(ack);
    EXPECT_EQ(ack->reasonCode, 1);
    EXPECT_EQ(ack->channelID, a.uid.toStdString());
}

TEST_F(Protocol, MalformedPacketClosesOnlyThatConnection) {
    auto a = srv().registerUser("Alice");
    auto b = srv().registerUser("Bob");
    auto bad = online(a, 1);
    auto good = online(b, 1);
    bad->sendRaw(QByteArray::fromHex("3fffffffff01")); // a length field of five bytes
    EXPECT_TRUE(bad->waitClosed());
    // Only the bad connection was closed; a PONG on the other connection shows the server still
    // serves it.
    good->ping();
    EXPECT_TRUE(good->receives(zel::PacketType::PONG, 3000));

    // Sending before CONNECT is not accepted either.
    ImClient early;
    ASSERT_TRUE(early.open(srv().wsAddr()));
    // The ping is the first packet on a socket that never sent CONNECT, so the server closes it.
    early.ping();
    EXPECT_TRUE(early.waitClosed());
}

} // namespace
} // namespace zel::test
