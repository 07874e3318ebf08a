// Natural cubic spline fit of four Q13 gain planes into LSC coefficients.
//
// Second derivatives are Q12 (4096 x d2g/dpx2 of the Q13 gain), corner gains
// and curvature terms Q21 (Q13 x 256), coefficients Q15 after a rounding
// shift of 6. The "32-bit" products of the fit wrap like the hardware's
// 32-bit arithmetic; they are computed in unsigned types.
#include <cstdio>
#include <cstring>

#include "lsc_common.h"
#include "lsc_table_fit.h"
#include "platform/util_log.h"
#include "table/spline_drivers.h"
#include "table/table_geometry.h"

namespace {

using lsc::wrap32;
using lsc::add32;
using lsc::sub32;
using lsc::mul32;
using lsc::mul64;
using lsc::div32;
using lsc::div64;

constexpr const char* kTag = "SHADING_TRANS_UTIL";
constexpr const char* kFn = "compute_spline";

bool channel_in_list(int c, int mode) { return mode == 1 || c == 0 || c == 3; }

// Curvature terms along one axis of n points, for every one of `lines`
// lines. `near_` gets the term of each point for the block that starts at
// it, `far_` the term of each block's far corner. The first point uses the
// first interval squared, the last block's near corner the last interval
// squared, every other term `mid2`.
template <typename D, typename Term>
void curvature_terms(const D* d2, int32_t first2, int32_t mid2, int32_t last2, int* near_, int* far_, int n,
                     int lines, int along, int across, Term term)
{
    for (int l = 0; l < lines; ++l) {
        const int base = l * across;
        near_[base] = term(first2, d2[base]);
        if (n < 3) {
            far_[base] = 0;
            continue;
        }
        for (int k = 1; k <= n - 3; ++k) {
            const int v = term(mid2, d2[base + k * along]);
            near_[base + k * along] = v;
            far_[base + (k - 1) * along] = v;
        }
        const int k = n - 2;
        near_[base + k * along] = term(last2, d2[base + k * along]);
        far_[base + (k - 1) * along] = term(mid2, d2[base + k * along]);
        far_[base + k * along] = 0;
    }
}

int32_t sq32(const int* idx, int a, int b)
{
    const int32_t d = sub32(idx[b], idx[a]);
    return mul32(d, d);
}

// T(v) = v / 96 of the 32-bit product h^2 * M.
int term_q12(int32_t h2, int m) { return mul32(h2, m) / 96; }
// h^2 * 256/6 * M in single precision, truncated.
int term_float(int32_t h2, float m) { return lsc_sat_i32(static_cast<float>(h2) * 42.666668f * m); }

bool spline_geometry_ok(const LSC_PARAM_T* p, const char* who)
{
    const int gx = p->grid_x, gy = p->grid_y;
    if (gx >= LSC_SPLINE_MIN_POINTS && gx <= LSC_SPLINE_MAX_POINTS && gy >= LSC_SPLINE_MIN_POINTS &&
        gy <= LSC_SPLINE_MAX_POINTS)
        return lsc_geometry::fit_geometry_ok(*p, who);
    utilLOGE(LSC_LOG_MODULE, kTag, "[%s] grid %d x %d outside %d..%d points per axis\n", who, gx, gy,
             LSC_SPLINE_MIN_POINTS, LSC_SPLINE_MAX_POINTS);
    return false;
}

// Range check and sign encoding of one coefficient.
int check_coef(int q, int c, int bx, int by, int k, int g00, bool* overflow)
{
    if (q >= 0x80000 || q <= -0x80000) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[%s] OVERFLOW: ch=%d, x=%d, y=%d, ceof[%d], gain=%d\n", kFn, c, bx, by, k, g00);
        q = q > 0 ? 0x7FFFF : -0x7FFFF;
        *overflow = true;
    }
    return static_cast<int>(lsc_coef_encode(q));
}

void overflow_report(const int* gain, int gx, int gy)
{
    utilLOGE(LSC_LOG_MODULE, kTag, "[%s] OVERFLOW_HARDWARE_BITS\n", kFn);
    constexpr size_t kLine = 1024;
    char line[kLine];
    for (int c = 0; c < 4; ++c) {
        const int* g = gain + static_cast<ptrdiff_t>(c) * gx * gy;
        for (int y = 0; y < gy; ++y) {
            size_t pos = 0;
            line[0] = '\0';
            for (int x = 0; x < gx && pos < kLine - 1; ++x) {
                const int n = std::snprintf(line + pos, kLine - pos, " %d", g[y * gx + x]);
                if (n < 0) {
                    utilLOGD(LSC_LOG_MODULE, kTag, "[%s] snprintf return negative result.\n", kFn);
                    line[pos] = '\0';
                    continue;
                }
                pos = static_cast<size_t>(n) >= kLine - pos ? kLine - 1 : pos + static_cast<size_t>(n);
            }
            utilLOGE(LSC_LOG_MODULE, kTag, "[%s] %s\n", kFn, line);
        }
    }
}

