#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "TSF_utility.h"
#include "support/log_capture.h"

using namespace TSF_utility;

namespace {

// The model pointer carries no user data: the test models read these.
int g_calls = 0;
std::vector<float> g_t;          // abscissae
std::vector<float> g_design;     // n x m design matrix of the linear model
int g_m = 0;
std::vector<std::vector<float>> g_seen;  // parameters of every call

void linear_model(float* p, float* hx)
{
    ++g_calls;
    g_seen.emplace_back(p, p + g_m);
    const size_t n = g_design.size() / g_m;
    for (size_t i = 0; i < n; ++i) {
        float s = 0;
        for (int j = 0; j < g_m; ++j) s += g_design[i * g_m + j] * p[j];
        hx[i] = s;
    }
}

void decay_model(float* p, float* hx)
{
    ++g_calls;
    for (size_t i = 0; i < g_t.size(); ++i) hx[i] = p[0] * std::exp(-p[1] * g_t[i]);
}

void nan_model(float*, float* hx)
{
    ++g_calls;
    hx[0] = std::numeric_limits<float>::quiet_NaN();
    hx[1] = 0;
}

// NaN once p0 leaves [-2, 2]: the damped step from the start runs into it.
void nan_outside_model(float* p, float* hx)
{
    ++g_calls;
    const float v = std::fabs(p[0]) > 2.0f ? std::numeric_limits<float>::quiet_NaN() : p[0];
    hx[0] = v;
    hx[1] = v;
}

// Linear near 0, NaN on (0.0002, 0.3), far off beyond: the damped step and
// the line search only try points past 0.3, the gradient step lands in the gap.
void gap_model(float* p, float* hx)
{
    ++g_calls;
    hx[0] = p[0] <= 0.0002f ? p[0] : (p[0] < 0.3f ? std::numeric_limits<float>::quiet_NaN() : -100.0f);
}

// hx = 1e-6 p: a nearly flat model whose damped step explodes.
void flat_model(float* p, float* hx)
{
    ++g_calls;
    hx[0] = 1e-6f * p[0];
}

// Ignores p1: J^T J has a zero row while the damping is 0.
void ignores_second(float* p, float* hx)
{
    ++g_calls;
    hx[0] = p[0];
    hx[1] = 2.0f * p[0];
}

constexpr unsigned char kPaint = 0xA5;

// Bytes the layout and one solve use: fixed part, then e, J^T e, J, J^T J,
// dp, diag, p + dp and the LU scratch.
int layout_bytes(int m, int n)
{
    return 12 * m + 44 * n + 72 + 4 * (n + 4 * m + n * m + m * m) + 4 * (m * m + 2 * m);
}

// A solver record on a painted buffer, with guard bytes right after the
// bytes the layout needs.
struct Solver {
    Solver(int m, int n, LevmarFunc f)
        : size(layout_bytes(m, n)), raw(static_cast<size_t>(size) + kTail + 4, kPaint)
    {
        EXPECT_GE(utilLevmarBufferSizeQuery(m, n, 1, 1), size);
        // 4-byte aligned start inside the vector
        base = raw.data() + ((4 - reinterpret_cast<uintptr_t>(raw.data()) % 4) % 4);
        utilLevmarInit(&s, base, m, n, f);
        g_calls = 0;
        g_seen.clear();
        g_m = m;
    }
    bool tail_untouched() const
    {
        for (size_t i = 0; i < kTail; ++i)
            if (base[size + i] != kPaint) return false;
        return true;
    }
    bool head_untouched(int n) const
    {
        for (int i = 0; i < 16 * n + 36; ++i)
            if (base[i] != kPaint) return false;
        return true;
    }
    static constexpr size_t kTail = 256;
    int size;
    std::vector<unsigned char> raw;
    unsigned char* base = nullptr;
    LEVMAR_CAL_STRUCT s{};
};

// Bounds, start point and measurements of the decay fits.
void start_decay_fit(Solver& sv, const std::vector<float>& y)
{
    sv.s.lb[0] = 0;
    sv.s.ub[0] = 500;
    sv.s.lb[1] = 0;
    sv.s.ub[1] = 5;
    sv.s.p[0] = 50;
    sv.s.p[1] = 1;
    std::copy(y.begin(), y.end(), sv.s.x);
}

// Least squares in double on the columns in `free_cols`, with the other
// parameters fixed at `fixed`; returns the full parameter vector.
std::vector<double> ls_reference(const std::vector<float>& X, const std::vector<float>& y, int m,
                                 const std::vector<double>& fixed, const std::vector<int>& free_cols)
{
    const size_t n = y.size();
    const size_t f = free_cols.size();
    std::vector<double> M(f * f, 0), r(f, 0);
    for (size_t i = 0; i < n; ++i) {
        double yi = y[i];
        for (int j = 0; j < m; ++j)
            if (std::find(free_cols.begin(), free_cols.end(), j) == free_cols.end()) yi -= X[i * m + j] * fixed[j];
        for (size_t a = 0; a < f; ++a) {
            r[a] += X[i * m + free_cols[a]] * yi;
            for (size_t b = 0; b < f; ++b) M[a * f + b] += double(X[i * m + free_cols[a]]) * X[i * m + free_cols[b]];
        }
    }
    for (size_t c = 0; c < f; ++c)  // Gauss-Jordan, the normal matrix is positive definite
        for (size_t rr = 0; rr < f; ++rr) {
            if (rr == c) continue;
            const double q = M[rr * f + c] / M[c * f + c];
            for (size_t k = 0; k < f; ++k) M[rr * f + k] -= q * M[c * f + k];
            r[rr] -= q * r[c];
        }
    std::vector<double> out = fixed;
    for (size_t a = 0; a < f; ++a) out[free_cols[a]] = r[a] / M[a * f + a];
    return out;
}

}  // namespace

