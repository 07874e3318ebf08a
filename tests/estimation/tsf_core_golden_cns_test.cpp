// CNS pass on the golden grid: entry, warm-up, defaults, the pair weights,
// the filters after the iterations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "cns/cns_pair_filter.h"
#include "engine/frame_core_fixture.h"
#include "lsc_resize.h"
#include "support/log_capture.h"

namespace {

// Exercises the CNS pass, which smooths the CR and CB ratio planes in place, guided by the frame's
// statistics. A run checks its switches and input, brings the planes to 17 x 17 if that grid is
// chosen and, outside the warm-up frames, iterates the pair filter and applies the high-frequency
// and FIRF2D filters when they are on. Settings live in parameter words that the pass may correct
// itself, so a second run on the same fixture sees the corrected values. Planes must be copied
// before a run if they are compared afterwards. The last test checks the weight functions on their
// own.
constexpr int N = TSF_TSFSO_N;
constexpr int kFirf = 1897;  // FIRF2D block of the OACS words
constexpr int kFirfKernel = 1913;

struct GoldenCns {
    // c is taken from f and ext from c, so these three members must stay in this order.
    FrameCore f;
    TsfCore* c = f.c;
    int32_t* ext = c->EnvInfo_.ParaExtend;
    // Three interleaved words per cell, with green in the middle at 3 * k + 1.
    std::vector<uint32_t> stats = std::vector<uint32_t>(3 * N, 1000);
    std::unique_ptr<CRR_PV_input_info> rec = std::make_unique<CRR_PV_input_info>();

