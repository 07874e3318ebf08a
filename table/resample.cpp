// Bilinear resamplers of one int32 plane.
//
// Integer forms use Q12 source positions (index in bits 12 and up, fraction
// in the low 12 bits) and Q12 weights; the blend of four samples is a 64-bit
// Q24 sum shifted right by 24 (floor).
#include <algorithm>
#include <cstring>

#include "lsc_common.h"
#include "lsc_table_eval.h"
#include "platform/util_log.h"

namespace {

using lsc::wrap32;
using lsc::mul32;
using lsc::div32;

// Equal sizes copy; returns true when the call is done.
bool copy_or_empty(int* dst, const int* src, int sw, int sh, int dw, int dh)
{
    if (sw == dw && sh == dh) {
        if (sw >= 1 && sh >= 1) std::memcpy(dst, src, sizeof(int) * static_cast<size_t>(sw) * static_cast<size_t>(sh));
        return true;
    }
    return dw < 1 || dh < 1;
}

// Four-sample blend at Q12 position (y, x): columns c, c1 of rows row0
// (top) and row1 (bottom).
int32_t blend_q12(const int* row0, const int* row1, int c, int c1, int wy, int wx)
{
    const int64_t a = row0[c], b = row0[c1], e = row1[c], f = row1[c1];
    const int64_t s = ((4096 - wx) * a + wx * b) * (4096 - wy) + static_cast<int64_t>(4096 - wx) * wy * e +
                      static_cast<int64_t>(wx) * wy * f;
    return static_cast<int32_t>(s >> 24);
}

// Two-sample Q12 blend in 32-bit arithmetic.
int32_t lerp_q12_32(int32_t a, int32_t b, int w)
{
    return wrap32(static_cast<uint32_t>(mul32(4096 - w, a)) + static_cast<uint32_t>(mul32(w, b))) >> 12;
}

// Truncated single-precision source position and its fraction.
struct FloatPos {
    int idx;
    float frac;
};
FloatPos float_pos(float scale, int j)
{
    const float f = scale * static_cast<float>(j);
    const int i = lsc_sat_i32(f);
    return {i, f - static_cast<float>(i)};
}

int trunc_i32(double v) { return lsc_sat_i32(v); }

// Half-pixel phase index of destination index j.
struct PhasePos {
    int idx;
    float frac;
};
PhasePos phase_pos(float s, int j)
{
    const float p = s * static_cast<float>(j);
    const int k = lsc_sat_i32(static_cast<double>(p) + 0.5);
    const int n = k > 0 ? k - 1 : k;
    const float t = p - static_cast<float>(n + 0.5);
    return {n, t};
}

}  // namespace

int* BilinearScaling(int* dst, int* src, int sw, int sh, int dw, int dh)
{
    if (copy_or_empty(dst, src, sw, sh, dw, dh)) return dst;
    if (sw < 1 || sh < 1) return dst;
    // The right and lower neighbours: one column and one row on, or the
    // value itself on a one-value axis. The positions of the interior and
    // edges stay below the last column and row, so these reads stay inside.
    const int next_c = sw > 1 ? 1 : 0;
    const ptrdiff_t next_r = sh > 1 ? sw : 0;
    // Steps and positions in 64 bits: the 32-bit forms wrap on axes of
    // 2^19 points or more and are the same values below.
    const int64_t stepx = dw > 1 ? (int64_t{sw} - 1) * 4096 / (dw - 1) : 0;
    const int64_t stepy = dh > 1 ? (int64_t{sh} - 1) * 4096 / (dh - 1) : 0;
    // Interior: the blend of the Q12 weights of a row r and the row below
    // r1 is ((4096 - wx) a + wx b) (4096 - wy) + ((4096 - wx) e + wx f) wy,
    // exact in 64 bits, so each source row's horizontal sums H are formed
    // once per strip of columns and a point takes H_r 4096 + (H_r1 - H_r) wy.
    constexpr int kStrip = 128;
    int col[kStrip];
    int wxs[kStrip];
    int64_t sums[2][kStrip];
    for (int j0 = 0; j0 < dw - 1; j0 += kStrip) {
        const int nj = std::min(kStrip, dw - 1 - j0);
        int64_t x = stepx * j0;
        for (int j = 0; j < nj; ++j, x += stepx) {
            col[j] = static_cast<int>(x >> 12);
            wxs[j] = static_cast<int>(x & 4095);
        }
        int held[2] = {-1, -1};
        // The sums of source row r, keeping those of row `keep`.
        auto row_sums = [&](int r, int keep) -> const int64_t* {
            for (int t = 0; t < 2; ++t)
                if (held[t] == r) return sums[t];
            const int t = held[0] == keep ? 1 : 0;
            const int* row = src + static_cast<ptrdiff_t>(r) * sw;
#pragma GCC unroll 4
            for (int j = 0; j < nj; ++j)
                sums[t][j] = static_cast<int64_t>(4096 - wxs[j]) * row[col[j]] +
                             static_cast<int64_t>(wxs[j]) * row[col[j] + next_c];
            held[t] = r;
            return sums[t];
        };
        int64_t y = 0;
        for (int i = 0; i < dh - 1; ++i, y += stepy) {
            const int r = static_cast<int>(y >> 12), r1 = next_r != 0 ? r + 1 : r;
            const int64_t* top = row_sums(r, r1);
            const int64_t* bottom = row_sums(r1, r);
            const int64_t wy = y & 4095;
            int* out = dst + static_cast<ptrdiff_t>(i) * dw + j0;
#pragma GCC unroll 4
            for (int j = 0; j < nj; ++j) out[j] = static_cast<int32_t>((top[j] * 4096 + (bottom[j] - top[j]) * wy) >> 24);
        }
    }
    if (dw >= 2) {
        const int* row = src + static_cast<ptrdiff_t>((stepy * (dh - 1)) >> 12) * sw;
        int* out = dst + static_cast<ptrdiff_t>(dh - 1) * dw;
        int64_t x = 0;
        for (int j = 0; j < dw - 1; ++j, x += stepx) {
            const int c = static_cast<int>(x >> 12);
            out[j] = lerp_q12_32(row[c], row[c + next_c], static_cast<int>(x & 4095));
        }
    }
    if (dh >= 2) {
        const int c = static_cast<int>((stepx * (dw - 1)) >> 12);
        int64_t y2 = 0;
        for (int i = 0; i < dh - 1; ++i, y2 += stepy) {
            const int* at = src + static_cast<ptrdiff_t>(y2 >> 12) * sw + c;
            dst[static_cast<ptrdiff_t>(i) * dw + dw - 1] = lerp_q12_32(at[0], at[next_r], static_cast<int>(y2 & 4095));
        }
    }
    dst[static_cast<ptrdiff_t>(dw) * dh - 1] = src[static_cast<ptrdiff_t>(sw) * sh - 1];
    return dst;
}

