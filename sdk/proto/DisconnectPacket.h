#pragma once

#include "sdk/proto/Packet.h"
#include <string>

namespace zel {

// Server to client: the server ends the session (kick).
class DisconnectPacket : public PacketOf<PacketType::DISCONNECT> {
public:
    std::uint8_t reasonCode = 0;
    std::string reason;

    template <class Io, class Self>
    static void layout(Io& io, Self& p) {
        io.byte(p.reasonCode);
        io.string(p.reason);
    }
};

} // namespace zel
