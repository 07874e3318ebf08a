/*
 * Checks the infrared correction of the red gain, the settings copy that feeds it and the per-cell
 * red detection against values worked out by hand. Most tests build a CrrFixture, change a few
 * fields of its record, call run() and read back the gain, ratio and luma planes. The planes start
 * with marker values and the work flag with 7, so an untouched result differs from one written
 * with 0 or 1. Parsing and detection work on a bare record instead. Log lines count as results
 * too, so a LogCapture must exist before the call whose lines it checks.
 */
#include "lsc_crr.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "support/log_capture.h"

namespace {

// A w x h grid where every weight is 256 (strength 256, wide RG, Y and
// saturation bands), the IR kernel is 1.0 everywhere and the IR strength
// s = 1.0 * 1.0 * 100: the IR map is R1 - 100, and with R1 = 1000 the
// corrected R gain is round(0.9f * 8192) = 7373 in every cell.
struct CrrFixture {
    int w, h;
    std::unique_ptr<CRR_input_info> info = std::make_unique<CRR_input_info>();
    std::vector<int> R, Rout, gG, gB, ratio;
    std::vector<unsigned int> cR, Y;
    // The correction reports 0 or 1 here, so a 7 after the call means that it returned before
    // reporting anything.
    int flag = 7;

    CrrFixture(int w_, int h_) : w(w_), h(h_)
    {
        // The planes that the function writes get one cell more than the grid; its start value
        // must survive, which catches a write past the last cell.
        const int n = w * h;
        R.assign(n + 1, 8192);
        Rout.assign(n + 1, -1);
        gG.assign(n, 8192);
        gB.assign(n, 8192);
        ratio.assign(n + 1, -1);
        cR.assign(n + 1, 0xDEADu);
        Y.assign(n + 1, 0xDEADu);
        CRR_input_info& r = *info;
        r = CRR_input_info{};
        r.mode = 0;
        r.LV = 10;
        r.awb_gain[0] = r.awb_gain[1] = r.awb_gain[2] = 512;
        // The record's statistic planes have a fixed size, so the fill stops at CRR_MAX_CELLS when
        // a test asks for a larger grid.
        for (int i = 0; i < n && i < CRR_MAX_CELLS; ++i) {
            r.stat_r1[i] = 1000;
            // The statistic in use is the raw value less 1: green and blue count as 1000, and red
            // as 1000 - 100 - 1 = 899 once the infrared is gone.
            r.stat_g1[i] = 1001;
            r.stat_b1[i] = 1001;
        }
        r.p_gain_b = gB.data();
        r.p_gain_g = gG.data();
        r.gain_frac_bits = 13;
        r.stat_gain = 1;
        r.stat_remap = 0;
        r.CNS_CRR_EN = 1;
        r.CNS_CRR_STR = 256;
        // The bands end far above the grid's values: red over green is about 1000 * 128 / 1001 =
        // 127, so the weight stays at its full 256.
        r.CNS_CRR_CORR_RG_WGT_MB = r.CNS_CRR_CORR_RG_WGT_UB = 100000;
        r.CNS_CRR_CORR_Y_WGT_MB = r.CNS_CRR_CORR_Y_WGT_UB = 100000;
        r.CNS_CRR_CORR_Y_WGT_MB2 = r.CNS_CRR_CORR_Y_WGT_UB2 = 100000;
        r.CNS_CRR_CORR_SAT_LB = 100000;
        r.CNS_CRR_CORR_SAT_UB = 200000;
        r.CNS_IR_correction_max = 100;
        r.CNS_IR_light_wgt_UB = r.CNS_IR_light_wgt_MB = r.CNS_IR_light_wgt_LB = 4096;
        r.CNS_IR_LV_wgt_UB = r.CNS_IR_LV_wgt_LB = 4096;
        for (int& t : r.TsfPara_FW_IR_TBL) t = 0x08000000;  // kernel 1.0
        r.IR_leak_info[0] = 0.5f;
        // Points into this object: a fixture moved after construction would still have its flag
        // written at the old address.
        r.p_work_flag = &flag;
    }

