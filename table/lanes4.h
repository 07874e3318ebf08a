// Four 32-bit lanes (GCC vector extension) for the table kernels that run
// four points or blocks side by side: unaligned loads and stores and the
// 4 x 4 transpose.
#pragma once

#include <cstdint>
#include <cstring>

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
    typedef U4 M;
    const V t0 = __builtin_shuffle(a, b, M{0, 4, 1, 5}), t1 = __builtin_shuffle(a, b, M{2, 6, 3, 7});
    const V t2 = __builtin_shuffle(c, d, M{0, 4, 1, 5}), t3 = __builtin_shuffle(c, d, M{2, 6, 3, 7});
    r[0] = __builtin_shuffle(t0, t2, M{0, 1, 4, 5});
    r[1] = __builtin_shuffle(t0, t2, M{2, 3, 6, 7});
    r[2] = __builtin_shuffle(t1, t3, M{0, 1, 4, 5});
    r[3] = __builtin_shuffle(t1, t3, M{2, 3, 6, 7});
}

}  // namespace lsc_lanes
