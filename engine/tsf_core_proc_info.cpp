// Per-frame input and result of the core: the frame record's defaults, the
// copy of a frame into the core (faces, EIS average, TSF-data change check,
// threshold update, debug dump, EXIF words), the statistics image copy and
// the result pointers.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/TsfCore.h"
#include "lsc_common.h"
#include "platform/util_log.h"
#include "lsc_table_eval.h"

namespace {

// Hybrid block words 560..588: UV type, then the UV and P/Q white-point
// surfaces.
constexpr int32_t kHybridDefault[29] = {
    0,        905720,   -10661136, 15785396, 29368163, 10323587, -21042212, -198785,  -428184,  -423504,
    359296,   -6538269, 3220994,   17307239, 19480556, 18589289, 5600162,   10646393, 5185458,  -3521005,
    -2804953, -6043334, -17825,    -3420759, -2690172, 195953,   635044,    142213,   702546,
};

// Colour-sensor block: spectrum scales (words 1..8) and wavelengths
// (words 33..44).
constexpr int32_t kCsScale[8] = {778009, 299418, 219100, 187055, 517075, 122317, 91926, 156663};
constexpr int32_t kCsWavelength[12] = {400, 424, 473, 514, 547, 635, 685, 745, 595, 555, 450, 850};

constexpr float kCsValue[16] = {1000.0f, 4000.0f, 512.0f, 2.2f, 6.0f,  10.2f, 20.6f, 12.8f,
                                43.0f,   25.8f,   5.8f,   27.9f, 12.8f, 8.1f,  5.8f,  27.9f};

void set_scalar_defaults(TSF_CORE_PROC_INFO_STRUCT& r)
{
    r.awb_gain[0] = r.awb_gain[1] = r.awb_gain[2] = 512;
    std::memcpy(r.CSENSOR_Value, kCsValue, sizeof kCsValue);
}

}  // namespace

void tsf_proc_info_clear(TSF_CORE_PROC_INFO_STRUCT* p)
{
    std::memset(static_cast<void*>(p), 0, sizeof *p);
}

TSF_CORE_PROC_INFO_STRUCT::TSF_CORE_PROC_INFO_STRUCT()
{
    tsf_proc_info_clear(this);
    std::memcpy(&HybridPara[LSC_HYBRID_UV_TYPE], kHybridDefault, sizeof kHybridDefault);
    std::memcpy(&CsPara[1], kCsScale, sizeof kCsScale);
    for (int i = 9; i <= 13; ++i) CsPara[i] = 4096;
    std::memcpy(&CsPara[33], kCsWavelength, sizeof kCsWavelength);
    CsPara[45] = 595;
    set_scalar_defaults(*this);
}

TSF_CORE_PROC_INFO_STRUCT::TSF_CORE_PROC_INFO_STRUCT(BlocksFilledByCaller)
{
    // The four blocks are one run of int32 words between TuningPara and dump_en.
    constexpr size_t blocks = offsetof(TSF_CORE_PROC_INFO_STRUCT, HybridPara);
    constexpr size_t blocks_end = offsetof(TSF_CORE_PROC_INFO_STRUCT, dump_en);
    static_assert(offsetof(TSF_CORE_PROC_INFO_STRUCT, OacsPara) + sizeof OacsPara == blocks_end);
    static_assert(blocks_end - blocks == sizeof HybridPara + sizeof IrPara + sizeof CsPara + sizeof OacsPara);
    auto* const b = reinterpret_cast<unsigned char*>(this);
    std::memset(b, 0, blocks);
    std::memset(b + blocks_end, 0, sizeof *this - blocks_end);
    set_scalar_defaults(*this);
}

