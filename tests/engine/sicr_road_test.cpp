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
