// Field-of-view adaptation of a coefficient table (shading_VRA), its
// radial kernel vRA_process2 and the small radial and mask utilities.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "ShadingTrans.h"
#include "lsc_common.h"
#include "lsc_table_eval.h"
#include "lsc_table_fit.h"
#include "lsc_vra.h"
#include "platform/util_log.h"
#include "shading_trans/vra_point.h"
#include "shading_trans/working_buf_layout.h"

namespace {

// Adjusts the gains of a 17 x 17 coefficient table for another field of view by a factor that
// depends on the distance from the map's centre. shading_VRA evaluates the table into four planes
// on a map, vRA_process2 turns them into adjusted planes, and these are scaled to a fit grid and
// fitted back into coefficients. The output first receives a plain copy of the input, so an error
// return after that copy leaves an unadjusted table there. The radial weight, sorting and mask
// utilities stand apart from this path.
constexpr const char* kFn = "shading_VRA";
constexpr int kGrid = 17;
constexpr size_t kTableBytes = 32768;  // a 17 x 17 coefficient table
constexpr int kDense = 64;

using vra::round_half;

// Radial factor g(r) = 1 + a r + b r^2 of the adjustment.
struct RadialFactor {
    double a = 0.0, b = 0.0;
    double at(double r) const { return 1.0 + a * r + b * (r * r); }
};

}  // namespace

// The factor is built so that g(0) = 1 and g(R0) = sp, with R0 half the diagonal of the max size:
// a r + b r^2 equals (sp - 1)(Rb r - r^2) / D, and D is that bracket at r = R0. A width or height
// below 1 returns with the output untouched.
void vRA_process2(VRA_INFO_T* v)
{
    const int W = v->width, H = v->height;
    if (H < 1 || W < 1) return;
    // The defaults a = b = 0 give a factor of 1 at every radius, which is what remains when
    // strength or D is 0.
    RadialFactor g;
    if (v->strength != 0) {
        const double s = v->strength / 8192.0;
        // Level 0 gives an edge factor of 1 / s and level 32 gives 1. With strength 16384, s = 2,
        // so level 0 gives 0.5 and level 16 gives (1 * 16 / 32 + 1) / 2 = 0.75.
        const double sp = ((s - 1.0) * v->level / 32.0 + 1.0) / s;
        const double R0 = std::sqrt(lsc::mul32(v->max_width, v->max_width) / 4.0 +
                                    lsc::mul32(v->max_height, v->max_height) / 4.0);
        // The parabola returns to 1 at r = Rb and turns at Rb / 2 = R0 + 5 radius_ext, so a
        // radius_ext of 0 or more keeps the turn from falling inside R0.
        const double Rb = 2.0 * R0 + 10.0 * v->radius_ext;
        const double D = R0 * Rb - R0 * R0;
        if (D != 0.0) {
            g.a = Rb * (sp - 1.0) / D;
            g.b = (1.0 - sp) / D;
        }
    }
    // Integer quotient: a divisor above 8192 gives 0, as a zero divisor does. shading_VRA passes
    // 8192 and gets 1.
    const int f = v->divisor != 0 ? 8192 / v->divisor : 0;
    const size_t plane = static_cast<size_t>(W) * static_cast<size_t>(H);
    const int32_t* in = v->in;
    int32_t* out = v->out;
    // A one-point axis takes its position quotient as 0.
    for (int y = 0; y < H; ++y) {
        // Rows are spread over the normalised height whatever the map's own size, so the radius
        // has the same units as R0. For norm_height 17 they run from -8.5 to 7.5.
        const double py = H > 1 ? static_cast<double>(y) * (v->norm_height - 1) / (H - 1) - v->norm_height / 2.0
                                : -v->norm_height / 2.0;
        for (int x = 0; x < W; ++x) {
            const double px = W > 1 ? static_cast<double>(x) * (v->norm_width - 1) / (W - 1) - v->norm_width / 2.0
                                    : -v->norm_width / 2.0;
            const double gr = g.at(std::sqrt(px * px + py * py));
            const size_t i = static_cast<size_t>(y) * W + x;
            const double c0 = static_cast<double>(in[i]) * f, c1 = static_cast<double>(in[plane + i]) * f;
            const double c2 = static_cast<double>(in[2 * plane + i]) * f, c3 = static_cast<double>(in[3 * plane + i]) * f;
            vra::adjust_point(gr, c0, c1, c2, c3, out, plane, i);
        }
    }
}

