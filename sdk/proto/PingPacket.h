#pragma once

#include "sdk/proto/Packet.h"

namespace zel {

// Heartbeat from the client: the single byte 0x70.
class PingPacket : public PacketOf<PacketType::PING> {};

} // namespace zel
