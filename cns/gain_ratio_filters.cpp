// Gain-ratio filters of the CNS stage: median, mean and average of the Q10
// colour ratios, the two filters of ratio planes, and the order statistics
// of small windows.
#include "lsc_grid_filters.h"

#include <algorithm>
#include <functional>

#include "lsc_common.h"

namespace {

using lsc::wrap32;

// Clipped window of radius R around (r, c).
struct Window {
    // Both ends are inclusive, hence the + 1 in count().
    int r0, r1, c0, c1;
    int count() const { return (r1 - r0 + 1) * (c1 - c0 + 1); }
};

// On a grid of at least 2 x 2, radius 1 gives 4 cells in a corner, 6 along an edge and 9 inside.
// Callers divide by the real count instead of padding the border.
Window clip_window(int r, int c, int R, int width, int height)
{
    return Window{std::max(r - R, 0), std::min(r + R, height - 1),
                  std::max(c - R, 0), std::min(c + R, width - 1)};
}

// Q10 ratio X/G: (((G + 1) >> 1) + (X << 10)) / G in wrapping 32-bit
// arithmetic, truncated; 0 when G is 0.
int32_t ratio_q10(int32_t x, int32_t g)
{
    if (g == 0) return 0;
    // Half of G is added so that the truncating division rounds a positive ratio to nearest. X =
    // 600 and G = 400 give (200 + 614400) / 400 = 1536, which is 1.5 in Q10.
    const int32_t half = wrap32(static_cast<uint32_t>(g) + 1u) >> 1;
    // The sum is formed unsigned because signed overflow is undefined; X << 10 leaves the signed
    // range once X reaches 2097152.
    const int32_t num = wrap32(static_cast<uint32_t>(half) + (static_cast<uint32_t>(x) << 10));
    return lsc::div32(num, g);
}

// (G * f + 512) >> 10, wrapping 32-bit, arithmetic shift.
int32_t gain_shift(int32_t g, int32_t f) { return lsc::add32(lsc::mul32(g, f), 512) >> 10; }

// (G * f + 512) / 1024, wrapping 32-bit, truncated toward zero.
int32_t gain_div(int32_t g, int32_t f) { return lsc::add32(lsc::mul32(g, f), 512) / 1024; }

// (a + b + 1) >> 1 of two middle values.
int32_t mid_pair(int32_t a, int32_t b)
{
    // Adding in 64 bits avoids overflow of a + b. Halves round up: 5 and 8 give 7, and -3 and -2
    // give -2.
    return static_cast<int32_t>((static_cast<int64_t>(a) + b + 1) >> 1);
}

// Median of n >= 1 values, sorted in descending order (v is reordered).
int32_t sorted_median(int32_t* v, int n)
{
    std::sort(v, v + n, std::greater<int32_t>());
    // Nine values return v[4]; six average v[2] and v[3].
    if (n & 1) return v[n / 2];
    return mid_pair(v[n / 2 - 1], v[n / 2]);
}

// Gathers the clipped 3x3 window of a plane into v; returns the count.
int gather3x3(const int32_t* plane, int r, int c, int width, int height, int32_t* v)
{
    // v must have room for nine values. The count depends only on the position and grid size, so
    // it is the same for two planes at one cell.
    const Window w = clip_window(r, c, 1, width, height);
    int n = 0;
    for (int y = w.r0; y <= w.r1; ++y)
        for (int x = w.c0; x <= w.c1; ++x) v[n++] = plane[static_cast<ptrdiff_t>(y) * width + x];
    return n;
}

// Unsigned 32-bit sum of the clipped 3x3 window divided by its count.
int32_t window_mean_u32(const int32_t* plane, int r, int c, int width, int height)
{
    const Window w = clip_window(r, c, 1, width, height);
    uint32_t sum = 0;
    for (int y = w.r0; y <= w.r1; ++y)
        for (int x = w.c0; x <= w.c1; ++x) sum += static_cast<uint32_t>(plane[static_cast<ptrdiff_t>(y) * width + x]);
    // The quotient is truncated, so a sum of 26 over 9 cells gives 2. It is an ordinary mean as
    // long as the values are non-negative and their sum fits in 32 bits.
    return wrap32(sum / static_cast<uint32_t>(w.count()));
}

bool grid_ok(int width, int height) { return width > 0 && height > 0; }

void fill_ratios(int32_t* ratio_x, const int32_t* g, int32_t* ratio_y, const int32_t* x, const int32_t* y,
                 int width, int height)
{
    // The whole plane is converted before filtering starts. The filters then overwrite X and Y in
    // place while still reading unfiltered ratios of neighbouring cells.
    const ptrdiff_t n = static_cast<ptrdiff_t>(width) * height;
    for (ptrdiff_t i = 0; i < n; ++i) {
        ratio_x[i] = ratio_q10(x[i], g[i]);
        ratio_y[i] = ratio_q10(y[i], g[i]);
    }
}

// 5x5 mean of the ratio planes for columns c_begin .. c_end - 1, relative to
// the plane pointers, with the window's columns clipped to c_lo .. c_hi and
// its rows to the plane.
void mean5x5_columns(const int32_t* ratio_x, const int32_t* g, const int32_t* ratio_y, int32_t* x, int32_t* y,
                     int width, int height, int c_begin, int c_end, int c_lo, int c_hi)
{
    for (int r = 0; r < height; ++r) {
        const int r0 = std::max(r - 2, 0), r1 = std::min(r + 2, height - 1);
        for (int c = c_begin; c < c_end; ++c) {
            // Columns count from the shifted plane pointers, so c_lo may be negative: it then
            // names real cells to the left of the block.
            const int c0 = std::max(c - 2, c_lo), c1 = std::min(c + 2, c_hi);
            uint32_t sx = 0, sy = 0;
            for (int yy = r0; yy <= r1; ++yy) {
                const ptrdiff_t row = static_cast<ptrdiff_t>(yy) * width;
                for (int xx = c0; xx <= c1; ++xx) {
                    sx += static_cast<uint32_t>(ratio_x[row + xx]);
                    sy += static_cast<uint32_t>(ratio_y[row + xx]);
                }
            }
            const int count = (r1 - r0 + 1) * (c1 - c0 + 1);
            // One reciprocal serves both planes. Multiplying by it in float can differ slightly
            // from an integer division, so replacing it may change results.
            const float recip = static_cast<float>(1.0 / count);
            const ptrdiff_t i = static_cast<ptrdiff_t>(r) * width + c;
            // Only the gain planes are written, so blocks can be processed in any order and
            // overlapping blocks store the same values again.
            x[i] = gain_shift(g[i], lsc_sat_i32(static_cast<float>(wrap32(sx)) * recip));
            y[i] = gain_shift(g[i], lsc_sat_i32(static_cast<float>(wrap32(sy)) * recip));
        }
    }
}

}  // namespace

