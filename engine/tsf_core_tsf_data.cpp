// TSF data unpacking and evaluation of LSC coefficient tables on the TSF
// grid.
#include <cstdint>
#include <cstring>

#include "engine/TsfCore.h"
#include "lsc_common.h"
#include "platform/util_log.h"

namespace {

constexpr const char* kTag = "tsf_core";
constexpr int kLutSize = 2000;

// Every restored value lies inside the 16,000-word minimum of the data.
static_assert((TSF_DATA_VALUES + kLutSize - 1) / kLutSize * kLutSize <= 2 * TSF_DATA_MIN_WORDS);

// One grid position along an axis: block index k and in-block t (Q12).
struct AxisPoint {
    int32_t t;
    int32_t k;
};

struct AxisGeometry {
    int64_t half;   // half of the image extent
    int64_t first;  // first, middle and last block sizes
    int64_t mid;
    int64_t last;
    int32_t grid;   // grid points
};

// Position of point i of n over the axis. `far_edge_full` gives t = 4096
// to the last point whatever block it falls into (dense grid); otherwise
// only when it falls into the last block.
AxisPoint axis_point(const AxisGeometry& g, int i, int n, bool far_edge_full)
{
    const int64_t step = n > 1 ? ((g.half - 1) * 4096) / (n - 1) : 0;
    const int64_t pos = i * step;
    int64_t px = pos >> 12;
    if (px > g.half - 1) px = g.half - 1;
    const int64_t last_blk = g.grid - 2;

    int64_t k;
    int64_t t;
    if (px < g.first) {
        k = 0;
        t = g.first != 0 ? (px * 4096) / g.first : 0;
    } else {
        const int64_t j = g.mid != 0 ? (px - g.first) / g.mid + 1 : 1;
        k = j < last_blk ? j : last_blk;
        const int64_t offset = px - g.first - g.mid * (k - 1);
        const int64_t div = j < last_blk ? g.mid : g.last;
        t = div != 0 ? (offset * 4096) / div : 0;
    }
    if (i == n - 1 && (far_edge_full || k == last_blk)) t = 4096;
    if (k < 0) k = 0;
    return {static_cast<int32_t>(t), static_cast<int32_t>(k)};
}

AxisGeometry x_geometry(const LSC_PARAM_T* p)
{
    return {p->img_width / 2, p->ShadingBlk_FirstWidth, p->ShadingBlk_Width, p->ShadingBlk_LastWidth, p->grid_x};
}

AxisGeometry y_geometry(const LSC_PARAM_T* p)
{
    return {p->img_height / 2, p->ShadingBlk_FirstHeight, p->ShadingBlk_Height, p->ShadingBlk_LastHeight,
            p->grid_y};
}

// Four runs of n entries: t, t^2, t^3 (Q12) and the block index.
void fill_axis(const AxisGeometry& g, int n, int32_t* xy)
{
    for (int i = 0; i < n; ++i) {
        const AxisPoint a = axis_point(g, i, n, false);
        const int32_t t2 = lsc_q12_mul(a.t, a.t);
        xy[i] = a.t;
        xy[n + i] = t2;
        xy[2 * n + i] = lsc_q12_mul(t2, a.t);
        xy[3 * n + i] = a.k;
    }
}

// Four unsigned lanes (wrapping products and sums), four signed ones
// (arithmetic shifts) and two doubles; lane c is channel c.
typedef uint32_t LanesU32 __attribute__((vector_size(16)));
typedef int32_t LanesI32 __attribute__((vector_size(16)));
typedef double LanesF64 __attribute__((vector_size(16)));

// The work form of the three 20-bit fields of a word pair: each field as
// it is, except 0, which becomes 0x80000 (negative zero). Per field, bit
// 19 of ((f & 0x7FFFF) + 0x7FFFF) | f is set exactly when f is not 0; the
// sum stays inside the field.
inline uint64_t work_fields(uint64_t pair)
{
    constexpr uint64_t kField = LSC_COEF_FIELD_MASK;
    constexpr uint64_t kAll = kField | kField << 20 | kField << 40;
    constexpr uint64_t kMag = LSC_COEF_MAG_MAX | uint64_t{LSC_COEF_MAG_MAX} << 20 | uint64_t{LSC_COEF_MAG_MAX} << 40;
    constexpr uint64_t kSign = kAll ^ kMag;
    const uint64_t x = pair & kAll;
    const uint64_t nonzero = (((x & kMag) + kMag) | x) & kSign;
    return x | (nonzero ^ kSign);
}

// The work form of channel c's fields, in the slot order of a work record.
inline void work_form(const uint32_t* ch, int32_t* dst)
{
    for (int p2 = 0; p2 < 4; ++p2) {
        const uint64_t f = work_fields(static_cast<uint64_t>(ch[2 * p2]) | (static_cast<uint64_t>(ch[2 * p2 + 1]) << 32));
        dst[3 * p2] = static_cast<int32_t>(f & LSC_COEF_FIELD_MASK);
        dst[3 * p2 + 1] = static_cast<int32_t>((f >> 20) & LSC_COEF_FIELD_MASK);
        dst[3 * p2 + 2] = static_cast<int32_t>(f >> 40);
    }
}

// Signed value of a work-form field (sign-magnitude, 0x80000 reads 0).
inline int32_t work_value(int32_t f)
{
    const int32_t mag = f & static_cast<int32_t>(LSC_COEF_MAG_MAX);
    return (f & static_cast<int32_t>(LSC_COEF_SIGN)) != 0 ? -mag : mag;
}

// A block's signed coefficients by lane: c[k] holds coefficient k of the
// four channels (slot 3 - c of the work record).
struct LaneCoefs {
    LanesU32 c[LSC_COEF_PER_CHANNEL];
};

// Signed values of four work-form fields.
inline LanesU32 signed_lanes(LanesI32 f)
{
    const LanesI32 neg = (f << 12) >> 31;  // all ones where bit 19 is set
    return reinterpret_cast<LanesU32>(((f & static_cast<int32_t>(LSC_COEF_MAG_MAX)) ^ neg) - neg);
}

// Slots 3, 2, 1, 0 are read four coefficients at a time and transposed,
// so that lane c holds slot 3 - c.
inline void lanes_of(const ShadingBlock& blk, LaneCoefs& l)
{
#pragma GCC unroll 3
    for (int q = 0; q < LSC_COEF_PER_CHANNEL / 4; ++q) {
        LanesI32 r0, r1, r2, r3;
        std::memcpy(&r0, &blk.coef[3][4 * q], sizeof r0);
        std::memcpy(&r1, &blk.coef[2][4 * q], sizeof r1);
        std::memcpy(&r2, &blk.coef[1][4 * q], sizeof r2);
        std::memcpy(&r3, &blk.coef[0][4 * q], sizeof r3);
        const LanesI32 t0 = __builtin_shufflevector(r0, r1, 0, 4, 1, 5);
        const LanesI32 t1 = __builtin_shufflevector(r2, r3, 0, 4, 1, 5);
        const LanesI32 t2 = __builtin_shufflevector(r0, r1, 2, 6, 3, 7);
        const LanesI32 t3 = __builtin_shufflevector(r2, r3, 2, 6, 3, 7);
        l.c[4 * q] = signed_lanes(__builtin_shufflevector(t0, t1, 0, 1, 4, 5));
        l.c[4 * q + 1] = signed_lanes(__builtin_shufflevector(t0, t1, 2, 3, 6, 7));
        l.c[4 * q + 2] = signed_lanes(__builtin_shufflevector(t2, t3, 0, 1, 4, 5));
        l.c[4 * q + 3] = signed_lanes(__builtin_shufflevector(t2, t3, 2, 3, 6, 7));
    }
}

// The same coefficients as doubles, channels 0, 1 in lo and 2, 3 in hi.
struct LaneCoefsF64 {
    LanesF64 lo[LSC_COEF_PER_CHANNEL];
    LanesF64 hi[LSC_COEF_PER_CHANNEL];
};

inline void double_lanes_of(const ShadingBlock& blk, LaneCoefsF64& d)
{
    LaneCoefs l;
    lanes_of(blk, l);
#pragma GCC unroll 12
    for (int k = 0; k < LSC_COEF_PER_CHANNEL; ++k) {
        const LanesI32 v = reinterpret_cast<LanesI32>(l.c[k]);
        d.lo[k] = LanesF64{static_cast<double>(v[0]), static_cast<double>(v[1])};
        d.hi[k] = LanesF64{static_cast<double>(v[2]), static_cast<double>(v[3])};
    }
}

// Table value at (x, y) in [0, 1] of two channels' coefficients: per lane
// c[0] * (x3 * y) + c[1] * (x * y3) + ... + c[11], added left to right.
// m holds the eleven monomials in coefficient order.
LanesF64 eval_double(const LanesF64* c, const double* m)
{
    LanesF64 s = c[0] * m[0];
#pragma GCC unroll 10
    for (int k = 1; k < 11; ++k) s = s + c[k] * m[k];
    return s + c[11];
}

// Dense-grid columns whose positions are formed at a time.
constexpr int kDenseColumns = 64;

}  // namespace

