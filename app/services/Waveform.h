#pragma once

#include <QRectF>
#include <vector>

namespace zel {

// The bar waveform of a voice message: 2 px bars with 2 px gaps, at least
// 2 px high, as many as fit the width (width / 4, not rounded).
class Waveform {
public:
    static constexpr double barWidth = 2;
    static constexpr double barGap = 2;
    static constexpr double minBarHeight = 2;

    // Stretches or shrinks n samples to about m values.
    static std::vector<double> resample(const std::vector<double>& samples, double m);
    // Each value times height over the largest, at least minBarHeight; empty
    // when there is nothing above zero.
    static std::vector<double> scale(const std::vector<double>& values, double height);
    // The bars to fill for a width x height area.
    static std::vector<QRectF> bars(const std::vector<double>& samples, double width,
                                    double height);
};

} // namespace zel
