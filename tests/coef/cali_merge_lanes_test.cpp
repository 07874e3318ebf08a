// The calibration copy and merge, which run four points at a time, against
// their plain point-by-point forms on random inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/TsfCore.h"
#include "support/log_capture.h"
#include "table/table_fixture.h"

namespace {

struct Grid { int gx, gy; };
constexpr Grid kGrids[] = {{64, 64}, {17, 17}, {7, 3}, {1, 1}, {5, 1}, {2, 3}};

}  // namespace

// Values over the whole int range, negative ones shifted arithmetically.
TEST(CaliLanes, UnpackMatchesThePlainCopy)
{
    std::mt19937 rng(7);
    auto core = std::make_unique<TsfCore>();
    for (const Grid& g : kGrids) {
        const int n = g.gx * g.gy;
        LSC_PARAM_T p = make_geometry(8, 6, g.gx, g.gy);
        std::vector<int> grid(4 * n);
        for (int& v : grid) v = static_cast<int>(rng());
        std::vector<uint32_t> got(4 * n + 1, 0xDEADBEEFu), want(4 * n + 1, 0xDEADBEEFu);
        core->copy_cali_src_unpack(got.data(), grid.data(), &p, n);
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < 4; ++c) want[c * n + i] = static_cast<uint32_t>(grid[4 * i + c] >> 2);
        EXPECT_EQ(got, want) << g.gx << "x" << g.gy;
    }
}

// Greens and ratios at random: in range, in range but for one R or B just
// over the overflow limit, or far beyond it (unsigned wrapping products,
// the 0x3ffff cap). The rebuilt planes, and the largest gain, which the
// overflow warning reports.
TEST(CaliLanes, MergeMatchesThePlainRebuild)
{
    std::mt19937 rng(9);
    for (const Grid& g : kGrids)
        for (const int range : {0, 1, 2}) {
            const int n = g.gx * g.gy;
            auto core = std::make_unique<TsfCore>();
            std::vector<int32_t> area(4 * 64 * 64, 0);
            core->blk_sq_ = 64 * 64;
            core->p_cali_merge_area_ = area.data();
            LSC_PARAM_T p = make_geometry(8, 6, g.gx, g.gy);
            std::vector<uint32_t> planes(4 * n);
            std::vector<int> cr(n), cb(n);
            for (uint32_t& v : planes) v = range == 2 ? static_cast<uint32_t>(rng()) : static_cast<uint32_t>(rng() % 70000);
            for (int& v : cr) v = range == 2 ? static_cast<int>(rng()) : 300 + static_cast<int>(rng() % 1700);
            for (int& v : cb) v = range == 2 ? static_cast<int>(rng()) : 300 + static_cast<int>(rng() % 1700);
            if (range == 1) {
                // Greens summing to 200000 with a ratio of 2681 give 261817.
                const int k = static_cast<int>(rng() % static_cast<uint32_t>(n));
                planes[n + k] = 100000;
                planes[2 * n + k] = 100000;
                (rng() % 2 == 0 ? cr : cb)[k] = 2681;
            }
            std::vector<uint32_t> want = planes;
            uint32_t largest = 0;
            for (int i = 0; i < n; ++i) {
                const uint32_t s = planes[n + i] + planes[2 * n + i];
                const uint32_t r = std::min((1024u + s * static_cast<uint32_t>(cr[i])) >> 11, 0x3ffffu);
                const uint32_t b = std::min((1024u + s * static_cast<uint32_t>(cb[i])) >> 11, 0x3ffffu);
                want[i] = b;
                want[3 * n + i] = r;
                largest = std::max({largest, r, b});
            }
            LogCapture log;
            ASSERT_TRUE(core->merge_gain_cali_src_unpack(cr.data(), cb.data(), planes.data(), &p));
            const std::string warning = "Gain overflow (" + std::to_string(largest) + " > 261734)";
            EXPECT_EQ(log.contains(warning), largest > 261734u) << g.gx << "x" << g.gy << " " << largest;
            if (largest <= 261734u) {
                EXPECT_EQ(planes, want) << g.gx << "x" << g.gy;
            }
        }
}
