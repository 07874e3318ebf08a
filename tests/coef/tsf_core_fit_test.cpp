// The adaptive shading fit on a set-up core: a scene in the fit's own
// basis, the states and results, the priors, the refinement and the
// bounds across frames and passes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <tuple>
#include <vector>

#include "coef/fit_scene.h"
#include "engine/AppTsf.h"
#include "support/log_capture.h"
#include "support/synthetic_camera.h"

namespace {

int error_sum(const int* coef, const double* want, int offset)
{
    int e = 0;
    for (int k = 0; k < 8; ++k) e += std::abs(coef[offset + k] - static_cast<int>(std::lround(1024.0 * want[k])));
    return e;
}

TEST(FitScene, RecoversTheSceneCoefficients)
{
    FitScene s;
    ASSERT_TRUE(s.run());
    const std::vector<double> ref_cr = s.reference(s.R);
    const std::vector<double> ref_cb = s.reference(s.B);
    for (int k = 0; k < 8; ++k) {
        EXPECT_NEAR(s.coef[k], ref_cr[k], 4.0) << "CR " << k;
        EXPECT_NEAR(s.coef[8 + k], ref_cb[k], 4.0) << "CB " << k;
        EXPECT_NEAR(s.coef[k], 1024.0 * FitScene::kA[k], 4.0) << "CR " << k;
        EXPECT_NEAR(s.coef[8 + k], 1024.0 * FitScene::kB[k], 4.0) << "CB " << k;
        // No prior and the global stage off: the regularised systems are the data systems.
        EXPECT_EQ(s.coef[16 + k], s.coef[k]) << k;
        EXPECT_EQ(s.coef[24 + k], s.coef[8 + k]) << k;
    }
    EXPECT_EQ(s.coef[32], 100);
    EXPECT_EQ(s.coef[33], 100);
    EXPECT_EQ(s.c->AdaProcessState_, TSF_ADA_PROCESS_STATE_DONE);
    EXPECT_EQ(s.c->ada_done_, 1);
    for (int k = 62; k < 66; ++k) EXPECT_EQ(static_cast<int32_t>(s.c->ExifData_.word[k]), -1) << k;
}

TEST(FitScene, DoneLatchesUntilTheReset)
{
    FitScene s;
    ASSERT_TRUE(s.run());
    int again[TSF_FIT_COEFS];
    std::memset(again, 0x5A, sizeof again);
    EXPECT_TRUE(s.c->adaShading_crop_fp(s.R.data(), s.G.data(), s.B.data(), 40, 30, 0, 0, again));
    for (int v : again) EXPECT_EQ(v, 0x5A5A5A5A);
    // States 2 and 3 do nothing and report the done flag.
    s.c->ada_done_ = 0;
    for (int32_t state : {TSF_ADA_PROCESS_STATE_COMPUTE_M_N_2, TSF_ADA_PROCESS_STATE_SOLVE_LS_SYSTEM}) {
        s.c->AdaProcessState_ = state;
        EXPECT_FALSE(s.c->adaShading_crop_fp(s.R.data(), s.G.data(), s.B.data(), 40, 30, 0, 0, again));
        EXPECT_EQ(s.c->AdaProcessState_, state);
    }
    s.c->adaCoreReset();
    EXPECT_TRUE(s.c->adaShading_crop_fp(s.R.data(), s.G.data(), s.B.data(), 40, 30, 0, 0, again));
    for (int k = 0; k < TSF_FIT_COEFS; ++k) EXPECT_EQ(again[k], s.coef[k]) << k;
}

TEST(FitScene, WindowOutsideTheGridIsRefused)
{
    FitScene s;
    struct Row {
        int w, h, x0, y0;
    } rows[] = {{40, 30, 1, 0}, {40, 31, 0, 0}, {0, 30, 0, 0}, {10, 10, -1, 0}, {10, 10, 35, 0}};
    for (const Row& r : rows) {
        int out[TSF_FIT_COEFS];
        std::memset(out, 0x5A, sizeof out);
        s.c->adaCoreReset();
        LogCapture log;
        EXPECT_FALSE(s.c->adaShading_crop_fp(s.R.data(), s.G.data(), s.B.data(), r.w, r.h, r.x0, r.y0, out));
        EXPECT_TRUE(log.contains("[adaShading_crop_fp][Error]"));
        EXPECT_EQ(s.c->AdaProcessState_, TSF_ADA_PROCESS_STATE_INIT);
        for (int v : out) EXPECT_EQ(v, 0x5A5A5A5A);
    }
    int M[64], N[8];
    int v[1200] = {}, g[1200] = {};
    EXPECT_EQ(s.c->compute_M_N(1, 0, 40, 30, v, M, N, g, g, 0), 0);
    EXPECT_EQ(s.c->compute_M_N_refine(0, 1, 40, 30, v, M, N, g, g, 1, s.coef, 1.0f, 1.0f), 0);
}

TEST(FitScene, NoValidCellZeroesTheCoefficients)
{
    FitScene s;
    for (int& g : s.G) g = 0;  // below every intensity floor
    s.ds()[60] = 50;           // half the cells wanted: the search runs to the end
    s.c->TSF_CORE_DBG_SWITCH[2] = 1;
    LogCapture log;
    ASSERT_TRUE(s.run());
    s.c->TSF_CORE_DBG_SWITCH[2] = 0;
    for (int k = 0; k < 34; ++k) EXPECT_EQ(s.coef[k], 0) << k;
    // The static intensity search ran down to the lowest floor.
    EXPECT_TRUE(log.contains("low_thre=1\n"));
}

// Refinement with every cell valid and a gate that passes every cell
// rebuilds the same data systems; the regularised ones lose the global
// term, which only SOLVE adds.
TEST(FitScene, RefinementKeepsTheDataSolutionAndDropsTheGlobalTerm)
{
    for (int32_t lambda : {0, 400}) {
        FitScene s;
        int32_t* hy = s.c->ProcInfo_.HybridPara;
        hy[LSC_HYBRID_LF_GLOBAL_EN] = 1;
        hy[HYBRID_GLOBAL_LAMBDA] = lambda;
        hy[HYBRID_GLOBAL_LAMBDA_MAX] = 1 << 20;
        ASSERT_TRUE(s.run());
        int once[TSF_FIT_COEFS];
        std::memcpy(once, s.coef, sizeof once);
        s.ds()[10] = 3;
        s.ds()[11] = s.ds()[12] = 32 * 1000;
        ASSERT_TRUE(s.run());
        for (int k = 0; k < 16; ++k) EXPECT_EQ(s.coef[k], once[k]) << lambda << " " << k;
        bool changed = false;
        for (int k = 16; k < 32; ++k) changed |= s.coef[k] != once[k];
        EXPECT_EQ(changed, lambda != 0);
        // Without the refinement the global term pulls toward the (zero) global maps.
        if (lambda != 0) {
            EXPECT_LT(std::abs(once[16 + 2]), std::abs(once[2]));
        }
    }
}

TEST(FitScene, RefinementReducesTheErrorOfAnOutlierPatch)
{
    FitScene s;
    // A patch whose R/G steps by 10 % at its border: strong, wrong gradients
    // that stay under the edge threshold.
    for (int y = 8; y < 14; ++y)
        for (int x = 24; x < 30; ++x) s.R[y * 40 + x] = static_cast<int>(s.R[y * 40 + x] * 1.1);
    ASSERT_TRUE(s.run());
    const int plain = error_sum(s.coef, FitScene::kA, 0);
    s.ds()[10] = 5;
    s.ds()[11] = s.ds()[12] = 64;  // gate: twice the spread
    ASSERT_TRUE(s.run());
    const int refined = error_sum(s.coef, FitScene::kA, 0);
    EXPECT_LT(refined * 4, plain) << plain << " -> " << refined;
    EXPECT_LT(error_sum(s.coef, FitScene::kA, 16) * 4, plain);
}

// Cells outside the stabilisation window are excluded: plain mode counts
// them with zero gradient and shrinks, weighted mode leaves them out.
TEST(FitScene, InvalidBandShrinksPlainModeOnly)
{
    FitScene s;
    s.c->EnvInfo_.EnableEIS = 1;
    s.c->ProcInfo_.eis_margin = 1;
    s.c->eis_margin_eff_ = 50;
    ASSERT_TRUE(s.run());
    EXPECT_LT(s.coef[32], 60);
    const int plain = error_sum(s.coef, FitScene::kA, 0);
    s.c->TuningPara_.HIGH_THRE = (64 << 4) | 4;  // weighted, weight 4^0
    ASSERT_TRUE(s.run());
    const int weighted = error_sum(s.coef, FitScene::kA, 0);
    EXPECT_GT(plain, 200);
    EXPECT_LT(weighted, 40);
}

struct PriorRow {
    const char* name;
    uint32_t control;  // EXIF word 113
    int32_t prior;
    bool gaussian;
    int32_t want;
};

// PRIOR after SOLVE with 80 % valid CR cells and 40 % valid CB cells (the
// top 6 and 18 rows saturated).
TEST(FitScene, PriorRewrite)
{
    const PriorRow rows[] = {
        {"fixed", 0x0000, 0x35, false, 0x55},
        {"adaptive a3 b12", 0x3C00, 0x35, false, 0x27},
        {"floating", 0x3C00, 0x35, true, 5180},
    };
    for (const PriorRow& r : rows) {
        FitScene s;
        for (int i = 0; i < 6 * 40; ++i) s.R[i] = 70000;
        for (int i = 0; i < 18 * 40; ++i) s.B[i] = 70000;
        s.c->ExifData_.word[113] = r.control;
        s.c->TuningPara_.PRIOR = r.prior;
        s.ds()[73] = r.gaussian;
        s.ds()[74] = 2;
        s.ds()[75] = 10;
        ASSERT_TRUE(s.run()) << r.name;
        EXPECT_EQ(s.coef[32], 80) << r.name;
        EXPECT_EQ(s.coef[33], 40) << r.name;
        EXPECT_EQ(s.c->TuningPara_.PRIOR, r.want) << r.name;
    }
}

// With valid weights the share is the mean weight in percent of 256.
TEST(FitScene, WeightedShareUsesTheWeightSum)
{
    FitScene s;
    s.c->ProcInfo_.HybridPara[HYBRID_VALID_WEIGHT_EN] = 1;
    s.c->TuningPara_.THRE_CR = s.c->TuningPara_.THRE_CB = 40;  // weights well inside 0..255
    ASSERT_TRUE(s.run());
    int64_t sum = 0;
    bool graded = false;
    for (int i = 0; i < 1200; ++i) {
        sum += s.c->valid_cr_[i];
        graded |= s.c->valid_cr_[i] > 1 && s.c->valid_cr_[i] < 255;
    }
    EXPECT_TRUE(graded);
    EXPECT_EQ(s.coef[32], (1200 * 128 + sum * 100) / (1200 * 256));
}

// With valid weights almost no entry is exactly 1, the refinement's own
// cell rule: a channel whose refined system takes no cell keeps the
// coefficients of the pass before instead of solving an empty system.
TEST(FitScene, WeightedRefinementWithoutCellsKeepsTheCoefficients)
{
    FitScene s;
    s.c->ProcInfo_.HybridPara[HYBRID_VALID_WEIGHT_EN] = 1;
    s.c->TuningPara_.THRE_CR = s.c->TuningPara_.THRE_CB = 40;
    ASSERT_TRUE(s.run());
    int once[TSF_FIT_COEFS];
    std::memcpy(once, s.coef, sizeof once);
    for (int i = 0; i < 1200; ++i) {
        ASSERT_NE(s.c->valid_cr_[i], 1) << i;
        ASSERT_NE(s.c->valid_cb_[i], 1) << i;
    }
    s.ds()[10] = 3;
    ASSERT_TRUE(s.run());
    for (int k = 0; k < 32; ++k) EXPECT_EQ(s.coef[k], once[k]) << k;
}

TEST(FitScene, PassCountFollowsOrDs10)
{
    struct Row {
        int32_t iterations, or_lv2;
        int solves;
    } rows[] = {{20, 0, 4 + 4 * 14}, {1, 0, 4}, {5, 1, 4}, {3, 0, 12}};
    for (const Row& r : rows) {
        FitScene s;
        s.ds()[10] = r.iterations;
        s.ds()[11] = s.ds()[12] = 32 * 1000;  // a gate every cell passes: no pass runs empty
        s.c->TuningPara_.OR_LV2 = r.or_lv2;
        s.c->TSF_CORE_DBG_SWITCH[2] = 1;
        LogCapture log;
        ASSERT_TRUE(s.run());
        s.c->TSF_CORE_DBG_SWITCH[2] = 0;
        int solves = 0;
        for (const CapturedLog& l : log.lines()) solves += l.text == "[Debug] utilsolveLS_Sym_int\n";
        EXPECT_EQ(solves, r.solves) << r.iterations;
    }
}

// One refinement pass with the priors on logs the rebuilt regularised
// systems, their diagonals and right-hand sides after the priors, and the
// coefficients: data sets in pairs, regularised ones one by one.
TEST(FitScene, RefinementPassWritesItsDebugLines)
{
    FitScene s;
    s.ds()[10] = 2;
    s.ds()[11] = s.ds()[12] = 32 * 1000;
    s.c->TuningPara_.PRIOR = 3;
    s.c->TSF_CORE_DBG_SWITCH[2] = 1;
    LogCapture log;
    ASSERT_TRUE(s.run());
    s.c->TSF_CORE_DBG_SWITCH[2] = 0;
    auto count = [&log](const std::string& prefix) {
        int n = 0;
        for (const CapturedLog& l : log.lines()) n += l.text.rfind(prefix, 0) == 0;
        return n;
    };
    EXPECT_EQ(count("adaShading_crop_fp ITER M1_prior_["), 64);
    EXPECT_EQ(count("adaShading_crop_fp ITER N1_prior_["), 8);
    EXPECT_EQ(count("adaShading_crop_fp Tuning != 0 M1_prior_["), 8);
    EXPECT_EQ(count("adaShading_crop_fp Tuning != 0 N1_prior_["), 8);
    EXPECT_EQ(count("adaShading_crop_fp ITER coef["), 8 + 16);
    EXPECT_EQ(count("adaShading_crop_fp Tuning != 0 M1_prior_[63] = "), 1);  // the diagonal entries
    EXPECT_EQ(count("adaShading_crop_fp Tuning != 0 M1_prior_[1] = "), 0);
    EXPECT_TRUE(log.has("adaShading_crop_fp ITER coef[16] = " + std::to_string(s.coef[16]) + "\n"));
    EXPECT_TRUE(log.has("adaShading_crop_fp ITER coef[0,8] = [" + std::to_string(s.coef[0]) + "," +
                        std::to_string(s.coef[8]) + "]\n"));
}

// A cell whose gradient magnitude reaches T gets robust weight 0 in the
// weighted normal equations and in the refinement.
TEST(FitScene, RobustWeightVanishesAtTheThreshold)
{
    FitScene s;
    s.c->TuningPara_.HIGH_THRE = 4;
    s.c->TuningPara_.THRE_CR = (1 << 12) | (2 << 8) | 10;  // T = 160, s = 2
    std::vector<int> valid(1200, 0), gx(1200, 0), gy(1200, 0);
    valid[45] = 1;
    int M[64], N[8];
    for (int g : {160, 200}) {
        gx[45] = g;
        EXPECT_EQ(s.c->compute_M_N(0, 0, 40, 30, valid.data(), M, N, gx.data(), gy.data(), 0), 1);
        for (int v : M) EXPECT_EQ(v, 0) << g;
        for (int v : N) EXPECT_EQ(v, 0) << g;
        std::fill(s.coef, s.coef + 34, 0);
        EXPECT_EQ(s.c->compute_M_N_refine_cr(0, 0, 40, 30, valid.data(), M, N, gx.data(), gy.data(), 0, s.coef, 1e9f,
                                             1.0f),
                  1);
        for (int v : M) EXPECT_EQ(v, 0) << g;
    }
    // The residual gate: a NaN spread (no cell to measure it on) passes the
    // cell, a zero one only passes a zero residual.
    gx[45] = 100;
    gy[45] = 50;
    std::fill(s.coef, s.coef + 34, 0);
    const float nan = std::nanf("");
    EXPECT_EQ(s.c->compute_M_N_refine_cr(0, 0, 40, 30, valid.data(), M, N, gx.data(), gy.data(), 0, s.coef, nan, 1.0f),
              1);
    EXPECT_EQ(s.c->compute_M_N_refine_cr(0, 0, 40, 30, valid.data(), M, N, gx.data(), gy.data(), 0, s.coef, 0.0f, 1.0f),
              0);
    gy[45] = 0;
    gx[45] = 159;  // just inside: w = (4 - 159 * 4 / 160)^2 = 1
    s.c->compute_M_N(0, 0, 40, 30, valid.data(), M, N, gx.data(), gy.data(), 0);
    const int bx = s.c->p_tsf_basis_b_[45];
    EXPECT_EQ(M[0], (bx * 1 >> 4) * bx + 0);
}

// Plain normal equations on random 16-bit and wider basis planes over
// windows of every width class, against the sums written out in wrapping
// 32-bit arithmetic.
TEST(FitScene, PlainNormalEquationsMatchTheWrittenOutSums)
{
    FitScene s;
    s.c->TuningPara_.HIGH_THRE = 0;
    std::mt19937 rng(14);
    const int N = FitScene::N;
    for (const auto& [x0, y0, w, h, wide] : {std::tuple{0, 0, 40, 30, false}, std::tuple{3, 2, 13, 7, false},
                                             std::tuple{5, 9, 1, 4, false}, std::tuple{2, 1, 35, 11, true}}) {
        for (int i = 0; i < 8 * N; ++i) {
            const int32_t lim = wide && i % 97 == 0 ? 1 << 20 : 1 << 15;
            s.c->p_tsf_basis_b_[i] = static_cast<int32_t>(rng() % (2u * lim)) - lim;
            s.c->p_tsf_basis_c_[i] = static_cast<int32_t>(rng() % (2u * lim)) - lim;
        }
        ++s.c->tsf_basis_gen_;
        std::vector<int> valid(w * h), gx(w * h), gy(w * h);
        for (int i = 0; i < w * h; ++i) {
            valid[i] = static_cast<int>(rng() % 4 != 0);
            gx[i] = static_cast<int>(rng() % 65536) - 32768;
            gy[i] = static_cast<int>(rng() % 65536) - 32768;
        }
        uint32_t m[64] = {}, n[8] = {};
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c) {
                const int at = (y0 + r) * FitScene::W + x0 + c, i = r * w + c;
                for (int p = 0; p < 8; ++p) {
                    const uint32_t bxp = static_cast<uint32_t>(s.c->p_tsf_basis_b_[p * N + at]);
                    const uint32_t byp = static_cast<uint32_t>(s.c->p_tsf_basis_c_[p * N + at]);
                    for (int q = 0; q < 8; ++q)
                        m[p * 8 + q] += bxp * static_cast<uint32_t>(s.c->p_tsf_basis_b_[q * N + at]) +
                                        byp * static_cast<uint32_t>(s.c->p_tsf_basis_c_[q * N + at]);
                    if (valid[i] != 0)
                        n[p] += bxp * static_cast<uint32_t>(gx[i]) + byp * static_cast<uint32_t>(gy[i]);
                }
            }
        int M[64], Nv[8];
        EXPECT_EQ(s.c->compute_M_N(x0, y0, w, h, valid.data(), M, Nv, gx.data(), gy.data(), 0), w * h);
        for (int k = 0; k < 64; ++k) ASSERT_EQ(static_cast<uint32_t>(M[k]), m[k]) << w << " entry " << k;
        for (int k = 0; k < 8; ++k) ASSERT_EQ(static_cast<uint32_t>(Nv[k]), n[k]) << w << " entry " << k;
    }
}