// Coefficients of every block of one channel from the corner gains G and the
// curvature planes (Q21), sign-encoded into `out` ([block][12]).
void block_coefficients(const int* G, const SPLINE_STRUCT* s, int gx, int gy, int c, int* out, bool* overflow)
{
    for (int by = 0; by < gy - 1; ++by)
        for (int bx = 0; bx < gx - 1; ++bx) {
            const int p = by * gx + bx;
            // 32-bit values: +, - and * wrap, so they are formed in uint32.
            const uint32_t g00 = static_cast<uint32_t>(G[p]), g10 = static_cast<uint32_t>(G[p + 1]),
                           g01 = static_cast<uint32_t>(G[p + gx]), g11 = static_cast<uint32_t>(G[p + gx + 1]);
            const uint32_t A00 = static_cast<uint32_t>(s->work3[p]), A10 = static_cast<uint32_t>(s->work4[p]),
                           A01 = static_cast<uint32_t>(s->work3[p + gx]), A11 = static_cast<uint32_t>(s->work4[p + gx]);
            const uint32_t B00 = static_cast<uint32_t>(s->work5[p]), B10 = static_cast<uint32_t>(s->work5[p + 1]),
                           B01 = static_cast<uint32_t>(s->work6[p]), B11 = static_cast<uint32_t>(s->work6[p + 1]);
            const uint32_t v[12] = {
                A00 - A01 - A10 + A11,
                B00 - B01 - B10 + B11,
                A10 - A00,
                3 * (A01 - A00),
                3 * (B10 - B00),
                B01 - B00,
                3 * A00,
                256 * (g00 - g10 - g01 + g11) + 2 * A00 - 2 * A01 + A10 - A11 + 2 * B00 - 2 * B10 + B01 - B11,
                3 * B00,
                256 * (g10 - g00) - 2 * A00 - A10,
                256 * (g01 - g00) - 2 * B00 - B01,
                256 * g00,
            };
            int* dst = out + static_cast<ptrdiff_t>(by * (gx - 1) + bx) * LSC_COEF_PER_CHANNEL;
            // Rounded magnitudes m and signs; in range (m < 2^19) the field is
            // m with the sign bit of a non-zero negative value.
            uint32_t m[12], neg[12], any = 0;
            for (int k = 0; k < 12; ++k) {
                neg[k] = v[k] >> 31;
                m[k] = ((neg[k] != 0 ? 0u - v[k] : v[k]) + 32u) >> 6;
                any |= m[k];
            }
            if (any >= LSC_COEF_SIGN) {
                for (int k = 0; k < 12; ++k) {
                    const int q = static_cast<int>(neg[k] != 0 ? 0u - m[k] : m[k]);
                    dst[k] = check_coef(q, c, bx, by, k, G[p], overflow);
                }
            } else {
                for (int k = 0; k < 12; ++k) dst[k] = static_cast<int>(m[k] | (neg[k] & (m[k] != 0)) << 19);
            }
        }
}

int spline_entry_tail(LSC_PARAM_T* p, unsigned int* table, int* coef, SPLINE_STRUCT* s, int mode)
{
    const int r = compute_spline(p, coef, s, mode);
    pack_lsc_coef(p, coef, table, mode);
    return r;
}

}  // namespace

void spline(int* x, int* y, int n, int, int, int* y2)
{
    if (n < 1) return;
    if (n > LSC_SPLINE_MAX_POINTS) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[%s] %d points, at most %d\n", "spline", n, LSC_SPLINE_MAX_POINTS);
        return;
    }
    lsc_spline::Axis axis;
    axis.prepare(x, n);
    axis.fit(y, 1, y2, 1);
}