int getMaxValue(const int* v) { return std::max(std::max(v[0], v[1]), v[2]); }

int getMinValue(const int* v) { return std::min(std::min(v[0], v[1]), v[2]); }

int getMedValue(const int* v)
{
    // Takes the larger of the low value and the capped third. For 7, 3, 5 that is max(3, min(7,
    // 5)) = 5.
    return std::max(std::min(v[0], v[1]), std::min(std::max(v[0], v[1]), v[2]));
}

void getMedian(const int* v, int* out, int n)
{
    // Handles 9, 6 and 4 values, the window sizes of a 3x3 filter on a grid of at least 2 x 2; for
    // another n nothing is written to out.
    if (n == 9) {
        const int maxes[3] = {getMaxValue(v), getMaxValue(v + 3), getMaxValue(v + 6)};
        const int mins[3] = {getMinValue(v), getMinValue(v + 3), getMinValue(v + 6)};
        const int meds[3] = {getMedValue(v), getMedValue(v + 3), getMedValue(v + 6)};
        // The median of nine is the median of the smallest maximum, the largest minimum and the
        // middle median. Triples 1 2 3, 4 5 6 and 7 8 9 give 3, 7 and 5, hence 5.
        const int m[3] = {getMinValue(maxes), getMaxValue(mins), getMedValue(meds)};
        *out = getMedValue(m);
    } else if (n == 6) {
        const int min0 = getMinValue(v), min1 = getMinValue(v + 3);
        const int med0 = getMedValue(v), med1 = getMedValue(v + 3);
        const int max0 = getMaxValue(v), max1 = getMaxValue(v + 3);
        // The two middle values of six come from two triples without a full sort. Their order may
        // be swapped: 1 2 3 and 4 5 6 give lower = 4 and upper = 3, but mid_pair returns 4 either
        // way.
        const int lower = std::max(std::max(min0, min1), std::min(med0, med1));
        const int upper = std::min(std::max(med0, med1), std::min(max0, max1));
        *out = mid_pair(lower, upper);
    } else if (n == 4) {
        // The larger of the pair minima and the smaller of the pair maxima leave out the overall
        // smallest and largest value. Pairs 1 2 and 3 4 give 3 and 2, rounded up to 3.
        const int lower = std::max(std::min(v[0], v[1]), std::min(v[2], v[3]));
        const int upper = std::min(std::max(v[0], v[1]), std::max(v[2], v[3]));
        *out = mid_pair(lower, upper);
    }
}

