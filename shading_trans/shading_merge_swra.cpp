// Merge of two coefficient tables and the software ratio adjustment, both
// through the table transform.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "ShadingTrans.h"
#include "lsc_common.h"
#include "platform/util_log.h"
#include "shading_trans/working_buf_layout.h"

namespace {

using shading_trans::kCoreTag;
constexpr int32_t kOne = 8192;

struct Free {
    void operator()(void* p) const { std::free(p); }
};

// Descriptor of the services' conversions: image, window, grid, table and
// type; every other word 0.
SHADING_TBL_INFO desc(int w, int h, int ox, int oy, int cw, int ch, int gx, int gy, void* table, int type,
                      int enable)
{
    SHADING_TBL_INFO d{};
    d.img_width = w;
    d.img_height = h;
    d.offset_x = ox;
    d.offset_y = oy;
    d.crop_width = cw;
    d.crop_height = ch;
    d.grid_x = gx;
    d.grid_y = gy;
    d.table = static_cast<uint32_t*>(table);
    d.table_type = type;
    d.enable = enable;
    return d;
}

// afn and debug stay 0 from the value initialisation. working_buf_size is taken from the object's
// own workbuf_size, not from a measured length, so the size check in shading_transform_unpacked
// passes here and buf must really hold that many bytes.
int convert(ShadingTrans& t, void* buf, const SHADING_TBL_INFO& in, const SHADING_TBL_INFO& out)
{
    SHADING_TRFM_CONF c{};
    c.input = in;
    c.output = out;
    c.working_buf = buf;
    c.working_buf_size = t.workbuf_size;
    return t.shading_transform_unpacked(c);
}

// Blend of the green gains toward 1.0 by ratio / 32, red and blue keeping
// their ratio to their green; signed 64-bit products, truncating.
void adjust_point(int32_t* g, ptrdiff_t plane, int ratio, bool force_1x)
{
    // All four gains are read before any is written, since red and blue are rebuilt from the old
    // greens. With ratio 16, green 16384 and red 24576, n1 is 8192 * 16 / 32 + 8192 = 12288 and
    // red becomes 12288 * 24576 / 16384 = 18432, still 1.5 times its green.
    const int64_t g0 = g[0], g1 = g[plane], g2 = g[2 * plane], g3 = g[3 * plane];
    const int64_t n1 = lsc::add64(lsc::div64(lsc::mul64(g1 - kOne, ratio), 32), kOne);
    const int64_t n2 = lsc::add64(lsc::div64(lsc::mul64(g2 - kOne, ratio), 32), kOne);
    int64_t v[4] = {lsc::div64(lsc::mul64(n1, g0), g1), n1, n2, lsc::div64(lsc::mul64(n2, g3), g2)};
    for (int c = 0; c < 4; ++c) {
        // The floor acts on each channel by itself after the blend, so a channel raised to 8192 no
        // longer keeps its ratio to green.
        if (force_1x && v[c] < kOne) v[c] = kOne;
        g[c * plane] = lsc::wrap32(static_cast<uint32_t>(v[c]));
    }
}

// Five rows and columns (0, 1/4, 1/2, 3/4 and the last) of the output
// gains, channels 3 to 0, 1.0 = 8192.
void log_out_gains(const int32_t* p, int gx, int gy, int ratio)
{
    const ptrdiff_t plane = static_cast<ptrdiff_t>(gx) * gy;
    for (int r = 0; r < 5; ++r) {
        const int y = (gy - 1) * r / 4;
        double v[20];
        for (int k = 0; k < 5; ++k) {
            const ptrdiff_t i = static_cast<ptrdiff_t>(y) * gx + (gx - 1) * k / 4;
            for (int c = 0; c < 4; ++c) v[4 * k + c] = p[(3 - c) * plane + i] / 8192.0;
        }
        utilLOGD(LSC_LOG_MODULE, kCoreTag,
                 "[SWRA][out_gain][RA=%d] (%.2f %.2f %.2f %.2f) (%.2f %.2f %.2f %.2f) (%.2f %.2f %.2f %.2f) "
                 "(%.2f %.2f %.2f %.2f) (%.2f %.2f %.2f %.2f) \n",
                 ratio, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11], v[12], v[13], v[14],
                 v[15], v[16], v[17], v[18], v[19]);
    }
}

}  // namespace

