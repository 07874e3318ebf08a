// The per-frame road with the focus-position services replaced by fakes
// (this program's definitions interpose over the library's): the transfer
// writes into the frame's table in place, and the road must hand the core's
// base and flash tables back unchanged.
#include <gtest/gtest.h>

#include <cstring>

#include "QORTsf.h"
#include "engine/AppTsf.h"
#include "engine/TsfCore.h"
#include "support/log_capture.h"
#include "support/synthetic_camera.h"
#include "tsf_frame_records.h"

namespace {
int g_transfers = 0;
int32_t g_interval = 64;
uint32_t* g_last_table = nullptr;
}  // namespace

int TsfCore::TsfCoreGetByDACInfo(LSC_PARAM_DAC_INFO* dac, LSC_BYDAC_INFO_STRUCTURE* tables)
{
    std::memset(dac, 0, sizeof *dac);
    dac->enable = 1;
    dac->dac_interval = g_interval;
    tables->p_work = nullptr;
    return 0;
}

int TsfCore::TsfCoreTblTranByDac(LSC_PARAM_DAC_INFO* dac, LSC_BYDAC_INFO_STRUCTURE* tables)
{
    ++g_transfers;
    g_last_table = tables->p_tbl_out;
    for (int i = 0; i < lsc_coef_words_; ++i) tables->p_tbl_out[i] ^= 0x00010001u;
    dac->dac_prev = dac->dac_now + 1;
    return 0;
}

namespace {

TEST(RoadFocusTransfer, BaseAndFlashTablesAreRestored)
{
    SyntheticHost h;
    ASSERT_EQ(h.init(), S_TSF_OK);
    const std::vector<uint32_t> golden = h.cam.golden;
    const std::vector<uint32_t> flash = h.cam.flash;

    g_transfers = 0;
    EXPECT_EQ(h.run_frame(0, 0), S_TSF_OK);
    EXPECT_EQ(g_transfers, 1);  // the fake ran
    EXPECT_EQ(g_last_table, h.cam.golden.data());
    EXPECT_EQ(h.in.dac_prev, h.in.dac_now + 1);  // written back to the host
    EXPECT_EQ(h.cam.golden, golden);

    // A flash capture starts from, transfers and restores the flash table.
    h.cam.flash[3] ^= 0x100u;  // tell the two tables apart
    const std::vector<uint32_t> flash_marked = h.cam.flash;
    h.cam.frame_input(1, 1, h.isp_table.data(), &h.in);
    h.in.isFlash = 1;
    EXPECT_EQ(h.engine->TsfFeatureCtrl(QORTSF_FEATURE_BATCH_FULL, &h.in, &h.out), S_TSF_OK);
    EXPECT_EQ(g_last_table, h.cam.flash.data());
    EXPECT_EQ(h.cam.flash, flash_marked);
    EXPECT_EQ(h.cam.golden, golden);
    (void)flash;
}

// The kernel refuses state 4 after the transfer ran: the frame fails and
// still hands the base table back.
TEST(RoadFocusTransfer, FailedFrameRestoresTheBaseTable)
{
    SyntheticHost h;
    ASSERT_EQ(h.init(), S_TSF_OK);
    const std::vector<uint32_t> golden = h.cam.golden;
    static_cast<AppTsf*>(h.engine)->m_TsfState = QORTSF_STATE_CORE_READY;
    g_transfers = 0;
    EXPECT_EQ(h.run_frame(0, 0), E_TSF_ERR);
    EXPECT_EQ(g_transfers, 1);
    EXPECT_EQ(h.cam.golden, golden);
}

TEST(RoadFocusTransfer, AnOddDacIntervalOnlyWarns)
{
    SyntheticHost h;
    ASSERT_EQ(h.init(), S_TSF_OK);
    static_cast<AppTsf*>(h.engine)->m_DebugEnable = 1;
    g_interval = 600;
    g_transfers = 0;
    LogCapture log;
    EXPECT_EQ(h.run_frame(0, 0), S_TSF_OK);
    g_interval = 64;
    EXPECT_EQ(g_transfers, 1);
    EXPECT_TRUE(log.has("[Waning]DAC interval(600) of calibration data should be 16~512, please check if the "
                        "condition is correct.\n"));
}

}  // namespace
