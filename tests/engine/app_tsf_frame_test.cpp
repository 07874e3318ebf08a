// The per-frame road of feature code 14 on the synthetic camera.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <set>

#include "QORTsf.h"
#include "engine/AppTsf.h"
#include "engine/TsfCore.h"
#include "support/log_capture.h"
#include "support/synthetic_camera.h"
#include "lsc_tsfs_bright.h"
#include "tsf_frame_records.h"

// Counts the array allocations of one size, to see the scratch fallback
// allocate and release. Replaces the global array forms for the program;
// under AddressSanitizer its own allocator stays and its leak check sees
// what is left.
namespace {
size_t g_track_size = 0;
std::set<void*>* g_tracked = nullptr;
int g_track_news = 0;
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kCountingNew = false;
#else
constexpr bool kCountingNew = true;
#endif
}  // namespace

#if !defined(__SANITIZE_ADDRESS__)
void* operator new[](size_t n)
{
    void* p = std::malloc(n == 0 ? 1 : n);
    if (p == nullptr) throw std::bad_alloc();
    if (g_tracked != nullptr && n == g_track_size) {
        g_tracked->insert(p);
        ++g_track_news;
    }
    return p;
}
void operator delete[](void* p) noexcept
{
    if (g_tracked != nullptr) g_tracked->erase(p);
    std::free(p);
}
void operator delete[](void* p, size_t) noexcept
{
    operator delete[](p);
}
#endif

