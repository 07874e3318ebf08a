// Per-frame input and result of the core.
#include <cstring>

#include "engine/TsfCore.h"

// Not yet the real frame input: copies the record only.
int TsfCore::TsfCoreSetProcInfo(TSF_CORE_PROC_INFO_STRUCT* pi)
{
    ProcInfo_ = *pi;
    pDumpDebugBuf_ = pi->pDumpBuf;
    return 0;
}

// Not yet the real statistics copy: keeps the pointer when no copy area
// is carved.
int TsfCore::TsfCoreSetImg(unsigned int* img)
{
    if (p_stat_img_ != nullptr)
        std::memcpy(p_stat_img_, img, sizeof(uint32_t) * 3 * static_cast<size_t>(tsfso_width_ * tsfso_height_));
    return 0;
}

int TsfCore::TsfCoreGetResult(TSF_CORE_RESULT_STRUCT* r)
{
    r->pLscTbl = p_out_shading_tbl_;
    r->pGainTbl = p_tbl_src_;
    r->pExif = &ExifData_;
    r->pCrrPrior = crr_prior_tbl_;
    return 0;
}
