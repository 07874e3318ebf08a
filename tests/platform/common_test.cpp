/*
 * Pins the arithmetic at the edges of the shared integer and vector helpers: rounding of ties,
 * saturation of values out of range, and lanes that survive a store unchanged.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "lsc_common.h"

TEST(RoundShift, TiesAwayFromZero)
{
    // Ties show the rule: -5 / 2 gives -3 and 5 / 2 gives 3, where a plain arithmetic shift would
    // give -3 and 2. In the last row, adding half of 2^31 to the magnitude would overflow 32 bits.
    struct Row { int32_t v; unsigned n; int32_t want; };
    constexpr Row rows[] = {
        {6, 2, 2}, {-6, 2, -2}, {-5, 1, -3}, {5, 1, 3}, {4, 1, 2}, {-4, 1, -2},
        {1, 1, 1}, {-1, 1, -1}, {0, 5, 0}, {7, 0, 7}, {0x7FFFFFFE, 1, 0x3FFFFFFF},
        {-0x7FFFFFFF, 31, -1},
    };
    for (const auto& r : rows) EXPECT_EQ(lsc_round_shift(r.v, r.n), r.want) << r.v << " >> " << r.n;
    EXPECT_EQ(lsc_round_shift64(-5, 1), -3);
    EXPECT_EQ(lsc_round_shift64(int64_t{1} << 40, 40), 1);
}

TEST(SatCast, NanRangeAndTruncation)
{
    // NaN has no nearest limit and becomes 0.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(lsc_sat_i32(nan), 0);
    EXPECT_EQ(lsc_sat_i32(1e20f), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(lsc_sat_i32(-1e20), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(lsc_sat_i32(2147483647.0), 2147483647);
    EXPECT_EQ(lsc_sat_i32(-2.7), -2);
    EXPECT_EQ(lsc_sat_i32(2.7f), 2);
    EXPECT_EQ(lsc_sat_cast<uint16_t>(-3.0), 0);
    EXPECT_EQ(lsc_sat_cast<uint16_t>(70000.0), 65535);
    EXPECT_EQ(lsc_sat_cast<int64_t>(1e30), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(lsc_sat_cast<int32_t>(std::numeric_limits<double>::infinity()), std::numeric_limits<int32_t>::max());
}

TEST(VectorTypes, LanesRoundTrip)
{
    const float f[4] = {1.5f, -2.f, 3.f, 0.f};
    // 0x7FFFFFFF has no exact float, so a detour through float lanes would show.
    const int32_t i[4] = {1, -2, 3, 0x7FFFFFFF};
    const float32x4 vf = lsc_make_f32x4(f);
    const int32x4 vi = lsc_make_i32x4(i);
    float fo[4];
    int32_t io[4];
    lsc_store(fo, vf);
    lsc_store(io, vi);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(fo[k], f[k]);
        EXPECT_EQ(io[k], i[k]);
        EXPECT_EQ(lsc_lane(vf, k), f[k]);
        EXPECT_EQ(lsc_lane(vi, k), i[k]);
    }
}
