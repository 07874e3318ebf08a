// Table transform between forms, grids, crops and orientations, and the
// orientation of a statistics grid.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "ShadingTrans.h"
#include "lsc_table_fit.h"
#include "platform/util_log.h"
#include "platform/util_misc.h"
#include "shading_trans/working_buf_layout.h"

namespace {

using shading_trans::kCoreTag;

constexpr int kXyEntries = 1600;  // room for grid_x + grid_y up to 400
constexpr int kXyPoints = kXyEntries / 4;
constexpr const char* kFn = "shading_transform_unpacked";

struct PlanesFree {
    void operator()(uint32_t* p) const { std::free(p); }
};
using Planes = std::unique_ptr<uint32_t[], PlanesFree>;

// Room for four planes of w * h words. The counts are cast to size_t, so negative ones must have
// been refused before. A failed allocation is logged and comes back as null, which the callers
// test.
Planes alloc_planes(int w, int h, bool zeroed)
{
    const size_t n = 4 * static_cast<size_t>(w) * static_cast<size_t>(h);
    void* p = zeroed ? std::calloc(n, sizeof(uint32_t)) : std::malloc(n * sizeof(uint32_t));
    if (!p) utilLOGE(LSC_LOG_MODULE, kCoreTag, "[%s] cannot allocate %d x %d planes\n", kFn, w, h);
    return Planes(static_cast<uint32_t*>(p));
}

// The first failing test picks the message. This has to pass before same_table runs, because that
// function divides by the output image sizes checked here.
bool validate(const SHADING_TRFM_CONF& t)
{
    const SHADING_TBL_INFO& in = t.input;
    const SHADING_TBL_INFO& out = t.output;
    const char* msg = nullptr;
    auto small = [](int g) { return static_cast<unsigned>(g) < 3u; };
    if (!in.table || !out.table)
        msg = "Null input table !\n";
    else if (in.img_width == 0 || in.img_height == 0 || out.img_width == 0 || out.img_height == 0)
        msg = "Incorrect image width/height! \n";
    else if (small(in.grid_x) || small(in.grid_y) || small(out.grid_x) || small(out.grid_y))
        msg = "Incorrect grid number! \n";
    else if (in.bayer > 3 || out.bayer > 3)
        msg = "Incorrect bayer order !\n";
    else if (t.afn >= 6)
        msg = "Incorrect affine transform !\n";
    if (msg) utilLOGE(LSC_LOG_MODULE, kCoreTag, "%s", msg);
    return msg == nullptr;
}

// Plain copy: same grid and types, afn 0, and the same geometry or one
// scaled down by whole factors from a zero origin.
bool same_table(const SHADING_TRFM_CONF& t)
{
    const SHADING_TBL_INFO& in = t.input;
    const SHADING_TBL_INFO& out = t.output;
    if (out.grid_x != in.grid_x || out.grid_y != in.grid_y || t.afn != 0 || in.table_type != out.table_type)
        return false;
    if (out.offset_x == in.offset_x && out.offset_y == in.offset_y && out.crop_width == in.crop_width &&
        out.crop_height == in.crop_height && out.img_width == in.img_width && out.img_height == in.img_height)
        return true;
    if (in.offset_x != 0 || in.offset_y != 0 || out.offset_x != 0 || out.offset_y != 0) return false;
    // Multiplying back proves the division exact: 4000 to 2000 gives factor 2 and 2 * 2000 = 4000,
    // but 4000 to 1500 also gives 2 and 2 * 1500 = 3000 is refused. A larger output gives factor 0
    // and fails too. The crop must shrink by the same factor; x and y may have different ones.
    const uint32_t fx = static_cast<uint32_t>(in.img_width) / static_cast<uint32_t>(out.img_width);
    const uint32_t fy = static_cast<uint32_t>(in.img_height) / static_cast<uint32_t>(out.img_height);
    return fx * static_cast<uint32_t>(out.img_width) == static_cast<uint32_t>(in.img_width) &&
           fy * static_cast<uint32_t>(out.img_height) == static_cast<uint32_t>(in.img_height) &&
           static_cast<uint32_t>(out.crop_width) * fx == static_cast<uint32_t>(in.crop_width) &&
           static_cast<uint32_t>(out.crop_height) * fy == static_cast<uint32_t>(in.crop_height);
}

// Coefficients are stored per block, one fewer than the points on each axis; gains take four
// 32-bit values per point. A type other than 1 is sized as gains.
size_t table_bytes(const SHADING_TBL_INFO& d)
{
    const size_t gx = static_cast<size_t>(d.grid_x), gy = static_cast<size_t>(d.grid_y);
    return d.table_type == 1 ? LSC_BYTES_PER_BLOCK * (gx - 1) * (gy - 1) : 16 * gx * gy;
}

// Evaluation grid of a coefficient-to-coefficient move: the output's dense
// grid when both counts exceed 63, else its grid.
void coef_eval_grid(const SHADING_TBL_INFO& out, int* w, int* h)
{
    // One axis above 63 is not enough: if either count is 63 or less, both fall back to the output
    // grid.
    const bool dense = out.grid_num_max_x > 63 && out.grid_num_max_y > 63;
    *w = dense ? out.grid_num_max_x : out.grid_x;
    *h = dense ? out.grid_num_max_y : out.grid_y;
}

bool dense_gain_input(const SHADING_TBL_INFO& in)
{
    // The unsigned casts would make a negative count look dense, so negative_grid has to run
    // first, as it does in shading_transform_unpacked.
    return static_cast<unsigned>(in.grid_x) >= LSC_DENSE_GRID_MIN && static_cast<unsigned>(in.grid_y) >= LSC_DENSE_GRID_MIN;
}

// Negative grid counts pass the unsigned small-grid check; refused before
// any table is copied or evaluated.
bool negative_grid(const SHADING_TRFM_CONF& t)
{
    const SHADING_TBL_INFO& in = t.input;
    const SHADING_TBL_INFO& out = t.output;
    if (in.grid_x >= 0 && in.grid_y >= 0 && out.grid_x >= 0 && out.grid_y >= 0) return false;
    utilLOGE(LSC_LOG_MODULE, kCoreTag, "[%s] negative grid: input %d x %d, output %d x %d\n", kFn, in.grid_x,
             in.grid_y, out.grid_x, out.grid_y);
    return true;
}

// Grids the chosen path lays into the object's working buffer or the xy
// array: at most n points per axis, grid_x + grid_y at most 400.
bool path_fits(const SHADING_TRFM_CONF& t, int n)
{
    const SHADING_TBL_INFO& in = t.input;
    const SHADING_TBL_INFO& out = t.output;
    auto refuse = [n](const char* what, int gx, int gy) {
        utilLOGE(LSC_LOG_MODULE, kCoreTag, "[%s] %s grid %d x %d exceeds the object's %d points\n", kFn, what, gx,
                 gy, n);
        return false;
    };
    // Both coefficient forms use areas that carve laid out for n points per axis, so a larger grid
    // would run past them.
    if (in.table_type == 1 && !shading_trans::grid_within(n, in.grid_x, in.grid_y))
        return refuse("input coefficient", in.grid_x, in.grid_y);
    if (out.table_type == 1 && !shading_trans::grid_within(n, out.grid_x, out.grid_y))
        return refuse("output coefficient", out.grid_x, out.grid_y);
    // A sparse gain input needs no limit here: it is resampled into separately allocated planes,
    // or already has the output grid checked above.
    if (in.table_type == 0 && dense_gain_input(in) && !shading_trans::grid_within(n, in.grid_x, in.grid_y))
        return refuse("dense input", in.grid_x, in.grid_y);
    if (in.table_type == 1 && out.table_type == 1) {
        int w, h;
        coef_eval_grid(out, &w, &h);
        if (!shading_trans::grid_within(n, w, h)) return refuse("dense output", w, h);
    }
    // Only moves that start from coefficients fill the xy array, so a gain input is not held to
    // this limit.
    if (in.table_type == 1 && !shading_trans::xy_within(kXyPoints, out.grid_x, out.grid_y)) {
        utilLOGE(LSC_LOG_MODULE, kCoreTag, "[%s] output grid %d x %d: grid_x + grid_y above %d\n", kFn, out.grid_x,
                 out.grid_y, kXyPoints);
        return false;
    }
    return true;
}

int fit_result(int r, const char* msg)
{
    if (r == LSC_FIT_OK) return SHADING_TRANS_OK;
    utilLOGE(LSC_LOG_MODULE, kCoreTag, "%s", msg);
    return SHADING_TRANS_INVALID;
}

constexpr const char* kPolyError = "Error in FixedPoint_shadingPolyFromGainData(), trfm.output\n";
constexpr const char* kSplineError = "Error in shadingSplineFromGainData(), trfm.output\n";

}  // namespace