void TsfCore::unpack_tsf(unsigned int* data, int* tbl_a, int* tbl_b, int* tbl_c)
{
    int* const tables[3] = {tbl_a, tbl_b, tbl_c};
    int k = 0;
    for (int m = 0; m < 8; ++m) {
        for (int i = 0; i < TSF_TSFSO_N; ++i) {
            for (int t = 0; t < 3; ++t, ++k) {
                const uint32_t pos = static_cast<uint32_t>(kLutSize * (k / kLutSize)) + up_lut[k % kLutSize];
                const uint32_t word = data[pos >> 1];
                const uint16_t half = static_cast<uint16_t>((pos & 1u) ? word >> 16 : word & 0xFFFFu);
                tables[t][m * TSF_TSFSO_N + i] = static_cast<int16_t>(half);
            }
        }
    }
    for (int m = 0; m < 8; ++m) {
        for (int r = 0; r < TSF_TSFSO_H; ++r) tbl_b[m * TSF_TSFSO_N + TSF_TSFSO_W * r + TSF_TSFSO_W - 1] = 0;
        for (int c = 0; c < TSF_TSFSO_W; ++c) tbl_c[m * TSF_TSFSO_N + TSF_TSFSO_W * (TSF_TSFSO_H - 1) + c] = 0;
    }
}

