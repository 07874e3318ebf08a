/*
 * Checks fixed-point and float math helpers against literal edge values and, for square root,
 * multiply and divide, against slower references worked out in 128 bits. The multiply and divide
 * tables run helper and reference on the same rows, so the random sweeps after them lean on a
 * reference already held to known results. The generators have fixed seeds, so a failing input
 * comes back on the next run. The float approximations come last, compared exactly where the
 * expected value can be written out and within a tolerance elsewhere.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "TSF_utility.h"

using namespace TSF_utility;

namespace {

constexpr int kMin = std::numeric_limits<int>::min();
constexpr int kMax = std::numeric_limits<int>::max();

// floor(sqrt(v)) by bisection on 128-bit squares.
uint64_t isqrt128(unsigned __int128 v)
{
    // Keeps lo * lo <= v < hi * hi, so lo is the floor once the two are neighbours. Starting hi at
    // 2^33 is enough for sqrt_ref, whose argument stays below 2^32 * 2^28 = 2^60.
    uint64_t lo = 0, hi = uint64_t{1} << 33;
    while (hi - lo > 1) {
        const uint64_t mid = lo + (hi - lo) / 2;
        // The first mid is 2^32, whose square no longer fits 64 bits, so the product must be
        // formed in 128.
        if (static_cast<unsigned __int128>(mid) * mid <= v) lo = mid; else hi = mid;
    }
    return lo;
}

uint32_t sqrt_ref(uint32_t x, unsigned f)
{
    // Halving f first drops an odd last bit: x = 2 with f = 10 or 11 is shifted by 10 to 2048,
    // whose root is 45.
    return static_cast<uint32_t>(isqrt128(static_cast<unsigned __int128>(x) << (2 * (f / 2))));
}

// Low 32 bits of a signed 128-bit value.
int low32(__int128 v) { return static_cast<int>(static_cast<uint32_t>(static_cast<unsigned __int128>(v))); }

// a * b / 2^q, truncated toward zero, then wrapped to 32 bits.
int xmul_ref(int a, int b, unsigned q)
{
    const __int128 p = static_cast<__int128>(a) * b;
    // Division rounds toward zero, an arithmetic right shift would round down: -3 * 5 with q = 1
    // gives -7 here, not -8.
    return low32(p / (static_cast<__int128>(1) << q));
}

// a * 2^q / b, truncated toward zero and wrapped; b = 0 gives 2^q - 1 signed like a.
int xdiv_ref(int a, int b, unsigned q)
{
    if (b == 0) {
        const int64_t ones = (int64_t{1} << q) - 1;
        // Zero counts as positive, so 0 / 0 with q = 10 gives 1023.
        return low32(a < 0 ? -ones : ones);
    }
    return low32((static_cast<__int128>(a) << q) / b);
}

}  // namespace

TEST(Floorf, TruncateThenSubtractForNegatives)
{
    struct Row { float x; int want; };
    // One is subtracted from whole negatives too, so -3.0 gives -4, while -0.0 is not below zero
    // and stays 0. For -1e20 the truncation stops at kMin and the subtraction wraps to kMax.
    constexpr Row rows[] = {
        {0.0f, 0}, {-0.0f, 0}, {2.7f, 2}, {-2.5f, -3}, {-0.5f, -1}, {-3.0f, -4}, {3.0f, 3},
        {1e20f, kMax}, {-1e20f, kMax},  // saturated truncation, then the 32-bit wrap
    };
    for (const auto& r : rows) EXPECT_EQ(utilFloorf(r.x), r.want) << r.x;
    EXPECT_EQ(utilFloorf(std::numeric_limits<float>::quiet_NaN()), 0);
}

TEST(Sqrt, EdgeValues)
{
    EXPECT_EQ(utilSqrt(0, 0), 0u);
    EXPECT_EQ(utilSqrt(0, 22), 0u);
    EXPECT_EQ(utilSqrt(0xFFFFFFFFu, 0), 65535u);
    EXPECT_EQ(utilSqrt(2, 10), 45u);
    EXPECT_EQ(utilSqrt(2, 11), 45u);  // odd counts drop their last bit
    EXPECT_EQ(utilSqrt(4096, 10), 2048u);
    EXPECT_EQ(utilSqrt(0xFFFFFFFFu, 22), sqrt_ref(0xFFFFFFFFu, 22));
    EXPECT_EQ(utilSqrt(0xFFFFFFFFu, 29), sqrt_ref(0xFFFFFFFFu, 29));
}

TEST(Sqrt, MatchesWideIntegerRootForEveryFractionCount)
{
    std::mt19937 rng(7);
    for (unsigned f = 0; f <= 29; ++f) {
        for (int i = 0; i < 2000; ++i) {
            uint32_t x = rng();
            if (i % 4 == 1) x >>= rng() % 32;            // small values too
            if (i % 4 == 2) x = (x >> 16) * (x >> 16);   // perfect squares
            // One below a square shows a root that was rounded up. If the upper half of x is 0,
            // the subtraction wraps to 0xFFFFFFFF, which is a valid input as well.
            if (i % 4 == 3) x = (x >> 16) * (x >> 16) - 1;
            ASSERT_EQ(utilSqrt(x, f), sqrt_ref(x, f)) << "x=" << x << " f=" << f;
        }
    }
}

TEST(Xmul, EdgeValuesAgainstWideReference)
{
    struct Row { int a, b; unsigned q; int want; };
    const Row rows[] = {
        {-3, 5, 1, -7}, {1024, 1024, 10, 1024}, {-1, 1, 1, 0}, {3, -5, 0, -15},
        {65536, 65536, 0, 0},          // product 2^32: only its low word
        {kMin, kMin, 32, 0x40000000},  // 2^62 >> 32
        {kMin, 1, 0, kMin}, {kMin, -1, 0, kMin}, {kMin, kMax, 32, -0x3FFFFFFF},
        {kMax, kMax, 32, 0x3FFFFFFF}, {kMax, -kMax, 31, -0x7FFFFFFE},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(utilxmul_64(r.a, r.b, r.q), r.want) << r.a << "*" << r.b << ">>" << r.q;
        EXPECT_EQ(xmul_ref(r.a, r.b, r.q), r.want) << "reference row " << r.a << "*" << r.b;
    }
    std::mt19937 rng(11);
    for (int i = 0; i < 20000; ++i) {
        // The random arithmetic shift spreads the operands over all magnitudes and both signs; a
        // shift by 31 leaves just 0 or -1.
        const int a = static_cast<int>(rng()) >> (rng() % 32);
        const int b = static_cast<int>(rng()) >> (rng() % 32);
        const unsigned q = rng() % 33;
        ASSERT_EQ(utilxmul_64(a, b, q), xmul_ref(a, b, q)) << a << "*" << b << ">>" << q;
    }
}

TEST(Xmul, VectorEqualsFourScalarCalls)
{
    // The lanes hold different products, so swapped lanes or a lost sign would show.
    const int32_t a[4] = {kMin, -3, 65536, 123456789};
    const int32_t b[4] = {kMin, 5, 65536, -987654};
    for (unsigned q : {0u, 1u, 10u, 31u, 32u}) {
        const int32x4 r = utilxmul_64_neon(lsc_make_i32x4(a), lsc_make_i32x4(b), q);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(lsc_lane(r, i), utilxmul_64(a[i], b[i], q)) << "lane " << i << " q " << q;
    }
}

TEST(Xdiv, EdgeValuesAndDivisionByZero)
{
    struct Row { int a, b; unsigned q; int want; };
    const Row rows[] = {
        {5, 0, 10, 1023}, {-5, 0, 10, -1023}, {0, 0, 10, 1023}, {7, 0, 0, 0}, {-7, 0, 31, -kMax},
        {-3, 5, 1, -1}, {3, -5, 1, -1}, {1, 3, 10, 341}, {2048, 2048, 10, 1024},
        {kMin, 1, 0, kMin}, {kMin, -1, 0, kMin},  // 2^31 wraps
        {kMin, kMin, 31, kMin},                   // 1 << 31
        {1, kMin, 31, -1}, {-1, kMin, 30, 0},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(utilxdiv(r.a, r.b, r.q), r.want) << r.a << "/" << r.b << " q" << r.q;
        EXPECT_EQ(xdiv_ref(r.a, r.b, r.q), r.want) << "reference row " << r.a << "/" << r.b;
    }
    std::mt19937 rng(13);
    for (int i = 0; i < 20000; ++i) {
        const int a = static_cast<int>(rng()) >> (rng() % 32);
        // Large shifts often leave b at 0, so the sweep also reaches the division-by-zero branch.
        const int b = static_cast<int>(rng()) >> (rng() % 32);
        const unsigned q = rng() % 32;
        ASSERT_EQ(utilxdiv(a, b, q), xdiv_ref(a, b, q)) << a << "/" << b << " q" << q;
    }
}

TEST(FloatApprox, ExactPointsAndOrder)
{
    EXPECT_EQ(utilPow(2.0f, 3.0f), 8.0f);
    EXPECT_EQ(utilPow(4.0f, 0.5f), 2.0f);
    EXPECT_EQ(utilPow(8.0f, 1.0f), 8.0f);
    EXPECT_NEAR(utilPow(3.0f, 2.0f), 9.0f, 0.5f);
    EXPECT_NEAR(utilPow(10.0f, 1.05f), std::pow(10.0f, 1.05f), 0.3f);
    EXPECT_NEAR(utilFastLog2(1.0f), 0.0f, 1e-7f);
    EXPECT_NEAR(utilFastLog2(2.0f), 1.0f, 1e-6f);
    EXPECT_NEAR(utilFastLog2(0.5f), -1.0f, 1e-6f);
    EXPECT_NEAR(utilFastLog2(3.0f), std::log2(3.0f), 0.02f);
    EXPECT_EQ(utilPow3E(0.0f), 1.0f);
    // This is the series of 3^x cut after the square term, with ln 3 and its square as factors; it
    // gives about 2.702 rather than 3. The grouping matters because the comparison is exact.
    EXPECT_EQ(utilPow3E(1.0f), (1.098612f + 1.0f) + 1.2069482f * 0.5f);
    EXPECT_EQ(utilCosE(0.0f), 1.0f);
    EXPECT_EQ(utilCosE(0.5f), 0.875f);
    EXPECT_EQ(utilSinE(0.0f), 0.0f);
    EXPECT_EQ(utilSinE(0.5f), 0.5f + 0.125f / -6.0f);
    EXPECT_NEAR(utilSinE(0.1f), std::sin(0.1f), 1e-6f);
}
