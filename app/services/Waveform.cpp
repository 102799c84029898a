/*
 * Turns raw voice samples into bar rectangles. The samples are resampled to width / 4 values and
 * scaled to the height. One bar is then placed every 4 px along x.
 */
#include "app/services/Waveform.h"

#include <algorithm>

namespace zel {

std::vector<double> Waveform::resample(const std::vector<double>& samples, double m) {
    const double n = static_cast<double>(samples.size());
    std::vector<double> out;
    if (samples.empty()) {
        return out;
    }
    if (n < m) {
        // e is the number of extra copies per sample, and a accumulates it. For n = 4 and m = 6, e
        // = 0.5, so samples alternate between one and two copies, giving 6 values.
        const double e = (m - n) / n;
        double a = 0;
        for (const double v : samples) {
            a += e;
            out.push_back(v);
            while (a >= 1) {
                out.push_back(v);
                a -= 1;
            }
        }
    } else if (n > m) {
        // e equals m / n, the share of samples kept, and a starting at e keeps the first sample.
        // For n = 6 and m = 3, samples 1, 3 and 5 are kept; with m of zero or less, none are.
        const double e = 1 - (n - m) / n;
        double a = e;
        for (const double v : samples) {
            a += e;
            if (a >= 1) {
                out.push_back(v);
                a -= 1;
            }
        }
    } else {
        out = samples;
    }
    return out;
}

std::vector<double> Waveform::scale(const std::vector<double>& values, double height) {
    std::vector<double> out;
    if (values.empty()) {
        return out;
    }
    const double max = *std::max_element(values.begin(), values.end());
    // Also rejects a negative or NaN maximum, so the division below never uses a divisor of zero
    // or less.
    if (!(max > 0)) {
        return out;
    }
    out.reserve(values.size());
    for (const double v : values) {
        out.push_back(std::max(v * height / max, minBarHeight));
    }
    return out;
}

std::vector<QRectF> Waveform::bars(const std::vector<double>& samples, double width,
                                   double height) {
    const std::vector<double> heights = scale(resample(samples, width / 4), height);
    std::vector<QRectF> rects;
    rects.reserve(heights.size());
    for (std::size_t i = 0; i < heights.size(); ++i) {
        const double h = heights[i];
        // y = height - h stands every bar on the bottom edge of the area.
        rects.emplace_back((barWidth + barGap) * double(i), height - h, barWidth, h);
    }
    return rects;
}

} // namespace zel
