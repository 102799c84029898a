#pragma once

#include "sdk/proto/Packet.h"

namespace zel {

// Client to server: acknowledgement of one RECV.
class RecvackPacket : public PacketOf<PacketType::RECVACK> {
public:
    std::uint64_t messageID = 0;
    std::uint32_t messageSeq = 0;

    template <class Io, class Self>
    static void layout(Io& io, Self& p) {
        io.int64(p.messageID);
        io.int32(p.messageSeq);
    }
};

} // namespace zel
