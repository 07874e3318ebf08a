// Request getters and small services of the per-frame road.
#include <cstring>

#include "engine/TsfCore.h"

// Not yet the real getters and services: each leaves its request as the
// caller filled it (the table getters set the table pointers) and
// returns 0.
int TsfCore::TsfCoreGetGUalignInfo(LSC_GU_ALIGN_RAW*, LSC_GU_ALIGN_RAW_OUT*)
{
    return 0;
}

int TsfCore::TsfCoreGetByDACInfo(LSC_PARAM_DAC_INFO*, LSC_BYDAC_INFO_STRUCTURE*)
{
    return 0;
}

int TsfCore::TsfCoreCoef2Gain(LSC_COEF2GAIN*)
{
    return 0;
}

int TsfCore::TsfCoreGetVRAInfo(LSC_VRA*)
{
    return 0;
}

int TsfCore::TsfCoreBlackClothInfo(LSC_PARAM_BLACK*)
{
    return 0;
}

int TsfCore::TsfCoreGetGUmergeInfo(LSC_GU_ALIGN_MERGE_GAIN*)
{
    return 0;
}

int TsfCore::TsfCoreGetZLSCInfo(zlsc_dat* dat, zlsc_para* para)
{
    *dat = ZlscDat_;
    *para = ZlscPara_;
    para->lsc_param = LscParam_;
    return 0;
}

int TsfCore::TsfCoreGetBaseTbl(TSF_CORE_PROC_INFO_STRUCT* pi)
{
    pi->ShadingTbl = EnvInfo_.golden_gain_input;
    return 0;
}

int TsfCore::TsfCoreGetFlashTbl(TSF_CORE_PROC_INFO_STRUCT* pi)
{
    pi->ShadingTbl = EnvInfo_.flash_gain_input;
    return 0;
}

int TsfCore::TsfCoreGetP1CNSInfo(TSF_CORE_P1CNS_PARA*)
{
    return 0;
}

int TsfCore::TsfCoreScaleImg(TSF_CORE_PROC_INFO_STRUCT*)
{
    return 0;
}

int TsfCore::TsfCoreAlignMean(LSC_ALIGN_MEAN*)
{
    return 0;
}

int TsfCore::TsfCoreUpdateAndGain2Coef(LSC_UPDATE_GAIN_AND_GAIN2COEF*)
{
    return 0;
}
