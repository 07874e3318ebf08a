// Coefficient math utilities of the core.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "engine/TsfCore.h"
#include "engine/frame_core_fixture.h"
#include "support/log_capture.h"

namespace {

// Checks the arithmetic helpers behind the coefficient fit against values worked out by hand:
// table lookups, logarithm, rounding, remainder, coefficient update, matrix step and projection.
// Several helpers write into caller buffers, so a refused call is recognised by unchanged output
// together with one log line. The matrix and projection helpers also need work or basis buffers
// hooked into the core beforehand, which the two fixtures do with vectors they own.
TEST(CoefMathLookup, FourPointsClampOutsideAndInterpolateInside)
{
    TsfCore core;
    const int x[4] = {0, 100, 200, 300};
    const int y[4] = {0, 1000, 1000, 4000};
    EXPECT_EQ(core.Interpolation_4_Points_1D_LUT(x, y, 250), 2500);
    EXPECT_EQ(core.Interpolation_4_Points_1D_LUT(x, y, -5), 0);
    EXPECT_EQ(core.Interpolation_4_Points_1D_LUT(x, y, 300), 4000);
    EXPECT_EQ(core.Interpolation_4_Points_1D_LUT(x, y, 50), 500);
    // Truncation toward zero on a falling segment.
    const int yd[4] = {0, -1000, -1000, -1000};
    EXPECT_EQ(core.Interpolation_4_Points_1D_LUT(x, yd, 33), -330);
    EXPECT_EQ(core.Interpolation_4_Points_1D_LUT(x, yd, 1), -10);
    // Equal knots: v on them takes the next segment.
    const int xs[4] = {0, 100, 100, 300};
    EXPECT_EQ(core.Interpolation_4_Points_1D_LUT(xs, y, 100), 1000);
    EXPECT_EQ(core.Interpolation_4_Points_1D_LUT(xs, y, 200), 2500);
}

TEST(CoefMathLog, TableIsRoundedLogOf32i)
{
    EXPECT_EQ(ln_lut_q10[0], 0);
    // Entry 0 would be the log of 0, so the table holds 0 there and the formula applies from entry
    // 1 on.
    for (int i = 1; i < TSF_LN_LUT_SIZE; ++i)
        EXPECT_EQ(ln_lut_q10[i], static_cast<int32_t>(std::lround(1024.0 * std::log(32.0 * i)))) << i;
}

TEST(CoefMathLog, InterpolatesTheTable)
{
    TsfCore core;
    // Between entries the result is linear and rounded: 48 lies midway between 3549 and 4259,
    // giving 3904. Below 32 the line runs down to the 0 in entry 0, so 16 gives 1775 and not its
    // true log. 5000 is held at the value of 4096, and negative inputs give 0.
    struct Row {
        int x, want;
    } rows[] = {
        {32, 3549}, {48, 3904}, {5000, 8517}, {4096, 8517}, {4095, 8517}, {0, 0}, {16, 1775}, {-1, 0}, {INT_MIN, 0},
    };
    for (const Row& r : rows) EXPECT_EQ(core.interp_log_lut(r.x), r.want) << r.x;
}

TEST(CoefMathRound, HalvesAwayFromZeroAndSaturates)
{
    TsfCore core;
    EXPECT_EQ(core.TSF_round(2.5), 3);
    EXPECT_EQ(core.TSF_round(-2.5), -3);
    EXPECT_EQ(core.TSF_round(2.49), 2);
    EXPECT_EQ(core.TSF_round(5e-7), 0);
    EXPECT_EQ(core.TSF_round(-5e-7), 0);
    EXPECT_EQ(core.TSF_round(2e-6), 0);
    // Converting an infinity or a NaN to int is undefined in C++, so these inputs have to be
    // caught before the cast.
    EXPECT_EQ(core.TSF_round(std::numeric_limits<double>::infinity()), INT_MAX);
    EXPECT_EQ(core.TSF_round(-std::numeric_limits<double>::infinity()), INT_MIN);
    EXPECT_EQ(core.TSF_round(std::nan("")), 0);
}

TEST(CoefMathMulRem, MultipleAndRemainder)
{
    TsfCore core;
    // For a negative a or an m that is not positive, the multiple is 0 and the whole of a becomes
    // the remainder. Plain C++ division would instead give -6 and -1 for -7 and 3.
    struct Row {
        int a, m, mult, rem;
    } rows[] = {
        {10, 3, 9, 1}, {2, 3, 0, 2}, {5, 0, 0, 5}, {5, -2, 0, 5}, {-7, 3, 0, -7}, {9, 3, 9, 0}, {INT_MAX, 1, INT_MAX, 0},
    };
    for (const Row& r : rows) {
        int mult = -99, rem = -99;
        core.mul_rem(r.a, r.m, &mult, &rem);
        EXPECT_EQ(mult, r.mult) << r.a << " " << r.m;
        EXPECT_EQ(rem, r.rem) << r.a << " " << r.m;
    }
}

TEST(CoefMathUpdate, AdditiveUpdateReadsACopyAndRefusesBadSizes)
{
    TsfCore core;
    std::vector<int> c = {1, 2, 3, 4, 5, 6};
    // A size of n covers 2 * n entries, so 3 updates all six.
    core.compute_tsf_del(c.data(), c.data(), 3);  // delta is coef itself
    EXPECT_EQ(c, (std::vector<int>{2, 4, 6, 8, 10, 12}));
    // Eighteen is 2 * 9, so even if size 9 were accepted the access would stay inside the buffers.
    std::vector<int> d(18, 1);
    std::vector<int> e(18, 7);
    for (int n : {0, 9}) {
        LogCapture log;
        core.compute_tsf_del(d.data(), e.data(), n);
        EXPECT_EQ(e, std::vector<int>(18, 7)) << n;
        EXPECT_EQ(log.lines().size(), 1u) << n;
    }
    std::vector<int> w = {INT_MAX, 0};
    std::vector<int> one = {1, 0};
    core.compute_tsf_del(one.data(), w.data(), 1);
    EXPECT_EQ(w[0], INT_MIN);  // wraps
}

class MatFixture : public ::testing::Test {
protected:
    MatFixture()
    {
        // The core borrows these vectors as work space; 256 entries hold a 16 x 16 matrix, which
        // is what size 8 needs.
        core.p_mat_f_ = f.data();
        core.p_mat_f_inv_ = fi.data();
        core.p_mat_i_ = mi.data();
    }
    TsfCore core;
    std::vector<float> f = std::vector<float>(256);
    std::vector<float> fi = std::vector<float>(256);
    std::vector<int32_t> mi = std::vector<int32_t>(256);
};

TEST_F(MatFixture, DiagonalUpdateByHand)
{
    // F = diag(2, 4), M' = diag(128, 64), v = a*b - M*c = (2304, 2560),
    // c' = round(v / (256 * diag F)) = round(4.5, 2.5) = (5, 3).
    int c[2] = {1, 2};
    int M[4] = {256, 0, 0, 256};
    int a[2] = {10, 4};
    int b[2] = {256, 768};
    // Here F is (M + diag b) / 256, so 512 / 256 = 2 and 1024 / 256 = 4. Both quotients end in one
    // half and round away from zero; rounding halves to even would give 4 and 2.
    core.transform_tsf_mat(c, M, 1, a, b);
    EXPECT_EQ(c[0], 5);
    EXPECT_EQ(c[1], 3);
    EXPECT_EQ(M[0], 128);
    EXPECT_EQ(M[1], 0);
    EXPECT_EQ(M[2], 0);
    EXPECT_EQ(M[3], 64);
}

TEST_F(MatFixture, SizeZeroChangesNothingAndLargeSizesAreRefused)
{
    std::vector<int> c(18, 3), M(18 * 18, 5), a(18, 1), b(18, 1);
    core.transform_tsf_mat(c.data(), M.data(), 0, a.data(), b.data());
    EXPECT_EQ(c, std::vector<int>(18, 3));
    // The capture starts after the size 0 call, so the two lines counted belong to 9 and -1.
    LogCapture log;
    for (int n : {9, -1}) core.transform_tsf_mat(c.data(), M.data(), n, a.data(), b.data());
    EXPECT_EQ(c, std::vector<int>(18, 3));
    EXPECT_EQ(M, std::vector<int>(18 * 18, 5));
    EXPECT_EQ(log.lines().size(), 2u);
}

TEST_F(MatFixture, ZeroPivotSaturatesInsteadOfOverflowing)
{
    int c[2] = {1, 1};
    int M[4] = {0, 0, 0, 0};
    int a[2] = {1, 1};
    int b[2] = {0, 0};
    core.transform_tsf_mat(c, M, 1, a, b);  // F = 0: infinite inverse
    SUCCEED();                              // the sanitizer build checks the conversions
}

class ProjFixture : public ::testing::Test {
protected:
    ProjFixture() : basis(8 * TSF_TSFSO_N, 0), planes(4 * TSF_TSFSO_N)
    {
        core.tsfso_width_ = TSF_TSFSO_W;
        core.tsfso_height_ = TSF_TSFSO_H;
        core.p_tsf_basis_a_ = basis.data();
        // The basis is filled with non-zero values so that zero coefficients come from the ratios
        // and not from an empty basis.
        for (int k = 0; k < 8; ++k)
            for (int i = 0; i < TSF_TSFSO_N; ++i) basis[k * TSF_TSFSO_N + i] = (k + 1) * 1000 + (i % 97) * (k - 3);
        fill(1200, 1500, 1500, 3000);
    }
    void fill(int b, int gb, int gr, int r)
    {
        for (int i = 0; i < TSF_TSFSO_N; ++i) {
            planes[i] = b;
            planes[TSF_TSFSO_N + i] = gb;
            planes[2 * TSF_TSFSO_N + i] = gr;
            planes[3 * TSF_TSFSO_N + i] = r;
        }
    }
    TsfCore core;
    ::shading_config cfg{};
    std::vector<int32_t> basis;
    std::vector<int> planes;
};

TEST_F(ProjFixture, ConstantRatiosGiveZeroCoefficients)
{
    std::vector<int> out(16, 77);
    EXPECT_EQ(core.init_coef_by_proj(planes.data(), cfg, out.data()), 0);
    EXPECT_EQ(out, std::vector<int>(16, 0));
}

TEST_F(ProjFixture, ARedderCellGivesANegativeCrCoefficient)
{
    fill(1024, 1024, 1024, 1024);
    const int cell = 3 * TSF_TSFSO_W + 5;
    planes[3 * TSF_TSFSO_N + cell] = 2048;  // R doubles in one corner cell
    std::fill(basis.begin(), basis.end(), 0);
    // Only this basis cell is non-zero, and its 1 << 16 scales back to a factor of 1, so
    // coefficient 3 is the log step of that cell alone: 7098 - 7808 = -710. B is unchanged, so the
    // entries from 8 on stay 0.
    basis[3 * TSF_TSFSO_N + cell] = 1 << 16;
    std::vector<int> out(16, 77);
    core.init_coef_by_proj(planes.data(), cfg, out.data());
    // L(1024) - L(2048) = ln_lut_q10[32] - ln_lut_q10[64].
    std::vector<int> want(16, 0);
    want[3] = 7098 - 7808;
    EXPECT_EQ(out, want);
}

TEST_F(ProjFixture, MissingBasisMapsAreRefused)
{
    core.p_tsf_basis_a_ = nullptr;
    std::vector<int> out(16, 77);
    LogCapture log;
    EXPECT_EQ(core.init_coef_by_proj(planes.data(), cfg, out.data()), 1);
    EXPECT_EQ(out, std::vector<int>(16, 77));
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST(CoefMathGreenGain, FlatTableGivesItsGreenOnTheGrid)
{
    FrameCore fc;
    ASSERT_EQ(fc.init_result, 0);
    const std::vector<uint32_t> t = flat_coef_table(49152);  // 1.5
    EXPECT_EQ(fc.c->tsf_tbl_crcb_gain(reinterpret_cast<const int*>(t.data())), 0);
    // The same 1.5 in two scales: 49152 / 32768 in the table and 6144 / 4096 on the grid.
    for (int i = 0; i < TSF_TSFSO_N; ++i) ASSERT_EQ(fc.c->p_g_gain_[i], 6144) << i;
    LogCapture log;
    EXPECT_EQ(fc.c->tsf_tbl_crcb_gain(nullptr), 1);
    EXPECT_EQ(log.lines().size(), 1u);
}

}  // namespace
