// Dark IR-leak weighting.
#include "engine/TsfCore.h"

// Not yet the real stage: the correction stays off.
int TsfCore::dark_ir_leak_core(TSF_DARK_IR_LEAK_PARAM_T, TSF_CS_CHANNEL_DATA_T, TSF_AE_AWB_DATA_T, int*, int, int,
                               int)
{
    global_wgt_lambda = 4096;
    wgt_cr_bnd = 0;
    return 0;
}