int* BilinearScalingBox(int* dst, int* src, int sw, int sh, int dw, int dh)
{
    if (copy_or_empty(dst, src, sw, sh, dw, dh)) return dst;
    if (sw < 1 || sh < 1) return dst;
    // Steps and positions in 64 bits: on long axes the 32-bit forms wrap.
    // Where they are representable they are the same values. Positions
    // are never negative; past the last source row or column they read
    // that row or column.
    const int64_t stepx = int64_t{sw} * 4096 / dw;
    const int64_t stepy = int64_t{sh} * 4096 / dh;
    int64_t y = 2048;
    for (int i = 0; i < dh; ++i, y += stepy) {
        const int r = static_cast<int>(std::min<int64_t>(y >> 12, sh - 1)), r1 = std::min(r + 1, sh - 1);
        const int* row0 = src + static_cast<ptrdiff_t>(r) * sw;
        const int* row1 = src + static_cast<ptrdiff_t>(r1) * sw;
        const int wy = static_cast<int>(y & 4095);
        int* out = dst + static_cast<ptrdiff_t>(i) * dw;
        int64_t x = 2048;
        for (int j = 0; j < dw; ++j, x += stepx) {
            const int c = static_cast<int>(std::min<int64_t>(x >> 12, sw - 1)), c1 = std::min(c + 1, sw - 1);
            out[j] = blend_q12(row0, row1, c, c1, wy, static_cast<int>(x & 4095));
        }
    }
    return dst;
}

int* BilinearScalingFloat(int* dst, int* src, int sw, int sh, int dw, int dh)
{
    if (copy_or_empty(dst, src, sw, sh, dw, dh)) return dst;
    if (sw < 1 || sh < 1) return dst;
    // The right and lower neighbours, as in BilinearScaling.
    const int next_c = sw > 1 ? 1 : 0;
    const ptrdiff_t down = sh > 1 ? sw : 0;
    const float sx = dw == 1 ? 0.0f : static_cast<float>(sw - 1) / static_cast<float>(dw - 1);
    const float sy = dh == 1 ? 0.0f : static_cast<float>(sh - 1) / static_cast<float>(dh - 1);
    for (int i = 0; i < dh - 1; ++i) {
        const FloatPos py = float_pos(sy, i);
        const float ty = py.frac, omty = 1.0f - ty;
        const int* row = src + static_cast<ptrdiff_t>(py.idx) * sw;
        for (int j = 0; j < dw - 1; ++j) {
            const FloatPos px = float_pos(sx, j);
            const float tx = px.frac, omtx = 1.0f - tx, txty = tx * ty;
            const int c = px.idx, c1 = c + next_c;
            const double v = ((static_cast<double>(omtx) * row[c] * omty + static_cast<double>(tx) * row[c1] * omty) +
                              static_cast<double>(ty) * row[down + c] * omtx) +
                             static_cast<double>(txty) * row[down + c1];
            dst[i * dw + j] = trunc_i32(v);
        }
    }
    if (dw >= 2) {
        const int r = dh == 1 ? 0 : lsc_sat_i32(sy * static_cast<float>(dh - 1));
        for (int j = 0; j < dw - 1; ++j) {
            const FloatPos px = float_pos(sx, j);
            const float omtx = 1.0f - px.frac;
            const int* row = src + static_cast<ptrdiff_t>(r) * sw;
            dst[(dh - 1) * dw + j] = trunc_i32(static_cast<double>(omtx) * row[px.idx] +
                                               static_cast<double>(px.frac) * row[px.idx + next_c]);
        }
    }
    if (dh >= 2) {
        const int c = dw == 1 ? 0 : lsc_sat_i32(sx * static_cast<float>(dw - 1));
        for (int i = 0; i < dh - 1; ++i) {
            const FloatPos py = float_pos(sy, i);
            const float omty = 1.0f - py.frac;
            const int* at = src + static_cast<ptrdiff_t>(py.idx) * sw + c;
            dst[i * dw + dw - 1] =
                trunc_i32(static_cast<double>(omty) * at[0] + static_cast<double>(py.frac) * at[down]);
        }
    }
    dst[dw * dh - 1] = src[sw * sh - 1];
    return dst;
}

