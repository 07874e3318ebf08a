// Coefficient checks and merging.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

#include "engine/TsfCore.h"
#include "support/log_capture.h"

namespace {

// A core with a raw tuning array behind its tuning record.
class CoefCheck : public ::testing::Test {
protected:
    // The body runs once every member is built, so R already has its storage here even though it
    // is declared after core.
    CoefCheck() : R(1700, 0) { tsf_tuning_from_raw(R.data(), &core.TuningPara_); }
    TsfCore core;
    ::shading_config cfg{};
    std::vector<int32_t> R;
};

TEST_F(CoefCheck, StrengthFromTheSmallerValidPercentage)
{
    // The smaller percentage m is mapped from OFF..FULL to 0..16 as ((m - OFF) * 16 + span / 2) /
    // span, truncated. With 80 and 30, m = 50 gives (320 + 25) / 50 = 6 and m = 40 gives 185 / 50
    // = 3. At FULL or more the strength is 16.
    struct Row {
        int full, off, a, b, want;
    } rows[] = {
        {80, 30, 50, 70, 6},   {80, 30, 100, 40, 3}, {80, 30, 80, 95, 16}, {80, 30, 30, 100, 0},
        {80, 30, 78, 100, 15}, {80, 30, 31, 31, 0},  // 793 / 50, 41 / 50
        {30, 80, 50, 50, 16},  {30, 80, 20, 50, 0},  // FULL <= OFF never divides
        {50, 50, 50, 0, 0},
    };
    for (const Row& r : rows) {
        core.TuningPara_.FULL_PERC = r.full;
        core.TuningPara_.OFF_PERC = r.off;
        EXPECT_EQ(core.comp_tsf_str(r.a, r.b, cfg), r.want) << r.full << " " << r.off << " " << r.a << " " << r.b;
    }
}

TEST_F(CoefCheck, MergeRoundsHalfAwayFromZeroInPlace)
{
    // The output array is also the first input, so each element has to be read before it is
    // written. Rounding works on the magnitude: -35 becomes -((35 + 8) >> 4) = -2, where rounding
    // down would give -3.
    int a[3] = {-7, 7, 8};
    int b[3] = {0, 0, 0};
    core.merge_coef(a, b, a, 3, 5, 11, 4);  // -35, 35, 40 over 16
    EXPECT_EQ(a[0], -2);
    EXPECT_EQ(a[1], 2);
    EXPECT_EQ(a[2], 3);  // 40 + 8 = 48

    int c[2] = {3, -3};
    int d[2] = {1, 1};
    int out[2] = {99, 99};
    core.merge_coef(c, d, out, 2, 2, 1, 0);
    EXPECT_EQ(out[0], 7);
    EXPECT_EQ(out[1], -5);
    // Shift counts outside 0..31 are undefined for a 32-bit int, so such a call has to leave the
    // earlier result in place.
    for (int bad : {-1, 32}) {
        core.merge_coef(c, d, out, 2, 2, 1, bad);
        EXPECT_EQ(out[0], 7) << bad;
    }
    int big[1] = {INT_MAX};
    int zero[1] = {0};
    // The product has to wrap at 32 bits: widening it to 64 bits would give INT_MAX again after
    // the halving.
    core.merge_coef(big, zero, big, 1, 2, 0, 1);  // wrapping product -2, halved
    EXPECT_EQ(big[0], -1);
}

TEST_F(CoefCheck, ConfidenceClampMovesFromTheBoundToTheValue)
{
    // Each row is value, valid percentage and result, with bounds -100..100. Up to 85 percent an
    // outlying value sits on its bound and from 94 it is kept. Between them the two are mixed: at
    // 90, (100 * 4 + 160 * 5) / 9 = 133.
    struct Row {
        int x, p, want;
    } rows[] = {
        {160, 80, 100}, {160, 84, 100}, {160, 85, 100}, {160, 90, 133},  {160, 94, 160},
        {160, 100, 160}, {-160, 90, -133}, {-160, 80, -100}, {100, 90, 100}, {100, 0, 100},
        {-100, 99, -100}, {50, 0, 50},
    };
    for (const Row& r : rows) EXPECT_EQ(core.coef_interpolate(r.x, -100, 100, r.p, 85, 94), r.want) << r.x << " " << r.p;
    // a = b = p: the span m - a is 0.
    EXPECT_EQ(core.coef_interpolate(160, -100, 100, 90, 90, 90), 0);
    // Inverted bounds below a: the lower bound wins.
    EXPECT_EQ(core.coef_interpolate(0, 50, 20, 10, 85, 94), 50);
    EXPECT_EQ(core.coef_interpolate(60, 50, 20, 10, 85, 94), 20);
}

// Effective bounds: CR [-100, 100], CB inverted [50, 20]; the tuning's own
// arrays hold other bounds that the checks must not read.
class BoxCheck : public CoefCheck {
protected:
    BoxCheck()
    {
        for (int k = 0; k < 8; ++k) {
            core.cr_lb_eff_[k] = -100;
            core.cr_ub_eff_[k] = 100;
            core.cb_lb_eff_[k] = 50;
            core.cb_ub_eff_[k] = 20;
            core.TuningPara_.CR_LB[k] = core.TuningPara_.CB_LB[k] = -1;
            core.TuningPara_.CR_UB[k] = core.TuningPara_.CB_UB[k] = 1;
        }
    }
};

TEST_F(BoxCheck, HardClampIntoTheEffectiveBounds)
{
    // The first eight entries are CR, the last eight CB with its inverted bounds. The two tests
    // exclude each other: 49 is below 50 and stays at 50, while 50 passes the lower test and then
    // drops to the upper bound 20.
    int c[16] = {160, -160, 100, -100, 0, 99, INT_MIN, INT_MAX, 0, 49, 50, 51, 20, 21, -500, 500};
    core.check_coef(c);
    const int want[16] = {100, -100, 100, -100, 0, 99, -100, 100, 50, 50, 20, 20, 50, 50, 50, 20};
    for (int k = 0; k < 16; ++k) EXPECT_EQ(c[k], want[k]) << k;
}

TEST_F(BoxCheck, ConfidenceClampUsesEachSidesValidPercentage)
{
    core.ncount_cr_ = 90;
    core.ncount_cb_ = 80;
    // CB gets the same bounds as CR, so only the percentages, 90 against 80, can make the two
    // halves differ.
    for (int k = 0; k < 8; ++k) {
        core.cb_lb_eff_[k] = -100;
        core.cb_ub_eff_[k] = 100;
    }
    int c[16] = {160, -160, 100, 0, 0, 0, 0, 0, 160, -160, 100, 0, 0, 0, 0, 0};
    core.TSF_CORE_DBG_SWITCH[2] = 1;
    LogCapture log;
    core.check_coef_valid_region(c);
    const int want[16] = {133, -133, 100, 0, 0, 0, 0, 0, 100, -100, 100, 0, 0, 0, 0, 0};
    for (int k = 0; k < 16; ++k) EXPECT_EQ(c[k], want[k]) << k;
    EXPECT_TRUE(log.has("[Debug] coef cr [8] = [160] [-100, 100] [90]\n"));
    EXPECT_TRUE(log.has("[Debug] coef cr [8] = [133]\n"));
    EXPECT_TRUE(log.has("[Debug] coef cb [8] = [160] [-100, 100] [80]\n"));
    EXPECT_TRUE(log.has("[Debug] coef cb [8] = [100]\n"));
}

TEST_F(CoefCheck, LinearModelOfASet)
{
    int32_t* vec = core.TuningPara_.vec;
    int32_t* mat = core.TuningPara_.MAP;
    vec[0] = 10;
    vec[1] = 20;
    // Row by row, s = 2 * 64 and -2 * 64. Each s is divided by 256 with rounding, to 1 and -1, and
    // added to the offsets 10 and 20.
    const int32_t m[4] = {2, 0, -2, 0};
    for (int i = 0; i < 4; ++i) mat[i] = m[i];
    int32_t in[2] = {64, 5};
    int32_t out[2] = {0, 0};
    core.MAP_coef(in, out, 2);  // s = 128, -128: ties away from zero
    EXPECT_EQ(out[0], 11);
    EXPECT_EQ(out[1], 19);

    int32_t big_in[17] = {};
    int32_t big_out[17] = {};
    LogCapture log;
    // Size 17 is answered with one log line; size 0 adds none, so the count stays at 1.
    core.MAP_coef(big_in, big_out, 17);
    EXPECT_EQ(log.lines().size(), 1u);
    core.MAP_coef(big_in, big_out, 0);
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST_F(CoefCheck, ModelBlendRewritesBothPairs)
{
    int32_t* mat = core.TuningPara_.MAP;
    const int32_t m[4] = {256, 0, 0, 256};  // the identity in Q8
    for (int i = 0; i < 4; ++i) mat[i] = m[i];
    int a[2] = {256, 0};
    int b[2] = {100, -100};
    // The model output (256, 0) replaces b, yet the blend into a needs the old b: 4/16 of 256 plus
    // 12/16 of 100. Storing b first without keeping its old value would give 256 in a[0] instead
    // of 139.
    core.dl_merge_coef(a, b, 1, 4);
    EXPECT_EQ(b[0], 256);
    EXPECT_EQ(b[1], 0);
    EXPECT_EQ(a[0], 139);  // (1024 + 1200 + 8) >> 4
    EXPECT_EQ(a[1], -75);  // -((1200 + 8) >> 4)

    std::vector<int> c(18, 1), d(18, 2);
    LogCapture log;
    // Nine pairs are refused before either array is touched, so both sets keep their values.
    core.dl_merge_coef(c.data(), d.data(), 9, 4);
    EXPECT_EQ(c, std::vector<int>(18, 1));
    EXPECT_EQ(d, std::vector<int>(18, 2));
    EXPECT_EQ(log.lines().size(), 1u);
}

}  // namespace
