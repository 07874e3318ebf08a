// Table generation: the core's CR and CB estimate becomes the hardware LSC
// coefficient table. Also the luma-table merge and the TSFS register
// generation that reuse parts of the chain for the host.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/TsfCore.h"
#include "lsc_coef_gen.h"
#include "lsc_common.h"
#include "lsc_resize.h"
#include "lsc_table.h"
#include "lsc_table_eval.h"
#include "lsc_table_fit.h"
#include "platform/util_log.h"

namespace {

constexpr const char* kTag = "tsf_core";

constexpr int32_t kUnitQ10 = 1024;
constexpr int kResizeBits = 8;
constexpr int64_t kSplinePoints = 289;  // points of each spline work plane

// Tuning global gains R, G, B (Q10).
constexpr int kOrDsGainR = 62;
constexpr int kOrDsGainG = 63;
constexpr int kOrDsGainB = 64;

// The core's fit work areas with the gain planes in the table-generation
// area: the fits' inputs (p_tbl_src_) must not share the planes the fits
// unpack or copy into.
SPLINE_STRUCT fit_work(const TsfCore& core)
{
    SPLINE_STRUCT s = core.spline_;
    s.gain = core.p_gen_tbl_area_;
    return s;
}

// Logs the first twelve words of a table, three to a line.
void log_head(const char* fmt, const void* table)
{
    const int32_t* w = static_cast<const int32_t*>(table);
    for (int i = 0; i < 12; i += 3) utilLOGD(LSC_LOG_MODULE, kTag, fmt, "TsfCoreGenTbl", w[i], w[i + 1], w[i + 2]);
}

}  // namespace

int TsfCore::TsfCoreGenTbl(LSC_PARAM_T* g)
{
    static constexpr const char* fn = "TsfCoreGenTbl";
    const bool dbg = TSF_CORE_DBG_SWITCH[2] != 0;
    if (dbg)
        utilLOGD(LSC_LOG_MODULE, kTag, "[%s]TUNE GRID NUM: (%d %d), max(%d %d), blk_ext(%d), corner_replace(%d)\n", fn,
                 g->grid_x, g->grid_y, g->grid_num_max_x, g->grid_num_max_y, g->blk_ext, g->corner_replace);

    // Target grid: the dense grid when the table's gains live there.
    const bool dense = lsc_dense_grid(*g);
    const int tx = dense ? g->grid_num_max_x : g->grid_x;
    const int ty = dense ? g->grid_num_max_y : g->grid_y;
    // The resized planes and the calibration grid hold grid_sq_ points, the
    // gain and merge areas blk_sq_ points per plane, the spline fit's work
    // planes 17 x 17 points, the output table lsc_coef_words_ words.
    const int64_t points = tx > 0 && ty > 0 ? int64_t{tx} * ty : -1;
    const int64_t words = int64_t{LSC_WORDS_PER_BLOCK} * (g->grid_x - 1) * (g->grid_y - 1);
    const bool fits = points >= 1 && points <= grid_sq_ && points <= blk_sq_ && (dense || points <= kSplinePoints) &&
                      g->grid_x >= 2 && g->grid_y >= 2 && words <= lsc_coef_words_;
    if (!fits) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[%s][Error] grid (%d %d), max(%d %d) does not fit the working buffer\n", fn,
                 g->grid_x, g->grid_y, g->grid_num_max_x, g->grid_num_max_y);
        return 2;
    }
    const int n = tx * ty;

    // Source planes: the grid CR and CB hold this frame (the CNS pass may
    // have brought them to 17 x 17).
    const int sw = gain_plane_grid_.width;
    const int sh = gain_plane_grid_.height;
    if (sw < 1 || sh < 1 || int64_t{sw} * sh > TSF_TSFSO_N) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[%s][Error] gain planes of %d x %d cells\n", fn, sw, sh);
        return 2;
    }

    RESIZE_PARAM_T job{sw, sh, tx, ty, 0, 1, kResizeBits, 0, 1, kResizeBits, p_gain_cb_, p_lsc_gain_cb_};
    DRZ_TAP4(job);
    job.src = p_gain_cr_;
    job.dst = p_lsc_gain_cr_;
    DRZ_TAP4(job);
    lsc_gain_w_ = tx;
    lsc_gain_h_ = ty;

    copy_cali_src_unpack(p_tbl_src_, p_part_lsctbl_, g, n);
    if (!merge_gain_cali_src_unpack(p_lsc_gain_cr_, p_lsc_gain_cb_, p_tbl_src_, g)) return 2;

    // Per-channel global gains, at least 1.0.
    const int32_t* or_ds = TuningPara_.OR_DS;
    const uint32_t gR = static_cast<uint32_t>(std::max(or_ds[kOrDsGainR], kUnitQ10));
    const uint32_t gG = static_cast<uint32_t>(std::max(or_ds[kOrDsGainG], kUnitQ10));
    const uint32_t gB = static_cast<uint32_t>(std::max(or_ds[kOrDsGainB], kUnitQ10));
    const uint32_t plane_gain[4] = {gB, gG, gG, gR};
    for (int c = 0; c < 4; ++c) {
        uint32_t* plane = p_tbl_src_ + static_cast<size_t>(c) * n;
        for (int i = 0; i < n; ++i) plane[i] = (plane[i] * plane_gain[c]) >> 10;
    }
    if (dbg) {
        utilLOGD(LSC_LOG_MODULE, kTag, "[%s] global gain: %d %d %d\n", fn, static_cast<int>(gR), static_cast<int>(gG),
                 static_cast<int>(gB));
        log_head("[%s] p_part_lsctbl_: %d %d %d\n", p_part_lsctbl_);
        log_head("[%s] p_tbl_src_: %d %d %d\n", p_tbl_src_);
        log_head("[%s] p_lsc_gain_cr_: %d %d %d\n", p_lsc_gain_cr_);
        log_head("[%s] p_lsc_gain_cb_: %d %d %d\n", p_lsc_gain_cb_);
    }

    // Channels 0 and 3 only: 1 and 2 keep the input table's coefficients.
    SPLINE_STRUCT work = fit_work(*this);
    const int fit = dense ? FixedPoint_shadingPolyFromGainData_unpacked(g, p_tbl_src_, p_out_shading_tbl_,
                                                                         p_coef_work_, &work, 0)
                          : FixedPoint_shadingSplineFromGainData_unpacked(g, p_tbl_src_, p_out_shading_tbl_,
                                                                           p_coef_work_, &work, 0);
    if (dbg) {
        log_head("[%s] p_tbl_src_: %d %d %d\n", p_tbl_src_);
        log_head("[%s] p_out_shading_tbl_: %d %d %d\n", p_out_shading_tbl_);
    }
    if (fit != LSC_FIT_OK) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[%s]HW Bit overflow!\n", fn);
        return 2;
    }

    ProcessState_ = TSF_CORE_PROCESS_STATE_TBL_DONE;
    if (EnvInfo_.DebugFlag != 0 && pDebugBuf_ != nullptr) {
        pDebugTbl_ = reinterpret_cast<uint32_t*>(pDebugBuf_ + TSF_DEBUG_TBL_OFFSET);
        // The table slot ends with the debug buffer.
        const size_t room = (TSF_DEBUG_BUF_BYTES - TSF_DEBUG_TBL_OFFSET) / sizeof(uint32_t);
        const size_t count = std::min(static_cast<size_t>(std::max(lsc_coef_words_, 0)), room);
        std::memcpy(pDebugTbl_, p_out_shading_tbl_, count * sizeof(uint32_t));
    }
    return 0;
}

