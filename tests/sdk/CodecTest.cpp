// Field encodings and the byte layout of every packet, both directions.
#include "sdk/proto/ConnackPacket.h"
#include "sdk/proto/ConnectPacket.h"
#include "sdk/proto/DisconnectPacket.h"
#include "sdk/proto/PacketCodec.h"
#include "sdk/proto/PingPacket.h"
#include "sdk/proto/PongPacket.h"
#include "sdk/proto/RecvPacket.h"
#include "sdk/proto/RecvackPacket.h"
#include "sdk/proto/SendPacket.h"
#include "sdk/proto/SendackPacket.h"
#include "sdk/proto/SubPacket.h"
#include "sdk/proto/SubackPacket.h"
#include <gtest/gtest.h>
#include <set>

using namespace zel;

namespace {

// Turns a hex literal into raw bytes for the decode tests.
QByteArray hexBytes(const char* hex) {
    return QByteArray::fromHex(hex);
}

// Decodes and downcasts using EXPECT rather than ASSERT, so the caller continues. It returns
// nullptr when the packet is of another type, and each caller checks that.
template <class T>
std::shared_ptr<T> decodeAs(PacketCodec& codec, const QByteArray& bytes) {
    PacketPtr packet = codec.decode(bytes);
    EXPECT_NE(packet, nullptr);
    auto typed = std::dynamic_pointer_cast<T>(packet);
    EXPECT_NE(typed, nullptr) << "decoded type " << static_cast<int>(packet->packetType());
    return typed;
}

} // namespace

// Each byte holds 7 bits of the value, low group first, and the high bit marks that another byte
// follows. For example, 200: the low 7 bits are 0x48, with 0x80 set that gives c8, and 200>>7 = 1
// gives 01. At most four bytes fit, so the largest value is 2^28-1 = 268435455.
TEST(PacketFields, VariableLengthTable) {
    const struct {
        std::uint32_t value;
        const char* hex;
    } cases[] = {{0, "00"},
                 {1, "01"},
                 {127, "7f"},
                 {128, "8001"},
                 {200, "c801"},
                 {16383, "ff7f"},
                 {16384, "808001"},
                 {2097151, "ffff7f"},
                 {2097152, "80808001"},
                 {268435455, "ffffff7f"}};
    for (const auto& c : cases) {
        PacketWriter writer;
        writer.writeVariableLength(c.value);
        EXPECT_EQ(writer.toUint8Array().toHex(), QByteArray(c.hex)) << c.value;
        PacketReader reader(writer.toUint8Array());
        EXPECT_EQ(reader.readVariableLength(), c.value);
        EXPECT_EQ(reader.remaining(), 0);
    }
    // 268435456 = 2^28 would need a fifth byte, so the writer refuses it. The reader likewise
    // refuses a fifth byte whose continuation bit chain never ends within four bytes.
    PacketWriter tooLarge;
    EXPECT_THROW(tooLarge.writeVariableLength(268435456u), PacketError);
    const QByteArray fiveLengthBytes = hexBytes("ffffffff01");
    PacketReader fiveBytes(fiveLengthBytes);
    EXPECT_THROW(fiveBytes.readVariableLength(), PacketError);
}

// All fixed-width numbers are written most significant byte first. The 32-bit value reads back as
// unsigned 4294967295, not -1.
TEST(PacketFields, NumbersAreBigEndianAndUnsigned) {
    PacketWriter writer;
    writer.writeInt16(0xABCD);
    writer.writeInt32(0xFFFFFFFFu);
    writer.writeInt64(0x0102030405060708ull);
    EXPECT_EQ(writer.toUint8Array().toHex(), QByteArray("abcdffffffff0102030405060708"));

    PacketReader reader(writer.toUint8Array());
    EXPECT_EQ(reader.readInt16(), 0xABCD);
    EXPECT_EQ(reader.readInt32(), 4294967295u);
    EXPECT_EQ(reader.readInt64(), 0x0102030405060708ull);
    // All 14 bytes have been consumed, so any further read throws rather than returning garbage.
    EXPECT_THROW(reader.readByte(), PacketError);

    // readNum(n) reads n bytes big-endian. For example, 00 ff 01 becomes 0x00ff01 = 0xFF01.
    const QByteArray numBytes = hexBytes("00ff01");
    PacketReader num(numBytes);
    EXPECT_EQ(num.readNum(3), 0xFF01u);
}

