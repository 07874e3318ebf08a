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
// or LSC_FIT_BAD_GEOMETRY (grid_x or grid_y outside 2..129, or dense counts
// set and different from the grid; nothing written).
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

// ---- Least-squares polynomial block fit -----------------------------------
// Dense gain grid: four Q13 planes of grid_num_max_x x grid_num_max_y
// points. Each block and channel fits its twelve monomials to the dense
// samples of the block (plus blk_ext beyond each side, clipped at the image
// edge and to the first and last block's point count of the axis), refitting
// with 10, 6, 3 and 1 terms when a coefficient leaves the 20-bit field.
//
// Results: LSC_FIT_OK; LSC_FIT_OVERFLOW when some block and channel failed
// all five attempts (logged, entry left as it was, table still packed);
// LSC_FIT_BAD_GEOMETRY (nothing written) when a dense axis has fewer than 2
// points, a block size is not positive, a block would hold more than 12
// samples per axis, or (corner path) the table grid is not 17 x 17 or a
// packed dense grid exceeds 4096 points. A table grid below 2 points on an
// axis fits nothing and gives LSC_FIT_OK.
//
// corner_replace 0 fits every block; otherwise the corner path: a spline fit
// of the dense planes rescaled to 17 x 17, with the polynomial coefficients
// merged over its corner blocks (every block when corner_replace < 0).
int FixedPoint_shadingPolyFromGainData_unpacked(LSC_PARAM_T* p, unsigned int* dense, unsigned int* table, int* coef,
                                                void* spline, int mode);
int FixedPoint_shadingPolyFromGainData(LSC_PARAM_T* p, unsigned int* packed, unsigned int* table, int* coef,
                                       void* spline, int mode);
// Fits every block and channel from s->gain into the unpacked coefficient
// array (sign-encoded). The last argument is not read.
int compute_poly(LSC_PARAM_T* p, int* coef, SPLINE_STRUCT* s, int unused);
// Same rules with double-precision sample coordinates and integer normal
// equations (Q10 symmetric solver).
int compute_poly_double(LSC_PARAM_T* p, int* coef, SPLINE_STRUCT* s, int unused);
// Copies all four channels of the selected blocks (corner_replace < 1: all;
// else the corner-block test) from src to dst.
void merge_lsc_coef(LSC_PARAM_T* p, int* dst, int* src);
