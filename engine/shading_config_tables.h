// Q10 exponential strength tables indexed by the low byte of a threshold.
#pragma once

#include <cstdint>

extern const uint32_t exp_up[256];  // 1024 .. 1314, increasing
extern const uint32_t exp_dn[256];  // 1024 .. 798, decreasing
