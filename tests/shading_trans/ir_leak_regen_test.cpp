// IR-leak compensation of the R gain map at capture: the environment gain
// of the IR ratio, the direct colour ratios, the grids, a pinned run on the
// synthetic camera; the small IR correction.
#include "lsc_capture_regen.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/log_capture.h"
#include "support/synthetic_camera.h"
#include "tsf_frame_records.h"

namespace {

// A regeneration record with constant kernels K = P = 0.5, scale 1, bound
// 300, colour ratios 2, 1, 0.5, threshold 1000; statistics R 1000, G 2000,
// B 1500 on a w x h grid; gainR 1024.
struct Regen {
    std::unique_ptr<OACS_UTIL_PARA> para = std::make_unique<OACS_UTIL_PARA>();
    int w, h, n;
    std::vector<int> R, G, B, gainR, gainB;

    explicit Regen(int w_ = 40, int h_ = 30)
        : w(w_), h(h_), n(w_ * h_), R(n, 1000), G(n, 2000), B(n, 1500), gainR(n, 1024), gainB(n, 555)
    {
        std::memset(para.get(), 0, sizeof *para);
        int32_t* ir = para->IrPara;
        ir[lsc_ir::IR_SCALE] = 4096;
        ir[lsc_ir::COLOR_RATIO_R] = 8192;
        ir[lsc_ir::COLOR_RATIO_G] = 4096;
        ir[lsc_ir::COLOR_RATIO_B] = 2048;
        ir[lsc_ir::PROTECT_STRENGTH] = 1;  // not used
        ir[lsc_ir::F8_BASE] = 0;           // logged only
        ir[lsc_ir::F8_THD] = 1000;
        ir[lsc_ir::R_LOWBOUND_THRESHOLD] = 300;
        for (int k = 0; k < lsc_ir::CALI_TBL_WORDS; ++k) ir[lsc_ir::CALI_TBL + k] = 0x40004000;
        ratio(1.0f);
    }
    void ratio(float r) { para->IR_leak_info[0] = r; }
    int centre() const { return (h / 2 - 1) * w + w / 2 - 1; }
    int run(int debug = 1)
    {
        return IR_leak_plus_api(gainR.data(), gainB.data(), R.data(), G.data(), B.data(), w, h, para.get(), debug);
    }
};

std::string gain_line(const char* g)
{
    return std::string("[IR_leak_plus_api]env_light gain: ") + g + ", OACS_IR_F8_base: 0, OACS_IR_F8_THD: 1000\n";
}

TEST(IrLeakPlus, EnvironmentGainOfTheIrRatio)
{
    // s0 = g * 300; R' = round(1000 - 2 * 0.5 * s0); gainR = round(R' / 1000 * 1024).
    struct Row { const char* name; float e; const char* g; int gain; };
    const Row rows[] = {
        {"below the threshold", 999.0f, "0.000000", 1024},
        {"at the threshold", 1000.0f, "0.000000", 1024},
        {"half rounds away from zero", 1000.5f, "0.001221", 1024},  // ramp 4096 / 684 = 5
        {"middle of the ramp", 1342.0f, "0.500000", 870},          // R' 850
        {"just below 1684", 1683.0f, "0.998535", 717},             // ramp 4090
        {"at 1684", 1684.0f, "1.000000", 717},                     // R' 700
        {"above", 4096.0f, "1.000000", 717},
    };
    for (const Row& r : rows) {
        Regen f;
        f.ratio(r.e / 4096.0f);
        LogCapture log;
        EXPECT_EQ(f.run(), 0) << r.name;
        EXPECT_TRUE(log.has(gain_line(r.g))) << r.name;
        EXPECT_TRUE(log.has("[IR_leak_plus_api]IR_leak_debug_info = 0\n")) << r.name;
        EXPECT_EQ(f.gainR[f.centre()], r.gain) << r.name;
        EXPECT_EQ(f.gainR[0], r.gain) << r.name;
        EXPECT_EQ(f.gainB, std::vector<int>(f.n, 555)) << r.name;
    }
}

TEST(IrLeakPlus, ColourRatiosApplyDirectly)
{
    Regen f;
    LogCapture log;
    f.run();
    // K s0 = 150: R loses 2 x 150, G 1 x 150, B 0.5 x 150.
    EXPECT_TRUE(log.has("[IR_leak_plus_api]tsfso_ot_r_central: 700, tsfso_ot_g_central: 1850, "
                        "tsfso_ot_b_central: 1425\n"));
    EXPECT_TRUE(log.has("[IR_leak_plus_api]central apply IRmap_G =150.000000\n"));
    EXPECT_EQ(log.lines().size(), 18u);
    EXPECT_FALSE(log.contains("csensor"));

    // The same numbers through the two compensation blocks: the engine's
    // divides G and B by the R ratio.
    const float K = 0.5f, S = 300.0f;
    int oR, oG, oB;
    EXPECT_EQ(IR_leak_IR_comp_rgb_core(&oR, &oG, &oB, &f.R[0], &f.G[0], &f.B[0], &K, &S, 1, 2.0f, 1.0f, 0.5f), 0);
    EXPECT_EQ(oG, 1850);
    EXPECT_EQ(oB, 1425);
    std::vector<float> map(3, -1.0f);
    IR_leak_IR_scale_map_predict(7.5f, nullptr, 0.0f, nullptr, nullptr, map.data(), 2);
    EXPECT_EQ(map, (std::vector<float>{7.5f, 7.5f, -1.0f}));
}

TEST(IrLeakPlus, StatusCasesKeepTheGains)
{
    struct Row { const char* name; int w, h; int cell; int32_t centre_word; int status; const char* error; };
    const Row rows[] = {
        {"zero IR half at the centre", 40, 30, -1, 0x00004000, 1, nullptr},
        {"a compensated G below 1", 40, 30, 7, 0x40004000, 1, nullptr},
        {"64 x 48 needs 492 words", 64, 48, -1, 0x40004000, -1, "needs 492 table words"},
        {"higher than wide", 30, 40, -1, 0x40004000, -1, "2 <= height <= width"},
    };
    for (const Row& r : rows) {
        Regen f(r.w, r.h);
        f.para->IrPara[lsc_ir::CALI_TBL + 194] = r.centre_word;
        if (r.cell >= 0) f.G[r.cell] = 100;  // 100 - 150 < 1
        LogCapture log;
        EXPECT_EQ(f.run(), 0) << r.name;
        if (r.status >= 0) {
            EXPECT_TRUE(log.has("[IR_leak_plus_api]IR_leak_debug_info = " + std::to_string(r.status) + "\n"))
                << r.name;
        }
        if (r.error != nullptr) {
            EXPECT_TRUE(log.contains(r.error)) << r.name;
        }
        EXPECT_EQ(f.gainR, std::vector<int>(f.n, 1024)) << r.name;
    }

    // The capture grid 48 x 36 reads 279 table words and compensates.
    Regen big(48, 36);
    LogCapture log;
    big.run(0);
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(big.gainR, std::vector<int>(big.n, 717));
}

TEST(IrLeakPlus, PinnedOnTheSyntheticCamera)
{
    SyntheticCameraConfig cfg;
    cfg.cs_type = 0;
    cfg.ir_leak_block = true;
    SyntheticHost host(cfg);
    ASSERT_EQ(host.init(), 0u);
    ASSERT_EQ(host.run_frame(0, 1), 0u);

    // The record as the capture refinement builds it: the capture block and
    // the frame's OACS info record (its IR ratio first).
    Regen f;
    std::memcpy(f.para.get(), host.cam.combined.data(), TSF_COMBINED_BYTES);
    std::memcpy(f.para->IR_leak_info, host.oacs.data() + TSF_OACS_STATE, sizeof f.para->IR_leak_info);
    ASSERT_GT(f.para->IR_leak_info[0], 0.0f);
    synthetic_oacs_stat_planes(host, f.R.data(), f.G.data(), f.B.data());
    for (int i = 0; i < f.n; ++i) f.gainR[i] = 1024 + i % 89;
    LogCapture log;
    f.run();
    EXPECT_TRUE(log.has("[IR_leak_plus_api]IR_leak_debug_info = 0\n"));
    EXPECT_LT(f.gainR[f.centre()], 1024 + f.centre() % 89);
    EXPECT_EQ(synthetic_plane_checksum(f.gainR), 2102213926u);
}

TEST(IrCorrectionCore, SubtractsTheScaledKernelAndClampsAtZero)
{
    const int in[4] = {100, 100, 10, -5};
    const float kernel[4] = {0.5f, 0.25f, 1.0f, 0.0f};
    int out[4] = {-1, -1, -1, -1};
    // in - kernel * 8 * 2.5: 90, 95, -10 -> 0, -5 -> 0.
    EXPECT_EQ(IR_correction_core(out, in, 2.5f, kernel, 4, 8.0f), 0);
    EXPECT_EQ(out[0], 90);
    EXPECT_EQ(out[1], 95);
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(out[3], 0);
    const float half[1] = {0.0625f};  // 100 - 0.0625 * 8 = 99.5 -> 100
    EXPECT_EQ(IR_correction_core(out, in, 1.0f, half, 1, 8.0f), 0);
    EXPECT_EQ(out[0], 100);
}

}  // namespace
