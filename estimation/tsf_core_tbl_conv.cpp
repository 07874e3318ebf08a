// Table conversions and the focus-position (DAC) table transfer.
#include <cstdint>
#include <cstdlib>

#include "engine/TsfCore.h"
#include "lsc_common.h"
#include "lsc_table_eval.h"
#include "platform/util_log.h"
#include "table/crop_transfer.h"

namespace {

// Serves table requests on the core. The two conversions only copy the request's geometry into
// LscParam_ and log, while the DAC transfer turns a focus position into a centred crop window and
// resamples the input table through it. tsf_crop_work_setup provides the work buffer that selects
// one of the two resampling calls, so it has to run before the transfer for that buffer to be
// used. The LSC_PARAM_DAC_INFO passed in carries state between calls: its dac_prev is where the
// next smoothing step starts.
constexpr const char* kTag = "tsf_core";
constexpr const char* kDacFn = "TsfCoreTblTranByDac";
constexpr const char* kDacRegion = "[%s]Dac value exceed effective region. Please check again.";

// Installs the request's geometry and writes the conversion's two lines.
void convert(TsfCore& core, const TSF_CORE_TBL_STRUCT* req, const char* label)
{
    // Copied before the debug check, so switch 2 affects only the logging. Both req and
    // p_lsc_param must be non-null.
    core.LscParam_ = *req->p_lsc_param;
    if (core.TSF_CORE_DBG_SWITCH[2] == 0) return;
    utilLOGD(LSC_LOG_MODULE, kTag, "%s EN_BACK_FORW_TBL_SET=%d\n", label, 0);
    if (core.EnvInfo_.golden_gain_input != nullptr) tsf_log_first_row(kTag, label, core.EnvInfo_.golden_gain_input);
}

// v made even away from zero.
int32_t even_away(int32_t v)
{
    // Zero and even values pass unchanged; 5 becomes 6 and -5 becomes -6.
    if ((v & 1) == 0) return v;
    return v > 0 ? lsc::add32(v, 1) : lsc::sub32(v, 1);
}

}  // namespace

int TsfCore::TsfCoreForwardConversion(TSF_CORE_TBL_STRUCT* req)
{
    convert(*this, req, "[TsfCoreForwardConversion]");
    return 0;
}

int TsfCore::TsfCoreBackwardConversion(TSF_CORE_TBL_STRUCT* req)
{
    convert(*this, req, "[TsfCoreBackwardConversion]");
    return 0;
}

// Allocates at most once: a later call finds the pointer set and returns. After a failed
// allocation the pointer stays null, and TsfCoreTblTranByDac takes its other resampling call.
void TsfCore::tsf_crop_work_setup()
{
    if (EnvInfo_.EnableByDac != 1 || p_crop_work_ != nullptr) return;
    p_crop_work_ = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(LSC_CROP_WORK_BYTES), 1));
    if (p_crop_work_ == nullptr)
        utilLOGE(LSC_LOG_MODULE, kTag, "[%s][Error] cannot allocate %d bytes for the crop transfer\n", kDacFn,
                 LSC_CROP_WORK_BYTES);
}

