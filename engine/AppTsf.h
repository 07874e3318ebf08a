// The one implementation of QORTsf: owns one TsfCore, the host's LSC
// configuration, the debug switch and two scratch areas of the per-frame
// road, and tracks its life in the state word m_TsfState.
#pragma once

#include <cstdint>

#include "QORTsf.h"
#include "engine/tsf_core_records.h"
#include "tsf_host_records.h"

class TsfCore;
struct QOR_TSF_SET_PROC_INFO_STRUCT;
struct QOR_TSF_RESULT_INFO_STRUCT;

constexpr int APPTSF_SCRATCH_WORDS = 9348;  // 37,392 bytes each

class AppTsf : public QORTsf {
public:
    static AppTsf* getInstance();

    AppTsf();
    ~AppTsf() override;
    AppTsf(const AppTsf&) = delete;
    AppTsf& operator=(const AppTsf&) = delete;

    void destroyInstance(QORTsf* p) override;
    uint32_t TsfInit(void* pInit, void* pReserved) override;
    uint32_t TsfMain() override;
    uint32_t TsfExit() override;
    uint32_t TsfReset() override;
    uint32_t TsfFeatureCtrl(unsigned int code, void* pIn, void* pOut) override;

    // Per-frame road.
    uint32_t ParserTsfParaData(QOR_TSF_SET_PROC_INFO_STRUCT* pIn, TSF_CORE_PROC_INFO_STRUCT* pProc);
    // With `table_out` false the output table is checked but not copied
    // (a pass whose table nothing reads).
    uint32_t Tsf_kernel(TSF_CORE_PROC_INFO_STRUCT& proc, QOR_TSF_RESULT_INFO_STRUCT* pOut, bool table_out = true);

    uint32_t m_TsfState;        // QORTSF_STATE_ENUM
    LSC_CONFIG_T m_LscConfig;
    TsfCore* m_pTsfCore;        // owned
    int32_t m_DebugEnable;      // "vendor.debug.tsfcore.enable"
    uint32_t PRIOR2_buff[APPTSF_SCRATCH_WORDS];
    uint32_t PRIOR2_buff_on_heap;
    uint32_t CRR_arr[APPTSF_SCRATCH_WORDS];
    uint32_t CRR_arr_on_heap;
};
