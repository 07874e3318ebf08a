// CNS pass on the golden grid: an edge-aware smoothing of the CR and CB
// planes guided by the frame's statistics, with the optional CRR correction,
// the log-chroma histogram filter and the high-frequency filters.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "cns/cns_pair_filter.h"
#include "cns/cns_tuning_defaults.h"
#include "cns/resize_tap4_into.h"
#include "engine/TsfCore.h"
#include "lsc_cns_core.h"
#include "lsc_common.h"
#include "lsc_crr.h"
#include "lsc_grid_filters.h"
#include "platform/util_log.h"

namespace {

constexpr const char* kTag = "tsf_core";
constexpr int kSmallGrid = 17;
constexpr int kResizeBits = 8;
constexpr int32_t kGainOne = 4096;   // Q12
constexpr int kWarmUpFrames = 4;
constexpr int kUtSwitch = 13;        // "vendor.tsf.UT_enable"

// Extended tuning words.
constexpr int kExtEnable = 0;
constexpr int kExtItNum = 1;
constexpr int kExtBrightLimit = 3;
constexpr int kExtBrightDif = 4;
constexpr int kExtSpatVar = 5;
constexpr int kExtHighF = 13;
constexpr int kExtHighFMode = 15;
constexpr int kExtDifRg = 17;
constexpr int kExtDifBg = 18;
constexpr int kExtCdwEn = 21;
constexpr int kExtMode = 22;
constexpr int kExtSepRB = 23;
constexpr int kExtJointCdw = 24;
constexpr int kExtCntRamp = 25;
constexpr int kExtRadius = 26;
constexpr int kExtCntThd = 27;
constexpr int kExtDilation = 28;
constexpr int kExtStrideExtra = 29;
constexpr int kExtSignGain = 30;
constexpr int kExtWgtThd = 31;
constexpr int kExtSkip = 42;
constexpr int kExtCns17 = 255;

using namespace cns_defaults;  // the default tables and the FIRF2D word names

// (a * b + 512) >> 10 in 32 bits: a Q10 ratio times a Q12 gain.
inline int32_t ratio_gain(int32_t ratio, int32_t gain)
{
    // The unsigned operands make an oversized product wrap instead of overflowing a signed int. A
    // ratio of 2048 (2.0) under a gain of 4096 gives (8388608 + 512) >> 10 = 8192, which is 2.0 in
    // Q12.
    return static_cast<int32_t>((static_cast<uint32_t>(ratio) * static_cast<uint32_t>(gain) + 512u) >> 10);
}

// ((G >> 1) + X * 1024) / G in 32 bits, 0 for G = 0: a Q12 gain back to a Q10 ratio.
inline int32_t gain_ratio(int32_t x, int32_t g)
{
    // Undoes ratio_gain apart from rounding: a gain of 8192 over a green of 4096 gives (2048 +
    // 8388608) / 4096 = 2048. The zero test keeps the division defined.
    if (g == 0) return 0;
    const uint32_t ug = static_cast<uint32_t>(g);
    return static_cast<int32_t>(((ug >> 1) + static_cast<uint32_t>(x) * 1024u) / ug);
}

// (s * g + 8192) >> 14, saturated to 32 bits: a statistic under a Q12 gain.
inline uint64_t corrected(uint32_t s, int32_t g)
{
    // 64 bits hold even the largest product plus the rounding term. The cap at 32 bits lets the
    // luma sum add weighted results without wrapping. For example, 1600 under a gain of 4096 gives
    // 400.
    const uint64_t v = (uint64_t{s} * static_cast<uint32_t>(g) + 8192u) >> 14;
    return std::min<uint64_t>(v, UINT32_MAX);
}

// trunc(x / ref * 2^20) in single precision; 2^20 for a zero operand.
inline int32_t diff_ratio(int32_t x, int32_t ref)
{
    // 2^20 means "unchanged", so a cell with a zero gain or reference enters the difference
    // filters as neutral. A gain of 6144 against a reference of 4096 gives 1572864.
    if (x == 0 || ref == 0) return 1048576;
    return lsc_sat_cast<int32_t>(static_cast<float>(x) / static_cast<float>(ref) * 1048576.0f);
}

// trunc((q * ref + 2^19) * 2^-20) in single precision.
inline int32_t undiff(int32_t q, int32_t ref)
{
    // Turns a filtered difference back into a gain: 1572864 with a reference of 4096 gives 6144.5,
    // truncated to 6144.
    return lsc_sat_cast<int32_t>((static_cast<float>(q) * static_cast<float>(ref) + 524288.0f) * (1.0f / 1048576.0f));
}

// Resizes a w x h plane to the CNS grid (cells centred, four taps, 8
// fraction bits) with the work's temporary.
void to_grid(TsfGoldenCnsWork& wk, const int32_t* src, int32_t* dst, int w, int h, int gw, int gh)
{
    const RESIZE_PARAM_T job{w, h, gw, gh, 0, 1, kResizeBits, 0, 1, kResizeBits, src, dst};
    drz_tap4_into(job, wk.resize_tmp);
}

}  // namespace

