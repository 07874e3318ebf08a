// CNS core: smooths the R/G and B/G balance of a four-plane gain grid over
// the statistics grid (the CNS grid) and writes the output gain table.
//
//   job.p_in_gain  : four w x h planes B, Gb, Gr, R, Q13 (8192 = 1.0), read only
//   job.tsfso      : w x h blocks R, G, B (uint32)
//   job.p_out_gain : four planes B, Gb, Gr, R of Wo x Ho uint32 gains; Wo = Ho = 17
//                    when out_width and out_height are both <= 63, else
//                    out_width x out_height (<= 4096 points, the caller's current
//                    table on entry: only its R/G and B/G change)
//   job.p_out_ch_gain : Q10 multipliers B, G, R (1024 = 1.0); null means 1024 each
//   job.p_ilc_work : receives the ILC-worked flag (0 or 1); null stores nothing
//
// Checked at entry: w * h <= 1200 and, on the large path, 1 <= Wo, Ho with
// Wo * Ho <= 4096. A job outside those limits logs an error, leaves the output
// table untouched and stores flag 0. A grid with w or h below 1 has no cells:
// the output table is left untouched and flag 0 is stored. When the working
// storage or a resizing temporary cannot be allocated, an error is logged and
// nothing is written.
//
// Working storage (about 340 KB) is allocated on a thread's first call and
// kept for that thread: the planes never live on the stack and two threads
// never share them. Resizing a grid other than 17 x 17 to the 17 x 17 output
// allocates one temporary of 17 * w values per plane.
#pragma once

#include <cstdint>

#include "cns_util_para.h"

void cns_core_unpacked_wo_1x_limit(CNS_UTIL_PARA para);

// Greatest common divisor by Euclid's remainder loop with truncating
// remainders: the last non-zero value of a, b, a mod b, ...; a when b is 0.
int32_t GCD(int32_t a, int32_t b);
