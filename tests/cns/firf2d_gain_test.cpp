/*
 * Checks the smoothing of red and blue gains in a two-dimensional histogram of log chroma, with
 * results worked out from bin numbers. The red and blue chroma of a cell pick its bin, the bins
 * around it give a target, and with grey statistics the new gain is the green gain times e to that
 * target. FirfFixture starts with grey statistics, so the gains alone decide the bin. A test
 * changes the fixture first and then calls run().
 */
#include "lsc_crr.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "support/log_capture.h"

namespace {

constexpr int32_t kOne = 1 << 20;  // 1.0 in Q20

// An 8 x 5 grid of grey statistics (1000 each) with unit gains, 11 bins of
// 0.1 over [-0.5, 0.5] in log chroma, a 3 x 3 kernel of ones and a full
// window everywhere; the histogram centre bin 5 is ln 1 = 0.
struct FirfFixture {
    static constexpr int w = 8, h = 5, n = w * h;
    std::unique_ptr<CNS_UTIL_PARA> para = std::make_unique<CNS_UTIL_PARA>();
    std::vector<uint32_t> stats = std::vector<uint32_t>(3 * n, 1000u);
    std::vector<int> R = std::vector<int>(n, 8192), G = std::vector<int>(n, 8192), B = std::vector<int>(n, 8192);
    // The extra cell keeps its -1 unless a write goes past the grid.
    std::vector<int> outR = std::vector<int>(n + 1, -1), outB = std::vector<int>(n + 1, -1);

