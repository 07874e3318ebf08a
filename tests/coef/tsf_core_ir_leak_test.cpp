// IR-leak compensation of the CR plane: the frame cases of the status, the
// hand-worked correction, the protected share, the refused inputs, and a
// pinned run on the synthetic camera's capture statistics.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/TsfCore.h"
#include "lsc_ir_kernel.h"
#include "support/log_capture.h"
#include "support/synthetic_camera.h"
#include "tsf_frame_records.h"

namespace {

// With 2 <= height <= width the table length is that of one grid quadrant cut along its diagonal.
// For 40 x 30 the quadrant is 20 x 15, and row i holds 20 - i words. Rows 0 to 13 take 280 - 91 =
// 189 words, and column 19 of row 14 adds 19 - 14 = 5, giving 194, the last of 195 words.
constexpr int kCentreWord = 194;  // triangle word of the 40 x 30 centre cell (14, 19)

// A core with a hand-built IR block: constant kernels K = P = 0.5, g = 0.5
// (F8 share 1/8, threshold 256, base 512), scale 1, bound 800, protect 2,
// colour ratios 1, 0.5, 0.25; statistics R 1000 (500 at the centre), G
// 2000, B 1500; CR 1024.
struct IrLeak {
    // Members initialise in declaration order, so c is set before the constructor body uses it and
    // n is ready before the planes are sized from it.
    TsfCore* c = TsfCore::getInstance();
    int w, h, n;
    std::vector<int> R, G, B, CR, CB;
    // Points into c->ProcInfo_, so it may be used only while the core exists. Tests write through
    // it to change single words of the block before run().
    int32_t* ir;

    explicit IrLeak(int w_ = 40, int h_ = 30) : w(w_), h(h_), n(w_ * h_), R(n, 1000), G(n, 2000), B(n, 1500),
                                                CR(n, 1024), CB(n, 777)
    {
        // The status is observable only as a log line, and those lines are written only with this
        // switch on.
        c->TSF_CORE_DBG_SWITCH[2] = 1;
        ir = c->ProcInfo_.IrPara;
        std::memset(ir, 0, sizeof c->ProcInfo_.IrPara);
        // Scale, colour ratios and protect strength are fixed point with 4096 as 1.0, so 8192
        // below is a strength of 2 and 1024 a ratio of 0.25. The low bound is a plain number.
        ir[lsc_ir::IR_SCALE] = 4096;
        ir[lsc_ir::COLOR_RATIO_R] = 4096;
        ir[lsc_ir::COLOR_RATIO_G] = 2048;
        ir[lsc_ir::COLOR_RATIO_B] = 1024;
        ir[lsc_ir::PROTECT_STRENGTH] = 8192;
        ir[lsc_ir::F8_BASE] = 512;
        ir[lsc_ir::F8_THD] = 256;
        ir[lsc_ir::R_LOWBOUND_THRESHOLD] = 800;
        // Each word packs two 16-bit kernels in units of 1/32768: K in the high half, P in the low
        // half. 0x4000 is 16384, which gives 0.5 for both.
        for (int k = 0; k < lsc_ir::CALI_TBL_WORDS; ++k) ir[lsc_ir::CALI_TBL + k] = 0x40004000;
        // Eight equal channels give F8 a share of 1/8, so g = (4096 / 8 - 256) / 512 = 0.5.
        sensor(1.0f);
        // With one row centre() would be (0 - 1) * 40 + 19 = -21, an index before the start of the
        // vector, so the dip is left out for that grid.
        if (h >= 2) R[centre()] = 500;
    }
    // The destructor gives the core back, which is why copying is deleted: a copy would destroy
    // the same instance a second time.
    ~IrLeak() { c->destroyInstance(c); }
    IrLeak(const IrLeak&) = delete;
    IrLeak& operator=(const IrLeak&) = delete;

