// Coefficients to shading gain: the exponential table, the lookups, the
// logarithm step and the ratio and corner attenuations.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/TsfCore.h"
#include "lsc_coef_gen.h"
#include "support/log_capture.h"

namespace {

constexpr int W = TSF_TSFSO_W;
constexpr int H = TSF_TSFSO_H;
constexpr int N = TSF_TSFSO_N;
// Output cells start with this value, which lies far above the largest table gain of 1688, so a
// cell that still holds it was not written.
constexpr int kGuard = 0x5EED;

TEST(ShadingGainTable, GainsAreTheRoundedExponentialOfTheKnots)
{
    for (int i = 0; i < SHADING_LUT_SIZE; ++i) {
        // Knots are logs scaled by 16384 and gains are scaled by 1024. The last knot, 8192, stands
        // for 0.5 and gives 1024 * e^0.5 = 1688; the first gives 621.
        EXPECT_EQ(shading_log_knot[i], -8192 + 512 * i) << i;
        EXPECT_EQ(shading_gain_lut[i], std::lround(1024.0 * std::exp(shading_log_knot[i] / 16384.0))) << i;
    }
}

TEST(ShadingGainTable, ScalarLookup)
{
    TsfCore core;
    // Between knots the gain is interpolated linearly and rounded to nearest: 256 lies halfway
    // between the gains 1024 and 1057, and 1040.5 becomes 1041. Both end knots belong to the valid
    // range.
    struct Row {
        int x, want;
    } rows[] = {
        {-8192, 621}, {-7680, 641}, {0, 1024}, {8192, 1688}, {256, 1041}, {-8191, 621}, {8191, 1688}, {-2121, 900},
    };
    for (const Row& r : rows) {
        int g = -1;
        core.find_gain(r.x, g, shading_log_knot, shading_gain_lut, SHADING_LUT_SIZE);
        EXPECT_EQ(g, r.want) << r.x;
    }
    int g = -1;
    // A single entry has no segment to interpolate in, so the output argument keeps its -1.
    core.find_gain(0, g, shading_log_knot, shading_gain_lut, 1);
    EXPECT_EQ(g, -1);
}

TEST(ShadingGainTable, FourLaneLookupEqualsTheScalarOne)
{
    TsfCore core;
    for (int x = -8192; x <= 8192; x += 4 * 7) {
        // Lanes two and three lie about half a knot spacing ahead of the first, so many vectors
        // straddle two segments and each lane needs its own segment. The limit of 8192 keeps the
        // lanes inside the table.
        int32_t in[4] = {x, std::min(x + 1, 8192), std::min(x + 255, 8192), std::min(x + 256, 8192)};
        int32x4 xv = lsc_make_i32x4(in);
        int32x4 out = xv;
        find_gain_neon(xv, out, shading_log_knot, shading_gain_lut, SHADING_LUT_SIZE);
        for (int l = 0; l < 4; ++l) {
            int g = -1;
            core.find_gain(in[l], g, shading_log_knot, shading_gain_lut, SHADING_LUT_SIZE);
            ASSERT_EQ(lsc_lane(out, l), g) << in[l];
        }
    }
}

// A core with the engine's shading configuration, a tuning array, flat
// statistics, basis maps and a log plane of the statistics grid.
class CoefGain : public ::testing::Test {
protected:
    // The core keeps raw pointers into these vectors, so a test may change their contents but must
    // not resize them. The four extra cells of out detect writes past the plane.
    CoefGain() : R(1700, 0), G(N, 1000), B(N, 1000), basis(8 * N, 0), logp(N, 0), out(N + 4, kGuard)
    {
        tsf_tuning_from_raw(R.data(), &core.TuningPara_);
        core.shading_config.cfg[1] = 16;
        core.shading_config.cfg[2] = 14;
        core.blk_sampled_.G = G.data();
        core.blk_sampled_.B = B.data();
        core.p_tsf_basis_a_ = basis.data();
        core.p_log_plane_ = logp.data();
    }
    int32_t* ds() { return core.TuningPara_.OR_DS; }
    void gain(int color, int32_t log_value)
    {
        // With one log in every cell the table gain is the same everywhere, so differences within
        // the output come from the attenuations alone.
        std::fill(logp.begin(), logp.end(), log_value);
        core.shading_gain(logp.data(), out.data(), W, H, color, 0);
    }
    // Colour 2: thr 1.5, a 1.0, s 1.0.
    void tune_cb()
    {
        ds()[33] = 15;
        ds()[34] = 10;
        ds()[35] = 10;
    }
    int count(int32_t v) const { return static_cast<int>(std::count(out.begin(), out.begin() + N, v)); }
    void expect_guards() const
    {
        for (int i = N; i < N + 4; ++i) EXPECT_EQ(out[i], kGuard) << i;
    }

