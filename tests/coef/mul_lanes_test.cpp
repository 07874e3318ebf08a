// The wrapping lane products against scalar uint32 products, on values
// at the edges of both signed and unsigned ranges and on random ones.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <random>
#include <vector>

#include "coef/mul_lanes.h"

namespace {

using lsc_lanes::U4;

// Edge values: the sign limits, -1 / 0xFFFFFFFF, 16-bit halves, powers of two.
const uint32_t kEdges[] = {0u,          1u,          2u,          0xFFFFFFFFu, 0xFFFFFFFEu,
                           0x80000000u, 0x7FFFFFFFu, 0x80000001u, 0xFFFF0000u, 0x0000FFFFu,
                           0x00010000u, 0xFFFF8000u, 0x00008000u, 0x55555555u, 0xAAAAAAAAu,
                           0x40000000u, static_cast<uint32_t>(INT_MIN) + 1u};

// Four lanes drawn from the edges (even draws) or at random (odd draws).
U4 draw(std::mt19937& rng, int t)
{
    U4 v;
    for (int l = 0; l < 4; ++l) {
        if ((t + l) % 2 == 0) {
            const uint32_t r = rng();
            v[l] = kEdges[r % (sizeof kEdges / sizeof kEdges[0])];
        } else {
            v[l] = rng();
        }
    }
    return v;
}

}  // namespace

// mul_lo, the eight-term MulSum4 and pair_mul_add, lane by lane, against
// the products formed in scalar uint32.
TEST(MulLanes, ProductsWrapAsScalarProducts)
{
    std::mt19937 rng(47);
    for (int t = 0; t < 4000; ++t) {
        const U4 a = draw(rng, t);
        const U4 b = draw(rng, t + 1);
        const U4 p = lsc_lanes::mul_lo(a, b);
        for (int l = 0; l < 4; ++l) ASSERT_EQ(p[l], a[l] * b[l]) << "lane " << l << " draw " << t;

        lsc_lanes::MulSum4 acc;
        uint32_t want[4] = {0, 0, 0, 0};
        for (int k = 0; k < 8; ++k) {
            const U4 x = draw(rng, t + k);
            const uint32_t f = k % 3 == 0 ? kEdges[(t + k) % (sizeof kEdges / sizeof kEdges[0])] : rng();
            acc.add(x, U4{} + f);
            for (int l = 0; l < 4; ++l) want[l] += x[l] * f;
        }
        const U4 s = acc.sum();
        for (int l = 0; l < 4; ++l) ASSERT_EQ(s[l], want[l]) << "sum lane " << l << " draw " << t;

        // Pairs {p, q} of lanes 0, 1 in a and of lanes 2, 3 in b.
        const U4 x = draw(rng, t + 2);
        const U4 v = lsc_lanes::pair_mul_add(a, b, x);
        const uint32_t pq[8] = {a[0], a[1], a[2], a[3], b[0], b[1], b[2], b[3]};
        for (int l = 0; l < 4; ++l)
            ASSERT_EQ(v[l], pq[2 * l] + pq[2 * l + 1] * x[l]) << "pair lane " << l << " draw " << t;
    }
}
