// TSFS brightness gain: the LV gain, the histograms, the histogram gain and
// the core's blends.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/TsfCore.h"
#include "lsc_tsfs_bright.h"
#include "support/log_capture.h"

namespace {

constexpr int N = TSF_TSFSO_N;

// A 40 x 30 grid whose blocks all hold R = G = B = v.
std::vector<uint32_t> grey(uint32_t v)
{
    return std::vector<uint32_t>(3 * N, v);
}

unsigned int lv_gain(int32_t en, int32_t lv, int32_t lb, int32_t ub)
{
    TSFS_CORE_UTIL_PARA u{};
    u.lv = lv;
    u.tuning.lv_gain_en = en;
    u.tuning.lv_lb = lb;
    u.tuning.lv_ub = ub;
    unsigned int g = 0;
    iso_gain(&u, &g);
    return g;
}

TEST(TsfsBright, LvGain)
{
    struct Row {
        const char* name;
        int32_t en, lv, lb, ub;
        unsigned int want;
    };
    constexpr Row kRows[] = {
        {"disabled", 0, -100, 0, 100, 32},
        {"above UB", 1, 101, 0, 100, 32},
        {"at UB", 1, 100, 0, 100, 32},
        {"at LB", 1, 0, 0, 100, 255},
        {"below LB", 1, -50, 0, 100, 255},
        {"LB + 1", 1, 1, 0, 100, 252},  // (99 * 255 + 32) / 100
        {"middle", 1, 60, 10, 110, 143},  // (50 * 255 + 50 * 32) / 100
    };
    for (const Row& r : kRows) EXPECT_EQ(lv_gain(r.en, r.lv, r.lb, r.ub), r.want) << r.name;
}

// Histogram gain of explicit bins, with bounds 32 and 224 and target `target`.
unsigned int gain_of(const std::vector<int>& bins, int32_t target, int32_t dark_lo = 0, int32_t dark_hi = 0)
{
    TSFS_CORE_UTIL_PARA u{};
    u.tuning.hist_gain_en = 1;
    u.tuning.dark_bin = 32;
    u.tuning.bright_bin = 224;
    u.tuning.target_bin = target;
    u.tuning.dark_ratio_lo = dark_lo;
    u.tuning.dark_ratio_hi = dark_hi;
    std::vector<int> b(bins);
    unsigned int g = 0;
    hist_gain(&u, b.data(), &g);
    return g;
}

std::vector<int> bins_at(std::initializer_list<std::pair<int, int>> cells)
{
    std::vector<int> b(TSFS_HIST_BINS, 0);
    for (const auto& [bin, count] : cells) b[bin] = count;
    return b;
}

TEST(TsfsBright, HistogramGain)
{
    // 600 dark blocks in bin 10, 600 in bin 100: mean bin 55.
    const std::vector<int> half = bins_at({{10, 600}, {100, 600}});
    EXPECT_EQ(gain_of(half, 110), 64u);         // both weights 32: the ratio 110 / 55
    EXPECT_EQ(gain_of(half, 110, 8, 24), 48u);  // dark weight 16 on the ramp
    EXPECT_EQ(gain_of(half, 55), 32u);          // mean at the target
    EXPECT_EQ(gain_of(half, 40), 32u);          // mean above it
    // No dark blocks with a positive low ratio: weight 0, gain 32.
    EXPECT_EQ(gain_of(bins_at({{100, 1200}}), 200, 1, 16), 32u);
    // Bin 255 does not count toward the mean: mean 0 gives 32.
    EXPECT_EQ(gain_of(bins_at({{255, 1200}}), 200), 32u);
    // A large ratio is limited to 255.
    EXPECT_EQ(gain_of(bins_at({{1, 1200}}), 200), 255u);

    // Disabled: 32 whatever the bins.
    TSFS_CORE_UTIL_PARA u{};
    std::vector<int> b = half;
    unsigned int g = 0;
    hist_gain(&u, b.data(), &g);
    EXPECT_EQ(g, 32u);
}

TEST(TsfsBright, HistogramBoundsOutsideTheBinsAreClamped)
{
    // Bounds past both ends read only the 256 bins (AddressSanitizer).
    TSFS_CORE_UTIL_PARA u{};
    u.tuning.hist_gain_en = 1;
    u.tuning.dark_bin = 1000;
    u.tuning.bright_bin = -5;
    u.tuning.target_bin = 110;
    std::vector<int> b = bins_at({{10, 600}, {100, 600}});
    unsigned int g = 0;
    hist_gain(&u, b.data(), &g);
    EXPECT_EQ(g, 64u);  // all dark, all bright: both weights 32
}

TEST(TsfsBright, HistOfAGivenBitDepth)
{
    struct Row {
        const char* name;
        int32_t depth, flag, gain;
        uint32_t value;
        int bin;
    };
    constexpr Row kRows[] = {
        {"10 bits", 10, 0, 0, 400, 100},
        {"10 bits, clamped", 10, 0, 0, 5000, 255},
        {"below 8 bits counts as 8", 4, 0, 0, 300, 255},
        {"8 bits", 8, 0, 0, 77, 77},
        {"above 31 bits counts as 31", 40, 0, 0, 0x10000000u, 32},  // luma 2^28 >> 23
        {"gain 2.0", 10, 1, 64, 200, 100},                            // luma 400
    };
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.name);
        std::vector<uint32_t> stats = grey(r.value);
        int32_t cfg[TSFS_HIST_CFG_WORDS] = {0, r.depth, r.flag, r.gain};
        std::vector<int> bins(TSFS_HIST_BINS + 1, -1);
        hist(stats.data(), cfg, bins.data());
        EXPECT_EQ(bins[r.bin], N);
        EXPECT_EQ(bins[TSFS_HIST_BINS], -1);
    }
}

