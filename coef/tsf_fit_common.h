// Shared pieces of the adaptive fit's source files: the fit window, the
// threshold word of a channel, the robust cell weight and the log ratio.
#pragma once

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "TSF_utility.h"
#include "lsc_common.h"
#include "engine/TsfCore.h"

// For the loops the fit's kernels want in lanes: GCC at -O2 keeps loops
// scalar unless asked; clang vectorises them anyway.
#if defined(__GNUC__) && !defined(__clang__)
#define TSF_FIT_VECTORISE __attribute__((optimize("tree-vectorize")))
#else
#define TSF_FIT_VECTORISE
#endif

namespace tsf_fit {

constexpr int kBases = 8;
constexpr const char* kTag = "tsf_core_tbl";

// A fit window (cells) that lies inside the 40 x 30 statistics grid.
inline bool window_ok(int x0, int y0, int w, int h)
{
    return x0 >= 0 && y0 >= 0 && w >= 1 && h >= 1 && w <= TSF_TSFSO_W - x0 && h <= TSF_TSFSO_H - y0;
}

// THRE_CR / THRE_CB: bits 0-7 threshold byte t, bits 8-11 weight shift s,
// bit 12 robust weighting; T = t << (shading_config[2] - shading_config[3]).
struct Thre {
    int s;
    int32_t T;
    bool robust;
};

inline Thre thre_of(int32_t word, const ::shading_config& cfg)
{
    const unsigned shift = static_cast<unsigned>(cfg.cfg[2] - cfg.cfg[3]) & 31u;
    return Thre{(word >> 8) & 15, static_cast<int32_t>(static_cast<uint32_t>(word & 0xff) << shift),
                ((word >> 12) & 1) != 0};
}

// gx^2 + gy^2 of Q14 gradients, 32-bit products and sum (wrapping).
inline uint32_t grad_mag2(int32_t gx, int32_t gy)
{
    return static_cast<uint32_t>(gx) * static_cast<uint32_t>(gx) + static_cast<uint32_t>(gy) * static_cast<uint32_t>(gy);
}

// Cell weight: 4^s, or with robust weighting (max(2^s - r * 2^s / T, 0))^2
// with r = floor(sqrt(gx^2 + gy^2)) and a quotient of 0 when T is 0.
inline int64_t cell_weight(const Thre& t, int32_t gx, int32_t gy)
{
    const int64_t one = int64_t{1} << t.s;
    if (!t.robust) return one * one;
    const int64_t r = TSF_utility::utilSqrt(grad_mag2(gx, gy), 0);
    const int64_t q = t.T != 0 ? (r * one) / t.T : 0;
    const int64_t d = std::max<int64_t>(one - q, 0);
    return d * d;
}

}  // namespace tsf_fit

namespace tsf_fit {

// The prior arrays added to the regularised systems: precisions to the
// diagonals of M1_prior_, M2_prior_, weighted means to N1_prior_, N2_prior_.
inline void add_priors(TsfCore& c)
{
    for (int k = kBases - 1; k >= 0; --k) {
        c.M1_prior_[k * kBases + k] = lsc::add32(c.M1_prior_[k * kBases + k], c.prior_m_cr_[k]);
        c.M2_prior_[k * kBases + k] = lsc::add32(c.M2_prior_[k * kBases + k], c.prior_m_cb_[k]);
        c.N1_prior_[k] = lsc::add32(c.N1_prior_[k], c.prior_n_cr_[k]);
        c.N2_prior_[k] = lsc::add32(c.N2_prior_[k], c.prior_n_cb_[k]);
    }
}

// Both plain data systems of the fit, CR into M1_, N1_ and CB into M2_,
// N2_ from the valid maps and gradient planes, as compute_M_N gives them
// channel by channel; false (nothing written) when the systems are
// weighted or the window leaves the grid.
bool plain_systems(TsfCore& c, int x0, int y0, int w, int h);

}  // namespace tsf_fit

// The fixed-point log ratio of TsfCore::appro_grad_slim, inline for the
// gradient planes.
namespace tsf_fit {

constexpr int kGradBits = 15;  // quotient bits of the ratio, Q14 with 32767 as saturation
constexpr uint32_t kGradSat = (1u << kGradBits) - 1;

// ln(1 + x) ~ x - x^2 / 2 with x = t / 2^14, in Q14: t - (t * t >> 15).
// |t| <= 32767 keeps t * t below 2^30.
constexpr int grad_from_quotient(uint32_t q, bool negative)
{
    const int t = negative ? -static_cast<int>(q) : static_cast<int>(q);
    return t - ((t * t) >> 15);
}

// floor(a * 2^14 / d) for a < 2d, 32767 (every bit) for a >= 2d. When
// a * 2^14 fits in 64 bits one hardware division gives it exactly, and a
// quotient of 2^15 or more says a >= 2d; otherwise the 15-bit restoring
// division in the unsigned type U of the operand width, one conditional
// subtraction per bit. a < 2d keeps every doubling below 2d.
template <typename U>
constexpr uint32_t grad_quotient(U a, U d)
{
    constexpr uint64_t kWide = uint64_t{1} << (64 - 14);
    if (sizeof(U) <= 4 || static_cast<uint64_t>(a) < kWide) {
        const uint64_t q = (static_cast<uint64_t>(a) << 14) / static_cast<uint64_t>(d);
        return q < kGradSat ? static_cast<uint32_t>(q) : kGradSat;
    }
    if (a / 2 >= d) return kGradSat;  // a >= 2d without forming 2d
    uint32_t q = 0;
    for (int bit = 0; bit < kGradBits; ++bit) {  // bit 14 first
        const bool ge = a >= d;
        a = (ge ? a - d : a) << 1;
        q = (q << 1) | static_cast<uint32_t>(ge);
    }
    return q;
}

// d = max(den, 1), t = sign(num - d) * quotient of |num - d| (exact in U).
template <typename T>
constexpr int grad(T num, T den)
{
    using U = std::make_unsigned_t<T>;
    const T d = den < 1 ? T{1} : den;
    const bool negative = num < d;
    const U a = negative ? static_cast<U>(d) - static_cast<U>(num) : static_cast<U>(num) - static_cast<U>(d);
    return grad_from_quotient(grad_quotient<U>(a, static_cast<U>(d)), negative);
}

// Cross products of operands in 0 .. 2^19 - 1 lie in 0 .. 2^38, where
// grad runs in doubles: the products, d and num - d are exact, and the
// rounded ratio (num - d) / d, scaled by 2^14, truncates to the signed
// floor of the magnitude. A non-integer |num - d| * 2^14 / d lies at least
// 1 / d >= 2^-38 from the next integer, more than half a unit in the last
// place of any value below 2^15 (2^-39), and a rounding up to 2^15
// saturates to the same 32767. num >= 0 keeps the ratio above -2^14, so
// only the positive side saturates.
constexpr uint32_t kExactOperands = 1u << 19;

inline int grad_of_products(double num, double den)
{
    constexpr double kSat = kGradSat;
    const double d = den + (den < 1.0 ? 1.0 : 0.0);  // den is 0 or at least 1
    const double q = (num - d) / d * 16384.0;
    const int t = static_cast<int>(q < kSat ? q : kSat);
    return t - ((t * t) >> 15);
}

}  // namespace tsf_fit