TEST(LevmarSize, QueryCoversTheLayout)
{
    EXPECT_EQ(utilLevmarBufferSizeQuery(8, 100, 1, 1), 8872);  // the formula alone gives 7144
    // Where the formula is larger it is kept.
    const int64_t f = 4 * (100 + 8 + 800 + (500 + 64 + 80 * 3) * 2) + 8 * 108 + 72;
    EXPECT_EQ(utilLevmarBufferSizeQuery(8, 100, 3, 2), f);
    EXPECT_EQ(utilLevmarBufferSizeQuery(0, 0, 0, 0), 72);
    EXPECT_EQ(utilLevmarBufferSizeQuery(1000, 1000000, 1, 1), -1);  // J alone is 4e9 bytes
    EXPECT_EQ(utilLevmarBufferSizeQuery(10, 10, 1 << 30, 1 << 30), -1);
    EXPECT_EQ(utilLevmarBufferSizeQuery(-1, 10, 1, 1), -1);
    EXPECT_EQ(utilLevmarBufferSizeQuery(1, -1, 1, 1), -1);
    EXPECT_EQ(utilLevmarBufferSizeQuery(2, 3, -5, 1), 12 * 2 + 44 * 3 + 72 + 4 * (3 + 12 + 6 + 8));
}

TEST(LevmarInit, LayoutAndDefaults)
{
    constexpr int m = 3, n = 5;
    Solver sv(m, n, linear_model);
    LEVMAR_CAL_STRUCT& s = sv.s;
    auto off = [&](const void* p) { return static_cast<const unsigned char*>(p) - sv.base; };
    EXPECT_EQ(off(s.p), 16 * n + 36);
    EXPECT_EQ(off(s.lb), 16 * n + 36 + 4 * m);
    EXPECT_EQ(off(s.ub), 16 * n + 36 + 8 * m);
    EXPECT_EQ(off(s.x), 16 * n + 36 + 12 * m);
    EXPECT_EQ(off(s.fdHx), 20 * n + 36 + 12 * m);
    EXPECT_EQ(off(s.hx), 36 * n + 72 + 12 * m);
    EXPECT_EQ(off(s.fdHxx), 40 * n + 72 + 12 * m);
    EXPECT_EQ(off(s.work), 44 * n + 72 + 12 * m);
    EXPECT_EQ(s.buffer, sv.base);
    EXPECT_EQ(s.m, m);
    EXPECT_EQ(s.n, n);
    EXPECT_EQ(s.func, &linear_model);
    for (int i = 0; i < m; ++i) {
        EXPECT_EQ(s.p[i], 0.0f);
        EXPECT_EQ(s.lb[i], -1.0f);
        EXPECT_EQ(s.ub[i], 1.0f);
    }
    for (int i = 0; i < n; ++i) EXPECT_EQ(s.x[i], 0.0f);
    const float opts[5] = {0.01f, 1e-12f, 1e-12f, 1e-8f, 1e-4f};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(s.opts[i], opts[i]);
    EXPECT_TRUE(sv.head_untouched(n));
}

