// Mean alignment and percent merge of gain planes.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/TsfCore.h"

namespace {

// Checks two in-place operations on integer gain planes: align_mean scales a table by the quotient
// of the reference mean and its own mean, and merge_tbl mixes a source into a destination by
// percentage.
TEST(AlignMean, ScalesToTheReferenceMean)
{
    TsfCore core;
    std::vector<int> ref(12, 8192), tbl(12, 4096);
    core.align_mean(ref.data(), tbl.data(), 4, 3);
    EXPECT_EQ(tbl, std::vector<int>(12, 8192));

    // Means 1000 and 500 (truncated); every cell doubles, truncating toward zero.
    std::vector<int> r2 = {1000, 1000, 1000, 1001};
    std::vector<int> t2 = {-3, 1, 999, 1003};
    core.align_mean(r2.data(), t2.data(), 2, 2);
    EXPECT_EQ(t2, (std::vector<int>{-6, 2, 1998, 2006}));
}

// A mean of 0 cannot serve as divisor, so the result is defined as 0, even for cells that are not
// 0 themselves.
TEST(AlignMean, ZeroMeanLeavesZeros)
{
    TsfCore core;
    std::vector<int> ref(6, 8192), tbl(6, 0);
    core.align_mean(ref.data(), tbl.data(), 3, 2);
    EXPECT_EQ(tbl, std::vector<int>(6, 0));
    std::vector<int> mixed = {5, -5, 7, -7, 1, -1};  // mean 0: every cell becomes 0
    core.align_mean(ref.data(), mixed.data(), 3, 2);
    EXPECT_EQ(mixed, std::vector<int>(6, 0));
}

TEST(MergeTbl, PercentOfTheDestination)
{
    TsfCore core;
    // Here pct is the share kept from dst: (25 * 1000 + 75 * 2000) / 100 = 1750. Halves round
    // upwards, 1.5 to 2 and -1.5 to -1.
    struct Row {
        int pct, dst, src, want;
    } rows[] = {
        {25, 1000, 2000, 1750}, {100, 1000, 2000, 1000}, {0, 1000, 2000, 2000}, {50, 1, 2, 2}, {50, -1, -2, -1},
    };
    for (const Row& r : rows) {
        int src[2] = {r.src, r.src};
        int dst[2] = {r.dst, r.dst};
        core.merge_tbl(src, dst, 2, 1, r.pct);
        EXPECT_EQ(dst[0], r.want) << r.pct;
        EXPECT_EQ(dst[1], r.want) << r.pct;
    }
    int src[1] = {5};
    int dst[1] = {9};
    core.merge_tbl(src, dst, 1, 0, 0);  // no rows
    EXPECT_EQ(dst[0], 9);
}

}  // namespace
