// Fixed-point log-ratio approximation and the bit-serial signed division.
//
// Both run their restoring divisions in the unsigned type of the operand
// width: |x| of every signed value fits there, and the closed forms for
// the saturated cases keep the doublings below the width.
#include <cstdint>
#include <type_traits>

#include "engine/TsfCore.h"
#include "lsc_common.h"

namespace {

constexpr int kGradBits = 15;  // quotient bits of the ratio, Q14 with 32767 as saturation
constexpr uint32_t kGradSat = (1u << kGradBits) - 1;

// ln(1 + x) ~ x - x^2 / 2 with x = t / 2^14, in Q14: t - (t * t >> 15).
// |t| <= 32767 keeps t * t below 2^30.
constexpr int grad_from_quotient(uint32_t q, bool negative)
{
    const int t = negative ? -static_cast<int>(q) : static_cast<int>(q);
    return t - ((t * t) >> 15);
}

// Lane form of the appro_grad_slim steps in the unsigned type U of the width
// of S: masks of all ones in place of branches, the same quotient bits.
template <typename S, typename U>
void grad_lanes(const S* num, const S* den, int* out)
{
    U a[4], d[4], q[4], neg[4];
    for (int i = 0; i < 4; ++i) {
        const U di = static_cast<U>(den[i] < 1 ? S{1} : den[i]);
        const U ni = static_cast<U>(num[i]);
        neg[i] = U{0} - static_cast<U>(num[i] < static_cast<S>(di));
        // |num - d|: d - num or num - d, both exact in U.
        a[i] = ((di - ni) & neg[i]) | ((ni - di) & ~neg[i]);
        d[i] = di;
        q[i] = 0;
    }
    U sat[4];
    for (int i = 0; i < 4; ++i) {
        sat[i] = U{0} - static_cast<U>(a[i] / 2 >= d[i]);  // a >= 2d without forming 2d
        a[i] &= ~sat[i];                                   // a < 2d keeps 2a in range
    }
    for (int bit = kGradBits - 1; bit >= 0; --bit) {
        for (int i = 0; i < 4; ++i) {
            const U ge = U{0} - static_cast<U>(a[i] >= d[i]);
            q[i] |= ge & (U{1} << bit);
            a[i] = (a[i] - (d[i] & ge)) << 1;
        }
    }
    for (int i = 0; i < 4; ++i) {
        q[i] |= sat[i] & kGradSat;
        out[i] = grad_from_quotient(static_cast<uint32_t>(q[i]), neg[i] != 0);
    }
}

}  // namespace

template <typename T>
void TsfCore::appro_grad_slim(T num, T den, int* out)
{
    using U = std::make_unsigned_t<T>;
    const T d = den < 1 ? T{1} : den;
    const bool negative = num < d;
    U a = negative ? static_cast<U>(d) - static_cast<U>(num) : static_cast<U>(num) - static_cast<U>(d);
    uint32_t q = kGradSat;  // a >= 2d sets every bit
    if (a / 2 < static_cast<U>(d)) {
        q = 0;
        const U du = static_cast<U>(d);
        for (int bit = kGradBits - 1; bit >= 0; --bit) {
            if (a >= du) {
                q |= 1u << bit;
                a -= du;
            }
            a <<= 1;  // a < d here, so 2a < 2d fits
        }
    }
    *out = grad_from_quotient(q, negative);
}

template void TsfCore::appro_grad_slim<int>(int num, int den, int* out);
template void TsfCore::appro_grad_slim<long>(long num, long den, int* out);
template void TsfCore::appro_grad_slim<long long>(long long num, long long den, int* out);

void TsfCore::appro_grad_slim_neon(int32x4 num, int32x4 den, int* out)
{
    int32_t n[4], d[4];
    lsc_store(n, num);
    lsc_store(d, den);
    grad_lanes<int32_t, uint32_t>(n, d, out);
}

void TsfCore::appro_grad_slim_neon64(int64x2x2 num, int64x2x2 den, int* out)
{
    int64_t n[4], d[4];
    lsc_store(n, num);
    lsc_store(d, den);
    grad_lanes<int64_t, uint64_t>(n, d, out);
}

template <typename T>
T TsfCore::xdiv_st1_slim(T a, T b, unsigned int n)
{
    using U = std::make_unsigned_t<T>;
    constexpr unsigned int kMaxBits = sizeof(T) * 8 - 1;  // the quotient must fit T
    if (n > kMaxBits) n = kMaxBits;
    if (n == 0) return 0;
    U ua = a < 0 ? U{0} - static_cast<U>(a) : static_cast<U>(a);
    const U ub = b < 0 ? U{0} - static_cast<U>(b) : static_cast<U>(b);
    U q = (U{1} << n) - 1;  // b == 0 or |a| >= 2|b| sets every bit
    if (ub != 0 && ua / 2 < ub) {
        q = 0;
        for (unsigned int bit = n; bit-- > 0;) {
            if (ua >= ub) {
                q |= U{1} << bit;
                ua -= ub;
            }
            ua <<= 1;  // ua < ub here, so 2 * ua < 2 * ub fits
        }
    }
    const U s = (a < 0) != (b < 0) ? ~U{0} : U{0};
    return static_cast<T>((q + s) ^ s);
}

template int TsfCore::xdiv_st1_slim<int>(int a, int b, unsigned int n);
template long TsfCore::xdiv_st1_slim<long>(long a, long b, unsigned int n);
