// Masked Gaussian filter: border mirroring, mask rules, the keep rule, the
// size dispatch and refusals, against a per-tap form of the filter.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "engine/TsfCore.h"
#include "lsc_gaussian_filter.h"
#include "support/log_capture.h"

namespace {

// Checks the 3, 5 and 7 tap masked Gaussian filters, the dispatcher apply_gaussian_filter and the
// weight builder get_gaussian_kernel. A test fills a Planes record, sets weights by hand or from
// sigma, runs a filter and compares the output with hand-worked values, a per-tap float form or a
// double-precision form. The CR and CB halves of a plane lie kCells apart whatever the grid size,
// while cells inside a half are packed by the grid width. Weights must be built before a run, and
// the 7 tap form may rewrite the masks, so expectations that depend on the original masks have to
// be taken first.
constexpr int kCells = GAUSSIAN_MAX_CELLS;
// Lies far above the results expected here, so a cell still holding it was not written.
constexpr uint32_t kPreload = 0xC0FFEEu;

using Filter = void (*)(const int*, const float*, const unsigned int*, unsigned int*, int, int, GAUSSIAN_KERNEL*);

// Inputs and output of one filter call. ratio and out hold CR in the first kCells entries and CB
// in the next; scale is a single plane shared by both.
struct Planes {
    std::unique_ptr<GAUSSIAN_KERNEL> kernel = std::make_unique<GAUSSIAN_KERNEL>();
    std::vector<float> ratio = std::vector<float>(2 * kCells, 0.0f);
    std::vector<unsigned int> scale = std::vector<unsigned int>(kCells, 1);
    std::vector<unsigned int> out = std::vector<unsigned int>(2 * kCells, kPreload);

    // Starts with zero weights and each mask entry at 1, so a test only has to switch cells off.
    // The weights stay zero until one_hot, get_gaussian_kernel or the test itself sets them.
    explicit Planes(int size)
    {
        std::memset(kernel.get(), 0, sizeof *kernel);
        kernel->size = size;
        for (int k = 0; k < kCells; ++k) kernel->valid_cr[k] = kernel->valid_cb[k] = 1;
    }
    // Puts the whole weight on one tap, so with full masks and scale 1 the output is the ratio of
    // the single cell that tap reads. n is the row stride of the weights and has to match the
    // filter that is run.
    void one_hot(int n, int ky, int kx)
    {
        std::fill(std::begin(kernel->weights), std::end(kernel->weights), 0.0f);
        kernel->weights[ky * n + kx] = 1.0f;
    }
    void run(Filter f, int width, int height)
    {
        // The first argument is null in each call of these tests, so the results rest on ratio,
        // scale, masks and weights alone.
        f(nullptr, ratio.data(), scale.data(), out.data(), width, height, kernel.get());
    }
};

// The filter as the algorithm states it, tap by tap, with the same tap order
// (row by row, left to right) and the mask rule of the 3 x 3 and 5 x 5 forms.
void reference_filter(int n, const float* ratio, const unsigned int* scale, unsigned int* out, int width, int height,
                      const GAUSSIAN_KERNEL& kernel)
{
    // Reflects once with the edge cell repeated: -1 gives 0, -2 gives 1, and for m = 30 index 30
    // gives 29 and 31 gives 28. A single reflection is enough only while the tap reach does not
    // exceed the plane size.
    auto mirror = [](int i, int m) { return i < 0 ? -1 - i : i >= m ? 2 * m - 1 - i : i; };
    for (int p = 0; p < 2; ++p) {
        const int32_t* mask = p == 0 ? kernel.valid_cr : kernel.valid_cb;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // nw starts at 1 and loses the weight of each rejected tap. Summing the accepted
                // weights instead would round differently, and a full window would no longer give
                // exactly 1.
                float s = 0.0f, nw = 1.0f;
                for (int ky = 0; ky < n; ++ky) {
                    for (int kx = 0; kx < n; ++kx) {
                        const int k = mirror(y + ky - n / 2, height) * width + mirror(x + kx - n / 2, width);
                        const float w = kernel.weights[ky * n + kx];
                        const float v = ratio[p * kCells + k];
                        // A mask entry has to be exactly 1, so 3 does not count here. A negative
                        // ratio marks an empty cell and is rejected even where the mask is 1.
                        if (mask[k] == 1 && v >= 0.0f) {
                            // The product is formed as its own step before the add. Rounding once
                            // for both, as a fused multiply-add does, could change the last bit
                            // and break the exact comparison.
                            const float prod = w * v;
                            s += prod;
                        } else {
                            nw -= w;
                        }
                    }
                }
                // Leaves the earlier output in place when a tap was rejected and the rest sum to
                // zero. This also avoids dividing by an nw near 0 when no tap counts. A full
                // window of zeros has nw = 1 and goes on to write 0.
                if (nw < 1.0f && s == 0.0f) continue;
                // Scaling before the division is part of the float result; the other order can
                // round to a different bit.
                const float q = (s * static_cast<float>(scale[y * width + x])) / nw;
                out[p * kCells + y * width + x] = static_cast<uint32_t>(q + 0.5f);
            }
        }
    }
}

