// Table generation, luma-table merge and TSFS register generation.
#include "engine/TsfCore.h"

// Not yet the real table generation: the output table keeps what it
// holds and the core moves to TBL_DONE.
int TsfCore::TsfCoreGenTbl(LSC_PARAM_T*)
{
    ProcessState_ = TSF_CORE_PROCESS_STATE_TBL_DONE;
    return 0;
}

// Not yet the real luma merge.
int TsfCore::TsfCoreMergeLumaTbl(int32_t*, int32_t*)
{
    return 0;
}

// Not yet the real register generation.
int TsfCore::TsfCoreTsfsRegAutoGen(TSF_CORE_TSFS_REG_INFO_STRUCT*)
{
    return 0;
}