namespace lsc_spline {

void Axis::prepare(const int* x, int points)
{
    n = points;
    for (int i = 0; i + 1 < n; ++i) dx[i] = sub32(x[i + 1], x[i]);
    int32_t prev = 0;  // y2 of the forward pass, which only the abscissae shape
    for (int i = 1; i < n - 1; ++i) {
        inv[i] = div32(4096, sub32(x[i + 1], x[i - 1]));
        sig[i] = static_cast<int64_t>(dx[i - 1]) * inv[i];
        const int64_t pp = div64(mul64(sig[i], prev), 4096) + 8192;
        pinv[i] = div64(16777216, pp);
        prev = static_cast<int32_t>(div64(mul64(sig[i] - 4096, pinv[i]), 4096));
        fwd[i] = prev;
    }
}

void Axis::fit(const int* y, int y_stride, int* y2, int y2_stride) const
{
    int u[LSC_SPLINE_MAX_POINTS];
    int slope[LSC_SPLINE_MAX_POINTS];
    u[0] = 0;
    // Slope of each interval, Q12; point i takes slope[i] - slope[i - 1].
    for (int i = 0; i + 1 < n && n > 2; ++i)
        slope[i] = static_cast<int32_t>(
            div64((static_cast<int64_t>(y[(i + 1) * y_stride]) - y[i * y_stride]) * 4096, dx[i]));
    for (int i = 1; i < n - 1; ++i) {
        const double t = static_cast<double>(sub32(slope[i], slope[i - 1])) * 6.0 * static_cast<double>(inv[i]) -
                         static_cast<double>(mul64(sig[i], u[i - 1]));
        u[i] = lsc_sat_i32(t * static_cast<double>(pinv[i]) * (1.0 / 4096.0) * (1.0 / 4096.0));
    }
    int32_t next = 0;
    y2[(n - 1) * y2_stride] = 0;
    for (int k = n - 2; k >= 0; --k) {
        next = add32(u[k], mul32(next, k == 0 ? 0 : fwd[k]) / 4096);
        y2[k * y2_stride] = next;
    }
}

void fit_rows(int* x, int* plane, int rows, int cols, int* y2)
{
    if (cols < 1 || cols > LSC_SPLINE_MAX_POINTS) {
        for (int r = 0; r < rows; ++r) spline(x, plane + r * cols, cols, 0, 0, y2 + r * cols);
        return;
    }
    Axis axis;
    axis.prepare(x, cols);
    for (int r = 0; r < rows; ++r) axis.fit(plane + r * cols, 1, y2 + r * cols, 1);
}

void fit_columns(int* x, int* plane, int rows, int cols, int* y2)
{
    if (rows > LSC_SPLINE_MAX_POINTS) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[%s] %d points, at most %d\n", "spln2v", rows, LSC_SPLINE_MAX_POINTS);
        return;
    }
    if (rows < 1) return;
    Axis axis;
    axis.prepare(x, rows);
    for (int c = 0; c < cols; ++c) axis.fit(plane + c, cols, y2 + c, cols);
}

}  // namespace lsc_spline

void spln2h(int* x, int* plane, int rows, int cols, int* y2) { lsc_spline::fit_rows(x, plane, rows, cols, y2); }

void spln2v(int* x, int* plane, int rows, int cols, int* y2) { lsc_spline::fit_columns(x, plane, rows, cols, y2); }

void compute_fx2(int* d2, int* cindex, int* right, int* left, int gx, int gy)
{
    if (gx < 2) return;
    const int32_t mid = gx >= 3 ? sq32(cindex, 1, 2) : 0;
    curvature_terms(d2, sq32(cindex, 0, 1), mid, sq32(cindex, gx - 2, gx - 1), right, left, gx, gy, 1, gx,
                    term_q12);
}

void compute_fy2(int* d2, int* rindex, int* down, int* up, int gx, int gy)
{
    if (gy < 2) return;
    const int32_t first = sq32(rindex, 0, 1);
    curvature_terms(d2, first, first, sq32(rindex, gy - 2, gy - 1), down, up, gy, gx, gx, 1, term_q12);
}

void compute_fx2(float* d2, int* cindex, int* right, int* left, int gx, int gy)
{
    if (gx < 2) return;
    const int32_t first = sq32(cindex, 0, 1);
    curvature_terms(d2, first, first, sq32(cindex, gx - 2, gx - 1), right, left, gx, gy, 1, gx, term_float);
}

void compute_fy2(float* d2, int* rindex, int* down, int* up, int gx, int gy)
{
    if (gy < 2) return;
    const int32_t first = sq32(rindex, 0, 1);
    curvature_terms(d2, first, first, sq32(rindex, gy - 2, gy - 1), down, up, gy, gx, gx, 1, term_float);
}

