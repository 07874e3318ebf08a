// Field-of-view adaptation in the engine: a table evaluated on a map that
// follows the field-of-view ratio, adjusted radially and refitted; the
// scalar radial law and the channel size of a sensor crop.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "engine/TsfCore.h"
#include "lsc_common.h"
#include "lsc_table_eval.h"
#include "lsc_table_fit.h"
#include "lsc_vra.h"
#include "platform/util_log.h"
#include "shading_trans/vra_point.h"

namespace {

// Adapts a shading table to another field of view: TsfCoreVRA evaluates its coefficients on a map,
// adjusts the map radially, scales it to the table grid and fits new coefficients. The core's
// planes p_vra_in_ and p_vra_out_ swap roles between these steps, so the order is fixed and two
// calls on one core must not overlap. vRA_process applies a radial law directly to planes given by
// the caller, and get_ch_img_size is independent arithmetic on its arguments.
constexpr const char* kTag = "tsf_core";
constexpr int kDense = 64;
constexpr int kSplineMax = 17;  // the core's spline work planes
constexpr int kXyMaxPoints = 4 * (TSF_TSFSO_W + TSF_TSFSO_H);  // w + h of p_xy_cns_

// Field-of-view tuning entries.
enum VraTuning : int {
    kGm = 50,
    kKspeed = 51,
    kMode = 52,
    kUwH = 53,
    kUwV = 54,
    kWH = 55,
    kWV = 56,
    kTeleH = 57,
    kTeleV = 58,
};

using vra::round_half;

// "<label>v0  v1  ...\n" of one row of a Q12 plane.
void log_row(const char* label, const int32_t* row, int n)
{
    char line[2048];
    int at = std::snprintf(line, sizeof line, "%s", label);
    // snprintf returns the length it wanted to write, so at can pass the end of the buffer; the
    // size test then stops the loop before the remaining size underflows. A long row is logged cut
    // short.
    for (int i = 0; i < n && at > 0 && static_cast<size_t>(at) < sizeof line; ++i)
        at += std::snprintf(line + at, sizeof line - static_cast<size_t>(at), "%f  ", row[i] / 4096.0);
    utilLOGD(LSC_LOG_MODULE, kTag, "%s\n", line);
}

}  // namespace

