// Engine initialisation (TsfInit).
#include <cstring>

#include "engine/AppTsf.h"
#include "engine/TsfCore.h"

// Not yet the real initialisation: no property switches, overrides or
// validation messages. It fills the environment from the init record and
// installs it in the core so that the road can run.
uint32_t AppTsf::TsfInit(void* pInit, void*)
{
    if (m_TsfState != QORTSF_STATE_IDLE) return E_TSF_WRONG_STATE;
    auto* init = static_cast<QOR_TSF_INIT_INFO_STRUCT*>(pInit);
    if (init == nullptr || init->pLscConfig == nullptr || init->pTuningPara == nullptr || init->pTsfData == nullptr ||
        init->WorkingBufAddr == nullptr)
        return E_TSF_ERR;
    m_LscConfig = *init->pLscConfig;
    LSC_PARAM_T geometry;
    lsc_config_expand(&m_LscConfig, &geometry);
    TSF_CORE_TUNING_PARA tuning;
    std::memset(&tuning, 0, sizeof tuning);
    tsf_tuning_from_raw(init->pTuningPara, &tuning);

    TSF_CORE_ENV_INFO_STRUCT env;
    std::memset(&env, 0, sizeof env);
    env.ImgWidth = init->ImgWidth;
    env.ImgHeight = init->ImgHeight;
    env.Bitdepth = init->Bitdepth > 24 ? 24 : init->Bitdepth;
    env.SensorWidth = init->SensorWidth;
    env.SensorHeight = init->SensorHeight;
    env.WorkingBufAddr = init->WorkingBufAddr;
    env.pLscConfig = &geometry;
    env.golden_gain_input = init->golden_gain_input;
    env.flash_gain_input = init->flash_gain_input;
    env.pTsfData = init->pTsfData;
    env.pTuningPara = &tuning;
    env.DebugAddr = init->DebugAddr;
    env.DebugFlag = init->DebugFlag;
    env.is_have_otp = init->is_have_otp;
    env.gu_coef_table = init->gu_coef_table;
    std::memcpy(env.Version, TSF_ENV_VERSION, sizeof env.Version);
    if (init->pParaExtend != nullptr) std::memcpy(env.ParaExtend, init->pParaExtend, sizeof env.ParaExtend);
    if (m_pTsfCore->TsfCoreSetEnvInfo(&env) != 0) return E_TSF_ERR;
    m_TsfState = QORTSF_STATE_INIT;
    return S_TSF_OK;
}