    // The corrected gains land in R as well as in the output plane, so a second run on the same
    // fixture would start from corrected gains. With in_place, R serves as both planes.
    void run(bool in_place = false, bool with_ratio = true)
    {
        int* out = in_place ? R.data() : Rout.data();
        func_CRR_correction(R.data(), out, cR.data(), Y.data(), 0, nullptr, w, h, info.get(), nullptr,
                            with_ratio ? ratio.data() : nullptr);
    }
    int at(int x, int y) const { return R[y * w + x]; }
};

TEST(CrrCorrection, UniformCellHandComputed)
{
    CrrFixture f(6, 4);
    f.run();
    const int n = f.w * f.h;
    for (int i = 0; i < n; ++i) {
        ASSERT_EQ(f.R[i], 7373) << i;
        ASSERT_EQ(f.Rout[i], 7373) << i;
        ASSERT_EQ(f.info->rr_gain_p2[i], 7373) << i;
        // q = ((7373 << 10) + 4096) / 8192 = 922; cR = (922 * 999 * 16 + 500) / 1000;
        // Y = (10 * 899 + 16 * 1000 + 6 * 1000 + 16) >> 5.
        ASSERT_EQ(f.ratio[i], 922) << i;
        // The 999 is raw red less 1 with the infrared still in it, because the gain ratio 922 /
        // 1024 = 0.9 already takes it out. The luma uses 899, where it has been subtracted.
        ASSERT_EQ(f.cR[i], 14737u) << i;
        ASSERT_EQ(f.Y[i], 968u) << i;
    }
    EXPECT_EQ(f.flag, 1);
    EXPECT_EQ(f.R[n], 8192);
    EXPECT_EQ(f.Rout[n], -1);
    EXPECT_EQ(f.cR[n], 0xDEADu);
    EXPECT_EQ(f.Y[n], 0xDEADu);
    EXPECT_EQ(f.ratio[n], -1);
}

TEST(CrrCorrection, ZeroGreenStatisticGivesZeroRatio)
{
    // Cell 7 has G1 = 1 (statistic 0): G' = 1, rg = 128000 lies past the RG
    // band, so W = 0 and the gain stays; Gs = 0 gives the ratio 0 and a luma
    // without green: (10 * 999 + 6 * 1000 + 16) >> 5.
    CrrFixture f(5, 4);
    f.info->stat_g1[7] = 1;
    f.run();
    EXPECT_EQ(f.R[7], 8192);
    EXPECT_EQ(f.Rout[7], 8192);
    EXPECT_EQ(f.cR[7], 0u);
    EXPECT_EQ(f.Y[7], 500u);
    // The gain ratio compares gains, not statistics: ((8192 << 10) + 4096) / 8192 = 1024, which is
    // 1.0. The zero green shows in cR and Y instead.
    EXPECT_EQ(f.ratio[7], 1024);
    EXPECT_EQ(f.R[6], 7373);
    EXPECT_EQ(f.cR[6], 14737u);
}

TEST(CrrCorrection, InPlaceEqualsSeparatePlanes)
{
    CrrFixture a(7, 5), b(7, 5);
    for (CrrFixture* f : {&a, &b}) {
        for (int i = 0; i < 35; ++i) {
            // Gains and statistics differ from cell to cell, because uniform planes would hide an
            // in-place run that reads a gain it has already overwritten.
            f->R[i] = 7000 + 97 * i;
            f->info->stat_r1[i] = 600 + 37 * i;
            f->info->stat_g1[i] = 900 + 11 * i;
            f->info->stat_b1[i] = 500 + 23 * i;
        }
        f->info->CNS_CRR_CORR_PROTECT_CTL = 1;
        f->info->CNS_CRR_PROTECT_RATIO = 3900;
    }
    a.run(false);
    b.run(true);
    for (int i = 0; i < 35; ++i) {
        EXPECT_EQ(a.Rout[i], b.R[i]) << i;
        EXPECT_EQ(a.cR[i], b.cR[i]) << i;
        EXPECT_EQ(a.Y[i], b.Y[i]) << i;
        EXPECT_EQ(a.ratio[i], b.ratio[i]) << i;
    }
    EXPECT_EQ(a.flag, b.flag);
}

TEST(CrrCorrection, ReturnsAtOnceUnlessModeAndEnable)
{
    struct Row { const char* name; int mode; int en; };
    // Each row breaks one condition: mode must be 0 or 1, and enable exactly 1, so an enable of 2
    // counts as off.
    const Row rows[] = {{"mode 2", 2, 1}, {"mode -1", -1, 1}, {"enable 2", 0, 2}, {"enable 0", 1, 0}};
    for (const Row& r : rows) {
        CrrFixture f(4, 4);
        f.info->mode = r.mode;
        f.info->CNS_CRR_EN = r.en;
        f.run();
        EXPECT_EQ(f.flag, 7) << r.name;
        EXPECT_EQ(f.R[0], 8192) << r.name;
        EXPECT_EQ(f.Rout[0], -1) << r.name;
        EXPECT_EQ(f.info->rr_gain_p2[0], 0) << r.name;
    }
    CrrFixture m1(4, 4);
    m1.info->mode = 1;
    m1.run();
    EXPECT_EQ(m1.flag, 1) << "mode 1 corrects";
}

TEST(CrrCorrection, NoInfraredGivesNoChange)
{
    CrrFixture f(5, 4);
    f.info->IR_leak_info[0] = 0.0f;
    // An infrared share of 0 lies below this lower limit, which selects the LB weight of 0, so
    // nothing is subtracted from red.
    f.info->CNS_IR_light_pct_LB = 100;
    f.info->CNS_IR_light_wgt_LB = 0;
    f.run();
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(f.R[i], 8192);
        // No change still means a full copy into both output planes. The flag does not tell this
        // apart from a zero white balance, which also reports 0 but leaves Rout at -1.
        ASSERT_EQ(f.Rout[i], 8192);
        ASSERT_EQ(f.info->rr_gain_p2[i], 8192);
    }
    EXPECT_EQ(f.flag, 0);
}

