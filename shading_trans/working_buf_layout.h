// Carving of a ShadingTrans working buffer and the checks every operation
// shares (internal to the table services).
#pragma once

#include <cstdint>

#include "ShadingTrans.h"
#include "lsc_common.h"

namespace shading_trans {

constexpr const char* kCoreTag = "ShadingTrans_core";
constexpr const char* kUtilTag = "SHADING_TRANS_UTIL";

// Bytes the carved areas of an object of n points may reach:
// 56 n^2 + 512 (n-1)^2 (the ratio adjustment's tail lies behind).
constexpr int64_t layout_bytes(int64_t n) { return 56 * n * n + 512 * (n - 1) * (n - 1); }

// n of a sized object: word 0 in 3..129 and workbuf_size at least
// layout_bytes(n). 0 (logged under `who`) otherwise.
int object_points(const ShadingTrans& t, const char* who);

// Fills wb from an object of n points (the class layout).
void carve(int n, void* buf, LSC_COEF2GAIN_WORKING_BUF2* wb);

// Coefficient work array of a fit of a gx x gy table: coef_buf when its
// 48 (n-1)^2 bytes hold the four channels' 12 words per block, else the
// free area behind the spline planes (room for any table of up to n points).
int32_t* fit_coef_work(int n, void* buf, const LSC_COEF2GAIN_WORKING_BUF2& wb, int gx, int gy);

// Fit geometry of a descriptor: image, Bayer order, block sizes of its grid,
// the dense grid and the fit options given; every other word 0.
void fit_geometry(const SHADING_TBL_INFO& d, int dense_x, int dense_y, int blk_ext, int corner_replace,
                  LSC_PARAM_T* p);

// Grid of 0..n points per axis (a negative count, which passes the unsigned
// checks of at least 3 points, is outside).
constexpr bool grid_within(int n, int gx, int gy)
{
    return static_cast<unsigned>(gx) <= static_cast<unsigned>(n) && static_cast<unsigned>(gy) <= static_cast<unsigned>(n);
}
// grid_x + grid_y within a local xy array of `points`.
constexpr bool xy_within(int points, int gx, int gy)
{
    return gx >= 0 && gy >= 0 && static_cast<int64_t>(gx) + gy <= points;
}

}  // namespace shading_trans
