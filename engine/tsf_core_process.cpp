// The core's process state machine: the per-call settings, the stage
// records every call derives from the core's copies, and the dispatch of
// one step per call.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/TsfCore.h"
#include "lsc_common.h"
#include "platform/util_log.h"

namespace {

// Advances the core by one step per call. The call first forces the run settings into the core's
// own copies in EnvInfo_ and ProcInfo_, then converts those copies into one set of stage records,
// and finally lets ProcessState_ choose the step that runs. The state is only read here, and a
// step's return value goes straight back to the caller. A state without a step of its own yields
// 0. Debug output depends on one switch and changes no result.
constexpr const char* kTag = "tsf_core";
constexpr const char* kFn = "TsfCoreProcess";

// Colour-sensor block words read by the machine.
constexpr int kCsScale = 1;        // 8 words, Q12
constexpr int kCsOffset = 17;      // 8 words, Q12
constexpr int kCsWavelength = 33;  // 8 words, nm
constexpr int kCsUvLimit = 65;     // centre u, centre v, radius
constexpr int kCsType = 68;
constexpr int kCsIrRatioBase = 69;

// Global mode of each colour-sensor type: the colour-sensor (UV) point for
// the 13- and 5-channel sensors, the statistics (P/Q) point otherwise.
constexpr int32_t kGlobalModeOfType[4] = {1, 1, 2, 2};

// The block's colour-sensor type; a value outside 0..3 reads as 3 (none).
int32_t cs_type_of(const int32_t* cs_para)
{
    // The unsigned cast folds both range checks into one: -1 becomes 4294967295, fails the test
    // and reads as 3. The result is used as an index into the four-entry kGlobalModeOfType, so it
    // has to stay within 0..3.
    const uint32_t type = static_cast<uint32_t>(cs_para[kCsType]);
    return type <= 3 ? static_cast<int32_t>(type) : 3;
}

}  // namespace

