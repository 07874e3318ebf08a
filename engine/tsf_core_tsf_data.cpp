// TSF data unpacking and evaluation of LSC coefficient tables on the TSF
// grid.
#include <cstdint>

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

// A block's decoded coefficients by lane: c[k][channel], as unsigned
// words for the wrapping products.
struct LaneCoefs {
    uint32_t c[LSC_COEF_PER_CHANNEL][4];
};

LaneCoefs lanes_of(const ShadingBlock& blk)
{
    LaneCoefs l;
    for (int k = 0; k < LSC_COEF_PER_CHANNEL; ++k)
        for (int c = 0; c < 4; ++c) l.c[k][c] = static_cast<uint32_t>(blk.coef[3 - c][k]);
    return l;
}

// Table value of one channel's decoded coefficients at (x, y) in [0, 1].
double eval_double(const int32_t* c, double x, double y)
{
    const double x2 = x * x, x3 = x2 * x;
    const double y2 = y * y, y3 = y2 * y;
    return c[0] * (x3 * y) + c[1] * (x * y3) + c[2] * x3 + c[3] * (x2 * y) + c[4] * (x * y2) + c[5] * y3 +
           c[6] * x2 + c[7] * (x * y) + c[8] * y2 + c[9] * x + c[10] * y + c[11];
}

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
    const LSC_PARAM_T* p = static_cast<const LSC_PARAM_T*>(geometry);
    const int gx = p->grid_x;
    const int gy = p->grid_y;
    // A table needs at least one block per axis.
    if (gx < 2 || gy < 2) return;
    const int bx_n = gx - 1;
    const int blocks = bx_n * (gy - 1);
    const uint32_t* words = reinterpret_cast<const uint32_t*>(table);

    // 1. Decode every block; channel c goes to slot 3 - c.
    for (int b = 0; b < blocks; ++b) {
        for (int c = 0; c < 4; ++c)
            lsc_coef_decode_channel(words + LSC_WORDS_PER_BLOCK * b + LSC_WORDS_PER_CHANNEL * c, work[b].coef[3 - c]);
    }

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
                        int32_t v = cf[11];
                        if (right && bottom) {
                            v = 0;
                            for (int k = 0; k < 12; ++k) v += cf[k];
                        } else if (right) {
                            v = cf[2] + cf[6] + cf[9] + cf[11];
                        } else if (bottom) {
                            v = cf[5] + cf[8] + cf[10] + cf[11];
                        }
                        dst[c] = v;
                    }
                }
            }
        } else {
            // Dense grid over the whole image, evaluated in double.
            const int nx = p->grid_num_max_x;
            const int ny = p->grid_num_max_y;
            const AxisGeometry ax = x_geometry(p);
            const AxisGeometry ay = y_geometry(p);
            for (int y = 0; y < ny; ++y) {
                const AxisPoint py = axis_point(ay, y, ny, true);
                const double fy = py.t / 4096.0;
                for (int x = 0; x < nx; ++x) {
                    const AxisPoint px = axis_point(ax, x, nx, true);
                    const double fx = px.t / 4096.0;
                    const ShadingBlock& blk = work[py.k * bx_n + px.k];
                    int32_t* dst = grid + 4 * (static_cast<int64_t>(y) * nx + x);
                    for (int c = 0; c < 4; ++c) dst[c] = lsc_sat_i32(eval_double(blk.coef[3 - c], fx, fy));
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
        for (int j = 0; j < h; ++j) {
            const int32_t ty = yr[j], ty2 = yr[h + j], ty3 = yr[2 * h + j], ky = yr[3 * h + j];
            int32_t* dst = out + static_cast<int64_t>(j) * w;
            LaneCoefs cf;
            int held = -1;
            for (int i = 0; i < w; ++i) {
                const int32_t tx = xr[i], tx2 = xr[w + i], tx3 = xr[2 * w + i], kx = xr[3 * w + i];
                const int b = ky * bx_n + kx;
                if (b != held) {
                    cf = lanes_of(work[b]);
                    held = b;
                }
                // Q12 monomials in the coefficient order c0..c10.
                const int32_t m[11] = {lsc_q12_mul(tx3, ty), lsc_q12_mul(tx, ty3), tx3, lsc_q12_mul(tx2, ty), lsc_q12_mul(tx, ty2),
                                       ty3, tx2, lsc_q12_mul(tx, ty), ty2, tx, ty};
                uint32_t v[4];
                for (int c = 0; c < 4; ++c) v[c] = static_cast<uint32_t>(static_cast<int32_t>(cf.c[11][c]) >> 3);
                for (int k = 0; k < 11; ++k) {
                    const uint32_t mk = static_cast<uint32_t>(m[k]);
                    for (int c = 0; c < 4; ++c) v[c] += static_cast<uint32_t>(static_cast<int32_t>(cf.c[k][c] * mk) >> 15);
                }
                for (int c = 0; c < 4; ++c) dst[c * plane + i] = static_cast<int32_t>(v[c]);
            }
        }
    }

    // 4. Back to sign-magnitude: v < 1 becomes 0x80000 - v (0 -> 0x80000).
    for (int b = 0; b < blocks; ++b) {
        for (int s = 0; s < 4; ++s) {
            for (int k = 0; k < LSC_COEF_PER_CHANNEL; ++k) {
                int32_t& v = work[b].coef[s][k];
                if (v < 1) v = static_cast<int32_t>(LSC_COEF_SIGN) - v;
            }
        }
    }
}
