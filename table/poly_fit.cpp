// Least-squares cubic block fit of a dense Q13 gain grid into LSC
// coefficients (Q15, 20-bit sign-magnitude), with the refit schedule.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "lsc_common.h"
#include "lsc_table_fit.h"
#include "numeric/wide_lanes.h"
#include "platform/util_log.h"
#include "table/poly_fit_internal.h"
#include "table/table_geometry.h"

namespace lsc_poly {
namespace {

using lsc::wrap32;
using lsc::mul32;
using lsc::sub32;

constexpr const char* kTag = "SHADING_TRANS_UTIL";

// Two doubles side by side in one lane vector; a pair of blocks stores
// them interleaved (entry e of lane g at [2 * e + g]).
typedef double Pair __attribute__((vector_size(16)));
typedef long long PairMask __attribute__((vector_size(16)));
constexpr int kN = kMaxTerms;

AxisSplit split_axis(int G, int M, int extent, int first, int blk, int last)
{
    AxisSplit a{};
    a.G = G;
    a.M = M;
    a.m = M / (G - 1);
    a.f = (M - a.m * (G - 3)) / 2;
    a.l = M - a.m * (G - 3) - a.f;
    a.first = first;
    a.blk = blk;
    a.last = last;
    a.half = extent / 2;
    a.step_q12 = M > 1 ? mul32(a.half - 1, 4096) / (M - 1) : 0;
    return a;
}

int kept_count(const AxisSplit& a, int k)
{
    const int n = points_of(a, k);
    int lo = -a.ext, hi = n + a.ext;  // s in [lo, hi)
    if (k == 0) lo = 0;
    if (k == a.G - 2) hi = n;
    return std::max(hi - lo, 0);
}

bool axis_ok(const AxisSplit& a, const char* axis, const char* who)
{
    if (a.M < 2) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[%s] %s: %d dense points, at least 2\n", who, axis, a.M);
        return false;
    }
    if (a.first <= 0 || (a.G >= 3 && a.last <= 0) || (a.G >= 4 && a.blk <= 0)) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[%s] %s: block sizes %d, %d, %d must be positive\n", who, axis, a.first, a.blk,
                 a.last);
        return false;
    }
    int most = std::max(kept_count(a, 0), kept_count(a, a.G - 2));
    if (a.G >= 4) most = std::max(most, kept_count(a, 1));
    if (most > kMaxAxisSamples) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[%s] %s: %d samples per block, at most %d\n", who, axis, most, kMaxAxisSamples);
        return false;
    }
    return true;
}

// The design of a block: one row per sample (ry r, cx q) at row r * cols +
// q, the twelve monomials at block-local (x, y) in slot order:
// x^3 y, x y^3, x^3, x^2 y, x y^2, y^3, x^2, x y, y^2, x, y, 1, each a
// product formed left to right (x^3 y = ((x x) x) y). The powers of one
// coordinate are formed once per column or row.
void design_rows(const AxisSamples& cx, const AxisSamples& ry, double* A)
{
    double x2[kMaxAxisSamples], x3[kMaxAxisSamples];
    for (int q = 0; q < cx.count; ++q) {
        x2[q] = cx.t[q] * cx.t[q];
        x3[q] = x2[q] * cx.t[q];
    }
    for (int r = 0; r < ry.count; ++r) {
        const double y = ry.t[r], y2 = y * y, y3 = y2 * y;
        for (int q = 0; q < cx.count; ++q) {
            const double x = cx.t[q], xy = x * y, xy2 = xy * y;
            double* row = A + (r * cx.count + q) * kMaxTerms;
            row[0] = x3[q] * y;
            row[1] = xy2 * y;
            row[2] = x3[q];
            row[3] = x2[q] * y;
            row[4] = xy2;
            row[5] = y3;
            row[6] = x2[q];
            row[7] = xy;
            row[8] = y2;
            row[9] = x;
            row[10] = y;
            row[11] = 1.0;
        }
    }
}

// Q15 with ties away from zero; false for values that cannot be a 32-bit
// integer (non-finite included).
bool to_q15(double c, int* q)
{
    const double v = c >= 0 ? c * 32768.0 + 0.5 : c * 32768.0 - 0.5;
    if (!(v > -2147483648.0 && v < 2147483648.0)) return false;
    *q = static_cast<int>(v);
    return true;
}

typedef int32_t Int2 __attribute__((vector_size(8)));