namespace {

constexpr const char* kTag = "tsf_core";

// Byte offsets of the core's fields in the frame's debug-dump buffer.
constexpr size_t kDumpMaNum = 0x020;
constexpr size_t kDumpHaveOtp = 0x028;
constexpr size_t kDumpThresholds = 0x030;
constexpr size_t kDumpArrays = 0x040;
constexpr size_t kDumpParaExtend = 0x1a0;
constexpr size_t kDumpFaceInfo = 0x1e0;
constexpr size_t kDumpFaceWindow = 0x1e4;
constexpr size_t kDumpFaces = 0x1ec;
constexpr size_t kDumpEis = 0x2fc;

// EXIF words of the frame.
constexpr int kExifAwbGain = 45;
constexpr int kExifEis = 51;
constexpr int kExifThresholds = 67;
constexpr int kExifMeanIss = 74;
constexpr int kExifBounds = 122;
constexpr int kExifSmooth = 170;
constexpr int kExifFaceNum = 172;
constexpr int kExifHybrid = 179;     // hybrid words 560..604
constexpr int kExifIr = 224;         // IR words 0..28
constexpr int kExifCs = 253;         // colour-sensor words 0..64
constexpr int kExifCsValues = 318;

// Colour-sensor values of EXIF words 319..331, in word order.
constexpr int kExifCsChannels[13] = {13, 12, 11, 15, 14, 3, 4, 5, 6, 7, 8, 9, 10};

// OACS block runs of EXIF words 346..514: {first OACS word, count}.
struct WordRun {
    int first;
    int count;
};
constexpr WordRun kExifOacsRuns[] = {{0, 17}, {41, 25}, {99, 70}, {66, 29}, {17, 24}, {95, 4}};
constexpr int kExifOacs = 346;

inline void put_word(uint8_t* buf, size_t offset, int32_t v)
{
    std::memcpy(buf + offset, &v, sizeof v);
}

// Frame count of the running averages: the temporal window clamped to the
// history rings, like every other use of it, so a divisor n + 1 is never 0.
inline int32_t smoothing_frames(int32_t ma_num)
{
    return std::clamp(ma_num, int32_t{0}, int32_t{TSF_HIST_SLOTS});
}

// (old * n + frame) / (n + 1) in 32-bit wrap-around, truncating signed
// division; a quotient of 2^31 wraps as well.
inline int32_t running_average(int32_t old_value, int32_t frame_value, int32_t n)
{
    return lsc::div32(lsc::add32(lsc::mul32(old_value, n), frame_value), lsc::add32(n, 1));
}

// Scales one face coordinate from sensor pixels to statistics cells in
// single precision; the product is a wrapping 32-bit integer.
inline int32_t scale_face(int32_t v, int32_t cells, int32_t sensor, bool up)
{
    const float prod = static_cast<float>(lsc::mul32(v, cells));
    const float q = prod / static_cast<float>(sensor);
    return lsc_sat_i32(up ? std::ceil(q) : std::floor(q));
}

// The eight threshold arrays that the frame input averages and reports.
inline bool has_threshold_arrays(const TSF_CORE_TUNING_PARA& t)
{
    return t.CR_MEAN != nullptr && t.CR_ISS != nullptr && t.CB_MEAN != nullptr && t.CB_ISS != nullptr &&
           t.CR_UB != nullptr && t.CR_LB != nullptr && t.CB_UB != nullptr && t.CB_LB != nullptr;
}

// Whether the threshold update reads the frame's tuning: the prior-2
// branches at capture, or the running average for a smooth enable of 0
// or 1. The first branch also reads the frame's OR_DS.
inline bool reads_frame_tuning(const TSF_CORE_PROC_INFO_STRUCT& pi)
{
    return (pi.curMode == 1 && (pi.en_prior2 == 1 || pi.en_prior2 == 2)) || static_cast<uint32_t>(pi.smooth_en) <= 1;
}

}  // namespace

