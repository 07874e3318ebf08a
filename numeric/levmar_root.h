// Scaled root of the Levenberg-Marquardt step tests.
#pragma once

#include <cstdint>

#include "TSF_utility.h"

namespace TSF_utility {

// Float truncated and saturated to uint32 (NaN and negatives give 0), then
// the Q22 digit root: about 2048 * sqrt(v), not sqrt(v). The step limits of
// the line search and the gradient step use this same scale.
inline float levmar_root22(float v)
{
    return static_cast<float>(utilSqrt(lsc_sat_cast<uint32_t>(v), 22));
}

}  // namespace TSF_utility