TEST(FitScene, TwoPointLookup)
{
    TsfCore core;
    int x[2] = {10, 20}, y[2] = {100, 200};
    EXPECT_EQ(core.Interpolation_2_Points_1D_LUT(x, y, 9), 100);
    EXPECT_EQ(core.Interpolation_2_Points_1D_LUT(x, y, 20), 200);
    EXPECT_EQ(core.Interpolation_2_Points_1D_LUT(x, y, 15), 150);
    int yd[2] = {200, 100};
    EXPECT_EQ(core.Interpolation_2_Points_1D_LUT(x, yd, 13), 170);
}

// Dark IR-leak widening on every frame and pass: the host's tuning array
// stays as it is and every pass sees the same effective bound.
TEST(FitScene, BoundsDoNotDriftOverFramesAndPasses)
{
    FitScene s;
    for (int k = 0; k < 8; ++k) {
        s.c->TuningPara_.CR_UB[k] = 3000;
        s.c->TuningPara_.CR_LB[k] = -3000;
    }
    s.ds()[1033] = 1;
    const std::vector<int32_t> host = s.fc.raw;
    for (int frame = 0; frame < 4; ++frame) {
        for (int pass = 0; pass < 2; ++pass) {
            s.c->wgt_cr_bnd = 100;
            s.c->ProcInfo_.en_prior2 = pass;
            ASSERT_TRUE(s.run());
            EXPECT_EQ(s.c->cr_ub_eff_[0], 3100) << frame << " " << pass;
            EXPECT_EQ(s.c->cr_ub_eff_[1], 3000) << frame << " " << pass;
        }
    }
    EXPECT_EQ(s.fc.raw, host);
}

