// Feature control (TsfFeatureCtrl): the dispatcher of the feature codes,
// the result copy of codes 5 and 6, the table copy rule and the scratch
// areas of the per-frame road.
#include <cstdint>
#include <cstring>
#include <new>

#include "engine/AppTsf.h"
#include "engine/AppTsf_road.h"
#include "engine/TsfCore.h"
#include "engine/tsf_lsc_geometry.h"
#include "lsc_common.h"
#include "platform/util_log.h"
#include "tsf_frame_records.h"

namespace {

constexpr const char* kTag = "AppTsf";
constexpr const char* kFn = "TsfFeatureCtrl";

// Returns true when the pointer is missing, after logging it, so a case can leave with E_TSF_ERR
// in one line.
bool null_record(const void* p)
{
    if (p != nullptr) return false;
    utilLOGE(LSC_LOG_MODULE, kTag, "[%s][Error] NULL input or output record!\n", kFn);
    return true;
}

}  // namespace

// Bytes the core's output table can supply. Without a table this is 0, and tsf_copy_shading_tbl
// then refuses every size, because a positive size exceeds 0.
size_t tsf_core_table_bytes(const TsfCore* core)
{
    if (core->p_out_shading_tbl_ == nullptr || core->lsc_coef_words_ <= 0) return 0;
    return static_cast<size_t>(core->lsc_coef_words_) * 4;
}

// Checks pointers and size, then copies the first `bytes` bytes; a size below `src_bytes` gives a
// partial table. With `copy` false the same checks run and `dst` stays untouched, but it must
// still be non-null and differ from `src`.
bool tsf_copy_shading_tbl(uint32_t* dst, const uint32_t* src, int32_t bytes, size_t src_bytes, bool copy)
{
    if (dst == src || dst == nullptr || src == nullptr) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[%s][Error] ShadingTbl is incorrect!\n", "copy_shading_tbl");
        return false;
    }
    // A size the source cannot supply is as wrong as no size at all.
    if (bytes <= 0 || static_cast<size_t>(bytes) > src_bytes) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[%s][Error] table size(%d) is incorrect!\n", "copy_shading_tbl", bytes);
        return false;
    }
    if (copy) std::memcpy(dst, src, static_cast<size_t>(bytes));
    return true;
}

// Lends the member array when `needed` fits in it, otherwise a heap array that lives as long as
// this object. The heap array starts zeroed, while the member array keeps whatever its last user
// left there.
TsfScratch::TsfScratch(uint32_t* member, uint32_t* heap_flag, size_t needed, const char* name)
    : data_(member), heap_(nullptr), flag_(heap_flag), size_(kMemberBytes)
{
    *flag_ = 0;
    // `heap_` stays null on this route, so the destructor's delete[] does nothing.
    if (needed <= kMemberBytes) return;
    utilLOGD(LSC_LOG_MODULE, kTag, "%s size is smaller!(%lu vs. %d)\n", name, static_cast<unsigned long>(kMemberBytes),
             static_cast<int>(needed));
    // Whole words, rounded up so that a table placed behind the gains
    // stays inside the array.
    const size_t words = (needed + 3) / 4;
    // No exception may leave the library: a failed allocation is reported
    // through ok().
    heap_ = new (std::nothrow) uint32_t[words]();
    if (heap_ == nullptr) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[%s][Error] %s allocation of %lu bytes failed!\n", kFn, name,
                 static_cast<unsigned long>(words * 4));
        // Clearing both fields keeps a caller from using the too small member array by mistake;
        // the flag stays 0 as well.
        data_ = nullptr;
        size_ = 0;
        return;
    }
    data_ = heap_;
    // The size is the rounded one: 40,001 bytes needed become 10,001 words, so 40,004 bytes are
    // reported.
    size_ = words * 4;
    *flag_ = 1;
}

// Ends the loan: the flag reads 1 only while a heap-backed object is alive, and pointers taken
// from data() must not outlive it.
TsfScratch::~TsfScratch()
{
    delete[] heap_;
    *flag_ = 0;
}

