// Fit priors and fit reset.
#include "engine/TsfCore.h"

// Not yet the real priors: points the prior arrays into the buffer and
// clears them.
int TsfCore::init_tsf_config(::shading_config&, int* buffer, TSF_CORE_EXIF_DATA* exif, bool)
{
    p_exif_ = exif;
    ada_done_ = 0;
    if (buffer == nullptr) return 0;
    for (int k = 0; k < 4; ++k) prior_arr_[k] = buffer + 8 * k;
    for (int i = 0; i < 32; ++i) buffer[i] = 0;
    return 0;
}

void TsfCore::adaCoreReset()
{
    ada_done_ = 0;
    AdaProcessState_ = TSF_ADA_PROCESS_STATE_INIT;
}