// Checks the request, then takes one of four routes: a plain copy, coefficients evaluated to
// gains, gains fitted to coefficients, or coefficients evaluated to temporary gains and fitted
// again. The checks keep their order, since each later step relies on what an earlier one has
// ruled out.
int ShadingTrans::shading_transform_unpacked(SHADING_TRFM_CONF& trfm)
{
    utilDrvb();
    int xy[kXyEntries] = {};
    if (!validate(trfm)) return SHADING_TRANS_INVALID;
    const int n = shading_trans::object_points(*this, kFn);
    if (n == 0) return SHADING_TRANS_INVALID;
    SHADING_TBL_INFO& in = trfm.input;
    SHADING_TBL_INFO& out = trfm.output;
    if (trfm.debug) utilLOGD(LSC_LOG_MODULE, kCoreTag, "[shading_transform_unpacked] Orientation=%d\n", trfm.afn);
    // This stands before the plain copy, so even a request that only copies needs an object that
    // was sized and a full working_buf_size.
    if (workbuf_size > trfm.working_buf_size) {
        utilLOGE(LSC_LOG_MODULE, kCoreTag, "Shading align working buffer is not enough! Buff size : %d, query : %d\n",
                 trfm.working_buf_size, workbuf_size);
        utilLOGE(LSC_LOG_MODULE, kCoreTag, "LSC CONVERT OUT OF WORKING MEM !\n");
        return SHADING_TRANS_SHORT_BUF;
    }
    LSC_COEF2GAIN_WORKING_BUF2 wb;
    shading_trans::carve(n, trfm.working_buf, &wb);

    // Has to precede same_table, whose copy length would turn a negative count into a huge size_t.
    if (negative_grid(trfm)) return SHADING_TRANS_INVALID;
    // Equal tables need no work at all; memmove allows the two to overlap.
    if (same_table(trfm)) {
        if (out.table != in.table) std::memmove(out.table, in.table, table_bytes(in));
        return SHADING_TRANS_OK;
    }
    const bool c2g = in.table_type == 1 && out.table_type == 0;
    const bool g2c = in.table_type == 0 && out.table_type == 1;
    const bool c2c = in.table_type == 1 && out.table_type == 1;
    // Gains to gains, or an unknown type, can only succeed through the plain copy above.
    if (!c2g && !g2c && !c2c) {
        utilLOGE(LSC_LOG_MODULE, kCoreTag, "[%s] table types %d -> %d need the same geometry\n", kFn, in.table_type,
                 out.table_type);
        return SHADING_TRANS_INVALID;
    }
    if (!path_fits(trfm, n)) return SHADING_TRANS_INVALID;
    // Scratch for the two fits, chosen by the output grid because that sets the number of blocks
    // fitted.
    int32_t* coef = shading_trans::fit_coef_work(n, trfm.working_buf, wb, out.grid_x, out.grid_y);
    LSC_PARAM_T p;

    if (c2g) {
        // The first call prepares xy from both geometries and the orientation; the second
        // evaluates the gains with it, straight into the output table.
        comp_xy_array_LSC_123(shading_tbl_geom(&in), shading_tbl_geom(&out), xy, trfm.afn);
        comp_xy_grid_gain_LSC_123_unpacked(shading_tbl_geom(&in), in.table, nullptr, xy, out.table, out.grid_x,
                                           out.grid_y, wb.blk_buf);
        return SHADING_TRANS_OK;
    }

    if (g2c) {
        // A dense input goes to the polynomial fit as it is, with its own counts as the sample
        // grid and no resampling.
        if (dense_gain_input(in)) {
            shading_trans::fit_geometry(out, in.grid_x, in.grid_y, trfm.blk_ext, trfm.corner_replace, &p);
            return fit_result(FixedPoint_shadingPolyFromGainData_unpacked(&p, in.table, out.table, coef, &wb.spline, 1),
                              kPolyError);
        }
        if (trfm.debug) utilLOGD(LSC_LOG_MODULE, kCoreTag, "[shading_transform_unpacked] gain2coef allocate buff\n");
        // The spline fit takes planes at the output grid: resample unless
        // the input already has it.
        Planes planes;
        // Stays on the caller's table when the grids already match, which saves the allocation and
        // the scaling.
        uint32_t* src = in.table;
        if (in.grid_x != out.grid_x || in.grid_y != out.grid_y) {
            planes = alloc_planes(out.grid_x, out.grid_y, true);
            if (!planes) return SHADING_TRANS_INVALID;
            // Input and output planes have different strides. From 17 x 17 to 33 x 33 these are
            // 289 and 1089, so channel 2 is read at 578 and written at 2178.
            const ptrdiff_t si = static_cast<ptrdiff_t>(in.grid_x) * in.grid_y;
            const ptrdiff_t so = static_cast<ptrdiff_t>(out.grid_x) * out.grid_y;
            for (int c = 0; c < 4; ++c)
                BilinearScalingFloat(reinterpret_cast<int*>(planes.get()) + c * so,
                                     reinterpret_cast<int*>(in.table) + c * si, in.grid_x, in.grid_y, out.grid_x,
                                     out.grid_y);
            // planes is declared outside this block so that src stays valid until the fit below
            // has returned.
            src = planes.get();
        }
        // Here the samples lie on the output grid itself, so the sample counts equal the grid
        // counts, and blk_ext and corner_replace are passed as 0 whatever trfm holds.
        shading_trans::fit_geometry(out, out.grid_x, out.grid_y, 0, 0, &p);
        return fit_result(FixedPoint_shadingSplineFromGainData_unpacked(&p, src, out.table, coef, &wb.spline, 1),
                          kSplineError);
    }

    int w, h;
    coef_eval_grid(out, &w, &h);
    // Not cleared, unlike the resampling planes, so the evaluation below must come before the fit
    // that reads them. They are freed on each return.
    Planes planes = alloc_planes(w, h, false);
    if (!planes) return SHADING_TRANS_INVALID;
    comp_xy_array_LSC_123(shading_tbl_geom(&in), shading_tbl_geom(&out), xy, trfm.afn);
    comp_xy_grid_gain_LSC_123_unpacked(shading_tbl_geom(&in), in.table, shading_tbl_geom(&out), xy, planes.get(), w,
                                       h, wb.blk_buf);
    if (trfm.debug) {
        utilLOGD(LSC_LOG_MODULE, kCoreTag, "[shading_transform_unpacked] coef2coef allocate buff\n");
        // Adding 2048 before the shift by 12 rounds to the nearest whole number: 6144, or 1.5,
        // prints as 2.
        utilLOGD(LSC_LOG_MODULE, kCoreTag, "[shading_transform_unpacked] Orientation=%d (%d %d)\n", trfm.afn,
                 (xy[0] + 2048) >> 12, (xy[68] + 2048) >> 12);
    }
    shading_trans::fit_geometry(out, out.grid_num_max_x, out.grid_num_max_y, trfm.blk_ext, trfm.corner_replace, &p);
    // The polynomial fit needs both sample counts at the dense minimum; one short axis is enough
    // to choose the spline fit.
    if (out.grid_num_max_x < LSC_DENSE_GRID_MIN || out.grid_num_max_y < LSC_DENSE_GRID_MIN)
        return fit_result(FixedPoint_shadingSplineFromGainData_unpacked(&p, planes.get(), out.table, coef, &wb.spline, 1),
                          kSplineError);
    return fit_result(FixedPoint_shadingPolyFromGainData_unpacked(&p, planes.get(), out.table, coef, &wb.spline, 1),
                      kSplineError);
}