namespace {

constexpr uint32_t kGuard = 0x5a5a5a5au;

AppTsf* app_of(SyntheticHost& h)
{
    return static_cast<AppTsf*>(h.engine);
}

uint32_t frame(SyntheticHost& h)
{
    return h.engine->TsfFeatureCtrl(QORTSF_FEATURE_BATCH_FULL, &h.in, &h.out);
}

int32_t dump_word(const SyntheticHost& h, size_t off)
{
    int32_t v;
    std::memcpy(&v, h.dump.data() + off, sizeof v);
    return v;
}

struct RoadTest : ::testing::Test {
    void SetUp() override { ASSERT_EQ(h.init(), S_TSF_OK); }
    SyntheticHost h;
};

TEST_F(RoadTest, LscRaAboveThirtyTwoIsWrittenBack)
{
    struct Row {
        int32_t in, want;
    };
    constexpr Row kRows[] = {{40, 32}, {-1, 32}, {33, 32}, {32, 32}, {0, 0}};
    for (const Row& r : kRows) {
        h.cam.frame_input(0, 0, h.isp_table.data(), &h.in);
        h.in.LscRa = r.in;
        EXPECT_EQ(frame(h), S_TSF_OK) << r.in;
        EXPECT_EQ(h.in.LscRa, r.want) << r.in;
        EXPECT_EQ(app_of(h)->m_pTsfCore->ProcInfo_.LscRa, r.want) << r.in;
    }
}

TEST_F(RoadTest, AwbLockInPreviewPassesTheTableThroughWithoutKernel)
{
    TsfCore* core = app_of(h)->m_pTsfCore;
    h.cam.frame_input(0, 0, h.isp_table.data(), &h.in);
    h.isp_table[5] ^= 0x10u;  // a table that differs from what the engine would make
    h.in.awb_lock[7] = 1;
    LogCapture log;
    EXPECT_EQ(frame(h), S_TSF_OK);
    EXPECT_TRUE(log.has("[Waning][QORTSF_FEATURE_BATCH_FULL] mode 0, AWB lock, retrun previous shading table.\n"));
    EXPECT_EQ(h.out_table, h.isp_table);
    std::vector<uint32_t> want(4 * 289, 0);
    LSC_COEF2GAIN c2g{h.isp_table.data(), reinterpret_cast<int32_t*>(want.data())};
    core->TsfCoreCoef2Gain(&c2g);
    EXPECT_EQ(h.out_gain, want);
    EXPECT_EQ(h.state(), 1u);  // no kernel ran
    EXPECT_EQ(core->TsfCoreGetState(), uint32_t{TSF_CORE_PROCESS_STATE_GEN_TSF_GAIN});

    // Locked in capture, or with flash, the whole road runs.
    for (int32_t flash : {0, 1}) {
        h.cam.frame_input(1, flash ? 0 : 1, h.isp_table.data(), &h.in);
        h.in.awb_lock[0] = 3;
        h.in.isFlash = flash;
        app_of(h)->m_TsfState = QORTSF_STATE_INIT;
        EXPECT_EQ(frame(h), S_TSF_OK);
        EXPECT_EQ(h.state(), 2u) << flash;
    }
}

TEST(RoadZoomFocus, ModeOneNeverRunsTheKernel)
{
    SyntheticCameraConfig cfg;
    cfg.zlsc_mode = 1;
    SyntheticHost h(cfg);
    ASSERT_EQ(h.init(), S_TSF_OK);
    for (int f = 0; f < 2; ++f) {
        EXPECT_EQ(h.run_frame(f, f), S_TSF_OK);
        EXPECT_EQ(h.state(), 1u);
        EXPECT_EQ(app_of(h)->m_pTsfCore->TsfCoreGetState(), uint32_t{TSF_CORE_PROCESS_STATE_GEN_TSF_GAIN});
    }
}

// A locked preview frame still takes the zoom/focus branch: its gains are
// the core's result gains, not those of the passed-through table.
TEST(RoadZoomFocus, LockedFrameTakesTheBranch)
{
    SyntheticCameraConfig cfg;
    cfg.zlsc_mode = 1;
    SyntheticHost h(cfg);
    ASSERT_EQ(h.init(), S_TSF_OK);
    TsfCore* core = app_of(h)->m_pTsfCore;
    h.cam.frame_input(0, 0, h.isp_table.data(), &h.in);
    h.in.awb_lock[0] = 1;
    std::fill(h.out_gain.begin(), h.out_gain.end(), kGuard);
    ASSERT_EQ(frame(h), S_TSF_OK);
    EXPECT_EQ(h.out_table, h.isp_table);
    TSF_CORE_RESULT_STRUCT res{};
    core->TsfCoreGetResult(&res);
    ASSERT_NE(res.pGainTbl, nullptr);
    std::vector<uint32_t> lock_gain(4 * 289, 0);
    LSC_COEF2GAIN c2g{h.isp_table.data(), reinterpret_cast<int32_t*>(lock_gain.data())};
    core->TsfCoreCoef2Gain(&c2g);
    ASSERT_NE(std::memcmp(res.pGainTbl, lock_gain.data(), lock_gain.size() * 4), 0);
    EXPECT_EQ(std::memcmp(h.out_gain.data(), res.pGainTbl, 4 * 289 * 4), 0);
    EXPECT_EQ(h.state(), 1u);
}

TEST_F(RoadTest, ColourSensorValuesArePermuted)
{
    h.cam.frame_input(0, 0, h.isp_table.data(), &h.in);
    for (int i = 0; i < 16; ++i) h.in.CSENSOR_Value[i] = 100.0f + static_cast<float>(i);
    ASSERT_EQ(frame(h), S_TSF_OK);
    constexpr float kWant[16] = {114, 100, 115, 106, 107, 108, 109, 110, 111, 112, 113, 103, 102, 101, 105, 104};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(app_of(h)->m_pTsfCore->ProcInfo_.CSENSOR_Value[i], kWant[i]) << i;
}

TEST_F(RoadTest, DumpHeaderAndTables)
{
    std::fill(h.dump.begin(), h.dump.end(), uint8_t{0xee});
    h.cam.frame_input(0, 0, h.isp_table.data(), &h.in);
    h.in.LV = 77;
    h.in.LscRa = 50;
    h.in.ISO = 400;
    h.in.Y = 99;
    h.in.GuAlignEn = 0;
    h.in.dump_word = 0x1234;
    h.out.dump_en = 1;
    ASSERT_EQ(frame(h), S_TSF_OK);
    struct Row {
        size_t off;
        int32_t want;
    };
    const LSC_CONFIG_T& c = h.cam.lsc_config;
    const Row kRows[] = {
        {0x000, 77},          {0x004, 32},          {0x008, 400},          {0x00c, 99},
        {0x010, 0},           {0x014, 0},           {0x018, 0},            {0x01c, 1},
        {0x024, 0},           {0x02c, 0x1234},      {0x140, h.in.dac_macro}, {0x144, h.in.dac_inf},
        {0x148, h.in.zoom_max}, {0x14c, h.in.zoom_min}, {0x150, h.in.dac_now}, {0x154, h.in.zoom_pos},
        {0x180, c.blk_width}, {0x184, c.blk_height}, {0x188, c.first_blk_width}, {0x18c, c.first_blk_height},
        {0x190, c.last_blk_width}, {0x194, c.last_blk_height}, {0x198, c.grid_x}, {0x19c, c.grid_y},
        {0x310, 1},
    };
    for (const Row& r : kRows) EXPECT_EQ(dump_word(h, r.off), r.want) << std::hex << r.off;
    // The starting (base) table and the kernel's output table.
    EXPECT_EQ(std::memcmp(h.dump.data() + 0xe100, h.cam.golden.data(), SyntheticCamera::kTableBytes), 0);
    EXPECT_EQ(std::memcmp(h.dump.data() + 0x1e100, h.out_table.data(), SyntheticCamera::kTableBytes), 0);
    // The golden-unit table the alignment getter names (none: the slot stays clear).
    LSC_GU_ALIGN_RAW gu{};
    LSC_GU_ALIGN_RAW_OUT gu_out{};
    app_of(h)->m_pTsfCore->TsfCoreGetGUalignInfo(&gu, &gu_out);
    std::vector<uint32_t> gu_want(SyntheticCamera::kTableBytes / 4, 0);
    if (gu.gu_coef_table != nullptr) std::memcpy(gu_want.data(), gu.gu_coef_table, SyntheticCamera::kTableBytes);
    EXPECT_EQ(std::memcmp(h.dump.data() + 0x16100, gu_want.data(), SyntheticCamera::kTableBytes), 0);
    // The frame's 40 x 30 statistics image (the host grid is 40 x 30: a copy).
    EXPECT_EQ(std::memcmp(h.dump.data() + 0x3840, h.cam.stats.data(), h.cam.stats.size() * 4), 0);
    // Beyond what was written the buffer was cleared.
    EXPECT_EQ(h.dump.back(), 0);
}

// A locked flash capture runs the whole road: the header words of the
// frame (the DAC words as the host sent them), and the flash table as the
// starting table.
TEST_F(RoadTest, DumpOfALockedFlashCapture)
{
    // A flash table that differs from the base table.
    TSF_CORE_PROC_INFO_STRUCT p;
    app_of(h)->m_pTsfCore->TsfCoreGetFlashTbl(&p);
    ASSERT_NE(p.ShadingTbl, nullptr);
    p.ShadingTbl[3] ^= 0x100u;
    const std::vector<uint32_t> flash(p.ShadingTbl, p.ShadingTbl + SyntheticCamera::kTableBytes / 4);
    app_of(h)->m_pTsfCore->TsfCoreGetBaseTbl(&p);
    ASSERT_NE(std::memcmp(p.ShadingTbl, flash.data(), SyntheticCamera::kTableBytes), 0);
    std::fill(h.dump.begin(), h.dump.end(), uint8_t{0xee});
    h.cam.frame_input(0, 1, h.isp_table.data(), &h.in);
    h.in.isFlash = 1;
    h.in.awb_lock[9] = 1;
    h.in.GuAlignEn = 1;
    h.in.dac_macro = 701;
    h.in.dac_inf = 702;
    h.in.zoom_max = 703;
    h.in.zoom_min = 704;
    h.in.dac_now = 705;
    h.in.zoom_pos = 706;
    h.in.dac_prev = 707;
    h.out.dump_en = 1;
    ASSERT_EQ(frame(h), S_TSF_OK);
    struct Row {
        size_t off;
        int32_t want;
    };
    constexpr Row kRows[] = {
        {0x010, 1},   {0x014, 1},   {0x018, 1},   {0x01c, 0},   {0x024, 1},   {0x140, 701},
        {0x144, 702}, {0x148, 703}, {0x14c, 704}, {0x150, 705}, {0x154, 706}, {0x158, 707},
    };
    for (const Row& r : kRows) EXPECT_EQ(dump_word(h, r.off), r.want) << std::hex << r.off;
    EXPECT_EQ(std::memcmp(h.dump.data() + 0xe100, flash.data(), SyntheticCamera::kTableBytes), 0);
    EXPECT_EQ(h.state(), 2u);
}

TEST_F(RoadTest, NothingIsDumpedWhenTheDumpIsOff)
{
    std::fill(h.dump.begin(), h.dump.end(), uint8_t{0xee});
    h.cam.frame_input(0, 0, h.isp_table.data(), &h.in);
    h.out.dump_en = 0;
    ASSERT_EQ(frame(h), S_TSF_OK);
    EXPECT_EQ(std::count(h.dump.begin(), h.dump.end(), uint8_t{0xee}), static_cast<long>(h.dump.size()));
    // Off, and no buffer at all; on with no buffer is off as well.
    for (int32_t en : {0, 1}) {
        h.out.pDumpBuf = nullptr;
        h.out.dump_en = en;
        h.cam.frame_input(1, 0, h.isp_table.data(), &h.in);
        EXPECT_EQ(frame(h), S_TSF_OK) << en;
    }
}

TEST_F(RoadTest, DumpClearIsBoundedByTheDumpBuffer)
{
    std::vector<uint32_t> buf(TSF_DUMP_BYTES / 4 + 4, kGuard);
    h.out.pDumpBuf = reinterpret_cast<uint8_t*>(buf.data());
    h.out.dump_en = 1;
    h.out.dump_bytes = INT_MAX;
    h.cam.frame_input(0, 0, h.isp_table.data(), &h.in);
    ASSERT_EQ(frame(h), S_TSF_OK);
    for (size_t i = TSF_DUMP_BYTES / 4; i < buf.size(); ++i) EXPECT_EQ(buf[i], kGuard) << i;
    EXPECT_EQ(buf[0x310 / 4], 1u);
}

// A host table shorter than the core's: the dump copy of it after the
// kernel takes only what the host's buffer holds, the rest of the slot
// stays cleared; the golden-unit merge, which refits a whole table into the
// host's, refuses such a table instead of writing past it.
TEST(RoadDump, CopiesOfAShortHostTableAreBoundedByItsBytes)
{
    constexpr int32_t kShort = 4096;
    constexpr size_t kKernelSlot = 0x1e100;
    for (int32_t gu_merge : {0, 1}) {
        SCOPED_TRACE(gu_merge);
        SyntheticHost h;
        std::memcpy(h.cam.nvram.data() + TSF_NV_ALIGN_GAIN_EN, &gu_merge, sizeof gu_merge);
        ASSERT_EQ(h.init(), S_TSF_OK);
        std::vector<uint32_t> table(kShort / 4, kGuard);
        h.out.pTbl = table.data();
        h.out.tbl_bytes = kShort;
        h.out.dump_en = 1;
        std::fill(h.dump.begin(), h.dump.end(), uint8_t{0xee});
        h.cam.frame_input(0, 0, h.isp_table.data(), &h.in);
        LogCapture log;
        ASSERT_EQ(frame(h), gu_merge == 1 ? E_TSF_ERR : S_TSF_OK);
        EXPECT_EQ(log.contains("below the golden-unit merge's"), gu_merge == 1);
        const uint8_t* d = h.dump.data() + kKernelSlot;
        EXPECT_EQ(std::memcmp(d, table.data(), kShort), 0);
        EXPECT_EQ(std::count(d + kShort, d + SyntheticCamera::kTableBytes, uint8_t{0}),
                  SyntheticCamera::kTableBytes - kShort);
    }
}

// Code 14 builds the statistics image on its stack; the core's frame
// record must not keep pointing there once the call has returned, since
// TsfMain steps pass it on to the stages.
TEST_F(RoadTest, FrameRecordKeepsTheCoresCopyOfTheStatisticsImage)
{
    ASSERT_EQ(h.run_frame(0, 0), S_TSF_OK);
    TsfCore* core = app_of(h)->m_pTsfCore;
    const uint32_t* img = core->ProcInfo_.TSFSO;
    ASSERT_EQ(img, core->p_stat_img_);
    EXPECT_EQ(std::memcmp(img, h.cam.stats.data(), h.cam.stats.size() * 4), 0);
    ASSERT_EQ(h.engine->TsfReset(), S_TSF_OK);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(h.engine->TsfMain(), S_TSF_OK) << i;
    EXPECT_EQ(h.state(), 3u);
}

// Temporal smoothing dumps the frame counter and both rings behind the
// merged table, only into a dump that is on and holds them.
TEST_F(RoadTest, SmoothingDumpNeedsTheDumpAndItsRoom)
{
    constexpr size_t kAt = 188672;
    const size_t end = kAt + 4 + 2 * 4 * TSF_HIST_SLOTS * TSF_TSFSO_N;
    TsfCore* core = app_of(h)->m_pTsfCore;
    h.out.dump_en = 1;
    for (int f = 0; f < 2; ++f) {
        const uint32_t before = core->total_num_frames_;
        h.cam.frame_input(f, 0, h.isp_table.data(), &h.in);
        ASSERT_EQ(frame(h), S_TSF_OK);
        EXPECT_EQ(static_cast<uint32_t>(dump_word(h, kAt)), before) << f;
    }
    EXPECT_EQ(dump_word(h, kAt + 4), core->p_ts_hist_cr_[0]);  // CR slot 0 of the ring

    std::fill(h.dump.begin(), h.dump.end(), uint8_t{0xee});
    h.out.dump_bytes = static_cast<int32_t>(end - 1);
    h.cam.frame_input(2, 0, h.isp_table.data(), &h.in);
    ASSERT_EQ(frame(h), S_TSF_OK);
    EXPECT_EQ(dump_word(h, kAt), 0);  // cleared by the road, not written
    for (size_t k = end - 1; k < h.dump.size(); ++k) ASSERT_EQ(h.dump[k], 0xee) << k;
}

// A host grid the scaling refuses leaves the frame a cleared statistics
// image, never the stack's leftovers.
TEST_F(RoadTest, RefusedStatisticsGridGivesAClearedImage)
{
    TsfCore* core = app_of(h)->m_pTsfCore;
    core->EnvInfo_.ImgWidth = 0;
    h.cam.frame_input(0, 0, h.isp_table.data(), &h.in);
    frame(h);
    const uint32_t* img = core->p_stat_img_;
    EXPECT_EQ(std::count(img, img + 3 * TSF_TSFSO_N, 0u), 3 * TSF_TSFSO_N);
}

// A host grid other than 40 x 30 gives the brightness gain its scaled
// image: a 20 x 15 grid is read within its 300 blocks.
TEST_F(RoadTest, BrightnessGainOfASmallHostGridReadsItsScaledImage)
{
    TsfCore* core = app_of(h)->m_pTsfCore;
    core->EnvInfo_.ImgWidth = 20;
    core->EnvInfo_.ImgHeight = 15;
    TSFS_BRIGHT_TUNING t{};
    t.hist_gain_en = 1;
    t.bright_bin = 256;
    t.target_bin = 6;
    std::memcpy(core->EnvInfo_.TsfsBright, &t, sizeof t);
    std::vector<uint32_t> small(3 * 300, 1000);  // luma 1000: bin 3
    h.cam.frame_input(0, 0, h.isp_table.data(), &h.in);
    h.in.pStat = small.data();
    ASSERT_EQ(frame(h), S_TSF_OK);
    EXPECT_EQ(h.out.GainForTSFSO, 64 * 32);
}

TEST_F(RoadTest, ResultSizesAreCheckedBeforeAnythingIsWritten)
{
    struct Row {
        const char* name;
        int32_t tbl, gain;
    };
    constexpr Row kRows[] = {
        {"table above the core's", SyntheticCamera::kTableBytes + 4, SyntheticCamera::kGainBytes},
        {"negative table", -4, SyntheticCamera::kGainBytes},
        {"gains below the grid", SyntheticCamera::kTableBytes, SyntheticCamera::kGainBytes - 4},
    };
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.name);
        std::fill(h.out_table.begin(), h.out_table.end(), kGuard);
        std::fill(h.out_gain.begin(), h.out_gain.end(), kGuard);
        std::fill(h.crr_table.begin(), h.crr_table.end(), kGuard);
        std::fill(h.dump.begin(), h.dump.end(), uint8_t{0xee});
        h.cam.frame_input(0, 1, h.isp_table.data(), &h.in);
        h.in.LscRa = 40;
        h.out.dump_en = 1;
        h.out.tbl_bytes = r.tbl;
        h.out.gain_bytes = r.gain;
        LogCapture log;
        EXPECT_EQ(frame(h), E_TSF_ERR);
        EXPECT_EQ(log.lines().size(), 1u);
        EXPECT_EQ(h.in.LscRa, 40);
        EXPECT_EQ(std::count(h.out_table.begin(), h.out_table.end(), kGuard), static_cast<long>(h.out_table.size()));
        EXPECT_EQ(std::count(h.out_gain.begin(), h.out_gain.end(), kGuard), static_cast<long>(h.out_gain.size()));
        EXPECT_EQ(std::count(h.crr_table.begin(), h.crr_table.end(), kGuard), static_cast<long>(h.crr_table.size()));
        EXPECT_EQ(std::count(h.dump.begin(), h.dump.end(), uint8_t{0xee}), static_cast<long>(h.dump.size()));
        EXPECT_EQ(h.state(), 1u);
    }
    // A table size of 0 keeps the copy rule's own failure: the frame runs,
    // the copy fails.
    h.out.tbl_bytes = 0;
    h.out.gain_bytes = SyntheticCamera::kGainBytes;
    h.out.dump_en = 0;
    h.cam.frame_input(0, 0, h.isp_table.data(), &h.in);
    LogCapture log;
    EXPECT_EQ(frame(h), E_TSF_ERR);
    EXPECT_TRUE(log.has("[copy_shading_tbl][Error] table size(0) is incorrect!\n"));
    EXPECT_EQ(h.state(), 2u);
}