// The host's one tuning array serves the set-up and every frame. With the
// preview prior-2 pass, the dark IR-leak widening (2048 at the camera's
// light value) or the edge blend, every pass derives the same bounds and
// the array stays as the host wrote it.
TEST(FitHost, SharedTuningArrayDoesNotDrift)
{
    for (bool blend : {false, true}) {
        SyntheticCameraConfig cfg;
        cfg.dark_ir_leak_en = blend ? 0 : 1;
        SyntheticHost h(cfg);
        int32_t* ds = h.cam.tuning.data() + TSF_R_OR_DS;
        ds[1033] = 1;  // preview prior-2 pass
        if (blend) {   // between 20 % and 100 % change
            ds[1130] = 1;
            ds[1131] = 20;
            ds[1132] = 100;
            for (int k = 0; k < 8; ++k) ds[1140 + k] = 1000;
        }
        ASSERT_EQ(h.init(), S_TSF_OK);
        const std::vector<int32_t> host = h.cam.tuning;
        const int32_t cr_ub0 = h.cam.tuning[TSF_R_ARRAYS + 8 * 6];
        const TsfCore* core = static_cast<AppTsf*>(h.engine)->m_pTsfCore;
        for (int f = 0; f < 6; ++f) {
            ASSERT_EQ(h.run_frame(f, 0), S_TSF_OK) << f;
            if (blend) {
                // Every cell kept: change ratio 100, the alternate bound.
                EXPECT_EQ(core->edge_ratio_info_[0], 100) << f;
                EXPECT_EQ(core->cr_ub_eff_[0], 1000) << f;
            } else {
                EXPECT_EQ(core->wgt_cr_bnd, 2048) << f;
                EXPECT_EQ(core->cr_ub_eff_[0], cr_ub0 + 2048) << f;
            }
        }
        EXPECT_EQ(h.cam.tuning, host) << blend;
    }
}

