// TsfInit: lifecycle, the ordered checks with their messages, the property
// switches and the tuning overrides.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/AppTsf.h"
#include "engine/TsfCore.h"
#include "engine/tsf_lsc_geometry.h"
#include "engine_init_fixture.h"
#include "lsc_common.h"
#include "platform/util_log.h"
#include "platform/util_property.h"
#include "support/log_capture.h"

namespace {

// Runs TsfInit on a complete host record, altered to suit the case, and compares the return code,
// the engine and core states, the log lines and the values the core took over. The fixture owns
// one engine and one HostInit per test and sizes the core first, because the dense-grid limit
// comes from that sizing. Properties are process-wide, so they are cleared before and after a
// test. After a successful init, TsfExit has to run before another is accepted. The table test
// builds an engine and host per row, and the geometry test calls the limit check directly without
// an engine.
class TsfInitTest : public ::testing::Test {
protected:
    TsfInitTest() : app(AppTsf::getInstance())
    {
        utilPropertyClearAll();
        TSF_CORE_INIT_SZIE blocks{17, 17};
        // The sizing call also fixes grid_, the side of the dense area. 17 x 17 blocks give 33,
        // hence the limit of 33 * 33 = 1089 points in the dense-grid message.
        app->m_pTsfCore->TsfCoreGetWorkingBuffSize(&blocks);
    }
    ~TsfInitTest() override
    {
        // gtest destroys the fixture even after a failed ASSERT, so the engine is freed on that
        // path too. app dangles from here on.
        app->destroyInstance(app);
        utilPropertyClearAll();
    }
    uint32_t init() { return app->TsfInit(&host.rec, nullptr); }
    TsfCore& core() { return *app->m_pTsfCore; }
    int32_t sw(int i) { return core().TSF_CORE_DBG_SWITCH[i]; }

