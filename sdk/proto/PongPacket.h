#pragma once

#include "sdk/proto/Packet.h"

namespace zel {

// Heartbeat answer from the server: the single byte 0x80.
class PongPacket : public PacketOf<PacketType::PONG> {};

} // namespace zel
