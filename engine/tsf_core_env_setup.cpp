// Environment setup of the core.
#include <cstring>

#include "engine/TsfCore.h"

// Not yet the real environment setup: copies the records, fixes the grid
// and moves the core to its first processing state; the working buffer
// is not carved and no table is evaluated.
int TsfCore::TsfCoreSetEnvInfo(TSF_CORE_ENV_INFO_STRUCT* mpInit)
{
    if (ProcessState_ != TSF_CORE_PROCESS_STATE_INIT) return 1;
    if (mpInit == nullptr) return 2;
    EnvInfo_ = *mpInit;
    if (mpInit->pLscConfig != nullptr) LscParam_ = *mpInit->pLscConfig;
    if (mpInit->pTuningPara != nullptr) TuningPara_ = *mpInit->pTuningPara;
    EnvInfo_.pLscConfig = &LscParam_;
    EnvInfo_.pTuningPara = &TuningPara_;
    tsfso_width_ = TSF_TSFSO_W;
    tsfso_height_ = TSF_TSFSO_H;
    tsfso_num_ = TSF_TSFSO_N;
    tsf_width_ = TSF_TSFSO_W;
    tsf_height_ = TSF_TSFSO_H;
    grid_sq_ = grid_ * grid_;
    blk_sq_ = blk_ * blk_;
    blk_coef_words_ = 32 * blk_sq_;
    lsc_coef_words_ = 32 * (LscParam_.grid_x - 1) * (LscParam_.grid_y - 1);
    if (tsf_core_init_working_buffer(mpInit) < 0) return 3;
    ProcessState_ = TSF_CORE_PROCESS_STATE_GEN_TSF_GAIN;
    return 0;
}

// Not yet the real carve: only the prior arrays are set up.
int TsfCore::tsf_core_init_working_buffer(TSF_CORE_ENV_INFO_STRUCT* env)
{
    init_tsf_config(shading_config, reinterpret_cast<int*>(env->WorkingBufAddr), &ExifData_, false);
    return 0;
}

// Not yet the real shading configuration: copies cfg unchanged.
TsfCore* TsfCore::init_tsf_config_member(TSF_CORE_TUNING_PARA*, ::shading_config* cfg)
{
    shading_config = *cfg;
    return this;
}
