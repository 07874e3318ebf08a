// The polynomial block fit against its plain form, bit for bit: the paired
// inverse of symmetric 12 x 12 matrices against the plain loops of a
// Doolittle inverse without pivoting, and the whole fit against a
// block-by-block scalar fit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "lsc_table_fit.h"
#include "numeric/wide_lanes.h"
#include "support/log_capture.h"
#include "table/poly_fit_internal.h"
#include "table/table_fixture.h"

namespace {

constexpr int kN = 12;

// The plain form (n x n): full rows, every loop as written.
void plain_inverse(const double* in, double* out, int n = kN)
{
    double L[kN][kN] = {}, U[kN][kN] = {}, Ui[kN][kN] = {}, Li[kN][kN] = {};
    for (int i = 0; i < n; ++i) {
        L[i][i] = 1.0;
        Ui[i][i] = 1.0;
        Li[i][i] = 1.0;
    }
    for (int i = 0; i < n; ++i) {
        for (int q = i; q < n; ++q) {
            double s = 0.0;
            for (int p = 0; p < i; ++p) s += L[i][p] * U[p][q];
            U[i][q] = in[i * n + q] - s;
        }
        for (int q = i + 1; q < n; ++q) {
            double s = 0.0;
            for (int p = 0; p < i; ++p) s += L[q][p] * U[p][i];
            L[q][i] = (in[q * n + i] - s) / U[i][i];
        }
    }
    for (int i = n - 1; i >= 0; --i) {
        const double r = 1.0 / U[i][i];
        for (int q = 0; q < n; ++q) Ui[i][q] *= r;
        for (int m = 0; m < i; ++m)
            for (int q = 0; q < n; ++q) Ui[m][q] -= U[m][i] * Ui[i][q];
    }
    for (int i = 0; i < n; ++i)
        for (int m = i + 1; m < n; ++m)
            for (int q = 0; q < n; ++q) Li[m][q] -= L[m][i] * Li[i][q];
    for (int r = 0; r < n; ++r)
        for (int q = 0; q < n; ++q) {
            double s = 0.0;
            for (int k = 0; k < n; ++k) s += Ui[r][k] * Li[k][q];
            out[r * n + q] = s;
        }
}

uint64_t bits(double v)
{
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// Deterministic on every platform (no std distributions).
struct Lcg {
    uint64_t s;
    uint32_t next()
    {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(s >> 33);
    }
    double unit() { return next() / 4294967296.0; }  // [0, 1)
};

using Matrix = std::vector<double>;

// A'A of a random design in the fit's monomials: symmetric, positive
// definite for enough spread samples, near-singular for few or clustered.
Matrix normal_matrix(Lcg& rng, int samples, double spread)
{
    Matrix S(kN * kN, 0.0);
    for (int n = 0; n < samples; ++n) {
        const double x = spread * rng.unit();
        const double y = spread * rng.unit();
        const double row[kN] = {x * x * x * y, x * y * y * y, x * x * x, x * x * y, x * y * y, y * y * y,
                                x * x,         x * y,         y * y,     x,         y,         1.0};
        for (int k = 0; k < kN; ++k)
            for (int q = 0; q < kN; ++q) S[k * kN + q] += row[k] * row[q];
    }
    return S;
}

// Symmetric, entries uniform in (-scale, scale).
Matrix random_matrix(Lcg& rng, double scale)
{
    Matrix M(kN * kN);
    for (int r = 0; r < kN; ++r)
        for (int q = r; q < kN; ++q) {
            const double u = rng.unit();
            M[r * kN + q] = M[q * kN + r] = scale * (2.0 * u - 1.0);
        }
    return M;
}

// L * D * L' of a unit lower L of small integers and a diagonal D of 1, 2
// or -1 (0 at row `zero_pivot`, none when negative), so that the
// factorisation gives L and U = D * L' back exactly.
Matrix exact_product(Lcg& rng, int zero_pivot)
{
    double L[kN][kN] = {}, D[kN] = {};
    for (int i = 0; i < kN; ++i) {
        L[i][i] = 1.0;
        for (int p = 0; p < i; ++p) {
            const int l = static_cast<int>(rng.next() % 5) - 2;
            L[i][p] = l;
        }
        const int d = static_cast<int>(rng.next() % 3);
        D[i] = i == zero_pivot ? 0.0 : d == 0 ? 1.0 : d == 1 ? 2.0 : -1.0;
    }
    Matrix M(kN * kN, 0.0);
    for (int r = 0; r < kN; ++r)
        for (int q = 0; q < kN; ++q)
            for (int k = 0; k < kN; ++k) M[r * kN + q] += L[r][k] * D[k] * L[q][k];
    return M;
}

struct Case {
    const char* name;
    Matrix m;
};

std::vector<Case> cases()
{
    Lcg rng{20261228};
    std::vector<Case> out;
    for (int k = 0; k < 6; ++k) out.push_back({"normal matrix, 16 samples", normal_matrix(rng, 16, 1.0)});
    for (int k = 0; k < 3; ++k) out.push_back({"normal matrix, 144 samples", normal_matrix(rng, 144, 1.2)});
    for (int k = 0; k < 3; ++k) out.push_back({"near-singular: 12 clustered samples", normal_matrix(rng, 12, 1e-3)});
    out.push_back({"singular: one sample", normal_matrix(rng, 1, 1.0)});
    out.push_back({"singular: three samples", normal_matrix(rng, 3, 1.0)});
    for (int k = 0; k < 4; ++k) out.push_back({"symmetric, random entries", random_matrix(rng, 1.0)});
    out.push_back({"huge entries (overflow)", random_matrix(rng, 1e300)});
    out.push_back({"tiny entries (subnormal)", random_matrix(rng, 1e-305)});
    Matrix id(kN * kN, 0.0);
    for (int i = 0; i < kN; ++i) id[i * kN + i] = 1.0;
    out.push_back({"identity", id});
    // Equal pivots: every entry 1 except a raised diagonal.
    Matrix ties(kN * kN, 1.0);
    for (int i = 0; i < kN; ++i) ties[i * kN + i] = 2.0;
    out.push_back({"equal pivots", ties});
    for (int k = 0; k < 3; ++k) out.push_back({"exact integer factors", exact_product(rng, -1)});
    out.push_back({"exact zero pivot at row 0", exact_product(rng, 0)});
    out.push_back({"exact zero pivot at row 5", exact_product(rng, 5)});
    out.push_back({"exact zero pivot at row 11", exact_product(rng, 11)});
    Matrix first_zero = normal_matrix(rng, 20, 1.0);
    first_zero[0] = 0.0;
    out.push_back({"zero first pivot", first_zero});
    Matrix with_inf = normal_matrix(rng, 20, 1.0);
    with_inf[7 * kN + 9] = with_inf[9 * kN + 7] = std::numeric_limits<double>::infinity();
    out.push_back({"an infinite entry", with_inf});
    Matrix with_nan = random_matrix(rng, 1.0);
    with_nan[3] = with_nan[3 * kN] = std::numeric_limits<double>::quiet_NaN();
    out.push_back({"a NaN entry", with_nan});
    Matrix negative_zero(kN * kN, -0.0);
    for (int i = 0; i < kN; ++i) negative_zero[i * kN + i] = -1.0;
    out.push_back({"negative zeros off the diagonal", negative_zero});
    return out;
}

}  // namespace

// Every pair of cases, both ways round, so that a lane that falls back to
// the plain path sits beside one that does not. NaN results are compared as
// NaN (their payload is not part of the result).
TEST(PolyFitInverse, PairedInverseMatchesThePlainLoops)
{
    const auto all = cases();
    std::vector<Matrix> want(all.size(), Matrix(kN * kN));
    for (size_t c = 0; c < all.size(); ++c) plain_inverse(all[c].m.data(), want[c].data());
    int finite_results = 0, other_results = 0;
    for (size_t a = 0; a < all.size(); ++a)
        for (size_t b = 0; b < all.size(); ++b) {
            Matrix got0(kN * kN), got1(kN * kN);
            const double* in[2] = {all[a].m.data(), all[b].m.data()};
            double* out[2] = {got0.data(), got1.data()};
            lsc_poly::matrix_inverse12_pair(in, out);
            const Matrix* got[2] = {&got0, &got1};
            const size_t which[2] = {a, b};
            for (int g = 0; g < 2; ++g) {
                const Matrix& w = want[which[g]];
                for (int e = 0; e < kN * kN; ++e) {
                    const double x = (*got[g])[e], y = w[e];
                    if (std::isnan(y)) {
                        ASSERT_TRUE(std::isnan(x)) << all[which[g]].name << " beside " << all[which[1 - g]].name
                                                   << ", entry " << e;
                    } else {
                        ASSERT_EQ(bits(x), bits(y)) << all[which[g]].name << " beside " << all[which[1 - g]].name
                                                    << ", entry " << e << ": " << x << " vs " << y;
                    }
                }
            }
            if (a == b) {
                bool finite = true;
                for (double v : want[a]) finite &= std::isfinite(v);
                (finite ? finite_results : other_results)++;
            }
        }
    // Both kinds of result are exercised.
    EXPECT_GE(finite_results, 10);
    EXPECT_GE(other_results, 4);
}

// The plain routine at size 12 gives the same bits as well.
TEST(PolyFitInverse, MatrixInverseMatchesThePlainLoops)
{
    for (const auto& c : cases()) {
        Matrix got(kN * kN), want(kN * kN);
        lsc_poly::matrix_inverse(c.m.data(), got.data(), kN);
        plain_inverse(c.m.data(), want.data());
        for (int e = 0; e < kN * kN; ++e) {
            if (std::isnan(want[e])) {
                ASSERT_TRUE(std::isnan(got[e])) << c.name << ", entry " << e;
            } else {
                ASSERT_EQ(bits(got[e]), bits(want[e])) << c.name << ", entry " << e;
            }
        }
    }
}

namespace {

// The block fit written out block by block, channel by channel and attempt
// by attempt: design, A'A, inverse and projection formed afresh each time
// by plain loops. Returns the result code; logs what the fit logs.
int plain_fit(const LSC_PARAM_T& p, const int* gain, std::vector<int>& coef, std::vector<std::string>& log)
{
    using namespace lsc_poly;
    AxisSplit ax, ay;
    if (!make_splits(&p, &ax, &ay, "test")) return -1;
    const int gx = p.grid_x, gy = p.grid_y, blocks = (gx - 1) * (gy - 1);
    int result = LSC_FIT_OK;
    for (int j = 0; j < gy - 1; ++j)
        for (int i = 0; i < gx - 1; ++i) {
            AxisSamples ry, cx;
            sample_indices(ay, j, &ry);
            sample_coords_q12(ay, j, &ry);
            sample_indices(ax, i, &cx);
            sample_coords_q12(ax, i, &cx);
            const int b = j * (gx - 1) + i, N = ry.count * cx.count;
            for (int c = 0; c < 4; ++c) {
                int* dst = coef.data() + (c * blocks + b) * 12;
                if (!poly_block(&p, i, j)) {
                    for (int k = 0; k < 12; ++k) dst[k] = k == 11 ? 32768 : 0;
                    continue;
                }
                std::vector<double> v(N);
                for (int r = 0; r < ry.count; ++r)
                    for (int q = 0; q < cx.count; ++q)
                        v[r * cx.count + q] = gain[(c * ay.M + ry.dense[r]) * ax.M + cx.dense[q]] / 8192.0;
                bool done = false;
                for (int K : kRefitTerms) {
                    std::vector<double> At(K * N), AtA(K * K), inv(K * K), P(K * N);
                    for (int r = 0; r < ry.count; ++r)
                        for (int q = 0; q < cx.count; ++q) {
                            const double x = cx.t[q], y = ry.t[r];
                            const double x2 = x * x, x3 = x2 * x, xy = x * y, xy2 = xy * y, y2 = y * y;
                            const double mono[12] = {x3 * y, xy2 * y, x3, x2 * y, xy2, y2 * y, x2, xy, y2, x, y, 1.0};
                            for (int k = 0; k < K; ++k) At[k * N + r * cx.count + q] = mono[12 - K + k];
                        }
                    for (int k = 0; k < K; ++k)
                        for (int q = 0; q < K; ++q) {
                            double s = 0.0;
                            for (int n = 0; n < N; ++n) s += At[k * N + n] * At[q * N + n];
                            AtA[k * K + q] = s;
                        }
                    plain_inverse(AtA.data(), inv.data(), K);
                    for (int k = 0; k < K; ++k)
                        for (int n = 0; n < N; ++n) {
                            double s = 0.0;
                            for (int m = 0; m < K; ++m) s += inv[k * K + m] * At[m * N + n];
                            P[k * N + n] = s;
                        }
                    int q15[12] = {};
                    bool ok = true;
                    for (int k = 0; k < K && ok; ++k) {
                        double s = 0.0;
                        for (int n = 0; n < N; ++n) s += P[k * N + n] * v[n];
                        const double t = s >= 0 ? s * 32768.0 + 0.5 : s * 32768.0 - 0.5;
                        ok = t > -2147483648.0 && t < 2147483648.0;
                        if (ok) q15[12 - K + k] = static_cast<int>(t);
                    }
                    ok = ok && q15[11] >= 0 && q15[11] <= 524287;
                    for (int k = 0; k < 11 && ok; ++k) ok = q15[k] >= -524287 && q15[k] <= 524287;
                    if (!ok) continue;
                    std::copy(q15, q15 + 12, dst);
                    done = true;
                    break;
                }
                if (!done) {
                    char line[64];
                    std::snprintf(line, sizeof line, "ERROR !!\nRow %d, Column %d, Bayer %d\n", j, i, c);
                    log.push_back(line);
                    log.push_back("Coef value exceed register range, Please reduce destination gain !\n");
                    result = LSC_FIT_OVERFLOW;
                }
            }
        }
    for (int& e : coef)
        if (e < 0) e = 524288 - e;
    return result;
}

}  // namespace

// Random dense grids on geometries where blocks are full, cut at the image
// edges, single-sample (singular twelve-term matrices), odd in number per
// row, or partly skipped (corner blocks only); values up to beyond the Q15
// range, so that the refit schedule and the failure lines are reached.
TEST(PolyFitInverse, FitMatchesThePlainBlockByBlockFit)
{
    struct Row { const char* name; int w, h, g, mx, my, ext, corner; unsigned base, spread; };
    const Row rows[] = {
        {"64 x 64, ext 0, mild", 4000, 3000, 17, 64, 64, 0, 0, 8192, 300},
        {"64 x 64, ext 0, wild", 4000, 3000, 17, 64, 64, 0, 0, 0, 140000},
        {"64 x 64, ext 4, mild", 4000, 3000, 17, 64, 64, 4, 0, 8192, 3000},
        {"64 x 64, ext 4, beyond the range", 4000, 3000, 17, 64, 64, 4, 0, 120000, 300000},
        {"18 x 18, single-sample blocks", 4000, 3000, 17, 18, 18, 0, 0, 0, 60000},
        {"40 x 30, ext 2", 3264, 2448, 17, 40, 30, 2, 0, 0, 140000},
        {"5 x 5 grid, ext 2", 2000, 1500, 5, 33, 33, 2, 0, 8192, 40000},
        {"4 x 4 grid, ext 1", 1000, 800, 4, 20, 20, 1, 0, 60000, 140000},
        {"corner blocks only", 4000, 3000, 17, 64, 64, 2, 2, 8192, 1000},
    };
    // Each build of the kernels: the base one, then the wide one where the
    // CPU runs it.
    const bool wide = lsc_wide::enabled();
    for (const bool base : {true, false}) {
        if (!base && !wide) break;
        SCOPED_TRACE(base ? "base kernels" : "wide kernels");
        lsc_wide::switch_off(base);
        Lcg rng{77};
        for (const auto& r : rows) {
            SCOPED_TRACE(r.name);
            const LSC_PARAM_T p = make_dense_geometry(r.w, r.h, r.g, r.mx, r.my, r.ext, r.corner);
            FitWork f(p, r.mx * r.my);
            for (int e = 0; e < 4 * r.mx * r.my; ++e) {
                const uint32_t u = rng.next();
                f.gain[e] = static_cast<int>(r.base + u % r.spread);
            }
            std::vector<int> want(f.coef.size(), -3);
            std::fill(f.coef.begin(), f.coef.end(), -3);
            std::vector<std::string> want_log;
            const int want_result = plain_fit(p, f.gain.data(), want, want_log);
            LogCapture log;
            EXPECT_EQ(compute_poly(&f.p, f.coef.data(), &f.s, 1), want_result);
            EXPECT_EQ(f.coef, want);
            std::vector<std::string> got_log;
            for (const auto& l : log.lines()) got_log.push_back(l.text);
            EXPECT_EQ(got_log, want_log);
        }
    }
    lsc_wide::switch_off(false);
}
