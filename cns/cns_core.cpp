// CNS core, first stage: set-up, statistics scaling, centre-distance maps
// and the iterative bilateral ratio filter. The later stages are in
// cns_core_output.cpp.
//
// Arithmetic: 32-bit products and sums wrap (computed in uint32), shifts are
// arithmetic on signed values and logical on unsigned ones.
#include "lsc_cns_core.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "cns/cns_core_work.h"
#include "cns/cns_pair_lanes.h"
#include "lsc_common.h"
#include "lsc_crr.h"
#include "lsc_table.h"
#include "platform/util_log.h"

namespace {

// Largest statistics shift: 65536 << remap must stay within int32.
constexpr int32_t kMaxRemap = 14;

// Truncating remainder that is also defined for INT32_MIN % -1 (0).
constexpr int32_t rem32(int32_t a, int32_t b) { return b == -1 ? 0 : a % b; }

// Scaled statistics word: X * gain (32-bit) or (X * gain + 2^(remap-1)) >> remap.
struct StatScale {
    int32_t gain;
    int32_t remap;
    // With remap 0 the product is cut to 32 bits; otherwise it is formed in 64 bits and rounded.
    // For gain 2 and remap 2, the word 100000 gives (200000 + 2) >> 2 = 50000.
    uint64_t operator()(uint32_t x) const
    {
        if (remap == 0) return static_cast<uint32_t>(x * static_cast<uint32_t>(gain));
        return (static_cast<uint64_t>(x) * static_cast<uint64_t>(static_cast<uint32_t>(gain)) + (uint64_t{1} << (remap - 1))) >> remap;
    }
};

// Ratios, luma and validity weight of every cell under the current gains.
void cell_measures(CnsCoreWork& wk, const CNS_UTIL_PARA& p, const StatScale& sc, int n)
{
    const uint32_t BL = static_cast<uint32_t>(p.bright_limit) * 16u;
    for (int i = 0; i < n; ++i) {
        const uint64_t Rs = sc(p.tsfso[3 * i]);
        const uint64_t Gs = sc(p.tsfso[3 * i + 1]);
        const uint64_t Bs = sc(p.tsfso[3 * i + 2]);
        const int64_t gR = wk.Rg[i], gG = wk.Gg[i], gB = wk.Bg[i];
        // Q13 gains on the scaled statistics, 64-bit (wrapping like the products).
        const int64_t R2 = static_cast<int64_t>(static_cast<uint64_t>(gR) * Rs + 4096) >> 13;
        const int64_t G2 = static_cast<int64_t>(static_cast<uint64_t>(gG) * Gs + 4096) >> 13;
        const int64_t B2 = static_cast<int64_t>(static_cast<uint64_t>(gB) * Bs + 4096) >> 13;
        // The weights 10, 16 and 6 add up to 32, hence the shift by 5. R2 = 100, G2 = 200, B2 =
        // 300 gives (6000 + 16) >> 5 = 188.
        wk.Y[i] = static_cast<uint32_t>((10 * R2 + 16 * G2 + 6 * B2 + 16) >> 5);
        // Gs is the divisor below. W is not written on this path, so it keeps its earlier value,
        // which is the 0 from set-up in the first pass.
        if (Gs == 0) {
            wk.cR[i] = wk.cB[i] = 0;
            continue;
        }
        uint32_t rR = 0, rB = 0;
        if (gG != 0) {
            // Gain ratio to green in Q10, rounded: gR = 12000 and gG = 8000 give 12292000 / 8000 =
            // 1536, which is 1.5. A zero green gain leaves both ratios at 0.
            const uint32_t half = static_cast<uint32_t>(static_cast<int32_t>((gG + 1) >> 1));
            rR = (half + static_cast<uint32_t>(gR) * 1024u) / static_cast<uint32_t>(gG);
            rB = (half + static_cast<uint32_t>(gB) * 1024u) / static_cast<uint32_t>(gG);
        }
        // Ratio of the gained statistics in Q14: Rs = 500, Gs = 1000 and rR = 1536 give 12288500 /
        // 1000 = 12288, which is 0.75.
        const uint32_t cR = static_cast<uint32_t>((((Gs + 1) >> 1) + Rs * rR * 16) / Gs);
        const uint32_t cB = static_cast<uint32_t>((((Gs + 1) >> 1) + Bs * rB * 16) / Gs);
        wk.cR[i] = cR;
        wk.cB[i] = cB;

        wk.W[i] = cns_pair::cell_weight(wk.Y[i], BL, cR, cB);
    }
}

// Storage of the calling thread, allocated on its first call and kept.
CnsCoreWork* thread_work()
{
    thread_local std::unique_ptr<CnsCoreWork> work;
    // A failed allocation leaves the pointer empty, so the next call on this thread tries again.
    // The contents survive between calls, which is why the caller resets the planes it uses.
    if (!work) work.reset(new (std::nothrow) CnsCoreWork());
    return work.get();
}

}  // namespace

