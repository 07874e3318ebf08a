// The pair filter of the CNS core in lanes: the pairs of each window offset
// are formed for a run of centre cells at once.
#pragma once

#include "cns/cns_core_work.h"

namespace cns_pair {

// One pass of the ratio filter on the core's work record, with the same
// results as ratio_filter: Rn, Bn and the sums. Settings the lanes do not
// cover (a negative luma limit, global thresholds beyond 32 bits) run
// ratio_filter. The lane sums (wk.lane_sums, wk.columns.lane_sums) must be
// clear; the pass leaves them clear.
void ratio_filter_lanes(CnsCoreWork& wk, const CnsFilterSettings& fs, int w, int h, int it, int max_cells);

}  // namespace cns_pair
