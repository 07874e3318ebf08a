// DRZ_TAP4 on a temporary the caller owns, for the per-frame callers that
// must not allocate.
#pragma once

#include <cstdint>

#include "lsc_resize.h"

// As DRZ_TAP4, with tmp (at least in_w * out_h values) for the vertical
// pass. src and dst may be the same plane; tmp must be distinct from both.
void drz_tap4_into(RESIZE_PARAM_T job, int32_t* tmp);
