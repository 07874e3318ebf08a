// TSFS brightness gain: an LV gain (high in the dark, 1.0 in bright light)
// and a histogram gain (target mean luma over the measured one, weighted by
// how dark the scene is), both in 1/32 units (32 = 1.0).
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

// The 23 TSFS brightness tuning words, in the order of the environment's
// block (the last two come from the NVRAM shading record).
struct TSFS_BRIGHT_TUNING {
    int32_t total_blend_en;
    int32_t lv_gain_blend_en;
    int32_t hist_gain_blend_en;
    int32_t lv_gain_en;
    int32_t hist_use_lv_gain;     // luma of the histogram scaled by the LV gain
    int32_t hist_gain_en;
    int32_t reserved6;            // not read
    int32_t dark_bin;             // bins below it count as dark (0..256)
    int32_t bright_bin;           // bins from it on count as bright (0..256)
    int32_t target_bin;           // target mean bin
    int32_t reserved10;           // not read
    int32_t lv_lb;                // LV at or below: LV gain 255
    int32_t lv_ub;                // LV above: LV gain 32
    int32_t reserved13;           // not read
    int32_t total_blend_wgt;      // blend weights, 256 = the gain, 0 = 1.0
    int32_t lv_gain_blend_wgt;
    int32_t hist_gain_blend_wgt;
    int32_t dark_ratio_lo;        // dark-count ratios to the mid count, 1/16 units
    int32_t dark_ratio_hi;
    int32_t bright_ratio_lo;      // dark-count ratios to the bright count, 1/16 units
    int32_t bright_ratio_hi;
    int32_t fix_en;               // non-zero: the gain is fix_gain
    int32_t fix_gain;             // 1/1024 units
};
static_assert(std::is_standard_layout_v<TSFS_BRIGHT_TUNING>);
static_assert(sizeof(TSFS_BRIGHT_TUNING) == 23 * 4);
static_assert(offsetof(TSFS_BRIGHT_TUNING, dark_bin) == 7 * 4);
static_assert(offsetof(TSFS_BRIGHT_TUNING, lv_lb) == 11 * 4);
static_assert(offsetof(TSFS_BRIGHT_TUNING, total_blend_wgt) == 14 * 4);
static_assert(offsetof(TSFS_BRIGHT_TUNING, fix_en) == 21 * 4);

// Request of TSFS_bright_core_util (also the configuration of iso_gain and
// hist_gain). Bit depth, Bayer order, ISO and Y are carried, not read.
struct TSFS_CORE_UTIL_PARA {
    int32_t debug;                // non-zero: debug lines
    uint32_t* p_stat;             // 40 x 30 blocks of R, G, B
    int32_t iso;
    int32_t lv;
    int32_t y;
    int32_t bit_depth;
    int32_t bayer;
    TSFS_BRIGHT_TUNING tuning;
};
static_assert(std::is_standard_layout_v<TSFS_CORE_UTIL_PARA>);
static_assert(std::is_trivially_copyable_v<TSFS_CORE_UTIL_PARA>);
static_assert(offsetof(TSFS_CORE_UTIL_PARA, p_stat) == sizeof(void*));
static_assert(offsetof(TSFS_CORE_UTIL_PARA, iso) == 2 * sizeof(void*));
static_assert(offsetof(TSFS_CORE_UTIL_PARA, tuning) == 2 * sizeof(void*) + 5 * 4);
static_assert(sizeof(TSFS_CORE_UTIL_PARA) == 2 * sizeof(void*) + 28 * 4);

// Result of TSFS_bright_core_util: 1/32 units, each in [32, 255].
struct QOR_TSFS_GET_BRIGHT_UTIL_STRUCT {
    uint32_t lv_gain;
    uint32_t hist_gain;
};
static_assert(std::is_standard_layout_v<QOR_TSFS_GET_BRIGHT_UTIL_STRUCT>);
static_assert(sizeof(QOR_TSFS_GET_BRIGHT_UTIL_STRUCT) == 8);

// Configuration of hist: int32 words, [1] bit depth b (taken as 8..31),
// [2] non-zero scales the luma by [3] (1/32 units); [0] is not read.
constexpr int TSFS_HIST_CFG_WORDS = 4;
constexpr int TSFS_HIST_BINS = 256;

// LV gain of util (a TSFS_CORE_UTIL_PARA): 32 when disabled or LV > lv_ub,
// 255 at or below lv_lb, between them the ramp
// ((ub - LV) * 255 + (LV - lb) * 32) / (ub - lb), truncated.
void iso_gain(void* util, unsigned int* gain);

// 256-bin luma histogram of a 40 x 30 grid of R, G, B words: luma
// (R + 2G + B) >> 2 clamped to [0, 2^b - 1], bin = luma >> (b - 8).
void hist(unsigned int* stats, void* cfg, int* bins);

// Histogram gain of util (a TSFS_CORE_UTIL_PARA) from 256 bins: the target
// mean bin over the mean bin (bins 0..254), weighted by the dark and bright
// weights (0..32 each), limited to [32, 255]; 32 when disabled, when the
// mean is 0 or at or above the target.
void hist_gain(void* util, int* bins, unsigned int* gain);

// LV gain, histogram of util's 40 x 30 grid (luma clamped to 16 bits,
// bin = luma >> 8), histogram gain.
void TSFS_bright_core_util(TSFS_CORE_UTIL_PARA* util, QOR_TSFS_GET_BRIGHT_UTIL_STRUCT* out);