// The fixed synthetic camera: every cell valid and stable, non-zero
// coefficients, the same on every architecture. The coefficient-to-gain
// output rewrites the record; the fit's prior sets stay in EXIF words 2..17
// (full strength at 100 % valid), the final sets in words 18..33.
TEST(FitHost, SyntheticCameraCoefficientsArePinned)
{
    SyntheticHost h;
    ASSERT_EQ(h.init(), S_TSF_OK);
    const TsfCore* core = static_cast<AppTsf*>(h.engine)->m_pTsfCore;
    constexpr int kFrom = 2, kWords = 32;
    std::vector<int32_t> first;
    uint32_t hash = 2166136261u;
    for (int f = 0; f < 8; ++f) {
        ASSERT_EQ(h.run_frame(f, (f + 1) % 4 == 0 ? 1 : 0), S_TSF_OK) << f;
        EXPECT_EQ(core->coef[32], 100) << f;
        EXPECT_EQ(core->coef[33], 100) << f;
        const uint32_t* x = core->ExifData_.word + kFrom;
        if (f == 0) first.assign(x, x + kWords);
        for (int k = 0; k < kWords; ++k) {
            EXPECT_NEAR(static_cast<int32_t>(x[k]), first[static_cast<size_t>(k)], 2) << f << " " << k;
            hash = (hash ^ x[k]) * 16777619u;
        }
    }
    int nonzero = 0;
    for (int k = 0; k < 16; ++k) nonzero += first[static_cast<size_t>(k)] != 0;
    EXPECT_GE(nonzero, 10);
    EXPECT_EQ(hash, 0xb39b3c79u);
}

}  // namespace