TEST(CrrCorrection, ZeroWhiteBalanceLeavesPlanes)
{
    // A zero in one of the three gains is enough. The call then writes 0 to the flag, unlike the
    // return for a wrong mode, which leaves it at 7.
    for (int c = 0; c < 3; ++c) {
        CrrFixture f(4, 4);
        f.info->debug = 1;
        f.info->awb_gain[c] = 0;
        LogCapture log;
        f.run();
        EXPECT_EQ(f.flag, 0);
        EXPECT_EQ(f.R[5], 8192);
        EXPECT_EQ(f.Rout[5], -1);
        EXPECT_EQ(f.cR[5], 0xDEADu);
        EXPECT_EQ(f.Y[5], 0xDEADu);
        EXPECT_TRUE(log.has("[func_CRR_correction] WB info is incorrect !! \n"));
        EXPECT_TRUE(log.has("[func_CRR_correction] ILC work [Detection map calculation] :   0 \n"));
    }
}

TEST(CrrCorrection, FaceInteriorExcludedBorderNot)
{
    CrrFixture f(6, 6);
    f.info->CNS_CRR_FD_EN = 1;
    f.info->face_num = 1;
    // Interior means strictly between the corners: columns and rows 2 and 3 keep 8192, while the
    // rectangle's edge at 1 and 4 is corrected.
    f.info->face_rect[0] = {1, 1, 4, 4};
    f.run();
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 6; ++x) {
            const bool interior = x > 1 && x < 4 && y > 1 && y < 4;
            EXPECT_EQ(f.at(x, y), interior ? 8192 : 7373) << x << "," << y;
        }
    }
    // Faces beyond face_num and an out-of-range count do not read past the record.
    CrrFixture g(6, 6);
    g.info->CNS_CRR_FD_EN = 1;
    // The count has to be cut to the 15 rectangles of the record. They are all zeros here, and no
    // x satisfies 0 < x < 0, so no cell is excluded.
    g.info->face_num = 1000;
    g.run();
    EXPECT_EQ(g.at(2, 2), 7373) << "all 15 rectangles are empty";
}