// Brings the statistics, greens, CB, CR and prior table to the CNS grid and hands them to
// cns_core_tsf_wo_1x_limit, which filters CR and CB in place. A disabled pass, null statistics or
// an oversized grid returns before any plane is touched.
void TsfCore::cns_core_tsf_wo_1x_limit_golden_ds(unsigned int* stats, int width, int height, int frame,
                                                 CRR_PV_input_info info)
{
    static constexpr const char* fn = "cns_core_tsf_wo_1x_limit_golden_ds";
    const int32_t* ext = EnvInfo_.ParaExtend;
    if (ext[kExtEnable] != 1 || ext[kExtSkip] == 1 || stats == nullptr) return;
    const int gw = ext[kExtCns17] == 1 ? kSmallGrid : TSF_TSFSO_W;
    const int gh = ext[kExtCns17] == 1 ? kSmallGrid : TSF_TSFSO_H;
    // The planes hold the statistics grid; a resize passes through a
    // width x gh temporary.
    if (width < 1 || height < 1 || int64_t{width} * height > GOLDEN_CNS_MAX_CELLS ||
        int64_t{width} * gh > GOLDEN_CNS_MAX_CELLS) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[%s][Error] statistics grid %dx%d outside the planes\n", fn, width, height);
        return;
    }
    const int n_in = width * height;
    // With matching grids nothing is resized, and the pass reads p_tsf_gain_ directly as its
    // table.
    if (width == gw && height == gh) {
        cns_core_tsf_wo_1x_limit(stats, p_tsf_gain_, width, height, frame, info);
        return;
    }

    // The statistics at 16 times their scale, the two greens of the gain
    // table, CB, CR and the prior-2 CR table, each resized to the CNS grid.
    TsfGoldenCnsWork& wk = golden_cns_;
    const int n = gw * gh;
    int32_t* const grid_plane = wk.table;  // plane 0 is free until CB is resized
    for (int c = 0; c < 3; ++c) {
        // The statistics interleave three channels per cell while the resize takes one plane, so
        // each channel is pulled out, resized and woven back in.
        for (int i = 0; i < n_in; ++i) wk.plane[i] = lsc::mul32(static_cast<int32_t>(stats[3 * i + c]), 16);
        to_grid(wk, wk.plane, grid_plane, width, height, gw, gh);
        for (int i = 0; i < n; ++i) wk.stats[3 * i + c] = static_cast<uint32_t>(grid_plane[i]);
    }
    // The work table keeps the gain table's plane order: CB in plane 0, the two greens in 1 and 2,
    // CR in 3. CB may go in only after the loop above, which uses plane 0 as its output buffer.
    to_grid(wk, p_tsf_gain_ + n_in, wk.table + n, width, height, gw, gh);
    to_grid(wk, p_tsf_gain_ + 2 * n_in, wk.table + 2 * n, width, height, gw, gh);
    to_grid(wk, p_gain_cb_, wk.table, width, height, gw, gh);
    to_grid(wk, p_gain_cr_, wk.table + 3 * n, width, height, gw, gh);
    // Resized in place, so that the CRR record can index the prior table by CNS cell.
    to_grid(wk, info.prior_tbl, info.prior_tbl, width, height, gw, gh);
    // The pass takes CB and CR from the member planes, not from planes 0 and 3 of its table, so
    // the resized values have to be copied back.
    std::memcpy(p_gain_cb_, wk.table, sizeof(int32_t) * static_cast<size_t>(n));
    std::memcpy(p_gain_cr_, wk.table + 3 * n, sizeof(int32_t) * static_cast<size_t>(n));
    // From here on the frame's planes hold the CNS grid.
    gain_plane_grid_ = {gw, gh};

    cns_core_tsf_wo_1x_limit(wk.stats, wk.table, gw, gh, frame, info);
}