void TsfCore::Shading_TSF_xy_array(LSC_PARAM_T* p, int* xy, int w, int h)
{
    tsf_eval_held_.valid = false;
    const AxisGeometry gx = x_geometry(p);
    const AxisGeometry gy = y_geometry(p);
    if (TSF_CORE_DBG_SWITCH[2]) {
        utilLOGD(LSC_LOG_MODULE, kTag, "full:%d, tsf:%d, halfbit:%d\n", static_cast<int>(gx.half), w, 2048);
        utilLOGD(LSC_LOG_MODULE, kTag, "ShadingBlk_FirstWidth:%d, ShadingBlk_Width:%d ShadingBlk_LastWidth=%d\n",
                 p->ShadingBlk_FirstWidth, p->ShadingBlk_Width, p->ShadingBlk_LastWidth);
    }
    fill_axis(gx, w, xy);
    fill_axis(gy, h, xy + 4 * w);
}

void TsfCore::Shading_TSF_int(void* geometry, int w, int h, int* xy, int* out, int* table, int* grid,
                              ShadingBlock* work)
{
    tsf_eval_held_.valid = false;
    const LSC_PARAM_T* p = static_cast<const LSC_PARAM_T*>(geometry);
    const int gx = p->grid_x;
    const int gy = p->grid_y;
    // A table needs at least one block per axis.
    if (gx < 2 || gy < 2) return;
    const int bx_n = gx - 1;
    const int blocks = bx_n * (gy - 1);
    const uint32_t* words = reinterpret_cast<const uint32_t*>(table);

    // 1. Every block in work form (sign-magnitude, 0 as 0x80000): channel
    // c goes to slot 3 - c. The evaluations below read the signed values
    // from it.
    for (int b = 0; b < blocks; ++b)
        for (int c = 0; c < 4; ++c)
            work_form(words + LSC_WORDS_PER_BLOCK * b + LSC_WORDS_PER_CHANNEL * c, work[b].coef[3 - c]);

    // 2. Grid output, Q15.
    if (grid != nullptr) {
        if (!lsc_dense_grid(*p)) {
            // The table's own grid points: corner sums of the block the
            // point is a corner of.
            for (int y = 0; y < gy; ++y) {
                const bool bottom = y == gy - 1;
                const int by = bottom ? gy - 2 : y;
                for (int x = 0; x < gx; ++x) {
                    const bool right = x == gx - 1;
                    const int bxi = right ? gx - 2 : x;
                    const ShadingBlock& blk = work[by * bx_n + bxi];
                    int32_t* dst = grid + 4 * (y * gx + x);
                    for (int c = 0; c < 4; ++c) {
                        const int32_t* cf = blk.coef[3 - c];
                        int32_t v = work_value(cf[11]);
                        if (right && bottom) {
                            v = 0;
                            for (int k = 0; k < 12; ++k) v += work_value(cf[k]);
                        } else if (right) {
                            v = work_value(cf[2]) + work_value(cf[6]) + work_value(cf[9]) + work_value(cf[11]);
                        } else if (bottom) {
                            v = work_value(cf[5]) + work_value(cf[8]) + work_value(cf[10]) + work_value(cf[11]);
                        }
                        dst[c] = v;
                    }
                }
            }
        } else {
            // Dense grid over the whole image, evaluated in double, the
            // four channels in two pairs of lanes. The column positions
            // and powers are formed once per run of columns.
            const int nx = p->grid_num_max_x;
            const int ny = p->grid_num_max_y;
            const AxisGeometry ax = x_geometry(p);
            const AxisGeometry ay = y_geometry(p);
            LaneCoefsF64 cf{};  // every row loads its first block
            for (int x0 = 0; x0 < nx; x0 += kDenseColumns) {
                const int cols = nx - x0 < kDenseColumns ? nx - x0 : kDenseColumns;
                int32_t col_k[kDenseColumns];
                double col_x[kDenseColumns], col_x2[kDenseColumns], col_x3[kDenseColumns];
                for (int i = 0; i < cols; ++i) {
                    const AxisPoint px = axis_point(ax, x0 + i, nx, true);
                    col_k[i] = px.k;
                    col_x[i] = px.t / 4096.0;
                    col_x2[i] = col_x[i] * col_x[i];
                    col_x3[i] = col_x2[i] * col_x[i];
                }
                for (int y = 0; y < ny; ++y) {
                    const AxisPoint py = axis_point(ay, y, ny, true);
                    const double fy = py.t / 4096.0;
                    const double y2 = fy * fy, y3 = y2 * fy;
                    int held = -1;
                    for (int i = 0; i < cols; ++i) {
                        const int b = py.k * bx_n + col_k[i];
                        if (b != held) {
                            double_lanes_of(work[b], cf);
                            held = b;
                        }
                        const double fx = col_x[i], x2 = col_x2[i], x3 = col_x3[i];
                        const double m[11] = {x3 * fy, fx * y3, x3, x2 * fy, fx * y2, y3, x2, fx * fy, y2, fx, fy};
                        const LanesF64 lo = eval_double(cf.lo, m);
                        const LanesF64 hi = eval_double(cf.hi, m);
                        int32_t* dst = grid + 4 * (static_cast<int64_t>(y) * nx + x0 + i);
                        dst[0] = lsc_sat_i32(lo[0]);
                        dst[1] = lsc_sat_i32(lo[1]);
                        dst[2] = lsc_sat_i32(hi[0]);
                        dst[3] = lsc_sat_i32(hi[1]);
                    }
                }
            }
        }
    }

    // 3. Planar output, Q12, integer only. The four channels run side by
    // side in unsigned lanes (the sums wrap at 32 bits); a row's points
    // go through the blocks in order, so each block's coefficients are
    // laid out by lane once where the row enters it.
    if (out != nullptr && h >= 1) {
        const int32_t* xr = xy;
        const int32_t* yr = xy + 4 * w;
        const int64_t plane = static_cast<int64_t>(w) * h;
        LaneCoefs cf{};  // every row loads its first block
        for (int j = 0; j < h; ++j) {
            const int32_t ty = yr[j], ty2 = yr[h + j], ty3 = yr[2 * h + j], ky = yr[3 * h + j];
            int32_t* dst = out + static_cast<int64_t>(j) * w;
            int held = -1;
            for (int i = 0; i < w; ++i) {
                const int32_t tx = xr[i], tx2 = xr[w + i], tx3 = xr[2 * w + i], kx = xr[3 * w + i];
                const int b = ky * bx_n + kx;
                if (b != held) {
                    lanes_of(work[b], cf);
                    held = b;
                }
                // Q12 monomials in the coefficient order c0..c10.
                const int32_t m[11] = {lsc_q12_mul(tx3, ty), lsc_q12_mul(tx, ty3), tx3, lsc_q12_mul(tx2, ty), lsc_q12_mul(tx, ty2),
                                       ty3, tx2, lsc_q12_mul(tx, ty), ty2, tx, ty};
                LanesU32 v = reinterpret_cast<LanesU32>(reinterpret_cast<LanesI32>(cf.c[11]) >> 3);
#pragma GCC unroll 11
                for (int k = 0; k < 11; ++k)
                    v += reinterpret_cast<LanesU32>(reinterpret_cast<LanesI32>(cf.c[k] * static_cast<uint32_t>(m[k])) >> 15);
                for (int c = 0; c < 4; ++c) dst[c * plane + i] = static_cast<int32_t>(v[c]);
            }
        }
    }
}

void TsfCore::Shading_TSF_int_held(LSC_PARAM_T* p, int w, int h, int* xy, int* out, int* table, int* grid,
                                   ShadingBlock* work)
{
    TsfEvalHeld& e = tsf_eval_held_;
    const int64_t blocks = p->grid_x >= 2 && p->grid_y >= 2 ? int64_t{p->grid_x - 1} * (p->grid_y - 1) : 0;
    const size_t bytes = static_cast<size_t>(blocks) * LSC_BYTES_PER_BLOCK;
    if (e.valid && e.w == w && e.h == h && e.xy == xy && e.out == out && e.grid == grid && e.work == work &&
        std::memcmp(&e.geometry, p, sizeof *p) == 0 && blocks <= kTsfEvalHeldBlocks &&
        std::memcmp(e.table, table, bytes) == 0)
        return;
    Shading_TSF_int(p, w, h, xy, out, table, grid, work);
    if (blocks > kTsfEvalHeldBlocks) return;
    e.valid = true;
    e.geometry = *p;
    e.w = w;
    e.h = h;
    e.xy = xy;
    e.out = out;
    e.grid = grid;
    e.work = work;
    std::memcpy(e.table, table, bytes);
}