int TsfCore::TsfCoreSetProcInfo(TSF_CORE_PROC_INFO_STRUCT* pi)
{
    const bool dbg = TSF_CORE_DBG_SWITCH[2] != 0;
    if (pi == nullptr || pi->ShadingTbl == nullptr) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[%s][Error] NULL frame record or ShadingTbl !\n", "TsfCoreSetProcInfo");
        return 1;
    }
    // The thresholds live in the tuning buffers of the set-up and of the
    // frame; a record without them is refused before anything changes.
    const bool frame_or_ds_read = pi->curMode == 1 && pi->en_prior2 == 1;
    if (!has_threshold_arrays(TuningPara_) ||
        (reads_frame_tuning(*pi) && (!has_threshold_arrays(pi->TuningPara) ||
                                     (frame_or_ds_read && pi->TuningPara.OR_DS == nullptr)))) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[%s][Error] NULL TSF para (core %p, frame %p) !\n", "TsfCoreSetProcInfo",
                 static_cast<void*>(TuningPara_.CR_MEAN), static_cast<void*>(pi->TuningPara.CR_MEAN));
        return 1;
    }

    // 1. The frame's fields; the EIS margin above 100 only.
    TSF_CORE_PROC_INFO_STRUCT& p = ProcInfo_;
    p.ShadingTbl = pi->ShadingTbl;
    p.pStatHost = pi->pStatHost;
    p.pStatHost2 = pi->pStatHost2;
    p.LscRa = pi->LscRa;
    p.zoom_pos = pi->zoom_pos;
    p.dac_now = pi->dac_now;
    p.dac_prev = pi->dac_prev;
    p.curMode = pi->curMode;
    p.LV = pi->LV;
    std::memcpy(p.awb_gain, pi->awb_gain, sizeof p.awb_gain);
    p.orientation = pi->orientation;
    // The face array holds TSF_FACE_MAX rectangles.
    p.face_num = std::clamp(pi->face_num, int32_t{0}, int32_t{TSF_FACE_MAX});
    std::memcpy(p.face, pi->face, sizeof p.face);
    p.tripod = pi->tripod;
    p.en_prior2 = pi->en_prior2;
    std::memcpy(p.HybridPara, pi->pHybridBlock != nullptr ? static_cast<const void*>(pi->pHybridBlock) : pi->HybridPara,
                sizeof p.HybridPara);
    if (const uint8_t* c = pi->pCombinedBlocks; c != nullptr) {
        std::memcpy(p.OacsPara, c, sizeof p.OacsPara);
        std::memcpy(p.CsPara, c + sizeof p.OacsPara, sizeof p.CsPara);
        std::memcpy(p.IrPara, c + sizeof p.OacsPara + sizeof p.CsPara, sizeof p.IrPara);
    } else {
        std::memcpy(p.OacsPara, pi->OacsPara, sizeof p.OacsPara);
        std::memcpy(p.CsPara, pi->CsPara, sizeof p.CsPara);
        std::memcpy(p.IrPara, pi->IrPara, sizeof p.IrPara);
    }
    std::memcpy(p.CSENSOR_Value, pi->CSENSOR_Value, sizeof p.CSENSOR_Value);
    p.dump_ptr0 = pi->dump_ptr0;
    p.dump_word0 = pi->dump_word0;
    p.dump_ptr1 = pi->dump_ptr1;
    p.dump_word1 = pi->dump_word1;
    p.eis_margin = pi->eis_margin > 100 ? pi->eis_margin - 100 : 0;
    if (p_out_shading_tbl_ != nullptr && lsc_coef_words_ > 0)
        std::memcpy(p_out_shading_tbl_, pi->ShadingTbl, sizeof(uint32_t) * static_cast<size_t>(lsc_coef_words_));
    pDumpDebugBuf_ = pi->pDumpBuf;
    dump_debug_bytes_ = pi->pDumpBuf != nullptr ? static_cast<uint32_t>(std::max(pi->dump_bytes, 0)) : 0u;
    // The steps parse the core's copy of the statistics: taken again here,
    // as the frame's image stands when the kernel starts (the road
    // compensates it after its own copy). The record keeps the copy, not
    // the caller's image, which need not outlive this call.
    // A held image is the one copied last, so the copy already holds it.
    const bool img_held = pi->TSFSO_held == 1 && pi->TSFSO != nullptr && pi->TSFSO == stat_img_src_;
    p.TSFSO = pi->TSFSO != nullptr && (img_held || TsfCoreSetImg(pi->TSFSO) == 0) ? p_stat_img_ : nullptr;

    // 2. Faces from sensor pixels to statistics cells.
    for (int i = 0; i < p.face_num; ++i) {
        TSF_FACE_RECT& f = p.face[i];
        f.x0 = scale_face(f.x0, tsfso_width_, EnvInfo_.SensorWidth, false);
        f.y0 = scale_face(f.y0, tsfso_height_, EnvInfo_.SensorHeight, false);
        f.x1 = scale_face(f.x1, tsfso_width_, EnvInfo_.SensorWidth, true);
        f.y1 = scale_face(f.y1, tsfso_height_, EnvInfo_.SensorHeight, true);
        if (dbg) {
            const TSF_FACE_RECT& o = pi->face[i];
            utilLOGD(LSC_LOG_MODULE, kTag, "TsfCoreSetProcInfo: face[%d] tgsize[%d %d](%d %d %d %d) (%d %d %d %d)\n", i,
                     EnvInfo_.SensorWidth, EnvInfo_.SensorHeight, f.x0, f.y0, f.x1, f.y1, o.x0, o.y0, o.x1, o.y1);
        }
    }

    // 3. Running tripod weight (0..100) and the effective EIS margin.
    {
        const uint32_t n = static_cast<uint32_t>(smoothing_frames(TuningPara_.MA_NUM));
        const uint32_t acc = static_cast<uint32_t>(eis_tripod_avg_) * n + static_cast<uint32_t>(p.tripod) * 100u;
        eis_tripod_avg_ = static_cast<int32_t>(std::min(acc / (n + 1), 100u));
        eis_margin_eff_ = static_cast<int32_t>(int64_t{eis_tripod_avg_} * p.eis_margin / 100);
        if (dbg)
            utilLOGD(LSC_LOG_MODULE, kTag,
                     "TsfCoreSetProcInfo: EIS adb(%d) eis_en(%d) tripod(%d %d) eis_margin(%d %d %d)\n",
                     TSF_CORE_DBG_SWITCH[10], EnvInfo_.EnableEIS, p.tripod, eis_tripod_avg_, pi->eis_margin,
                     p.eis_margin, eis_margin_eff_);
    }

    // 4. The frame's smoothing switch.
    const uint32_t smooth = static_cast<uint32_t>(pi->smooth_en);
    if (smooth <= 1) {
        p.smooth_en = pi->smooth_en;
        ExifData_.word[kExifSmooth] = smooth;
        TuningPara_.TS_TS = pi->smooth_en;
        if (dbg) utilLOGD(LSC_LOG_MODULE, kTag, "TsfCoreSetProcInfo: set smooth enable=%d\n", pi->smooth_en);
    }

    // 5. TSF data: unpacked again only when a sampled word changed.
    if (pi->pTsfData != nullptr) {
        if (tsf_data_samples_differ(tsf_data_sample_, pi->pTsfData)) {
            EnvInfo_.pTsfData = pi->pTsfData;
            unpack_tsf(pi->pTsfData, p_tsf_basis_a_, p_tsf_basis_b_, p_tsf_basis_c_);
            ++tsf_basis_gen_;
            tsf_data_take_samples(tsf_data_sample_, pi->pTsfData);
        }
        if (dbg && EnvInfo_.pTsfData != nullptr)
            utilLOGD(LSC_LOG_MODULE, kTag, "TsfCoreSetProcInfo: set Tsf Data=%08x, %08x, %08x, %08x\n",
                     EnvInfo_.pTsfData[0], EnvInfo_.pTsfData[1], EnvInfo_.pTsfData[2], EnvInfo_.pTsfData[3]);
    }

    // 6. Thresholds: prior-2 priors, or the running average over MA_NUM frames.
    TSF_CORE_TUNING_PARA& t = TuningPara_;
    const TSF_CORE_TUNING_PARA& ft = pi->TuningPara;
    if (pi->en_prior2 == 1 && pi->curMode == 1 && ft.OR_DS[1090] != 0 &&
        p.HybridPara[LSC_HYBRID_LF_GLOBAL_MODE] != 1) {
        for (int k = 0; k < 8; ++k) {
            t.CR_MEAN[k] = ft.OR_DS[1090 + k];
            t.CB_MEAN[k] = ft.OR_DS[1100 + k];
            t.CR_ISS[k] = ft.OR_DS[1110 + k];
            t.CB_ISS[k] = ft.OR_DS[1120 + k];
        }
        if (dbg) utilLOGD(LSC_LOG_MODULE, kTag, "TsfCoreSetProcInfo: en_prior2(%d)\n", pi->en_prior2);
    } else if (pi->en_prior2 == 2 && pi->curMode == 1) {
        for (int k = 0; k < 8; ++k) {
            t.CR_MEAN[k] = ft.CR_MEAN[k];
            t.CB_MEAN[k] = ft.CB_MEAN[k];
            t.CR_ISS[k] = ft.CR_ISS[k];
            t.CB_ISS[k] = ft.CB_ISS[k];
        }
        if (dbg) utilLOGD(LSC_LOG_MODULE, kTag, "TsfCoreSetProcInfo: en_prior2(%d)\n", pi->en_prior2);
    } else if (smooth <= 1) {
        const int32_t n = smooth == 0 ? 0 : smoothing_frames(t.MA_NUM);
        t.THRE_CR = running_average(t.THRE_CR, ft.THRE_CR, n);
        t.THRE_CB = running_average(t.THRE_CB, ft.THRE_CB, n);
        t.HIGH_THRE = ft.HIGH_THRE;
        t.LOW_THRE = ft.LOW_THRE;
        int32_t* const dst[8] = {t.CR_MEAN, t.CB_MEAN, t.CR_ISS, t.CB_ISS, t.CR_UB, t.CR_LB, t.CB_UB, t.CB_LB};
        const int32_t* const src[8] = {ft.CR_MEAN, ft.CB_MEAN, ft.CR_ISS, ft.CB_ISS,
                                       ft.CR_UB,   ft.CR_LB,   ft.CB_UB,  ft.CB_LB};
        for (int a = 0; a < 8; ++a)
            for (int k = 0; k < 8; ++k) dst[a][k] = running_average(dst[a][k], src[a][k], n);
        if (dbg) utilLOGD(LSC_LOG_MODULE, kTag, "TsfCoreSetProcInfo: TS_TS(%d), weighting TSF Para\n", pi->smooth_en);
    } else if (dbg) {
        utilLOGD(LSC_LOG_MODULE, kTag, "TsfCoreSetProcInfo: TS_TS(%d), keep ori TSF Para\n", pi->smooth_en);
    }
    if (dbg) {
        utilLOGD(LSC_LOG_MODULE, kTag, "THRE_CR = %d, THRE_CB = %d, HIGH_THRE = %d, LOW_THRE = %d\n", t.THRE_CR,
                 t.THRE_CB, t.HIGH_THRE, t.LOW_THRE);
        utilLOGD(LSC_LOG_MODULE, kTag, "CR_MEAN{ %d, %d, %d, %d, %d, %d, %d, %d }\n", t.CR_MEAN[0], t.CR_MEAN[1],
                 t.CR_MEAN[2], t.CR_MEAN[3], t.CR_MEAN[4], t.CR_MEAN[5], t.CR_MEAN[6], t.CR_MEAN[7]);
        utilLOGD(LSC_LOG_MODULE, kTag, "CB_MEAN{ %d, %d, %d, %d, %d, %d, %d, %d }\n", t.CB_MEAN[0], t.CB_MEAN[1],
                 t.CB_MEAN[2], t.CB_MEAN[3], t.CB_MEAN[4], t.CB_MEAN[5], t.CB_MEAN[6], t.CB_MEAN[7]);
        utilLOGD(LSC_LOG_MODULE, kTag, "[TsfCoreSetProcInfo] CR_MEAN address=%lld, %lld\n",
                 static_cast<long long>(reinterpret_cast<intptr_t>(t.CR_MEAN)),
                 static_cast<long long>(reinterpret_cast<intptr_t>(ft.CR_MEAN)));
        utilLOGD(LSC_LOG_MODULE, kTag, "[TsfCoreSetProcInfo] pDumpDebugBuf_ address=%lld\n",
                 static_cast<long long>(reinterpret_cast<intptr_t>(pDumpDebugBuf_)));
    }

    // 7. The core's fields of the debug dump.
    if (pi->dump_en == 1 && pDumpDebugBuf_ != nullptr) {
        uint8_t* d = pDumpDebugBuf_;
        put_word(d, kDumpMaNum, t.MA_NUM);
        put_word(d, kDumpHaveOtp, static_cast<int32_t>(EnvInfo_.is_have_otp));
        const int32_t thre[4] = {t.THRE_CR, t.THRE_CB, t.HIGH_THRE, t.LOW_THRE};
        for (int k = 0; k < 4; ++k) put_word(d, kDumpThresholds + 4 * k, thre[k]);
        const int32_t* const arrays[8] = {t.CR_MEAN, t.CR_ISS, t.CB_MEAN, t.CB_ISS, t.CR_UB, t.CR_LB, t.CB_UB, t.CB_LB};
        for (int a = 0; a < 8; ++a)
            for (int k = 0; k < 8; ++k) put_word(d, kDumpArrays + 4 * (8 * a + k), arrays[a][k]);
        for (int k = 0; k < 16; ++k) put_word(d, kDumpParaExtend + 4 * k, EnvInfo_.ParaExtend[k]);
        put_word(d, kDumpFaceInfo,
                 static_cast<int32_t>((static_cast<uint32_t>(EnvInfo_.EnableFace) << 4) |
                                      static_cast<uint32_t>(p.face_num)));
        put_word(d, kDumpFaceWindow, EnvInfo_.face_center_pct);
        put_word(d, kDumpFaceWindow + 4, EnvInfo_.face_window_pct);
        std::memcpy(d + kDumpFaces, p.face, sizeof p.face);
        const int32_t eis[5] = {EnvInfo_.EnableEIS, p.tripod, p.eis_margin, eis_tripod_avg_, eis_margin_eff_};
        for (int k = 0; k < 5; ++k) put_word(d, kDumpEis + 4 * k, eis[k]);
    }

    // 8. The frame's EXIF words.
    uint32_t* x = ExifData_.word;
    for (int k = 0; k < 3; ++k) x[kExifAwbGain + k] = static_cast<uint32_t>(p.awb_gain[k]);
    x[kExifEis] = static_cast<uint32_t>(p.tripod) | (static_cast<uint32_t>(EnvInfo_.EnableEIS) << 4);
    x[kExifEis + 1] = static_cast<uint32_t>(p.eis_margin);
    x[kExifEis + 2] = static_cast<uint32_t>(eis_tripod_avg_);
    x[kExifEis + 3] = static_cast<uint32_t>(eis_margin_eff_);
    x[kExifThresholds] = static_cast<uint32_t>(t.THRE_CR);
    x[kExifThresholds + 1] = static_cast<uint32_t>(t.THRE_CB);
    x[kExifThresholds + 2] = static_cast<uint32_t>(t.HIGH_THRE);
    x[kExifThresholds + 3] = static_cast<uint32_t>(t.LOW_THRE);
    const int32_t* const mean_iss[4] = {t.CR_MEAN, t.CR_ISS, t.CB_MEAN, t.CB_ISS};
    const int32_t* const bounds[4] = {t.CR_UB, t.CR_LB, t.CB_UB, t.CB_LB};
    for (int a = 0; a < 4; ++a) {
        for (int k = 0; k < 8; ++k) {
            x[kExifMeanIss + 8 * a + k] = static_cast<uint32_t>(mean_iss[a][k]);
            x[kExifBounds + 8 * a + k] = static_cast<uint32_t>(bounds[a][k]);
        }
    }
    x[kExifFaceNum] = static_cast<uint32_t>(p.face_num);
    x[kExifFaceNum + 1] = static_cast<uint32_t>(pi->face[0].x0);
    x[kExifFaceNum + 2] = static_cast<uint32_t>(pi->face[0].y0);
    x[kExifFaceNum + 3] = static_cast<uint32_t>(pi->face[0].x1);
    x[kExifFaceNum + 4] = static_cast<uint32_t>(pi->face[0].y1);
    for (int k = 0; k < 45; ++k) x[kExifHybrid + k] = static_cast<uint32_t>(p.HybridPara[LSC_HYBRID_UV_TYPE + k]);
    for (int k = 0; k < 29; ++k) x[kExifIr + k] = static_cast<uint32_t>(p.IrPara[k]);
    for (int k = 0; k < 65; ++k) x[kExifCs + k] = static_cast<uint32_t>(p.CsPara[k]);
    const float* cs = p.CSENSOR_Value;
    const bool thirteen_ch = p.CsPara[68] == 0;
    x[kExifCsValues] = static_cast<uint32_t>(lsc_sat_i32(cs[1]));
    for (int k = 0; k < 13; ++k) {
        const float v = cs[kExifCsChannels[k]];
        x[kExifCsValues + 1 + k] = static_cast<uint32_t>(lsc_sat_i32(thirteen_ch ? v * 1000.0f : v));
    }
    x[332] = static_cast<uint32_t>(lsc_sat_i32(cs[0]));
    x[333] = static_cast<uint32_t>(lsc_sat_i32(cs[2]));
    for (int k = 334; k <= 341; ++k) x[k] = 0;
    x[342] = lsc_sat_cast<uint32_t>(cs[2]);
    for (int k = 343; k <= 345; ++k) x[k] = 0;
    int w = kExifOacs;
    for (const WordRun& run : kExifOacsRuns)
        for (int k = 0; k < run.count; ++k) x[w++] = static_cast<uint32_t>(p.OacsPara[run.first + k]);

    if (dbg) {
        const char* fn = "TsfCoreSetProcInfo";
        utilLOGD(LSC_LOG_MODULE, kTag, "[%s][TSF_Hybrid_EXIF] LSC_HYBRID_UV_TYPE=%d\n", fn, x[179]);
        utilLOGD(LSC_LOG_MODULE, kTag, "[%s][TSF_Hybrid_EXIF] LSC_HYBRID_LF_GLOBAL_EN=%d\n", fn, x[208]);
        utilLOGD(LSC_LOG_MODULE, kTag, "[%s][TSF_Hybrid_EXIF] LSC_HYBRID_LF_GLOBAL_MODE=%d\n", fn, x[209]);
        utilLOGD(LSC_LOG_MODULE, kTag, "[%s][TSF_Hybrid_EXIF] HYBRID_VALID_MODE=%d\n", fn, x[218]);
        for (int k = 6; k <= 13; ++k)
            utilLOGD(LSC_LOG_MODULE, kTag, "[%s][TSF_Hybrid_EXIF] INFO_CSENSOR_ChValue_%02d=%d\n", fn, k,
                     x[324 + (k - 6)]);
        utilLOGD(LSC_LOG_MODULE, kTag, "[%s][TSF_EXIF] WB_GAIN_R=%d\n", fn, x[45]);
        utilLOGD(LSC_LOG_MODULE, kTag, "[%s][TSF_EXIF] WB_GAIN_G=%d\n", fn, x[46]);
        utilLOGD(LSC_LOG_MODULE, kTag, "[%s][TSF_EXIF] WB_GAIN_B=%d\n", fn, x[47]);
    }
    return 0;
}

