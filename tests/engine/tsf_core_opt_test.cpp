// The TSF_CORE_OPT step and its preview second fit, run against scripted
// stages (opt_stage_fakes.cpp): which stage runs, in which order, with which
// inputs, and what the step makes of their results.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/TsfCore.h"
#include "opt_stage_fakes.h"
#include "support/log_capture.h"

namespace {

constexpr int N = TSF_TSFSO_N;
// Marks words the step is expected to leave alone.
constexpr uint32_t kUntouched = 0xDEADBEEFu;

// Builds a gain plane whose values alternate along the flat index. Blending and scaling then have
// just two results to work out by hand.
std::vector<int32_t> plane(int32_t even, int32_t odd)
{
    std::vector<int32_t> p(N);
    for (int i = 0; i < N; ++i) p[i] = (i % 2 == 0) ? even : odd;
    return p;
}

// Prepares a core that stands right before the OPT step, with its input and output buffers owned
// by the fixture. TearDown destroys the core before those vectors go away, so the core never
// outlives the memory it points to.
class OptStep : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The scripts and the record of calls are shared by all tests, so they are cleared before
        // anything is set up.
        opt_fakes_reset();
        c = TsfCore::getInstance();
        // The statistics grid and the gain grid get the same size, 40 by 30, which lets the planes
        // be compared cell by cell.
        c->tsfso_width_ = c->tsf_width_ = TSF_TSFSO_W;
        c->tsfso_height_ = c->tsf_height_ = TSF_TSFSO_H;
        c->tsfso_num_ = N;
        c->p_gain_cr_ = cr.data();
        c->p_gain_cb_ = cb.data();
        c->blk_sampled_ = {r.data(), g.data(), b.data()};
        c->TuningPara_.OR_DS = or_ds.data();
        c->EnvInfo_.ModeAlgo = TSF_HYBRID;
        c->EnvInfo_.Bitdepth = 10;
        c->ProcInfo_.TSFSO = stats.data();
        c->ProcInfo_.curMode = 0;
        c->ProcessState_ = TSF_CORE_PROCESS_STATE_TSF_CORE_OPT;
        for (uint32_t& w : c->ExifData_.word) w = kUntouched;
        for (int i = 0; i < N; ++i) {
            // The values vary from cell to cell, so a shifted or partly copied plane does not pass
            // for the right one.
            first_cr[i] = 1000 + i % 37;
            first_cb[i] = 900 + i % 11;
        }
        // The gain lists hold one plane for each gain output in turn; a test with a second fit
        // supplies two.
        opt_fakes().gain_cr = {first_cr};
        opt_fakes().gain_cb = {first_cb};
    }
    void TearDown() override
    {
        // With word 2 still set, the destructor would print its log line.
        c->TSF_CORE_DBG_SWITCH[2] = 0;
        c->destroyInstance(c);
    }

    // Calls the step directly with the stage records of the test, bypassing TsfCoreProcess. The
    // default type 3 stands for no colour sensor, and a return value of 0 is checked every time.
    void step(int cs_type = 3)
    {
        stage.cs_type = cs_type;
        EXPECT_EQ(c->tsf_step_core_opt(stage), 0);
    }

    TsfCore* c = nullptr;
    // The planes start at 7, so a test can see whether the gain output has written them.
    std::vector<int32_t> cr = std::vector<int32_t>(N, 7), cb = std::vector<int32_t>(N, 7);
    std::vector<uint32_t> r = std::vector<uint32_t>(N, 100), g = std::vector<uint32_t>(N, 200),
                          b = std::vector<uint32_t>(N, 300);
    std::vector<uint32_t> stats = std::vector<uint32_t>(3 * N, 1);
    std::vector<int32_t> or_ds = std::vector<int32_t>(1200, 0);
    std::vector<int32_t> first_cr = std::vector<int32_t>(N), first_cb = std::vector<int32_t>(N);
    TSF_CORE_STAGE_RECORDS stage{};
};

