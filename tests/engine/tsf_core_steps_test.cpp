// The GEN_TSF_GAIN and GLOBAL_STAGE steps, with scripted global-stage
// estimators.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "frame_core_fixture.h"
#include "global_stage_fakes.h"
#include "support/log_capture.h"

namespace {

// Steps a core through gain generation and the global stage and checks the planes, maps, debug
// bytes, Exif words and next state that result. The gain step scales the core's copy of the image
// by 256, smooths it into blk_sampled_ and evaluates the frame's table; the global stage then
// works on blk_sampled_. Its estimators are fakes that share g_fake, which records their arguments
// and hands back set results, so each case resets it first. The constant is what four 0xA5 bytes
// read as.
constexpr uint32_t kSentinel = 0xA5A5A5A5u;

// A statistics image whose blocks differ, so each smoothing kernel leaves
// its own planes.
std::vector<uint32_t> varied_stats()
{
    std::vector<uint32_t> s(3 * TSF_TSFSO_N);
    // 7919 is odd, so no value repeats within 4096 entries, and a shifted or swapped entry shows.
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<uint32_t>((i * 7919u) % 4096u);
    return s;
}

// The high byte of LOW_THRE picks the centre weight: 4 for 0 and 2, 3 for 3, and 1 for 4 and
// above; 0x00FF still gives 4, so the low byte does not count. TSF_OACS takes weights 2 and 2 even
// at 0x0300, where the hybrid mode takes 1 and 3. The next state is 7 for the hybrid mode with its
// global flag on, otherwise 3.
TEST(TsfCoreSteps, LowThreChoosesTheSmoothingKernel)
{
    struct Row {
        int32_t low_thre;
        int32_t algo, global_en;
        int inner, centre;
        uint32_t next;
    };
    // The step by itself, without the per-call settings of the machine.
    const Row rows[] = {
        {0x0000, TSF_HYBRID, 1, 1, 4, 7}, {0x0200, TSF_HYBRID, 1, 1, 4, 7}, {0x0300, TSF_HYBRID, 1, 1, 3, 7},
        {0x0400, TSF_HYBRID, 1, 1, 1, 7}, {0x0500, TSF_HYBRID, 1, 1, 1, 7}, {0x00FF, TSF_HYBRID, 1, 1, 4, 7},
        {0xFF00, TSF_HYBRID, 1, 1, 1, 7}, {0x0300, TSF_OACS, 1, 2, 2, 3},  {0x0000, TSF_HYBRID, 0, 1, 4, 3},
    };
    for (const Row& r : rows) {
        FrameCore k;
        ASSERT_EQ(k.init_result, 0);
        k.stats = varied_stats();
        TSF_CORE_PROC_INFO_STRUCT f = k.frame();
        f.HybridPara[LSC_HYBRID_LF_GLOBAL_EN] = r.global_en;
        ASSERT_EQ(k.start(f), 0);
        // Written after start, so that the step reads these values and not those the frame input
        // left.
        k.c->TuningPara_.LOW_THRE = r.low_thre;
        k.c->EnvInfo_.ModeAlgo = r.algo;
        k.c->TSF_CORE_DBG_SWITCH[2] = 1;
        LogCapture log;
        ASSERT_EQ(k.c->tsf_step_gen_tsf_gain(), 0);
        EXPECT_EQ(log.has("[TsfCoreProcess] run awb_smallavg_optwv_fast()   (smoothing)\n"), r.algo == TSF_OACS);

        // The same averaging called directly with the expected weights.
        const size_t n = 3 * TSF_TSFSO_N;
        // Twice the image size: the input copy takes the first half, the horizontal pass the
        // second.
        std::vector<uint32_t> work(2 * n), R(TSF_TSFSO_N), G(TSF_TSFSO_N), B(TSF_TSFSO_N);
        std::memcpy(work.data(), k.c->p_stat_parsed_, 4 * n);
        RGB_STRUCT out{R.data(), G.data(), B.data()};
        ASSERT_EQ(k.c->awb_smallavg_optwv_fast(nullptr, work.data(), 40, 30, &out, 40, 30, r.inner, r.centre, false,
                                               reinterpret_cast<short*>(k.c->recip_lut_)),
                  0);
        EXPECT_TRUE(std::equal(R.begin(), R.end(), k.c->blk_sampled_.R)) << std::hex << r.low_thre;
        EXPECT_TRUE(std::equal(B.begin(), B.end(), k.c->blk_sampled_.B)) << std::hex << r.low_thre;
        EXPECT_EQ(k.c->ProcessState_, r.next);
    }
}

TEST(TsfCoreSteps, GenStepParsesTheCoresCopyAndEvaluatesTheFramesTable)
{
    FrameCore k;
    ASSERT_EQ(k.init_result, 0);
    const std::vector<uint32_t> half = flat_coef_table(16384);  // 0.5 everywhere
    TSF_CORE_PROC_INFO_STRUCT f = k.frame();
    f.ShadingTbl = const_cast<uint32_t*>(half.data());
    ASSERT_EQ(k.start(f), 0);
    // The frame's own image is gone by the time the core is stepped.
    std::fill(k.stats.begin(), k.stats.end(), 0u);
    k.c->ProcInfo_.TSFSO = k.stats.data();
    ASSERT_EQ(k.c->TsfCoreProcess(), 0);
    EXPECT_EQ(static_cast<uint32_t>(k.c->p_stat_parsed_[0]), 100u * 256);
    // The averaging loses a little: 100 * 256 = 25600 is 25598 after this pass, and G then ends at
    // 99, not 100.
    EXPECT_EQ(k.c->p_stat_avg_work_[3 * TSF_TSFSO_N + 5], 25598u);  // the horizontal pass
    EXPECT_EQ(k.c->blk_sampled_.G[600], 99u);
    // The same 0.5 in two scales: 2048 in Q12 for the planar gains, 16384 in Q15 for the 17 x 17
    // grid points.
    for (int i = 0; i < 4 * TSF_TSFSO_N; ++i) ASSERT_EQ(k.c->p_tsf_gain_[i], 2048) << i;
    for (int i = 0; i < 4 * 289; ++i) ASSERT_EQ(k.c->p_part_lsctbl_[i], 16384) << i;
    EXPECT_EQ(k.c->ProcessState_, 7u);
}

// The per-frame road copies the scaled image into the core, then compensates
// the frame's image in place before the kernel's frame input: the step
// parses the compensated values.
TEST(TsfCoreSteps, GenStepParsesTheImageAsTheFrameInputFoundIt)
{
    FrameCore k;
    ASSERT_EQ(k.init_result, 0);
    TSF_CORE_PROC_INFO_STRUCT f = k.frame();
    // The order matters: image copy first, in-place change next, then the frame input, which has
    // to pick up the changed values.
    ASSERT_EQ(k.c->TsfCoreSetImg(f.TSFSO), 0);
    std::fill(k.stats.begin(), k.stats.end(), 200u);
    k.stats[5] = 7;
    ASSERT_EQ(k.c->TsfCoreSetProcInfo(&f), 0);
    std::fill(k.stats.begin(), k.stats.end(), 0u);  // gone before the core is stepped
    ASSERT_EQ(k.c->TsfCoreProcess(), 0);
    EXPECT_EQ(static_cast<uint32_t>(k.c->p_stat_parsed_[0]), 200u * 256);
    EXPECT_EQ(static_cast<uint32_t>(k.c->p_stat_parsed_[5]), 7u * 256);
    EXPECT_EQ(static_cast<uint32_t>(k.c->p_stat_parsed_[3 * TSF_TSFSO_N - 1]), 200u * 256);
}

// A slot starts at byte 160000 + 176220 * index; the index and the full flag sit in the first two
// words of the buffer. The slot holds 3600 parsed statistics, 8192 table words and the two
// histories of 12000 words each. That is 35792 words or 143168 bytes, so the last 33052 bytes of a
// slot stay unwritten.
TEST(TsfCoreSteps, DebugRingSlot)
{
    FrameCore k(true);
    ASSERT_EQ(k.init_result, 0);
    std::fill(k.debug.begin(), k.debug.end(), 0xA5);
    k.stats = varied_stats();
    for (int i = 0; i < TSF_HIST_SLOTS * TSF_TSFSO_N; ++i) {
        k.c->p_ts_hist_cr_[i] = 1000000 + i;
        k.c->p_ts_hist_cb_[i] = 2000000 + i;
    }
    // Each index flips different bits, so equal table words become distinct and a shifted copy
    // shows. Done before start, so that the frame carries the marked words.
    for (size_t i = 0; i < k.golden.size(); ++i) k.golden[i] ^= static_cast<uint32_t>(i) << 1;  // marks
    TSF_CORE_PROC_INFO_STRUCT f = k.frame();
    ASSERT_EQ(k.start(f), 0);
    // Set after start, directly before the step that reads them; index 3 leaves a neighbouring
    // slot on either side to check.
    k.c->debug_ring_idx_ = 3;
    k.c->debug_ring_full_ = 1;
    ASSERT_EQ(k.c->tsf_step_gen_tsf_gain(), 0);

    const auto word = [&](size_t byte) {
        uint32_t v;
        std::memcpy(&v, k.debug.data() + byte, 4);
        return v;
    };
    EXPECT_EQ(word(0), 3u);
    EXPECT_EQ(word(4), 1u);
    const size_t slot = 160000 + 176220 * 3;
    const size_t n3 = 3 * TSF_TSFSO_N, L = 8192, hist = 12000;
    for (size_t i = 0; i < n3; ++i)
        ASSERT_EQ(word(slot + 4 * i), static_cast<uint32_t>(k.c->p_stat_parsed_[i])) << i;
    for (size_t i = 0; i < L; ++i) ASSERT_EQ(word(slot + 4 * (n3 + i)), k.golden[i]) << i;
    for (size_t i = 0; i < hist; ++i) {
        ASSERT_EQ(word(slot + 4 * (n3 + L + i)), 1000000u + i) << i;
        ASSERT_EQ(word(slot + 4 * (n3 + L + hist + i)), 2000000u + i) << i;
    }
    // The rest of the slot and the neighbouring slots stay as they were.
    EXPECT_EQ(word(slot + 4 * (n3 + L + 2 * hist)), kSentinel);
    EXPECT_EQ(word(slot + 176220 - 4), kSentinel);
    EXPECT_EQ(word(slot - 4), kSentinel);
    EXPECT_EQ(word(slot + 176220), kSentinel);
    EXPECT_EQ(word(160000), kSentinel);  // slot 0

    // The last slot ends inside the buffer ahead of the generated table.
    k.c->debug_ring_idx_ = 19;
    ASSERT_EQ(k.c->tsf_step_gen_tsf_gain(), 0);
    EXPECT_EQ(word(160000 + 176220 * 19), static_cast<uint32_t>(k.c->p_stat_parsed_[0]));
    EXPECT_LE(160000u + 176220u * 20u, TSF_DEBUG_TBL_OFFSET);
}

TEST(TsfCoreSteps, DebugFlagZeroLeavesTheDebugBufferAlone)
{
    FrameCore k(true);
    ASSERT_EQ(k.init_result, 0);
    std::fill(k.debug.begin(), k.debug.end(), 0xA5);
    k.c->EnvInfo_.DebugFlag = 0;
    TSF_CORE_PROC_INFO_STRUCT f = k.frame();
    ASSERT_EQ(k.start(f), 0);
    ASSERT_EQ(k.c->tsf_step_gen_tsf_gain(), 0);
    // The stride of 997 samples the whole buffer and, being odd, all four byte positions of a
    // word.
    for (size_t i = 0; i < k.debug.size(); i += 997) ASSERT_EQ(k.debug[i], 0xA5) << i;
    EXPECT_EQ(k.debug[0], 0xA5);
    EXPECT_EQ(k.debug[160000], 0xA5);
}

// Switch 7 adds words 39 to 44 and 48 to 50 from the parsed image and 51 to 58 from the smoothed
// planes. Words 45 to 47 keep their value either way, and with the switch off so does the rest of
// the range.
TEST(TsfCoreSteps, ExifDebugWordsOnlyWithTheirSwitch)
{
    for (int sw : {0, 1}) {
        FrameCore k;
        ASSERT_EQ(k.init_result, 0);
        k.stats = varied_stats();
        TSF_CORE_PROC_INFO_STRUCT f = k.frame();
        ASSERT_EQ(k.start(f), 0);
        k.c->TSF_CORE_DBG_SWITCH[7] = sw;
        for (int w = 39; w <= 58; ++w) k.c->ExifData_.word[w] = kSentinel;
        ASSERT_EQ(k.c->tsf_step_gen_tsf_gain(), 0);
        const uint32_t* x = k.c->ExifData_.word;
        const uint32_t* ps = reinterpret_cast<const uint32_t*>(k.c->p_stat_parsed_);
        const RGB_STRUCT& p = k.c->blk_sampled_;
        struct Row {
            int word;
            uint32_t want;
        };
        const Row rows[] = {
            {39, ps[4]}, {40, ps[5]}, {41, ps[6]}, {42, ps[7]}, {43, ps[0]}, {44, ps[1]},
            {48, ps[5]}, {49, ps[6]}, {50, ps[7]},
            {51, p.R[0]}, {52, p.R[1]}, {53, p.R[2]}, {54, p.G[0]}, {55, p.G[1]}, {56, p.G[2]},
            {57, p.B[0]}, {58, p.B[1]},
        };
        for (const Row& r : rows) EXPECT_EQ(x[r.word], sw ? r.want : kSentinel) << "switch " << sw << " word " << r.word;
        for (int w = 45; w <= 47; ++w) EXPECT_EQ(x[w], kSentinel) << w;
    }
}

// A core stepped to GLOBAL_STAGE with scripted radial maps.
struct GlobalCase : FrameCore {
    // The type goes to CsPara[68]: with 0 and 1 the stage uses both the environment point and the
    // statistics point, with 2 and 3 the statistics point alone. Fatal assertions cannot be used
    // in a constructor, so each test asserts init_result itself.
    explicit GlobalCase(int32_t type)
    {
        g_fake = GlobalStageFake{};
        stats = varied_stats();
        TSF_CORE_PROC_INFO_STRUCT f = frame();
        f.CsPara[68] = type;
        f.HybridPara[LSC_HYBRID_UV_TYPE] = 2;
        start(f);
        c->TsfCoreProcess();    // GEN_TSF_GAIN
        c->blk_sampled_.R[0] = 0;  // a zero value stays zero
        for (int i = 0; i < TSF_TSFSO_N; ++i) {
            // m1 scales the R map and m2 the B map; alternating 256 and 1 gives odd and even
            // entries their own expected values.
            g_fake.m1[i] = 65535;
            g_fake.m2[i] = (i % 2) ? 256 : 1;
        }
        g_fake.uv_result = static_cast<int32_t>((static_cast<uint32_t>(-300) << 16) | 0x0123u);
        // Q = 77 in the high half, P = -45 in the low half; the uint16_t cast keeps the sign bits
        // of -45 out of the high half.
        g_fake.pq_result = static_cast<int32_t>((77u << 16) | static_cast<uint16_t>(-45));
        g_fake.poly_hr = 111;
        g_fake.poly_hb = -222;
        g_fake.hr_cur = 0x10000 | 512;  // only the low 16 bits count
        g_fake.hb_cur = -1;
        // Marks for the results kept between frames: they turn into 111 and -222 only when the
        // polynomial runs.
        c->Hr_uv = 5;
        c->Hb_uv = 6;
    }
    int32_t* gs() { return c->EnvInfo_.GlobalStage; }
};

TEST(TsfCoreSteps, GlobalModeOneUsesBothPointsWithoutPreShading)
{
    for (int32_t type : {0, 1}) {
        GlobalCase k(type);
        ASSERT_EQ(k.init_result, 0);
        // Switched on to show that types 0 and 1 ignore pre-shading: the planes compared at the
        // end are the plain ones.
        k.gs()[TSF_GS_PRE_SHAD_EN] = 1;
        k.gs()[TSF_GS_MAX_HR] = 1000;
        ASSERT_EQ(k.c->TsfCoreProcess(), 0);
        EXPECT_EQ(k.c->ProcessState_, 3u);
        EXPECT_EQ(g_fake.sck_calls, 1);
        EXPECT_EQ(g_fake.sck_w, 40);
        EXPECT_EQ(g_fake.sck_h, 30);
        ASSERT_EQ(g_fake.env_calls, 1);
        EXPECT_TRUE(g_fake.env_null_planes);
        EXPECT_EQ(g_fake.env_use_awb, 0);
        EXPECT_EQ(g_fake.env_use_cs_log, type);
        EXPECT_EQ(g_fake.env_mode, 2);
        ASSERT_EQ(g_fake.poly_calls, 1);
        EXPECT_EQ(g_fake.poly_u, 0x0123);
        EXPECT_EQ(g_fake.poly_v, -300);
        EXPECT_EQ(g_fake.poly_hr_in, 0);
        // The first group's c[0] is word 561 and the second group's c[11] is word 584, the outer
        // ends of 24 coefficient words, twelve for each point.
        EXPECT_EQ(g_fake.poly_group.c[0], k.c->ProcInfo_.HybridPara[561]);
        EXPECT_EQ(k.c->Hr_uv, 111);
        EXPECT_EQ(k.c->Hb_uv, -222);
        ASSERT_EQ(g_fake.pq_calls, 1);
        ASSERT_EQ(g_fake.pq_hrhb_calls, 1);
        EXPECT_EQ(g_fake.pq_hrhb_point.x, -45);
        EXPECT_EQ(g_fake.pq_hrhb_point.y, 77);
        EXPECT_EQ(g_fake.pq_hrhb_group.c[11], k.c->ProcInfo_.HybridPara[584]);
        EXPECT_EQ(g_fake.hrhb_calls, 1);
        // The P/Q point sees the plain planes.
        for (int i = 0; i < TSF_TSFSO_N; ++i) {
            ASSERT_EQ(g_fake.pq_R[i], static_cast<int32_t>(k.c->blk_sampled_.R[i])) << i;
            ASSERT_EQ(g_fake.pq_B[i], static_cast<int32_t>(k.c->blk_sampled_.B[i])) << i;
        }
    }
}

TEST(TsfCoreSteps, GlobalModeTwoUsesTheStatisticsPointAndPreShadesWhenEnabled)
{
    for (int32_t type : {2, 3}) {
        for (int pre : {0, 1}) {
            GlobalCase k(type);
            ASSERT_EQ(k.init_result, 0);
            k.gs()[TSF_GS_PRE_SHAD_EN] = pre;
            k.gs()[TSF_GS_MAX_HR] = 0;  // pre_shad_hr = 0: no R offset
            k.gs()[TSF_GS_MIN_HR] = 0;
            k.gs()[TSF_GS_MAX_HB] = 600;
            k.gs()[TSF_GS_MIN_HB] = 423;  // pre_shad_hb = (1023 + 1) >> 1 = 512
            // A mark: with pre-shading off this map must not be written.
            std::fill(k.c->p_pre_shad_map_b_, k.c->p_pre_shad_map_b_ + TSF_TSFSO_N, 12345);
            k.c->TSF_CORE_DBG_SWITCH[2] = 1;
            LogCapture log;
            ASSERT_EQ(k.c->TsfCoreProcess(), 0);
            EXPECT_EQ(g_fake.env_calls, 0);
            EXPECT_EQ(g_fake.poly_calls, 0);
            EXPECT_EQ(k.c->Hr_uv, 5);  // kept from earlier frames
            EXPECT_EQ(k.c->Hb_uv, 6);
            EXPECT_EQ(g_fake.pq_calls, 1);
            EXPECT_EQ(g_fake.pq_hrhb_calls, 1);
            EXPECT_TRUE(log.has("[HYBRID_PQ][0] P(-45) Q(77)\n"));
            EXPECT_FALSE(log.contains("U("));
            const RGB_STRUCT& p = k.c->blk_sampled_;
            if (pre == 0) {
                EXPECT_EQ(k.c->p_pre_shad_map_b_[0], 12345);
                for (int i = 0; i < TSF_TSFSO_N; ++i) ASSERT_EQ(g_fake.pq_B[i], static_cast<int32_t>(p.B[i])) << i;
                continue;
            }
            EXPECT_TRUE(log.has("[HYBRID_PQ][0] PRE_SHAD_EN(1), max_hr(0), min_hr(0), max_hb(600), min_hb(423), "
                                "pre_shad_hr(0), pre_shad_hb(512)\n"));
            for (int i = 0; i < TSF_TSFSO_N; ++i) {
                ASSERT_EQ(k.c->p_pre_shad_map_r_[i], 0) << i;
                // m = 256: t = 131072, -R9 = -256; m = 1: t = 512, -R9 = -1.
                ASSERT_EQ(k.c->p_pre_shad_map_b_[i], (i % 2) ? -256 : -1) << i;
                ASSERT_EQ(g_fake.pq_G[i], static_cast<int32_t>(p.G[i])) << i;
                // B is raised by e^(256 / 2^22) or e^(1 / 2^22), in single precision.
                const int32_t b = static_cast<int32_t>(p.B[i]);
                // For m = 256 a value of 4000 grows by only about 0.24, so the rounding of each
                // step can decide the truncated result. The expected value therefore repeats the
                // same mix of float and double.
                const float want = std::exp(static_cast<float>(
                    static_cast<double>(std::log(static_cast<float>(b))) +
                    static_cast<double>((i % 2) ? 256 : 1) / 4194304.0));
                if (b != 0) {
                    ASSERT_EQ(g_fake.pq_B[i], static_cast<int32_t>(want)) << i;
                }
            }
            EXPECT_EQ(g_fake.pq_R[0], 0);  // zero stays zero
            // A large offset moves a value: 4000 * e^(65535 / 2^22) = 4062.99.
            EXPECT_EQ(static_cast<int32_t>(std::exp(static_cast<float>(
                          static_cast<double>(std::log(4000.0f)) + 65535.0 / 4194304.0))),
                      4062);
        }
    }
}

TEST(TsfCoreSteps, GlobalMapsFollowTheCurrentPair)
{
    GlobalCase k(1);
    ASSERT_EQ(k.init_result, 0);
    g_fake.m1[7] = 1;
    g_fake.hb_cur = -1;
    ASSERT_EQ(k.c->TsfCoreProcess(), 0);
    // Hr = 512 (low 16 bits): m = 65535 gives -65535; m = 1 gives -1.
    EXPECT_EQ(k.c->p_global_map_r_[0], -65535);
    EXPECT_EQ(k.c->p_global_map_r_[7], -1);
    // Hb = -1: m = 256 gives t = -256 and 1; m = 1 gives t = -1 and 0.
    EXPECT_EQ(k.c->p_global_map_b_[1], 1);
    // The two B entries pin down the rounding of t / 512: -256 is -0.5 and goes away from zero to
    // -1, while -1 goes to 0. A plain arithmetic shift would give -1 for both, and truncation 0
    // for both. The map stores the negated result, hence 1 and 0.
    EXPECT_EQ(k.c->p_global_map_b_[0], 0);
    EXPECT_EQ(k.c->ProcessState_, 3u);
}

// The factor is 1 - word / 256: 128 gives 0.5, 64 gives 0.75 and -256 gives 2.0.
TEST(TsfCoreSteps, AspectWordsSetTheRadialMapFactors)
{
    struct Row {
        int32_t ax, ay;
        float cx, cy;
    };
    const Row rows[] = {{0, 0, 1.0f, 1.0f}, {256, 128, 0.0f, 0.5f}, {-256, 64, 2.0f, 0.75f}};
    for (const Row& r : rows) {
        GlobalCase k(0);
        ASSERT_EQ(k.init_result, 0);
        k.c->EnvInfo_.aspect_ratio_sck_x = r.ax;
        k.c->EnvInfo_.aspect_ratio_sck_y = r.ay;
        ASSERT_EQ(k.c->TsfCoreProcess(), 0);
        EXPECT_EQ(g_fake.sck_cx, r.cx);
        EXPECT_EQ(g_fake.sck_cy, r.cy);
        // The exponent is word 585 in Q16, right behind the two coefficient groups.
        EXPECT_FLOAT_EQ(g_fake.sck.exp1, static_cast<float>(k.c->ProcInfo_.HybridPara[585]) / 65536.0f);
    }
}

}  // namespace
