// Table conversions and the focus-position (DAC) transfer.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/TsfCore.h"
#include "lsc_table_eval.h"
#include "support/log_capture.h"
#include "support/synthetic_camera.h"

namespace {

// A core with the by-DAC lines on and a request over the synthetic
// camera's 4000 x 3000 geometry: inf 100, macro 1100, no step limit.
struct DacCase {
    TsfCore* c = TsfCore::getInstance();
    SyntheticCamera cam;
    std::vector<uint32_t> table = cam.golden;
    LSC_PARAM_DAC_INFO dac{};
    // Both table pointers name the one buffer, so the transfer runs in place. table must stay
    // declared before tables, since members are initialized in declaration order and this takes
    // its address.
    LSC_BYDAC_INFO_STRUCTURE tables{nullptr, table.data(), table.data()};

    DacCase()
    {
        c->TSF_CORE_DBG_SWITCH[3] = 1;
        dac.dac_inf = 100;
        dac.dac_macro = 1100;
        dac.dac_now = 100;
        dac.dac_prev = 100;
        dac.enable = 1;
        dac.lsc_param = cam.geometry;
    }
    ~DacCase() { c->destroyInstance(c); }
    int run() { return c->TsfCoreTblTranByDac(&dac, &tables); }
};

TEST(TblTranByDac, SmoothedPositionMovesByTheStepAtMost)
{
    // step goes into dac_step; d is the smoothed position that run() leaves in dac_prev, where a
    // next frame would start from it. From 100 toward 300 with step 16, one frame reaches 116.
    struct {
        int32_t prev, now, step, d;
    } const rows[] = {
        {100, 300, 16, 116},  // up by the step
        {300, 100, 16, 284},  // down by the step
        {100, 110, 16, 110},  // within the step
        {100, 300, 0, 300},   // no limit
        {200, 200, 16, 200},  // unchanged
    };
    for (const auto& r : rows) {
        DacCase k;
        k.dac.dac_prev = r.prev;
        k.dac.dac_now = r.now;
        k.dac.dac_step = r.step;
        EXPECT_EQ(k.run(), 0);
        EXPECT_EQ(k.dac.dac_prev, r.d) << r.prev << " -> " << r.now;
        EXPECT_EQ(k.dac.dac_now, r.now);
    }
}

TEST(TblTranByDac, PositionsOutsideTheRangeAreClampedWithTheirLines)
{
    DacCase k;
    LogCapture log;
    // dac_step is 0 here, so nothing limits the move: once dac_now is clamped to 100 the smoothed
    // position is 100 too, whatever dac_prev was clamped to.
    k.dac.dac_now = 50;
    k.dac.dac_prev = 2000;
    EXPECT_EQ(k.run(), 0);
    EXPECT_EQ(k.dac.dac_now, 100);
    EXPECT_EQ(k.dac.dac_prev, 100);  // d = the clamped dac_now
    EXPECT_TRUE(log.has("[TsfCoreTblTranByDac]dac_now = 50 < dac_inf: 100. Force dac_now = 100\n"));
    EXPECT_TRUE(log.has("[TsfCoreTblTranByDac]dac_prev = 2000 > dac_macro: 1100\n. Force dac_prev = 1100"));
    EXPECT_TRUE(log.has("[TsfCoreTblTranByDac]Dac value exceed effective region. Please check again."));

    DacCase m;
    // Lines of the first run must not satisfy the checks of this one, which takes the opposite
    // pair: now above macro and prev below inf.
    log.clear();
    m.dac.dac_now = 1200;
    m.dac.dac_prev = 90;
    m.run();
    EXPECT_EQ(m.dac.dac_now, 1100);
    EXPECT_TRUE(log.has("[TsfCoreTblTranByDac]dac_now = 1200 > dac_macro: 1100. Force dac_now = 1100\n"));
    EXPECT_TRUE(log.has("[TsfCoreTblTranByDac]dac_prev = 90 < dac_inf: 100. Force dac_prev = 100\n"));
}

TEST(TblTranByDac, CropWindowIsCentredAndEven)
{
    // slope = 105 * 1000 / 1000; crop = 105 * 2^-20 * (d - inf).
    struct {
        int32_t slope, d;
        // Ends are inclusive, begin + size - 1, and odd begins and sizes go up to the next even
        // number. Row 1 in y: trunc(0.1001 * 1500) = 150, the height trunc(0.8999 * 3000) = 2699
        // becomes 2700, and 150 + 2700 - 1 = 2849. Row 2 in y: 150 and 2698 are even already, so
        // the end is 2847.
        int32_t xb, xe, yb, ye;
    } const rows[] = {
        {105, 1100, 200, 3799, 150, 2849},  // crop 0.1001: x 200 + 3600 - 1
        {106, 1095, 202, 3799, 150, 2847},  // trunc(0.10059 * 2000) = 201 -> 202; 3597 -> 3598
    };
    for (const auto& r : rows) {
        DacCase k;
        LogCapture log;
        k.dac.ratio_slope = r.slope;
        k.dac.dac_now = k.dac.dac_prev = r.d;
        std::vector<uint32_t> expect = k.cam.golden;
        // Has to precede the reference transfer below, which is handed k.dac with the window this
        // call fills in.
        EXPECT_EQ(k.run(), 0);
        EXPECT_EQ(k.dac.crop_x_begin, r.xb);
        EXPECT_EQ(k.dac.crop_x_end, r.xe);
        EXPECT_EQ(k.dac.crop_y_begin, r.yb);
        EXPECT_EQ(k.dac.crop_y_end, r.ye);
        EXPECT_EQ(k.dac.center_x, 2000);
        EXPECT_EQ(k.dac.center_y, 1500);
        EXPECT_TRUE(log.has("[TsfCoreTblTranByDac] Dac Center recalculate 2000 1500"));
        // The table is the crop transfer of the window, in place.
        lsctbl_to_lscgrid_crop_sdblk(expect.data(), expect.data(), nullptr, &k.dac);
        EXPECT_EQ(k.table, expect);
        EXPECT_NE(k.table, k.cam.golden);
    }
}

TEST(TblTranByDac, CropOutsideTheOpenIntervalLeavesTheTable)
{
    struct {
        // The ratio is slope * 2^-20 * (d - 100), and a crop needs it strictly between 0 and 1. At
        // d = 100 it is 0, which gives the resize ratio 1 in the log line; -105 at d = 200 gives
        // about -0.01.
        int32_t slope, d;
        const char* line;
    } const rows[] = {
        {105, 100, "[TsfCoreTblTranByDac]Resize ratio = 1.000000 incorrect.Bypass crop and use Full-resolution "
                   "shading tbl.\n"},
        {2048, 612, "[TsfCoreTblTranByDac]Crop ratio exceed image size.Bypass crop and use Full-resolution "
                    "shading tbl.\n"},  // 2048 * 2^-20 * 512 = 1
        {-105, 200, nullptr},              // negative: no crop, no line
    };
    for (const auto& r : rows) {
        DacCase k;
        LogCapture log;
        k.dac.ratio_slope = r.slope;
        k.dac.dac_now = k.dac.dac_prev = r.d;
        EXPECT_EQ(k.run(), 0);
        EXPECT_EQ(k.table, k.cam.golden);
        // Still the 0 from the zeroed dac: a bypass writes no window.
        EXPECT_EQ(k.dac.crop_x_begin, 0);
        if (r.line != nullptr) {
            EXPECT_TRUE(log.has(r.line)) << r.d;
        }
        EXPECT_FALSE(log.contains("coordination"));
    }
}

TEST(TblTranByDac, DisabledOrWithoutTablesTouchesNothing)
{
    DacCase k;
    LogCapture log;
    k.dac.enable = 0;
    // Beyond dac_macro, so an enabled run would clamp it to 1100; finding it unchanged shows that
    // enable is tested before the clamp.
    k.dac.dac_now = 5000;
    k.dac.ratio_slope = 105;
    const LSC_PARAM_DAC_INFO before = k.dac;
    EXPECT_EQ(k.run(), 0);
    EXPECT_EQ(std::memcmp(&before, &k.dac, sizeof before), 0);
    EXPECT_TRUE(log.has("[TsfCoreTblTranByDac]Use Full-resolution shading tbl.\n"));

    k.dac.enable = 1;
    k.tables.p_tbl_in = nullptr;
    EXPECT_EQ(k.run(), 1);
    // Only dac_now is compared, because enable has changed since the copy was taken. It still
    // holds 5000, so the null input table is refused before the clamp.
    EXPECT_EQ(std::memcmp(&before.dac_now, &k.dac.dac_now, 4), 0);
    EXPECT_TRUE(log.contains("[TsfCoreTblTranByDac][Error]"));
}

TEST(TblTranByDac, CoreStorageGivesTheSameTable)
{
    // A core whose environment enables the transfer crops on storage of
    // its own, allocated once; frame after frame, from storage that holds
    // anything, it equals the free function on a clear buffer, on the
    // spline and on the polynomial (dense) path.
    for (int dense : {0, 64}) {
        DacCase k;
        // Has to be set before the setup call, which allocates the storage for a core with the
        // transfer enabled.
        k.c->EnvInfo_.EnableByDac = 1;
        k.c->tsf_crop_work_setup();
        ASSERT_NE(k.c->p_crop_work_, nullptr);
        uint8_t* const storage = k.c->p_crop_work_;
        // A nonzero fill, so that a transfer counting on cleared storage would give a different
        // table.
        std::memset(storage, 0xA5, 2333752);
        k.dac.lsc_param.grid_num_max_x = k.dac.lsc_param.grid_num_max_y = dense;
        // Kept outside the frame loop: each frame crops both tables again from their own last
        // result, so a difference in one frame carries into the next.
        std::vector<uint32_t> expect = k.cam.golden;
        k.dac.ratio_slope = 105;
        for (int32_t d : {1100, 700, 900, 1100}) {
            k.dac.dac_now = k.dac.dac_prev = d;
            k.run();
            lsctbl_to_lscgrid_crop_sdblk(expect.data(), expect.data(), nullptr, &k.dac);
            ASSERT_EQ(k.table, expect) << dense << " " << d;
        }
        // A second setup call keeps the block it finds instead of allocating another.
        k.c->tsf_crop_work_setup();
        EXPECT_EQ(k.c->p_crop_work_, storage);
    }
}

TEST(TableConversions, InstallTheGeometryWithTheirLines)
{
    TsfCore* c = TsfCore::getInstance();
    SyntheticCamera cam;
    c->TSF_CORE_DBG_SWITCH[2] = 1;
    c->EnvInfo_.golden_gain_input = cam.golden.data();
    LSC_PARAM_T g = cam.geometry;
    // The count is 33 for the first conversion and 0 for the second, so the value found in
    // LscParam_ shows which call installed it. req holds a pointer to g, so the later change
    // reaches the second call.
    g.grid_num_max_x = 33;
    TSF_CORE_TBL_STRUCT req{&g, nullptr};
    LogCapture log;
    EXPECT_EQ(c->TsfCoreBackwardConversion(&req), 0);
    EXPECT_EQ(c->LscParam_.grid_num_max_x, 33);
    EXPECT_TRUE(log.has("[TsfCoreBackwardConversion] EN_BACK_FORW_TBL_SET=0\n"));
    char row[256];
    std::snprintf(row, sizeof row, "[TsfCoreForwardConversion] golden_gain_input 1st row = %d, %d",
                  static_cast<int>(cam.golden[0] & 0xFFFF), static_cast<int>(cam.golden[0] >> 16));
    g.grid_num_max_x = 0;
    EXPECT_EQ(c->TsfCoreForwardConversion(&req), 0);
    EXPECT_EQ(std::memcmp(&c->LscParam_, &g, sizeof g), 0);
    EXPECT_TRUE(log.contains(row));
    c->destroyInstance(c);
}

}  // namespace
