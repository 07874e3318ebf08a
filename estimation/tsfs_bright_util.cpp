// TSFS brightness gain functions: the LV gain, the luma histogram of the
// statistics grid and the histogram gain.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/tsf_core_records.h"
#include "lsc_common.h"
#include "lsc_tsfs_bright.h"
#include "platform/util_log.h"

namespace {
constexpr const char* kTag = "SHADING_TRANS_UTIL";
constexpr int32_t kOne = 32;       // 1.0 of the LV and histogram gains
constexpr int32_t kGainMax = 255;
constexpr int kLumaBits = 16;      // luma range of the brightness histogram
constexpr int kHistBits = 8;       // 256 bins
constexpr int kDepthMax = 31;      // 2^b - 1 still fits a signed word

// Luma of one block: (R + 2G + B) >> 2 in signed 32 bits, or with the gain
// (1/32 units) applied to each channel in unsigned 32 bits.
template <bool UseGain>
uint32_t block_luma(const uint32_t* w, uint32_t g, uint32_t max)
{
    if constexpr (UseGain) {
        const uint32_t y = ((w[0] * g) >> 5) + (((w[1] * g) >> 4) & ~1u) + ((w[2] * g) >> 5);
        return std::min(y >> 2, max);
    }
    const int32_t s = lsc::add32(lsc::add32(lsc::wrap32(w[0]), lsc::mul32(2, lsc::wrap32(w[1]))), lsc::wrap32(w[2]));
    return static_cast<uint32_t>(std::clamp(s >> 2, int32_t{0}, static_cast<int32_t>(max)));
}

// Histogram of the 40 x 30 grid with luma clamped to 2^bits - 1 and bin =
// luma >> (bits - 8).
void fill_hist(const uint32_t* stats, int bits, bool use_gain, uint32_t g, int* bins)
{
    const uint32_t max = (uint32_t{1} << bits) - 1;
    const int shift = bits - kHistBits;
    std::memset(bins, 0, sizeof(int) * TSFS_HIST_BINS);
    // The gain switch is fixed for the grid.
    if (use_gain)
        for (int i = 0; i < TSF_TSFSO_N; ++i) ++bins[block_luma<true>(stats + 3 * i, g, max) >> shift];
    else
        for (int i = 0; i < TSF_TSFSO_N; ++i) ++bins[block_luma<false>(stats + 3 * i, g, max) >> shift];
}

// Sum of bins[lo..hi-1], 0 for an empty range; wraps in 32 bits.
int32_t bin_sum(const int* bins, int lo, int hi)
{
    int32_t s = 0;
    for (int i = lo; i < hi; ++i) s = lsc::add32(s, bins[i]);
    return s;
}

// Weight 0..32 of the dark count d against count c: 32 from (c * hi) >> 4
// on, 0 below (c * lo) >> 4, a ramp between (0 for an empty ramp).
int32_t dark_weight(int32_t d, int32_t c, int32_t lo, int32_t hi)
{
    if (d >= (lsc::mul32(c, hi) >> 4)) return kOne;
    const int32_t t = lsc::mul32(c, lo) >> 4;
    if (d < t) return 0;
    return lsc::div32(lsc::mul32(lsc::sub32(d, t), kOne), lsc::mul32(c, lsc::sub32(hi, lo)) >> 4);
}
}  // namespace

