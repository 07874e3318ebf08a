// Engine interface of the adaptive shading engine.
//
// The host obtains an engine with QORTsf::createInstance() and releases it
// with p->destroyInstance(p). Every operation answers with one of the
// result codes below; no exception leaves the library.
#pragma once

#include <cstdint>

// Result codes of every QORTsf operation.
constexpr uint32_t S_TSF_OK = 0x00000000u;
constexpr uint32_t E_TSF_NOT_IMPLEMENTED = 0x80000001u;      // QORTsf's own bodies
constexpr uint32_t E_TSF_WRONG_STATE = 0x80000003u;          // state word forbids the call
constexpr uint32_t E_TSF_UNSUPPORTED_FEATURE = 0x80000004u;  // feature code without handler
constexpr uint32_t E_TSF_ERR = 0x80000005u;                  // bad parameter, core or table failure
constexpr uint32_t E_TSF_CORE_FAIL = 0x80000100u;            // luma merge / TSFS registers failed

// Feature codes of TsfFeatureCtrl (first argument).
enum QORTSF_FEATURE_ENUM : uint32_t {
    QORTSF_FEATURE_GET_BUF_SIZE = 2,       // pOut: size record
    QORTSF_FEATURE_GET_STATE = 4,          // pOut: u32 state word
    QORTSF_FEATURE_GET_RESULT = 5,         // pOut: QOR_TSF_RESULT_INFO_STRUCT
    QORTSF_FEATURE_GEN_CAP_TBL = 6,        // pIn: table request, pOut: result record
    QORTSF_FEATURE_SET_TBL_CHANGE = 7,     // pIn: table request
    QORTSF_FEATURE_FORWARD_TBL = 8,        // pIn: table request
    QORTSF_FEATURE_BACKWARD_TBL = 9,       // pIn: table request
    QORTSF_FEATURE_MERGE_LUMA_TBL = 10,    // pIn: {int32* calibration, int32* destination}
    QORTSF_FEATURE_CONFIG_SMOOTH = 12,     // pIn value itself: flag 0 or 1
    QORTSF_FEATURE_TSFS_REG_AUTO_GEN = 13, // pIn: TSF_CORE_TSFS_REG_INFO_STRUCT
    QORTSF_FEATURE_BATCH_FULL = 14,        // pIn: QOR_TSF_SET_PROC_INFO_STRUCT, pOut: result record
};

// Labels of the steps of QORTSF_FEATURE_BATCH_FULL; they name steps in its
// messages and have no code of their own.
enum QORTSF_FEATURE_STEP_ENUM : uint32_t {
    QORTSF_FEATURE_SET_PROC_INFO = 0x100,
    QORTSF_FEATURE_TSF_KERNEL,
    QORTSF_FEATURE_GU_ALIGN_RAW,
    QORTSF_FEATURE_GU_MERGE_GAIN,
    QORTSF_FEATURE_Black_Cloth_Judge,
    QORTSF_FEATURE_Black_Cloth_Merge,
};

// Values of the front end's state word (AppTsf::m_TsfState).
enum QORTSF_STATE_ENUM : uint32_t {
    QORTSF_STATE_IDLE = 0,        // constructed or exited
    QORTSF_STATE_INIT = 1,        // initialised, no frame processed yet
    QORTSF_STATE_PROCESS = 2,     // a core step ran, or a result was taken
    QORTSF_STATE_TBL_READY = 3,   // a table was generated and not yet taken
    QORTSF_STATE_CORE_READY = 4,  // the core reports READY after a step
    QORTSF_STATE_CORE_OPT = 5,    // the core reports TSF_CORE_OPT after a step
};

class QORTsf {
public:
    // The host's only way to obtain an engine; every call makes a new one.
    static QORTsf* createInstance();

    // Destroys p (through its virtual destructor); null is ignored.
    virtual void destroyInstance(QORTsf* p) = 0;
    virtual ~QORTsf() {}

    virtual uint32_t TsfInit(void* pInit, void* pReserved);
    virtual uint32_t TsfMain();
    virtual uint32_t TsfExit();
    virtual uint32_t TsfReset();
    virtual uint32_t TsfFeatureCtrl(unsigned int code, void* pIn, void* pOut);
};
