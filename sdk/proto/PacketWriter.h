#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <cstdint>
#include <string_view>

namespace zel {

// Append-only byte list with the field encodings of the packet protocol
// (numbers big-endian). Writing a string longer than 65535 bytes throws
// PacketError instead of truncating it.
class PacketWriter {
public:
    PacketWriter() = default;
    explicit PacketWriter(qsizetype reserve) { m_data.reserve(reserve); }

    void writeByte(std::uint8_t value) { m_data.append(static_cast<char>(value)); }
    void writeUint8(std::uint8_t value) { writeByte(value); }
    void writeBytes(QByteArrayView bytes) { m_data.append(bytes); }
    void writeInt16(std::uint16_t value);
    void writeInt32(std::uint32_t value);
    void writeInt64(std::uint64_t value);
    void writeString(std::string_view utf8);
    void writeVariableLength(std::uint32_t value);

    qsizetype size() const { return m_data.size(); }
    const QByteArray& toUint8Array() const& { return m_data; }
    QByteArray toUint8Array() && { return std::move(m_data); }

private:
    QByteArray m_data;
};

} // namespace zel