void iso_gain(void* cfg, unsigned int* gain)
{
    const TSFS_CORE_UTIL_PARA* u = static_cast<const TSFS_CORE_UTIL_PARA*>(cfg);
    const TSFS_BRIGHT_TUNING& t = u->tuning;
    const int32_t lv = u->lv;
    const int32_t lb = t.lv_lb;
    const int32_t ub = t.lv_ub;
    const bool dbg = u->debug != 0;
    if (t.lv_gain_en == 0) {
        *gain = kOne;
    } else if (lv > ub) {
        *gain = kOne;
        if (dbg) utilLOGD(LSC_LOG_MODULE, kTag, "iso_gain=32: LV=(%d, %d, %d)\n", lv, lb, ub);
    } else if (lv <= lb) {
        *gain = kGainMax;
        if (dbg) utilLOGD(LSC_LOG_MODULE, kTag, "iso_gain=255: LV=(%d, %d, %d)\n", lv, lb, ub);
    } else {
        // lb < lv <= ub: 255 at lb down to 32 at ub.
        const int32_t above = lsc::sub32(lv, lb);
        const int32_t below = lsc::sub32(ub, lv);
        const int32_t g = lsc::div32(lsc::add32(lsc::mul32(below, kGainMax), lsc::mul32(above, kOne)), lsc::sub32(ub, lb));
        *gain = static_cast<unsigned int>(g);
        if (dbg)
            utilLOGD(LSC_LOG_MODULE, kTag, "iso_gain=%d: LV=(%d, %d, %d) wieght=(%d, %d)\n", g, lv, lb, ub, above, below);
    }
}

void hist(unsigned int* stats, void* cfg, int* bins)
{
    const int32_t* w = static_cast<const int32_t*>(cfg);
    const int bits = std::clamp(w[1], kHistBits, kDepthMax);
    fill_hist(stats, bits, w[2] != 0, static_cast<uint32_t>(w[3]), bins);
}

void hist_gain(void* cfg, int* bins, unsigned int* gain)
{
    const TSFS_BRIGHT_TUNING& t = static_cast<const TSFS_CORE_UTIL_PARA*>(cfg)->tuning;
    if (t.hist_gain_en == 0) {
        *gain = kOne;
        return;
    }
    const int a = std::clamp(t.dark_bin, 0, TSFS_HIST_BINS);
    const int b = std::clamp(t.bright_bin, 0, TSFS_HIST_BINS);
    const int32_t dark = bin_sum(bins, 0, a);
    const int32_t mid = bin_sum(bins, a, b);
    const int32_t bright = bin_sum(bins, b, TSFS_HIST_BINS);
    const int32_t wd = dark_weight(dark, mid, t.dark_ratio_lo, t.dark_ratio_hi);
    const int32_t wb = dark_weight(dark, bright, t.bright_ratio_lo, t.bright_ratio_hi);

    // Mean bin over bins 0..254, truncated.
    int64_t count = 0;
    int64_t moment = 0;
    for (int i = 0; i < TSFS_HIST_BINS - 1; ++i) {
        count = lsc::add64(count, bins[i]);
        moment = lsc::add64(moment, lsc::mul64(i, bins[i]));
    }
    const int64_t m = lsc::div64(moment, count);

    int32_t g = kOne;
    if (m != 0) {
        const int32_t gh = lsc::wrap32(static_cast<uint32_t>(lsc::div64(lsc::mul32(t.target_bin, kOne), m)));
        // wb * wd is at most 1024: (gh - 32) times the weights' share, plus 32.
        g = lsc::add32(lsc::mul32(lsc::mul32(wb, wd), lsc::sub32(gh, kOne)), 32768) >> 10;
    }
    *gain = m >= t.target_bin ? kOne : static_cast<unsigned int>(std::clamp(g, kOne, kGainMax));
}

void TSFS_bright_core_util(TSFS_CORE_UTIL_PARA* util, QOR_TSFS_GET_BRIGHT_UTIL_STRUCT* out)
{
    unsigned int lv_gain = kOne;
    iso_gain(util, &lv_gain);
    int bins[TSFS_HIST_BINS];
    fill_hist(util->p_stat, kLumaBits, util->tuning.hist_use_lv_gain != 0, lv_gain, bins);
    unsigned int h_gain = kOne;
    hist_gain(util, bins, &h_gain);
    out->lv_gain = lv_gain;
    out->hist_gain = h_gain;
}