int* BilinearScalingFloat_PhaseConcern(int* dst, int* src, int sw, int sh, int dw, int dh)
{
    utilLOGD(LSC_LOG_MODULE, "SHADING_TRANS_UTIL", "[CNS_CORE] TSF_DRZ_ScalingPhase from %d, %d to %d, %d\r\n", sw,
             sh, dw, dh);
    if (copy_or_empty(dst, src, sw, sh, dw, dh)) return dst;
    if (sw < 1 || sh < 1) return dst;
    if (dw < 2 || dh < 2) {
        // The border passes need two destination rows and columns.
        BilinearScalingFloat(dst, src, sw, sh, dw, dh);
    } else {
        const float sx = static_cast<float>(sw - sw % 2) / static_cast<float>(dw - dw % 2);
        const float sy = static_cast<float>(sh - sh % 2) / static_cast<float>(dh - dh % 2);
        // Sample reads stay inside the source.
        auto at = [&](int r, int c) -> double {
            return src[static_cast<ptrdiff_t>(std::clamp(r, 0, sh - 1)) * sw + std::clamp(c, 0, sw - 1)];
        };
        auto extrap = [](double x, double y) { return (x - y) * 0.5 + x; };
        // Corners.
        for (int cy = 0; cy < 2; ++cy)
            for (int cx = 0; cx < 2; ++cx) {
                const int i = cy ? dh - 1 : 0, j = cx ? dw - 1 : 0;
                const int r = phase_pos(sy, i).idx, c = phase_pos(sx, j).idx;
                const int ri = cy ? r - 1 : r + 1, ci = cx ? c - 1 : c + 1;
                const double a = at(r, c), b = at(r, ci), e = at(ri, c), f = at(ri, ci);
                const double V = extrap(a, e), W = extrap(b, f), H = extrap(a, b), U = extrap(e, f);
                const int R = trunc_i32((extrap(V, W) + extrap(H, U)) * 0.5 + 0.5);
                dst[i * dw + j] = R > 0 ? R : static_cast<int>(a);
            }
        // Interior.
        for (int i = 1; i < dh - 1; ++i) {
            const PhasePos py = phase_pos(sy, i);
            const float ty = py.frac, omty = 1.0f - ty;
            for (int j = 1; j < dw - 1; ++j) {
                const PhasePos px = phase_pos(sx, j);
                const float tx = px.frac, omtx = 1.0f - tx, tytx = ty * tx;
                const int r = py.idx, c = px.idx;
                const double v = ((static_cast<double>(tytx) * at(r + 1, c + 1) +
                                   static_cast<double>(omtx) * at(r, c) * omty) +
                                  static_cast<double>(tx) * at(r, c + 1) * omty) +
                                 static_cast<double>(ty) * at(r + 1, c) * omtx;
                dst[i * dw + j] = trunc_i32(v);
            }
        }
        // Border value from base samples p0, p1 and inward samples q0, q1.
        auto border = [&](double p0, double p1, double q0, double q1, float t) {
            const float omt = 1.0f - t;
            const double R = extrap(p0, q0) * omt + extrap(p1, q1) * t + 0.5;
            if (R < 1.0) return trunc_i32(omt * p0 + t * p1 + 0.5);
            return trunc_i32(R);
        };
        for (int side = 0; side < 2; ++side) {
            const int i = side ? dh - 1 : 0;
            const int r = phase_pos(sy, i).idx, ri = side ? r - 1 : r + 1;
            for (int j = 1; j < dw - 1; ++j) {
                const PhasePos px = phase_pos(sx, j);
                dst[i * dw + j] = border(at(r, px.idx), at(r, px.idx + 1), at(ri, px.idx), at(ri, px.idx + 1), px.frac);
            }
            const int j = side ? dw - 1 : 0;
            const int c = phase_pos(sx, j).idx, ci = side ? c - 1 : c + 1;
            for (int i2 = 1; i2 < dh - 1; ++i2) {
                const PhasePos py = phase_pos(sy, i2);
                dst[i2 * dw + j] = border(at(py.idx, c), at(py.idx + 1, c), at(py.idx, ci), at(py.idx + 1, ci), py.frac);
            }
        }
    }
    for (int i = 0; i < dw * dh; ++i) dst[i] = std::max(dst[i], 0);
    return dst;
}