// A string is a two-byte big-endian count of its UTF-8 bytes, followed by those bytes. "好" is the
// three bytes e5a5bd, so its prefix is 0003.
TEST(PacketFields, StringsLengthPrefixedAndBounded) {
    PacketWriter writer;
    writer.writeString("");
    writer.writeString("好");
    EXPECT_EQ(writer.toUint8Array().toHex(), QByteArray("0000") + "0003e5a5bd");

    PacketWriter limit;
    // 65535 is the largest count the two-byte prefix can hold. One byte more throws before
    // anything is written.
    EXPECT_NO_THROW(limit.writeString(std::string(65535, 'x')));
    EXPECT_EQ(limit.size(), 2 + 65535);
    PacketWriter over;
    EXPECT_THROW(over.writeString(std::string(65536, 'x')), PacketError);
    EXPECT_EQ(over.size(), 0) << "nothing written, not truncated";

    // Truncated string, invalid UTF-8, overlong form, lone surrogate.
    for (const char* hex : {"0005616263", "0002c328", "0002c0af", "0003eda080", "0001ff"}) {
        const QByteArray bytes = hexBytes(hex);
        PacketReader reader(bytes);
        EXPECT_THROW(reader.readString(), PacketError) << hex;
    }
    // A bad or good sequence at any place relative to the 8-byte runs of ASCII.
    for (int at = 0; at <= 20; ++at) {
        for (const auto& [sequence, valid] :
             {std::pair{"\xff", false}, std::pair{"\xc0\xaf", false}, std::pair{"\xe5\xa5", false},
              std::pair{"\xe5\xa5\xbd", true}}) {
            const QByteArray text = QByteArray(at, 'a') + sequence + QByteArray(20 - at, 'b');
            PacketWriter writer;
            writer.writeString(
                    std::string(text.constData(), static_cast<std::size_t>(text.size())));
            const QByteArray bytes = writer.toUint8Array();
            PacketReader reader(bytes);
            if (valid) {
                EXPECT_EQ(reader.readString(), text.toStdString()) << at;
            } else {
                EXPECT_THROW(reader.readString(), PacketError) << at << " " << text.toHex().data();
            }
        }
    }
    const QByteArray emptyBytes = hexBytes("0000");
    PacketReader empty(emptyBytes);
    EXPECT_EQ(empty.readString(), "");
}

// The body adds up to 20: version 1, flag 1, "d" 3, empty uid 2, empty token 2, timestamp 8, and
// "k" 3. An unset uid or token still costs its zero-length prefix.
TEST(PacketCodecLayout, ConnectWithoutUidAndTokenCarriesEmptyStrings) {
    PacketCodec client(CodecSide::Client);
    ConnectPacket connect;
    connect.version = 2;
    connect.deviceFlag = 1;
    connect.deviceID = "d";
    connect.clientTimestamp = 0x0102;
    connect.clientKey = "k";
    const QByteArray bytes = client.encode(connect);
    // type 1, length 20: version, flag, "d", "", "", int64, "k"
    EXPECT_EQ(bytes.toHex(), QByteArray("10") + "14" + "02" + "01" + "000164" + "0000" + "0000" +
                                     "0000000000000102" + "00016b");
}

// The packet type sits in the high nibble (7 for PING, 8 for PONG). Heartbeats drop every flag and
// carry no length byte, and each is decoded on the opposite side.
TEST(PacketCodecLayout, HeartbeatsAreOneByteWhateverTheirFlags) {
    PacketCodec client(CodecSide::Client);
    PacketCodec server(CodecSide::Server);
    PingPacket ping;
    ping.dup = ping.reddot = ping.noPersist = ping.syncOnce = true;
    EXPECT_EQ(client.encode(ping), hexBytes("70"));
    PongPacket pong;
    pong.reddot = true;
    EXPECT_EQ(server.encode(pong), hexBytes("80"));
    EXPECT_NE(decodeAs<PongPacket>(client, hexBytes("80")), nullptr);
    EXPECT_NE(decodeAs<PingPacket>(server, hexBytes("70")), nullptr);
}

