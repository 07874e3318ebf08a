// Shared helpers of every subsystem: the log module id and tags, the
// symmetric rounding shift, the one saturating float-to-integer conversion
// and the four-lane vector types.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#if defined(__aarch64__)
#include <arm_neon.h>
#endif

// Module id of every log line of the library.
constexpr unsigned int LSC_LOG_MODULE = 0x10006002u;

// Signed fixed-point scaling with ties away from zero:
//   sign(v) * ((|v| + 2^(n-1)) >> n), n in 1..31 (n == 0 returns v).
// Computed in 64 bits; the result wraps to 32 bits like the 32-bit form
// would for the (out of contract) inputs whose |v| + half exceeds 2^31 - 1.
constexpr int32_t lsc_round_shift(int32_t v, unsigned int n)
{
    if (n == 0) return v;
    const int64_t a = v < 0 ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
    const int64_t m = (a + (int64_t{1} << (n - 1))) >> n;
    return static_cast<int32_t>(static_cast<uint32_t>(v < 0 ? -m : m));
}

// 64-bit form of the same rounding shift.
constexpr int64_t lsc_round_shift64(int64_t v, unsigned int n)
{
    if (n == 0) return v;
    const uint64_t a = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    const uint64_t m = (a + (uint64_t{1} << (n - 1))) >> n;
    return static_cast<int64_t>(v < 0 ? 0 - m : m);
}

// Two's-complement arithmetic for the steps that wrap by definition:
// computed in unsigned types, so there is no signed overflow. The divisions
// truncate toward zero, give 0 for a zero divisor, and x / -1 wraps like
// the negation it is.
namespace lsc {
constexpr int32_t wrap32(uint32_t v) { return static_cast<int32_t>(v); }
constexpr int32_t add32(int32_t a, int32_t b) { return wrap32(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
constexpr int32_t sub32(int32_t a, int32_t b) { return wrap32(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }
constexpr int32_t mul32(int32_t a, int32_t b) { return wrap32(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)); }
constexpr int64_t add64(int64_t a, int64_t b)
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
constexpr int64_t mul64(int64_t a, int64_t b)
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}
constexpr int32_t div32(int32_t a, int32_t b)
{
    if (b == 0) return 0;
    if (b == -1) return sub32(0, a);
    return a / b;
}
constexpr int64_t div64(int64_t a, int64_t b)
{
    if (b == 0) return 0;
    if (b == -1) return static_cast<int64_t>(0 - static_cast<uint64_t>(a));
    return a / b;
}
}  // namespace lsc

// The one float-to-integer conversion for values derived from host data:
// truncates toward zero like a C cast, NaN gives 0, values outside the
// target's range give its limits. Both architectures agree on every input.
template <typename I, typename F>
constexpr I lsc_sat_cast(F f)
{
    static_assert(std::is_integral_v<I> && std::is_floating_point_v<F>);
    if (f != f) return 0;
    // Compare in long double so the limits of 64-bit targets are exact.
    const long double x = static_cast<long double>(f);
    if (x <= static_cast<long double>(std::numeric_limits<I>::min())) return std::numeric_limits<I>::min();
    if (x >= static_cast<long double>(std::numeric_limits<I>::max())) return std::numeric_limits<I>::max();
    return static_cast<I>(f);
}

// The frequent 32-bit targets compare in the source type, where their limits
// are exact (no float lies between 2^31 - 128 and 2^31), instead of in long
// double: the same results, without the x87 or software long-double steps.
template <>
constexpr int32_t lsc_sat_cast<int32_t, float>(float f)
{
    if (f != f) return 0;
    if (f <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
    if (f >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(f);
}
template <>
constexpr int32_t lsc_sat_cast<int32_t, double>(double f)
{
    if (f != f) return 0;
    if (f <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    if (f >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(f);
}
template <>
constexpr uint32_t lsc_sat_cast<uint32_t, double>(double f)
{
    if (f != f || f <= 0.0) return 0;
    if (f >= 4294967295.0) return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(f);
}

inline int32_t lsc_sat_i32(double f) { return lsc_sat_cast<int32_t>(f); }
inline int32_t lsc_sat_i32(float f) { return lsc_sat_cast<int32_t>(f); }

// Four-lane vector types of the vectorised kernels: the NEON types on
// aarch64, a plain four-lane record elsewhere. Lane i is element [i].
#if defined(__aarch64__)
using float32x4 = float32x4_t;
using int32x4 = int32x4_t;
using int64x2x2 = int64x2x2_t;
#else
struct float32x4 {
    float v[4];
    constexpr float& operator[](int i) { return v[i]; }
    constexpr float operator[](int i) const { return v[i]; }
};
struct int32x4 {
    int32_t v[4];
    constexpr int32_t& operator[](int i) { return v[i]; }
    constexpr int32_t operator[](int i) const { return v[i]; }
};
// Four 64-bit lanes as two two-lane halves: lanes 0, 1 in val[0], lanes 2, 3
// in val[1], like the NEON pair.
struct int64x2 {
    int64_t v[2];
    constexpr int64_t& operator[](int i) { return v[i]; }
    constexpr int64_t operator[](int i) const { return v[i]; }
};
struct int64x2x2 {
    int64x2 val[2];
};
#endif

// Lane access that works on both forms.
inline float lsc_lane(const float32x4& x, int i)
{
#if defined(__aarch64__)
    float t[4];
    vst1q_f32(t, x);
    return t[i];
#else
    return x[i];
#endif
}
inline int32_t lsc_lane(const int32x4& x, int i)
{
#if defined(__aarch64__)
    int32_t t[4];
    vst1q_s32(t, x);
    return t[i];
#else
    return x[i];
#endif
}
inline float32x4 lsc_make_f32x4(const float* p)
{
#if defined(__aarch64__)
    return vld1q_f32(p);
#else
    return float32x4{{p[0], p[1], p[2], p[3]}};
#endif
}
inline int32x4 lsc_make_i32x4(const int32_t* p)
{
#if defined(__aarch64__)
    return vld1q_s32(p);
#else
    return int32x4{{p[0], p[1], p[2], p[3]}};
#endif
}
inline void lsc_store(float* p, const float32x4& x)
{
#if defined(__aarch64__)
    vst1q_f32(p, x);
#else
    for (int i = 0; i < 4; ++i) p[i] = x[i];
#endif
}
inline void lsc_store(int32_t* p, const int32x4& x)
{
#if defined(__aarch64__)
    vst1q_s32(p, x);
#else
    for (int i = 0; i < 4; ++i) p[i] = x[i];
#endif
}

// Lane i (0..3) of a pair of two-lane 64-bit vectors.
inline int64_t lsc_lane(const int64x2x2& x, int i)
{
#if defined(__aarch64__)
    int64_t t[4];
    vst1q_s64(t, x.val[0]);
    vst1q_s64(t + 2, x.val[1]);
    return t[i];
#else
    return x.val[i >> 1][i & 1];
#endif
}
inline int64x2x2 lsc_make_i64x2x2(const int64_t* p)
{
#if defined(__aarch64__)
    return int64x2x2{{vld1q_s64(p), vld1q_s64(p + 2)}};
#else
    return int64x2x2{{int64x2{{p[0], p[1]}}, int64x2{{p[2], p[3]}}}};
#endif
}
inline void lsc_store(int64_t* p, const int64x2x2& x)
{
#if defined(__aarch64__)
    vst1q_s64(p, x.val[0]);
    vst1q_s64(p + 2, x.val[1]);
#else
    for (int i = 0; i < 4; ++i) p[i] = x.val[i >> 1][i & 1];
#endif
}