// The capture prior-2 pass works on four 17 x 17 planes whatever the grid.
// Whether it runs is decided after the kernel, whose core step leaves the
// hybrid algorithm set; an engine initialised for the OACS algorithm still
// runs the pass on its first capture, so a small grid's gain table must be
// refused up front there too.
TEST_F(RoadTest, CaptureGainsHoldTheSeventeenSquarePlanesWhateverTheAlgorithm)
{
    AppTsf* app = app_of(h);
    TsfCore* core = app->m_pTsfCore;
    app->m_LscConfig.grid_x = app->m_LscConfig.grid_y = 9;
    core->LscParam_.grid_x = core->LscParam_.grid_y = 9;
    std::vector<uint32_t> gain(81 * 4 + 4, kGuard);
    for (int32_t algo : {int32_t{TSF_HYBRID}, int32_t{TSF_OACS}}) {
        SCOPED_TRACE(algo);
        core->EnvInfo_.ModeAlgo = algo;
        h.cam.frame_input(0, 1, h.isp_table.data(), &h.in);
        h.out.pGainTbl = gain.data();
        h.out.gain_bytes = 16 * 81;
        LogCapture log;
        EXPECT_EQ(frame(h), E_TSF_ERR);
        EXPECT_TRUE(log.has("[TsfFeatureCtrl][Error] gain table size(1296) is below 4624!\n"));
        EXPECT_EQ(std::count(gain.begin(), gain.end(), kGuard), static_cast<long>(gain.size()));
        EXPECT_EQ(h.state(), 1u);
    }
}

