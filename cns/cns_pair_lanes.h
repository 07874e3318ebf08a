// The pair filter of the CNS core in lanes: the pairs of each window offset
// are formed for a run of centre cells at once.
#pragma once

#include "cns/cns_core_work.h"

namespace cns_pair {

// One pass of the ratio filter on the core's work record, with the same
// results as ratio_filter: Rn, Bn and the sums. Runs the wide lane build
// where it is enabled; otherwise the base lane build, except on x86-64,
// where the scalar pass costs less than lanes in the base instruction set.
void ratio_filter_lanes(CnsCoreWork& wk, const CnsFilterSettings& fs, int w, int h, int it, int max_cells);

// The pass in the base lane build or (wide, where built) the wide one.
// Settings the lanes do not cover (a negative luma limit, global
// thresholds beyond 32 bits) run ratio_filter. The lane sums
// (wk.lane_sums, wk.columns.lane_sums) must be clear; the pass leaves them
// clear.
void lane_pass(CnsCoreWork& wk, const CnsFilterSettings& fs, int w, int h, int it, int max_cells, bool wide);

}  // namespace cns_pair