// 200 = 0xC8 needs two length bytes, c8 01, so the packet is 1 type byte, 2 length bytes and 200
// body bytes. clientSeq is 0 and msgKey is the empty string, which still takes its 2-byte prefix.
TEST(PacketCodecLayout, TwoHundredByteBodyHasTwoLengthBytes) {
    PacketCodec client(CodecSide::Client);
    SendPacket send;
    send.clientMsgNo = "m";
    send.channelID = "c";
    // setting 1 + clientSeq 4 + "m" 3 + "c" 3 + type 1 + msgKey 2 = 14
    send.payload = QByteArray(200 - 14, 'p');
    const QByteArray bytes = client.encode(send);
    ASSERT_EQ(bytes.size(), 1 + 2 + 200);
    EXPECT_EQ(static_cast<std::uint8_t>(bytes[1]), 0xC8);
    EXPECT_EQ(static_cast<std::uint8_t>(bytes[2]), 0x01);
}

// Setting bit 0x04 adds streamNo, streamSeq and streamFlag, and bit 0x08 adds topic. The encoder
// writes these fields only when their bit is set, even though all of them are filled in here. On
// decode they stay empty or zero when the bit is clear.
TEST(PacketCodecLayout, RecvOptionalFieldsFollowTheSettingBits) {
    PacketCodec server(CodecSide::Server);
    PacketCodec client(CodecSide::Client);
    const struct {
        std::uint8_t setting;
        const char* bodyAfterClientMsgNo; // hex of the fields between clientMsgNo and payload
    } cases[] = {
            // stream fields between clientMsgNo and messageID
            {0x04, "000173"
                   "00000007"
                   "02"
                   "0000000000000009"
                   "0000000a"
                   "0000000b"},
            // topic after timestamp
            {0x08, "0000000000000009"
                   "0000000a"
                   "0000000b"
                   "000174"},
            // neither
            {0x80, "0000000000000009"
                   "0000000a"
                   "0000000b"},
    };
    for (const auto& c : cases) {
        RecvPacket recv;
        recv.setting = Setting::fromUint8(c.setting);
        recv.msgKey = "k";
        recv.fromUID = "f";
        recv.channelID = "c";
        recv.channelType = 2;
        recv.clientMsgNo = "n";
        recv.streamNo = "s";
        recv.streamSeq = 7;
        recv.streamFlag = 2;
        recv.messageID = 9;
        recv.messageSeq = 10;
        recv.timestamp = 11;
        recv.topic = "t";
        recv.payload = "P";
        const QByteArray bytes = server.encode(recv);
        // The expected body is setting, "k", "f", "c", channel type 02, "n", then the case's
        // fields, then the payload "P" (50) with no length prefix, because the payload runs to the
        // end of the body. mid(2) skips the type byte and the single length byte, since each body
        // here is under 128 bytes.
        const QByteArray expectedBody = QByteArray::number(c.setting, 16).rightJustified(2, '0') +
                                        "00016b"
                                        "000166"
                                        "000163"
                                        "02"
                                        "00016e" +
                                        c.bodyAfterClientMsgNo + "50";
        EXPECT_EQ(bytes.mid(2).toHex(), expectedBody) << int(c.setting);

        auto decoded = decodeAs<RecvPacket>(client, bytes);
        ASSERT_NE(decoded, nullptr);
        const bool stream = c.setting & 0x04;
        EXPECT_EQ(decoded->streamNo, stream ? "s" : "");
        EXPECT_EQ(decoded->streamSeq, stream ? 7u : 0u);
        EXPECT_EQ(decoded->topic, (c.setting & 0x08) ? "t" : "");
        EXPECT_EQ(decoded->setting.toUint8(), c.setting);
        EXPECT_EQ(decoded->payload, QByteArray("P"));
    }
}

// messageID spans the full 64 bits, and messageSeq and timestamp span the full 32 bits.
TEST(PacketCodecLayout, ExtremeNumbersSurvive) {
    PacketCodec server(CodecSide::Server);
    PacketCodec client(CodecSide::Client);
    RecvPacket recv;
    recv.messageID = 18446744073709551615ull;
    recv.messageSeq = 4294967295u;
    recv.timestamp = 4294967295u;
    recv.payload = "{}";
    auto decoded = decodeAs<RecvPacket>(client, server.encode(recv));
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(decoded->messageID, 18446744073709551615ull);
    EXPECT_EQ(decoded->messageSeq, 4294967295u);

    RecvackPacket ack;
    ack.messageID = decoded->messageID;
    ack.messageSeq = decoded->messageSeq;
    // RECVACK is type 6 in the high nibble, and its length 0x0c = 12 is an 8-byte messageID plus a
    // 4-byte messageSeq.
    EXPECT_EQ(client.encode(ack).toHex(), QByteArray("600c") + "ffffffffffffffff" + "ffffffff");
}

