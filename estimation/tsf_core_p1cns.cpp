// P1 CNS service: a finished coefficient table is evaluated on the
// statistics grid, smoothed by the CNS core against the frame's statistics
// and fitted back into coefficients.
#include <cstdint>
#include <cstring>

#include "engine/TsfCore.h"
#include "lsc_cns_core.h"
#include "lsc_table_fit.h"
#include "platform/util_log.h"

namespace {

constexpr const char* kTag = "tsf_core";
constexpr int kOutGrid = 17;
constexpr int kXyMaxSum = TSF_TSFSO_W + TSF_TSFSO_H;  // the xy array holds 40 + 30 points
constexpr int32_t kRawBits = 16;
constexpr int32_t kPrefBits = 15;
constexpr int32_t kPrefOne = 32768;

// Extended words of the job.
constexpr int kExtItNum = 1;
constexpr int kExtColorDifThd = 2;
constexpr int kExtBrightLimit = 3;
constexpr int kExtBrightDif = 4;
constexpr int kExtSpatVar = 5;

}  // namespace

int TsfCore::TsfCoreP1CNS(TSF_CORE_P1CNS_PARA* req)
{
    static constexpr const char* fn = "TsfCoreP1CNS";
    const int32_t* pe = req->para_extend;
    const int w = req->tsfso_width, h = req->tsfso_height;
    if (TSF_CORE_DBG_SWITCH[2] != 0)
        utilLOGD(LSC_LOG_MODULE, kTag,
                 "[%s] it_num:%d, color_dif_thd:%d, bright_limit:%d, bright_dif:%d, spat_var:%d, tsfso:(%d %d)\n", fn,
                 pe[kExtItNum], pe[kExtColorDifThd], pe[kExtBrightLimit], pe[kExtBrightDif], pe[kExtSpatVar], w, h);

    // The planar buffer and the xy array hold the 40 x 30 grid; the fit reads
    // the CNS core's 17 x 17 output as the table's grid.
    if (w < 1 || h < 1 || int64_t{w} * h > TSF_TSFSO_N || int64_t{w} + h > kXyMaxSum) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[%s][Error] statistics grid (%d %d) outside the planes\n", fn, w, h);
        return 0;
    }
    if (req->lsc_param.grid_x != kOutGrid || req->lsc_param.grid_y != kOutGrid) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[%s][Error] table grid (%d %d) is not 17 x 17\n", fn,
                 req->lsc_param.grid_x, req->lsc_param.grid_y);
        return 0;
    }
    const int n = w * h;

    // Whole input evaluated before anything is written: in place is safe.
    Shading_TSF_xy_array(&req->lsc_param, p_xy_cns_, w, h);
    Shading_TSF_int(&req->lsc_param, w, h, p_xy_cns_, p_planar_gain_, reinterpret_cast<int*>(req->coef_tbl_in),
                    nullptr, p_block_work_);

    // The job's Q13 input planes, behind the planar gains in the same area.
    int32_t* const in = p_planar_gain_ + 4 * TSF_TSFSO_N;
    for (int i = 0; i < 4 * n; ++i) in[i] = lsc::mul32(p_planar_gain_[i], 2);

    CNS_UTIL_PARA job;
    std::memset(&job, 0, sizeof job);
    job.tsfso = req->tsfso;
    job.tsfso_width = w;
    job.tsfso_height = h;
    job.traw_bit_depth = kRawBits;
    job.p_in_gain = in;
    job.p_out_gain = p_tbl_src_;
    job.out_width = kOutGrid;
    job.out_height = kOutGrid;
    job.it_num = pe[kExtItNum];
    job.color_dif_thd = pe[kExtColorDifThd];
    job.bright_limit = pe[kExtBrightLimit];
    job.bright_dif = pe[kExtBrightDif];
    job.spat_var = pe[kExtSpatVar];
    job.pref_decimal_bit = kPrefBits;
    for (int32_t& g : job.pref_gain) g = kPrefOne;
    cns_core_unpacked_wo_1x_limit(job);

    req->lsc_param.grid_num_max_x = kOutGrid;
    req->lsc_param.grid_num_max_y = kOutGrid;
    SPLINE_STRUCT work = spline_;
    FixedPoint_shadingSplineFromGainData_unpacked(&req->lsc_param, p_tbl_src_, req->coef_tbl_out, p_coef_work_, &work,
                                                   0);
    return 0;
}