// Weight of 256 up to r_in and 0 beyond r_out. The ramp between them is measured from the centre
// over the whole of r_out, so it does not start at 256: with r_in = 10 and r_out = 100, distance
// 11 gives 227 and distance 25 gives 75 * 256 / 100 = 192.
int radious_str(int x0, int y0, int x1, int y1, int r_in, int r_out)
{
    const int32_t dx = lsc::sub32(x1, x0), dy = lsc::sub32(y1, y0);
    const int32_t sq = lsc::add32(lsc::mul32(dx, dx), lsc::mul32(dy, dy));
    const int32_t d = lsc_sat_cast<int32_t>(std::sqrt(static_cast<double>(sq)));
    if (d <= r_in) return 256;
    if (d > r_out) return 0;
    // A zero r_out gets here with d = 0 and a negative r_in; returning avoids the division by zero
    // below.
    if (r_out == 0) return 0;
    return lsc::div32(lsc::mul32(lsc::sub32(r_out, d), 256), r_out);
}

// Insertion sort, ascending and in place. The strict comparison stops the shift at an equal value,
// and n below 2 changes nothing.
void Sorting(int* a, int n)
{
    for (int i = 1; i < n; ++i) {
        const int v = a[i];
        int j = i - 1;
        for (; j >= 0 && a[j] > v; --j) a[j + 1] = a[j];
        a[j + 1] = v;
    }
}

// Sets a point to 1 when it and its four direct neighbours have a positive sum; diagonal
// neighbours are not read. out must not overlap in, because later points still need the original
// values of earlier ones. faces is not read when face_en is false or face_num is below 1.
void Dialation33_noface(int* out, int* in, int rows, int cols, bool face_en, int face_num, int* faces)
{
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < cols; ++x) {
            int& o = out[static_cast<size_t>(y) * cols + x];
            bool in_face = false;
            if (face_en && face_num >= 1) {
                for (int k = 0; k < face_num && !in_face; ++k) {
                    const int* r = faces + 4 * static_cast<ptrdiff_t>(k);
                    // Rectangles are left, top, right, bottom with both ends included, so {2, 3,
                    // 2, 3} covers one point.
                    in_face = x >= r[0] && y >= r[1] && x <= r[2] && y <= r[3];
                }
            }
            if (in_face) {
                o = 0;
                continue;
            }
            auto at = [&](int yy, int xx) {
                // An edge point counts itself again in place of a missing neighbour, which cannot
                // change the result for a 0/1 mask.
                yy = yy < 0 ? 0 : (yy >= rows ? rows - 1 : yy);
                xx = xx < 0 ? 0 : (xx >= cols ? cols - 1 : xx);
                return in[static_cast<size_t>(yy) * cols + xx];
            };
            int32_t sum = at(y, x);
            sum = lsc::add32(sum, at(y - 1, x));
            sum = lsc::add32(sum, at(y + 1, x));
            sum = lsc::add32(sum, at(y, x - 1));
            sum = lsc::add32(sum, at(y, x + 1));
            o = sum > 0 ? 1 : 0;
        }
    }
}