// Each packet is encoded by the client codec and decoded by the server codec, and every field must
// come back unchanged.
TEST(PacketCodecLayout, EveryClientPacketRoundTripsThroughTheServer) {
    PacketCodec client(CodecSide::Client);
    PacketCodec server(CodecSide::Server);

    ConnectPacket connect;
    connect.version = 2;
    connect.deviceFlag = 1;
    connect.deviceID = "0123456789abcdef0123456789abcdefW";
    connect.uid = "用户1";
    connect.token = "tok";
    connect.clientTimestamp = 1700000000123ull;
    connect.clientKey = "a2V5";
    auto c = decodeAs<ConnectPacket>(server, client.encode(connect));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->version, 2);
    EXPECT_EQ(c->deviceFlag, 1);
    EXPECT_EQ(c->deviceID, connect.deviceID);
    EXPECT_EQ(c->uid, connect.uid);
    EXPECT_EQ(c->token, "tok");
    EXPECT_EQ(c->clientTimestamp, 1700000000123ull);
    EXPECT_EQ(c->clientKey, "a2V5");

    SendPacket send;
    send.reddot = true;
    send.noPersist = true;
    send.setting.receiptEnabled = true;
    send.setting.topic = true;
    send.setting.setStreamNo("stream-1");
    send.clientSeq = 42;
    send.clientMsgNo = "cm";
    send.streamNo = "stream-1";
    send.channelID = "g1";
    send.channelType = 2;
    send.msgKey = "0123456789abcdef0123456789abcdef";
    send.topic = "topic";
    send.payload = R"({"type":1})";
    auto s = decodeAs<SendPacket>(server, client.encode(send));
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->reddot);
    EXPECT_TRUE(s->noPersist);
    EXPECT_FALSE(s->dup);
    EXPECT_FALSE(s->syncOnce);
    // 0x8C is 0x80 | 0x08 | 0x04. 0x08 and 0x04 are the topic and stream bits seen in the RECV
    // layout test, which leaves 0x80 for receiptEnabled. Flags that were never set, such as dup
    // and syncOnce, decode as false.
    EXPECT_EQ(s->setting.toUint8(), 0x8C);
    EXPECT_EQ(s->clientSeq, 42u);
    EXPECT_EQ(s->clientMsgNo, "cm");
    EXPECT_EQ(s->streamNo, "stream-1");
    EXPECT_EQ(s->channelID, "g1");
    EXPECT_EQ(s->channelType, 2);
    EXPECT_EQ(s->msgKey, send.msgKey);
    EXPECT_EQ(s->topic, "topic");
    EXPECT_EQ(s->payload, send.payload);

    RecvackPacket recvack;
    recvack.syncOnce = true;
    recvack.messageID = 1234567890123456789ull;
    recvack.messageSeq = 77;
    auto ra = decodeAs<RecvackPacket>(server, client.encode(recvack));
    ASSERT_NE(ra, nullptr);
    EXPECT_TRUE(ra->syncOnce);
    EXPECT_EQ(ra->messageID, recvack.messageID);
    EXPECT_EQ(ra->messageSeq, 77u);

    SubPacket sub;
    sub.channelID = "live";
    sub.channelType = 7;
    sub.action = static_cast<std::uint8_t>(SubscribeAction::unsubscribe);
    sub.param = R"({"a":"x"})";
    // Setting and clientMsgNo were left unset, so they decode as 0 and the empty string.
    // unsubscribe travels as action 1.
    auto su = decodeAs<SubPacket>(server, client.encode(sub));
    ASSERT_NE(su, nullptr);
    EXPECT_EQ(su->setting.toUint8(), 0);
    EXPECT_EQ(su->clientMsgNo, "");
    EXPECT_EQ(su->channelID, "live");
    EXPECT_EQ(su->channelType, 7);
    EXPECT_EQ(su->action, 1);
    EXPECT_EQ(su->param, sub.param);
}