TEST(LevmarSolve, RejectedProblems)
{
    LogCapture log;
    Solver few(3, 2, linear_model);
    few.s.opts[3] = 0.5f;
    few.s.info[7] = 11.0f;
    EXPECT_EQ(utilLevmarBcDif(&few.s, 10), -1);
    EXPECT_TRUE(log.has("Function: utilLevmarBcDer, line: 657\n"));
    EXPECT_EQ(few.s.opts[3], 0.5f);
    EXPECT_EQ(few.s.info[7], 11.0f);  // info of the previous solve is kept
    EXPECT_EQ(g_calls, 0);

    Solver box(2, 4, linear_model);
    box.s.lb[1] = 2.0f;
    box.s.p[0] = 7.0f;
    EXPECT_EQ(utilLevmarBcDif(&box.s, 10), -1);
    EXPECT_TRUE(log.has("Function: utilLevmarBcDer, line: 662\n"));
    EXPECT_EQ(box.s.p[0], 7.0f);  // not projected
    EXPECT_EQ(g_calls, 0);
    EXPECT_TRUE(log.has("[utilLevmarBcDif] Enter\n"));
    EXPECT_TRUE(log.has("[utilLevmarBcDif] Exit\n"));
    for (const auto& l : log.lines()) {
        EXPECT_EQ(l.tag, "TSF_utility");
        EXPECT_EQ(l.level, 0);
    }
}

TEST(LevmarSolve, StopsBeforeTheFirstIteration)
{
    g_design = {1, 0, 0, 1, 1, 1};  // 3 x 2
    {
        Solver sv(2, 3, linear_model);
        sv.s.x[0] = 10;
        sv.s.x[1] = 10;
        EXPECT_EQ(utilLevmarBcDif(&sv.s, 0), 0);
        EXPECT_EQ(sv.s.info[6], 3.0f);
        EXPECT_EQ(sv.s.info[7], 1.0f);
        EXPECT_EQ(sv.s.info[8], 0.0f);
        EXPECT_EQ(sv.s.info[5], 0.0f);
        EXPECT_EQ(sv.s.info[3], std::numeric_limits<float>::max());
        EXPECT_EQ(sv.s.info[4], 0.0f);
        EXPECT_EQ(sv.s.info[0], 200.0f);
        EXPECT_EQ(g_calls, 1);
        EXPECT_EQ(sv.s.opts[3], 3.0f);
    }
    {
        // ||e||^2 = 2 <= n = 3 at the start, although opts[3] was 1e-8.
        Solver sv(2, 3, linear_model);
        sv.s.x[0] = 1;
        sv.s.x[1] = 1;
        EXPECT_EQ(utilLevmarBcDif(&sv.s, 50), 0);
        EXPECT_EQ(sv.s.info[6], 6.0f);
        EXPECT_EQ(sv.s.info[8], 0.0f);
        EXPECT_EQ(g_calls, 1);
    }
    {
        // The start point is projected onto the default box before the first call.
        Solver sv(2, 3, linear_model);
        sv.s.p[0] = 5;
        sv.s.p[1] = -5;
        utilLevmarBcDif(&sv.s, 0);
        ASSERT_FALSE(g_seen.empty());
        EXPECT_EQ(g_seen[0], (std::vector<float>{1.0f, -1.0f}));
        EXPECT_EQ(sv.s.p[0], 1.0f);
    }
    {
        LogCapture log;
        Solver sv(1, 2, nan_model);
        EXPECT_EQ(utilLevmarBcDif(&sv.s, 5), -1);
        EXPECT_EQ(sv.s.info[6], 7.0f);
        EXPECT_TRUE(std::isnan(sv.s.info[0]));
        EXPECT_TRUE(log.has("Function: utilLevmarBcDer, line: 727\n"));
        EXPECT_TRUE(log.has("[utilLevmarBcDer] Process count = 0\n"));
        // with itmax < 1 the reason is 3 and the result 0
        Solver sv0(1, 2, nan_model);
        EXPECT_EQ(utilLevmarBcDif(&sv0.s, 0), 0);
        EXPECT_EQ(sv0.s.info[6], 3.0f);
    }
}

