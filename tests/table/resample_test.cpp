#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "lsc_table_eval.h"
#include "support/log_capture.h"

namespace {

using Resampler = int* (*)(int*, int*, int, int, int, int);
struct NamedResampler { const char* name; Resampler fn; };
constexpr NamedResampler kAll[] = {
    {"BilinearScaling", BilinearScaling},
    {"BilinearScalingBox", BilinearScalingBox},
    {"BilinearScalingFloat", BilinearScalingFloat},
    {"BilinearScalingFloat_PhaseConcern", BilinearScalingFloat_PhaseConcern},
};

std::vector<int> random_plane(int w, int h, unsigned seed, int lo = 4000, int hi = 30000)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> d(lo, hi);
    std::vector<int> v(w * h);
    for (int& x : v) x = d(rng);
    return v;
}

// Destination with a guard word after it.
std::vector<int> run(Resampler fn, std::vector<int>& src, int sw, int sh, int dw, int dh)
{
    std::vector<int> dst(dw * dh + 1, 0x5EEDBEEF);
    EXPECT_EQ(fn(dst.data(), src.data(), sw, sh, dw, dh), dst.data());
    EXPECT_EQ(dst.back(), 0x5EEDBEEF) << "write past the destination";
    dst.pop_back();
    return dst;
}

}  // namespace

TEST(Resample, EqualSizesCopyAndEmptyPlanesCopyNothing)
{
    LogCapture log;
    for (const auto& r : kAll) {
        SCOPED_TRACE(r.name);
        auto src = random_plane(13, 7, 1, -500, 500);
        EXPECT_EQ(run(r.fn, src, 13, 7, 13, 7), src);
        int guard = 42;
        r.fn(&guard, src.data(), 0, 0, 0, 0);
        EXPECT_EQ(guard, 42);
    }
}

TEST(Resample, ConstantPlaneStaysConstant)
{
    LogCapture log;
    struct Size { int sw, sh, dw, dh; };
    for (const auto& r : kAll)
        for (auto s : {Size{17, 17, 40, 30}, Size{34, 34, 17, 17}, Size{40, 30, 17, 17}, Size{17, 17, 33, 33}}) {
            SCOPED_TRACE(std::string(r.name) + " " + std::to_string(s.sw) + "->" + std::to_string(s.dw));
            std::vector<int> src(s.sw * s.sh, 8192);
            // The float form's single-precision weights 1 - t and t can sum
            // to just under 1, and its result is truncated.
            const int tol = r.fn == BilinearScaling || r.fn == BilinearScalingBox ? 0 : 1;
            for (int v : run(r.fn, src, s.sw, s.sh, s.dw, s.dh)) {
                ASSERT_LE(v, 8192);
                ASSERT_GE(v, 8192 - tol);
            }
        }
}

TEST(Resample, UpAndDownReturnsTheOriginal)
{
    // 17 -> 33 -> 17: every source point is a destination point (step 2048,
    // exact), and the way back samples exactly those points.
    for (Resampler fn : {BilinearScaling, BilinearScalingFloat}) {
        auto src = random_plane(17, 17, 2);
        auto up = run(fn, src, 17, 17, 33, 33);
        for (int y = 0; y < 17; ++y)
            for (int x = 0; x < 17; ++x) ASSERT_EQ(up[2 * y * 33 + 2 * x], src[y * 17 + x]) << x << "," << y;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                ASSERT_EQ(up[2 * y * 33 + 2 * x + 1], (src[y * 17 + x] + src[y * 17 + x + 1]) / 2);
        EXPECT_EQ(run(fn, up, 33, 33, 17, 17), src);
    }
}