    AppTsf* app;
    // The core keeps pointers into these buffers (CR_MEAN points into the tuning array). The
    // destructor body destroys the engine before this member goes, so the buffers outlive their
    // user.
    HostInit host;
};

TEST_F(TsfInitTest, SecondInitNeedsExit)
{
    ASSERT_EQ(init(), S_TSF_OK);
    EXPECT_EQ(app->m_TsfState, QORTSF_STATE_INIT);
    EXPECT_EQ(core().TsfCoreGetState(), TSF_CORE_PROCESS_STATE_GEN_TSF_GAIN);

    // Refused, but the switches are read again.
    utilPropertySet("vendor.tsf.fd_enable", "1");
    utilPropertySet("vendor.debug.cns.enable", "3");
    EXPECT_EQ(init(), E_TSF_WRONG_STATE);
    EXPECT_EQ(sw(9), 1);
    EXPECT_EQ(sw(8), 3);
    // The refusal leaves the running engine as it was, so the caller can carry on without a new
    // init.
    EXPECT_EQ(app->m_TsfState, QORTSF_STATE_INIT);

    // Exit brings the engine back to idle, which is what lets the next init through.
    EXPECT_EQ(app->TsfExit(), S_TSF_OK);
    EXPECT_EQ(init(), S_TSF_OK);
    EXPECT_EQ(app->m_TsfState, QORTSF_STATE_INIT);
}

// One case of the table: change edits a fresh valid record, want is the return code and, through
// it, also selects the expected state.
struct CheckRow {
    const char* name;
    // Takes the host by reference because HostInit cannot be copied; the record points into its
    // own buffers.
    std::function<void(HostInit&)> change;
    uint32_t want;
    std::vector<std::string> errors;  // every error line, in order
};

// Each row changes one thing of a valid record (two where the row shows
// that the first failure wins).
std::vector<CheckRow> check_rows()
{
    const uint32_t OK = S_TSF_OK, ERR = E_TSF_ERR;
    // The limits are tested from both sides: 48 * 36 = 1728 blocks pass and 49 * 36 = 1764 do not.
    // 65535 * 65535 would wrap to -131071 in signed 32-bit arithmetic and slip under the limit, so
    // that row guards the width of the product.
    return {
        {"valid record", [](HostInit&) {}, OK, {}},
        {"image width 0", [](HostInit& h) { h.rec.ImgWidth = 0; }, ERR,
         {"[TsfInit][Error] ImgWidth or ImgHeight is 0. \n"}},
        {"first failure wins", [](HostInit& h) { h.rec.ImgHeight = 0; h.rec.Bitdepth = 0; h.rec.pTsfData = nullptr; },
         ERR, {"[TsfInit][Error] ImgWidth or ImgHeight is 0. \n"}},
        {"statistics grid 49 x 36", [](HostInit& h) { h.rec.ImgWidth = 49; h.rec.ImgHeight = 36; }, ERR,
         {"[TsfInit][Error] Statistics grid 49x36 exceeds 1728 blocks!\n"}},
        {"statistics grid 65535 x 65535", [](HostInit& h) { h.rec.ImgWidth = h.rec.ImgHeight = 65535; }, ERR,
         {"[TsfInit][Error] Statistics grid 65535x65535 exceeds 1728 blocks!\n"}},
        {"statistics grid 48 x 36", [](HostInit& h) { h.rec.ImgWidth = 48; h.rec.ImgHeight = 36; }, OK, {}},
        {"sensor height 0", [](HostInit& h) { h.rec.SensorHeight = 0; }, ERR,
         {"[TsfInit][Error] SensorWidth or SensorHeight is 0. \n"}},
        {"bit depth 0", [](HostInit& h) { h.rec.Bitdepth = 0; }, ERR, {"[TsfInit][Error] Bitdepth(0 goes wrong. \n"}},
        {"bit depth 30", [](HostInit& h) { h.rec.Bitdepth = 30; }, OK, {}},
        {"null configuration", [](HostInit& h) { h.rec.pLscConfig = nullptr; }, ERR,
         {"[TsfInit][Error] NULL pLscConfig!\n"}},
        {"null NVRAM", [](HostInit& h) { h.rec.pNvram = nullptr; }, ERR, {"[TsfInit][Error] NULL NVRAM data!\n"}},
        {"block width 0", [](HostInit& h) { h.cfg.blk_width = 0; }, ERR, {"[TsfInit][Error] Lsc config incorrect!\n"}},
        {"grid y 0", [](HostInit& h) { h.cfg.grid_y = 0; }, ERR, {"[TsfInit][Error] Lsc config incorrect!\n"}},
        {"raw width 4002", [](HostInit& h) { h.cfg.img_width = 4002; }, ERR,
         {"[TsfInit][Error] Raw size incorrect!\n",
          "[TsfInit][Error] Input Raw size 4002x3000 should be the same as reconstruct size 4000x3000\n",
          "[TsfInit][Error] input grid 17x17!\n", "[TsfInit][Error] input grid first blk 125x92!\n",
          "[TsfInit][Error] input grid last  blk 125x92!\n", "[TsfInit][Error] input grid       blk 125x94!\n"}},
        {"grid of 1 point",  // 2 * (250 - 2 * 125 + 250) = 500
         [](HostInit& h) {
             // The raw size must equal 2 * (first + (grid - 3) * blk + last). The width is
             // therefore changed along with the grid, or the row would meet the size mismatch of
             // the 4002 row instead of the point limit.
             h.cfg.grid_x = 1;
             h.cfg.img_width = 500;
             // With one point the inner count is 1 - 3 = -2. Edge blocks left at 125 would give 2
             // * (125 - 250 + 125) = 0, so they grow to 250 to keep the width positive.
             h.cfg.first_blk_width = h.cfg.last_blk_width = 250;
         },
         ERR, {"[TsfInit][Error] Lsc grid 1x17 outside 2..17 points!\n"}},
        {"grid of 2 points",  // 2 * (1000 - 125 + 1000) = 3750
         [](HostInit& h) {
             // Two points are the smallest grid accepted; the inner count is -1, so one block
             // width is subtracted.
             h.cfg.grid_x = 2;
             h.cfg.img_width = 3750;
             h.cfg.first_blk_width = h.cfg.last_blk_width = 1000;
         },
         OK, {}},
        {"grid of 18 points",  // 2 * (125 + 15 * 125 + 125) = 4250
         [](HostInit& h) { h.cfg.grid_y = 18; h.cfg.img_height = 2 * (92 + 15 * 94 + 92); }, ERR,
         {"[TsfInit][Error] Lsc grid 17x18 outside 2..17 points!\n"}},
        {"dense grid 64 x 64 over grid_ 33",
         [](HostInit& h) {
             // NVRAM counts replace those in cfg, so the row writes them there. 64 * 64 = 4096
             // exceeds 1089, while 17 * 64 = 1088 in the next row fits with one point to spare.
             h.nv(TSF_NV_GRID_NUM_MAX_X, 64);
             h.nv(TSF_NV_GRID_NUM_MAX_Y, 64);
         },
         ERR, {"[TsfInit][Error] Lsc dense grid 64x64 exceeds 1089 points!\n"}},
        {"dense grid 17 x 64", [](HostInit& h) { h.nv(TSF_NV_GRID_NUM_MAX_Y, 64); }, OK, {}},
        {"null TSF data", [](HostInit& h) { h.rec.pTsfData = nullptr; }, ERR, {"[TsfInit][Error] NULL Para!\n"}},
        {"null tuning", [](HostInit& h) { h.rec.pTuningPara = nullptr; }, ERR,
         {"[TsfInit][Error] NULL pTuningPara !\n"}},
        {"TS_TS 2", [](HostInit& h) { h.nv(TSF_NV_TS_TS, 2); }, ERR, {"[TsfInit][Error] TS_TS should be 0 or 1 !\n"}},
        {"TS_TS -1", [](HostInit& h) { h.nv(TSF_NV_TS_TS, -1); }, ERR, {"[TsfInit][Error] TS_TS should be 0 or 1 !\n"}},
        {"TS_TS 1, MA_NUM 2", [](HostInit& h) { h.nv(TSF_NV_TS_TS, 1); h.nv(TSF_NV_MA_NUM, 2); }, ERR,
         {"[TsfInit][Error] MA_NUM range should be 3~10 !\n"}},
        {"TS_TS 1, MA_NUM 11", [](HostInit& h) { h.nv(TSF_NV_TS_TS, 1); h.nv(TSF_NV_MA_NUM, 11); }, ERR,
         {"[TsfInit][Error] MA_NUM range should be 3~10 !\n"}},
        {"TS_TS 1, MA_NUM 3", [](HostInit& h) { h.nv(TSF_NV_TS_TS, 1); h.nv(TSF_NV_MA_NUM, 3); }, OK, {}},
        {"TS_TS 1, MA_NUM 10", [](HostInit& h) { h.nv(TSF_NV_TS_TS, 1); h.nv(TSF_NV_MA_NUM, 10); }, OK, {}},
        {"TS_TS 0, MA_NUM 0", [](HostInit& h) { h.nv(TSF_NV_MA_NUM, 0); }, OK, {}},
        {"null golden table", [](HostInit& h) { h.rec.golden_gain_input = nullptr; }, ERR,
         {"[TsfInit][Error] NULL golden_gain_input !\n"}},
        {"null working buffer", [](HostInit& h) { h.rec.WorkingBufAddr = nullptr; }, ERR,
         {"[TsfInit][Error] NULL WorkingBufAddr !\n"}},
        {"debug flag 2", [](HostInit& h) { h.rec.DebugFlag = 2; }, ERR,
         {"[TsfInit][Error] DebugFlag should be 0 or 1 !\n"}},
        {"debug flag 1 without buffer", [](HostInit& h) { h.rec.DebugFlag = 1; h.rec.DebugAddr = nullptr; }, ERR,
         {"[TsfInit][Error] NULL DebugAddr !\n"}},
        {"debug flag 0 without buffer", [](HostInit& h) { h.rec.DebugAddr = nullptr; }, OK, {}},
        {"null zoom/focus record", [](HostInit& h) { h.rec.pZlscInfo = nullptr; }, ERR,
         {"[TsfInit][Error] NULL zoom/focus data!\n"}},
        {"null extended block", [](HostInit& h) { h.rec.pParaExtend = nullptr; }, ERR,
         {"[TsfInit][Error] NULL extended tuning block!\n"}},
    };
}

TEST(TsfInitChecks, OrderedChecksWithTheirMessages)
{
    for (const CheckRow& row : check_rows()) {
        // The loop does not use the fixture, so it has to clear the properties itself before each
        // init reads them.
        utilPropertyClearAll();
        // A fresh host per row keeps one row's change from reaching the next.
        HostInit host;
        row.change(host);
        AppTsf* app = AppTsf::getInstance();
        TSF_CORE_INIT_SZIE blocks{17, 17};
        app->m_pTsfCore->TsfCoreGetWorkingBuffSize(&blocks);
        // Capturing starts after construction and sizing, so the lines collected below come from
        // TsfInit alone.
        LogCapture log;
        EXPECT_EQ(app->TsfInit(&host.rec, nullptr), row.want) << row.name;
        std::vector<std::string> errors;
        // Lines of other levels are skipped and may come and go without failing a row.
        for (const CapturedLog& l : log.lines())
            if (l.level == UTIL_LOG_ERROR) {
                errors.push_back(l.text);
                EXPECT_EQ(l.tag, "AppTsf") << row.name;
                EXPECT_EQ(l.module, LSC_LOG_MODULE) << row.name;
            }
        // Comparing whole vectors checks text, order and count together, so an additional error
        // line after the first failure also fails the row.
        EXPECT_EQ(errors, row.errors) << row.name;
        const uint32_t want_state = row.want == S_TSF_OK ? QORTSF_STATE_INIT : QORTSF_STATE_IDLE;
        EXPECT_EQ(app->m_TsfState, want_state) << row.name;
        // The engine's constant can be compared with the core's state because both number these
        // two situations alike: 0 for idle and 1 after an init.
        EXPECT_EQ(app->m_pTsfCore->TsfCoreGetState(), want_state) << row.name;
        // Nothing in the loop uses ASSERT, so a failing row still gets here, frees its engine and
        // lets the later rows run.
        app->destroyInstance(app);
    }
}

// Also for configurations taken unchanged (dense counts 18..63 are fitted
// densely by table generation, above 63 also evaluated densely).
TEST(TsfLscGeometry, LimitsOfTheCoreAreas)
{
    // gx and gy are the coarse grid, dx and dy the dense counts, and grid is the side that the
    // core would hold in grid_.
    struct Row {
        int32_t gx, gy, dx, dy, grid;
        bool fits;
    };
    // The coarse range 2..17 applies whatever the dense side is, so 17 x 18 fails even with 65.
    // Dense counts are judged by their product: 17 * 65 = 1105 exceeds 1089, and 64 * 64 = 4096
    // fits 65 * 65 = 4225 but not 63 * 63 = 3969. The last row passes 18 * 17 = 306 points with a
    // side of 1, so a small side does not shrink the limit to its own square.
    const Row rows[] = {
        {17, 17, 17, 17, 33, true},  {2, 2, 0, 0, 33, true},     {1, 17, 17, 17, 33, false},
        {17, 18, 17, 17, 65, false}, {17, 17, 33, 33, 33, true},  {17, 17, 34, 33, 33, false},
        {17, 17, 17, 64, 33, true},  {17, 17, 17, 65, 33, false}, {17, 17, 64, 64, 65, true},
        {17, 17, 64, 64, 63, false}, {17, 17, 18, 17, 1, true},
    };
    for (const Row& r : rows) {
        LSC_CONFIG_T c{};
        c.grid_x = r.gx;
        c.grid_y = r.gy;
        c.grid_num_max_x = r.dx;
        c.grid_num_max_y = r.dy;
        LogCapture log;
        EXPECT_EQ(tsf_lsc_geometry_fits(c, r.grid, "fn"), r.fits) << r.gx << " " << r.dx << " " << r.dy;
        // A refusal writes exactly one line, and a configuration that fits writes nothing at any
        // level.
        EXPECT_EQ(log.lines().size(), r.fits ? 0u : 1u);
    }
}

TEST_F(TsfInitTest, NullRecord)
{
    LogCapture log;
    EXPECT_EQ(app->TsfInit(nullptr, nullptr), E_TSF_ERR);
    // This text carries no [Error] mark, unlike the messages in the table above.
    EXPECT_TRUE(log.has("[TsfInit] NULL Init data!\n"));
}

TEST_F(TsfInitTest, BitDepthClamp)
{
    // 30 lies above the cap and becomes 24; 24, 23 and 1 pass through unchanged, which places the
    // edge exactly at 24.
    for (uint32_t depth : {30u, 24u, 23u, 1u}) {
        host.rec.Bitdepth = depth;
        ASSERT_EQ(init(), S_TSF_OK) << depth;
        const uint32_t want = depth > 24 ? 24 : depth;
        EXPECT_EQ(core().EnvInfo_.Bitdepth, want);
        // The EXIF record reports the depth in use after the clamp, not the one the host asked
        // for.
        EXPECT_EQ(core().ExifData_.word[177], want);
        // The engine is reused for the next depth, and an init without this exit would be refused
        // as a wrong state.
        app->TsfExit();
    }
}

// NVRAM dense counts below 64 become 17; the NVRAM's blk_ext and
// corner_replace replace the host's, also when a later check fails.
TEST_F(TsfInitTest, DenseCountsFromNvram)
{
    TSF_CORE_INIT_SZIE blocks{64, 64};  // grid_ 65 holds a 64 x 64 dense grid
    core().TsfCoreGetWorkingBuffSize(&blocks);
    // The fixture's buffer has a fixed default size, so it is reallocated to what the core states
    // for the larger grid.
    host.work.assign(core().working_buff_size_, 0);
    // assign may move the vector's storage, so the address in the record has to be taken again.
    host.rec.WorkingBufAddr = host.work.data();
    // 33 differs from both NVRAM counts and from the 17 they may turn into, so a value taken from
    // the host's record would be noticed.
    host.cfg.grid_num_max_x = 33;
    // 63 and 64 sit on either side of the threshold: the first is replaced by 17, the second is
    // kept.
    host.nv(TSF_NV_GRID_NUM_MAX_X, 63);
    host.nv(TSF_NV_GRID_NUM_MAX_Y, 64);
    host.nv(TSF_NV_BLK_EXT, 2);
    host.nv(TSF_NV_CORNER_REPLACE, -1);
    ASSERT_EQ(init(), S_TSF_OK);
    EXPECT_EQ(app->m_LscConfig.grid_num_max_x, 17);
    EXPECT_EQ(app->m_LscConfig.grid_num_max_y, 64);
    EXPECT_EQ(core().LscParam_.grid_num_max_x, 17);
    EXPECT_EQ(core().LscParam_.grid_num_max_y, 64);
    EXPECT_EQ(core().LscParam_.blk_ext, 2);
    EXPECT_EQ(core().LscParam_.corner_replace, -1);
    EXPECT_EQ(host.cfg.grid_num_max_x, 33);  // the host's record is not changed
    app->TsfExit();

    host.nv(TSF_NV_GRID_NUM_MAX_X, 64);
    host.rec.pTsfData = nullptr;
    EXPECT_EQ(init(), E_TSF_ERR);
    // The engine's copy went from 17 to 64 although init failed, so m_LscConfig is not rolled back
    // on an error.
    EXPECT_EQ(app->m_LscConfig.grid_num_max_x, 64);
}

// Present (result >= 0) versus set (result >= 1), and the fall-backs.
TEST_F(TsfInitTest, SwitchPropertiesPresentVersusSet)
{
    utilPropertySet("vendor.debug.tsfcore.enable", "1");
    utilPropertySet("vendor.debug.cns.enable", "5");
    utilPropertySet("vendor.debug.tsfcore_exifdbg.enable", "1");
    utilPropertySet("vendor.tsf.UT_enable", "7");
    // The text 0 counts as set, so the word becomes 0 rather than the -1 of the untouched switches
    // below.
    utilPropertySet("vendor.tsf.eis_enable", "0");
    ASSERT_EQ(init(), S_TSF_OK);
    EXPECT_EQ(app->m_DebugEnable, 1);
    EXPECT_EQ(sw(2), 1);
    EXPECT_EQ(sw(8), 5);
    EXPECT_EQ(sw(7), 1);
    EXPECT_EQ(sw(13), 7);
    EXPECT_EQ(sw(10), 0);
    for (int w : {9, 11, 12, 14}) EXPECT_EQ(sw(w), -1) << w;
    app->TsfExit();

    // Absent: previous value. Empty (present, not set): 0 for the debug
    // switches, the fall-back for the feature switches.
    utilPropertyClear("vendor.debug.cns.enable");
    utilPropertySet("vendor.debug.tsfcore.enable", "");
    utilPropertySet("vendor.debug.tsfcore_exifdbg.enable", "");
    utilPropertySet("vendor.tsf.UT_enable", "");
    utilPropertySet("vendor.tsf.eis_enable", "");
    ASSERT_EQ(init(), S_TSF_OK);
    EXPECT_EQ(app->m_DebugEnable, 0);
    EXPECT_EQ(sw(2), 0);
    // The value survives both the exit and the new init, because an absent property writes
    // nothing.
    EXPECT_EQ(sw(8), 5);
    EXPECT_EQ(sw(7), 0);
    // The fall-backs differ between feature switches: word 13 still holds the earlier 7, while
    // word 10 returns to -1 instead of its earlier 0.
    EXPECT_EQ(sw(13), 7);
    EXPECT_EQ(sw(10), -1);
}

TEST_F(TsfInitTest, ArrayOverridesWriteTheHostArray)
{
    utilPropertySet("vendor.debug.tsfcore.crm3", "700");
    utilPropertySet("vendor.debug.tsfcore.cbl7", "-9");
    utilPropertySet("vendor.debug.tsfcore.vec15", "44");
    utilPropertySet("vendor.debug.tsfcore.ords99", "12345");
    utilPropertySet("vendor.debug.tsfcore.cri0", "");  // present, not set
    // Read before init, because init writes overrides into this same array; the fixture put 3 * 65
    // + 1 = 196 here.
    const int32_t cri0 = host.R()[65];
    ASSERT_EQ(init(), S_TSF_OK);
    EXPECT_EQ(host.R()[57 + 3], 700);
    EXPECT_EQ(core().TuningPara_.CR_MEAN[3], 700);
    EXPECT_EQ(host.R()[129 + 7], -9);
    EXPECT_EQ(host.R()[137 + 15], 44);
    EXPECT_EQ(host.R()[420 + 99], 12345);
    EXPECT_EQ(host.R()[65], cri0);
    // This compares addresses: the core refers to the host's array instead of copying it, so the
    // array must stay alive and in place while the engine is in use.
    EXPECT_EQ(core().TuningPara_.CR_MEAN, host.R() + 57);
}

// Values are decimal texts as atoi reads them; a text beyond the int range
// saturates instead of wrapping.
TEST_F(TsfInitTest, OverrideTextsAreDecimal)
{
    utilPropertySet("vendor.debug.tsfcore.ords0", "12abc");
    utilPropertySet("vendor.debug.tsfcore.ords1", " -40");
    utilPropertySet("vendor.debug.tsfcore.ords2", "abc");
    utilPropertySet("vendor.debug.tsfcore.ords3", "99999999999");
    utilPropertySet("vendor.debug.tsfcore.ords4", "-99999999999");
    // This is 2 to the power 32, which would wrap to 0 in 32 bits and look like a switch turned
    // off.
    utilPropertySet("vendor.tsf.eis_enable", "4294967296");
    ASSERT_EQ(init(), S_TSF_OK);
    const int32_t* ds = host.R() + 420;
    EXPECT_EQ(ds[0], 12);
    EXPECT_EQ(ds[1], -40);
    // A text without digits still counts as an override and replaces the fixture's 3 * 422 + 1 =
    // 1267 by 0.
    EXPECT_EQ(ds[2], 0);
    EXPECT_EQ(ds[3], INT32_MAX);
    EXPECT_EQ(ds[4], INT32_MIN);
    EXPECT_EQ(sw(10), INT32_MAX);  // not 0: the EIS switch keeps the NVRAM's word
    EXPECT_EQ(core().EnvInfo_.EnableEIS, 1);
}

TEST_F(TsfInitTest, ScalarOverrideChangesOnlyItsField)
{
    utilPropertySet("vendor.debug.tsfcore.tcr", "511");  // 0x1FF
    utilPropertySet("vendor.debug.tsfcore.dsl2", "-3");
    utilPropertySet("vendor.debug.tsfcore.ory", "8");
    utilPropertySet("vendor.debug.tsfcore.alv", "9");
    // The copy is taken before init so that a write to any of the 1620 words would show up.
    const std::vector<int32_t> before = host.tuning;
    ASSERT_EQ(init(), S_TSF_OK);
    EXPECT_EQ(host.tuning, before);  // scalars stay out of the host's array
    const TSF_CORE_TUNING_PARA& t = core().TuningPara_;
    EXPECT_EQ(t.THRE_CR, 511);
    EXPECT_EQ(t.DL_SLV2, -3);
    EXPECT_EQ(t.OR_Y_TH, 8);
    EXPECT_EQ(core().EnvInfo_.AlgoVersion, 9);
    // From here on, fields without a property must still equal their raw words. The fixture gives
    // each word its own value, for example 3 * 51 + 1 = 154 here, so a shifted index would be
    // caught.
    EXPECT_EQ(t.THRE_CB, host.R()[51]);
    EXPECT_EQ(t.DL_SLV1, host.R()[16]);
    EXPECT_EQ(t.OR_B_TH3, host.R()[417]);
    EXPECT_EQ(t.PRIOR, host.R()[54]);
    EXPECT_EQ(core().EnvInfo_.IsUnitOverwriteDefault, host.R()[1]);
    // The shading configuration follows the override.
    EXPECT_EQ(core().shading_config.cfg[4], 1314);
    EXPECT_EQ(core().shading_config.cfg[5], 798);
}

}  // namespace
