/*
 * Decodes big-endian numbers, 16-bit length-prefixed UTF-8 strings and the variable-length count
 * over a viewed byte range. Each read advances a shared offset only after need() confirms the
 * bytes exist, and any shortfall throws PacketError.
 */
#include "sdk/proto/PacketReader.h"

#include "sdk/proto/Packet.h"
#include "sdk/proto/Utf8.h"

namespace zel {

void PacketReader::need(qsizetype n) const {
    // Comparing against the bytes left, rather than m_offset + n against the size, cannot
    // overflow.
    if (n > m_data.size() - m_offset) {
        throw PacketError("packet ends at byte " + std::to_string(m_data.size()) + ", " +
                          std::to_string(n) + " more needed at byte " + std::to_string(m_offset));
    }
}

std::uint8_t PacketReader::readByte() {
    need(1);
    return static_cast<std::uint8_t>(m_data[m_offset++]);
}

std::uint64_t PacketReader::readNum(int n) {
    if (n < 0 || n > 8) {
        throw PacketError("a number of " + std::to_string(n) + " bytes cannot be read");
    }
    need(n);
    std::uint64_t value = 0;
    for (int i = 0; i < n; ++i) {
        value = (value << 8) | static_cast<std::uint8_t>(m_data[m_offset + i]);
    }
    m_offset += n;
    return value;
}

std::string PacketReader::readString() {
    const qsizetype length = readInt16();
    // The offset moves past the string only once it validates, so a throw leaves it just after the
    // length field.
    need(length);
    const QByteArrayView bytes = m_data.sliced(m_offset, length);
    if (!isValidUtf8(bytes)) {
        throw PacketError("string at byte " + std::to_string(m_offset) + " is not valid UTF-8");
    }
    m_offset += length;
    return std::string(bytes.data(), static_cast<std::size_t>(length));
}

QByteArray PacketReader::readRemaining() {
    QByteArray rest = m_data.sliced(m_offset).toByteArray();
    m_offset = m_data.size();
    return rest;
}

std::uint32_t PacketReader::readVariableLength() {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        const std::uint8_t digit = readByte();
        // Groups arrive least significant first: 0xC1 0x02 gives 0x41 | 2 << 7 = 321.
        value |= static_cast<std::uint32_t>(digit & 0x7F) << (7 * i);
        if ((digit & 0x80) == 0) {
            return value;
        }
    }
    throw PacketError("remaining length longer than four bytes");
}

} // namespace zel
