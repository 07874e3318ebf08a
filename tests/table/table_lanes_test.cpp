// The table kernels that run in lanes, each against its plain form on
// random inputs.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "lsc_common.h"
#include "lsc_table_fit.h"
#include "support/log_capture.h"
#include "table/table_fixture.h"

// Random planes on grids whose block rows are and are not multiples of
// four, small and large noise (fields out of range in a few or most
// blocks), both channel modes: the last channel's fields and log lines
// match the plain form, and the table holds pack_lsc_coef of the fields,
// the channels that were not fitted untouched.
TEST(SplineFitLanes, BlocksMatchThePlainFormAndPackedWords)
{
    struct Case { int gx, gy, noise, mode; };
    constexpr Case cases[] = {
        {17, 17, 50, 1}, {17, 17, 90000, 1}, {10, 7, 3000, 1}, {6, 5, 400000, 0},
        {2, 2, 50, 1},   {21, 3, 150000, 0}, {9, 12, 2000000, 1}, {5, 9, 60000, 1},
    };
    unsigned seed = 11;
    for (const Case& t : cases) {
        FitWork f(make_geometry(4000, 3000, t.gx, t.gy));
        auto planes = smooth_planes(t.gx, t.gy, t.noise, ++seed, 8400.0);
        const int blocks = (t.gx - 1) * (t.gy - 1);
        f.table.assign(32 * blocks, 0xA5A5A5A5u);
        LogCapture log;
        FixedPoint_shadingSplineFromGainData_unpacked(&f.p, planes.data(), f.table.data(), f.coef.data(), &f.s,
                                                      t.mode);
        std::vector<std::string> want_log, got_log;
        for (const auto& l : log.lines())
            if (l.text.find("ch=3,") != std::string::npos) got_log.push_back(l.text);
        const int* G = f.s.gain + 3 * t.gx * t.gy;
        for (int by = 0; by + 1 < t.gy; ++by)
            for (int bx = 0; bx + 1 < t.gx; ++bx) {
                const auto want = plain_spline_block(f, G, t.gx, bx, by, [&](int k, int) {
                    want_log.push_back("[compute_spline] OVERFLOW: ch=3, x=" + std::to_string(bx) + ", y=" +
                                       std::to_string(by) + ", ceof[" + std::to_string(k) +
                                       "], gain=" + std::to_string(G[by * t.gx + bx]) + "\n");
                });
                for (int k = 0; k < 12; ++k)
                    ASSERT_EQ(f.coef[(3 * blocks + by * (t.gx - 1) + bx) * 12 + k], want[k])
                        << t.gx << "x" << t.gy << " noise " << t.noise << " block " << bx << "," << by << " k " << k;
            }
        EXPECT_EQ(got_log, want_log) << t.gx << "x" << t.gy << " noise " << t.noise;
        std::vector<unsigned int> packed(32 * blocks, 0xA5A5A5A5u);
        pack_lsc_coef(&f.p, f.coef.data(), packed.data(), t.mode);
        EXPECT_EQ(f.table, packed) << t.gx << "x" << t.gy << " noise " << t.noise;
    }
}