// One filter and cell position with the source row expected for each tap row. Entries of want
// beyond size are unused.
struct MirrorRow {
    int size;
    Filter filter;
    int y;                  // row of the cell (column x = y's counterpart below)
    int want[7];            // source row of tap row ky
};

TEST(GaussianFilter, BorderTapsMirrorWithTheEdgeRepeated)
{
    // For 5 taps at row 0 the taps fall on rows -2 to 2 and read 1, 0, 0, 1, 2. For 7 taps at row
    // 29 they fall on 26 to 32, and the last three fold back to 29, 28, 27.
    const MirrorRow rows[] = {
        {3, gaussian_filter_3x3, 0, {0, 0, 1}},
        {3, gaussian_filter_3x3, 29, {28, 29, 29}},
        {5, gaussian_filter_5x5, 0, {1, 0, 0, 1, 2}},
        {5, gaussian_filter_5x5, 1, {0, 0, 1, 2, 3}},
        {7, gaussian_filter_7x7, 0, {2, 1, 0, 0, 1, 2, 3}},
        {7, gaussian_filter_7x7, 1, {1, 0, 0, 1, 2, 3, 4}},
        {7, gaussian_filter_7x7, 2, {0, 0, 1, 2, 3, 4, 5}},
        {7, gaussian_filter_7x7, 29, {26, 27, 28, 29, 29, 28, 27}},
    };
    constexpr int W = 40, H = 30;
    for (const MirrorRow& r : rows) {
        for (int k = 0; k < r.size; ++k) {
            // Rows: ratio = 100 * row + 1; one tap row at a time.
            Planes rp(r.size);
            for (int c = 0; c < W * H; ++c) rp.ratio[c] = rp.ratio[kCells + c] = static_cast<float>(c / W * 100 + 1);
            // Only the middle tap column has weight, and cell column 5 is at least three cells
            // from either side, so column mirroring cannot affect the result.
            rp.one_hot(r.size, k, r.size / 2);
            rp.run(r.filter, W, H);
            EXPECT_EQ(rp.out[r.y * W + 5], static_cast<unsigned>(r.want[k] * 100 + 1))
                << r.size << "x" << r.size << " row " << r.y << " tap row " << k;
            // Columns: ratio = column + 1, cell in column r.y (or 39 for 29).
            Planes cp(r.size);
            for (int c = 0; c < W * H; ++c) cp.ratio[c] = cp.ratio[kCells + c] = static_cast<float>(c % W + 1);
            cp.one_hot(r.size, r.size / 2, k);
            cp.run(r.filter, W, H);
            // The far edge is column 39 instead of row 29, so the expected sources shift by W - H
            // = 10: row 26 becomes column 36. This pass reads the CB half, where the row pass read
            // CR.
            const int x = r.y == 29 ? W - 1 : r.y;
            const int want_col = r.y == 29 ? r.want[k] + (W - H) : r.want[k];
            EXPECT_EQ(cp.out[kCells + 7 * W + x], static_cast<unsigned>(want_col + 1))
                << r.size << "x" << r.size << " column " << x << " tap column " << k;
        }
    }
}

