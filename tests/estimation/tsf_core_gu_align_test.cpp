// Golden-unit alignment, statistics compensation and the merge back.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/TsfCore.h"
#include "engine/frame_core_fixture.h"
#include "lsc_resize.h"
#include "support/log_capture.h"
#include "support/synthetic_camera.h"

namespace {

// Checks the path that brings one unit's shading gains towards those of a golden unit.
// TsfCoreGetGUalignInfo fills two records from the environment flags, TsfCoreGUAlignGain evaluates
// the unit and golden coefficient tables into Q12 planes, and TsfCoreCompRaw applies those planes
// to the statistics, so the calls have to run in that order. TsfCoreGUMergeGain then multiplies
// the ratio planes into the core's 17 x 17 gain planes and refits the coefficient table. Align
// drives the first three calls; Merge builds on it but writes the core's ratio and gain buffers
// directly.
constexpr int N = TSF_TSFSO_N;
constexpr int kPts = 17 * 17;

// A set-up core and the two align records as the road fills them, over
// flat unit and golden tables of the given Q12 gains.
struct Align {
    FrameCore f;
    std::vector<uint32_t> unit, golden;
    // Three interleaved words per block, so block i starts at stats[3 * i]. A value of 1000 stays
    // below the 16383 limit even after a gain of 1.875.
    std::vector<uint32_t> stats = std::vector<uint32_t>(3 * N, 1000);
    LSC_GU_ALIGN_RAW raw{};
    LSC_GU_ALIGN_RAW_OUT out{};