TEST(TsfsBright, UtilScalesTheHistogramByTheLvGainWhenAsked)
{
    std::vector<uint32_t> stats = grey(1024);  // luma 1024: bin 4
    TSFS_CORE_UTIL_PARA u{};
    u.p_stat = stats.data();
    u.lv = 191;
    u.tuning.lv_gain_en = 1;
    u.tuning.lv_lb = 0;
    u.tuning.lv_ub = 223;  // LV gain 64 at 191
    u.tuning.hist_gain_en = 1;
    u.tuning.bright_bin = 256;
    u.tuning.target_bin = 8;
    QOR_TSFS_GET_BRIGHT_UTIL_STRUCT out{};
    TSFS_bright_core_util(&u, &out);
    EXPECT_EQ(out.lv_gain, 64u);
    EXPECT_EQ(out.hist_gain, 64u);  // 8 / 4
    u.tuning.hist_use_lv_gain = 1;  // luma 2048: bin 8, at the target
    TSFS_bright_core_util(&u, &out);
    EXPECT_EQ(out.hist_gain, 32u);
}

struct BrightCore {
    TsfCore* c = TsfCore::getInstance();
    std::vector<uint32_t> stats = grey(1024);
    ~BrightCore() { c->destroyInstance(c); }
    TSFS_BRIGHT_TUNING t{};  // the environment's 23 words
    int gain(int32_t lv)
    {
        std::memcpy(c->EnvInfo_.TsfsBright, &t, sizeof t);
        TSFS_CORE_PARA p{stats.data(), 100, lv, 50};
        int g = -1;
        EXPECT_EQ(c->TsfsBrightCore(&p, &g), 0);
        return g;
    }
};

TEST(TsfsBright, CoreBlendsAndFixedGain)
{
    BrightCore k;
    EXPECT_EQ(k.gain(0), 1024);  // everything off

    TSFS_BRIGHT_TUNING& t = k.t;
    t.lv_gain_en = 1;
    t.lv_lb = 0;
    t.lv_ub = 100;
    EXPECT_EQ(k.gain(0), 255 * 32);
    t.lv_gain_blend_en = 1;
    t.lv_gain_blend_wgt = 0;
    EXPECT_EQ(k.gain(0), 32 * 32);
    t.lv_gain_blend_wgt = 256;
    EXPECT_EQ(k.gain(0), 255 * 32);
    t.lv_gain_blend_wgt = 128;
    EXPECT_EQ(k.gain(0), 143 * 32);  // (255 * 128 + 32 * 128) >> 8

    // Histogram gain 64 (mean bin 4, target 8), blended half way: 48.
    t.hist_gain_en = 1;
    t.bright_bin = 256;
    t.target_bin = 8;
    t.hist_gain_blend_en = 1;
    t.hist_gain_blend_wgt = 128;
    EXPECT_EQ(k.gain(0), 143 * 48);
    // The product blended toward 1024 by a quarter.
    t.total_blend_en = 1;
    t.total_blend_wgt = 64;
    EXPECT_EQ(k.gain(0), (143 * 48 * 64 + 1024 * 192) >> 8);

    // A fixed gain is returned as it is.
    t.fix_en = 1;
    t.fix_gain = 99999;
    EXPECT_EQ(k.gain(0), 99999);
}

TEST(TsfsBright, NullStatisticsGiveUnitGainWithAnError)
{
    BrightCore k;
    k.t.fix_en = 1;
    k.t.fix_gain = 5;
    std::memcpy(k.c->EnvInfo_.TsfsBright, &k.t, sizeof k.t);
    TSFS_CORE_PARA p{nullptr, 0, 0, 0};
    int g = -1;
    LogCapture log;
    EXPECT_EQ(k.c->TsfsBrightCore(&p, &g), 0);
    EXPECT_EQ(g, 1024);
    EXPECT_EQ(log.lines().size(), 1u);
}

}  // namespace