TEST(Resample, LastColumnTakesTruncatedStepColumn)
{
    // 17 -> 40 across: stepx = 1680, 1680 * 39 >> 12 = 15: the last column is
    // source column 15 interpolated only vertically, except the corner.
    std::vector<int> src(17 * 17);
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 17; ++x) src[y * 17 + x] = 1000 * x + y;
    auto d = run(BilinearScaling, src, 17, 17, 40, 17);
    for (int y = 0; y < 16; ++y) EXPECT_EQ(d[y * 40 + 39], 15000 + y) << y;
    EXPECT_EQ(d[16 * 40 + 39], 16016);
    // Last row: interpolated along x only, on source row 16.
    EXPECT_EQ(d[16 * 40 + 1], ((4096 - 1680) * 16 + 1680 * 1016) >> 12);
    // 8191 / 8192 planes never exceed 8192.
    std::vector<int> two(17 * 17);
    for (int i = 0; i < 289; ++i) two[i] = 8191 + (i * 7 % 3 == 0);
    for (int v : run(BilinearScaling, two, 17, 17, 40, 30)) ASSERT_LE(v, 8192);
}

TEST(Resample, FloorVersusTruncationOnNegatives)
{
    // Halfway between 0 and -1: the integer form floors, the float form truncates.
    std::vector<int> src = {0, -1, 0, -1};
    auto i = run(BilinearScaling, src, 2, 2, 3, 2);
    auto f = run(BilinearScalingFloat, src, 2, 2, 3, 2);
    EXPECT_EQ(i[1], -1);
    EXPECT_EQ(f[1], 0);
    EXPECT_EQ(i[4], -1);
    EXPECT_EQ(f[4], 0);
}

TEST(Resample, BoxMeansOfTwoByTwoCells)
{
    auto src = random_plane(34, 34, 3);
    auto d = run(BilinearScalingBox, src, 34, 34, 17, 17);
    for (int i = 0; i < 17; ++i)
        for (int j = 0; j < 17; ++j) {
            const int64_t s = int64_t{src[2 * i * 34 + 2 * j]} + src[2 * i * 34 + 2 * j + 1] + src[(2 * i + 1) * 34 + 2 * j] +
                              src[(2 * i + 1) * 34 + 2 * j + 1];
            ASSERT_EQ(d[i * 17 + j], s >> 2) << j << "," << i;
        }
}

TEST(Resample, BoxClampsReadsWhenSourceIsLessThanTwiceTheDestination)
{
    // 20 -> 17 and 17 -> 40: the last destination column maps onto the last
    // source column, whose right neighbour is that column again.
    for (auto [sw, dw] : {std::pair{20, 17}, std::pair{17, 40}, std::pair{3, 2}}) {
        std::vector<int> src(sw * sw);
        for (int y = 0; y < sw; ++y)
            for (int x = 0; x < sw; ++x) src[y * sw + x] = 100 * x + 10000 * y;
        auto d = run(BilinearScalingBox, src, sw, sw, dw, dw);
        for (int v : d) {
            EXPECT_GE(v, 0);
            EXPECT_LE(v, 100 * (sw - 1) + 10000 * (sw - 1));
        }
    }
    // The clamped corner of 20 -> 17: positions past column 19 blend 19 with itself.
    std::vector<int> src(20 * 20, 0);
    for (int y = 0; y < 20; ++y) src[y * 20 + 19] = 4096;
    auto d = run(BilinearScalingBox, src, 20, 20, 17, 17);
    EXPECT_EQ(d[16], 4096);
}

TEST(Resample, PhaseConcernConstantAndNoNegatives)
{
    LogCapture log;
    std::vector<int> flat(34 * 34, 8192);
    for (int v : run(BilinearScalingFloat_PhaseConcern, flat, 34, 34, 17, 17)) ASSERT_EQ(v, 8192);
    EXPECT_TRUE(log.has("[CNS_CORE] TSF_DRZ_ScalingPhase from 34, 34 to 17, 17\r\n"));
    // Steep fall toward the right edge: extrapolation would go negative.
    std::vector<int> steep(34 * 34);
    for (int y = 0; y < 34; ++y)
        for (int x = 0; x < 34; ++x) steep[y * 34 + x] = std::max(0, 30000 - 1500 * x * x / 10);
    for (auto [dw, dh] : {std::pair{17, 17}, std::pair{40, 30}, std::pair{1, 5}, std::pair{5, 1}, std::pair{2, 2}})
        for (int v : run(BilinearScalingFloat_PhaseConcern, steep, 34, 34, dw, dh)) ASSERT_GE(v, 0);
    // Tiny sources stay in bounds (sanitizer build).
    std::vector<int> tiny = {5000, 6000, 7000, 8000, 9000, 10000};
    for (auto [dw, dh] : {std::pair{2, 2}, std::pair{9, 9}, std::pair{2, 5}})
        for (int v : run(BilinearScalingFloat_PhaseConcern, tiny, 3, 2, dw, dh)) ASSERT_GE(v, 0);
}

