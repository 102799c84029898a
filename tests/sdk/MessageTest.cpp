// Messages made from received and outgoing packets.
#include "sdk/model/Message.h"
#include "sdk/model/MessageContentManager.h"
#include "sdk/model/MessageText.h"
#include "sdk/model/UnknownContent.h"
#include "sdk/proto/RecvPacket.h"
#include "sdk/proto/SendPacket.h"
#include <QDateTime>
#include <gtest/gtest.h>

using namespace zel;

// A RecvPacket with values at the limits is turned into a Message. The 64-bit messageID comes back
// as decimal text, the 32-bit seq is kept whole, and the payload is decoded through the registry.
TEST(MessageFromPacket, ReceivedMessageCopiesEveryField) {
    MessageContentManager registry;
    RecvPacket recv;
    recv.reddot = true;
    recv.syncOnce = true;
    recv.setting = Setting::fromUint8(0x84);
    recv.fromUID = "u1";
    recv.channelID = "群";
    recv.channelType = 2;
    recv.clientMsgNo = "cmn";
    recv.streamNo = "s";
    recv.streamSeq = 3;
    recv.streamFlag = 2;
    recv.messageID = 18446744073709551615ull;
    recv.messageSeq = 4294967295u;
    recv.timestamp = 1700000000;
    recv.topic = "dropped";
    recv.payload = R"({"content":"hi","type":1,"mention":{"all":1}})";

    const MessagePtr message = Message::fromRecvPacket(recv, registry);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->header, (MessageHeader{true, false, false, true}));
    // 0x84 is the setting byte for receipt plus stream, per the SettingByte table, and it must
    // pack back to the same value.
    EXPECT_EQ(message->setting.toUint8(), 0x84);
    EXPECT_EQ(message->messageID, "18446744073709551615");
    EXPECT_EQ(message->messageSeq, 4294967295);
    EXPECT_EQ(message->clientMsgNo, "cmn");
    EXPECT_EQ(message->streamNo, "s");
    EXPECT_TRUE(message->streamOn());
    // A streamFlag of 2 maps to StreamFlag::END.
    EXPECT_EQ(message->streamFlag, StreamFlag::END);
    EXPECT_EQ(message->streamSeq, 3);
    EXPECT_EQ(message->fromUID, "u1");
    EXPECT_EQ(message->channel, Channel("群", 2));
    EXPECT_EQ(message->timestamp, 1700000000);
    EXPECT_EQ(message->status, MessageStatus::Normal);
    EXPECT_EQ(message->contentType(), 1);
    ASSERT_NE(message->content, nullptr);
    EXPECT_TRUE(message->content->mention->all);
    // send(uid) is true only for the sender's uid.
    EXPECT_TRUE(message->send("u1"));
    EXPECT_FALSE(message->send("u2"));
    ASSERT_NE(message->remoteExtra, nullptr);

    // An unknown type still yields a message, carrying UnknownContent with the real type.
    recv.payload = R"({"type":4242})";
    const MessagePtr unknown = Message::fromRecvPacket(recv, registry);
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(std::dynamic_pointer_cast<UnknownContent>(unknown->content)->realContentType, 4242);

    // Undecodable payloads make fromRecvPacket return null instead of a message with no content.
    for (const char* bad : {"", "{", "[]"}) {
        recv.payload = bad;
        EXPECT_EQ(Message::fromRecvPacket(recv, registry), nullptr) << bad;
    }
}

// An outgoing message starts in Wait status with no messageID. Its timestamp is taken at creation,
// so it must fall between the two clock reads around the call.
TEST(MessageFromPacket, OutgoingMessageWaitsWithTheGivenOrDecodedContent) {
    MessageContentManager registry;
    SendPacket send;
    send.setting.receiptEnabled = true;
    send.clientSeq = 8;
    send.clientMsgNo = "abc3";
    send.fromUID = "me";
    send.channelID = "u2";
    send.channelType = 1;
    send.payload = R"({"content":"from payload","type":1})";

    const auto given = std::make_shared<MessageText>("given");
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    const MessagePtr message = Message::fromSendPacket(send, given, registry);
    const qint64 after = QDateTime::currentSecsSinceEpoch();
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(message->header.reddot);
    EXPECT_FALSE(message->header.noPersist);
    EXPECT_TRUE(message->setting.receiptEnabled);
    EXPECT_EQ(message->clientSeq, 8);
    EXPECT_EQ(message->clientMsgNo, "abc3");
    EXPECT_EQ(message->fromUID, "me");
    EXPECT_TRUE(message->send("me"));
    EXPECT_EQ(message->channel, Channel("u2", 1));
    EXPECT_EQ(message->status, MessageStatus::Wait);
    EXPECT_GE(message->timestamp, before);
    EXPECT_LE(message->timestamp, after);
    EXPECT_EQ(message->content, given) << "the same content object, not a copy";
    EXPECT_TRUE(message->messageID.isEmpty());

    // With a null content, the content is decoded from the packet payload.
    const MessagePtr decoded = Message::fromSendPacket(send, nullptr, registry);
    auto text = std::dynamic_pointer_cast<MessageText>(decoded->content);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text, "from payload");
}

// A default Message has content type 0, no sender match, no stream and a remoteExtra of its own.
TEST(MessageFromPacket, EmptyMessageDefaults) {
    Message message;
    EXPECT_EQ(message.contentType(), 0);
    EXPECT_FALSE(message.send(""));
    EXPECT_FALSE(message.streamOn());
    EXPECT_FALSE(message.isDeleted);
    ASSERT_NE(message.remoteExtra, nullptr);
    Message other;
    EXPECT_NE(message.remoteExtra, other.remoteExtra) << "each message has its own extra";
}
