/*
 * Evaluates shading tables and compares the gains with results known in advance: flat tables,
 * capped ones, fitted ones and one block worked out by hand. The work has two steps:
 * comp_xy_array_LSC_123 turns a table descriptor and a target descriptor into block indices and
 * Q12 positions, and the evaluators then apply the table's coefficients. Eval binds both steps to
 * one pair of descriptors, so a test can build it once and run a table through it. The same gain
 * appears in three scales: Q15 in a coefficient, Q13 from the evaluators and Q12 from
 * lsctbl_to_lscgrid_gain.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include "lsc_table_eval.h"
#include "lsc_table_fit.h"
#include "support/log_capture.h"
#include "table/table_fixture.h"

namespace {

// Table of one geometry where every block and channel holds `fields`.
std::vector<unsigned int> uniform_table(int blocks, const std::vector<std::pair<int, int32_t>>& coefs)
{
    // A block takes 32 words, 8 for each of its four channels, so channel c of block b starts at
    // 32 * b + 8 * c. Fields that coefs does not name stay 0.
    std::vector<unsigned int> t(32 * blocks, 0);
    for (int b = 0; b < blocks; ++b)
        for (int c = 0; c < 4; ++c)
            for (auto [k, v] : coefs) lsc_coef_field_set(&t[32 * b + 8 * c], k, lsc_coef_encode(v));
    return t;
}

// Owns the buffers for evaluating one table geometry on one target grid. The constructor computes
// xy, and run then fills out, which holds four planes and one guard word. The size of work is
// taken from desc, so desc must stay declared before it.
struct Eval {
    SHADING_TBL_GEOM desc;
    std::vector<int> xy;
    std::vector<unsigned int> out;
    std::vector<_ShadingBlock> work;
    int w, h;
    Eval(const SHADING_TBL_GEOM& table_desc, const SHADING_TBL_GEOM& target, int orientation)
        : desc(table_desc), xy(4 * (target.grid_x + target.grid_y)), out(4 * target.grid_x * target.grid_y + 1, 0xA5A5A5A5u),
          work((desc.grid_x - 1) * (desc.grid_y - 1)), w(target.grid_x), h(target.grid_y)
    {
        // The callee takes non-const pointers, so the target is copied before its address is
        // passed.
        SHADING_TBL_GEOM t = target;
        comp_xy_array_LSC_123(&desc, &t, xy.data(), orientation);
    }
    void run(std::vector<unsigned int>& table, SHADING_TBL_GEOM* crop = nullptr)
    {
        comp_xy_grid_gain_LSC_123_unpacked(&desc, table.data(), crop, xy.data(), out.data(), w, h, work.data());
        EXPECT_EQ(out.back(), 0xA5A5A5A5u) << "write past the planes";
    }
    unsigned int at(int c, int x, int y) const { return out[c * w * h + y * w + x]; }
};

// Value of block b, channel c at block-local (x, y) from its decoded fields, in double.
double block_value(const std::vector<unsigned int>& table, int b, int c, double x, double y)
{
    // The order of the monomials is the order of the coefficient fields: 9 is x, 10 is y and 11
    // the constant. Changing one without the other would pair coefficients with the wrong terms.
    const double m[12] = {x * x * x * y, x * y * y * y, x * x * x, x * x * y, x * y * y, y * y * y,
                          x * x,         x * y,         y * y,     x,         y,         1.0};
    double s = 0;
    for (int k = 0; k < 12; ++k) s += lsc_coef_decode(lsc_coef_field_get(&table[32 * b + 8 * c], k)) * m[k];
    // Coefficients are Q15 and gains Q13, so a constant of 32768 gives 8192, which is 1.0.
    return s / 4.0;
}

}  // namespace

// The array holds four runs of g values for x and then four for y; the first run of each is the
// position t in the block and the fourth the block index. Grid point k starts block k, so its t is
// 0. The last point has no block of its own and is placed at the far end of the one before: with g
// = 17, point 16 is block 15 at t = 4096.
TEST(XyArray, OwnGridGivesBlockStartsAndFarEdge)
{
    for (auto [w, h, g] : {std::array{4000, 3000, 17}, std::array{4208, 3120, 9}, std::array{1000, 750, 3}}) {
        const auto d = make_desc(make_geometry(w, h, g, g));
        std::vector<int> xy(8 * g);
        comp_xy_array_LSC_123((void*)&d, (void*)&d, xy.data(), 0);
        for (int k = 0; k < g - 1; ++k) {
            EXPECT_EQ(xy[k], 0) << k;
            EXPECT_EQ(xy[3 * g + k], k) << k;
            EXPECT_EQ(xy[4 * g + k], 0) << k;
            EXPECT_EQ(xy[7 * g + k], k) << k;
        }
        EXPECT_EQ(xy[g - 1], 4096);
        EXPECT_EQ(xy[2 * g - 1], 4096);
        EXPECT_EQ(xy[3 * g - 1], 4096);
        EXPECT_EQ(xy[4 * g - 1], g - 2);
        EXPECT_EQ(xy[5 * g - 1], 4096);
    }
}

// Orientation 1 mirrors x, 2 flips y and 3 does both. Value 6 must act like 0, so the argument
// cannot be treated as a plain bit mask.
TEST(XyArray, OrientationMirrorsAndFlips)
{
    const auto d = make_desc(make_geometry(4000, 3000, 17, 17));
    std::vector<int> o0(136), o1(136), o2(136), o3(136), o6(136);
    comp_xy_array_LSC_123((void*)&d, (void*)&d, o0.data(), 0);
    comp_xy_array_LSC_123((void*)&d, (void*)&d, o1.data(), 1);
    comp_xy_array_LSC_123((void*)&d, (void*)&d, o2.data(), 2);
    comp_xy_array_LSC_123((void*)&d, (void*)&d, o3.data(), 3);
    comp_xy_array_LSC_123((void*)&d, (void*)&d, o6.data(), 6);
    EXPECT_EQ(o6, o0);
    // Mirror: point 0 now sits at the image edge, whose t is not forced to 4096.
    EXPECT_EQ(o1[3 * 17 + 0], 15);
    // Each channel has half the image width, 2000 pixels in 16 blocks of 125. Pixel 3999 is
    // channel pixel 1999, which is 1999 - 15 * 125 = 124 into block 15, so t is 4063.
    EXPECT_EQ(o1[0], (124 << 12) / 125);  // pixel 3999: 124 px into the last block
    EXPECT_EQ(o1[16], 0);
    EXPECT_EQ(o1[3 * 17 + 16], 0);
    // The y half starts at 4 * 17 = 68.
    EXPECT_TRUE(std::equal(o1.begin() + 68, o1.end(), o0.begin() + 68));  // y untouched
    EXPECT_TRUE(std::equal(o2.begin(), o2.begin() + 68, o0.begin()));      // x untouched
    EXPECT_EQ(o2[68 + 3 * 17 + 0], 15);
    EXPECT_TRUE(std::equal(o3.begin(), o3.begin() + 68, o1.begin()));
    EXPECT_TRUE(std::equal(o3.begin() + 68, o3.end(), o2.begin() + 68));
}

TEST(XyArray, ZeroBlockSizesGiveZeroNotATrap)
{
    // 10 pixels on 17 points: middle blocks 0, first 2; 2 pixels: first 0 too.
    for (int w : {10, 2, 0}) {
        SHADING_TBL_GEOM src{w, w, 0, 0, w, w, 0, 17, 17};
        SHADING_TBL_GEOM dst{4000, 3000, 0, 0, 4000, 3000, 0, 17, 17};
        std::vector<int> xy(136, -1);
        // The tiny image serves first as the table's geometry and then as the target, which puts
        // its zero block sizes through both roles.
        comp_xy_array_LSC_123(&src, &dst, xy.data(), 0);
        comp_xy_array_LSC_123(&dst, &src, xy.data(), 0);
        // The check sees what both calls left behind. The initial -1 would fail it, so the block
        // indices must have been written.
        for (int k = 0; k < 17; ++k) EXPECT_GE(xy[3 * 17 + k], 0);
    }
}

// Descriptor words a hostile host may send (an image size of INT_MIN, a
// negative offset, a grid count beyond any table): the evaluators write
// nothing.
TEST(XyArray, DescriptorsBeyondTheTableLimitsWriteNothing)
{
    SHADING_TBL_GEOM good{4000, 3000, 0, 0, 4000, 3000, 0, 17, 17};
    // A row names one field and the descriptor it belongs to; the rest keeps the good values, so a
    // rejection can be traced to that field.
    struct Row { const char* name; bool source; int32_t SHADING_TBL_GEOM::*field; int32_t value; };
    const Row rows[] = {
        {"source width INT_MIN", true, &SHADING_TBL_GEOM::img_width, INT_MIN},
        {"source grid INT_MIN", true, &SHADING_TBL_GEOM::grid_x, INT_MIN},
        {"target offset -2", false, &SHADING_TBL_GEOM::offset_y, -2},
        {"target crop INT_MAX", false, &SHADING_TBL_GEOM::crop_width, INT_MAX},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        SHADING_TBL_GEOM src = good, dst = good;
        SHADING_TBL_GEOM& changed = r.source ? src : dst;
        changed.*r.field = r.value;
        std::vector<int> xy(136, -7);
        // Must exist before the call so that the rejection message is captured.
        LogCapture log;
        comp_xy_array_LSC_123(&src, &dst, xy.data(), 0);
        // The array has 136 entries, so finding -7 in 136 of them means none was overwritten.
        EXPECT_EQ(std::count(xy.begin(), xy.end(), -7), 136);
        EXPECT_TRUE(log.contains("table descriptor outside the table limits"));
    }
    // The evaluators: a table descriptor or crop window beyond the limits.
    std::vector<unsigned int> table(32 * 256, 0), out(4 * 17 * 17, 3u);
    std::vector<_ShadingBlock> work(256);
    std::vector<int> xy(136, 0);
    SHADING_TBL_GEOM bad = good;
    bad.img_height = INT_MIN;
    comp_xy_grid_gain_LSC_123_unpacked(&bad, table.data(), nullptr, xy.data(), out.data(), 17, 17, work.data());
    EXPECT_EQ(std::count(out.begin(), out.end(), 3u), static_cast<long>(out.size()));
    std::vector<unsigned int> packed(2 * 33 * 33, 3u);
    // Here the table descriptor is good and the bad one is passed as the crop window, which has to
    // be checked separately.
    comp_xy_grid_gain_LSC_123(&good, table.data(), &bad, xy.data(), packed.data(), 33, 33, work.data());
    EXPECT_EQ(std::count(packed.begin(), packed.end(), 3u), static_cast<long>(packed.size()));
}

// A constant of 32768 is 1.0 in Q15 and must come out as 1.0 in each format: 8192 in the Q13
// planes, 0x2000 in both halves of a packed word and 4096 in the Q12 grid. The 17 x 17 target
// matches the table's own grid and the 40 x 30 one does not.
TEST(GridEval, FlatTableIsUnityOnBothPaths)
{
    const auto p = make_geometry(4000, 3000, 17, 17);
    auto table = uniform_table(256, {{11, 32768}});
    auto d = make_desc(p);
    Eval own(d, d, 0);
    own.run(table);
    // The bound leaves out the last element, which is the guard word that run checks.
    for (size_t i = 0; i + 1 < own.out.size(); ++i) ASSERT_EQ(own.out[i], 8192u) << i;
    SHADING_TBL_GEOM dense{4000, 3000, 0, 0, 4000, 3000, 0, 40, 30};
    Eval den(d, dense, 0);
    den.run(table);
    for (size_t i = 0; i + 1 < den.out.size(); ++i) ASSERT_EQ(den.out[i], 8192u) << i;
    std::vector<unsigned int> packed(2 * 40 * 30 + 1, 0xA5A5A5A5u);
    comp_xy_grid_gain_LSC_123(&d, table.data(), nullptr, den.xy.data(), packed.data(), 40, 30, den.work.data());
    // The packed form uses two words per point, with two 16-bit gains in each.
    for (int i = 0; i < 2 * 1200; ++i) ASSERT_EQ(packed[i], 0x20002000u);
    EXPECT_EQ(packed.back(), 0xA5A5A5A5u);
    std::vector<int> grid(4 * 289 + 1, -1);
    LSC_PARAM_T pp = p;
    lsctbl_to_lscgrid_gain(&pp, reinterpret_cast<int*>(table.data()), grid.data(), den.work.data());
    for (int i = 0; i < 4 * 289; ++i) ASSERT_EQ(grid[i], 4096);
    EXPECT_EQ(grid.back(), -1);
}

TEST(GridEval, CapsAndFloors)
{
    const auto p = make_geometry(1000, 800, 5, 5);
    auto d = make_desc(p);
    // Origin gain 0x7FFFF / 4 = 131071 and a large x term: the far edge exceeds both caps.
    auto big = uniform_table(16, {{11, 0x7FFFF}, {9, 0x7FFFF}});
    Eval own(d, d, 0);
    own.run(big);
    // 0x7FFFF is 524287, and a quarter of it, rounded down, is 131071. The unpacked output still
    // holds that, so the origin passes uncapped.
    EXPECT_EQ(own.at(0, 0, 0), 131071u);
    EXPECT_EQ(own.at(2, 4, 2), static_cast<unsigned>(LSC_EVAL_CAP_UNPACKED));
    SHADING_TBL_GEOM dense{1000, 800, 0, 0, 1000, 800, 0, 9, 9};
    Eval den(d, dense, 0);
    den.run(big);
    EXPECT_EQ(den.at(1, 8, 8), static_cast<unsigned>(LSC_EVAL_CAP_UNPACKED));
    std::vector<unsigned int> packed(2 * 81);
    comp_xy_grid_gain_LSC_123(&d, big.data(), nullptr, den.xy.data(), packed.data(), 9, 9, den.work.data());
    // The origin gain of 131071 does not fit in 16 bits, so the packed cap already applies at the
    // first point. Multiplying by 0x10001 puts the cap in both halves.
    EXPECT_EQ(packed[0], static_cast<unsigned>(LSC_EVAL_CAP_PACKED) * 0x10001u);
    // A negative gain: the unpacked evaluator passes it on, the packed twin
    // stores 0 instead of spilling into the neighbouring half-word.
    auto neg = uniform_table(16, {{11, -40000}});
    Eval own2(d, d, 0);
    own2.run(neg);
    // -40000 / 4 = -10000, read back as signed because the planes are unsigned words.
    EXPECT_EQ(static_cast<int>(own2.at(0, 1, 1)), -10000);
    std::vector<unsigned int> packed_own(2 * 25);
    comp_xy_grid_gain_LSC_123(&d, neg.data(), nullptr, own2.xy.data(), packed_own.data(), 5, 5, own2.work.data());
    for (unsigned v : packed_own) EXPECT_EQ(v, 0u);
    // Q12 grid: block corners below 1.0 are raised to 4096.
    auto low = uniform_table(16, {{11, 16000}, {9, -3000}, {10, -3000}});
    std::vector<int> grid(100);
    LSC_PARAM_T pp = p;
    lsctbl_to_lscgrid_gain(&pp, reinterpret_cast<int*>(low.data()), grid.data(), own.work.data());
    // The block origin is 16000 / 8 = 2000 in Q12, already under 4096, and the negative x and y
    // terms lower it further.
    for (int v : grid) EXPECT_EQ(v, 4096);
}

TEST(GridEval, MirroredEqualsReversedExceptImageEdgeColumn)
{
    const auto p = make_geometry(4000, 3000, 17, 17);
    FitWork f(p);
    auto planes = smooth_planes(17, 17, 30, 5);
    ASSERT_EQ(FixedPoint_shadingSplineFromGainData_unpacked(&f.p, planes.data(), f.table.data(), f.coef.data(), &f.s, 1),
              LSC_FIT_OK);
    auto d = make_desc(p);
    Eval e0(d, d, 0), e1(d, d, 1);
    e0.run(f.table);
    e1.run(f.table);
    // Column x of the mirrored result is column 16 - x of the plain one. Column 0 is left out
    // because its position differs, as explained below.
    for (int c = 0; c < 4; ++c)
        for (int y = 0; y < 17; ++y)
            for (int x = 1; x < 17; ++x) ASSERT_EQ(e1.at(c, x, y), e0.at(c, 16 - x, y)) << c << "," << x << "," << y;
    // Mirrored column 0 is the image edge: t = 999/125 of the last block, not 4096.
    int differs = 0;
    // One differing row is enough, since gains at two close positions may round to the same value.
    for (int y = 0; y < 17; ++y) differs += e1.at(0, 0, y) != e0.at(0, 16, y);
    EXPECT_GT(differs, 0);
}

// Fit -> evaluation at the table's own grid points.
struct RoundTripCase { const char* name; int w, h, gx, gy, noise; unsigned seed; };
constexpr RoundTripCase kRoundTrip[] = {
    {"17x17 smooth", 4000, 3000, 17, 17, 0, 1},
    {"17x17 noisy", 4000, 3000, 17, 17, 300, 2},
    {"9x7 noisy", 4208, 3120, 9, 7, 150, 3},
    {"33x25 smooth", 8000, 6000, 33, 25, 0, 4},
    {"3x3 noisy", 640, 480, 3, 3, 500, 5},
    {"17x13 steep", 1920, 1080, 17, 13, 800, 6},
};

TEST(GridEval, SplineRoundTripAtOwnGrid)
{
    // These extremes feed the summary line printed at the end; the limits themselves are checked
    // point by point in the loops.
    int worst_lo = 0, worst_hi = 0, worst_q12 = 0;
    double worst_edge = 0;
    for (const auto& rc : kRoundTrip) {
        SCOPED_TRACE(rc.name);
        const auto p = make_geometry(rc.w, rc.h, rc.gx, rc.gy);
        FitWork f(p);
        auto planes = smooth_planes(rc.gx, rc.gy, rc.noise, rc.seed, 8192.0 + rc.noise);
        ASSERT_EQ(FixedPoint_shadingSplineFromGainData_unpacked(&f.p, planes.data(), f.table.data(), f.coef.data(),
                                                                &f.s, 1),
                  LSC_FIT_OK);
        auto d = make_desc(p);
        Eval e(d, d, 0);
        e.run(f.table);
        std::vector<int> grid(4 * rc.gx * rc.gy);
        LSC_PARAM_T pp = p;
        lsctbl_to_lscgrid_gain(&pp, reinterpret_cast<int*>(f.table.data()), grid.data(), e.work.data());
        for (int c = 0; c < 4; ++c)
            for (int y = 0; y < rc.gy; ++y)
                for (int x = 0; x < rc.gx; ++x) {
                    const int want = static_cast<int>(planes[c * rc.gx * rc.gy + y * rc.gx + x]);
                    const int got = static_cast<int>(e.at(c, x, y));
                    // The Q12 grid interleaves the four channels at each point, while planes and
                    // Eval keep a separate plane per channel.
                    const int q12 = grid[4 * (y * rc.gx + x) + c];
                    // Such a point starts a block, where x = y = 0 leaves just the constant term,
                    // so the fitted gain must return exactly and the Q12 value is its half,
                    // rounded down.
                    if (x < rc.gx - 1 && y < rc.gy - 1) {
                        ASSERT_EQ(got, want) << c << " at " << x << "," << y;
                        ASSERT_EQ(q12, want >> 1) << c << " at " << x << "," << y;
                    } else {
                        worst_lo = std::min(worst_lo, got - want);
                        worst_hi = std::max(worst_hi, got - want);
                        // The last row and column are read at the far end of a block, where the
                        // other terms add in. Each product is rounded down by itself, which pulls
                        // the sum low, so the range reaches further below the gain than above it.
                        EXPECT_GE(got - want, -10) << c << " at " << x << "," << y;
                        EXPECT_LE(got - want, 2) << c << " at " << x << "," << y;
                        worst_q12 = std::max(worst_q12, std::abs(2 * q12 - want));
                        // Doubling brings the Q12 value to the Q13 scale of want.
                        EXPECT_LE(std::abs(2 * q12 - want), 12) << c << " at " << x << "," << y;
                    }
                }
        // Neighbouring blocks agree along their shared edges.
        const int bw = rc.gx - 1, bh = rc.gy - 1;
        for (int c = 0; c < 4; ++c)
            for (int by = 0; by < bh; ++by)
                for (int bx = 0; bx < bw; ++bx)
                    for (double s = 0; s <= 1.0; s += 0.125) {
                        const int b = by * bw + bx;
                        if (bx + 1 < bw) {
                            // Compares the right edge of block b with the left edge of b + 1 in
                            // double, so the integer evaluator's rounding plays no part. The limit
                            // of 3 is in Q13 units.
                            const double dd = std::abs(block_value(f.table, b, c, 1.0, s) - block_value(f.table, b + 1, c, 0.0, s));
                            worst_edge = std::max(worst_edge, dd);
                            ASSERT_LE(dd, 3.0) << "vertical edge " << bx << "," << by << " c" << c;
                        }
                        if (by + 1 < bh) {
                            // The block below is one row of bw blocks further on.
                            const double dd = std::abs(block_value(f.table, b, c, s, 1.0) - block_value(f.table, b + bw, c, s, 0.0));
                            worst_edge = std::max(worst_edge, dd);
                            ASSERT_LE(dd, 3.0) << "horizontal edge " << bx << "," << by << " c" << c;
                        }
                    }
    }
    std::printf("edge points: %d..%d Q13, Q12 x2 within %d, shared edges within %.3f\n", worst_lo, worst_hi, worst_q12,
                worst_edge);
}

TEST(GridEval, DensePathCropWindowAndZeroBlockSizes)
{
    const auto p = make_geometry(4000, 3000, 17, 17);
    FitWork f(p);
    auto planes = smooth_planes(17, 17, 0, 9, 8400.0);
    ASSERT_EQ(FixedPoint_shadingSplineFromGainData_unpacked(&f.p, planes.data(), f.table.data(), f.coef.data(), &f.s, 1),
              LSC_FIT_OK);
    auto d = make_desc(p);
    std::vector<_ShadingBlock> work(256);
    auto eval = [&](SHADING_TBL_GEOM* crop) {
        std::vector<unsigned int> out(4 * 40 * 30);
        // The xy argument is null here, so positions on this 40 x 30 grid must come from the
        // descriptor and the crop window.
        comp_xy_grid_gain_LSC_123_unpacked(&d, f.table.data(), crop, nullptr, out.data(), 40, 30, work.data());
        return out;
    };
    const auto whole = eval(nullptr);
    SHADING_TBL_GEOM same = d;
    // A crop window equal to the full image must match the result without a window bit for bit.
    EXPECT_EQ(eval(&same), whole);
    // Corners of the uncropped grid are the table's corner gains.
    EXPECT_EQ(whole[0], planes[0]);
    // Element 1199 is the last point of the first plane, and planes[288] is the matching table
    // corner. It lies at a block's far end, hence the tolerance, while the first corner is a block
    // start and matches exactly.
    EXPECT_NEAR(static_cast<double>(whole[40 * 30 - 1]), planes[288], 8.0);
    // The left half: same first column, and its last column lies inside the image.
    SHADING_TBL_GEOM left{0, 0, 0, 0, 2000, 3000, 0, 0, 0};
    const auto half = eval(&left);
    for (int j = 0; j < 29; ++j) EXPECT_EQ(half[j * 40], whole[j * 40]) << j;
    // The last column now lies near the middle of the image, where the gain is lower than at the
    // right edge.
    EXPECT_LT(half[39], whole[39]);
    // Zero middle and first block sizes divide as 0, not as a trap.
    for (int w : {10, 2}) {
        SHADING_TBL_GEOM tiny{w, w, 0, 0, w, w, 0, 17, 17};
        std::vector<unsigned int> out(4 * 40 * 30);
        // The output is not examined; the test is that the call returns.
        comp_xy_grid_gain_LSC_123_unpacked(&tiny, f.table.data(), nullptr, nullptr, out.data(), 40, 30, work.data());
        SUCCEED();
    }
}

TEST(GridEval, IntegerPathInsideABlockByHand)
{
    // One block over 1000 x 800 (per channel 500 x 400); the target is the
    // bottom-right quarter on a 2 x 2 grid, so the crop flag keeps the far
    // t: x t = 2048, (499 << 12) / 500 = 4087; y t = 2048, 4085.
    const auto p = make_geometry(1000, 800, 2, 2);
    const auto d = make_desc(p);
    // Offset and size select the bottom-right quarter, so both target points fall inside the
    // single block and the higher-order terms take part.
    const SHADING_TBL_GEOM target{1000, 800, 500, 400, 500, 400, 0, 2, 2};
    Eval e(d, target, 0);
    ASSERT_EQ(e.xy[0], 2048);
    ASSERT_EQ(e.xy[1], 4087);
    // With two target columns the x half takes 4 * 2 = 8 entries, so y starts at index 8.
    ASSERT_EQ(e.xy[8], 2048);
    ASSERT_EQ(e.xy[9], 4085);
    std::vector<unsigned int> table(32, 0);
    // The coefficients differ in size and sign, so a swapped term or a different rounding
    // direction changes the sum.
    const int32_t c[11] = {1000, -2000, 3000, 5000, -7000, 9000, -11000, 13000, 15000, 8000, -6000};
    for (int ch = 0; ch < 4; ++ch) {
        for (int k = 0; k < 11; ++k) lsc_coef_field_set(&table[8 * ch], k, lsc_coef_encode(c[k]));
        // The constants are 4096 apart, or 1024 in Q13, so mixed-up channels would show. Channel 3
        // has (40000 + 12288) / 4 = 13072 and gives 14677 at the first point.
        lsc_coef_field_set(&table[8 * ch], 11, lsc_coef_encode(40000 + 4096 * ch));
    }
    e.run(table);
    // Monomials at (2048, 2048): x3y 256, xy3 256, x3 512, x2y 512, xy2 512,
    // y3 512, x2 1024, xy 1024, y2 1024, x 2048, y 2048; each (c * m) >> 14
    // floors: 15 - 32 + 93 + 156 - 219 + 281 - 688 + 812 + 937 + 1000 - 750
    // = 1605 over c11 / 4. At (4087, 2048): x2 4078, x3 4069, x3y 2035,
    // xy3 511, x2y 2039, xy2 1022, xy 2044: 2337 over c11 / 4.
    for (int ch = 0; ch < 4; ++ch) {
        // The shift by 14 removes the monomial's 12 fraction bits and 2 more for the step from Q15
        // to Q13. Rounding down matters for negative terms: -2000 * 256 / 16384 = -31.25 counts as
        // -32, not -31.
        EXPECT_EQ(e.at(ch, 0, 0), 10000u + 1024u * ch + 1605u) << ch;
        EXPECT_EQ(e.at(ch, 1, 0), 10000u + 1024u * ch + 2337u) << ch;
    }
}
