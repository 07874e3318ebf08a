// Resampling-kernel coefficient tables.
#include <gtest/gtest.h>

#include <vector>

#include "engine/TsfCore.h"
#include "lsc_table.h"
#include "support/log_capture.h"

namespace {

// Every one of `rows` rows of taps + 1 entries has weights summing to 128.
void expect_rows_of_128(const std::vector<int>& table, int rows, int taps, const char* what)
{
    for (int i = 0; i < rows; ++i) {
        int sum = 0;
        // Entry 0 of a row is the index of its first sample, not a weight, so the sum starts at 1.
        // Rows are packed taps + 1 entries apart.
        for (int t = 1; t <= taps; ++t) sum += table[static_cast<size_t>(i * (taps + 1) + t)];
        EXPECT_EQ(sum, 128) << what << " row " << i;
    }
}

TEST(Rfk, CubicKernel)
{
    TsfCore core;
    EXPECT_EQ(core.calc_rfk_coef(0.0f), 1.0f);
    EXPECT_EQ(core.calc_rfk_coef(0.5f), 0.5f);
    EXPECT_EQ(core.calc_rfk_coef(1.0f), 0.0f);
    EXPECT_EQ(core.calc_rfk_coef(-1.0f), 0.0f);
    EXPECT_EQ(core.calc_rfk_coef(3.0f), 0.0f);
    for (float t : {0.125f, 0.375f, 0.9f}) EXPECT_EQ(core.calc_rfk_coef(t), core.calc_rfk_coef(-t)) << t;
    // This matches 2|t|^3 - 3|t|^2 + 1 inside |t| < 1: 0.10546875 - 0.421875 + 1 = 0.68359375.
    // Outside that span the kernel is 0.
    EXPECT_FLOAT_EQ(core.calc_rfk_coef(0.375f), 0.68359375f);
}

// One sample per block: 64 pixels, blocks of 4 (8 image pixels), 8 samples,
// 9 grid points at 0, 8, .., 64.
TEST(Rfk, OneSamplePerBlockFoldsBothEdges)
{
    TsfCore core;
    std::vector<int> table(9 * 4 + 1, -99);
    int taps = -1;
    // Sample i is centred at 8 i + 4, so each grid point falls midway between two samples and
    // splits 64/64. At 0 and 64 one of the pair lies outside, and its 64 joins the edge sample to
    // make 128.
    core.rfk_coef_1d(64, 9, 4, 8, table.data(), taps, 0);
    ASSERT_EQ(taps, 3);
    EXPECT_EQ(table[36], -99);  // nothing past the last row
    const std::vector<int> first(table.begin(), table.begin() + 4);
    const std::vector<int> second(table.begin() + 4, table.begin() + 8);
    const std::vector<int> last(table.begin() + 32, table.begin() + 36);
    EXPECT_EQ(first, (std::vector<int>{0, 128, 0, 0}));  // sample -1 folded into sample 0
    EXPECT_EQ(second, (std::vector<int>{0, 64, 64, 0}));
    EXPECT_EQ(last, (std::vector<int>{5, 0, 0, 128}));   // sample 8 folded into sample 7
    expect_rows_of_128(table, 9, taps, "one per block");
    for (int i = 0; i < 9; ++i) {
        EXPECT_GE(table[i * 4], 0);
        // First index plus taps may not pass the sample count. The last row therefore starts at 5
        // and covers samples 5 to 7.
        EXPECT_LE(table[i * 4] + taps, 8);
    }
    EXPECT_EQ(core.rfk_weight_, nullptr);
}

TEST(Rfk, RowsSumTo128WithUnevenSamplesAndAMargin)
{
    TsfCore core;
    LSC_PARAM_T p{};
    p.img_width = 4000;
    p.grid_x = 17;
    p.ShadingBlk_Width = 125;
    p.img_height = 3000;
    p.grid_y = 13;
    p.ShadingBlk_Height = 125;
    std::vector<int> tx(17 * 64), ty(13 * 64);
    int tapsX = 0, tapsY = 0;
    core.resample_rfk_coef(37, 29, &p, tx.data(), tapsX, ty.data(), tapsY);
    EXPECT_EQ(tapsX, 5);  // f = 250 * 37 / 4000 = 2.31
    EXPECT_EQ(tapsY, 5);  // f = 250 * 29 / 3000 = 2.42
    expect_rows_of_128(tx, 17, tapsX, "x");
    expect_rows_of_128(ty, 13, tapsY, "y");
    int taps = 0;
    std::vector<int> tm(9 * 8);
    // The margin counts on both sides: 60 + 2 * 2 = 64, which the 9 points span in 8 steps of 8.
    core.rfk_coef_1d(60, 9, 4, 9, tm.data(), taps, 2);
    ASSERT_GT(taps, 0);
    expect_rows_of_128(tm, 9, taps, "margin");
}

TEST(Rfk, RefusedSizesWriteNothing)
{
    TsfCore core;
    struct Row {
        int size, points, block, samples, offset;
    } rows[] = {{0, 9, 4, 8, 0}, {10, 9, 4, 8, -5}, {64, 9, 0, 8, 0}, {64, 9, 4, 0, 0}, {64, 0, 4, 8, 0}};
    // Each row breaks one input. In the second the size is positive, but the offset takes it to 10
    // + 2 * -5 = 0.
    for (const Row& r : rows) {
        LogCapture log;
        std::vector<int> table(64, -99);
        // Starting from 7 shows that a refusal resets taps to 0 and does not just leave it alone.
        int taps = 7;
        core.rfk_coef_1d(r.size, r.points, r.block, r.samples, table.data(), taps, r.offset);
        EXPECT_EQ(taps, 0);
        EXPECT_EQ(table, std::vector<int>(64, -99));
        EXPECT_EQ(log.lines().size(), 1u);
    }
}

}  // namespace
