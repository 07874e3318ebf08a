// Building blocks of the box-constrained Levenberg-Marquardt solver: the LU
// solve of the damped normal equations, box check and projection, residual
// norm, blocked J^T J, backtracking line search and difference Jacobian.
// Single precision, sums in increasing index order.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "TSF_utility.h"
#include "numeric/levmar_root.h"

namespace TSF_utility {

namespace {

inline float fabs_pos(float v) { return v > 0.0f ? v : -v; }

constexpr float kFloatEpsilon = 1.1920929e-7f;  // 2^-23
constexpr int kBlock = 32;                      // J^T J block edge

}  // namespace

// Solves A * x = B by LU factoring with row exchanges, leaving A and B unchanged. work must hold m
// * m + m floats followed by m int32. A null A or m below 1 returns 1 with x untouched.
int utilAxEqBLu(float* A, float* B, float* x, int m, unsigned long work)
{
    if (A == nullptr) return 1;
    if (m < 1) return 1;
    const size_t M = static_cast<size_t>(m);
    float* a = reinterpret_cast<float*>(work);
    float* scale = a + M * M;
    int32_t* idx = reinterpret_cast<int32_t*>(scale + M);

    for (size_t i = 0; i < M * M; ++i) a[i] = A[i];
    for (size_t i = 0; i < M; ++i) x[i] = B[i];

    // Implicit row scaling.
    for (size_t i = 0; i < M; ++i) {
        float big = 0.0f;
        for (size_t j = 0; j < M; ++j) {
            const float t = fabs_pos(a[i * M + j]);
            if (t > big) big = t;
        }
        // A zero row cannot be scaled, and the driver answers the 0 with more damping. A row of
        // NaNs ends here too, since no comparison with NaN is true.
        if (big == 0.0f) return 0;
        scale[i] = 1.0f / big;
    }

    // Crout's method, column by column.
    for (size_t j = 0; j < M; ++j) {
        for (size_t i = 0; i < j; ++i) {
            float sum = a[i * M + j];
            for (size_t k = 0; k < i; ++k) sum -= a[i * M + k] * a[k * M + j];
            a[i * M + j] = sum;
        }
        float big = 0.0f;
        size_t piv = j;
        for (size_t i = j; i < M; ++i) {
            float sum = a[i * M + j];
            for (size_t k = 0; k < j; ++k) sum -= a[i * M + k] * a[k * M + j];
            a[i * M + j] = sum;
            const float t = scale[i] * fabs_pos(sum);
            if (t >= big) {  // ties: the last candidate wins
                big = t;
                piv = i;
            }
        }
        if (piv != j) {
            for (size_t k = 0; k < M; ++k) {
                const float t = a[piv * M + k];
                a[piv * M + k] = a[j * M + k];
                a[j * M + k] = t;
            }
            // Only the row moved down is still a pivot candidate, so just its scale is kept.
            scale[piv] = scale[j];
        }
        idx[j] = static_cast<int32_t>(piv);
        // Lets the elimination go on after a vanished pivot, so a singular matrix without a zero
        // row still returns 1.
        if (a[j * M + j] == 0.0f) a[j * M + j] = kFloatEpsilon;
        if (j + 1 < M) {
            const float r = 1.0f / a[j * M + j];
            for (size_t i = j + 1; i < M; ++i) a[i * M + j] *= r;
        }
    }

    // Forward substitution with the row exchanges; leading zeros skipped.
    size_t k0 = 0;
    for (size_t i = 0; i < M; ++i) {
        // Replays the recorded row exchanges on the right-hand side while solving it. k0 is one
        // past the first non-zero entry, so 0 means none seen yet.
        const size_t r = static_cast<size_t>(idx[i]);
        float sum = x[r];
        x[r] = x[i];
        if (k0 != 0) {
            for (size_t j = k0 - 1; j < i; ++j) sum -= a[i * M + j] * x[j];
        } else if (sum != 0.0f) {
            k0 = i + 1;
        }
        x[i] = sum;
    }
    // Back substitution.
    for (size_t i = M; i-- > 0;) {
        float sum = x[i];
        for (size_t j = i + 1; j < M; ++j) sum -= a[i * M + j] * x[j];
        x[i] = sum / a[i * M + i];
    }
    return 1;
}

// Equal bounds pass and pin the parameter; a missing side or a NaN bound passes too.
int utilLevmarBoxCheck(float* lb, float* ub, int m)
{
    if (lb == nullptr || ub == nullptr) return 1;
    for (int i = 0; i < m; ++i)
        if (lb[i] > ub[i]) return 0;
    return 1;
}

void utilBoxProject(float* p, float* lb, float* ub, int m)
{
    if (lb == nullptr && ub == nullptr) return;
    if (lb == nullptr) {
        for (int i = 0; i < m; ++i)
            if (p[i] > ub[i]) p[i] = ub[i];
        return;
    }
    if (ub == nullptr) {
        for (int i = 0; i < m; ++i)
            if (p[i] < lb[i]) p[i] = lb[i];
        return;
    }
    // Median of (lb, p, ub): the clamp whenever lb <= ub.
    for (int i = 0; i < m; ++i) {
        const float l = lb[i], v = p[i], u = ub[i];
        if (l >= v) p[i] = u >= l ? l : (u <= v ? v : u);
        else p[i] = u >= v ? v : (u <= l ? l : u);
    }
}

// e may be the same array as x or y, because both are read before e is written at each index; the
// driver relies on this with hx.
float utilLevmarL2nrmxmy(float* e, float* x, float* y, int n)
{
    float sum = 0.0f;
    for (int i = 0; i < n; ++i) {
        const float d = x[i] - y[i];
        e[i] = d;
        sum += d * d;
    }
    return sum;
}

// Forms b = a^T * a for a row-major n by m matrix. Sums run over the upper triangle alone, in
// blocks of columns and rows that keep the data in use small, and the lower triangle is copied
// from it at the end.
void utilLevmarTransMatMatMult(float* a, float* b, int n, int m)
{
    if (m < 1) return;
    const size_t M = static_cast<size_t>(m);
    const size_t N = n > 0 ? static_cast<size_t>(n) : 0;
    for (size_t jj = 0; jj < M; jj += kBlock) {
        const size_t jend = jj + kBlock < M ? jj + kBlock : M;
        for (size_t i = 0; i < M; ++i)
            for (size_t j = i > jj ? i : jj; j < jend; ++j) b[i * M + j] = 0.0f;
        for (size_t kk = 0; kk < N; kk += kBlock) {
            const size_t kend = kk + kBlock < N ? kk + kBlock : N;
            for (size_t i = 0; i < M; ++i) {
                for (size_t j = i > jj ? i : jj; j < jend; ++j) {
                    float sum = 0.0f;
                    for (size_t k = kk; k < kend; ++k) sum += a[k * M + i] * a[k * M + j];
                    b[i * M + j] += sum;
                }
            }
        }
    }
    for (size_t i = 1; i < M; ++i)
        for (size_t j = 0; j < i; ++j) b[i * M + j] = b[j * M + i];
}

// Shortens the step from point until half the squared error falls enough. With iretcd 0, xpls,
// s->hx and *ffpls hold the accepted point, its residuals and its full squared error; iretcd 1
// means lambda became too small or the trials ran out.
void utilLnsrch(void* state, void* result, LEVMAR_CAL_STRUCT* s)
{
    auto* st = static_cast<LNSRCH_STATE_STRUCT*>(state);
    auto* res = static_cast<LNSRCH_RESULT_STRUCT*>(result);
    const int m = s->m;
    const int n = s->n;
    float* point = st->point;
    float* g = st->g;
    float* step = st->step;
    float* xpls = res->xpls;

    // The state brings in the full squared error, while g is the gradient of half of it, so f is
    // halved to match.
    st->f = st->f / 2.0f;
    const float f = st->f;
    res->iretcd = 2;

    // Step length in the root's 2048 * norm scale, like stepmx.
    float ss = 0.0f;
    for (int i = 0; i < m; ++i) ss += step[i] * step[i];
    const float sln = levmar_root22(ss);
    if (st->stepmx < sln) {
        const float scl = st->stepmx / sln;
        for (int i = 0; i < m; ++i) step[i] *= scl;
    }
    float slp = 0.0f;
    float rln = 0.0f;
    for (int i = 0; i < m; ++i) slp += g[i] * step[i];
    for (int i = 0; i < m; ++i) {
        const float ap = fabs_pos(point[i]);
        const float t = fabs_pos(step[i]) / (ap > 1.0f ? ap : 1.0f);
        if (t > rln) rln = t;
    }
    // Smallest lambda worth retrying, relative to the largest component change. With rln = 0.1 it
    // is about 3.45, so the full step is the sole trial; with rln = 0.5 it is about 0.69, which
    // allows one shorter trial.
    const float rmnlmb = 0.34526697f / rln;  // 1000 * sqrt(2^-23)

    float lambda = 1.0f;
    for (int cnt = 150; cnt >= 0; --cnt) {
        for (int i = 0; i < m; ++i) xpls[i] = point[i] + lambda * step[i];
        s->func(xpls, s->hx);
        ++s->nfev;
        float t1 = 0.0f;
        for (int i = 0; i < n; ++i) {
            s->hx[i] = s->x[i] - s->hx[i];
            t1 += s->hx[i] * s->hx[i];
        }
        *res->ffpls = t1;
        const float fpls = t1 / 2.0f;
        if (fpls <= f + lambda * (slp * st->alpha)) {
            res->iretcd = 0;
            return;
        }
        if (!(lambda >= rmnlmb)) {
            res->iretcd = 1;
            return;
        }
        if (std::isfinite(fpls)) {
            // Minimum of the parabola through f, its slope and the failed trial. With lambda = 1,
            // slp = -2 and f = 5, fpls = 6 gives t = 0.67 and the next lambda 0.33, while fpls =
            // 25 gives t = 0.09 and lambda is cut to a tenth instead.
            const float t = -(lambda * slp) / (fpls - f - slp);
            lambda = lambda > 5.0f * t ? 0.1f * lambda : t / 2.0f;
        } else {
            lambda = 0.1f * lambda;
        }
    }
    res->iretcd = 1;
}

void utilLmbcDifJacf(float* jac, LEVMAR_CAL_STRUCT* s)
{
    const int m = s->m;
    const int n = s->n;
    const size_t M = m > 0 ? static_cast<size_t>(m) : 0;
    float* p = s->p;
    if (s->ffdif != 0) {
        // The base point is evaluated afresh, because s->hx may hold residuals by now.
        s->func(p, s->fdHx);
        for (int j = 0; j < m; ++j) {
            // With delta = 1e-4, p = 50 gives a step of 0.005, while p = 0.1 would give 1e-5 and
            // is raised to delta. The shifted point is not projected, so func can be called
            // slightly outside the box.
            float d = fabs_pos(0.0001f * p[j]);
            if (d < s->delta) d = s->delta;
            const float old = p[j];
            p[j] = old + d;
            s->func(p, s->fdHxx);
            p[j] = old;
            const float r = 1.0f / d;
            for (int i = 0; i < n; ++i) jac[static_cast<size_t>(i) * M + j] = (s->fdHxx[i] - s->fdHx[i]) * r;
        }
    } else {
        for (int j = 0; j < m; ++j) {
            float d = fabs_pos(0.0001f * p[j]);
            if (d < s->delta) d = s->delta;
            const float old = p[j];
            p[j] = old - d;
            s->func(p, s->fdHx);
            p[j] = old + d;
            s->func(p, s->fdHxx);
            p[j] = old;
            // The two samples lie 2 * d apart.
            const float r = 0.5f / d;
            for (int i = 0; i < n; ++i) jac[static_cast<size_t>(i) * M + j] = (s->fdHxx[i] - s->fdHx[i]) * r;
        }
    }
}

}  // namespace TSF_utility
