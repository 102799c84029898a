#pragma once

#include "sdk/proto/Packet.h"
#include "sdk/proto/PacketReader.h"
#include "sdk/proto/PacketWriter.h"
#include <QByteArray>
#include <QString>
#include <array>
#include <functional>

namespace zel {

class PacketSink;
class SecurityManager;

// Which end of the connection a codec serves. It decides which packet types
// are encoded and decoded, and which one-byte packet the framing loop takes
// whole (PONG on the client, PING on the server).
enum class CodecSide { Client, Server };

// The fixed header of a packet as read from the wire.
struct FrameHeader {
    PacketType packetType = PacketType::Reserved;
    bool dup = false;
    bool syncOnce = false;
    bool reddot = false;
    bool noPersist = false;
    std::uint32_t remainingLength = 0;
};

// Turns packet objects into bytes and back, and cuts a byte stream into
// packets. One per SDK instance on the client, one per connection on the
// server. Payload-carrying packets (SEND, RECV) are encrypted at encoding time
// through the security manager when one is set.
class PacketCodec {
public:
    using Encoder = std::function<void(Packet&, PacketWriter&)>;
    using Decoder = std::function<PacketPtr(const FrameHeader&, PacketReader&)>;

    explicit PacketCodec(CodecSide side = CodecSide::Client, SecurityManager* security = nullptr);
    virtual ~PacketCodec() = default;
    PacketCodec(const PacketCodec&) = delete;
    PacketCodec& operator=(const PacketCodec&) = delete;

    CodecSide side() const { return m_side; }
    void setSecurityManager(SecurityManager* security) { m_security = security; }
    SecurityManager* securityManager() const { return m_security; }

    // Bytes of one packet; an empty array when the packet cannot be encoded
    // (no encoder for its type, a string over 65535 bytes, no session key for
    // a payload), with the reason in *error and in the log. Encoding a SEND
    // without clientMsgNo stores the new one in the packet.
    virtual QByteArray encode(Packet& packet, QString* error = nullptr);
    // Decodes exactly one packet. Throws PacketError when it is malformed or
    // of a type this side does not receive.
    virtual PacketPtr decode(QByteArrayView bytes);

    QByteArray encodeFramer(const Packet& packet, qsizetype bodyLength) const;
    FrameHeader decodeFramer(PacketReader& reader) const;

    // Body encoders of the client's packets...
    void encodeConnect(Packet& packet, PacketWriter& writer);
    void encodeSend(Packet& packet, PacketWriter& writer);
    void encodeRecvAck(Packet& packet, PacketWriter& writer);
    void encodeSub(Packet& packet, PacketWriter& writer);
    // ...and of the server's.
    void encodeConnack(Packet& packet, PacketWriter& writer);
    void encodeSendAck(Packet& packet, PacketWriter& writer);
    void encodeRecv(Packet& packet, PacketWriter& writer);
    void encodeDisconnect(Packet& packet, PacketWriter& writer);
    void encodeSubAck(Packet& packet, PacketWriter& writer);

    // Decoders of what the client receives (decodeConnect reads the CONNACK
    // answering our CONNECT)...
    PacketPtr decodeConnect(const FrameHeader& header, PacketReader& body);
    PacketPtr decodeRecvPacket(const FrameHeader& header, PacketReader& body);
    PacketPtr decodeSendAckPacket(const FrameHeader& header, PacketReader& body);
    PacketPtr decodeDisconnect(const FrameHeader& header, PacketReader& body);
    PacketPtr decodeSubAck(const FrameHeader& header, PacketReader& body);
    // ...and of what the server receives.
    PacketPtr decodeConnectPacket(const FrameHeader& header, PacketReader& body);
    PacketPtr decodeSendPacket(const FrameHeader& header, PacketReader& body);
    PacketPtr decodeRecvAckPacket(const FrameHeader& header, PacketReader& body);
    PacketPtr decodeSubPacket(const FrameHeader& header, PacketReader& body);

    // Indexed by packet type; filled for this codec's side.
    std::array<Encoder, 16> packetEncodeMap;
    std::array<Decoder, 16> packetDecodeMap;

    // Framing loop: appends data to buffer, cuts every whole packet from its
    // front, decodes them and hands them to the sink in order. Incomplete
    // bytes stay in the buffer. On any failure it logs, empties the buffer
    // (the rest of this message is dropped) and asks the sink to reconnect.
    // Never throws.
    void unpacket(QByteArray& buffer, const QByteArray& data, PacketSink& sink);
    // Length of the whole packet at the front of buffer, 0 when it is not
    // complete yet. Throws PacketError on a remaining length over four bytes.
    qsizetype unpackOne(QByteArrayView buffer) const;

private:
    CodecSide m_side;
    SecurityManager* m_security;
};

} // namespace zel
