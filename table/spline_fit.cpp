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
#include "table/coef_words.h"
#include "table/lanes4.h"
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
using Lanes4u = lsc_lanes::U4;
using Lanes4s = lsc_lanes::S4;
using lsc_lanes::transpose;

constexpr const char* kTag = "SHADING_TRANS_UTIL";
constexpr const char* kFn = "compute_spline";

bool channel_in_list(int c, int mode) { return mode == 1 || c == 0 || c == 3; }

// T(v) = v / 96 of the 32-bit product h^2 * M.
struct TermQ12 {
    int operator()(int32_t h2, int m) const { return mul32(h2, m) / 96; }
};
// h^2 * 256/6 * M in single precision, truncated.
struct TermFloat {
    int operator()(int32_t h2, float m) const { return lsc_sat_i32(static_cast<float>(h2) * 42.666668f * m); }
};

// Curvature terms of one line of n points, `along` apart. `near_` gets the
// term of each point for the block that starts at it, `far_` the term of
// each block's far corner. The first point uses the first interval
// squared, the last block's near corner the last interval squared, every
// other term `mid2`.
template <typename D, typename Term>
void curvature_line(const D* d2, int32_t first2, int32_t mid2, int32_t last2, int* near_, int* far_, int n, int along,
                    Term term)
{
    near_[0] = term(first2, d2[0]);
    if (n < 3) {
        far_[0] = 0;
        return;
    }
    for (int k = 1; k <= n - 3; ++k) {
        const int v = term(mid2, d2[k * along]);
        near_[k * along] = v;
        far_[(k - 1) * along] = v;
    }
    const int k = n - 2;
    near_[k * along] = term(last2, d2[k * along]);
    far_[(k - 1) * along] = term(mid2, d2[k * along]);
    far_[k * along] = 0;
}

// The same for every one of `lines` lines, `across` apart.
template <typename D, typename Term>
void curvature_terms(const D* d2, int32_t first2, int32_t mid2, int32_t last2, int* near_, int* far_, int n,
                     int lines, int along, int across, Term term)
{
    for (int l = 0; l < lines; ++l)
        curvature_line(d2 + l * across, first2, mid2, last2, near_ + l * across, far_ + l * across, n, along, term);
}

// T of four neighbouring values in lanes: the wrapping product, then the
// quotient truncated toward zero, formed as the sign times |p| / 96 in
// uint32 (unsigned lanes divide by a constant in fewer steps).
inline Lanes4s term_q12_4(int32_t h2, const int* m)
{
    const Lanes4u p = static_cast<uint32_t>(h2) * lsc_lanes::load(m);
    const Lanes4u sg = reinterpret_cast<Lanes4u>(reinterpret_cast<Lanes4s>(p) >> 31);
    const Lanes4u q = ((p ^ sg) - sg) / 96u;
    return reinterpret_cast<Lanes4s>((q ^ sg) - sg);
}

// The Q12 terms with four lanes: four points of a row at a time where the
// points of a line are adjacent (along == 1), four lines at a time where
// the lines are (across == 1). Each lane takes its point's scalar steps.
void curvature_terms_q12(const int* d2, int32_t first2, int32_t mid2, int32_t last2, int* near_, int* far_, int n,
                         int lines, int along, int across)
{
    const TermQ12 term;
    int l = 0;
    if (along == 1 && n >= 3) {
        for (; l < lines; ++l) {
            const int base = l * across;
            near_[base] = term(first2, d2[base]);
            int k = 1;
            for (; k + 3 <= n - 3; k += 4) {
                const Lanes4s v = term_q12_4(mid2, d2 + base + k);
                lsc_lanes::store(near_ + base + k, v);
                lsc_lanes::store(far_ + base + k - 1, v);
            }
            for (; k <= n - 3; ++k) {
                const int v = term(mid2, d2[base + k]);
                near_[base + k] = v;
                far_[base + k - 1] = v;
            }
            const int e = base + n - 2;
            near_[e] = term(last2, d2[e]);
            far_[e - 1] = term(mid2, d2[e]);
            far_[e] = 0;
        }
    } else if (across == 1 && n >= 3) {
        for (; l + 4 <= lines; l += 4) {
            lsc_lanes::store(near_ + l, term_q12_4(first2, d2 + l));
            for (int k = 1; k <= n - 3; ++k) {
                const Lanes4s v = term_q12_4(mid2, d2 + l + k * along);
                lsc_lanes::store(near_ + l + k * along, v);
                lsc_lanes::store(far_ + l + (k - 1) * along, v);
            }
            const int e = l + (n - 2) * along;
            lsc_lanes::store(near_ + e, term_q12_4(last2, d2 + e));
            lsc_lanes::store(far_ + e - along, term_q12_4(mid2, d2 + e));
            lsc_lanes::store(far_ + e, Lanes4s{});
        }
    }
    for (; l < lines; ++l)
        curvature_line(d2 + l * across, first2, mid2, last2, near_ + l * across, far_ + l * across, n, along, term);
}

