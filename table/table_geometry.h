// The geometry the table code accepts from its callers. Sizes stay within
// what a sensor has and counts within what the fits and evaluators hold,
// so that the 32-bit arithmetic of the fits and evaluators cannot
// overflow; each exported fit refuses (LSC_FIT_BAD_GEOMETRY) and each
// evaluator writes nothing for a geometry outside them.
#pragma once

#include <cstdint>

#include "lsc_table.h"
#include "lsc_table_eval.h"

namespace lsc_geometry {

constexpr int32_t kMaxImage = 65536;        // full-resolution pixels per axis
constexpr int32_t kMaxBlock = kMaxImage / 2;  // per-channel pixels
constexpr int32_t kMaxPoints = 4096;        // grid or dense points per axis

// Image sizes 1..kMaxImage, the six block sizes 0..kMaxBlock, grid counts
// at most kMaxPoints (the fits check their lower limits themselves) and
// dense counts 0..kMaxPoints. Otherwise logs one line naming `who`.
bool fit_geometry_ok(const LSC_PARAM_T& p, const char* who);

// Image sizes, offsets, crop sizes 0..kMaxImage and grid counts
// 0..kMaxPoints. Otherwise logs one line naming `who`.
bool descriptor_ok(const SHADING_TBL_GEOM& d, const char* who);

}  // namespace lsc_geometry
