// Working planes of the CNS pass on the golden grid, owned by the core so
// that a frame neither allocates nor puts them on the stack.
#pragma once

#include <cstdint>

#include "cns/cns_pair_filter.h"
#include "cns_util_para.h"

constexpr int GOLDEN_CNS_MAX_CELLS = 1200;  // the 40 x 30 statistics grid

// Every plane is row-major, cell (x, y) at y * w + x. The pair filter
// (cns/cns_pair_filter.h) runs on Rg, Bg = the core's CR and CB planes.
struct TsfGoldenCnsWork {
    int32_t* Rg;                            // the core's CR plane, Q10
    int32_t* Bg;                            // the core's CB plane
    int32_t Rn[GOLDEN_CNS_MAX_CELLS];       // new CR, CB of an iteration
    int32_t Bn[GOLDEN_CNS_MAX_CELLS];
    int32_t Gm[GOLDEN_CNS_MAX_CELLS];       // mean G gain, Q12
    int32_t Gp[GOLDEN_CNS_MAX_CELLS];       // working G gain, Q12
    int32_t Rref[GOLDEN_CNS_MAX_CELLS];     // reference R and B gains, Q12
    int32_t Bref[GOLDEN_CNS_MAX_CELLS];
    int32_t gR[GOLDEN_CNS_MAX_CELLS];       // R and B gains of the iteration, Q12
    int32_t gB[GOLDEN_CNS_MAX_CELLS];
    uint32_t cR[GOLDEN_CNS_MAX_CELLS];      // R/G and B/G of the corrected statistics, Q14
    uint32_t cB[GOLDEN_CNS_MAX_CELLS];
    uint32_t Y[GOLDEN_CNS_MAX_CELLS];       // luma
    int32_t W[GOLDEN_CNS_MAX_CELLS];        // cell weight, Q8
    int32_t d[GOLDEN_CNS_MAX_CELLS];        // centre distance, compared signed
    uint32_t cw[GOLDEN_CNS_MAX_CELLS];      // centre weight, Q8
    int32_t TR[GOLDEN_CNS_MAX_CELLS];       // distance-scaled thresholds, compared signed
    int32_t TB[GOLDEN_CNS_MAX_CELLS];
    CnsPairSums sums[GOLDEN_CNS_MAX_CELLS];
    uint32_t stats[3 * GOLDEN_CNS_MAX_CELLS];  // statistics on the CNS grid
    int32_t table[4 * GOLDEN_CNS_MAX_CELLS];   // gain table on the CNS grid: CB, G, G, CR
    int32_t plane[GOLDEN_CNS_MAX_CELLS];       // one statistics channel before its resize
    int32_t resize_tmp[GOLDEN_CNS_MAX_CELLS];  // vertical pass of a resize
    CRR_input_info crr;
};
