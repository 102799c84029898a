// Framing loop and packet decoding on both ends, with the RECV/SEND checks of
// a fixed session. Every packet that decodes must encode again to bytes that
// decode to the same packet.
#include "sdk/proto/PacketCodec.h"
#include "sdk/proto/PacketSink.h"
#include "sdk/proto/RecvPacket.h"
#include "sdk/proto/SendPacket.h"
#include "sdk/security/SecurityManager.h"
#include <QLoggingCategory>
#include <cstdint>
#include <cstdlib>

using namespace zel;

namespace {

struct Fixture {
    Fixture() {
        QLoggingCategory::setFilterRules(
                QStringLiteral("zel.sdk.info=false\nzel.sdk.warning=false"));
        security.setSession("0123456789abcdef", "fedcba9876543210");
    }
    SecurityManager security;
    PacketCodec client{CodecSide::Client};
    PacketCodec server{CodecSide::Server};
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

class CheckingSink : public PacketSink {
public:
    CheckingSink(PacketCodec& same, PacketCodec& other)
        : m_same(same)
        , m_other(other) {}

    void handlePacket(const PacketPtr& packet) override {
        ++handled;
        Fixture& f = fixture();
        if (auto* recv = packet->as<RecvPacket>()) {
            if (f.security.checkRecvMsgKey(*recv)) {
                (void)f.security.decryption(recv->payload);
            }
        } else if (auto* send = packet->as<SendPacket>()) {
            if (f.security.checkSendMsgKey(*send)) {
                (void)f.security.decryption(send->payload);
            }
        }
        // Heartbeats are encoded by either side as the bare byte.
        const QByteArray first = m_other.encode(*packet);
        if (first.isEmpty()) {
            std::abort(); // everything this side decodes, the other side encodes
        }
        const PacketPtr again = m_same.decode(first);
        if (m_other.encode(*again) != first) {
            std::abort();
        }
    }
    void requestReconnect() override { ++reconnects; }

    int handled = 0;
    int reconnects = 0;

private:
    PacketCodec& m_same;
    PacketCodec& m_other;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    Fixture& f = fixture();
    const bool serverSide = data[0] & 1;
    const std::size_t chunk = 1 + data[1];
    PacketCodec& same = serverSide ? f.server : f.client;
    PacketCodec& other = serverSide ? f.client : f.server;
    CheckingSink sink(same, other);
    QByteArray buffer;
    // Deliver the bytes as several WebSocket messages of the chosen size.
    for (std::size_t at = 2; at < size; at += chunk) {
        const std::size_t n = std::min(chunk, size - at);
        same.unpacket(
                buffer,
                QByteArray(reinterpret_cast<const char*>(data + at), static_cast<qsizetype>(n)),
                sink);
    }
    // Single-packet decoding straight from the input.
    try {
        (void)same.decode(QByteArrayView(reinterpret_cast<const char*>(data + 2),
                                         static_cast<qsizetype>(size - 2)));
    } catch (const PacketError&) {
    }
    return 0;
}
