/*
 * Frames, encodes and decodes protocol packets, and splits a byte stream into packets. The
 * constructor fills per-side tables of encoders and decoders, so each side only writes the packets
 * it sends and only reads the packets it receives. encode builds the body through the packet's
 * layout, then prepends a header byte and a variable length; decode reverses this. unpacket adds
 * incoming bytes to the caller's buffer, cuts out complete packets with unpackOne and passes each
 * one to the sink. On any failure it clears the buffer and asks for a reconnect. SEND and RECV
 * payloads are encrypted when a SecurityManager is given.
 */
#include "sdk/proto/PacketCodec.h"

#include "sdk/SdkLog.h"
#include "sdk/proto/ConnackPacket.h"
#include "sdk/proto/ConnectPacket.h"
#include "sdk/proto/DisconnectPacket.h"
#include "sdk/proto/PacketSink.h"
#include "sdk/proto/PingPacket.h"
#include "sdk/proto/PongPacket.h"
#include "sdk/proto/RecvPacket.h"
#include "sdk/proto/RecvackPacket.h"
#include "sdk/proto/SendPacket.h"
#include "sdk/proto/SendackPacket.h"
#include "sdk/proto/SubPacket.h"
#include "sdk/proto/SubackPacket.h"
#include "sdk/security/SecureRandom.h"
#include "sdk/security/SecurityManager.h"
#include <optional>
#include <utility>

namespace zel {

namespace {

// Field adaptors for the packet layouts: the same layout function reads or
// writes depending on which one it is given.
struct FieldWriter {
    PacketWriter& w;
    // When set, the remaining bytes are written from here instead of from the packet's payload
    // field.
    const QByteArray* payload = nullptr; // replaces the packet's own (encrypted form)

    void byte(std::uint8_t v) { w.writeByte(v); }
    void int16(std::uint16_t v) { w.writeInt16(v); }
    void int32(std::uint32_t v) { w.writeInt32(v); }
    void int64(std::uint64_t v) { w.writeInt64(v); }
    void string(const std::string& s) { w.writeString(s); }
    void setting(const Setting& s) { w.writeByte(s.toUint8()); }
    // Writes every remaining byte without a length prefix, so the payload must be the last field
    // of a layout.
    void remaining(const QByteArray& b) { w.writeBytes(payload ? *payload : b); }
};

struct FieldReader {
    PacketReader& r;