    TsfCore core;
    std::vector<int32_t> R;
    std::vector<uint32_t> G, B;
    std::vector<int32_t> basis, logp, out;
};

TEST_F(CoefGain, LogStepRoundsAndLimitsBeforeTheLookup)
{
    std::vector<int> c(8, 0);
    // The log is the negated sum of coefficient times basis, divided by 256, so a negative
    // coefficient on a positive map raises the gain.
    c[0] = -256;
    for (int i = 0; i < N; ++i) basis[i] = 256;  // log = R8(256 * 256) = 256
    basis[7] = 9000;                             // log 9000, limited to 8192
    basis[8] = -9000;
    c[1] = 256;                                  // its basis map is zero
    core.TSF_CORE_DBG_SWITCH[2] = 1;
    LogCapture log;
    core.shading_coef_to_shading_gain(out.data(), W, H, c.data(), 1);
    EXPECT_EQ(out[0], 1041);
    EXPECT_EQ(logp[0], 256);
    EXPECT_EQ(logp[7], 8192);
    EXPECT_EQ(out[7], 1688);
    EXPECT_EQ(logp[8], -8192);
    EXPECT_EQ(out[8], 621);
    EXPECT_TRUE(log.has("comp_shading_mode1\n"));
    EXPECT_TRUE(log.has("[Debug] p_shading_log overflow 9000\n"));
    EXPECT_TRUE(log.has("[Debug] coef = [-256, 256, 0, 0, 0, 0, 0, 0]\n"));
    expect_guards();
}

TEST_F(CoefGain, LogStepRoundsHalvesAwayFromZeroForAnyMapCount)
{
    // With coefficient 1 the log is -b / 256: 128 gives -0.5, rounded to -1, and -384 gives 1.5,
    // rounded to 2. Negating INT_MIN wraps back to INT_MIN, which is why that cell ends at the
    // lower limit instead of the upper one.
    const int32_t b0[6] = {128, -128, 383, -384, INT_MIN, 127};
    const int32_t want[6] = {-1, 1, -1, 2, -8192, 0};
    for (int i = 0; i < 6; ++i) basis[i] = b0[i];
    std::vector<int> c(8, 0);
    c[0] = 1;
    for (int maps : {1, 8}) {
        // The stale 77 shows that the plane is overwritten: cell 6 has a zero basis and must come
        // out as 0.
        std::fill(logp.begin(), logp.end(), 77);
        EXPECT_EQ(core.comp_shading_sw(basis.data(), W, H, maps, c.data(), logp.data()), 0);
        for (int i = 0; i < 6; ++i) EXPECT_EQ(logp[i], want[i]) << maps << " " << i;
        EXPECT_EQ(logp[6], 0);
    }
}

TEST_F(CoefGain, ZeroCoefficientsGiveUnitGainsWhateverTheAttenuation)
{
    tune_cb();
    ds()[30] = 15;
    ds()[31] = 10;
    ds()[32] = 10;
    ds()[36] = 40;
    ds()[37] = 40;
    ds()[38] = 2;
    ds()[39] = 3;
    // Attenuation scales the distance of a gain from 1024. A zero log gives exactly 1024, so there
    // is no distance left to scale.
    std::vector<int> c(8, 0);
    for (int color : {1, 2}) {
        core.shading_coef_to_shading_gain(out.data(), W, H, c.data(), color);
        EXPECT_EQ(count(1024), N) << color;
    }
}

TEST_F(CoefGain, LimitsTheLogBeforeTheLookup)
{
    // Here the plane goes straight to the gain step, which therefore has to apply the limit itself
    // and not rely on the logarithm step.
    gain(0, -9000);
    EXPECT_EQ(count(621), N);
    gain(0, 9000);
    EXPECT_EQ(count(1688), N);
}

TEST_F(CoefGain, RatioAttenuationOfColour2)
{
    tune_cb();
    for (int i = 0; i < N; ++i) G[i] = 1250;  // G/B = 1.25
    B[5] = 0;                                 // no finite ratio
    G[6] = 1500;                              // not below thr
    gain(2, -2121);                           // table gain 900
    // factor 0 + 1 * (0.25 / 0.5): trunc(0.5 * -124 + 1024).
    EXPECT_EQ(out[0], 962);
    EXPECT_EQ(out[5], 900);
    EXPECT_EQ(out[6], 900);
    EXPECT_EQ(count(962), N - 2);
    // Colour 2 leaves gains above 1.0 alone, colour 1 those below it.
    gain(2, 2121);
    // Cells 5 and 6 take no part in the ratio attenuation, so one common gain over the plane means
    // that no other cell was attenuated either.
    EXPECT_EQ(count(out[0]), N);
    ds()[30] = 15;
    ds()[31] = 10;
    ds()[32] = 10;
    gain(1, -2121);
    EXPECT_EQ(count(900), N);
}

TEST_F(CoefGain, FadeByTheShareOfAttenuatedCells)
{
    tune_cb();
    // Even cells have ratio 1.25, below the threshold 1.5, and odd ones 2.0, so the share f of
    // attenuated cells is one half.
    for (int i = 0; i < N; ++i) G[i] = i % 2 == 0 ? 1250 : 2000;
    ds()[40] = 0;  // p_lo = 1.0 above p_hi = 0.6: k = 0
    ds()[41] = 60;
    gain(2, -2121);
    EXPECT_EQ(count(900), N);
    // k falls from p_lo to p_hi: (0.6 - 0.5) / (0.6 - 0.2) = 0.25. The factor is then 0.875, and
    // 0.875 * -124 + 1024 = 915.5 is cut to 915.
    ds()[40] = 20;  // f = 0.5: k = 0.25, factor 0.75 + 0.5 * 0.25
    gain(2, -2121);
    EXPECT_EQ(out[0], 915);
    EXPECT_EQ(out[1], 900);
    EXPECT_EQ(count(915), N / 2);
    ds()[41] = 50;  // f at p_hi: k = 0
    gain(2, -2121);
    EXPECT_EQ(count(900), N);
}

TEST_F(CoefGain, EqualThresholdAndFloorGiveTheFloorFactor)
{
    tune_cb();
    // The ramp would divide by thr - a, which is 0 here, so this case needs its own path.
    ds()[34] = 15;  // a = thr: no ramp
    for (int i = 0; i < N; ++i) G[i] = 1250;
    gain(2, -2121);
    EXPECT_EQ(count(1024), N);  // factor 1 - s * k = 0
}

TEST_F(CoefGain, OutOfRangeRatioParametersSwitchOnlyTheRatioAttenuationOff)
{
    ds()[30] = 25;  // thr 2.5
    ds()[31] = 10;
    ds()[32] = 10;
    ds()[36] = 40;
    ds()[38] = 2;
    ds()[39] = 3;
    for (int i = 0; i < N; ++i) G[i] = 1100;
    core.TSF_CORE_DBG_SWITCH[2] = 1;
    LogCapture log;
    gain(1, 8192);
    EXPECT_TRUE(log.has("Gain Off\n"));
    // Four corners of 2 by 3 cells make the 24.
    EXPECT_EQ(count(1422), 24);  // trunc(0.6 * 664 + 1024)
    EXPECT_EQ(count(1688), N - 24);
}

TEST_F(CoefGain, CornerRectangles)
{
    ds()[36] = 40;
    ds()[38] = 2;
    ds()[39] = 3;
    gain(1, 8192);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // OR_DS 38 is the height in rows and 39 the width in columns; 40 in OR_DS 36 takes 40
            // percent off the distance from 1024.
            const bool corner = (y < 2 || y >= H - 2) && (x < 3 || x >= W - 3);
            ASSERT_EQ(out[y * W + x], corner ? 1422 : 1688) << x << " " << y;
        }
    // Rectangles taller than the grid stop at it; the overlap attenuates twice.
    ds()[38] = 100;
    gain(1, 8192);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) ASSERT_EQ(out[y * W + x], (x < 3 || x >= W - 3) ? 1262 : 1688) << x << " " << y;
    ds()[39] = 100;
    gain(1, 8192);
    EXPECT_EQ(count(out[0]), N);
    expect_guards();
    // A corner factor outside 0..2 switches the corners off.
    ds()[36] = 250;
    core.TSF_CORE_DBG_SWITCH[2] = 1;
    LogCapture log;
    gain(1, 8192);
    EXPECT_EQ(count(1688), N);
    EXPECT_TRUE(log.has("Corner params are incorrect\n"));
}