int ShadingTrans::shading_VRA(LSC_VRA_STRUCT* vra)
{
    using shading_trans::kCoreTag;
    if (vra == nullptr || vra->vra_para == nullptr || vra->in == nullptr || vra->out == nullptr) {
        utilLOGE(LSC_LOG_MODULE, kCoreTag, "[%s][Error] null request, parameters or table\n", kFn);
        return SHADING_TRANS_INVALID;
    }
    // 1. Parameters, the fit's grid, the plain copy.
    const LSC_VRA_PARA& p = *vra->vra_para;
    LSC_PARAM_T& g = vra->lsc_param;
    g.grid_x = g.grid_y = kGrid;
    // memmove lets in and out be the same buffer. A level of 32 can stop here because the edge
    // factor in vRA_process2 would be 1.
    std::memmove(vra->out, vra->in, kTableBytes);
    if (vra->enable == 0 || vra->level >= 32) return SHADING_TRANS_OK;

    // 2. Map sizes.
    const int32_t bw = vra->base_width, bh = vra->base_height;
    if (p.w_h_ratio == 0 || p.w_v_ratio == 0) {
        utilLOGE(LSC_LOG_MODULE, kCoreTag, "[VRA][Error] the difference of fov is too large. \n");
        return SHADING_TRANS_INVALID;
    }
    // The base size is scaled by the quotient of two ratios: uw_h_ratio 160, w_h_ratio 80 and
    // base_width 17 give 34.
    const int32_t max_w = round_half(static_cast<double>(p.uw_h_ratio) * bw / p.w_h_ratio);
    const int32_t max_h = round_half(static_cast<double>(p.uw_v_ratio) * bh / p.w_v_ratio);
    int32_t norm_w = max_w, norm_h = max_h;
    if (p.vra_mode == 1) {
        norm_w = round_half(static_cast<double>(p.w_h_ratio) * bw / p.w_h_ratio);
        norm_h = round_half(static_cast<double>(p.w_v_ratio) * bh / p.w_v_ratio);
    } else if (p.vra_mode != 0) {
        const int32_t t = round_half(static_cast<double>(p.tele_v_ratio) * bh / p.w_v_ratio);
        // Both floors look at the height t alone: t = 12 gives 21 x 16, while t = 16 keeps the
        // height of 16 but takes its width from the ratio.
        norm_h = t < 17 ? 16 : t;
        norm_w = t < 16 ? 21 : round_half(static_cast<double>(p.tele_h_ratio) * bw / p.w_h_ratio);
    }
    const bool dense = g.grid_num_max_x >= kDense && g.grid_num_max_y >= kDense;
    // The map takes the limit's size only if that exceeds the normalised size on both axes. A 64 x
    // 64 limit replaces 40 x 30, but 80 x 60 keeps its own size and is scaled to 64 x 64 in step
    // 6.
    const bool dense_real = dense && g.grid_num_max_x > norm_w && g.grid_num_max_y > norm_h;
    const int32_t real_w = dense_real ? g.grid_num_max_x : norm_w;
    const int32_t real_h = dense_real ? g.grid_num_max_y : norm_h;
    utilLOGD(LSC_LOG_MODULE, kCoreTag,
             "[VRA][uw_h_ratio, uw_v_ratio, w_h_ratio, w_v_ratio, tele_h_ratio, tele_v_ratio] = [%d, %d, %d, %d, %d, "
             "%d]\n",
             p.uw_h_ratio, p.uw_v_ratio, p.w_h_ratio, p.w_v_ratio, p.tele_h_ratio, p.tele_v_ratio);
    utilLOGD(LSC_LOG_MODULE, kCoreTag,
             "[VRA][real_width, real_height, norm_width, norm_height, max_width, max_height] = [%d, %d, %d, %d, %d, "
             "%d]\n",
             real_w, real_h, norm_w, norm_h, max_w, max_h);

    // 3. Range of the map.
    if (norm_w < 8 || norm_w > 160 || norm_h < 6 || norm_h > 120) {
        utilLOGE(LSC_LOG_MODULE, kCoreTag, "[VRA][Error] the difference of fov is too large. \n");
        return SHADING_TRANS_INVALID;
    }
    // This case is only logged; a height of 16 chosen in step 2 is still processed.
    if (norm_w < 17 || norm_h < 17)
        utilLOGE(LSC_LOG_MODULE, kCoreTag, "[VRA][Error] the size of the gain map is smaller than 16. \n");

    // 4. Scratch: a map of at most 16 bw bh points; each plane set holds
    // the map's four planes. The fit's areas follow the object's own size.
    const int n = shading_trans::object_points(*this, kFn);
    const int fit_w = dense ? g.grid_num_max_x : kGrid;
    const int fit_h = dense ? g.grid_num_max_y : kGrid;
    // The clamp keeps the factor 16 from overflowing 64 bits. A 17 x 13 base allows 16 * 221 =
    // 3536 points, so a 64 x 64 map with 4096 is refused.
    const int64_t room = 16 * std::clamp(int64_t{bw} * bh, INT64_MIN / 16, INT64_MAX / 16);
    const int64_t real_pts = int64_t{real_w} * real_h;
    // bw and bh are tested separately because two negative sizes have a positive product.
    if (n == 0 || bw < 1 || bh < 1 || real_pts > room || !shading_trans::grid_within(n, fit_w, fit_h)) {
        utilLOGE(LSC_LOG_MODULE, kCoreTag,
                 "[%s][Error] map %d x %d (room %lld points) or fit grid %d x %d beyond the object (%d)\n", kFn,
                 real_w, real_h, static_cast<long long>(room), fit_w, fit_h, n);
        return SHADING_TRANS_INVALID;
    }
    const size_t set = 4 * static_cast<size_t>(real_pts);
    const size_t fit_pts = static_cast<size_t>(fit_w) * static_cast<size_t>(fit_h);
    const size_t work_bytes = static_cast<size_t>(shading_trans::layout_bytes(n));
    const size_t blocks = static_cast<size_t>(kGrid - 1) * (kGrid - 1);
    // One allocation holds both plane sets and the fit planes back to back. With nothrow a failure
    // shows up in the null test below, and the unique_ptr owners free the scratch on every return.
    std::unique_ptr<int32_t[]> planes(new (std::nothrow) int32_t[2 * set + 4 * fit_pts]);
    std::unique_ptr<_ShadingBlock[]> blk(new (std::nothrow) _ShadingBlock[blocks]);
    std::unique_ptr<unsigned char[]> work(new (std::nothrow) unsigned char[work_bytes]());
    std::unique_ptr<int32_t[]> xy(new (std::nothrow) int32_t[4 * (static_cast<size_t>(real_w) + real_h)]);
    if (!planes || !blk || !work || !xy) {
        utilLOGE(LSC_LOG_MODULE, kCoreTag, "[%s][Error] cannot allocate the scratch\n", kFn);
        return SHADING_TRANS_INVALID;
    }
    int32_t* set_a = planes.get();
    int32_t* set_b = set_a + set;
    int32_t* fit_planes = set_b + set;

    // 5. The table on the map's grid.
    SHADING_TBL_GEOM desc{};
    desc.img_width = desc.crop_width = vra->img_width;
    desc.img_height = desc.crop_height = vra->img_height;
    desc.grid_x = desc.grid_y = kGrid;
    SHADING_TBL_GEOM grid = desc;
    grid.grid_x = real_w;
    grid.grid_y = real_h;
    // The evaluator reads positions from an xy array for a grid within the table's.
    if (real_w <= kGrid && real_h <= kGrid) comp_xy_array_LSC_123(&desc, &grid, xy.get(), 0);
    comp_xy_grid_gain_LSC_123_unpacked(&desc, vra->in, nullptr, xy.get(), reinterpret_cast<unsigned int*>(set_a),
                                       real_w, real_h, blk.get());
    // Plane k of set_a starts at k real_w real_h.
    VRA_INFO_T job{real_w, real_h, norm_w, norm_h, max_w, max_h, vra->level, p.vra_strength, p.vra_radius_ext,
                   8192, set_a, set_b};
    // set_b receives the adjusted planes while set_a stays the source.
    vRA_process2(&job);

    // 6. The planes on the fit grid, the block geometry, the fit.
    for (int c = 0; c < 4; ++c)
        BilinearScaling(fit_planes + c * fit_pts, set_b + c * static_cast<size_t>(real_pts), real_w, real_h, fit_w,
                        fit_h);
    g.img_width = vra->img_width;
    g.img_height = vra->img_height;
    g.bayer = 0;
    compute_block_length(g.img_width, kGrid, &g.ShadingBlk_Width, &g.ShadingBlk_LastWidth, &g.ShadingBlk_FirstWidth);
    compute_block_length(g.img_height, kGrid, &g.ShadingBlk_Height, &g.ShadingBlk_LastHeight,
                         &g.ShadingBlk_FirstHeight);
    // wb and coef are both obtained from work, so work must outlive the fit.
    LSC_COEF2GAIN_WORKING_BUF2 wb;
    shading_trans::carve(n, work.get(), &wb);
    int32_t* coef = shading_trans::fit_coef_work(n, work.get(), wb, kGrid, kGrid);
    auto* fit_in = reinterpret_cast<unsigned int*>(fit_planes);
    // The choice follows fit_w and fit_h: dense planes have the limit's size, the others 17 x 17.
    if (dense)
        FixedPoint_shadingPolyFromGainData_unpacked(&g, fit_in, vra->out, coef, &wb.spline, 1);
    else
        FixedPoint_shadingSplineFromGainData_unpacked(&g, fit_in, vra->out, coef, &wb.spline, 1);
    return SHADING_TRANS_OK;
}
