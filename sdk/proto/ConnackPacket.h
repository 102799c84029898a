#pragma once

#include "sdk/proto/Packet.h"
#include <string>

namespace zel {

// Server to client: answer to CONNECT with the server's half of the key agreement.
class ConnackPacket : public PacketOf<PacketType::CONNACK> {
public:
    std::uint64_t timeDiff = 0; // two's complement of a signed difference; unused by the client
    std::uint8_t reasonCode = 0;
    std::string serverKey; // Base64 of the X25519 public key
    std::string salt;      // the AES IV is taken from it

    template <class Io, class Self>
    static void layout(Io& io, Self& p) {
        io.int64(p.timeDiff);
        io.byte(p.reasonCode);
        io.string(p.serverKey);
        io.string(p.salt);
    }
};

} // namespace zel
