#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "TSF_utility.h"
#include "support/log_capture.h"

using namespace TSF_utility;

namespace {

// Double-precision Cholesky solve of the same (dequantised) system.
std::vector<double> cholesky_solve(std::vector<double> a, std::vector<double> b, int n)
{
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j <= i; ++j) {
            double s = a[i * n + j];
            for (int k = 0; k < j; ++k) s -= a[i * n + k] * a[j * n + k];
            a[i * n + j] = i == j ? std::sqrt(s) : s / a[j * n + j];
        }
    }
    for (int i = 0; i < n; ++i) {
        for (int k = 0; k < i; ++k) b[i] -= a[i * n + k] * b[k];
        b[i] /= a[i * n + i];
    }
    for (int i = n - 1; i >= 0; --i) {
        for (int k = i + 1; k < n; ++k) b[i] -= a[k * n + i] * b[k];
        b[i] /= a[i * n + i];
    }
    return b;
}

}  // namespace

TEST(SymSolver, TwoByTwoFactorAndSolution)
{
    int A[4] = {4096, 2048, 2048, 3072};
    utilCholeskyDecomposition_int(A, 2, 10);
    EXPECT_EQ(A[0], 2048);
    EXPECT_EQ(A[2], 1024);
    EXPECT_EQ(A[3], 1448);
    EXPECT_EQ(A[1], 2048);  // strict upper triangle untouched

    int A2[4] = {4096, 2048, 2048, 3072};
    int b2[2] = {2048, 1024};
    utilsolveLS_Sym_int(A2, b2, 2, 10, 0);
    EXPECT_NEAR(b2[0], 512, 1);
    EXPECT_NEAR(b2[1], 0, 1);
    // L^T over the upper triangle, the input's upper entry moved below.
    EXPECT_EQ(A2[0], 2048);
    EXPECT_EQ(A2[1], 1024);
    EXPECT_EQ(A2[2], 2048);
    EXPECT_EQ(A2[3], 1448);
}

TEST(SymSolver, IdentityEmptyAndDegenerateSystems)
{
    int I[9] = {1024, 0, 0, 0, 1024, 0, 0, 0, 1024};
    int b[3] = {-5000, 77, 1 << 20};
    utilsolveLS_Sym_int(I, b, 3, 10, 0);
    EXPECT_EQ(b[0], -5000);
    EXPECT_EQ(b[1], 77);
    EXPECT_EQ(b[2], 1 << 20);

    int A0[1] = {12345};
    int b0[1] = {678};
    utilsolveLS_Sym_int(A0, b0, 0, 10, 0);
    EXPECT_EQ(A0[0], 12345);
    EXPECT_EQ(b0[0], 678);

    // Zero pivot: quotients by zero give all fraction bits, signed like b.
    struct Row { int b, want; };
    for (const Row r : {Row{5, 1023}, Row{-5, -1023}, Row{0, 1023}}) {
        int z[1] = {0};
        int bz[1] = {r.b};
        utilsolveLS_Sym_int(z, bz, 1, 10, 0);
        EXPECT_EQ(bz[0], r.want) << r.b;
    }

    // Negative d reads as d + 2^32: a large pivot.
    int neg[1] = {-1};
    utilCholeskyDecomposition_int(neg, 1, 10);
    EXPECT_EQ(neg[0], 2097151);

    // The sums wrap: q = 0, l10 = 1, so d = INT_MIN - 1 = INT_MAX and the
    // forward step's sum INT_MIN - 1 as well.
    int W[4] = {1, 1, 1, INT32_MIN};
    utilCholeskyDecomposition_int(W, 2, 0);
    EXPECT_EQ(W[2], 1);
    EXPECT_EQ(W[3], 46340);  // floor(sqrt(2^31 - 1))
    int bw[2] = {1, INT32_MIN};
    utilforElim_int(W, bw, 2, 0);
    EXPECT_EQ(bw[0], 1);
    EXPECT_EQ(bw[1], 46341);  // (2^31 - 1) / 46340
}

TEST(SymSolver, DebugLineOnlyForOne)
{
    int A[1] = {1024};
    int b[1] = {1024};
    LogCapture log;
    utilsolveLS_Sym_int(A, b, 1, 10, 2);
    EXPECT_TRUE(log.lines().empty());
    utilsolveLS_Sym_int(A, b, 0, 10, 1);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].text, "[Debug] utilsolveLS_Sym_int\n");
    EXPECT_EQ(log.lines()[0].tag, "TSF_utility");
    EXPECT_EQ(log.lines()[0].level, 0);
    EXPECT_EQ(log.lines()[0].module, LSC_LOG_MODULE);
}

TEST(SymSolver, RandomEightByEightMatchesDoubleCholesky)
{
    constexpr int n = 8;
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    int worst = 0;
    for (int trial = 0; trial < 200; ++trial) {
        // A = M^T M / n + I: eigenvalues in [1, ~2.5], well conditioned.
        double M[n * n];
        for (double& v : M) v = u(rng);
        std::vector<int> A(n * n), b(n);
        std::vector<double> Ad(n * n), bd(n);
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j <= i; ++j) {
                double s = i == j ? 1.0 : 0.0;
                for (int k = 0; k < n; ++k) s += M[k * n + i] * M[k * n + j] / n;
                const int qv = static_cast<int>(std::lround(s * 1024.0));
                A[i * n + j] = A[j * n + i] = qv;
                Ad[i * n + j] = Ad[j * n + i] = qv / 1024.0;
            }
        }
        for (int i = 0; i < n; ++i) {
            b[i] = static_cast<int>(std::lround(u(rng) * 1024.0));
            bd[i] = b[i] / 1024.0;
        }
        // Every step truncates, so x drifts a few LSB from the exact root.
        const std::vector<double> want = cholesky_solve(Ad, bd, n);

        // The four stages in sequence give the same bits as the whole solve.
        std::vector<int> A2 = A, b2 = b;
        utilCholeskyDecomposition_int(A2.data(), n, 10);
        utilforElim_int(A2.data(), b2.data(), n, 10);
        utiltranspose_int(A2.data(), n);
        utilbackSub_int(A2.data(), b2.data(), n, 10);

        utilsolveLS_Sym_int(A.data(), b.data(), n, 10, 0);
        ASSERT_EQ(A, A2);
        ASSERT_EQ(b, b2);
        for (int i = 0; i < n; ++i) {
            const int err = std::abs(b[i] - static_cast<int>(std::lround(want[i] * 1024.0)));
            worst = std::max(worst, err);
            EXPECT_LE(err, 8) << "trial " << trial << " x[" << i << "]";
        }
    }
    RecordProperty("worst_lsb", worst);
}