// to_q15 of c[0 .. K) into q[0 .. K), two at a time in lanes; false (q
// unset) when any of them fails.
template <int K>
bool all_to_q15(const double* c, int* q)
{
    const Pair zero = {0.0, 0.0}, scale = {32768.0, 32768.0}, half = {0.5, 0.5};
    const Pair lo = {-2147483648.0, -2147483648.0}, hi = {2147483648.0, 2147483648.0};
    Pair v[kMaxTerms / 2];
    PairMask in_range = {-1, -1};
    constexpr int pairs = K / 2;
#pragma GCC unroll 6
    for (int h = 0; h < pairs; ++h) {
        Pair x;
        std::memcpy(&x, c + 2 * h, sizeof x);
        const Pair t = x * scale;
        v[h] = x >= zero ? t + half : t - half;
        in_range &= (v[h] > lo) & (v[h] < hi);
    }
    if (!(in_range[0] & in_range[1])) return false;
    int last = 0;
    if constexpr (K % 2)
        if (!to_q15(c[K - 1], &last)) return false;
#pragma GCC unroll 6
    for (int h = 0; h < pairs; ++h) {
        const Int2 r = __builtin_convertvector(v[h], Int2);
        std::memcpy(q + 2 * h, &r, sizeof r);
    }
    if (K % 2) q[K - 1] = last;
    return true;
}

// 0 <= q[11] <= 524287 and |q[k]| <= 524287 below, tested without a
// branch per slot (q + 524287 wraps to above 1048574 when out of range).
bool accepted(const int q[12])
{
    unsigned out = static_cast<uint32_t>(q[11]) > 524287u;
#pragma GCC unroll 11
    for (int k = 0; k < 11; ++k) out |= static_cast<uint32_t>(q[k]) + 524287u > 1048574u;
    return !out;
}

// P = inverse * A' for the last K columns of the N x 12 design A, stored
// transposed (N x K): P[n][k] = sum over j of inv[k][j] * A[n][12 - K + j],
// from 0.0 in increasing j (invT is inv transposed).
template <int K>
void project(const double* A, int N, const double* invT, double* P)
{
    for (int n = 0; n < N; ++n) {
        const double* row = A + n * kMaxTerms + (kMaxTerms - K);
        double sum[K];
#pragma GCC unroll 12
        for (int k = 0; k < K; ++k) sum[k] = 0.0;
#pragma GCC unroll 12
        for (int j = 0; j < K; ++j) {
            const double a = row[j];
#pragma GCC unroll 12
            for (int k = 0; k < K; ++k) sum[k] += invT[j * K + k] * a;
        }
#pragma GCC unroll 12
        for (int k = 0; k < K; ++k) P[n * K + k] = sum[k];
    }
}

typedef double Quad __attribute__((vector_size(32)));

// The products of A'A that a design of design_rows needs: row k from its
// diagonal to column kLastProduct[k]. Every other entry of the upper
// triangle is a plain column sum: column 11 is 1.0, so A[n][k] * A[n][11]
// is A[n][k] itself, and nine products equal a column that design_rows
// formed by the same multiplication (x * x is column 6, x * y column 7,
// y * y column 8, x^2 * x column 2, x^2 * y column 3, xy * y column 4,
// y^2 * y column 5, xy^2 * y column 1, x^3 * y column 0); rows 9 to 11 are
// all such sums.
constexpr int kLastProduct[9] = {10, 10, 9, 10, 9, 10, 8, 9, 9};
constexpr int kSameAsColumn[9][3] = {{9, 9, 6}, {9, 10, 7}, {10, 10, 8}, {6, 9, 2}, {6, 10, 3},
                                     {7, 10, 4}, {8, 10, 5}, {4, 10, 1}, {2, 10, 0}};

// Lane vectors of V covering row k's products, and the first column of
// vector i (kept inside the row).
template <typename V>
constexpr int product_vectors(int k)
{
    constexpr int L = sizeof(V) / sizeof(double);
    return (kLastProduct[k] - k + L) / L;
}
template <typename V>
constexpr int product_column(int k, int i)
{
    constexpr int L = sizeof(V) / sizeof(double);
    return std::min(k + i * L, kMaxTerms - L);
}

