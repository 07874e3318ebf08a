// Fixed-point log-ratio approximation and the bit-serial signed division.
//
// Both run their restoring divisions in the unsigned type of the operand
// width: |x| of every signed value fits there, and the closed forms for
// the saturated cases keep the doublings below the width.
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "coef/tsf_fit_common.h"
#include "engine/TsfCore.h"
#include "lsc_common.h"

namespace {

using tsf_fit::grad;
using tsf_fit::grad_from_quotient;
using tsf_fit::kGradBits;
using tsf_fit::kGradSat;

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