// Works on CR and CB as Q10 ratios to green, in place. Steps that need real gains multiply by Gp
// into gR and gB, and whatever a filter returns as a gain is divided by Gp again before the next
// step. Only planes 1 and 2 of the table are read here.
void TsfCore::cns_core_tsf_wo_1x_limit(unsigned int* stats, int* table, int w, int h, int frame,
                                       const CRR_PV_input_info& info)
{
    int32_t* const ext = EnvInfo_.ParaExtend;
    if (w < 1 || h < 1 || int64_t{w} * h > GOLDEN_CNS_MAX_CELLS) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[cns_core_tsf_wo_1x_limit][Error] grid %dx%d outside the planes\n", w, h);
        return;
    }
    const int n = w * h;
    TsfGoldenCnsWork& wk = golden_cns_;
    int32_t* const CR = p_gain_cr_;
    int32_t* const CB = p_gain_cb_;
    // These are aliases of the live planes, not copies, so the ratio filter sees the result of the
    // previous iteration through them.
    wk.Rg = CR;
    wk.Bg = CB;

    // 1. Bilateral defaults, kept in the environment.
    if (ext[kExtMode] == 0 && ext[kExtJointCdw] == 0 && ext[kExtCntRamp] == 0 && ext[kExtRadius] == 0 &&
        ext[kExtCntThd] == 0 && ext[kExtSignGain] == 0 && ext[kExtWgtThd] == 0) {
        std::copy(std::begin(kBilateral), std::end(kBilateral), ext + kExtCdwEn);
        // The caller has already chosen its grid for this frame, so the flag can affect only a
        // later call that finds it still set.
        ext[kExtCns17] = 1;
    }
    // 2. Conflict fix, kept as well.
    if (ext[kExtMode] == 0 && ext[kExtCdwEn] != 0) {
        ext[kExtMode] = 2;
        utilLOGE(LSC_LOG_MODULE, kTag, "BilateralFilter_Mode & BilateralFilter_CenterDistanceWeightEn conflict, auto fixed\n");
    }
    const int32_t mode = ext[kExtMode];

    // 3. Aspect of the statistics cells.
    int32_t ax = EnvInfo_.SensorWidth, ay = EnvInfo_.SensorHeight;
    // Integer division: an image size larger than the sensor size gives 0, which the fallback
    // below turns into 4:3. Without an image size, a 4000 x 3000 sensor is reduced by its GCD of
    // 1000 to 4:3.
    if (EnvInfo_.ImgWidth != 0 && EnvInfo_.ImgHeight != 0) {
        ax = EnvInfo_.SensorWidth / EnvInfo_.ImgWidth;
        ay = EnvInfo_.SensorHeight / EnvInfo_.ImgHeight;
    }
    if (mode > 0) {
        int32_t g = GCD(ax, ay);
        // Keeps the divisor at 1 or more, also when both sides are zero.
        if (g < 2) g = 1;
        ax /= g;
        ay /= g;
    }
    if (ax == 0 || ay == 0) {
        ax = 4;
        ay = 3;
    }

    // 4. Start values.
    const bool luma_comp = EnvInfo_.EnableLumaComp != 0;
    for (int i = 0; i < n; ++i) {
        // The mean of the two greens, rounded up on a half: 4096 and 4099 give 8196 >> 1 = 4098.
        wk.Gm[i] = static_cast<int32_t>((int64_t{table[n + i]} + table[2 * n + i] + 1) >> 1);
        // With luma compensation on, green counts as 1.0 here, so gR and gB carry the colour ratio
        // alone.
        wk.Gp[i] = luma_comp ? kGainOne : wk.Gm[i];
        // The gains before any filtering. High-frequency modes other than 0 and 1 measure the
        // change against them in step 10.
        wk.Rref[i] = ratio_gain(CR[i], wk.Gp[i]);
        wk.Bref[i] = ratio_gain(CB[i], wk.Gp[i]);
        // The work area outlives the call, so values left from an earlier frame are cleared before
        // the maps and iterations use it.
        wk.cR[i] = wk.cB[i] = wk.Y[i] = 0;
        wk.W[i] = 0;
        wk.d[i] = wk.TR[i] = wk.TB[i] = 0;
        wk.cw[i] = 0;
    }
    // 5. Distance maps.
    if (mode != 0) cns_pair::distance_maps(wk, mode, ax, ay, ext[kExtDifRg], ext[kExtDifBg], w, h);

    // 4, 6. CRR record: statistics, prior R gains and settings. Only the
    // correction reads it, and only when it is enabled.
    CRR_input_info& crr = wk.crr;
    // The first word of crr_reg is the enable; the block copy below puts the same word into
    // CNS_CRR_EN.
    const bool crr_on = info.crr_reg[0] != 0;
    if (crr_on) {
        std::memset(&crr, 0, sizeof crr);
        for (int i = 0; i < n; ++i) {
            crr.stat_r1[i] = static_cast<int32_t>(stats[3 * i]);
            crr.stat_g1[i] = static_cast<int32_t>(stats[3 * i + 1]);
            crr.stat_b1[i] = static_cast<int32_t>(stats[3 * i + 2]);
            // Uses the measured green Gm, not Gp, so the prior gain includes green even when luma
            // compensation sets Gp to 1.0.
            crr.rr_gain_p2[i] = ratio_gain(info.prior_tbl[i], wk.Gm[i]);
        }
        crr.debug = info.debug;
        crr.LV = info.ae_LV;
        std::memcpy(crr.awb_gain, info.awb_gain, sizeof crr.awb_gain);
        crr.face_num = info.face_num;
        static_assert(sizeof crr.face_rect == sizeof info.face_rect);
        std::memcpy(crr.face_rect, info.face_rect, sizeof crr.face_rect);
        // The record stores pointers. gB is filled for this frame only in the first iteration,
        // before the correction is called.
        crr.p_gain_b = wk.gB;
        crr.p_gain_g = wk.Gp;
        crr.gain_frac_bits = 14;
        crr.stat_gain = 1;
        // Copies all the settings as one block, so the members from CNS_CRR_EN onwards must keep
        // the order and size of the words in crr_reg.
        std::memcpy(&crr.CNS_CRR_EN, info.crr_reg, sizeof info.crr_reg);
    }

    // 7. Warm-up frames end here.
    if (frame <= kWarmUpFrames && TSF_CORE_DBG_SWITCH[kUtSwitch] == 0) return;

    // 8. Iterations.
    CnsFilterSettings fs{};
    fs.BD = int64_t{ext[kExtBrightDif]} * 128;
    fs.SV = ext[kExtSpatVar];
    fs.plane_thresholds = mode != 0;
    fs.thr_r = ext[kExtDifRg];
    fs.thr_b = ext[kExtDifBg];
    fs.sep = ext[kExtSepRB] == 1;
    fs.cdw = ext[kExtCdwEn] != 0;
    fs.joint = ext[kExtJointCdw] != 0;
    fs.T = ext[kExtWgtThd];
    fs.cnt_th = static_cast<uint32_t>(ext[kExtCntThd]);
    // Holds the ramp between 1 and the count threshold: a threshold of 20 with a ramp of 30 gives
    // 20, and a threshold of 0 gives 1.
    fs.cnt_ramp = static_cast<uint32_t>(std::max(std::min(ext[kExtCntThd], ext[kExtCntRamp]), 1));
    fs.dir_gain = ext[kExtSignGain];
    fs.empty_channel_zero = true;
    fs.radius = ext[kExtRadius];
    fs.dilation = ext[kExtDilation];
    fs.stride_extra = ext[kExtStrideExtra];
    const uint32_t BL = static_cast<uint32_t>(ext[kExtBrightLimit]) * 16u;
    const int32_t high_f_mode = ext[kExtHighFMode];
    // The CRR correction sits inside this loop, so an iteration count of 0 skips it along with the
    // smoothing.
    for (int t = 0; t < ext[kExtItNum]; ++t) {
        for (int i = 0; i < n; ++i) {
            // The gains are derived anew each time because the end of the loop replaces CR and CB.
            wk.gR[i] = ratio_gain(CR[i], wk.Gp[i]);
            wk.gB[i] = ratio_gain(CB[i], wk.Gp[i]);
            const uint32_t sR = stats[3 * i], sG = stats[3 * i + 1], sB = stats[3 * i + 2];
            const uint64_t cR = corrected(sR, wk.gR[i]);
            const uint64_t cG = corrected(sG, wk.Gp[i]);
            const uint64_t cB = corrected(sB, wk.gB[i]);
            // The weights 16, 10 and 6 add up to 32, hence the shift by 5: three equal inputs of
            // 400 give 400.
            wk.Y[i] = static_cast<uint32_t>((16 * cG + 10 * cR + 6 * cB + 16) >> 5);
            // Without green there is no ratio to form, so the cell gets zero ratios and zero
            // weight.
            if (sG == 0) {
                wk.cR[i] = wk.cB[i] = 0;
                wk.W[i] = 0;
                continue;
            }
            // Half the divisor rounds the quotient. The factor 16 lifts the Q10 ratio to Q14,
            // matching gain_frac_bits: sR = 800, sG = 1600 and CR = 2048 give 26215200 / 1600 =
            // 16384, which is 1.0.
            const uint64_t half = (uint64_t{sG} + 1) >> 1;
            const uint32_t rR = static_cast<uint32_t>((half + uint64_t{sR} * static_cast<uint32_t>(CR[i]) * 16) / sG);
            const uint32_t rB = static_cast<uint32_t>((half + uint64_t{sB} * static_cast<uint32_t>(CB[i]) * 16) / sG);
            wk.cR[i] = rR;
            wk.cB[i] = rB;
            wk.W[i] = cns_pair::cell_weight(wk.Y[i], BL, rR, rB);
        }
        // Runs once, after the loop has filled gR, gB, cR and Y, and before the first smoothing.
        if (t == 0 && crr_on) {
            // The work area and the dump record are not read by the correction.
            func_CRR_correction(wk.gR, wk.gR, wk.cR, wk.Y, kGainOne, nullptr, w, h, &crr, nullptr, CR);
            // Up to mode 3 the red reference becomes the corrected gain, so step 10 keeps the
            // correction in its base. Higher modes measure against the uncorrected gain.
            if (high_f_mode <= 3) std::copy(wk.gR, wk.gR + n, wk.Rref);
        }
        // The sums are per iteration; left uncleared, they would carry over into the next one.
        std::memset(wk.sums, 0, sizeof(CnsPairSums) * static_cast<size_t>(n));
        cns_pair::ratio_filter(wk, fs, w, h, t, GOLDEN_CNS_MAX_CELLS);
        // The filter writes to separate planes and its results are copied back only when it has
        // finished, so its input stays intact while it runs.
        std::copy(wk.Rn, wk.Rn + n, CR);
        std::copy(wk.Bn, wk.Bn + n, CB);
    }

    // 9. Log-chroma histogram filter.
    int32_t* const firf = ProcInfo_.OacsPara + kFirfBlock;
    // An unset block is let through although its enable is 0, because TsfFIRF2D_Gain fills in
    // defaults that turn it on. The filter must really run here: the conversion below takes CR and
    // CB to be gains.
    if (firf[kFirfEnable] != 0 || firf2d_needs_defaults(firf)) {
        for (int i = 0; i < n; ++i) {
            wk.gR[i] = ratio_gain(CR[i], wk.Gp[i]);
            wk.gB[i] = ratio_gain(CB[i], wk.Gp[i]);
        }
        TsfFIRF2D_Gain(stats, w, h, CR, CB, wk.gR, wk.Gp, wk.gB, nullptr);
        for (int i = 0; i < n; ++i) {
            CR[i] = gain_ratio(CR[i], wk.Gp[i]);
            CB[i] = gain_ratio(CB[i], wk.Gp[i]);
        }
    }

    // 10. High-frequency filter.
    if (ext[kExtHighF] == 0) return;
    for (int i = 0; i < n; ++i) {
        wk.gR[i] = ratio_gain(CR[i], wk.Gp[i]);
        wk.gB[i] = ratio_gain(CB[i], wk.Gp[i]);
    }
    if (high_f_mode == 0) {
        // Seeds the outputs, so a cell the median does not write still holds its gain.
        std::copy(wk.gR, wk.gR + n, CR);
        std::copy(wk.gB, wk.gB + n, CB);
        cns_gain_median_filter(wk.gR, wk.Gp, wk.gB, CR, CB, w, h);
    } else if (high_f_mode == 1) {
        cns_gain_average_filter(wk.gR, wk.Gp, wk.gB, CR, CB, w, h);
    } else {
        for (int i = 0; i < n; ++i) {
            // These modes filter the relative change from the reference instead of the gain
            // itself, then multiply the reference back in, so cell-to-cell detail in the reference
            // is not smoothed.
            wk.Rn[i] = diff_ratio(wk.gR[i], wk.Rref[i]);
            wk.Bn[i] = diff_ratio(wk.gB[i], wk.Bref[i]);
        }
        // Modes 2 and 4 use the median, the rest the mean. Modes 2 and 3 take the CRR-corrected
        // red reference, if there is one.
        if (high_f_mode == 2 || high_f_mode == 4) cns_diff_gain_median_filter(wk.Rn, wk.Bn, CR, CB, w, h);
        else cns_diff_gain_mean_filter(wk.Rn, wk.Bn, CR, CB, w, h);
        for (int i = 0; i < n; ++i) {
            CR[i] = undiff(CR[i], wk.Rref[i]);
            CB[i] = undiff(CB[i], wk.Bref[i]);
        }
    }
    // All modes leave gains in CR and CB, so the return to Q10 ratios is shared.
    for (int i = 0; i < n; ++i) {
        CR[i] = gain_ratio(CR[i], wk.Gp[i]);
        CB[i] = gain_ratio(CB[i], wk.Gp[i]);
    }
}

