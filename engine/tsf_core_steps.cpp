// The first two steps of the state machine: GEN_TSF_GAIN (statistics
// parsing and averaging, the frame's table on the TSF grid, the debug ring)
// and GLOBAL_STAGE (radial maps, white point, global maps).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/TsfCore.h"
#include "lsc_common.h"
#include "platform/util_log.h"

namespace {

constexpr const char* kTag = "tsf_core";
constexpr const char* kFn = "TsfCoreProcess";

// Debug ring of the host debug buffer: 20 slots of 44,055 words from byte
// 160,000; a slot holds the parsed statistics, the frame's input table and
// the two temporal-smoothing history rings, in this order.
constexpr size_t kRingBase = 160000;
constexpr size_t kRingSlotWords = 44055;
constexpr uint32_t kRingSlots = 20;
constexpr size_t kHistWords = static_cast<size_t>(TSF_HIST_SLOTS) * TSF_TSFSO_N;

// Global maps in units of 2^-22 of the natural-log gain.
constexpr double kMapScale = 1.0 / 4194304.0;

// v * e^(-offset / 2^22) in single precision, truncated; 0 stays 0.
inline int32_t remove_pre_shading(int32_t v, int32_t offset)
{
    if (v == 0) return 0;
    const float l = std::log(static_cast<float>(v));
    const double d = static_cast<double>(l) - static_cast<double>(offset) * kMapScale;
    return lsc_sat_i32(std::exp(static_cast<float>(d)));
}

}  // namespace

