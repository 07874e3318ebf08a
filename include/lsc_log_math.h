// Single-precision natural logarithm (scalar and four-lane, identical per
// lane) and a saturating unsigned subtraction.
#pragma once

#include "lsc_common.h"

// ln x in single precision: exponent split, a 9-term minimax polynomial on
// the mantissa and ln 2 split into a coarse and a fine part. ln 1 is 0
// exactly; any x <= 0 (zero included) returns the NaN with all 32 bits set.
float c_logf(float x);

// Four natural logarithms; every lane equals c_logf of that lane, bit for bit.
float32x4 vlogq_f32(float32x4 x);

// a - b, or 0 when a < b.
unsigned int sat_subu32b(unsigned int a, unsigned int b);
