// Polynomial block fit with double-precision sample coordinates and integer
// normal equations solved by the Q10 symmetric solver.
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

bool solve_int(const double* A, const double* v, int N, int K, double* coef)
{
    double Bt[kMaxTerms * kMaxSamples];
    for (int n = 0; n < N; ++n)
        for (int k = 0; k < K; ++k) Bt[k * N + n] = 8192.0 * A[n * K + k];
    int M[kMaxTerms * kMaxTerms], r[kMaxTerms];
    for (int k = 0; k < K; ++k) {
        for (int q = 0; q < K; ++q) {
            double s = 0.0;
            for (int n = 0; n < N; ++n) s += Bt[k * N + n] * A[n * K + q];
            M[k * K + q] = lsc_sat_i32(s);
        }
        double s = 0.0;
        for (int n = 0; n < N; ++n) s += Bt[k * N + n] * v[n];
        r[k] = lsc_sat_i32(s);
    }
    TSF_utility::utilsolveLS_Sym_int(M, r, static_cast<unsigned int>(K), 10, 0);
    for (int k = 0; k < K; ++k) coef[k] = r[k] / 1024.0;
    return true;
}

}  // namespace
}  // namespace lsc_poly

int compute_poly_double(LSC_PARAM_T* p, int* coef, SPLINE_STRUCT* s, int)
{
    using namespace lsc_poly;
    if (p->grid_x < 2 || p->grid_y < 2) return LSC_FIT_OK;
    AxisSplit ax, ay;
    if (!make_splits(p, &ax, &ay, "compute_poly_double")) return LSC_FIT_BAD_GEOMETRY;
    return fit_blocks(p, coef, s, ax, ay, coords_double, solve_int);
}