TEST(PacketCodecLayout, EveryServerPacketRoundTripsThroughTheClient) {
    PacketCodec client(CodecSide::Client);
    PacketCodec server(CodecSide::Server);

    ConnackPacket connack;
    // The unsigned timeDiff carries a negative difference as its two's complement bit pattern.
    // Cast back to int64 it reads -5 again.
    connack.timeDiff = static_cast<std::uint64_t>(-5);
    connack.reasonCode = 1;
    connack.serverKey = "c2VydmVy";
    connack.salt = "0123456789abcdefXYZ";
    auto ca = decodeAs<ConnackPacket>(client, server.encode(connack));
    ASSERT_NE(ca, nullptr);
    EXPECT_EQ(static_cast<std::int64_t>(ca->timeDiff), -5);
    EXPECT_EQ(ca->reasonCode, 1);
    EXPECT_EQ(ca->serverKey, "c2VydmVy");
    EXPECT_EQ(ca->salt, connack.salt);

    SendackPacket sendack;
    sendack.messageID = 18446744073709551615ull;
    sendack.clientSeq = 4294967295u;
    sendack.messageSeq = 3;
    sendack.reasonCode = static_cast<std::uint8_t>(ReasonCode::rateLimit);
    auto sa = decodeAs<SendackPacket>(client, server.encode(sendack));
    ASSERT_NE(sa, nullptr);
    EXPECT_EQ(sa->messageID, sendack.messageID);
    EXPECT_EQ(sa->clientSeq, 4294967295u);
    EXPECT_EQ(sa->messageSeq, 3u);
    // rateLimit travels as 22.
    EXPECT_EQ(sa->reasonCode, 22);

    RecvPacket recv;
    recv.dup = true;
    recv.reddot = true;
    recv.setting = Setting::fromUint8(0x8C);
    recv.msgKey = "mk";
    recv.fromUID = "u1";
    recv.channelID = "u2";
    recv.channelType = 1;
    recv.clientMsgNo = "cmn";
    recv.streamNo = "sn";
    recv.streamSeq = 5;
    recv.streamFlag = 1;
    recv.messageID = 99;
    recv.messageSeq = 100;
    recv.timestamp = 1700000000;
    recv.topic = "tp";
    recv.payload = "payload";
    auto r = decodeAs<RecvPacket>(client, server.encode(recv));
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->dup);
    EXPECT_TRUE(r->reddot);
    EXPECT_FALSE(r->noPersist);
    EXPECT_EQ(r->setting.toUint8(), 0x8C);
    EXPECT_EQ(r->msgKey, "mk");
    EXPECT_EQ(r->fromUID, "u1");
    EXPECT_EQ(r->channelID, "u2");
    EXPECT_EQ(r->channelType, 1);
    EXPECT_EQ(r->clientMsgNo, "cmn");
    EXPECT_EQ(r->streamNo, "sn");
    EXPECT_EQ(r->streamSeq, 5u);
    EXPECT_EQ(r->streamFlag, 1);
    EXPECT_EQ(r->messageID, 99u);
    EXPECT_EQ(r->messageSeq, 100u);
    EXPECT_EQ(r->timestamp, 1700000000u);
    EXPECT_EQ(r->topic, "tp");
    EXPECT_EQ(r->payload, QByteArray("payload"));
    // remainingLength is the body size. The header here is 2 bytes only because this 54-byte body
    // needs a single length byte.
    EXPECT_EQ(r->remainingLength, static_cast<std::uint32_t>(server.encode(recv).size() - 2));

    DisconnectPacket disconnect;
    disconnect.reasonCode = static_cast<std::uint8_t>(ReasonCode::connectKick);
    disconnect.reason = "在其他设备登录";
    auto d = decodeAs<DisconnectPacket>(client, server.encode(disconnect));
    ASSERT_NE(d, nullptr);
    // connectKick travels as 12, and the non-ASCII reason keeps its UTF-8 bytes.
    EXPECT_EQ(d->reasonCode, 12);
    EXPECT_EQ(d->reason, disconnect.reason);

    SubackPacket suback;
    suback.clientMsgNo = "x";
    suback.channelID = "live";
    suback.channelType = 7;
    suback.action = 0;
    suback.reasonCode = 1;
    auto sb = decodeAs<SubackPacket>(client, server.encode(suback));
    ASSERT_NE(sb, nullptr);
    EXPECT_EQ(sb->clientMsgNo, "x");
    EXPECT_EQ(sb->channelID, "live");
    EXPECT_EQ(sb->channelType, 7);
    EXPECT_EQ(sb->action, 0);
    EXPECT_EQ(sb->reasonCode, 1);
}

