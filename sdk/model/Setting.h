#pragma once

#include <QString>
#include <cstdint>

namespace zel {

// The one-byte message setting carried by SEND and RECV.
struct Setting {
    bool receiptEnabled = false; // bit 7
    bool topic = false;          // bit 3

    // Bit 2. Follows streamNo, except on a setting read from the wire, where
    // the bit is taken as it stands.
    bool streamOn() const { return m_streamOn; }
    const QString& streamNo() const { return m_streamNo; }
    void setStreamNo(const QString& streamNo);

    std::uint8_t toUint8() const;
    static Setting fromUint8(std::uint8_t value);

    bool operator==(const Setting& other) const = default;

private:
    bool m_streamOn = false;
    QString m_streamNo;
};

} // namespace zel
