// Shared pieces of the least-squares block fits (double-inverse and
// integer-normal-equation forms) and the corner merge.
#pragma once

#include <type_traits>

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

// Blocks the polynomial fit covers and the corner merge takes: every block,
// or only the corner blocks when corner_replace is positive.
inline bool poly_block(const LSC_PARAM_T* p, int i, int j) { return p->corner_replace < 1 || corner_block(p, i, j); }

// Refit schedule: the term counts of the attempts; attempt K fits slots
// 12 - K ... 11.
constexpr int kRefitTerms[5] = {12, 10, 6, 3, 1};
// Rows of the per-attempt tables of all attempts stacked (12 + 10 + 6 + 3 + 1).
constexpr int kScheduleRows = 32;

// Position of term count K in the schedule, and the rows its earlier attempts
// take in the stacked per-attempt tables.
constexpr int attempt_of(int K)
{
    int a = 0;
    while (a < 4 && kRefitTerms[a] != K) ++a;
    return a;
}
constexpr int rows_before(int K)
{
    int rows = 0;
    for (int a = 0; a < attempt_of(K); ++a) rows += kRefitTerms[a];
    return rows;
}

// Calls f(std::integral_constant<int, K>{}) for term count K of the schedule,
// so that kernels can be built for each fixed K.
template <typename F>
void with_terms(int K, F&& f)
{
    switch (K) {
    case 12: f(std::integral_constant<int, 12>{}); break;
    case 10: f(std::integral_constant<int, 10>{}); break;
    case 6: f(std::integral_constant<int, 6>{}); break;
    case 3: f(std::integral_constant<int, 3>{}); break;
    default: f(std::integral_constant<int, 1>{}); break;
    }
}

// The sums of the least-squares solves: each sum starts at 0.0 and adds its
// products in increasing sample (or inner) index, exactly as a plain dot
// product does; the kernels only keep several independent sums side by side
// (in registers, where the compiler can pair them into vector lanes).

// out[k] = sum over n of rows[n * stride + k] * w[n], k < K.
template <int K>
void weighted_sums(const double* rows, int stride, int N, const double* w, double* out)
{
    double sum[K];
#pragma GCC unroll 12
    for (int k = 0; k < K; ++k) sum[k] = 0.0;
#pragma GCC unroll 2
    for (int n = 0; n < N; ++n) {
        const double* row = rows + n * stride;
#pragma GCC unroll 12
        for (int k = 0; k < K; ++k) sum[k] += row[k] * w[n];
    }
#pragma GCC unroll 12
    for (int k = 0; k < K; ++k) out[k] = sum[k];
}

// Least-squares solver of the block fits. group() gives it the designs of
// up to kGroupBlocks blocks with all twelve monomials (N x 12 each,
// row-major, slot order; they must stay valid until the next group()), so
// that a solver can run the work of the group's blocks side by side;
// start(g) begins block g of the group, and solve() then fits
// the last K columns of its design to the sample values v and writes K
// coefficients (gain units), false when the solve cannot give coefficients.
// The work that does not depend on the sample values is done once per block
// and term count and shared by the channels; every result is bit-identical
// to a fresh solve of that K-column design.
constexpr int kGroupBlocks = 2;

class BlockSolver {
public:
    void group(const double* const* designs, const int* N, int count)
    {
        count_ = count;
        for (int g = 0; g < count; ++g) {
            designs_[g] = designs[g];
            Ns_[g] = N[g];
        }
        group_started();
    }
    void start(int g)
    {
        slot_ = g;
        A_ = designs_[g];
        N_ = Ns_[g];
        formed_ = 0;
    }
    virtual bool solve(int K, const double* v, double* coef) = 0;

protected:
    ~BlockSolver() = default;
    virtual void group_started() {}
    const double* designs_[kGroupBlocks] = {};
    int Ns_[kGroupBlocks] = {};
    int count_ = 0;
    int slot_ = 0;
    const double* A_ = nullptr;
    int N_ = 0;
    unsigned formed_ = 0;  // flags of the work formed for this design
};
// Fills the coordinates of an AxisSamples whose indices are set.
using CoordFn = void (*)(const AxisSplit& a, int k, AxisSamples* s);

// The block loop shared by both fits: gather, refit schedule, Q15
// conversion, acceptance, logging and the final sign pass.
int fit_blocks(LSC_PARAM_T* p, int* coef, SPLINE_STRUCT* s, const AxisSplit& ax, const AxisSplit& ay,
               CoordFn coord, BlockSolver& solver);

}  // namespace lsc_poly

namespace lsc_poly {

// c (rows x cols) = a (rows x inner) * b (inner x cols), row-major, sums in
// increasing inner index.
void matrix_multiply(const double* a, const double* b, double* c, int rows, int cols, int inner);
// out = in^-1 (n x n, n <= 12) by Doolittle LU without pivoting.
void matrix_inverse(const double* in, double* out, int n);
// matrix_inverse of two symmetric 12 x 12 matrices at once (in[g], out[g],
// g < 2), bit for bit; only the upper triangles of in are read.
void matrix_inverse12_pair(const double* const in[2], double* const out[2]);

// Table grid and dense size limits of the corner path (logged when not met).
bool corner_path_geometry_ok(const LSC_PARAM_T* p, bool packed);

// Corner path of the polynomial entries (17 x 17 table grid only). The
// dense planes are already in s->gain; exactly one of `dense` (the caller's
// unpacked input) and `packed` (the caller's packed input) is given.
int corner_replace_path(LSC_PARAM_T* p, const unsigned int* dense, const unsigned int* packed, unsigned int* table,
                        int* coef, SPLINE_STRUCT* s, int mode);

}  // namespace lsc_poly
