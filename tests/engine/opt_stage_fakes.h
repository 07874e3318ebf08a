// Scripted stand-ins for the stages the TSF_CORE_OPT step calls. They are
// linked into the test program only; their definitions interpose over the
// library's, so the step under test calls these.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/TsfCore.h"

struct OptFakes {
    std::vector<std::string> calls;  // stage names in call order

    // dark_ir_leak_core
    int32_t lambda_out = 4096;
    int32_t dark_lv_lb = 0;           // dil.lv_lb seen
    float dark_ir_base = 0.0f;        // dil.ir_ratio_base seen
    float dark_cs_ir = 0.0f;          // cs.IR seen
    int16_t dark_ae_lv = 0;
    int* dark_y = nullptr;
    int dark_w = 0, dark_h = 0, dark_mode = -1;

    // adaShading_crop_fp: results per call (the last repeats)
    std::vector<bool> fit_results{true};
    std::vector<int32_t> fit_en_prior2;   // en_prior2 at each fit call
    std::vector<int32_t> fit_ada_state;   // AdaProcessState_ at each fit call
    int* fit_rgb[3] = {};
    int fit_w = 0, fit_h = 0, fit_x0 = -1, fit_y0 = -1;
    int* fit_coef = nullptr;

    // tsf_coef_in_tsf_gain_out: CR, CB planes per call (the last repeats)
    std::vector<std::vector<int32_t>> gain_cr, gain_cb;
    int32_t bnd_flag = 0;
    int gain_out_calls = 0;

    int32_t reset_en_prior2 = -1;  // en_prior2 when adaCoreReset ran

    // TsfCoreBlackClothInfo fills these fields
    int32_t bc_enable = 1, bc_face_entropy = 0, bc_central_face = 0, bc_weight = 50;

    // TsfCoreBlackClothJudge
    int judge_result = 0;
    int32_t judge_weight = 50;
    int64_t judge_entropy[2] = {-1, -1};
    std::vector<int32_t> judge_p1, judge_p2;  // 4 x 1200 each, as handed in
    std::vector<int32_t> judge_wmap;
    int32_t judge_orientation = -1, judge_mode = -1, judge_awb[3] = {};

    // cns_core_tsf_wo_1x_limit_golden_ds
    std::unique_ptr<CRR_PV_input_info> cns_rec;
    unsigned int* cns_stats = nullptr;
    int cns_w = 0, cns_h = 0, cns_frames = -1;
    std::vector<int32_t> cns_cr_in;  // CR when the pass started
    std::vector<int32_t> cns_cr_out; // CR it leaves (empty: unchanged)
    TsfPlaneGrid cns_grid{0, 0};     // plane grid it leaves ({0, 0}: unchanged)

    // SICR, FIRF, OACS_Core, IR_leak_api
    int* sicr_planes[2] = {};
    int sicr_w = 0, sicr_h = 0, sicr_nq = -1, sicr_iter = -1;
    TSF_CORE_PROC_INFO_STRUCT* sicr_pi = nullptr;
    int* firf_planes[2] = {};
    int* oacs_planes[2] = {};

    std::vector<int32_t> smooth_cr_in;  // CR when temporal smoothing ran

    std::string order() const;  // calls joined by spaces
    int count(const std::string& name) const;
};

// The one instance the fakes record into; tests reset it in SetUp.
OptFakes& opt_fakes();
void opt_fakes_reset();
