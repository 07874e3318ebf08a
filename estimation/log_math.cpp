// Natural logarithm and exponential in single precision, each one
// evaluation shared by the scalar and the four-lane form so both give the
// same bits.
#include "lsc_log_math.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace {

constexpr float kSqrtHalf = 0.70710677f;   // bits 0x3F3504F3
constexpr float kLn2Hi = 0.693359375f;     // coarse part of ln 2
constexpr float kLn2Lo = -2.12194440e-4f;  // fine part of ln 2

constexpr float kP0 = 0.070376836f;
constexpr float kP1 = -0.1151461f;
constexpr float kP2 = 0.116769984f;
constexpr float kP3 = -0.12420141f;
constexpr float kP4 = 0.14249323f;
constexpr float kP5 = -0.16668057f;
constexpr float kP6 = 0.20000714f;
constexpr float kP7 = -0.24999994f;
constexpr float kP8 = 0.3333333f;

// ln from the reduced mantissa t and the exponent e; T is float or a
// four-lane float vector, one single-precision step each.
template <typename T>
inline T log_tail(T t, T e)
{
    const T z = t * t;
    T p = kP0 * t;
    p = p + kP1;
    p = p * t; p = p + kP2;
    p = p * t; p = p + kP3;
    p = p * t; p = p + kP4;
    p = p * t; p = p + kP5;
    p = p * t; p = p + kP6;
    p = p * t; p = p + kP7;
    p = p * t; p = p + kP8;
    T y = t * p;
    y = z * y;

    T r = y + e * kLn2Lo;
    r = r + z * -0.5f;
    r = t + r;
    return e * kLn2Hi + r;
}

// Every operation is a separate single-precision step (no contraction).
inline float log_lane(float x)
{
    if (x <= 0.0f) return std::bit_cast<float>(0xFFFFFFFFu);

    const uint32_t b = std::bit_cast<uint32_t>(x);
    float e = static_cast<float>(static_cast<int32_t>(b >> 23) - 127);
    e = e + 1.0f;
    const float m = std::bit_cast<float>((b & 0x807FFFFFu) | 0x3F000000u);  // [0.5, 1)

    float t;
    if (m < kSqrtHalf) {
        e = e - 1.0f;
        t = m + m;
        t = t - 1.0f;
    } else {
        t = m - 1.0f;
    }

    return log_tail(t, e);
}

constexpr float kExpHi = 88.3762626647949f;
constexpr float kExpLo = -88.3762626647949f;
constexpr float kLog2e = 1.44269504088896341f;

constexpr float kE0 = 1.9875691500E-4f;
constexpr float kE1 = 1.3981999507E-3f;
constexpr float kE2 = 8.3334519073E-3f;
constexpr float kE3 = 4.1665795894E-2f;
constexpr float kE4 = 1.6666665459E-1f;
constexpr float kE5 = 5.0000001201E-1f;

// e^x before the scaling by 2^n: g = x - n ln 2 in two parts and the
// degree-5 polynomial; T is float or a four-lane float vector.
template <typename T>
inline T exp_tail(T x, T fn)
{
    T g = x - fn * kLn2Hi;
    g = g - fn * kLn2Lo;

    const T z = g * g;
    T p = kE0 * g;
    p = p + kE1;
    p = p * g; p = p + kE2;
    p = p * g; p = p + kE3;
    p = p * g; p = p + kE4;
    p = p * g; p = p + kE5;
    T y = p * z;
    y = y + g;
    return y + 1.0f;
}

// e^x: clamp, n = floor(x log2 e + 0.5), reduce by n ln 2 in two parts, a
// degree-5 polynomial, scale by 2^n built in the exponent field. A NaN
// passes the clamp and the result is NaN.
inline float exp_lane(float x)
{
    x = x > kExpHi ? kExpHi : x;
    x = x < kExpLo ? kExpLo : x;

    float fx = x * kLog2e;
    fx = fx + 0.5f;
    const int32_t n = lsc_sat_cast<int32_t>(std::floor(fx));  // -127..127 after the clamp; NaN gives 0
    const float fn = static_cast<float>(n);
    const float y = exp_tail(x, fn);

    // 2^n from the exponent field (n = -127 gives 0).
    const float scale = std::bit_cast<float>(static_cast<uint32_t>(n + 127) << 23);
    return y * scale;
}

}  // namespace

float c_logf(float x) { return log_lane(x); }

float c_expf(float x) { return exp_lane(x); }

namespace {

// The lane forms: each lane performs the scalar steps above in the same
// order; both sides of a branch are formed and the lane's side is selected.
typedef float Lanes4f __attribute__((vector_size(16)));
typedef int32_t Lanes4s __attribute__((vector_size(16)));
typedef uint32_t Lanes4u __attribute__((vector_size(16)));
static_assert(sizeof(Lanes4f) == sizeof(float32x4));

inline Lanes4f select4(Lanes4s mask, Lanes4f a, Lanes4f b)
{
    return reinterpret_cast<Lanes4f>((reinterpret_cast<Lanes4s>(a) & mask) | (reinterpret_cast<Lanes4s>(b) & ~mask));
}

inline Lanes4f splat4(float v) { return Lanes4f{v, v, v, v}; }

inline Lanes4f log_lanes(Lanes4f x)
{
    const Lanes4u b = reinterpret_cast<Lanes4u>(x);
    Lanes4f e = __builtin_convertvector(reinterpret_cast<Lanes4s>(b >> 23) - 127, Lanes4f);
    e = e + 1.0f;
    const Lanes4f m = reinterpret_cast<Lanes4f>((b & 0x807FFFFFu) | 0x3F000000u);  // [0.5, 1)

    const Lanes4s low = m < kSqrtHalf;
    e = select4(low, e - 1.0f, e);
    Lanes4f t2 = m + m;
    t2 = t2 - 1.0f;
    const Lanes4f t = select4(low, t2, m - 1.0f);

    return select4(x <= 0.0f, reinterpret_cast<Lanes4f>(Lanes4u{} - 1u), log_tail(t, e));
}

inline Lanes4f exp_lanes(Lanes4f x)
{
    x = select4(x > kExpHi, splat4(kExpHi), x);
    x = select4(x < kExpLo, splat4(kExpLo), x);

    Lanes4f fx = x * kLog2e;
    fx = fx + 0.5f;
    // floor(fx) as an integer: |fx| <= 128.5 after the clamp; NaN gives 0.
    const Lanes4s finite = fx == fx;
    const Lanes4f fs = reinterpret_cast<Lanes4f>(reinterpret_cast<Lanes4s>(fx) & finite);
    Lanes4s n = __builtin_convertvector(fs, Lanes4s);
    n = n + (fs < __builtin_convertvector(n, Lanes4f));  // minus one below the truncation
    const Lanes4f fn = __builtin_convertvector(n, Lanes4f);
    const Lanes4f y = exp_tail(x, fn);

    const Lanes4f scale = reinterpret_cast<Lanes4f>(reinterpret_cast<Lanes4u>(n + 127) << 23);
    return y * scale;
}

}  // namespace

float32x4 vexpq_f32(float32x4 x) { return std::bit_cast<float32x4>(exp_lanes(std::bit_cast<Lanes4f>(x))); }

float32x4 vlogq_f32(float32x4 x) { return std::bit_cast<float32x4>(log_lanes(std::bit_cast<Lanes4f>(x))); }

unsigned int sat_subu32b(unsigned int a, unsigned int b) { return a < b ? 0u : a - b; }
