// The per-frame road: the frame's tuning record and one kernel run.
#include "engine/AppTsf.h"
#include "engine/TsfCore.h"

// Not yet the real per-frame road.
uint32_t AppTsf::ParserTsfParaData(QOR_TSF_SET_PROC_INFO_STRUCT*, TSF_CORE_PROC_INFO_STRUCT*)
{
    return E_TSF_ERR;
}

// Not yet the real kernel run.
uint32_t AppTsf::Tsf_kernel(TSF_CORE_PROC_INFO_STRUCT&, QOR_TSF_RESULT_INFO_STRUCT*)
{
    return E_TSF_ERR;
}