TEST(RoadIdle, FrameBeforeInitTouchesNoCore)
{
    SyntheticHost h;
    TsfCore* core = app_of(h)->m_pTsfCore;
    std::vector<uint32_t> table(SyntheticCamera::kTableBytes / 4, kGuard);
    std::vector<uint32_t> gain(SyntheticCamera::kGainBytes / 4, kGuard);
    h.cam.frame_input(0, 0, h.cam.golden.data(), &h.in);
    h.out.pTbl = table.data();
    h.out.pGainTbl = gain.data();
    h.out.tbl_bytes = SyntheticCamera::kTableBytes;
    h.out.gain_bytes = SyntheticCamera::kGainBytes;
    LogCapture log;
    EXPECT_EQ(frame(h), 0x80000005u);
    EXPECT_TRUE(log.has("[TsfFeatureCtrl] Wrong state!\n"));
    EXPECT_EQ(core->TsfCoreGetState(), 0u);
    EXPECT_EQ(core->ProcInfo_.ShadingTbl, nullptr);
    EXPECT_EQ(std::count(table.begin(), table.end(), kGuard), static_cast<long>(table.size()));
}

TEST_F(RoadTest, RequiredInputBlocksAreChecked)
{
    struct Row {
        const char* line;
        void (*clear)(QOR_TSF_SET_PROC_INFO_STRUCT*);
    };
    const Row kRows[] = {
        {"[TsfFeatureCtrl][QORTSF_FEATURE_SET_PROC_INFO] NULL ShadingTbl !\n",
         [](QOR_TSF_SET_PROC_INFO_STRUCT* in) { in->ShadingTbl = nullptr; }},
        {"[TsfFeatureCtrl][QORTSF_FEATURE_SET_PROC_INFO] NULL statistics !\n",
         [](QOR_TSF_SET_PROC_INFO_STRUCT* in) { in->pStat = nullptr; }},
        {"[ParserTsfParaData][Error] NULL TSF Data!\n", [](QOR_TSF_SET_PROC_INFO_STRUCT* in) { in->pTsfData = nullptr; }},
        {"[ParserTsfParaData][Error] NULL TSF para !\n",
         [](QOR_TSF_SET_PROC_INFO_STRUCT* in) { in->pTuningPara = nullptr; }},
        {"[ParserTsfParaData][Error] NULL hybrid or combined block !\n",
         [](QOR_TSF_SET_PROC_INFO_STRUCT* in) { in->pCombined = nullptr; }},
    };
    for (const Row& r : kRows) {
        h.cam.frame_input(0, 0, h.isp_table.data(), &h.in);
        r.clear(&h.in);
        LogCapture log;
        EXPECT_EQ(frame(h), E_TSF_ERR) << r.line;
        EXPECT_TRUE(log.has(r.line)) << r.line;
        EXPECT_EQ(h.state(), 1u);
    }
}

