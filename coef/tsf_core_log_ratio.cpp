// Fixed-point log-ratio approximation and the bit-serial signed division.
//
// Both run their restoring divisions in the unsigned type of the operand
// width: |x| of every signed value fits there, and the closed forms for
// the saturated cases keep the doublings below the width.
#include <cstdint>
#include <cstring>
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

// floor(a * 2^14 / d) for a < 2d, 32767 (every bit) for a >= 2d. When
// a * 2^14 fits in 64 bits one hardware division gives it exactly;
// otherwise the 15-bit restoring division in the unsigned type U of the
// operand width, one conditional subtraction per bit. a < 2d keeps every
// doubling below 2d.
template <typename U>
constexpr uint32_t grad_quotient(U a, U d)
{
    if (a / 2 >= d) return kGradSat;  // a >= 2d without forming 2d
    constexpr uint64_t kWide = uint64_t{1} << (64 - 14);
    if (sizeof(U) <= 4 || static_cast<uint64_t>(a) < kWide)
        return static_cast<uint32_t>((static_cast<uint64_t>(a) << 14) / static_cast<uint64_t>(d));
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

// Four lanes of grad in the compiler's vector types (one or two 128-bit
// registers), the same steps with lane masks: -1 where a comparison holds.
template <typename S, typename VS, typename VU>
void grad4(const S* num, const S* den, int* out)
{
    VS n, dn;
    std::memcpy(&n, num, sizeof n);
    std::memcpy(&dn, den, sizeof dn);
    const VS one = dn - dn + 1;
    const VS d = dn < one ? one : dn;
    const VU neg = reinterpret_cast<VU>(n < d);
    const VU un = reinterpret_cast<VU>(n), ud = reinterpret_cast<VU>(d);
    VU a = ((ud - un) & neg) | ((un - ud) & ~neg);
    const VU sat = reinterpret_cast<VU>((a >> 1) >= ud);
    a &= ~sat;
    VU q = a - a;
    for (int bit = 0; bit < kGradBits; ++bit) {
        const VU ge = reinterpret_cast<VU>(a >= ud);
        a = (a - (ud & ge)) << 1;
        q = (q << 1) | (ge & 1);
    }
    q |= sat & kGradSat;
    for (int i = 0; i < 4; ++i) out[i] = grad_from_quotient(static_cast<uint32_t>(q[i]), neg[i] != 0);
}

typedef int32_t Lanes4s32 __attribute__((vector_size(16)));
typedef uint32_t Lanes4u32 __attribute__((vector_size(16)));
#if defined(__aarch64__)
typedef int64_t Lanes4s64 __attribute__((vector_size(32)));
typedef uint64_t Lanes4u64 __attribute__((vector_size(32)));
#endif

}  // namespace

template <typename T>
void TsfCore::appro_grad_slim(T num, T den, int* out)
{
    *out = grad<T>(num, den);
}

template void TsfCore::appro_grad_slim<int>(int num, int den, int* out);
template void TsfCore::appro_grad_slim<long>(long num, long den, int* out);
template void TsfCore::appro_grad_slim<long long>(long long num, long long den, int* out);

void TsfCore::appro_grad_slim_neon(int32x4 num, int32x4 den, int* out)
{
    int32_t n[4], d[4];
    lsc_store(n, num);
    lsc_store(d, den);
    grad4<int32_t, Lanes4s32, Lanes4u32>(n, d, out);
}

void TsfCore::appro_grad_slim_neon64(int64x2x2 num, int64x2x2 den, int* out)
{
    int64_t n[4], d[4];
    lsc_store(n, num);
    lsc_store(d, den);
#if defined(__aarch64__)
    grad4<int64_t, Lanes4s64, Lanes4u64>(n, d, out);
#else
    // Baseline x86-64 vectors have no 64-bit compare: the lanes run the
    // scalar steps, which are the same steps.
    for (int i = 0; i < 4; ++i) out[i] = grad<int64_t>(n[i], d[i]);
#endif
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
