// The TSF_CORE_OPT step of the core's state machine: dark IR-leak weights,
// the chroma-shading estimator, the OACS state words, the preview CRR
// record and CNS pass, SICR, FIRF, temporal smoothing, then READY.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "engine/TsfCore.h"
#include "lsc_common.h"
#include "platform/util_log.h"

namespace {
constexpr const char* kTag = "tsf_core";
constexpr const char* kFn = "TsfCoreProcess";
constexpr const char* kOacsVersion = "OACS_Core v1";

constexpr int kCsTypeNone = 3;       // no colour sensor
constexpr int32_t kLambdaOff = 4096;  // dark IR-leak lambda weight when the correction is off
constexpr int kSicrNq = 8;
constexpr uint32_t kDebugRingSlots = 20;

// Words of the frame's OACS and IR blocks, of the tuning's OR_DS and of the
// environment's extended block read here.
constexpr int kOacsEn = 0;            // FW_OACS_EN, bit 0: FIRF in ALGO mode 2
constexpr int kOacsSicrIter = 99;     // SICR iterations, 0 disables
constexpr int kIrModeSwitch = 0;      // FW_IR_mode_switch
constexpr int kIrModeLeak = 2;
constexpr int kCsIrRatioBase = 69;    // colour-sensor block: ir_ratio_base
constexpr int kOrDsSecondFit = 1033;
constexpr int kOrDsPrior2Set = 1090;
constexpr int kExtCnsEnable = 0;

// Colour-sensor values: f1..f8 at 3..10, IR at 14.
constexpr int kCsF1 = 3;
constexpr int kCsIr = 14;

// OACS state block floats written here.
constexpr int kStateCsF8 = 0;
constexpr int kStateCrBnd = 1;
constexpr int kStateAlgo = 2;
constexpr int kStateLambda = 3;

// Extended block words copied into the CRR settings of the preview record,
// in this order; the last setting stays 0.
constexpr int kCrrWords[] = {112, 113, 114, 115, 116, 117, 127, 128, 129, 144, 145, 146, 147, 148, 149,
                             150, 151, 152, 153, 154, 155, 156, 160, 161, 162, 163, 164, 165, 166, 167, 168};
static_assert(sizeof kCrrWords / sizeof kCrrWords[0] == 31);

// IR share of the colour sensor for the colour-sensor type t (0..3).
float cs_f8_share(const TSF_CORE_PROC_INFO_STRUCT& pi, int t)
{
    if (t == 0) {
        float sum = 0.0f;
        for (int k = 0; k < 8; ++k) sum += pi.CSENSOR_Value[kCsF1 + k];
        return sum > 0.0f ? pi.CSENSOR_Value[kCsF1 + 7] / sum : 0.0f;
    }
    if (t == 1 || t == 2) {
        const int32_t base = pi.CsPara[kCsIrRatioBase];
        const double ir = pi.CSENSOR_Value[kCsIr];
        return static_cast<float>(base >= 1 ? ir / static_cast<double>(base) : ir / 0.1);
    }
    return 0.0f;
}
}  // namespace

