/*
 * Checks DRZ_TAP4 and its two passes, DRZ_V_TAP4 and DRZ_H_TAP4, which resample int32 planes at
 * fixed-point positions. run_job() builds a job, runs it and checks a guard behind the output;
 * ref_resize() supplies the expected plane by applying ref_axis() to the columns and then to the
 * rows. Job tests leave start and step to the resizer, while tests of a single pass hand in
 * positions directly, with 256 units to a sample.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "lsc_resize.h"

namespace {

// Marks elements that must not be written; no expected output in these tests has this value.
constexpr int32_t kGuard = 0x5A5A5A5A;

RESIZE_PARAM_T job_of(const int32_t* src, int32_t* dst, int in_w, int in_h, int out_w, int out_h)
{
    // Each axis has a start, step and bits triple, horizontal first. The 0 and 1 given as start
    // and step don't shape the result: the expected planes follow positions derived from the
    // sizes, as in ref_axis().
    return RESIZE_PARAM_T{in_w, in_h, out_w, out_h, 0, 1, 8, 0, 1, 8, src, dst};
}

// Independent model of one axis: [1, 2, 1] / 4 smoothing with clamped taps,
// then linear interpolation between the two smoothed neighbours, rounded
// half up. Before the first sample and at or after the last one the output
// is the edge sample itself.
std::vector<int64_t> ref_axis(const std::vector<int64_t>& x, int m, int bits)
{
    const int n = static_cast<int>(x.size());
    const int64_t S = int64_t{1} << bits;
    // The step is n / (m - 1) truncated, and start splits what is left over between both ends. For
    // 4 -> 3 the step is 512, the span 768 - 1024 = -256 and the start -128, so the positions are
    // -128, 384 and 896. A single output has step 0 and sits in the middle.
    const int64_t step = m > 1 ? (static_cast<int64_t>(n) << bits) / (m - 1) : 0;
    const int64_t span = (static_cast<int64_t>(n - 1) << bits) - step * (m - 1);
    // The span can be negative, and integer division would round it toward zero: -251 must give
    // -126, not -125.
    const int64_t start = static_cast<int64_t>(std::floor(span / 2.0));
    auto at = [&](int64_t i) { return static_cast<double>(x[std::clamp<int64_t>(i, 0, n - 1)]); };
    auto smooth = [&](int64_t k) { return (at(k - 1) + 2 * at(k) + at(k + 1)) / 4.0; };
    std::vector<int64_t> out(m);
    for (int i = 0; i < m; ++i) {
        const int64_t p = start + i * step;
        const int64_t k = static_cast<int64_t>(std::floor(static_cast<double>(p) / S));
        if (k < 0) { out[i] = x[0]; continue; }
        // The last sample has no right neighbour to blend with, so a position exactly on it
        // already takes the raw edge value, without smoothing.
        if (k >= n - 1) { out[i] = x[n - 1]; continue; }
        const double f = static_cast<double>(p - k * S) / S;
        // Multiplied out, the four samples from k - 1 to k + 2 weigh 1 - f, 2 - f, 1 + f and f,
        // over 4. Doubles hold these sums exactly for int32 samples, so ties are real ties.
        out[i] = static_cast<int64_t>(std::floor((1 - f) * smooth(k) + f * smooth(k + 1) + 0.5));
    }
    return out;
}

// Vertical axis first (rounded), then horizontal, as the resizer does.
std::vector<int32_t> ref_resize(const std::vector<int32_t>& src, int in_w, int in_h, int out_w, int out_h)
{
    // Input width by output height. It holds rounded values, so running the axes in the other
    // order could give different results.
    std::vector<int64_t> tmp(static_cast<size_t>(in_w) * out_h);
    for (int c = 0; c < in_w; ++c) {
        std::vector<int64_t> col(in_h);
        for (int r = 0; r < in_h; ++r) col[r] = src[r * in_w + c];
        const auto o = ref_axis(col, out_h, 8);
        for (int r = 0; r < out_h; ++r) tmp[r * in_w + c] = o[r];
    }
    std::vector<int32_t> out(static_cast<size_t>(out_w) * out_h);
    for (int r = 0; r < out_h; ++r) {
        std::vector<int64_t> row(tmp.begin() + r * in_w, tmp.begin() + (r + 1) * in_w);
        const auto o = ref_axis(row, out_w, 8);
        for (int c = 0; c < out_w; ++c) out[r * out_w + c] = static_cast<int32_t>(o[c]);
    }
    return out;
}

std::vector<int32_t> run_job(const std::vector<int32_t>& src, int in_w, int in_h, int out_w, int out_h)
{
    std::vector<int32_t> dst(static_cast<size_t>(out_w) * out_h + 1, kGuard);
    DRZ_TAP4(job_of(src.data(), dst.data(), in_w, in_h, out_w, out_h));
    EXPECT_EQ(dst.back(), kGuard) << "write past the end";
    dst.pop_back();
    return dst;
}

}  // namespace

TEST(ResizeTap4, WorkedExampleOneAxis)
{
    // The positions are -128, 384 and 896. The first lies before the plane and gives 0, the second
    // is halfway between the smoothed values 256 and 512, and the third is past the last sample
    // and gives 768.
    const std::vector<int32_t> src = {0, 256, 512, 768};
    EXPECT_EQ(run_job(src, 4, 1, 3, 1), (std::vector<int32_t>{0, 384, 768}));
    // Same data as a column: the vertical pass follows the same rule.
    EXPECT_EQ(run_job(src, 1, 4, 1, 3), (std::vector<int32_t>{0, 384, 768}));
}

// The job's start and step per axis equal those of the common jobs: a job on
// a steep ramp must match the horizontal pass run with the tabulated values.
// 17 -> 64 has an odd span (-251) whose halving must round toward -inf.
TEST(ResizeTap4, StartAndStepOfCommonJobs)
{
    struct Row { int n, m, step, start; };
    constexpr Row kRows[] = {
        {48, 17, 768, -128}, {36, 17, 576, -128}, {40, 17, 640, -128},
        {30, 17, 480, -128}, {17, 33, 136, -128}, {17, 64, 69, -126},
    };
    for (const Row& r : kRows) {
        std::vector<int32_t> ramp(r.n);
        // One position unit, 1/256 of a sample, is worth about 390 on this ramp, so a start or
        // step that is off by one shows up.
        for (int i = 0; i < r.n; ++i) ramp[i] = 100000 * i + 7 * i * i;
        std::vector<int32_t> want(r.m + 1, kGuard);
        DRZ_H_TAP4(ramp.data(), want.data(), r.n, r.m, 1, r.start, r.step, 8);
        EXPECT_EQ(want.back(), kGuard);
        want.pop_back();
        // The other axis has one sample and one output, so its pass just copies and the result
        // depends on the tested axis alone.
        EXPECT_EQ(run_job(ramp, r.n, 1, r.m, 1), want) << r.n << " -> " << r.m;
        EXPECT_EQ(run_job(ramp, 1, r.n, 1, r.m), want) << r.n << " -> " << r.m << " vertical";
    }
}

TEST(ResizeTap4, PassesAtWholeSamplesSmooth)
{
    const int32_t impulse[5] = {0, 0, 1024, 0, 0};
    int32_t out[6] = {kGuard, kGuard, kGuard, kGuard, kGuard, kGuard};
    // Step 256 lands on whole samples, where f = 0, yet the smoothing still applies: 1024 spreads
    // into 256, 512, 256.
    DRZ_H_TAP4(impulse, out, 5, 5, 1, 0, 256, 8);
    EXPECT_EQ(std::vector<int32_t>(out, out + 6), (std::vector<int32_t>{0, 256, 512, 256, 0, kGuard}));
    // Refills five elements; the guard in the sixth stays for the vertical run.
    std::fill(out, out + 5, kGuard);
    DRZ_V_TAP4(impulse, out, 1, 5, 5, 0, 256, 8);
    EXPECT_EQ(std::vector<int32_t>(out, out + 6), (std::vector<int32_t>{0, 256, 512, 256, 0, kGuard}));
}

TEST(ResizeTap4, RoundsTiesUpAndKeepsEdgesExact)
{
    struct Row { const char* name; std::vector<int32_t> x; int start, step, m; std::vector<int32_t> want; };
    // Position 256 is the middle of three samples: {1, 0, 1} smooths to 0.5 and gives 1, {-1, 0,
    // -1} to -0.5 and gives 0, {-3, 0, 0} to -0.75 and gives -1. Positions -1, 512 and 5000 return
    // an edge sample unsmoothed.
    const Row kRows[] = {
        {"tie +0.5 up", {1, 0, 1}, 256, 0, 1, {1}},
        {"tie -0.5 up", {-1, 0, -1}, 256, 0, 1, {0}},
        {"-0.75 down", {-3, 0, 0}, 256, 0, 1, {-1}},
        {"before first", {-7, 100, 200}, -1, 0, 1, {-7}},
        {"on last", {5, 100, -9}, 512, 0, 1, {-9}},
        {"past last", {5, 100, -9}, 5000, 0, 1, {-9}},
        {"one sample", {-42}, -300, 300, 3, {-42, -42, -42}},
    };
    for (const Row& r : kRows) {
        std::vector<int32_t> out(r.m, kGuard);
        DRZ_H_TAP4(r.x.data(), out.data(), static_cast<int>(r.x.size()), r.m, 1, r.start, r.step, 8);
        EXPECT_EQ(out, r.want) << r.name;
    }
}

TEST(ResizeTap4, SingleOutputTakesTheMiddle)
{
    // The start is 1024 / 2 = 512, which is sample 2, and (20 + 2 * 30 + 40) / 4 = 30.
    const std::vector<int32_t> x = {10, 20, 30, 40, 50};
    EXPECT_EQ(run_job(x, 5, 1, 1, 1), (std::vector<int32_t>{30}));
    EXPECT_EQ(run_job(x, 1, 5, 1, 1), (std::vector<int32_t>{30}));
}

TEST(ResizeTap4, ConstantPlanesStayConstant)
{
    // The weights sum to 1024 at 8 bits, so the largest values push the sum to about 2 * 10^12 and
    // need more than 32 bits on the way.
    for (int32_t v : {0, 8192, -77, -2000000000, 2000000000}) {
        const std::vector<int32_t> src(48 * 36, v);
        EXPECT_EQ(run_job(src, 48, 36, 17, 17), std::vector<int32_t>(17 * 17, v)) << v;
        const std::vector<int32_t> small(17 * 17, v);
        EXPECT_EQ(run_job(small, 17, 17, 64, 64), std::vector<int32_t>(64 * 64, v)) << v;
    }
}

TEST(ResizeTap4, MatchesSeparableReference)
{
    struct Size { int in_w, in_h, out_w, out_h; };
    // Covers shrinking, growing and axes with a single sample or a single output.
    constexpr Size kSizes[] = {
        {48, 36, 17, 17}, {40, 30, 17, 17}, {17, 17, 40, 30}, {17, 17, 33, 33},
        {17, 17, 64, 64}, {5, 3, 9, 7}, {2, 2, 5, 4}, {1, 6, 4, 2}, {7, 1, 1, 3},
    };
    std::mt19937 rng(6);
    std::uniform_int_distribution<int32_t> val(-1 << 20, 1 << 20);
    for (const Size& s : kSizes) {
        std::vector<int32_t> src(static_cast<size_t>(s.in_w) * s.in_h);
        for (auto& v : src) v = val(rng);
        const std::string label = std::to_string(s.in_w) + "x" + std::to_string(s.in_h) + " -> " +
                                  std::to_string(s.out_w) + "x" + std::to_string(s.out_h);
        EXPECT_EQ(run_job(src, s.in_w, s.in_h, s.out_w, s.out_h),
                  ref_resize(src, s.in_w, s.in_h, s.out_w, s.out_h)) << label;
    }
}

TEST(ResizeTap4, SamePlaneAsSourceAndDestination)
{
    std::mt19937 rng(7);
    std::uniform_int_distribution<int32_t> val(0, 1 << 16);
    std::vector<int32_t> plane(40 * 30);
    for (auto& v : plane) v = val(rng);
    // Must run before the in-place call, which overwrites its own source.
    const auto want = run_job(plane, 40, 30, 17, 17);
    DRZ_TAP4(job_of(plane.data(), plane.data(), 40, 30, 17, 17));
    // Output rows are packed 17 wide, so the result takes the first 289 entries of the plane.
    EXPECT_EQ(std::vector<int32_t>(plane.begin(), plane.begin() + 17 * 17), want);
}

TEST(ResizeTap4, EmptyOrInvalidJobsWriteNothing)
{
    const std::vector<int32_t> src(64, 5);
    struct Row { const char* name; RESIZE_PARAM_T job; };
    std::vector<int32_t> dst(64, kGuard);
    // Each row spoils one field of a 4 x 4 job, and dst is shared, so it must stay untouched
    // through the whole loop.
    const Row kRows[] = {
        {"in_w 0", {0, 4, 4, 4, 0, 1, 8, 0, 1, 8, src.data(), dst.data()}},
        {"in_h -1", {4, -1, 4, 4, 0, 1, 8, 0, 1, 8, src.data(), dst.data()}},
        {"out_w 0", {4, 4, 0, 4, 0, 1, 8, 0, 1, 8, src.data(), dst.data()}},
        {"out_h -3", {4, 4, 4, -3, 0, 1, 8, 0, 1, 8, src.data(), dst.data()}},
        {"h bits 30", {4, 4, 4, 4, 0, 1, 30, 0, 1, 8, src.data(), dst.data()}},
        {"v bits -1", {4, 4, 4, 4, 0, 1, 8, 0, 1, -1, src.data(), dst.data()}},
    };
    for (const Row& r : kRows) {
        DRZ_TAP4(r.job);
        EXPECT_EQ(dst, std::vector<int32_t>(64, kGuard)) << r.name;
    }
    // The passes must also reject empty sizes when called directly: in_w, in_h and out_h for the
    // vertical one, then in_w, out_w and the row count for the horizontal one.
    DRZ_V_TAP4(src.data(), dst.data(), 0, 4, 4, 0, 256, 8);
    DRZ_V_TAP4(src.data(), dst.data(), 4, 0, 4, 0, 256, 8);
    DRZ_V_TAP4(src.data(), dst.data(), 4, 4, -1, 0, 256, 8);
    DRZ_H_TAP4(src.data(), dst.data(), 0, 4, 4, 0, 256, 8);
    DRZ_H_TAP4(src.data(), dst.data(), 4, 0, 4, 0, 256, 8);
    DRZ_H_TAP4(src.data(), dst.data(), 4, 4, 0, 0, 256, 8);
    EXPECT_EQ(dst, std::vector<int32_t>(64, kGuard));
}
