/*
 * Packs the setting flags into one byte and unpacks them. Each flag owns one bit, and the other
 * bits are written as 0 and ignored when read.
 */
#include "sdk/model/Setting.h"

namespace zel {

namespace {
constexpr std::uint8_t receiptBit = 1u << 7;
constexpr std::uint8_t topicBit = 1u << 3;
constexpr std::uint8_t streamBit = 1u << 2;
} // namespace

void Setting::setStreamNo(const QString& streamNo) {
    m_streamNo = streamNo;
    // streamOn is derived from streamNo here. Setting an empty number turns it off.
    m_streamOn = !streamNo.isEmpty();
}

// Example: receipt on and stream on give 0x80 | 0x04 = 0x84 (132).
std::uint8_t Setting::toUint8() const {
    std::uint8_t value = 0;
    if (receiptEnabled) {
        value |= receiptBit;
    }
    if (topic) {
        value |= topicBit;
    }
    if (m_streamOn) {
        value |= streamBit;
    }
    return value;
}

Setting Setting::fromUint8(std::uint8_t value) {
    Setting setting;
    setting.receiptEnabled = (value & receiptBit) != 0;
    setting.topic = (value & topicBit) != 0;
    // The stream bit is kept as read, while streamNo stays empty.
    setting.m_streamOn = (value & streamBit) != 0;
    return setting;
}

} // namespace zel