// Turns both coefficient tables into gains (A and B), mixes them point by point into M and fits M
// back to coefficients in tbl_out. Needs an object sized by shading_get_workbuf_size, a work_buf
// of workbuf_size bytes and a gain_tbl_buf of ext_buf_size bytes.
int ShadingTrans::shading_merge_tbl(LSC_MERGE_TBL_STRUCT* merge)
{
    if (shading_trans::object_points(*this, "shading_merge_tbl") == 0) return SHADING_TRANS_INVALID;
    const LSC_PARAM_T& p = merge->lsc_param;
    const int gx = p.grid_x, gy = p.grid_y;
    const int w = p.img_width, h = p.img_height, ox = p.crop_begin_x, oy = p.crop_begin_y;
    const int cw = lsc::sub32(w, ox), ch = lsc::sub32(h, oy);
    const ptrdiff_t k2 = static_cast<ptrdiff_t>(grid_num_max_y) * grid_num_max_y;
    int32_t* A = merge->gain_tbl_buf;
    // Three areas of 48 * k2 words each: 3 * 48 * 4 = 576 bytes per k2, which is the ext_buf_size
    // that shading_get_workbuf_size reports.
    int32_t* B = A + 48 * k2;
    int32_t* M = A + 96 * k2;
    void* buf = merge->work_buf;
    const size_t bytes = static_cast<size_t>(workbuf_size);

    // Table A's window ends at crop_end, while the gain planes span from the crop origin to the
    // image edge. A and B thus share one output geometry and can be combined by index.
    convert(*this, buf,
            desc(w, h, ox, oy, lsc::sub32(p.crop_end_x, ox), lsc::sub32(p.crop_end_y, oy), gx, gy, merge->tbl_a, 1, 0),
            desc(w, h, ox, oy, cw, ch, gx, gy, A, 0, 0));
    std::memset(buf, 0, bytes);
    convert(*this, buf, desc(w, h, ox, oy, cw, ch, gx, gy, merge->tbl_b, 1, 0), desc(w, h, ox, oy, cw, ch, gx, gy, B, 0, 0));
    // Colour of A over the greens of B.
    const ptrdiff_t plane = gx > 0 && gy > 0 ? static_cast<ptrdiff_t>(gx) * gy : 0;
    // plane is 0 unless both counts are positive, because two negative counts would multiply to a
    // positive one.
    for (ptrdiff_t i = 0; i < plane; ++i) {
        const int64_t a0 = A[i], a1 = A[plane + i], a2 = A[2 * plane + i], a3 = A[3 * plane + i];
        const int64_t b1 = B[plane + i], b2 = B[2 * plane + i];
        // Red over green of A, times the green of B: 16384 over 8192 with a B green of 12288 gives
        // 24576, that is 2.0 * 1.5 = 3.0. Channel 3 does the same with the second green.
        M[i] = lsc::wrap32(static_cast<uint32_t>(lsc::div64(lsc::mul64(a0, b1), a1)));
        M[plane + i] = static_cast<int32_t>(b1);
        M[2 * plane + i] = static_cast<int32_t>(b2);
        M[3 * plane + i] = lsc::wrap32(static_cast<uint32_t>(lsc::div64(lsc::mul64(a3, b2), a2)));
    }
    std::memset(buf, 0, bytes);
    return convert(*this, buf, desc(w, h, ox, oy, cw, ch, gx, gy, M, 0, 0),
                   desc(w, h, ox, oy, cw, ch, gx, gy, merge->tbl_out, 1, 0));
}

int ShadingTrans::shading_merge_tbl(int* work_buf, int* gain_tbl_buf, int* tbl_a, int* tbl_b, int* tbl_out,
                                    LSC_PARAM_T lsc_param)
{
    // Positional initialiser: the arguments have to stay in the member order of
    // LSC_MERGE_TBL_STRUCT.
    LSC_MERGE_TBL_STRUCT m{0, work_buf, gain_tbl_buf, tbl_a, tbl_b, tbl_out, lsc_param};
    return shading_merge_tbl(&m);
}

