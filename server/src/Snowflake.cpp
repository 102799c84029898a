#include "Snowflake.h"

#include <QDateTime>

namespace zel::server {

namespace {
constexpr std::int64_t kEpochMs = 1704067200000; // 2024-01-01T00:00:00Z
}

Snowflake::Snowflake(int node)
    : m_node(static_cast<std::uint64_t>(node) & 0x3FF) {}

std::uint64_t Snowflake::next() {
    std::int64_t now = QDateTime::currentMSecsSinceEpoch() - kEpochMs;
    if (now < m_lastMs) {
        now = m_lastMs; // clock stepped back: keep ids increasing
    }
    if (now == m_lastMs) {
        m_seq = (m_seq + 1) & 0xFFF;
        if (m_seq == 0) {
            ++now; // sequence exhausted: borrow the next millisecond
        }
    } else {
        m_seq = 0;
    }
    m_lastMs = now;
    return (static_cast<std::uint64_t>(now) << 22) | (m_node << 12) | m_seq;
}

} // namespace zel::server
