// Box-constrained Levenberg-Marquardt solver in the caller's buffer: buffer
// sizing and layout, and the driver with damped, line-search and
// projected-gradient steps.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "TSF_utility.h"
#include "numeric/levmar_root.h"
#include "platform/util_log.h"

namespace TSF_utility {

namespace {

constexpr const char* kTag = "TSF_utility";

constexpr float kAlpha = 1e-4f;   // sufficient decrease of the line search
constexpr float kBeta = 0.9f;     // projected-gradient step reduction
constexpr float kRho = 1e-8f;     // descent test of the damped direction
// The factor is squared because E is a squared norm: a damped step passes when it brings E down to
// about 0.9999 of its old value.
constexpr float kGammaSq = static_cast<float>(0.99995 * 0.99995);
constexpr float kGradStepMin = 1e-18f;
constexpr float kSingularDiv = 1e-24f;
constexpr float kOneThird = 0.33333334f;
constexpr float kFloatMin = std::numeric_limits<float>::min();  // 2^-126
constexpr float kFloatMax = std::numeric_limits<float>::max();
constexpr int kMaxLinearSystems = 1000000;

// Stop reasons.
enum : int {
    // Zero is left free to mean that the solve is still running. The value ends up in info[6], and
    // kStopSingular and kStopNonFinite make the driver return -1 instead of the iteration count.
    kStopGradient = 1,
    kStopSmallStep = 2,
    kStopItmax = 3,
    kStopSingular = 4,
    kStopNoDamping = 5,
    kStopSmallError = 6,
    kStopNonFinite = 7,
};

void log_line(int line)
{
    utilLOGD(LSC_LOG_MODULE, kTag, "Function: %s, line: %d\n", "utilLevmarBcDer", line);
}

inline size_t count(int v) { return v > 0 ? static_cast<size_t>(v) : 0; }

inline void copy(float* dst, const float* src, size_t n)
{
    for (size_t i = 0; i < n; ++i) dst[i] = src[i];
}

// Bytes of one solve's work area: e, J^T e, J, J^T J, dp, diag, p + dp, then
// the LU scratch (m*m + m floats, m int32).
__int128 work_bytes(__int128 m, __int128 n)
{
    // The 6 * m are four m-vectors plus the LU row scales and pivot indices. With m = 2 and n = 3
    // this gives 4 * (3 + 12 + 6 + 8) = 116 bytes. For large int inputs the total can pass 2^63,
    // hence the 128-bit type.
    return 4 * (n + 6 * m + n * m + 2 * m * m);
}

// The driver; `checked` is set once the input checks have passed.
int levmar_solve(LEVMAR_CAL_STRUCT* s, int itmax, bool* checked)
{
    utilLOGD(LSC_LOG_MODULE, kTag, "[utilLevmarBcDer] Enter\n");
    const int m = s->m;
    const int n = s->n;
    if (n < m) {
        log_line(657);
        return -1;
    }
    float* lb = s->lb;
    float* ub = s->ub;
    if (lb != nullptr && ub != nullptr && utilLevmarBoxCheck(lb, ub, m) == 0) {
        log_line(662);
        return -1;
    }
    *checked = true;

    const float tau = s->opts[0];
    const float eps1 = s->opts[1];
    const float eps2 = s->opts[2];
    const float eps2_sq = eps2 * eps2;
    // The error goal is the residual count, so the solve ends once the mean squared residual is at
    // most 1. It replaces whatever opts[3] held before.
    const float eps3 = static_cast<float>(n);
    s->opts[3] = eps3;

    // Every solve carves from the start of the work area, so a solve can be
    // repeated on the same record without a new layout.
    const size_t M = count(m);
    const size_t N = count(n);
    float* e = s->work;
    float* jacTe = e + N;
    float* jac = jacTe + M;
    float* jacTjac = jac + N * M;
    float* dp = jacTjac + M * M;
    float* diag = dp + M;
    float* pDp = diag + M;
    float* lu_work = pDp + M;

    float* p = s->p;
    float* x = s->x;
    float* hx = s->hx;

    int k = 0;
    int njev = 0;
    int nlss = 0;
    int nu = 2;
    float mu = 0.0f;
    float dp_l2 = kFloatMax;
    float g_inf = 0.0f;
    bool grad_prev = false;  // the last step was a projected-gradient step
    float t = 0.0f;          // its step length
    bool have_diag = false;
    int stop = 0;

    // Moves the caller's p into the box in place. Projection assigns the bound itself, which is
    // why active bounds can be found by exact comparison later.
    utilBoxProject(p, lb, ub, m);
    s->func(p, hx);
    s->nfev = 1;
    float E = utilLevmarL2nrmxmy(e, x, hx, n);
    const float E_start = E;
    if (!std::isfinite(E)) {
        log_line(727);
        stop = itmax < 1 ? kStopItmax : kStopNonFinite;
    } else if (itmax < 1) {
        stop = kStopItmax;
    } else if (E <= eps3) {
        stop = kStopSmallError;
    }

    while (stop == 0) {
        utilLmbcDifJacf(jac, s);
        njev = k + 1;

        // J^T J and J^T e.
        if (static_cast<int64_t>(n) * m < 1024) {
            // Small problems build the lower triangle and J^T e in one pass over the rows of J,
            // then mirror the triangle. With m = 4, n = 255 gives 1020 and comes here, while n =
            // 256 gives 1024 and takes the blocked product.
            for (size_t i = 0; i < M * M; ++i) jacTjac[i] = 0.0f;
            for (size_t i = 0; i < M; ++i) jacTe[i] = 0.0f;
            for (size_t l = N; l-- > 0;) {
                const float* jrow = jac + l * M;
                for (size_t i = M; i-- > 0;) {
                    const float a = jrow[i];
                    float* row = jacTjac + i * M;
                    for (size_t j = i + 1; j-- > 0;) row[j] += jrow[j] * a;
                    jacTe[i] += a * e[l];
                }
            }
            for (size_t i = 0; i < M; ++i)
                for (size_t j = 0; j < i; ++j) jacTjac[j * M + i] = jacTjac[i * M + j];
        } else {
            utilLevmarTransMatMatMult(jac, jacTjac, n, m);
            for (size_t j = 0; j < M; ++j) {
                float sum = 0.0f;
                for (size_t i = 0; i < N; ++i) sum += e[i] * jac[i * M + j];
                jacTe[j] = sum;
            }
        }

        // Active bounds, largest free gradient component, ||p||^2.
        int n_active = 0;
        int n_outward = 0;
        float P = 0.0f;
        g_inf = 0.0f;
        for (size_t i = 0; i < M; ++i) {
            if (ub != nullptr && p[i] == ub[i]) {
                ++n_active;
                // e is x - h(p), so J^T e points downhill: a positive component at an upper bound,
                // or a negative one at a lower bound, pushes out of the box and the bound holds
                // the parameter.
                if (jacTe[i] > 0.0f) ++n_outward;
            } else if (lb != nullptr && p[i] == lb[i]) {
                ++n_active;
                if (jacTe[i] < 0.0f) ++n_outward;
            } else {
                const float a = std::fabs(jacTe[i]);
                if (a > g_inf) g_inf = a;
            }
            diag[i] = jacTjac[i * M + i];
            P += p[i] * p[i];
        }
        have_diag = true;
        // Converged when every active bound is pushed against and the free components are at most
        // eps1. With no active bound both counts are 0 and the gradient alone decides.
        if (n_active == n_outward && g_inf <= eps1) {
            dp_l2 = 0.0f;
            stop = kStopGradient;
            break;
        }

        if (k == 0) {
            if (lb != nullptr || ub != nullptr) {
                // With bounds mu starts from the error: tau = 0.01 and E = 200 give mu = 1.
                // Without bounds it starts from the largest diagonal entry of J^T J.
                mu = 0.5f * tau * E;
            } else {
                float big = kFloatMin;
                for (size_t i = 0; i < M; ++i)
                    if (diag[i] > big) big = diag[i];
                mu = tau * big;
            }
        }

        bool hard_stop = false;  // non-finite gradient step: no end-of-iteration test
        for (;;) {
            if (nlss >= kMaxLinearSystems) break;
            for (size_t i = 0; i < M; ++i) jacTjac[i * M + i] += mu;
            ++nlss;
            if (utilAxEqBLu(jacTjac, jacTe, dp, m, reinterpret_cast<unsigned long>(lu_work)) == 0) {
                // Damping grows faster with each failed solve: from nu = 2, three failures in a
                // row scale mu by 2, 8 and 64 in total. Doubling nu = 2^30 wraps to a negative
                // number, which the test below turns into kStopNoDamping.
                mu *= static_cast<float>(nu);
                const int nu2 = static_cast<int>(static_cast<uint32_t>(nu) << 1);
                if (nu2 <= nu) {
                    stop = kStopNoDamping;
                    break;
                }
                nu = nu2;
                // Takes the failed mu off before the larger one is added. Other exits skip this,
                // because the next iteration rebuilds J^T J and the epilogue restores the
                // diagonal.
                for (size_t i = 0; i < M; ++i) jacTjac[i * M + i] = diag[i];
                continue;
            }

            // Damped step, projected onto the box.
            for (size_t i = 0; i < M; ++i) pDp[i] = p[i] + dp[i];
            utilBoxProject(pDp, lb, ub, m);
            float D = 0.0f;
            for (size_t i = 0; i < M; ++i) {
                // Projection may shorten or bend the step, so dp and its length are taken again
                // from the point actually reached.
                dp[i] = pDp[i] - p[i];
                D += dp[i] * dp[i];
            }
            dp_l2 = D;
            if (D <= eps2_sq * P) {
                stop = kStopSmallStep;
                break;
            }
            if (D >= (eps2 + P) / kSingularDiv) {
                log_line(885);
                stop = kStopSingular;
                break;
            }
            s->func(pDp, hx);
            ++s->nfev;
            // Overwrites hx with the residuals x - h, which is why hx can be copied into e when
            // the point is accepted.
            float E_new = utilLevmarL2nrmxmy(hx, x, hx, n);
            if (!std::isfinite(E_new)) {
                log_line(897);
                stop = kStopNonFinite;
                break;
            }
            if (E_new <= kGammaSq * E) {
                float L = 0.0f;
                for (size_t i = 0; i < M; ++i) L += dp[i] * (mu * dp[i] + jacTe[i]);
                if (L > 0.0f) {
                    // Twice the ratio of actual to predicted gain, minus 1, steers mu. With E = 10
                    // and L = 8, E_new = 2 gives sv = 1 and mu drops to a third, E_new = 6 gives 0
                    // and keeps mu, and E_new = 9.9 gives about -0.98 and nearly doubles it.
                    const float sv = 2.0f * (E - E_new) / L - 1.0f;
                    float f = 1.0f - sv * sv * sv;
                    if (f < kOneThird) f = kOneThird;
                    mu *= f;
                } else if (E_new < mu) {
                    mu = E_new;
                }
                nu = 2;
                copy(p, pDp, M);
                copy(e, hx, N);
                E = E_new;
                grad_prev = false;
                break;
            }

            // Not enough reduction: J^T e becomes the gradient g of ||e||^2 / 2.
            for (size_t i = 0; i < M; ++i) jacTe[i] = -jacTe[i];
            float* g = jacTe;
            float gdp = 0.0f;
            for (size_t i = 0; i < M; ++i) gdp += g[i] * dp[i];
            bool line_ok = false;
            if (gdp <= -kRho * utilPow(D, 1.05f)) {
                const float rp = levmar_root22(P);
                LNSRCH_STATE_STRUCT st{p, E, g, dp, kAlpha, 1000.0f * (rp > 1.0f ? rp : 1.0f)};
                LNSRCH_RESULT_STRUCT rs{pDp, &E_new, 0};
                utilLnsrch(&st, &rs, s);
                if (rs.iretcd == 0) {
                    grad_prev = false;
                    line_ok = true;
                }
            }
            if (!line_ok) {
                // Projected-gradient step with backtracking.
                float gg = 0.0f;
                for (size_t i = 0; i < M; ++i) gg += g[i] * g[i];
                // The root is on the 2048 scale: gg = 4 gives about 4096 and t0 near 0.024, while
                // gg below 1 truncates to 0 and t0 is capped at 1.
                float t0 = 100.0f / (levmar_root22(gg) + 1.0f);
                if (t0 > 1.0f) t0 = 1.0f;
                // Right after another gradient step the search resumes from that step's length
                // instead of t0.
                if (!grad_prev) t = t0;
                while (t > kGradStepMin) {
                    for (size_t i = 0; i < M; ++i) pDp[i] = p[i] - t * g[i];
                    utilBoxProject(pDp, lb, ub, m);
                    for (size_t i = 0; i < M; ++i) dp[i] = pDp[i] - p[i];
                    s->func(pDp, hx);
                    ++s->nfev;
                    E_new = utilLevmarL2nrmxmy(hx, x, hx, n);
                    if (!std::isfinite(E_new)) {
                        log_line(1018);
                        stop = kStopNonFinite;
                        hard_stop = true;
                        break;
                    }
                    gdp = 0.0f;
                    for (size_t i = 0; i < M; ++i) gdp += g[i] * dp[i];
                    if (grad_prev && E_new <= E + 1.99998f * gdp) {
                        // The inherited step was too short: restart below t0.
                        grad_prev = false;
                        t = kBeta * t0;
                        continue;
                    }
                    // g is the gradient of half of E, so 0.0002 amounts to a sufficient-decrease
                    // factor of 1e-4.
                    if (E_new <= E + 0.0002f * gdp) break;
                    t = kBeta * t;
                }
                if (hard_stop) break;
                grad_prev = true;
            }

            // Take the line-search or gradient point unless the step is tiny.
            float D2 = 0.0f;
            for (size_t i = 0; i < M; ++i) {
                const float d = pDp[i] - p[i];
                D2 += d * d;
            }
            dp_l2 = D2;
            if (D2 <= eps2_sq * P) {
                stop = kStopSmallStep;
                break;
            }
            copy(p, pDp, M);
            copy(e, hx, N);
            E = E_new;
            break;
        }
        if (hard_stop) break;

        ++k;
        // Reaching itmax replaces a reason set in the step loop: a small step in the last allowed
        // iteration is reported as kStopItmax.
        if (k >= itmax) stop = kStopItmax;
        else if (stop == 0 && E <= eps3) stop = kStopSmallError;
    }

    // The floor keeps mu / big from dividing by zero when no iteration ran or the diagonal is all
    // zero.
    float big = kFloatMin;
    if (have_diag) {
        for (size_t i = 0; i < M; ++i) {
            jacTjac[i * M + i] = diag[i];
            if (diag[i] > big) big = diag[i];
        }
    }
    s->info[0] = E_start;
    s->info[1] = E;
    s->info[2] = g_inf;
    s->info[3] = dp_l2;
    s->info[4] = mu / big;
    s->info[5] = static_cast<float>(k);
    s->info[6] = static_cast<float>(stop);
    s->info[7] = static_cast<float>(s->nfev);
    s->info[8] = static_cast<float>(njev);
    s->info[9] = static_cast<float>(nlss);
    utilLOGD(LSC_LOG_MODULE, kTag, "[utilLevmarBcDer] Process count = %d\n", nlss);
    utilLOGD(LSC_LOG_MODULE, kTag, "[utilLevmarBcDer] Exit\n");
    return stop == kStopSingular || stop == kStopNonFinite ? -1 : k;
}

}  // namespace

// Returns -1 for a negative size or a total beyond int. The larger of two totals is taken, so a
// and b can raise the result but never push it below what utilLevmarInit lays out.
int utilLevmarBufferSizeQuery(int m, int n, int a, int b)
{
    if (m < 0 || n < 0) return -1;
    const __int128 M = m, N = n, A = a, B = b;
    const __int128 formula = 4 * (N + M + 8 * N + (5 * N + 8 * M + (M + 2) * M * A) * B) + 8 * (N + M) + 72;
    // Must match utilLevmarInit: p, lb and ub take 12 bytes per parameter; x, hx, fdHxx and two
    // 16-byte spans take 44 per residual, and two 36-byte extras make 72. With m = 2 and n = 3
    // that is 24 + 132 + 72 + 116 = 344.
    const __int128 layout = 12 * M + 44 * N + 72 + work_bytes(M, N);
    const __int128 need = formula > layout ? formula : layout;
    return need > std::numeric_limits<int>::max() ? -1 : static_cast<int>(need);
}

// The buffer stays the caller's: it must be aligned for float, hold the bytes given by the size
// query and outlive the solves. Until the caller writes other values, each parameter starts at 0
// in the box [-1, 1].
void utilLevmarInit(LEVMAR_CAL_STRUCT* s, void* buffer, int m, int n, LevmarFunc func)
{
    const size_t M = count(m);
    const size_t N = count(n);
    s->m = m;
    s->n = n;
    s->buffer = buffer;
    s->func = func;
    char* base = static_cast<char*>(buffer);
    s->p = reinterpret_cast<float*>(base + 16 * N + 36);
    s->lb = s->p + M;
    s->ub = s->lb + M;
    s->x = s->ub + M;
    s->fdHx = s->x + N;
    s->hx = reinterpret_cast<float*>(reinterpret_cast<char*>(s->fdHx) + 16 * N + 36);
    s->fdHxx = s->hx + N;
    s->work = s->fdHxx + N;
    for (size_t i = 0; i < M; ++i) {
        s->p[i] = 0.0f;
        s->lb[i] = -1.0f;
        s->ub[i] = 1.0f;
    }
    for (size_t i = 0; i < N; ++i) s->x[i] = 0.0f;
    s->opts[0] = 0.01f;
    s->opts[1] = 1e-12f;
    s->opts[2] = 1e-12f;
    s->opts[3] = 1e-8f;
    s->opts[4] = 1e-4f;
}

// The Jacobian reads ffdif and delta as they stand in the record, and utilLevmarInit does not set
// them, so they must be set before this call.
int utilLevmarBcDer(LEVMAR_CAL_STRUCT* s, int itmax)
{
    bool checked = false;
    return levmar_solve(s, itmax, &checked);
}

int utilLevmarBcDif(LEVMAR_CAL_STRUCT* s, int itmax)
{
    utilLOGD(LSC_LOG_MODULE, kTag, "[utilLevmarBcDif] Enter\n");
    // The sign of opts[4] picks the difference scheme and its magnitude the smallest step: 1e-4
    // means forward differences, -1e-4 central ones with the same step.
    s->ffdif = s->opts[4] >= 0.0f ? 1 : 0;
    s->delta = std::fabs(s->opts[4]);
    bool checked = false;
    const int r = levmar_solve(s, itmax, &checked);
    // A rejected problem leaves info as the last solve wrote it.
    if (checked) {
        // Adds the func calls made by the Jacobian, which the driver does not count. With m = 3
        // and 5 Jacobians that is 20 for forward and 30 for central differences.
        const int64_t per_jac = s->ffdif == 1 ? int64_t{s->m} + 1 : 2 * int64_t{s->m};
        s->info[7] = s->info[7] + s->info[8] * static_cast<float>(per_jac);
    }
    utilLOGD(LSC_LOG_MODULE, kTag, "[utilLevmarBcDif] Exit\n");
    return r;
}

}  // namespace TSF_utility
