// Fixed-point log ratio and bit-serial division: the stated cases, the
// extremes of every width, the four-lane forms against the scalar ones and
// the gradient planes built from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>
#include <vector>

#include "coef/fit_scene.h"
#include "coef/tsf_fit_common.h"
#include "engine/TsfCore.h"
#include "lsc_common.h"

namespace {

// Closed form of the log ratio in exact arithmetic:
// t = sign * min(floor(|num - d| * 2^14 / d), 32767), out = t - (t^2 >> 15).
int grad_reference(__int128 num, __int128 den)
{
    const __int128 d = den < 1 ? 1 : den;
    const __int128 diff = num - d;
    const __int128 a = diff < 0 ? -diff : diff;
    __int128 q = (a << 14) / d;
    if (q > 32767) q = 32767;
    const long long t = static_cast<long long>(diff < 0 ? -q : q);
    return static_cast<int>(t - ((t * t) >> 15));
}

template <typename T>
int grad(T num, T den)
{
    TsfCore core;
    int out = 0x5A5A5A5A;
    core.appro_grad_slim<T>(num, den, &out);
    return out;
}

struct GradRow {
    const char* name;
    long long num, den;
    int want;
};

TEST(ApproGradSlim, StatedCasesInEveryWidth)
{
    const GradRow rows[] = {
        {"equal", 100, 100, 0},        {"1.5", 150, 100, 6144},     {"0.5", 50, 100, -10240},
        {"den 0 saturates", 5, 0, 1},  {"num 0", 0, 100, -24576},   {"den -7 acts as 1", 1, -7, 0},
        {"just below 2d", 299, 100, 32604 - ((32604LL * 32604) >> 15)},
        {"at 2d saturates", 300, 100, 1},
    };
    for (const GradRow& r : rows) {
        EXPECT_EQ(grad<int>(static_cast<int>(r.num), static_cast<int>(r.den)), r.want) << r.name;
        EXPECT_EQ(grad<long>(r.num, r.den), r.want) << r.name;
        EXPECT_EQ(grad<long long>(r.num, r.den), r.want) << r.name;
    }
}

TEST(ApproGradSlim, ExtremeOperandsDoNotOverflow)
{
    // The literal form overflows in num - d, |diff| or the doubling here.
    const GradRow rows32[] = {
        {"INT_MIN / 1", INT_MIN, 1, -32767 - 32766},
        {"INT_MIN / INT_MAX", INT_MIN, INT_MAX, -32767 - 32766},
        {"INT_MAX / 1", INT_MAX, 1, 1},
        {"INT_MAX / INT_MAX", INT_MAX, INT_MAX, 0},
        {"-5 / INT_MAX", -5, INT_MAX, -24576},
        {"INT_MIN / 2^30+1", INT_MIN, (1 << 30) + 1, -32767 - 32766},
        {"INT_MAX / 2^30+1", INT_MAX, (1 << 30) + 1, 16383 - ((16383 * 16383) >> 15)},
        {"2^30 / 2^30+1", 1 << 30, (1 << 30) + 1, 0},
    };
    for (const GradRow& r : rows32) {
        EXPECT_EQ(grad<int>(static_cast<int>(r.num), static_cast<int>(r.den)), r.want) << r.name;
        EXPECT_EQ(grad_reference(r.num, r.den), r.want) << r.name;
    }
    const GradRow rows64[] = {
        {"LONG_MIN / 1", LLONG_MIN, 1, -32767 - 32766},
        {"LONG_MIN / LONG_MAX", LLONG_MIN, LLONG_MAX, -32767 - 32766},
        {"LONG_MAX / 1", LLONG_MAX, 1, 1},
        {"LONG_MAX / LONG_MAX", LLONG_MAX, LLONG_MAX, 0},
        {"-5 / LONG_MAX", -5, LLONG_MAX, -24576},
    };
    for (const GradRow& r : rows64) {
        EXPECT_EQ(grad<long>(r.num, r.den), r.want) << r.name;
        EXPECT_EQ(grad<long long>(r.num, r.den), r.want) << r.name;
    }
}

// Operands that reach every branch: near the ratio 1, far from it, den <= 0
// and the extremes of the width.
template <typename T>
T pick(std::mt19937_64& rng)
{
    const uint64_t r = rng();
    switch (r % 5) {
        case 0: return static_cast<T>(r >> 8);                       // anything
        case 1: return static_cast<T>(static_cast<int>(r >> 8) % 4000);  // small, either sign
        case 2: return static_cast<T>(1000 + static_cast<int>((r >> 8) % 2001));  // near 1000..3000
        case 3: return (r >> 8) & 1 ? std::numeric_limits<T>::max() : std::numeric_limits<T>::min();
        default: return static_cast<T>(-static_cast<int>((r >> 8) % 3));  // 0, -1, -2
    }
}

TEST(ApproGradSlim, ScalarMatchesClosedFormOnRandomInputs)
{
    std::mt19937_64 rng(18);
    for (int k = 0; k < 20000; ++k) {
        const int n32 = pick<int>(rng), d32 = pick<int>(rng);
        ASSERT_EQ(grad<int>(n32, d32), grad_reference(n32, d32)) << n32 << " / " << d32;
        const long n64 = pick<long>(rng), d64 = pick<long>(rng);
        ASSERT_EQ(grad<long>(n64, d64), grad_reference(n64, d64)) << n64 << " / " << d64;
        ASSERT_EQ(grad<long long>(n64, d64), grad<long>(n64, d64));
    }
}

// |num - d| around 2^50, where a * 2^14 stops fitting in 64 bits and the
// quotient changes method.
TEST(ApproGradSlim, QuotientAcrossTheSixtyFourBitLimit)
{
    std::mt19937_64 rng(50);
    for (int k = 0; k < 20000; ++k) {
        const long d = static_cast<long>((uint64_t{1} << (48 + rng() % 5)) + (rng() >> 14));
        const long a = static_cast<long>((uint64_t{1} << 50) + static_cast<int64_t>(rng() % 4001) - 2000);
        const long diff = k % 3 == 0 ? a : static_cast<long>(rng() % (2 * static_cast<uint64_t>(d)));
        for (const long num : {d + diff, d - diff})
            ASSERT_EQ(grad<long>(num, d), grad_reference(num, d)) << num << " / " << d;
    }
}

TEST(ApproGradSlim, FourLaneFormsEqualTheScalarForms)
{
    std::mt19937_64 rng(1804);
    TsfCore core;
    for (int k = 0; k < 5000; ++k) {
        int32_t n32[4], d32[4];
        int64_t n64[4], d64[4];
        for (int i = 0; i < 4; ++i) {
            n32[i] = pick<int>(rng);
            d32[i] = pick<int>(rng);
            n64[i] = pick<long>(rng);
            d64[i] = pick<long>(rng);
        }
        int out32[4], out64[4];
        core.appro_grad_slim_neon(lsc_make_i32x4(n32), lsc_make_i32x4(d32), out32);
        core.appro_grad_slim_neon64(lsc_make_i64x2x2(n64), lsc_make_i64x2x2(d64), out64);
        for (int i = 0; i < 4; ++i) {
            ASSERT_EQ(out32[i], grad<int>(n32[i], d32[i])) << "lane " << i << ": " << n32[i] << " / " << d32[i];
            ASSERT_EQ(out64[i], grad<long>(n64[i], d64[i])) << "lane " << i << ": " << n64[i] << " / " << d64[i];
        }
    }
}

// Closed form of the division: sign(a) ^ sign(b) on
// floor(|a| 2^(n-1) / |b|), 2^n - 1 for b == 0 or |a| >= 2|b|.
long long xdiv_reference(__int128 a, __int128 b, unsigned n, unsigned width)
{
    if (n > width - 1) n = width - 1;
    if (n == 0) return 0;
    const unsigned __int128 ua = static_cast<unsigned __int128>(a < 0 ? -a : a);
    const unsigned __int128 ub = static_cast<unsigned __int128>(b < 0 ? -b : b);
    const unsigned __int128 full = (static_cast<unsigned __int128>(1) << n) - 1;
    unsigned __int128 q = full;
    if (ub != 0 && ua < 2 * ub) q = (ua << (n - 1)) / ub;
    const long long s = static_cast<long long>(q);
    return (a < 0) != (b < 0) ? -s : s;
}

struct XdivRow {
    const char* name;
    long long a, b;
    unsigned n;
    long long want32, want64;
};

TEST(XdivSt1Slim, StatedCasesAndExtremes)
{
    TsfCore core;
    const XdivRow rows[] = {
        {"3/4", 3, 4, 15, 12288, 12288},
        {"-3/4", -3, 4, 15, -12288, -12288},
        {"3/-4", 3, -4, 15, -12288, -12288},
        {"-3/-4", -3, -4, 15, 12288, 12288},
        {"1/0", 1, 0, 8, 255, 255},
        {"-1/0", -1, 0, 8, -255, -255},
        {"n 0", 5, 3, 0, 0, 0},
        {"|a| >= 2|b|", 9, 4, 4, 15, 15},
        {"n capped", 1, 2, 80, 1 << 29, 1LL << 61},
        {"INT_MIN/1", INT_MIN, 1, 31, -INT_MAX, -INT_MAX},
        {"INT_MIN/INT_MIN", INT_MIN, INT_MIN, 31, 1 << 30, 1 << 30},
        {"INT_MAX/-INT_MAX", INT_MAX, -INT_MAX, 31, -(1 << 30), -(1 << 30)},
    };
    for (const XdivRow& r : rows) {
        EXPECT_EQ(core.xdiv_st1_slim<int>(static_cast<int>(r.a), static_cast<int>(r.b), r.n), r.want32) << r.name;
        EXPECT_EQ(core.xdiv_st1_slim<long>(r.a, r.b, r.n), r.want64) << r.name;
    }
    EXPECT_EQ(core.xdiv_st1_slim<long>(LONG_MIN, -1, 63), LONG_MAX);
    EXPECT_EQ(core.xdiv_st1_slim<long>(LONG_MIN, LONG_MIN, 63), 1L << 62);
    EXPECT_EQ(core.xdiv_st1_slim<long>(LONG_MAX, 0, 70), LONG_MAX);
}

TEST(XdivSt1Slim, MatchesClosedFormOnRandomInputs)
{
    std::mt19937_64 rng(4);
    TsfCore core;
    for (int k = 0; k < 20000; ++k) {
        const unsigned n = static_cast<unsigned>(rng() % 70);
        const int a32 = pick<int>(rng), b32 = pick<int>(rng);
        ASSERT_EQ(core.xdiv_st1_slim<int>(a32, b32, n), xdiv_reference(a32, b32, n, 32))
            << a32 << " / " << b32 << " n " << n;
        const long a64 = pick<long>(rng), b64 = pick<long>(rng);
        ASSERT_EQ(core.xdiv_st1_slim<long>(a64, b64, n), xdiv_reference(a64, b64, n, 64))
            << a64 << " / " << b64 << " n " << n;
    }
}

// The gradient planes of the valid-map stage: the log ratio of the cross
// products of neighbouring cells, on random statistics: small, up to the
// edge of the double-precision path (operands in 0 .. 2^19 - 1) and one
// past it, of either sign, wide and the whole int range; full and narrow
// windows.
TEST(GradientPlanes, MatchTheLogRatioOfTheCrossProducts)
{
    constexpr int N = TSF_TSFSO_N;
    constexpr int kEdge = 1 << 19;
    struct Range {
        uint32_t span;  // values r % span + low; 0: the whole int range
        int low;
        bool force;     // one cell of R, G and B set to `forced`
        int forced;
    };
    const Range ranges[] = {
        {1u << 12, 0, true, 0},      {1u << 19, 0, true, kEdge - 1}, {1u << 19, 0, true, kEdge},
        {2u << 19, -kEdge, false, 0}, {1u << 24, 0, false, 0},       {0u, 0, false, 0},
    };
    struct Window {
        int w, h;
    };
    const Window windows[] = {{TSF_TSFSO_W, TSF_TSFSO_H}, {7, 5}, {1, TSF_TSFSO_H}, {TSF_TSFSO_W, 1}, {2, 2}};
    std::mt19937 rng(1160);
    for (const bool halve : {false, true}) {
        for (const Range& range : ranges) {
            for (const Window& win : windows) {
                const int w = win.w, h = win.h;
                FitScene s;
                // Bits 2 and 3 of HIGH_THRE equal: products halved first.
                s.c->TuningPara_.HIGH_THRE = (64 << 4) | (halve ? 0 : 1 << 2);
                s.ds()[76] = 1;  // excluded cells keep their gradients
                std::vector<int>* planes_in[3] = {&s.R, &s.G, &s.B};
                for (int k = 0; k < N; ++k) {
                    for (std::vector<int>* p : planes_in) {
                        const uint32_t r = rng();
                        (*p)[static_cast<std::size_t>(k)] =
                            range.span != 0 ? static_cast<int>(r % range.span) + range.low : static_cast<int>(r);
                    }
                }
                if (range.force) {
                    const int at = static_cast<int>(rng() % static_cast<uint32_t>(w * h));
                    for (std::vector<int>* p : planes_in) (*p)[static_cast<std::size_t>(at)] = range.forced;
                }
                for (int32_t* plane : {s.c->grad_x_cr_, s.c->grad_y_cr_, s.c->grad_x_cb_, s.c->grad_y_cb_})
                    std::fill(plane, plane + N, 0x5A5A5A5A);  // every cell is written
                int edge[2];
                s.c->comp_grad_indir(s.R.data(), s.G.data(), s.B.data(), w, h, 0, edge, nullptr);
                const std::vector<int>* X[2] = {&s.R, &s.B};
                const int* planes[2][2] = {{s.c->grad_x_cr_, s.c->grad_y_cr_}, {s.c->grad_x_cb_, s.c->grad_y_cb_}};
                for (int c = 0; c < 2; ++c) {
                    const std::vector<int>& x = *X[c];
                    const std::vector<int>& G = s.G;
                    for (int y = 0; y < h; ++y) {
                        for (int col = 0; col < w; ++col) {
                            const int k = y * w + col;
                            int want_x = 0, want_y = 0;  // 0 in the last column and row
                            if (y + 1 < h && col + 1 < w) {
                                __int128 p[4] = {__int128{x[k + 1]} * G[k], __int128{G[k + 1]} * x[k],
                                                 __int128{x[k + w]} * G[k], __int128{G[k + w]} * x[k]};
                                if (halve)
                                    for (__int128& v : p) v = (v + 1) >> 1;
                                want_x = grad_reference(p[0], p[1]);
                                want_y = grad_reference(p[2], p[3]);
                            }
                            ASSERT_EQ(planes[c][0][k], want_x)
                                << c << " x at " << col << "," << y << " in " << w << " x " << h;
                            ASSERT_EQ(planes[c][1][k], want_y)
                                << c << " y at " << col << "," << y << " in " << w << " x " << h;
                        }
                    }
                }
            }
        }
    }
}

// The double-precision log ratio on products in 0 .. 2^38 where
// a * 2^14 / d lies closest to an integer: d * q - a * 2^14 = +-1 or 0,
// on both sides of d and up to the saturation.
TEST(GradientPlanes, DoubleRatioFloorsNextToEveryInteger)
{
    std::mt19937_64 rng(238);
    constexpr int64_t kTop = int64_t{1} << 38;
    for (int k = 0; k < 200000; ++k) {
        const uint64_t r1 = rng();
        const uint64_t r2 = rng();
        const uint64_t r3 = rng();
        // q odd and d = q^-1, -q^-1 or 0 mod 2^14 (plus a random multiple
        // of 2^14): a * 2^14 = d * q - 1, d * q + 1 or d * q.
        const int64_t q = static_cast<int64_t>(r1 % 32768u) | 1;
        int64_t inv = 1;
        for (int i = 0; i < 4; ++i) inv = (inv * (2 - q * inv)) & 0x3fff;
        const int mode = static_cast<int>(r3 % 3);
        const int64_t low = mode == 0 ? inv : mode == 1 ? (16384 - inv) & 0x3fff : 0;
        const int64_t d = static_cast<int64_t>(r2 % static_cast<uint64_t>(kTop >> 14)) * 16384 + (low == 0 ? 16384 : low);
        const int64_t off = mode == 0 ? -1 : mode == 1 ? 1 : 0;
        const int64_t a = (d * q + off) >> 14;
        ASSERT_EQ(a * 16384, d * q + off) << d << " " << q;
        for (const int64_t num : {d + a, d - a}) {
            if (num < 0 || num > kTop) continue;
            ASSERT_EQ(tsf_fit::grad_of_products(static_cast<double>(num), static_cast<double>(d)),
                      grad_reference(num, d))
                << num << " / " << d;
        }
    }
}

}  // namespace