TEST(LevmarSolve, FailureStopsInTheIteration)
{
    {
        // Damped step from p = 0 runs past |p0| = 2 into NaN: reason 7, p kept.
        LogCapture log;
        Solver sv(1, 2, nan_outside_model);
        sv.s.lb = sv.s.ub = nullptr;
        sv.s.x[0] = 1000;
        sv.s.x[1] = 1000;
        EXPECT_EQ(utilLevmarBcDif(&sv.s, 10), -1);
        EXPECT_EQ(sv.s.info[6], 7.0f);
        EXPECT_EQ(sv.s.p[0], 0.0f);
        EXPECT_TRUE(log.has("Function: utilLevmarBcDer, line: 897\n"));
    }
    {
        // NaN in the projected-gradient step: reason 7 at once, without the
        // end-of-iteration step, so neither k nor (with itmax 1) reason 3.
        LogCapture log;
        Solver sv(1, 1, gap_model);
        sv.s.lb[0] = -10;
        sv.s.ub[0] = 10;
        sv.s.x[0] = 5;
        EXPECT_EQ(utilLevmarBcDif(&sv.s, 1), -1);
        EXPECT_EQ(sv.s.info[6], 7.0f);
        EXPECT_EQ(sv.s.info[5], 0.0f);
        EXPECT_EQ(sv.s.p[0], 0.0f);
        EXPECT_EQ(sv.s.info[1], 25.0f);
        EXPECT_TRUE(log.has("Function: utilLevmarBcDer, line: 1018\n"));
        EXPECT_FALSE(log.contains("line: 897"));
        EXPECT_EQ(sv.s.info[7], static_cast<float>(g_calls));
    }
    {
        // A flat model: the damped step is ~1e9 from p = 0, reason 4.
        LogCapture log;
        Solver sv(1, 1, flat_model);
        sv.s.lb = sv.s.ub = nullptr;
        sv.s.x[0] = 1000;
        EXPECT_EQ(utilLevmarBcDif(&sv.s, 5), -1);
        EXPECT_EQ(sv.s.info[6], 4.0f);
        EXPECT_EQ(sv.s.info[5], 1.0f);
        EXPECT_TRUE(log.has("Function: utilLevmarBcDer, line: 885\n"));
        // In the last iteration reason 3 replaces it.
        Solver last(1, 1, flat_model);
        last.s.lb = last.s.ub = nullptr;
        last.s.x[0] = 1000;
        EXPECT_EQ(utilLevmarBcDif(&last.s, 1), 1);
        EXPECT_EQ(last.s.info[6], 3.0f);
    }
    {
        // tau = 0 with bounds gives mu = 0; the ignored parameter leaves a zero
        // row, so the damping never helps and nu doubles until it wraps.
        Solver sv(2, 2, ignores_second);
        sv.s.opts[0] = 0.0f;
        sv.s.x[0] = 10;
        sv.s.x[1] = 20;
        EXPECT_EQ(utilLevmarBcDif(&sv.s, 10), 1);
        EXPECT_EQ(sv.s.info[6], 5.0f);
        EXPECT_EQ(sv.s.info[9], 30.0f);  // nu = 2, 4, ..., 2^30
        EXPECT_EQ(sv.s.info[7], static_cast<float>(g_calls));
    }
}

