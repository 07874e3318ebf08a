// OACS estimator: the flow through its two gates, the logs, the stored
// scalings, the grid checks, and a pinned run on the synthetic camera's
// statistics.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/TsfCore.h"
#include "lsc_oacs_block.h"
#include "support/log_capture.h"
#include "support/synthetic_camera.h"
#include "tsf_frame_records.h"

namespace {

namespace o = lsc_oacs;

// A core with a small OACS block: CCS tables, radial spatial tables for a
// w x h grid, and search and rudder words.
struct Oacs {
    // Held from construction until the destructor hands it back, so every fixture has one matching
    // destroyInstance call.
    TsfCore* c = TsfCore::getInstance();
    int w, h, n;
    std::vector<int> R, G, B, gainR, gainB;

    Oacs(int w_, int h_) : w(w_), h(h_), n(w_ * h_)
    {
        c->TSF_CORE_DBG_SWITCH[2] = 1;
        // The mode number appears in the [Mode:3] tag of the log lines the tests look for.
        c->ProcInfo_.curMode = 3;
        q(o::CCS_R, 0.5);
        q(o::CCS_R + 1, 0.25);
        q(o::CCS_B, 0.4);
        q(o::CCS_B + 2, -0.25);
        // Multiplied by GAIN_CLIP_K these limits form the clamp range of the gains, here -1..1. It
        // contains 0, so zero scalings lead to unit gains.
        range(o::CCS_THD_R, -1.0, 1.0);
        range(o::CCS_THD_B, -1.0, 1.0);
        q(o::GAIN_CLIP_K, 1.0);
        q(o::RUDDER_S, -1.0);
        q(o::RUDDER_S + 2, 1.0);
        const double tr[4] = {0.5, 0.5, 0.7, 0.6};
        const double tb[4] = {0.4, 0.3, 0.5, 0.45};
        for (int i = 0; i < 4; ++i) {
            q(o::RUDDER_TR + i, tr[i]);
            q(o::RUDDER_TB + i, tb[i]);
        }
        q(o::T0_SCALE, 1.0);
        range(o::MTRG_LO, -2.0, 2.0);
        range(o::TR_CLIP_HI, 2.0, -2.0);  // TR_CLIP_HI, TR_CLIP_LO
        q(o::TB_CLIP_HI, 2.0);
        q(o::TB_CLIP_LO, -2.0);
        q(o::FACTOR_K, 1.0);
        q(o::CLIP_RATIO_MAX, 0.5);
        q(o::QUANT_THD, 0.00001);
        q(o::MTRG_RATIO, 0.382);
        q(o::MTRG_X_TOL, 0.001);
        q(o::MTRG_DELTA, 0.05);
        // A plain integer count, unlike the fixed-point words written through q.
        c->ProcInfo_.OacsPara[o::MTRG_MAX_ITER] = 60;
        // Only the B limit is set; the R limit shows as 0.000000 in the log, and the first test
        // relies on the two channels behaving differently.
        q(o::MTRG_CHANGE_LIMIT_B, 0.5);
        for (int base : {o::RUDDER_R_DEAD, o::RUDDER_B_DEAD}) range(base, 0.05, 0.05);
        for (int base : {o::RUDDER_R_GAIN, o::RUDDER_B_GAIN}) range(base, 0.5, 0.5);
        for (int word : {o::RUDDER_R_STEP_UP, o::RUDDER_R_STEP_DOWN, o::RUDDER_B_STEP_UP, o::RUDDER_B_STEP_DOWN})
            q(word, 0.2);
        q(o::RUDDER_R_SLOPE_NOMINAL, 0.1);
        q(o::RUDDER_B_SLOPE_NOMINAL, 0.1);
        q(o::RUDDER_R_SLOPE_CEIL_NEG, -0.1);
        q(o::RUDDER_B_SLOPE_CEIL_NEG, -0.1);
        q(o::RUDDER_R_SLOPE_FLOOR_POS, 0.05);
        q(o::RUDDER_B_SLOPE_FLOOR_POS, 0.05);
        q(o::RUDDER_DX_MAX, 1.0);
        spatial();
        scene();
    }
    ~Oacs() { c->destroyInstance(c); }

