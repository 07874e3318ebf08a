// Two-, three- and four-point lookups: the ends, the segments, equal knots
// and the arithmetic width.
#include "lsc_capture_regen.h"

#include <gtest/gtest.h>

#include "engine/TsfCore.h"

namespace {

// Checks three integer interpolation lookups on small hand-made knot tables. The two-point form is
// compared with the engine's own member inside, at and beyond both ends, while the longer forms
// are held to literal results, including tables with repeated knots and values that need 64 bits.
TEST(LutInterpolation, TwoPointsIsTheFitsRule)
{
    TsfCore core;
    int x[2] = {10, 20};
    int y[2] = {100, 200};
    for (int v : {9, 10, 13, 19, 20, 21})
        EXPECT_EQ(Interpolation_2_Points_1D_LUT(x, y, v), core.Interpolation_2_Points_1D_LUT(x, y, v)) << v;
    EXPECT_EQ(Interpolation_2_Points_1D_LUT(x, y, 13), 130);
}

TEST(LutInterpolation, ThreePoints)
{
    const int x[3] = {0, 10, 30};
    const int y[3] = {100, 200, -100};
    struct Row { int v, want; };
    // On the falling segment 17 gives 200 + 7 * (-300) / 20 = 95.
    const Row rows[] = {{-1, 100}, {0, 100}, {5, 150}, {9, 190}, {10, 200}, {17, 95}, {29, -85}, {30, -100}, {99, -100}};
    for (const Row& r : rows) EXPECT_EQ(Interpolation_3_Points_1D_LUT(x, y, r.v), r.want) << r.v;

    // Equal abscissae: the empty segment is never used.
    const int same[3] = {10, 10, 10};
    EXPECT_EQ(Interpolation_3_Points_1D_LUT(same, y, 9), 100);
    // When all three knots coincide the upper end wins, so 10 gives y[2].
    EXPECT_EQ(Interpolation_3_Points_1D_LUT(same, y, 10), -100);
    const int first_two[3] = {10, 10, 20};
    EXPECT_EQ(Interpolation_3_Points_1D_LUT(first_two, y, 10), 200);
    // The second segment alone counts here: 200 + 5 * (-300) / 10 = 50.
    EXPECT_EQ(Interpolation_3_Points_1D_LUT(first_two, y, 15), 50);
}

TEST(LutInterpolation, FourPointsIn64Bits)
{
    const int x[4] = {0, 10, 10, 20};
    const int y[4] = {0, 1000, 5000, 7000};
    struct Row { long long v; int want; };
    // 1 << 40 cut to 32 bits would be 0 and return 0 instead of 7000.
    const Row rows[] = {{-1, 0}, {5, 500}, {9, 900}, {10, 5000}, {15, 6000}, {20, 7000}, {1LL << 40, 7000}};
    for (const Row& r : rows) EXPECT_EQ(Interpolation_4_Points_1D_LUT(x, y, r.v), r.want) << r.v;

    // A product past 32 bits: (v - x0)(y1 - y0) = 1.5e9 * 2e9.
    const int wx[4] = {-1000000000, 1000000000, 1000000001, 1000000002};
    const int wy[4] = {-1000000000, 1000000000, 0, 0};
    EXPECT_EQ(Interpolation_4_Points_1D_LUT(wx, wy, 0), 0);
    EXPECT_EQ(Interpolation_4_Points_1D_LUT(wx, wy, 500000000), 500000000);
}

}  // namespace
