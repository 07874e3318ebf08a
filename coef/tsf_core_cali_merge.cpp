// Calibration merge into the output gains.
#include "engine/TsfCore.h"

// Not yet the real merges: the gain tables stay as they are.
void TsfCore::copy_cali_packed_src(uint32_t*, int*, LSC_PARAM_T*) {}

void TsfCore::copy_cali_src_unpack(uint32_t*, int*, LSC_PARAM_T*, int) {}

bool TsfCore::merge_gain_cali_src(int*, int*, uint32_t*, LSC_PARAM_T*)
{
    return true;
}

bool TsfCore::merge_gain_cali_src_unpack(int*, int*, uint32_t*, LSC_PARAM_T*)
{
    return true;
}