// Reads ProcInfo_ and EnvInfo_ and writes only to the caller's record. The caller passes it
// uninitialised, so every field must be assigned here, including any field added later.
void TsfCore::tsf_build_stage_records(TSF_CORE_STAGE_RECORDS* rec)
{
    const TSF_CORE_PROC_INFO_STRUCT& p = ProcInfo_;
    const float* v = p.CSENSOR_Value;

    // Channel k takes its reading from value 3 + k, so the eight channels use values 3..10. Its
    // settings come from three separate runs of the block: scale words 1..8, offset words 17..24
    // and wavelength words 33..40.
    for (int k = 0; k < 8; ++k) {
        TSF_CS_CHANNEL& ch = rec->cs.ch[k];
        ch.wavelength = static_cast<float>(p.CsPara[kCsWavelength + k]);
        ch.raw = v[3 + k];
        // Q12 to float: a word of 4096 gives 1.0 and 2048 gives 0.5. The divisor is a float, so
        // the fraction survives.
        ch.offset = static_cast<float>(p.CsPara[kCsOffset + k]) / 4096.0f;
        ch.scale = static_cast<float>(p.CsPara[kCsScale + k]) / 4096.0f;
    }
    rec->cs.R = v[11];
    rec->cs.G = v[12];
    rec->cs.B = v[13];
    // The readings are not stored in field order: C is value 15, IR is value 14, and W sits near
    // the front as value 1.
    rec->cs.C = v[15];
    rec->cs.W = v[1];
    rec->cs.IR = v[14];
    rec->cs.info0 = v[0];
    rec->cs.info2 = v[2];

    // These four narrow from 32 to 16 bits. With 512 as 1.0, a gain keeps its value up to 32767,
    // just under 64x.
    rec->ae_awb.LV = static_cast<int16_t>(p.LV);
    rec->ae_awb.awb_r = static_cast<int16_t>(p.awb_gain[0]);
    rec->ae_awb.awb_g = static_cast<int16_t>(p.awb_gain[1]);
    rec->ae_awb.awb_b = static_cast<int16_t>(p.awb_gain[2]);

    rec->uv_limit.center_u = p.CsPara[kCsUvLimit];
    rec->uv_limit.center_v = p.CsPara[kCsUvLimit + 1];
    rec->uv_limit.radius = p.CsPara[kCsUvLimit + 2];

    // The environment's 40 dark IR-leak settings and the two words after
    // them, then the frame's IR-ratio base.
    static_assert(offsetof(TSF_DARK_IR_LEAK_PARAM_T, lv_lb) == sizeof EnvInfo_.DarkIrLeak);
    // One copy fills 40 words: four single settings, then nine groups of four. The assertion above
    // ties the length to the offset of lv_lb but does not check field order, so both layouts must
    // change together.
    std::memcpy(&rec->dark_ir_leak, EnvInfo_.DarkIrLeak, sizeof EnvInfo_.DarkIrLeak);
    rec->dark_ir_leak.lv_lb = EnvInfo_.lv_lb;
    rec->dark_ir_leak.default_f8_ratio = EnvInfo_.default_f8_ratio;
    // Unlike the rest of this record, the base comes from the frame's colour-sensor block; it is
    // converted to float without scaling.
    rec->dark_ir_leak.ir_ratio_base = static_cast<float>(p.CsPara[kCsIrRatioBase]);

    // Four Q16 words in the order exponent, radius, exponent, radius; 98304 becomes 1.5.
    const int32_t* sck = &p.HybridPara[LSC_HYBRID_SCK];
    rec->sck.exp1 = static_cast<float>(sck[0]) / 65536.0f;
    rec->sck.radius1 = static_cast<float>(sck[1]) / 65536.0f;
    rec->sck.exp2 = static_cast<float>(sck[2]) / 65536.0f;
    rec->sck.radius2 = static_cast<float>(sck[3]) / 65536.0f;

    // Each copy takes its length from the destination, 12 words: 561..572 for UV and 573..584 for
    // PQ, ending right before the four words at 585.
    std::memcpy(rec->poly_uv.c, &p.HybridPara[LSC_HYBRID_POLY22_UV], sizeof rec->poly_uv.c);
    std::memcpy(rec->poly_pq.c, &p.HybridPara[LSC_HYBRID_POLY22_PQ], sizeof rec->poly_pq.c);

    rec->cs_type = cs_type_of(p.CsPara);
}