TEST(GaussianFilter, MaskValueThreeCountsOnlyInTheSevenTapFormWhichRewritesTheMasks)
{
    for (int size : {3, 5, 7}) {
        Planes p(size);
        // With all weight on the centre tap each output depends on its own cell only, so one mask
        // entry decides one result.
        p.one_hot(size, size / 2, size / 2);
        for (int k = 0; k < kCells; ++k) p.ratio[k] = p.ratio[kCells + k] = 2.0f;
        p.kernel->valid_cr[0] = 3;                       // counts only after the rewrite
        p.kernel->valid_cr[1] = 2;                       // never counts, becomes 0
        p.kernel->valid_cr[2] = 1, p.ratio[2] = -1.0f;   // empty cell, becomes 0
        p.kernel->valid_cb[1199] = 5;                    // beyond a 10 x 10 plane, still rewritten
        p.scale[0] = p.scale[1] = 10;
        p.run(size == 3 ? gaussian_filter_3x3 : size == 5 ? gaussian_filter_5x5 : gaussian_filter_7x7, 10, 10);
        const bool seven = size == 7;
        // Once 3 has become 1 the cell gives 2 * 10 = 20. In the smaller forms the only weighted
        // tap is rejected, which leaves sum 0 and the preloaded value.
        EXPECT_EQ(p.out[0], seven ? 20u : kPreload) << size;
        EXPECT_EQ(p.out[1], kPreload) << size;
        EXPECT_EQ(p.out[2], kPreload) << size;
        EXPECT_EQ(p.kernel->valid_cr[0], seven ? 1 : 3) << size;
        EXPECT_EQ(p.kernel->valid_cr[1], seven ? 0 : 2) << size;
        EXPECT_EQ(p.kernel->valid_cr[2], seven ? 0 : 1) << size;
        EXPECT_EQ(p.kernel->valid_cb[1199], seven ? 1 : 5) << size;
    }
}

TEST(GaussianFilter, KeepRuleAndExactRenormalisation)
{
    TsfCore core;
    // No tap counts: every output keeps its preloaded value.
    Planes none(7);
    none.kernel->sigma = 1.5f;
    core.get_gaussian_kernel(none.kernel.get());
    // Rejecting all taps takes N down to about 0 while S stays 0, so the keep rule has to act
    // before the division.
    for (int k = 0; k < kCells; ++k) none.kernel->valid_cr[k] = none.kernel->valid_cb[k] = 0;
    for (int k = 0; k < 2 * kCells; ++k) none.ratio[k] = 1.0f;
    none.run(gaussian_filter_7x7, 40, 30);
    for (int k = 0; k < 40 * 30; ++k) ASSERT_EQ(none.out[k], kPreload) << k;

    for (int size : {3, 5, 7}) {
        // Every tap counts with ratio 0: N is exactly 1, so the output is 0,
        // not the preloaded value.
        Planes zero(size);
        zero.kernel->sigma = 1.0f;
        core.get_gaussian_kernel(zero.kernel.get());
        core.apply_gaussian_filter(nullptr, zero.ratio.data(), zero.scale.data(), zero.out.data(), 40, 30,
                                   zero.kernel.get());
        for (int k = 0; k < 40 * 30; ++k) ASSERT_EQ(zero.out[k], 0u) << size << " cell " << k;
        for (int k = 40 * 30; k < kCells; ++k) ASSERT_EQ(zero.out[k], kPreload) << "outside the plane " << k;

        // Uniform ratio 1.25: S * scale within rounding of 1.25 * scale.
        Planes flat(size);
        flat.kernel->sigma = 0.8f;
        core.get_gaussian_kernel(flat.kernel.get());
        for (int k = 0; k < 2 * kCells; ++k) flat.ratio[k] = 1.25f;
        for (int k = 0; k < kCells; ++k) flat.scale[k] = 16 * (1000 + k);
        core.apply_gaussian_filter(nullptr, flat.ratio.data(), flat.scale.data(), flat.out.data(), 40, 30,
                                   flat.kernel.get());
        for (int k = 0; k < 40 * 30; ++k) {
            const double want = 1.25 * 16 * (1000 + k);
            // The relative part allows for float rounding in the weights and the sum, the 1 for
            // rounding to an integer.
            ASSERT_NEAR(flat.out[k], want, want * 4e-7 + 1) << size << " cell " << k;
        }
    }
}

