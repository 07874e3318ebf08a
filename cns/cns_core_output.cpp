// CNS core, second stage: histogram filter, high-frequency filters (gain
// ratios or Q20 gain changes) and the output stage (17 x 17 with preference
// gains, or the caller's size by ratio transfer), then the Q10 multipliers.
#include <algorithm>
#include <cstring>
#include <new>

#include "cns/cns_core_work.h"
#include "lsc_common.h"
#include "lsc_crr.h"
#include "lsc_grid_filters.h"
#include "lsc_resize.h"
#include "lsc_table_eval.h"
#include "platform/util_log.h"

namespace {

constexpr uint32_t kQ20One = 1u << 20;  // 1.0 of a gain change, Q20
constexpr float kQ20Half = 524288.0f;   // 0.5 in Q20
constexpr float kQ20Inv = 1.0f / 1048576.0f;
constexpr int32_t kMaxPrefBits = 62;    // (1 << b) stays within int64

// Changes since the reference in Q20, filtered over 3 x 3, back to gains.
void change_filter(CnsCoreWork& wk, int32_t sub_mode, int n, int w, int h)
{
    auto to_change = [](int32_t g, int32_t ref) -> int32_t {
        if (g == 0 || ref == 0) return static_cast<int32_t>(kQ20One);
        const float q = static_cast<float>(static_cast<uint32_t>(g)) / static_cast<float>(ref);
        return static_cast<int32_t>(lsc_sat_cast<uint32_t>(q * 1048576.0f));
    };
    for (int i = 0; i < n; ++i) {
        wk.Rg[i] = to_change(wk.Rg[i], wk.Rref[i]);
        wk.Bg[i] = to_change(wk.Bg[i], wk.Bref[i]);
    }
    if (sub_mode == 2 || sub_mode == 4) cns_diff_gain_median_filter(wk.Rg, wk.Bg, wk.Rn, wk.Bn, w, h);
    else cns_diff_gain_mean_filter(wk.Rg, wk.Bg, wk.Rn, wk.Bn, w, h);
    auto to_gain = [](int32_t c, int32_t ref) {
        return lsc_sat_i32((static_cast<float>(c) * static_cast<float>(ref) + kQ20Half) * kQ20Inv);
    };
    for (int i = 0; i < n; ++i) {
        wk.Rn[i] = to_gain(wk.Rn[i], wk.Rref[i]);
        wk.Bn[i] = to_gain(wk.Bn[i], wk.Bref[i]);
    }
}

// High-frequency stage: leaves the result in Rn and Bn.
void high_frequency(CnsCoreWork& wk, const CNS_UTIL_PARA& p, int n, int w, int h)
{
    if (p.debug) utilLOGD(LSC_LOG_MODULE, CNS_CORE_TAG, "[TSF_Plus] high-f filter=%d\n", p.high_f_filter);
    if (p.high_f_filter == 0) {
        std::copy(wk.Rg, wk.Rg + n, wk.Rn);
        std::copy(wk.Bg, wk.Bg + n, wk.Bn);
        return;
    }
    if (p.high_f_filter == 2) cns_gain_mean_filter(wk.Rn, wk.Gg, wk.Bn, wk.Rg, wk.Bg, w, h);
    if (p.high_f_sub_mode == 0) {
        std::copy(wk.Rg, wk.Rg + n, wk.Rn);
        std::copy(wk.Bg, wk.Bg + n, wk.Bn);
        cns_gain_median_filter(wk.Rg, wk.Gg, wk.Bg, wk.Rn, wk.Bn, w, h);
    } else if (p.high_f_sub_mode == 1) {
        cns_gain_average_filter(wk.Rg, wk.Gg, wk.Bg, wk.Rn, wk.Bn, w, h);
    } else {
        change_filter(wk, p.high_f_sub_mode, n, w, h);
    }
}

// B, Gb, Gr, R brought to 17 x 17 (copied when the grid is 17 x 17), then
// the preference gains. False when a resizing temporary is not available.
bool small_output(CnsCoreWork& wk, const CNS_UTIL_PARA& p, int w, int h)
{
    const int32_t* planes[4] = {wk.Bn, wk.Gb, wk.Gr, wk.Rn};
    constexpr int P = CNS_OUT_GRID * CNS_OUT_GRID;
    for (int c = 0; c < 4; ++c) {
        int32_t* out = reinterpret_cast<int32_t*>(wk.out[c]);
        if (w == CNS_OUT_GRID && h == CNS_OUT_GRID) {
            std::copy(planes[c], planes[c] + P, out);
            continue;
        }
        int32_t* tmp = new (std::nothrow) int32_t[static_cast<size_t>(CNS_OUT_GRID) * static_cast<size_t>(w)]();
        if (tmp == nullptr) {
            utilLOGE(LSC_LOG_MODULE, CNS_CORE_TAG, "[cns_core] resize buffer (%d values) not available\n",
                     CNS_OUT_GRID * w);
            return false;
        }
        // Start 0, step (n - 1) / 16 in 8 fraction bits: corner to corner.
        DRZ_V_TAP4(planes[c], tmp, w, h, CNS_OUT_GRID, 0, (h - 1) * 16, 8);
        DRZ_H_TAP4(tmp, out, w, CNS_OUT_GRID, CNS_OUT_GRID, 0, (w - 1) * 16, 8);
        delete[] tmp;
    }

    if (p.debug) utilLOGD(LSC_LOG_MODULE, CNS_CORE_TAG, "[cns_core] pref_gain_enable = %d\n", p.pref_gain_enable);
    if (p.pref_gain_enable == 1) {
        const int32_t b = std::clamp(p.pref_decimal_bit, 0, kMaxPrefBits);
        if (p.debug) {
            utilLOGD(LSC_LOG_MODULE, CNS_CORE_TAG, "[cns_core] pref_decimal_bit = %d\n", p.pref_decimal_bit);
            utilLOGD(LSC_LOG_MODULE, CNS_CORE_TAG, "[cns_core] pref_gain = %5d, %5d, %5d, %5d, %5d\n", p.pref_gain[0],
                     p.pref_gain[1], p.pref_gain[2], p.pref_gain[3], p.pref_gain[4]);
        }
        const uint64_t half = (uint64_t{1} << b) >> 1;
        for (int c = 0; c < 4; ++c) {
            for (int i = 0; i < P; ++i) {
                // Signed 64-bit with the gain taken as unsigned; the sum wraps
                // instead of overflowing.
                const int64_t prod = int64_t{wk.out[c][i]} * p.pref_gain[i];
                const int64_t v = static_cast<int64_t>(half + static_cast<uint64_t>(prod)) >> b;
                wk.out[c][i] = static_cast<uint32_t>(v);
            }
        }
    }
    return true;
}

// The caller's Wo x Ho table keeps its greens; R and B follow the CNS grid's
// R/G and B/G (Q12), resampled bilinearly.
void large_output(CnsCoreWork& wk, const CNS_UTIL_PARA& p, int w, int h, int Wo, int Ho)
{
    const int n = w * h;
    const int P = Wo * Ho;
    for (int i = 0; i < n; ++i) {
        const uint32_t g = static_cast<uint32_t>(wk.Gg[i]);
        wk.qR[i] = g == 0 ? 0 : static_cast<int32_t>((static_cast<uint32_t>(wk.Rn[i]) << 12) / g);
        wk.qB[i] = g == 0 ? 0 : static_cast<int32_t>((static_cast<uint32_t>(wk.Bn[i]) << 12) / g);
    }
    // Zero the slack past the grid (read with weight 0 on one-row grids).
    std::fill(wk.qR + n, wk.qR + 2 * n + 2, 0);
    std::fill(wk.qB + n, wk.qB + 2 * n + 2, 0);
    for (int c = 0; c < 4; ++c) std::copy(p.p_out_gain + c * P, p.p_out_gain + (c + 1) * P, wk.out[c]);
    BilinearScaling(wk.qRo, wk.qR, w, h, Wo, Ho);
    BilinearScaling(wk.qBo, wk.qB, w, h, Wo, Ho);
    for (int i = 0; i < P; ++i) {
        wk.out[3][i] = (wk.out[2][i] * static_cast<uint32_t>(wk.qRo[i])) >> 12;
        wk.out[0][i] = (wk.out[1][i] * static_cast<uint32_t>(wk.qBo[i])) >> 12;
    }
}

}  // namespace