    FirfFixture()
    {
        CNS_UTIL_PARA& p = *para;
        p = CNS_UTIL_PARA{};
        p.tsfso = stats.data();
        p.tsfso_width = w;
        p.tsfso_height = h;
        p.awb_gain[0] = p.awb_gain[1] = p.awb_gain[2] = 512;
        p.x1 = -kOne / 2;
        // x1 and x2 are the centres of the first and last bin: 11 bins lie 1.0 / 10 = 0.1 apart,
        // and the histogram reaches half a bin further, to 0.55 on both sides.
        p.x2 = kOne / 2;
        p.nbins = 11;
        p.filtersize = 3;
        p.thd_cnt_ratio = kOne / 2;
        p.min_radius = 100 * kOne;
        p.max_radius = 200 * kOne;
        p.cnt_power = 1;
        // The quadrant includes the middle row and column: size 3 takes 2 x 2 values, size 5 takes
        // 3 x 3 and size 11 takes 6 x 6.
        for (int32_t& q : p.filter_quadrant) q = kOne;
    }
    void run() { FIRF2D_Gain(outR.data(), outB.data(), R.data(), G.data(), B.data(), *para); }
};

TEST(Firf2dGain, OneColourMovesToItsBinCentre)
{
    FirfFixture f;
    // ln(9000/8192) = 0.094 lies in bin 6 (centre 0.1), ln(7000/8192) =
    // -0.157 in bin 3 (centre -0.2).
    for (int i = 0; i < f.n; ++i) {
        f.R[i] = 9000;
        f.B[i] = 7000;
    }
    f.run();
    for (int i = 0; i < f.n; ++i) {
        ASSERT_EQ(f.outR[i], 9054) << i;  // 8192 * e^0.1 = 9053.56, + 0.5, truncated
        ASSERT_EQ(f.outB[i], 6707) << i;  // 8192 * e^-0.2 = 6707.04
    }
    EXPECT_EQ(f.outR[f.n], -1);
    EXPECT_EQ(f.outB[f.n], -1);
}

TEST(Firf2dGain, RareColourIsDrawnIntoTheCluster)
{
    // 39 grey cells in bin (5, 5) and one cell in bin (5, 6).
    struct Row { const char* name; int power; int32_t min_r, max_r; int want; };
    // The average bin becomes log chroma through the step of 0.1: 201 / 40 = 5.025 lies 0.025 bins
    // above centre bin 5, hence 0.0025.
    const Row rows[] = {
        // S = 39 + 1, SX = 39 * 5 + 6: target 0.0025, 8192 * e^0.0025 = 8212.51.
        {"count weights", 1, 100 * kOne, 200 * kOne, 8213},
        // S = 39^2 + 1, SX = 1521 * 5 + 6: target 0.0000657, 8192.54.
        {"squared counts", 2, 100 * kOne, 200 * kOne, 8193},
        // dist 1 >= max radius: one-bin window, the bin's own centre 0.1.
        {"beyond the max radius", 1, 0, 0, 9054},
    };
    for (const Row& r : rows) {
        FirfFixture f;
        f.para->cnt_power = r.power;
        f.para->min_radius = r.min_r;
        f.para->max_radius = r.max_r;
        f.R[17] = 9053;
        f.run();
        EXPECT_EQ(f.outR[17], r.want) << r.name;
        EXPECT_EQ(f.outB[17], 8192) << r.name;
        // If the lone cell counted for bin 5 too, the average would again be 5.025 and the result
        // 8213.
        EXPECT_EQ(f.outR[0], 8192) << r.name << ": the dense cluster stays";
    }
}

TEST(Firf2dGain, BorderBinGoesToItsOwnCentre)
{
    // 39 cells in bin 9 (ln(12221/8192) = 0.39996) and one in the border
    // bin 10 (ln(13238/8192) = 0.47995), which is not smoothed.
    FirfFixture f;
    for (int i = 0; i < f.n; ++i) f.R[i] = 12221;
    f.R[17] = 13238;
    f.para->thd_cnt_ratio = 0;
    f.run();
    // Averaged over both bins, this cell would land on 12252 as well, but a 3 x 3 window around
    // bin 10 would reach past the histogram.
    EXPECT_EQ(f.outR[17], 13506);  // 8192 * e^0.5 = 13506.26
    EXPECT_EQ(f.outR[0], 12252);   // bin 9 takes in bin 10: S = 40, SX = 39 * 9 + 10, target 0.4025
}

TEST(Firf2dGain, CellsOutsideTheHistogramKeepTheirGains)
{
    FirfFixture f;
    // A smoothed cell ends at 9054, so 9000 in the output shows that the cell was skipped.
    for (int i = 0; i < f.n; ++i) f.R[i] = f.B[i] = 9000;  // moved to 9054
    struct Cell { const char* name; int i; };
    const Cell cells[] = {{"zero R", 1}, {"zero G", 2}, {"zero B", 3}, {"stat above int32", 4},
                          {"chroma above the range", 5}, {"chroma below the range", 6},
                          {"zero green gain", 7}, {"zero red gain", 8}};
    f.stats[3 * 1] = 0;
    f.stats[3 * 2 + 1] = 0;
    f.stats[3 * 3 + 2] = 0;
    f.stats[3 * 4] = 0x80000000u;
    f.R[5] = 8192 * 2;  // ln 2 = 0.69 >= 0.55
    f.B[6] = 4000;      // ln(4000/8192) = -0.72 < -0.55
    f.G[7] = 0;
    f.R[8] = 0;
    f.run();
    for (const Cell& c : cells) {
        // Both gains stay even if one channel is at fault: cell 5 has its R out of range, yet its
        // B of 9000 must not move either.
        EXPECT_EQ(f.outR[c.i], f.R[c.i]) << c.name;
        EXPECT_EQ(f.outB[c.i], f.B[c.i]) << c.name;
    }
    EXPECT_EQ(f.outR[0], 9054);
}

TEST(Firf2dGain, CallerBufferMatchesOwnScratch)
{
    FirfFixture a, b;
    for (FirfFixture* f : {&a, &b}) {
        f->para->nbins = 9;
        f->para->filtersize = 5;
        f->para->cnt_power = 3;
        f->para->thd_cnt_ratio = kOne / 4;
        f->para->min_radius = 1 * kOne;
        f->para->max_radius = 4 * kOne;
        for (int k = 0; k < 9; ++k) f->para->filter_quadrant[k] = kOne / (1 + k);
        for (int i = 0; i < f->n; ++i) {
            f->R[i] = 7600 + 37 * (i % 11);
            f->B[i] = 7300 + 53 * (i % 7);
            f->stats[3 * i] = 900 + 13 * i;
        }
    }
    // The scratch grows with the filter size squared (25), the bins squared (81) and the cells
    // (40): 75 + 243 + 80 = 398 floats, and 80 more words make 478.
    const size_t floats = 3 * 25 + 3 * 81 + 2 * FirfFixture::n;
    const size_t words = floats + 2 * FirfFixture::n;
    // The buffer starts out non-zero, so a run that relied on cleared scratch would differ from
    // run a, which gets no buffer.
    std::vector<uint32_t> buf(words + 1, 0xA5A5A5A5u);
    b.para->p_firf2d_buf = buf.data();
    a.run();
    b.run();
    EXPECT_EQ(a.outR, b.outR);
    EXPECT_EQ(a.outB, b.outB);
    // Two runs that merely copied their input would agree as well, so at least one cell has to
    // move.
    int moved = 0;
    for (int i = 0; i < FirfFixture::n; ++i) moved += a.outR[i] != a.R[i];
    EXPECT_GT(moved, 0) << "the fixture moves some cells";
    EXPECT_EQ(buf[words], 0xA5A5A5A5u) << "write past the caller's scratch";
}

TEST(Firf2dGain, UnsupportedSettingsCopyTheGains)
{
    struct Row { const char* name; int filtersize; int nbins; };
    // One bin would make the step (x2 - x1) / (nbins - 1) divide by 0, and an even filter has no
    // middle bin.
    const Row rows[] = {{"even filter", 4, 11}, {"zero filter", 0, 11}, {"negative filter", -3, 11},
                        {"filter above 11", 13, 11}, {"one bin", 3, 1}, {"no bins", 3, 0}};
    for (const Row& r : rows) {
        FirfFixture f;
        for (int i = 0; i < f.n; ++i) f.R[i] = 9000;
        f.para->filtersize = r.filtersize;
        f.para->nbins = r.nbins;
        LogCapture log;
        f.run();
        EXPECT_EQ(f.outR[3], 9000) << r.name;
        EXPECT_EQ(f.outB[3], 8192) << r.name;
        EXPECT_EQ(f.outR[f.n], -1) << r.name;
        EXPECT_TRUE(log.contains("[Error]")) << r.name;
    }
}

TEST(Firf2dGain, LogLines)
{
    FirfFixture f;
    f.para->desaturation_en = 1;
    {
        // The block ends this capture before the next one is made. Debug is still 0 here, so the
        // desaturation notice appears and the version line does not.
        LogCapture log;
        f.run();
        EXPECT_TRUE(log.has("desaturation alg is not implemented\n"));
        EXPECT_FALSE(log.has("[FIRF2D]  Version 0827\n"));
    }
    f.para->debug = 1;
    f.para->filtersize = 11;
    // Each entry holds its own index, which reveals the mirroring: FILTER[58] is row 5, column 3
    // and comes from 5 * 6 + 3 = 33, while row 6, column 6 mirrors row 4, column 4, entry 4 * 6 +
    // 4 = 28.
    for (int k = 0; k < 36; ++k) f.para->filter_quadrant[k] = k * kOne;
    LogCapture log;
    f.run();
    EXPECT_TRUE(log.has("[FIRF2D]  Version 0827\n"));
    EXPECT_TRUE(log.has("[FIRF2D]  x1: -0.500000, x2: 0.500000, nbins: 11, filtersize: 11, desaturation_en: 1\n"));
    EXPECT_TRUE(log.has("[FIRF2D]  thd_cnt_ratio: 0.500000, min_radius: 100.000000, max_radius: 200.000000, "
                        "cnt_power: 1\n"));
    // Corner, row 5 column 3 (quadrant 33), centre (35), row 6 column 6 (mirrors quadrant 28).
    EXPECT_TRUE(log.has("[FIRF2D]  FILTER[0]: 0.000000, FILTER[58]: 33.000000, FILTER[60]: 35.000000, "
                        "FILTER[72]: 28.000000, FILTER[120]: 0.000000\n"));
}

}  // namespace
