// The framing loop: joined and split frames, both ends, and the error path.
#include "sdk/proto/ConnackPacket.h"
#include "sdk/proto/DisconnectPacket.h"
#include "sdk/proto/PacketCodec.h"
#include "sdk/proto/PacketSink.h"
#include "sdk/proto/PingPacket.h"
#include "sdk/proto/PongPacket.h"
#include "sdk/proto/RecvPacket.h"
#include "sdk/proto/SendPacket.h"
#include "sdk/proto/SendackPacket.h"
#include "sdk/proto/SubackPacket.h"
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <gtest/gtest.h>

using namespace zel;

namespace {

// Records what the framing loop hands over.
class RecordingSink : public PacketSink {
public:
    // Throwing for the chosen type drives the loop's handler-failure path; a packet that throws is
    // not recorded.
    void handlePacket(const PacketPtr& packet) override {
        if (throwOnType && packet->packetType() == *throwOnType) {
            throw std::runtime_error("handler failed");
        }
        packets.push_back(packet);
    }
    // The tests expect exactly one call per failed unpacket and none on success.
    void requestReconnect() override { ++reconnects; }

    // A short text per packet, enough to tell packets apart.
    std::vector<std::string> summary() const {
        std::vector<std::string> out;
        for (const auto& p : packets) {
            std::string s = std::to_string(static_cast<int>(p->packetType()));
            if (auto* r = p->as<RecvPacket>()) {
                s += ":" + std::to_string(r->messageID) + ":" + r->payload.toStdString();
            } else if (auto* a = p->as<SendackPacket>()) {
                s += ":" + std::to_string(a->clientSeq);
            } else if (auto* d = p->as<DisconnectPacket>()) {
                s += ":" + d->reason;
            }
            out.push_back(s);
        }
        return out;
    }

    std::vector<PacketPtr> packets;
    int reconnects = 0;
    std::optional<PacketType> throwOnType;
};

// Encoded with the server-side codec so the client side can decode it. The payload repeats the
// letter 'a' + id % 26, so id 7 gives 'h', id 1 'b' and id 2 'c'.
QByteArray recvBytes(PacketCodec& server, std::uint64_t id, int payloadSize) {
    RecvPacket recv;
    recv.fromUID = "u1";
    recv.channelID = "g1";
    recv.channelType = 2;
    recv.clientMsgNo = "n" + std::to_string(id);
    recv.messageID = id;
    recv.messageSeq = static_cast<std::uint32_t>(id);
    recv.payload = QByteArray(payloadSize, 'a' + static_cast<char>(id % 26));
    return server.encode(recv);
}

QByteArray sendackBytes(PacketCodec& server, std::uint32_t clientSeq) {
    SendackPacket ack;
    ack.clientSeq = clientSeq;
    ack.reasonCode = 1;
    return server.encode(ack);
}

// The client codec decodes what the server codec encodes. buffer carries unconsumed bytes from one
// unpacket call to the next, so it must persist across calls in a test.
class Framing : public ::testing::Test {
protected:
    PacketCodec client{CodecSide::Client};
    PacketCodec server{CodecSide::Server};
    RecordingSink sink;
    QByteArray buffer;
};

} // namespace

TEST_F(Framing, PongSendackAndHalfRecvThenTheRest) {
    const QByteArray recv = recvBytes(server, 7, 300);
    // A lone 0x80 byte is taken as a whole packet, summarized as type 8. It is followed by a
    // SENDACK and the first 100 bytes of a 300-byte RECV, which must stay in buffer until the rest
    // arrives.
    const QByteArray first = QByteArray("\x80", 1) + sendackBytes(server, 5) + recv.left(100);
    client.unpacket(buffer, first, sink);
    EXPECT_EQ(sink.summary(), (std::vector<std::string>{"8", "4:5"}));
    EXPECT_EQ(buffer, recv.left(100)) << "the half RECV waits";

    client.unpacket(buffer, recv.mid(100), sink);
    ASSERT_EQ(sink.packets.size(), 3u);
    EXPECT_EQ(sink.summary()[2], "5:7:" + std::string(300, 'h'));
    EXPECT_TRUE(buffer.isEmpty());
    EXPECT_EQ(sink.reconnects, 0);
}

TEST_F(Framing, MessageEndingInsideTheLengthBytesWaits) {
    // A 500-byte payload needs a second length byte. The assertion checks that the first length
    // byte has its high bit set, which marks that another length byte follows.
    const QByteArray recv = recvBytes(server, 3, 500); // two length bytes
    ASSERT_NE(static_cast<std::uint8_t>(recv[1]) & 0x80, 0);
    // Header plus the first length byte, then the second length byte alone. Neither call yields a
    // packet, and the buffer grows by exactly the bytes fed in.
    client.unpacket(buffer, recv.left(2), sink);
    EXPECT_TRUE(sink.packets.empty());
    EXPECT_EQ(buffer, recv.left(2));
    client.unpacket(buffer, recv.mid(2, 1), sink);
    EXPECT_TRUE(sink.packets.empty());
    EXPECT_EQ(buffer, recv.left(3));
    client.unpacket(buffer, recv.mid(3), sink);
    ASSERT_EQ(sink.packets.size(), 1u);
    EXPECT_TRUE(buffer.isEmpty());
}

