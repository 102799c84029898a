#pragma once

#include "sdk/model/Setting.h"
#include "sdk/proto/Packet.h"
#include <string>

namespace zel {

enum class SubscribeAction : std::uint8_t { subscribe = 0, unsubscribe = 1 };

// Client to server: subscribe to or unsubscribe from a channel.
class SubPacket : public PacketOf<PacketType::SUB> {
public:
    Setting setting;
    std::string clientMsgNo;
    std::string channelID; // without its query part
    std::uint8_t channelType = 0;
    std::uint8_t action = 0; // SubscribeAction
    std::string param;       // JSON object text or empty

    template <class Io, class Self>
    static void layout(Io& io, Self& p) {
        io.setting(p.setting);
        io.string(p.clientMsgNo);
        io.string(p.channelID);
        io.byte(p.channelType);
        io.byte(p.action);
        io.string(p.param);
    }
};

} // namespace zel
