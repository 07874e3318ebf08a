// Engine front end: creation, destruction and the lifecycle operations.
#include "engine/AppTsf.h"

#include <cstring>

#include "engine/TsfCore.h"
#include "lsc_common.h"
#include "platform/util_log.h"
#include "platform/util_misc.h"

namespace {
constexpr const char* kTag = "AppTsf";
constexpr const char* kShadingVersion = "SVN8166";
}  // namespace

QORTsf* QORTsf::createInstance()
{
    return AppTsf::getInstance();
}

// QORTsf's own bodies; every concrete engine overrides them.
uint32_t QORTsf::TsfInit(void*, void*)
{
    return E_TSF_NOT_IMPLEMENTED;
}
uint32_t QORTsf::TsfMain()
{
    return E_TSF_NOT_IMPLEMENTED;
}
uint32_t QORTsf::TsfExit()
{
    return E_TSF_NOT_IMPLEMENTED;
}
uint32_t QORTsf::TsfReset()
{
    return E_TSF_NOT_IMPLEMENTED;
}
uint32_t QORTsf::TsfFeatureCtrl(unsigned int, void*, void*)
{
    return E_TSF_NOT_IMPLEMENTED;
}

// Builds a new engine on each call, not a shared one, so every pointer handed out needs its own
// destroyInstance.
AppTsf* AppTsf::getInstance()
{
    AppTsf* p = new AppTsf();
    (void)utilDrvb();
    return p;
}

AppTsf::AppTsf()
{
    utilLOGD(LSC_LOG_MODULE, kTag, "[%s] constructor[%.2f]; QOR_VERSION: 20250416, ShadingVersion: %s (%s)\n", kTag,
             8.32, kShadingVersion, "1");
    utilLOGD(LSC_LOG_MODULE, kTag, "[%s] QORTSF_REVISION: %d\n", kTag, 2504181);
    m_pTsfCore = TsfCore::getInstance();
    m_TsfState = QORTSF_STATE_IDLE;
    m_DebugEnable = 0;
    PRIOR2_buff_on_heap = 0;
    CRR_arr_on_heap = 0;
    // The clear must precede the two block sizes below, or it would wipe them.
    std::memset(&m_LscConfig, 0, sizeof m_LscConfig);
    m_LscConfig.first_blk_width = 125;
    m_LscConfig.first_blk_height = 99;
    std::memset(PRIOR2_buff, 0, sizeof PRIOR2_buff);
    std::memset(CRR_arr, 0, sizeof CRR_arr);
}

AppTsf::~AppTsf()
{
    if (m_DebugEnable) utilLOGD(LSC_LOG_MODULE, kTag, "[%s] destructor; ShadingVersion: %s\n", "~AppTsf", kShadingVersion);
    // The core is released through its own destroyInstance, so the pointer is cleared only after
    // that call.
    m_pTsfCore->destroyInstance(m_pTsfCore);
    m_pTsfCore = nullptr;
    m_TsfState = QORTSF_STATE_IDLE;
}

void AppTsf::destroyInstance(QORTsf* p)
{
    if (p != nullptr) delete p;
}

// Advances the engine by one step per call: a core in the ready state gets a new table, in any
// other state it processes the current frame. The branch follows the core's state; m_TsfState only
// bars an idle engine. A failed step returns before m_TsfState is changed.
uint32_t AppTsf::TsfMain()
{
    if (m_TsfState == QORTSF_STATE_IDLE) return E_TSF_WRONG_STATE;
    TsfCore* core = m_pTsfCore;
    if (core->TsfCoreGetState() == TSF_CORE_PROCESS_STATE_READY) {
        LSC_PARAM_T geometry;
        // The geometry is expanded from the stored configuration for every table, so it reflects
        // m_LscConfig as it stands at this call.
        lsc_config_expand(&m_LscConfig, &geometry);
        if (core->TsfCoreGenTbl(&geometry) != 0) {
            utilLOGE(LSC_LOG_MODULE, kTag, "[%s][Error] Error para in CoreGenTbl !\n", "TsfMain");
            return E_TSF_ERR;
        }
        m_TsfState = QORTSF_STATE_TBL_READY;
    } else {
        // Without a frame record the core has no table or statistics to
        // step on.
        if (!core->TsfCoreHasFrame()) return E_TSF_WRONG_STATE;
        if (core->TsfCoreProcess() != 0) {
            utilLOGE(LSC_LOG_MODULE, kTag, "[%s][Error] Error para in core process !\n", "TsfMain");
            return E_TSF_ERR;
        }
        m_TsfState = QORTSF_STATE_PROCESS;
    }
    // Read again because the step may have moved the core. Ready and optimising replace the state
    // set above; any other core state keeps it. If processing leaves the core ready, the engine
    // reports QORTSF_STATE_CORE_READY and the next call generates a table.
    const uint32_t s = core->TsfCoreGetState();
    if (s == TSF_CORE_PROCESS_STATE_READY)
        m_TsfState = QORTSF_STATE_CORE_READY;
    else if (s == TSF_CORE_PROCESS_STATE_TSF_CORE_OPT)
        m_TsfState = QORTSF_STATE_CORE_OPT;
    return S_TSF_OK;
}

// Accepted in every state, idle included. Afterwards TsfMain and TsfReset return E_TSF_WRONG_STATE
// for as long as the engine stays idle.
uint32_t AppTsf::TsfExit()
{
    if (m_DebugEnable) utilLOGD(LSC_LOG_MODULE, kTag, "[%s] TsfExit; ShadingVersion: %s\n", "TsfExit", kShadingVersion);
    m_pTsfCore->TsfCoreExit();
    m_TsfState = QORTSF_STATE_IDLE;
    return S_TSF_OK;
}

uint32_t AppTsf::TsfReset()
{
    // An engine that was never initialised has no environment to reset to.
    if (m_TsfState == QORTSF_STATE_IDLE) return E_TSF_WRONG_STATE;
    if (m_DebugEnable) utilLOGD(LSC_LOG_MODULE, kTag, "[%s] TsfReset;  ShadingVersion: %s\n", "TsfReset", kShadingVersion);
    m_pTsfCore->TsfCoreReset();
    // This does not force the next TsfMain to process: if the reset core reports ready, that call
    // generates a table first.
    m_TsfState = QORTSF_STATE_PROCESS;
    return S_TSF_OK;
}