void init_cindex_rindex(LSC_PARAM_T* p, int* cindex, int* rindex)
{
    auto fill = [](int* idx, int n, int first, int blk, int size) {
        if (n < 1) return;
        idx[0] = 0;
        if (n >= 2) idx[1] = first;
        for (int k = 2; k <= n - 2; ++k) idx[k] = add32(first, mul32(blk, k - 1));
        idx[n - 1] = size / 2 - 1;
    };
    fill(cindex, p->grid_x, p->ShadingBlk_FirstWidth, p->ShadingBlk_Width, p->img_width);
    fill(rindex, p->grid_y, p->ShadingBlk_FirstHeight, p->ShadingBlk_Height, p->img_height);
}

void unpack_cali_gain(LSC_PARAM_T* p, unsigned int* packed, int* planes)
{
    int cols = p->grid_x, rows = p->grid_y;
    if (p->grid_num_max_x >= 1 && p->grid_num_max_y != 0) {
        cols = p->grid_num_max_x;
        rows = p->grid_num_max_y;
    }
    if (rows < 1 || cols < 1) return;
    const ptrdiff_t n = static_cast<ptrdiff_t>(cols) * rows;
    for (ptrdiff_t i = 0; i < n; ++i)
        for (int c = 0; c < 4; ++c) planes[c * n + i] = static_cast<int>(lsc_packed_gain(packed + 2 * i, c));
}

int compute_spline(LSC_PARAM_T* p, int* coef, SPLINE_STRUCT* s, int mode)
{
    if (!spline_geometry_ok(p, kFn)) return LSC_FIT_BAD_GEOMETRY;
    const int gx = p->grid_x, gy = p->grid_y;
    const int blocks = (gx - 1) * (gy - 1);
    bool overflow = false;
    for (int c = 0; c < 4; ++c) {
        if (!channel_in_list(c, mode)) continue;
        int* G = s->gain + c * gx * gy;
        spln2h(s->cindex, G, gy, gx, s->work1);
        spln2v(s->rindex, G, gy, gx, s->work2);
        compute_fx2(s->work1, s->cindex, s->work3, s->work4, gx, gy);
        compute_fy2(s->work2, s->rindex, s->work5, s->work6, gx, gy);
        block_coefficients(G, s, gx, gy, c, coef + c * blocks * LSC_COEF_PER_CHANNEL, &overflow);
    }
    if (!overflow) return LSC_FIT_OK;
    overflow_report(s->gain, gx, gy);
    return LSC_FIT_OVERFLOW;
}

int FixedPoint_shadingSplineFromGainData(LSC_PARAM_T* p, unsigned int* packed, unsigned int* table, int* coef,
                                         void* spline_work, int mode)
{
    if (!spline_geometry_ok(p, "FixedPoint_shadingSplineFromGainData")) return LSC_FIT_BAD_GEOMETRY;
    // Set dense counts size the packed table; the fit reads the grid's
    // points with the grid's stride, so the two must agree.
    if (p->grid_num_max_x >= 1 && p->grid_num_max_y != 0 &&
        (p->grid_num_max_x != p->grid_x || p->grid_num_max_y != p->grid_y)) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[%s] packed table of %d x %d points for a %d x %d grid\n",
                 "FixedPoint_shadingSplineFromGainData", p->grid_num_max_x, p->grid_num_max_y, p->grid_x, p->grid_y);
        return LSC_FIT_BAD_GEOMETRY;
    }
    auto* s = static_cast<SPLINE_STRUCT*>(spline_work);
    init_cindex_rindex(p, s->cindex, s->rindex);
    unpack_cali_gain(p, packed, s->gain);
    return spline_entry_tail(p, table, coef, s, mode);
}

int FixedPoint_shadingSplineFromGainData_unpacked(LSC_PARAM_T* p, unsigned int* planes, unsigned int* table,
                                                  int* coef, void* spline_work, int mode)
{
    if (!spline_geometry_ok(p, "FixedPoint_shadingSplineFromGainData_unpacked")) return LSC_FIT_BAD_GEOMETRY;
    auto* s = static_cast<SPLINE_STRUCT*>(spline_work);
    init_cindex_rindex(p, s->cindex, s->rindex);
    std::memcpy(s->gain, planes, sizeof(int) * 4 * static_cast<size_t>(p->grid_x) * static_cast<size_t>(p->grid_y));
    return spline_entry_tail(p, table, coef, s, mode);
}
