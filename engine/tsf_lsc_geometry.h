// Limits of a table geometry that the core's working areas impose.
#pragma once

#include <cstdint>

#include "tsf_host_records.h"

// True when `cfg` fits the core's areas: 2..17 grid points per axis (289
// block records, 17 x 17 planes) and, when a dense grid is evaluated or
// fitted, at most grid x grid dense points (grid = the core's grid_).
// Otherwise writes one error line with tag "AppTsf" and `fn`.
bool tsf_lsc_geometry_fits(const LSC_CONFIG_T& cfg, int32_t grid, const char* fn);
