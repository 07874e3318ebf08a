/*
 * Checks how TsfCore turns a golden table and CR/CB ratio planes into the spline coefficients of
 * the output table, and how it refuses or fails. GenCore sets a core up, forces it to READY and
 * fills the ratio planes; a test then changes one input, calls gen() and reads the Q13 source
 * planes through src() and the Q15 coefficients through out_coef(). The luma merge tests use the
 * same fixture but hand the core a packed host table. The last test lends the fixture the core of
 * an AppTsf and lets TsfMain drive it. Buffers given to the core belong to GenCore, so the core
 * must not be used after the fixture is gone.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "QORTsf.h"
#include "engine/AppTsf.h"
#include "engine/TsfCore.h"
#include "lsc_table.h"
#include "support/log_capture.h"
#include "table/table_fixture.h"
#include "tsf_host_records.h"

namespace {

// Sentinel for the word just past a table. The merge test compares it after the call, so a write
// one word too far shows.
constexpr uint32_t kGuard = 0xDEADBEEFu;

// Coefficient table of flat blocks: channel c holds only c11 = flat[c] (Q15).
std::vector<uint32_t> flat_table(const LSC_PARAM_T& p, const int (&flat)[4])
{
    // 17 x 17 points enclose 16 x 16 = 256 blocks of 32 words, so the table has 8192 words and the
    // guard sits at index 8192.
    const int blocks = (p.grid_x - 1) * (p.grid_y - 1);
    std::vector<uint32_t> t(32 * blocks + 1, 0);
    t[32 * blocks] = kGuard;
    for (int b = 0; b < blocks; ++b)
        for (int c = 0; c < 4; ++c) lsc_coef_field_set(&t[32 * b + 8 * c], 11, lsc_coef_encode(flat[c]));
    return t;
}

// A block has 32 words, 8 for each of its four channels: block 5, channel 3 starts at word 32 * 5
// + 8 * 3 = 184.
int coef_of(const uint32_t* table, int block, int c, int k)
{
    return lsc_coef_decode(lsc_coef_field_get(table + 32 * block + 8 * c, k));
}

// A core set up through the environment with a 4000 x 3000 image and a
// 17 x 17 table whose gains are flat (the golden table), standing at READY
// with unit CR and CB ratios on the statistics grid.
struct GenCore {
    // Empty when the caller supplies the core. It must be declared before core, whose initialiser
    // reads owned.get().
    std::unique_ptr<TsfCore> owned;
    TsfCore* core;
    std::vector<int32_t> raw = std::vector<int32_t>(TSF_R_OR_DS + 1200, 0);
    TSF_CORE_TUNING_PARA tuning{};
    std::vector<uint32_t> tsf = std::vector<uint32_t>(TSF_DATA_MIN_WORDS, 0);
    std::vector<uint32_t> golden;
    std::vector<uint32_t> work;
    std::vector<uint8_t> debug;
    LSC_PARAM_T geom;
    TSF_CORE_ENV_INFO_STRUCT env{};

    // With an external core the fixture only borrows it: the caller keeps ownership and must keep
    // it alive as long as the fixture is used.
    explicit GenCore(int max_x = 17, int max_y = 17, const int (&flat)[4] = kUnit, bool debug_flag = false,
                     TsfCore* external = nullptr)
        : owned(external ? nullptr : std::make_unique<TsfCore>()),
          core(external ? external : owned.get()),
          geom(make_geometry(4000, 3000, 17, 17))
    {
        // The dense counts go into the geometry before TsfCoreSetEnvInfo, which receives it
        // through env.pLscConfig.
        geom.grid_num_max_x = max_x;
        geom.grid_num_max_y = max_y;
        golden = flat_table(geom, flat);
        tsf_tuning_from_raw(raw.data(), &tuning);
        // The size is in bytes and the vector holds 32-bit words, which also gives the buffer word
        // alignment.
        work.assign(core->working_buff_size_ / 4, 0);
        env.ImgWidth = 40;
        env.ImgHeight = 30;
        env.Bitdepth = 12;
        env.WorkingBufAddr = reinterpret_cast<uint8_t*>(work.data());
        env.pLscConfig = &geom;
        env.golden_gain_input = golden.data();
        env.pTsfData = tsf.data();
        env.pTuningPara = &tuning;
        if (debug_flag) {
            // A non-zero fill, so that bytes the core did not write can be told from written ones.
            debug.assign(TSF_DEBUG_BUF_BYTES, 0xA5);
            env.DebugAddr = debug.data();
            env.DebugFlag = 1;
        }
        EXPECT_EQ(core->TsfCoreSetEnvInfo(&env), 0);
        // The state is forced so that a test can generate a table without running the stages that
        // lead to READY. A ratio of 1024 is 1.0.
        core->ProcessState_ = TSF_CORE_PROCESS_STATE_READY;
        for (int i = 0; i < TSF_TSFSO_N; ++i) core->p_gain_cr_[i] = core->p_gain_cb_[i] = 1024;
    }
    int gen() { return core->TsfCoreGenTbl(&geom); }
    // The four planes follow one another, so n must be the number of points per plane in use: 289
    // for 17 x 17, but 4096 after a 64 x 64 generation. A wrong n reads from another plane.
    uint32_t src(int c, int i, int n = 289) const { return core->p_tbl_src_[c * n + i]; }
    int out_coef(int block, int c, int k) const { return coef_of(core->p_out_shading_tbl_, block, c, k); }
    // Works after construction because the tuning record points into raw instead of holding a
    // copy; raw must therefore not be resized once the core is set up.
    void set_global(int r, int g, int b)
    {
        raw[TSF_R_OR_DS + 62] = r;
        raw[TSF_R_OR_DS + 63] = g;
        raw[TSF_R_OR_DS + 64] = b;
    }
    static constexpr int kUnit[4] = {32768, 32768, 32768, 32768};
};

TEST(TsfCoreGenTbl, FitsChannelsZeroAndThreeOnly)
{
    GenCore k;
    // Words of channels 1 and 2 that the fit must not touch.
    uint32_t* out = k.core->p_out_shading_tbl_;
    // The value differs for every block and word, so a word moved from elsewhere in these channels
    // is caught as well as one overwritten.
    for (int b = 0; b < 256; ++b)
        for (int w = 8; w < 24; ++w) out[32 * b + w] = 0x1234u + 16u * b + w;
    ASSERT_EQ(k.gen(), 0);
    EXPECT_EQ(k.core->ProcessState_, static_cast<uint32_t>(TSF_CORE_PROCESS_STATE_TBL_DONE));
    // First, centre (8 * 17 + 8) and last point of the 17 x 17 grid. The Q15 gain 32768 appears
    // here as Q13 8192.
    for (int i : {0, 144, 288}) {
        for (int c = 0; c < 4; ++c) EXPECT_EQ(k.src(c, i), 8192u) << "plane " << c << " point " << i;
    }
    for (int b : {0, 100, 255}) {
        for (int c : {0, 3}) {
            EXPECT_EQ(k.out_coef(b, c, 11), 32768) << b;
            // A flat surface needs no slope or curvature terms, so c11 alone carries the gain.
            for (int q = 0; q < 11; ++q) EXPECT_EQ(k.out_coef(b, c, q), 0) << b << " coef " << q;
        }
        for (int w = 8; w < 24; ++w) EXPECT_EQ(out[32 * b + w], 0x1234u + 16u * b + w);
    }
}

TEST(TsfCoreGenTbl, DebugLinesNeedTheSwitch)
{
    for (int sw : {0, 1}) {
        // The capture starts before the core is built, so with the switch off the empty log covers
        // the setup as well as the generation.
        LogCapture log;
        GenCore k;
        k.core->TSF_CORE_DBG_SWITCH[2] = sw;
        // The two zeros are logged below as 1024: the line shows the gains after replacement, not
        // the raw tuning words.
        k.set_global(2048, 0, 0);
        ASSERT_EQ(k.gen(), 0);
        const bool on = sw != 0;
        EXPECT_EQ(log.has("[TsfCoreGenTbl]TUNE GRID NUM: (17 17), max(17 17), blk_ext(0), corner_replace(0)\n"), on);
        EXPECT_EQ(log.has("[TsfCoreGenTbl] global gain: 2048 1024 1024\n"), on);
        EXPECT_EQ(log.has("[TsfCoreGenTbl] p_lsc_gain_cr_: 1024 1024 1024\n"), on);
        EXPECT_EQ(log.has("[TsfCoreGenTbl] p_out_shading_tbl_: 0 8388608 0\n"), on);
        EXPECT_EQ(log.lines().empty(), !on);
    }
}

TEST(TsfCoreGenTbl, PerChannelGlobalGains)
{
    // The gains are listed as R, G, B but the expected values in plane order: plane 0 is B, planes
    // 1 and 2 are the greens, plane 3 is R.
    struct Row {
        const char* name;
        int r, g, b;
        uint32_t want_b, want_g, want_r;
    };
    const Row rows[] = {
        {"zero acts as 1.0", 0, 0, 0, 8192, 8192, 8192},
        {"0.5 acts as 1.0", 512, 512, 512, 8192, 8192, 8192},
        {"unit", 1024, 1024, 1024, 8192, 8192, 8192},
        {"R doubles plane 3", 2048, 1024, 1024, 8192, 8192, 16384},
        {"G doubles planes 1 and 2", 1024, 2048, 1024, 8192, 16384, 8192},
        {"B doubles plane 0", 1024, 1024, 2048, 16384, 8192, 8192},
    };
    for (const Row& row : rows) {
        GenCore k;
        k.set_global(row.r, row.g, row.b);
        ASSERT_EQ(k.gen(), 0) << row.name;
        EXPECT_EQ(k.src(0, 7), row.want_b) << row.name;
        EXPECT_EQ(k.src(1, 7), row.want_g) << row.name;
        EXPECT_EQ(k.src(2, 7), row.want_g) << row.name;
        EXPECT_EQ(k.src(3, 7), row.want_r) << row.name;
        // Going from Q13 to Q15 multiplies by 4: a doubled B gives 8192 * 2048 / 1024 = 16384 in
        // the plane and 65536 in c11.
        EXPECT_EQ(k.out_coef(5, 0, 11), static_cast<int>(4 * row.want_b)) << row.name;
        EXPECT_EQ(k.out_coef(5, 3, 11), static_cast<int>(4 * row.want_r)) << row.name;
    }
}

TEST(TsfCoreGenTbl, FitOverflowKeepsTheState)
{
    LogCapture log;
    GenCore k;
    // The gain is 100000 / 1024 = 97.65625, so c11 would have to be 97.65625 * 32768 = 3200000,
    // while 20 bits hold at most 1048575.
    k.set_global(100000, 1024, 1024);  // R near 98: c11 beyond the 20-bit field
    EXPECT_EQ(k.gen(), 2);
    EXPECT_TRUE(log.has("[TsfCoreGenTbl]HW Bit overflow!\n"));
    // A failed fit must not move on to TBL_DONE, which would announce a finished table.
    EXPECT_EQ(k.core->ProcessState_, static_cast<uint32_t>(TSF_CORE_PROCESS_STATE_READY));
}

TEST(TsfCoreGenTbl, DebugTableOnlyWithDebugFlag)
{
    {
        GenCore k(17, 17, GenCore::kUnit, true);
        ASSERT_EQ(k.gen(), 0);
        const uint8_t* slot = k.debug.data() + TSF_DEBUG_TBL_OFFSET;
        EXPECT_EQ(reinterpret_cast<const uint8_t*>(k.core->pDebugTbl_), slot);
        // lsc_coef_words_ counts words, so the copy takes four times as many bytes; the byte right
        // behind it must still hold the fill.
        const size_t bytes = 4 * static_cast<size_t>(k.core->lsc_coef_words_);
        EXPECT_EQ(std::memcmp(slot, k.core->p_out_shading_tbl_, bytes), 0);
        EXPECT_EQ(slot[bytes], 0xA5);
    }
    {
        GenCore k;
        std::vector<uint8_t> buf(TSF_DEBUG_BUF_BYTES, 0xA5);
        // The buffer pointer is set by hand while the debug flag stays off, which shows that the
        // flag decides and not the pointer.
        k.core->pDebugBuf_ = buf.data();
        ASSERT_EQ(k.gen(), 0);
        EXPECT_EQ(k.core->pDebugTbl_, nullptr);
        EXPECT_EQ(buf[TSF_DEBUG_TBL_OFFSET], 0xA5);
        EXPECT_EQ(buf[TSF_DEBUG_TBL_OFFSET + 100], 0xA5);
    }
}

// The gains of the table are merged on the grid its evaluation wrote: the
// dense grid only when both dense counts are at least 64.
TEST(TsfCoreGenTbl, DenseGridRule)
{
    struct Row {
        int max_x, max_y;
        bool dense;
    };
    // 64 x 17 = 1088 and 32 x 32 = 1024 both exceed the 289 points of the table grid, yet stay
    // sparse: neither the product nor a single large count is enough.
    const Row rows[] = {{17, 64, false}, {32, 32, false}, {64, 17, false}, {64, 64, true}};
    // Q15 1.0, 1.125, 1.25, 1.375: Q13 planes 8192, 9216, 10240, 11264.
    const int flat[4] = {32768, 36864, 40960, 45056};
    for (const Row& row : rows) {
        GenCore k(row.max_x, row.max_y, flat);
        ASSERT_EQ(k.gen(), 0) << row.max_x << "x" << row.max_y;
        // The plane length follows the grid that was evaluated. With n = 4096 plane 3 starts at
        // 12288, with n = 289 at 867.
        const int n = row.dense ? row.max_x * row.max_y : 289;
        // R and B: the mean of the greens (9216 + 10240) / 2.
        EXPECT_EQ(k.src(0, n - 1, n), 9728u) << row.max_x << "x" << row.max_y;
        EXPECT_EQ(k.src(1, 0, n), 9216u) << row.max_x << "x" << row.max_y;
        EXPECT_EQ(k.src(2, n - 1, n), 10240u) << row.max_x << "x" << row.max_y;
        EXPECT_EQ(k.src(3, 0, n), 9728u) << row.max_x << "x" << row.max_y;
        // The first and last blocks are checked with a margin of 2 around 4 * 9728 = 38912, since
        // the fit may start from either grid.
        EXPECT_NEAR(k.out_coef(0, 3, 11), 4 * 9728, 2) << row.max_x << "x" << row.max_y;
        EXPECT_NEAR(k.out_coef(255, 0, 11), 4 * 9728, 2) << row.max_x << "x" << row.max_y;
    }
}

// The planes are resampled from the grid they hold this frame: 289 values
// after the CNS pass's resize, else the 40 x 30 statistics grid.
TEST(TsfCoreGenTbl, SourceGridOfTheRatios)
{
    struct Row {
        const char* name;
        TsfPlaneGrid grid;
        bool small;
    };
    const Row rows[] = {{"CNS grid 17 x 17", {17, 17}, true}, {"statistics grid", {40, 30}, false}};
    for (const Row& row : rows) {
        GenCore k;
        // The planes hold the same values in both rows; only this record tells the generator how
        // to read them.
        k.core->gain_plane_grid_ = row.grid;
        // 1.0 in the first 289 values, 2.0 behind them.
        for (int i = 289; i < TSF_TSFSO_N; ++i) k.core->p_gain_cr_[i] = 2048;
        // Read as 17 x 17 the last source value is index 288, still 1.0, giving 8192. Read as 40 x
        // 30 it is index 1199, which is 2.0, giving 16384.
        ASSERT_EQ(k.gen(), 0) << row.name;
        // Bottom-right point: the source's last value.
        EXPECT_EQ(k.src(3, 288), row.small ? 8192u : 16384u) << row.name;
        // Index 0 is 1.0 on either grid, so the top-left point does not depend on the choice.
        EXPECT_EQ(k.src(3, 0), 8192u) << row.name;
    }
    LogCapture log;
    GenCore k;
    // 41 x 30 = 1230 cells is more than the 1200 of the statistics grid, so the generation must be
    // refused and not read past the planes.
    k.core->gain_plane_grid_ = {41, 30};
    EXPECT_EQ(k.gen(), 2);
    EXPECT_TRUE(log.has("[TsfCoreGenTbl][Error] gain planes of 41 x 30 cells\n"));
}

TEST(TsfCoreGenTbl, RefusesGridsBeyondTheWorkingBuffer)
{
    LogCapture log;
    GenCore k;
    // A copy, so the core's own geometry and the fixture's stay valid for the second refusal
    // below.
    LSC_PARAM_T big = k.geom;
    big.grid_num_max_x = 128;
    big.grid_num_max_y = 128;
    EXPECT_EQ(k.core->TsfCoreGenTbl(&big), 2);
    EXPECT_TRUE(log.contains("[TsfCoreGenTbl][Error]"));
    EXPECT_EQ(k.core->ProcessState_, static_cast<uint32_t>(TSF_CORE_PROCESS_STATE_READY));

    // 3 x 128 points: no more blocks than the output table holds, but more
    // points than the spline fit's 17 x 17 work planes.
    log.clear();
    // In numbers: 2 x 127 = 254 blocks against 256, but 3 x 128 = 384 points against 289. Checking
    // the block count alone would let this grid through.
    LSC_PARAM_T tall = make_geometry(4000, 3000, 3, 128);
    EXPECT_EQ(k.core->TsfCoreGenTbl(&tall), 2);
    EXPECT_TRUE(log.contains("[TsfCoreGenTbl][Error]"));
    EXPECT_EQ(k.core->ProcessState_, static_cast<uint32_t>(TSF_CORE_PROCESS_STATE_READY));
}

TEST(TsfCoreMergeLumaTbl, MergesAndFitsAllChannels)
{
    // The same result whether or not the core's geometry has dense counts:
    // the host's packed table holds grid_x x grid_y points.
    for (int dense : {17, 64}) {
        GenCore k(dense, dense);
        // The ratios are written straight to the planes the merge reads, so no generation has to
        // come first.
        for (int i = 0; i < 289; ++i) {
            k.core->p_lsc_gain_cr_[i] = 1024;
            k.core->p_lsc_gain_cb_[i] = 512;
        }
        std::vector<int32_t> cal(2 * 289);
        for (int i = 0; i < 289; ++i) {
            // Each point packs B and a green in its first word and the other green and R in its
            // second, low half first. The 1 and 2 are marker values for B and R that must be
            // ignored: both are rebuilt from the greens, B as 8192 * 512 / 1024 = 4096 and R as
            // 8192 * 1024 / 1024 = 8192.
            cal[2 * i] = static_cast<int32_t>(1u | (8192u << 16));
            cal[2 * i + 1] = static_cast<int32_t>(8192u | (2u << 16));
        }
        std::vector<int32_t> dst(32 * 256 + 1, 0);
        dst[32 * 256] = static_cast<int32_t>(kGuard);
        EXPECT_EQ(k.core->TsfCoreMergeLumaTbl(cal.data(), dst.data()), 0) << dense;
        const uint32_t* t = reinterpret_cast<const uint32_t*>(dst.data());
        for (int b : {0, 255}) {
            EXPECT_EQ(coef_of(t, b, 0, 11), 4 * 4096) << dense;
            EXPECT_EQ(coef_of(t, b, 1, 11), 4 * 8192) << dense;
            EXPECT_EQ(coef_of(t, b, 2, 11), 4 * 8192) << dense;
            EXPECT_EQ(coef_of(t, b, 3, 11), 4 * 8192) << dense;
        }
        EXPECT_EQ(dst[32 * 256], static_cast<int32_t>(kGuard));
        // Unlike a generation, the merge leaves the core at READY.
        EXPECT_EQ(k.core->ProcessState_, static_cast<uint32_t>(TSF_CORE_PROCESS_STATE_READY));
    }
}

// After a dense generation the ratio planes hold the dense grid: the luma
// merge must read them on its own grid_x x grid_y grid, as a generation on
// that grid would have left them.
TEST(TsfCoreMergeLumaTbl, ReadsDenseRatioPlanesOnItsGrid)
{
    std::vector<uint32_t> merged[2];
    for (int run = 0; run < 2; ++run) {
        // Run 0 leaves ratios on the 17 x 17 grid and serves as the reference; run 1 leaves them
        // on 64 x 64.
        const int max = run == 0 ? 17 : 64;
        GenCore k(max, max);
        // Ratios rising to the right and downwards on the statistics grid.
        for (int y = 0; y < TSF_TSFSO_H; ++y) {
            for (int x = 0; x < TSF_TSFSO_W; ++x) {
                k.core->p_gain_cr_[y * TSF_TSFSO_W + x] = 1024 + 24 * y + 4 * x;
                k.core->p_gain_cb_[y * TSF_TSFSO_W + x] = 512 + 2 * y + 12 * x;
            }
        }
        // The generation has to come before the merge, because it resamples the ratios from the
        // statistics grid to the planes the merge reads.
        ASSERT_EQ(k.gen(), 0) << max;
        std::vector<int32_t> cal(2 * 289);
        for (int i = 0; i < 289; ++i) {
            // Only the greens are set, to 8192, so R and B of the result come from the ratios
            // alone.
            cal[2 * i] = static_cast<int32_t>(8192u << 16);
            cal[2 * i + 1] = 8192;
        }
        std::vector<int32_t> dst(32 * 256, 0);
        ASSERT_EQ(k.core->TsfCoreMergeLumaTbl(cal.data(), dst.data()), 0) << max;
        // Two packed words per point. They are copied here because the core and its working buffer
        // end with this pass of the loop.
        merged[run].assign(k.core->p_tbl_src_, k.core->p_tbl_src_ + 2 * 289);
    }
    // R = 8 * CR, B = 8 * CB: bottom-right R about 8 * (1024 + 24 * 29 + 4 * 39).
    EXPECT_NEAR(static_cast<int>(merged[0][2 * 288 + 1] >> 16), 8 * 1876, 8 * 24);
    // The margin of 32 is four ratio units times 8. Taking the first 289 values of a 64-wide plane
    // would cover only its top four and a half rows, and the lower points would miss by far more.
    for (int i = 0; i < 289; ++i) {
        for (int w = 0; w < 2; ++w) {
            const uint32_t dense = merged[1][2 * i + w], grid = merged[0][2 * i + w];
            EXPECT_NEAR(static_cast<int>(dense >> 16), static_cast<int>(grid >> 16), 32) << "point " << i;
            EXPECT_NEAR(static_cast<int>(dense & 0xffff), static_cast<int>(grid & 0xffff), 32) << "point " << i;
        }
    }
}

TEST(TsfCoreMergeLumaTbl, RefusesGridsBeyondTheSplineWorkPlanes)
{
    LogCapture log;
    GenCore k;
    // The merge takes its grid from the core's own geometry, so that is what the test alters. The
    // buffers match it: 384 points of two words and 254 blocks of 32 words.
    k.core->LscParam_.grid_x = 3;
    k.core->LscParam_.grid_y = 128;
    std::vector<int32_t> cal(2 * 384, 0), dst(32 * 254, 0);
    EXPECT_EQ(k.core->TsfCoreMergeLumaTbl(cal.data(), dst.data()), 2);
    EXPECT_TRUE(log.contains("[TsfCoreMergeLumaTbl][Error]"));
}

TEST(TsfCoreTsfsRegAutoGen, FillsTheRecordOrFails)
{
    LogCapture log;
    GenCore k;
    // The block is 1920 / 40 = 48 wide and 1080 / 30 = 36 high.
    TSF_CORE_TSFS_REG_INFO_STRUCT r{1920, 1080, 40, 30, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(k.core->TsfCoreTsfsRegAutoGen(&r), 0);
    EXPECT_EQ(r.blk_width, 48);
    EXPECT_EQ(r.blk_height_even, 36);
    EXPECT_EQ(r.reg6, 38836);
    EXPECT_EQ(r.reg7, 19418);
    EXPECT_EQ(r.reg8, 38836);
    EXPECT_FALSE(log.contains("TSFS ERREO"));

    // The width 200 / 50 = 4 is still written to the record although the call fails, so a caller
    // has to go by the return value.
    TSF_CORE_TSFS_REG_INFO_STRUCT bad{200, 600, 50, 30, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(k.core->TsfCoreTsfsRegAutoGen(&bad), 2);
    EXPECT_EQ(bad.blk_width, 4);
    EXPECT_TRUE(log.has("[TsfCoreTsfsRegAutoGen] TSFS ERREO!\n"));
}

// TsfMain steps the core of an initialised engine that holds a frame to
// READY, then generates the table.
TEST(AppTsfMain, StepsToReadyThenGeneratesTheTable)
{
    std::unique_ptr<AppTsf> app(AppTsf::getInstance());
    GenCore k(17, 17, GenCore::kUnit, false, app->m_pTsfCore);
    // The fixture left the core at READY; it is put back to an earlier state so that TsfMain has
    // stages to run.
    k.core->ProcessState_ = TSF_CORE_PROCESS_STATE_GEN_TSF_GAIN;
    // The application keeps its own geometry record. It is filled from the fixture's so that both
    // describe the same 17 x 17 table.
    LSC_CONFIG_T& c = app->m_LscConfig;
    c.img_width = k.geom.img_width;
    c.img_height = k.geom.img_height;
    c.blk_width = k.geom.ShadingBlk_Width;
    c.blk_height = k.geom.ShadingBlk_Height;
    c.first_blk_width = k.geom.ShadingBlk_FirstWidth;
    c.first_blk_height = k.geom.ShadingBlk_FirstHeight;
    c.last_blk_width = k.geom.ShadingBlk_LastWidth;
    c.last_blk_height = k.geom.ShadingBlk_LastHeight;
    c.grid_x = c.grid_y = 17;
    c.grid_num_max_x = c.grid_num_max_y = 17;
    app->m_TsfState = QORTSF_STATE_INIT;

    // A grey frame: every block R = G = B.
    std::vector<uint32_t> stats(3 * TSF_TSFSO_N, 2000);
    auto frame = std::make_unique<TSF_CORE_PROC_INFO_STRUCT>();
    frame->ShadingTbl = k.golden.data();
    frame->TSFSO = stats.data();
    frame->TuningPara = k.tuning;
    // The frame goes to the core directly, past the application, so the application's state stays
    // at INIT until the first TsfMain call.
    ASSERT_EQ(k.core->TsfCoreSetProcInfo(frame.get()), 0);

    // State expected after each call. One call advances one step, so the table is there only after
    // the fourth.
    const uint32_t want[4] = {QORTSF_STATE_PROCESS, QORTSF_STATE_CORE_OPT, QORTSF_STATE_CORE_READY,
                              QORTSF_STATE_TBL_READY};
    for (int call = 0; call < 4; ++call) {
        ASSERT_EQ(app->TsfMain(), S_TSF_OK) << "call " << call + 1;
        EXPECT_EQ(app->m_TsfState, want[call]) << "call " << call + 1;
    }
    EXPECT_EQ(k.core->ProcessState_, static_cast<uint32_t>(TSF_CORE_PROCESS_STATE_TBL_DONE));
}

}  // namespace