// The products of rows K0 .. K1 - 1 summed over the N samples, each sum
// from 0.0 in increasing n, into S (12 x 12, row-major); with Columns also
// the column sums of A into C. One pass per call, so that its sums stay in
// registers.
template <typename V, int K0, int K1, bool Columns>
inline void normal_pass(const double* A, int N, double* S, double* C)
{
    constexpr int L = sizeof(V) / sizeof(double);
    constexpr int kColumnVectors = kMaxTerms / L;
    V acc[K1 - K0][kMaxTerms / L] = {}, col[kColumnVectors] = {};
    for (int n = 0; n < N; ++n) {
        const double* row = A + n * kMaxTerms;
#pragma GCC unroll 9
        for (int k = K0; k < K1; ++k) {
            const double a = row[k];
            V b;
            if constexpr (L == 2) b = V{a, a};
            else b = V{a, a, a, a};
#pragma GCC unroll 6
            for (int i = 0; i < kMaxTerms / L; ++i) {
                if (i >= product_vectors<V>(k)) break;
                V x;
                std::memcpy(&x, row + product_column<V>(k, i), sizeof x);
                acc[k - K0][i] += b * x;
            }
        }
        if constexpr (Columns) {
#pragma GCC unroll 6
            for (int q = 0; q < kColumnVectors; ++q) {
                V x;
                std::memcpy(&x, row + q * L, sizeof x);
                col[q] += x;
            }
        }
    }
#pragma GCC unroll 9
    for (int k = K0; k < K1; ++k)
#pragma GCC unroll 6
        for (int i = 0; i < kMaxTerms / L; ++i)
            if (i < product_vectors<V>(k))
                std::memcpy(S + k * kMaxTerms + product_column<V>(k, i), &acc[k - K0][i], sizeof(V));
    if constexpr (Columns) std::memcpy(C, col, sizeof col);
}

void inverse12_pair(const double* in, double* const inv[2]);

// The upper triangle of S (12 x 12) into every second double of `lane`.
// Kept out of line: inlined, it costs normal_pass its register sums.
[[gnu::noinline]] void to_lane(const double* S, double* lane)
{
#pragma GCC unroll 12
    for (int k = 0; k < kN; ++k)
#pragma GCC unroll 12
        for (int q = k; q < kN; ++q) lane[2 * (k * kN + q)] = S[k * kN + q];
}

// The upper triangle of A'A (N x 12 design A of design_rows) into every
// second double of `lane`: each sum from 0.0 in increasing n.
template <typename V>
inline void normal_upper_of(const double* A, int N, double* lane)
{
    double S[kN * kN], C[kN];
    normal_pass<V, 0, 2, false>(A, N, S, C);
    normal_pass<V, 2, 5, false>(A, N, S, C);
    normal_pass<V, 5, 9, true>(A, N, S, C);
    for (int k = 0; k < kN; ++k) S[k * kN + 11] = C[k];
    for (const auto& e : kSameAsColumn) S[e[0] * kN + e[1]] = C[e[2]];
    to_lane(S, lane);
}

void normal_upper(const double* A, int N, double* lane) { normal_upper_of<Pair>(A, N, lane); }

void project_terms(int K, const double* A, int N, const double* invT, double* P)
{
    with_terms(K, [&](auto k) { project<decltype(k)::value>(A, N, invT, P); });
}

void weighted_terms(int K, const double* P, int N, const double* v, double* coef)
{
    with_terms(K, [&](auto k) { weighted_sums<decltype(k)::value>(P, decltype(k)::value, N, v, coef); });
}

// The kernels of the inverse solve, in the base build and, where the CPU
// has them, in wide lanes: the same operations in the same order.
struct InverseKernels {
    void (*normal)(const double* A, int N, double* lane);
    void (*project)(int K, const double* A, int N, const double* invT, double* P);
    void (*weighted)(int K, const double* P, int N, const double* v, double* coef);
    void (*inverse_pair)(const double* in, double* const inv[2]);
};

constexpr InverseKernels kBaseKernels{normal_upper, project_terms, weighted_terms, inverse12_pair};

#if LSC_HAVE_WIDE
// Each wide build inlines the whole base kernel, so all of it is built wide.
[[gnu::flatten]] LSC_WIDE_TARGET void normal_upper_wide(const double* A, int N, double* lane)
{
    normal_upper_of<Quad>(A, N, lane);
}
[[gnu::flatten]] LSC_WIDE_TARGET void project_terms_wide(int K, const double* A, int N, const double* invT,
                                                         double* P)
{
    project_terms(K, A, N, invT, P);
}
[[gnu::flatten]] LSC_WIDE_TARGET void weighted_terms_wide(int K, const double* P, int N, const double* v,
                                                          double* coef)
{
    weighted_terms(K, P, N, v, coef);
}
[[gnu::flatten]] LSC_WIDE_TARGET void inverse12_pair_wide(const double* in, double* const inv[2])
{
    inverse12_pair(in, inv);
}
constexpr InverseKernels kWideKernels{normal_upper_wide, project_terms_wide, weighted_terms_wide,
                                      inverse12_pair_wide};
#endif

const InverseKernels& inverse_kernels()
{
#if LSC_HAVE_WIDE
    if (lsc_wide::enabled()) return kWideKernels;
#endif
    return kBaseKernels;
}