int TsfCore::TsfCoreSetImg(unsigned int* img)
{
    stat_img_src_ = nullptr;
    if (img == nullptr || p_stat_img_ == nullptr) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[%s][Error] NULL statistics image (%p) or no copy area (%p) !\n",
                 "TsfCoreSetImg", static_cast<void*>(img), static_cast<void*>(p_stat_img_));
        return 1;
    }
    // An image the copy already holds (no golden-unit change since the
    // road's copy) is not copied again; a differing one stops the compare
    // at its first differing word.
    const size_t bytes = sizeof(uint32_t) * 3 * static_cast<size_t>(tsfso_width_) * tsfso_height_;
    if (std::memcmp(p_stat_img_, img, bytes) != 0) std::memcpy(p_stat_img_, img, bytes);
    stat_img_src_ = img;
    return 0;
}

int TsfCore::TsfCoreGetResult(TSF_CORE_RESULT_STRUCT* r)
{
    r->pLscTbl = p_out_shading_tbl_;
    r->pGainTbl = p_tbl_src_;
    r->pExif = &ExifData_;
    r->pCrrPrior = crr_prior_tbl_;

    // A dense gain table is brought down to the table's own grid; dense by
    // the same rule that evaluation and table generation use.
    const LSC_PARAM_T& g = LscParam_;
    const size_t dst_plane = static_cast<size_t>(std::max(g.grid_x, 0)) * static_cast<size_t>(std::max(g.grid_y, 0));
    // The rescale area holds four planes of at most 17 x 17 points.
    if (lsc_dense_grid(g) && dst_plane <= 289 && p_tbl_src_ != nullptr &&
        p_rescale_dst_ != nullptr) {
        const size_t src_plane = static_cast<size_t>(g.grid_num_max_x) * g.grid_num_max_y;
        int* src = reinterpret_cast<int*>(p_tbl_src_);
        for (int c = 0; c < 4; ++c)
            BilinearScalingFloat(p_rescale_dst_ + c * dst_plane, src + c * src_plane, g.grid_num_max_x,
                                 g.grid_num_max_y, g.grid_x, g.grid_y);
        r->pGainTbl = reinterpret_cast<uint32_t*>(p_rescale_dst_);
    }

    if (TSF_CORE_DBG_SWITCH[2]) {
        const uint32_t* gt = r->pGainTbl;
        if (gt != nullptr)
            for (int k = 0; k < 12; k += 3)
                utilLOGD(LSC_LOG_MODULE, kTag, "[%s] %d %d %d\n", "TsfCoreGetResult", static_cast<int>(gt[k]),
                         static_cast<int>(gt[k + 1]), static_cast<int>(gt[k + 2]));
    }
    return 0;
}
