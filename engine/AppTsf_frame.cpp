// The per-frame road of feature code 14: the frame's tuning record, one
// kernel run from frame input to result, and the whole frame around it
// (AWB lock, zoom/focus shading, golden-unit alignment, focus-position
// transfer, the capture prior-2 pass, OIS and the golden merge) with its
// debug dump.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>
#include <vector>

#include "engine/AppTsf.h"
#include "engine/AppTsf_road.h"
#include "engine/TsfCore.h"
#include "lsc_common.h"
#include "platform/util_log.h"
#include "tsf_frame_records.h"

namespace {

constexpr const char* kTag = "AppTsf";
constexpr const char* kFn = "TsfFeatureCtrl";

// The state machine needs three steps from GEN_TSF_GAIN to READY; a core
// that has not arrived after this many is stuck.
constexpr int kMaxKernelSteps = 8;

// Four planes of 17 x 17 entries: what the lock path, the mean alignment
// and the black-cloth merge read and write.
constexpr size_t kGain17Bytes = 4 * 289 * 4;

// Colour-sensor values of the frame record, by source index of the host's.
constexpr int kCsensorOrder[TSF_CSENSOR_VALUES] = {14, 0, 15, 6, 7, 8, 9, 10, 11, 12, 13, 3, 2, 1, 5, 4};

// Tuning switches of the prior-2 pass and the black-cloth merge.
constexpr int kOrPrior2Mean = 1090;
constexpr int kOrBlackWeight = 1050;
constexpr int kOrPrior2En = 1030;
constexpr int kOrPrior2Keep = 1031;
constexpr int kOrBlackMergeEn = 1032;

#define TSF_DBG(...)                                                      \
    do {                                                                  \
        if (app->m_DebugEnable) utilLOGD(LSC_LOG_MODULE, kTag, __VA_ARGS__); \
    } while (0)

// The debug-dump buffer of the frame, or nothing when the dump is off.
class DumpBuf {
public:
    explicit DumpBuf(const QOR_TSF_RESULT_INFO_STRUCT* out)
        : buf_(out->dump_en == 1 ? out->pDumpBuf : nullptr)
    {
    }
    bool on() const { return buf_ != nullptr; }
    void word(size_t off, int32_t v) const
    {
        if (buf_ != nullptr) std::memcpy(buf_ + off, &v, sizeof v);
    }
    // Copies up to one slot of the layout.
    void bytes(size_t off, const void* src, size_t n, size_t slot) const
    {
        if (buf_ != nullptr && src != nullptr) std::memcpy(buf_ + off, src, std::min(n, slot));
    }
    void clear(int32_t n) const
    {
        if (buf_ == nullptr) return;
        const size_t len = n <= 0 ? 0 : std::min(static_cast<size_t>(n), TSF_DUMP_BYTES);
        std::memset(buf_, 0, len);
        word(TSF_DUMP_MARK, 1);
    }

private:
    uint8_t* buf_;
};

// A copy of the frame's starting table, restored at the end of the frame.
class TableBackup {
public:
    void take(const uint32_t* src, size_t bytes)
    {
        if (bytes > sizeof small_) {
            large_.assign(src, src + bytes / 4);
        } else {
            std::memcpy(small_, src, bytes);
        }
        bytes_ = bytes;
        taken_ = true;
    }
    // Puts the copy back into the table it was taken of.
    void restore(uint32_t* dst) const
    {
        if (!taken_) return;
        std::memcpy(dst, bytes_ > sizeof small_ ? large_.data() : small_, bytes_);
    }

private:
    uint32_t small_[TSF_DUMP_TBL_SLOT / 4];
    std::vector<uint32_t> large_;
    size_t bytes_ = 0;
    bool taken_ = false;
};

// Restores the frame's starting table when the frame ends, also on an
// error return, so that no frame leaves the core's base or flash table
// changed by the in-place focus-position transfer.
class RestoreOnExit {
public:
    RestoreOnExit(const TableBackup& backup, uint32_t* table) : backup_(backup), table_(table) {}
    ~RestoreOnExit()
    {
        if (table_ != nullptr) backup_.restore(table_);
    }
    RestoreOnExit(const RestoreOnExit&) = delete;
    RestoreOnExit& operator=(const RestoreOnExit&) = delete;
    void cancel() { table_ = nullptr; }

private:
    const TableBackup& backup_;
    uint32_t* table_;
};

int64_t grid_points(int32_t gx, int32_t gy)
{
    return gx > 0 && gy > 0 ? int64_t{gx} * gy : 0;
}

// Gain words of the core's result on a gx x gy grid: four planes, at most
// the 32 * blk_^2 words its gain table holds.
int64_t core_gain_words(const TsfCore* core, int32_t gx, int32_t gy)
{
    return std::min(4 * grid_points(gx, gy), int64_t{32} * core->blk_ * core->blk_);
}

}  // namespace