TEST(GaussianFilter, EmptyCellTakesTheNeighboursMeanTimesItsOwnScale)
{
    Planes p(3);
    for (int k = 0; k < 9; ++k) p.kernel->weights[k] = 1.0f / 9.0f;
    for (int k = 0; k < 2 * kCells; ++k) p.ratio[k] = 2.0f;
    p.ratio[3 * 10 + 4] = -1.0f;  // empty cell (4, 3)
    // The other cells keep scale 1, so a result near 1800 shows that the cell's own scale is
    // applied after averaging.
    p.scale[3 * 10 + 4] = 900;
    p.run(gaussian_filter_3x3, 10, 10);
    // S = 8 * 2/9, N = 8/9: the mean 2 of the eight neighbours.
    EXPECT_NEAR(p.out[3 * 10 + 4], 1800u, 1u);
}

// Random ratios (some empty) and masks, widths that reach the four-lane body
// alone (40) and body plus tail (13, 9): bit-identical with the per-tap form.
TEST(GaussianFilter, MatchesThePerTapFormBitForBit)
{
    TsfCore core;
    // A fixed seed makes a failing cell reproducible.
    std::mt19937 rng(120);
    std::uniform_real_distribution<float> ratio(-0.3f, 3.0f);
    struct Grid { int w, h; } grids[] = {{40, 30}, {13, 9}, {9, 7}, {8, 150}};
    for (const Grid g : grids) {
        for (int size : {3, 5, 7}) {
            // Planes lower than the tap count are refused. The heights listed are at least 7, so
            // no combination is skipped at present.
            if (g.h < size) continue;
            Planes p(size);
            p.kernel->sigma = 0.5f + static_cast<float>(rng() % 100) / 40.0f;
            core.get_gaussian_kernel(p.kernel.get());
            for (int k = 0; k < 2 * kCells; ++k) p.ratio[k] = ratio(rng);
            for (int k = 0; k < kCells; ++k) {
                // About a quarter of the cells are masked off. Only 0 and 1 are used, because
                // other values count differently in the 7 tap form and the reference knows just
                // the rule of the smaller forms.
                p.kernel->valid_cr[k] = rng() % 4 == 0 ? 0 : 1;
                p.kernel->valid_cb[k] = rng() % 4 == 0 ? 0 : 1;
                p.scale[k] = rng() % 65536;
            }
            // Starting from the preloaded output lets kept cells match too. The reference runs
            // first, so it sees the masks before the 7 tap form can rewrite them.
            std::vector<unsigned int> want = p.out;
            reference_filter(size, p.ratio.data(), p.scale.data(), want.data(), g.w, g.h, *p.kernel);
            core.apply_gaussian_filter(nullptr, p.ratio.data(), p.scale.data(), p.out.data(), g.w, g.h,
                                       p.kernel.get());
            // Compares the full capacity of both halves, so a write beyond the w * h cells also
            // fails.
            for (int k = 0; k < 2 * kCells; ++k)
                ASSERT_EQ(p.out[k], want[k]) << g.w << "x" << g.h << " size " << size << " entry " << k;
        }
    }
}