    // A flat coefficient is eight times the Q12 gain, so unity 4096 is stored as 32768.
    explicit Align(int32_t unit_q12 = 4096, int32_t golden_q12 = 4096)
        : unit(flat_coef_table(8 * unit_q12)), golden(flat_coef_table(8 * golden_q12))
    {
        // The flags must be set before TsfCoreGetGUalignInfo, which derives the enables in raw
        // from them; a later change has no effect on raw until that call is repeated.
        f.c->EnvInfo_.is_have_otp = 1;
        f.c->EnvInfo_.EnableGUAlign = 1;
        f.c->EnvInfo_.EnableAlignGain = 1;
        f.c->EnvInfo_.gu_coef_table = unit.data();
        f.c->TsfCoreGetGUalignInfo(&raw, &out);
        // The golden table and the statistics are supplied after the records are filled. Input and
        // output share one buffer, so the compensation overwrites its own input.
        raw.golden_gain_input = golden.data();
        raw.p_tsfso = stats.data();
        out.p_tsfso = stats.data();
    }
    int32_t ratio(int i) const { return static_cast<int32_t>(out.p_align_ratio[i]); }
    int& or_ds(int k) { return f.raw[TSF_R_OR_DS + k]; }
};

TEST(GUAlignGain, RatiosOutsideTheAllowedDeviationAreReset)
{
    // The limit is an integer quotient and the comparison is strict: at 5 percent it is 204, so a
    // deviation of 204 passes and 205 resets the ratio to 4096. At 0 percent the 204 of unit gain
    // 4300 is already too much.
    struct {
        int32_t unit, pct;
        int32_t expect;
    } const rows[] = {
        {3890, 5, 4096},  // 4096 - 3890 = 206 > (5 * 4096) / 100 = 204
        {3890, 6, 3890},  // 206 <= 245
        {4301, 5, 4096},  // 205 above
        {4300, 5, 4300},  // 204 above: within
        {4300, 0, 4096},
    };
    for (const auto& r : rows) {
        Align a(r.unit);
        LogCapture log;
        // Entry 71 turns the deviation check on and entry 72 holds the allowed percentage.
        a.or_ds(71) = 1;
        a.or_ds(72) = r.pct;
        EXPECT_EQ(a.f.c->TsfCoreGUAlignGain(&a.raw, &a.out), 0);
        // Samples the first cell of plane 0, the first cell of plane 1 and the last cell of plane
        // 3, so a reset that stopped after one plane would show.
        for (int i : {0, N, 4 * N - 1}) EXPECT_EQ(a.ratio(i), r.expect) << r.unit << " " << r.pct;
        EXPECT_EQ(log.contains("The Gu gain is over than"), r.expect == 4096) << r.unit;
    }
    // Without the check the unit's ratios stay; a zero table resets them.
    Align keep(3000);
    EXPECT_EQ(keep.f.c->TsfCoreGUAlignGain(&keep.raw, &keep.out), 0);
    EXPECT_EQ(keep.ratio(5), 3000);
    Align zero(0);
    LogCapture log;
    zero.f.c->TsfCoreGUAlignGain(&zero.raw, &zero.out);
    EXPECT_EQ(zero.ratio(5), 4096);
    EXPECT_TRUE(log.contains("The OTP data is zero, min_gain(0), max_gain(4096)!"));
}

// Either missing input table falls back to unity and returns 1 while the other table is still
// evaluated. A missing ratio output ends the call before the golden plane is touched.
TEST(GUAlignGain, MissingTables)
{
    {
        Align a(3000, 5000);
        LogCapture log;
        a.raw.gu_coef_table = nullptr;
        EXPECT_EQ(a.f.c->TsfCoreGUAlignGain(&a.raw, &a.out), 1);
        EXPECT_TRUE(log.has("[GUAlignGain][Error] Input GU align table is NULL. \n"));
        EXPECT_EQ(a.ratio(7), 4096);
        EXPECT_EQ(static_cast<int32_t>(a.out.p_golden_gain[7]), 5000);  // still evaluated
    }
    {
        Align a(3000, 5000);
        LogCapture log;
        a.raw.golden_gain_input = nullptr;
        EXPECT_EQ(a.f.c->TsfCoreGUAlignGain(&a.raw, &a.out), 1);
        EXPECT_TRUE(log.has("[GUAlignGain][Error] Input golden table is NULL. \n"));
        EXPECT_EQ(a.ratio(7), 3000);
        for (int i : {0, 4 * N - 1}) EXPECT_EQ(a.out.p_golden_gain[i], 4096u);
    }
    {
        Align a;
        LogCapture log;
        const uint32_t before = a.out.p_golden_gain[0];
        a.out.p_align_ratio = nullptr;
        EXPECT_EQ(a.f.c->TsfCoreGUAlignGain(&a.raw, &a.out), 1);
        EXPECT_TRUE(log.has("[GUAlignGain][Error] Output GU align ratio is NULL. \n"));
        EXPECT_EQ(a.out.p_golden_gain[0], before);
    }
}

TEST(GUCompRaw, CompensationByTheEnables)
{
    // Ratio 5120 (1.25), golden G 6144 (1.5); X = 1000 and 15000.
    struct {
        int32_t align_gain, luma, gu;
        uint32_t x1000, x15000;
    } const rows[] = {
        {1, 0, 1, 1250, 16383},  // trunc(5120 * X / 4096 + 0.5), limited
        {1, 0, 0, 1000, 15000},
        {1, 1, 1, 1875, 16383},  // trunc(1.5 * X * 5120 / 4096 + 0.5)
        {1, 1, 0, 1500, 16383},  // trunc(6144 * X / 4096 + 0.5)
        {1, 1, 2, 1000, 15000},
        {1, 2, 1, 1000, 15000},
        {0, 1, 1, 1000, 15000},
    };
    for (const auto& r : rows) {
        Align a(5120, 6144);
        a.f.c->TsfCoreGUAlignGain(&a.raw, &a.out);
        a.stats[3] = a.stats[4] = a.stats[5] = 15000;  // block 1
        // The enables are overwritten after the gains have been evaluated, so each row sees the
        // same ratio and golden planes and differs only in how they are applied.
        a.raw.EnableAlignGain = r.align_gain;
        a.raw.EnableLumaComp = r.luma;
        a.raw.EnableGUAlign = r.gu;
        EXPECT_EQ(a.f.c->TsfCoreCompRaw(&a.raw, &a.out), 0);
        EXPECT_EQ(a.stats[0], r.x1000) << r.align_gain << r.luma << r.gu;
        EXPECT_EQ(a.stats[2], r.x1000);
        EXPECT_EQ(a.stats[4], r.x15000);
        // The recorded maximum is taken from the compensated and limited values, not from the
        // input.
        EXPECT_EQ(*a.out.p_maxval, r.x15000);
    }
}

// Without OTP data the unit table of gain 1.25 is ignored and the ratios are unity. The
// compensation call still limits the values and records their maximum.
TEST(GUCompRaw, WithoutOtpTheStatisticsPassLimited)
{
    Align a(5120);
    a.f.c->EnvInfo_.is_have_otp = 0;
    // The constructor already filled the records with the flag set, so they are filled again and
    // the caller's pointers are assigned once more.
    a.f.c->TsfCoreGetGUalignInfo(&a.raw, &a.out);
    a.raw.golden_gain_input = a.golden.data();
    a.raw.p_tsfso = a.out.p_tsfso = a.stats.data();
    EXPECT_EQ(a.raw.EnableGUAlign, 0);
    EXPECT_EQ(a.raw.EnableAlignGain, 0);
    EXPECT_EQ(a.f.c->TsfCoreGUAlignGain(&a.raw, &a.out), 0);
    EXPECT_EQ(a.ratio(100), 4096);
    a.stats[10] = 20000;
    a.stats[11] = 9000;
    EXPECT_EQ(a.f.c->TsfCoreCompRaw(&a.raw, &a.out), 0);
    EXPECT_EQ(a.stats[10], 16383u);
    EXPECT_EQ(a.stats[11], 9000u);
    EXPECT_EQ(a.f.c->stat_maxval_, 16383u);

    // A unit table equal to the golden one gives X back.
    Align same(4096, 4096);
    same.f.c->TsfCoreGUAlignGain(&same.raw, &same.out);
    same.stats[0] = 1234;
    same.f.c->TsfCoreCompRaw(&same.raw, &same.out);
    EXPECT_EQ(same.stats[0], 1234u);
    EXPECT_EQ(same.f.c->stat_maxval_, 1234u);

    // Missing buffers, in order.
    LogCapture log;
    // Both pointers are null for the first call, and the message shows that the statistics are
    // checked before the golden table.
    same.out.p_golden_gain = nullptr;
    same.raw.p_tsfso = nullptr;
    EXPECT_EQ(same.f.c->TsfCoreCompRaw(&same.raw, &same.out), 1);
    EXPECT_TRUE(log.has("[GUAlignRaw][Error] TSFSO input is NULL. \n"));
    same.raw.p_tsfso = same.stats.data();
    EXPECT_EQ(same.f.c->TsfCoreCompRaw(&same.raw, &same.out), 1);
    EXPECT_TRUE(log.has("[GUAlignRaw][Error] Input golden table is NULL. \n"));
}

// The merge on the fixture's 17 x 17 gain table.
struct Merge {
    Align a;
    LSC_GU_ALIGN_MERGE_GAIN m{};
    std::vector<uint32_t> coef = std::vector<uint32_t>(32 * 256, 0);