uint32_t AppTsf::ParserTsfParaData(QOR_TSF_SET_PROC_INFO_STRUCT* pIn, TSF_CORE_PROC_INFO_STRUCT* pProc)
{
    AppTsf* app = this;
    if (pIn->pTsfData == nullptr) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[%s][Error] NULL TSF Data!\n", "ParserTsfParaData");
        return E_TSF_ERR;
    }
    pProc->pTsfData = pIn->pTsfData;
    TSF_DBG("[%s]TSF_DATA \n", "ParserTsfParaData");
    TSF_DBG("%08x, %08x, %08x, %08x \n", pIn->pTsfData[0], pIn->pTsfData[1], pIn->pTsfData[2], pIn->pTsfData[3]);
    if (pIn->pTuningPara == nullptr) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[%s][Error] NULL TSF para !\n", "ParserTsfParaData");
        return E_TSF_ERR;
    }
    TSF_DBG("TSF_CORE_TUNING_PARA size=%lux4 bytes\n", 68ul);
    tsf_tuning_from_raw(pIn->pTuningPara, &pProc->TuningPara);
    if (pIn->pHybrid == nullptr || pIn->pCombined == nullptr) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[%s][Error] NULL hybrid or combined block !\n", "ParserTsfParaData");
        return E_TSF_ERR;
    }
    // The core copies the blocks straight from the host's records.
    static_assert(TSF_HYBRID_BYTES == sizeof pProc->HybridPara);
    static_assert(TSF_COMBINED_OACS_BYTES == sizeof pProc->OacsPara && TSF_COMBINED_CS_BYTES == sizeof pProc->CsPara &&
                  TSF_COMBINED_IR_BYTES == sizeof pProc->IrPara);
    pProc->pHybridBlock = pIn->pHybrid;
    pProc->pCombinedBlocks = pIn->pCombined;
    return S_TSF_OK;
}

uint32_t AppTsf::Tsf_kernel(TSF_CORE_PROC_INFO_STRUCT& proc, QOR_TSF_RESULT_INFO_STRUCT* pOut, bool table_out)
{
    TsfCore* core = m_pTsfCore;
    // A dump enable without a buffer would have the core write through null.
    proc.pDumpBuf = pOut->pDumpBuf;
    proc.dump_en = pOut->pDumpBuf != nullptr ? pOut->dump_en : 0;
    proc.dump_bytes = proc.dump_en == 1 ? std::max(pOut->dump_bytes, 0) : 0;
    // The core has logged why it refused the frame.
    if (core->TsfCoreSetProcInfo(&proc) != 0) return E_TSF_ERR;
    if (proc.en_prior2 == 2) return S_TSF_OK;

    if (m_TsfState != QORTSF_STATE_INIT && m_TsfState != QORTSF_STATE_PROCESS && m_TsfState != QORTSF_STATE_TBL_READY &&
        m_TsfState != QORTSF_STATE_CORE_OPT) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[%s] Wrong state!\n", "Tsf_kernel");
        return E_TSF_WRONG_STATE;
    }

    int64_t gain_words = 0;
    if (m_TsfState != QORTSF_STATE_TBL_READY) {
        // A table generated and never taken leaves the core where steps
        // change nothing.
        if (core->TsfCoreGetState() == TSF_CORE_PROCESS_STATE_TBL_DONE) core->TsfCoreReset();
        for (int steps = 0;; ++steps) {
            if (steps == kMaxKernelSteps || core->TsfCoreProcess() != 0) {
                utilLOGE(LSC_LOG_MODULE, kTag, "[%s][Error] QORTSF_FEATURE_BATCH_FULL, Error para in core process !\n",
                         "Tsf_kernel");
                return E_TSF_ERR;
            }
            if (core->TsfCoreGetState() == TSF_CORE_PROCESS_STATE_READY) break;
            m_TsfState = QORTSF_STATE_PROCESS;
        }
        if (pOut->pOacs != nullptr) {
            uint8_t* oacs = pOut->pOacs;
            core->TsfCoreGetOACSInfo(reinterpret_cast<uint32_t*>(oacs + TSF_OACS_STAT_PLANES),
                                     reinterpret_cast<float*>(oacs + TSF_OACS_TR),
                                     reinterpret_cast<float*>(oacs + TSF_OACS_TB), oacs + TSF_OACS_STATE);
        }
        LSC_PARAM_T geometry;
        lsc_config_expand(&m_LscConfig, &geometry);
        if (core->TsfCoreGenTbl(&geometry) != 0) {
            utilLOGE(LSC_LOG_MODULE, kTag, "[%s][Error]QORTSF_FEATURE_BATC_FULL, Error para in CoreGenTbl !\n",
                     "Tsf_kernel");
            return E_TSF_ERR;
        }
        m_TsfState = QORTSF_STATE_TBL_READY;
        gain_words = core_gain_words(core, geometry.grid_x, geometry.grid_y);
    }

    TSF_CORE_RESULT_STRUCT res;
    std::memset(&res, 0, sizeof res);
    core->TsfCoreGetResult(&res);
    const bool copied =
        tsf_copy_shading_tbl(pOut->pTbl, res.pLscTbl, pOut->tbl_bytes, tsf_core_table_bytes(core), table_out);
    if (gain_words > 0 && pOut->pGainTbl != nullptr && res.pGainTbl != nullptr) {
        const size_t n = std::min(static_cast<size_t>(gain_words) * 4,
                                  pOut->gain_bytes > 0 ? static_cast<size_t>(pOut->gain_bytes) : size_t{0});
        std::memcpy(pOut->pGainTbl, res.pGainTbl, n);
        if (m_DebugEnable && n >= 12 * 4) {
            const auto* g = reinterpret_cast<const int32_t*>(pOut->pGainTbl);
            for (int i = 0; i < 12; i += 3)
                utilLOGD(LSC_LOG_MODULE, kTag, "[%s] copy_shading_gain_tbl: %d %d %d\n", "Tsf_kernel", g[i], g[i + 1],
                         g[i + 2]);
        }
    }
    std::memcpy(pOut->exif, res.pExif, sizeof pOut->exif);
    if (pOut->pCrrPrior2Tbl != nullptr && pOut->tbl_bytes > 0) {
        const size_t n = std::min(sizeof core->crr_prior_tbl_, static_cast<size_t>(pOut->tbl_bytes));
        std::memcpy(pOut->pCrrPrior2Tbl, res.pCrrPrior, n);
    }
    core->TsfCoreReset();
    m_TsfState = QORTSF_STATE_PROCESS;
    return copied ? S_TSF_OK : E_TSF_ERR;
}

