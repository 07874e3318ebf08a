// The OACS colour-shading model's per-block rules (see oacs_model.h).
#include "coef/oacs_model.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "lsc_common.h"

namespace oacs {

namespace {
// Holds the arithmetic of a colour-shading correction, from block statistics to integer gains, as
// small rules over row-major planes. Statistics are clipped and turned into log ratios against
// green; differences between neighbouring blocks then mark flat blocks and give derivatives, which
// further rules limit, zero or sum up. A scale t, bounded by its own rules, finally turns log
// values into gains. The rules keep no state: results pass through the caller's arrays, and flag
// entries are set but never cleared here, so the caller must initialise them.
constexpr float kQ20 = 1.0f / 1048576.0f;   // 2^-20
constexpr float kFiveDecimals = 100000.0f;
constexpr float kGainOne = 1024.0f;         // gain 1.0
constexpr int32_t kGainOneI = 1024;
constexpr float kLimitFloor = 0.000001f;    // stands for a change limit of 0

// Row-major interior of a w x h plane, in row order.
template <typename F>
void for_interior(int w, int h, F f)
{
    // Leaving out the border lets f read k - 1, k + 1, k - w and k + w without bounds tests. A
    // plane under 3 cells either way gives no calls.
    for (int i = 1; i < h - 1; ++i)
        for (int j = 1; j < w - 1; ++j) f(i * w + j);
}
}  // namespace

float q20(int32_t word)
{
    return static_cast<float>(word) * kQ20;
}

float uq(uint32_t word, float scale)
{
    return static_cast<float>(word) / scale;
}

float round5(float v)
{
    // Rounds halves away from zero: 0.123456 becomes 12345.6, then 12346, then 0.12346.
    return static_cast<float>(lsc_sat_cast<int32_t>(std::round(v * kFiveDecimals))) / kFiveDecimals;
}

void spatial_expand(float* a, float* b, const uint32_t* area, int w, int h, float scale)
{
    if (w < 2 || h < 2) return;
    const int hw = w / 2;
    const int second = (w * h) / 4;
    for (int r = 0; r < h / 2; ++r) {
        for (int c = 0; c < hw; ++c) {
            const int q = r * hw + c;
            const float va = uq(area[q], scale);
            const float vb = uq(area[second + q], scale);
            // Each quarter-plane value is mirrored left-right and top-bottom. For a 4 x 4 plane, q
            // = 1 fills cells 1, 2, 13 and 14, with b taken from area[5].
            const int cells[4] = {r * w + c, r * w + (w - 1 - c), (h - 1 - r) * w + c, (h - 1 - r) * w + (w - 1 - c)};
            for (int k : cells) {
                a[k] = va;
                b[k] = vb;
            }
        }
    }
}

bool clip_block(int& r, int& g, int& b)
{
    bool changed = false;
    for (int* v : {&r, &g, &b}) {
        if (*v < kStatLo) {
            *v = kStatLo;
            changed = true;
        } else if (*v > kStatHi) {
            *v = kStatHi;
            changed = true;
        }
    }
    return changed;
}

int clip_planes(int* R, int* G, int* B, uint32_t* flag, int n)
{
    int count = 0;
    for (int i = 0; i < n; ++i) {
        // A block counts once however many of its three channels moved, and it counts even if its
        // flag was already set.
        if (clip_block(R[i], G[i], B[i])) {
            flag[i] = 1;
            ++count;
        }
    }
    return count;
}

int clip_and_flag(int* v, float lo, float hi)
{
    const float f = static_cast<float>(*v);
    if (f < lo) {
        *v = lsc_sat_cast<int>(lo);
        return 1;
    }
    if (f > hi) {
        *v = lsc_sat_cast<int>(hi);
        return 1;
    }
    return 0;
}

void log_chroma(int r, int g, int b, LogFn ln, float* x, float* y)
{
    const float fg = static_cast<float>(g);
    *x = ln(static_cast<float>(r) / fg);
    *y = ln(static_cast<float>(b) / fg);
}

// The coefficient order is 1, x, y, x^2, xy, y^2. chromaticity_adjust differentiates this same
// layout by hand, so the two must change together.
float ccs_poly(const float* c, float x, float y)
{
    return c[0] + c[1] * x + c[2] * y + c[3] * x * x + c[4] * x * y + c[5] * y * y;
}

float ccs_clamped(const float* c, const float* thd, float x, float y)
{
    return std::min(std::max(ccs_poly(c, x, y), thd[0]), thd[1]);
}

// Solves a u + b v = e and c u + d v = f by Cramer's rule; det must be non-zero for a finite
// result. Both orders agree on paper and differ only in rounding, so switching the order can
// change the last bits.
void solve2x2(float* u, float* v, float a, float b, float c, float d, float e, float f, Solve order)
{
    const float det = a * d - b * c;
    if (order == Solve::kDivideLast) {
        *u = (d * e - b * f) / det;
        *v = (a * f - c * e) / det;
    } else {
        *u = d / det * e - b / det * f;
        *v = a / det * f - c / det * e;
    }
}

void chromaticity_adjust(float* xOut, float* yOut, float x, float y, float p, float q, const float* ccsR,
                         const float* ccsB, const float* thdR, const float* thdB, Solve order)
{
    const float* c = ccsR;
    const float* d = ccsB;
    // One Newton step for dx = p * R(x + dx, y + dy) and dy = -q * B(x + dx, y + dy), where R and
    // B are the two polynomials. The matrix holds their slopes at (x, y), with the -1 and +1
    // coming from dx and dy themselves. The right-hand sides use the clamped values, the slopes
    // the unclamped polynomials.
    const float j11 = p * (c[1] + 2.0f * c[3] * x + c[4] * y) - 1.0f;
    const float j12 = p * (c[2] + c[4] * x + 2.0f * c[5] * y);
    const float j21 = q * (d[1] + 2.0f * d[3] * x + d[4] * y);
    const float j22 = q * (d[2] + d[4] * x + 2.0f * d[5] * y) + 1.0f;
    const float r1 = -p * ccs_clamped(ccsR, thdR, x, y);
    const float r2 = -q * ccs_clamped(ccsB, thdB, x, y);
    float dx = 0.0f;
    float dy = 0.0f;
    solve2x2(&dx, &dy, j11, j12, j21, j22, r1, r2, order);
    *xOut = x + dx;
    *yOut = y + dy;
}

bool flat_block(const float* rg, const float* bg, int w, float thd)
{
    const auto flat = [w, thd](const float* p) {
        const float gx = (p[1] - p[-1]) / 2.0f;
        const float gy = (p[w] - p[-w]) / 2.0f;
        // Comparing squares avoids a root. Gradients 0.03 and 0.04 give 0.0025, which is flat for
        // thd 0.06 (0.0036); with thd 0 no block is flat.
        return gx * gx + gy * gy < thd * thd;
    };
    return flat(rg) || flat(bg);
}

int flag_flat_blocks(uint32_t* flag, const float* rg, const float* bg, int count, int w, float h, float thd)
{
    // Written as a negation so that a NaN h also returns here, before the cast below.
    if (!(h - 1.0f > 1.0f)) return count;
    // Rows i with i < h - 1.
    const int rows = lsc_sat_cast<int>(std::ceil(h - 1.0f));
    for (int i = 1; i < rows; ++i) {
        for (int j = 1; j < w - 1; ++j) {
            const int k = i * w + j;
            // Blocks flagged earlier are skipped, so the running count passed in does not include
            // them twice.
            if (flag[k] != 0 || !flat_block(rg + k, bg + k, w, thd)) continue;
            flag[k] = 1;
            ++count;
        }
    }
    return count;
}

float radial_derivative(const float* p, int w, float zCos, float zSin)
{
    return (p[1] - p[-1]) * zCos + (p[w] - p[-w]) * zSin;
}

float derivative_factor(float* dA, float* dB, const float* A, const float* B, const float* zCos, const float* zSin,
                        float k, int w, int h)
{
    float sumA = 0.0f;
    float sumB = 0.0f;
    for_interior(w, h, [&](int i) {
        dA[i] = radial_derivative(A + i, w, zCos[i], zSin[i]);
        dB[i] = radial_derivative(B + i, w, zCos[i], zSin[i]);
        sumA += std::fabs(dA[i]);
        sumB += std::fabs(dB[i]);
    });
    // The ratio needs some non-zero derivative of A in the interior; otherwise sumA is 0 and the
    // result is not finite.
    return k * sumB / sumA;
}

void refine_derivative(float* d, const float* refs, const float* sp, const float* dsp, float a, float b, float c, int w,
                       int h, bool plus)
{
    if (h < 3) return;
    float m = refs[0];
    for (int i = 1; i < 4; ++i) m = std::max(m, refs[i]);
    const float bound = m * c * b / a;
    for_interior(w, h, [&](int k) {
        const float den = plus ? 1.0f + bound * sp[k] : 1.0f - bound * sp[k];
        // This is the size of the derivative of ln(1 + bound * sp), or of ln(1 - bound * sp)
        // without plus. With plus, bound 0.5, sp 0.2 and dsp 0.11, lim is 0.055 / 1.1 = 0.05, so d
        // = -0.08 becomes -0.05.
        const float lim = std::fabs(bound * dsp[k] / den);
        d[k] = std::min(std::max(d[k], -lim), lim);
    });
}

void refine_h(float* A, float* B, float* C, const uint32_t* flag, int n, int zeroC, int w, int h, bool neg)
{
    if (h < 3) return;
    const float s = neg ? -1.0f : 1.0f;
    // The sign with fewer blocks drops out: the positive side (times s) when
    // at most half of the blocks have it.
    const bool drop_positive = static_cast<int64_t>(w) * h / 2 >= n;
    for_interior(w, h, [&](int k) {
        const float a = A[k] * s;
        const float b = B[k] * s;
        if (drop_positive ? (a > 0.0f || b > 0.0f) : (a < 0.0f || b < 0.0f)) {
            A[k] = 0.0f;
            B[k] = 0.0f;
        }
        if (flag[k] != 0) {
            // A flagged block also clears its four neighbours, border cells included, while C
            // loses only the block itself. A and B are always cleared together and only to zero,
            // so the visiting order does not affect the result.
            for (int i : {k - 1, k, k + 1, k - w, k + w}) {
                A[i] = 0.0f;
                B[i] = 0.0f;
            }
            if (zeroC != 0) C[k] = 0.0f;
        }
    });
}

float total_variation(const float* dLog, const float* dKhz, const float* khz, float t, int w, int h)
{
    float tv = 0.0f;
    // Samples every second interior row and column: a 7 x 5 plane uses 3 x 2 blocks. The sum is
    // not divided by their number, so totals compare only between planes of one size.
    for (int i = 1; i <= h - 2; i += 2) {
        for (int j = 1; j <= w - 2; j += 2) {
            const int k = i * w + j;
            tv += std::fabs(dLog[k] + t * dKhz[k] / (1.0f - t * khz[k]));
        }
    }
    return tv;
}

float change_weight(float limit, float change)
{
    const float l = limit == 0.0f ? kLimitFloor : limit;
    // Falls linearly from 1 at no change to 0 at the limit: limit 0.2 and change 0.05 give 0.75.
    float w = 1.0f - change / l;
    if (w > 1.0f) w = 1.0f;
    if (w < 0.0f) w = 0.0f;
    return w;
}

float rudder(float t, const float* sRef, const float* tRef, float x, const TsfCore::tRudderParam& R)
{
    const float m = (sRef[0] + sRef[2]) * 0.5f;
    const float slope = (tRef[2] - tRef[0]) / (sRef[2] - m);
    // A rising slope is the upper limit itself, with slope_floor_pos below it; a falling one is
    // the lower limit, with slope_ceil_neg above it.
    const float upper = slope >= 0.0f ? slope : R.slope_ceil_neg;
    const float lower = slope >= 0.0f ? R.slope_floor_pos : slope;

    float ref = tRef[0];
    float du = R.dead_up;
    float dd = R.dead_down;
    float gu = R.gain_up;
    float gd = R.gain_down;
    if (!(m > x)) {
        // Right of the anchors' midpoint: the line follows the clamped
        // nominal slope, and the bands narrow and the gains grow with the
        // distance (at most dx_max).
        const float s = std::min(std::max(std::min(R.slope_nominal, upper), lower), upper);
        // At d = 0.5 the dead bands halve and the gains double. At x = m, d is 0, so both sides of
        // the midpoint join without a jump.
        const float d = std::min(x - m, R.dx_max);
        ref = tRef[0] + (x - m) * s;
        du = R.dead_up * (1.0f - d);
        dd = R.dead_down * (1.0f - d);
        const double widen = 2.0 * static_cast<double>(d) + 1.0;
        gu = static_cast<float>(static_cast<double>(R.gain_up) * widen);
        gd = static_cast<float>(static_cast<double>(R.gain_down) * widen);
    }

    if (t > ref) {
        if (t < ref + du) return ref;
        // The cap starts where the ramp reaches it, so the curve has no step. With ref 1, du 0.1,
        // gu 0.5 and step_up_max 0.2, t = 1.3 gives 1.1 and t from 1.5 on gives 1.2.
        if (t >= ref + du + R.step_up_max / gu) return ref + R.step_up_max;
        return ref + gu * (t - (ref + du));
    }
    if (t > ref - dd) return ref;
    if (t <= ref - dd - R.step_down_max / gd) return ref - R.step_down_max;
    return ref + gd * (t - (ref - dd));
}

float scale_clip(float t, const float* refs, const float* seeds)
{
    // The seeds are the narrowest range; refs can only widen it. Seeds {0.5, 1.5} with a largest
    // ref of 1.7 limit t = 2 to 1.7.
    float upper = seeds[1];
    float lower = seeds[0];
    for (int i = 0; i < 4; ++i) {
        upper = std::max(upper, refs[i]);
        lower = std::min(lower, refs[i]);
    }
    return std::max(std::min(t, upper), lower);
}

float median3(const float* v)
{
    const float a = v[0];
    const float b = v[1];
    const float c = v[2];
    if ((a <= b && b <= c) || (c <= b && b <= a)) return b;
    if ((b <= a && a <= c) || (c <= a && a <= b)) return a;
    return c;
}

int32_t log_gain(float t, float x, float s, float lo, float hi, bool plus)
{
    const float v = std::max(std::min(t * x, hi), lo);
    const float q = plus ? kGainOne / (s * v + 1.0f) : kGainOne / (1.0f - s * v);
    // A zero denominator ends here as gain 1.0. Otherwise, with s = 1 and v = 0.25, plus gives
    // 1024 / 1.25, rounded to 819, and minus gives 1024 / 0.75, rounded to 1365.
    if (!std::isfinite(q)) return kGainOneI;
    return lsc_sat_cast<int32_t>(std::round(q));
}

void log_gain_plane(int* gain, float t, const float* X, const float* S, const float* thd, float k, int n, bool plus)
{
    const float lo = thd[0] * k;
    const float hi = thd[1] * k;
    for (int i = 0; i < n; ++i) gain[i] = log_gain(t, X[i], S[i], lo, hi, plus);
}

}  // namespace oacs