TEST_F(OptStep, PreviewRunsEveryStageInOrderWithItsInputs)
{
    c->TSF_CORE_DBG_SWITCH[2] = 1;
    c->TuningPara_.TS_TS = 1;
    c->EnvInfo_.ParaExtend[0] = 1;
    // Word k holds 1000 + k, so each copied register shows which word it came from.
    for (int k = 100; k < 256; ++k) c->EnvInfo_.ParaExtend[k] = 1000 + k;
    c->ProcInfo_.OacsPara[99] = 3;
    c->ProcInfo_.LV = 91;
    c->ProcInfo_.awb_gain[0] = 1100;
    c->ProcInfo_.awb_gain[1] = 512;
    c->ProcInfo_.awb_gain[2] = 800;
    c->ProcInfo_.face_num = 2;
    for (int f = 0; f < TSF_FACE_MAX; ++f) c->ProcInfo_.face[f] = {f, f + 1, f + 2, f + 3};
    c->total_num_frames_ = 6;
    stage.dark_ir_leak.lv_lb = 17;
    stage.dark_ir_leak.ir_ratio_base = 3.0f;
    stage.cs.IR = 0.25f;
    stage.ae_awb.LV = 91;
    LogCapture log;
    step(2);

    OptFakes& f = opt_fakes();
    // Every stage counted here is a fake: the library's own bodies were interposed.
    EXPECT_EQ(f.order(), "dark fit gain_out cns sicr smooth");
    EXPECT_EQ(c->ProcessState_, TSF_CORE_PROCESS_STATE_READY);

    // Dark IR-leak weighting: the call's records, the G plane, the statistics grid, the sensor type.
    EXPECT_EQ(f.dark_lv_lb, 17);
    EXPECT_EQ(f.dark_ir_base, 3.0f);
    EXPECT_EQ(f.dark_cs_ir, 0.25f);
    EXPECT_EQ(f.dark_ae_lv, 91);
    // The pointers are compared, not the contents: the stage has to work on the plane of the core
    // itself, not on a copy.
    EXPECT_EQ(f.dark_y, reinterpret_cast<int*>(g.data()));
    EXPECT_EQ(f.dark_w, 40);
    EXPECT_EQ(f.dark_h, 30);
    EXPECT_EQ(f.dark_mode, 2);

    // The fit runs over the statistics planes from the grid origin into the core's results.
    EXPECT_EQ(f.fit_rgb[0], reinterpret_cast<int*>(r.data()));
    EXPECT_EQ(f.fit_rgb[1], reinterpret_cast<int*>(g.data()));
    EXPECT_EQ(f.fit_rgb[2], reinterpret_cast<int*>(b.data()));
    EXPECT_EQ(f.fit_w, 40);
    EXPECT_EQ(f.fit_h, 30);
    EXPECT_EQ(f.fit_x0, 0);
    EXPECT_EQ(f.fit_y0, 0);
    EXPECT_EQ(f.fit_coef, c->coef);

    // Preview CNS pass: the frame's statistics and the preview CRR record.
    EXPECT_EQ(f.cns_stats, stats.data());
    EXPECT_EQ(f.cns_w, 40);
    EXPECT_EQ(f.cns_h, 30);
    EXPECT_EQ(f.cns_frames, 6);
    const CRR_PV_input_info& rec = *f.cns_rec;
    EXPECT_EQ(rec.traw_bit_depth, 10);
    EXPECT_EQ(rec.ae_LV, 91);
    EXPECT_EQ(rec.awb_gain[0], 1100);
    EXPECT_EQ(rec.awb_gain[1], 512);
    EXPECT_EQ(rec.awb_gain[2], 800);
    EXPECT_EQ(rec.face_num, 2);
    for (int k = 0; k < TSF_FACE_MAX; ++k) {  // all 15 copied
        EXPECT_EQ(rec.face_rect[k][0], k);
        EXPECT_EQ(rec.face_rect[k][3], k + 3);
    }
    // Register k takes the extended word listed here, for example register 0 takes word 112 and so
    // holds 1112. The -1 marks the last register, which stays 0.
    const int crr_words[32] = {112, 113, 114, 115, 116, 117, 127, 128, 129, 144, 145, 146, 147, 148, 149, 150,
                               151, 152, 153, 154, 155, 156, 160, 161, 162, 163, 164, 165, 166, 167, 168, -1};
    for (int k = 0; k < 32; ++k) EXPECT_EQ(rec.crr_reg[k], crr_words[k] < 0 ? 0 : 1000 + crr_words[k]) << k;
    EXPECT_EQ(rec.curMode, 0);
    EXPECT_EQ(rec.debug, 0);
    // The record has room for 4096 cells but the grid fills only 1200; the remainder must be zero.
    for (int i = 0; i < N; ++i) ASSERT_EQ(rec.prior_tbl[i], first_cr[i]) << i;
    for (int i = N; i < 4096; ++i) ASSERT_EQ(rec.prior_tbl[i], 0) << i;
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(rec.stat_r[i] | rec.stat_g[i] | rec.stat_b[i], 0) << i;
    EXPECT_EQ(rec.p_gain_b, nullptr);
    EXPECT_EQ(rec.p_gain_g, nullptr);
    EXPECT_EQ(std::memcmp(c->crr_prior_tbl_, first_cr.data(), sizeof c->crr_prior_tbl_), 0);

    // SICR refines the core's planes with the OACS block's iteration count.
    EXPECT_EQ(f.sicr_planes[0], cr.data());
    EXPECT_EQ(f.sicr_planes[1], cb.data());
    EXPECT_EQ(f.sicr_w, 40);
    EXPECT_EQ(f.sicr_h, 30);
    EXPECT_EQ(f.sicr_nq, 8);
    EXPECT_EQ(f.sicr_iter, 3);
    EXPECT_EQ(f.sicr_pi, &c->ProcInfo_);
    EXPECT_EQ(f.smooth_cr_in, first_cr);

    EXPECT_TRUE(log.has("[TsfCoreProcess] ProcessState_ = TSF_CORE_PROCESS_STATE_TSF_CORE_OPT\n"));
    EXPECT_TRUE(log.has("[TsfCoreProcess][ModeAlgo:1] (TSF_EXISTING=0 TSF_HYBRID=1 TSF_OACS=2)\n"));
    EXPECT_TRUE(log.has("[PV CNS] [0] awb_gain = (1100, 512,800)\n"));
    // The log stops at face_num, unlike the record, which takes all the rectangles. With two
    // faces, the line for index 1 is printed and the one for index 2 is not.
    EXPECT_TRUE(log.has("[PV CNS] [0] face_num = (1, 2, 3, 4)\n"));
    EXPECT_FALSE(log.has("[PV CNS] [0] face_num = (2, 3, 4, 5)\n"));
    EXPECT_TRUE(log.has("[PV CNS] [0] CNS_CRR_CORRECTION_MODE = 1129\n"));
    EXPECT_TRUE(log.has("[TsfCoreProcess][Mode:0] SICR\n"));
    EXPECT_TRUE(log.has("[TsfCoreProcess]crop_tsf_gain(40, 30, 40, 30, 0, 0)\n"));
    EXPECT_FALSE(log.contains("P1 CNS enable"));  // switch word [8] is off
}

