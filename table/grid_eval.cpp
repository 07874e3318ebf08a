// Evaluation of an LSC coefficient table on grids.
//
// Block-local positions are Q12 (4096 = one block). The integer path forms
// 32-bit products of Q15 coefficients and Q12 monomials (>> 14 gives Q13,
// wrapping like the hardware's 32-bit arithmetic); the denser path works in
// double.
#include <algorithm>
#include <span>

#include "lsc_common.h"
#include "lsc_table_eval.h"
#include "table/table_geometry.h"

namespace {

using lsc::add32;
using lsc::sub32;
using lsc::mul32;
using lsc::div32;

// Raw fields of every block into `work`, channel c in slot 3 - c.
void decode_table(const unsigned int* table, int gx, int gy, _ShadingBlock* work)
{
    const int blocks = (gx - 1) * (gy - 1);
    for (int b = 0; b < blocks; ++b)
        for (int c = 0; c < 4; ++c) {
            const unsigned int* w = table + static_cast<ptrdiff_t>(b) * LSC_WORDS_PER_BLOCK + c * LSC_WORDS_PER_CHANNEL;
            for (int k = 0; k < 12; ++k) work[b].coef[3 - c][k] = static_cast<int32_t>(lsc_coef_field_get(w, k));
        }
}

// Undoes the reversed channel slot of decode_table and decodes the raw field on each read.
int32_t coef_of(const _ShadingBlock& blk, int c, int k) { return lsc_coef_decode(static_cast<uint32_t>(blk.coef[3 - c][k])); }

// Block lengths of one axis in halved pixels: the first block, the blocks between, and the last
// one, which may differ.
struct AxisGeom {
    int first, blk, last;
};

AxisGeom axis_geom(int len, int n)
{
    AxisGeom g{};
    compute_block_length(len, n, &g.blk, &g.last, &g.first);
    return g;
}

// Q12 position and block of a per-channel offset `px` (already halved) on an
// axis of `n` points.
void locate_half(int px, const AxisGeom& g, int n, int* t, int* block)
{
    // The first block has its own length, so it is handled apart: with first = 100, px = 50 gives
    // t = 2048 in block 0.
    if (px < g.first) {
        *block = 0;
        *t = div32(mul32(px, 4096), g.first);
        return;
    }
    // With first = 100, blk = 100, last = 120 and n = 5, px = 250 gives j = 1, block 2, off = 50
    // and t = 2048. For px = 410, j is 3 but the block is held at n - 2 = 3, so off = 110 is
    // divided by the last length and t = 3754.
    const int j = div32(sub32(px, g.first), g.blk);
    const int b = std::min(j + 1, n - 2);
    const int off = sub32(sub32(px, g.first), mul32(g.blk, b - 1));
    *block = b;
    *t = div32(mul32(off, 4096), j + 1 < n - 2 ? g.blk : g.last);
}

// Target grid-point position k of one axis, full-resolution pixels.
int grid_position(int k, int n, int offset, int crop, const AxisGeom& g)
{
    // The end points sit exactly on the crop edges, so rounding in the halved block lengths cannot
    // move the last one. Tested first, so an axis with a single point gets the far edge.
    if (k == n - 1) return add32(offset, crop);
    if (k == 0) return offset;
    const int x1 = add32(offset, mul32(2, g.first));
    return k == 1 ? x1 : add32(x1, mul32(2 * k - 2, g.blk));
}

// One axis of the xy array: four runs of n entries at out.
void xy_axis(const SHADING_TBL_GEOM& src, const SHADING_TBL_GEOM& dst, bool x_axis, bool reverse, bool crop_flag,
             int* out)
{
    const int n = x_axis ? dst.grid_x : dst.grid_y;
    const int dst_img = x_axis ? dst.img_width : dst.img_height;
    const int src_img = x_axis ? src.img_width : src.img_height;
    const int src_n = x_axis ? src.grid_x : src.grid_y;
    // The target grid is spread over its crop window, while the source table's blocks span the
    // whole source image.
    const AxisGeom tg = axis_geom(x_axis ? dst.crop_width : dst.crop_height, n);
    const AxisGeom sg = axis_geom(src_img, src_n);
    const int offset = x_axis ? dst.offset_x : dst.offset_y;
    const int crop = x_axis ? dst.crop_width : dst.crop_height;
    // Q12 ratio between the image sizes, used to bring target positions into source pixels. From
    // 2000 to 4000 pixels s is 8192, and X = 500 becomes (500 * 8192 + 2048) >> 12 = 1000.
    const uint32_t s = dst_img == 0 ? 0u : (static_cast<uint32_t>(src_img) << 12) / static_cast<uint32_t>(dst_img);
    for (int k = 0; k < n; ++k) {
        int X = grid_position(reverse ? n - 1 - k : k, n, offset, crop, tg);
        if (dst_img != src_img) X = static_cast<int>((static_cast<uint32_t>(X) * s + 2048u) >> 12);
        // The far edge, offset + crop, lies one past the last pixel of a full image, so 4000
        // becomes 3999 here.
        const int p = X >= src_img ? src_img - 1 : X;
        int t, b;
        if (p < 2 * sg.first) {
            b = 0;
            t = div32(mul32(p / 2, 4096), sg.first);
        } else {
            // Same mapping as locate_half, but p is in full-resolution pixels, hence the doubled
            // lengths. With first = blk = 100 and src_n = 5, p = 500 gives j = 1, b = 2, off = 100
            // and t = 50 * 4096 / 100 = 2048.
            const int j = div32(sub32(p, 2 * sg.first), mul32(2, sg.blk));
            b = std::min(j + 1, src_n - 2);
            const int off = sub32(sub32(p, 2 * sg.first), mul32(mul32(2, sg.blk), b - 1));
            t = div32(mul32(off / 2, 4096), j + 1 < src_n - 2 ? sg.blk : sg.last);
        }
        // The clamp to the last pixel leaves t just short of a whole block, so the far edge of an
        // uncropped image is set to exactly 1.0. In a reversed run the last entry is the near edge
        // and must keep its value.
        if (k == n - 1 && !reverse && !crop_flag) t = 4096;
        const int t2 = lsc_q12_mul(t, t);
        // The four runs are t, t squared, t cubed and the block index, the layout eval_from_xy
        // reads back.
        out[k] = t;
        out[n + k] = t2;
        out[2 * n + k] = lsc_q12_mul(t2, t);
        out[3 * n + k] = b;
    }
}

// Writes one point's four channel values.
using StoreFn = void (*)(unsigned int* out, int idx, int plane, const int32_t v[4]);

void store_planes(unsigned int* out, int idx, int plane, const int32_t v[4])
{
    for (int c = 0; c < 4; ++c) out[c * plane + idx] = static_cast<uint32_t>(std::min(v[c], LSC_EVAL_CAP_UNPACKED));
}

void store_packed(unsigned int* out, int idx, int, const int32_t v[4])
{
    uint32_t g[4];
    // Clamped at zero as well as at the cap: the sign bits of a negative value would spill into
    // the channel sharing its word. The packing needs the cap to fit in 16 bits.
    for (int c = 0; c < 4; ++c) g[c] = static_cast<uint32_t>(std::clamp(v[c], 0, LSC_EVAL_CAP_PACKED));
    out[2 * idx] = g[0] | g[1] << 16;
    out[2 * idx + 1] = g[2] | g[3] << 16;
}

void eval_from_xy(const SHADING_TBL_GEOM& d, const _ShadingBlock* work, const int* xy, unsigned int* out, int w,
                  int h, StoreFn store)
{
    // The array must have been built for a w x h target: four x runs of w entries, then four y
    // runs of h. With other sizes the runs would be read at wrong offsets.
    const int* xt = xy;
    const int* yt = xy + 4 * w;
    for (int j = 0; j < h; ++j) {
        const int ty = yt[j], ty2 = yt[h + j], ty3 = yt[2 * h + j];
        // Block indices come from the caller's array, so they are clamped to keep the lookup in
        // work inside the decoded table.
        const int by = std::clamp(yt[3 * h + j], 0, d.grid_y - 2);
        for (int i = 0; i < w; ++i) {
            const int tx = xt[i], tx2 = xt[w + i], tx3 = xt[2 * w + i];
            const int bx = std::clamp(xt[3 * w + i], 0, d.grid_x - 2);
            const _ShadingBlock& blk = work[by * (d.grid_x - 1) + bx];
            // Monomials in coefficient slot order, the same order as design_rows in the polynomial
            // fit; slot 11 is the constant.
            const int32_t m[11] = {lsc_q12_mul(tx3, ty), lsc_q12_mul(tx, ty3), tx3, lsc_q12_mul(tx2, ty), lsc_q12_mul(tx, ty2), ty3,
                                   tx2,              lsc_q12_mul(tx, ty),  ty2, tx,               ty};
            int32_t v[4];
            for (int c = 0; c < 4; ++c) {
                // Q15 to Q13 for the constant. The other terms are Q27 products shifted one by one
                // before adding, so summing first would change low bits. A coefficient of 16384
                // (0.5) at x = 2048 (0.5) adds 33554432 >> 14 = 2048, which is 0.25 in Q13.
                int32_t acc = coef_of(blk, c, 11) >> 2;
                for (int k = 0; k < 11; ++k) acc = add32(acc, mul32(coef_of(blk, c, k), m[k]) >> 14);
                v[c] = acc;
            }
            store(out, j * w + i, w * h, v);
        }
    }
}

// Block-local coordinate of uniform point `i` of `n` on one axis (double).
double dense_coord(int i, int n, int start, int step, int half, const AxisGeom& g, int points, bool cropping,
                   int* block)
{
    // The product of index and Q12 step is formed in 64 bits, since it can exceed 32 bits before
    // the shift. The result is kept on the last half-resolution pixel.
    const int px = static_cast<int>(std::min<int64_t>(start + ((static_cast<int64_t>(i) * step) >> 12), half - 1));
    int t;
    locate_half(px, g, points, &t, block);
    // As in xy_axis, the last pixel falls just short of the block's end, so an uncropped far edge
    // is set to 1.0; locate_half has already set the block.
    if (i == n - 1 && !cropping) return 1.0;
    return t / 4096.0;
}

void eval_dense(const SHADING_TBL_GEOM& d, const SHADING_TBL_GEOM* crop, const _ShadingBlock* work, unsigned int* out,
                int w, int h, int32_t cap, StoreFn store)
{
    const int half_w = d.img_width >> 1, half_h = d.img_height >> 1;
    const AxisGeom gxg = axis_geom(d.img_width, d.grid_x);
    const AxisGeom gyg = axis_geom(d.img_height, d.grid_y);
    bool cropping = false;
    int x0 = 0, y0 = 0;
    // Distance from the first to the last half-resolution pixel in Q12. For 4000 pixels and w = 33
    // the step is 1999 * 4096 / 32 = 255872, or about 62.47 pixels.
    int span_x = mul32(half_w - 1, 4096), span_y = mul32(half_h - 1, 4096);
    // A crop descriptor that matches the table's own window with zero offsets is treated as no
    // crop, which keeps the exact 1.0 at the far edges.
    if (crop && (crop->offset_x != 0 || crop->offset_y != 0 || crop->crop_width != d.crop_width ||
                 crop->crop_height != d.crop_height)) {
        cropping = true;
        x0 = crop->offset_x >> 1;
        y0 = crop->offset_y >> 1;
        span_x = sub32(mul32(crop->crop_width >> 1, 4096), 4096);
        span_y = sub32(mul32(crop->crop_height >> 1, 4096), 4096);
    }
    // A single point has no spacing; the test also avoids dividing by zero.
    const int step_x = w == 1 ? 0 : div32(span_x, w - 1);
    const int step_y = h == 1 ? 0 : div32(span_y, h - 1);
    for (int j = 0; j < h; ++j) {
        int by;
        const double y = dense_coord(j, h, y0, step_y, half_h, gyg, d.grid_y, cropping, &by);
        by = std::clamp(by, 0, d.grid_y - 2);
        for (int i = 0; i < w; ++i) {
            int bx;
            const double x = dense_coord(i, w, x0, step_x, half_w, gxg, d.grid_x, cropping, &bx);
            bx = std::clamp(bx, 0, d.grid_x - 2);
            const _ShadingBlock& blk = work[by * (d.grid_x - 1) + bx];
            const double m[11] = {x * x * x * y, x * y * y * y, x * x * x, x * x * y, x * y * y, y * y * y,
                                  x * x,         x * y,         y * y,     x,         y};
            int32_t v[4];
            for (int c = 0; c < 4; ++c) {
                // Integer division drops the constant's low two bits before the double sum starts:
                // 32771 gives 8192, not 8192.75. The factor 0.25 below brings the other terms to
                // Q13 without that loss.
                double acc = coef_of(blk, c, 11) / 4;
                for (int k = 0; k < 11; ++k) acc += coef_of(blk, c, k) * m[k] * 0.25;
                // Converted with saturation before the cap is applied, so a sum outside the 32-bit
                // range is still well defined.
                v[c] = std::min(lsc_sat_i32(acc), cap);
            }
            store(out, j * w + i, w * h, v);
        }
    }
}

void eval_table(void* desc, unsigned int* table, void* crop, int* xy, unsigned int* out, int w, int h,
                _ShadingBlock* work, int32_t cap, StoreFn store)
{
    const auto& d = *static_cast<const SHADING_TBL_GEOM*>(desc);
    if (d.grid_x < 2 || d.grid_y < 2 || w < 1 || h < 1) return;
    const auto* c = static_cast<const SHADING_TBL_GEOM*>(crop);
    if (!lsc_geometry::descriptor_ok(d, "comp_xy_grid_gain_LSC_123") ||
        (c != nullptr && !lsc_geometry::descriptor_ok(*c, "comp_xy_grid_gain_LSC_123")))
        return;
    // Both evaluators read work, so it is filled first; it needs room for (grid_x - 1) * (grid_y -
    // 1) blocks.
    decode_table(table, d.grid_x, d.grid_y, work);
    // A target no larger than the table's grid on both axes uses the integer path, where any crop
    // must already be in xy. Otherwise xy is ignored and positions are computed from crop: for a
    // 17 x 17 table, 17 x 17 takes the first path and 33 x 17 the second.
    if (d.grid_x >= w && d.grid_y >= h)
        eval_from_xy(d, work, xy, out, w, h, store);
    else
        eval_dense(d, static_cast<const SHADING_TBL_GEOM*>(crop), work, out, w, h, cap, store);
}

}  // namespace

