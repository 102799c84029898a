#pragma once

#include <nlohmann/json.hpp>
#include <vector>

namespace zel::drive {

// Latency samples in milliseconds and their percentiles.
class LatencyStats {
public:
    void add(double milliseconds) { m_samples.push_back(milliseconds); }
    std::size_t count() const { return m_samples.size(); }
    // Nearest-rank percentile (0 < p <= 100); 0 without samples.
    double percentile(double p) const;
    // {"count", "p50", "p90", "p99", "max", "mean"}.
    nlohmann::ordered_json summary() const;

private:
    std::vector<double> m_samples;
};

} // namespace zel::drive
