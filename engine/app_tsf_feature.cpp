// Feature control (TsfFeatureCtrl).
#include "engine/AppTsf.h"
#include "engine/TsfCore.h"

// Not yet the real dispatcher: answers the buffer-size and state queries;
// every other code is unsupported.
uint32_t AppTsf::TsfFeatureCtrl(unsigned int code, void*, void* pOut)
{
    switch (code) {
    case QORTSF_FEATURE_GET_BUF_SIZE: {
        auto* rec = static_cast<int32_t*>(pOut);
        TSF_CORE_INIT_SZIE size{rec[0], rec[1]};
        const uint32_t work = m_pTsfCore->TsfCoreGetWorkingBuffSize(&size);
        rec[2] = static_cast<int32_t>(work);
        rec[3] = static_cast<int32_t>(m_pTsfCore->TsfCoreGetDebugBuffSize());
        rec[4] = static_cast<int32_t>(m_pTsfCore->TsfCoreGetDebugDumpBuffSize());
        return work == 0 ? E_TSF_ERR : S_TSF_OK;
    }
    case QORTSF_FEATURE_GET_STATE:
        *static_cast<uint32_t*>(pOut) = m_TsfState;
        return S_TSF_OK;
    default:
        return E_TSF_UNSUPPORTED_FEATURE;
    }
}
