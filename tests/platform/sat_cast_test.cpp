// The 32-bit conversions against the long-double comparison they replace.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

#include "lsc_common.h"

namespace {

// The NaN test comes first because NaN fails both comparisons and would reach the final cast,
// which is undefined for it. The limits are compared in long double, where they are exact; as a
// float, INT32_MAX would round up to 2^31. What passes both tests lies strictly inside the range,
// so the cast just truncates.
template <typename I, typename F>
I reference_cast(F f)
{
    if (f != f) return 0;
    const long double x = static_cast<long double>(f);
    if (x <= static_cast<long double>(std::numeric_limits<I>::min())) return std::numeric_limits<I>::min();
    if (x >= static_cast<long double>(std::numeric_limits<I>::max())) return std::numeric_limits<I>::max();
    return static_cast<I>(f);
}

// Bits must be as wide as F, since memcpy reads sizeof(F) bytes from it.
template <typename F, typename Bits>
F from_bits(Bits b)
{
    F f;
    std::memcpy(&f, &b, sizeof f);
    return f;
}

template <typename F>
void check_all(F f)
{
    EXPECT_EQ((lsc_sat_cast<int32_t>(f)), (reference_cast<int32_t>(f))) << static_cast<double>(f);
    if constexpr (std::is_same_v<F, double>) {
        EXPECT_EQ((lsc_sat_cast<uint32_t>(f)), (reference_cast<uint32_t>(f))) << f;
    }
}

}  // namespace

TEST(SatCast, SourceTypeLimitsMatchLongDouble)
{
    // 2147483520 is the largest float below 2^31, and -2147483904 is the next float below -2^31.
    const float fedges[] = {0.0f, -0.0f, 0.5f, -0.5f, 2147483520.0f, 2147483648.0f, -2147483648.0f,
                            -2147483904.0f, 4294967296.0f, std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::denorm_min(), 1e-30f, -1e-30f};
    for (float f : fedges) check_all(f);
    // Doubles hold halves around the limits: 2147483646.5 truncates to 2147483646, while
    // 2147483647.5 saturates.
    const double dedges[] = {0.0, -0.0, 0.9999, -0.9999, 2147483646.5, 2147483647.0, 2147483647.5,
                             -2147483648.0, -2147483648.5, -2147483647.5, 4294967294.5, 4294967295.0,
                             4294967295.5, 1e300, -1e300, std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::denorm_min()};
    for (double d : dedges) check_all(d);

    std::mt19937_64 rng(12345);
    for (int k = 0; k < 200000; ++k) {
        const uint64_t b = rng();
        check_all(from_bits<float>(static_cast<uint32_t>(b)));
        check_all(from_bits<double>(b));
        // Values near the 32-bit range, where the limits matter.
        const double near = std::ldexp(static_cast<double>(static_cast<int64_t>(b >> 11) - (int64_t{1} << 52)), -20);
        // b >> 11 keeps 53 bits, so after the shift by 2^52 and the scaling by 2^-20, near lies in
        // [-2^32, 2^32).
        check_all(near);
        check_all(static_cast<float>(near));
    }
}