int32_t sq32(const int* idx, int a, int b)
{
    const int32_t d = sub32(idx[b], idx[a]);
    return mul32(d, d);
}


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

// The corner gains and curvature terms of the block at p (T = uint32_t)
// or of four neighbouring blocks (T = Lanes4u), and its twelve 32-bit
// values before the rounding shift. +, - and * wrap in uint32.
template <typename T>
struct BlockValues {
    T v[12];
    template <typename Load>
    BlockValues(const int* G, const SPLINE_STRUCT* s, int p, int gx, Load ld)
    {
        const T g00 = ld(G + p), g10 = ld(G + p + 1), g01 = ld(G + p + gx), g11 = ld(G + p + gx + 1);
        const T A00 = ld(s->work3 + p), A10 = ld(s->work4 + p), A01 = ld(s->work3 + p + gx),
                A11 = ld(s->work4 + p + gx);
        const T B00 = ld(s->work5 + p), B10 = ld(s->work5 + p + 1), B01 = ld(s->work6 + p),
                B11 = ld(s->work6 + p + 1);
        v[0] = A00 - A01 - A10 + A11;
        v[1] = B00 - B01 - B10 + B11;
        v[2] = A10 - A00;
        v[3] = 3u * (A01 - A00);
        v[4] = 3u * (B10 - B00);
        v[5] = B01 - B00;
        v[6] = 3u * A00;
        v[7] = 256u * (g00 - g10 - g01 + g11) + 2u * A00 - 2u * A01 + A10 - A11 + 2u * B00 - 2u * B10 + B01 - B11;
        v[8] = 3u * B00;
        v[9] = 256u * (g10 - g00) - 2u * A00 - A10;
        v[10] = 256u * (g01 - g00) - 2u * B00 - B01;
        v[11] = 256u * g00;
    }
};

