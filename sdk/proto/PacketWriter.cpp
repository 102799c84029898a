/*
 * Appends protocol fields to one growing QByteArray: integers most significant byte first, strings
 * behind a 16-bit length, and the variable-length count. A value that does not fit throws
 * PacketError before anything is appended.
 */
#include "sdk/proto/PacketWriter.h"

#include "sdk/proto/Packet.h"

namespace zel {

void PacketWriter::writeInt16(std::uint16_t value) {
    const char bytes[2] = {static_cast<char>(value >> 8), static_cast<char>(value)};
    m_data.append(bytes, 2);
}

void PacketWriter::writeInt32(std::uint32_t value) {
    char bytes[4];
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<char>(value >> (24 - 8 * i));
    }
    m_data.append(bytes, 4);
}

void PacketWriter::writeInt64(std::uint64_t value) {
    char bytes[8];
    for (int i = 0; i < 8; ++i) {
        bytes[i] = static_cast<char>(value >> (56 - 8 * i));
    }
    m_data.append(bytes, 8);
}

void PacketWriter::writeString(std::string_view utf8) {
    if (utf8.size() > 0xFFFF) {
        throw PacketError("string of " + std::to_string(utf8.size()) +
                          " bytes does not fit a 16-bit length");
    }
    writeInt16(static_cast<std::uint16_t>(utf8.size()));
    m_data.append(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

void PacketWriter::writeVariableLength(std::uint32_t value) {
    // 268435455 is 2^28 - 1, the most that four 7-bit groups can hold.
    if (value > 268435455u) {
        throw PacketError("remaining length " + std::to_string(value) + " too large");
    }
    do {
        // 321 becomes 0xC1 (65 with the continuation bit) and then 0x02. Zero still writes one
        // byte, because the loop body runs once.
        std::uint8_t digit = value % 128;
        value /= 128;
        if (value > 0) {
            digit |= 0x80;
        }
        writeByte(digit);
    } while (value > 0);
}

} // namespace zel
