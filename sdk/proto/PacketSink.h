#pragma once

#include "sdk/proto/Packet.h"

namespace zel {

// Receiver of the packets that the framing loop cuts from the socket data
// (the connection manager on the client, a connection on the server).
class PacketSink {
public:
    virtual ~PacketSink() = default;
    // May throw: the framing loop treats a failure like a malformed packet.
    virtual void handlePacket(const PacketPtr& packet) = 0;
    // Called after a decoding failure; the connection should be reopened.
    virtual void requestReconnect() = 0;
};

} // namespace zel
