// Single-precision natural logarithm and exponential (scalar and
// four-lane, identical per lane) and a saturating unsigned subtraction.
#pragma once

#include "lsc_common.h"

// ln x in single precision: exponent split, a 9-term minimax polynomial on
// the mantissa and ln 2 split into a coarse and a fine part. ln 1 is 0
// exactly; any x <= 0 (zero included) returns the NaN with all 32 bits set.
float c_logf(float x);

// Four natural logarithms; every lane equals c_logf of that lane, bit for bit.
float32x4 vlogq_f32(float32x4 x);

// e^x in single precision: x clamped into +-88.3762626647949, n =
// floor(x log2 e + 0.5), g = x - n ln 2 (two-part ln 2), e^x =
// (g + g^2 P(g) + 1) * 2^n with a degree-5 P. No fused operations.
float c_expf(float x);

// Four exponentials; every lane equals c_expf of that lane, bit for bit.
float32x4 vexpq_f32(float32x4 x);

// a - b, or 0 when a < b.
unsigned int sat_subu32b(unsigned int a, unsigned int b);
