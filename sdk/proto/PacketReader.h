#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <cstdint>
#include <string>

namespace zel {

// Bytes plus a read offset. Every read past the end, and a string that is not
// valid UTF-8, throws PacketError.
class PacketReader {
public:
    explicit PacketReader(QByteArrayView data)
        : m_data(data) {}
    // The reader only views the bytes: they must outlive it.
    explicit PacketReader(QByteArray&&) = delete;

    std::uint8_t readByte();
    std::uint16_t readInt16() { return static_cast<std::uint16_t>(readNum(2)); }
    std::uint32_t readInt32() { return static_cast<std::uint32_t>(readNum(4)); }
    std::uint64_t readInt64() { return readNum(8); }
    // n bytes (at most 8) big-endian as an unsigned number.
    std::uint64_t readNum(int n);
    std::string readString();
    QByteArray readRemaining();
    // At most four bytes, 7 bits each, least significant group first.
    std::uint32_t readVariableLength();

    qsizetype offset() const { return m_offset; }
    qsizetype remaining() const { return m_data.size() - m_offset; }

private:
    void need(qsizetype n) const;

    QByteArrayView m_data;
    qsizetype m_offset = 0;
};

} // namespace zel