class LevmarLinear : public ::testing::TestWithParam<int> {};

// n = 40 forms J^T J directly, n = 400 (n * m >= 1024) by the blocked product.
TEST_P(LevmarLinear, LeastSquaresInsideAndOnTheBox)
{
    constexpr int m = 3;
    const int n = GetParam();
    std::mt19937 rng(31);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    g_design.assign(n * m, 0);
    for (int i = 0; i < n; ++i) {
        g_design[i * m] = 1.0f;
        g_design[i * m + 1] = u(rng);
        g_design[i * m + 2] = u(rng) * 0.5f;
    }
    const float truth[m] = {2.0f, -3.0f, 1.5f};
    std::vector<float> y(n);
    for (int i = 0; i < n; ++i) {
        float s = 0;
        for (int j = 0; j < m; ++j) s += g_design[i * m + j] * truth[j];
        y[i] = s + 3.0f * u(rng);  // ||e||^2 at the optimum well above n
    }
    const std::vector<double> free_opt = ls_reference(g_design, y, m, {0, 0, 0}, {0, 1, 2});

    struct Case { const char* name; float lb1; std::vector<double> want; };
    // With p1 >= -2 the optimum moves onto that bound (the free optimum is below it).
    ASSERT_LT(free_opt[1], -2.0);
    const std::vector<double> bound_opt = ls_reference(g_design, y, m, {0, -2.0, 0}, {0, 2});
    const Case cases[] = {{"free", -10.0f, free_opt}, {"on bound", -2.0f, bound_opt}};
    for (const auto& c : cases) {
        for (float step : {1e-4f, -1e-4f}) {
            Solver sv(m, n, linear_model);
            for (int j = 0; j < m; ++j) {
                sv.s.lb[j] = -10.0f;
                sv.s.ub[j] = 10.0f;
            }
            sv.s.lb[1] = c.lb1;
            std::copy(y.begin(), y.end(), sv.s.x);
            sv.s.opts[4] = step;
            const int k = utilLevmarBcDif(&sv.s, 100);
            EXPECT_GE(k, 1) << c.name;
            // The float objective (about 93) resolves changes of ~1e-5 only, so
            // the estimate matches the optimum to a few 1e-3 and its error to 1e-5.
            for (int j = 0; j < m; ++j)
                EXPECT_NEAR(sv.s.p[j], c.want[j], 1e-2) << c.name << " p" << j << " step " << step;
            double e_opt = 0;
            for (int i = 0; i < n; ++i) {
                double r = y[i];
                for (int j = 0; j < m; ++j) r -= g_design[i * m + j] * c.want[j];
                e_opt += r * r;
            }
            EXPECT_NEAR(sv.s.info[1], e_opt, 1e-5 * e_opt) << c.name;
            if (c.lb1 == -2.0f) {
                EXPECT_EQ(sv.s.p[1], -2.0f);
            }
            // Every model call is counted: driver, line search and Jacobians.
            EXPECT_EQ(sv.s.info[7], static_cast<float>(g_calls)) << c.name;
            const float per_jac = step > 0 ? m + 1 : 2 * m;
            EXPECT_EQ(sv.s.info[7], static_cast<float>(sv.s.nfev) + sv.s.info[8] * per_jac);
            EXPECT_EQ(sv.s.info[5], static_cast<float>(k));
            EXPECT_LT(sv.s.info[1], sv.s.info[0]);
            EXPECT_EQ(sv.s.info[6], 2.0f) << c.name;  // the steps shrink to nothing
            EXPECT_TRUE(sv.tail_untouched()) << c.name;
            EXPECT_TRUE(sv.head_untouched(n)) << c.name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, LevmarLinear, ::testing::Values(40, 400));

TEST(LevmarSolve, ExponentialDecayWithNoise)
{
    constexpr int n = 30;
    std::mt19937 rng(41);
    std::normal_distribution<float> noise(0.0f, 2.0f);
    g_t.resize(n);
    std::vector<float> y(n);
    for (int i = 0; i < n; ++i) {
        g_t[i] = static_cast<float>(i);
        y[i] = 100.0f * std::exp(-0.3f * g_t[i]) + noise(rng);
    }
    Solver sv(2, n, decay_model);
    start_decay_fit(sv, y);
    const int k = utilLevmarBcDif(&sv.s, 200);
    ASSERT_GE(k, 1);
    EXPECT_NEAR(sv.s.p[0], 100.0f, 5.0f);
    EXPECT_NEAR(sv.s.p[1], 0.3f, 0.03f);
    // The estimate fits at least as well as the true parameters do.
    float at_truth = 0;
    for (int i = 0; i < n; ++i) {
        const float d = y[i] - 100.0f * std::exp(-0.3f * g_t[i]);
        at_truth += d * d;
    }
    EXPECT_GT(at_truth, static_cast<float>(n));  // noise above the solver's stop threshold
    EXPECT_LE(sv.s.info[1], at_truth * 1.0001f);
    EXPECT_EQ(sv.s.info[7], static_cast<float>(g_calls));
    EXPECT_TRUE(sv.tail_untouched());
}

TEST(LevmarSolve, RepeatedSolveStaysInsideOneSolvesArea)
{
    constexpr int m = 2, n = 30;
    g_t.resize(n);
    std::vector<float> y(n);
    for (int i = 0; i < n; ++i) {
        g_t[i] = static_cast<float>(i);
        y[i] = 80.0f * std::exp(-0.2f * g_t[i]) + ((i % 3) - 1) * 3.0f;
    }
    Solver sv(m, n, decay_model);
    float* const work = sv.s.work;
    float first[m] = {};
    float info[10] = {};
    for (int round = 0; round < 3; ++round) {
        start_decay_fit(sv, y);
        utilLevmarBcDif(&sv.s, 100);
        EXPECT_EQ(sv.s.work, work);
        EXPECT_TRUE(sv.tail_untouched()) << "round " << round;
        if (round == 0) {
            std::copy(sv.s.p, sv.s.p + m, first);
            std::copy(sv.s.info, sv.s.info + 10, info);
        } else {
            EXPECT_EQ(sv.s.p[0], first[0]);
            EXPECT_EQ(sv.s.p[1], first[1]);
            EXPECT_EQ(std::memcmp(sv.s.info, info, sizeof info), 0);
        }
    }
}

TEST(LevmarSolve, GradientStopWithBothParametersOnBounds)
{
    // The free optimum (5, -5) lies outside [-1, 1]^2: the iterate reaches the
    // corner and both bounds then point outward.
    g_design = {1, 0, 0, 1, 1, 1, 1, -1};
    Solver sv(2, 4, linear_model);
    const float y[4] = {5, -5, 0, 10};
    std::copy(y, y + 4, sv.s.x);
    const int k = utilLevmarBcDif(&sv.s, 50);
    EXPECT_GE(k, 1);
    EXPECT_EQ(sv.s.info[6], 1.0f);
    EXPECT_EQ(sv.s.info[3], 0.0f);
    EXPECT_EQ(sv.s.info[2], 0.0f);
    EXPECT_EQ(sv.s.p[0], 1.0f);
    EXPECT_EQ(sv.s.p[1], -1.0f);
    EXPECT_EQ(sv.s.info[8], static_cast<float>(k + 1));  // the stopping iteration evaluated J too
}
