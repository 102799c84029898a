#pragma once

#include "sdk/model/Setting.h"
#include "sdk/proto/Packet.h"
#include <QByteArray>
#include <string>

namespace zel {

// Client to server: one outgoing message. `payload` holds the plain JSON
// bytes; the codec encrypts them and computes `msgKey` each time the packet is
// encoded. A decoded SEND (server side) holds the encrypted payload text.
class SendPacket : public PacketOf<PacketType::SEND> {
public:
    Setting setting;
    std::uint32_t clientSeq = 0;
    std::string clientMsgNo; // made by the codec when empty at encoding time
    std::string streamNo;    // on the wire when setting.streamOn()
    std::string channelID;
    std::uint8_t channelType = 0;
    std::string msgKey;
    std::string topic; // on the wire when setting.topic
    QByteArray payload;

    // Not on the wire: the sender, kept for the outgoing message.
    std::string fromUID;

    template <class Io, class Self>
    static void layout(Io& io, Self& p) {
        io.setting(p.setting);
        io.int32(p.clientSeq);
        io.string(p.clientMsgNo);
        if (p.setting.streamOn()) {
            io.string(p.streamNo);
        }
        io.string(p.channelID);
        io.byte(p.channelType);
        io.string(p.msgKey);
        if (p.setting.topic) {
            io.string(p.topic);
        }
        io.remaining(p.payload);
    }
};

} // namespace zel