TEST_F(Framing, StreamCutAtEveryPositionYieldsTheSamePackets) {
    // The loop logs a line per joined packet; keep this test's output short.
    QLoggingCategory::setFilterRules(QStringLiteral("zel.sdk.info=false"));
    DisconnectPacket kick;
    kick.reasonCode = 12;
    kick.reason = "踢出";
    ConnackPacket connack;
    connack.reasonCode = 1;
    connack.serverKey = "key";
    connack.salt = "salt";
    // A stream that mixes single-byte packets, lengths of one and two bytes and a RECV with an
    // empty payload, so that cuts land in every kind of field.
    const QByteArray stream = QByteArray("\x80", 1) + server.encode(connack) +
                              recvBytes(server, 1, 10) + sendackBytes(server, 9) +
                              recvBytes(server, 2, 200) + QByteArray("\x80", 1) +
                              server.encode(kick) + recvBytes(server, 3, 0);

    RecordingSink whole;
    QByteArray wholeBuffer;
    client.unpacket(wholeBuffer, stream, whole);
    const std::vector<std::string> expected = {"8",
                                               "2",
                                               "5:1:" + std::string(10, 'b'),
                                               "4:9",
                                               "5:2:" + std::string(200, 'c'),
                                               "8",
                                               "9:踢出",
                                               "5:3:"};
    ASSERT_EQ(whole.summary(), expected);

    // Cuts at every offset from 0 to the full size, both empty halves included. Each split must
    // give the same packets as the whole stream and leave nothing buffered.
    for (qsizetype cut = 0; cut <= stream.size(); ++cut) {
        RecordingSink split;
        QByteArray splitBuffer;
        client.unpacket(splitBuffer, stream.left(cut), split);
        client.unpacket(splitBuffer, stream.mid(cut), split);
        EXPECT_EQ(split.summary(), expected) << "cut at " << cut;
        EXPECT_TRUE(splitBuffer.isEmpty()) << "cut at " << cut;
        EXPECT_EQ(split.reconnects, 0);
    }
    // Restores the default rules so later tests log as usual.
    QLoggingCategory::setFilterRules(QString());
}

TEST_F(Framing, ServerTakesPingBytesWhole) {
    PacketCodec serverCodec(CodecSide::Server);
    SendPacket send;
    send.clientMsgNo = "c";
    send.payload = "x";
    const QByteArray bytes =
            QByteArray("\x70\x70", 2) + client.encode(send) + QByteArray("\x70", 1);
    serverCodec.unpacket(buffer, bytes, sink);
    ASSERT_EQ(sink.packets.size(), 4u);
    EXPECT_NE(sink.packets[0]->as<PingPacket>(), nullptr);
    EXPECT_NE(sink.packets[1]->as<PingPacket>(), nullptr);
    EXPECT_NE(sink.packets[2]->as<SendPacket>(), nullptr);
    EXPECT_NE(sink.packets[3]->as<PingPacket>(), nullptr);
}

// In every case the packets before the bad bytes are handled and nothing after them is. The loop
// requests one reconnect and clears the buffer, so the trailing good SENDACK is dropped.
TEST_F(Framing, FailuresDropTheRestAndAskForAReconnect) {
    const QByteArray good = sendackBytes(server, 1);
    const struct {
        const char* name;
        QByteArray bytes;
        std::size_t handledBefore;
    } cases[] = {
            {"unknown type", good + QByteArray::fromHex("f00100") + good, 1},
            {"packet of the other direction", good + QByteArray::fromHex("100100") + good, 1},
            {"invalid UTF-8 string",
             QByteArray::fromHex("9004"
                                 "0c"
                                 "0001"
                                 "ff") +
                     good,
             0},
            {"body shorter than its fields",
             QByteArray::fromHex("4002"
                                 "0000") +
                     good,
             0},
            {"five length bytes", good + QByteArray::fromHex("50ffffffff01"), 1},
    };
    for (const auto& c : cases) {
        RecordingSink s;
        QByteArray b;
        client.unpacket(b, c.bytes, s);
        EXPECT_EQ(s.packets.size(), c.handledBefore) << c.name;
        EXPECT_EQ(s.reconnects, 1) << c.name;
        EXPECT_TRUE(b.isEmpty()) << c.name;
    }
}

// A handler exception takes the same path as a decode error. The trailing 0x80 is dropped and the
// buffer is cleared, so the next call starts from a fresh state.
TEST_F(Framing, HandlerFailureTakesTheDecodeErrorPath) {
    sink.throwOnType = PacketType::SENDACK;
    const QByteArray bytes =
            QByteArray("\x80", 1) + sendackBytes(server, 1) + QByteArray("\x80", 1);
    client.unpacket(buffer, bytes, sink);
    ASSERT_EQ(sink.packets.size(), 1u);
    EXPECT_EQ(sink.reconnects, 1);
    // The next message on a fresh buffer is handled normally.
    sink.throwOnType.reset();
    client.unpacket(buffer, QByteArray("\x80", 1), sink);
    EXPECT_EQ(sink.packets.size(), 2u);
}

TEST_F(Framing, RegressionInputsFailCleanly) {
    // Inputs that once broke the loop: each ends in the error path or waits,
    // never in a crash or an unbounded wait for a length that cannot come.
    const QDir dir(QStringLiteral(ZEL_SDK_REGRESSION_DIR "/wire"));
    const QStringList names = dir.entryList(QDir::Files);
    ASSERT_FALSE(names.isEmpty());
    for (const QString& name : names) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // Both codec sides run on every file, since each side accepts a different set of packet
        // types.
        for (PacketCodec* codec : {&client, &server}) {
            RecordingSink s;
            QByteArray b;
            codec->unpacket(b, bytes, s);
            // Each input must either request a reconnect or consume nothing and leave all its
            // bytes buffered to wait for more.
            EXPECT_TRUE(s.reconnects == 1 || b == bytes) << name.toStdString();
        }
    }
}
