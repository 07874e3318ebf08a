// SICR on the road: the camera's OACS block turns it on with a ring map of
// the statistics grid.
#include <gtest/gtest.h>

#include <vector>

#include "engine/AppTsf.h"
#include "engine/TsfCore.h"
#include "support/log_capture.h"
#include "support/synthetic_camera.h"

namespace {

TsfCore* core_of(SyntheticHost& h)
{
    return static_cast<AppTsf*>(h.engine)->m_pTsfCore;
}

// Eight frames of the example host's run (every fourth a capture), with
// two SICR passes: the flat field ends flatter than without SICR in every
// frame, and the tables are pinned across architectures.
TEST(RoadSicr, TheRingMapFlattensTheFlatFieldOfEveryFrame)
{
    SyntheticHost plain;
    SyntheticCameraConfig cfg;
    cfg.sicr_iterations = 2;
    SyntheticHost h(cfg);
    ASSERT_EQ(plain.init(), S_TSF_OK);
    ASSERT_EQ(h.init(), S_TSF_OK);
    TsfCore* core = core_of(h);
    for (int f = 0; f < 8; ++f) {
        const int32_t mode = (f + 1) % 4 == 0 ? 1 : 0;
        ASSERT_EQ(plain.run_frame(f, mode), S_TSF_OK) << f;
        LogCapture log;
        core->TSF_CORE_DBG_SWITCH[2] = f == 1 ? 1 : 0;
        ASSERT_EQ(h.run_frame(f, mode), S_TSF_OK) << f;
        if (f == 1) {
            EXPECT_TRUE(log.has("[SICR] niteration=2\n"));
            EXPECT_TRUE(log.has("log(B/G) iteration 1\n"));
        }
        const SyntheticFlatness a = synthetic_flatness(plain.cam, plain.out_table.data());
        const SyntheticFlatness b = synthetic_flatness(h.cam, h.out_table.data());
        EXPECT_LT(b.rg_after, 0.7 * a.rg_after) << f;  // 3.0% -> 1.7%
        EXPECT_LT(b.bg_after, 0.7 * a.bg_after) << f;  // 1.8% -> 0.9%
    }
    core->TSF_CORE_DBG_SWITCH[2] = 0;
    EXPECT_EQ(synthetic_tables_checksum(h.out_table, h.out_gain), 0x00580b71u);
}

}  // namespace

// With the CNS pass on the golden grid in preview frames, SICR runs only on
// frames whose planes still hold the statistics grid and leaves the others
// with a warning line.
TEST(RoadSicr, PlanesOnTheCnsGridAreLeftAlone)
{
    SyntheticCameraConfig cfg;
    cfg.sicr_iterations = 1;
    cfg.cns_enable = 1;
    SyntheticHost h(cfg);
    ASSERT_EQ(h.init(), S_TSF_OK);
    TsfCore* core = core_of(h);
    int runs = 0;
    for (int f = 0; f < 4; ++f) {
        LogCapture log;
        core->TSF_CORE_DBG_SWITCH[2] = 1;
        ASSERT_EQ(h.run_frame(f, 0), S_TSF_OK) << f;
        core->TSF_CORE_DBG_SWITCH[2] = 0;
        const bool stats_grid = core->gain_plane_grid_.width == core->tsf_width_ &&
                                core->gain_plane_grid_.height == core->tsf_height_;
        const bool skipped = log.has("[TsfCoreProcess][Mode:0] SICR skipped: gain planes 17x17, statistics 40x30\n");
        EXPECT_EQ(log.has("[SICR] niteration=1\n"), stats_grid) << f;
        EXPECT_EQ(skipped, !stats_grid) << f;
        runs += stats_grid ? 1 : 0;
    }
    // The first frame's pass keeps the statistics grid, then writes its
    // 17 x 17 default and resizes the planes.
    EXPECT_EQ(runs, 1);
}