TEST_F(RoadTest, OacsBlockGetsTheStatisticsPlanesAndClearedMergeGains)
{
    std::fill(h.oacs.begin(), h.oacs.end(), uint8_t{0xee});
    ASSERT_EQ(h.run_frame(0, 0), S_TSF_OK);
    const TsfCore* core = app_of(h)->m_pTsfCore;
    const uint32_t* const planes[3] = {core->blk_sampled_.R, core->blk_sampled_.G, core->blk_sampled_.B};
    for (int c = 0; c < 3; ++c) {
        ASSERT_NE(planes[c], nullptr);
        EXPECT_EQ(std::memcmp(h.oacs.data() + 0x7e10 + 4800 * static_cast<size_t>(c), planes[c], 4800), 0) << c;
    }
    // Golden merge off: 1200 blocks x 4 gains cleared, nothing written beyond.
    EXPECT_EQ(std::count(h.oacs.begin() + 0x1210, h.oacs.begin() + 0x1210 + 19200, uint8_t{0}), 19200);
    EXPECT_EQ(h.oacs[0x1210 + 19200], 0xee);
    EXPECT_EQ(h.oacs[0x120f], 0xee);
}

// Capture with the face-entropy switch on and no face: the black-cloth
// weight is 0 and the judgement skipped; the EXIF words of the frame.
TEST_F(RoadTest, CaptureExifWordsOfThePriorTwoPass)
{
    h.cam.tuning[TSF_R_OR_DS + 1045] = 1;
    h.cam.frame_input(0, 1, h.isp_table.data(), &h.in);
    h.in.orientation = 3;
    h.in.exif_word_61 = 6161;
    h.in.exif_word_66 = 6666;
    ASSERT_EQ(frame(h), S_TSF_OK);
    struct Row {
        int word;
        uint32_t want;
    };
    constexpr Row kRows[] = {
        {49, 40}, {50, 50}, {51, 0}, {52, 0xffffffffu}, {53, 0xffffffffu}, {54, 0xffffffffu},
        {55, 0xffffffffu}, {56, 0}, {57, 3}, {61, 6161}, {66, 6666},
    };
    for (const Row& r : kRows) EXPECT_EQ(h.out.exif[r.word], r.want) << r.word;
    EXPECT_EQ(h.state(), 2u);
}

// Capture with the black-cloth judgement on: the 17 x 17 tables of both
// passes are rescaled to the statistics grid and judged, then merged.
TEST_F(RoadTest, CaptureJudgesTheRescaledTablesAndMerges)
{
    int32_t* ds = h.cam.tuning.data() + TSF_R_OR_DS;
    ds[1040] = 1;                               // judgement on
    ds[1032] = 1;                               // merge on
    ds[1043] = 20;                              // weight_min, weight_max
    ds[1044] = 80;
    ds[1046] = 256;                             // thresholds
    ds[1047] = 768;
    std::fill(ds + 1051, ds + 1060, 64);        // every region weighted, no edge test
    h.cam.frame_input(0, 1, h.isp_table.data(), &h.in);
    ASSERT_EQ(frame(h), S_TSF_OK);
    for (int e = 0; e < 2; ++e) {
        const int64_t s = static_cast<int64_t>((uint64_t{h.out.exif[52 + 2 * e]} << 32) | h.out.exif[53 + 2 * e]);
        EXPECT_GT(s, 0) << e;
    }
    EXPECT_GE(h.out.exif[51], 20u);
    EXPECT_LE(h.out.exif[51], 80u);
}

