/*
 * Builds Message objects from wire packets: fromRecvPacket for received packets, fromSendPacket
 * for packets being sent. Received content is decoded by the content registry, and a payload it
 * cannot decode yields null and no message. A sent message takes an already-built content when one
 * is given and otherwise decodes the packet's payload.
 */
#include "sdk/model/Message.h"

#include "sdk/model/JsonUtil.h"
#include "sdk/model/MessageContentManager.h"
#include "sdk/proto/RecvPacket.h"
#include "sdk/proto/SendPacket.h"
#include <QDateTime>

namespace zel {

MessagePtr Message::fromRecvPacket(const RecvPacket& packet,
                                   const MessageContentManager& registry) {
    MessageContentPtr content = registry.decodeContent(packet.payload);
    // An undecodable payload drops the whole packet, so callers must handle null.
    if (!content) {
        return nullptr;
    }
    auto message = std::make_shared<Message>();
    message->header.reddot = packet.reddot;
    message->header.dup = packet.dup;
    message->header.noPersist = packet.noPersist;
    message->header.syncOnce = packet.syncOnce;
    message->setting = packet.setting;
    // The numeric id becomes decimal text.
    message->messageID = QString::number(packet.messageID);
    message->messageSeq = packet.messageSeq;
    message->clientMsgNo = JsonUtil::toQString(packet.clientMsgNo);
    message->streamNo = JsonUtil::toQString(packet.streamNo);
    message->streamFlag = static_cast<StreamFlag>(packet.streamFlag);
    message->streamSeq = packet.streamSeq;
    message->fromUID = JsonUtil::toQString(packet.fromUID);
    message->channel = Channel(JsonUtil::toQString(packet.channelID), packet.channelType);
    message->timestamp = packet.timestamp;
    message->content = std::move(content);
    // Received messages start as Normal.
    message->status = MessageStatus::Normal;
    return message;
}

MessagePtr Message::fromSendPacket(const SendPacket& packet, MessageContentPtr content,
                                   const MessageContentManager& registry) {
    auto message = std::make_shared<Message>();
    // Sent messages always set reddot; messageID and messageSeq are left at their defaults.
    message->header.reddot = true;
    message->setting = packet.setting;
    message->clientMsgNo = JsonUtil::toQString(packet.clientMsgNo);
    message->streamNo = JsonUtil::toQString(packet.streamNo);
    message->clientSeq = packet.clientSeq;
    message->fromUID = JsonUtil::toQString(packet.fromUID);
    message->channel = Channel(JsonUtil::toQString(packet.channelID), packet.channelType);
    // A passed content is used as given, keeping fields such as a media file's local path; the
    // payload is decoded only without one, and may then be null.
    message->content = content ? std::move(content) : registry.decodeContent(packet.payload);
    // Local clock in seconds; the message starts in Wait.
    message->timestamp = QDateTime::currentSecsSinceEpoch();
    message->status = MessageStatus::Wait;
    return message;
}

} // namespace zel
