// Wrapping 32-bit lane products: the low 32 bits of four products, which
// do not depend on the lanes' signedness. Baseline x86-64 has no 32-bit
// lane multiply, so there the products come from the 32x32->64 multiply of
// the even lanes, used once for the even and once for the odd lanes; every
// other target uses the vector product (aarch64 has a native one).
#pragma once

#include <cstdint>

#include "table/lanes4.h"

namespace lsc_lanes {

#if defined(__SSE2__) && defined(__x86_64__)
typedef uint64_t Q2 __attribute__((vector_size(16)));

// The full products of the even lanes of a and b (lanes 0 and 2).
inline Q2 mul_even(U4 a, U4 b)
{
    return reinterpret_cast<Q2>(__builtin_ia32_pmuludq128(reinterpret_cast<S4>(a), reinterpret_cast<S4>(b)));
}

// The odd lanes copied to the even places (one non-destructive shuffle).
inline U4 odd_lanes(U4 a) { return __builtin_shufflevector(a, a, 1, 1, 3, 3); }

// Lanes {0, 2} of e and o, interleaved as e0, o0, e2, o2.
inline U4 interleave_low(Q2 e, Q2 o)
{
    return __builtin_shufflevector(reinterpret_cast<U4>(e), reinterpret_cast<U4>(o), 0, 4, 2, 6);
}

inline U4 mul_lo(U4 a, U4 b) { return interleave_low(mul_even(a, b), mul_even(odd_lanes(a), odd_lanes(b))); }

// p[l] + q[l] * x[l] modulo 2^32 for pairs a = {p0, q0, p1, q1} and
// b = {p2, q2, p3, q3}: each q multiplies x from its odd place, and p adds
// to the low half of its product in place.
inline U4 pair_mul_add(U4 a, U4 b, U4 x)
{
    const U4 va = a + reinterpret_cast<U4>(mul_even(odd_lanes(a), __builtin_shufflevector(x, x, 0, 0, 1, 1)));
    const U4 vb = b + reinterpret_cast<U4>(mul_even(odd_lanes(b), __builtin_shufflevector(x, x, 2, 2, 3, 3)));
    return __builtin_shufflevector(va, vb, 0, 2, 4, 6);
}

// Sum of lane products modulo 2^32 per lane: the even and the odd products
// add up in 64-bit lanes, whose low halves wrap as the 32-bit sum does.
class MulSum4 {
public:
    // sum += a * f for f the same factor in every lane.
    void add(U4 a, U4 f)
    {
        even_ += mul_even(a, f);
        odd_ += mul_even(odd_lanes(a), f);
    }
    U4 sum() const { return interleave_low(even_, odd_); }

private:
    Q2 even_ = {};
    Q2 odd_ = {};
};
#else
inline U4 mul_lo(U4 a, U4 b) { return a * b; }

inline U4 pair_mul_add(U4 a, U4 b, U4 x)
{
    return __builtin_shufflevector(a, b, 0, 2, 4, 6) + __builtin_shufflevector(a, b, 1, 3, 5, 7) * x;
}

class MulSum4 {
public:
    void add(U4 a, U4 f) { sum_ += a * f; }
    U4 sum() const { return sum_; }

private:
    U4 sum_ = {};
};
#endif

}  // namespace lsc_lanes
