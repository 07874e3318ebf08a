// The lane pass of the pair filter against the scalar pass on the core's
// work record: sums and new values of every cell, both lane builds, over
// grid shapes, window geometries, every switch combination and values
// from the core's own ranges to the full 32 bits.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>

#include "cns/cns_pair_lanes.h"
#include "numeric/wide_lanes.h"

namespace {

// Random planes of cells [0, cells): near the core's ranges (the ramps of
// the colour and luma weights in reach) or anywhere in 32 bits (wrapping
// products, thresholds near both ends). About one cell in ten has a zero
// ratio.
void fill(CnsCoreWork& wk, int cells, bool full_range, std::mt19937& rng)
{
    for (int i = 0; i < cells; ++i) {
        const uint32_t zero = rng() % 20;
        uint32_t cR = 14000 + rng() % 900;
        uint32_t cB = 12000 + rng() % 900;
        uint32_t Y = 3000 + rng() % 9000;
        int32_t W = static_cast<int32_t>(rng() % 257);
        uint32_t d = rng() % 300;
        uint32_t cw = rng() % 400;
        uint32_t TR = rng() % 700;
        uint32_t TB = rng() % 700;
        if (full_range) {
            cR = rng();
            cB = rng();
            Y = rng();
            W = static_cast<int32_t>(rng());
            d = rng() % 4;
            cw = rng();
            const uint32_t high = 0xffffffffu - rng() % 300;
            TR = rng() % 2 ? rng() : high;
            const uint32_t low = rng() % 300;
            TB = rng() % 2 ? rng() : low;
        }
        wk.cR[i] = zero == 0 ? 0u : cR;
        wk.cB[i] = zero == 1 ? 0u : cB;
        wk.Y[i] = Y;
        wk.W[i] = W;
        wk.d[i] = d;
        wk.cw[i] = cw;
        wk.TR[i] = TR;
        wk.TB[i] = TB;
        wk.Rg[i] = static_cast<int32_t>(7000 + rng() % 2000);
        wk.Bg[i] = static_cast<int32_t>(7000 + rng() % 2000);
    }
}

struct Grid {
    int w, h;
};

struct Geometry {
    int32_t radius, dilation, step_ext, it;
};

void check_lanes(bool wide)
{
    // One cell, one row, one column, widths that are no multiple of 4 or 8.
    const Grid grids[] = {{1, 1}, {13, 1}, {1, 13}, {9, 11}, {23, 17}, {40, 30}, {37, 32}};
    // No window, the cell alone, steps 1 to 4 (the cells left of the radius
    // on other columns from step 2 on), radii beyond 16 and beyond the grid.
    const Geometry geometries[] = {{-1, 0, 0, 0}, {0, 0, 0, 0},  {3, 0, 0, 0},   {4, 1, 0, 1},
                                   {4, 1, 0, 2},  {4, 1, 0, 3},  {5, 1, 1, 2},   {9, 0, 2, 0},
                                   {20, 0, 0, 0}, {6, 2, 0, 1},  {50, 0, 1, 0},  {INT32_MAX, 1, 0, 1}};
    const int32_t core_T[] = {-30, 0, 64};
    const int32_t full_T[] = {INT32_MIN, -1, 0, 200, INT32_MAX};
    // Luma limits: none, ramp ends, beyond 32 bits; negative runs the scalar pass.
    const int64_t full_BD[] = {0, 4088, 4095, int64_t{1} << 31, (int64_t{1} << 32) + 100, int64_t{1} << 37, -128};
    // Global thresholds: negative, small, at and beyond 32 bits (scalar pass).
    const int64_t full_thr[] = {-7, 0, 130, INT32_MAX, UINT32_MAX, int64_t{UINT32_MAX} + 1};

    auto lanes = std::make_unique<CnsCoreWork>();
    auto scalar = std::make_unique<CnsCoreWork>();
    std::mt19937 rng(29);
    int run = 0;
    for (const Grid& g : grids) {
        const int n = g.w * g.h;
        for (const Geometry& geo : geometries) {
            for (int combo = 0; combo < 16; ++combo, ++run) {
                const bool full_range = (run + combo / 4) % 2 != 0;
                // Planes past the grid hold values too: lanes there must add nothing.
                fill(*lanes, std::min(n + CNS_LANE_PAD, CNS_MAX_CELLS), full_range, rng);
                CnsFilterSettings fs{};
                const int32_t bright_dif = static_cast<int32_t>(rng() % 80) - 5;
                fs.BD = full_range ? full_BD[run % 7] : int64_t{bright_dif} * 128;
                const int32_t SV = static_cast<int32_t>(rng() % 300) - 20;
                fs.SV = full_range && run % 3 == 0 ? INT32_MIN + run % 2 : SV;
                fs.plane_thresholds = (combo & 1) != 0;
                fs.thr_r = full_range ? full_thr[run % 6] : 400;
                fs.thr_b = full_range ? full_thr[(run / 6) % 6] : 300;
                fs.sep = (combo & 2) != 0;
                fs.cdw = (combo & 4) != 0;
                fs.joint = (combo & 8) != 0;
                fs.T = full_range ? full_T[run % 5] : core_T[run % 3];
                fs.cnt_th = full_range ? rng() % 64 : 3;
                fs.cnt_ramp = full_range ? 1 + rng() % 8 : 2;
                fs.dir_gain = full_range ? static_cast<int32_t>(rng() % 300) - 20 : 10;
                fs.radius = geo.radius;
                fs.dilation = geo.dilation;
                fs.stride_extra = geo.step_ext;

                std::memcpy(scalar.get(), lanes.get(), sizeof(CnsCoreWork));
                std::memset(scalar->sums, 0, sizeof scalar->sums);
                cns_pair::ratio_filter(*scalar, fs, g.w, g.h, geo.it, CNS_MAX_CELLS);
                cns_pair::lane_pass(*lanes, fs, g.w, g.h, geo.it, CNS_MAX_CELLS, wide);
                for (int i = 0; i < n; ++i) {
                    ASSERT_EQ(0, std::memcmp(&lanes->sums[i], &scalar->sums[i], sizeof(CnsPairSums)))
                        << g.w << "x" << g.h << " radius " << geo.radius << " it " << geo.it << " switches " << combo
                        << " T " << fs.T << " cell " << i;
                    ASSERT_EQ(lanes->Rn[i], scalar->Rn[i]) << g.w << "x" << g.h << " switches " << combo << " cell " << i;
                    ASSERT_EQ(lanes->Bn[i], scalar->Bn[i]) << g.w << "x" << g.h << " switches " << combo << " cell " << i;
                }
            }
        }
    }
}

TEST(CnsPairLanes, BaseBuildMatchesTheScalarPass)
{
    check_lanes(false);
}

TEST(CnsPairLanes, WideBuildMatchesTheScalarPass)
{
    if (!lsc_wide::enabled()) GTEST_SKIP() << "no wide lanes on this machine";
    check_lanes(true);
}

}  // namespace