void cns_gain_median_filter(int* ratio_x, const int* G, int* ratio_y, int* X, int* Y, int width, int height)
{
    if (!grid_ok(width, height)) return;
    // The ratio planes are scratch supplied by the caller, each of width * height cells, and hold
    // the unfiltered ratios on return.
    fill_ratios(ratio_x, G, ratio_y, X, Y, width, height);
    int32_t v[9];
    for (int r = 0; r < height; ++r) {
        for (int c = 0; c < width; ++c) {
            const ptrdiff_t i = static_cast<ptrdiff_t>(r) * width + c;
            const int n = gather3x3(ratio_x, r, c, width, height, v);
            X[i] = gain_shift(G[i], sorted_median(v, n));
            // Sorting has reordered v, so it is refilled from the other plane; n still holds
            // because the window is the same.
            gather3x3(ratio_y, r, c, width, height, v);
            Y[i] = gain_shift(G[i], sorted_median(v, n));
        }
    }
}

void mean_filter_left(int* ratio_x, const int* G, int* ratio_y, int* X, int* Y, int width, int height)
{
    // Handles the first four columns, or fewer on a narrower grid; their windows are cut at column
    // 0.
    mean5x5_columns(ratio_x, G, ratio_y, X, Y, width, height, 0, std::min(4, width), 0, width - 1);
}

void mean_filter_Mid(int* ratio_x, const int* G, int* ratio_y, int* X, int* Y, int width, int height, int strips)
{
    if (strips <= 0) return;
    const int cols = 4 * strips;
    // The limits are the furthest columns a window can reach, so nothing is clipped horizontally.
    // The caller must leave two valid columns on each side of the block.
    mean5x5_columns(ratio_x, G, ratio_y, X, Y, width, height, 0, cols, -2, cols + 1);
}

void mean_filter_right(int* ratio_x, const int* G, int* ratio_y, int* X, int* Y, int width, int height)
{
    // The pointers start at plane column width - 4, which makes -(width - 4) the first plane
    // column and 3 the last. The grid must be at least four columns wide.
    mean5x5_columns(ratio_x, G, ratio_y, X, Y, width, height, 0, 4, -(width - 4), 3);
}

