/*
 * Computes nearest-rank percentiles and a rounded JSON summary over the stored millisecond
 * samples. Each percentile call sorts its own copy, so samples can still be added between queries.
 */
#include "LatencyStats.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace zel::drive {

double LatencyStats::percentile(double p) const {
    if (m_samples.empty()) {
        return 0;
    }
    std::vector<double> sorted = m_samples;
    std::sort(sorted.begin(), sorted.end());
    // With 10 samples, p=90 gives rank ceil(9.0)=9 and index 8; a p near 0 gives rank 0, which the
    // clamp lifts to 1, so the minimum.
    const auto rank = static_cast<std::size_t>(std::ceil(p / 100.0 * double(sorted.size())));
    return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

nlohmann::ordered_json LatencyStats::summary() const {
    const auto round2 = [](double v) { return std::round(v * 100.0) / 100.0; };
    const double mean =
            m_samples.empty()
                    ? 0
                    : std::accumulate(m_samples.begin(), m_samples.end(), 0.0) / double(count());
    return {{"count", count()},
            {"p50", round2(percentile(50))},
            {"p90", round2(percentile(90))},
            {"p99", round2(percentile(99))},
            {"max", round2(percentile(100))},
            {"mean", round2(mean)}};
}

} // namespace zel::drive