int TsfCore::tsf_step_gen_tsf_gain()
{
    const bool dbg = TSF_CORE_DBG_SWITCH[2] != 0;
    const bool exif_dbg = TSF_CORE_DBG_SWITCH[7] != 0;
    const int n = tsfso_num_;
    const int W = tsfso_width_, H = tsfso_height_;
    const int w = tsf_width_, h = tsf_height_;
    TSF_CORE_PROC_INFO_STRUCT& p = ProcInfo_;

    if (dbg) utilLOGD(LSC_LOG_MODULE, kTag, "[%s] ProcessState_ = TSF_CORE_PROCESS_STATE_GEN_TSF_GAIN\n", kFn);

    // The statistics are parsed from the core's own copy of the frame's
    // image (TsfCoreSetImg): the frame record's pointer may name a buffer
    // of an earlier call that no longer exists.
    if (p.ShadingTbl == nullptr || p.TSFSO == nullptr || p_stat_img_ == nullptr) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[%s][Error] frame without ShadingTbl (%p) or TSFSO (%p) !\n", kFn,
                 static_cast<void*>(p.ShadingTbl), static_cast<void*>(p.TSFSO));
        return 1;
    }
    parsing_stat(reinterpret_cast<unsigned int*>(p_stat_parsed_), p_stat_img_);

    if (EnvInfo_.DebugFlag != 0 && pDebugBuf_ != nullptr) {
        std::memcpy(pDebugBuf_, &debug_ring_idx_, 4);
        std::memcpy(pDebugBuf_ + 4, &debug_ring_full_, 4);
        if (debug_ring_idx_ < kRingSlots) {
            uint8_t* slot = pDebugBuf_ + kRingBase + 4 * kRingSlotWords * debug_ring_idx_;
            const size_t stat_words = 3 * static_cast<size_t>(n);
            // The table part keeps the rest of the slot for the two rings.
            const size_t tbl_words = std::min(static_cast<size_t>(std::max(lsc_coef_words_, 0)),
                                              kRingSlotWords - stat_words - 2 * kHistWords);
            size_t off = 0;
            std::memcpy(slot, p_stat_parsed_, 4 * stat_words);
            off += 4 * stat_words;
            std::memcpy(slot + off, p.ShadingTbl, 4 * tbl_words);
            off += 4 * tbl_words;
            if (p_ts_hist_cr_ != nullptr) std::memcpy(slot + off, p_ts_hist_cr_, 4 * kHistWords);
            off += 4 * kHistWords;
            if (p_ts_hist_cb_ != nullptr) std::memcpy(slot + off, p_ts_hist_cb_, 4 * kHistWords);
        }
    }

    // The frame's table as four Q12 planes on the TSF grid, and its Q15
    // values at its own grid points. Only evaluations write these planes,
    // so the last one is kept when the table's fields are the same (the
    // capture's second kernel pass, frames on an unchanged table).
    Shading_TSF_int_held(&LscParam_, w, h, p_xy_tsf_, p_tsf_gain_, reinterpret_cast<int*>(p.ShadingTbl), p_part_lsctbl_,
                    p_block_work_);
    if (dbg) {
        utilLOGD(LSC_LOG_MODULE, kTag, "TsfCoreProcess call Shading_TSF_int()\n");
        utilLOGD(LSC_LOG_MODULE, kTag, "\n");
    }

    std::memcpy(p_stat_avg_work_, p_stat_parsed_, 4 * 3 * static_cast<size_t>(n));

    uint32_t* x = ExifData_.word;
    const uint32_t* ps = reinterpret_cast<const uint32_t*>(p_stat_parsed_);
    if (exif_dbg) {
        for (int k = 0; k < 4; ++k) x[39 + k] = ps[4 + k];
        x[43] = ps[0];
        x[44] = ps[1];
        x[48] = ps[5];
        x[49] = ps[6];
        x[50] = ps[7];
    }

    // Smoothing strength: 1, 4, 1 by default; bits 8..15 of LOW_THRE
    // choose a flatter kernel.
    int inner = 1, centre = 4;
    if (EnvInfo_.ModeAlgo == TSF_OACS) {
        inner = 2;
        centre = 2;
        if (dbg) utilLOGD(LSC_LOG_MODULE, kTag, "[%s] run awb_smallavg_optwv_fast()   (smoothing)\n", kFn);
    } else {
        const uint32_t r = (static_cast<uint32_t>(TuningPara_.LOW_THRE) >> 8) & 0xFFu;
        centre = r <= 2 ? 4 : (r == 3 ? 3 : 1);
    }
    awb_smallavg_optwv_fast(reinterpret_cast<unsigned int*>(p_stat_parsed_), p_stat_avg_work_, W, H, &blk_sampled_, w,
                            h, inner, centre, false, reinterpret_cast<short*>(recip_lut_));

    if (exif_dbg) {
        for (int k = 0; k < 3; ++k) {
            x[51 + k] = blk_sampled_.R[k];
            x[54 + k] = blk_sampled_.G[k];
        }
        x[57] = blk_sampled_.B[0];
        x[58] = blk_sampled_.B[1];
    }

    const int32_t global_en = p.HybridPara[LSC_HYBRID_LF_GLOBAL_EN];
    if (dbg)
        utilLOGD(LSC_LOG_MODULE, kTag, "[TSF_Hybrid][%d] ALGO Mode = %d, Global Mode = %d\n", p.curMode,
                 EnvInfo_.ModeAlgo, global_en);
    ProcessState_ = (EnvInfo_.ModeAlgo == TSF_HYBRID && global_en != 0) ? TSF_CORE_PROCESS_STATE_GLOBAL_STAGE
                                                                         : TSF_CORE_PROCESS_STATE_TSF_CORE_OPT;
    return 0;
}