bool cns_core_filter_and_output(CnsCoreWork& wk, const CNS_UTIL_PARA& para, int w, int h)
{
    const int n = w * h;

    // 1. Histogram filter: reads Rn, Gg, Bn, writes Rg, Bg.
    if (para.firf2d_en != 0) FIRF2D_Gain(wk.Rg, wk.Bg, wk.Rn, wk.Gg, wk.Bn, para);

    // 2. High-frequency stage.
    high_frequency(wk, para, n, w, h);

    // 3. Output grid.
    int Wo = CNS_OUT_GRID, Ho = CNS_OUT_GRID;
    if (para.out_width <= CNS_OUT_SMALL_LIMIT && para.out_height <= CNS_OUT_SMALL_LIMIT) {
        if (!small_output(wk, para, w, h)) return false;
    } else {
        Wo = para.out_width;
        Ho = para.out_height;
        large_output(wk, para, w, h, Wo, Ho);
    }
    const int P = Wo * Ho;
    uint32_t m[3] = {1024, 1024, 1024};
    if (para.p_out_ch_gain != nullptr)
        for (int k = 0; k < 3; ++k) m[k] = static_cast<uint32_t>(para.p_out_ch_gain[k]);
    const uint32_t mult[4] = {m[0], m[1], m[1], m[2]};
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < P; ++i) para.p_out_gain[c * P + i] = (mult[c] * wk.out[c][i]) >> 10;

    // 4. ILC-worked flag.
    cns_store_flag(para, wk.ilc_flag);
    return true;
}