    void byte(std::uint8_t& v) { v = r.readByte(); }
    void int16(std::uint16_t& v) { v = r.readInt16(); }
    void int32(std::uint32_t& v) { v = r.readInt32(); }
    void int64(std::uint64_t& v) { v = r.readInt64(); }
    void string(std::string& s) { s = r.readString(); }
    // Only the bits are read, so a decoded Setting has no streamNo.
    void setting(Setting& s) { s = Setting::fromUint8(r.readByte()); }
    // Takes everything left in the reader. This is why decode gives each decoder a reader sliced
    // to the packet's own length.
    void remaining(QByteArray& b) { b = r.readRemaining(); }
};

template <class T>
void writeLayout(Packet& packet, PacketWriter& writer, const QByteArray* payload = nullptr) {
    FieldWriter io{writer, payload};
    // Self deduces as const T, so the layout cannot change the packet while it writes.
    T::layout(io, std::as_const(static_cast<T&>(packet)));
}

template <class T>
PacketPtr readLayout(const FrameHeader& header, PacketReader& body) {
    // Header flags and length are copied onto the packet before the body fields are read.
    auto packet = std::make_shared<T>();
    packet->dup = header.dup;
    packet->syncOnce = header.syncOnce;
    packet->reddot = header.reddot;
    packet->noPersist = header.noPersist;
    packet->remainingLength = header.remainingLength;
    FieldReader io{body};
    T::layout(io, *packet);
    return packet;
}

std::size_t index(PacketType type) {
    return static_cast<std::size_t>(type);
}

} // namespace

PacketCodec::PacketCodec(CodecSide side, SecurityManager* security)
    : m_side(side)
    , m_security(security) {
    // The stored callables capture this and call member functions on the codec that built them.
    auto enc = [this](void (PacketCodec::*fn)(Packet&, PacketWriter&)) {
        return [this, fn](Packet& p, PacketWriter& w) { (this->*fn)(p, w); };
    };
    auto dec = [this](PacketPtr (PacketCodec::*fn)(const FrameHeader&, PacketReader&)) {
        return [this, fn](const FrameHeader& h, PacketReader& r) { return (this->*fn)(h, r); };
    };
    // A client writes CONNECT, SEND, RECVACK and SUB and reads their answers; a server does the
    // reverse. A type missing from a side's table is rejected in both directions.
    if (side == CodecSide::Client) {
        packetEncodeMap[index(PacketType::CONNECT)] = enc(&PacketCodec::encodeConnect);
        packetEncodeMap[index(PacketType::SEND)] = enc(&PacketCodec::encodeSend);
        packetEncodeMap[index(PacketType::RECVACK)] = enc(&PacketCodec::encodeRecvAck);
        packetEncodeMap[index(PacketType::SUB)] = enc(&PacketCodec::encodeSub);
        // decodeConnect reads a CONNACK body.
        packetDecodeMap[index(PacketType::CONNACK)] = dec(&PacketCodec::decodeConnect);
        packetDecodeMap[index(PacketType::RECV)] = dec(&PacketCodec::decodeRecvPacket);
        packetDecodeMap[index(PacketType::SENDACK)] = dec(&PacketCodec::decodeSendAckPacket);
        packetDecodeMap[index(PacketType::DISCONNECT)] = dec(&PacketCodec::decodeDisconnect);
        packetDecodeMap[index(PacketType::SUBACK)] = dec(&PacketCodec::decodeSubAck);
    } else {
        packetEncodeMap[index(PacketType::CONNACK)] = enc(&PacketCodec::encodeConnack);
        packetEncodeMap[index(PacketType::SENDACK)] = enc(&PacketCodec::encodeSendAck);
        packetEncodeMap[index(PacketType::RECV)] = enc(&PacketCodec::encodeRecv);
        packetEncodeMap[index(PacketType::DISCONNECT)] = enc(&PacketCodec::encodeDisconnect);
        packetEncodeMap[index(PacketType::SUBACK)] = enc(&PacketCodec::encodeSubAck);
        packetDecodeMap[index(PacketType::CONNECT)] = dec(&PacketCodec::decodeConnectPacket);
        packetDecodeMap[index(PacketType::SEND)] = dec(&PacketCodec::decodeSendPacket);
        packetDecodeMap[index(PacketType::RECVACK)] = dec(&PacketCodec::decodeRecvAckPacket);
        packetDecodeMap[index(PacketType::SUB)] = dec(&PacketCodec::decodeSubPacket);
    }
}

QByteArray PacketCodec::encode(Packet& packet, QString* error) {
    const PacketType type = packet.packetType();
    // Heartbeats are the bare header byte, whatever their flags hold.
    if (type == PacketType::PING || type == PacketType::PONG) {
        // Example: PING gives the byte 0x70 and PONG gives 0x80.
        return QByteArray(1, static_cast<char>(static_cast<std::uint8_t>(type) << 4));
    }
    try {
        const Encoder& encoder = packetEncodeMap[index(type)];
        // This throw is caught below, so the failure surfaces as an empty result and an error
        // text.
        if (!encoder) {
            throw PacketError("no encoder for packet type " +
                              std::to_string(static_cast<int>(type)));
        }
        PacketWriter body(128);
        encoder(packet, body);
        // The body is encoded first, because the header needs its length.
        QByteArray out = encodeFramer(packet, body.size());
        out.append(body.toUint8Array());
        return out;
    } catch (const std::exception& e) {
        const QString reason = QString::fromUtf8(e.what());
        qCWarning(zelSdk).noquote() << "encode failed:" << reason;
        if (error) {
            *error = reason;
        }
        // An empty array means failure. The reason goes to the caller only when it passed an error
        // pointer.
        return {};
    }
}

QByteArray PacketCodec::encodeFramer(const Packet& packet, qsizetype bodyLength) const {
    PacketWriter writer(5);
    std::uint8_t first = static_cast<std::uint8_t>(packet.packetType()) << 4;
    // Example: a SEND with dup and reddot set gives 0x30 | 0x08 | 0x02 = 0x3A.
    first |= (packet.dup ? 0x08 : 0) | (packet.syncOnce ? 0x04 : 0) | (packet.reddot ? 0x02 : 0) |
             (packet.noPersist ? 0x01 : 0);
    writer.writeByte(first);
    // The largest value four 7-bit length digits can hold is 2^28 - 1.
    if (bodyLength > 268435455) {
        throw PacketError("packet body of " + std::to_string(bodyLength) + " bytes too large");
    }
    writer.writeVariableLength(static_cast<std::uint32_t>(bodyLength));
    return std::move(writer).toUint8Array();
}

FrameHeader PacketCodec::decodeFramer(PacketReader& reader) const {
    const std::uint8_t first = reader.readByte();
    FrameHeader header;
    header.packetType = static_cast<PacketType>(first >> 4);
    header.dup = (first & 0x08) != 0;
    header.syncOnce = (first & 0x04) != 0;
    header.reddot = (first & 0x02) != 0;
    header.noPersist = (first & 0x01) != 0;
    // PING and PONG are the single header byte and have no length field.
    if (header.packetType != PacketType::PING && header.packetType != PacketType::PONG) {
        header.remainingLength = reader.readVariableLength();
    }
    return header;
}

PacketPtr PacketCodec::decode(QByteArrayView bytes) {
    PacketReader reader(bytes);
    const FrameHeader header = decodeFramer(reader);
    // Heartbeats are returned as new packets whatever flag bits arrived.
    if (header.packetType == PacketType::PING) {
        return std::make_shared<PingPacket>();
    }
    if (header.packetType == PacketType::PONG) {
        return std::make_shared<PongPacket>();
    }
    const Decoder& decoder = packetDecodeMap[index(header.packetType)];
    if (!decoder) {
        // This covers both unknown types and the types that only the other side receives.
        qCWarning(zelSdk) << "不支持的协议包->" << static_cast<int>(header.packetType);
        throw PacketError("unsupported packet type " +
                          std::to_string(static_cast<int>(header.packetType)));
    }
    // The check runs before slicing, so a truncated packet becomes a PacketError and not a read
    // past the end.
    if (reader.remaining() < header.remainingLength) {
        throw PacketError("packet shorter than its remaining length");
    }
    // The decoder sees exactly remainingLength bytes; anything after them in bytes is ignored.
    PacketReader body(bytes.sliced(reader.offset(), header.remainingLength));
    return decoder(header, body);
}

void PacketCodec::encodeConnect(Packet& packet, PacketWriter& writer) {
    writeLayout<ConnectPacket>(packet, writer);
}

void PacketCodec::encodeSend(Packet& packet, PacketWriter& writer) {
    auto& send = static_cast<SendPacket&>(packet);
    // Filled once and stored on the packet, so a resend keeps the same client message number.
    if (send.clientMsgNo.empty()) {
        send.clientMsgNo = SecureRandom::uuidHex();
    }
    // Without a security manager the payload is written as it stands and msgKey is left untouched.
    if (!m_security) {
        writeLayout<SendPacket>(packet, writer);
        return;
    }
    // Encrypted with the current session at every encoding, so a resend after
    // a reconnect carries the new session's key.
    std::optional<QByteArray> encrypted = m_security->encryption2(send.payload);
    if (!encrypted) {
        throw PacketError("SEND payload not encrypted (no session key or payload not UTF-8)");
    }
    // The key is computed over the encrypted bytes and must be set before the layout writes it.
    send.msgKey = m_security->sendMsgKey(send, *encrypted);
    // The encrypted bytes are written in place of the payload field.
    writeLayout<SendPacket>(packet, writer, &*encrypted);
}

void PacketCodec::encodeRecvAck(Packet& packet, PacketWriter& writer) {
    writeLayout<RecvackPacket>(packet, writer);
}

void PacketCodec::encodeSub(Packet& packet, PacketWriter& writer) {
    writeLayout<SubPacket>(packet, writer);
}

void PacketCodec::encodeConnack(Packet& packet, PacketWriter& writer) {
    writeLayout<ConnackPacket>(packet, writer);
}

void PacketCodec::encodeSendAck(Packet& packet, PacketWriter& writer) {
    writeLayout<SendackPacket>(packet, writer);
}

void PacketCodec::encodeRecv(Packet& packet, PacketWriter& writer) {
    // Server-side counterpart of encodeSend for RECV; it has no clientMsgNo step.
    auto& recv = static_cast<RecvPacket&>(packet);
    if (!m_security) {
        writeLayout<RecvPacket>(packet, writer);
        return;
    }
    std::optional<QByteArray> encrypted = m_security->encryption2(recv.payload);
    if (!encrypted) {
        throw PacketError("RECV payload not encrypted (no session key or payload not UTF-8)");
    }
    recv.msgKey = m_security->recvMsgKey(recv, *encrypted);
    writeLayout<RecvPacket>(packet, writer, &*encrypted);
}

void PacketCodec::encodeDisconnect(Packet& packet, PacketWriter& writer) {
    writeLayout<DisconnectPacket>(packet, writer);
}

void PacketCodec::encodeSubAck(Packet& packet, PacketWriter& writer) {
    writeLayout<SubackPacket>(packet, writer);
}

PacketPtr PacketCodec::decodeConnect(const FrameHeader& header, PacketReader& body) {
    return readLayout<ConnackPacket>(header, body);
}

PacketPtr PacketCodec::decodeRecvPacket(const FrameHeader& header, PacketReader& body) {
    return readLayout<RecvPacket>(header, body);
}

PacketPtr PacketCodec::decodeSendAckPacket(const FrameHeader& header, PacketReader& body) {
    return readLayout<SendackPacket>(header, body);
}

PacketPtr PacketCodec::decodeDisconnect(const FrameHeader& header, PacketReader& body) {
    return readLayout<DisconnectPacket>(header, body);
}

PacketPtr PacketCodec::decodeSubAck(const FrameHeader& header, PacketReader& body) {
    return readLayout<SubackPacket>(header, body);
}

PacketPtr PacketCodec::decodeConnectPacket(const FrameHeader& header, PacketReader& body) {
    return readLayout<ConnectPacket>(header, body);
}

PacketPtr PacketCodec::decodeSendPacket(const FrameHeader& header, PacketReader& body) {
    return readLayout<SendPacket>(header, body);
}

PacketPtr PacketCodec::decodeRecvAckPacket(const FrameHeader& header, PacketReader& body) {
    return readLayout<RecvackPacket>(header, body);
}

PacketPtr PacketCodec::decodeSubPacket(const FrameHeader& header, PacketReader& body) {
    return readLayout<SubPacket>(header, body);
}

// Returns the length of the first complete packet in buffer, 0 when more bytes are needed, and
// throws on a length field of more than four bytes. The caller passes a non-empty view.
qsizetype PacketCodec::unpackOne(QByteArrayView buffer) const {
    const auto first = static_cast<std::uint8_t>(buffer[0]);
    // Only the heartbeat this side receives is taken as one byte: PONG on a client, PING on a
    // server.
    const PacketType wholeByte = m_side == CodecSide::Client ? PacketType::PONG : PacketType::PING;
    if ((first >> 4) == static_cast<std::uint8_t>(wholeByte)) {
        return 1;
    }
    std::uint32_t remainingLength = 0;
    qsizetype pos = 1;
    bool complete = false;
    // Length digits come low 7 bits first, and a set top bit means another digit follows. Example:
    // 0xC8 0x01 gives 0x48 + (1 << 7) = 200, so with pos 3 the packet is 203 bytes.
    for (int digit = 0; digit < 4; ++digit) {
        if (pos >= buffer.size()) {
            qCInfo(zelSdk) << "包的剩余长度的长度不够完整！";
            return 0;
        }
        const auto byte = static_cast<std::uint8_t>(buffer[pos++]);
        remainingLength |= static_cast<std::uint32_t>(byte & 0x7F) << (7 * digit);
        if ((byte & 0x80) == 0) {
            complete = true;
            break;
        }
    }
    if (!complete) {
        // A fifth length byte cannot be valid; waiting for it would buffer
        // without end.
        throw PacketError("remaining length longer than four bytes");
    }
    const qsizetype packetLength = pos + static_cast<qsizetype>(remainingLength);
    if (packetLength > buffer.size()) {
        qCInfo(zelSdk) << "还有包未到，存入缓存！！！";
        return 0;
    }
    // Extra bytes belong to the following packets; the loop in unpacket cuts them next.
    if (packetLength < buffer.size()) {
        qCInfo(zelSdk) << "粘包  大于1个包"
                       << "，packetLength:" << packetLength << "length:" << buffer.size();
    }
    return packetLength;
}

void PacketCodec::unpacket(QByteArray& buffer, const QByteArray& data, PacketSink& sink) {
    try {
        if (buffer.isEmpty()) {
            // An empty buffer takes the data directly instead of appending to it.
            buffer = data;
        } else {
            buffer.append(data);
        }
        if (buffer.isEmpty()) {
            return;
        }
        // The cut packets are decoded from this local copy, so a sink that
        // resets the buffer while handling a packet does not pull the bytes
        // away from under the loop.
        const QByteArray chunk = buffer;
        const QByteArrayView view(chunk);
        std::vector<std::pair<qsizetype, qsizetype>> packets;
        qsizetype offset = 0;
        std::optional<PacketError> cutError;
        try {
            while (offset < view.size()) {
                const qsizetype length = unpackOne(view.sliced(offset));
                // 0 means the tail holds only part of a packet, which stays in the buffer for the
                // next call.
                if (length == 0) {
                    break;
                }
                packets.emplace_back(offset, length);
                offset += length;
                if (offset < view.size()) {
                    // The bytes themselves may carry secrets (a CONNECT on
                    // the server): only their number is logged.
                    qCInfo(zelSdk) << "有粘包！-->" << (view.size() - offset) << "bytes";
                }
            }
        } catch (const PacketError& e) {
            // Packets cut before the malformed bytes are still handled.
            cutError = e;
        }
        // The buffer is trimmed to the unconsumed tail before any sink call. When offset is 0 the
        // buffer stays whole because nothing was complete.
        if (offset == view.size()) {
            buffer.clear();
        } else if (offset > 0) {
            buffer = chunk.sliced(offset);
        }
        for (const auto& [start, length] : packets) {
            // If a decode or the sink throws, the packets after it are not delivered, and the
            // handler below clears the buffer.
            sink.handlePacket(decode(view.sliced(start, length)));
        }
        if (cutError) {
            // Rethrown only after the earlier packets were delivered, so the stream still ends in
            // a clear and a reconnect.
            throw *cutError;
        }
    } catch (const std::exception& e) {
        qCWarning(zelSdk).noquote() << "解码数据异常---->" << QString::fromUtf8(e.what());
        // After a failure the position in the stream is lost, so every buffered byte is dropped
        // before the reconnect.
        buffer.clear();
        try {
            // A reconnect request that throws is only logged, so unpacket does not throw to its
            // caller.
            sink.requestReconnect();
        } catch (...) {
            qCWarning(zelSdk) << "reconnect request failed";
        }
    } catch (...) {
        qCWarning(zelSdk) << "解码数据异常---->"
                          << "unknown error";
        buffer.clear();
        try {
            sink.requestReconnect();
        } catch (...) {
            qCWarning(zelSdk) << "reconnect request failed";
        }
    }
}

} // namespace zel
