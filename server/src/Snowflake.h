#pragma once

#include <cstdint>

namespace zel::server {

// Unique, time-ordered 63-bit message ids: milliseconds since 2024-01-01 (41
// bits), node (10 bits), sequence within the millisecond (12 bits). The top
// bit stays clear so an id also fits SQLite's signed 64-bit integer.
class Snowflake {
public:
    explicit Snowflake(int node = 1);
    std::uint64_t next();

private:
    std::uint64_t m_node;
    std::int64_t m_lastMs = 0;
    std::uint64_t m_seq = 0;
};

} // namespace zel::server
