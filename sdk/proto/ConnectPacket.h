#pragma once

#include "sdk/proto/Packet.h"
#include <string>

namespace zel {

// Client to server: opens the session and carries the client's public key.
class ConnectPacket : public PacketOf<PacketType::CONNECT> {
public:
    std::uint8_t version = 2;
    std::uint8_t deviceFlag = 1;
    std::string deviceID;
    std::string uid;
    std::string token;
    std::uint64_t clientTimestamp = 0; // milliseconds since 1970
    std::string clientKey;             // Base64 of the X25519 public key

    // The wire layout, written once for reading and writing.
    template <class Io, class Self>
    static void layout(Io& io, Self& p) {
        io.byte(p.version);
        io.byte(p.deviceFlag);
        io.string(p.deviceID);
        io.string(p.uid);
        io.string(p.token);
        io.int64(p.clientTimestamp);
        io.string(p.clientKey);
    }
};

} // namespace zel
