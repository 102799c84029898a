/*
 * The server's answer to one SEND. layout gives its four fields in wire order: a 64-bit message
 * ID, two 32-bit numbers and a one-byte reason code, with no optional parts.
 */
#pragma once

#include "sdk/proto/Packet.h"

namespace zel {

// Server to client: acknowledgement of one SEND.
class SendackPacket : public PacketOf<PacketType::SENDACK> {
public:
    std::uint64_t messageID = 0;
    std::uint32_t clientSeq = 0;
    std::uint32_t messageSeq = 0;
    std::uint8_t reasonCode = 0;

    template <class Io, class Self>
    static void layout(Io& io, Self& p) {
        io.int64(p.messageID);
        io.int32(p.clientSeq);
        io.int32(p.messageSeq);
        io.byte(p.reasonCode);
    }
};

} // namespace zel