namespace {

// Validation of the host records before anything is written. Returns
// false (with its error line) when the frame must not start.
bool frame_records_valid(AppTsf* app, const QOR_TSF_SET_PROC_INFO_STRUCT* pIn, const QOR_TSF_RESULT_INFO_STRUCT* pOut,
                         bool lock_path)
{
    TsfCore* core = app->m_pTsfCore;
    const size_t tbl_cap = tsf_core_table_bytes(core);
    if (pOut->tbl_bytes < 0 || static_cast<size_t>(pOut->tbl_bytes) > tbl_cap) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[%s][Error] table size(%d) outside 0..%d!\n", kFn, pOut->tbl_bytes,
                 static_cast<int>(tbl_cap));
        return false;
    }
    // Gains the frame writes: the kernel's copy on the configured grid, the
    // zoom/focus branch's on the core's, and four 17 x 17 planes on the
    // lock path and in the capture prior-2 pass.
    int64_t need = 16 * std::max(grid_points(app->m_LscConfig.grid_x, app->m_LscConfig.grid_y),
                                 grid_points(core->LscParam_.grid_x, core->LscParam_.grid_y));
    // The pass's algorithm test comes after the kernel, whose core step may
    // change the algorithm mode: any capture with the pass on may run it.
    const bool prior2 =
        pIn->mode == 1 && pIn->pTuningPara != nullptr && pIn->pTuningPara[TSF_R_OR_DS + kOrPrior2En] == 1;
    if (lock_path || prior2) need = std::max(need, static_cast<int64_t>(kGain17Bytes));
    if (pOut->pGainTbl == nullptr) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[%s][Error] NULL gain table!\n", kFn);
        return false;
    }
    if (pOut->gain_bytes < need) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[%s][Error] gain table size(%d) is below %lld!\n", kFn, pOut->gain_bytes,
                 static_cast<long long>(need));
        return false;
    }
    return true;
}

// Copies `n` gain bytes from the pass-1 or pass-2 gains into a destination
// that holds `cap` bytes.
void copy_gains(void* dst, const void* src, int32_t n, size_t cap)
{
    if (dst == nullptr || src == nullptr || n <= 0) return;
    std::memmove(dst, src, std::min(static_cast<size_t>(n), cap));
}

// Copies the output table (`n` bytes) to the CRR prior-2 destination.
void copy_table(uint32_t* dst, const uint32_t* src, int32_t n)
{
    if (dst == nullptr || src == nullptr || dst == src || n <= 0) return;
    std::memcpy(dst, src, static_cast<size_t>(n));
}

}  // namespace

