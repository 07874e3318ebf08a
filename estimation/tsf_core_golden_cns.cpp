// CNS pass on the golden grid.
#include "engine/TsfCore.h"

// Not yet the real stage: the CR and CB planes are left as they are.
void TsfCore::cns_core_tsf_wo_1x_limit_golden_ds(unsigned int*, int, int, int, CRR_PV_input_info) {}