// Least-squares solve through the double-precision inverse of the normal
// matrix: coef = (inverse(A'A) * A') * v. Each product is summed from 0.0 in
// the increasing inner index, as matrix_multiply does; the loops only run
// several of those sums side by side. The twelve-term inverses of a group's
// blocks, which every fitted block needs first, are formed side by side
// when the group starts.
class InverseSolver final : public BlockSolver {
public:
    bool solve(int K, const double* v, double* coef) override
    {
        const unsigned projection = 1u << attempt_of(K);
        if (!(formed_ & projection)) {
            form_projection(K);
            formed_ |= projection;
        }
        kernels_.weighted(K, P_ + rows_before(K) * N_, N_, v, coef);
        return true;
    }

private:
    // A'A of all twelve columns of design g, in lane g of AtA_; that of the
    // last K columns is its lower right K x K part. Products commute
    // exactly, so only the upper triangle is formed and kept: the part left
    // of the diagonal is its mirror.
    void group_started() override
    {
        for (int g = 0; g < count_; ++g) kernels_.normal(designs_[g], Ns_[g], AtA_ + g);
        // A lone block takes both lanes.
        if (count_ == 1)
            for (int k = 0; k < kN; ++k)
                for (int q = k; q < kN; ++q) AtA_[2 * (k * kN + q) + 1] = AtA_[2 * (k * kN + q)];
        double* inv[2] = {invT12_[0], invT12_[1]};
        kernels_.inverse_pair(AtA_, inv);
    }

    void form_projection(int K)
    {
        const int o = kMaxTerms - K;
        double inv[kMaxTerms * kMaxTerms], invT[kMaxTerms * kMaxTerms];
        const double* T = invT12_[slot_];
        if (K < kMaxTerms) {
            double sub[kMaxTerms * kMaxTerms] = {};
            for (int k = 0; k < K; ++k)
                for (int q = 0; q < K; ++q)
                    sub[k * K + q] = AtA_[2 * ((o + std::min(k, q)) * kMaxTerms + o + std::max(k, q)) + slot_];
            matrix_inverse(sub, inv, K);
            for (int k = 0; k < K; ++k)
                for (int j = 0; j < K; ++j) invT[j * K + k] = inv[k * K + j];
            T = invT;
        }
        kernels_.project(K, A_, N_, T, P_ + rows_before(K) * N_);
    }

    const InverseKernels& kernels_ = inverse_kernels();
    double AtA_[2 * kMaxTerms * kMaxTerms];  // both lanes interleaved, upper triangle
    double invT12_[kGroupBlocks][kMaxTerms * kMaxTerms];  // twelve-term inverses, transposed
    double P_[kScheduleRows * kMaxSamples];               // per attempt, stacked
};

}  // namespace

int points_of(const AxisSplit& a, int k) { return k == 0 ? a.f : k == a.G - 2 ? a.l : a.m; }
int base_of(const AxisSplit& a, int k) { return k == 0 ? 0 : a.f + (k - 1) * a.m; }
int start_of(const AxisSplit& a, int k) { return k == 0 ? 0 : a.first + (k - 1) * a.blk; }
int size_of(const AxisSplit& a, int k) { return k == 0 ? a.first : k == a.G - 2 ? a.last : a.blk; }

void sample_coords_q12(const AxisSplit& a, int k, AxisSamples* s)
{
    const int n = points_of(a, k);
    for (int i = 0; i < s->count; ++i) {
        const int P = sub32(mul32(a.step_q12, s->dense[i]), mul32(start_of(a, k), 4096));
        const int tq = (P & ~4095) / size_of(a, k);
        s->t[i] = tq / 4096.0;
        if (k == a.G - 2 && k > 0 && s->dense[i] == base_of(a, k) + n - 1) s->t[i] = 1.0;
    }
}

bool make_splits(const LSC_PARAM_T* p, AxisSplit* x, AxisSplit* y, const char* who)
{
    if (p->grid_x < 2 || p->grid_y < 2) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[%s] grid %d x %d: at least 2 points per axis\n", who, p->grid_x, p->grid_y);
        return false;
    }
    if (!lsc_geometry::fit_geometry_ok(*p, who)) return false;
    *x = split_axis(p->grid_x, p->grid_num_max_x, p->img_width, p->ShadingBlk_FirstWidth, p->ShadingBlk_Width,
                    p->ShadingBlk_LastWidth);
    *y = split_axis(p->grid_y, p->grid_num_max_y, p->img_height, p->ShadingBlk_FirstHeight, p->ShadingBlk_Height,
                    p->ShadingBlk_LastHeight);
    // The extension from the x split, then kept inside the grid on each axis.
    const int ext = std::min(std::max(p->blk_ext, 0), std::max({x->m, x->f, x->l}));
    x->ext = std::max(std::min({ext, x->f, x->l}), 0);
    y->ext = std::max(std::min({ext, y->f, y->l}), 0);
    return axis_ok(*x, "x", who) && axis_ok(*y, "y", who);
}

