/*
 * Pins down exact results of the lens-shading table helpers: gain conversion, integer square root,
 * ratio polynomial and black-level subtraction. Each test builds its own inputs and shares no
 * state with the others. Buffers written by the code carry a sentinel past the expected end, so an
 * overrun shows up as a changed value.
 */
#include <gtest/gtest.h>

#include <vector>

#include "lsc_table_eval.h"
#include "support/log_capture.h"

TEST(TableMisc, FloatGainsToQ13)
{
    std::vector<float> g = {1.0f, 0.5f, 8.0f, -0.5f, 7.9998f, 0.0f, 1.00006f, 100.0f};
    std::vector<unsigned int> out(9, 0xAAAAAAAAu);
    EXPECT_EQ(LscTransGainCalcu(g.data(), 2, 1, out.data()), 0);
    // Gains scale by 8192 and saturate to 0..65535: 8.0 gives 65536, stored as 65535, and -0.5
    // gives 0.
    const unsigned want[8] = {8192, 4096, 65535, 0, 65534, 0, 8192, 65535};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], want[i]) << i;
    EXPECT_EQ(out[8], 0xAAAAAAAAu);
    LogCapture log;
    EXPECT_EQ(LscTransGainCalcu(nullptr, 2, 1, out.data()), static_cast<int>(0x80000005u));
    EXPECT_TRUE(log.has("Null Gain Table\n"));
    EXPECT_EQ(LscTransGainCalcu(g.data(), 2, 0, out.data()), 0);
}

TEST(TableMisc, IntegerSqrt)
{
    struct Row { unsigned long long x; unsigned int r; };
    // Roots round down, including at the 64-bit limits: 0xFFFFFFFE00000001 is 0xFFFFFFFF squared,
    // and one less must drop the root by one.
    constexpr Row rows[] = {
        {0, 0}, {1, 1}, {3, 1}, {4, 2}, {15, 3}, {16, 4}, {(1ull << 62) - 1, (1u << 31) - 1},
        {1ull << 62, 1u << 31}, {~0ull, 0xFFFFFFFFu}, {0xFFFFFFFE00000001ull, 0xFFFFFFFFu},
        {0xFFFFFFFE00000000ull, 0xFFFFFFFEu}, {1ull << 61, 1518500249u},
    };
    for (const auto& r : rows) EXPECT_EQ(u4LSC_Integer_SQRT(r.x), r.r) << r.x;
}

TEST(TableMisc, RatioPolynomial)
{
    const RATIO_POLY_T one{0, 0, 0, 0, 0, 1.0f};
    EXPECT_EQ(mrLSC_POLY_Ratio_Get(5, 100, one), 256);
    EXPECT_EQ(mrLSC_POLY_Ratio_Get(-7, 0, one), 256);
    const RATIO_POLY_T lin{0, 0, 0, 0, 1.0f, 0};  // value = t
    EXPECT_EQ(mrLSC_POLY_Ratio_Get(3, 0, lin), 768);  // max 0 acts as 1
    EXPECT_EQ(mrLSC_POLY_Ratio_Get(1, 3, lin), 85);   // 256/3 truncated
    // Coefficients run from the fifth power down to the constant. At t = 0.5 every term is exact
    // in binary, so the sum 0.53125 can be compared exactly and scales to 136.
    const RATIO_POLY_T quint{1.0f, -2.0f, 0.5f, 0.25f, -1.0f, 1.0f};
    const float t = 0.5f;
    const float want = ((((1.0f + t * -1.0f) + t * t * 0.25f) + t * t * t * 0.5f) + t * t * t * t * -2.0f) +
                       t * t * t * t * t * 1.0f;
    EXPECT_EQ(mrLSC_POLY_RatioFloat_Get(50, 100, quint), want);
    EXPECT_EQ(mrLSC_POLY_Ratio_Get(50, 100, quint), static_cast<int>(want * 256.0));
}

TEST(TableMisc, BlackLevelPerBayerPosition)
{
    std::vector<unsigned short> img = {100, 100, 100,  //
                                       100, 5,   100,  //
                                       100, 100, 100, 0xBEEF};
    // Offsets apply per 2x2 cell, clamping at zero (5 - 40 gives 0); the odd last column and row
    // stay untouched.
    vLsc_OB(img.data(), 10, 20, 30, 40, 3, 3);
    const std::vector<unsigned short> want = {90, 80, 100, 70, 0, 100, 100, 100, 100, 0xBEEF};
    EXPECT_EQ(img, want);
    // Width or height below 2 changes nothing.
    std::vector<unsigned short> row = {100, 100, 100, 100};
    vLsc_OB(row.data(), 10, 20, 30, 40, 4, 1);
    vLsc_OB(row.data(), 10, 20, 30, 40, 1, 4);
    vLsc_OB(row.data(), 10, 20, 30, 40, 4, 0);
    vLsc_OB(row.data(), 10, 20, 30, 40, 0, 4);
    EXPECT_EQ(row, (std::vector<unsigned short>{100, 100, 100, 100}));
    rectcoef2(nullptr, nullptr, 0);
}