TEST_F(OptStep, StateMachineRunsTheStepWithTheCallsRecords)
{
    // This test goes through TsfCoreProcess, which builds the stage records from the environment
    // and the frame record. That is why the inputs are set there and not in stage.
    c->EnvInfo_.ModeAlgo = TSF_OACS;  // every call selects the hybrid road
    c->EnvInfo_.lv_lb = 23;
    c->ProcInfo_.CsPara[68] = 7;      // counts as no colour sensor
    c->ProcInfo_.CsPara[69] = 4;
    c->ProcInfo_.CSENSOR_Value[14] = 0.5f;
    c->ProcInfo_.LV = 77;
    EXPECT_EQ(c->TsfCoreProcess(), 0);
    OptFakes& f = opt_fakes();
    EXPECT_EQ(f.order(), "dark fit gain_out");
    EXPECT_EQ(f.dark_lv_lb, 23);
    EXPECT_EQ(f.dark_ir_base, 4.0f);
    EXPECT_EQ(f.dark_cs_ir, 0.5f);
    EXPECT_EQ(f.dark_ae_lv, 77);
    EXPECT_EQ(f.dark_mode, 3);
    // Word 2 holds the algorithm mode in use. It reads 1, hybrid, although OACS was set before the
    // call.
    EXPECT_EQ(c->IR_leak_info[2], 1.0f);
    EXPECT_EQ(c->ProcessState_, TSF_CORE_PROCESS_STATE_READY);

    // READY: a further call runs nothing.
    EXPECT_EQ(c->TsfCoreProcess(), 0);
    EXPECT_EQ(f.order(), "dark fit gain_out");
}

// Which stages run for the frame mode and the switches of the step.
struct SwitchRow {
    const char* name;
    int cur_mode;
    int second_fit;  // OR_DS[1033]
    int cns_en;      // extended word 0
    int sicr_iter;   // OACS word 99
    int ts_ts;
    const char* order;
};
// Modes 0 and 2 can run the second fit, while capture mode 1 skips both it and the CNS pass
// whatever the switches say. The second fit and the smoothing need a switch of exactly 1, so a
// value of 2 leaves them off. SICR runs in either mode when its iteration count is not 0.
constexpr SwitchRow kSwitches[] = {
    {"capture: no second fit, no CNS", 1, 1, 1, 0, 1, "dark fit gain_out smooth"},
    {"preview second fit", 0, 1, 1, 0, 1,
     "dark fit gain_out reset fit gain_out bc_info bc_judge cns smooth"},
    {"mode switch runs the second fit", 2, 1, 0, 0, 0, "dark fit gain_out reset fit gain_out bc_info bc_judge"},
    {"second fit needs exactly 1", 0, 2, 0, 0, 0, "dark fit gain_out"},
    {"CNS off", 0, 0, 0, 0, 1, "dark fit gain_out smooth"},
    {"SICR three passes", 1, 0, 0, 3, 0, "dark fit gain_out sicr"},
    {"smoothing needs exactly 1", 0, 0, 1, 1, 2, "dark fit gain_out cns sicr"},
};

TEST_F(OptStep, StagesFollowModeAndSwitches)
{
    for (const SwitchRow& row : kSwitches) {
        SCOPED_TRACE(row.name);
        // The reset also drops the scripted planes, so they are supplied again for each row.
        opt_fakes_reset();
        opt_fakes().gain_cr = {first_cr};
        opt_fakes().gain_cb = {first_cb};
        // The previous row ended in READY. Setting the state back makes the later check prove that
        // this row reached READY itself.
        c->ProcessState_ = TSF_CORE_PROCESS_STATE_TSF_CORE_OPT;
        c->ProcInfo_.curMode = row.cur_mode;
        or_ds[1033] = row.second_fit;
        c->EnvInfo_.ParaExtend[0] = row.cns_en;
        c->ProcInfo_.OacsPara[99] = row.sicr_iter;
        c->TuningPara_.TS_TS = row.ts_ts;
        step();
        EXPECT_EQ(opt_fakes().order(), row.order);
        EXPECT_EQ(c->ProcessState_, TSF_CORE_PROCESS_STATE_READY);
        if (row.sicr_iter != 0) {
            EXPECT_EQ(opt_fakes().sicr_iter, row.sicr_iter);
        }
        if (std::string(row.order).find("reset") == std::string::npos) {  // no second fit: the prior is CR
            EXPECT_EQ(std::memcmp(c->crr_prior_tbl_, first_cr.data(), sizeof c->crr_prior_tbl_), 0);
        }
    }
}

