// The core's process state machine: per-call settings, stage records,
// state order and the states that change nothing.
#include <gtest/gtest.h>

#include <vector>

#include "frame_core_fixture.h"
#include "global_stage_fakes.h"
#include "support/log_capture.h"

namespace {

// Runs one call per sensor type on a core built with the row's algorithm mode. The state is forced
// to READY, so what changes is the per-call setup and not the work of a step.
TEST(TsfCoreProcess, EveryCallSelectsTheHybridModeAndTheGlobalModeOfTheSensorType)
{
    struct Row {
        int32_t algo, type, global_mode, type_logged;
    };
    // Types 0 and 1 give global mode 1, and the other types here give 2. The "set" log line folds
    // types outside 0..2 to 3, so 7 and -1 both print as 3, while the later "Color Sensor type"
    // line prints the raw number.
    const Row rows[] = {
        {TSF_EXISTING, 0, 1, 0}, {TSF_OACS, 1, 1, 1}, {TSF_EXISTING, 2, 2, 2},
        {TSF_HYBRID, 3, 2, 3},   {TSF_HYBRID, 7, 2, 3}, {TSF_OACS, -1, 2, 3},
    };
    for (const Row& r : rows) {
        FrameCore k(false, r.algo);
        ASSERT_EQ(k.init_result, 0);
        k.c->TSF_CORE_DBG_SWITCH[2] = 1;
        TSF_CORE_PROC_INFO_STRUCT f = k.frame();
        f.CsPara[68] = r.type;
        f.HybridPara[LSC_HYBRID_LF_GLOBAL_EN] = 0;
        ASSERT_EQ(k.start(f), 0);
        k.c->ProcessState_ = TSF_CORE_PROCESS_STATE_READY;  // a call that runs no step
        // 9 is neither of the two modes the call can set in these rows, so the check on the new
        // value proves a write, and the [DB] line can show the value that was replaced.
        k.c->EnvInfo_.GlobalStage[TSF_GS_GLOBAL_MODE] = 9;
        LogCapture log;
        EXPECT_EQ(k.c->TsfCoreProcess(), 0);
        EXPECT_EQ(k.c->TsfCoreGetAlgoMode(), TSF_HYBRID) << r.type;
        EXPECT_EQ(k.c->EnvInfo_.GlobalStage[TSF_GS_GLOBAL_MODE], r.global_mode) << r.type;
        EXPECT_EQ(k.c->ProcInfo_.HybridPara[LSC_HYBRID_LF_GLOBAL_EN], 1) << r.type;
        EXPECT_EQ(k.c->ProcInfo_.CsPara[68], r.type);  // the frame's word stays
        const std::string set = "[TsfCoreProcess][0] [Color sensor type = " + std::to_string(r.type_logged) +
                                "] set ALGO Mode = 1, Global Mode = " + std::to_string(r.global_mode) + "\n";
        EXPECT_TRUE(log.has(set)) << set;
        // The [DB] line for the algorithm mode reports a change, so it must be absent in the rows
        // whose core already starts in the hybrid mode.
        EXPECT_EQ(log.has("[TsfCoreProcess][0] [DB] ALGO Mode = " + std::to_string(r.algo) + "\n"),
                  r.algo != TSF_HYBRID)
            << r.type;
        EXPECT_TRUE(log.has("[TsfCoreProcess][0] [DB] Global Mode = 9\n"));
        // This line carries the mode the core was built with, although the getter already returns
        // the hybrid mode after the call.
        EXPECT_TRUE(log.has("[TsfCoreProcess] ModeAlgo = " + std::to_string(r.algo) + "\n"));
        EXPECT_TRUE(log.has("[TsfCoreProcess] Color Sensor type = " + std::to_string(r.type) +
                            " (0:13ch, 1:5ch, 2:IR_RATIO, 3:no color sensor)\n"));

        // The next call starts from the hybrid mode: no [DB] lines.
        log.clear();
        EXPECT_EQ(k.c->TsfCoreProcess(), 0);
        EXPECT_FALSE(log.contains("[DB]"));
        EXPECT_TRUE(log.has("[TSF_ALGO_MODE][0]: 1\n"));
        EXPECT_TRUE(log.has("ProcessState_=5\n"));
    }
}

TEST(TsfCoreProcess, AFrameWalksThroughItsStatesInThreeCalls)
{
    FrameCore k;
    ASSERT_EQ(k.init_result, 0);
    // g_fake is shared by the tests, so its counters are cleared before calls are counted.
    g_fake = GlobalStageFake{};
    TSF_CORE_PROC_INFO_STRUCT f = k.frame();
    f.HybridPara[LSC_HYBRID_LF_GLOBAL_EN] = 0;  // overwritten: the global stage still runs
    ASSERT_EQ(k.start(f), 0);
    ASSERT_EQ(k.c->TsfCoreGetState(), 1u);
    // Each entry is the state after one call: 1 goes to 7, then 3, then 5. The fourth call finds
    // the core in state 5 and must leave it there.
    const uint32_t want[] = {7, 3, 5, 5};
    for (uint32_t w : want) {
        EXPECT_EQ(k.c->TsfCoreProcess(), 0);
        EXPECT_EQ(k.c->TsfCoreGetState(), w);
    }
    EXPECT_EQ(g_fake.sck_calls, 1);  // the global stage ran once
    EXPECT_EQ(g_fake.hrhb_calls, 1);

    // Reset: the next frame walks the same way.
    k.c->TsfCoreReset();
    // No new frame input is given after the reset; the core walks again with the frame it already
    // holds.
    for (uint32_t w : want) {
        EXPECT_EQ(k.c->TsfCoreProcess(), 0);
        EXPECT_EQ(k.c->TsfCoreGetState(), w);
    }
    // The fake was not cleared in between, so 2 means one run of the global stage per walk.
    EXPECT_EQ(g_fake.sck_calls, 2);
}

TEST(TsfCoreProcess, StatesWithoutAStepChangeNothing)
{
    struct Row {
        uint32_t state;
        const char* line;
    };
    // States 1, 3 and 7 are left out because they do run a step. Numbers without a case of their
    // own, even one as far off as 1000, share the default line.
    const Row rows[] = {
        {0, "[TsfCoreProcess] ProcessState_ = TSF_CORE_PROCESS_STATE_INIT\n"},
        {5, "[TsfCoreProcess] ProcessState_ = TSF_CORE_PROCESS_STATE_READY\n"},
        {8, "[TsfCoreProcess] ProcessState_ = TSF_CORE_PROCESS_STATE_MAX\n"},
        {2, "[TsfCoreProcess] ProcessState_ = default\n"},
        {4, "[TsfCoreProcess] ProcessState_ = default\n"},
        {6, "[TsfCoreProcess] ProcessState_ = default\n"},
        {1000, "[TsfCoreProcess] ProcessState_ = default\n"},
    };
    for (const Row& r : rows) {
        FrameCore k;
        ASSERT_EQ(k.init_result, 0);
        TSF_CORE_PROC_INFO_STRUCT f = k.frame();
        ASSERT_EQ(k.start(f), 0);
        k.c->TSF_CORE_DBG_SWITCH[2] = 1;
        k.c->ProcessState_ = r.state;
        // The copy is taken after the frame input and before the call, so a difference can only
        // come from TsfCoreProcess.
        std::vector<int32_t> parsed(k.c->p_stat_parsed_, k.c->p_stat_parsed_ + 3 * TSF_TSFSO_N);
        const TSF_CORE_EXIF_DATA exif = k.c->ExifData_;
        g_fake = GlobalStageFake{};
        LogCapture log;
        EXPECT_EQ(k.c->TsfCoreProcess(), 0) << r.state;
        EXPECT_EQ(k.c->ProcessState_, r.state);
        EXPECT_TRUE(log.has(r.line)) << r.state;
        EXPECT_TRUE(std::equal(parsed.begin(), parsed.end(), k.c->p_stat_parsed_)) << r.state;
        EXPECT_EQ(std::memcmp(&exif, &k.c->ExifData_, sizeof exif), 0) << r.state;
        EXPECT_EQ(g_fake.sck_calls, 0);
    }
}

// A failing step returns 1, logs an error and does not advance the state.
TEST(TsfCoreProcess, AFrameWithoutTableOrStatisticsFailsTheStep)
{
    FrameCore k;
    ASSERT_EQ(k.init_result, 0);
    // Before any frame input the core holds no frame.
    LogCapture log;
    EXPECT_EQ(k.c->TsfCoreProcess(), 1);
    EXPECT_TRUE(log.contains("[TsfCoreProcess][Error]"));
    EXPECT_EQ(k.c->TsfCoreGetState(), 1u);

    TSF_CORE_PROC_INFO_STRUCT f = k.frame();
    // TsfCoreSetProcInfo accepts the null pointer and returns 0; the failure shows up only when
    // the step runs.
    f.TSFSO = nullptr;
    ASSERT_EQ(k.c->TsfCoreSetProcInfo(&f), 0);
    // Without this, the error line of the first call would satisfy the second check.
    log.clear();
    EXPECT_EQ(k.c->TsfCoreProcess(), 1);
    EXPECT_TRUE(log.contains("[TsfCoreProcess][Error]"));
    EXPECT_EQ(k.c->TsfCoreGetState(), 1u);
}

// Fills the inputs with values that differ by index, so a record field that reads the wrong word
// shows a wrong number. The records are built directly, without running a process step.
TEST(TsfCoreProcess, StageRecordsComeFromTheFrameAndTheEnvironment)
{
    FrameCore k;
    ASSERT_EQ(k.init_result, 0);
    for (int i = 0; i < 40; ++i) k.c->EnvInfo_.DarkIrLeak[i] = 10 + i;
    k.c->EnvInfo_.lv_lb = 50;
    k.c->EnvInfo_.default_f8_ratio = 51;
    TSF_CORE_PROC_INFO_STRUCT f = k.frame();
    for (int i = 0; i < 16; ++i) f.CSENSOR_Value[i] = 0.5f + static_cast<float>(i);
    for (int k8 = 0; k8 < 8; ++k8) {
        // Scale and offset have 12 fraction bits: channel 2 gets 4096 * 3, which reads back as
        // 3.0, and the offset 2048 reads back as 0.5.
        f.CsPara[1 + k8] = 4096 * (k8 + 1);  // scale
        f.CsPara[17 + k8] = 2048;            // offset
    }
    f.CsPara[65] = -11;
    f.CsPara[66] = 22;
    f.CsPara[67] = 1 << 24;
    f.CsPara[68] = 1;
    f.CsPara[69] = 3;  // IR-ratio base
    f.LV = 0x12345;    // low 16 bits
    f.awb_gain[0] = 1000;
    // The 24 words split into two sets of 12: words 561 to 572 go to poly_uv (-500 to -489) and
    // 573 to 584 to poly_pq (-488 to -477).
    for (int i = 0; i < 24; ++i) f.HybridPara[561 + i] = -500 + i;
    // These four words have 16 fraction bits, for example 3 << 15 = 98304, and 98304 / 65536 =
    // 1.5.
    f.HybridPara[585] = 2 << 16;
    f.HybridPara[586] = 3 << 15;
    f.HybridPara[587] = 65536 / 4;
    f.HybridPara[588] = 40 << 16;
    ASSERT_EQ(k.c->TsfCoreSetProcInfo(&f), 0);
    TSF_CORE_STAGE_RECORDS r{};
    k.c->tsf_build_stage_records(&r);

    EXPECT_FLOAT_EQ(r.cs.ch[0].wavelength, 400.0f);
    EXPECT_FLOAT_EQ(r.cs.ch[7].wavelength, 745.0f);
    // Channel n takes sensor value n + 3. Value i is i + 0.5, so the expected number names the
    // index that was read.
    EXPECT_FLOAT_EQ(r.cs.ch[0].raw, 3.5f);   // value 3
    EXPECT_FLOAT_EQ(r.cs.ch[7].raw, 10.5f);  // value 10
    EXPECT_FLOAT_EQ(r.cs.ch[2].offset, 0.5f);
    EXPECT_FLOAT_EQ(r.cs.ch[2].scale, 3.0f);
    EXPECT_FLOAT_EQ(r.cs.R, 11.5f);
    EXPECT_FLOAT_EQ(r.cs.B, 13.5f);
    EXPECT_FLOAT_EQ(r.cs.C, 15.5f);
    EXPECT_FLOAT_EQ(r.cs.W, 1.5f);
    EXPECT_FLOAT_EQ(r.cs.IR, 14.5f);
    EXPECT_FLOAT_EQ(r.cs.info0, 0.5f);
    EXPECT_FLOAT_EQ(r.cs.info2, 2.5f);
    EXPECT_EQ(r.ae_awb.LV, 0x2345);
    EXPECT_EQ(r.ae_awb.awb_r, 1000);
    EXPECT_EQ(r.ae_awb.awb_b, 512);
    EXPECT_EQ(r.uv_limit.center_u, -11);
    // The limit words are passed on as integers, with no fraction bits removed.
    EXPECT_EQ(r.uv_limit.radius, 1 << 24);
    EXPECT_EQ(r.dark_ir_leak.dark_ir_leak_en, 10);
    EXPECT_EQ(r.dark_ir_leak.wgt_cr_bnd_by_f8[3], 49);
    EXPECT_EQ(r.dark_ir_leak.lv_lb, 50);
    EXPECT_EQ(r.dark_ir_leak.default_f8_ratio, 51);
    // The base is converted as it stands: word 3 becomes 3.0, unlike the scale and offset words.
    EXPECT_FLOAT_EQ(r.dark_ir_leak.ir_ratio_base, 3.0f);
    EXPECT_FLOAT_EQ(r.sck.exp1, 2.0f);
    EXPECT_FLOAT_EQ(r.sck.radius1, 1.5f);
    EXPECT_FLOAT_EQ(r.sck.exp2, 0.25f);
    EXPECT_FLOAT_EQ(r.sck.radius2, 40.0f);
    EXPECT_EQ(r.poly_uv.c[0], -500);
    EXPECT_EQ(r.poly_uv.c[11], -489);
    EXPECT_EQ(r.poly_pq.c[0], -488);
    EXPECT_EQ(r.poly_pq.c[11], -477);
    EXPECT_EQ(r.cs_type, 1);
    // Changes the stored frame directly and builds the records again. Type 4 is outside the known
    // range and is folded to 3.
    k.c->ProcInfo_.CsPara[68] = 4;
    k.c->tsf_build_stage_records(&r);
    EXPECT_EQ(r.cs_type, 3);
}

}  // namespace
