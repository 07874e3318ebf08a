// Four-tap fixed-point resizer of planar int32 grids.
//
// The kernel resamples and lightly smooths at once: at a whole-sample
// position it returns (x[k-1] + 2*x[k] + x[k+1]) / 4, and a constant plane
// comes out unchanged. Positions carry `bits` fraction bits (S = 1 << bits);
// with k = p >> bits and f = p & (S - 1) the taps x[k-1], x[k], x[k+1],
// x[k+2] (clamped to the plane) take the weights S - f, 2S - f, S + f, f.
//   sum : int64, the products and their sum
//   out : (sum + 2^(bits+1)) >> (bits + 2), arithmetic, so ties go up; the
//         low 32 bits are kept
// Before the first sample (k < 0) and at or after the last (k >= n - 1) all
// four taps sit on that edge sample and the output is the sample itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

// One resize job, passed by value. Every job of the library uses adjustments
// 0 (in) and 1 (out) and 8 fraction bits on both axes: the n input values are
// cell centres and the m output points span the whole extent in m - 1 steps.
struct RESIZE_PARAM_T {
    int32_t in_w;         // input values per row
    int32_t in_h;         // input rows
    int32_t out_w;        // output values per row
    int32_t out_h;        // output rows
    int32_t h_adj_in;     // subtracted from in_w in the horizontal step
    int32_t h_adj_out;    // subtracted from out_w in the horizontal step
    int32_t h_frac_bits;  // fraction bits of horizontal positions
    int32_t v_adj_in;     // subtracted from in_h in the vertical step
    int32_t v_adj_out;    // subtracted from out_h in the vertical step
    int32_t v_frac_bits;  // fraction bits of vertical positions
    const int32_t* src;   // in_w x in_h, row-major, read only
    int32_t* dst;         // out_w x out_h, row-major, written whole
};
static_assert(std::is_standard_layout_v<RESIZE_PARAM_T>);
static_assert(std::is_trivially_copyable_v<RESIZE_PARAM_T>);
static_assert(offsetof(RESIZE_PARAM_T, v_frac_bits) == 9 * 4);
static_assert(offsetof(RESIZE_PARAM_T, src) == 10 * 4);
static_assert(offsetof(RESIZE_PARAM_T, dst) == 10 * 4 + sizeof(void*));

// Resizes job.src (in_w x in_h) into job.dst (out_w x out_h): a vertical
// pass into a temporary in_w x out_h plane, then a horizontal pass. Per axis
// (n in, m out, adjustments ai, ao, b fraction bits), 32-bit arithmetic:
//   step  = ((n - ai) << b) / (m - ao), truncated; 0 when m - ao is 0
//   start = (((n - 1) << b) - step * (m - 1)) >> 1, arithmetic
// src and dst may be the same plane. Writes nothing when a length is 0 or
// less, a fraction-bit count lies outside 0..29, or the temporary cannot be
// allocated.
void DRZ_TAP4(RESIZE_PARAM_T job);

// Vertical pass: reads width x in_h values, writes out_h rows of width
// values (row i at dst + i * width) from positions start + i * step.
// src and dst must be distinct. Writes nothing when width, in_h or out_h is
// 0 or less or bits lies outside 0..29.
void DRZ_V_TAP4(const int32_t* src, int32_t* dst, int width, int in_h, int out_h,
                int start, int step, int bits);

// Horizontal pass: reads rows rows of in_w values, writes rows rows of out_w
// values from positions start + j * step. src and dst must be distinct.
// Writes nothing when in_w, out_w or rows is 0 or less or bits lies outside
// 0..29.
void DRZ_H_TAP4(const int32_t* src, int32_t* dst, int in_w, int out_w, int rows,
                int start, int step, int bits);
