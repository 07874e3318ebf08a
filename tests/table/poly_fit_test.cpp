/*
 * Tests the polynomial fit from dense gain grids to packed tables. Most tests build a geometry,
 * hold it in a FitWork and call the unpacked entry through poly_unpacked, then check coefficients,
 * table words and captured log lines. Others look at the sample split by itself, or compare the
 * evaluated table with an independent least-squares solution. The CornerReplace tests check how
 * the polynomial result is merged with a spline fit of the rescaled grid. Gains use 8192 as 1.0
 * and coefficients 32768, hence the factor 4 in many expected values.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>

#include "lsc_common.h"
#include "lsc_table_eval.h"
#include "lsc_table_fit.h"
#include "support/log_capture.h"
#include "table/poly_fit_internal.h"
#include "table/table_fixture.h"

namespace {

LSC_PARAM_T dense_geometry(int w, int h, int g, int mx, int my, int ext = 0, int corner = 0)
{
    return make_dense_geometry(w, h, g, mx, my, ext, corner);
}

// Radial falloff over the dense grid, 1.0 at the centre rising to about
// 1 + depth at the corners, channel c a little steeper.
std::vector<unsigned int> radial_dense(int mx, int my, double depth = 1.2)
{
    std::vector<unsigned int> v(4 * mx * my);
    for (int c = 0; c < 4; ++c)
        for (int y = 0; y < my; ++y)
            for (int x = 0; x < mx; ++x) {
                // Needs at least two points per axis, since the position is divided by the point
                // count less one.
                const double u = 2.0 * x / (mx - 1) - 1.0, w = 2.0 * y / (my - 1) - 1.0;
                const double r2 = (u * u + w * w) / 2.0;
                v[c * mx * my + y * mx + x] =
                    static_cast<unsigned int>(std::lround(8192.0 * (1.0 + depth * (1.0 + 0.05 * c) * r2 * (1.0 + 0.3 * r2))));
            }
    return v;
}

int poly_unpacked(FitWork& f, std::vector<unsigned int>& dense, int mode)
{
    return FixedPoint_shadingPolyFromGainData_unpacked(&f.p, dense.data(), f.table.data(), f.coef.data(), &f.s, mode);
}

// Builds the input of the packed entry: channel 0 low and 1 high in the first word, 2 low and 3
// high in the second. Nothing is masked, so gains must stay below 65536 or they would spill into
// the neighbouring channel. radial_dense at its default depth peaks near 22888, in the corners of
// channel 3.
std::vector<unsigned int> pack_planes(const std::vector<unsigned int>& planes, int n)
{
    std::vector<unsigned int> packed(2 * n);
    for (int i = 0; i < n; ++i) {
        packed[2 * i] = planes[i] | planes[n + i] << 16;
        packed[2 * i + 1] = planes[2 * n + i] | planes[3 * n + i] << 16;
    }
    return packed;
}

// Counts lines whose whole text matches, including the line break, so a longer message that merely
// contains the text is not counted.
int count_lines(const LogCapture& log, const std::string& text)
{
    int n = 0;
    for (const auto& l : log.lines()) n += l.text == text;
    return n;
}

}  // namespace

TEST(PolyFit, ConstantTablesGiveConstantSlot)
{
    // The second gain is 8.0 and gives a constant term of 262144, a value that needs 19 of the
    // field's bits.
    for (unsigned gain : {8192u, 65536u}) {
        FitWork f(dense_geometry(4000, 3000, 17, 64, 64), 64 * 64);
        std::vector<unsigned int> dense(4 * 4096, gain);
        ASSERT_EQ(poly_unpacked(f, dense, 1), LSC_FIT_OK);
        for (int c = 0; c < 4; ++c)
            for (int b = 0; b < 256; ++b)
                for (int k = 0; k < 12; ++k)
                    ASSERT_EQ(f.coef_at(c, b, k), k == 11 ? static_cast<int>(4 * gain) : 0) << gain << " " << c << "/" << b << "/" << k;
        // A block takes 32 words, eight per channel, so this is the last word of channel 3 in
        // block 255. The constant term sits there from bit 8 up, and the low bits are zero because
        // the coefficient before it is zero.
        EXPECT_EQ(f.table[32 * 255 + 31], (4 * gain) << 8);
    }
}

TEST(PolyFit, OutOfRangeGainFailsEveryAttempt)
{
    FitWork f(dense_geometry(800, 600, 3, 8, 8), 64);
    // 4 * 131072 = 524288 misses the limit of 524287 by one. The value is the mean of the block,
    // so even the attempt with the constant term alone cannot bring it into range.
    std::vector<unsigned int> dense(4 * 64, 131072);
    std::fill(f.coef.begin(), f.coef.end(), -5);  // failed entries keep what was there; the sign pass runs over them
    LogCapture log;
    ASSERT_EQ(poly_unpacked(f, dense, 1), LSC_FIT_OVERFLOW);
    // One failure for each of the 2 x 2 blocks in each of the 4 channels.
    EXPECT_EQ(count_lines(log, "Coef value exceed register range, Please reduce destination gain !\n"), 16);
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i)
            for (int c = 0; c < 4; ++c) {
                char want[64];
                std::snprintf(want, sizeof want, "ERROR !!\nRow %d, Column %d, Bayer %d\n", j, i, c);
                EXPECT_EQ(count_lines(log, want), 1) << want;
            }
    // The sign pass turns a negative value e into 524288 - e, so the -5 left in place becomes
    // 524293, or 0x80005.
    for (int v : f.coef) ASSERT_EQ(v, 524293);
    // The table is packed even after an overflow, from whatever the coefficient array then holds.
    EXPECT_EQ(f.table[7], (0x80005u << 8) | (0x80005u >> 12));  // c11, and the top of c10
}

TEST(PolyFit, WorkedSampleCoordinates)
{
    using namespace lsc_poly;
    const LSC_PARAM_T p = dense_geometry(4000, 3000, 17, 64, 64);
    AxisSplit ax, ay;
    ASSERT_TRUE(make_splits(&p, &ax, &ay, "test"));
    EXPECT_EQ(ax.m, 4);
    EXPECT_EQ(ax.f, 4);
    EXPECT_EQ(ax.l, 4);
    // 1999 * 4096 / 63 is cut to 129966, the dense spacing in 1/4096 pixel.
    EXPECT_EQ(ax.step_q12, (1999 * 4096) / 63);
    AxisSamples s0, s1, s15;
    sample_indices(ax, 0, &s0);
    sample_coords_q12(ax, 0, &s0);
    sample_indices(ax, 1, &s1);
    sample_coords_q12(ax, 1, &s1);
    sample_indices(ax, 15, &s15);
    sample_coords_q12(ax, 15, &s15);
    ASSERT_EQ(s0.count, 4);
    // The position is cut to a whole pixel before it is scaled: 3 * 129966 is pixel 95, and 95 *
    // 4096 / 125 is cut to 3112. The uncut position would give about 0.7615 instead of 0.7598.
    EXPECT_EQ(s0.t[3], 3112 / 4096.0);
    EXPECT_EQ(s1.dense[0], 4);
    // Point 4 falls on pixel 126, one past the block edge at 125, and 4096 / 125 is cut to 32.
    EXPECT_EQ(s1.t[0], 32 / 4096.0);
    ASSERT_EQ(s15.count, 4);
    EXPECT_EQ(s15.dense[3], 63);
    // The closing sample is set to the block's far edge and not computed from its pixel, which
    // would give a value just below 1.
    EXPECT_EQ(s15.t[3], 1.0);
}

TEST(PolyFit, ExtensionIsClampedAndDroppedAtImageEdges)
{
    using namespace lsc_poly;
    struct Row { const char* name; int mx, my, ext, want_x, want_y, first, middle, last; };
    // The last three numbers are the sample counts of the first, a middle and the last block in x.
    // A request of 10 is limited to 4, so a middle block has 4 + 4 + 4 = 12 samples and an edge
    // block 8, having a neighbour on one side only. In the third row x keeps the requested 3 while
    // y, with 18 points, is limited to 2: each axis has its own limit.
    constexpr Row rows[] = {
        {"blk_ext 10 on 4 points", 64, 64, 10, 4, 4, 8, 12, 8},
        {"negative", 64, 64, -3, 0, 0, 4, 4, 4},
        {"y split smaller than x", 64, 18, 3, 3, 2, 7, 10, 7},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const LSC_PARAM_T p = dense_geometry(4000, 3000, 17, r.mx, r.my, r.ext);
        AxisSplit ax, ay;
        ASSERT_TRUE(make_splits(&p, &ax, &ay, "test"));
        EXPECT_EQ(ax.ext, r.want_x);
        EXPECT_EQ(ay.ext, r.want_y);
        AxisSamples s;
        sample_indices(ax, 0, &s);
        EXPECT_EQ(s.count, r.first);
        // Together with the check on the last block below, this shows that no extension reaches
        // past either end of the dense axis.
        EXPECT_EQ(s.dense[0], 0);
        sample_indices(ax, 7, &s);
        EXPECT_EQ(s.count, r.middle);
        sample_indices(ax, 15, &s);
        EXPECT_EQ(s.count, r.last);
        EXPECT_EQ(s.dense[s.count - 1], r.mx - 1);
        // Every y block is checked, because with 18 points most blocks hold a single sample of
        // their own and the extension reaches across several neighbours.
        for (int k = 0; k < 16; ++k) {
            sample_indices(ay, k, &s);
            for (int i = 0; i < s.count; ++i) {
                ASSERT_GE(s.dense[i], 0);
                ASSERT_LT(s.dense[i], r.my);
            }
        }
    }
    // The clipped geometry fits without reading outside the grid.
    FitWork f(dense_geometry(4000, 3000, 17, 64, 18, 3), 64 * 18);
    auto dense = radial_dense(64, 18);
    EXPECT_EQ(poly_unpacked(f, dense, 1), LSC_FIT_OK);
}

TEST(PolyFit, RejectsGeometryOutsideTheStorage)
{
    // Each row breaks one condition. 104 points over 8 blocks make 13 per block, over the 12
    // samples an axis can hold; 8 points with an extension of 4 on both sides make 16. The 9 x 9
    // row would hold 8 samples per block and is refused for its corner setting.
    struct Row { const char* name; LSC_PARAM_T p; };
    auto zero_blk = dense_geometry(4000, 3000, 17, 64, 64);
    zero_blk.ShadingBlk_Width = 0;
    auto zero_first = dense_geometry(4000, 3000, 17, 64, 64);
    zero_first.ShadingBlk_FirstHeight = 0;
    const Row rows[] = {
        {"one dense point", dense_geometry(4000, 3000, 17, 1, 64)},
        {"no dense grid", dense_geometry(4000, 3000, 17, 0, 0)},
        {"13 samples per block", dense_geometry(4000, 3000, 9, 104, 64)},
        {"8 points and ext 4 in the middle", dense_geometry(4000, 3000, 9, 64, 64, 4)},
        {"zero middle width", zero_blk},
        {"zero first height", zero_first},
        {"corner path on 9 x 9", dense_geometry(4000, 3000, 9, 64, 64, 0, 1)},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Storage is sized for the largest row, so the buffers are big enough for every geometry
        // listed.
        FitWork f(r.p, 104 * 64);
        std::vector<unsigned int> dense(4 * 104 * 64, 8192);
        std::fill(f.coef.begin(), f.coef.end(), 77);
        LogCapture log;
        EXPECT_EQ(poly_unpacked(f, dense, 1), LSC_FIT_BAD_GEOMETRY);
        EXPECT_EQ(FixedPoint_shadingPolyFromGainData(&f.p, dense.data(), f.table.data(), f.coef.data(), &f.s, 1),
                  LSC_FIT_BAD_GEOMETRY);
        // One line for each of the two calls.
        EXPECT_EQ(log.lines().size(), 2u);
        EXPECT_EQ(f.coef[0], 77);
        // The gain storage is still zero, so the refusal comes before the dense grid is copied or
        // unpacked into it.
        EXPECT_EQ(f.gain[0], 0);
    }
    // Fewer than 2 table points: nothing fitted, success.
    FitWork f(dense_geometry(4000, 3000, 17, 64, 64), 4096);
    // One table row means no blocks at all, which the entry and compute_poly alike treat as
    // success while leaving the coefficients alone.
    f.p.grid_y = 1;
    std::vector<unsigned int> dense(4 * 4096, 8192);
    EXPECT_EQ(poly_unpacked(f, dense, 1), LSC_FIT_OK);
    EXPECT_EQ(compute_poly(&f.p, f.coef.data(), &f.s, 0), LSC_FIT_OK);
    EXPECT_EQ(f.coef[0], 0);
}

// Geometry words near the int limits (a host's LSC_PARAM_T): sizes beyond
// any sensor are refused by every fit entry with nothing written, before
// any of the 32-bit geometry arithmetic can overflow.
TEST(PolyFit, RefusesGeometryWordsBeyondTheTableLimits)
{
    // A pointer to member lets one loop spoil a single field of an otherwise valid geometry, so a
    // refusal can be traced to that field.
    struct Row { const char* name; int32_t LSC_PARAM_T::*field; int32_t value; };
    const Row rows[] = {
        {"middle width", &LSC_PARAM_T::ShadingBlk_Width, INT_MAX},
        {"middle height", &LSC_PARAM_T::ShadingBlk_Height, INT_MAX / 2 + 1},
        {"first width", &LSC_PARAM_T::ShadingBlk_FirstWidth, INT_MAX},
        {"last height", &LSC_PARAM_T::ShadingBlk_LastHeight, -1},
        {"image width", &LSC_PARAM_T::img_width, INT_MAX},
        {"image height", &LSC_PARAM_T::img_height, INT_MIN},
        {"dense x", &LSC_PARAM_T::grid_num_max_x, INT_MIN},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        LSC_PARAM_T p = dense_geometry(4000, 3000, 17, 64, 64);
        p.*r.field = r.value;
        FitWork f(p, 64 * 64);
        std::vector<unsigned int> dense(4 * 64 * 64, 8192);
        // Fill values that no call may change; the counts at the end of the loop compare whole
        // arrays with them.
        std::fill(f.coef.begin(), f.coef.end(), 77);
        std::fill(f.table.begin(), f.table.end(), 5u);
        LogCapture log;
        EXPECT_EQ(poly_unpacked(f, dense, 1), LSC_FIT_BAD_GEOMETRY);
        EXPECT_EQ(FixedPoint_shadingPolyFromGainData(&f.p, dense.data(), f.table.data(), f.coef.data(), &f.s, 1),
                  LSC_FIT_BAD_GEOMETRY);
        EXPECT_EQ(compute_poly(&f.p, f.coef.data(), &f.s, 0), LSC_FIT_BAD_GEOMETRY);
        EXPECT_EQ(compute_poly_double(&f.p, f.coef.data(), &f.s, 0), LSC_FIT_BAD_GEOMETRY);
        // The spline entry is tried without a dense grid, with the spoiled field still in place.
        p.grid_num_max_x = p.grid_num_max_y = 0;
        f.p = p;
        // For the dense x row the spoiled value has just been replaced by 0, so nothing is left
        // for the spline entry to refuse.
        if (r.field != &LSC_PARAM_T::grid_num_max_x) {
            EXPECT_EQ(FixedPoint_shadingSplineFromGainData_unpacked(&f.p, dense.data(), f.table.data(), f.coef.data(),
                                                                    &f.s, 1),
                      LSC_FIT_BAD_GEOMETRY);
        }
        EXPECT_TRUE(log.contains("geometry outside the table limits"));
        EXPECT_EQ(std::count(f.coef.begin(), f.coef.end(), 77), static_cast<long>(f.coef.size()));
        EXPECT_EQ(std::count(f.table.begin(), f.table.end(), 5u), static_cast<long>(f.table.size()));
        EXPECT_EQ(f.gain[0], 0);
    }
}

TEST(PolyFit, SingleSampleBlocksFallBackToTheMean)
{
    // 18 dense points on 17 table points: middle blocks hold one sample per
    // axis, so only the one-term attempt has a regular normal matrix.
    FitWork f(dense_geometry(4000, 3000, 17, 18, 18), 18 * 18);
    auto dense = radial_dense(18, 18);
    ASSERT_EQ(poly_unpacked(f, dense, 1), LSC_FIT_OK);
    for (int c = 0; c < 4; ++c)
        for (int by = 1; by < 15; ++by)
            for (int bx = 1; bx < 15; ++bx) {
                const int b = by * 16 + bx;
                // The first block on an axis holds two samples and each middle block one, so block
                // 1 owns dense index 2 and block 14 index 15. Edge blocks are left out of the
                // loops because they hold two.
                const int d = (2 + by - 1) * 18 + (2 + bx - 1);
                for (int k = 0; k < 11; ++k) ASSERT_EQ(f.coef_at(c, b, k), 0) << b << "/" << k;
                // The mean of a single sample is the sample itself, brought to the coefficient
                // scale by the factor 4. 324 is the size of one 18 x 18 plane.
                ASSERT_EQ(f.coef_at(c, b, 11), static_cast<int>(4 * dense[c * 324 + d])) << b;
            }
}

TEST(PolyFit, CornerReplaceTwoFitsOnlyTheOuterRing)
{
    FitWork f(dense_geometry(4000, 3000, 17, 64, 64, 0, 0), 4096);
    auto dense = radial_dense(64, 64);
    // Fit only (compute_poly itself honours the corner flag).
    f.p.corner_replace = 2;
    // compute_poly takes no dense pointer, so the planes are copied into the work storage by hand.
    // Calling it directly also keeps the spline merge out of this test.
    std::copy(dense.begin(), dense.end(), f.gain.begin());
    ASSERT_EQ(compute_poly(&f.p, f.coef.data(), &f.s, 0), LSC_FIT_OK);
    const double rmax = std::sqrt(7.5 * 7.5 * 2);
    int fitted = 0;
    for (int j = 0; j < 16; ++j)
        for (int i = 0; i < 16; ++i) {
            // A block is fitted when its distance from the centre is within 1 of the corner's,
            // sqrt(112.5) = 10.61. The corner's edge neighbour lies at sqrt(98.5) = 9.92 and
            // passes; the diagonal one at 9.19 and the next along the edge at 9.30 do not.
            const bool want = rmax - std::sqrt((j - 7.5) * (j - 7.5) + (i - 7.5) * (i - 7.5)) <= 1.0;
            bool flat = true;
            // Skipped blocks hold a gain of exactly 1.0. The radial grid is curved at the corners,
            // so a fitted block cannot be mistaken for a skipped one.
            for (int k = 0; k < 12; ++k) flat &= f.coef_at(0, j * 16 + i, k) == (k == 11 ? 32768 : 0);
            EXPECT_EQ(!flat, want) << i << "," << j;
            fitted += want;
        }
    EXPECT_EQ(fitted, 12);  // each corner block and its two neighbours along the edges
}

// Least-squares fit of one block in double with partial pivoting, evaluated
// at (x, y): the reference the rounded table is compared with.
static double reference_value(const lsc_poly::AxisSamples& cx, const lsc_poly::AxisSamples& ry, const int* plane, int mx,
                              double x, double y)
{
    // The terms stand in the order of the coefficient slots, from the fourth-degree products down
    // to the constant in slot 11.
    auto mono = [](int k, double a, double b) {
        const double m[12] = {a * a * a * b, a * b * b * b, a * a * a, a * a * b, a * b * b, b * b * b,
                              a * a,         a * b,         b * b,     a,         b,         1.0};
        return m[k];
    };
    // Normal equations with the right-hand side as column 12, so that row swaps and eliminations
    // carry it along.
    double M[12][13] = {};
    for (int r = 0; r < ry.count; ++r)
        for (int q = 0; q < cx.count; ++q) {
            const double v = plane[ry.dense[r] * mx + cx.dense[q]] / 8192.0;
            for (int a = 0; a < 12; ++a) {
                for (int b = 0; b < 12; ++b) M[a][b] += mono(a, cx.t[q], ry.t[r]) * mono(b, cx.t[q], ry.t[r]);
                M[a][12] += mono(a, cx.t[q], ry.t[r]) * v;
            }
        }
    for (int i = 0; i < 12; ++i) {
        int piv = i;
        for (int r = i + 1; r < 12; ++r)
            if (std::abs(M[r][i]) > std::abs(M[piv][i])) piv = r;
        std::swap(M[i], M[piv]);
        // Each column is cleared above the pivot as well as below it. That leaves a diagonal
        // system, and each coefficient is then one division. The matrix must be regular, which 4 x
        // 4 distinct samples give for these twelve terms.
        for (int r = 0; r < 12; ++r)
            if (r != i) {
                const double fct = M[r][i] / M[i][i];
                for (int c = i; c < 13; ++c) M[r][c] -= fct * M[i][c];
            }
    }
    double s = 0;
    for (int k = 0; k < 12; ++k) s += M[k][12] / M[k][k] * mono(k, x, y);
    return s * 8192.0;
}

TEST(PolyFit, DenseEvaluationTracksTheLeastSquaresPolynomial)
{
    using namespace lsc_poly;
    const LSC_PARAM_T p = dense_geometry(4000, 3000, 17, 64, 64);
    FitWork f(p, 4096);
    auto dense = radial_dense(64, 64);
    ASSERT_EQ(poly_unpacked(f, dense, 1), LSC_FIT_OK);
    auto desc = make_desc(p);
    std::vector<unsigned int> out(4 * 4096);
    std::vector<_ShadingBlock> work(256);
    comp_xy_grid_gain_LSC_123_unpacked(&desc, f.table.data(), nullptr, nullptr, out.data(), 64, 64, work.data());
    AxisSplit ax, ay;
    ASSERT_TRUE(make_splits(&p, &ax, &ay, "test"));
    // Evaluator's split of a dense index: the pixel, then the block rule.
    auto eval_block = [](int i, int half, int first, int blk, int n) {
        const int step = ((half - 1) << 12) / 63;
        const int px = std::min((i * step) >> 12, half - 1);
        if (px < first) return 0;
        return std::min((px - first) / blk + 1, n - 2);
    };
    // The fit assigns a dense point by counting points per block, not by its pixel, so near a
    // block edge it can disagree with the evaluator.
    auto fit_block = [](const AxisSplit& a, int d) {
        for (int k = 0; k < a.G - 1; ++k)
            if (d < base_of(a, k) + points_of(a, k)) return k;
        return a.G - 2;
    };
    double lo = 0, hi = 0;
    int compared = 0;
    for (int yd = 0; yd < 64; ++yd) {
        const int by = fit_block(ay, yd);
        // Where the two rules disagree, the table value comes from another block's polynomial than
        // the reference would, so the row is left out.
        if (by != eval_block(yd, 1500, p.ShadingBlk_FirstHeight, p.ShadingBlk_Height, 17)) continue;
        AxisSamples ry;
        sample_indices(ay, by, &ry);
        sample_coords_q12(ay, by, &ry);
        for (int xd = 0; xd < 64; ++xd) {
            const int bx = fit_block(ax, xd);
            if (bx != eval_block(xd, 2000, p.ShadingBlk_FirstWidth, p.ShadingBlk_Width, 17)) continue;
            AxisSamples cx;
            sample_indices(ax, bx, &cx);
            sample_coords_q12(ax, bx, &cx);
            // Subtracting the block's first dense index finds the sample only because this
            // geometry has no extension; with one, borrowed samples would come first.
            const double x = cx.t[xd - base_of(ax, bx)], y = ry.t[yd - base_of(ay, by)];
            for (int c = 0; c < 4; ++c) {
                const double want = reference_value(cx, ry, f.gain.data() + c * 4096, 64, x, y);
                const double d = static_cast<int>(out[c * 4096 + yd * 64 + xd]) - want;
                lo = std::min(lo, d);
                hi = std::max(hi, d);
                ++compared;
            }
        }
    }
    std::printf("dense evaluation minus least-squares polynomial: %.3f .. %.3f Q13 over %d points\n", lo, hi, compared);
    // Guards against the skips emptying the comparison: over 12000 of the 16384 values have to
    // take part.
    EXPECT_GT(compared, 4 * 3000);
    // The bounds are in gain units, so even the wider one is about 0.0004 of a gain of 1.0.
    EXPECT_GE(lo, -3.25);
    EXPECT_LE(hi, 1.5);
}

TEST(CornerReplace, CornersFromPolyEverythingElseFromSpline)
{
    const LSC_PARAM_T p = dense_geometry(4000, 3000, 17, 64, 64, 0, 1);
    auto dense = radial_dense(64, 64);
    for (int mode : {1, 0}) {
        SCOPED_TRACE(mode);
        // Fresh storage for each mode, so nothing written under mode 1 can hide a gap under mode
        // 0.
        FitWork merged(p, 4096), spline_only(p, 4096), poly_only(p, 4096);
        // A marker value that shows which table words the fit leaves alone.
        std::fill(merged.table.begin(), merged.table.end(), 0xC0FFEEu);
        std::fill(spline_only.table.begin(), spline_only.table.end(), 0xC0FFEEu);
        ASSERT_EQ(poly_unpacked(merged, dense, mode), LSC_FIT_OK);
        // The separate spline fit of the rescaled grid.
        std::vector<unsigned int> small(4 * 289);
        for (int c = 0; c < 4; ++c)
            BilinearScaling(reinterpret_cast<int*>(small.data()) + 289 * c, reinterpret_cast<int*>(dense.data()) + 4096 * c,
                            64, 64, 17, 17);
        ASSERT_EQ(FixedPoint_shadingSplineFromGainData_unpacked(&spline_only.p, small.data(), spline_only.table.data(),
                                                                spline_only.coef.data(), &spline_only.s, mode),
                  LSC_FIT_OK);
        poly_only.p.corner_replace = 0;
        // The polynomial reference is fitted in mode 1 in both rounds, so it covers all four
        // channels.
        ASSERT_EQ(poly_unpacked(poly_only, dense, 1), LSC_FIT_OK);
        for (int b = 0; b < 256; ++b) {
            // The four corners of the 16 x 16 blocks.
            const bool corner = b == 0 || b == 15 || b == 240 || b == 255;
            const auto& ref = corner ? poly_only : spline_only;
            for (int c = 0; c < 4; ++c) {
                // Mode 0 packs only channels 0 and 3.
                const bool channel_fitted = mode == 1 || c == 0 || c == 3;
                for (int k = 0; k < 12; ++k) {
                    const int idx = (c * 256 + b) * 12 + k;
                    // Corner coefficients match in all four channels even in mode 0. Elsewhere the
                    // comparison is limited to the channels the mode covers.
                    if (corner || channel_fitted) {
                        ASSERT_EQ(merged.coef[idx], ref.coef[idx]) << b << "/" << c << "/" << k;
                    }
                }
                for (int w = 0; w < 8; ++w) {
                    const int idx = 32 * b + 8 * c + w;
                    if (channel_fitted) {
                        ASSERT_EQ(merged.table[idx], ref.table[idx]) << b << "/" << c;
                    } else {
                        ASSERT_EQ(merged.table[idx], 0xC0FFEEu);
                    }
                }
            }
        }
        // The packed entry takes the same path.
        FitWork packed(p, 4096);
        auto pk = pack_planes(dense, 4096);
        ASSERT_EQ(FixedPoint_shadingPolyFromGainData(&packed.p, pk.data(), packed.table.data(), packed.coef.data(),
                                                     &packed.s, mode),
                  LSC_FIT_OK);
        // Both tables are cleared and packed again from the coefficients. Otherwise the marker
        // words in the merged table would differ from the packed one in channels that mode 0
        // skips.
        std::fill(merged.table.begin(), merged.table.end(), 0);
        pack_lsc_coef(&merged.p, merged.coef.data(), merged.table.data(), mode);
        std::fill(packed.table.begin(), packed.table.end(), 0);
        pack_lsc_coef(&packed.p, packed.coef.data(), packed.table.data(), mode);
        EXPECT_EQ(packed.table, merged.table);
    }
}

TEST(CornerReplace, NegativeTakesEveryBlockFromPolyAndLimitsHold)
{
    const LSC_PARAM_T p = dense_geometry(4000, 3000, 17, 64, 64, 0, -1);
    auto dense = radial_dense(64, 64);
    FitWork merged(p, 4096), poly_only(p, 4096);
    ASSERT_EQ(poly_unpacked(merged, dense, 1), LSC_FIT_OK);
    poly_only.p.corner_replace = 0;
    ASSERT_EQ(poly_unpacked(poly_only, dense, 1), LSC_FIT_OK);
    EXPECT_EQ(merged.coef, poly_only.coef);
    EXPECT_EQ(merged.table, poly_only.table);
    // The spline pass still runs: its overflow makes the result 7.
    std::vector<unsigned int> hot(4 * 4096, 8192);
    // Alternating columns of the 17 x 17 rescale make the spline overshoot;
    // the overflow line is the spline fit's own.
    for (int c = 0; c < 4; ++c)
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) hot[c * 4096 + y * 64 + x] = (x * 16 / 63) % 2 ? 120000 : 1000;
    FitWork g(p, 4096);
    LogCapture log;
    const int r = poly_unpacked(g, hot, 1);
    EXPECT_EQ(r, LSC_FIT_OVERFLOW);
    // The result code does not tell which fit failed, so the spline's own message is checked as
    // well.
    EXPECT_TRUE(log.contains("OVERFLOW_HARDWARE_BITS"));
    // Dense grids above 4096 points are refused on the packed entry.
    const LSC_PARAM_T big = dense_geometry(4000, 3000, 17, 65, 64, 0, 1);
    FitWork h(big, 65 * 64);
    std::vector<unsigned int> pk(2 * 65 * 64, 0x20002000u);
    EXPECT_EQ(FixedPoint_shadingPolyFromGainData(&h.p, pk.data(), h.table.data(), h.coef.data(), &h.s, 1),
              LSC_FIT_BAD_GEOMETRY);
}