// One block's fields into dst (and its channel words into w, if any).
// Rounded magnitudes m and signs; in range (m < 2^19) the field is m with
// the sign bit of a non-zero negative value, else check_coef clamps and
// logs.
void block_scalar(const int* G, const SPLINE_STRUCT* s, int gx, int bx, int by, int c, int* dst, unsigned int* w,
                  bool* overflow)
{
    const int p = by * gx + bx;
    const BlockValues<uint32_t> b(G, s, p, gx, [](const int* q) { return static_cast<uint32_t>(*q); });
    uint32_t m[12], neg[12], any = 0;
    for (int k = 0; k < 12; ++k) {
        neg[k] = b.v[k] >> 31;
        m[k] = ((neg[k] != 0 ? 0u - b.v[k] : b.v[k]) + 32u) >> 6;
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
    if (w != nullptr) lsc_words::pack_channel(dst, w);
}

// Coefficients of every block of one channel from the corner gains G and the
// curvature planes (Q21), sign-encoded into `out` ([block][12]); with a
// table, also the channel's words of each block. Four blocks of a row at a
// time, each lane doing its block's scalar steps; a group with a field out
// of range goes block by block, so the log lines keep their order.
void block_coefficients(const int* G, const SPLINE_STRUCT* s, int gx, int gy, int c, int* out, unsigned int* table,
                        bool* overflow)
{
    const int bw = gx - 1;
    auto words = [&](int b) {
        return table == nullptr ? nullptr : table + static_cast<ptrdiff_t>(b) * LSC_WORDS_PER_BLOCK + c * LSC_WORDS_PER_CHANNEL;
    };
    for (int by = 0; by < gy - 1; ++by) {
        int bx = 0;
        for (; bx + 4 <= bw; bx += 4) {
            const int b0 = by * bw + bx;
            const BlockValues<Lanes4u> b(G, s, by * gx + bx, gx, [](const int* q) { return lsc_lanes::load(q); });
            Lanes4u f[12], any = {};
#pragma GCC unroll 12
            for (int k = 0; k < 12; ++k) {
                const Lanes4s sv = reinterpret_cast<Lanes4s>(b.v[k]);
                const Lanes4u sg = reinterpret_cast<Lanes4u>(sv >> 31);
                const Lanes4u m = (((b.v[k] ^ sg) - sg) + 32u) >> 6;
                any |= m;
                // A negative value has a non-zero magnitude from -32 down.
                f[k] = m | (reinterpret_cast<Lanes4u>(sv <= -32) & LSC_COEF_SIGN);
            }
            any |= __builtin_shufflevector(any, any, 2, 3, 0, 1);
            any |= __builtin_shufflevector(any, any, 1, 0, 3, 2);
            if (any[0] >= LSC_COEF_SIGN) {
                for (int l = 0; l < 4; ++l)
                    block_scalar(G, s, gx, bx + l, by, c, out + static_cast<ptrdiff_t>(b0 + l) * LSC_COEF_PER_CHANNEL,
                                 words(b0 + l), overflow);
                continue;
            }
            int* dst = out + static_cast<ptrdiff_t>(b0) * LSC_COEF_PER_CHANNEL;
#pragma GCC unroll 3
            for (int q = 0; q < 3; ++q) {
                Lanes4u r[4];
                transpose(f[4 * q], f[4 * q + 1], f[4 * q + 2], f[4 * q + 3], r);
#pragma GCC unroll 4
                for (int l = 0; l < 4; ++l) lsc_lanes::store(dst + l * LSC_COEF_PER_CHANNEL + 4 * q, r[l]);
            }
            if (table == nullptr) continue;
            // Fields are below 2^20 here, so no masking is needed.
            Lanes4u wv[8];
#pragma GCC unroll 4
            for (int q = 0; q < 4; ++q) {
                wv[2 * q] = f[3 * q] | f[3 * q + 1] << 20;
                wv[2 * q + 1] = f[3 * q + 1] >> 12 | f[3 * q + 2] << 8;
            }
#pragma GCC unroll 2
            for (int h = 0; h < 2; ++h) {
                Lanes4u r[4];
                transpose(wv[4 * h], wv[4 * h + 1], wv[4 * h + 2], wv[4 * h + 3], r);
#pragma GCC unroll 4
                for (int l = 0; l < 4; ++l) lsc_lanes::store(words(b0 + l) + 4 * h, r[l]);
            }
        }
        for (; bx < bw; ++bx)
            block_scalar(G, s, gx, bx, by, c, out + static_cast<ptrdiff_t>(by * bw + bx) * LSC_COEF_PER_CHANNEL,
                         words(by * bw + bx), overflow);
    }
}

// compute_spline, and with a table the packed words of the fitted
// channels as pack_lsc_coef would write them.
int fit_channels(LSC_PARAM_T* p, int* coef, unsigned int* table, SPLINE_STRUCT* s, int mode)
{
    if (!spline_geometry_ok(p, kFn)) return LSC_FIT_BAD_GEOMETRY;
    const int gx = p->grid_x, gy = p->grid_y;
    const int blocks = (gx - 1) * (gy - 1);
    bool overflow = false;
    // The channels share their abscissae: each axis is prepared once.
    lsc_spline::Axis across, down;
    across.prepare(s->cindex, gx);
    down.prepare(s->rindex, gy);
    for (int c = 0; c < 4; ++c) {
        if (!channel_in_list(c, mode)) continue;
        int* G = s->gain + c * gx * gy;
        lsc_spline::fit_rows(across, G, gy, s->work1);
        lsc_spline::fit_columns(down, G, gx, s->work2);
        compute_fx2(s->work1, s->cindex, s->work3, s->work4, gx, gy);
        compute_fy2(s->work2, s->rindex, s->work5, s->work6, gx, gy);
        block_coefficients(G, s, gx, gy, c, coef + c * blocks * LSC_COEF_PER_CHANNEL, table, &overflow);
    }
    if (!overflow) return LSC_FIT_OK;
    overflow_report(s->gain, gx, gy);
    return LSC_FIT_OVERFLOW;
}

int spline_entry_tail(LSC_PARAM_T* p, unsigned int* table, int* coef, SPLINE_STRUCT* s, int mode)
{
    // The entries have checked the geometry; a refused one still packs
    // whatever coef holds, as compute_spline + pack_lsc_coef would.
    const int r = fit_channels(p, coef, table, s, mode);
    if (r == LSC_FIT_BAD_GEOMETRY) pack_lsc_coef(p, coef, table, mode);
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
    plain_div = true;
    for (int i = 0; i + 1 < n; ++i) plain_div = plain_div && dx[i] != 0 && dx[i] != -1;
    for (int i = 1; i < n - 1; ++i) {
        inv_d[i] = static_cast<double>(inv[i]);
        pinv_d[i] = static_cast<double>(pinv[i]);
    }
}

void Axis::fit4(const int* y, int y_line, int y_stride, int* y2, int y2_line, int y2_stride) const
{
    typedef lsc_lanes::D4 Lanes4d;
    if (n < 3) {
        for (int l = 0; l < 4; ++l) fit(y + l * y_line, y_stride, y2 + l * y2_line, y2_stride);
        return;
    }
    // Slopes, Q12, lane by lane: the 64-bit division has no lane form.
    alignas(16) int32_t slope[LSC_SPLINE_MAX_POINTS][4];
    for (int i = 0; i + 1 < n; ++i) {
        const int* y0 = y + i * y_stride;
        const int* y1 = y0 + y_stride;
        const int64_t h = dx[i];
#pragma GCC unroll 4
        for (int l = 0; l < 4; ++l) {
            const int64_t a = (static_cast<int64_t>(y1[l * y_line]) - y0[l * y_line]) * 4096;
            slope[i][l] = static_cast<int32_t>(plain_div ? a / h : div64(a, h));
        }
    }
    alignas(16) int32_t u[LSC_SPLINE_MAX_POINTS][4];
    std::memset(u[0], 0, sizeof u[0]);
    for (int i = 1; i < n - 1; ++i) {
        const Lanes4u d = lsc_lanes::load(slope[i]) - lsc_lanes::load(slope[i - 1]);
        Lanes4d prod;
#pragma GCC unroll 4
        for (int l = 0; l < 4; ++l) prod[l] = static_cast<double>(mul64(sig[i], u[i - 1][l]));
        const Lanes4d t = __builtin_convertvector(reinterpret_cast<Lanes4s>(d), Lanes4d) * 6.0 * inv_d[i] - prod;
        const Lanes4d q = t * pinv_d[i] * (1.0 / 4096.0) * (1.0 / 4096.0);
        lsc_lanes::store(u[i], lsc_lanes::sat_i32(q));
    }
    // Back substitution in wrapping lanes; the quotient by 4096 truncates.
    // Lines of adjacent points (y2_stride == 1) take the results in point
    // order and store them four points of a line at a time, transposed.
    const bool by_line = y2_line != 1 && y2_stride == 1;
    Lanes4u next = {};
    alignas(16) int32_t out[4];
    for (int l = 0; l < 4; ++l) y2[l * y2_line + (n - 1) * y2_stride] = 0;
    for (int k = n - 2; k >= 0; --k) {
        const Lanes4u p = next * static_cast<uint32_t>(k == 0 ? 0 : fwd[k]);
        const Lanes4u q = reinterpret_cast<Lanes4u>(
            reinterpret_cast<Lanes4s>(p + (reinterpret_cast<Lanes4u>(reinterpret_cast<Lanes4s>(p) >> 31) & 4095u)) >> 12);
        next = lsc_lanes::load(u[k]) + q;
        if (y2_line == 1) {
            lsc_lanes::store(y2 + k * y2_stride, next);
        } else if (by_line) {
            lsc_lanes::store(u[k], next);
        } else {
            lsc_lanes::store(out, next);
#pragma GCC unroll 4
            for (int l = 0; l < 4; ++l) y2[l * y2_line + k * y2_stride] = out[l];
        }
    }
    if (!by_line) return;
    int k = 0;
    for (; k + 4 <= n - 1; k += 4) {
        Lanes4u r[4];
        lsc_lanes::transpose(lsc_lanes::load(u[k]), lsc_lanes::load(u[k + 1]), lsc_lanes::load(u[k + 2]),
                             lsc_lanes::load(u[k + 3]), r);
#pragma GCC unroll 4
        for (int l = 0; l < 4; ++l) lsc_lanes::store(y2 + l * y2_line + k, r[l]);
    }
    for (; k < n - 1; ++k)
#pragma GCC unroll 4
        for (int l = 0; l < 4; ++l) y2[l * y2_line + k] = u[k][l];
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
    fit_rows(axis, plane, rows, y2);
}

void fit_rows(const Axis& axis, const int* plane, int rows, int* y2)
{
    const int cols = axis.n;
    int r = 0;
    for (; r + 4 <= rows; r += 4) axis.fit4(plane + r * cols, cols, 1, y2 + r * cols, cols, 1);
    for (; r < rows; ++r) axis.fit(plane + r * cols, 1, y2 + r * cols, 1);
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
    fit_columns(axis, plane, cols, y2);
}

void fit_columns(const Axis& axis, const int* plane, int cols, int* y2)
{
    int c = 0;
    for (; c + 4 <= cols; c += 4) axis.fit4(plane + c, 1, cols, y2 + c, 1, cols);
    for (; c < cols; ++c) axis.fit(plane + c, cols, y2 + c, cols);
}

}  // namespace lsc_spline

