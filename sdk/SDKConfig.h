#pragma once

#include "sdk/SDKProvider.h"
#include "sdk/connect/PlatformSocket.h"
#include "sdk/proto/PacketCodec.h"
#include <QString>
#include <cstdint>
#include <memory>

namespace zel {

// Configuration of one core. The application sets uid, token and the
// provider callbacks and leaves the rest at the defaults; tests shorten the
// intervals.
class SDKConfig {
public:
    // WebSocket address, used when no connectAddrCallback is set.
    QString addr;
    // Current user; sent in CONNECT, stamps outgoing messages, decides Message::send.
    QString uid;
    // Login token sent in CONNECT. A secret: never logged.
    QString token;
    std::uint8_t protoVersion = 2;
    std::uint8_t deviceFlag = 1;
    // Codec of every packet; the SDK gives it its security manager.
    std::shared_ptr<PacketCodec> proto = std::make_shared<PacketCodec>(CodecSide::Client);
    // Milliseconds between PINGs; read whenever the heartbeat starts.
    int heartbeatInterval = 60000;
    // Milliseconds before a lost connection is reopened; read at each reconnect.
    int reconnectDelay = 3000;
    // Milliseconds between read-report flushes; read once when the SDK starts.
    int receiptFlushInterval = 2000;
    // Milliseconds between batches of SEND packets; read when the batch timer starts.
    int sendFrequency = 100;
    // SEND packets per batch at most; read at every batch.
    int sendCountOfEach = 5;
    QString sdkVersion = QStringLiteral("1.2.7");
    // Reserved; the core logs whatever its value.
    bool debug = false;
    // Socket maker used instead of the built-in WebSocket client when set.
    PlatformSocketFactory platform;
    SDKProvider provider;
};

} // namespace zel