// Returns 0 after a fit or a bypass and 1 on an error. The error returns all come before the fit,
// so they leave coef_out unwritten.
int TsfCore::TsfCoreVRA(LSC_VRA* vra, unsigned int* coef_out)
{
    const bool dbg = TSF_CORE_DBG_SWITCH[5] != 0;
    LSC_PARAM_T* g = &vra->lsc_param;
    if (vra->p_tbl == nullptr || coef_out == nullptr || g->grid_x < 2 || g->grid_y < 2) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[VRA][Error] null table or a grid of %d x %d\n", g->grid_x, g->grid_y);
        return 1;
    }
    // 1. Bypass: the table as it is.
    if (vra->enable == 0 || vra->level > 31) {
        // A grid of n points has n - 1 blocks per direction, so 17 x 17 points copy 256 blocks.
        // This is why the check above demands at least 2 points each way.
        const size_t bytes = static_cast<size_t>(LSC_BYTES_PER_BLOCK) * (g->grid_x - 1) * (g->grid_y - 1);
        std::memmove(coef_out, vra->p_tbl, bytes);
        if (dbg) utilLOGD(LSC_LOG_MODULE, kTag, "[VRA] Process Bypass\n");
        return 0;
    }
    if (dbg) utilLOGD(LSC_LOG_MODULE, kTag, "[VRA] Process Beginning\n");

    // 2. Map sizes from the field-of-view ratios.
    const int32_t* ds = TuningPara_.OR_DS;
    // Both entries are divisors in the size calculations below.
    if (ds == nullptr || ds[kWH] == 0 || ds[kWV] == 0) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[VRA][Error] the difference of fov is too large. \n");
        return 1;
    }
    const double W = vra->tsfso_width, H = vra->tsfso_height;
    // The largest map, also used as the normal map in mode 0. A statistics width of 40 with ratios
    // 120 over 80 gives 60.
    const int32_t max_w = round_half(W * ds[kUwH] / ds[kWH]);
    const int32_t max_h = round_half(H * ds[kUwV] / ds[kWV]);
    int32_t norm_w = max_w, norm_h = max_h;
    if (ds[kMode] == 1) {
        // The ratio cancels, so this mode keeps the statistics size.
        norm_w = round_half(W * ds[kWH] / ds[kWH]);
        norm_h = round_half(H * ds[kWV] / ds[kWV]);
    } else if (ds[kMode] != 0) {
        const int32_t h = round_half(H * ds[kTeleV] / ds[kWV]);
        // The height has a floor of 16, and below it the width is fixed too: a height of 30 with
        // ratios 40 over 80 gives 15, hence a map of 21 x 16. At exactly 16 the width still
        // follows its ratio.
        norm_h = h > 16 ? h : 16;
        norm_w = h < 16 ? 21 : round_half(W * ds[kTeleH] / ds[kWH]);
    }
    const bool dense = g->grid_num_max_x >= kDense && g->grid_num_max_y >= kDense;
    // The map is raised to the dense grid only when it is smaller in both directions: 40 x 30 on a
    // 64 x 64 grid is evaluated at 64 x 64, but 80 x 30 stays as it is. The norm sizes are kept
    // because the radial adjustment takes both.
    const bool dense_real = dense && norm_w < g->grid_num_max_x && norm_h < g->grid_num_max_y;
    const int32_t real_w = dense_real ? g->grid_num_max_x : norm_w;
    const int32_t real_h = dense_real ? g->grid_num_max_y : norm_h;
    if (dbg)
        utilLOGD(LSC_LOG_MODULE, kTag,
                 "[VRA][uw_h_ratio, uw_v_ratio, w_h_ratio, w_v_ratio, tele_h_ratio, tele_v_ratio] = [%d, %d, %d, %d, "
                 "%d, %d]\n",
                 ds[kUwH], ds[kUwV], ds[kWH], ds[kWV], ds[kTeleH], ds[kTeleV]);

    // 3. Range of the map.
    if (norm_w < 8 || norm_w > 160 || norm_h < 6 || norm_h > 120) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[VRA][Error] the difference of fov is too large. \n");
        return 1;
    }
    // Only logged; processing goes on with the small map.
    if (norm_w < 17 || norm_h < 17)
        utilLOGE(LSC_LOG_MODULE, kTag, "[VRA][Error] the size of the gain map is smaller than 16. \n");

    // 4. Room: each plane set holds 160 x 120 points, the xy array 280
    // positions; the table grid fits the core's work planes.
    const int gx = dense ? g->grid_num_max_x : g->grid_x;
    const int gy = dense ? g->grid_num_max_y : g->grid_y;
    const int64_t set_pts = static_cast<int64_t>(TSF_CNS_AREA_BYTES / 16);
    const int64_t real_pts = int64_t{real_w} * real_h;
    // Products are formed in 64 bits so that oversized dimensions cannot wrap and pass. A dense
    // grid is exempt from kSplineMax on gx and gy, but grid_x and grid_y must respect it in either
    // case.
    const bool room = real_pts <= set_pts && int64_t{real_w} + real_h <= kXyMaxPoints &&
                      int64_t{gx} * gy <= set_pts && (dense || (gx <= kSplineMax && gy <= kSplineMax)) &&
                      g->grid_x <= kSplineMax && g->grid_y <= kSplineMax;
    if (p_vra_in_ == nullptr || p_vra_out_ == nullptr || p_xy_cns_ == nullptr || p_block_work_ == nullptr) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[VRA][Error] tsf coef to gain table is fail. \n");
        return 1;
    }
    if (!room) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[VRA][Error] map %d x %d or table grid %d x %d beyond the planes\n", real_w,
                 real_h, gx, gy);
        return 1;
    }

    // 5. The table on the map (Q12).
    Shading_TSF_xy_array(g, p_xy_cns_, real_w, real_h);
    Shading_TSF_int(g, real_w, real_h, p_xy_cns_, p_vra_in_, reinterpret_cast<int*>(vra->p_tbl), nullptr,
                    p_block_work_);
    if (dbg) {
        log_row("[VRA] before VRA Gain First Row[B] = ", p_vra_in_, real_w);
        log_row("[VRA] before VRA Gain Last Row[B] = ", p_vra_in_ + static_cast<ptrdiff_t>(real_h - 1) * real_w,
                real_w);
        utilLOGD(LSC_LOG_MODULE, kTag, "[VRA] [Gm, Kspeed] = %d, %d\n", ds[kGm], ds[kKspeed]);
    }

    // 6. Radial adjustment, Q12 in, Q13 out.
    VRA_INFO_T job{real_w, real_h, norm_w, norm_h, max_w, max_h, vra->level, ds[kGm], ds[kKspeed], 4096,
                   p_vra_in_, p_vra_out_};
    vRA_process2(&job);

    // 7. The planes on the table grid, packed plane after plane into the
    // input set, which the adjustment no longer needs.
    const int64_t pts = int64_t{gx} * gy;
    // Source planes lie real_pts apart and destination planes pts apart. The fit reads the packed
    // layout, so both strides must follow their own grid.
    for (int c = 0; c < 4; ++c)
        BilinearScaling(p_vra_in_ + c * pts, p_vra_out_ + c * real_pts, real_w, real_h, gx, gy);

    // 8. Fit.
    SPLINE_STRUCT work = spline_;
    // work is a copy, so redirecting its gain pointer does not alter spline_ for later users.
    work.gain = p_gen_tbl_area_;  // room for a dense grid, apart from the fit's input
    auto* planes = reinterpret_cast<unsigned int*>(p_vra_in_);
    if (dense)
        FixedPoint_shadingPolyFromGainData_unpacked(g, planes, coef_out, p_coef_work_, &work, 1);
    else
        FixedPoint_shadingSplineFromGainData_unpacked(g, planes, coef_out, p_coef_work_, &work, 1);
    return 0;
}

