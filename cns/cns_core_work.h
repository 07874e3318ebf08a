// Working storage of the CNS core, shared by its two stages: the ratio
// filter (cns_core.cpp) and the filter modes and output (cns_core_output.cpp).
#pragma once

#include <cstdint>

#include "cns/cns_pair_filter.h"
#include "cns_util_para.h"

constexpr int CNS_OUT_GRID = 17;           // small-output grid, 17 x 17
constexpr int CNS_OUT_SMALL_LIMIT = 63;    // outputs up to 63 x 63 use the 17 x 17 grid
constexpr int CNS_MAX_OUT_POINTS = 4096;   // large-output path
// The lane pass of the ratio filter reads and writes whole lane groups: the
// planes it reads and its sums reach this far past the last cell.
constexpr int CNS_LANE_PAD = 8;
constexpr int CNS_LANE_CELLS = CNS_MAX_CELLS + CNS_LANE_PAD;

// Column-major copies (cell (x, y) at x * h + y) of the planes the lane
// pass reads, with sums of their own, for the pairs it forms down the
// columns; the sums are clear between passes.
struct CnsLaneColumns {
    uint32_t cR[CNS_LANE_CELLS], cB[CNS_LANE_CELLS], Y[CNS_LANE_CELLS], W[CNS_LANE_CELLS];
    uint32_t d[CNS_LANE_CELLS], cw[CNS_LANE_CELLS], TR[CNS_LANE_CELLS], TB[CNS_LANE_CELLS];
    uint32_t lane_sums[16][CNS_LANE_CELLS];
};

// Every plane is row-major, cell (x, y) at y * w + x.
struct CnsCoreWork {
    int32_t Rg[CNS_MAX_CELLS];    // current R gain, Q13
    int32_t Rn[CNS_MAX_CELLS];    // next R gain
    int32_t Bg[CNS_MAX_CELLS];
    int32_t Bn[CNS_MAX_CELLS];
    int32_t Gg[CNS_MAX_CELLS];    // (Gb + Gr + 1) >> 1
    int32_t Gb[CNS_MAX_CELLS];
    int32_t Gr[CNS_MAX_CELLS];
    int32_t Rref[CNS_MAX_CELLS];  // references of the change filters
    int32_t Bref[CNS_MAX_CELLS];
    uint32_t cR[CNS_LANE_CELLS];   // R/G of the gain-corrected statistics, Q14
    uint32_t cB[CNS_LANE_CELLS];   // B/G, Q14
    uint32_t Y[CNS_LANE_CELLS];    // luma of the gain-corrected statistics
    int32_t W[CNS_LANE_CELLS];     // validity weight, Q8
    uint32_t d[CNS_LANE_CELLS];    // centre distance
    uint32_t cw[CNS_LANE_CELLS];   // centre weight, Q8
    uint32_t TR[CNS_LANE_CELLS];   // per-cell colour thresholds
    uint32_t TB[CNS_LANE_CELLS];
    CnsPairSums sums[CNS_MAX_CELLS];
    // The lane pass's sums, one plane per CnsPairSums field in field order;
    // clear between passes (the pass clears what it reads back).
    uint32_t lane_sums[16][CNS_LANE_CELLS];
    CnsLaneColumns columns;
    CRR_input_info crr;
    int32_t ilc_flag;

    // Large-output path. The Q12 ratio planes have room for a second grid
    // of cells: the resampler reads one row or column past a single-row or
    // single-column grid (with weight 0), and those reads stay inside.
    int32_t qR[2 * CNS_MAX_CELLS + 2];
    int32_t qB[2 * CNS_MAX_CELLS + 2];
    int32_t qRo[CNS_MAX_OUT_POINTS];
    int32_t qBo[CNS_MAX_OUT_POINTS];
    // Output planes B, Gb, Gr, R before the multipliers.
    uint32_t out[4][CNS_MAX_OUT_POINTS];
};

// Runs the histogram filter, the high-frequency stage and the output stage
// on the planes the ratio filter left (Rg == Rn, Bg == Bn) and writes the
// output table and the flag. Returns false, having written nothing, when a
// resizing temporary cannot be allocated.
bool cns_core_filter_and_output(CnsCoreWork& wk, const CNS_UTIL_PARA& para, int w, int h);

// Stores the ILC-worked flag when the job gives a place for it.
inline void cns_store_flag(const CNS_UTIL_PARA& p, int32_t v)
{
    if (p.p_ilc_work != nullptr) *p.p_ilc_work = v;
}

// Log tag of the CNS core.
inline constexpr const char* CNS_CORE_TAG = "SHADING_TRANS_UTIL";