// Reorders the caller's grid in place: afn 1 mirrors the columns, 2 the rows, and 3 does both,
// which is a half turn. Other values leave the grid as it is. t is passed by value, but tsfso
// still points to the caller's data.
int shading_tsfso_transform(SHADIND_TSFSO_TRFM t)
{
    uint32_t* g = t.tsfso;
    const int w = t.width, h = t.height;
    // Rows follow one another without padding, three words per block: with w = 4, row 1, column 2
    // starts at word 3 * 6 = 18.
    auto block = [g, w](int r, int c) { return g + 3 * (static_cast<ptrdiff_t>(r) * w + c); };
    // R, G, B of the top-left, top-right, bottom-left and bottom-right blocks.
    auto corners = [&](int v[12]) {
        const uint32_t* q[4] = {block(0, 0), block(0, w - 1), block(h - 1, 0), block(h - 1, w - 1)};
        // k / 3 picks the block and k % 3 the colour, so k = 7 is G of the bottom-left block.
        for (int k = 0; k < 12; ++k) v[k] = static_cast<int>(q[k / 3][k % 3]);
    };
    // The corners exist only in a grid that is present and not empty, so the log is dropped
    // otherwise, whatever t.debug says.
    const bool debug = t.debug && g && w > 0 && h > 0;
    int v[12];
    if (debug) {
        corners(v);
        utilLOGD(LSC_LOG_MODULE, shading_trans::kUtilTag,
                 "[shading_tsfso_transform] Before (%d %d %d), (%d %d %d), (%d %d %d), (%d %d %d)\n", v[0], v[1], v[2],
                 v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11]);
    }
    auto swap3 = [](uint32_t* a, uint32_t* b) {
        for (int k = 0; k < 3; ++k) std::swap(a[k], b[k]);
    };
    // Stops at half the width, because going on would swap each pair back. With w = 5, columns 0
    // and 4 and then 1 and 3 change places, and the middle one stays.
    if (t.afn == 1 || t.afn == 3)
        for (int r = 0; r < h; ++r)
            for (int j = 0; j < w / 2; ++j) swap3(block(r, j), block(r, w - 1 - j));
    // For afn 3 this works on the rows mirrored above. With an odd height the middle row keeps its
    // place.
    if (t.afn == 2 || t.afn == 3)
        for (int r = 0; r < h / 2; ++r)
            for (int c = 0; c < w; ++c) swap3(block(r, c), block(h - 1 - r, c));
    if (debug) {
        corners(v);
        utilLOGD(LSC_LOG_MODULE, shading_trans::kUtilTag,
                 "[shading_tsfso_transform] After Orientation=%d (%d %d %d), (%d %d %d), (%d %d %d), (%d %d %d)\n",
                 t.afn, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11]);
    }
    return 0;
}
