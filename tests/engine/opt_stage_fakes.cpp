// Scripted stand-ins for the stages of the TSF_CORE_OPT step.
#include "opt_stage_fakes.h"

#include <algorithm>
#include <cstring>

namespace {
// Created on first use and replaced by opt_fakes_reset(), so a reference taken from opt_fakes() is
// dangling after a reset.
OptFakes* g_fakes = nullptr;

// Entry k of a script, or the last one once the script has run out: with two entries, call 5 still
// gets v[1]. The script must not be empty, because size() - 1 would wrap around.
template <typename T>
T pick(const std::vector<T>& v, size_t k)
{
    return v[std::min(k, v.size() - 1)];
}
}  // namespace

OptFakes& opt_fakes()
{
    if (g_fakes == nullptr) g_fakes = new OptFakes();
    return *g_fakes;
}

void opt_fakes_reset()
{
    delete g_fakes;
    g_fakes = new OptFakes();
}

// Joins the recorded stage names with single spaces, such as "dark fit gain_out", so a test can
// compare the whole sequence at once.
std::string OptFakes::order() const
{
    std::string s;
    for (const std::string& c : calls) s += (s.empty() ? "" : " ") + c;
    return s;
}

int OptFakes::count(const std::string& name) const
{
    return static_cast<int>(std::count(calls.begin(), calls.end(), name));
}

int TsfCore::dark_ir_leak_core(TSF_DARK_IR_LEAK_PARAM_T p, TSF_CS_CHANNEL_DATA_T cs, TSF_AE_AWB_DATA_T ae, int* Y,
                               int w, int h, int mode)
{
    OptFakes& f = opt_fakes();
    f.calls.push_back("dark");
    f.dark_lv_lb = p.lv_lb;
    f.dark_ir_base = p.ir_ratio_base;
    f.dark_cs_ir = cs.IR;
    f.dark_ae_lv = ae.LV;
    f.dark_y = Y;
    f.dark_w = w;
    f.dark_h = h;
    f.dark_mode = mode;
    // The stage's result reaches the step through this core member; the return value is 0 in every
    // case.
    global_wgt_lambda = f.lambda_out;
    return 0;
}

bool TsfCore::adaShading_crop_fp(int* R, int* G, int* B, int w, int h, int x0, int y0, int* out)
{
    OptFakes& f = opt_fakes();
    // The number of fits before this one, taken before the record grows, so the first call uses
    // result 0.
    const size_t k = f.fit_en_prior2.size();
    f.calls.push_back("fit");
    f.fit_en_prior2.push_back(ProcInfo_.en_prior2);
    f.fit_ada_state.push_back(AdaProcessState_);
    // Only the plane addresses are kept, to tell which buffers the step passed.
    f.fit_rgb[0] = R;
    f.fit_rgb[1] = G;
    f.fit_rgb[2] = B;
    f.fit_w = w;
    f.fit_h = h;
    f.fit_x0 = x0;
    f.fit_y0 = y0;
    f.fit_coef = out;
    AdaProcessState_ = 9;  // finished
    return pick(f.fit_results, k);
}

void TsfCore::tsf_coef_in_tsf_gain_out(int, int)
{
    OptFakes& f = opt_fakes();
    f.calls.push_back("gain_out");
    const size_t k = static_cast<size_t>(f.gain_out_calls++);
    // An empty script leaves the plane as it is. Otherwise each entry must hold TSF_TSFSO_N
    // values, the amount copied.
    if (!f.gain_cr.empty()) std::memcpy(p_gain_cr_, pick(f.gain_cr, k).data(), sizeof(int32_t) * TSF_TSFSO_N);
    if (!f.gain_cb.empty()) std::memcpy(p_gain_cb_, pick(f.gain_cb, k).data(), sizeof(int32_t) * TSF_TSFSO_N);
    central_reddish_flag = f.bnd_flag;
}

void TsfCore::adaCoreReset()
{
    OptFakes& f = opt_fakes();
    f.calls.push_back("reset");
    // Saved at the moment of the reset, so a test can tell whether the step changed the flag
    // before or after it.
    f.reset_en_prior2 = ProcInfo_.en_prior2;
    AdaProcessState_ = TSF_ADA_PROCESS_STATE_INIT;
}

int TsfCore::TsfCoreBlackClothInfo(LSC_PARAM_BLACK* b)
{
    OptFakes& f = opt_fakes();
    f.calls.push_back("bc_info");
    b->enable = f.bc_enable;
    b->Enable_face_entropy = f.bc_face_entropy;
    b->central_face_detection = f.bc_central_face;
    b->weight = f.bc_weight;
    b->tsfso_width = TSF_TSFSO_W;
    b->tsfso_height = TSF_TSFSO_H;
    // Both priors start at -1; the judge stage puts the scripted values in their place.
    b->smoothness_prior1 = -1;
    b->smoothness_prior2 = -1;
    return 0;
}