namespace {

// Copies and expands the configuration of a table request and checks the
// five words every table needs. The configuration is kept even when it is
// rejected.
bool take_lsc_config(AppTsf* app, const QOR_TSF_TBL_REQ_STRUCT* req, LSC_PARAM_T* geometry)
{
    if (req->pLscConfig == nullptr) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[%s][Error] Lsc config incorrect!\n", kFn);
        return false;
    }
    // Working on one copy means the checks, the expanded geometry and the stored configuration all
    // come from the same values.
    const LSC_CONFIG_T cfg = *req->pLscConfig;
    lsc_config_expand(&cfg, geometry);
    if (geometry->img_width == 0 || geometry->img_height == 0 || geometry->ShadingBlk_Width == 0 ||
        geometry->grid_x == 0 || geometry->grid_y == 0) {
        // Only this rejection stores the configuration. The fit and table-size rejections below
        // leave m_LscConfig as it was.
        app->m_LscConfig = cfg;
        utilLOGE(LSC_LOG_MODULE, kTag, "[%s][Error] Lsc config incorrect!\n", kFn);
        return false;
    }
    // A geometry the core's areas cannot hold never becomes the engine's.
    if (!tsf_lsc_geometry_fits(cfg, app->m_pTsfCore->grid_, kFn)) return false;
    // The base, flash and output tables were sized by the host for the
    // geometry of TsfInit: a later geometry may not need more of them.
    const int32_t held = app->m_pTsfCore->lsc_coef_words_;
    // Grid points bound the blocks, so each axis has one block fewer than points: a 17 x 17 grid
    // has 16 x 16 = 256 blocks. The product is formed in 64 bits.
    const int64_t words = int64_t{LSC_WORDS_PER_BLOCK} * (cfg.grid_x - 1) * (cfg.grid_y - 1);
    // In the IDLE state the size comparison is skipped, so a conversion request then only has to
    // pass the checks above.
    if (app->m_TsfState != QORTSF_STATE_IDLE && words > held) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[%s][Error] Lsc grid %dx%d needs %lld table words, the tables hold %d!\n", kFn,
                 cfg.grid_x, cfg.grid_y, static_cast<long long>(words), held);
        return false;
    }
    app->m_LscConfig = cfg;
    return true;
}

}  // namespace

// Result copy of codes 5 and 6: the table by the copy rule, the EXIF
// record, then the core is reset for the next frame.
static uint32_t copy_result(AppTsf* app, QOR_TSF_RESULT_INFO_STRUCT* out)
{
    TsfCore* core = app->m_pTsfCore;
    TSF_CORE_RESULT_STRUCT res;
    std::memset(&res, 0, sizeof res);
    // The result holds pointers rather than data, so the table and the EXIF record are copied out
    // before the core is reset.
    core->TsfCoreGetResult(&res);
    // A refused copy does not stop the sequence: EXIF is still delivered, the core is reset and
    // the state moves on. The caller gets E_TSF_ERR and cannot fetch the same table again through
    // code GET_RESULT.
    const bool copied = tsf_copy_shading_tbl(out->pTbl, res.pLscTbl, out->tbl_bytes, tsf_core_table_bytes(core));
    std::memcpy(out->exif, res.pExif, sizeof out->exif);
    core->TsfCoreReset();
    app->m_TsfState = QORTSF_STATE_PROCESS;
    return copied ? S_TSF_OK : E_TSF_ERR;
}

