/*
 * The server's answer to a SUB. layout orders two strings and then three single bytes, with no
 * conditional fields, so the body length depends only on the two string lengths.
 */
#pragma once

#include "sdk/proto/Packet.h"
#include <string>

namespace zel {

// Server to client: answer to SUB.
class SubackPacket : public PacketOf<PacketType::SUBACK> {
public:
    std::string clientMsgNo;
    std::string channelID;
    std::uint8_t channelType = 0;
    std::uint8_t action = 0;
    std::uint8_t reasonCode = 0;

    template <class Io, class Self>
    static void layout(Io& io, Self& p) {
        io.string(p.clientMsgNo);
        io.string(p.channelID);
        io.byte(p.channelType);
        io.byte(p.action);
        io.byte(p.reasonCode);
    }
};

} // namespace zel