TEST(CrrCorrection, ProtectionKeepsRedAtGreen)
{
    // Candidate 7373: 512 * 1000 * 7373 < 8192 * 1001 * 512, so red would
    // fall below green; the neutral gain is 1001 * 8192 / 1000 = 8200.19.
    struct Row { const char* name; int ctl; int ratio; int point; int want; };
    // The ratio counts 4096 as 1.0 and scales the neutral gain: 8200 * 2048 / 4096 = 4100. Control
    // 1 then uses that gain although it is lower than the candidate.
    const Row rows[] = {
        {"ctl 1, ratio 1.0: neutral gain", 1, 4096, 0, 8200},
        {"ctl 1, ratio 0.5", 1, 2048, 0, 4100},
        {"ctl 2, curve point 0: plain maximum", 2, 4096, 0, 8200},
        {"ctl 3: candidate stays", 3, 4096, 1, 7373},
        {"ctl 0: no protection", 0, 4096, 1, 7373},
    };
    for (const Row& r : rows) {
        CrrFixture f(4, 4);
        f.info->CNS_CRR_CORR_PROTECT_CTL = r.ctl;
        f.info->CNS_CRR_PROTECT_RATIO = r.ratio;
        f.info->CNS_CRR_CORR_PROTECT_CURVE_POINT = r.point;
        f.run();
        EXPECT_EQ(f.R[0], r.want) << r.name;
    }
    // A softer curve never falls below either of the two gains.
    CrrFixture s(4, 4);
    s.info->CNS_CRR_CORR_PROTECT_CTL = 2;
    s.info->CNS_CRR_PROTECT_RATIO = 4096;
    s.info->CNS_CRR_CORR_PROTECT_CURVE_POINT = 4;
    s.run();
    // The soft maximum may exceed the larger gain but must stay below the sum of both, 15573, so a
    // range is checked instead of one value.
    EXPECT_GE(s.R[0], 8200);
    EXPECT_LT(s.R[0], 8200 + 7373);
}

TEST(CrrCorrection, DegenerateSettingsNeverDivide)
{
    // Minimum distance 0 with a negative maximum: every cell is far, W = 0.
    CrrFixture f(5, 5);
    f.info->CNS_CRR_CFW_EN = 1;
    f.info->CNS_CRR_CFW_MAX_DIS = -1;
    // Even the centre cell, at distance 0, lies past a maximum of -1, and the ramp behind it would
    // divide by this minimum.
    f.info->CNS_CRR_CFW_MIN_DIS = 0;
    f.run();
    EXPECT_EQ(f.R[12], 8192);
    EXPECT_EQ(f.flag, 0);

    // Coinciding band points: no zero divisors anywhere.
    CrrFixture g(4, 4);
    g.info->CNS_CRR_CORR_SAT_LB = g.info->CNS_CRR_CORR_SAT_UB = 0;
    // These points coincide on the current values: LV is 10, the infrared share is 0.5 * 4096 =
    // 2048, and 40960 is 10 * 4096. A ramp between them would have a span of 0.
    g.info->CNS_CRR_CORR_LV_LB = g.info->CNS_CRR_CORR_LV_UB = 10;
    g.info->CNS_IR_light_pct_LB = g.info->CNS_IR_light_pct_MB = g.info->CNS_IR_light_pct_UB = 2048;
    g.info->CNS_IR_LV_LB = g.info->CNS_IR_LV_UB = 40960;
    g.run();
    EXPECT_EQ(g.R[0], 8192) << "saturation weight 0";
}

TEST(CrrCorrection, GridsBelowTwoCellsAreNotCorrected)
{
    struct Row { int w, h; };
    // The last two rows are large grids, refused in the same way: flag 0, gains unchanged and an
    // error line that appears without the debug switch.
    for (const Row r : {Row{1, 4}, Row{4, 1}, Row{0, 0}, Row{64, 65}, Row{40, 31}}) {
        // The planes need at least one cell, so the 0 x 0 row builds a 1 x 1 fixture and passes
        // its real size to the function.
        CrrFixture f(r.w > 0 ? r.w : 1, r.h > 0 ? r.h : 1);
        LogCapture log;
        func_CRR_correction(f.R.data(), f.Rout.data(), f.cR.data(), f.Y.data(), 0, nullptr, r.w, r.h,
                            f.info.get(), nullptr, nullptr);
        EXPECT_EQ(f.flag, 0) << r.w << "x" << r.h;
        EXPECT_EQ(f.R[0], 8192);
        EXPECT_TRUE(log.contains("[Error]"));
    }
}