void sample_indices(const AxisSplit& a, int k, AxisSamples* s)
{
    const int n = points_of(a, k);
    s->count = 0;
    for (int i = -a.ext; i < n + a.ext; ++i) {
        if (i < 0 && k == 0) continue;
        if (i >= n && k == a.G - 2) continue;
        s->dense[s->count++] = base_of(a, k) + i;
    }
}

bool corner_block(const LSC_PARAM_T* p, int i, int j)
{
    const float cx = static_cast<float>(p->grid_x - 2) / 2.0f;
    const float cy = static_cast<float>(p->grid_y - 2) / 2.0f;
    const float rmax = std::sqrt(cx * cx + cy * cy);
    const float dj = static_cast<float>(j) - cy, di = static_cast<float>(i) - cx;
    const float r = std::sqrt(dj * dj + di * di);
    return rmax - r <= static_cast<float>(p->corner_replace - 1);
}

void matrix_multiply(const double* a, const double* b, double* c, int rows, int cols, int inner)
{
    for (int r = 0; r < rows; ++r)
        for (int q = 0; q < cols; ++q) {
            double s = 0.0;
            for (int k = 0; k < inner; ++k) s += a[r * inner + k] * b[k * cols + q];
            c[r * cols + q] = s;
        }
}

namespace {

// sum[q] = sum over p < rows of c[p] * M[p][q] (M: rows x n), from 0.0 in
// increasing p.
template <int Fixed>
void combine_rows(const double* c, const double* M, int rows, int n_run, double* sum)
{
    const int n = Fixed > 0 ? Fixed : n_run;
#pragma GCC unroll 12
    for (int q = 0; q < n; ++q) sum[q] = 0.0;
    for (int p = 0; p < rows; ++p) {
        const double a = c[p];
#pragma GCC unroll 12
        for (int q = 0; q < n; ++q) sum[q] += a * M[p * n + q];
    }
}

// matrix_inverse for a size fixed at compile time (Fixed > 0) or given at
// run time (Fixed 0, n <= 12). Every value goes through the operations of
// the plain triple loops in their order; the loops over a row only run for
// all n columns side by side, and the lanes that the plain loops skip
// (columns left of the diagonal in the factorisation) are computed and
// dropped.
template <int Fixed>
void lu_inverse(const double* in, double* out, int n_run)
{
    constexpr int kRoom = Fixed > 0 ? Fixed : kMaxTerms;
    const int n = Fixed > 0 ? Fixed : n_run;
    double L[kRoom * kRoom] = {}, U[kRoom * kRoom] = {}, Lt[kRoom * kRoom] = {};
    double Ui[kRoom * kRoom] = {}, Li[kRoom * kRoom] = {};
    double sum[kRoom];
    for (int i = 0; i < n; ++i) {
        L[i * n + i] = 1.0;
        Ui[i * n + i] = 1.0;
        Li[i * n + i] = 1.0;
    }
    // Doolittle: row i of U, then column i of L (Lt holds L transposed).
    for (int i = 0; i < n; ++i) {
        combine_rows<Fixed>(L + i * n, U, i, n, sum);
        for (int q = i; q < n; ++q) U[i * n + q] = in[i * n + q] - sum[q];
#pragma GCC unroll 12
        for (int q = 0; q < n; ++q) sum[q] = 0.0;
        for (int p = 0; p < i; ++p) {
            const double u = U[p * n + i];
#pragma GCC unroll 12
            for (int q = 0; q < n; ++q) sum[q] += Lt[p * n + q] * u;
        }
        for (int q = i + 1; q < n; ++q) {
            L[q * n + i] = (in[q * n + i] - sum[q]) / U[i * n + i];
            Lt[i * n + q] = L[q * n + i];
        }
    }
    for (int i = n - 1; i >= 0; --i) {
        const double r = 1.0 / U[i * n + i];
#pragma GCC unroll 12
        for (int q = 0; q < n; ++q) Ui[i * n + q] *= r;
        for (int m = 0; m < i; ++m) {
            const double u = U[m * n + i];
#pragma GCC unroll 12
            for (int q = 0; q < n; ++q) Ui[m * n + q] -= u * Ui[i * n + q];
        }
    }
    for (int i = 0; i < n; ++i)
        for (int m = i + 1; m < n; ++m) {
            const double l = L[m * n + i];
#pragma GCC unroll 12
            for (int q = 0; q < n; ++q) Li[m * n + q] -= l * Li[i * n + q];
        }
    // out = Ui * Li, as matrix_multiply sums it.
    for (int r = 0; r < n; ++r) {
        combine_rows<Fixed>(Ui + r * n, Li, n, n, sum);
#pragma GCC unroll 12
        for (int q = 0; q < n; ++q) out[r * n + q] = sum[q];
    }
}

// Two 12 x 12 inversions side by side, one per lane. Each lane goes through
// the operations of lu_inverse in their order, but only over the triangles
// that the plain loops fill: the parts they leave at zero (below the
// diagonal of U^-1, above it in L^-1) hold +-0 while every factor is finite,
// and then subtracting their products, or adding them to a sum started at
// 0.0, changes no bit. So a lane whose result is finite everywhere (which
// needs every factor that went into it to be finite) is the plain result;
// the caller redoes any other lane by lu_inverse. Returns the lanes whose
// result is finite. `pin` holds the upper triangles of symmetric matrices
// (the part below the diagonal is read from its mirror); the inverses are
// written transposed.
PairMask inverse12_lanes(const double* pin, double* out0, double* out1)
{
    Pair L[kN * kN], U[kN * kN], Ui[kN * kN], Li[kN * kN];
    auto in = [pin](int e) {
        Pair v;
        std::memcpy(&v, pin + 2 * e, sizeof v);
        return v;
    };
    const Pair zero = {0.0, 0.0}, one = {1.0, 1.0};
#pragma GCC unroll 12
    for (int i = 0; i < kN; ++i) {
#pragma GCC unroll 12
        for (int q = i; q < kN; ++q) {
            Pair s = zero;
#pragma GCC unroll 12
            for (int p = 0; p < i; ++p) s += L[i * kN + p] * U[p * kN + q];
            U[i * kN + q] = in(i * kN + q) - s;
        }
#pragma GCC unroll 12
        for (int q = i + 1; q < kN; ++q) {
            Pair s = zero;
#pragma GCC unroll 12
            for (int p = 0; p < i; ++p) s += L[q * kN + p] * U[p * kN + i];
            L[q * kN + i] = (in(i * kN + q) - s) / U[i * kN + i];
        }
    }
#pragma GCC unroll 12
    for (int i = kN - 1; i >= 0; --i) {
        const Pair r = one / U[i * kN + i];
        Ui[i * kN + i] = one * r;
#pragma GCC unroll 12
        for (int q = i + 1; q < kN; ++q) Ui[i * kN + q] *= r;
#pragma GCC unroll 12
        for (int m = 0; m < i; ++m) {
            const Pair u = U[m * kN + i];
            // Row m of U^-1 above its diagonal starts here (0.0 less +-0).
            Ui[m * kN + i] = zero - u * Ui[i * kN + i];
#pragma GCC unroll 12
            for (int q = i + 1; q < kN; ++q) Ui[m * kN + q] -= u * Ui[i * kN + q];
        }
    }
#pragma GCC unroll 12
    for (int i = 0; i < kN; ++i) Li[i * kN + i] = one;
#pragma GCC unroll 12
    for (int i = 0; i < kN; ++i)
#pragma GCC unroll 12
        for (int m = i + 1; m < kN; ++m) {
            const Pair l = L[m * kN + i];
            // Row m of L^-1 left of its diagonal: column i starts here.
            Li[m * kN + i] = zero - l * Li[i * kN + i];
#pragma GCC unroll 12
            for (int q = 0; q < i; ++q) Li[m * kN + q] -= l * Li[i * kN + q];
        }
    // The sum of all results: finite only when each of them is (a false
    // alarm from a sum that overflows just takes the plain path).
    Pair total = zero;
#pragma GCC unroll 12
    for (int r = 0; r < kN; ++r)
#pragma GCC unroll 12
        for (int q = 0; q < kN; ++q) {
            Pair s = zero;
#pragma GCC unroll 12
            for (int k = std::max(r, q); k < kN; ++k) s += Ui[r * kN + k] * Li[k * kN + q];
            out0[q * kN + r] = s[0];
            out1[q * kN + r] = s[1];
            total += s;
        }
    return total - total == zero;
}

// inv[g] = in[g]^-1 transposed (12 x 12 symmetric, the upper triangle in
// lane g of in).
void inverse12_pair(const double* in, double* const inv[2])
{
    const PairMask finite = inverse12_lanes(in, inv[0], inv[1]);
    for (int g = 0; g < 2; ++g) {
        if (finite[g]) continue;
        double lane[kN * kN], plain[kN * kN];
        for (int r = 0; r < kN; ++r)
            for (int q = 0; q < kN; ++q)
                lane[r * kN + q] = in[2 * (std::min(r, q) * kN + std::max(r, q)) + g];
        lu_inverse<12>(lane, plain, kN);
        for (int r = 0; r < kN; ++r)
            for (int q = 0; q < kN; ++q) inv[g][q * kN + r] = plain[r * kN + q];
    }
}

}  // namespace