// Encoding a packet the side does not send returns an empty array, and reports the reason when an
// error string is given. Decoding a packet the side does not receive throws.
TEST(PacketCodecLayout, EachSideEncodesAndDecodesOnlyItsOwnDirection) {
    PacketCodec client(CodecSide::Client);
    PacketCodec server(CodecSide::Server);
    RecvPacket recv;
    QString error;
    EXPECT_TRUE(client.encode(recv, &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
    ConnectPacket connect;
    EXPECT_TRUE(server.encode(connect).isEmpty());
    // A CONNECT arriving at a client, a RECV arriving at a server.
    EXPECT_THROW(client.decode(client.encode(connect)), PacketError);
    EXPECT_THROW(server.decode(server.encode(recv)), PacketError);
    // Reserved and unassigned types.
    EXPECT_THROW(client.decode(hexBytes("000100")), PacketError);
    EXPECT_THROW(client.decode(hexBytes("f00100")), PacketError);
}

// A SENDACK body is 17 bytes: messageID 8, clientSeq 4, messageSeq 4, and reasonCode 1.
TEST(PacketCodecLayout, MalformedBodiesThrow) {
    PacketCodec client(CodecSide::Client);
    SendackPacket ack;
    ack.messageID = 1;
    PacketCodec server(CodecSide::Server);
    const QByteArray good = server.encode(ack);
    ASSERT_EQ(good.size(), 2 + 17);
    EXPECT_NE(decodeAs<SendackPacket>(client, good), nullptr);
    // A body shorter than its fields, a length beyond the bytes, no length at all.
    QByteArray shortBody = good;
    // The length is lowered to 16 and a byte is dropped so the length matches the data. The fields
    // still need 17 bytes, so the decoder must throw.
    shortBody[1] = 16;
    shortBody.chop(1);
    EXPECT_THROW(client.decode(shortBody), PacketError);
    // These inputs are a length of 17 with only 8 body bytes, a type byte with no length byte, and
    // no bytes at all.
    EXPECT_THROW(client.decode(good.left(10)), PacketError);
    EXPECT_THROW(client.decode(hexBytes("40")), PacketError);
    EXPECT_THROW(client.decode(QByteArray()), PacketError);
}

// A 65536-byte token makes encode return empty with an error naming that length, rather than
// cutting the token to fit. At 65535 bytes, the packet encodes.
TEST(PacketCodecLayout, OversizedStringIsRefusedNotTruncated) {
    PacketCodec client(CodecSide::Client);
    ConnectPacket connect;
    connect.token = std::string(65536, 't');
    QString error;
    EXPECT_TRUE(client.encode(connect, &error).isEmpty());
    EXPECT_TRUE(error.contains("65536")) << error.toStdString();
    connect.token.pop_back();
    EXPECT_FALSE(client.encode(connect).isEmpty());
}

// encode fills an empty clientMsgNo in the caller's SendPacket. The value is 32 lowercase hex
// digits with '4' at index 12 and one of 8, 9, a or b at index 16, which is the layout of a
// version-4 UUID without dashes.
TEST(PacketCodecLayout, SendWithoutClientMsgNoGetsAFreshUuidShapedOne) {
    PacketCodec client(CodecSide::Client);
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        SendPacket send;
        send.channelID = "c";
        ASSERT_FALSE(client.encode(send).isEmpty());
        const std::string& no = send.clientMsgNo;
        ASSERT_EQ(no.size(), 32u);
        EXPECT_EQ(no.find_first_not_of("0123456789abcdef"), std::string::npos) << no;
        EXPECT_EQ(no[12], '4') << no;
        EXPECT_NE(std::string("89ab").find(no[16]), std::string::npos) << no;
        seen.insert(no);
        // Encoding again keeps it.
        client.encode(send);
        EXPECT_EQ(send.clientMsgNo, no);
    }
    // All 50 generated values must be distinct.
    EXPECT_EQ(seen.size(), 50u);
}