// Packs the frame's filter block into a job for FIRF2D_Gain, which gets outR and outB as its
// outputs. The callers' gains are Q12, and nothing is written when the block is set but disabled.
void TsfCore::TsfFIRF2D_Gain(unsigned int* stats, int w, int h, int* outR, int* outB, int* gainR, int* gainG,
                             int* gainB, char* scratch)
{
    int32_t* const f = ProcInfo_.OacsPara + kFirfBlock;
    int32_t* const kernel = ProcInfo_.OacsPara + kFirfKernel;
    // 1. Defaults, kept in the core's copy of the frame's block.
    if (firf2d_needs_defaults(f)) {
        f[kFirfEnable] = 1;  // x1 stays 0
        f[kFirfX2] = 132121;
        f[kFirfNbins] = 17;
        f[kFirfSize] = 11;
        f[kFirfThdCnt] = 0;
        f[kFirfMaxR] = 5242880;
        f[kFirfMinR] = 0;
        f[kFirfCntPow] = 1;
        f[kFirfDesat] = 0;
        std::copy(std::begin(firf2d_default_table), std::end(firf2d_default_table), kernel);
    }
    // Tested after the defaults, since those switch the filter on.
    if (f[kFirfEnable] == 0) return;

    // 3. The filter's job.
    CNS_UTIL_PARA job;
    std::memset(&job, 0, sizeof job);
    job.debug = TSF_CORE_DBG_SWITCH[2];
    job.tsfso = stats;
    job.tsfso_width = w;
    job.tsfso_height = h;
    job.traw_bit_depth = 16;
    job.out_width = kSmallGrid;
    job.out_height = kSmallGrid;
    std::memcpy(job.awb_gain, ProcInfo_.awb_gain, sizeof job.awb_gain);
    job.pref_decimal_bit = 15;
    // 32768 with 15 fraction bits is 1.0, so this gain is neutral.
    for (int32_t& g : job.pref_gain) g = 32768;
    job.firf2d_en = f[kFirfEnable];
    job.x1 = f[kFirfX1];
    job.x2 = f[kFirfX2];
    job.nbins = f[kFirfNbins];
    job.filtersize = f[kFirfSize];
    job.thd_cnt_ratio = f[kFirfThdCnt];
    job.max_radius = f[kFirfMaxR];
    job.min_radius = f[kFirfMinR];
    job.cnt_power = f[kFirfCntPow];
    job.desaturation_en = f[kFirfDesat];
    std::copy(kernel, kernel + CNS_FIRF2D_QUADRANT, job.filter_quadrant);
    job.p_firf2d_buf = scratch;
    FIRF2D_Gain(outR, outB, gainR, gainG, gainB, job);
}