void matrix_inverse12_pair(const double* const in[2], double* const out[2])
{
    double lanes[2 * kN * kN], inv[2][kN * kN];
    for (int e = 0; e < kN * kN; ++e) {
        lanes[2 * e] = in[0][e];
        lanes[2 * e + 1] = in[1][e];
    }
    double* const t[2] = {inv[0], inv[1]};
    inverse12_pair(lanes, t);
    for (int g = 0; g < 2; ++g)
        for (int r = 0; r < kN; ++r)
            for (int q = 0; q < kN; ++q) out[g][r * kN + q] = inv[g][q * kN + r];
}

void matrix_inverse(const double* in, double* out, int n)
{
    switch (n) {
    case 12: lu_inverse<12>(in, out, n); break;
    case 10: lu_inverse<10>(in, out, n); break;
    case 6: lu_inverse<6>(in, out, n); break;
    case 3: lu_inverse<3>(in, out, n); break;
    case 1: lu_inverse<1>(in, out, n); break;
    default: lu_inverse<0>(in, out, n); break;
    }
}

namespace {

// v[r * cols + q] = the value of sample (ry r, cx q) of a Q13 plane, in
// gain units. The kept samples of a block are consecutive dense points.
void gather_values(const int* plane, int width, const AxisSamples& ry, const AxisSamples& cx, double* v)
{
    if (cx.count == 0) return;
    const Pair scale = {8192.0, 8192.0};
    for (int r = 0; r < ry.count; ++r) {
        const int* src = plane + static_cast<ptrdiff_t>(ry.dense[r]) * width + cx.dense[0];
        double* dst = v + r * cx.count;
        int q = 0;
        for (; q + 1 < cx.count; q += 2) {
            Int2 raw;
            std::memcpy(&raw, src + q, sizeof raw);
            const Pair d = __builtin_convertvector(raw, Pair) / scale;
            std::memcpy(dst + q, &d, sizeof d);
        }
        if (q < cx.count) dst[q] = src[q] / 8192.0;
    }
}

int fit_blocks_base(LSC_PARAM_T* p, int* coef, SPLINE_STRUCT* s, const AxisSplit& ax, const AxisSplit& ay,
                    CoordFn coord, BlockSolver& solver)
{
    const int gx = p->grid_x, gy = p->grid_y;
    const int blocks = (gx - 1) * (gy - 1);
    const ptrdiff_t plane = static_cast<ptrdiff_t>(ax.M) * ay.M;
    int result = LSC_FIT_OK;
    double A[kGroupBlocks][kMaxSamples * kMaxTerms], v[kMaxSamples];
    for (int j = 0; j < gy - 1; ++j) {
        AxisSamples ry;
        sample_indices(ay, j, &ry);
        coord(ay, j, &ry);
        for (int i0 = 0; i0 < gx - 1; i0 += kGroupBlocks) {
            // The fitted blocks among the next kGroupBlocks of the row.
            const int members = std::min(kGroupBlocks, gx - 1 - i0);
            AxisSamples cols[kGroupBlocks];
            int slot[kGroupBlocks];
            const double* designs[kGroupBlocks];
            int Ns[kGroupBlocks];
            int fitted = 0;
            for (int g = 0; g < members; ++g) {
                AxisSamples& cx = cols[g];
                sample_indices(ax, i0 + g, &cx);
                coord(ax, i0 + g, &cx);
                slot[g] = -1;
                if (!poly_block(p, i0 + g, j)) continue;
                design_rows(cx, ry, A[fitted]);
                designs[fitted] = A[fitted];
                Ns[fitted] = ry.count * cx.count;
                slot[g] = fitted++;
            }
            if (fitted > 0) solver.group(designs, Ns, fitted);
            for (int g = 0; g < members; ++g) {
                const int i = i0 + g;
                const AxisSamples& cx = cols[g];
                const bool fit = slot[g] >= 0;
                const int b = j * (gx - 1) + i;
                if (fit) solver.start(slot[g]);
                for (int c = 0; c < 4; ++c) {
                    int* dst = coef + (static_cast<ptrdiff_t>(c) * blocks + b) * LSC_COEF_PER_CHANNEL;
                    if (!fit) {
                        for (int k = 0; k < 11; ++k) dst[k] = 0;
                        dst[11] = 32768;
                        continue;
                    }
                    gather_values(s->gain + c * plane, ax.M, ry, cx, v);
                    bool done = false;
                    for (int K : kRefitTerms) {
                        double sol[kMaxTerms];
                        if (!solver.solve(K, v, sol)) continue;
                        int q15[12] = {};
                        bool ok = false;
                        with_terms(K, [&](auto k) { ok = all_to_q15<decltype(k)::value>(sol, q15 + 12 - K); });
                        if (!ok || !accepted(q15)) continue;
                        std::memcpy(dst, q15, sizeof q15);
                        done = true;
                        break;
                    }
                    if (!done) {
                        utilLOGE(LSC_LOG_MODULE, kTag, "ERROR !!\nRow %d, Column %d, Bayer %d\n", j, i, c);
                        utilLOGE(LSC_LOG_MODULE, kTag,
                                 "Coef value exceed register range, Please reduce destination gain !\n");
                        result = LSC_FIT_OVERFLOW;
                    }
                }
            }
        }
    }
    uint32_t sign_bit[LSC_COEF_PER_CHANNEL];
    for (int k = 0; k < LSC_COEF_PER_CHANNEL; ++k) sign_bit[k] = 1u << (Coef_SignBit_Pos[k] - 1);
    for (ptrdiff_t e = 0; e < static_cast<ptrdiff_t>(4) * blocks; ++e) {
        int* entry = coef + e * LSC_COEF_PER_CHANNEL;
#pragma GCC unroll 12
        for (int k = 0; k < LSC_COEF_PER_CHANNEL; ++k)
            entry[k] = entry[k] < 0 ? wrap32(sign_bit[k] - static_cast<uint32_t>(entry[k])) : entry[k];
    }
    return result;
}

#if LSC_HAVE_WIDE
[[gnu::flatten]] LSC_WIDE_TARGET int fit_blocks_wide(LSC_PARAM_T* p, int* coef, SPLINE_STRUCT* s, const AxisSplit& ax,
                                                     const AxisSplit& ay, CoordFn coord, BlockSolver& solver)
{
    return fit_blocks_base(p, coef, s, ax, ay, coord, solver);
}
#endif

}  // namespace