int TsfCore::TsfCoreBlackClothJudge(LSC_PARAM_BLACK* b)
{
    OptFakes& f = opt_fakes();
    f.calls.push_back("bc_judge");
    // The tables are copied in full, four planes each, so the step must have set these pointers
    // and the valid map before it calls the judge.
    f.judge_p1.assign(b->prior1_tbl, b->prior1_tbl + 4 * TSF_TSFSO_N);
    f.judge_p2.assign(b->prior2_tbl, b->prior2_tbl + 4 * TSF_TSFSO_N);
    f.judge_wmap.assign(b->valid_map, b->valid_map + TSF_TSFSO_N);
    f.judge_orientation = b->orientation;
    f.judge_mode = b->prior_scale_mode;
    for (int c = 0; c < 3; ++c) f.judge_awb[c] = b->awb_gain[c];
    // The weight given by the info stage is overwritten, which lets a test see which of the two
    // the step goes on with.
    b->weight = f.judge_weight;
    b->smoothness_prior1 = f.judge_entropy[0];
    b->smoothness_prior2 = f.judge_entropy[1];
    return f.judge_result;
}

int TsfCore::TsfCoreBlackClothMerge(LSC_PARAM_BLACK*)
{
    opt_fakes().calls.push_back("bc_merge");
    return 0;
}

void TsfCore::cns_core_tsf_wo_1x_limit_golden_ds(unsigned int* stats, int w, int h, int frames, CRR_PV_input_info rec)
{
    OptFakes& f = opt_fakes();
    f.calls.push_back("cns");
    // The record is copied, but data it points to is not, so a test may follow its pointers only
    // while their targets live.
    f.cns_rec = std::make_unique<CRR_PV_input_info>(rec);
    f.cns_stats = stats;
    f.cns_w = w;
    f.cns_h = h;
    f.cns_frames = frames;
    // The incoming ratios are saved before the scripted ones replace them; in the other order the
    // record would show the script.
    f.cns_cr_in.assign(p_gain_cr_, p_gain_cr_ + TSF_TSFSO_N);
    if (!f.cns_cr_out.empty()) std::memcpy(p_gain_cr_, f.cns_cr_out.data(), sizeof(int32_t) * TSF_TSFSO_N);
    // Width 0 stands for no resize: the core's record of the grid its planes hold is then left
    // alone.
    if (f.cns_grid.width != 0) gain_plane_grid_ = f.cns_grid;
}

void TsfCore::SICR(int* gainR, int* gainB, int*, int*, int*, short w, short h, int nq, int niteration,
                   TSF_CORE_PROC_INFO_STRUCT* pi)
{
    OptFakes& f = opt_fakes();
    f.calls.push_back("sicr");
    // The filter changes no values; the addresses show that the step passed the intended planes.
    f.sicr_planes[0] = gainR;
    f.sicr_planes[1] = gainB;
    f.sicr_w = w;
    f.sicr_h = h;
    f.sicr_nq = nq;
    f.sicr_iter = niteration;
    f.sicr_pi = pi;
}

void TsfCore::FIRF(int* CR, int* CB, int*, int*, int*, short, short, TSF_CORE_PROC_INFO_STRUCT*)
{
    OptFakes& f = opt_fakes();
    f.calls.push_back("firf");
    f.firf_planes[0] = CR;
    f.firf_planes[1] = CB;
}

bool TsfCore::OACS_Core(int* CR, int* CB, int*, int*, int*, short, short, TSF_CORE_PROC_INFO_STRUCT*)
{
    OptFakes& f = opt_fakes();
    f.calls.push_back("oacs");
    f.oacs_planes[0] = CR;
    f.oacs_planes[1] = CB;
    // Reports success without touching the planes, so later stages see the ratios unchanged.
    return true;
}

int TsfCore::IR_leak_api(int*, int*, int*, int*, int*, int, int, TSF_CORE_PROC_INFO_STRUCT*)
{
    opt_fakes().calls.push_back("ir_leak");
    return 0;
}

void TsfCore::temporal_smoothing()
{
    OptFakes& f = opt_fakes();
    f.calls.push_back("smooth");
    // A copy of the CR plane as it reaches smoothing, which shows the combined effect of the
    // stages that ran before.
    f.smooth_cr_in.assign(p_gain_cr_, p_gain_cr_ + TSF_TSFSO_N);
}
