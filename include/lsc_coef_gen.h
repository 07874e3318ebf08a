// Free functions of the coefficient-domain gain generation: the symmetric
// rounding shift of the calibration merge and the register values of the
// TSFS statistics block.
#pragma once

#include <cstdint>

#include "lsc_common.h"

// sign(v) * ((|v| + 2^(n-1)) >> n): ties away from zero; n == 0 returns v.
int TSF_right_shift(int v, unsigned int n);

// Register values of the TSFS statistics grid for a width x height image
// cut into nx x ny blocks:
//   bw, bh   = width / nx, height / ny (0 for a zero divisor)
//   ebw, ebh = bw, bh rounded toward zero to even
//   rq, rq2  = (2^24 + q/8) / (q/4), rh = (2^23 + q/8) / (q/4) with
//              q = ebw * ebh (Q24 reciprocals of q/4 and q/2; 0 when q/4 is 0)
//   x0, y0   = (width - bw * nx) >> 1, (height - bh * ny) >> 1
// Returns -1 and writes nothing unless width >= 8, height >= 2 and both are
// even. Otherwise writes all nine outputs and returns 0 when bw and bh lie in
// 5..510 and both block counts are at least 1, else -1.
int tsfs_reg_auto_gen(int* x0, int* y0, int* bw, int* bh, int* ebw, int* ebh, int* rq, int* rh, int* rq2, int width,
                      int height, int nx, int ny);

// Exponential table of the coefficient-to-gain conversion: knot[i] =
// -8192 + 512 * i (Q14 natural log, +-0.5), lut[i] = round(1024 *
// e^(knot[i] / 16384)) (Q10 gain, 621..1688).
constexpr int SHADING_LUT_SIZE = 33;
extern const int32_t shading_log_knot[SHADING_LUT_SIZE];
extern const int32_t shading_gain_lut[SHADING_LUT_SIZE];

// Four-lane table lookup: out[l] = the gain of x[l] between the knots
// (the largest segment i in 1..n-2 with x > knot[i], else 0), rounded
// (v + 256) >> 9, lut[n-1] for a negative v. Ascending knots 512 apart,
// x within [knot[0], knot[n-1]]; n < 2 writes nothing.
void find_gain_neon(int32x4& x, int32x4& out, const int* knot, const int* lut, int n);