    GoldenCns()
    {
        std::memset(ext, 0, sizeof(int32_t) * TSF_PARA_EXTEND_WORDS);
        std::memset(rec.get(), 0, sizeof *rec);
        ext[0] = 1;
        ext[1] = 2;      // it_num
        ext[3] = 255;    // bright_limit
        ext[4] = 8;      // bright_dif
        ext[5] = 64;     // spat_var
        ext[17] = ext[18] = 600;
        // These words must not all be 0, or the pass would load its defaults and also switch to
        // the 17 x 17 grid.
        const int32_t bilateral[] = {0, 2, 0, 1, 8, 2, 24, 1, 0, 10, 128};  // words 21..31, no radial votes
        std::copy(std::begin(bilateral), std::end(bilateral), ext + 21);
        for (int i = 0; i < N; ++i) {
            // Greens of 4096 and ratios of 1024 both stand for 1.0, so a fresh fixture is a
            // neutral frame.
            c->p_tsf_gain_[N + i] = c->p_tsf_gain_[2 * N + i] = 4096;
            c->p_gain_cr_[i] = c->p_gain_cb_[i] = 1024;
        }
        c->gain_plane_grid_ = {40, 30};
        // A FIRF2D block that is set but disabled.
        int32_t* firf = c->ProcInfo_.OacsPara + kFirf;
        // Non-zero words behind a word 0 of 0 keep the filter off; an all-zero block would be
        // filled with defaults and enabled.
        firf[2] = 132121;
        firf[3] = 17;
        firf[4] = 11;
        firf[8] = 1;
    }
    void run(int frame) { c->cns_core_tsf_wo_1x_limit_golden_ds(stats.data(), 40, 30, frame, *rec); }
    std::vector<int32_t> cr(int n = N) const { return std::vector<int32_t>(c->p_gain_cr_, c->p_gain_cr_ + n); }
    std::vector<int32_t> cb(int n = N) const { return std::vector<int32_t>(c->p_gain_cb_, c->p_gain_cb_ + n); }
    void ramp_ratios()
    {
        // Both ratios change from column to column, so a filter that runs leaves a difference to
        // compare.
        for (int i = 0; i < N; ++i) {
            c->p_gain_cr_[i] = 900 + 6 * (i % 40) + 3 * (i / 40);
            c->p_gain_cb_[i] = 1100 - 4 * (i % 40);
        }
    }
};

std::vector<int32_t> resized(const std::vector<int32_t>& plane)
{
    std::vector<int32_t> out(289);
    // Reference for the resize done by the pass: 40 x 30 down to 17 x 17, which makes 289 points.
    DRZ_TAP4(RESIZE_PARAM_T{40, 30, 17, 17, 0, 1, 8, 0, 1, 8, plane.data(), out.data()});
    return out;
}

TEST(GoldenCns, ConstantStatisticsKeepConstantRatios)
{
    for (int32_t cns17 : {0, 1}) {
        SCOPED_TRACE(cns17);
        GoldenCns t;
        t.ext[255] = cns17;
        // Frame 10 lies past the warm-up, so the filters run; averaging equal ratios must give the
        // same ratio back.
        t.run(10);
        const int n = cns17 ? 289 : N;
        EXPECT_EQ(t.cr(n), std::vector<int32_t>(n, 1024));
        EXPECT_EQ(t.cb(n), std::vector<int32_t>(n, 1024));
        EXPECT_EQ(t.c->gain_plane_grid_.width, cns17 ? 17 : 40);
        EXPECT_EQ(t.c->ProcInfo_.OacsPara[kFirf], 0);  // the block stays disabled
    }
}

TEST(GoldenCns, WarmUpFramesOnlyResize)
{
    for (int frame = 1; frame <= 4; ++frame) {
        SCOPED_TRACE(frame);
        GoldenCns small;
        small.ext[255] = 1;
        small.ramp_ratios();
        const std::vector<int32_t> cr = small.cr(), cb = small.cb();
        small.run(frame);
        EXPECT_EQ(small.cr(289), resized(cr));
        EXPECT_EQ(small.cb(289), resized(cb));
        EXPECT_EQ(small.c->gain_plane_grid_.width, 17);
        EXPECT_EQ(small.c->gain_plane_grid_.height, 17);

        // With word 255 at 0 there is nothing to resize, so a warm-up frame leaves the planes as
        // they were.
        GoldenCns full;
        full.ramp_ratios();
        const std::vector<int32_t> before = full.cr();
        full.run(frame);
        EXPECT_EQ(full.cr(), before);
    }
    // The UT switch ends the warm-up.
    GoldenCns t;
    t.ramp_ratios();
    const std::vector<int32_t> before = t.cr();
    t.c->TSF_CORE_DBG_SWITCH[13] = 1;
    t.run(2);
    EXPECT_NE(t.cr(), before);
}

TEST(GoldenCns, ZeroBilateralWordsTakeTheDefaultsAndThe17x17Grid)
{
    GoldenCns t;
    // Clearing words 21 to 31 alone triggers the defaults, which also set word 255.
    std::fill(t.ext + 21, t.ext + 32, 0);
    t.run(10);
    const int32_t defaults[] = {1, 2, 0, 1, 8, 4, 24, 1, 0, 10, 128};
    EXPECT_TRUE(std::equal(std::begin(defaults), std::end(defaults), t.ext + 21));
    EXPECT_EQ(t.ext[255], 1);
    // This frame ran on the statistics grid; the next one resizes.
    EXPECT_EQ(t.c->gain_plane_grid_.width, 40);
    t.run(11);
    EXPECT_EQ(t.c->gain_plane_grid_.width, 17);
    EXPECT_EQ(t.c->gain_plane_grid_.height, 17);
}

TEST(GoldenCns, ModeConflictIsFixedOnceAndStays)
{
    GoldenCns t;
    // Word 21 at 1 does not go with word 22 at 0. The pass writes 2 back into word 22, so the next
    // frame finds a valid pair and logs nothing.
    t.ext[21] = 1;
    t.ext[22] = 0;
    const std::string msg = "BilateralFilter_Mode & BilateralFilter_CenterDistanceWeightEn conflict, auto fixed\n";
    {
        LogCapture log;
        t.run(10);
        EXPECT_TRUE(log.has(msg));
        EXPECT_EQ(t.ext[22], 2);
    }
    LogCapture log;
    t.run(11);
    EXPECT_FALSE(log.has(msg));
    EXPECT_EQ(t.ext[22], 2);
}

TEST(GoldenCns, CellWithoutGreenStatisticKeepsItsRatios)
{
    GoldenCns t;
    t.ramp_ratios();
    // Without green no ratio to green can be formed, so the pass leaves the cell alone. It sits
    // well inside the grid, and its right neighbour is still filtered.
    constexpr int k = 12 * 40 + 17;
    t.stats[3 * k + 1] = 0;
    const std::vector<int32_t> cr = t.cr(), cb = t.cb();
    t.run(10);
    EXPECT_EQ(t.c->p_gain_cr_[k], cr[k]);
    EXPECT_EQ(t.c->p_gain_cb_[k], cb[k]);
    EXPECT_NE(t.c->p_gain_cr_[k + 1], cr[k + 1]);
}

TEST(GoldenCns, LumaCompensationUsesUnitGreens)
{
    // Greens of 2.0 under luma compensation act as greens of 1.0 without it.
    GoldenCns a, b;
    a.ramp_ratios();
    b.ramp_ratios();
    a.c->EnvInfo_.EnableLumaComp = 1;
    // If luma compensation did not replace the greens by 1.0, these doubled values would enter the
    // filters and the two runs would differ.
    for (int i = 0; i < N; ++i) a.c->p_tsf_gain_[N + i] = a.c->p_tsf_gain_[2 * N + i] = 8192;
    a.ext[13] = b.ext[13] = 1;  // and the high-frequency filter's gains
    a.ext[15] = b.ext[15] = 1;
    a.run(10);
    b.run(10);
    EXPECT_EQ(a.cr(), b.cr());
    EXPECT_EQ(a.cb(), b.cb());
    EXPECT_NE(a.cr(), GoldenCns().cr());
}

TEST(GoldenCns, NoIterationsStillRunTheHighFrequencyFilter)
{
    for (int32_t hf : {0, 1}) {
        SCOPED_TRACE(hf);
        GoldenCns t;
        t.ext[1] = 0;
        t.ext[13] = hf;
        t.ext[15] = 1;  // 3 x 3 average
        // A single spike at row 15, column 20. Averaging lowers it and raises its neighbour, so
        // the checks need no exact filter weights.
        constexpr int k = 15 * 40 + 20;
        t.c->p_gain_cr_[k] = 2048;
        t.run(10);
        if (hf) {
            EXPECT_LT(t.c->p_gain_cr_[k], 2048);
            EXPECT_GT(t.c->p_gain_cr_[k + 1], 1024);
        } else {
            EXPECT_EQ(t.c->p_gain_cr_[k], 2048);
            EXPECT_EQ(t.c->p_gain_cr_[k + 1], 1024);
        }
    }
}

TEST(GoldenCns, AllZeroFirf2dBlockRunsWithTheDefaults)
{
    GoldenCns zero, set;
    zero.ramp_ratios();
    set.ramp_ratios();
    // Without iterations, and with the high-frequency filter off, a difference between the runs
    // can only come from FIRF2D.
    zero.ext[1] = set.ext[1] = 0;
    int32_t* f = zero.c->ProcInfo_.OacsPara + kFirf;
    std::fill(f, f + 10, 0);
    f[9] = 5;  // desaturation alone does not count
    zero.run(10);
    // Word 0 becomes 1, so loading the defaults also switches the filter on, and word 9 loses the
    // 5 set above.
    const int32_t words[] = {1, 0, 132121, 17, 11, 0, 5242880, 0, 1, 0};
    EXPECT_TRUE(std::equal(std::begin(words), std::end(words), f));
    EXPECT_EQ(zero.c->ProcInfo_.OacsPara[kFirfKernel], 7445);
    EXPECT_EQ(zero.c->ProcInfo_.OacsPara[kFirfKernel + 35], 9559);

    // The same as a block that holds the defaults and is enabled.
    std::copy(f, f + 36 + (kFirfKernel - kFirf), set.c->ProcInfo_.OacsPara + kFirf);
    set.run(10);
    GoldenCns off;
    off.ramp_ratios();
    off.ext[1] = 0;
    off.run(10);
    EXPECT_NE(zero.cr(), off.cr());  // the filter changed the ratios
    EXPECT_EQ(zero.cr(), set.cr());
    EXPECT_EQ(zero.cb(), set.cb());
}

// The CRR correction runs in the first iteration on both grids, with the
// prior-2 CR table brought to the CNS grid. The preview record carries no
// IR-leak settings, so the IR strength is 0 and the ratios come out as
// without it.
TEST(GoldenCns, CrrCorrectionOnBothGrids)
{
    for (int32_t cns17 : {0, 1}) {
        SCOPED_TRACE(cns17);
        GoldenCns on, off;
        for (GoldenCns* t : {&on, &off}) {
            t->ext[255] = cns17;
            t->ramp_ratios();
            for (int i = 0; i < N; ++i) {
                t->stats[3 * i] = 1400 + static_cast<uint32_t>(i % 40) * 10;  // reddish towards the right
                t->rec->prior_tbl[i] = 1024;
            }
            t->rec->ae_LV = 50;
        }
        on.rec->crr_reg[0] = 1;
        on.rec->crr_reg[1] = 256;
        on.run(10);
        off.run(10);
        EXPECT_EQ(on.cr(), off.cr());
        EXPECT_EQ(on.cb(), off.cb());
        EXPECT_EQ(on.c->golden_cns_.crr.CNS_CRR_EN, 1);
        EXPECT_EQ(on.c->golden_cns_.crr.gain_frac_bits, 14);
        EXPECT_EQ(on.c->golden_cns_.crr.LV, 50);
    }
}

TEST(GoldenCns, NullStatisticsDisabledPassOrWord42LeaveThePlanes)
{
    struct Case { const char* name; int32_t enable, w42; bool null_stats; };
    const Case cases[] = {{"null statistics", 1, 0, true}, {"disabled", 0, 0, false}, {"enable 2", 2, 0, false},
                          {"word 42", 1, 1, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        GoldenCns t;
        // With word 255 set, a pass that got beyond its checks would at least shrink the grid, so
        // a width still at 40 shows that it stopped before the resize.
        t.ext[255] = 1;
        t.ext[0] = k.enable;
        t.ext[42] = k.w42;
        t.ramp_ratios();
        const std::vector<int32_t> cr = t.cr();
        t.c->cns_core_tsf_wo_1x_limit_golden_ds(k.null_stats ? nullptr : t.stats.data(), 40, 30, 10, *t.rec);
        EXPECT_EQ(t.cr(), cr);
        EXPECT_EQ(t.c->gain_plane_grid_.width, 40);
    }
}

// The weights of the pair filter and of a cell, one row per rule.
struct TinyWork {
    // pair_similarity needs only Y from its work data here, so two cells with a luma each are
    // enough.
    uint32_t Y[2];
};

TEST(GoldenCnsWeights, PairAndCellRules)
{
    struct Luma { int32_t bright_dif; uint32_t dY; int32_t want; };
    // The weight falls as (L - dY) * 256 / 4096, rounded and capped at 256, with L = bright_dif *
    // 128. For L = 5120 and dY 2000 that is 195; for L = 256 and dY 100 it is 9.75, so 10. Equal
    // luma gets full weight even where L is below 4096.
    const Luma luma[] = {
        {2, 0, 256},     {2, 100, 10},     {2, 256, 0},      {2, 257, 0},        // L = 256: ramp from dY 1
        {40, 1024, 256}, {40, 1025, 256},  {40, 2000, 195},  {40, 5121, 0},      // L = 5120: full to L - 4096
    };
    for (const Luma& k : luma) {
        CnsFilterSettings fs{};
        fs.BD = int64_t{k.bright_dif} * 128;
        fs.SV = 256;
        const TinyWork wk{{1000, 1000 + k.dY}};
        // At distance 0 the spatial factor is 256, and the result carries it as a multiplier.
        EXPECT_EQ(cns_pair::pair_similarity(wk, fs, 0, 1, cns_pair::spatial_factor(fs.SV, 0)), k.want * 256) << k.bright_dif << " " << k.dY;
    }
    struct Colour { uint32_t diff; int64_t thr; int32_t want; };
    // The weight is twice the distance to the threshold, limited to 0..256: 2 * (600 - 500) = 200,
    // and full from 472 down. A threshold of 100 reaches at most 200. Compared as unsigned, -5
    // would act as a huge threshold and give full weight.
    const Colour colour[] = {{0, 600, 256}, {472, 600, 256}, {500, 600, 200}, {600, 600, 0}, {601, 600, 0},
                             {0, 100, 200}, {100, 100, 0},   {0, -5, 0}};  // thresholds below 128 compare signed
    for (const Colour& k : colour) EXPECT_EQ(cns_pair::colour_weight(k.diff, k.thr), k.want) << k.diff << " " << k.thr;
    struct Cell { uint32_t y, BL, cR, cB; int32_t want; };
    // The luma part falls over the last 4096 below BL: (8000 - 4000) / 16 = 250. The ratio part
    // falls from 3.5 (57344) to 4.0 (65536), so 61440 is halfway. A small ratio r is first turned
    // into 2^27 / r: 2341 gives 57333, just under 57344 and therefore still full.
    const Cell cell[] = {
        {100, 4080, 16384, 16384, 256},  // dark enough, neutral
        {4081, 4080, 16384, 16384, 0},   // brighter than the limit
        {3000, 8000, 16384, 16384, 256}, {4000, 8000, 16384, 16384, 250}, {6000, 8000, 16384, 16384, 125},
        {100, 4080, 0, 16384, 0},        // no ratio
        {100, 4080, 16384, 61440, 128},  // ratio 3.75: half
        {100, 4080, 16384, 65537, 0},    // beyond 4.0
        {100, 4080, 2048, 16384, 0},     // 1/8 counts as 4.0 (2^27 / 2048)
        {100, 4080, 2341, 16384, 256},   // past the small-ratio range
    };
    for (const Cell& k : cell)
        EXPECT_EQ(cns_pair::cell_weight(k.y, k.BL, k.cR, k.cB), k.want) << k.y << " " << k.cR << " " << k.cB;
}

}  // namespace