    explicit Merge(int32_t ratio)
    {
        for (int i = 0; i < 4 * N; ++i) a.f.c->p_gu_align_ratio_[i] = static_cast<uint32_t>(ratio);
        for (int i = 0; i < 4 * kPts; ++i) a.f.c->p_tbl_src_[i] = 8192;
        a.f.c->TsfCoreGetGUmergeInfo(&m);
    }
    uint32_t gain(int c, int i) const { return a.f.c->p_tbl_src_[c * kPts + i]; }
};

TEST(GUMergeGain, RatioMultipliesTheGainsAndTheTableIsRefitted)
{
    Merge g(5120);
    EXPECT_EQ(g.m.enable, 1);
    EXPECT_EQ(g.a.f.c->TsfCoreGUMergeGain(&g.m, g.coef.data()), 0);
    // The same gain must come back from the refitted coefficients, checked below in the first and
    // the last block.
    for (int c = 0; c < 4; ++c) EXPECT_EQ(g.gain(c, 100), 10240u);  // s = 5120, 8192 * 5120 / 4096
    EXPECT_EQ(synthetic_table_gain(g.coef.data(), 0, 0, 0, 0), 10240);
    EXPECT_EQ(synthetic_table_gain(g.coef.data(), 255, 3, 1, 1), 10240);

    // Row ratios act only with a 17 x 17 table; all 8192 equal none.
    Merge ones(5120);
    std::vector<uint32_t> rows(17, 8192);
    std::vector<uint32_t> coef2(g.coef.size(), 0);
    ones.a.f.c->TsfCoreGUMergeGain(&ones.m, coef2.data(), rows.data());
    EXPECT_EQ(coef2, g.coef);
    Merge half(5120);
    // Row ratios are relative to 8192, so 4096 halves row 3: s = 5120 * 4096 / 8192 = 2560, and
    // 8192 * 2560 / 4096 = 5120. Row 4 keeps the full ratio.
    rows[3] = 4096;
    half.a.f.c->TsfCoreGUMergeGain(&half.m, coef2.data(), rows.data());
    EXPECT_EQ(half.gain(1, 3 * 17 + 5), 5120u);  // s = 2560
    EXPECT_EQ(half.gain(1, 4 * 17 + 5), 10240u);
}

TEST(GUMergeGain, RatioPlanesAreResizedByTheFourTapResizer)
{
    // Gains 4096 make the merged gain the resized ratio itself.
    Merge g(0);
    // The slope over the cells and the offset of 50 per channel make a shifted cell or a swapped
    // plane visible; a flat ratio would hide both.
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < N; ++i) g.a.f.c->p_gu_align_ratio_[c * N + i] = static_cast<uint32_t>(3000 + 7 * i + 50 * c);
    for (int i = 0; i < 4 * kPts; ++i) g.a.f.c->p_tbl_src_[i] = 4096;
    // Copied before the merge, so the expected values rest on the ratios as they went in.
    std::vector<int32_t> src(g.a.f.c->p_gu_align_ratio_, g.a.f.c->p_gu_align_ratio_ + 4 * N);
    EXPECT_EQ(g.a.f.c->TsfCoreGUMergeGain(&g.m, g.coef.data()), 0);
    for (int c = 0; c < 4; ++c) {
        std::vector<int32_t> expect(kPts);
        DRZ_TAP4(RESIZE_PARAM_T{40, 30, 17, 17, 0, 1, 8, 0, 1, 8, src.data() + c * N, expect.data()});
        for (int i = 0; i < kPts; ++i) ASSERT_EQ(static_cast<int32_t>(g.gain(c, i)), expect[i]) << c << " " << i;
    }
}

