// Shared pieces of the least-squares block fits (double-inverse and
// integer-normal-equation forms) and the corner merge.
#pragma once

#include "lsc_table.h"

namespace lsc_poly {

// Block fit storage bounds.
constexpr int kMaxAxisSamples = 12;
constexpr int kMaxSamples = kMaxAxisSamples * kMaxAxisSamples;
constexpr int kMaxTerms = 12;

// Dense-grid split of one axis: G table points, M dense points.
struct AxisSplit {
    int G, M;
    int m, f, l;             // dense points of middle, first, last blocks
    int first, blk, last;    // pixel sizes of first, middle, last blocks
    int half;                // per-channel extent
    int ext;                 // extension, clipped to this axis
    int step_q12;            // dense spacing, Q12 pixels
};

// Kept samples of one block on one axis.
struct AxisSamples {
    int count;
    int dense[kMaxAxisSamples];  // dense indices
    double t[kMaxAxisSamples];   // block-local coordinates (1.0 = block size)
};

// Reads and validates the geometry of the fits. Returns false (with an error
// line naming `who`) when a split would divide by zero, a block would hold
// more than 12 samples per axis or a sample would fall outside the grid.
bool make_splits(const LSC_PARAM_T* p, AxisSplit* x, AxisSplit* y, const char* who);

int points_of(const AxisSplit& a, int k);
int base_of(const AxisSplit& a, int k);
int start_of(const AxisSplit& a, int k);
int size_of(const AxisSplit& a, int k);

// Dense indices of the kept samples of block k (coordinates not set).
void sample_indices(const AxisSplit& a, int k, AxisSamples* s);

// Block-local coordinates of the compute_poly fit: the dense position
// floored to a whole pixel (Q12), over the block size; the last sample of
// the last block is 1.0.
void sample_coords_q12(const AxisSplit& a, int k, AxisSamples* s);

// Double-precision coordinates of the kept samples of block kb[0] of kb[1]
// blocks on one axis. split: {f, m, l, ext, step (pixels)}, truncated to ints
// where they count points; sizes: {First, Blk, Last} pixels. Writes the
// coordinates in order of the sample offset and their count.
void compute_sample_coord(const int* kb, const double* split, const int* sizes, double* out, int* count);

// Single-precision corner-block test of block column i, row j.
bool corner_block(const LSC_PARAM_T* p, int i, int j);

// Least-squares solve of one attempt: design matrix A (N x K, row-major),
// sample values v; writes K coefficients (gain units). Returns false when
// the solve cannot give coefficients.
using SolveFn = bool (*)(const double* A, const double* v, int N, int K, double* coef);
// Fills the coordinates of an AxisSamples whose indices are set.
using CoordFn = void (*)(const AxisSplit& a, int k, AxisSamples* s);

// The block loop shared by both fits: gather, refit schedule, Q15
// conversion, acceptance, logging and the final sign pass.
int fit_blocks(LSC_PARAM_T* p, int* coef, SPLINE_STRUCT* s, const AxisSplit& ax, const AxisSplit& ay,
               CoordFn coord, SolveFn solve);

}  // namespace lsc_poly

namespace lsc_poly {

// c (rows x cols) = a (rows x inner) * b (inner x cols), row-major, sums in
// increasing inner index.
void matrix_multiply(const double* a, const double* b, double* c, int rows, int cols, int inner);
// out = in^-1 (n x n, n <= 12) by Doolittle LU without pivoting.
void matrix_inverse(const double* in, double* out, int n);

// Table grid and dense size limits of the corner path (logged when not met).
bool corner_path_geometry_ok(const LSC_PARAM_T* p, bool packed);

// Corner path of the polynomial entries (17 x 17 table grid only). The
// dense planes are already in s->gain; exactly one of `dense` (the caller's
// unpacked input) and `packed` (the caller's packed input) is given.
int corner_replace_path(LSC_PARAM_T* p, const unsigned int* dense, const unsigned int* packed, unsigned int* table,
                        int* coef, SPLINE_STRUCT* s, int mode);

}  // namespace lsc_poly