// Euclid's algorithm. When a < b the first step only swaps them. GCD(16, 12) goes through (12, 4)
// to 4; GCD(0, 0) is 0, which the caller has to handle before dividing.
int32_t GCD(int32_t a, int32_t b)
{
    while (b != 0) {
        const int32_t t = rem32(a, b);
        a = b;
        b = t;
    }
    return a;
}

// The parameter record is a copy, so the mode change below stays local, while its pointers still
// reach the caller's buffers.
void cns_core_unpacked_wo_1x_limit(CNS_UTIL_PARA para)
{
    const int w = para.tsfso_width, h = para.tsfso_height;

    // Sizes that would overrun the fixed planes.
    if (w >= 1 && h >= 1 && int64_t{w} * h > CNS_MAX_CELLS) {
        utilLOGE(LSC_LOG_MODULE, CNS_CORE_TAG, "[cns_core] grid %dx%d exceeds %d cells\n", w, h, CNS_MAX_CELLS);
        cns_store_flag(para, 0);
        return;
    }
    // When both sides are within the limit, the output stage writes its fixed CNS_OUT_GRID square
    // whatever size was asked for, so only larger requests need the range check.
    const bool small_out = para.out_width <= CNS_OUT_SMALL_LIMIT && para.out_height <= CNS_OUT_SMALL_LIMIT;
    if (!small_out && (para.out_width < 1 || para.out_height < 1 ||
                       int64_t{para.out_width} * para.out_height > CNS_MAX_OUT_POINTS)) {
        utilLOGE(LSC_LOG_MODULE, CNS_CORE_TAG, "[cns_core] output grid %dx%d exceeds %d points\n", para.out_width,
                 para.out_height, CNS_MAX_OUT_POINTS);
        cns_store_flag(para, 0);
        return;
    }

    // 1. Set-up.
    int32_t remap = para.traw_bit_depth > 12 ? para.traw_bit_depth - 12 : 0;
    remap = std::min(remap, kMaxRemap);
    // Mode 0 skips the distance maps in step 3, so centre-distance weighting needs a non-zero
    // mode.
    if (para.BilateralFilter_Mode == 0 && para.BilateralFilter_CenterDistanceWeightEn != 0) {
        para.BilateralFilter_Mode = 2;
        utilLOGE(LSC_LOG_MODULE, CNS_CORE_TAG,
                 "BilateralFilter_Mode & BilateralFilter_CenterDistanceWeightEn conflict, auto fixed\n");
    }
    const int32_t mode = para.BilateralFilter_Mode;

    // No cells: nothing to filter and nothing to write.
    if (w < 1 || h < 1) {
        cns_store_flag(para, 0);
        return;
    }

    CnsCoreWork* const work = thread_work();
    if (work == nullptr) {
        utilLOGE(LSC_LOG_MODULE, CNS_CORE_TAG, "[cns_core] working storage (%zu bytes) not available\n",
                 sizeof(CnsCoreWork));
        return;
    }
    CnsCoreWork& wk = *work;
    const int n = w * h;

    int32_t ax = g_lsc_param.aspect_ratio_x, ay = g_lsc_param.aspect_ratio_y;
    if (mode >= 1) {
        int32_t g = GCD(ax, ay);
        // Catches 0 as well as 1, so the divisions below cannot divide by zero. They run in 64
        // bits because INT32_MIN / -1 does not fit in 32. A ratio of 4000:3000 becomes 4:3.
        if (static_cast<uint32_t>(g) <= 1u) g = 1;
        ax = static_cast<int32_t>(int64_t{ax} / g);
        ay = static_cast<int32_t>(int64_t{ay} / g);
    }
    if (ax == 0 || ay == 0) {
        ax = 4;
        ay = 3;
    }

    const int32_t* in = para.p_in_gain;
    int32_t maxval = 0;
    // The input holds four planes of n cells in the order B, Gb, Gr, R. Rg and Bg are the current
    // gains, Rn and Bn the filter's result, Rref and Bref the starting point for the later change
    // filter. Gg is the rounded mean of the greens: 8191 and 8192 give 8192.
    for (int i = 0; i < n; ++i) {
        wk.Rg[i] = wk.Rn[i] = wk.Rref[i] = in[3 * n + i];
        wk.Bg[i] = wk.Bn[i] = wk.Bref[i] = in[i];
        wk.Gb[i] = in[n + i];
        wk.Gr[i] = in[2 * n + i];
        wk.Gg[i] = static_cast<int32_t>((int64_t{in[n + i]} + in[2 * n + i] + 1) >> 1);
        wk.cR[i] = wk.cB[i] = wk.Y[i] = 0;
        wk.W[i] = 0;
        wk.d[i] = wk.cw[i] = wk.TR[i] = wk.TB[i] = 0;
    }
    for (int i = 0; i < 3 * n; ++i) maxval = std::max(maxval, static_cast<int32_t>(para.tsfso[i]));
    wk.ilc_flag = 0;

    // 2. Statistics scaling.
    int32_t gain;
    if (maxval <= 65536) {
        remap = 0;
        gain = 1;
    } else {
        // Scales the largest word to at most 65536 after the shift: remap 2 and maxval 100000 give
        // 262144 / 100000 = 2. With remap 0 the quotient is 0 here, so the gain becomes 1 and the
        // words pass unchanged.
        gain = (65536 << remap) / maxval;
        if (gain < 2) gain = 1;
    }
    if (para.debug)
        utilLOGD(LSC_LOG_MODULE, CNS_CORE_TAG, "[TSF_Plus] traw_bit_depth=%d, remap=%d, maxval=%d, gain=%d\n",
                 para.traw_bit_depth, remap, maxval, gain);
    const StatScale sc{gain, remap};

    // 3. Centre-distance maps.
    if (mode != 0) cns_pair::distance_maps(wk, mode, ax, ay, para.color_dif_up_rg, para.color_dif_up_bg, w, h);

    // 4. CRR record, cleared only where the correction reads it.
    if (para.CNS_CRR_EN != 0) {
        std::memset(&wk.crr, 0, sizeof wk.crr);
        CRR_input_info& c = wk.crr;
        c.CNS_CRR_EN = para.CNS_CRR_EN;
        c.p_gain_b = wk.Bg;
        c.p_gain_g = wk.Gg;
        c.gain_frac_bits = 13;
        c.stat_gain = gain;
        c.stat_remap = remap;
        // Lets the correction report through ilc_flag, cleared above and handed to the caller at
        // the end of the output stage.
        c.p_work_flag = &wk.ilc_flag;
        for (int i = 0; i < n; ++i) {
            c.stat_r1[i] = static_cast<int32_t>(para.tsfso[3 * i] + 1u);
            c.stat_g1[i] = static_cast<int32_t>(para.tsfso[3 * i + 1] + 1u);
            c.stat_b1[i] = static_cast<int32_t>(para.tsfso[3 * i + 2] + 1u);
        }
        func_CRR_regs_parsing(&c, para);
    }

    // 5. Iterations.
    CnsFilterSettings fs{};
    fs.BD = int64_t{para.bright_dif} * 128;
    fs.SV = para.spat_var;
    fs.plane_thresholds = mode != 0;
    fs.thr_r = para.color_dif_up_rg;
    fs.thr_b = para.color_dif_up_bg;
    fs.sep = para.BilateralFilter_SepColorWgt == 1;
    fs.cdw = para.BilateralFilter_CenterDistanceWeightEn != 0;
    fs.joint = para.BilateralFilter_CdwJoint != 0;
    fs.T = para.BilateralFilter_CdwTh;
    fs.cnt_th = static_cast<uint32_t>(para.BilateralFilter_CntTh);
    // Keeps the ramp between 1 and the count threshold: threshold 10 with ramp 20 gives 10,
    // threshold 0 gives 1.
    fs.cnt_ramp =
        static_cast<uint32_t>(std::max(std::min(para.BilateralFilter_CntTh, para.BilateralFilter_CntRamp), 1));
    fs.dir_gain = para.BilateralFilter_DirGain;
    fs.radius = para.BilateralFilter_Radius;
    fs.dilation = para.BilateralFilter_DilationStep;
    fs.stride_extra = para.BilateralFilter_StepExt;
    // With it_num at 0 or below no pass runs, and the output stage starts from the input gains
    // that set-up copied into both Rg and Rn.
    for (int it = 0; it < para.it_num; ++it) {
        // Recomputed in each pass because the gains changed at the end of the previous one.
        cell_measures(wk, para, sc, n);
        if (it == 0 && para.CNS_CRR_EN != 0) {
            func_CRR_correction(wk.Rg, wk.Rn, wk.cR, wk.Y, 0, nullptr, w, h, &wk.crr, nullptr, nullptr);
            // Up to sub-mode 3 the red reference is taken again after the correction, so the
            // change filter does not count the correction as a change. Higher sub-modes keep the
            // input gains as reference.
            if (para.high_f_sub_mode <= 3) std::copy(wk.Rg, wk.Rg + n, wk.Rref);
        }
        cns_pair::ratio_filter_lanes(wk, fs, w, h, it, CNS_MAX_CELLS);
        // Feeds the result into the next pass. After the last one both pairs are equal, which the
        // output stage needs: the histogram filter reads Rn and Bn, while the high-frequency stage
        // starts from Rg and Bg.
        std::copy(wk.Rn, wk.Rn + n, wk.Rg);
        std::copy(wk.Bn, wk.Bn + n, wk.Bg);
    }

    // 6. Filter modes and output.
    cns_core_filter_and_output(wk, para, w, h);
}
