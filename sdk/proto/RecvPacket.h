#pragma once

#include "sdk/model/Setting.h"
#include "sdk/proto/Packet.h"
#include <QByteArray>
#include <string>

namespace zel {

// Server to client: one delivered message. A decoded RECV holds the encrypted
// payload text; the server fills in the plain JSON bytes and the codec
// encrypts them and computes `msgKey` at encoding time.
class RecvPacket : public PacketOf<PacketType::RECV> {
public:
    Setting setting;
    std::string msgKey;
    std::string fromUID;
    std::string channelID;
    std::uint8_t channelType = 0;
    std::string clientMsgNo;
    std::string streamNo;        // on the wire when setting.streamOn()
    std::uint32_t streamSeq = 0; // idem
    std::uint8_t streamFlag = 0; // idem
    std::uint64_t messageID = 0; // the model keeps its decimal text
    std::uint32_t messageSeq = 0;
    std::uint32_t timestamp = 0; // seconds since 1970
    std::string topic;           // on the wire when setting.topic
    QByteArray payload;

    template <class Io, class Self>
    static void layout(Io& io, Self& p) {
        io.setting(p.setting);
        io.string(p.msgKey);
        io.string(p.fromUID);
        io.string(p.channelID);
        io.byte(p.channelType);
        io.string(p.clientMsgNo);
        if (p.setting.streamOn()) {
            io.string(p.streamNo);
            io.int32(p.streamSeq);
            io.byte(p.streamFlag);
        }
        io.int64(p.messageID);
        io.int32(p.messageSeq);
        io.int32(p.timestamp);
        if (p.setting.topic) {
            io.string(p.topic);
        }
        io.remaining(p.payload);
    }
};

} // namespace zel