uint32_t tsf_batch_full(AppTsf* app, QOR_TSF_SET_PROC_INFO_STRUCT* pIn, QOR_TSF_RESULT_INFO_STRUCT* pOut)
{
    if (pIn == nullptr || pOut == nullptr) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[%s][Error] NULL input or output record!\n", kFn);
        return E_TSF_ERR;
    }
    // Before TsfInit the core has no environment; the kernel would refuse.
    if (app->m_TsfState == QORTSF_STATE_IDLE) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[%s] Wrong state!\n", kFn);
        return E_TSF_ERR;
    }
    TsfCore* core = app->m_pTsfCore;
    const int32_t mode = pIn->mode;
    bool awb_lock = false;
    for (int i = 0; i < TSF_AWB_LOCK_WORDS; ++i) awb_lock = awb_lock || pIn->awb_lock[i] > 0;
    const bool lock_path = awb_lock && pIn->isFlash == 0 && (mode == 0 || mode == 2);
    if (!frame_records_valid(app, pIn, pOut, lock_path)) return E_TSF_ERR;

    // 1. Dump start.
    const DumpBuf dump(pOut);
    dump.clear(pOut->dump_bytes);

    // 2. Required input.
    if (pIn->ShadingTbl == nullptr) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[%s][QORTSF_FEATURE_SET_PROC_INFO] NULL ShadingTbl !\n", kFn);
        return E_TSF_ERR;
    }
    if (pIn->pStat == nullptr) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[%s][QORTSF_FEATURE_SET_PROC_INFO] NULL statistics !\n", kFn);
        return E_TSF_ERR;
    }
    // The frame's tuning and blocks; the core reads through them.
    TSF_CORE_PROC_INFO_STRUCT proc{TSF_CORE_PROC_INFO_STRUCT::BlocksFilledByCaller{}};
    if (app->ParserTsfParaData(pIn, &proc) != S_TSF_OK) return E_TSF_ERR;

    // 3. Shading strength.
    if (static_cast<uint32_t>(pIn->LscRa) > 32u) {
        TSF_DBG("[Waning] LscRa(%d) must be 0~32, force to 32.\n", pIn->LscRa);
        pIn->LscRa = 32;
    }

    // 4. AWB lock and the dump header.
    if (dump.on()) {
        dump.word(TSF_DUMP_LV, pIn->LV);
        dump.word(TSF_DUMP_LSCRA, pIn->LscRa);
        dump.word(TSF_DUMP_ISO, pIn->ISO);
        dump.word(TSF_DUMP_Y, pIn->Y);
        dump.word(TSF_DUMP_MODE, mode);
        dump.word(TSF_DUMP_AWB_LOCK, awb_lock ? 1 : 0);
        dump.word(TSF_DUMP_FLASH, pIn->isFlash);
        dump.word(TSF_DUMP_GU_ALIGN_EN, pIn->GuAlignEn);
        dump.word(TSF_DUMP_HOST_WORD, pIn->dump_word);
        const int32_t dac[7] = {pIn->dac_macro, pIn->dac_inf, pIn->zoom_max, pIn->zoom_min,
                                pIn->dac_now,   pIn->zoom_pos, pIn->dac_prev};
        for (int i = 0; i < 7; ++i) dump.word(TSF_DUMP_DAC + 4 * static_cast<size_t>(i), dac[i]);
    }

    // 5. Lock path: the previous table passes through.
    if (lock_path) {
        utilLOGD(LSC_LOG_MODULE, kTag,
                 "[Waning][QORTSF_FEATURE_BATCH_FULL] mode %d, AWB lock, retrun previous shading table.\n", mode);
        tsf_copy_shading_tbl(pOut->pTbl, pIn->ShadingTbl, pOut->tbl_bytes, static_cast<size_t>(pOut->tbl_bytes));
        LSC_COEF2GAIN c2g{pIn->ShadingTbl, reinterpret_cast<int32_t*>(pOut->pGainTbl)};
        core->TsfCoreCoef2Gain(&c2g);
    } else if (mode == 2) {
        utilLOGD(LSC_LOG_MODULE, kTag, "[QORTSF_FEATURE_BATCH_FULL] mode %d, switch mode temporal smooth init.\n",
                 mode);
        core->TsfCoreSetTemporalInit(pIn->ShadingTbl);
    }

    // 6, 7. The table the frame starts from: the base table, or the flash
    // table of a flash capture. The backup is of that table, so that the
    // restore puts back what was there; it is taken where the focus-position
    // transfer is about to write the table in place (step 13), the one step
    // that changes it and restores it afterwards.
    core->TsfCoreGetBaseTbl(&proc);
    if (app->m_DebugEnable && proc.ShadingTbl != nullptr) tsf_log_first_row(kTag, "[TSF feature]", proc.ShadingTbl);
    if (pIn->isFlash == 1 && mode == 1) {
        TSF_DBG("[Waning][QORTSF_FEATURE_BATCH_FULL] isFlash(%d), caputre mode, use flash shading table.\n",
                pIn->isFlash);
        core->TsfCoreGetFlashTbl(&proc);
    }
    // Without a starting table the core has nothing to work from.
    if (proc.ShadingTbl == nullptr) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[%s][Error] ShadingTbl is incorrect!\n", "copy_shading_tbl");
        return E_TSF_ERR;
    }
    const size_t tbl_real = tsf_core_table_bytes(core);
    TableBackup backup;
    RestoreOnExit restore(backup, proc.ShadingTbl);

    // 8. Temporal smoothing only outside capture.
    const int32_t smooth = mode != 1 ? 1 : 0;
    if (smooth)
        TSF_DBG("[Waning][QORTSF_FEATURE_BATCH_FULL] preview mode, enable temporal smooth.\n");
    else
        TSF_DBG("[Waning][QORTSF_FEATURE_BATCH_FULL] capture mode, disable temporal smooth.\n");
    dump.word(TSF_DUMP_SMOOTH, smooth);
    dump.bytes(TSF_DUMP_BASE_TBL, proc.ShadingTbl, tbl_real, TSF_DUMP_TBL_SLOT);

    // 9. The frame record.
    // Every word is written by the scaling in step 10 (cleared where it fails).
    uint32_t stat_img[3 * TSF_TSFSO_N];
    proc.pStatHost = pIn->pStat;
    proc.TSFSO = stat_img;
    proc.pStatHost2 = pIn->pStat2;
    proc.LscRa = pIn->LscRa;
    proc.reserved0 = pIn->GuAlignEn;
    proc.zoom_pos = pIn->zoom_pos;
    proc.dac_now = pIn->dac_now;
    proc.dac_prev = pIn->dac_prev;
    proc.smooth_en = smooth;
    proc.TuningPara.TS_TS = smooth;
    proc.curMode = mode;
    proc.LV = pIn->LV;
    std::memcpy(proc.awb_gain, pIn->awb_gain, sizeof proc.awb_gain);
    proc.orientation = pIn->orientation;
    // The record holds 15 rectangles.
    proc.face_num = std::clamp(pIn->face_num, 0, TSF_FACE_MAX);
    for (int i = 0; i < TSF_FACE_MAX; ++i)
        proc.face[i] = TSF_FACE_RECT{pIn->face[i][0], pIn->face[i][1], pIn->face[i][2], pIn->face[i][3]};
    proc.tripod = pIn->tripod;
    proc.eis_margin = pIn->eis_margin;
    proc.en_prior2 = 0;
    for (int i = 0; i < TSF_CSENSOR_VALUES; ++i) proc.CSENSOR_Value[i] = pIn->CSENSOR_Value[kCsensorOrder[i]];
    proc.dump_ptr0 = pIn->dump_ptr0;
    proc.dump_word0 = pIn->dump_word0;
    proc.dump_ptr1 = pIn->dump_ptr1;
    proc.dump_word1 = pIn->dump_word1;
    {
        const float* c = pIn->CSENSOR_Value;
        TSF_DBG("[TsfFeatureCtrl] CSENSOR_Value[6~13]:%f, %f, %f, %f, %f, %f, %f, %f\n", c[6], c[7], c[8], c[9], c[10],
                c[11], c[12], c[13]);
    }

    // 10. Statistics image, TSFS brightness, statistics into the core.
    if (core->TsfCoreScaleImg(&proc) != 0) std::fill(std::begin(stat_img), std::end(stat_img), 0u);
    // The brightness gain reads a 40 x 30 grid: another host grid through its scaled image.
    const bool stat_grid = core->EnvInfo_.ImgWidth == TSF_TSFSO_W && core->EnvInfo_.ImgHeight == TSF_TSFSO_H;
    TSFS_CORE_PARA bright{stat_grid ? pIn->pStat : stat_img, pIn->ISO, pIn->LV, pIn->Y};
    core->TsfsBrightCore(&bright, &pOut->GainForTSFSO);
    TSF_DBG("[TsfsBrightCore] ISO:%d LV:%d Y:%d GainForTSFSO:%d\n", pIn->ISO, pIn->LV, pIn->Y, pOut->GainForTSFSO);
    core->TsfCoreSetImg(stat_img);

    // 11. Zoom/focus shading.
    zlsc_dat zdat;
    zlsc_para zpara;
    std::memset(&zdat, 0, sizeof zdat);
    std::memset(&zpara, 0, sizeof zpara);
    core->TsfCoreGetZLSCInfo(&zdat, &zpara);
    zpara.FDAC_MAX = pIn->dac_macro;
    zpara.FDAC_MIN = pIn->dac_inf;
    zpara.FDAC_POS = pIn->dac_now;
    zpara.ZDAC_MAX = pIn->zoom_max;
    zpara.ZDAC_MIN = pIn->zoom_min;
    zpara.ZDAC_POS = pIn->zoom_pos;
    if (zpara.mode > 0) {
        if (zpara.mode == 3) {
            core->TsfCoreZLSC_Core(&zdat, &zpara, reinterpret_cast<int*>(pOut->pTbl));
            TSF_CORE_P1CNS_PARA p1;
            std::memset(&p1, 0, sizeof p1);
            core->TsfCoreGetP1CNSInfo(&p1);
            p1.tsfso = pIn->pStat;
            p1.shading_tbl = pIn->ShadingTbl;
            p1.coef_tbl_in = pOut->pTbl;
            p1.coef_tbl_out = pOut->pTbl;
            if (p1.para_extend[0] == 1) core->TsfCoreP1CNS(&p1);
        } else if (zpara.mode == 2) {
            core->TsfCoreZLSC_Core(&zdat, &zpara, reinterpret_cast<int*>(proc.ShadingTbl));
            TSF_CORE_TBL_STRUCT conv{&zpara.lsc_param, proc.ShadingTbl};
            core->TsfCoreBackwardConversion(&conv);
            core->TsfCoreForwardConversion(&conv);
            (void)app->Tsf_kernel(proc, pOut);
        } else if (zpara.mode == 1) {
            core->TsfCoreZLSC_Core(&zdat, &zpara, reinterpret_cast<int*>(pOut->pTbl));
        }
        TSF_CORE_RESULT_STRUCT res;
        std::memset(&res, 0, sizeof res);
        core->TsfCoreGetResult(&res);
        const int64_t words = core_gain_words(core, core->LscParam_.grid_x, core->LscParam_.grid_y);
        if (res.pGainTbl != nullptr && words > 0)
            std::memcpy(pOut->pGainTbl, res.pGainTbl, static_cast<size_t>(words) * 4);
        // Mode 2 leaves its zoom/focus table in the base table.
        restore.cancel();
        return S_TSF_OK;
    }

    // 12. Golden-unit alignment.
    dump.bytes(TSF_DUMP_STAT_IMG, stat_img, sizeof stat_img, sizeof stat_img);
    LSC_GU_ALIGN_RAW gu;
    LSC_GU_ALIGN_RAW_OUT gu_out;
    std::memset(&gu, 0, sizeof gu);
    std::memset(&gu_out, 0, sizeof gu_out);
    core->TsfCoreGetGUalignInfo(&gu, &gu_out);
    gu.p_tsfso = stat_img;
    gu.gain_trans_en = pIn->GuAlignEn;
    gu_out.p_tsfso = stat_img;
    if (pIn->GuAlignEn == 1 && core->TsfCoreGUAlignGain(&gu, &gu_out) != 0) {
        utilLOGE(LSC_LOG_MODULE, kTag,
                 "[%s][Error] QORTSF_FEATURE_GU_ALIGN_RAW, Error para in core golden-unit align gain transform "
                 "process !\n",
                 kFn);
        return E_TSF_ERR;
    }
    dump.bytes(TSF_DUMP_GU_TBL, gu.gu_coef_table, tbl_real, TSF_DUMP_TBL_SLOT);
    if (core->TsfCoreCompRaw(&gu, &gu_out) != 0) {
        utilLOGE(LSC_LOG_MODULE, kTag,
                 "[%s][Error] QORTSF_FEATURE_GU_ALIGN_RAW, Error para in core golden-unit align raw process !\n", kFn);
        return E_TSF_ERR;
    }
    if (lock_path) return S_TSF_OK;
    if (dump.on()) {
        const LSC_PARAM_T& g = core->LscParam_;
        const int32_t geo[8] = {g.ShadingBlk_Width,     g.ShadingBlk_Height,    g.ShadingBlk_FirstWidth,
                                g.ShadingBlk_FirstHeight, g.ShadingBlk_LastWidth, g.ShadingBlk_LastHeight,
                                g.grid_x,                g.grid_y};
        for (int i = 0; i < 8; ++i) dump.word(TSF_DUMP_GEOMETRY + 4 * static_cast<size_t>(i), geo[i]);
    }

    // 13. Focus-position (DAC) transfer of the starting table, in place.
    if (app->m_DebugEnable) tsf_log_first_row(kTag, "[TSF feature before by DAC]", proc.ShadingTbl);
    LSC_PARAM_DAC_INFO dac;
    LSC_BYDAC_INFO_STRUCTURE bydac;
    std::memset(&dac, 0, sizeof dac);
    std::memset(&bydac, 0, sizeof bydac);
    core->TsfCoreGetByDACInfo(&dac, &bydac);
    bydac.p_tbl_in = proc.ShadingTbl;
    bydac.p_tbl_out = proc.ShadingTbl;
    if (dac.enable == 1) {
        dac.dac_now = proc.dac_now;
        dac.dac_prev = proc.dac_prev;
        dac.dac_macro = pIn->dac_macro;
        dac.dac_inf = pIn->dac_inf;
        if (dac.dac_interval < 16 || dac.dac_interval > 512)
            TSF_DBG("[Waning]DAC interval(%d) of calibration data should be 16~512, please check if the condition is "
                    "correct.\n",
                    dac.dac_interval);
        TSF_DBG("[%s][%d] ByDac Enable = %d, dac_prev = %d, dac_now = %d, dac_inf = %d, dac_macro=%d\n", kFn, mode,
                dac.enable, dac.dac_prev, dac.dac_now, dac.dac_inf, dac.dac_macro);
        backup.take(proc.ShadingTbl, tbl_real);
        core->TsfCoreTblTranByDac(&dac, &bydac);
        TSF_DBG("[%s]dac_prev update to = %d\n", kFn, dac.dac_prev);
        pIn->dac_prev = dac.dac_prev;
    }
    if (app->m_DebugEnable) tsf_log_first_row(kTag, "[TSF feature after by DAC]", proc.ShadingTbl);
    TSF_DBG("[%s] DebugDumpBuf address=%lld\n", kFn, static_cast<long long>(reinterpret_cast<intptr_t>(pOut->pDumpBuf)));

    // 14. The kernel.
    proc.en_prior2 = 0;
    if (app->Tsf_kernel(proc, pOut) != S_TSF_OK) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[%s][Error] QORTSF_FEATURE_TSF_KERNEL, Error para in Tsf_kernel process !\n",
                 kFn);
        return E_TSF_ERR;
    }
    // The host's table holds tbl_bytes (at most the core's, checked above).
    const size_t out_tbl_bytes = static_cast<size_t>(pOut->tbl_bytes);
    dump.bytes(TSF_DUMP_KERNEL_TBL, pOut->pTbl, out_tbl_bytes, TSF_DUMP_TBL_SLOT);

    // 15. EXIF additions and the prior-2 switches.
    const int32_t* or_ds = proc.TuningPara.OR_DS;
    pOut->exif[61] = static_cast<uint32_t>(pIn->exif_word_61);
    pOut->exif[66] = static_cast<uint32_t>(pIn->exif_word_66);
    pOut->exif[49] = static_cast<uint32_t>(or_ds[kOrPrior2Mean]);
    pOut->exif[50] = static_cast<uint32_t>(or_ds[kOrBlackWeight]);
    const int32_t prior2_en = or_ds[kOrPrior2En];
    const int32_t prior2_keep = or_ds[kOrPrior2Keep];
    const int32_t black_merge_en = or_ds[kOrBlackMergeEn];
    const int32_t tbl_bytes = pOut->tbl_bytes;
    const int32_t gain_bytes = pOut->gain_bytes;
    const size_t scratch_bytes = static_cast<size_t>(tbl_bytes) + static_cast<size_t>(gain_bytes);
    const TsfScratch crr(app->CRR_arr, &app->CRR_arr_on_heap, scratch_bytes, "CRR_arr");
    if (!crr.ok()) return E_TSF_ERR;
    // The gain-to-coefficient update copies its gains into the core's
    // source gain table, which holds 128 * blk_^2 bytes.
    const int32_t update_bytes =
        static_cast<int32_t>(std::min<int64_t>(gain_bytes, int64_t{128} * core->blk_ * core->blk_));
    auto* pass1 = reinterpret_cast<int32_t*>(pOut->pGainTbl);

    // 16. Capture prior-2 pass.
    if (mode == 1 && prior2_en == 1 && core->TsfCoreGetAlgoMode() != TSF_OACS) {
        const TsfScratch p2(app->PRIOR2_buff, &app->PRIOR2_buff_on_heap, scratch_bytes, "PRIOR2_buff");
        if (!p2.ok()) return E_TSF_ERR;
        QOR_TSF_RESULT_INFO_STRUCT r2 = *pOut;
        r2.pDumpBuf = nullptr;
        r2.dump_en = 0;
        r2.pGainTbl = p2.data();
        r2.pTbl = p2.data() + static_cast<size_t>(gain_bytes) / 4;
        auto* pass2 = reinterpret_cast<int32_t*>(r2.pGainTbl);

        proc.en_prior2 = 1;
        // The first kernel copied stat_img into the core, and nothing has
        // written it since: the core keeps that copy.
        proc.TSFSO_held = 1;
        TSF_DBG("[%s]TsfProcInfo en_prior2=%d CR_MEAN=%d\n", kFn, proc.en_prior2, proc.TuningPara.CR_MEAN[0]);
        // The pass's gains are merged below; its coefficient table is not read.
        if (app->Tsf_kernel(proc, &r2, false) != S_TSF_OK) {
            utilLOGE(LSC_LOG_MODULE, kTag,
                     "[%s][Error] QORTSF_FEATURE_TSF_KERNEL, Error para in Tsf_kernel process 2!\n", kFn);
            return E_TSF_ERR;
        }
        TSF_DBG("[%s]TsfProcInfo en_prior2=%d CR_MEAN=%d\n", kFn, proc.en_prior2, proc.TuningPara.CR_MEAN[0]);

        LSC_ALIGN_MEAN align{nullptr, pOut->pGainTbl, nullptr, r2.pGainTbl};
        core->TsfCoreAlignMean(&align);

        LSC_PARAM_BLACK black;
        std::memset(&black, 0, sizeof black);
        core->TsfCoreBlackClothInfo(&black);
        black.prior1_tbl = pass1;
        black.prior2_tbl = pass2;
        black.tbl_bytes = gain_bytes;
        black.prior_scale_mode = mode;
        std::memcpy(black.awb_gain, pIn->awb_gain, sizeof black.awb_gain);
        black.orientation = pIn->orientation;
        const int64_t map_n = std::min(grid_points(black.tsfso_width, black.tsfso_height), int64_t{TSF_TSFSO_N});
        for (int64_t i = 0; i < map_n; ++i) black.valid_map[i] = 128;
        TSF_DBG("[%s]merge table en=%d, init weight=%d\n", kFn, black.enable, black.weight);
        TSF_DBG("[%s]AWB gain R=%d, G=%d, B=%d, orient=%d\n", kFn, black.awb_gain[0], black.awb_gain[1],
                black.awb_gain[2], black.orientation);
        if (black.Enable_face_entropy == 1 && black.central_face_detection == 0) {
            black.weight = 0;
        } else if (black.enable == 1 && core->TsfCoreBlackClothJudge(&black) != 0) {
            utilLOGE(LSC_LOG_MODULE, kTag, "[%s][Error] QORTSF_FEATURE_Black_Cloth_Judge, Error para in process !\n",
                     kFn);
            return E_TSF_ERR;
        }
        pOut->exif[51] = static_cast<uint32_t>(black.weight);
        for (int e = 0; e < 2; ++e) {
            const uint64_t v = static_cast<uint64_t>(e == 0 ? black.smoothness_prior1 : black.smoothness_prior2);
            pOut->exif[52 + 2 * e] = static_cast<uint32_t>(v >> 32);
            pOut->exif[53 + 2 * e] = static_cast<uint32_t>(v);
        }
        pOut->exif[56] = static_cast<uint32_t>(black.central_face_detection);
        pOut->exif[57] = static_cast<uint32_t>(black.orientation);
        TSF_DBG("[%s]merge table en=%d, final weight=%d\n", kFn, black.enable, black.weight);

        copy_gains(crr.data(), prior2_keep == 1 && black.weight == 0 ? pass1 : pass2, gain_bytes, crr.size());
        if (pOut->pCrrPrior2Tbl != nullptr) {
            LSC_UPDATE_GAIN_AND_GAIN2COEF up{pOut->pCrrPrior2Tbl, reinterpret_cast<int32_t*>(crr.data()), tbl_bytes,
                                             update_bytes};
            core->TsfCoreUpdateAndGain2Coef(&up);
        }
        if (black_merge_en == 1) {
            if (core->TsfCoreBlackClothMerge(&black) != 0) {
                utilLOGE(LSC_LOG_MODULE, kTag,
                         "[%s][Error] QORTSF_FEATURE_Black_Cloth_Merge, Error para in process !\n", kFn);
                return E_TSF_ERR;
            }
        } else {
            copy_gains(pass2, pass1, gain_bytes, static_cast<size_t>(gain_bytes));
        }
        LSC_UPDATE_GAIN_AND_GAIN2COEF up{pOut->pTbl, pass2, tbl_bytes, update_bytes};
        core->TsfCoreUpdateAndGain2Coef(&up);
        TSF_DBG("[%s]TsfProcInfo en_prior2=%d CR_MEAN=%d\n", kFn, proc.en_prior2, proc.TuningPara.CR_MEAN[0]);
    } else {
        copy_table(pOut->pCrrPrior2Tbl, pOut->pTbl, tbl_bytes);
    }

    // 17. OIS.
    lsc_ois ois;
    std::memset(&ois, 0, sizeof ois);
    for (uint32_t& g : ois.gain) g = 8192;
    core->TsfCoreGetOISInfo(&ois, pIn->ois_x, pIn->ois_y, pIn->ois_count, pOut->pTbl);
    core->TsfCoreGetOISAlignGain(&ois, reinterpret_cast<int*>(pIn->pCombined + TSF_COMBINED_OIS_CALI));
    if (ois.enable > 0) {
        TSF_DBG("[%s] OIS_Enable=%d, %d\n", kFn, ois.enable, pIn->ois_count);
        if (pIn->ois_x != nullptr && pIn->ois_y != nullptr && pIn->ois_count > 0) {
            TSF_DBG("[%s] OIS_EXIF=%d\n", kFn, pIn->ois_count);
            const int32_t x0 = lsc_sat_i32(pIn->ois_x[0]);
            const int32_t y0 = lsc_sat_i32(pIn->ois_y[0]);
            pOut->exif[35] = static_cast<uint32_t>(x0);
            pOut->exif[36] = static_cast<uint32_t>(y0);
            if (pIn->ois_count > 1 && ois.enable == 2) {
                pOut->exif[37] = static_cast<uint32_t>(lsc_sat_i32(pIn->ois_x[1]));
                pOut->exif[38] = static_cast<uint32_t>(lsc_sat_i32(pIn->ois_y[1]));
            }
            dump.word(TSF_DUMP_OIS, x0);
            dump.word(TSF_DUMP_OIS + 4, y0);
        }
    }

    // 18. Golden merge.
    LSC_GU_ALIGN_MERGE_GAIN m1;
    LSC_GU_ALIGN_MERGE_GAIN m2;
    std::memset(&m1, 0, sizeof m1);
    std::memset(&m2, 0, sizeof m2);
    core->TsfCoreGetGUmergeInfo(&m1);
    core->TsfCoreGetGUmergeInfo(&m2);
    const size_t merge_bytes =
        16 * static_cast<size_t>(std::min(grid_points(m1.tsfso_width, m1.tsfso_height), int64_t{TSF_TSFSO_N}));
    if (m1.enable == 1) {
        // The merge refits a whole table into the host's: a shorter one cannot hold it.
        if (out_tbl_bytes < tsf_core_table_bytes(core)) {
            utilLOGE(LSC_LOG_MODULE, kTag, "[%s][Error] table size(%d) below the golden-unit merge's %d bytes!\n", kFn,
                     pOut->tbl_bytes, static_cast<int>(tsf_core_table_bytes(core)));
            return E_TSF_ERR;
        }
        if (core->TsfCoreGUMergeGain(&m1, pOut->pTbl, ois.gain) != 0) {
            utilLOGE(LSC_LOG_MODULE, kTag,
                     "[%s][Error] QORTSF_FEATURE_GU_MERGE_GAIN, Error para in core golden-unit merge gain process !\n",
                     kFn);
            return E_TSF_ERR;
        }
        dump.bytes(TSF_DUMP_MERGED_TBL, pOut->pTbl, out_tbl_bytes, TSF_DUMP_TBL_SLOT);
        if (pOut->pOacs != nullptr && m1.p_align_ratio != nullptr)
            std::memcpy(pOut->pOacs + TSF_OACS_MERGE_GAIN, m1.p_align_ratio, merge_bytes);
        if (mode == 1 && prior2_en == 1) {
            std::puts("====== ====== [PL-6] CNS CRR prior 2 coef GU Merge (Golden back to unit) ====== ====== ====== "
                      "======");
            copy_gains(m2.p_tbl_src, crr.data(), update_bytes, static_cast<size_t>(update_bytes));
            if (m2.enable == 1 && pOut->pCrrPrior2Tbl != nullptr &&
                core->TsfCoreGUMergeGain(&m2, pOut->pCrrPrior2Tbl, ois.gain) != 0) {
                utilLOGE(LSC_LOG_MODULE, kTag,
                         "[%s][Error] QORTSF_FEATURE_GU_MERGE_GAIN, Error para in core golden-unit merge gain process "
                         "at CRR P2 TBL !\n",
                         kFn);
                return E_TSF_ERR;
            }
            std::puts("====== ====== End ====== ====== ====== ======");
        } else {
            copy_table(pOut->pCrrPrior2Tbl, pOut->pTbl, tbl_bytes);
        }
    } else if (pOut->pOacs != nullptr) {
        std::memset(pOut->pOacs + TSF_OACS_MERGE_GAIN, 0, merge_bytes);
    }

    // 19. The starting table is restored on the way out.
    return S_TSF_OK;
}