TEST(GUMergeGain, DenseCountsBelow64KeepTheTableGrid)
{
    // Table generation fills 17 x 17 planes unless both dense counts
    // reach 64: a 33 x 33 count merges those planes as they are.
    Merge plain(5120), counted(5120);
    counted.m.lsc_param.grid_num_max_x = counted.m.lsc_param.grid_num_max_y = 33;
    std::vector<uint32_t> coef2(plain.coef.size(), 0);
    EXPECT_EQ(plain.a.f.c->TsfCoreGUMergeGain(&plain.m, plain.coef.data()), 0);
    EXPECT_EQ(counted.a.f.c->TsfCoreGUMergeGain(&counted.m, coef2.data()), 0);
    EXPECT_EQ(coef2, plain.coef);
    // Point 288 of channel 3 is the last of the 4 * 289 gains, so the merge covered the full 17 x
    // 17 planes.
    EXPECT_EQ(counted.gain(3, 288), 10240u);
}

// Being disabled counts as success and returns 0, while missing ratios return 1. In both cases the
// gain planes stay at 8192.
TEST(GUMergeGain, DisabledOrWithoutRatiosTouchesNothing)
{
    Merge g(5120);
    LogCapture log;
    g.m.enable = 0;
    EXPECT_EQ(g.a.f.c->TsfCoreGUMergeGain(&g.m, g.coef.data()), 0);
    EXPECT_EQ(g.gain(0, 0), 8192u);
    EXPECT_EQ(g.coef, std::vector<uint32_t>(32 * 256, 0));
    g.m.enable = 1;
    g.m.p_align_ratio = nullptr;
    EXPECT_EQ(g.a.f.c->TsfCoreGUMergeGain(&g.m, g.coef.data()), 1);
    EXPECT_TRUE(log.has("[GUMergeGain][Error] Input GU align table is NULL. \n"));
    EXPECT_EQ(g.gain(0, 0), 8192u);
}

}  // namespace
