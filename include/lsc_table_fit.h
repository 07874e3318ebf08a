// Gain table -> LSC coefficient table fits and the coefficient packer.
//
// Inputs are Q13 gains (8192 = 1.0), the unpacked coefficient array is
// int32 [channel 0..3][block][12] holding 20-bit sign-magnitude fields, and
// the coefficient table is the hardware format of lsc_table.h.
//
// Channel list of a fit (mode): 1 fits channels 0, 1, 2, 3; any other mode
// fits channels 0 and 3 only. Channels outside the list keep what the caller
// had in the coefficient array and in the table.
#pragma once

#include <cstdint>

#include "lsc_table.h"

// Results of the fits.
constexpr int LSC_FIT_OK = 2;          // every coefficient fits its field
constexpr int LSC_FIT_OVERFLOW = 7;    // clamped (spline) or refused (poly) entries; table still packed
constexpr int LSC_FIT_BAD_GEOMETRY = 3; // geometry outside the fit's limits; nothing written

// Grid points per axis accepted by the spline fit (local 129-entry buffers).
constexpr int LSC_SPLINE_MIN_POINTS = 2;
constexpr int LSC_SPLINE_MAX_POINTS = 129;

// Symmetric rounding shift: sign(v) * ((|v| + 2^(n-1)) >> n), n in 1..31.
int right_shift(int v, unsigned int n);

// ---- Natural cubic spline fit -------------------------------------------

// Packed gain table in (cols x rows points: the dense counts when
// grid_num_max_x >= 1 and grid_num_max_y != 0, else grid_x x grid_y).
// Writes cindex/rindex, unpacks into spline->gain, fits and packs.
// Returns LSC_FIT_OK, LSC_FIT_OVERFLOW (clamped coefficients, table packed)
// or LSC_FIT_BAD_GEOMETRY (grid_x or grid_y outside 2..129, nothing written).
int FixedPoint_shadingSplineFromGainData(LSC_PARAM_T* p, unsigned int* packed, unsigned int* table, int* coef,
                                         void* spline, int mode);
// As above from an unpacked gain table of grid_x x grid_y points.
int FixedPoint_shadingSplineFromGainData_unpacked(LSC_PARAM_T* p, unsigned int* planes, unsigned int* table,
                                                  int* coef, void* spline, int mode);

// Column and row abscissae of the grid points, per-channel pixels.
void init_cindex_rindex(LSC_PARAM_T* p, int* cindex, int* rindex);
// Packed gain table -> four planes (plane stride cols * rows as above).
void unpack_cali_gain(LSC_PARAM_T* p, unsigned int* packed, int* planes);
// Fits the channels of the mode's list from s->gain (plane stride
// grid_x * grid_y) into the unpacked coefficient array. Returns LSC_FIT_OK,
// LSC_FIT_OVERFLOW or LSC_FIT_BAD_GEOMETRY.
int compute_spline(LSC_PARAM_T* p, int* coef, SPLINE_STRUCT* s, int mode);
// Natural cubic spline second derivatives in Q12 of n points (n <= 129;
// larger n writes nothing). The end slopes are not read.
void spline(int* x, int* y, int n, int yp1, int ypn, int* y2);
// Single-precision form of the same spline (not used by the fits).
void spline(int* x, int* y, int n, float yp1, float ypn, float* y2);

// Row splines of a rows x cols plane (y2 row r from plane row r).
void spln2h(int* x, int* plane, int rows, int cols, int* y2);
void spln2h(int* x, int* plane, int rows, int cols, float* y2);
// Column splines of a rows x cols plane (rows <= 129).
void spln2v(int* x, int* plane, int rows, int cols, int* y2);
void spln2v(int* x, int* plane, int rows, int cols, float* y2);
// x curvature terms (Q21) from Q12 row second derivatives: right[] holds the
// term of each point for the block to its right, left[] the term of the
// right corner of each block column.
void compute_fx2(int* d2, int* cindex, int* right, int* left, int gx, int gy);
void compute_fx2(float* d2, int* cindex, int* right, int* left, int gx, int gy);
// y curvature terms from column second derivatives (down: block below the
// point; up: bottom corner of each block row).
void compute_fy2(int* d2, int* rindex, int* down, int* up, int gx, int gy);
void compute_fy2(float* d2, int* rindex, int* down, int* up, int gx, int gy);

// Packs the channels of the mode's list of the unpacked coefficient array
// into the coefficient table: per channel four word pairs, each pair
// e0 | e1 << 20 | e2 << 40 of three 20-bit fields.
void pack_lsc_coef(LSC_PARAM_T* p, int* coef, unsigned int* table, int mode);