    // Words are fixed point with 20 fraction bits: 0.5 becomes 524288 and -0.25 becomes -262144.
    // Values must stay within about -2048..2048 to fit in int32_t.
    void q(int word, double v) { c->ProcInfo_.OacsPara[word] = static_cast<int32_t>(std::lround(v * 1048576.0)); }
    // Writes two neighbouring words in the order given, so a pair stored upper limit first takes
    // its arguments swapped.
    void range(int word, double lo, double hi)
    {
        q(word, lo);
        q(word + 1, hi);
    }
    // Half the squared distance from the grid centre, taken at block centres with each half side
    // scaled to 1. The corner of a 40 x 30 grid has dx = -0.975 and dy = -0.967, which gives about
    // 0.943, so the value stays below 1.
    double rho2(int i, int j) const
    {
        const double dx = (j + 0.5 - w / 2.0) / (w / 2.0);
        const double dy = (i + 0.5 - h / 2.0) / (h / 2.0);
        return (dx * dx + dy * dy) / 2.0;
    }
    // Quadrant tables: SPATIAL R 0.2 rho^2, B 0.15 rho^2; DSPATIAL 0.3 and 0.2 rho.
    void spatial()
    {
        uint32_t* sp = reinterpret_cast<uint32_t*>(c->ProcInfo_.OacsPara + o::SPATIAL_TBL);
        uint32_t* dsp = reinterpret_cast<uint32_t*>(c->ProcInfo_.OacsPara + o::DSPATIAL_TBL);
        // The B table follows the R table after a quarter of the grid, 300 entries for 40 x 30.
        // One quadrant is enough because rho2 is the same for mirrored blocks.
        const int second = n / 4;
        for (int i = 0; i < h / 2; ++i)
            for (int j = 0; j < w / 2; ++j) {
                const int k = i * (w / 2) + j;
                const double r2 = rho2(i, j);
                sp[k] = static_cast<uint32_t>(std::lround(0.2 * r2 * 1048576.0));
                sp[second + k] = static_cast<uint32_t>(std::lround(0.15 * r2 * 1048576.0));
                dsp[k] = static_cast<uint32_t>(std::lround(0.3 * std::sqrt(r2) * 1048576.0));
                dsp[second + k] = static_cast<uint32_t>(std::lround(0.2 * std::sqrt(r2) * 1048576.0));
            }
    }
    // A radial colour shading with ramps steeper than it, so no block is flat.
    void scene()
    {
        R.assign(n, 0);
        G.assign(n, 2000);
        B.assign(n, 0);
        for (int i = 0; i < h; ++i)
            for (int j = 0; j < w; ++j) {
                const double r2 = rho2(i, j);
                // On a 40 x 30 grid the radial term changes R by at most about 12 per column and
                // 16 per row, less than the ramps of 20 and 25, so neighbours never become equal.
                // The values also stay below the 4095 that a later test uses as a clipped block.
                R[i * w + j] = static_cast<int>(std::lround(1600.0 * std::exp(-0.15 * r2))) + 20 * j + 25 * i;
                B[i * w + j] = static_cast<int>(std::lround(1200.0 * std::exp(0.1 * r2))) + 15 * j + 20 * i;
            }
    }
    bool run()
    {
        // One element more than the grid, preset to -7, so a write just past the last block can be
        // seen at index n.
        gainR.assign(n + 1, -7);
        gainB.assign(n + 1, -7);
        return c->OACS_Core(gainR.data(), gainB.data(), R.data(), G.data(), B.data(), static_cast<short>(w),
                            static_cast<short>(h), &c->ProcInfo_);
    }
};

// The two numbers of a "... tr = %f, ... tb = %f" line.
bool scalings(const LogCapture& log, const char* what, float* tr, float* tb)
{
    // The text doubles as the sscanf format, so the caller's part must not contain a percent sign.
    // A line counts only if both numbers were read, and the first such line wins.
    const std::string head = std::string("[OACS][Oacs_core][Mode:3] ") + what + ", Scaling tr = %f, Scaling tb = %f\n";
    for (const CapturedLog& l : log.lines())
        if (std::sscanf(l.text.c_str(), head.c_str(), tr, tb) == 2) return true;
    return false;
}

TEST(OacsCore, BothGatesPassShowTheScalingsBeforeAndAfterTheRudder)
{
    Oacs f(40, 30);
    LogCapture log;
    EXPECT_TRUE(f.run());
    float tR = 0, tB = 0, tr = 0, tb = 0;
    ASSERT_TRUE(scalings(log, "Before Rudder", &tR, &tB));
    ASSERT_TRUE(scalings(log, "After Rudder", &tr, &tb));
    // The log prints six decimals, so the parsed value may differ from the stored one by up to
    // 5e-7.
    EXPECT_NEAR(f.c->oacs_tr_, tr, 1e-6f);
    EXPECT_NEAR(f.c->oacs_tb_, tb, 1e-6f);
    EXPECT_TRUE(log.has("[OACS][Oacs_core][Mode:3] img_width = 40, height = 30, img_size: 1200\n"));
    EXPECT_TRUE(log.has("[OACS][Oacs_core][Mode:3] cnt_clip = 0, num_quantization = 0\n"));
    EXPECT_TRUE(log.contains("[OACS][Oacs_core][Mode:3] BUF_Z_SIN(0) = "));
    EXPECT_TRUE(log.contains("MTRG Change Limit_R = 0.000000, MTRG Change Limit_B = 0.500000\n"));
    EXPECT_EQ(f.gainR[f.n], -7);
    EXPECT_EQ(f.gainB[f.n], -7);

    // The host's copy of the pair.
    uint32_t planes[3 * TSF_TSFSO_N] = {};
    // Starting from -1 makes a call that leaves the outputs untouched show up in the comparison
    // below.
    float hostTr = -1, hostTb = -1;
    uint8_t state[80];
    EXPECT_EQ(f.c->TsfCoreGetOACSInfo(planes, &hostTr, &hostTb, state), 0);
    EXPECT_EQ(hostTr, f.c->oacs_tr_);
    EXPECT_EQ(hostTb, f.c->oacs_tb_);

    // A change limit of 0 acts as 1e-6: any sharpness from 1e-6 keeps the
    // search result (R); the B limit 0.5 lets the rudder pull.
    EXPECT_EQ(tr, tR);
    EXPECT_NE(tb, tB);
}

TEST(OacsCore, GatesSkipTheSearch)
{
    struct Row {
        const char* name;
        double clip_ratio_max;
        // Applied after the fixture is built and before run, so it edits finished statistics.
        void (*edit)(Oacs&);
        bool searched;
    };
    const Row kRows[] = {
        {"more than half clipped", 0.5,
         [](Oacs& f) {
             // The bound is inclusive: 601 of 1200 blocks are set to 0, a ratio just above the 0.5
             // limit, where 600 would only equal it.
             for (int i = 0; i <= f.n / 2; ++i) f.R[i] = 0;
         },
         false},
        {"ratio 0, one clipped block", 0.0, [](Oacs& f) { f.G[f.n - 1] = 4095; }, false},
        {"ratio 0, one flat block", 0.0,
         [](Oacs& f) {
             // Block (5, 5) gets equal R values to its left and right and also above and below, so
             // R has no slope there in either direction.
             const int k = 5 * f.w + 5;
             f.R[k + 1] = f.R[k - 1];
             f.R[k + f.w] = f.R[k - f.w];
         },
         false},
        {"ratio 0, nothing flagged", 0.0, [](Oacs&) {}, true},
    };
    for (const Row& r : kRows) {
        Oacs f(40, 30);
        f.q(o::CLIP_RATIO_MAX, r.clip_ratio_max);
        r.edit(f);
        // A stale value, so that the zero expected after a skipped search must have been written
        // by this run.
        f.c->oacs_tr_ = 5.0f;
        LogCapture log;
        EXPECT_TRUE(f.run()) << r.name;
        EXPECT_EQ(log.contains("BUF_KHZ_R(0)"), r.searched) << r.name;
        EXPECT_EQ(log.contains("Before Rudder"), r.searched) << r.name;
        // These two lines are expected on both routes, whether or not the search ran.
        EXPECT_TRUE(log.contains("] clip_hr = 0\n")) << r.name;
        EXPECT_TRUE(log.contains("] Gain B (start) = ")) << r.name;
        if (r.searched) {
            EXPECT_NE(f.c->oacs_tr_, 0.0f) << r.name;
            continue;
        }
        EXPECT_EQ(f.c->oacs_tr_, 0.0f) << r.name;
        EXPECT_EQ(f.c->oacs_tb_, 0.0f) << r.name;
        EXPECT_TRUE(log.has("[OACS][Oacs_core][Mode:3] After Rudder, Scaling tr = 0.000000, Scaling tb = 0.000000\n"))
            << r.name;
        // Both clamp ranges contain 0: unit gains.
        for (int i = 0; i < f.n; ++i) {
            ASSERT_EQ(f.gainR[i], 1024) << r.name << " " << i;
            ASSERT_EQ(f.gainB[i], 1024) << r.name << " " << i;
        }
    }
}

TEST(OacsCore, SkippedSearchWithARangeWithoutZeroUsesItsNearerEnd)
{
    Oacs f(40, 30);
    f.range(o::CCS_THD_R, 0.25, 0.5);
    f.q(o::GAIN_CLIP_K, 0.5);  // clamp range 0.125 .. 0.25
    // One clipped block exceeds a ratio limit of 0, which skips the search.
    f.G[0] = 0;
    f.q(o::CLIP_RATIO_MAX, 0.0);
    f.run();
    // The stored scaling stays 0; the nearer end, 0.125, acts only when the gains are formed.
    EXPECT_EQ(f.c->oacs_tr_, 0.0f);
    // Corner: SPATIAL R = 0.2 rho^2 of the corner quadrant cell.
    const float sp = static_cast<float>(f.c->ProcInfo_.OacsPara[o::SPATIAL_TBL]) / 1048576.0f;
    // The corner table value is about 0.1885, so the gain is 1024 / (1 - 0.1885 * 0.125), about
    // 1048.7, rounded to 1049.
    EXPECT_EQ(f.gainR[0], static_cast<int>(std::lround(1024.0f / (1.0f - sp * 0.125f))));
    EXPECT_GT(f.gainR[0], 1024);
    EXPECT_EQ(f.gainB[0], 1024);
}

TEST(OacsCore, TwoRowsLeaveTheDerivativesZeroAndFallBackToZeroScalings)
{
    // Two rows are even and pass the grid check, but no block has a neighbour both above and
    // below.
    Oacs f(40, 2);
    LogCapture log;
    EXPECT_TRUE(f.run());
    EXPECT_TRUE(log.has("[OACS][Oacs_core][Mode:3] BUF_D_LOG_RG(0) = 0.000000, BUF_D_LOG_RG(img_size/2) = 0.000000\n"));
    EXPECT_TRUE(log.has("[OACS][Oacs_core][Mode:3] BUF_D_KHZ_B(0) = 0.000000, BUF_D_KHZ_B(img_size/2) = 0.000000\n"));
    // The search has nothing to measure: its sharpness is 0/0.
    EXPECT_TRUE(log.contains("MTRG TV ChangeR = nan") || log.contains("MTRG TV ChangeR = -nan"));
    EXPECT_TRUE(log.contains("] Scaling tr = "));
    // The non-finite scaling is replaced before it is stored, so the gains below come out as 1024.
    EXPECT_TRUE(log.contains(" is not finite, use 0\n"));
    EXPECT_EQ(f.c->oacs_tr_, 0.0f);
    EXPECT_EQ(f.c->oacs_tb_, 0.0f);
    for (int i = 0; i < f.n; ++i) {
        ASSERT_EQ(f.gainR[i], 1024) << i;
        ASSERT_EQ(f.gainB[i], 1024) << i;
    }
}

TEST(OacsCore, GridsOutsideTheSpatialTablesGetUnitGains)
{
    struct Row {
        int w, h;
        bool error;
    };
    // In the -4 x -2 row the product is a positive 8, so each side has to be checked by itself. 48
    // x 36 is the one accepted grid.
    constexpr Row kRows[] = {{41, 30, true}, {40, 31, true}, {50, 36, true}, {40, 1, true},
                             {0, 30, true},  {-4, -2, true}, {48, 36, false}};
    for (const Row& r : kRows) {
        // Rows with a zero or negative side use a 2 x 2 fixture, since its tables and scene need
        // positive sizes; the row's own sides go to OACS_Core directly.
        Oacs f(r.w > 0 && r.h > 0 ? r.w : 2, r.w > 0 && r.h > 0 ? r.h : 2);
        f.c->oacs_tr_ = 5.0f;
        f.c->oacs_tb_ = 5.0f;
        const int n = r.w > 0 && r.h > 0 ? r.w * r.h : 0;
        std::vector<int> planes(static_cast<size_t>(3 * n + 3), 1000);
        // R gains take 0..n-1 and B gains n+1..2n, with a guard element at n and another at 2n+1.
        std::vector<int> gains(static_cast<size_t>(2 * n + 2), -7);
        LogCapture log;
        EXPECT_TRUE(f.c->OACS_Core(gains.data(), gains.data() + n + 1, planes.data(), planes.data() + n + 1,
                                   planes.data() + 2 * n + 2, static_cast<short>(r.w), static_cast<short>(r.h),
                                   &f.c->ProcInfo_));
        EXPECT_EQ(log.contains("[Error] grid "), r.error) << r.w << "x" << r.h;
        if (!r.error) continue;
        EXPECT_EQ(f.c->oacs_tr_, 0.0f);
        EXPECT_EQ(f.c->oacs_tb_, 0.0f);
        for (int i = 0; i < n; ++i) {
            ASSERT_EQ(gains[i], 1024) << r.w << "x" << r.h;
            ASSERT_EQ(gains[n + 1 + i], 1024) << r.w << "x" << r.h;
        }
        EXPECT_EQ(gains[n], -7);
        EXPECT_EQ(gains[2 * n + 1], -7);
    }
}

// FNV-1a over the gain maps and the scalings' bits.
uint32_t checksum(const Oacs& f)
{
    uint32_t x = 2166136261u;
    // Works on raw bytes, so a change in the last bit of a scaling counts and the result depends
    // on byte order. The guard elements behind the gains are left out.
    const auto mix = [&x](const void* p, size_t bytes) {
        for (size_t i = 0; i < bytes; ++i) x = (x ^ static_cast<const uint8_t*>(p)[i]) * 16777619u;
    };
    mix(f.gainR.data(), static_cast<size_t>(f.n) * 4);
    mix(f.gainB.data(), static_cast<size_t>(f.n) * 4);
    mix(&f.c->oacs_tr_, 4);
    mix(&f.c->oacs_tb_, 4);
    return x;
}

TEST(OacsCore, PinnedOnTheFixtureAndTheSyntheticCamera)
{
    Oacs f(40, 30);
    f.run();
    // An intended change to the numerics needs this number and the one below renewed; the scalings
    // are printed on a mismatch.
    EXPECT_EQ(checksum(f), 573270346u) << f.c->oacs_tr_ << " " << f.c->oacs_tb_;

    // The statistics planes the engine hands the host after a capture frame.
    SyntheticHost host;
    ASSERT_EQ(host.init(), 0u);
    ASSERT_EQ(host.run_frame(0, 1), 0u);
    const uint8_t* planes = host.oacs.data() + TSF_OACS_STAT_PLANES;
    // The three planes lie one after another in the order R, G, B, each with n 32-bit words. The
    // copy fills vectors already sized by the fixture, so the camera's grid must be 40 x 30 as
    // well.
    for (int c = 0; c < 3; ++c) {
        std::vector<int>& dst = c == 0 ? f.R : (c == 1 ? f.G : f.B);
        std::memcpy(dst.data(), planes + static_cast<size_t>(c) * f.n * 4, static_cast<size_t>(f.n) * 4);
    }
    LogCapture log;
    // The second run keeps the same core and parameter words and follows the first, so only the
    // statistics are new.
    f.run();
    EXPECT_TRUE(log.has("[OACS][Oacs_core][Mode:3] cnt_clip = 0, num_quantization = 0\n"));  // both gates pass
    EXPECT_EQ(checksum(f), 4265914906u) << f.c->oacs_tr_ << " " << f.c->oacs_tb_;
}

}  // namespace
