#pragma once

#include "sdk/model/Channel.h"
#include "sdk/model/Constants.h"
#include "sdk/model/MessageContent.h"
#include "sdk/model/MessageExtra.h"
#include "sdk/model/MessageHeader.h"
#include "sdk/model/Setting.h"
#include <QString>
#include <memory>

namespace zel {

class MessageContentManager;
class RecvPacket;
class SendPacket;
class Message;

using MessagePtr = std::shared_ptr<Message>;

// One chat message. Shared by the managers, listeners and views: a change
// through one holder is seen by all.
class Message {
public:
    MessageHeader header;
    Setting setting;
    QString messageID; // decimal text of the unsigned 64-bit server id
    std::int64_t messageSeq = 0;
    std::int64_t clientSeq = 0;
    QString clientMsgNo;
    QString streamNo;
    StreamFlag streamFlag = StreamFlag::START;
    std::int64_t streamSeq = 0;
    QString fromUID;
    Channel channel;
    std::int64_t timestamp = 0; // seconds since 1970
    MessageContentPtr content;
    MessageStatus status = MessageStatus::Normal;
    bool voicePlaying = false;
    bool voiceReaded = false;
    bool isDeleted = false;
    MessageExtraPtr remoteExtra = std::make_shared<MessageExtra>();

    // Sent by the current user (the configured uid).
    bool send(const QString& currentUid) const {
        return !fromUID.isEmpty() && fromUID == currentUid;
    }
    int contentType() const { return content ? content->contentType() : 0; }
    bool streamOn() const { return !streamNo.isEmpty(); }

    // A received message; the packet's payload must already be decrypted.
    // Null when the payload does not decode (the caller drops the message).
    static MessagePtr fromRecvPacket(const RecvPacket& packet,
                                     const MessageContentManager& registry);
    // An outgoing message (status Wait, timestamp now). Without a content,
    // the packet's payload is decoded.
    static MessagePtr fromSendPacket(const SendPacket& packet, MessageContentPtr content,
                                     const MessageContentManager& registry);
};

} // namespace zel