int TsfCore::TsfCoreProcess()
{
    const bool dbg = TSF_CORE_DBG_SWITCH[2] != 0;
    TSF_CORE_PROC_INFO_STRUCT& p = ProcInfo_;
    const int mode = p.curMode;
    const int32_t* dil = EnvInfo_.DarkIrLeak;

    // 1. What the call starts from.
    if (dbg) {
        utilLOGD(LSC_LOG_MODULE, kTag, "[%s] ModeAlgo = %d\n", kFn, EnvInfo_.ModeAlgo);
        // Logs the raw word, while the settings line further down logs the limited type: a word of
        // 7 shows here as 7 and there as 3.
        utilLOGD(LSC_LOG_MODULE, kTag,
                 "[%s] Color Sensor type = %d (0:13ch, 1:5ch, 2:IR_RATIO, 3:no color sensor)\n", kFn,
                 p.CsPara[kCsType]);
        utilLOGD(LSC_LOG_MODULE, kTag, "[ASPECT_RATIO][%d] aspect_ratio_sck_x = %d, aspect_ratio_sck_y = %d\n", mode,
                 EnvInfo_.aspect_ratio_sck_x, EnvInfo_.aspect_ratio_sck_y);
        utilLOGD(LSC_LOG_MODULE, kTag, "[DARK_IR_LEAK][%d] dark_ir_leak_en      : %5d\n", mode, dil[0]);
        utilLOGD(LSC_LOG_MODULE, kTag, "[DARK_IR_LEAK][%d] lambda_calculate_sel : %5d\n", mode, dil[1]);
        utilLOGD(LSC_LOG_MODULE, kTag, "[DARK_IR_LEAK][%d] cr_bnd_calculate_sel : %5d\n", mode, dil[2]);
        utilLOGD(LSC_LOG_MODULE, kTag, "[DARK_IR_LEAK][%d] cr_bnd_wider_cr_ub_0 : %5d\n", mode, dil[3]);
        static const char* const kQuads[9] = {
            "[DARK_IR_LEAK][%d] ae_lv_pts:          %5d, %5d, %5d, %5d\n",
            "[DARK_IR_LEAK][%d] wgt_lambda_by_lv:   %5d, %5d, %5d, %5d\n",
            "[DARK_IR_LEAK][%d] wgt_cr_bnd_by_lv:   %5d, %5d, %5d, %5d\n",
            "[DARK_IR_LEAK][%d] avg_y_pts:          %5d, %5d, %5d, %5d\n",
            "[DARK_IR_LEAK][%d] wgt_lambda_by_y:    %5d, %5d, %5d, %5d\n",
            "[DARK_IR_LEAK][%d] wgt_cr_bnd_by_y:    %5d, %5d, %5d, %5d\n",
            "[DARK_IR_LEAK][%d] cs_f8_pts:          %5d, %5d, %5d, %5d\n",
            "[DARK_IR_LEAK][%d] wgt_lambda_by_f8:   %5d, %5d, %5d, %5d\n",
            "[DARK_IR_LEAK][%d] wgt_cr_bnd_by_f8:   %5d, %5d, %5d, %5d\n",
        };
        // Group q starts at word 4 + 4q, so the last one covers words 36..39. The order of kQuads
        // must follow the order of the settings.
        for (int q = 0; q < 9; ++q) {
            const int32_t* w = dil + 4 + 4 * q;
            utilLOGD(LSC_LOG_MODULE, kTag, kQuads[q], mode, w[0], w[1], w[2], w[3]);
        }
        utilLOGD(LSC_LOG_MODULE, kTag, "[DARK_IR_LEAK][%d] lv_lb            : %d\n", mode, EnvInfo_.lv_lb);
        utilLOGD(LSC_LOG_MODULE, kTag, "[DARK_IR_LEAK][%d] default_f8_ratio : %d\n", mode,
                 EnvInfo_.default_f8_ratio);
        utilLOGD(LSC_LOG_MODULE, kTag, "[DARK_IR_LEAK][%d] ir_ratio_base    : %.0f\n", mode,
                 static_cast<double>(static_cast<float>(p.CsPara[kCsIrRatioBase])));
    }

    // 2. Every call runs the hybrid road with the global stage enabled and
    //    the Global mode of the frame's colour-sensor type.
    const int32_t prev_algo = EnvInfo_.ModeAlgo;
    // A reference, so the assignment below writes into EnvInfo_ itself. The previous value has to
    // be saved before that; it serves only the log.
    int32_t& global_mode = EnvInfo_.GlobalStage[TSF_GS_GLOBAL_MODE];
    const int32_t prev_global = global_mode;
    const int32_t type = cs_type_of(p.CsPara);
    // These writes stay in the core's copies after the call. For example, types 0 and 1 select
    // Global mode 1, types 2 and 3 select 2, and an out-of-range word of 9 counts as 3 and also
    // gives 2.
    EnvInfo_.ModeAlgo = TSF_HYBRID;
    global_mode = kGlobalModeOfType[type];
    p.HybridPara[LSC_HYBRID_LF_GLOBAL_EN] = 1;

    // 3, 4. The settings and the colour-sensor readings.
    if (dbg) {
        // Logs the replaced setting, and only when this call really changed it.
        if (prev_algo != TSF_HYBRID)
            utilLOGD(LSC_LOG_MODULE, kTag, "[TsfCoreProcess][%d] [DB] ALGO Mode = %d\n", mode, prev_algo);
        if (prev_global != global_mode)
            utilLOGD(LSC_LOG_MODULE, kTag, "[TsfCoreProcess][%d] [DB] Global Mode = %d\n", mode, prev_global);
        utilLOGD(LSC_LOG_MODULE, kTag,
                 "[TsfCoreProcess][%d] [Color sensor type = %d] set ALGO Mode = %d, Global Mode = %d\n", mode, type,
                 EnvInfo_.ModeAlgo, global_mode);
        const float* v = p.CSENSOR_Value;
        utilLOGD(LSC_LOG_MODULE, kTag, "[COLOR_SENSOR][%d] Sensitivity (f1-f8): %f %f %f %f %f %f %f %f\n", mode,
                 static_cast<double>(v[3]), static_cast<double>(v[4]), static_cast<double>(v[5]),
                 static_cast<double>(v[6]), static_cast<double>(v[7]), static_cast<double>(v[8]),
                 static_cast<double>(v[9]), static_cast<double>(v[10]));
        utilLOGD(LSC_LOG_MODULE, kTag, "[COLOR_SENSOR][%d] Sensitivity (RGBCW+IR): %f %f %f %f %f %f\n", mode,
                 static_cast<double>(v[11]), static_cast<double>(v[12]), static_cast<double>(v[13]),
                 static_cast<double>(v[15]), static_cast<double>(v[1]), static_cast<double>(v[14]));
        utilLOGD(LSC_LOG_MODULE, kTag, "[COLOR_SENSOR_INFO][%d] Info: %d %d %f %f\n", mode, p.LV, p.awb_gain[0],
                 static_cast<double>(v[0]), static_cast<double>(v[2]));
    }

    // 5. The stage records of this call.
    TSF_CORE_STAGE_RECORDS rec;
    // Built on every call, even for states whose step takes no records.
    tsf_build_stage_records(&rec);

    // 6, 7. One step.
    if (dbg) {
        utilLOGD(LSC_LOG_MODULE, kTag, "[TSF_ALGO_MODE][%d]: %d\n", mode, EnvInfo_.ModeAlgo);
        utilLOGD(LSC_LOG_MODULE, kTag, "ProcessState_=%d\n", static_cast<int>(ProcessState_));
    }
    switch (ProcessState_) {
    case TSF_CORE_PROCESS_STATE_GEN_TSF_GAIN:
        return tsf_step_gen_tsf_gain();
    case TSF_CORE_PROCESS_STATE_GLOBAL_STAGE:
        return tsf_step_global_stage(rec);
    case TSF_CORE_PROCESS_STATE_TSF_CORE_OPT:
        return tsf_step_core_opt(rec);
    // This state and the next two only log; ProcessState_ stays as it is, so calling again repeats
    // the same outcome until something else changes it.
    case TSF_CORE_PROCESS_STATE_INIT:
        if (dbg) utilLOGD(LSC_LOG_MODULE, kTag, "[%s] ProcessState_ = TSF_CORE_PROCESS_STATE_INIT\n", kFn);
        break;
    case TSF_CORE_PROCESS_STATE_READY:
        if (dbg) utilLOGD(LSC_LOG_MODULE, kTag, "[%s] ProcessState_ = TSF_CORE_PROCESS_STATE_READY\n", kFn);
        break;
    case TSF_CORE_PROCESS_STATE_MAX:
        if (dbg) utilLOGD(LSC_LOG_MODULE, kTag, "[%s] ProcessState_ = TSF_CORE_PROCESS_STATE_MAX\n", kFn);
        break;
    // TSF_CORE_PROCESS_STATE_TBL_DONE (6) has no case and ends up here, as do values the enum does
    // not name, such as 2 and 4.
    default:
        if (dbg) utilLOGD(LSC_LOG_MODULE, kTag, "[%s] ProcessState_ = default\n", kFn);
        break;
    }
    return 0;
}