int TsfCore::tsf_step_core_opt(const TSF_CORE_STAGE_RECORDS& stage)
{
    const bool dbg = TSF_CORE_DBG_SWITCH[2] != 0;
    const bool dbg_cns = TSF_CORE_DBG_SWITCH[8] != 0;
    const int mode = ProcInfo_.curMode;
    const int algo = EnvInfo_.ModeAlgo;
    const int W = tsfso_width_;
    const int H = tsfso_height_;
    const int n = W * H;
    const int w = tsf_width_;
    const int h = tsf_height_;
    const int t = (stage.cs_type >= 0 && stage.cs_type <= kCsTypeNone) ? stage.cs_type : kCsTypeNone;
    int32_t* const CR = p_gain_cr_;
    int32_t* const CB = p_gain_cb_;
    int* const R = reinterpret_cast<int*>(blk_sampled_.R);
    int* const G = reinterpret_cast<int*>(blk_sampled_.G);
    int* const B = reinterpret_cast<int*>(blk_sampled_.B);
    const int32_t* const or_ds = TuningPara_.OR_DS;
    const int32_t* const ext = EnvInfo_.ParaExtend;

    if (dbg) utilLOGD(LSC_LOG_MODULE, kTag, "[%s] ProcessState_ = TSF_CORE_PROCESS_STATE_TSF_CORE_OPT\n", kFn);

    // The fit writes the planes on the TSF grid; the CNS pass may resize them.
    gain_plane_grid_ = {w, h};

    dark_ir_leak_core(stage.dark_ir_leak, stage.cs, stage.ae_awb, G, W, H, t);

    // A preview frame's first fit uses the ordinary priors.
    if (mode != 1 && or_ds[kOrDsPrior2Set] != 0) ProcInfo_.en_prior2 = 0;

    IR_leak_info[kStateAlgo] = static_cast<float>(algo);

    if (algo == TSF_OACS) {
        if (dbg) {
            utilLOGD(LSC_LOG_MODULE, kTag, "[%s][ModeAlgo:%d] %s\n", kFn, algo, kOacsVersion);
            utilLOGD(LSC_LOG_MODULE, kTag, "[IRleak][Mode:%d] cs_f1_sensitivity =%f\n", mode,
                     static_cast<double>(ProcInfo_.CSENSOR_Value[kCsF1]));
        }
        OACS_Core(CR, CB, R, G, B, static_cast<short>(w), static_cast<short>(h), &ProcInfo_);
        if (ProcInfo_.IrPara[kIrModeSwitch] == kIrModeLeak) {
            if (dbg)
                utilLOGD(LSC_LOG_MODULE, kTag, "[preview][IR_leak] FW_IR_mode_switch: %d\n",
                         ProcInfo_.IrPara[kIrModeSwitch]);
            IR_leak_api(CR, CB, R, G, B, w, h, &ProcInfo_);
        }
    } else {
        if (dbg)
            utilLOGD(LSC_LOG_MODULE, kTag, "[%s][ModeAlgo:%d] (TSF_EXISTING=%d TSF_HYBRID=%d TSF_OACS=%d)\n", kFn,
                     algo, TSF_EXISTING, TSF_HYBRID, TSF_OACS);
        // The TSF grid starts at the statistics grid's origin. An unfinished
        // fit leaves the step at TSF_CORE_OPT; the next call repeats it.
        if (!adaShading_crop_fp(R, G, B, w, h, 0, 0, coef)) return 0;
        tsf_coef_in_tsf_gain_out(0, 0);

        IR_leak_info[kStateCsF8] = cs_f8_share(ProcInfo_, t);
        if (algo == TSF_HYBRID) {
            IR_leak_info[kStateLambda] = global_wgt_lambda != kLambdaOff ? 1.0f : 0.0f;
            IR_leak_info[kStateCrBnd] = static_cast<float>(central_reddish_flag);
        } else if (algo == TSF_EXISTING) {
            IR_leak_info[kStateLambda] = 0.0f;
            IR_leak_info[kStateCrBnd] = static_cast<float>(central_reddish_flag);
        }
        if (dbg) {
            utilLOGD(LSC_LOG_MODULE, kTag, "[DARK_IR_LEAK][Mode:%d] DILC lambda_work_flag = %f\n", mode,
                     static_cast<double>(IR_leak_info[kStateLambda]));
            utilLOGD(LSC_LOG_MODULE, kTag, "[DARK_IR_LEAK][Mode:%d] DILC cr_bnd_work_flag = %f\n", mode,
                     static_cast<double>(IR_leak_info[kStateCrBnd]));
        }
    }

    // Preview CRR record; every field not set here stays 0. Its statistics
    // planes are zero from the core's construction and nothing writes
    // them, so the clear leaves out those 48 KB. Only the CNS pass below
    // and the debug lines read the record beyond its prior table: without
    // them it is not rebuilt, and its prior table only where the second
    // fit fills it.
    const bool second_fit = algo != TSF_OACS && mode != 1 && or_ds[kOrDsSecondFit] == 1;
    const bool cns = algo != TSF_OACS && ext[kExtCnsEnable] != 0 && mode != 1;
    CRR_PV_input_info* const rec = &crr_pv_info_;
    const size_t cells = static_cast<size_t>(n);
    if (cns || dbg) {
        auto* const bytes = reinterpret_cast<unsigned char*>(rec);
        std::memset(bytes, 0, offsetof(CRR_PV_input_info, stat_r));
        std::memset(bytes + offsetof(CRR_PV_input_info, p_gain_b), 0,
                    sizeof *rec - offsetof(CRR_PV_input_info, p_gain_b));
        rec->traw_bit_depth = static_cast<int32_t>(EnvInfo_.Bitdepth);
        rec->ae_LV = ProcInfo_.LV;
        for (int c = 0; c < 3; ++c) rec->awb_gain[c] = ProcInfo_.awb_gain[c];
        rec->face_num = ProcInfo_.face_num;
        for (int f = 0; f < TSF_FACE_MAX; ++f) {
            rec->face_rect[f][0] = ProcInfo_.face[f].x0;
            rec->face_rect[f][1] = ProcInfo_.face[f].y0;
            rec->face_rect[f][2] = ProcInfo_.face[f].x1;
            rec->face_rect[f][3] = ProcInfo_.face[f].y1;
        }
        for (size_t k = 0; k < sizeof kCrrWords / sizeof kCrrWords[0]; ++k) rec->crr_reg[k] = ext[kCrrWords[k]];
        rec->curMode = mode;
        if (dbg) {
            utilLOGD(LSC_LOG_MODULE, kTag, "[PV CNS] [%d] ae_LV = %d\n", mode, rec->ae_LV);
            utilLOGD(LSC_LOG_MODULE, kTag, "[PV CNS] [%d] awb_gain = (%d, %d,%d)\n", mode, rec->awb_gain[0],
                     rec->awb_gain[1], rec->awb_gain[2]);
            utilLOGD(LSC_LOG_MODULE, kTag, "[PV CNS] [%d] face_num = %d\n", mode, rec->face_num);
            // The record holds 15 faces; a larger count logs those.
            const int faces = std::clamp(rec->face_num, 0, TSF_FACE_MAX);
            for (int f = 0; f < faces; ++f)
                utilLOGD(LSC_LOG_MODULE, kTag, "[PV CNS] [%d] face_num = (%d, %d, %d, %d)\n", mode, rec->face_rect[f][0],
                         rec->face_rect[f][1], rec->face_rect[f][2], rec->face_rect[f][3]);
            utilLOGD(LSC_LOG_MODULE, kTag, "[PV CNS] [%d] CNS_CRR_EN = %d\n", mode, rec->crr_reg[0]);
            utilLOGD(LSC_LOG_MODULE, kTag, "[PV CNS] [%d] CNS_CRR_STR = %d\n", mode, rec->crr_reg[1]);
            utilLOGD(LSC_LOG_MODULE, kTag, "[PV CNS] [%d] CNS_CRR_FD_EN = %d\n", mode, rec->crr_reg[2]);
            utilLOGD(LSC_LOG_MODULE, kTag, "[PV CNS] [%d] CNS_CRR_CFW_EN = %d\n", mode, rec->crr_reg[3]);
            utilLOGD(LSC_LOG_MODULE, kTag, "[PV CNS] [%d] CNS_CRR_CORRECTION_MODE = %d\n", mode, rec->crr_reg[8]);
        }
    } else if (second_fit && cells < sizeof rec->prior_tbl / sizeof rec->prior_tbl[0]) {
        std::memset(rec->prior_tbl + cells, 0, sizeof rec->prior_tbl - sizeof(int32_t) * cells);
    }

    // The frame's CRR prior table handed out with the result.
    if (second_fit) {
        TsfCorePreviewSecondFit(rec);
        std::memcpy(crr_prior_tbl_, rec->prior_tbl, sizeof crr_prior_tbl_);
    } else {
        if (cns || dbg) std::memcpy(rec->prior_tbl, CR, sizeof(int32_t) * cells);
        const size_t head = std::min(cells, std::size(crr_prior_tbl_));
        std::memcpy(crr_prior_tbl_, CR, sizeof(int32_t) * head);
        std::fill(crr_prior_tbl_ + head, std::end(crr_prior_tbl_), 0);
    }

    if (dbg_cns)
        utilLOGD(LSC_LOG_MODULE, kTag,
                 "CNS Enable = %d, Mode=%d, Frame Num = %d, Iteration = %d, CR_Th1 = %d, Y_Th = %d, Y_Diff_Th = %d, "
                 "Spatial_Var = %d, ver=%d, high-f_Filter = %d\n",
                 ext[kExtCnsEnable], mode, static_cast<int>(total_num_frames_), ext[1], ext[2], ext[3], ext[4], ext[5],
                 ext[8], ext[13]);

    if (cns) {
        if (dbg_cns)
            utilLOGD(LSC_LOG_MODULE, kTag, "[%s] P1 CNS enable & preview mode (%d, %d, %d)\n", kFn, w, h,
                     static_cast<int>(total_num_frames_));
        cns_core_tsf_wo_1x_limit_golden_ds(ProcInfo_.TSFSO, w, h, static_cast<int>(total_num_frames_), *rec);
    }

    const int32_t oacs_en = ProcInfo_.OacsPara[kOacsEn];
    if (dbg_cns) utilLOGD(LSC_LOG_MODULE, kTag, "[%s] ModeAlgo=%d FW_OACS_EN=%d\n", kFn, algo, oacs_en);

    const int32_t sicr_iter = ProcInfo_.OacsPara[kOacsSicrIter];
    if (sicr_iter != 0) {
        // SICR works on the statistics grid; planes the CNS pass resized are
        // left alone.
        if (gain_plane_grid_.width != w || gain_plane_grid_.height != h) {
            utilLOGW(LSC_LOG_MODULE, kTag, "[%s][Mode:%d] SICR skipped: gain planes %dx%d, statistics %dx%d\n", kFn,
                     mode, gain_plane_grid_.width, gain_plane_grid_.height, w, h);
        } else {
            if (dbg) utilLOGD(LSC_LOG_MODULE, kTag, "[%s][Mode:%d] SICR\n", kFn, mode);
            SICR(CR, CB, R, G, B, static_cast<short>(w), static_cast<short>(h), kSicrNq, sicr_iter, &ProcInfo_);
        }
    }

    if (algo == TSF_OACS && (oacs_en & 1) != 0) {
        if (dbg) utilLOGD(LSC_LOG_MODULE, kTag, "[%s][Mode:%d] FIRF\n", kFn, mode);
        FIRF(CR, CB, R, G, B, static_cast<short>(w), static_cast<short>(h), &ProcInfo_);
    }

    if (TuningPara_.TS_TS == 1) temporal_smoothing();

    // The TSF grid equals the statistics grid: the planes are used as they are.
    if (dbg) utilLOGD(LSC_LOG_MODULE, kTag, "[%s]crop_tsf_gain(%d, %d, %d, %d, %d, %d)\n", kFn, W, H, w, h, 0, 0);

    ProcessState_ = TSF_CORE_PROCESS_STATE_READY;

    if (EnvInfo_.DebugFlag != 0) {
        const uint32_t old = debug_ring_idx_;
        debug_ring_idx_ = old + 1;
        if (old >= kDebugRingSlots - 1) {
            debug_ring_full_ = 1;
            debug_ring_idx_ = (old + 1) % kDebugRingSlots;
        }
    }
    return 0;
}