// Double-precision filter of a smooth ratio with some invalid taps: the
// float form agrees within a few float ulps.
TEST(GaussianFilter, AgreesWithADoublePrecisionReference)
{
    TsfCore core;
    constexpr int W = 40, H = 30;
    for (int size : {3, 5, 7}) {
        Planes p(size);
        p.kernel->sigma = 1.2f;
        core.get_gaussian_kernel(p.kernel.get());
        for (int k = 0; k < W * H; ++k) {
            // Both ratios stay positive over the grid, so only the mask rejects taps. That also
            // leaves the masks unchanged by the 7 tap form, and they can be read again after the
            // run.
            p.ratio[k] = 0.7f + 0.01f * static_cast<float>(k % W) + 0.003f * static_cast<float>(k / W);
            p.ratio[kCells + k] = 1.4f - 0.02f * static_cast<float>(k % W);
            p.scale[k] = 16 * 4000;
            if (k % 7 == 3) p.kernel->valid_cr[k] = 0;
        }
        p.run(size == 3 ? gaussian_filter_3x3 : size == 5 ? gaussian_filter_5x5 : gaussian_filter_7x7, W, H);
        auto mirror = [](int i, int m) { return i < 0 ? -1 - i : i >= m ? 2 * m - 1 - i : i; };
        for (int pl = 0; pl < 2; ++pl) {
            const int32_t* mask = pl == 0 ? p.kernel->valid_cr : p.kernel->valid_cb;
            for (int y = 0; y < H; ++y) {
                for (int x = 0; x < W; ++x) {
                    double s = 0, wsum = 0;
                    for (int ky = 0; ky < size; ++ky)
                        for (int kx = 0; kx < size; ++kx) {
                            const int k = mirror(y + ky - size / 2, H) * W + mirror(x + kx - size / 2, W);
                            if (mask[k] != 1) continue;
                            s += static_cast<double>(p.kernel->weights[ky * size + kx]) * p.ratio[pl * kCells + k];
                            // Sums the accepted weights directly, where the float form subtracts
                            // the rejected ones from 1. In double precision the two normalisations
                            // differ only by the rounding of the stored weights.
                            wsum += p.kernel->weights[ky * size + kx];
                        }
                    const double want = s / wsum * 16 * 4000 + 0.5;
                    // want already includes the 0.5 added before truncation, so the integer may
                    // lie up to 1 below it. The relative part allows about four float roundings.
                    ASSERT_NEAR(p.out[pl * kCells + y * W + x], want, want * 4 * 6e-8 + 1)
                        << size << " plane " << pl << " cell " << x << "," << y;
                }
            }
        }
    }
}

TEST(GaussianFilter, OtherSizesRunTheSevenTapFormAndLeaveTheRecord)
{
    TsfCore core;
    Planes seven(7);
    seven.kernel->sigma = 1.0f;
    core.get_gaussian_kernel(seven.kernel.get());
    for (int k = 0; k < 2 * kCells; ++k) seven.ratio[k] = 0.5f + static_cast<float>(k % 17) / 8.0f;
    Planes other(7);
    // The weights are those of a 7 tap kernel; from here on only the size field differs, so the
    // outputs have to agree exactly.
    std::memcpy(other.kernel.get(), seven.kernel.get(), sizeof(GAUSSIAN_KERNEL));
    other.ratio = seven.ratio;
    seven.run(gaussian_filter_7x7, 40, 30);
    for (int size : {4, 9, 0, 11}) {
        other.kernel->size = size;
        // Refilled for each size, so results of the previous pass cannot stand in for a missing
        // write.
        other.out.assign(2 * kCells, kPreload);
        GAUSSIAN_KERNEL before;
        // The snapshot covers size, weights and masks. The wrong size has to stay as given rather
        // than be set to 7, and since the masks are 1 and the ratios positive, the mask rewrite
        // changes nothing either.
        std::memcpy(&before, other.kernel.get(), sizeof before);
        LogCapture log;
        core.apply_gaussian_filter(nullptr, other.ratio.data(), other.scale.data(), other.out.data(), 40, 30,
                                   other.kernel.get());
        EXPECT_TRUE(log.has("Gaussian size is wrong, use default size 7\n")) << size;
        EXPECT_EQ(log.lines().size(), 1u) << size;
        EXPECT_EQ(std::memcmp(&before, other.kernel.get(), sizeof before), 0) << size;
        EXPECT_EQ(other.out, seven.out) << size;
    }
}