int TsfCore::TsfCoreMergeLumaTbl(int32_t* cal, int32_t* dst)
{
    static constexpr const char* fn = "TsfCoreMergeLumaTbl";
    // The host's packed table holds grid_x x grid_y points: merge and fit on
    // that grid whatever the dense counts say.
    LSC_PARAM_T g = LscParam_;
    g.grid_num_max_x = 0;
    g.grid_num_max_y = 0;
    const int64_t points = g.grid_x > 0 && g.grid_y > 0 ? int64_t{g.grid_x} * g.grid_y : -1;
    if (points < 1 || points > grid_sq_ || points > blk_sq_ || points > kSplinePoints) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[%s][Error] grid (%d %d) does not fit the working buffer\n", fn, g.grid_x,
                 g.grid_y);
        return 2;
    }
    // The ratio planes hold the grid the last generation resampled them to
    // (the dense grid in dense mode): bring them down to the merge's grid,
    // corner-aligned as the dense gain table is, in the merge area (four
    // planes of blk_sq_ values).
    int32_t* cr = p_lsc_gain_cr_;
    int32_t* cb = p_lsc_gain_cb_;
    if (lsc_gain_w_ >= 2 && lsc_gain_h_ >= 2 && (lsc_gain_w_ != g.grid_x || lsc_gain_h_ != g.grid_y)) {
        cr = p_cali_merge_area_;
        cb = p_cali_merge_area_ + points;
        BilinearScalingFloat(cr, p_lsc_gain_cr_, lsc_gain_w_, lsc_gain_h_, g.grid_x, g.grid_y);
        BilinearScalingFloat(cb, p_lsc_gain_cb_, lsc_gain_w_, lsc_gain_h_, g.grid_x, g.grid_y);
    }
    copy_cali_packed_src(p_tbl_src_, cal, &g);
    if (!merge_gain_cali_src(cr, cb, p_tbl_src_, &g)) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[Error] min_gain is 0!\n");
        return 2;
    }
    SPLINE_STRUCT work = fit_work(*this);
    const int fit = FixedPoint_shadingSplineFromGainData(&g, p_tbl_src_, reinterpret_cast<unsigned int*>(dst),
                                                         p_coef_work_, &work, 1);
    if (fit != LSC_FIT_OK) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[%s]HW Bit overflow!\n", fn);
        return 2;
    }
    return 0;
}

int TsfCore::TsfCoreTsfsRegAutoGen(TSF_CORE_TSFS_REG_INFO_STRUCT* r)
{
    const int res = tsfs_reg_auto_gen(&r->x0, &r->y0, &r->blk_width, &r->blk_height, &r->blk_width_even,
                                      &r->blk_height_even, &r->reg6, &r->reg7, &r->reg8, r->img_width, r->img_height,
                                      r->blk_num_x, r->blk_num_y);
    if (res != 0) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[%s] TSFS ERREO!\n", "TsfCoreTsfsRegAutoGen");
        return 2;
    }
    return 0;
}