void comp_xy_array_LSC_123(void* src_desc, void* dst_desc, int* xy, int orientation)
{
    const auto& src = *static_cast<const SHADING_TBL_GEOM*>(src_desc);
    const auto& dst = *static_cast<const SHADING_TBL_GEOM*>(dst_desc);
    const bool crop_flag = dst.crop_width != src.crop_width || dst.crop_height != src.crop_height ||
                           dst.offset_x != 0 || dst.offset_y != 0;
    const bool known = orientation >= 0 && orientation <= 3;
    // Bit 0 reverses x, and values 2 and 3 reverse y, so 3 does both. A value outside 0 to 3
    // reverses neither axis.
    const bool mirror = known && (orientation & 1);
    const bool flip = known && orientation >= 2;
    if (dst.grid_x < 1 || dst.grid_y < 1) return;
    if (!lsc_geometry::descriptor_ok(src, "comp_xy_array_LSC_123") ||
        !lsc_geometry::descriptor_ok(dst, "comp_xy_array_LSC_123"))
        return;
    // The x runs take 4 * grid_x ints and the y runs follow, so xy needs 4 * (grid_x + grid_y)
    // ints.
    xy_axis(src, dst, true, mirror, crop_flag, xy);
    xy_axis(src, dst, false, flip, crop_flag, xy + 4 * dst.grid_x);
}