TEST_F(RoadTest, DebugLinesFollowTheSwitch)
{
    const uint32_t* g = h.cam.golden.data();
    char row[256];
    std::snprintf(row, sizeof row,
                  "[TSF feature] golden_gain_input 1st row = %u, %u, %u, %u, %u, %u, %u, %u, %u, %u, %u, %u\n",
                  g[0] & 0xffffu, g[0] >> 16, g[1] & 0xffffu, g[1] >> 16, g[2] & 0xffffu, g[2] >> 16, g[3] & 0xffffu,
                  g[3] >> 16, g[4] & 0xffffu, g[4] >> 16, g[5] & 0xffffu, g[5] >> 16);
    for (int debug : {0, 1}) {
        app_of(h)->m_DebugEnable = debug;
        LogCapture log;
        EXPECT_EQ(h.run_frame(0, 0), S_TSF_OK);
        EXPECT_EQ(h.run_frame(1, 1), S_TSF_OK);
        EXPECT_EQ(log.has(row), debug == 1);
        EXPECT_EQ(log.contains("[TSF feature before by DAC] golden_gain_input 1st row = "), debug == 1);
        EXPECT_EQ(log.contains("[TSF feature after by DAC] golden_gain_input 1st row = "), debug == 1);
        EXPECT_EQ(log.has("[Waning][QORTSF_FEATURE_BATCH_FULL] preview mode, enable temporal smooth.\n"), debug == 1);
        EXPECT_EQ(log.has("[Waning][QORTSF_FEATURE_BATCH_FULL] capture mode, disable temporal smooth.\n"), debug == 1);
        EXPECT_EQ(log.contains("[Tsf_kernel] copy_shading_gain_tbl: "), debug == 1);
        EXPECT_EQ(log.contains("[TsfFeatureCtrl]TsfProcInfo en_prior2=1 CR_MEAN="), debug == 1);
    }
}

TEST_F(RoadTest, PreviewCopiesTheOutputTableToThePriorTwoDestination)
{
    std::fill(h.crr_table.begin(), h.crr_table.end(), kGuard);
    EXPECT_EQ(h.run_frame(0, 0), S_TSF_OK);
    EXPECT_EQ(h.crr_table, h.out_table);
}

// The scratch areas hold table + gain bytes up to 37,392; above, the frame
// uses temporary arrays and releases them before it returns.
TEST_F(RoadTest, ScratchAreasFallBackToTemporaryArrays)
{
    AppTsf* app = app_of(h);
    struct Row {
        int32_t gain_bytes;
        bool heap;
    };
    constexpr Row kRows[] = {{SyntheticCamera::kGainBytes, false}, {SyntheticCamera::kGainBytes + 1, true}};
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.gain_bytes);
        ASSERT_EQ(SyntheticCamera::kTableBytes + r.gain_bytes, r.heap ? 37393 : 37392);
        std::vector<uint32_t> gain(static_cast<size_t>(r.gain_bytes + 3) / 4, 0);
        h.out.pGainTbl = gain.data();
        h.out.gain_bytes = r.gain_bytes;
        std::fill(std::begin(app->PRIOR2_buff), std::end(app->PRIOR2_buff), kGuard);
        std::fill(std::begin(app->CRR_arr), std::end(app->CRR_arr), kGuard);
        std::set<void*> live;
        g_track_size = 37396;  // whole words
        g_track_news = 0;
        g_tracked = &live;
        LogCapture log;
        const uint32_t res = h.run_frame(0, 1);  // capture: both areas in use
        g_tracked = nullptr;
        EXPECT_EQ(res, S_TSF_OK);
        EXPECT_EQ(app->PRIOR2_buff_on_heap, 0u);
        EXPECT_EQ(app->CRR_arr_on_heap, 0u);
        EXPECT_TRUE(live.empty());
        if (kCountingNew) {
            EXPECT_EQ(g_track_news, r.heap ? 2 : 0);
        }
        EXPECT_EQ(log.has("PRIOR2_buff size is smaller!(37392 vs. 37393)\n"), r.heap);
        EXPECT_EQ(log.has("CRR_arr size is smaller!(37392 vs. 37393)\n"), r.heap);
        // The member areas were written only when they were used.
        EXPECT_EQ(app->PRIOR2_buff[0] == kGuard, r.heap);
    }
}

// A core left at TBL_DONE (a table generated and never taken) is reset
// before the kernel steps it; a core that never gets READY fails the frame.
TEST_F(RoadTest, KernelResetsAFinishedCoreAndBoundsItsSteps)
{
    AppTsf* app = app_of(h);
    TsfCore* core = app->m_pTsfCore;
    app->m_TsfState = QORTSF_STATE_PROCESS;
    core->ProcessState_ = TSF_CORE_PROCESS_STATE_TBL_DONE;
    EXPECT_EQ(h.run_frame(0, 0), S_TSF_OK);
    EXPECT_EQ(h.state(), 2u);

    core->ProcessState_ = TSF_CORE_PROCESS_STATE_MAX;  // a state no step leaves
    h.cam.frame_input(1, 0, h.isp_table.data(), &h.in);
    LogCapture log;
    EXPECT_EQ(frame(h), E_TSF_ERR);
    EXPECT_TRUE(log.has("[Tsf_kernel][Error] QORTSF_FEATURE_BATCH_FULL, Error para in core process !\n"));
    EXPECT_TRUE(log.has("[TsfFeatureCtrl][Error] QORTSF_FEATURE_TSF_KERNEL, Error para in Tsf_kernel process !\n"));
}

TEST_F(RoadTest, KernelRefusesStateFour)
{
    app_of(h)->m_TsfState = QORTSF_STATE_CORE_READY;
    h.cam.frame_input(0, 0, h.isp_table.data(), &h.in);
    LogCapture log;
    EXPECT_EQ(frame(h), E_TSF_ERR);
    EXPECT_TRUE(log.has("[Tsf_kernel] Wrong state!\n"));
    EXPECT_EQ(h.state(), 4u);
}

// A frame record the core refuses (no table) ends the kernel before any
// step, with the core's own error line.
TEST_F(RoadTest, KernelStopsWhenTheCoreRefusesTheFrameRecord)
{
    AppTsf* app = app_of(h);
    TsfCore* core = app->m_pTsfCore;
    const uint32_t core_state = core->TsfCoreGetState();
    TSF_CORE_PROC_INFO_STRUCT proc;
    proc.ShadingTbl = nullptr;
    LogCapture log;
    EXPECT_EQ(app->Tsf_kernel(proc, &h.out), E_TSF_ERR);
    EXPECT_TRUE(log.contains("[Error]"));
    EXPECT_EQ(core->TsfCoreGetState(), core_state);
    EXPECT_EQ(h.state(), 1u);
}

