/*
 * Checks the box means, the per-cell coefficient steps and the complete filter from
 * lsc_grid_filters.h on small float planes. Small integer inputs keep the sums exact, so the box
 * means can be compared for equality with a brute-force window loop. The stage functions are
 * called directly on loose buffers, while the complete filter gets its buffers through a GfPlanes
 * job, whose intermediate planes can be read after the call.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "lsc_grid_filters.h"

namespace {

using FPlane = std::vector<float>;

// All planes of one job, sized for a width x height grid.
struct GfPlanes {
    FPlane input, eps, out, mean, mean_sq, var, a, b, mean_a, mean_b, w1, w2;
    // out starts at -1 so that a run which writes nothing can be told from one that writes zeros.
    explicit GfPlanes(size_t n)
        : input(n), eps(n), out(n, -1), mean(n), mean_sq(n), var(n), a(n), b(n), mean_a(n), mean_b(n), w1(n), w2(n) {}
    // The job holds raw pointers into this object's vectors, so the object must outlive the filter
    // call and no vector may be resized before it ends.
    GF_PARAM_T job(int w, int h, int rx, int ry)
    {
        return GF_PARAM_T{w, h, rx, ry, input.data(), eps.data(), out.data(), mean.data(), mean_sq.data(), var.data(),
                          a.data(), b.data(), mean_a.data(), mean_b.data(), w1.data(), w2.data()};
    }
};

// Brute-force box mean over the clipped window; exact for the small integer
// planes used here, so it matches the summed-area form bit for bit.
FPlane brute_mean(const FPlane& p, int w, int h, int rx, int ry, bool square = false)
{
    FPlane m(p.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float s = 0;
            int n = 0;
            for (int yy = std::max(y - ry, 0); yy <= std::min(y + ry, h - 1); ++yy)
                for (int xx = std::max(x - rx, 0); xx <= std::min(x + rx, w - 1); ++xx, ++n)
                    s += square ? p[yy * w + xx] * p[yy * w + xx] : p[yy * w + xx];
            m[y * w + x] = s / static_cast<float>(n);
        }
    return m;
}

FPlane small_ints(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    // Values up to 15 have squares up to 225, so a sum over the largest plane (1200 cells) is at
    // most 270000, far below 2^24, up to which float holds integers exactly.
    std::uniform_int_distribution<int> v(0, 15);
    FPlane p(n);
    for (auto& e : p) e = static_cast<float>(v(rng));
    return p;
}

}  // namespace

TEST(SelfGuided, BoxMeansAgainstBruteForce)
{
    struct Row { int w, h, rx, ry; };
    // These cover radius 0 on one axis, a window larger than the plane (radius 9 on 7 x 5) and
    // planes one cell wide or high, where both ends of the window are clipped.
    constexpr Row kRows[] = {{40, 30, 1, 1}, {40, 30, 3, 2}, {17, 17, 0, 4}, {7, 5, 9, 9}, {1, 6, 2, 1}, {6, 1, 1, 3}};
    for (const Row& r : kRows) {
        const size_t n = static_cast<size_t>(r.w) * r.h;
        const FPlane src = small_ints(n, r.w * 7 + r.rx);
        FPlane work(n), work2(n), mean(n), mean_sq(n), mean_only(n);
        calculate_mean_corr(src.data(), r.rx, r.ry, r.w, r.h, work.data(), work2.data(), mean.data(), mean_sq.data());
        calculate_mean(src.data(), r.rx, r.ry, r.w, r.h, work.data(), mean_only.data());
        const std::string label = std::to_string(r.w) + "x" + std::to_string(r.h) + " r" + std::to_string(r.rx) + "," + std::to_string(r.ry);
        EXPECT_EQ(mean, brute_mean(src, r.w, r.h, r.rx, r.ry)) << label;
        EXPECT_EQ(mean_only, mean) << label;
        EXPECT_EQ(mean_sq, brute_mean(src, r.w, r.h, r.rx, r.ry, true)) << label;
        // Radii of w and h make the window cover the whole plane, so its mean times n is the
        // plane's sum, which the last cell of the summed-area table must hold.
        EXPECT_EQ(work.back(), brute_mean(src, r.w, r.h, r.w, r.h)[0] * static_cast<float>(n)) << label << " table total";
    }
}

TEST(SelfGuided, CornerAndEdgeDivisors)
{
    // A single 1 at the corner of a 5 x 4 zero plane, radii 1: the corner
    // window has 4 cells, the edge window next to it 6, an inner one 9.
    FPlane src(20, 0.0f), work(20), mean(20);
    src[0] = 1.0f;
    calculate_mean(src.data(), 1, 1, 5, 4, work.data(), mean.data());
    EXPECT_EQ(mean[0], 1.0f / 4.0f);
    EXPECT_EQ(mean[1], 1.0f / 6.0f);
    // With 5 cells to a row, index 5 is the start of row 1 and index 6 is its second cell.
    EXPECT_EQ(mean[5], 1.0f / 6.0f);
    EXPECT_EQ(mean[6], 1.0f / 9.0f);
    // The window of cell 2 spans columns 1 to 3 and misses the 1, so the table differences must
    // cancel to exactly 0.
    EXPECT_EQ(mean[2], 0.0f);
    // Negative radii act as 0: the mean is the plane itself.
    src = small_ints(20, 3);
    calculate_mean(src.data(), -2, -1, 5, 4, work.data(), mean.data());
    EXPECT_EQ(mean, src);
}

TEST(SelfGuided, PerCellStages)
{
    // First row worked through: var = 5 - 2 * 2 = 1, a = 1 / (1 + 1) = 0.5, b = 2 - 0.5 * 2 = 1.
    struct Row { float mean, mean_sq, eps, var, a, b; };
    constexpr Row kRows[] = {
        {2.0f, 5.0f, 1.0f, 1.0f, 0.5f, 1.0f},
        {2.0f, 3.0f, 1.0f, 0.0f, 0.0f, 2.0f},   // negative variance clamps to 0
        {2.0f, 8.0f, 0.0f, 4.0f, 1.0f, 0.0f},   // eps 0: a = 1
        {3.0f, 9.0f, -1.0f, 0.0f, 1.0f, 0.0f},  // eps < 0: a = 1
    };
    for (const Row& r : kRows) {
        float var, a, b;
        calculate_a_b(&r.mean, &r.mean_sq, &r.eps, 1, 1, &var, &a, &b);
        EXPECT_EQ(var, r.var);
        EXPECT_EQ(a, r.a);
        EXPECT_EQ(b, r.b);
    }
    const float ma = 0.25f, mb = 3.0f, in = 8.0f;
    float q = 0;
    calculate_q(&ma, &mb, &in, 1, 1, &q);
    // 0.25 * 8 + 3 = 5, the averaged a times the input plus the averaged b.
    EXPECT_EQ(q, 5.0f);
}

TEST(SelfGuided, NoRegularisationReturnsInput)
{
    const int w = 40, h = 30;
    GfPlanes p(w * h);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> v(-100.0f, 1000.0f);
    for (size_t i = 0; i < p.input.size(); ++i) {
        p.input[i] = v(rng);
        // Both zero and negative eps force a = 1 and b = 0 whatever the variance, so rounding in
        // the box means of these non-integer inputs cannot reach the output and exact equality
        // holds.
        p.eps[i] = (i % 3 == 0) ? -0.5f : 0.0f;
    }
    self_guided_filter(p.job(w, h, 2, 3));
    EXPECT_EQ(p.out, p.input);
}

TEST(SelfGuided, ConstantPlaneStaysConstant)
{
    const int w = 17, h = 17;
    GfPlanes p(w * h);
    std::fill(p.input.begin(), p.input.end(), 7.0f);
    // eps must be positive here: with zero variance it gives a = 0 and b = the mean, 7, while eps
    // 0 would give a = 1 and hide the smoothing path.
    std::fill(p.eps.begin(), p.eps.end(), 0.01f);
    self_guided_filter(p.job(w, h, 2, 2));
    EXPECT_EQ(p.var, FPlane(w * h, 0.0f));
    EXPECT_EQ(p.a, FPlane(w * h, 0.0f));
    EXPECT_EQ(p.out, FPlane(w * h, 7.0f));
}

TEST(SelfGuided, EmptyPlaneComputesNothing)
{
    GfPlanes p(4);
    self_guided_filter(p.job(2, 0, 1, 1));
    self_guided_filter(p.job(0, 2, 1, 1));
    EXPECT_EQ(p.out, FPlane(4, -1.0f));
}