TEST_F(CoefGain, PlainGainsWithoutAColourOrWithOrLv2)
{
    tune_cb();
    ds()[37] = 40;
    ds()[38] = 2;
    ds()[39] = 3;
    for (int i = 0; i < N; ++i) G[i] = 1250;
    // OR_LV2 bypasses both attenuations, although the ratio of 1.25 and the corner settings would
    // otherwise change the gains.
    core.TuningPara_.OR_LV2 = 1;
    gain(2, -2121);
    EXPECT_EQ(count(900), N);
    core.TuningPara_.OR_LV2 = 0;
    std::vector<int> c(8, 0);
    c[0] = 1;
    for (int i = 0; i < N; ++i) basis[i] = 2121 * 256;
    LogCapture log;
    // An unknown colour is logged but still produces output: the log is -2121 in each cell, which
    // gives the plain table gain 900.
    core.shading_coef_to_shading_gain(out.data(), W, H, c.data(), 3);
    EXPECT_TRUE(log.has("[Error] color(3) is out of range!\n"));
    EXPECT_EQ(count(900), N);
}

TEST_F(CoefGain, PlanesLargerThanTheGridAreRefused)
{
    LogCapture log;
    std::vector<int> c(8, 0);
    core.shading_coef_to_shading_gain(out.data(), W, H + 1, c.data(), 1);
    core.shading_gain(logp.data(), out.data(), 0, H, 1, 0);
    // Both calls must return before writing anything, each with one log line.
    EXPECT_EQ(count(kGuard), N);
    EXPECT_EQ(log.lines().size(), 2u);
}

TEST_F(CoefGain, PlaneGainsEqualTheScalarLookupForEveryLog)
{
    for (int x0 = -8192; x0 <= 8192; x0 += N) {
        for (int i = 0; i < N; ++i) logp[i] = std::min(x0 + i, 8192);
        // 21 cells leave a four-lane loop with a tail of one, and the second plane starts in
        // mid-buffer. Comparing after both calls also shows that the second did not disturb the
        // first.
        core.shading_gain(logp.data(), out.data(), 7, 3, 0, 0);  // 21 cells
        core.shading_gain(logp.data() + 21, out.data() + 21, W, H - 1, 0, 0);
        for (int i = 0; i < 21 + W * (H - 1); ++i) {
            int g = -1;
            core.find_gain(logp[i], g, shading_log_knot, shading_gain_lut, SHADING_LUT_SIZE);
            ASSERT_EQ(out[i], g) << logp[i];
        }
    }
    expect_guards();
}

}  // namespace
