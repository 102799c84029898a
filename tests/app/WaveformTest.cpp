// Voice waveform bars.
#include "app/services/Waveform.h"
#include <gtest/gtest.h>

using namespace zel;

namespace {

// Values 1 to n, so each output value tells which input sample it came from.
std::vector<double> ramp(int n) {
    std::vector<double> v;
    for (int i = 0; i < n; ++i) {
        v.push_back(i + 1);
    }
    return v;
}

TEST(WaveformTest, TenSamplesStretchToFiftyBars) {
    // 200 / 4 gives 50 bars: each of the 10 samples repeats five times, e.g. out[7] is 2.
    const std::vector<double> out = Waveform::resample(ramp(10), 200.0 / 4);
    ASSERT_EQ(out.size(), 50u);
    for (std::size_t i = 0; i < out.size(); ++i) {
        EXPECT_EQ(out[i], double(i / 5 + 1)) << i;
    }
}

TEST(WaveformTest, HundredSamplesShrinkToEverySecond) {
    // Halving keeps samples 1, 3, 5 and so on, so out[i] is 2i + 1.
    const std::vector<double> out = Waveform::resample(ramp(100), 50);
    ASSERT_EQ(out.size(), 50u);
    for (std::size_t i = 0; i < out.size(); ++i) {
        EXPECT_EQ(out[i], double(2 * i + 1)) << i;
    }
}

TEST(WaveformTest, EqualCountsAndOddRatios) {
    EXPECT_EQ(Waveform::resample(ramp(50), 50), ramp(50));
    EXPECT_TRUE(Waveform::resample({}, 50).empty());
    // 3 to 7.5: each sample adds 1.5 to the running sum; whole units repeat it.
    const std::vector<double> stretched = Waveform::resample({5, 6, 7}, 7.5);
    EXPECT_EQ(stretched, std::vector<double>({5, 5, 6, 6, 6, 7, 7}));
}

TEST(WaveformTest, BarsScaleToTheHeightWithAMinimum) {
    // A bar's height is its value over the largest value times 23, with a floor of 2, e.g. 50
    // gives 11.5 at y 11.5; bars are 2 wide at x 0, 4, 8 and 12, and empty or all-zero input gives
    // no bars.
    const std::vector<QRectF> bars = Waveform::bars({0, 50, 100, 1}, 16, 23);
    ASSERT_EQ(bars.size(), 4u);
    EXPECT_EQ(bars[0], QRectF(0, 21, 2, 2)); // zero is raised to 2
    EXPECT_EQ(bars[1], QRectF(4, 11.5, 2, 11.5));
    EXPECT_EQ(bars[2], QRectF(8, 0, 2, 23));
    EXPECT_EQ(bars[3], QRectF(12, 21, 2, 2)); // 0.23 raised to 2
    EXPECT_TRUE(Waveform::bars({}, 200, 23).empty());
    EXPECT_TRUE(Waveform::bars({0, 0, 0}, 200, 23).empty());
}

} // namespace