void comp_xy_grid_gain_LSC_123_unpacked(void* desc, unsigned int* table, void* crop, int* xy, unsigned int* out,
                                        int w, int h, _ShadingBlock* work)
{
    eval_table(desc, table, crop, xy, out, w, h, work, LSC_EVAL_CAP_UNPACKED, store_planes);
}

void comp_xy_grid_gain_LSC_123(void* desc, unsigned int* table, void* crop, int* xy, unsigned int* out, int w,
                               int h, _ShadingBlock* work)
{
    eval_table(desc, table, crop, xy, out, w, h, work, LSC_EVAL_CAP_PACKED, store_packed);
}

void lsctbl_to_lscgrid_gain(void* geometry, int* table, int* grid, void* work_area)
{
    const auto& p = *static_cast<const LSC_PARAM_T*>(geometry);
    const int gx = p.grid_x, gy = p.grid_y;
    if (gx < 2 || gy < 2 || gx > lsc_geometry::kMaxPoints || gy > lsc_geometry::kMaxPoints) return;
    auto* work = static_cast<_ShadingBlock*>(work_area);
    decode_table(reinterpret_cast<const unsigned int*>(table), gx, gy, work);
    // Sum of the coefficients whose monomials are 1 at the grid point's
    // corner of the block, with the raw constant raised to 1.0 first.
    static constexpr int kRight[] = {2, 6, 9};
    static constexpr int kBottom[] = {5, 8, 10};
    static constexpr int kBoth[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    for (int y = 0; y < gy; ++y)
        for (int x = 0; x < gx; ++x) {
            // A grid point is normally the origin of its own block, where just the constant
            // remains. The last column and row have no such block and use the far side of the one
            // before: on a 17 x 17 grid, point (16, 3) uses block (15, 3) at x = 1, y = 0 and adds
            // the pure x terms.
            const int bx = std::min(x, gx - 2), by = std::min(y, gy - 2);
            const _ShadingBlock& blk = work[by * (gx - 1) + bx];
            // The output interleaves the four channels of each point instead of keeping them in
            // planes.
            int* o = grid + 4 * (static_cast<ptrdiff_t>(y) * gx + x);
            const bool right = x == gx - 1, bottom = y == gy - 1;
            using Terms = std::span<const int>;
            const Terms ks = right ? (bottom ? Terms(kBoth) : Terms(kRight)) : (bottom ? Terms(kBottom) : Terms{});
            for (int c = 0; c < 4; ++c) {
                int32_t s = std::max(blk.coef[3 - c][11], 32768);
                for (int k : ks) s = add32(s, coef_of(blk, c, k));
                // Floored again because the added terms can pull the sum below 1.0, then taken
                // from Q15 to Q12: 49152 (1.5) becomes 6144, and the smallest value written is
                // 4096.
                o[c] = std::max(s, 32768) >> 3;
            }
        }
}
