// The ShadingTrans object: sizing, working-buffer layout, and the small
// free helpers of the module.
#include <cstdio>
#include <cstring>

#include "ShadingTrans.h"
#include "lsc_common.h"
#include "platform/util_log.h"
#include "shading_trans/working_buf_layout.h"

// Start values for n = 65. Both members are static, so the latest shading_get_workbuf_size call
// sets them for all objects.
int32_t ShadingTrans::coef_buf_size = 48 * 64 * 64;
int32_t ShadingTrans::grid_pt_num = 65 * 65;

namespace shading_trans {

// Returns the points per axis, or 0 after logging when the object has not been sized or its
// workbuf_size cannot hold the layout. Callers must treat 0 as a refusal and not go on to carve.
int object_points(const ShadingTrans& t, const char* who)
{
    const int n = t.grid_num_max_x;
    if (n >= 3 && n <= SHADING_TRANS_MAX_GRID && t.workbuf_size >= layout_bytes(n)) return n;
    utilLOGE(LSC_LOG_MODULE, kCoreTag, "[%s] ShadingTrans object not sized: grid %d, workbuf_size %d, need %lld\n",
             who, n, t.workbuf_size,
             n >= 3 && n <= SHADING_TRANS_MAX_GRID ? static_cast<long long>(layout_bytes(n)) : -1LL);
    return 0;
}

// Computes addresses only; nothing is allocated or cleared. Offsets are bytes and multiples of 4,
// so buf's own alignment carries over to the int32 areas. With n = 65, S is 196608, the spline
// area starts at 393216, cindex at 393216 + 4 * 16900 = 460816 and rindex 260 bytes later.
void carve(int n, void* buf, LSC_COEF2GAIN_WORKING_BUF2* wb)
{
    auto* b = static_cast<unsigned char*>(buf);
    const ptrdiff_t S = 48 * static_cast<ptrdiff_t>(n - 1) * (n - 1);
    const ptrdiff_t G = static_cast<ptrdiff_t>(n) * n;
    const ptrdiff_t Q = 4 * G;  // gain_tbl_size / 4 bytes
    const ptrdiff_t N = n;
    auto at = [b](ptrdiff_t off) { return reinterpret_cast<int32_t*>(b + off); };
    wb->coef_buf = at(0);
    wb->blk_buf = reinterpret_cast<_ShadingBlock*>(b + S);
    wb->gain_buf = at(S + 16 * G);
    wb->spline.rindex = at(2 * S + 4 * Q + 4 * N);
    wb->spline.cindex = at(2 * S + 4 * Q);
    wb->spline.gain = at(2 * S + 4 * Q + 8 * N + 8 * G);
    wb->spline.work1 = at(2 * S + 4 * Q + 8 * N);
    wb->spline.work2 = at(2 * S + 4 * Q + 8 * N + 4 * G);
    wb->spline.work3 = at(2 * S);
    wb->spline.work4 = at(2 * S + 2 * Q);
    wb->spline.work5 = at(2 * S + Q);
    wb->spline.work6 = at(2 * S + 3 * Q);
    // Same memory as blk_buf, so the two cannot hold different data at once.
    wb->blk_buf2 = wb->blk_buf;
}

int32_t* fit_coef_work(int n, void* buf, const LSC_COEF2GAIN_WORKING_BUF2& wb, int gx, int gy)
{
    // Bytes for the output grid's blocks, one fewer than its points on each axis. Up to S bytes
    // the front area serves; a larger need goes behind the spline's planes.
    const int64_t need = int64_t{4} * LSC_COEF_PER_CHANNEL * 4 * (gx - 1) * (gy - 1);
    const int64_t S = 48 * int64_t{n - 1} * (n - 1);
    if (need <= S) return wb.coef_buf;
    // End of the spline's gain planes: 2S + 4Q + 8n + 24G = 2S + 40 n^2 + 8n.
    const int64_t end = 2 * S + 40 * int64_t{n} * n + 8 * n;
    return reinterpret_cast<int32_t*>(static_cast<unsigned char*>(buf) + end);
}

void fit_geometry(const SHADING_TBL_INFO& d, int dense_x, int dense_y, int blk_ext, int corner_replace,
                  LSC_PARAM_T* p)
{
    std::memset(p, 0, sizeof *p);
    p->img_width = d.img_width;
    p->img_height = d.img_height;
    p->bayer = d.bayer;
    compute_block_length(d.img_width, d.grid_x, &p->ShadingBlk_Width, &p->ShadingBlk_LastWidth,
                         &p->ShadingBlk_FirstWidth);
    compute_block_length(d.img_height, d.grid_y, &p->ShadingBlk_Height, &p->ShadingBlk_LastHeight,
                         &p->ShadingBlk_FirstHeight);
    p->grid_x = d.grid_x;
    p->grid_y = d.grid_y;
    p->grid_num_max_x = dense_x;
    p->grid_num_max_y = dense_y;
    p->blk_ext = blk_ext;
    p->corner_replace = corner_replace;
}

}  // namespace shading_trans