int fit_blocks(LSC_PARAM_T* p, int* coef, SPLINE_STRUCT* s, const AxisSplit& ax, const AxisSplit& ay, CoordFn coord,
               BlockSolver& solver)
{
#if LSC_HAVE_WIDE
    if (lsc_wide::enabled()) return fit_blocks_wide(p, coef, s, ax, ay, coord, solver);
#endif
    return fit_blocks_base(p, coef, s, ax, ay, coord, solver);
}

}  // namespace lsc_poly

using namespace lsc_poly;

int compute_poly(LSC_PARAM_T* p, int* coef, SPLINE_STRUCT* s, int)
{
    if (p->grid_x < 2 || p->grid_y < 2) return LSC_FIT_OK;
    AxisSplit ax, ay;
    if (!make_splits(p, &ax, &ay, "compute_poly")) return LSC_FIT_BAD_GEOMETRY;
    InverseSolver solver;
    return fit_blocks(p, coef, s, ax, ay, sample_coords_q12, solver);
}

namespace {

// Validates what the entries need before anything is written.
int entry_check(LSC_PARAM_T* p, bool packed, const char* who)
{
    AxisSplit ax, ay;
    if (p->corner_replace == 0 && (p->grid_x < 2 || p->grid_y < 2)) return LSC_FIT_OK;
    if (p->corner_replace != 0 && !corner_path_geometry_ok(p, packed)) return LSC_FIT_BAD_GEOMETRY;
    if (!make_splits(p, &ax, &ay, who)) return LSC_FIT_BAD_GEOMETRY;
    return -1;
}

int entry_tail(LSC_PARAM_T* p, const unsigned int* dense, const unsigned int* packed, unsigned int* table, int* coef,
               SPLINE_STRUCT* s, int mode)
{
    if (p->corner_replace != 0) return corner_replace_path(p, dense, packed, table, coef, s, mode);
    const int r = compute_poly(p, coef, s, mode);
    pack_lsc_coef(p, coef, table, mode);
    return r;
}

}  // namespace

int FixedPoint_shadingPolyFromGainData_unpacked(LSC_PARAM_T* p, unsigned int* dense, unsigned int* table, int* coef,
                                                void* spline_work, int mode)
{
    const int early = entry_check(p, false, "FixedPoint_shadingPolyFromGainData_unpacked");
    if (early >= 0) return early;
    auto* s = static_cast<SPLINE_STRUCT*>(spline_work);
    std::memcpy(s->gain, dense,
                sizeof(int) * 4 * static_cast<size_t>(p->grid_num_max_x) * static_cast<size_t>(p->grid_num_max_y));
    return entry_tail(p, dense, nullptr, table, coef, s, mode);
}

int FixedPoint_shadingPolyFromGainData(LSC_PARAM_T* p, unsigned int* packed, unsigned int* table, int* coef,
                                       void* spline_work, int mode)
{
    const int early = entry_check(p, true, "FixedPoint_shadingPolyFromGainData");
    if (early >= 0) return early;
    auto* s = static_cast<SPLINE_STRUCT*>(spline_work);
    unpack_cali_gain(p, packed, s->gain);
    return entry_tail(p, nullptr, packed, table, coef, s, mode);
}
