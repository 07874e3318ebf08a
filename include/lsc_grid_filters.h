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
