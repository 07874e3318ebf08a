// Coefficient table -> gains on grids, bilinear plane resamplers and small
// table utilities.
#pragma once

#include <cstdint>
#include <type_traits>

#include "lsc_shading_block.h"
#include "lsc_table.h"

// Table descriptor of the evaluators: the leading nine words of the table
// services' table descriptor. Sizes in full-resolution pixels, grid counts in
// points.
struct SHADING_TBL_GEOM {
    int32_t img_width;
    int32_t img_height;
    int32_t offset_x;
    int32_t offset_y;
    int32_t crop_width;
    int32_t crop_height;
    int32_t bayer;
    int32_t grid_x;
    int32_t grid_y;
};
static_assert(std::is_standard_layout_v<SHADING_TBL_GEOM>);
static_assert(sizeof(SHADING_TBL_GEOM) == 36);

// Largest gain the evaluators write: Q13, unpacked planes / packed table.
constexpr int32_t LSC_EVAL_CAP_UNPACKED = 261734;
constexpr int32_t LSC_EVAL_CAP_PACKED = 64716;

// ---- Evaluation on grids --------------------------------------------------

// xy array of the target grid (dst: w = grid_x, h = grid_y points) over the
// blocks of the source table geometry (src). Layout, 4 * (w + h) int32:
// x part t[w], t2[w], t3[w], block[w], then y part t[h], t2[h], t3[h],
// block[h]; t is Q12 (4096 = one block), t2 = (t*t + 2048) >> 12,
// t3 = (t2*t + 2048) >> 12. Orientation: bit 0 of 0..3 mirrors x, 2 and 3
// flip y, any other value acts as 0. Zero block sizes give t = 0 and block 0.
void comp_xy_array_LSC_123(void* src, void* dst, int* xy, int orientation);

// Evaluates a coefficient table of geometry desc (SHADING_TBL_GEOM) into four
// Q13 planes of w * h values. When the table grid is at least w x h the
// points come from xy (comp_xy_array_LSC_123 for w x h): 32-bit integer
// evaluation; otherwise a uniform grid over the image, or over the window of
// crop (SHADING_TBL_GEOM or null) when it differs from the whole, in double.
// Values above 261734 are capped; work holds one record per block (raw
// fields). Block indices of xy are clamped to the table.
void comp_xy_grid_gain_LSC_123_unpacked(void* desc, unsigned int* table, void* crop, int* xy, unsigned int* out,
                                        int w, int h, _ShadingBlock* work);
// As above, output one packed gain table of w * h points; values capped at
// 64716 and raised to 0.
void comp_xy_grid_gain_LSC_123(void* desc, unsigned int* table, void* crop, int* xy, unsigned int* out, int w,
                               int h, _ShadingBlock* work);

// Q12 gains (4096 = 1.0, at least 4096) of a table at its own grid points,
// interleaved four per point. geometry: LSC_PARAM_T; work: one record per
// block.
void lsctbl_to_lscgrid_gain(void* geometry, int* table, int* grid, void* work);

// ---- Shading ratio and crop transfer -------------------------------------

struct LSC_PARAM_DAC_INFO;

// Packed Q13 table (grid_x * grid_y points of the LSC_PARAM_T geometry) from
// an interleaved Q12 gain grid: channel 1 becomes (G - 4096) * ratio / 16 +
// 8192 (ratio 0..32, truncating), channels 0, 2, 3 keep their ratio to it
// (double, + 0.5, truncated; 0 where G is 0). 16-bit fields, no clamp. The
// third and last arguments are not read. Returns 0.
int lsc_ra(int ratio, unsigned int* out, int unused, int* grid, void* geometry, _ShadingBlock* work);
// Re-maps the coefficient table `in` onto the crop window of dac (inclusive
// ends; image and grid from its geometry) into `out`, through the table
// transform on a 65 x 65 object and a working buffer of the call. Nothing is
// reported; `out` may be `in`. The third argument is not read.
void lsctbl_to_lscgrid_crop_sdblk(unsigned int* in, unsigned int* out, unsigned int* unused, LSC_PARAM_DAC_INFO* dac);

// ---- Resamplers -----------------------------------------------------------
// Each writes dst (dw x dh) from src (sw x sh), row-major int32 planes; equal
// sizes copy. The result is dst.

// A source without values (sw or sh below 1) writes nothing. A source one
// value wide (high) gives constant rows (columns): the neighbour reads stay
// on that value.

// Corner-aligned, Q12 integer weights, 64-bit sum >> 24 (floor).
int* BilinearScaling(int* dst, int* src, int sw, int sh, int dw, int dh);
// Box-phase (j * src/dst + 1/2), Q12 integer, positions in 64 bits. Reads
// past the last source column (row) are clamped to it when the source is
// less than twice the destination.
int* BilinearScalingBox(int* dst, int* src, int sw, int sh, int dw, int dh);
// Corner-aligned, float positions, double blend, truncation toward zero.
int* BilinearScalingFloat(int* dst, int* src, int sw, int sh, int dw, int dh);
// Half-pixel phase with extrapolated border, negatives cleared. A single
// destination row or column is treated as the first of a two-row grid.
int* BilinearScalingFloat_PhaseConcern(int* dst, int* src, int sw, int sh, int dw, int dh);

// ---- Small utilities ------------------------------------------------------

// Coefficients a5, a4, a3, a2, a1, a0 of a fifth-order polynomial.
struct RATIO_POLY_T {
    float a5, a4, a3, a2, a1, a0;
};
static_assert(sizeof(RATIO_POLY_T) == 24);

constexpr int LSC_UTIL_NULL_INPUT = static_cast<int>(0x80000005u);

// Float gains (four per point, 1.0 = unity) -> Q13, capped at 65535.
// Returns 0, or 0x80000005 for a null gain pointer.
int LscTransGainCalcu(float* gains, int width, int height, unsigned int* out);
// floor(sqrt(x)), exact over the whole 64-bit range.
unsigned int u4LSC_Integer_SQRT(unsigned long long x);
// value(x / max) in Q8 (truncated) and as a float; max 0 acts as 1.
int mrLSC_POLY_Ratio_Get(int x, int max, RATIO_POLY_T poly);
float mrLSC_POLY_RatioFloat_Get(int x, int max, RATIO_POLY_T poly);
// Subtracts a black level per Bayer position (clamped at 0) in place over
// the whole 2 x 2 cells; an odd last row or column is left untouched.
void vLsc_OB(unsigned short* raw, unsigned char ob0, unsigned char ob1, unsigned char ob2, unsigned char ob3,
             unsigned int width, unsigned int height);
// Does nothing.
void rectcoef2(float* x5, int* a, int x4);
