// Fixed-point multiply, divide and square root, and the cheap float
// approximations of the toolkit.
#include <bit>
#include <cstdint>

#include "TSF_utility.h"

namespace TSF_utility {

namespace {

// Magnitude of a 32-bit word as unsigned (|-2^31| = 2^31).
inline uint32_t magnitude(int v)
{
    return v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
}

// Applies the sign rule of the multiply and divide: negative when exactly
// one operand is negative; two's complement negation wraps.
inline int apply_sign(uint32_t r, int a, int b)
{
    const bool neg = (a < 0) != (b < 0);
    return static_cast<int>(neg ? 0u - r : r);
}

}  // namespace

int utilFloorf(float x)
{
    const uint32_t t = static_cast<uint32_t>(lsc_sat_i32(x));
    return static_cast<int>(x < 0.0f ? t - 1u : t);
}

UQq utilSqrt(UQq x, unsigned int fracBits)
{
    uint32_t root = 0;
    uint32_t rem = 0;
    const unsigned int steps = 16u + fracBits / 2u;
    for (unsigned int i = 0; i < steps; ++i) {
        rem = (rem << 2) | (x >> 30);
        x <<= 2;
        const uint32_t trial = 4u * root + 1u;
        root <<= 1;
        if (rem >= trial) {
            rem -= trial;
            root += 1u;
        }
    }
    return root;
}

float utilPow(float x, float y)
{
    constexpr float kMantissaScale = 1.1920929e-7f;  // 2^-23
    constexpr float kLogCorr = 0.346607f;
    constexpr float kExpCorr = -0.33971f;
    float l = static_cast<float>(std::bit_cast<int32_t>(x)) * kMantissaScale - 127.0f;
    const float t = l - static_cast<float>(utilFloorf(l));
    l = l + (t - t * t) * kLogCorr;
    const float e = l * y;
    const float u = e - static_cast<float>(utilFloorf(e));
    const float v = e + 127.0f + (u - u * u) * kExpCorr;
    return std::bit_cast<float>(lsc_sat_i32(v * 8388608.0f));  // * 2^23
}

float utilPow3E(float x)
{
    return (x * 1.098612f + 1.0f) + (x * 1.2069482f * x) * 0.5f;
}

float utilCosE(float x)
{
    return (x * x) * -0.5f + 1.0f;
}

float utilSinE(float x)
{
    return x + ((x * x) * x) / -6.0f;
}

float utilFastLog2(float x)
{
    const uint32_t b = std::bit_cast<uint32_t>(x);
    const float m = std::bit_cast<float>((b & 0x807FFFFFu) | 0x3F800000u);
    const int e = static_cast<int>((b >> 23) & 255u) - 128;
    return (m * -0.33333334f + 2.0f) * m + -0.6666667f + static_cast<float>(e);
}

Qq utilxmul_64(Qq a, Qq b, unsigned int q)
{
    // The full product of two magnitudes up to 2^31 fits 64 bits; this is the
    // same 64-bit value as a 16-bit-half (Karatsuba) product on 32-bit words.
    const uint64_t p = static_cast<uint64_t>(magnitude(a)) * magnitude(b);
    const uint32_t r = q < 64 ? static_cast<uint32_t>(p >> q) : 0u;  // low word of P >> q
    return apply_sign(r, a, b);
}

int32x4 utilxmul_64_neon(int32x4 a, int32x4 b, unsigned int q)
{
    int32_t out[4];
    for (int i = 0; i < 4; ++i) out[i] = utilxmul_64(lsc_lane(a, i), lsc_lane(b, i), q);
    return lsc_make_i32x4(out);
}

Qq utilxdiv(Qq a, Qq b, unsigned int q)
{
    if (q > 63) q = 63;
    const uint32_t ua = magnitude(a);
    const uint32_t ub = magnitude(b);
    const uint32_t quot = ub != 0 ? ua / ub : 0u;
    uint64_t r = static_cast<uint64_t>(quot) << q;  // integer part, q fraction bits
    if (q != 0 && q <= 32 && ub != 0) {
        // The restoring steps below give floor(rem 2^q / |b|), which fits
        // one 64-bit division while rem 2^q < 2^63.
        const uint64_t rem = ua - quot * ub;
        r += (rem << q) / ub;
    } else if (q != 0) {
        // Restoring steps, one fraction bit each. rem < |b| <= 2^31 keeps
        // 2 * rem inside 64 bits; for b = 0 every step succeeds.
        uint64_t rem = ua - quot * ub;
        for (unsigned int i = q; i-- > 0;) {
            rem <<= 1;
            if (rem >= ub) {
                rem -= ub;
                r += uint64_t{1} << i;
            }
        }
    }
    return apply_sign(static_cast<uint32_t>(r), a, b);
}

}  // namespace TSF_utility