// The frame's record is built without clearing its four parameter blocks:
// parsing points the record at the host's hybrid block and combined record
// (OACS, colour-sensor and IR blocks), which the core copies. A record
// built over poisoned bytes parses to the same bytes as a cleared one
// outside the blocks, and the core's blocks are the host's, whatever the
// record's arrays held.
TEST_F(RoadTest, FrameRecordBlocksComeFromTheHostWhateverTheRecordHeld)
{
    using Rec = TSF_CORE_PROC_INFO_STRUCT;
    h.cam.frame_input(0, 0, h.isp_table.data(), &h.in);
    for (size_t i = 0; i < TSF_HYBRID_BYTES; ++i) h.in.pHybrid[i] = static_cast<uint8_t>(i * 7 + 1);
    for (size_t i = 0; i < TSF_COMBINED_BYTES; ++i) h.in.pCombined[i] = static_cast<uint8_t>(i * 13 + 5);
    AppTsf* app = app_of(h);
    struct Raw {
        alignas(Rec) unsigned char b[sizeof(Rec)];
    };
    auto poisoned_raw = std::make_unique<Raw>();
    std::memset(poisoned_raw->b, 0xab, sizeof(Rec));
    Rec* poisoned = new (poisoned_raw->b) Rec(Rec::BlocksFilledByCaller{});
    auto plain = std::make_unique<Rec>();
    ASSERT_EQ(app->ParserTsfParaData(&h.in, poisoned), S_TSF_OK);
    ASSERT_EQ(app->ParserTsfParaData(&h.in, plain.get()), S_TSF_OK);
    EXPECT_EQ(poisoned->pHybridBlock, h.in.pHybrid);
    EXPECT_EQ(poisoned->pCombinedBlocks, h.in.pCombined);
    const size_t blocks = offsetof(Rec, HybridPara);
    const size_t blocks_end = offsetof(Rec, dump_en);
    const auto* a = reinterpret_cast<const unsigned char*>(poisoned);
    const auto* b = reinterpret_cast<const unsigned char*>(plain.get());
    EXPECT_EQ(std::memcmp(a, b, blocks), 0);
    EXPECT_EQ(std::memcmp(a + blocks_end, b + blocks_end, sizeof(Rec) - blocks_end), 0);

    // The core takes the host's blocks for both passes of a capture.
    TsfCore* core = app->m_pTsfCore;
    TSF_CORE_PROC_INFO_STRUCT& cp = core->ProcInfo_;
    const uint8_t* const combined = h.in.pCombined;
    const auto core_has_host_blocks = [&] {
        return std::memcmp(cp.HybridPara, h.in.pHybrid, TSF_HYBRID_BYTES) == 0 &&
               std::memcmp(cp.OacsPara, combined, TSF_COMBINED_OACS_BYTES) == 0 &&
               std::memcmp(cp.CsPara, combined + TSF_COMBINED_OACS_BYTES, TSF_COMBINED_CS_BYTES) == 0 &&
               std::memcmp(cp.IrPara, combined + TSF_COMBINED_OACS_BYTES + TSF_COMBINED_CS_BYTES,
                           TSF_COMBINED_IR_BYTES) == 0;
    };
    poisoned->ShadingTbl = h.isp_table.data();
    for (int32_t pass : {0, 1}) {
        poisoned->en_prior2 = pass;
        std::memset(cp.HybridPara, 0x5a, blocks_end - blocks);
        ASSERT_EQ(core->TsfCoreSetProcInfo(poisoned), 0) << pass;
        EXPECT_TRUE(core_has_host_blocks()) << pass;
        EXPECT_EQ(cp.pHybridBlock, nullptr);
        EXPECT_EQ(cp.pCombinedBlocks, nullptr);
    }
    // A record without the pointers hands over its own blocks.
    poisoned->pHybridBlock = nullptr;
    poisoned->pCombinedBlocks = nullptr;
    std::memset(poisoned->HybridPara, 0x33, blocks_end - blocks);
    ASSERT_EQ(core->TsfCoreSetProcInfo(poisoned), 0);
    EXPECT_EQ(std::memcmp(cp.HybridPara, poisoned->HybridPara, blocks_end - blocks), 0);
}

// The capture's second kernel pass leaves its coefficient table in the
// scratch area unwritten: nothing reads it, so a poisoned scratch area
// gives the same capture, and the pass keeps the core's copy of the
// statistics image, which the pass-2 EXIF words and gains come from.
TEST(RoadCapture, SecondPassOutputsDoNotDependOnItsScratchTable)
{
    SyntheticHost a;
    SyntheticHost b;
    ASSERT_EQ(a.init(), S_TSF_OK);
    ASSERT_EQ(b.init(), S_TSF_OK);
    for (int f = 0; f < 3; ++f) {
        ASSERT_EQ(a.run_frame(f, 0), S_TSF_OK) << f;
        ASSERT_EQ(b.run_frame(f, 0), S_TSF_OK) << f;
    }
    AppTsf* pb = app_of(b);
    std::fill(std::begin(pb->PRIOR2_buff), std::end(pb->PRIOR2_buff), 0xa5a5a5a5u);
    ASSERT_EQ(a.run_frame(3, 1), S_TSF_OK);
    ASSERT_EQ(b.run_frame(3, 1), S_TSF_OK);
    EXPECT_EQ(a.out_table, b.out_table);
    EXPECT_EQ(a.out_gain, b.out_gain);
    EXPECT_EQ(a.crr_table, b.crr_table);
    EXPECT_EQ(std::memcmp(a.out.exif, b.out.exif, sizeof a.out.exif), 0);
    // The pass ran: its table area behind the gains is still poisoned.
    const size_t table_word = static_cast<size_t>(b.out.gain_bytes) / 4;
    ASSERT_LT(table_word, std::size(pb->PRIOR2_buff));
    EXPECT_EQ(pb->PRIOR2_buff[table_word], 0xa5a5a5a5u);
    EXPECT_NE(pb->PRIOR2_buff[0], 0xa5a5a5a5u);
}

