// Grid filters of the CNS stage: gain-ratio filters, the self-guided filter
// and the gradient magnitude.
//
// Planes are row-major int32 (or float) arrays of width x height cells owned
// by the caller; cell (r, c) is element r * width + c. A clipped window of
// radius R around (r, c) spans rows max(r - R, 0) .. min(r + R, height - 1)
// and columns max(c - R, 0) .. min(c + R, width - 1); its count is rows times
// columns. Nothing is written for a width or height of 0 or less.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

// ---- Gain-ratio filters ---------------------------------------------------
//
// Q10 ratio of a colour gain X over the green gain G, signed 32-bit:
//   ratio = (((G + 1) >> 1) + (X << 10)) / G, truncated; 0 when G is 0
// so for odd G the rounding leans upward (X = 1, G = 3 gives 342).
// Back to a gain, f being the filtered ratio:
//   median, mean : X = (G * f + 512) >> 10   (arithmetic shift, ties up)
//   average      : X = (G * f + 512) / 1024  (truncated toward zero)
// 32-bit products and sums wrap; a cell whose G is 0 comes out as 0.

// Largest, smallest and middle of three values.
int getMaxValue(const int* v);
int getMinValue(const int* v);
int getMedValue(const int* v);

// Median of n = 9, 6 or 4 values, written through out; for any other n
// nothing is written. Even counts give (a + b + 1) >> 1 of the middle pair.
void getMedian(const int* v, int* out, int n);

// 3x3 clipped median of the Q10 ratios. ratio_x and ratio_y receive the
// unfiltered ratios X/G and Y/G; X and Y are then overwritten with G times
// the medians (9, 6 or 4 values; fewer on grids below 3 cells across).
void cns_gain_median_filter(int* ratio_x, const int* G, int* ratio_y, int* X, int* Y,
                            int width, int height);

// 5x5 clipped mean of the Q10 ratios: ratio_x and ratio_y receive the
// unfiltered ratios; X and Y are then overwritten with G times the means.
//   sum  : int32 over the window (wraps)
//   mean : float(sum) * float(1.0 / count), truncated toward zero; equals
//          sum / count for non-negative sums below 3,000,000
// Runs as strips of four columns (below) when height >= 5 and width >= 8
// (>= 10 unless width is a multiple of 4); smaller grids use the same
// clipped windows cell by cell.
void cns_gain_mean_filter(int* ratio_x, const int* G, int* ratio_y, int* X, int* Y,
                          int width, int height);

// Strips of cns_gain_mean_filter: the five plane pointers advanced to the
// strip's first column, then the plane's width and height. The ratio planes
// must already hold the ratios. mean_filter_left covers columns 0..3,
// mean_filter_right the last four columns; mean_filter_Mid covers `strips`
// consecutive strips of four columns at least two columns from either border.
void mean_filter_left(int* ratio_x, const int* G, int* ratio_y, int* X, int* Y,
                      int width, int height);
void mean_filter_Mid(int* ratio_x, const int* G, int* ratio_y, int* X, int* Y,
                     int width, int height, int strips);
void mean_filter_right(int* ratio_x, const int* G, int* ratio_y, int* X, int* Y,
                       int width, int height);

// 3x3 clipped mean of the Q10 ratios into separate planes X_out, Y_out:
// each member's ratio is formed on the spot (0 where its G is 0), summed as
// uint32 and divided by the window count as uint32, so members with G = 0
// count in the divisor although they add nothing.
void cns_gain_average_filter(const int* X, const int* G, const int* Y, int* X_out, int* Y_out,
                             int width, int height);

// 3x3 clipped median of two planes into two other planes: the window's values
// sorted by signed comparison; an even count n gives
// (v[n/2 - 1] + v[n/2] + 1) >> 1.
void cns_diff_gain_median_filter(const int* in1, const int* in2, int* out1, int* out2,
                                 int width, int height);

// 3x3 clipped mean of two planes into two other planes: uint32 sum over the
// window divided by the count as uint32.
void cns_diff_gain_mean_filter(const int* in1, const int* in2, int* out1, int* out2,
                               int width, int height);

// ---- Self-guided filter ---------------------------------------------------
//
// Guided filter with the plane as its own guide: local models q = a * I + b
// over clipped box windows of (2 rx + 1) x (2 ry + 1) cells, box means from
// single-precision summed-area tables. Every per-cell product and sum is
// rounded to float on its own (b alone is formed in double). Radii below 0
// are taken as 0 (the window is the cell itself).

// One job of self_guided_filter, passed by value; every plane is
// width x height floats owned by the caller.
struct GF_PARAM_T {
    int32_t width;
    int32_t height;
    int32_t radius_x;  // window reaches this many cells left and right
    int32_t radius_y;  // and this many up and down
    float* input;      // plane I to filter, also the guide
    float* epsilon;    // per-cell regularisation
    float* output;     // result q
    float* mean;       // box mean of I
    float* mean_sq;    // box mean of I * I
    float* variance;   // per-cell variance
    float* a;
    float* b;
    float* mean_a;     // box mean of a
    float* mean_b;     // box mean of b
    float* work1;      // summed-area table
    float* work2;      // second summed-area table
};
static_assert(std::is_standard_layout_v<GF_PARAM_T>);
static_assert(std::is_trivially_copyable_v<GF_PARAM_T>);
static_assert(offsetof(GF_PARAM_T, input) == 16);
static_assert(offsetof(GF_PARAM_T, work2) == 16 + 11 * sizeof(float*));

// Box mean of src: work receives the summed-area table, mean the sum over
// each clipped window divided by the window's cell count.
void calculate_mean(const float* src, int rx, int ry, int width, int height, float* work, float* mean);

// Box means of src and of src * src (squared in float) with the same windows.
void calculate_mean_corr(const float* src, int rx, int ry, int width, int height,
                         float* work, float* work_sq, float* mean, float* mean_sq);

// Per cell: variance = max(mean_sq - mean * mean, 0); a = variance /
// (eps + variance) when eps > 0, else 1; b = (1 - a) * mean in double,
// stored as float.
void calculate_a_b(const float* mean, const float* mean_sq, const float* eps, int width, int height,
                   float* variance, float* a, float* b);

// Per cell: q = mean_b + mean_a * I.
void calculate_q(const float* mean_a, const float* mean_b, const float* input, int width, int height,
                 float* out);

// Runs the whole filter: box means of I and I * I, then a and b, their box
// means, then q. Computes nothing for a width or height below 1.
void self_guided_filter(GF_PARAM_T job);

// ---- Gradient magnitude ---------------------------------------------------
//
// Integer gradient magnitude of a grid of up to 40 x 30 values. The kernels
// (Q7, selected by mode compared as unsigned: 0, 1, 2, any other value the
// widest) smooth along one axis and differentiate along the other; the grid
// is padded by repeating its border values hpad columns left and right and
// vpad rows above and below, and reads beyond a short pad repeat the border
// too. Per cell, with 32-bit wrapping sums:
//   vertical   : smoothed = (sum + 64) >> 7; derivative d rounded
//                symmetrically to Q0 (ties away from zero)
//   horizontal : gx = derivative of the smoothed plane, gy = smoothing of the
//                vertical derivative, both unrounded
//   out        : ax = (|gx| + 64) >> 7, ay likewise; (ax + ay + max) >> 1
// The working planes are fixed local arrays: nothing is written when a pad
// is negative, or width x (height + 2 vpad) exceeds 1520, width x height
// exceeds 1200 or (width + 2 hpad) x height exceeds 1440.
void gradient_magnitude(const int* src, int hpad, int vpad, int width, int height, int mode, int* out);