// Both in and out hold four planes of width * height values back to back. The maximum sizes only
// set the reference radius R0, half the diagonal of the largest map.
void TsfCore::vRA_process(int width, int height, int max_width, int max_height, int level, int strength,
                          int radius_ext, int* in, int* out)
{
    if (width < 1 || height < 1) return;
    // f(r) = 1 + c1 r + c2 r^2: 1 at the centre, s at R0; factor 1 when
    // the strength or a denominator is 0.
    double c1 = 0.0, c2 = 0.0;
    if (strength != 0) {
        const double R0 = std::sqrt(lsc::mul32(max_width, max_width) / 4.0 + lsc::mul32(max_height, max_height) / 4.0);
        const double gs = strength / 8192.0;
        // With strength 16384, gs is 2: level 0 gives s = 0.5, level 16 gives 0.75 and level 32
        // gives 1, which means no adjustment.
        const double s = ((level / 32.0) * (gs - 1.0) + 1.0) / gs;
        // The curve turns at D / 2, so each unit of radius_ext moves that point 5 cells beyond R0.
        // For a 60 x 80 maximum, radius_ext 0 and s 0.75, R0 is 50, c1 is -0.01 and c2 is 0.0001,
        // so f(50) = 1 - 0.5 + 0.25 = 0.75.
        const double D = 2.0 * R0 + 10.0 * radius_ext;
        const double den = R0 * D - R0 * R0;
        if (den != 0.0) {
            c1 = D * (s - 1.0) / den;
            c2 = (1.0 - s) / den;
        }
    }
    const size_t plane = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (int y = 0; y < height; ++y) {
        const int dy = y - (height >> 1);
        for (int x = 0; x < width; ++x) {
            const int dx = x - width / 2;
            const double r = std::sqrt(static_cast<double>(dy) * dy + static_cast<double>(dx) * dx);
            const double f = 1.0 + c1 * r + c2 * (r * r);
            const size_t i = static_cast<size_t>(y) * width + x;
            // The doubling adds one fractional bit, taking Q12 input to Q13.
            const double i0 = 2.0 * in[i], i1 = 2.0 * in[plane + i];
            const double i2 = 2.0 * in[2 * plane + i], i3 = 2.0 * in[3 * plane + i];
            vra::adjust_point(f, i0, i1, i2, i3, out, plane, i);
        }
    }
}

void TsfCore::get_ch_img_size(int width, int height, int* out_width, int* out_height, int* offset_x, int* offset_y,
                              int mode, TSF_CORE_SENSOR_CROP_STRUCT* crop)
{
    *out_width = width;
    *out_height = height;
    *offset_x = 0;
    *offset_y = 0;
    // The full size and zero offsets are already stored, so every early return below that writes
    // nothing more means no crop.
    if (mode == 0) return;
    // Keeps three quarters of the height, centred. Dividing before doubling makes the result even:
    // 480 gives 360 with offset 60, and 100 gives 74 with offset 13.
    if (mode == 1) {
        *out_height = lsc::mul32(2, lsc::mul32(9, height) / 24);
        *offset_y = lsc::sub32(height, *out_height) >> 1;
        return;
    }
    if (crop == nullptr) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[get_ch_img_size][Error] null sensor crop: no crop\n");
        return;
    }
    if (crop->crop_x == 0 && crop->crop_y == 0 && crop->crop_width == crop->full_width &&
        crop->crop_height == crop->full_height)
        return;
    // Unsigned arithmetic makes an overflowing product wrap instead of being undefined, but sizes
    // are meaningful only while the products fit in 32 bits. Sizes are rounded at half scale and
    // doubled to stay even: crop 3000 of 4000 at width 1920 gives 720, then 1440. Offsets are
    // rounded directly and may be odd.
    auto u = [](int v) { return static_cast<uint32_t>(v); };
    const float fw = static_cast<float>(u(crop->full_width));
    const float fh = static_cast<float>(u(crop->full_height));
    *out_width = lsc::mul32(2, lsc_sat_cast<int32_t>(static_cast<float>(u(crop->crop_width) * u(width)) /
                                                         static_cast<float>(2u * u(crop->full_width)) + 0.5f));
    *out_height = lsc::mul32(2, lsc_sat_cast<int32_t>(static_cast<float>(u(crop->crop_height) * u(height)) /
                                                          static_cast<float>(2u * u(crop->full_height)) + 0.5f));
    *offset_x = lsc_sat_cast<int32_t>(static_cast<float>(u(crop->crop_x) * u(width)) / fw + 0.5f);
    *offset_y = lsc_sat_cast<int32_t>(static_cast<float>(u(crop->crop_y) * u(height)) / fh + 0.5f);
}