TEST(CrrCorrection, DebugLines)
{
    CrrFixture f(4, 4);
    f.info->debug = 1;
    f.info->LV = 15;
    f.info->CNS_CRR_CORR_LV_LB = 10;
    f.info->CNS_CRR_CORR_LV_UB = 20;
    f.info->CNS_CRR_CORR_Y_WGT_UB = 100;
    // The odd distances expose rounding: 100 to 201 gives 150.5 and 40 to 61 gives 50.5, which
    // would print as 151 and 51 if rounded up.
    f.info->CNS_CRR_CORR_Y_WGT_UB2 = 201;
    f.info->CNS_CRR_CORR_Y_WGT_MB = 40;
    f.info->CNS_CRR_CORR_Y_WGT_MB2 = 61;
    f.info->CNS_CRR_CORR_Y_WGT_LB = 3;
    f.info->CNS_CRR_CORR_Y_WGT_BB = 2;
    LogCapture log;
    f.run();
    EXPECT_TRUE(log.has("[func_CRR_correction] IR percentage =  2048 (Base 4096) \n"));
    EXPECT_TRUE(log.has("[func_CRR_correction] cur_IR_light_wgt =  4096 \n"));
    EXPECT_TRUE(log.has("[func_CRR_correction] ILC work [IR map calculation] = 1\n"));
    EXPECT_TRUE(log.has("[func_CRR_correction] central IN_R  = 1000\n"));
    EXPECT_TRUE(log.has("[func_CRR_correction] central OUT_R = 900\n"));
    // LV halfway between the band ends: UB and MB halfway, truncated.
    EXPECT_TRUE(log.has("[func_CRR_correction]     (final y_wgt pct         =   150,    50,     3,     2 )\n"));
    EXPECT_TRUE(log.has("[func_CRR_correction] weighting map  > 0 : 100 % \n"));
    EXPECT_TRUE(log.has("[func_CRR_correction] protection map > 0 :   0 % \n"));
    EXPECT_TRUE(log.has("[func_CRR_correction] ILC work [Detection map calculation] :   1 \n"));
}

TEST(CrrParsing, CopiesSettingsAndLimitsFaces)
{
    auto para = std::make_unique<CNS_UTIL_PARA>();
    *para = CNS_UTIL_PARA{};
    para->debug = 1;
    para->ALGO_MODE = 1;
    para->ae_LV = 77;
    para->awb_gain[2] = 600;
    para->face_num = 99;
    // The last of the 15 rectangles is filled, so a copy that stops early is noticed.
    para->face_rect[14] = {1, 2, 3, 4};
    para->CNS_CRR_EN = 1;
    para->CNS_CRR_PROTECT_RATIO = 4000;
    para->CNS_IR_misc[0] = 5;
    para->CNS_IR_LV_wgt_LB = 6;
    para->crr_blk49[0] = 8;
    para->TsfPara_FW_IR_CONTROL1[3] = 9;
    para->TsfPara_FW_IR_TBL[357] = 10;
    para->IR_leak_info[0] = 0.25f;
    para->IR_leak_info[19] = 2.5f;
    // This value must not arrive: the record's field of the same name keeps its -4.
    para->ilc_reserved = 11;

    auto info = std::make_unique<CRR_input_info>();
    *info = CRR_input_info{};
    info->stat_remap = 3;
    info->ilc_reserved = -4;
    LogCapture log;
    func_CRR_regs_parsing(info.get(), *para);
    EXPECT_EQ(info->debug, 1);
    EXPECT_EQ(info->mode, 1);
    EXPECT_EQ(info->LV, 77);
    EXPECT_EQ(info->awb_gain[2], 600);
    EXPECT_EQ(info->face_num, 15);
    EXPECT_EQ(info->face_rect[14].y1, 4);
    EXPECT_EQ(info->CNS_CRR_EN, 1);
    EXPECT_EQ(info->CNS_CRR_PROTECT_RATIO, 4000);
    EXPECT_EQ(info->CNS_IR_misc[0], 5);
    EXPECT_EQ(info->CNS_IR_LV_wgt_LB, 6);
    EXPECT_EQ(info->crr_blk49[0], 8);
    EXPECT_EQ(info->TsfPara_FW_IR_CONTROL1[3], 9);
    EXPECT_EQ(info->TsfPara_FW_IR_TBL[357], 10);
    EXPECT_EQ(info->IR_leak_info[19], 2.5f);
    EXPECT_EQ(info->stat_remap, 3) << "fields outside the settings are kept";
    EXPECT_EQ(info->ilc_reserved, -4);
    EXPECT_TRUE(log.has("[cns_core_unpacked_wo_1x_limit] TsfPara_FW_IR_CONTROL1[3]=9\n"));
    EXPECT_TRUE(log.has("[cns_core_unpacked_wo_1x_limit] TsfPara_FW_IR_TBL[0]=0\n"));
    EXPECT_TRUE(log.has("[cns_core_unpacked_wo_1x_limit] IR_leak_info[0]=0.250000\n"));

    para->face_num = -2;
    func_CRR_regs_parsing(info.get(), *para);
    EXPECT_EQ(info->face_num, 0);
}