int TsfCore::TsfCoreTblTranByDac(LSC_PARAM_DAC_INFO* dac, LSC_BYDAC_INFO_STRUCTURE* tables)
{
    const bool dbg = TSF_CORE_DBG_SWITCH[3] != 0;
    // Tested before the tables, so a disabled request may come with null tables; nothing in dac
    // changes.
    if (dac->enable == 0) {
        if (dbg) utilLOGD(LSC_LOG_MODULE, kTag, "[%s]Use Full-resolution shading tbl.\n", kDacFn);
        return 0;
    }
    if (tables == nullptr || tables->p_tbl_in == nullptr || tables->p_tbl_out == nullptr) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[%s][Error] null shading table\n", kDacFn);
        return 1;
    }

    // 1. Both positions into [dac_inf, dac_macro].
    const int32_t inf = dac->dac_inf;
    const int32_t macro = dac->dac_macro;
    // Each fmt must take a string and three integers in this order. The bound is written back into
    // dac, where the caller sees it.
    auto clamp = [dbg](int32_t* v, int32_t bound, const char* fmt) {
        if (dbg) {
            utilLOGD(LSC_LOG_MODULE, kTag, fmt, kDacFn, *v, bound, bound);
            utilLOGD(LSC_LOG_MODULE, kTag, kDacRegion, kDacFn);
        }
        *v = bound;
    };
    if (dac->dac_now < inf) clamp(&dac->dac_now, inf, "[%s]dac_now = %d < dac_inf: %d. Force dac_now = %d\n");
    if (dac->dac_now > macro) clamp(&dac->dac_now, macro, "[%s]dac_now = %d > dac_macro: %d. Force dac_now = %d\n");
    if (dac->dac_prev < inf) clamp(&dac->dac_prev, inf, "[%s]dac_prev = %d < dac_inf: %d. Force dac_prev = %d\n");
    if (dac->dac_prev > macro)
        clamp(&dac->dac_prev, macro, "[%s]dac_prev = %d > dac_macro: %d\n. Force dac_prev = %d");

    // 2. The smoothed position: at most dac_step from the previous one.
    const int32_t now = dac->dac_now;
    const int32_t prev = dac->dac_prev;
    const int32_t step = dac->dac_step;
    if (dbg) utilLOGD(LSC_LOG_MODULE, kTag, "[%s]dac_step: %d\n", kDacFn, step);
    // With a step below 1 there is no smoothing and the position jumps straight to dac_now.
    int32_t d = now;
    if (step >= 1) {
        if (dbg) utilLOGD(LSC_LOG_MODULE, kTag, "[%s]dac prev: %d, dac now: %d\n", kDacFn, prev, now);
        if (prev == now) {
            if (dbg) utilLOGD(LSC_LOG_MODULE, kTag, "[%s]dac_now == dac_info->dac_prev\n", kDacFn);
        } else {
            // 64 bits, because the difference of two int32 values can overflow. With prev 300, now
            // 420 and step 50, move is 50 and d is 350; with now 280, move is -20 and d is 280.
            const int64_t diff = int64_t{now} - prev;
            const int64_t move = diff > 0 ? (diff < step ? diff : step) : -(-diff < step ? -diff : step);
            d = static_cast<int32_t>(prev + move);  // between prev and now
            if (dbg) utilLOGD(LSC_LOG_MODULE, kTag, "[%s]smoothed dac now: %d\n", kDacFn, d);
        }
    }

    // 3. The centre at half the image.
    const LSC_PARAM_T& g = dac->lsc_param;
    const int32_t cx = g.img_width / 2;
    const int32_t cy = g.img_height / 2;
    if (dac->center_x != cx || dac->center_y != cy) {
        dac->center_x = cx;
        dac->center_y = cy;
        if (dbg) utilLOGD(LSC_LOG_MODULE, kTag, "[%s] Dac Center recalculate %d %d", kDacFn, cx, cy);
    }

    // 4. Crop fraction, linear in the smoothed position.
    double slope = dac->ratio_slope;
    // Normalises the slope to the focus range; skipping it for an empty range avoids dividing by
    // zero. With inf 100, macro 600, ratio_slope 105 and d 350, slope becomes 210 and crop is 210
    // * 250 / 1048576, about 0.05.
    if (macro > inf) slope *= 1000.0 / static_cast<double>(int64_t{macro} - inf);
    const double crop = slope * (1.0 / 1048576.0) * static_cast<double>(int64_t{d} - inf);
    if (dbg) {
        utilLOGD(LSC_LOG_MODULE, kTag, "[%s]Crop ratio now: %f\n", kDacFn, 1.0 - crop);
        utilLOGD(LSC_LOG_MODULE, kTag, "[%s]ratio_slope: %d, %f\n", kDacFn, dac->ratio_slope, slope);
    }

    // 5. A centred window of whole Bayer quads, resampled to the full grid.
    if (crop > 0.0 && crop < 1.0) {
        // Even begins and lengths keep the window on quad boundaries. For a width of 4000 and crop
        // 0.125, xb is 250, xl is 3500 and the inclusive end is 3749, which leaves 250 columns on
        // each side.
        const int32_t xb = even_away(lsc_sat_cast<int32_t>(crop * cx));
        const int32_t yb = even_away(lsc_sat_cast<int32_t>(crop * cy));
        const int32_t xl = even_away(lsc_sat_cast<int32_t>((1.0 - crop) * g.img_width));
        const int32_t yl = even_away(lsc_sat_cast<int32_t>((1.0 - crop) * g.img_height));
        dac->crop_x_begin = xb;
        dac->crop_x_end = lsc::sub32(lsc::add32(xb, xl), 1);
        dac->crop_y_begin = yb;
        dac->crop_y_end = lsc::sub32(lsc::add32(yb, yl), 1);
        if (dbg)
            utilLOGD(LSC_LOG_MODULE, kTag, "[%s]Crop ratio(%f) coordination begin:(%d,%d) end:(%d,%d)\n", kDacFn,
                     1.0 - crop, dac->crop_x_begin, dac->crop_y_begin, dac->crop_x_end, dac->crop_y_end);
        if (p_crop_work_ != nullptr)
            lsc_crop_transfer_on(tables->p_tbl_in, tables->p_tbl_out, dac, p_crop_work_);
        else
            lsctbl_to_lscgrid_crop_sdblk(tables->p_tbl_in, tables->p_tbl_out, nullptr, dac);
    } else if (crop == 1.0) {
        if (dbg)
            utilLOGD(LSC_LOG_MODULE, kTag,
                     "[%s]Crop ratio exceed image size.Bypass crop and use Full-resolution shading tbl.\n", kDacFn);
    } else if (crop == 0.0) {
        if (dbg)
            utilLOGD(LSC_LOG_MODULE, kTag,
                     "[%s]Resize ratio = %3f incorrect.Bypass crop and use Full-resolution shading tbl.\n", kDacFn,
                     1.0 - crop);
    }

    // Stores the smoothed position, not the requested one, so a distant target is reached over
    // several calls: 300 toward 420 in steps of 50 gives 350, 400, 420. This also happens when no
    // window was applied.
    dac->dac_prev = d;
    return 0;
}
