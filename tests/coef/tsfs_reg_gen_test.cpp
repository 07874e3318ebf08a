/*
 * Runs tsfs_reg_auto_gen over a table of frame sizes and block counts and compares the return code
 * and nine outputs with fixed numbers. The outputs are preset to a marker, which separates two
 * kinds of refusal, both returning -1: those that still write the outputs and those that return
 * before any write. The rows do not depend on each other, and a mismatch names its row and output.
 */
#include <gtest/gtest.h>

#include "lsc_coef_gen.h"

namespace {

// Outputs in record order: x0, y0, bw, bh, ebw, ebh, rq, rh, rq2.
struct RegRow {
    const char* name;
    int width, height, nx, ny;
    int result;
    // For a non-zero block area rq is 2^26 / (ebw * ebh), rounded: 48 * 36 = 1728 gives 38836, and
    // rh is half of that, cut. x0 is half the left-over width: (1010 - 40 * 25) / 2 = 5.
    int out[9];
};

constexpr int kUntouched = 0x5A5A5A5A;

// Expected codes worked by hand from the register rules.
constexpr RegRow kRegs[] = {
    {"1920x1080 / 40x30", 1920, 1080, 40, 30, 0, {0, 0, 48, 36, 48, 36, 38836, 19418, 38836}},
    {"4000x3000 / 40x30", 4000, 3000, 40, 30, 0, {0, 0, 100, 100, 100, 100, 6711, 3355, 6711}},
    {"odd block rounds down to even", 1000, 600, 40, 30, 0, {0, 0, 25, 20, 24, 20, 139810, 69905, 139810}},
    {"left-over pixels centre the grid", 1010, 600, 40, 30, 0, {5, 0, 25, 20, 24, 20, 139810, 69905, 139810}},
    {"block below 5, outputs written", 200, 600, 50, 30, -1, {0, 0, 4, 20, 4, 20, 838861, 419430, 838861}},
    {"block above 510", 1024, 600, 2, 30, -1, {0, 0, 512, 20, 512, 20, 6554, 3277, 6554}},
    {"zero block count", 1920, 1080, 0, 30, -1, {960, 0, 0, 36, 0, 36, 0, 0, 0}},
    {"even block without a quarter", 8, 2, 4, 2, -1, {0, 0, 2, 1, 2, 0, 0, 0, 0}},
    {"width 7", 7, 1080, 1, 30, -1, {kUntouched, kUntouched, kUntouched, kUntouched, kUntouched, kUntouched,
                                     kUntouched, kUntouched, kUntouched}},
    {"odd width", 1921, 1080, 40, 30, -1, {kUntouched, kUntouched, kUntouched, kUntouched, kUntouched, kUntouched,
                                           kUntouched, kUntouched, kUntouched}},
    {"height 1", 1920, 1, 40, 1, -1, {kUntouched, kUntouched, kUntouched, kUntouched, kUntouched, kUntouched,
                                      kUntouched, kUntouched, kUntouched}},
};

TEST(TsfsRegAutoGen, RegisterTable)
{
    for (const RegRow& row : kRegs) {
        int o[9];
        for (int& v : o) v = kUntouched;
        const int res = tsfs_reg_auto_gen(&o[0], &o[1], &o[2], &o[3], &o[4], &o[5], &o[6], &o[7], &o[8], row.width,
                                          row.height, row.nx, row.ny);
        EXPECT_EQ(res, row.result) << row.name;
        for (int i = 0; i < 9; ++i) EXPECT_EQ(o[i], row.out[i]) << row.name << " output " << i;
    }
}

}  // namespace