void cns_gain_mean_filter(int* ratio_x, const int* G, int* ratio_y, int* X, int* Y, int width, int height)
{
    if (!grid_ok(width, height)) return;
    fill_ratios(ratio_x, G, ratio_y, X, Y, width, height);
    // A width that is not a multiple of 4 needs an extra block starting at column width - 8, whose
    // windows reach two columns further left. Width 9 would start at column 1 and read column -1,
    // so it takes the plain route; width 10 starts at 2 and just fits.
    const bool strips = height >= 5 && width >= 8 && (width % 4 == 0 || width >= 10);
    if (!strips) {
        mean5x5_columns(ratio_x, G, ratio_y, X, Y, width, height, 0, width, 0, width - 1);
        return;
    }
    mean_filter_left(ratio_x, G, ratio_y, X, Y, width, height);
    mean_filter_Mid(ratio_x + 4, G + 4, ratio_y + 4, X + 4, Y + 4, width, height, (width - 8) / 4);
    // Covers the columns left between the whole strips and the last four. For width 14 the strip
    // covers columns 4 to 7, this block 6 to 9 and the right part 10 to 13; columns 6 and 7 are
    // computed twice with equal results.
    if (width % 4 != 0) {
        const int c = width - 8;
        mean_filter_Mid(ratio_x + c, G + c, ratio_y + c, X + c, Y + c, width, height, 1);
    }
    const int c = width - 4;
    mean_filter_right(ratio_x + c, G + c, ratio_y + c, X + c, Y + c, width, height);
}

void cns_gain_average_filter(const int* X, const int* G, const int* Y, int* X_out, int* Y_out, int width, int height)
{
    if (!grid_ok(width, height)) return;
    for (int r = 0; r < height; ++r) {
        for (int c = 0; c < width; ++c) {
            const Window w = clip_window(r, c, 1, width, height);
            uint32_t sx = 0, sy = 0;
            for (int y = w.r0; y <= w.r1; ++y) {
                for (int x = w.c0; x <= w.c1; ++x) {
                    const ptrdiff_t j = static_cast<ptrdiff_t>(y) * width + x;
                    // Ratios are computed again for each window because this filter has no ratio
                    // planes. The outputs must therefore not overlap the inputs, or later windows
                    // would mix in filtered gains.
                    sx += static_cast<uint32_t>(ratio_q10(X[j], G[j]));
                    sy += static_cast<uint32_t>(ratio_q10(Y[j], G[j]));
                }
            }
            const uint32_t count = static_cast<uint32_t>(w.count());
            const ptrdiff_t i = static_cast<ptrdiff_t>(r) * width + c;
            // The mean is truncated before scaling. The division in gain_div truncates toward
            // zero, unlike the shift in the other two ratio filters: -1 / 1024 is 0, but -1 >> 10
            // is -1.
            X_out[i] = gain_div(G[i], wrap32(sx / count));
            Y_out[i] = gain_div(G[i], wrap32(sy / count));
        }
    }
}

void cns_diff_gain_median_filter(const int* in1, const int* in2, int* out1, int* out2, int width, int height)
{
    if (!grid_ok(width, height)) return;
    int32_t v[9];
    for (int r = 0; r < height; ++r) {
        for (int c = 0; c < width; ++c) {
            const ptrdiff_t i = static_cast<ptrdiff_t>(r) * width + c;
            // The gather is an argument, so v is filled before sorted_median starts. Both inputs
            // are still read after out1 is written, so neither output may share memory with either
            // input.
            out1[i] = sorted_median(v, gather3x3(in1, r, c, width, height, v));
            out2[i] = sorted_median(v, gather3x3(in2, r, c, width, height, v));
        }
    }
}

void cns_diff_gain_mean_filter(const int* in1, const int* in2, int* out1, int* out2, int width, int height)
{
    if (!grid_ok(width, height)) return;
    for (int r = 0; r < height; ++r) {
        for (int c = 0; c < width; ++c) {
            const ptrdiff_t i = static_cast<ptrdiff_t>(r) * width + c;
            // As with the median version, separate output planes are needed because the following
            // windows still read this cell.
            out1[i] = window_mean_u32(in1, r, c, width, height);
            out2[i] = window_mean_u32(in2, r, c, width, height);
        }
    }
}