TEST(GaussianFilter, RefusedPlanesWriteNothing)
{
    // A product test alone would miss two rows: -40 * -30 is 1200, and 65536 * 65536 is 2^32,
    // which becomes 0 in 32 bits. Each dimension has to be checked by itself or the product formed
    // in a wider type.
    struct Case { const char* name; Filter f; int w, h; } cases[] = {
        {"width 7", gaussian_filter_3x3, 7, 10},     {"height 2 for 3", gaussian_filter_3x3, 40, 2},
        {"height 4 for 5", gaussian_filter_5x5, 40, 4}, {"height 6 for 7", gaussian_filter_7x7, 40, 6},
        {"1201 cells", gaussian_filter_5x5, 1201, 1}, {"41 x 30", gaussian_filter_7x7, 41, 30},
        {"negative", gaussian_filter_7x7, -40, -30},  {"wraps to small", gaussian_filter_3x3, 65536, 65536},
    };
    for (const Case& c : cases) {
        Planes p(7);
        // The 7 tap form would turn this 3 into 1, so finding 3 afterwards shows that the refusal
        // comes before the mask rewrite.
        p.kernel->valid_cr[0] = 3;
        for (int k = 0; k < 9; ++k) p.kernel->weights[k] = 0.1f;
        LogCapture log;
        p.run(c.f, c.w, c.h);
        EXPECT_EQ(log.lines().size(), 1u) << c.name;
        EXPECT_TRUE(log.contains("[Error]")) << c.name;
        for (int k = 0; k < 2 * kCells; ++k) ASSERT_EQ(p.out[k], kPreload) << c.name;
        EXPECT_EQ(p.kernel->valid_cr[0], 3) << c.name;
    }
}

TEST(GaussianKernel, WeightsFollowTheRuleAndRefuseLargeSizes)
{
    TsfCore core;
    GAUSSIAN_KERNEL k{};
    k.size = 3;
    k.sigma = 1.0f;
    core.get_gaussian_kernel(&k);
    // exp(-d^2 / 2) normalised: centre 1 / (1 + 4 e^-0.5 + 4 e^-1).
    const double c = 1.0 / (1.0 + 4.0 * std::exp(-0.5) + 4.0 * std::exp(-1.0));
    // Index 4 is the centre of the 3 x 3 kernel, 1 an edge at distance 1 and 0 a corner with d^2 =
    // 2. The values are about 0.204, 0.124 and 0.075.
    EXPECT_NEAR(k.weights[4], c, 1e-6);
    EXPECT_NEAR(k.weights[1], c * std::exp(-0.5), 1e-6);
    EXPECT_NEAR(k.weights[0], c * std::exp(-1.0), 1e-6);
    EXPECT_EQ(k.weights[0], k.weights[8]);
    EXPECT_EQ(k.weights[9], 0.0f);

    // 10 is the largest size accepted and 11 is refused with a log line. 0 and -3 leave the
    // weights alone without logging.
    for (int size : {10, 11, 0, -3}) {
        GAUSSIAN_KERNEL r{};
        r.size = size;
        r.sigma = 2.0f;
        std::fill(std::begin(r.weights), std::end(r.weights), -5.0f);
        LogCapture log;
        core.get_gaussian_kernel(&r);
        if (size == 10) {
            double sum = 0;
            // The sum runs over the whole array, so any -5 left from the fill would pull it away
            // from 1.
            for (float w : r.weights) sum += w;
            EXPECT_NEAR(sum, 1.0, 1e-5);
            EXPECT_TRUE(log.lines().empty());
        } else {
            for (float w : r.weights) ASSERT_EQ(w, -5.0f) << size;
            EXPECT_EQ(log.lines().size(), size > 10 ? 1u : 0u) << size;
        }
    }
}

}  // namespace
