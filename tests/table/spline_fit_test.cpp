/*
 * Checks the fixed-point fit that turns four planes of grid gains into twelve coefficients per
 * block and channel, plus their packed table words. The fit tests run a whole grid through the
 * packed or unpacked entry and compare coefficients, table words, status and log with values
 * derived from the gains. The later tests take the stages apart: rounding shift, curvature terms,
 * one-dimensional spline, and the drivers that apply it to rows and columns. Integer results are
 * mostly compared exactly, so a change in the order of multiplications and truncating divisions
 * can fail a test even when it is mathematically neutral.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "lsc_common.h"
#include "lsc_table_fit.h"
#include "support/log_capture.h"
#include "table/table_fixture.h"

namespace {

int fit_unpacked(FitWork& f, std::vector<unsigned int>& planes, int mode)
{
    return FixedPoint_shadingSplineFromGainData_unpacked(&f.p, planes.data(), f.table.data(), f.coef.data(), &f.s,
                                                         mode);
}

}  // namespace

// Halves round away from zero: 5 / 2 = 2.5 gives 3 and -5 / 2 gives -3, where a plain arithmetic
// shift would give 2 and -3. In the last row, adding the half, 32, still fits in 31 bits.
TEST(RightShift, SymmetricRounding)
{
    struct Row { int v; unsigned n; int want; };
    constexpr Row rows[] = {
        {5, 1, 3}, {-5, 1, -3}, {4, 1, 2}, {-4, 2, -1}, {-6, 2, -2}, {6, 2, 2}, {0, 5, 0},
        {31, 6, 0}, {32, 6, 1}, {-32, 6, -1}, {-31, 6, 0}, {0x7FFFFFFF - 64, 6, 33554431},
    };
    for (const auto& r : rows) EXPECT_EQ(right_shift(r.v, r.n), r.want) << r.v << " >> " << r.n;
}

TEST(SplineFit, FlatTableGivesConstantOnly)
{
    // The grids differ in size and shape, so a swapped axis or a fixed block count shows up.
    for (auto [w, h, gx, gy] : {std::array{4000, 3000, 17, 17}, std::array{640, 480, 9, 7}, std::array{100, 80, 3, 3}}) {
        FitWork f(make_geometry(w, h, gx, gy));
        std::vector<unsigned int> planes(4 * gx * gy, 8192);
        ASSERT_EQ(fit_unpacked(f, planes, 1), LSC_FIT_OK);
        for (int i = 0; i < gx * gy; ++i) ASSERT_EQ(f.work[0][i], 0) << "row second derivative " << i;
        for (int i = 0; i < gx * gy; ++i) ASSERT_EQ(f.work[1][i], 0) << "column second derivative " << i;
        const int blocks = (gx - 1) * (gy - 1);
        // With no slope or curvature only the constant term, k = 11, remains, and it is four times
        // the gain: 4 * 8192 = 32768.
        for (int c = 0; c < 4; ++c)
            for (int b = 0; b < blocks; ++b)
                for (int k = 0; k < 12; ++k) ASSERT_EQ(f.coef_at(c, b, k), k == 11 ? 32768 : 0) << c << "/" << b << "/" << k;
        // The table is ordered by block first, 32 words each with 8 per channel, while the
        // coefficients are ordered by channel first. The constant sits in word 7 of its channel,
        // shifted up by 8.
        for (int b = 0; b < blocks; ++b)
            for (int c = 0; c < 4; ++c) ASSERT_EQ(f.table[32 * b + 8 * c + 7], 32768u << 8);
    }
}

TEST(SplineFit, LinearRowsGiveOnlyXAndConstant)
{
    FitWork f(make_geometry(4000, 3000, 17, 17));
    // The node positions are needed before the fit, because the test planes are built from them.
    init_cindex_rindex(&f.p, f.cidx.data(), f.ridx.data());
    std::vector<unsigned int> planes(4 * 289);
    // The gain is linear in the node position, not in the node number. Intervals of unequal width
    // would otherwise bend the row and give nonzero second derivatives.
    for (int c = 0; c < 4; ++c)
        for (int y = 0; y < 17; ++y)
            for (int x = 0; x < 17; ++x) planes[c * 289 + y * 17 + x] = 8192 + 2 * f.cidx[x];
    ASSERT_EQ(fit_unpacked(f, planes, 1), LSC_FIT_OK);
    for (int c = 0; c < 4; ++c)
        for (int by = 0; by < 16; ++by)
            for (int bx = 0; bx < 16; ++bx) {
                const int b = by * 16 + bx;
                const int g00 = 8192 + 2 * f.cidx[bx], g10 = 8192 + 2 * f.cidx[bx + 1];
                for (int k = 0; k < 12; ++k) {
                    // Within a block x runs from 0 to 1, so the slope term k = 9 is the whole rise
                    // across the block, not the rise per pixel. It carries the same factor 4 as
                    // the constant.
                    const int want = k == 9 ? 4 * (g10 - g00) : k == 11 ? 4 * g00 : 0;
                    ASSERT_EQ(f.coef_at(c, b, k), want) << "block " << b << " k " << k;
                }
            }
}

TEST(SplineFit, TwoByTwoGridIsBilinear)
{
    FitWork f(make_geometry(200, 100, 2, 2));
    std::vector<unsigned int> planes = {8000, 9000, 10000, 12000,  // channel 0: g00 g10 g01 g11
                                        8192, 8192, 8192, 8192,
                                        9000, 8000, 7000, 6500,
                                        16000, 12000, 12000, 8192};
    for (auto& w : f.work) std::fill(w.begin(), w.end(), 12345);  // stale work planes must not leak in
    ASSERT_EQ(fit_unpacked(f, planes, 1), LSC_FIT_OK);
    // Node positions are in half-resolution pixels and end on the last one: 200 / 2 - 1 = 99 and
    // 100 / 2 - 1 = 49.
    EXPECT_EQ(f.cidx[1], 99);
    EXPECT_EQ(f.ridx[1], 49);
    for (int c = 0; c < 4; ++c) {
        const int g00 = planes[4 * c], g10 = planes[4 * c + 1], g01 = planes[4 * c + 2], g11 = planes[4 * c + 3];
        // Two points per axis leave no interior node and so no curvature; only xy, x, y and the
        // constant remain. Channel 0 gives 4000, 4000, 8000 and 32000, whose sum 48000 is 4 *
        // 12000, the gain of the far corner.
        const int want[12] = {0, 0, 0, 0, 0, 0, 0, 4 * (g00 - g10 - g01 + g11), 0, 4 * (g10 - g00), 4 * (g01 - g00),
                              4 * g00};
        for (int k = 0; k < 12; ++k) EXPECT_EQ(f.coef_at(c, 0, k), want[k]) << c << "/" << k;
    }
}

TEST(SplineFit, OverflowClampsLogsOncePerBlockAndChannelAndStillPacks)
{
    FitWork f(make_geometry(400, 300, 5, 4));
    // The smallest gain whose constant leaves the field: 4 * 131072 = 524288 is one more than
    // 0x7FFFF.
    std::vector<unsigned int> planes(4 * 20, 131072);
    LogCapture log;
    ASSERT_EQ(fit_unpacked(f, planes, 0), LSC_FIT_OVERFLOW);
    int per_coef = 0;
    for (const auto& l : log.lines())
        if (l.text.find("OVERFLOW: ch=") != std::string::npos) {
            ++per_coef;
            EXPECT_EQ(l.tag, "SHADING_TRANS_UTIL");
            EXPECT_EQ(l.module, LSC_LOG_MODULE);
        }
    EXPECT_EQ(per_coef, 12 * 2);  // 12 blocks, channels 0 and 3
    EXPECT_TRUE(log.has("[compute_spline] OVERFLOW: ch=3, x=3, y=2, ceof[11], gain=131072\n"));
    EXPECT_TRUE(log.has("[compute_spline] OVERFLOW_HARDWARE_BITS\n"));
    // Dump: every row of all four planes.
    int dump = 0;
    // The comparison adds 1 for each matching line. The dump covers the planes of channels 1 and 2
    // too, although mode 0 does not fit them: 4 planes * 4 rows = 16.
    for (const auto& l : log.lines()) dump += l.text == "[compute_spline]  131072 131072 131072 131072 131072\n";
    EXPECT_EQ(dump, 4 * 4);
    for (int b = 0; b < 12; ++b) {
        // The clamped value is what gets packed, so an overflowing fit still leaves a full table,
        // for channel 0 here and for channel 3 at offset 24.
        EXPECT_EQ(f.coef_at(0, b, 11), 0x7FFFF);
        EXPECT_EQ(f.table[32 * b + 7], 0x7FFFFu << 8);
        EXPECT_EQ(f.table[32 * b + 24 + 7], 0x7FFFFu << 8);
    }
}

TEST(SplineFit, OverflowDumpLineIsCutAtBufferSize)
{
    FitWork f(make_geometry(2580, 200, 129, 2));
    // Each value prints as a space and ten digits, so a row of 129 needs 129 * 11 = 1419
    // characters, more than the 1023 allowed below.
    std::vector<unsigned int> planes(4 * 258, 1000000000u);
    LogCapture log;
    ASSERT_EQ(fit_unpacked(f, planes, 1), LSC_FIT_OVERFLOW);
    bool cut = false;
    for (const auto& l : log.lines())
        if (l.text.rfind("[compute_spline]  1000000000", 0) == 0) {
            EXPECT_LE(l.text.size(), std::string("[compute_spline] \n").size() + 1023);
            // Guards the size check: without a dump line the loop would pass having compared
            // nothing.
            cut = true;
        }
    EXPECT_TRUE(cut);
}

TEST(SplineFit, ModeZeroLeavesChannelsOneAndTwo)
{
    FitWork f(make_geometry(640, 480, 9, 9));
    // Marker values in both outputs show which channels were written. A fitted coefficient equal
    // to the marker would also fail the test, so the input planes must not produce one.
    std::fill(f.coef.begin(), f.coef.end(), 0x1234);
    std::fill(f.table.begin(), f.table.end(), 0xDEADBEEFu);
    auto planes = smooth_planes(9, 9, 40, 3);
    ASSERT_EQ(fit_unpacked(f, planes, 0), LSC_FIT_OK);
    const int blocks = 64;
    for (int b = 0; b < blocks; ++b)
        for (int c = 0; c < 4; ++c) {
            const bool kept = c == 1 || c == 2;
            for (int k = 0; k < 12; ++k)
                ASSERT_EQ(f.coef[(c * blocks + b) * 12 + k] == 0x1234, kept) << c << "/" << b << "/" << k;
            for (int wd = 0; wd < 8; ++wd)
                ASSERT_EQ(f.table[32 * b + 8 * c + wd] == 0xDEADBEEFu, kept) << c << "/" << b << "/" << wd;
        }
}

TEST(SplineFit, PackedEntryMatchesUnpacked)
{
    // The axes differ in length, so exchanging the grid counts while unpacking would change the
    // result.
    const int gx = 17, gy = 13;
    auto planes = smooth_planes(gx, gy, 100, 11);
    std::vector<unsigned int> packed(2 * gx * gy);
    for (int i = 0; i < gx * gy; ++i) {
        // Two channels share a word, the first in the low half. Each gain must fit in 16 bits, or
        // it would spill into its neighbour.
        packed[2 * i] = planes[i] | planes[gx * gy + i] << 16;
        packed[2 * i + 1] = planes[2 * gx * gy + i] | planes[3 * gx * gy + i] << 16;
    }
    FitWork a(make_geometry(4000, 3000, gx, gy)), b(make_geometry(4000, 3000, gx, gy));
    b.p.grid_num_max_x = 5;  // dense x set but dense y 0: the grid counts are used
    ASSERT_EQ(fit_unpacked(a, planes, 1), LSC_FIT_OK);
    ASSERT_EQ(FixedPoint_shadingSplineFromGainData(&b.p, packed.data(), b.table.data(), b.coef.data(), &b.s, 1),
              LSC_FIT_OK);
    EXPECT_EQ(a.table, b.table);
    EXPECT_EQ(a.coef, b.coef);
}

// Set dense counts size the packed table: 9 x 9 points for a 17 x 17 grid
// would be read with the grid's stride, far past the table. Refused, with
// nothing written.
TEST(SplineFit, PackedEntryRefusesDenseCountsOtherThanTheGrid)
{
    FitWork w(make_geometry(4000, 3000, 17, 17));
    w.p.grid_num_max_x = 9;
    w.p.grid_num_max_y = 9;
    std::vector<unsigned int> packed(2 * 9 * 9, 8192u | 8192u << 16);
    std::vector<int> gain(4 * 9 * 9);  // the documented size for these counts
    w.s.gain = gain.data();
    std::fill(w.table.begin(), w.table.end(), 5u);
    LogCapture log;
    EXPECT_EQ(FixedPoint_shadingSplineFromGainData(&w.p, packed.data(), w.table.data(), w.coef.data(), &w.s, 1),
              LSC_FIT_BAD_GEOMETRY);
    EXPECT_TRUE(log.contains("packed table of 9 x 9 points for a 17 x 17 grid"));
    EXPECT_EQ(std::count(w.table.begin(), w.table.end(), 5u), static_cast<long>(w.table.size()));
    // The node positions are still unset, so the refusal comes before the first stage of the fit
    // and not only before the output.
    EXPECT_EQ(w.cidx[1], 0);
}

TEST(SplineFit, RejectsGridsOutsideTwoTo129)
{
    struct Row { int gx, gy; };
    // Each axis is tried alone just below and just above the range, then both at zero and one
    // negative.
    for (auto r : {Row{1, 17}, Row{17, 1}, Row{130, 5}, Row{5, 130}, Row{0, 0}, Row{-3, 17}}) {
        LSC_PARAM_T p = make_geometry(4000, 3000, 17, 17);
        p.grid_x = r.gx;
        p.grid_y = r.gy;
        // Four elements are far too few for a real fit. They suffice because the refusal must come
        // before a buffer is touched, and the markers show that it did.
        int cidx[4] = {7, 7, 7, 7}, ridx[4] = {7, 7, 7, 7}, gain[4] = {}, coef[4] = {9, 9, 9, 9};
        unsigned int table[4] = {5, 5, 5, 5}, in[8] = {};
        SPLINE_STRUCT s{ridx, cidx, gain, gain, gain, gain, gain, gain, gain};
        LogCapture log;
        EXPECT_EQ(FixedPoint_shadingSplineFromGainData_unpacked(&p, in, table, coef, &s, 1), LSC_FIT_BAD_GEOMETRY);
        EXPECT_EQ(FixedPoint_shadingSplineFromGainData(&p, in, table, coef, &s, 1), LSC_FIT_BAD_GEOMETRY);
        EXPECT_EQ(compute_spline(&p, coef, &s, 1), LSC_FIT_BAD_GEOMETRY);
        // One message from each of the three calls: an entry that passed the bad geometry on to
        // compute_spline would log twice.
        EXPECT_EQ(log.lines().size(), 3u);
        EXPECT_TRUE(log.contains("outside 2..129 points per axis"));
        EXPECT_EQ(cidx[0], 7);
        EXPECT_EQ(coef[0], 9);
        EXPECT_EQ(table[0], 5u);
    }
}

TEST(SplineFit, CurvatureTermsUseTheListedIntervals)
{
    // 4208 x 3000 on 17 points: widths first 135, middle 131, last 135;
    // heights first 99, middle 93, last 99 (last interval 1499 - 1401 = 98).
    FitWork f(make_geometry(4208, 3000, 17, 17));
    init_cindex_rindex(&f.p, f.cidx.data(), f.ridx.data());
    ASSERT_EQ(f.cidx[16], 2103);
    ASSERT_EQ(f.ridx[15], 1401);
    // An input of 96 cancels the scaling of the integer form, leaving the bare squared interval,
    // for example 131 * 131 = 17161. The -1 in the outputs marks entries that were not written.
    std::vector<int> d2(289, 96), right(289, -1), left(289, -1), down(289, -1), up(289, -1);
    compute_fx2(d2.data(), f.cidx.data(), right.data(), left.data(), 17, 17);
    compute_fy2(d2.data(), f.ridx.data(), down.data(), up.data(), 17, 17);
    for (int y = 0; y < 17; ++y) {
        EXPECT_EQ(right[y * 17], 135 * 135);
        for (int x = 1; x <= 14; ++x) EXPECT_EQ(right[y * 17 + x], 131 * 131);
        EXPECT_EQ(right[y * 17 + 15], 134 * 134);
        // The left terms use the middle width even for the first block, 131 and not 135, and the
        // last block gets 0.
        for (int x = 0; x <= 14; ++x) EXPECT_EQ(left[y * 17 + x], 131 * 131) << x;
        EXPECT_EQ(left[y * 17 + 15], 0);
    }
    for (int x = 0; x < 17; ++x) {
        // Unlike the columns, the middle rows are expected with the first height: 99 * 99 = 9801,
        // not 93 * 93 = 8649. Making the two axes alike would fail here.
        for (int y = 0; y <= 14; ++y) EXPECT_EQ(down[y * 17 + x], 9801) << y;
        EXPECT_EQ(down[15 * 17 + x], 98 * 98);
        for (int y = 0; y <= 14; ++y) EXPECT_EQ(up[y * 17 + x], 9801) << y;
        EXPECT_EQ(up[15 * 17 + x], 0);
    }
    // Single-precision form: first interval for the middle points as well.
    std::vector<float> fd2(289, 0.5f);
    compute_fx2(fd2.data(), f.cidx.data(), right.data(), left.data(), 17, 17);
    // 18225 is 135 * 135 and 17956 is 134 * 134. The factor 42.666668 is 4096 / 96: the float
    // second derivatives are not in Q12, so it takes the place of the division by 96. The product
    // is truncated, so the order of the factors matters.
    EXPECT_EQ(right[1], static_cast<int>(18225.0f * 42.666668f * fd2[0]));
    EXPECT_EQ(left[14], right[1]);
    EXPECT_EQ(right[15], static_cast<int>(17956.0f * 42.666668f * fd2[0]));
}

TEST(Spline, ShortAndOversizedInputs)
{
    int x[130], y[130], y2[130];
    for (int i = 0; i < 130; ++i) x[i] = 10 * i, y[i] = i * i, y2[i] = -7;
    // Two points have no interior node: both ends become 0 and the element after them keeps its
    // marker.
    spline(x, y, 2, 0, 0, y2);
    EXPECT_EQ(y2[0], 0);
    EXPECT_EQ(y2[1], 0);
    EXPECT_EQ(y2[2], -7);
    spline(x, y, 0, 0, 0, y2 + 3);
    EXPECT_EQ(y2[3], -7);
    LogCapture log;
    // From y2 + 3 only 127 elements remain, so a spline that did not refuse 130 points would write
    // past the array.
    spline(x, y, 130, 0, 0, y2 + 3);
    EXPECT_EQ(y2[3], -7);
    EXPECT_EQ(log.lines().size(), 1u);
    // A parabola: interior second derivatives near 2 * 4096 / 100 (Q12, per px^2).
    spline(x, y, 9, 0, 0, y2);
    // y = i * i at x = 10 * i is x * x / 100, with second derivative 0.02, or about 81 in Q12. The
    // ends are forced to 0, which disturbs their neighbours, so only nodes 2 to 6 are compared.
    for (int i = 2; i < 7; ++i) EXPECT_NEAR(y2[i], 2 * 4096 / 100, 12) << i;
    float f2[9];
    spline(x, y, 9, 0.0f, 0.0f, f2);
    for (int i = 2; i < 7; ++i) EXPECT_NEAR(f2[i], 0.02f, 0.004f) << i;
    EXPECT_EQ(f2[0], 0.0f);
    EXPECT_EQ(f2[8], 0.0f);
}

TEST(Spline, IntegerStepsOnAHandWorkedCase)
{
    // x = 0, 100, 200, 300; y = 0, 0, 8192, 0. By hand: inv = 4096 / 200 = 20,
    // sig = 2000; node 1: p = 8192, pinv = 2048, y2 = -1048, u = 4915;
    // node 2: p = 8192 + trunc(-2096000 / 4096) = 7681, pinv = 2184,
    // y2 = -1117, u = trunc(-11762.8) = -11762; back pass: y2[1] =
    // 4915 + trunc(11762 * 1048 / 4096) = 4915 + 3009.
    int x[4] = {0, 100, 200, 300}, y[4] = {0, 0, 8192, 0}, y2[4] = {-1, -1, -1, -1};
    spline(x, y, 4, 0, 0, y2);
    EXPECT_EQ(y2[0], 0);
    EXPECT_EQ(y2[1], 7924);
    EXPECT_EQ(y2[2], -11762);
    EXPECT_EQ(y2[3], 0);
}

// The drivers must give each row (column) the spline of that row (column),
// in both precisions, and refuse a column longer than the local buffers.
template <typename D>
void check_plane_drivers()
{
    // Unequal counts and uneven node distances make a swapped stride or a wrong position array
    // visible.
    constexpr int rows = 4, cols = 5;
    int xr[cols] = {0, 90, 200, 310, 400}, xc[rows] = {0, 120, 260, 380};
    int plane[rows * cols];
    for (int i = 0; i < rows * cols; ++i) plane[i] = 8192 + (i * 37 % 11) * 300;
    D h[rows * cols], v[rows * cols];
    spln2h(xr, plane, rows, cols, h);
    spln2v(xc, plane, rows, cols, v);
    for (int r = 0; r < rows; ++r) {
        D want[cols];
        // The type of the two zero end values and of the output selects the integer or the float
        // overload.
        spline(xr, plane + r * cols, cols, D{}, D{}, want);
        for (int c = 0; c < cols; ++c) EXPECT_EQ(h[r * cols + c], want[c]) << "row " << r << " col " << c;
    }
    for (int c = 0; c < cols; ++c) {
        int col[rows];
        D want[rows];
        for (int r = 0; r < rows; ++r) col[r] = plane[r * cols + c];
        spline(xc, col, rows, D{}, D{}, want);
        for (int r = 0; r < rows; ++r) EXPECT_EQ(v[r * cols + c], want[r]) << "row " << r << " col " << c;
    }
    // Guards the comparisons above: two results that are all zero would also be equal.
    bool curved = false;
    for (int i = 0; i < rows * cols; ++i) curved |= h[i] != D{} && v[i] != D{};
    EXPECT_TRUE(curved);

    // One row more than the limit. The output is filled with a marker to show that neither of the
    // two columns was started.
    std::vector<int> x(130), tall(130 * 2, 8192);
    for (int i = 0; i < 130; ++i) x[i] = 10 * i;
    std::vector<D> out(130 * 2, D{-3});
    LogCapture log;
    spln2v(x.data(), tall.data(), 130, 2, out.data());
    EXPECT_TRUE(log.has("[spln2v] 130 points, at most 129\n"));
    for (D o : out) ASSERT_EQ(o, D{-3});
}

TEST(Spline, RowAndColumnDriversBothPrecisions)
{
    check_plane_drivers<int>();
    check_plane_drivers<float>();
}

namespace {

// The Q12 spline point by point, each interval divided where it is used.
void reference_spline(const int* x, const int* y, int n, int* y2)
{
    int u[LSC_SPLINE_MAX_POINTS] = {};
    y2[0] = 0;
    for (int i = 1; i < n - 1; ++i) {
        // The reciprocal is truncated before it is multiplied. For a distance of 200 it is 20, so
        // sig for a step of 100 is 2000, where one exact division would give 2048. The tested code
        // must lose the same bits.
        const int32_t inv = lsc::div32(4096, lsc::sub32(x[i + 1], x[i - 1]));
        const int64_t sig = static_cast<int64_t>(lsc::sub32(x[i], x[i - 1])) * inv;
        const int64_t pp = lsc::div64(lsc::mul64(sig, y2[i - 1]), 4096) + 8192;
        // 16777216 is 4096 * 4096, so dividing it by a Q12 value gives a Q12 reciprocal: 8192,
        // which is 2.0, becomes 2048, which is 0.5.
        const int64_t pinv = lsc::div64(16777216, pp);
        y2[i] = static_cast<int32_t>(lsc::div64(lsc::mul64(sig - 4096, pinv), 4096));
        const int32_t d1 = static_cast<int32_t>(
            lsc::div64((static_cast<int64_t>(y[i + 1]) - y[i]) * 4096, lsc::sub32(x[i + 1], x[i])));
        const int32_t d0 = static_cast<int32_t>(
            lsc::div64((static_cast<int64_t>(y[i]) - y[i - 1]) * 4096, lsc::sub32(x[i], x[i - 1])));
        // Both terms are in Q24. Multiplying by pinv makes Q36, and the two factors 1 / 4096 bring
        // u back to Q12 before it is limited to the int range.
        const double t = static_cast<double>(lsc::sub32(d1, d0)) * 6.0 * static_cast<double>(inv) -
                         static_cast<double>(lsc::mul64(sig, u[i - 1]));
        u[i] = lsc_sat_i32(t * static_cast<double>(pinv) * (1.0 / 4096.0) * (1.0 / 4096.0));
    }
    y2[n - 1] = 0;
    // The division truncates toward zero; a shift by 12 would floor and differ by one on negative
    // products with a remainder. y2[k] on the right is still the factor from the forward pass, so
    // each element is read before it is replaced.
    for (int k = n - 2; k >= 0; --k) y2[k] = lsc::add32(u[k], lsc::mul32(y2[k + 1], y2[k]) / 4096);
}

}  // namespace

// Random abscissae (repeated and falling ones too; in trials 40..59 steps
// of about 10^6 that turn back and forth: large factors, some zero) and
// random values up to the full int range (from trial 60 on with ordinary
// abscissae, so the back substitution meets every remainder of its
// truncating division): the shared-factor drivers give the point-by-point
// spline of every row and column.
TEST(Spline, DriversMatchThePointByPointSpline)
{
    std::mt19937 rng(3);
    for (int trial = 0; trial < 460; ++trial) {
        // At least two rows but possibly a single column, so row splines of one point are covered
        // as well.
        const int rows = 2 + static_cast<int>(rng() % 20), cols = 1 + static_cast<int>(rng() % 20);
        const bool wild = trial % 4 == 3 && trial < 60;
        const bool turning = trial >= 40 && trial < 60;
        const bool full = trial >= 60;  // ordinary abscissae, values over the whole int range
        auto step = [&](int k) {
            if (turning) {
                // Neighbouring steps nearly cancel: x[i + 1] - x[i - 1] stays within -3..3 while
                // each step is about a million. A distance of 3 gives inv = 1365 and sig near
                // 1.365 * 10^9.
                const int d = 1000000 + static_cast<int>(rng() % 4);
                return k % 2 == 0 ? d : -d;
            }
            return wild ? static_cast<int>(rng() % 7) - 2 : 50 + static_cast<int>(rng() % 200);
        };
        std::vector<int> cx(cols), rx(rows), plane(rows * cols);
        int at = 0;
        // Accumulates the steps, so each position is the sum of the steps so far, the first one
        // included.
        for (int k = 0; k < cols; ++k) cx[k] = at += step(k);
        at = 0;
        for (int k = 0; k < rows; ++k) rx[k] = at += step(k);
        for (int& v : plane)
            v = wild || turning || full ? static_cast<int>(rng()) : 4000 + static_cast<int>(rng() % 12000);
        // want and line serve both directions, so they take the longer of the two lengths.
        std::vector<int> h(rows * cols), v(rows * cols), want(std::max(rows, cols)), line(std::max(rows, cols));
        spln2h(cx.data(), plane.data(), rows, cols, h.data());
        spln2v(rx.data(), plane.data(), rows, cols, v.data());
        for (int r = 0; r < rows; ++r) {
            reference_spline(cx.data(), plane.data() + r * cols, cols, want.data());
            for (int c = 0; c < cols; ++c) ASSERT_EQ(h[r * cols + c], want[c]) << trial << " row " << r;
        }
        for (int c = 0; c < cols; ++c) {
            for (int r = 0; r < rows; ++r) line[r] = plane[r * cols + c];
            reference_spline(rx.data(), line.data(), rows, want.data());
            for (int r = 0; r < rows; ++r) ASSERT_EQ(v[r * cols + c], want[r]) << trial << " column " << c;
        }
        // The single-line spline is held to the same reference on the first row, so it and the
        // drivers cannot drift apart.
        std::vector<int> one(cols);
        spline(cx.data(), plane.data(), cols, 0, 0, one.data());
        reference_spline(cx.data(), plane.data(), cols, want.data());
        for (int c = 0; c < cols; ++c) ASSERT_EQ(one[c], want[c]) << trial;
    }
}

// The coefficients of the last channel fitted, from the curvature planes
// it left in the work planes, in the plain 64-bit form: noisy planes,
// some with coefficients outside the field.
TEST(SplineFit, CoefficientsMatchThePlainForm)
{
    for (int noise : {50, 4000, 400000}) {
        FitWork f(make_geometry(4000, 3000, 17, 17));
        auto planes = smooth_planes(17, 17, noise, 9, 8400.0);
        LogCapture log;
        // The status is not checked, since the noisier planes may overflow; clamped coefficients
        // must still match.
        fit_unpacked(f, planes, 1);
        const int gx = 17, blocks = 256;
        // The gains of channel 3. The plane size is written gx * gx because this grid is square.
        const int* G = f.s.gain + 3 * gx * gx;
        for (int by = 0; by < 16; ++by)
            for (int bx = 0; bx < 16; ++bx) {
                const auto want = plain_spline_block(f, G, gx, bx, by, [](int, int) {});
                for (int k = 0; k < 12; ++k)
                    ASSERT_EQ(f.coef[(3 * blocks + by * 16 + bx) * 12 + k], want[k])
                        << "noise " << noise << " block " << bx << "," << by << " k " << k;
            }
    }
}
