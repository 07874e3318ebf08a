// The histogram range filter and FIRF.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "engine/TsfCore.h"
#include "lsc_oacs_block.h"
#include "support/log_capture.h"

namespace {

// Checks a range filter that moves samples to count-weighted positions in their histogram, then
// FIRF, which applies it to log chroma and turns the result back into gains. The filter tests call
// range_filter_hist_full_image, hist_smooth and hist_mean directly on small histograms worked out
// by hand. The Firf fixture fills the tuning words and a uniform grid, a test alters single cells,
// and run() rewrites the gains in place, so a plane must be refilled before a second run whose
// results are checked.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct FilterRow {
    const char* name;
    float range;
    // A bin weighs its count raised to this power, so 0 makes empty bins weigh as much as full
    // ones.
    int power;
    std::vector<float> in;
    std::vector<float> want;
};

// [0, 4) in four bins of width 1.
TEST(RangeFilter, MovesSamplesToTheWeightedBinCentres)
{
    // Range 1.0 reaches one bin to either side. Power 0 moves 3.9 in bin 3 to the mean of 2.5 and
    // 3.5, as the window stops at the last bin. Power 2 with counts 2 and 1 gives (0.5 * 4 + 1.5 *
    // 1) / 5.
    const FilterRow rows[] = {
        {"radius 0: bin centres", 0.4f, 1, {0.2f, 1.7f, 3.9f}, {0.5f, 1.5f, 3.5f}},
        {"negative radius: lower edges", -0.5f, 1, {0.2f, 1.7f, 3.9f}, {0.0f, 1.0f, 3.0f}},
        {"power 0: window centres, empty bins included", 1.0f, 0, {0.2f, 1.7f, 3.9f}, {1.0f, 1.5f, 3.0f}},
        // counts 2, 1, 0, 1: bins 0 and 1 see (0.5 * 2 + 1.5) / 3.
        {"power 1: count weights", 1.0f, 1, {0.2f, 0.3f, 1.5f, 3.9f}, {2.5f / 3, 2.5f / 3, 2.5f / 3, 3.5f}},
        {"power 2", 1.0f, 2, {0.2f, 0.3f, 1.5f}, {3.5f / 5, 3.5f / 5, 3.5f / 5}},
        {"outside [x1, x2) and NaN pass", 0.4f, 1, {-1.0f, 4.0f, 5.0f, kNaN, 2.5f}, {-1.0f, 4.0f, 5.0f, kNaN, 2.5f}},
    };
    TsfCore core;
    for (const FilterRow& r : rows) {
        std::vector<float> in = r.in;
        // No row expects -7, so a sample left unwritten shows up.
        std::vector<float> out(in.size(), -7.0f);
        core.range_filter_hist_full_image(out.data(), in.data(), 1, static_cast<int>(in.size()), r.range, 0.0f, 4.0f,
                                          4, r.power);
        for (size_t i = 0; i < in.size(); ++i) {
            // NaN compares unequal to itself and needs its own check.
            if (std::isnan(r.want[i]))
                EXPECT_TRUE(std::isnan(out[i])) << r.name << " " << i;
            else
                EXPECT_FLOAT_EQ(out[i], r.want[i]) << r.name << " " << i;
        }
    }
}

TEST(RangeFilter, AnEmptyOrBrokenBinWidthPassesEverything)
{
    TsfCore core;
    struct Row {
        const char* name;
        float x1, x2;
        int nbins;
    } rows[] = {
        {"x1 = x2", 1.0f, 1.0f, 4},
        {"no bins", 0.0f, 4.0f, 0},
        {"NaN bound", kNaN, 4.0f, 4},
        {"infinite width", -std::numeric_limits<float>::infinity(), 4.0f, 4},
    };
    for (const Row& r : rows) {
        float in[3] = {0.3f, 1.0f, 2.0f};
        float out[3] = {-7.0f, -7.0f, -7.0f};
        core.range_filter_hist_full_image(out, in, 3, 1, 1.0f, r.x1, r.x2, r.nbins, 1);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(out[i], in[i]) << r.name;
    }
    // No samples: nothing is written.
    float out = -7.0f;
    float in = 1.0f;
    core.range_filter_hist_full_image(&out, &in, 0, 5, 1.0f, 0.0f, 4.0f, 4, 1);
    EXPECT_EQ(out, -7.0f);
}

TEST(RangeFilter, OneBinTakesEverySampleToItsCentre)
{
    TsfCore core;
    // The bin [-1, 1) has its centre at 0; 2.0 lies outside and must come back unchanged.
    float in[4] = {-0.9f, 0.0f, 0.5f, 2.0f};
    float out[4];
    core.range_filter_hist_full_image(out, in, 2, 2, 0.1f, -1.0f, 1.0f, 1, 1);
    EXPECT_FLOAT_EQ(out[0], 0.0f);
    EXPECT_FLOAT_EQ(out[1], 0.0f);
    EXPECT_FLOAT_EQ(out[2], 0.0f);
    EXPECT_EQ(out[3], 2.0f);
}