// Sizes the object as well as answering the query, so it has to run before the calls that
// object_points guards. A grid above the limit is refused with the object and *size unchanged.
int ShadingTrans::shading_get_workbuf_size(LSC_WORKBUF_SIZE* size)
{
    const int m = size->grid_x > size->grid_y ? size->grid_x : size->grid_y;
    if (m > SHADING_TRANS_MAX_GRID) {
        utilLOGE(LSC_LOG_MODULE, shading_trans::kCoreTag, "[%s] grid %d x %d above %d points\n",
                 "shading_get_workbuf_size", size->grid_x, size->grid_y, SHADING_TRANS_MAX_GRID);
        return SHADING_TRANS_INVALID;
    }
    // The larger axis sizes both, and setting the low bit makes the count odd: 16 becomes 17, 17
    // stays.
    int n = m | 1;
    if (n < SHADING_TRANS_MIN_GRID) n = SHADING_TRANS_MIN_GRID;
    grid_num_max_x = n;
    grid_num_max_y = n;
    // shading_SWRA puts its gain planes in the tail added here.
    workbuf_size = static_cast<int32_t>(shading_trans::layout_bytes(n)) + SHADING_TRANS_RA_TAIL;
    coef_tbl_size = 128 * (n - 1) * (n - 1);
    gain_tbl_size = 16 * n * n;
    size->workbuf_size = workbuf_size;
    size->gain_tbl_size = gain_tbl_size;
    size->coef_tbl_size = coef_tbl_size;
    size->ext_buf_size = 576 * grid_num_max_y * grid_num_max_y;
    coef_buf_size = 48 * (n - 1) * (n - 1);
    grid_pt_num = n * n;
    return SHADING_TRANS_OK;
}

// Returns 1 with wb filled, or 0 with wb untouched. size must cover the whole workbuf_size, tail
// included.
int ShadingTrans::init_working_buf(int size, void* buf, LSC_COEF2GAIN_WORKING_BUF2* wb)
{
    const int n = shading_trans::object_points(*this, "init_working_buf");
    if (n == 0) return 0;
    if (workbuf_size > size) {
        utilLOGE(LSC_LOG_MODULE, shading_trans::kCoreTag,
                 "Shading align working buffer is not enough! Buff size : %d, query : %d\n", size, workbuf_size);
        return 0;
    }
    shading_trans::carve(n, buf, wb);
    return 1;
}

// Computes a * 2^s / b, truncated toward zero, and 0 when b is 0: a = 3, b = 4, s = 13 gives 8192
// * 3 / 4 = 6144.
long long fixed_div(int a, int b, int s)
{
    if (b == 0) return 0;
    const int32_t p = static_cast<int32_t>(1u << (static_cast<unsigned>(s) & 31u));
    return static_cast<long long>(p) * a / b;
}

void print_bin(unsigned long v)
{
    if (v >= 2) print_bin(v >> 1);
    std::printf("%d", static_cast<int>(v & 1));
}

// Weights 4 for the centre, 2 for the sides and 1 for the corners add up to 16; the 8 rounds
// before the shift. A lone 16 among zeros gives 72 >> 4 = 4 at its place, 2 beside it and 1
// diagonally. Pixels outside repeat the nearest edge pixel. in and out must be separate, as later
// pixels still read earlier inputs.
void simple_3x3_filter(int* in, int* out, int w, int h)
{
    if (h < 1 || w < 1) return;
    // 32-bit sums wrap; the shift is arithmetic.
    auto at = [in, w, h](int r, int c) {
        r = r < 0 ? 0 : (r >= h ? h - 1 : r);
        c = c < 0 ? 0 : (c >= w ? w - 1 : c);
        return static_cast<uint32_t>(in[static_cast<ptrdiff_t>(r) * w + c]);
    };
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            const uint32_t s = 4 * at(r, c) + 2 * (at(r, c - 1) + at(r, c + 1) + at(r - 1, c) + at(r + 1, c)) +
                               at(r - 1, c - 1) + at(r - 1, c + 1) + at(r + 1, c - 1) + at(r + 1, c + 1) + 8;
            out[static_cast<ptrdiff_t>(r) * w + c] = lsc::wrap32(s) >> 4;
        }
}
