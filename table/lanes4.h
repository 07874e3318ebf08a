// Four 32-bit lanes (GCC vector extension) for the table kernels that run
// four points or blocks side by side: unaligned loads and stores and the
// 4 x 4 transpose.
#pragma once

#include <cstdint>
#include <cstring>

#include "lsc_common.h"

namespace lsc_lanes {

typedef uint32_t U4 __attribute__((vector_size(16)));
typedef int32_t S4 __attribute__((vector_size(16)));

template <typename V = U4, typename T>
inline V load(const T* p)
{
    static_assert(sizeof(T) == 4);
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename V>
inline void store(void* p, V v)
{
    std::memcpy(p, &v, sizeof v);
}

// Rows of the 4 x 4 matrix whose columns are a, b, c, d: r[l] = {a[l], b[l], c[l], d[l]}.
template <typename V>
inline void transpose(V a, V b, V c, V d, V r[4])
{
    const V t0 = __builtin_shufflevector(a, b, 0, 4, 1, 5), t1 = __builtin_shufflevector(a, b, 2, 6, 3, 7);
    const V t2 = __builtin_shufflevector(c, d, 0, 4, 1, 5), t3 = __builtin_shufflevector(c, d, 2, 6, 3, 7);
    r[0] = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
    r[1] = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
    r[2] = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
    r[3] = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
}

// lsc_sat_i32 of four doubles. Lanes strictly inside the int32 range
// truncate as the scalar cast does; when any lane is not (a limit or beyond,
// NaN), the four go through lsc_sat_i32 one by one. By reference: a 32-byte
// vector argument would change the ABI without AVX.
typedef double D4 __attribute__((vector_size(32)));
inline S4 sat_i32(const D4& q)
{
    // The range test on two-lane halves, which compare as vectors on SSE2.
    typedef double D2 __attribute__((vector_size(16)));
    typedef int64_t L2 __attribute__((vector_size(16)));
    D2 h[2];
    std::memcpy(h, &q, sizeof h);
    const L2 in = (h[0] > -2147483648.0) & (h[0] < 2147483647.0) & (h[1] > -2147483648.0) & (h[1] < 2147483647.0);
    if ((in[0] & in[1]) != 0) return __builtin_convertvector(q, S4);
    S4 r;
#pragma GCC unroll 4
    for (int l = 0; l < 4; ++l) r[l] = lsc_sat_i32(q[l]);
    return r;
}

}  // namespace lsc_lanes