namespace {

// The global term: lambda-weighted Gram matrix of the value planes added
// to (mode 0) or written over the regularised systems; refused outside
// 1..8 bases and 1..1200 cells.
TEST(FitScene, GlobalTermAddsOrReplacesAndRefusesBadSizes)
{
    FitScene s;
    int32_t* hy = s.c->ProcInfo_.HybridPara;
    hy[LSC_HYBRID_LF_GLOBAL_EN] = 1;
    hy[HYBRID_GLOBAL_LAMBDA] = 256;
    hy[HYBRID_GLOBAL_LAMBDA_MAX] = 1000;
    s.c->global_wgt_lambda = 2048;  // lambda = 128
    for (int k = 0; k < TSF_TSFSO_N; ++k) s.c->p_global_map_r_[k] = 1 << 18;
    auto reset = [&] {
        for (int k = 0; k < 64; ++k) s.c->M1_prior_[k] = s.c->M2_prior_[k] = 5;
        for (int k = 0; k < 8; ++k) s.c->N1_prior_[k] = s.c->N2_prior_[k] = 7;
    };
    // Value plane 0 is 4096 u: sum of (4096 u)^2 over the grid, times 128 / 256.
    double g00 = 0.0, r0 = 0.0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            g00 += static_cast<double>(s.c->p_tsf_basis_a_[y * 40 + x]) * s.c->p_tsf_basis_a_[y * 40 + x];
            r0 += static_cast<double>(s.c->p_tsf_basis_a_[y * 40 + x]) * (1 << 18);
        }
    for (int mode : {0, 1}) {
        hy[LSC_HYBRID_LF_GLOBAL_MODE] = mode;
        reset();
        s.c->compute_global_term(8, 30, 40, false);
        const int base_m = mode == 0 ? 5 : 0, base_n = mode == 0 ? 7 : 0;
        EXPECT_NEAR(s.c->M1_prior_[0], base_m + g00 * 128 / 256, 1e-4 * g00) << mode;
        EXPECT_EQ(s.c->M2_prior_[0], s.c->M1_prior_[0]) << mode;
        EXPECT_NEAR(s.c->N1_prior_[0], base_n + r0 * 128 / 262144, 2.0) << mode;
        EXPECT_EQ(s.c->N2_prior_[0], base_n) << mode;  // g2 is 0
    }
    for (auto [n, h, w] : {std::tuple{9, 30, 40}, std::tuple{0, 30, 40}, std::tuple{8, 31, 40}, std::tuple{8, 0, 40}}) {
        reset();
        LogCapture log;
        s.c->compute_global_term(n, h, w, false);
        EXPECT_TRUE(log.contains("[compute_global_term][Error]")) << n << " " << h << " " << w;
        EXPECT_EQ(s.c->M1_prior_[0], 5);
        EXPECT_EQ(s.c->N1_prior_[0], 7);
    }
}

}  // namespace