// Brings the input to gain planes in P, adjusts them in place, then copies or fits them to the
// output. Each path returns 0, also those that leave the output unwritten: a grid count below 1,
// an unsized object or a failed allocation.
int ShadingTrans::shading_SWRA(LSC_RA_STRUCT* ra)
{
    const int gx = ra->lsc_param.grid_x, gy = ra->lsc_param.grid_y;
    if (gx < 1 || gy < 1) return 0;
    const size_t plane_bytes = 16 * static_cast<size_t>(gx) * static_cast<size_t>(gy);
    // At ratio 32 the blend gives (g - 8192) * 32 / 32 + 8192 = g, so equal types need only a
    // copy. Coming before object_points, this path also works on an object that was never sized.
    if (ra->ratio == 32 && ra->input_type == ra->output_type && (ra->input_type == 0 || ra->input_type == 1)) {
        const size_t bytes = ra->input_type == 1 ? LSC_BYTES_PER_BLOCK * static_cast<size_t>(gx - 1) * (gy - 1)
                                                 : plane_bytes;
        if (ra->output != ra->input) std::memmove(ra->output, ra->input, bytes);
        return 0;
    }
    const int n = shading_trans::object_points(*this, "shading_SWRA");
    if (n == 0) return 0;

    std::unique_ptr<void, Free> own_buf, own_planes;
    void* buf = ra->working_buf;
    int32_t* P;
    if (!buf) {
        if (ra->debug)
            utilLOGD(LSC_LOG_MODULE, kCoreTag, "[shading_SWRA] input working buffer NULL. Reallocate buffer!\n");
        own_buf.reset(std::calloc(static_cast<size_t>(workbuf_size), 1));
        buf = own_buf.get();
    }
    // The tail behind the carved areas, when the buffer has one and the
    // planes fit it.
    const int64_t tail = static_cast<int64_t>(workbuf_size) - SHADING_TRANS_RA_TAIL;
    // convert works in the front of buf while P is its source or target, so P must lie beyond
    // layout_bytes(n). A buffer allocated above is not split this way; its planes get a block of
    // their own.
    if (ra->working_buf && tail >= shading_trans::layout_bytes(n) && plane_bytes <= SHADING_TRANS_RA_TAIL) {
        P = reinterpret_cast<int32_t*>(static_cast<uint8_t*>(buf) + tail);
    } else {
        own_planes.reset(std::calloc(plane_bytes, 1));
        P = static_cast<int32_t*>(own_planes.get());
    }
    if (!buf || !P) {
        utilLOGE(LSC_LOG_MODULE, kCoreTag, "[shading_SWRA] cannot allocate its buffers\n");
        return 0;
    }

    const int w = ra->lsc_param.img_width, h = ra->lsc_param.img_height;
    if (ra->input_type == 1)
        convert(*this, buf, desc(w, h, 0, 0, w, h, gx, gy, ra->input, 1, 1), desc(w, h, 0, 0, w, h, gx, gy, P, 0, 1));
    else
        std::memcpy(P, ra->input, plane_bytes);
    if (ra->debug)
        utilLOGD(LSC_LOG_MODULE, kCoreTag,
                 ra->force_1x ? "[shading_SWRA] force gain >= 1x gain!\n" : "[shading_SWRA] gain can lower than 1x gain!\n");
    const ptrdiff_t plane = static_cast<ptrdiff_t>(gx) * gy;
    for (ptrdiff_t i = 0; i < plane; ++i) adjust_point(P + i, plane, ra->ratio, ra->force_1x != 0);
    if (ra->output_type == 1) {
        convert(*this, buf, desc(w, h, 0, 0, w, h, gx, gy, P, 0, 1), desc(w, h, 0, 0, w, h, gx, gy, ra->output, 1, 1));
    } else {
        std::memcpy(ra->output, P, plane_bytes);
        if (ra->debug) log_out_gains(P, gx, gy, ra->ratio);
    }
    return 0;
}
