/*
 * Compares the median, mean and average filters for gain grids, and their small helpers, with
 * brute-force versions. The gain filters turn X and Y into ratios to G with 1024 as 1.0, filter
 * those over a window clipped at the grid's edge and multiply the result by G. The reference takes
 * the same path in plain steps: ref_ratios() builds the ratio plane, window() collects a cell's
 * neighbours, and ref_median() or sum_of() reduces them. The two diff filters work on their input
 * planes directly, without G.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "lsc_grid_filters.h"

namespace {

using Plane = std::vector<int32_t>;

struct Grid { int w, h; };

std::string label(Grid g) { return std::to_string(g.w) + "x" + std::to_string(g.h); }

// Gains around 1.0 in Q13 with a few G = 0 cells.
struct Gains {
    Plane x, g, y;
};

Gains random_gains(Grid s, uint32_t seed, bool zeros = true)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int32_t> gain(4000, 16000);
    const size_t n = static_cast<size_t>(s.w) * s.h;
    Gains r{Plane(n), Plane(n), Plane(n)};
    for (size_t i = 0; i < n; ++i) {
        r.x[i] = gain(rng);
        // Zero cells fall at indices 3, 14, 25 and so on, so they drift across the columns and
        // reach borders as well as the interior.
        r.g[i] = (zeros && i % 11 == 3) ? 0 : gain(rng);
        r.y[i] = gain(rng);
    }
    return r;
}

// Ratio as an exact rational rounding: (X + G/2 rounded up) / G.
int32_t ref_ratio(int32_t x, int32_t g) { return g == 0 ? 0 : (x * 1024 + (g + 1) / 2) / g; }

// Clipped window of radius R, values in row-major order.
Plane window(const Plane& p, Grid s, int r, int c, int R)
{
    // Cells outside the grid are left out, not replicated, so the count varies: on a large grid R
    // = 1 gives 4 values at a corner, 6 on an edge and 9 inside.
    Plane v;
    for (int y = std::max(r - R, 0); y <= std::min(r + R, s.h - 1); ++y)
        for (int x = std::max(c - R, 0); x <= std::min(c + R, s.w - 1); ++x) v.push_back(p[y * s.w + x]);
    return v;
}

// Takes a copy, so sorting leaves the caller's window in order. An even count averages the two
// middle values and rounds halves up: {0, 1, 2, 9} gives (1 + 2 + 1) >> 1 = 2.
int32_t ref_median(Plane v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2] + 1) >> 1;
}

int64_t sum_of(const Plane& v)
{
    int64_t s = 0;
    for (int32_t e : v) s += e;
    return s;
}

Plane ref_ratios(const Plane& x, const Plane& g)
{
    Plane r(x.size());
    for (size_t i = 0; i < x.size(); ++i) r[i] = ref_ratio(x[i], g[i]);
    return r;
}

// With a 3 x 3 window these grids produce counts of 1, 2, 3, 4, 6 and 9; the one-column grid
// supplies 2 at its ends and 3 between them.
constexpr Grid kMedianGrids[] = {{17, 17}, {40, 30}, {5, 3}, {3, 4}, {2, 2}, {1, 5}, {1, 1}};
// Chosen for the 5 x 5 window. In the 3 x 2 grid it overhangs so far that each cell sees the same
// 6 values.
constexpr Grid kMeanGrids[] = {{17, 17}, {40, 30}, {8, 5}, {10, 5}, {13, 7}, {9, 6}, {21, 9}, {4, 4}, {3, 2}, {1, 1}};

}  // namespace

TEST(GainRatio, RatioRoundsHalfOfGUp)
{
    // For 1/3 the ratio is (1024 + 2) / 3 = 342, and going back gives (3 * 342 + 512) >> 10 = 1.
    // For -3/2 the division truncates, -3071 / 2 = -1535, but the shift rounds down, so (-3070 +
    // 512) >> 10 = -3. G = 0 gives 0 for both.
    struct Row { int32_t x, g, ratio, out; };
    // 1x1 grid: the window is the cell itself, so the output is G * ratio.
    constexpr Row kRows[] = {
        {1, 3, 342, 1}, {3, 2, 1536, 3}, {12345, 0, 0, 0}, {8192, 8192, 1024, 8192},
        {-3, 2, -1535, -3}, {4096, 8192, 512, 4096},
    };
    for (const Row& r : kRows) {
        int32_t rx = -1, ry = -1, x = r.x, y = r.x;
        // x and y are input and output at once, so the mean filter below needs fresh copies; rx
        // and ry receive the ratios.
        cns_gain_median_filter(&rx, &r.g, &ry, &x, &y, 1, 1);
        EXPECT_EQ(rx, r.ratio) << r.x << "/" << r.g;
        EXPECT_EQ(ry, r.ratio) << r.x << "/" << r.g;
        EXPECT_EQ(x, r.out) << r.x << "/" << r.g;
        int32_t mx = r.x, my = r.x;
        cns_gain_mean_filter(&rx, &r.g, &ry, &mx, &my, 1, 1);
        EXPECT_EQ(rx, r.ratio);
        EXPECT_EQ(mx, r.out);
    }
}

TEST(GainRatio, GetMedianMatchesSorting)
{
    std::mt19937 rng(11);
    // Eleven possible values make repeats common, and negative ones test the rounding of the even
    // counts.
    std::uniform_int_distribution<int> val(-5, 5);
    for (int n : {9, 6, 4}) {
        for (int t = 0; t < 3000; ++t) {
            int v[9];
            for (int i = 0; i < n; ++i) v[i] = val(rng);
            int out = 1000;
            getMedian(v, &out, n);
            ASSERT_EQ(out, ref_median(Plane(v, v + n))) << "n=" << n << " trial " << t;
        }
    }
    const int six[6] = {7, 1, 5, 2, 6, 3};
    const int four[4] = {9, 0, 2, 1};
    int out = 0;
    getMedian(six, &out, 6);
    EXPECT_EQ(out, 4);
    getMedian(four, &out, 4);
    EXPECT_EQ(out, 2);
    for (int n : {0, 1, 3, 5, 8}) {
        // A count that isn't handled must leave out alone. Counts 1 and 3 do occur in clipped
        // windows, so a filter can't rely on getMedian for those.
        out = 1000;
        getMedian(six, &out, n);
        EXPECT_EQ(out, 1000) << "n=" << n;
    }
    const int tri[3] = {4, -2, 9};
    EXPECT_EQ(getMaxValue(tri), 9);
    EXPECT_EQ(getMinValue(tri), -2);
    EXPECT_EQ(getMedValue(tri), 4);
}

TEST(GainRatio, MedianFilterAgainstBruteForce)
{
    for (Grid s : kMedianGrids) {
        Gains in = random_gains(s, 21 + s.w);
        // Built from in, which stays intact, because the filter overwrites x and y.
        const Plane rx_want = ref_ratios(in.x, in.g), ry_want = ref_ratios(in.y, in.g);
        Plane rx(in.x.size()), ry(in.x.size()), x = in.x, y = in.y;
        cns_gain_median_filter(rx.data(), in.g.data(), ry.data(), x.data(), y.data(), s.w, s.h);
        EXPECT_EQ(rx, rx_want) << label(s);
        EXPECT_EQ(ry, ry_want) << label(s);
        for (int r = 0; r < s.h; ++r) {
            for (int c = 0; c < s.w; ++c) {
                const int i = r * s.w + c;
                const int32_t g = in.g[i];
                // The window reads unfiltered ratios, so a result already written must not feed
                // the next cell. A neighbour with G = 0 still takes part, as ratio 0.
                EXPECT_EQ(x[i], (g * ref_median(window(rx_want, s, r, c, 1)) + 512) >> 10) << label(s) << " " << r << "," << c;
                EXPECT_EQ(y[i], (g * ref_median(window(ry_want, s, r, c, 1)) + 512) >> 10) << label(s) << " " << r << "," << c;
            }
        }
    }
}

TEST(GainRatio, MeanFilterAgainstBruteForce)
{
    for (Grid s : kMeanGrids) {
        Gains in = random_gains(s, 31 + s.w);
        const Plane rx_want = ref_ratios(in.x, in.g), ry_want = ref_ratios(in.y, in.g);
        Plane rx(in.x.size()), ry(in.x.size()), x = in.x, y = in.y;
        cns_gain_mean_filter(rx.data(), in.g.data(), ry.data(), x.data(), y.data(), s.w, s.h);
        EXPECT_EQ(rx, rx_want) << label(s);
        EXPECT_EQ(ry, ry_want) << label(s);
        for (int r = 0; r < s.h; ++r) {
            for (int c = 0; c < s.w; ++c) {
                const int i = r * s.w + c;
                const Plane wx = window(rx_want, s, r, c, 2), wy = window(ry_want, s, r, c, 2);
                const int64_t n = static_cast<int64_t>(wx.size());
                // The mean is truncated before it is multiplied by G, and merging the two steps
                // would change results: a sum of 10 over 4 cells with G = 1024 gives 2, while one
                // combined rounding would give 3.
                EXPECT_EQ(x[i], (in.g[i] * (sum_of(wx) / n) + 512) >> 10) << label(s) << " " << r << "," << c;
                EXPECT_EQ(y[i], (in.g[i] * (sum_of(wy) / n) + 512) >> 10) << label(s) << " " << r << "," << c;
            }
        }
    }
}

// Ratio plane of ones (G = X = 1024 gives 1024) except one marked cell: the
// output at the marked cell reveals the divisor used there.
TEST(GainRatio, MeanFilterDivisorsAtTheBorder)
{
    struct Row { int r, c, count; };
    // The count is rows in reach times columns in reach: cell (0, 1) reaches 3 rows and 4 columns,
    // so 12.
    constexpr Row kRows[] = {{0, 0, 9}, {0, 1, 12}, {1, 1, 16}, {0, 2, 15}, {2, 2, 25}, {1, 0, 12}, {6, 9, 9}, {5, 8, 16}};
    const Grid s{10, 7};
    for (const Row& row : kRows) {
        Plane g(70, 1024), x(70, 0), y(70, 0), rx(70), ry(70);
        x[row.r * 10 + row.c] = 1024 * 1000;  // ratio 1,024,000 at this cell only
        y = x;
        cns_gain_mean_filter(rx.data(), g.data(), ry.data(), x.data(), y.data(), s.w, s.h);
        // The marked cell is the only nonzero ratio in its window and G = 1024 cancels the shift,
        // so the output is the truncated mean itself, 113777 at a corner.
        EXPECT_EQ(x[row.r * 10 + row.c], 1024000 / row.count) << row.r << "," << row.c;
    }
}

TEST(GainRatio, AverageFilterAgainstBruteForce)
{
    for (Grid s : kMedianGrids) {
        Gains in = random_gains(s, 41 + s.w);
        const Plane rx = ref_ratios(in.x, in.g), ry = ref_ratios(in.y, in.g);
        // One extra element holds a pattern that shows a write past the grid.
        Plane xo(in.x.size() + 1, 0x5A5A5A5A), yo(in.x.size() + 1, 0x5A5A5A5A);
        cns_gain_average_filter(in.x.data(), in.g.data(), in.y.data(), xo.data(), yo.data(), s.w, s.h);
        EXPECT_EQ(xo.back(), 0x5A5A5A5A);
        for (int r = 0; r < s.h; ++r) {
            for (int c = 0; c < s.w; ++c) {
                const int i = r * s.w + c;
                const Plane wx = window(rx, s, r, c, 1), wy = window(ry, s, r, c, 1);
                const int64_t n = static_cast<int64_t>(wx.size());
                // This filter has separate output planes, so in can be passed directly. Dividing
                // by 1024 matches the other filters' shift because G and the ratios aren't
                // negative here.
                EXPECT_EQ(xo[i], (in.g[i] * (sum_of(wx) / n) + 512) / 1024) << label(s) << " " << r << "," << c;
                EXPECT_EQ(yo[i], (in.g[i] * (sum_of(wy) / n) + 512) / 1024) << label(s) << " " << r << "," << c;
            }
        }
    }
}

TEST(GainRatio, AverageFilterCountsZeroGreenInDivisor)
{
    // Corner cell with ratio 1.0; its three neighbours have G = 0.
    Plane g = {4096, 0, 4096, 0, 0, 4096, 4096, 4096, 4096};
    Plane x(9, 4096), y(9, 2048), xo(9), yo(9);
    cns_gain_average_filter(x.data(), g.data(), y.data(), xo.data(), yo.data(), 3, 3);
    EXPECT_EQ(xo[0], 1024);  // 4096 * (1024 / 4) / 1024
    EXPECT_EQ(yo[0], 512);
    EXPECT_EQ(xo[1], 0);     // G = 0 gives 0
}

TEST(GainRatio, DiffFiltersAgainstBruteForce)
{
    std::mt19937 rng(51);
    std::uniform_int_distribution<int32_t> val(-3000000, 3000000);
    // The mean is compared on non-negative planes, where truncating and rounding down agree; the
    // median also gets negative values.
    std::uniform_int_distribution<int32_t> pos(0, 3000000);
    for (Grid s : kMedianGrids) {
        const size_t n = static_cast<size_t>(s.w) * s.h;
        Plane a(n), b(n), pa(n), pb(n);
        for (size_t i = 0; i < n; ++i) { a[i] = val(rng); b[i] = val(rng); pa[i] = pos(rng); pb[i] = pos(rng); }
        Plane oa(n), ob(n), ma(n), mb(n);
        cns_diff_gain_median_filter(a.data(), b.data(), oa.data(), ob.data(), s.w, s.h);
        cns_diff_gain_mean_filter(pa.data(), pb.data(), ma.data(), mb.data(), s.w, s.h);
        for (int r = 0; r < s.h; ++r) {
            for (int c = 0; c < s.w; ++c) {
                const int i = r * s.w + c;
                EXPECT_EQ(oa[i], ref_median(window(a, s, r, c, 1))) << label(s) << " " << r << "," << c;
                EXPECT_EQ(ob[i], ref_median(window(b, s, r, c, 1))) << label(s) << " " << r << "," << c;
                const Plane wa = window(pa, s, r, c, 1), wb = window(pb, s, r, c, 1);
                EXPECT_EQ(ma[i], sum_of(wa) / static_cast<int64_t>(wa.size())) << label(s);
                EXPECT_EQ(mb[i], sum_of(wb) / static_cast<int64_t>(wb.size())) << label(s);
            }
        }
    }
}
