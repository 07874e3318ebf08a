// Piecewise-linear lookups on two, three and four knots.
#include <cstdint>

#include "lsc_capture_regen.h"
#include "lsc_common.h"

namespace {
// y0 + (y1 - y0)(v - x0) / (x1 - x0) in wrapping int32, 0 step for x1 == x0.
int segment32(int x0, int x1, int y0, int y1, int v)
{
    using lsc::add32, lsc::div32, lsc::mul32, lsc::sub32;
    // Multiplying before dividing keeps the precision: knots 100 and 200 with values 1000 and 2000
    // give 1000 + 1000 * 50 / 100 = 1500 at v = 150.
    return add32(y0, div32(mul32(sub32(y1, y0), sub32(v, x0)), sub32(x1, x0)));
}
}  // namespace

int Interpolation_2_Points_1D_LUT(const int* x, const int* y, int v)
{
    if (v < x[0]) return y[0];
    if (v >= x[1]) return y[1];
    return segment32(x[0], x[1], y[0], y[1], v);
}

// Outside the knots the end values hold. A v equal to a knot belongs to the segment on its right.
int Interpolation_3_Points_1D_LUT(const int* x, const int* y, int v)
{
    if (v < x[0]) return y[0];
    if (v < x[1]) return segment32(x[0], x[1], y[0], y[1], v);
    if (v >= x[2]) return y[2];
    return segment32(x[1], x[2], y[1], y[2], v);
}

int Interpolation_4_Points_1D_LUT(const int* x, const int* y, long long v)
{
    if (v < x[0]) return y[0];
    for (int k = 0; k < 3; ++k) {
        if (v < x[k] || v >= x[k + 1]) continue;
        if (x[k + 1] <= x[k]) return y[k];
        // The 64-bit differences keep int knots and values far apart from wrapping, unlike
        // segment32.
        const int64_t step = lsc::mul64(v - x[k], int64_t{y[k + 1]} - y[k]) / (int64_t{x[k + 1]} - x[k]);
        return static_cast<int32_t>(static_cast<uint64_t>(lsc::add64(y[k], step)));
    }
    return y[3];
}