// On a statistics grid of fewer than 1200 cells the frame's prior table
// ends in zeros, whichever stages fill its head: the record of an earlier
// frame does not show through.
TEST_F(OptStep, PriorTableOfASmallGridEndsInZeros)
{
    constexpr int kCells = 20 * 15;
    const struct {
        const char* name;
        int second_fit;
        int cns_en;
    } rows[] = {{"no second fit, no CNS", 0, 0}, {"CNS", 0, 1}, {"second fit", 1, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        opt_fakes_reset();
        opt_fakes().gain_cr = {first_cr};
        opt_fakes().gain_cb = {first_cb};
        c->tsfso_width_ = c->tsf_width_ = 20;
        c->tsfso_height_ = c->tsf_height_ = 15;
        c->tsfso_num_ = kCells;
        // Two different leftovers are planted, one in the table of the core and one in the CNS
        // record, to imitate a larger earlier frame. Cells 300 to 1199 must be 0 afterwards, and
        // the first 300 must come from the present frame.
        std::fill(std::begin(c->crr_prior_tbl_), std::end(c->crr_prior_tbl_), static_cast<int32_t>(kUntouched));
        std::fill(std::begin(c->crr_pv_info_.prior_tbl), std::end(c->crr_pv_info_.prior_tbl), 0x5A5A);
        c->ProcessState_ = TSF_CORE_PROCESS_STATE_TSF_CORE_OPT;
        or_ds[1033] = row.second_fit;
        c->EnvInfo_.ParaExtend[0] = row.cns_en;
        step();
        for (int i = kCells; i < N; ++i) ASSERT_EQ(c->crr_prior_tbl_[i], 0) << i;
        if (row.second_fit == 0) {
            for (int i = 0; i < kCells; ++i) ASSERT_EQ(c->crr_prior_tbl_[i], first_cr[i]) << i;
        } else {
            for (int i = 0; i < kCells; ++i) ASSERT_NE(c->crr_prior_tbl_[i], 0x5A5A) << i;
        }
    }
}

TEST_F(OptStep, SicrSkipsPlanesTheCnsPassResized)
{
    c->EnvInfo_.ParaExtend[0] = 1;
    c->ProcInfo_.OacsPara[99] = 2;
    // The scripted CNS pass leaves planes of 17 by 17. SICR pairs gain cells with statistics cells
    // of the 40 by 30 grid, so it has to be skipped, and the log states both sizes.
    opt_fakes().cns_grid = {17, 17};
    LogCapture log;
    step();
    EXPECT_EQ(opt_fakes().order(), "dark fit gain_out cns");
    EXPECT_TRUE(log.has("[TsfCoreProcess][Mode:0] SICR skipped: gain planes 17x17, statistics 40x30\n"));
}

TEST_F(OptStep, EveryStepStartsThePlanesOnTheTsfGrid)
{
    c->gain_plane_grid_ = {17, 17};  // left by the previous frame's CNS pass
    step();
    EXPECT_EQ(c->gain_plane_grid_.width, TSF_TSFSO_W);
    EXPECT_EQ(c->gain_plane_grid_.height, TSF_TSFSO_H);
}

TEST_F(OptStep, PreviewWithPrior2PrioursEntersTheFirstFitWithOrdinaryPriors)
{
    or_ds[1090] = 5;
    c->ProcInfo_.en_prior2 = 1;
    // The fake notes en_prior2 at the moment each fit starts. In preview the step has set it to 0
    // by then, and the frame record keeps that 0 afterwards.
    step();
    EXPECT_EQ(opt_fakes().fit_en_prior2, std::vector<int32_t>{0});
    EXPECT_EQ(c->ProcInfo_.en_prior2, 0);

    // A capture frame keeps the frame's en_prior2.
    opt_fakes_reset();
    c->ProcessState_ = TSF_CORE_PROCESS_STATE_TSF_CORE_OPT;
    c->ProcInfo_.curMode = 1;
    // The preview step cleared the flag, so it has to be set again before the capture frame can
    // show that it is kept.
    c->ProcInfo_.en_prior2 = 1;
    step();
    EXPECT_EQ(opt_fakes().fit_en_prior2, std::vector<int32_t>{1});
}

TEST_F(OptStep, UnfinishedFitEndsTheStepAndTheNextCallRepeatsIt)
{
    c->EnvInfo_.ParaExtend[0] = 1;
    c->ProcInfo_.OacsPara[99] = 2;
    c->TuningPara_.TS_TS = 1;
    c->EnvInfo_.DebugFlag = 1;
    c->IR_leak_info[0] = -5.0f;
    c->IR_leak_info[3] = -5.0f;
    // The first fit call reports that it is not done and the second one finishes. An unfinished
    // fit must leave the state, the planes and the debug ring as they are, so that the same step
    // can simply be called again.
    opt_fakes().fit_results = {false, true};
    step(0);
    EXPECT_EQ(opt_fakes().order(), "dark fit");
    EXPECT_EQ(c->ProcessState_, TSF_CORE_PROCESS_STATE_TSF_CORE_OPT);
    EXPECT_EQ(c->debug_ring_idx_, 0u);
    EXPECT_EQ(c->IR_leak_info[0], -5.0f);  // nothing after the fit ran
    EXPECT_EQ(c->IR_leak_info[3], -5.0f);
    EXPECT_EQ(cr, std::vector<int32_t>(N, 7));
    EXPECT_EQ(c->crr_prior_tbl_[0], 0);

    step(0);
    // The fakes add up the calls of both steps. The repeated step starts from the dark stage
    // again, not from the fit.
    EXPECT_EQ(opt_fakes().order(), "dark fit dark fit gain_out cns sicr smooth");
    EXPECT_EQ(c->ProcessState_, TSF_CORE_PROCESS_STATE_READY);
    EXPECT_EQ(c->debug_ring_idx_, 1u);
}

// The OACS state words the step writes after the fit.
struct StateRow {
    const char* name;
    int algo;
    int cs_type;
    float f[8];         // colour-sensor readings f1..f8
    float ir;           // colour-sensor value 14
    int32_t base;       // ir_ratio_base
    int32_t lambda;     // wgt_lambda left by the dark IR-leak stage
    int32_t bnd;        // box-constraint flag left by the gain output
    float want[4];      // cs_f8, cr_bnd_work_flag, ALGO mode, lambda_work_flag
};
// For sensor type 0, word 0 is f8 over the sum of all eight readings: 9 / (28 + 9) = 9 / 37, or 0
// when the sum is not positive. Types 1 and 2 divide the IR value by the base, with 0.1 in place
// of a base of 0 or less: 0.05 / 0.1 = 0.5. In hybrid mode word 3 is 1 once lambda is below 4096,
// so 4095 sets it and 4096 does not.
constexpr StateRow kState[] = {
    {"13ch share", 1, 0, {1, 2, 3, 4, 5, 6, 7, 9}, 0, 0, 4096, 0, {9.0f / 37.0f, 0, 1, 0}},
    {"13ch zero sum", 1, 0, {}, 0, 0, 3000, 2, {0, 2, 1, 1}},
    {"13ch negative sum", 1, 0, {-1, 0, 0, 0, 0, 0, 0, 0.5f}, 0, 0, 4096, 2, {0, 2, 1, 0}},
    {"5ch ratio base", 1, 1, {}, 2.0f, 4, 4095, 0, {0.5f, 0, 1, 1}},
    {"IR ratio base 0 uses 0.1", 1, 2, {}, 0.05f, 0, 4096, 0, {0.5f, 0, 1, 0}},
    {"IR ratio negative base uses 0.1", 1, 2, {}, 0.5f, -3, 4096, 0, {5.0f, 0, 1, 0}},
    {"no colour sensor", 1, 3, {1, 1, 1, 1, 1, 1, 1, 1}, 5, 1, 4096, 0, {0, 0, 1, 0}},
    {"type above 3 counts as none", 1, 7, {1, 1, 1, 1, 1, 1, 1, 1}, 5, 1, 4096, 0, {0, 0, 1, 0}},
    {"existing mode: lambda flag 0", 0, 3, {}, 0, 0, 3000, 2, {0, 2, 0, 0}},
    {"other mode leaves both flags", 5, 3, {}, 0, 0, 3000, 2, {0, -7, 5, -7}},
};

TEST_F(OptStep, OacsStateWords)
{
    for (const StateRow& row : kState) {
        SCOPED_TRACE(row.name);
        opt_fakes_reset();
        c->ProcessState_ = TSF_CORE_PROCESS_STATE_TSF_CORE_OPT;
        c->EnvInfo_.ModeAlgo = row.algo;
        // The eight readings lie in colour-sensor values 3 to 10.
        for (int k = 0; k < 8; ++k) c->ProcInfo_.CSENSOR_Value[3 + k] = row.f[k];
        c->ProcInfo_.CSENSOR_Value[14] = row.ir;
        c->ProcInfo_.CsPara[69] = row.base;
        opt_fakes().lambda_out = row.lambda;
        opt_fakes().bnd_flag = row.bnd;
        // -7 is not a result of any row, so a word that still holds it was not written. Mode 5
        // relies on this for its two flags, and word 4 must keep it in every row.
        for (float& v : c->IR_leak_info) v = -7.0f;
        step(row.cs_type);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(c->IR_leak_info[k], row.want[k]) << k;
        EXPECT_EQ(c->IR_leak_info[4], -7.0f);
    }
}

TEST_F(OptStep, OacsModeRunsTheOacsEstimatorsInsteadOfTheFit)
{
    c->EnvInfo_.ModeAlgo = TSF_OACS;
    c->EnvInfo_.ParaExtend[0] = 1;  // no preview CNS pass in this mode
    or_ds[1033] = 1;                // nor a second fit
    c->ProcInfo_.IrPara[0] = 2;
    c->ProcInfo_.OacsPara[0] = 1;
    c->ProcInfo_.OacsPara[99] = 1;
    c->IR_leak_info[0] = -1.0f;
    // A ramp makes the source of the prior table visible: with no fit in this mode, the table has
    // to copy the CR plane, whose last cell is 3 * 1199 = 3597.
    for (int i = 0; i < N; ++i) cr[i] = 3 * i;
    step(0);
    EXPECT_EQ(opt_fakes().order(), "dark oacs ir_leak sicr firf");
    EXPECT_EQ(opt_fakes().oacs_planes[0], cr.data());
    EXPECT_EQ(opt_fakes().firf_planes[1], cb.data());
    EXPECT_EQ(c->IR_leak_info[2], 2.0f);
    EXPECT_EQ(c->IR_leak_info[0], -1.0f);  // no cs_f8 in this mode
    EXPECT_EQ(c->crr_prior_tbl_[N - 1], 3 * (N - 1));
    EXPECT_EQ(c->ProcessState_, TSF_CORE_PROCESS_STATE_READY);

    // Without IR mode 2 and FW_OACS_EN bit 0 neither the IR-leak estimator nor FIRF runs.
    opt_fakes_reset();
    c->ProcessState_ = TSF_CORE_PROCESS_STATE_TSF_CORE_OPT;
    c->ProcInfo_.IrPara[0] = 1;
    // The value 2 has bit 0 clear, so a test for merely nonzero would wrongly start FIRF here.
    c->ProcInfo_.OacsPara[0] = 2;
    c->ProcInfo_.OacsPara[99] = 0;
    step(0);
    EXPECT_EQ(opt_fakes().order(), "dark oacs");
}

TEST_F(OptStep, DebugRingAdvancesOnReadyAndWrapsAtTwenty)
{
    c->EnvInfo_.DebugFlag = 1;
    // The index counts from 0 to 19. Frame 20 brings it back to 0 and sets the full mark, and
    // frame 21 moves it to 1 while the mark stays set.
    for (int frame = 1; frame <= 21; ++frame) {
        c->ProcessState_ = TSF_CORE_PROCESS_STATE_TSF_CORE_OPT;
        step();
        if (frame == 19) {
            EXPECT_EQ(c->debug_ring_idx_, 19u);
            EXPECT_EQ(c->debug_ring_full_, 0u);
        }
        if (frame == 20) {
            EXPECT_EQ(c->debug_ring_idx_, 0u);
            EXPECT_EQ(c->debug_ring_full_, 1u);
        }
    }
    EXPECT_EQ(c->debug_ring_idx_, 1u);
    EXPECT_EQ(c->debug_ring_full_, 1u);

    // With the debug flag off, a finished frame must not move the ring.
    c->EnvInfo_.DebugFlag = 0;
    c->ProcessState_ = TSF_CORE_PROCESS_STATE_TSF_CORE_OPT;
    step();
    EXPECT_EQ(c->debug_ring_idx_, 1u);
}

// --- preview second fit ------------------------------------------------------

class SecondFit : public OptStep {
protected:
    void SetUp() override
    {
        // The base set-up creates the core and resets the fakes, so it has to run before the
        // switches and planes below are set.
        OptStep::SetUp();
        // Word 1033 turns the second fit on, 1035 lets the gain planes follow the judgement, and
        // 1050 is the weight of the second fit in the first blend, in percent.
        or_ds[1033] = 1;
        or_ds[1035] = 1;
        or_ds[1050] = 60;
        c->ProcInfo_.orientation = 3;
        c->ProcInfo_.awb_gain[0] = 1000;
        c->ProcInfo_.awb_gain[1] = 512;
        c->ProcInfo_.awb_gain[2] = 700;
        c->EnvInfo_.ParaExtend[0] = 1;
        // First fit: CR 1024, CB 1000. Second fit: CR alternating 512/1536
        // (the same mean), CB alternating 3000/3001 (mean 3000).
        p1_cr = plane(1024, 1024);
        p1_cb = plane(1000, 1000);
        OptFakes& f = opt_fakes();
        f.gain_cr = {p1_cr, plane(512, 1536)};
        f.gain_cb = {p1_cb, plane(3000, 3001)};
        f.judge_weight = 30;
        // The upper and lower halves differ, 5 and 7, so the test can tell in which order the two
        // 32-bit parts reach the EXIF words.
        f.judge_entropy[0] = 0x0000000500000007LL;
        f.judge_entropy[1] = -2;
    }
    std::vector<int32_t> p1_cr, p1_cb;
};

TEST_F(SecondFit, AlignsBlendsJudgesAndBlendsAgain)
{
    c->TSF_CORE_DBG_SWITCH[2] = 1;
    c->ProcInfo_.curMode = 2;
    LogCapture log;
    step();
    OptFakes& f = opt_fakes();
    EXPECT_EQ(f.order(), "dark fit gain_out reset fit gain_out bc_info bc_judge cns");
    // en_prior2 must already be 1 when the estimator is reset, and the second fit then starts from
    // the INIT state. Otherwise it would carry on from the first fit instead of solving anew.
    EXPECT_EQ(f.reset_en_prior2, 1);
    EXPECT_EQ(f.fit_en_prior2[1], 1);
    EXPECT_EQ(f.fit_ada_state[1], TSF_ADA_PROCESS_STATE_INIT);
    EXPECT_EQ(c->ProcInfo_.en_prior2, 1);

    // Alignment: CR's mean equals the first fit's, CB is scaled by 1000 / 3000
    // (3001 * 1000 / 3000 truncates to 1000). Blend with weight 60:
    // CR (512*60 + 1024*40 + 50) / 100 = 717, (1536*60 + 1024*40 + 50) / 100 = 1331.
    ASSERT_EQ(f.judge_p2.size(), 4u * N);
    for (int i = 0; i < N; ++i) {
        const int32_t blended_cr = (i % 2 == 0) ? 717 : 1331;
        // The judgement gets four planes in a row: CB, two constant planes of 8192, and CR. Gains
        // are scaled by 8, so the constant planes stand for a gain of 1024.
        ASSERT_EQ(f.judge_p1[i], 8000) << i;  // P1cb * 8
        ASSERT_EQ(f.judge_p1[N + i], 8192) << i;
        ASSERT_EQ(f.judge_p1[2 * N + i], 8192) << i;
        ASSERT_EQ(f.judge_p1[3 * N + i], 8192) << i;  // P1cr * 8
        ASSERT_EQ(f.judge_p2[i], 8000) << i;
        ASSERT_EQ(f.judge_p2[3 * N + i], blended_cr * 8) << i;
        ASSERT_EQ(f.judge_wmap[i], 128) << i;
        // The prior table keeps the result of the first blend; the final blend below changes only
        // the gain planes.
        ASSERT_EQ(c->crr_prior_tbl_[i], blended_cr) << i;
        // Final blend with the judged weight 30: (717*30 + 1024*70 + 50) / 100 = 932.
        ASSERT_EQ(cr[i], (i % 2 == 0) ? 932 : 1116) << i;
        ASSERT_EQ(cb[i], 1000) << i;
    }
    EXPECT_EQ(f.judge_orientation, 3);
    EXPECT_EQ(f.judge_mode, 2);
    EXPECT_EQ(f.judge_awb[0], 1000);
    EXPECT_EQ(f.judge_awb[2], 700);

    const uint32_t* x = c->ExifData_.word;
    // Words 50 and 51 are 10000 plus the weight of the first and of the final blend.
    EXPECT_EQ(x[50], 10060u);
    EXPECT_EQ(x[51], 10030u);
    EXPECT_EQ(x[52], 5u);
    EXPECT_EQ(x[53], 7u);
    EXPECT_EQ(x[54], 0xFFFFFFFFu);
    // The second entropy is -2, which checks that the sign reaches the upper word as well.
    EXPECT_EQ(x[55], 0xFFFFFFFEu);
    EXPECT_EQ(x[56], 0u);
    EXPECT_EQ(x[57], 3u);

    EXPECT_TRUE(log.has("[preview] P1: 1024 1024 1024 1024 1024\n"));
    // Sample points 0, 39, 620, 1160, 1199.
    EXPECT_TRUE(log.has("[preview] P2: 512 1536 512 512 1536\n"));
    EXPECT_TRUE(log.has("[preview] align_mean: avg_gain=1024 1024\n"));
    // The mean of 3000 and 3001 is 3000.5 and is cut to 3000. The first number in the line is the
    // mean of the first fit, the second that of the second fit.
    EXPECT_TRUE(log.has("[preview] align_mean: avg_gain=1000 3000\n"));
    EXPECT_TRUE(log.has("[preview] merge_tbl: init weight=60\n"));
    EXPECT_TRUE(log.has("[preview] Pf: 717 1331 717 717 1331\n"));
    EXPECT_TRUE(log.has("[preview] merge_tbl: final weight=30\n"));
}

TEST_F(SecondFit, PreviewCnsPassTakesTheSecondFitPrior)
{
    step();
    OptFakes& f = opt_fakes();
    ASSERT_EQ(f.count("cns"), 1);
    // The record carries the value after the first blend, 717, while the plane handed to the same
    // pass already holds the final 932. Taking the prior later in the step would mix up the two.
    EXPECT_EQ(f.cns_rec->prior_tbl[0], 717);
    EXPECT_EQ(f.cns_rec->prior_tbl[1], 1331);
    EXPECT_EQ(f.cns_rec->prior_tbl[N], 0);
    EXPECT_EQ(f.cns_cr_in[0], 932);  // the pass sees the final planes
}

TEST_F(SecondFit, WeightHundredSkipsTheBlend)
{
    // At weight 100 nothing of the first fit is left in the mix, so the planes equal the aligned
    // second fit: CR as it came, since its mean is already 1024, and CB scaled to 1000.
    or_ds[1050] = 100;
    opt_fakes().judge_weight = 100;
    step();
    EXPECT_EQ(c->ExifData_.word[50], 10100u);
    EXPECT_EQ(c->ExifData_.word[51], 10100u);
    EXPECT_EQ(cr, plane(512, 1536));
    EXPECT_EQ(cb, plane(1000, 1000));
    EXPECT_EQ(c->crr_prior_tbl_[1], 1536);
}

TEST_F(SecondFit, PlanesReturnToTheFirstFitUnlessTheyFollowTheJudgement)
{
    // With word 1035 off, the second fit serves only the prior table. The planes go back to the
    // first fit, and of the EXIF words 50 to 57 only the initial weight is written.
    or_ds[1035] = 0;
    step();
    EXPECT_EQ(cr, p1_cr);
    EXPECT_EQ(cb, p1_cb);
    EXPECT_EQ(c->crr_prior_tbl_[0], 717);  // the prior keeps the blended second fit
    EXPECT_EQ(c->crr_prior_tbl_[1], 1331);
    EXPECT_EQ(c->ExifData_.word[50], 10060u);
    for (int k = 51; k <= 57; ++k) EXPECT_EQ(c->ExifData_.word[k], kUntouched) << k;
}

TEST_F(SecondFit, FailedJudgementKeepsTheBlendAndWritesNoFinalWords)
{
    opt_fakes().judge_result = 1;
    // A weight of 0 would bring back the first fit if it were used. The planes keeping 717 and
    // 1331 shows that the weight of a failed judgement is ignored.
    opt_fakes().judge_weight = 0;
    step();
    EXPECT_EQ(cr, plane(717, 1331));
    EXPECT_EQ(cb, p1_cb);
    EXPECT_EQ(c->ExifData_.word[50], 10060u);
    for (int k = 51; k <= 57; ++k) EXPECT_EQ(c->ExifData_.word[k], kUntouched) << k;
}

TEST_F(SecondFit, FaceEntropyWithoutCentralFaceGivesWeightZero)
{
    OptFakes& f = opt_fakes();
    f.bc_face_entropy = 1;
    f.bc_central_face = 0;
    // Word 1034 decides what happens to the prior when no central face is found: with 1 it returns
    // to the first fit, with 0 it keeps the blended second fit.
    or_ds[1034] = 1;
    step();
    EXPECT_EQ(f.count("bc_judge"), 0);
    EXPECT_EQ(std::memcmp(c->crr_prior_tbl_, p1_cr.data(), sizeof c->crr_prior_tbl_), 0);
    // Weight 0 gives (717 * 0 + 1024 * 100 + 50) / 100 = 1024, the value of the first fit.
    EXPECT_EQ(cr, p1_cr);  // final blend with weight 0
    EXPECT_EQ(cb, p1_cb);
    EXPECT_EQ(c->ExifData_.word[51], 10000u);
    EXPECT_EQ(c->ExifData_.word[52], 0xFFFFFFFFu);  // entropies as the request was filled (-1)

    // Without OR_DS[1034] the prior keeps the blended second fit.
    opt_fakes_reset();
    opt_fakes().gain_cr = {p1_cr, plane(512, 1536)};
    opt_fakes().gain_cb = {p1_cb, plane(3000, 3001)};
    opt_fakes().bc_face_entropy = 1;
    c->ProcessState_ = TSF_CORE_PROCESS_STATE_TSF_CORE_OPT;
    or_ds[1034] = 0;
    step();
    EXPECT_EQ(c->crr_prior_tbl_[1], 1331);
}

TEST_F(SecondFit, CentralFaceOrDisabledJudgement)
{
    // Face entropy on with a central face: the judgement runs.
    opt_fakes().bc_face_entropy = 1;
    opt_fakes().bc_central_face = 1;
    step();
    EXPECT_EQ(opt_fakes().count("bc_judge"), 1);
    EXPECT_EQ(c->ExifData_.word[51], 10030u);

    // Judgement disabled, face entropy off: the weight stays as the request was filled.
    opt_fakes_reset();
    opt_fakes().gain_cr = {p1_cr, plane(512, 1536)};
    opt_fakes().gain_cb = {p1_cb, plane(3000, 3001)};
    // No judgement runs, so the weight of 45 set while the request was filled reaches the final
    // blend.
    opt_fakes().bc_enable = 0;
    opt_fakes().bc_weight = 45;
    c->ProcessState_ = TSF_CORE_PROCESS_STATE_TSF_CORE_OPT;
    step();
    EXPECT_EQ(opt_fakes().count("bc_judge"), 0);
    EXPECT_EQ(c->ExifData_.word[51], 10045u);
    // (717 * 45 + 1024 * 55 + 50) / 100 is 886 after truncation.
    EXPECT_EQ(cr[0], (717 * 45 + 1024 * 55 + 50) / 100);
}

TEST_F(SecondFit, ZeroMeanGivesZeros)
{
    or_ds[1050] = 100;
    // Alignment divides by the mean of the second fit. Here that mean is 0, so the aligned plane
    // must become all zeros. Both weights are 100 so that no share of the first fit covers the
    // zeros.
    opt_fakes().gain_cr = {p1_cr, plane(-5, 5)};  // sum 0
    opt_fakes().judge_weight = 100;
    step();
    EXPECT_EQ(cr, plane(0, 0));
    EXPECT_EQ(c->crr_prior_tbl_[0], 0);
}

}  // namespace
