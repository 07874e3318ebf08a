// Golden-unit alignment and merge.
#include "engine/TsfCore.h"

// Not yet the real alignment and merge: statistics and table stay as they are.
int TsfCore::TsfCoreGUAlignGain(LSC_GU_ALIGN_RAW*, LSC_GU_ALIGN_RAW_OUT*)
{
    return 0;
}

int TsfCore::TsfCoreCompRaw(LSC_GU_ALIGN_RAW*, LSC_GU_ALIGN_RAW_OUT*)
{
    return 0;
}

int TsfCore::gu_Comp_Raw(LSC_GU_ALIGN_RAW*, LSC_GU_ALIGN_RAW_OUT*)
{
    return 0;
}

int TsfCore::TsfCoreGUMergeGain(LSC_GU_ALIGN_MERGE_GAIN*, uint32_t*, uint32_t*)
{
    return 0;
}