    // Upper left of the four middle cells on an even grid: 14 * 40 + 19 = 579 for 40 x 30. Needs h
    // >= 2.
    int centre() const { return (h / 2 - 1) * w + w / 2 - 1; }
    void sensor(float f)
    {
        // Channels F1 to F8 occupy entries 3 to 10 of CSENSOR_Value; the other entries are not
        // touched.
        for (int k = 0; k < 8; ++k) c->ProcInfo_.CSENSOR_Value[3 + k] = f;
    }
    // CR is corrected in place, so a test that calls this twice would correct the result of the
    // first call again.
    int run() { return c->IR_leak_api(CR.data(), CB.data(), R.data(), G.data(), B.data(), w, h, &c->ProcInfo_); }
};

std::string status_line(int s) { return "[IR_leak_api]IR_leak_debug_info = " + std::to_string(s) + "\n"; }

TEST(IrLeakApi, FrameCases)
{
    struct Row {
        const char* name;
        std::function<void(IrLeak&)> setup;
        int status;
        int cr_centre, cr_other;  // 1024: unchanged
        bool error;
    };
    // The unprotected scale is g * min(1000, 800) = 400: R / K is 500 / 0.5 = 1000 at the centre
    // and 2000 elsewhere, and the bound 800 is lower. A threshold of 512 equals 4096 / 8, so g and
    // the correction become 0 while the status stays 0. In the rows with status 1 or 2 the whole
    // plane must stay at 1024, even where a single cell is at fault.
    const Row rows[] = {
        // Centre: t = 200 * 4.6364 / 500 > p = 1, so S = 500 / (0.5 * 4.6364),
        // K S = 107.84, R' = 392 and CR = round(392 / 500 * 1024) = 803.
        // Elsewhere t = 0.927 < p: S = 400, R' = 800, CR = round(819.2).
        {"normal frame", [](IrLeak&) {}, 0, 803, 819, false},
        {"all colour-sensor channels 0", [](IrLeak& f) { f.sensor(0.0f); }, 1, 1024, 1024, false},
        {"F8 share at the threshold", [](IrLeak& f) { f.ir[lsc_ir::F8_THD] = 512; }, 0, 1024, 1024, false},
        {"zero protect half at the centre",
         [](IrLeak& f) { f.ir[lsc_ir::CALI_TBL + kCentreWord] = 0x40000000; }, 1, 1024, 1024, false},
        {"zero IR half at the centre and no sensor sum",
         [](IrLeak& f) {
             // Clears the high half, K, and keeps P at 0.5. A zero sensor sum alone gives status
             // 1, as in the second row; together with the zero K the expected status is 2.
             f.ir[lsc_ir::CALI_TBL + kCentreWord] = 0x00004000;
             f.sensor(0.0f);
         },
         2, 1024, 1024, false},
        // B' = round(40 - 0.25 * 0.5 * 400) = -10 in one cell.
        {"one B' driven below 1", [](IrLeak& f) { f.B[0] = 40; }, 1, 1024, 1024, false},
        {"zero OACS_IR_F8_base", [](IrLeak& f) { f.ir[lsc_ir::F8_BASE] = 0; }, 1, 1024, 1024, true},
        {"zero color_ratio_R", [](IrLeak& f) { f.ir[lsc_ir::COLOR_RATIO_R] = 0; }, 1, 1024, 1024, true},
    };
    for (const Row& r : rows) {
        // A fresh fixture for each row, so a changed table word or threshold cannot leak into the
        // next case.
        IrLeak f;
        r.setup(f);
        LogCapture log;
        // The return value is 0 for the failing rows too, so only the logged status tells the
        // cases apart.
        EXPECT_EQ(f.run(), 0) << r.name;
        EXPECT_TRUE(log.has(status_line(r.status))) << r.name;
        EXPECT_EQ(f.CR[f.centre()], r.cr_centre) << r.name;
        // Cell 0 is also where the B' row plants its low value; the centre and the last cell show
        // that the rest of the plane is held back with it.
        EXPECT_EQ(f.CR[0], r.cr_other) << r.name;
        EXPECT_EQ(f.CR[f.n - 1], r.cr_other) << r.name;
        EXPECT_EQ(log.contains("[Error]"), r.error) << r.name;
        // CB is passed to the call but must come back untouched in every case.
        EXPECT_EQ(f.CB, std::vector<int>(f.n, 777)) << r.name;
    }
}

TEST(IrLeakApi, DebugLinesAndEnvironmentLight)
{
    IrLeak f;
    f.c->ProcInfo_.CSENSOR_Value[3] = 2.0f;  // F1 2, F8 1: sum 9
    f.ir[lsc_ir::F8_THD] = 0;                // g = 4096 / 9 / 512
    LogCapture log;
    f.run();
    EXPECT_EQ(f.c->env_light_, 1.0f / 9.0f);
    const std::vector<CapturedLog>& l = log.lines();
    // Fatal on mismatch, because the checks below index the lines up to 18.
    ASSERT_EQ(l.size(), 19u);
    for (const CapturedLog& line : l) EXPECT_EQ(line.tag, "tsf_core_tbl");
    EXPECT_EQ(l[0].text, "[IR_leak_api]p_tsf_cr_in_gain_central: 1024\n");
    EXPECT_EQ(l[2].text, status_line(0));
    EXPECT_EQ(l[3].text,
              "[IR_leak_api]env_light: 0.111111, env_light gain: 0.888889, OACS_IR_F8_base: 512, OACS_IR_F8_THD: 0\n");
    EXPECT_EQ(l[4].text, "[IR_leak_api]OACS_IR_scale: 1.000000, protect_strength: 2.000000 \n");
    EXPECT_EQ(l[5].text, "[IR_leak_api]color_ratio_R =1.000000, color_ratio_G =0.500000, color_ratio_B =0.250000\n");
    // The minimum is the centre's 500 / 0.5 = 1000; the bound 800 is smaller and becomes the final
    // value.
    EXPECT_EQ(l[6].text,
              "[IR_leak_api]R_lowbound_threshold: 800.000000,IR_leak_min = 1000.000000, final_bottom_value: "
              "800.000000 \n");
    EXPECT_EQ(l[8].text, "[IR_leak_api]size_w =40, size_h =30\n");
    // 1073758208 is 0x40004000 in decimal, the packed pair of 0.5 kernels.
    EXPECT_EQ(l[9].text, "[IR_leak_api]FW_IR_CALI_TBL[0]=1073758208, IR_kernel[0] =0.500000, protect_kernel[0] =0.500000\n");
    EXPECT_EQ(l[12].text, "[IR_leak_api]debug_index=579, IR_kernel =0.500000, protect_kernel =0.500000\n");
    EXPECT_EQ(l[16].text,
              "[IR_leak_api]tsfso_in_r_central: 500, tsfso_in_g_central: 2000, tsfso_in_b_central: 1500\n");
    EXPECT_EQ(l[18].text, "[IR_leak_api]FW_IR_csensor_F1: 2.000000, FW_IR_csensor_F8: 1.000000\n");

    // Without the debug switch nothing is written; env_light_ is stored on every call.
    IrLeak quiet;
    quiet.c->TSF_CORE_DBG_SWITCH[2] = 0;
    quiet.sensor(0.0f);
    // A value the call cannot produce from zero channels, so the check for 0 proves that a store
    // took place and that the zero sum did not end in a NaN.
    quiet.c->env_light_ = 5.0f;
    LogCapture none;
    quiet.run();
    EXPECT_TRUE(none.lines().empty());
    EXPECT_EQ(quiet.c->env_light_, 0.0f);
}

TEST(IrLeakApi, RefusesGridsTheTableCannotDescribe)
{
    struct Row { const char* name; int w, h; const char* text; };
    // A 64 x 48 grid folds to a 32 x 24 quadrant, whose cut rows hold 24 * 32 - 276 = 492 words,
    // against 195 for 40 x 30.
    const Row rows[] = {
        {"64 x 48 needs 492 words", 64, 48, "needs 492 table words"},
        {"higher than wide", 30, 40, "2 <= height <= width"},
        {"one row", 40, 1, "2 <= height <= width"},
    };
    for (const Row& r : rows) {
        IrLeak f(r.w, r.h);
        LogCapture log;
        // A refusal also returns 0. It is recognised by its own message, the absence of a status
        // line and an unchanged CR plane.
        EXPECT_EQ(f.run(), 0) << r.name;
        EXPECT_TRUE(log.contains(r.text)) << r.name;
        EXPECT_FALSE(log.contains("IR_leak_debug_info")) << r.name;
        EXPECT_EQ(f.CR, std::vector<int>(f.n, 1024)) << r.name;
    }
}

TEST(IrLeakBlocks, ProtectedScaleMapKeepsTheOffsetWithinItsShare)
{
    TsfCore core;
    // The fixed seed and plain modulo keep the inputs the same on every platform, which the
    // library's distributions would not guarantee.
    std::mt19937 rng(25);
    constexpr int n = 4096;
    std::vector<float> K(n), P(n), S(n);
    std::vector<int> R(n);
    for (int i = 0; i < n; ++i) {
        // K and P cover 0 up to just below 2, the full range of a 16-bit half over 32768. R starts
        // at 1, so no cell has an empty signal.
        K[i] = static_cast<float>(rng() % 65536) / 32768.0f;
        P[i] = static_cast<float>(rng() % 65536) / 32768.0f;
        R[i] = 1 + static_cast<int>(rng() % 4094);
    }
    const float s0 = 300.0f, strength = 0.75f;
    core.IR_leak_IR_scale_map_predict(s0, K.data(), strength, P.data(), R.data(), S.data(), n);
    int held = 0;
    for (int i = 0; i < n; ++i) {
        // The offset K S may take at most strength * P / 4.6364 of R. The relative slack on the
        // next line absorbs float rounding, and the tiny absolute term covers a share of 0.
        const double share = static_cast<double>(strength * P[i]) * R[i] / 4.6364;
        ASSERT_LE(static_cast<double>(K[i] * S[i]), share * (1.0 + 1e-6) + 1e-30) << i;
        ASSERT_LE(S[i], s0) << i;
        if (S[i] != s0) ++held;
    }
    // Both branches must be well represented, with more than 409 of the 4096 cells capped and more
    // than 409 left at s0; otherwise the bounds above would prove little.
    EXPECT_GT(held, n / 10);
    EXPECT_LT(held, n - n / 10);
}

TEST(IrLeakBlocks, CompensationDividesTheRatiosByTheRRatio)
{
    TsfCore core;
    const int R[2] = {1000, 10}, G[2] = {2000, 2000}, B[2] = {1500, 1500};
    const float K[2] = {0.5f, 0.5f}, S[2] = {100.0f, 100.0f};
    int oR[2], oG[2], oB[2];
    // ratios 2, 1, 0.5: G loses (1 / 2) K S = 25, B (0.5 / 2) K S = 12.5 -> 1487.5 -> 1488.
    EXPECT_EQ(core.IR_leak_IR_comp_rgb_core(oR, oG, oB, R, G, B, K, S, 2, 2.0f, 1.0f, 0.5f), 1);
    EXPECT_EQ(oR[0], 950);
    EXPECT_EQ(oG[0], 1975);
    EXPECT_EQ(oB[0], 1488);
    // 10 - 50 = -40 is stored as it is, without clamping to 0 or 1.
    EXPECT_EQ(oR[1], -40);
}

TEST(IrLeakBlocks, MinimumAndGenerators)
{
    TsfCore core;
    const float v[4] = {3.0f, INFINITY, -1.5f, 2.0f};
    EXPECT_EQ(core.IR_leak_min(v, 4), -1.5f);
    // With a count of 0 the first element comes back, so the array must hold at least one value.
    // The search starts from that element, which is also why a leading NaN survives: no comparison
    // with it is true.
    EXPECT_EQ(core.IR_leak_min(v, 0), 3.0f);
    const float nan_first[2] = {NAN, 1.0f};
    EXPECT_TRUE(std::isnan(core.IR_leak_min(nan_first, 2)));

    std::vector<float> r(12), ir(12), prot(12);
    ASSERT_EQ(core.IR_leak_gen_radial_distance(r.data(), 4, 3), 0);
    EXPECT_EQ(r[0], static_cast<float>(std::sqrt(1.5 * 1.5 + 1.0)));
    EXPECT_EQ(r[5], 0.5f);  // (x 1, y 1) from the centre (1.5, 1)
    ASSERT_EQ(core.IR_leak_gen_IRkernel(r.data(), ir.data(), 4, 3), 0);
    core.IR_leak_gen_protect_kernel(r.data(), prot.data(), 4, 3);
    EXPECT_EQ(ir[5], 50.478115f / (std::pow(0.5f, 2.5f) + 50.478115f));
    // The sum is formed in float, but the division and the added 0.005 are in double before the
    // final cast. The comparison is exact, so changing that mix of precisions can break it.
    EXPECT_EQ(prot[5], static_cast<float>(5.411106216430665 / static_cast<double>(std::pow(0.5f, 2.2f) + 39.210915f) +
                                          0.005));
    EXPECT_GT(ir[5], ir[0]);  // centre-heavy
}

TEST(IrLeakApi, PinnedOnTheSyntheticCamera)
{
    SyntheticCameraConfig cfg;
    cfg.cs_type = 0;
    cfg.ir_leak_block = true;
    SyntheticHost host(cfg);
    ASSERT_EQ(host.init(), 0u);
    ASSERT_EQ(host.run_frame(0, 1), 0u);

    // The frame's IR block and colour-sensor values, the statistics planes
    // the engine hands the host after the capture frame.
    IrLeak f;
    // Replaces the whole hand-built block, table included, with the camera's; it lies behind the
    // OACS and CS sections of the combined data.
    std::memcpy(f.ir, host.cam.combined.data() + TSF_COMBINED_OACS_BYTES + TSF_COMBINED_CS_BYTES,
                TSF_COMBINED_IR_BYTES);
    std::memcpy(f.c->ProcInfo_.CSENSOR_Value, host.in.CSENSOR_Value, sizeof host.in.CSENSOR_Value);
    synthetic_oacs_stat_planes(host, f.R.data(), f.G.data(), f.B.data());
    // A varying plane, 1024 to 1120, so the pinned result depends on each cell's own input and not
    // on one constant.
    for (int i = 0; i < f.n; ++i) f.CR[i] = 1024 + i % 97;

    // Both forms of the scale map occur on this frame.
    std::vector<float> K(f.n), P(f.n), N(f.n), S(f.n);
    const unsigned* tbl = reinterpret_cast<const unsigned*>(f.ir + lsc_ir::CALI_TBL);
    f.c->Regen_IR_protected_kernel_from_packed_tbl(K.data(), P.data(), tbl, f.w, f.h);
    f.c->IR_leak_tsfso_kernel_normalize(f.R.data(), K.data(), N.data(), f.n);
    float sum = 0.0f;
    for (int k = 3; k <= 10; ++k) sum += host.in.CSENSOR_Value[k];
    const float e = host.in.CSENSOR_Value[10] / sum;
    // 100, 200 and, below, 300 repeat the threshold, base and low bound by hand, whereas the
    // protect strength is read from the block. If the camera's block changes, these numbers must
    // follow.
    const float g = (4096.0f * e - 100.0f) / 200.0f;
    const float s0 = g * std::fmin(f.c->IR_leak_min(N.data(), f.n), 300.0f);
    f.c->IR_leak_IR_scale_map_predict(s0, K.data(), f.ir[lsc_ir::PROTECT_STRENGTH] / 4096.0f, P.data(), f.R.data(), S.data(), f.n);
    int held = 0;
    // Exact comparison works because an uncapped cell holds s0 itself.
    for (float s : S) held += s != s0;
    EXPECT_GT(held, 0);
    EXPECT_LT(held, f.n);

    LogCapture log;
    f.run();
    EXPECT_TRUE(log.has(status_line(0)));
    // The centre started at 1024 + 579 % 97 = 1118 and must have been lowered.
    EXPECT_LT(f.CR[f.centre()], 1024 + f.centre() % 97);
    // Pins the complete corrected plane, where the check above sees one cell.
    EXPECT_EQ(synthetic_plane_checksum(f.CR), 970609635u);
}

}  // namespace