// What pIn and pOut point to depends on the code, so each case casts them itself. State rules also
// differ by case, and some codes work before TsfInit.
uint32_t AppTsf::TsfFeatureCtrl(unsigned int code, void* pIn, void* pOut)
{
    TsfCore* core = m_pTsfCore;
    switch (code) {
    // The record serves both ways: the host fills in the block counts and receives the three
    // sizes.
    case QORTSF_FEATURE_GET_BUF_SIZE: {
        if (null_record(pOut)) return E_TSF_ERR;
        auto* rec = static_cast<QOR_TSF_BUF_SIZE_STRUCT*>(pOut);
        TSF_CORE_INIT_SZIE size{rec->blk_num_x, rec->blk_num_y};
        const uint32_t work = core->TsfCoreGetWorkingBuffSize(&size);
        rec->working_bytes = static_cast<int32_t>(work);
        rec->debug_bytes = static_cast<int32_t>(core->TsfCoreGetDebugBuffSize());
        rec->dump_bytes = static_cast<int32_t>(core->TsfCoreGetDebugDumpBuffSize());
        // A working size of 0 is the failure signal; the other two sizes have been written by then
        // anyway.
        return work == 0 ? E_TSF_ERR : S_TSF_OK;
    }
    case QORTSF_FEATURE_GET_STATE:
        if (null_record(pOut)) return E_TSF_ERR;
        *static_cast<uint32_t*>(pOut) = m_TsfState;
        return S_TSF_OK;
    case QORTSF_FEATURE_GET_RESULT:
        // The state is tested before the pointer, so a null record in the wrong state yields
        // E_TSF_WRONG_STATE.
        if (m_TsfState != QORTSF_STATE_TBL_READY) {
            utilLOGE(LSC_LOG_MODULE, kTag, "[%s][Error] QORTSF_FEATURE_GET_RESULT state machine incorrect!\n", kFn);
            return E_TSF_WRONG_STATE;
        }
        if (null_record(pOut)) return E_TSF_ERR;
        return copy_result(this, static_cast<QOR_TSF_RESULT_INFO_STRUCT*>(pOut));
    case QORTSF_FEATURE_GEN_CAP_TBL: {
        // Without an environment the core has no table to generate.
        if (m_TsfState == QORTSF_STATE_IDLE) return E_TSF_WRONG_STATE;
        if (null_record(pIn) || null_record(pOut)) return E_TSF_ERR;
        auto* req = static_cast<QOR_TSF_TBL_REQ_STRUCT*>(pIn);
        // Set before the configuration is checked, so a rejected request also gives up a table
        // that was waiting in TBL_READY.
        m_TsfState = QORTSF_STATE_PROCESS;
        LSC_PARAM_T geometry;
        if (!take_lsc_config(this, req, &geometry)) return E_TSF_ERR;
        TSF_CORE_TBL_STRUCT tbl{&geometry, req->pTbl};
        core->TsfCoreForwardConversion(&tbl);
        if (core->TsfCoreGenTbl(&geometry) != 0) {
            utilLOGE(LSC_LOG_MODULE, kTag, "[%s][Error]QORTSF_FEATURE_GEN_CAP_TBL, Error para in CoreGenTbl !\n", kFn);
            return E_TSF_ERR;
        }
        // Holds only until copy_result sets PROCESS again, so the host does not find TBL_READY
        // after this code.
        m_TsfState = QORTSF_STATE_TBL_READY;
        return copy_result(this, static_cast<QOR_TSF_RESULT_INFO_STRUCT*>(pOut));
    }
    // Runs the host's table backward and then forward on the new geometry. Unlike the two single
    // conversions below, it leaves m_TsfState alone.
    case QORTSF_FEATURE_SET_TBL_CHANGE: {
        if (null_record(pIn)) return E_TSF_ERR;
        auto* req = static_cast<QOR_TSF_TBL_REQ_STRUCT*>(pIn);
        LSC_PARAM_T geometry;
        if (!take_lsc_config(this, req, &geometry)) return E_TSF_ERR;
        if (m_DebugEnable)
            utilLOGD(LSC_LOG_MODULE, kTag, "[QORTSF_FEATURE_SET_TBL_CHANGE] grid=%d %d, grid_max=%d %d\n",
                     geometry.grid_x, geometry.grid_y, geometry.grid_num_max_x, geometry.grid_num_max_y);
        TSF_CORE_TBL_STRUCT tbl{&geometry, req->pTbl};
        core->TsfCoreBackwardConversion(&tbl);
        core->TsfCoreForwardConversion(&tbl);
        return S_TSF_OK;
    }
    case QORTSF_FEATURE_FORWARD_TBL: {
        if (null_record(pIn)) return E_TSF_ERR;
        auto* req = static_cast<QOR_TSF_TBL_REQ_STRUCT*>(pIn);
        LSC_PARAM_T geometry;
        if (!take_lsc_config(this, req, &geometry)) return E_TSF_ERR;
        TSF_CORE_TBL_STRUCT tbl{&geometry, req->pTbl};
        core->TsfCoreForwardConversion(&tbl);
        if (m_TsfState == QORTSF_STATE_IDLE) return S_TSF_OK;
        // A waiting table is dropped, so GET_RESULT is refused until another is generated. Other
        // states stay as they are.
        if (m_TsfState == QORTSF_STATE_TBL_READY) m_TsfState = QORTSF_STATE_PROCESS;
        if (m_DebugEnable) utilLOGD(LSC_LOG_MODULE, kTag, "[%s] m_TsfState = %d \n", kFn, static_cast<int>(m_TsfState));
        return S_TSF_OK;
    }
    case QORTSF_FEATURE_BACKWARD_TBL: {
        if (null_record(pIn)) return E_TSF_ERR;
        auto* req = static_cast<QOR_TSF_TBL_REQ_STRUCT*>(pIn);
        LSC_PARAM_T geometry;
        if (!take_lsc_config(this, req, &geometry)) return E_TSF_ERR;
        TSF_CORE_TBL_STRUCT tbl{&geometry, req->pTbl};
        core->TsfCoreBackwardConversion(&tbl);
        if (m_TsfState == QORTSF_STATE_IDLE) return S_TSF_OK;
        // Beyond what the forward case does, the core itself restarts here; in IDLE the return
        // above skips this.
        core->TsfCoreReset();
        if (m_DebugEnable) utilLOGD(LSC_LOG_MODULE, kTag, "[%s][Error] TsfCoreReset \n", kFn);
        if (m_TsfState == QORTSF_STATE_TBL_READY) m_TsfState = QORTSF_STATE_PROCESS;
        if (m_DebugEnable)
            utilLOGD(LSC_LOG_MODULE, kTag, "[%s][Error] m_TsfState = %d \n", kFn, static_cast<int>(m_TsfState));
        return S_TSF_OK;
    }
    case QORTSF_FEATURE_MERGE_LUMA_TBL: {
        // The merge reads the core's gain planes and geometry.
        if (m_TsfState == QORTSF_STATE_IDLE) return E_TSF_WRONG_STATE;
        if (null_record(pIn)) return E_TSF_ERR;
        auto* req = static_cast<QOR_TSF_LUMA_TBL_STRUCT*>(pIn);
        return core->TsfCoreMergeLumaTbl(req->pCaliTbl, req->pDstTbl) != 0 ? E_TSF_CORE_FAIL : S_TSF_OK;
    }
    case QORTSF_FEATURE_CONFIG_SMOOTH: {
        // pIn carries the flag itself, not an address: null means 0, which is why there is no null
        // check.
        const uintptr_t flag = reinterpret_cast<uintptr_t>(pIn);
        // The test uses the full pointer width, so a real address is refused before the cast to 32
        // bits could cut it down to 0 or 1.
        if (flag >= 2) {
            utilLOGE(LSC_LOG_MODULE, kTag, "[%s][Error] Smooth flag should be 0 or 1 !\n", kFn);
            return E_TSF_ERR;
        }
        core->TsfCoreConfigSmooth(static_cast<uint32_t>(flag));
        return S_TSF_OK;
    }
    case QORTSF_FEATURE_TSFS_REG_AUTO_GEN:
        if (null_record(pIn)) return E_TSF_ERR;
        return core->TsfCoreTsfsRegAutoGen(static_cast<TSF_CORE_TSFS_REG_INFO_STRUCT*>(pIn)) != 0 ? E_TSF_CORE_FAIL
                                                                                                 : S_TSF_OK;
    case QORTSF_FEATURE_BATCH_FULL:
        // Null records and the IDLE state are handled inside tsf_batch_full, which answers both
        // with E_TSF_ERR.
        return tsf_batch_full(this, static_cast<QOR_TSF_SET_PROC_INFO_STRUCT*>(pIn),
                              static_cast<QOR_TSF_RESULT_INFO_STRUCT*>(pOut));
    default:
        return E_TSF_UNSUPPORTED_FEATURE;
    }
}