// The example host's run (eight frames, every fourth a capture) gives the
// same tables on every architecture CI runs. The value follows the stages
// as they are built: a change of it must come with the stage that causes it.
TEST(RoadEndToEnd, TablesArePinnedAcrossArchitectures)
{
    SyntheticHost h;
    ASSERT_EQ(h.init(), S_TSF_OK);
    for (int f = 0; f < 8; ++f) ASSERT_EQ(h.run_frame(f, (f + 1) % 4 == 0 ? 1 : 0), S_TSF_OK) << f;
    EXPECT_EQ(synthetic_tables_checksum(h.out_table, h.out_gain), 0xb9972073u);
}

// The camera's dark IR-leak and brightness blocks reach their stages on
// the road: the weights of LV 100 and a brightness gain of the grey scene.
TEST(RoadEndToEnd, DarkIrLeakWeightsAndBrightnessGainOfTheCamera)
{
    SyntheticCameraConfig cfg;
    cfg.dark_ir_leak_en = 1;
    cfg.tsfs_bright_en = 1;
    SyntheticHost h(cfg);
    ASSERT_EQ(h.init(), S_TSF_OK);
    const TsfCore* core = app_of(h)->m_pTsfCore;
    for (int f = 0; f < 2; ++f) {
        ASSERT_EQ(h.run_frame(f, 0), S_TSF_OK) << f;
        EXPECT_EQ(core->global_wgt_lambda, 3072) << f;
        EXPECT_EQ(core->wgt_cr_bnd, 2048) << f;
        EXPECT_EQ(core->ae_lv, 100) << f;
        EXPECT_EQ(h.out.GainForTSFSO, 143 * 76) << f;  // mean bin 5: 12 * 32 / 5
    }
}

// Extended word 0 on: the first frame writes the bilateral defaults and
// runs on the statistics grid, every later one on 17 x 17. Frames up to
// number 4 only resize; from number 5 on the pass weighs and smooths.
TEST(RoadEndToEnd, CnsPassWarmsUpThenRunsOn17x17)
{
    SyntheticCameraConfig cfg;
    cfg.cns_enable = 1;
    SyntheticHost h(cfg);
    ASSERT_EQ(h.init(), S_TSF_OK);
    const TsfCore* core = app_of(h)->m_pTsfCore;
    for (int f = 0; f < 7; ++f) {
        SCOPED_TRACE(f);
        ASSERT_EQ(h.run_frame(f, 0), S_TSF_OK);
        EXPECT_EQ(core->EnvInfo_.ParaExtend[255], 1);
        EXPECT_EQ(core->EnvInfo_.ParaExtend[22], 2);
        EXPECT_EQ(core->gain_plane_grid_.width, f == 0 ? 40 : 17);
        EXPECT_EQ(core->gain_plane_grid_.height, f == 0 ? 30 : 17);
        // The cell weights are formed only once the warm-up is over.
        const int32_t* W = core->golden_cns_.W;
        EXPECT_EQ(std::any_of(W, W + 289, [](int32_t v) { return v != 0; }), f > 4);
    }
    // A mode-switch frame runs the pass as well, so its table is generated
    // from 17 x 17; a capture frame keeps the statistics grid.
    ASSERT_EQ(h.run_frame(7, 2), S_TSF_OK);
    EXPECT_EQ(core->gain_plane_grid_.width, 17);
    ASSERT_EQ(h.run_frame(8, 1), S_TSF_OK);
    EXPECT_EQ(core->gain_plane_grid_.width, 40);
}

// Seven frames with the CNS pass on, the fourth a capture: the last, a
// preview frame past the warm-up, carries the pass's ratios.
TEST(RoadEndToEnd, TablesWithTheCnsPassArePinnedAcrossArchitectures)
{
    SyntheticCameraConfig cfg;
    cfg.cns_enable = 1;
    SyntheticHost h(cfg);
    ASSERT_EQ(h.init(), S_TSF_OK);
    for (int f = 0; f < 7; ++f) ASSERT_EQ(h.run_frame(f, f == 3 ? 1 : 0), S_TSF_OK) << f;
    EXPECT_EQ(synthetic_tables_checksum(h.out_table, h.out_gain), 0xc7cf4e8u);
}

// Several preview frames and a capture: every frame succeeds, the output
// table decodes to the calibration's green gains, and two engines give the
// same bits.
TEST(RoadEndToEnd, PreviewAndCaptureFrames)
{
    SyntheticHost a;
    SyntheticHost b;
    ASSERT_EQ(a.init(), S_TSF_OK);
    ASSERT_EQ(b.init(), S_TSF_OK);
    const int32_t modes[] = {0, 0, 0, 0, 1, 0};
    for (int f = 0; f < 6; ++f) {
        EXPECT_EQ(a.run_frame(f, modes[f]), S_TSF_OK) << f;
        EXPECT_EQ(b.run_frame(f, modes[f]), S_TSF_OK) << f;
        EXPECT_EQ(a.state(), 2u);
        EXPECT_EQ(a.out_table, b.out_table) << f;
        EXPECT_EQ(a.out_gain, b.out_gain) << f;
        EXPECT_EQ(a.crr_table, b.crr_table) << f;
    }
    // Green channels keep the calibration: the gain at each block's top-left
    // corner equals the OTP gain of that grid point (spline fit, a few LSB).
    constexpr int g = SyntheticCamera::kGrid;
    for (int by = 0; by < g - 1; ++by) {
        for (int bx = 0; bx < g - 1; ++bx) {
            const uint32_t w = a.cam.otp_packed[2 * static_cast<size_t>(by * g + bx)];
            const int32_t otp_gb = static_cast<int32_t>(w >> 16);
            EXPECT_NEAR(synthetic_table_gain(a.out_table.data(), by * (g - 1) + bx, 1, 0, 0), otp_gb, 8)
                << bx << "," << by;
        }
    }
}

}  // namespace
