/*
 * Tests the building blocks of a bounded Levenberg-Marquardt solver one at a time, without running
 * the solver loop: the LU solve, the box check and projection, the residual norm, the blocked J^T
 * J product, the line search and the difference Jacobian. The line search and the Jacobian work on
 * a Record, which owns the buffer behind the solver struct, and reach model3 through it. g_calls
 * counts the model calls and is reset just before a measured call. Guard words behind several
 * output and scratch arrays show writes past the end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "TSF_utility.h"

using namespace TSF_utility;

namespace {

// A whole number this small is exact in float, so an untouched guard compares equal with ==.
constexpr float kGuard = -12345.0f;

unsigned long addr(void* p) { return reinterpret_cast<unsigned long>(p); }

// Scratch of the LU solve for size m, with a guard word after it.
struct LuScratch {
    // Takes m * m words for the matrix copy and scaling area plus m for the pivots, then the
    // guard: for m = 2 that is 8 words and the guard at index 8. The initializers read the
    // parameter m, since buf is set before the member m.
    explicit LuScratch(int m) : buf(static_cast<size_t>(m) * m + 2 * m + 1, 0.0f), m(m) { buf.back() = kGuard; }
    unsigned long work() { return addr(buf.data()); }
    // The row swaps are 32-bit integers in the last m words before the guard, at index 6 and 7 for
    // m = 2.
    const int32_t* pivots() const { return reinterpret_cast<const int32_t*>(buf.data() + m * m + m); }
    bool guard_ok() const { return buf.back() == kGuard; }
    std::vector<float> buf;
    int m;
};

// Model used by the line-search and Jacobian tests: hx = (p0 + 2 p1, p0 * p1, p1^2).
int g_calls = 0;
// Its Jacobian has the rows (1, 2), (p1, p0) and (0, 2 p1); the gradient and the difference tests
// below are worked out from these.
void model3(float* p, float* hx)
{
    ++g_calls;
    hx[0] = p[0] + 2.0f * p[1];
    hx[1] = p[0] * p[1];
    hx[2] = p[1] * p[1];
}

struct Record {
    Record()
    {
        // The query answers in bytes, the vector counts floats; the extra element covers a
        // remainder of the division.
        buffer.assign(static_cast<size_t>(utilLevmarBufferSizeQuery(2, 3, 1, 1)) / 4 + 1, 0.0f);
        utilLevmarInit(&s, buffer.data(), 2, 3, model3);
        // No driver runs here, so the call count, the forward-difference mode and the minimum step
        // are set by hand, after the init call.
        s.nfev = 0;
        s.ffdif = 1;
        s.delta = 1e-3f;
    }
    // s points into this storage. A copied Record would still point into the buffer of its source,
    // and resizing the vector would leave s dangling.
    std::vector<float> buffer;
    LEVMAR_CAL_STRUCT s{};
};

}  // namespace

TEST(LevmarLu, PermutationZeroRowAndTies)
{
    float A[4] = {0, 1, 1, 0}, B[2] = {2, 3}, x[2] = {0, 0};
    LuScratch w(2);
    // The zero in the first diagonal place makes the solve depend on a row swap.
    EXPECT_EQ(utilAxEqBLu(A, B, x, 2, w.work()), 1);
    EXPECT_EQ(x[0], 3.0f);
    EXPECT_EQ(x[1], 2.0f);
    EXPECT_EQ(A[0], 0.0f);  // inputs are not written
    EXPECT_EQ(B[0], 2.0f);
    EXPECT_TRUE(w.guard_ok());

    float Z[4] = {1, 2, 0, 0}, xz[2] = {9, 9};
    // The zero row is reported with 0, but x no longer holds its 9s: it has received the
    // right-hand side. Callers can't count on x being unchanged after a failure.
    EXPECT_EQ(utilAxEqBLu(Z, B, xz, 2, w.work()), 0);
    EXPECT_EQ(xz[0], 2.0f);
    EXPECT_EQ(xz[1], 3.0f);

    // Equal scaled magnitudes in column 0: the lower row is the pivot.
    float T[4] = {1, 0, 1, 1}, xt[2];
    EXPECT_EQ(utilAxEqBLu(T, B, xt, 2, w.work()), 1);
    EXPECT_EQ(w.pivots()[0], 1);
    EXPECT_EQ(xt[0], 2.0f);
    EXPECT_EQ(xt[1], 1.0f);

    // A zero pivot after elimination is replaced by 2^-23 and the solve goes on.
    float S[4] = {1, 1, 1, 1}, one[2] = {1, 1}, xs[2];
    // Both the second pivot and its right-hand side become 0 here, so 0 / 2^-23 gives x1 = 0 and
    // x0 = 1. A singular matrix without a zero row therefore still returns 1.
    EXPECT_EQ(utilAxEqBLu(S, one, xs, 2, w.work()), 1);
    EXPECT_EQ(xs[0], 1.0f);
    EXPECT_EQ(xs[1], 0.0f);

    float untouched = 5.0f;
    // A null matrix or a size of 0 also returns 1 and leaves x alone, so a result of 1 alone does
    // not prove that x was written.
    EXPECT_EQ(utilAxEqBLu(nullptr, B, &untouched, 2, w.work()), 1);
    EXPECT_EQ(utilAxEqBLu(A, B, &untouched, 0, w.work()), 1);
    EXPECT_EQ(untouched, 5.0f);
}

TEST(LevmarLu, RandomSystemsAgainstResidual)
{
    std::mt19937 rng(21);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (int m : {1, 3, 8, 17}) {
        for (int t = 0; t < 20; ++t) {
            std::vector<float> A(m * m), B(m), x(m);
            // i % (m + 1) == 0 picks the diagonal, for m = 3 the indices 0, 4 and 8. The added 300
            // keeps those entries between 200 and 400.
            for (int i = 0; i < m * m; ++i) A[i] = u(rng) * 100.0f + (i % (m + 1) == 0 ? 300.0f : 0.0f);
            for (float& b : B) b = u(rng);
            LuScratch w(m);
            ASSERT_EQ(utilAxEqBLu(A.data(), B.data(), x.data(), m, w.work()), 1);
            for (int i = 0; i < m; ++i) {
                double s = 0;
                for (int j = 0; j < m; ++j) s += double(A[i * m + j]) * x[j];
                EXPECT_NEAR(s, B[i], 1e-5) << "m=" << m << " row " << i;
            }
            EXPECT_TRUE(w.guard_ok());
        }
    }
}

TEST(LevmarBox, CheckAndProject)
{
    float lb[2] = {0, 1}, ub[2] = {0, 0.5f};
    EXPECT_EQ(utilLevmarBoxCheck(lb, lb, 2), 1);
    EXPECT_EQ(utilLevmarBoxCheck(nullptr, ub, 2), 1);
    EXPECT_EQ(utilLevmarBoxCheck(lb, nullptr, 2), 1);
    // The bounds are inverted at index 1 only, so the same arrays pass with one parameter and fail
    // with two. Equal bounds are allowed.
    EXPECT_EQ(utilLevmarBoxCheck(lb, ub, 1), 1);
    EXPECT_EQ(utilLevmarBoxCheck(lb, ub, 2), 0);
    EXPECT_EQ(utilLevmarBoxCheck(lb, ub, 0), 1);

    struct Row { float p, both, lower_only, upper_only; };
    // A null bound leaves that side open: -0.5 stays as it is with the upper bound alone, and 3
    // stays with the lower bound alone.
    const Row rows[] = {{-0.5f, 0, 0, -0.5f}, {0.25f, 0.25f, 0.25f, 0.25f}, {3, 1, 3, 1}};
    float l[1] = {0}, h[1] = {1};
    for (const auto& r : rows) {
        float p = r.p;
        utilBoxProject(&p, l, h, 1);
        EXPECT_EQ(p, r.both) << r.p;
        p = r.p;
        utilBoxProject(&p, l, nullptr, 1);
        EXPECT_EQ(p, r.lower_only) << r.p;
        p = r.p;
        utilBoxProject(&p, nullptr, h, 1);
        EXPECT_EQ(p, r.upper_only) << r.p;
        p = r.p;
        utilBoxProject(&p, nullptr, nullptr, 1);
        EXPECT_EQ(p, r.p);
    }
    // An inverted box takes the median of the three values.
    float p = 0.5f, inv_l[1] = {1}, inv_u[1] = {0};
    // Clamping to one bound after the other would give 0 or 1 here, depending on the order.
    utilBoxProject(&p, inv_l, inv_u, 1);
    EXPECT_EQ(p, 0.5f);
}

TEST(LevmarNorms, ResidualInPlaceAndBlockedProduct)
{
    float x[3] = {1, 2, 3}, y[3] = {0.5f, 4, 3};
    // The output is also the second operand, so each element must be read before it is overwritten
    // with x - y.
    EXPECT_EQ(utilLevmarL2nrmxmy(y, x, y, 3), 0.25f + 4.0f);
    EXPECT_EQ(y[0], 0.5f);
    EXPECT_EQ(y[1], -2.0f);
    EXPECT_EQ(y[2], 0.0f);
    EXPECT_EQ(utilLevmarL2nrmxmy(y, x, y, 0), 0.0f);

    float row[3] = {1, -2, 3}, outer[9 + 1];
    outer[9] = kGuard;
    utilLevmarTransMatMatMult(row, outer, 1, 3);
    const float want[9] = {1, -2, 3, -2, 4, -6, 3, -6, 9};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(outer[i], want[i]) << i;
    EXPECT_EQ(outer[9], kGuard);

    // Sizes that leave partial blocks on both axes.
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (auto [n, m] : {std::pair{70, 40}, std::pair{33, 33}, std::pair{5, 65}}) {
        std::vector<float> a(n * m), b(m * m + 1, 0.0f);
        b.back() = kGuard;
        for (float& v : a) v = u(rng);
        utilLevmarTransMatMatMult(a.data(), b.data(), n, m);
        for (int i = 0; i < m; ++i)
            for (int j = 0; j < m; ++j) {
                double s = 0;
                for (int k = 0; k < n; ++k) s += double(a[k * m + i]) * a[k * m + j];
                ASSERT_NEAR(b[i * m + j], s, 1e-4) << n << "x" << m << " (" << i << "," << j << ")";
                // The two halves must match to the last bit, while the sum itself is only near the
                // double reference.
                ASSERT_EQ(b[i * m + j], b[j * m + i]);
            }
        EXPECT_EQ(b.back(), kGuard);
    }
}

TEST(LevmarLineSearch, FirstTrialAcceptedAndShortenedStep)
{
    Record r;
    float* x = r.s.x;
    x[0] = 5;  // the model meets all three at p = (1, 2)
    x[1] = 2;
    x[2] = 4;
    float point[2] = {0.9f, 1.9f};
    float hx0[3];
    // Runs before g_calls is reset, so this call is not part of the count checked below.
    model3(point, hx0);
    float f = 0;
    for (int i = 0; i < 3; ++i) f += (x[i] - hx0[i]) * (x[i] - hx0[i]);
    // gradient of ||e||^2 / 2 is -J^T e
    float g[2] = {-((x[0] - hx0[0]) * 1 + (x[1] - hx0[1]) * point[1]),
                  -((x[0] - hx0[0]) * 2 + (x[1] - hx0[1]) * point[0] + (x[2] - hx0[2]) * 2 * point[1])};
    float step[2] = {0.1f, 0.1f};
    float xpls[2], ffpls = -1;
    // f goes in as the full squared norm and the search halves it in st, to match the gradient of
    // ||e||^2 / 2. The step has a scaled length of about 0.141 * 2048 = 290, well under 1e6, so it
    // is not cut.
    LNSRCH_STATE_STRUCT st{point, f, g, step, 1e-4f, 1e6f};
    // The start values 7 and -1 are not expected results, so the checks prove that the call wrote
    // both.
    LNSRCH_RESULT_STRUCT res{xpls, &ffpls, 7};
    g_calls = 0;
    utilLnsrch(&st, &res, &r.s);
    EXPECT_EQ(res.iretcd, 0);
    EXPECT_EQ(g_calls, 1);
    EXPECT_EQ(r.s.nfev, 1);
    EXPECT_EQ(st.f, f / 2);
    EXPECT_EQ(xpls[0], 0.9f + 0.1f);
    EXPECT_EQ(xpls[1], 1.9f + 0.1f);
    EXPECT_LT(ffpls, 1e-10f);
    EXPECT_EQ(r.s.hx[0], x[0] - (xpls[0] + 2.0f * xpls[1]));  // residual left in hx

    // A step longer than stepmx (in the 2048 * norm scale) is cut to it first.
    float step2[2] = {3.0f, 4.0f};  // norm 5, scaled root 10240
    float point2[2] = {0.9f, 1.9f};
    LNSRCH_STATE_STRUCT st2{point2, f, g, step2, 1e-4f, 1024.0f};
    LNSRCH_RESULT_STRUCT res2{xpls, &ffpls, 7};
    utilLnsrch(&st2, &res2, &r.s);
    // The cut is written back into the caller's step array: 1024 / 10240 = 0.1 turns (3, 4) into
    // (0.3, 0.4).
    EXPECT_FLOAT_EQ(step2[0], 0.3f);
    EXPECT_FLOAT_EQ(step2[1], 0.4f);
}

TEST(LevmarLineSearch, UphillDirectionFails)
{
    Record r;
    r.s.x[0] = 5;
    r.s.x[1] = 2;
    r.s.x[2] = 4;
    float point[2] = {1, 2};  // already the exact solution
    float g[2] = {-1, -1};    // claims descent along +step, but every step goes up
    float step[2] = {1, 1};
    float xpls[2], ffpls = -1;
    LNSRCH_STATE_STRUCT st{point, 0.0f, g, step, 1e-4f, 1e9f};
    LNSRCH_RESULT_STRUCT res{xpls, &ffpls, 7};
    g_calls = 0;
    utilLnsrch(&st, &res, &r.s);
    // The given slope is -2 but the objective is already 0, so no trial can go lower. The search
    // must give up with 1 after a bounded number of calls, each counted in nfev.
    EXPECT_EQ(res.iretcd, 1);
    EXPECT_GT(g_calls, 1);
    EXPECT_LE(g_calls, 151);
    EXPECT_EQ(r.s.nfev, g_calls);
    EXPECT_GT(ffpls, 0.0f);
}

TEST(LevmarJacobian, ForwardCentralAndMinimumStep)
{
    Record r;
    float* p = r.s.p;
    // A step proportional to p0 would be 0 here and the quotient would divide by it.
    p[0] = 0.0f;  // uses the minimum step delta
    p[1] = 2.0f;
    float jac[6 + 1];
    jac[6] = kGuard;

    g_calls = 0;
    r.s.ffdif = 1;
    utilLmbcDifJacf(jac, &r.s);
    EXPECT_EQ(g_calls, 3);  // m + 1
    // The Jacobian's model calls are left out of nfev, although g_calls sees them.
    EXPECT_EQ(r.s.nfev, 0);
    // p belongs to the solver record, so a leftover difference step would shift the current point.
    EXPECT_EQ(p[0], 0.0f);
    EXPECT_EQ(p[1], 2.0f);
    // d(p0 p1)/dp0 = p1, with step delta = 1e-3 on p0 = 0: (1e-3 * 2 - 0) / 1e-3
    EXPECT_NEAR(jac[0], 1.0f, 1e-3f);
    EXPECT_NEAR(jac[1], 2.0f, 1e-3f);
    EXPECT_NEAR(jac[2], 2.0f, 1e-3f);
    EXPECT_NEAR(jac[3], 0.0f, 1e-3f);
    EXPECT_NEAR(jac[5], 4.0f, 1e-2f);  // forward difference of p1^2: 2 p1 + d
    // jac is stored row by row with two columns, so this is the change of p1^2 with p0, exactly 0
    // because p1 is the same in both evaluations.
    EXPECT_EQ(jac[4], 0.0f);            // p0 p1 against p1 at p0 = 0
    EXPECT_EQ(jac[6], kGuard);

    g_calls = 0;
    r.s.ffdif = 0;
    utilLmbcDifJacf(jac, &r.s);
    EXPECT_EQ(g_calls, 4);  // 2m
    // A central difference of a square has no error beyond rounding, hence the tighter tolerance
    // than in the forward case.
    EXPECT_NEAR(jac[5], 4.0f, 1e-3f);
    EXPECT_EQ(jac[6], kGuard);
}