int TsfCore::tsf_step_global_stage(const TSF_CORE_STAGE_RECORDS& rec)
{
    const bool dbg = TSF_CORE_DBG_SWITCH[2] != 0;
    const int W = tsfso_width_, H = tsfso_height_;
    const int cells = std::clamp(W * H, 0, TSF_TSFSO_N);
    const int mode = ProcInfo_.curMode;
    const int32_t global_mode = EnvInfo_.GlobalStage[TSF_GS_GLOBAL_MODE];
    const int32_t* gs = EnvInfo_.GlobalStage;

    if (dbg) {
        utilLOGD(LSC_LOG_MODULE, kTag, "[%s] ProcessState_ = TSF_CORE_PROCESS_STATE_GLOBAL_STAGE\n", kFn);
        utilLOGD(LSC_LOG_MODULE, kTag, "[TSF_GLOBAL_STAGE][%d] GLOBAL_STAGE\n", mode);
    }

    cx = static_cast<float>(1.0 - static_cast<double>(EnvInfo_.aspect_ratio_sck_x) / 256.0);
    cy = static_cast<float>(1.0 - static_cast<double>(EnvInfo_.aspect_ratio_sck_y) / 256.0);
    SCK_initialize(rec.sck, W, H, p_sck_map_1_, p_sck_map_2_);

    // Local copies of the statistics planes, which the pre-shading changes.
    int32_t R[TSF_TSFSO_N] = {}, G[TSF_TSFSO_N] = {}, B[TSF_TSFSO_N] = {};
    for (int i = 0; i < cells; ++i) {
        R[i] = static_cast<int32_t>(blk_sampled_.R[i]);
        G[i] = static_cast<int32_t>(blk_sampled_.G[i]);
        B[i] = static_cast<int32_t>(blk_sampled_.B[i]);
    }

    if (global_mode == 2 && gs[TSF_GS_PRE_SHAD_EN] != 0) {
        // Mid-range strengths of the white-point bounds.
        const auto mid = [](int32_t a, int32_t b) {
            return static_cast<int16_t>(lsc::add32(lsc::add32(a, b), 1) >> 1);
        };
        const int16_t pre_hr = mid(gs[TSF_GS_MAX_HR], gs[TSF_GS_MIN_HR]);
        const int16_t pre_hb = mid(gs[TSF_GS_MAX_HB], gs[TSF_GS_MIN_HB]);
        if (dbg)
            utilLOGD(LSC_LOG_MODULE, kTag,
                     "[HYBRID_PQ][%d] PRE_SHAD_EN(%d), max_hr(%d), min_hr(%d), max_hb(%d), min_hb(%d), "
                     "pre_shad_hr(%d), pre_shad_hb(%d)\n",
                     mode, gs[TSF_GS_PRE_SHAD_EN], gs[TSF_GS_MAX_HR], gs[TSF_GS_MIN_HR], gs[TSF_GS_MAX_HB],
                     gs[TSF_GS_MIN_HB], pre_hr, pre_hb);
        tsf_signed_map(p_sck_map_1_, pre_hr, static_cast<size_t>(cells), p_pre_shad_map_r_);
        tsf_signed_map(p_sck_map_2_, pre_hb, static_cast<size_t>(cells), p_pre_shad_map_b_);
        for (int i = 0; i < cells; ++i) {
            R[i] = remove_pre_shading(R[i], p_pre_shad_map_r_[i]);
            B[i] = remove_pre_shading(B[i], p_pre_shad_map_b_[i]);
        }
    }

    // Colour-sensor (UV) point in Global modes 0 and 1.
    int16_t u = 0, v = 0;
    if (global_mode == 0 || global_mode == 1) {
        const int32_t uv = environment_analysis(nullptr, nullptr, nullptr, rec.ae_awb, rec.cs, rec.uv_limit, 0, 0, 0,
                                                rec.cs_type, ProcInfo_.HybridPara[LSC_HYBRID_UV_TYPE]);
        u = static_cast<int16_t>(uv);
        v = static_cast<int16_t>(static_cast<uint32_t>(uv) >> 16);
        if (dbg) utilLOGD(LSC_LOG_MODULE, kTag, "[HYBRID_PQ][%d] U(%d) V(%d)\n", mode, u, v);
    }

    // Statistics (P/Q) point in Global modes 1 and 2.
    int16_t pp = 0, pq = 0;
    if (global_mode == 1 || global_mode == 2) {
        const int32_t r = calculate_tsfso_pq(R, G, B);
        pp = static_cast<int16_t>(r);
        pq = static_cast<int16_t>(static_cast<uint32_t>(r) >> 16);
        if (dbg) utilLOGD(LSC_LOG_MODULE, kTag, "[HYBRID_PQ][%d] P(%d) Q(%d)\n", mode, pp, pq);
    }

    if (global_mode == 0 || global_mode == 1) {
        short hr = 0, hb = 0;
        calculate_poly22(rec.poly_uv, u, v, &hr, &hb);
        Hr_uv = hr;
        Hb_uv = hb;
    }
    if (global_mode == 1 || global_mode == 2) calculate_pq_hrhb(rec.poly_pq, TSF_COORDINATE_T{pp, pq});
    calculate_hrhb();

    tsf_signed_map(p_sck_map_1_, static_cast<int16_t>(Hr_cur), static_cast<size_t>(cells), p_global_map_r_);
    tsf_signed_map(p_sck_map_2_, static_cast<int16_t>(Hb_cur), static_cast<size_t>(cells), p_global_map_b_);

    ProcessState_ = TSF_CORE_PROCESS_STATE_TSF_CORE_OPT;
    return 0;
}