TEST(CrrDetection, MarksReddishCellsOutsideFaces)
{
    auto info = std::make_unique<CRR_input_info>();
    *info = CRR_input_info{};
    info->awb_gain[0] = info->awb_gain[1] = info->awb_gain[2] = 512;
    info->CNS_CRR_ROG_TH = 128;
    info->CNS_CRR_FD_EN = 1;
    info->face_num = 1;
    // Detection treats the rectangle's edge as part of the face, as the row for cell (4, 1) shows,
    // while the correction excludes the interior alone.
    info->face_rect[0] = {4, 0, 5, 1};
    // R = G = 100 gives r = ((51456 >> 9) << 7) / (51456 >> 9) = 128.
    struct Row { const char* name; int R, G, x, y, th, want; };
    // A cell is marked once r reaches the threshold. Green 0 gives a divisor of 256 >> 9 = 0, so r
    // is set to 0 without dividing, and a threshold of 0 still marks it.
    const Row rows[] = {
        {"at the threshold", 100, 100, 0, 3, 128, 1},
        {"below the threshold", 100, 100, 0, 3, 129, 0},
        {"green gain below 512: r = 0", 100, 0, 0, 3, 0, 1},
        {"green gain below 512, threshold 1", 100, 0, 0, 3, 1, 0},
        {"on the face border", 100, 100, 4, 1, 128, 0},
        {"outside the grid", 100, 100, 8, 0, 0, 0},
    };
    for (const Row& r : rows) {
        std::vector<int> map(8 * 4 + 1, 0);
        info->CNS_CRR_ROG_TH = r.th;
        func_CRR_detection(nullptr, map.data(), nullptr, r.R, r.G, 0, r.x, r.y, 8, 4, info.get(), nullptr, 0);
        const int idx = r.x < 8 ? r.x + 8 * r.y : 0;
        EXPECT_EQ(map[idx], r.want) << r.name;
        EXPECT_EQ(map[32], 0) << r.name;
    }
    // Far from the centre: a minimum distance of 0 never divides.
    info->CNS_CRR_FD_EN = 0;
    info->CNS_CRR_CFW_EN = 1;
    info->CNS_CRR_CFW_MAX_DIS = -1;
    info->CNS_CRR_CFW_MIN_DIS = 0;
    info->CNS_CRR_ROG_TH = 0;
    std::vector<int> map(32, 0);
    func_CRR_detection(nullptr, map.data(), nullptr, 100, 100, 0, 4, 2, 8, 4, info.get(), nullptr, 0);
    EXPECT_EQ(map[4 + 8 * 2], 0);
    // The centre cell's distance of 0 is now within the maximum, so the ramp and its divisor of 0
    // are not needed.
    info->CNS_CRR_CFW_MAX_DIS = 0;
    func_CRR_detection(nullptr, map.data(), nullptr, 100, 100, 0, 4, 2, 8, 4, info.get(), nullptr, 0);
    EXPECT_EQ(map[4 + 8 * 2], 1) << "centre cell within the maximum distance";

    // Cell (0, 0) lies 4 from the centre: past the maximum, the ramp
    // (min - d) * 256 / min decides, and nothing is marked past the minimum.
    struct Ramp { int max_dis, min_dis, want; };
    // In row order: 4 does not exceed the maximum, so the smaller minimum plays no part; (5 - 4) *
    // 256 / 5 = 51 is above 0 and marks; the ramp is exactly 0; the cell is past the minimum.
    const Ramp ramps[] = {{4, 3, 1}, {2, 5, 1}, {2, 4, 0}, {2, 3, 0}};
    for (const Ramp& r : ramps) {
        info->CNS_CRR_CFW_MAX_DIS = r.max_dis;
        info->CNS_CRR_CFW_MIN_DIS = r.min_dis;
        std::vector<int> m(32, 0);
        func_CRR_detection(nullptr, m.data(), nullptr, 100, 100, 0, 0, 0, 8, 4, info.get(), nullptr, 0);
        EXPECT_EQ(m[0], r.want) << "max " << r.max_dis << ", min " << r.min_dis;
    }
}

}  // namespace
