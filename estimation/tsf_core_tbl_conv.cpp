// Table conversions and the focus-position (DAC) table transfer.
#include "engine/TsfCore.h"

// Not yet the real conversions: the geometry is taken over, nothing else.
int TsfCore::TsfCoreForwardConversion(TSF_CORE_TBL_STRUCT* req)
{
    LscParam_ = *req->p_lsc_param;
    return 0;
}

int TsfCore::TsfCoreBackwardConversion(TSF_CORE_TBL_STRUCT* req)
{
    LscParam_ = *req->p_lsc_param;
    return 0;
}

// Not yet the real transfer: the table stays as it is.
int TsfCore::TsfCoreTblTranByDac(LSC_PARAM_DAC_INFO*, LSC_BYDAC_INFO_STRUCTURE*)
{
    return 0;
}
