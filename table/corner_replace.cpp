// Corner replacement: a spline fit of the dense grid rescaled to 17 x 17,
// with the polynomial block fit's coefficients merged over its corner blocks.
#include <cstring>

#include "lsc_common.h"
#include "lsc_table_eval.h"
#include "lsc_table_fit.h"
#include "platform/util_log.h"
#include "table/poly_fit_internal.h"

namespace {

// Builds the coefficient table for corner replacement from two fits. The polynomial fit runs
// first, on the dense gain planes, into a temporary array. The dense gains are then rescaled into
// the spline's gain buffer, the spline fit fills coef, and the blocks picked by poly_block are
// copied over it before packing. Both fits use s->gain, so their order is fixed. The temporaries
// are fixed-size stack arrays, which is why the geometry is checked first.
constexpr int kGrid = 17;
constexpr int kGridPoints = kGrid * kGrid;
constexpr int kMaxBlocks = kGridPoints;     // room of the temporary coefficient array
constexpr int kMaxDensePacked = 4096;       // per plane, second copy of the packed entry

}  // namespace

void merge_lsc_coef(LSC_PARAM_T* p, int* dst, int* src)
{
    const int gx = p->grid_x, gy = p->grid_y;
    if (gy < 2 || gx < 2) return;
    // Both arrays hold four channel planes of 12 ints per block. On a 17 x 17 grid a plane is 12 *
    // 16 * 16 = 3072 ints, so channel 1 of block (2, 1), number 18, starts at 3072 + 216 = 3288.
    const ptrdiff_t plane = static_cast<ptrdiff_t>(12) * (gx - 1) * (gy - 1);
    for (int j = 0; j < gy - 1; ++j)
        for (int i = 0; i < gx - 1; ++i) {
            if (!lsc_poly::poly_block(p, i, j)) continue;
            const ptrdiff_t b = static_cast<ptrdiff_t>(j) * (gx - 1) + i;
            for (int c = 0; c < 4; ++c)
                std::memcpy(dst + c * plane + 12 * b, src + c * plane + 12 * b, 12 * sizeof(int));
        }
}

bool lsc_poly::corner_path_geometry_ok(const LSC_PARAM_T* p, bool packed)
{
    if (p->grid_x != kGrid || p->grid_y != kGrid) {
        utilLOGE(LSC_LOG_MODULE, "SHADING_TRANS_UTIL", "[%s] grid %d x %d: corner replacement needs %d x %d\n",
                 "corner_replace", p->grid_x, p->grid_y, kGrid, kGrid);
        return false;
    }
    // The packed entry's second dense copy.
    if (packed && static_cast<int64_t>(p->grid_num_max_x) * p->grid_num_max_y > kMaxDensePacked) {
        utilLOGE(LSC_LOG_MODULE, "SHADING_TRANS_UTIL", "[%s] dense grid %d x %d: at most %d points\n",
                 "corner_replace", p->grid_num_max_x, p->grid_num_max_y, kMaxDensePacked);
        return false;
    }
    return true;
}

int lsc_poly::corner_replace_path(LSC_PARAM_T* p, const unsigned int* dense, const unsigned int* packed,
                                  unsigned int* table, int* coef, SPLINE_STRUCT* s, int mode)
{
    const int mx = p->grid_num_max_x, my = p->grid_num_max_y;
    if (!corner_path_geometry_ok(p, packed != nullptr)) return LSC_FIT_BAD_GEOMETRY;
    static_assert((kGrid - 1) * (kGrid - 1) <= kMaxBlocks);
    int poly[4 * kMaxBlocks * 12] = {};
    const int poly_result = compute_poly(p, poly, s, mode);  // reads the dense planes of s->gain

    init_cindex_rindex(p, s->cindex, s->rindex);
    const ptrdiff_t plane = static_cast<ptrdiff_t>(mx) * my;
    if (packed) {
        int copy[4 * kMaxDensePacked] = {};
        // Unpacked a second time because s->gain is the destination of the scaling, which would
        // overwrite its own source.
        unpack_cali_gain(p, const_cast<unsigned int*>(packed), copy);
        for (int c = 0; c < 4; ++c) BilinearScaling(s->gain + c * kGridPoints, copy + c * plane, mx, my, kGrid, kGrid);
    } else {
        for (int c = 0; c < 4; ++c)
            BilinearScaling(s->gain + c * kGridPoints, reinterpret_cast<int*>(const_cast<unsigned int*>(dense)) + c * plane,
                            mx, my, kGrid, kGrid);
    }
    const int spline_result = compute_spline(p, coef, s, mode);
    merge_lsc_coef(p, coef, poly);
    pack_lsc_coef(p, coef, table, mode);
    // An overflow in either fit is reported after packing, so the table has been written even
    // then.
    return poly_result == LSC_FIT_OVERFLOW || spline_result == LSC_FIT_OVERFLOW ? LSC_FIT_OVERFLOW : LSC_FIT_OK;
}