TEST(HistSmooth, WindowsAndTheSingleBinForm)
{
    TsfCore core;
    // Positions are in bin units, so bin 3 has its centre at 3.5. With radius 1, bin 2 sees bins 1
    // to 3 and takes 3.5 from the only counts, while bin 0 sees just the empty bins 0 and 1.
    int hist[4] = {0, 0, 0, 5};
    float pos[4];
    core.hist_smooth(pos, hist, 4, 1, 1);
    EXPECT_EQ(pos[0], 0.0f);  // no weight: the bin itself
    EXPECT_FLOAT_EQ(pos[2], 3.5f);
    EXPECT_FLOAT_EQ(pos[3], 3.5f);
    core.hist_smooth(pos, hist, 4, -1, 1);
    EXPECT_EQ(pos[1], 1.0f);  // empty window

    // hist_mean: the same position where the window has weight, NaN otherwise.
    EXPECT_FLOAT_EQ(core.hist_mean(hist, 4, 2, 1, 1), 3.5f);
    EXPECT_TRUE(std::isnan(core.hist_mean(hist, 4, 0, 1, 1)));   // 0 / 0
    EXPECT_TRUE(std::isnan(core.hist_mean(hist, 4, 1, -1, 1)));  // empty window
    EXPECT_FLOAT_EQ(core.hist_mean(hist, 4, 0, 1, 0), 1.0f);     // power 0 weighs empty bins
    // A radius near the int limits keeps its window inside the bins.
    EXPECT_FLOAT_EQ(core.hist_mean(hist, 4, 3, std::numeric_limits<int>::max(), 1), 3.5f);
}

// A 4 x 2 grid with statistics 1000 and FIRF over [-1, 1) in 20 bins.
class Firf : public ::testing::Test {
protected:
    Firf() : R(8, 1000), G(8, 1000), B(8, 1000), CR(8, 1024), CB(8, 1024)
    {
        // Real values are stored times 2^20: 1048576 is 1.0. The bins are 0.1 wide.
        int32_t* o = pi.OacsPara;
        o[lsc_oacs::FIRF_VRANGE_R] = 10486;  // 0.01: radius 0
        o[lsc_oacs::FIRF_VRANGE_B] = 10486;
        o[lsc_oacs::FIRF_X1] = -1048576;
        o[lsc_oacs::FIRF_X2] = 1048576;
        o[lsc_oacs::FIRF_NBINS] = 20;
        o[lsc_oacs::FIRF_COUNT_WEIGHT_POWER] = 1;
    }
    void run() { core.FIRF(CR.data(), CB.data(), R.data(), G.data(), B.data(), 4, 2, &pi); }
    TsfCore core;
    TSF_CORE_PROC_INFO_STRUCT pi;
    std::vector<int> R, G, B, CR, CB;
};

TEST_F(Firf, GainsFollowTheFilteredChroma)
{
    // The filtered value is ln(CR / 1024 * R / G): 3000 / 1024 * 4094 / 1000 is about 12.
    CR[1] = 3000;  // with R clipped to 4094, ln(12) lies past x2
    R[1] = 5000;
    G[2] = 0;      // clipped to 1: ln(1000) past x2
    CR[3] = -5;    // log of a negative ratio: NaN
    CB[4] = 0;     // log 0: -inf
    CB[5] = 1100;  // ln(1100 / 1024) = 0.0716 in bin [0, 0.1)
    run();
    EXPECT_EQ(CR[0], 1076);  // bin centre 0.05: 1024 e^0.05 = 1076.5
    // A passed value still goes through log, exp and integer conversion, which may cost one unit.
    EXPECT_NEAR(CR[1], 3000, 1);
    EXPECT_NEAR(CR[2], 1024, 1);
    EXPECT_NEAR(CB[2], 1024, 1);
    EXPECT_EQ(CR[3], -5);
    EXPECT_EQ(CB[4], 0);
    EXPECT_EQ(CB[5], 1076);
}

TEST_F(Firf, NoBinsOrOneBin)
{
    for (int nbins : {0, 1}) {
        pi.OacsPara[lsc_oacs::FIRF_NBINS] = nbins;
        // Refilled on each pass because run() overwrites CR. The logs stay within 0.39 of 0,
        // inside the range. Zero bins must act as one here, whereas the bare filter passes samples
        // unchanged.
        CR = {1024, 1100, 900, 1024, 1024, 1024, 1500, 700};
        run();
        // One bin over [-1, 1): every log ratio moves to 0.
        for (int i = 0; i < 8; ++i) EXPECT_EQ(CR[i], 1024) << nbins << " " << i;
    }
}

TEST_F(Firf, RefusesAnEmptyGridAndLogsWithTheDebugSwitch)
{
    LogCapture log;
    core.FIRF(CR.data(), CB.data(), R.data(), G.data(), B.data(), 0, 2, &pi);
    EXPECT_EQ(CR[0], 1024);
    EXPECT_EQ(log.lines().size(), 1u);

    log.clear();
    core.TSF_CORE_DBG_SWITCH[2] = 1;
    pi.curMode = 2;
    run();
    EXPECT_TRUE(log.has("[OACS][FIRF][Mode:2] nbins = 20, count_weight_power = 1\n"));
    EXPECT_TRUE(log.has("[OACS][FIRF][Mode:2] Gain R (start) = 1076 Gain R (mid) = 1076, Gain R (end) = 1076\n"));
}

}  // namespace
