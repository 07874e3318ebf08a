// One point of the field-of-view adjustment, shared by the table service
// and the engine (internal to the library).
#pragma once

#include <cstddef>
#include <cstdint>

#include "lsc_common.h"

namespace vra {

// trunc(v + 0.5) of a map size.
inline int32_t round_half(double v)
{
    return lsc_sat_cast<int32_t>(v + 0.5);
}

// Point i of four planes of `plane` values: the greens c1, c2 scaled by g,
// blue c0 and red c3 at their ratio to Gb and Gr (0 where that green is 0).
inline void adjust_point(double g, double c0, double c1, double c2, double c3, int32_t* out, size_t plane, size_t i)
{
    const int32_t o1 = lsc_sat_cast<int32_t>(g * c1);
    const int32_t o2 = lsc_sat_cast<int32_t>(g * c2);
    out[plane + i] = o1;
    out[2 * plane + i] = o2;
    out[i] = c1 != 0.0 ? lsc_sat_cast<int32_t>(c0 * o1 / c1) : 0;
    out[3 * plane + i] = c2 != 0.0 ? lsc_sat_cast<int32_t>(c3 * o2 / c2) : 0;
}

}  // namespace vra