TEST(Resample, PhaseConcernCornerExtrapolates)
{
    // Linear ramp along x: the corner formula 2.25a - 0.75b - 0.75e + 0.25f
    // extrapolates half a source pixel beyond column 0.
    std::vector<int> ramp(34 * 34);
    for (int y = 0; y < 34; ++y)
        for (int x = 0; x < 34; ++x) ramp[y * 34 + x] = 10000 + 100 * x;
    auto d = run(BilinearScalingFloat_PhaseConcern, ramp, 34, 34, 17, 17);
    EXPECT_EQ(d[0], 9950);
    // Top row interior: no vertical slope, so the value is the blend at
    // source column 34/16 - 0.5 (17 rounds down to an even 16), plus 0.5,
    // truncated: 10100 * 0.375 + 10200 * 0.625 + 0.5.
    EXPECT_EQ(d[1], 10163);
    EXPECT_EQ(d[16], 13350);
}

// A source one value wide (high) to a larger grid: every row (column) is
// that value. The source vector holds exactly its values, so a read of a
// second column or row would leave it. A source without values writes
// nothing.
TEST(Resample, OneValueWideOrHighSourceGivesConstantRowsOrColumns)
{
    for (Resampler fn : {BilinearScaling, BilinearScalingFloat}) {
        std::vector<int> col = {1000, 2000, 3000};  // 1 x 3
        auto d = run(fn, col, 1, 3, 4, 3);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x) EXPECT_EQ(d[y * 4 + x], col[y]) << x << " " << y;
        std::vector<int> row = {1000, 2000, 3000};  // 3 x 1
        d = run(fn, row, 3, 1, 3, 5);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 3; ++x) EXPECT_EQ(d[y * 3 + x], row[x]) << x << " " << y;
        std::vector<int> one = {777};
        d = run(fn, one, 1, 1, 3, 2);
        for (int v : d) EXPECT_EQ(v, 777);
        std::vector<int> none;
        d = run(fn, none, 0, 4, 3, 2);
        for (int v : d) EXPECT_EQ(v, 0x5EEDBEEF);
    }
}

// A long axis whose Q12 positions leave 32 bits: 600,000 columns to 3
// (step 819,200,000, positions up to 1,638,402,048; the 32-bit step wraps
// negative). Each value blends a column with its right neighbour.
TEST(Resample, BoxPositionsOfALongAxisDoNotWrap)
{
    constexpr int kW = 600000;
    std::vector<int> src(kW);
    for (int i = 0; i < kW; ++i) src[i] = i;
    auto d = run(BilinearScalingBox, src, kW, 1, 3, 1);
    EXPECT_EQ(d, (std::vector<int>{0, 200000, 400000}));
    std::vector<int> col(src);
    d = run(BilinearScalingBox, col, 1, kW, 1, 3);
    EXPECT_EQ(d, (std::vector<int>{0, 200000, 400000}));
}

// The corner-aligned resampler on a long axis: 600,000 points to 3 (the
// 32-bit step of (600,000 - 1) * 4096 wraps negative). Row and column.
TEST(Resample, CornerAlignedPositionsOfALongAxisDoNotWrap)
{
    constexpr int kW = 600000;
    std::vector<int> src(kW);
    for (int i = 0; i < kW; ++i) src[i] = i;
    EXPECT_EQ(run(BilinearScaling, src, kW, 1, 3, 1), (std::vector<int>{0, 299999, kW - 1}));
    EXPECT_EQ(run(BilinearScaling, src, 1, kW, 1, 3), (std::vector<int>{0, 299999, kW - 1}));
}
