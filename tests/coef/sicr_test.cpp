// SICR radial chroma-slope recovery.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/TsfCore.h"
#include "lsc_oacs_block.h"
#include "support/log_capture.h"
#include "support/synthetic_camera.h"

namespace {

constexpr int W = 40;
constexpr int H = 30;
constexpr int N = W * H;
constexpr double kQ20 = 1048576.0;

TEST(FitSlope, SlopeSingularAndNonPositiveSums)
{
    TsfCore core;
    core.TSF_CORE_DBG_SWITCH[2] = 1;
    LogCapture log;
    float x[4] = {1, 2, 3, 9};
    float y[4] = {2, 4, 6, 0};
    int flag[4] = {1, 1, 1, 0};
    EXPECT_FLOAT_EQ(core.fit_slope(x, y, 4, flag), 2.0f);
    EXPECT_FLOAT_EQ(core.fit_slope(x, y, 3, nullptr), 2.0f);
    EXPECT_TRUE(log.lines().empty());

    float same[3] = {1, 1, 1};  // D = 0
    EXPECT_EQ(core.fit_slope(same, y, 3, nullptr), 0.0f);
    EXPECT_TRUE(log.contains("[fit_slope] cannot calculate slope: n=3, nvalid=3, sx=3.000000"));
    log.clear();
    float neg[3] = {-1, -2, -3};  // sum x <= 0: no line
    EXPECT_EQ(core.fit_slope(neg, y, 3, nullptr), 0.0f);
    EXPECT_TRUE(log.lines().empty());
}

TEST(SicrSlopeScales, WeightsFromTheQuadrantSpread)
{
    TsfCore core;
    float q[12] = {0.001f, 0.005f, 0.003f, 0.002f,   // spread 0.004
                   0.010f, 0.011f, 0.0105f, 0.010f,  // 0.001
                   -0.004f, 0.004f, 0.0f, 0.0f};     // 0.008
    float scale[3];
    core.SICR_slope_scales(scale, q, 3, 0.002f, 0.006f);
    EXPECT_NEAR(scale[0], 0.5f, 1e-4f);
    EXPECT_EQ(scale[1], 1.0f);
    EXPECT_EQ(scale[2], 0.0f);

    LogCapture log;
    core.SICR_slope_scales(scale, q, 3, 0.006f, 0.006f);
    EXPECT_EQ(scale[1], 0.0f);
    EXPECT_TRUE(log.contains("**WARNING** range_anchor_1 >= range_anchor_2: 0.006000, 0.006000."));
}

// A 4 x 4 grid: quadrant cells at radius 1 (ring 0), 3 (ring 1), 5 (ring 1)
// and 3 (ring 1, clipped in one quadrant); rings at 2 and 4, slopes 0.1.
TEST(SicrRecovery, ProfileInsideBetweenAndBeyondTheRings)
{
    TsfCore core;
    unsigned ring[4] = {0, 1, 1, 1};
    unsigned radius[4] = {1u << 20, 3u << 20, 5u << 20, 3u << 20};
    unsigned clip[16] = {};
    clip[15] = 1;  // the bottom-right mirror of quadrant cell (1, 1)
    float slope[2] = {0.1f, 0.1f};
    float r[2] = {2.0f, 4.0f};
    std::vector<float> in(16, 1.0f), out(16, -9.0f);
    core.SICR_recovery(out.data(), in.data(), slope, r, 2, ring, radius, clip, 4, 4);
    const struct {
        int cell;
        float L;
    } rows[] = {
        {0, 0.025f},  // 0.5 s0 rho^2 / r0
        {3, 0.025f},  // its top-right mirror
        {1, 0.2f},    // between the rings: 0.1 + I0 (0.1)
        {4, 0.4f},    // beyond the last: s (5 - 4) + I1 (0.3)
        {5, 0.2f},    // (1, 1) at radius 3
        {15, 0.0f},   // clipped
    };
    for (const auto& row : rows) EXPECT_NEAR(out[row.cell], 1.0f - row.L, 1e-6f) << row.cell;
}

// The statistics grid with the camera's ring map, flat statistics 1000 and a
// one-bin range filter, so that every ring sample keeps its log value.
class Sicr : public ::testing::Test {
protected:
    Sicr() : R(N, 1000), G(N, 1000), B(N, 1000), CR(N), CB(N, 1 << 20), rho(N)
    {
        synthetic_sicr_maps(pi.OacsPara, W, H);
        // One bin of width 16 centred on ln(1024), the log chroma of a 2^20 gain.
        pi.OacsPara[lsc_oacs::SICR_X1] = static_cast<int32_t>(std::lround((std::log(1024.0) - 8) * kQ20));
        pi.OacsPara[lsc_oacs::SICR_X2] = pi.OacsPara[lsc_oacs::SICR_X1] + (16 << 20);
        pi.OacsPara[lsc_oacs::SICR_NBINS] = 1;
        for (int i = 0; i < N; ++i) rho[i] = std::hypot((W - 1) / 2.0 - i % W, (H - 1) / 2.0 - i / W);
    }
    // gainR = 2^20 e^(a rho): a radial ramp of slope a in the R/G log chroma.
    void ramp(double a)
    {
        for (int i = 0; i < N; ++i) CR[i] = static_cast<int>(std::lround(kQ20 * std::exp(a * rho[i])));
    }
    void run(int niteration) { core.SICR(CR.data(), CB.data(), R.data(), G.data(), B.data(), W, H, 8, niteration, &pi); }
    // Slope of ln(gain) between the outer cells (rho >= from).
    std::pair<int, int> range_beyond(const std::vector<int>& g, double from) const
    {
        int lo = INT32_MAX, hi = INT32_MIN;
        for (int i = 0; i < N; ++i) {
            if (rho[i] < from) continue;
            lo = std::min(lo, g[i]);
            hi = std::max(hi, g[i]);
        }
        return {lo, hi};
    }
    TsfCore core;
    TSF_CORE_PROC_INFO_STRUCT pi;
    std::vector<int> R, G, B, CR, CB;
    std::vector<double> rho;
};

TEST_F(Sicr, ARadialRampComesOutFlat)
{
    ramp(0.01);
    const auto before = range_beyond(CR, 4.8);
    run(1);
    // Ring 0 is too small to fit; beyond ring 1's radius the profile has the
    // ramp's slope, so the corrected chroma is flat there.
    const auto after = range_beyond(CR, 4.8);
    EXPECT_GT(before.second - before.first, 200000);
    EXPECT_LE(after.second - after.first, 64) << after.first << " " << after.second;
    // The flat B/G plane keeps its gains.
    for (int i = 0; i < N; ++i) ASSERT_NEAR(CB[i], 1 << 20, 1) << i;
}

TEST_F(Sicr, APeakOfTwiceTheLimitHalvesTheFirstPassAndStops)
{
    ramp(0.05);
    std::vector<int> once = CR;
    core.SICR(once.data(), CB.data(), R.data(), G.data(), B.data(), W, H, 8, 1, &pi);
    core.TSF_CORE_DBG_SWITCH[2] = 1;
    LogCapture log;
    run(4);
    EXPECT_EQ(CR, once);
    EXPECT_TRUE(log.has("[SICR] logRG slope too large. Will scale the slopes of the last iteration (iteration 0) by "
                        "0.500 and terminate the iteration.\n"));
    EXPECT_FALSE(log.has("log(R/G) iteration 1\n"));
    EXPECT_TRUE(log.has("log(B/G) iteration 3\n"));
    // Half the slope stays: 0.025 between radii 8 and 20 on the middle row.
    const int a = 15 * W + 12, b = 15 * W + 0;  // rho 8.0 and 19.5 (about)
    const double slope = std::log(static_cast<double>(CR[b]) / CR[a]) / (rho[b] - rho[a]);
    EXPECT_NEAR(slope, 0.025, 0.001);
}

TEST_F(Sicr, NoPassGivesTheInverseRatioAndAClippedCellKeepsItsGain)
{
    R[5] = 0;     // clipped to 1
    R[6] = 5000;  // clipped to 4094
    run(-1);
    EXPECT_EQ(CR[0], 1024);
    EXPECT_EQ(CR[5], 1024000);
    EXPECT_EQ(CR[6], 250);
    EXPECT_EQ(CB[6], 1024);

    ramp(0.01);
    R[5] = 0;
    const int kept = CR[5];
    run(2);
    EXPECT_LE(CR[5], kept);
    EXPECT_GE(CR[5], kept - 1);
}

// A negative gain has no log: the rings it reaches get no finite profile,
// and every cell whose result is not finite keeps its gain.
TEST_F(Sicr, ANonFiniteResultKeepsTheGain)
{
    ramp(0.01);
    CR[15 * W + 2] = -5;  // ring 7
    const std::vector<int> before = CR;
    run(1);
    EXPECT_EQ(CR[15 * W + 2], -5);
    int changed = 0;
    for (int i = 0; i < N; ++i) {
        ASSERT_GT(CR[i] == -5 ? 1 : CR[i], 0) << i;
        changed += CR[i] != before[i] ? 1 : 0;
    }
    EXPECT_GT(changed, 0);  // the inner rings are still refined
}

TEST_F(Sicr, MapsThatBreakTheRingRulesAreRefused)
{
    int32_t* const ring = pi.OacsPara + lsc_oacs::SICR_RING_MAP;
    const std::vector<int32_t> good(ring, ring + 300);
    struct Row {
        const char* name;
        int cell, value;  // one cell changed, or
        int first, count, fill;  // a run of cells set to `fill`
        short w;
    } rows[] = {
        {"index 9", 7, 9, 0, 0, 0, W},
        {"57 cells in a ring", -1, 0, 0, 57, 0, W},
        {"empty ring 0", -1, 0, 0, 0, -1, W},
        {"radii not increasing", -1, 0, 0, 0, -2, W},
        {"odd width", -1, 0, 0, 0, 0, 39},
        {"quadrant maps past the block", -1, 0, 0, 0, 0, 174},  // 87 x 15 > 1296 cells
    };
    for (const Row& r : rows) {
        std::copy(good.begin(), good.end(), ring);
        if (r.cell >= 0) ring[r.cell] = r.value;
        for (int i = r.first; i < r.first + r.count; ++i) ring[i] = r.fill;
        for (int i = 0; i < 300; ++i) {
            if (r.fill == -1 && good[i] == 0) ring[i] = 1;  // ring 0's cells join ring 1
            if (r.fill == -2 && (good[i] == 1 || good[i] == 2)) ring[i] = 3 - good[i];  // swap rings 1, 2
        }
        ramp(0.01);
        const std::vector<int> kept = CR;
        LogCapture log;
        core.SICR(CR.data(), CB.data(), R.data(), G.data(), B.data(), r.w, H, 8, 1, &pi);
        EXPECT_EQ(CR, kept) << r.name;
        EXPECT_EQ(log.lines().size(), 1u) << r.name;
    }
}

TEST_F(Sicr, ExportedRingSlopesMeasureTheRamp)
{
    ramp(0.01);
    std::vector<float> lr(N);
    for (int i = 0; i < N; ++i) lr[i] = std::log(static_cast<float>(CR[i]) / 1024.0f);
    std::vector<unsigned> clip(N, 0);
    unsigned* ring = reinterpret_cast<unsigned*>(pi.OacsPara + lsc_oacs::SICR_RING_MAP);
    float slope[10];
    core.SICR_slopes(slope, 9, 8, lr.data(), ring, ring + 300, clip.data(), W, H, 0.5f, -8.0f, 8.0f, 1, 1);
    EXPECT_EQ(slope[0], 0.0f);
    for (int k = 1; k <= 9; ++k) EXPECT_NEAR(slope[k], 0.01f, 2e-4f) << k;

    float ring_slope[9], quad_slope[36];
    core.SICR_slopes_qring(ring_slope, quad_slope, 9, 56, 8, lr.data(), ring, ring + 300, clip.data(), W, H, 0.5f,
                           -8.0f, 8.0f, 1, 1);
    EXPECT_EQ(ring_slope[0], 0.0f);  // 16 samples, under 4 nq
    EXPECT_EQ(quad_slope[0], 0.0f);
    for (int k = 1; k < 9; ++k) EXPECT_NEAR(ring_slope[k], 0.01f, 2e-4f) << k;
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(quad_slope[4 * 4 + j], 0.01f, 2e-4f) << j;
}

}  // namespace