void spln2h(int* x, int* plane, int rows, int cols, int* y2) { lsc_spline::fit_rows(x, plane, rows, cols, y2); }

void spln2v(int* x, int* plane, int rows, int cols, int* y2) { lsc_spline::fit_columns(x, plane, rows, cols, y2); }

void compute_fx2(int* d2, int* cindex, int* right, int* left, int gx, int gy)
{
    if (gx < 2) return;
    const int32_t mid = gx >= 3 ? sq32(cindex, 1, 2) : 0;
    curvature_terms_q12(d2, sq32(cindex, 0, 1), mid, sq32(cindex, gx - 2, gx - 1), right, left, gx, gy, 1, gx);
}

void compute_fy2(int* d2, int* rindex, int* down, int* up, int gx, int gy)
{
    if (gy < 2) return;
    const int32_t first = sq32(rindex, 0, 1);
    curvature_terms_q12(d2, first, first, sq32(rindex, gy - 2, gy - 1), down, up, gy, gx, gx, 1);
}

void compute_fx2(float* d2, int* cindex, int* right, int* left, int gx, int gy)
{
    if (gx < 2) return;
    const int32_t first = sq32(cindex, 0, 1);
    curvature_terms(d2, first, first, sq32(cindex, gx - 2, gx - 1), right, left, gx, gy, 1, gx, TermFloat{});
}

void compute_fy2(float* d2, int* rindex, int* down, int* up, int gx, int gy)
{
    if (gy < 2) return;
    const int32_t first = sq32(rindex, 0, 1);
    curvature_terms(d2, first, first, sq32(rindex, gy - 2, gy - 1), down, up, gy, gx, gx, 1, TermFloat{});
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
    return fit_channels(p, coef, nullptr, s, mode);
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
