// Polynomial block fit with double-precision sample coordinates and integer
// normal equations solved by the Q10 symmetric solver.
#include <algorithm>

#include "TSF_utility.h"
#include "lsc_common.h"
#include "lsc_table_fit.h"
#include "table/poly_fit_internal.h"

namespace lsc_poly {

void compute_sample_coord(const int* kb, const double* split, const int* sizes, double* out, int* count)
{
    const int k = kb[0], blocks = kb[1];
    const int f = lsc_sat_i32(split[0]), m = lsc_sat_i32(split[1]), l = lsc_sat_i32(split[2]);
    const int ext = lsc_sat_i32(split[3]);
    const double step = split[4];
    const int first = sizes[0], blk = sizes[1], last = sizes[2];
    const bool is_last = k == blocks - 1;
    const int n = k == 0 ? f : is_last ? l : m;
    *count = 0;
    if (n + 2 * ext <= 0) return;
    for (int s = -ext; s < n + ext; ++s) {
        if (s < 0 && k == 0) continue;
        if (s >= n && is_last) continue;
        double t;
        if (k == 0) {
            t = step * s / first;
        } else {
            const int d = f + (k - 1) * m + s;
            t = (step * d - first - static_cast<double>((k - 1) * blk)) / (is_last ? last : blk);
            if (is_last && s == n - 1) t = 1.0;
        }
        out[(*count)++] = t;
    }
}

namespace {

void coords_double(const AxisSplit& a, int k, AxisSamples* s)
{
    const int kb[2] = {k, a.G - 1};
    const double split[5] = {static_cast<double>(a.f), static_cast<double>(a.m), static_cast<double>(a.l),
                             static_cast<double>(a.ext),
                             static_cast<double>(a.half - 1) / static_cast<double>(a.M - 1)};
    const int sizes[3] = {a.first, a.blk, a.last};
    int count = 0;
    compute_sample_coord(kb, split, sizes, s->t, &count);
}

// S[k][q] = sum over n of L[n][k] * R[n][q], for N x 12 row-major L and R,
// from 0.0 in increasing n.
void normal_sums(const double* L, const double* R, int N, double* S)
{
    for (int k = 0; k < kMaxTerms; ++k) {
        double sum[kMaxTerms];
#pragma GCC unroll 12
        for (int q = 0; q < kMaxTerms; ++q) sum[q] = 0.0;
        for (int n = 0; n < N; ++n) {
            const double l = L[n * kMaxTerms + k];
            const double* r = R + n * kMaxTerms;
#pragma GCC unroll 12
            for (int q = 0; q < kMaxTerms; ++q) sum[q] += l * r[q];
        }
#pragma GCC unroll 12
        for (int q = 0; q < kMaxTerms; ++q) S[k * kMaxTerms + q] = sum[q];
    }
}

// Least-squares solve through integer normal equations: B' = 8192 * A',
// M = B' * A and r = B' * v, each sum formed in double from 0.0 in increasing
// sample order and truncated to int32, then solved in Q10 as
// utilsolveLS_Sym_int does: Cholesky factor of M, forward elimination with
// it, back substitution with its transpose. The factor depends on M alone,
// so it is formed once per block and term count.
class IntNormalSolver final : public BlockSolver {
public:
    bool solve(int K, const double* v, double* coef) override
    {
        const unsigned a = static_cast<unsigned>(attempt_of(K));
        if (!(formed_ & kFactor << a)) form_factor(K);
        const int* L = L_[a];
        const int* Lt = Lt_[a];
        double sum[kMaxTerms];
        with_terms(K, [&](auto k) { weighted_sums<decltype(k)::value>(B_ + (kMaxTerms - K), kMaxTerms, N_, v, sum); });
        int r[kMaxTerms];
        for (int k = 0; k < K; ++k) r[k] = lsc_sat_i32(sum[k]);
        TSF_utility::utilforElim_int(L, r, static_cast<unsigned int>(K), kQ);
        TSF_utility::utilbackSub_int(Lt, r, static_cast<unsigned int>(K), kQ);
        for (int k = 0; k < K; ++k) coef[k] = r[k] / 1024.0;
        return true;
    }

private:
    static constexpr unsigned kQ = 10;        // fraction bits of the solve
    static constexpr unsigned kNormal = 1u;   // B and M12 formed
    static constexpr unsigned kFactor = 2u;   // << attempt: its factor formed

    // B (the scaled design, N x 12) and M of all twelve columns; those of
    // the last K columns are its last K columns and lower right K x K part.
    void form_normal()
    {
        for (int i = 0; i < N_ * kMaxTerms; ++i) B_[i] = 8192.0 * A_[i];
        double S[kMaxTerms * kMaxTerms];
        normal_sums(B_, A_, N_, S);
        for (int i = 0; i < kMaxTerms * kMaxTerms; ++i) M12_[i] = lsc_sat_i32(S[i]);
        formed_ |= kNormal;
    }

    void form_factor(int K)
    {
        if (!(formed_ & kNormal)) form_normal();
        const unsigned a = static_cast<unsigned>(attempt_of(K));
        const int o = kMaxTerms - K;
        int* L = L_[a];
        for (int k = 0; k < K; ++k)
            for (int q = 0; q < K; ++q) L[k * K + q] = M12_[(o + k) * kMaxTerms + o + q];
        TSF_utility::utilCholeskyDecomposition_int(L, static_cast<unsigned int>(K), kQ);
        std::copy(L, L + K * K, Lt_[a]);
        TSF_utility::utiltranspose_int(Lt_[a], static_cast<unsigned int>(K));
        formed_ |= kFactor << a;
    }

    double B_[kMaxSamples * kMaxTerms];
    int M12_[kMaxTerms * kMaxTerms];
    int L_[5][kMaxTerms * kMaxTerms];   // per attempt: Cholesky factor (lower triangle)
    int Lt_[5][kMaxTerms * kMaxTerms];  // and its transpose
};

}  // namespace
}  // namespace lsc_poly

int compute_poly_double(LSC_PARAM_T* p, int* coef, SPLINE_STRUCT* s, int)
{
    using namespace lsc_poly;
    if (p->grid_x < 2 || p->grid_y < 2) return LSC_FIT_OK;
    AxisSplit ax, ay;
    if (!make_splits(p, &ax, &ay, "compute_poly_double")) return LSC_FIT_BAD_GEOMETRY;
    IntNormalSolver solver;
    return fit_blocks(p, coef, s, ax, ay, coords_double, solver);
}
