// The fixed-point quotient against its bit-by-bit restoring form, over every
// fraction-bit count the division takes.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "TSF_utility.h"

namespace {

// Long division on magnitudes, one fraction bit per step, truncating toward zero: -7 / 2 with q =
// 1 starts at 3 << 1 = 6, the remainder adds 1, and the sign makes it -7.
int restoring_xdiv(int a, int b, unsigned int q)
{
    if (q > 63) q = 63;
    // Negating in unsigned arithmetic keeps INT_MIN defined, with magnitude 2^31.
    const uint32_t ua = a < 0 ? 0u - static_cast<uint32_t>(a) : static_cast<uint32_t>(a);
    const uint32_t ub = b < 0 ? 0u - static_cast<uint32_t>(b) : static_cast<uint32_t>(b);
    const uint32_t quot = ub != 0 ? ua / ub : 0u;
    uint64_t r = static_cast<uint64_t>(quot) << q;
    uint64_t rem = ua - quot * ub;
    for (unsigned int i = q; i-- > 0;) {
        rem <<= 1;
        // A zero divisor passes at every step, so all q fraction bits are set: a positive a with q
        // = 4 gives 15.
        if (rem >= ub) {
            rem -= ub;
            r += uint64_t{1} << i;
        }
    }
    // Keeps the low 32 bits, so large quotients wrap rather than saturate.
    const uint32_t m = static_cast<uint32_t>(r);
    return static_cast<int>((a < 0) != (b < 0) ? 0u - m : m);
}

}  // namespace

TEST(XdivWide, MatchesTheRestoringSteps)
{
    std::mt19937 rng(29);
    for (int i = 0; i < 40000; ++i) {
        const uint32_t ra = rng();
        const uint32_t sa = rng() % 32;
        const uint32_t rb = rng();
        const uint32_t sb = rng() % 34;
        const int a = static_cast<int>(ra) >> sa;
        // Shifts 32 and 33 give zero and INT_MIN divisors.
        const int b = sb == 32 ? 0 : (sb == 33 ? INT32_MIN : static_cast<int>(rb) >> sb);
        // Counts 64 to 69 exercise the cap at 63.
        const unsigned int q = rng() % 70;
        ASSERT_EQ(TSF_utility::utilxdiv(a, b, q), restoring_xdiv(a, b, q)) << a << "/" << b << " q" << q;
    }
}
