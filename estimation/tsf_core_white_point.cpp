// White point of the global stage: the grey-block P/Q point, the quadratic
// surfaces to Hr, Hb and the choice of the frame's pair with its filter.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/TsfCore.h"
#include "estimation/white_point_sums.h"
#include "lsc_common.h"
#include "platform/util_log.h"

namespace {

constexpr const char* kTag = "tsf_core";
constexpr int32_t kOne = 4096;   // Q12 blend weights
constexpr int32_t kHalf = 2048;

// Nearest integer of a single-precision value, halves away from zero; NaN
// gives 0, values past int32 its limits. x - trunc(x) is exact, so the step
// by it is the rounding (0 from 2^23 on, where x is an integer).
inline int32_t round_f(float x)
{
    const int32_t t = lsc_sat_cast<int32_t>(x);
    const float frac = x - static_cast<float>(t);
    if (frac >= 0.5f && t < INT32_MAX) return t + 1;
    if (frac <= -0.5f && t > INT32_MIN) return t - 1;
    return t;
}

// ln v in double, taken to single precision; the statistics' usual range
// comes from a table of the same values, filled when the library loads.
constexpr int kLogTableSize = 4096;
struct LogTable {
    float v[kLogTableSize];
    LogTable()
    {
        v[0] = 0.0f;
        for (int k = 1; k < kLogTableSize; ++k) v[k] = static_cast<float>(std::log(static_cast<double>(k)));
    }
};
const LogTable kLnTable;

inline float ln_f(int64_t v)
{
    if (v > 0 && v < kLogTableSize) return kLnTable.v[v];
    return static_cast<float>(std::log(static_cast<double>(v)));
}

// (a * w + b * (4096 - w) + 2048) >> 12 in wrapping 32-bit arithmetic.
inline int32_t blend_q12(int32_t a, int32_t b, int32_t w)
{
    return lsc::add32(lsc::add32(lsc::mul32(a, w), lsc::mul32(b, lsc::sub32(kOne, w))), kHalf) >> 12;
}

inline int32_t clamp_i32(int32_t v, int32_t lo, int32_t hi)
{
    v = v < hi ? v : hi;
    return v > lo ? v : lo;
}

inline int32_t log_i32(int64_t v)
{
    return static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : v));
}

// One quadratic surface: R9(R12(c1 u + c2 v + R12(c3 u^2 + c4 uv + c5 v^2)) + c0)
// in 64 bits, clamped to int16.
int16_t poly22_surface(const int32_t* c, int64_t u, int64_t v)
{
    const int64_t quad = lsc_round_shift64(c[3] * (u * u) + c[4] * (u * v) + c[5] * (v * v), 12);
    const int64_t lin = lsc_round_shift64(c[1] * u + c[2] * v + quad, 12);
    const int64_t h = lsc_round_shift64(lin + c[0], 9);
    return static_cast<int16_t>(h < -32768 ? -32768 : (h > 32767 ? 32767 : h));
}

// Greenness weight (Q8) of g = ln R' + ln B' - 2 ln G: a tent over the
// window [lo, hi] when it contains 0, else 256. Outside the window (or NaN) 0.
int32_t green_weight(float g, float lo, float hi)
{
    if (!(lo <= 0.0f && 0.0f <= hi)) return 256;
    if (!(g >= lo && g <= hi)) return 0;
    if (g < 0.0f) return round_f((1.0f - g / lo) * 256.0f);  // lo < 0 here
    if (hi == 0.0f) return 256;                               // g = 0
    return round_f((1.0f - g / hi) * 256.0f);
}

// One cell of the sums: cells without a channel, out of the luma window or
// (when scaled) without a scaled channel add nothing.
inline void add_cell(const TsfPqSettings& s, int64_t r, int64_t g, int64_t b, float dx, float dy, TsfPqSums& sum)
{
    if (r == 0 || g == 0 || b == 0) return;
    // Selection values: AWB-scaled when asked; the sums keep ln R, ln B.
    int64_t rs = r, bs = b;
    if (s.awb_scaled) {
        rs = round_f(static_cast<float>(r) * s.gain_r / s.gain_g);
        bs = round_f(static_cast<float>(b) * s.gain_b / s.gain_g);
        if (rs == 0 || bs == 0) return;
    }
    const int64_t y = (77 * rs + 150 * g + 29 * bs) >> 8;
    if (y > s.ub || y < s.lb) return;
    int32_t wy = 256;
    if (s.ramps) {
        if (y <= s.lb_ramp)
            wy = round_f(static_cast<float>(y - s.lb) * 256.0f / s.den_lb);
        else if (y >= s.ub_ramp)
            wy = round_f(static_cast<float>(s.ub - y) * 256.0f / s.den_ub);
    }

    const float lr = ln_f(r), lg = ln_f(g), lb = ln_f(b);
    const float lrs = s.awb_scaled ? ln_f(rs) : lr;
    const float lbs = s.awb_scaled ? ln_f(bs) : lb;
    float greenness = lrs + lbs;
    greenness = greenness - 2.0f * lg;
    const int32_t wg = green_weight(greenness, s.lo, s.hi);

    int32_t w = lsc::mul32(wg, wy);
    if (s.dist_wgt) {
        const float d = std::sqrt(dx * dx + dy * dy);
        const float f = d <= s.min_r ? 1.0f : (d >= s.max_r ? 0.0f : 1.0f - (d - s.min_r) / s.span_r);
        w = round_f(f * static_cast<float>(wg) * static_cast<float>(wy));
    }
    const float wf = static_cast<float>(w);
    sum.r += round_f(lr * wf);
    sum.g += round_f(lg * wf);
    sum.b += round_f(lb * wf);
    sum.w += w;
}

// Four cells side by side: each lane performs the single-precision steps of
// add_cell in the same order, with lane masks in place of its branches.
typedef float Lanes4f __attribute__((vector_size(16)));
typedef int32_t Lanes4s __attribute__((vector_size(16)));
typedef uint32_t Lanes4u __attribute__((vector_size(16)));

inline Lanes4f load4f(const float* p)
{
    Lanes4f v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline Lanes4s load4s(const int32_t* p)
{
    Lanes4s v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline Lanes4s select4(Lanes4s mask, Lanes4s a, Lanes4s b) { return (a & mask) | (b & ~mask); }

inline Lanes4f select4(Lanes4s mask, Lanes4f a, Lanes4f b)
{
    return reinterpret_cast<Lanes4f>(select4(mask, reinterpret_cast<Lanes4s>(a), reinterpret_cast<Lanes4s>(b)));
}

inline Lanes4s splat4(int32_t v) { return Lanes4s{v, v, v, v}; }

// round_f lane by lane for lanes that are NaN (giving 0) or in [0, 2^31),
// where the truncation and the step up by the remainder stay in int32 and
// round_f neither saturates nor steps down. Every caller below keeps its
// lanes there: ramp and greenness weights in [0, 256] on the lanes they count
// (the others masked to 0 first), the weight f wg wy in [0, 65536], and
// ln (of a channel of at least 1, or NaN) times a weight in [0, 22 * 65536].
inline Lanes4s round4(Lanes4f x)
{
    const Lanes4f xs = reinterpret_cast<Lanes4f>(reinterpret_cast<Lanes4s>(x) & (x == x));
    const Lanes4s t = __builtin_convertvector(xs, Lanes4s);
    const Lanes4f frac = xs - __builtin_convertvector(t, Lanes4f);
    return t - (frac >= 0.5f);
}

// x on the lanes of m, +0 elsewhere.
inline Lanes4f keep4(Lanes4f x, Lanes4s m) { return reinterpret_cast<Lanes4f>(reinterpret_cast<Lanes4s>(x) & m); }

// Widest grid of the lane form (its per-column table).
constexpr int kLaneMaxWidth = 64;

// The row sums of the lanes stay far inside 32 bits: a weight is at most
// 256 * 256, |ln| of a 32-bit value at most 22, and a row at most 16 cells
// per lane.
struct LaneSums {
    Lanes4s r{}, g{}, b{}, w{};
    void flush(TsfPqSums& sum)
    {
        for (int k = 0; k < 4; ++k) {
            sum.r += r[k];
            sum.g += g[k];
            sum.b += b[k];
            sum.w += w[k];
        }
        *this = LaneSums{};
    }
};

// The lanes of a group of four cells before their weights: the cells that
// count, their logarithms, the luma ramp's numerator and length (ramp marks
// the lanes on a ramp) and the distance from the centre.
struct GroupInputs {
    Lanes4s ok, ramp;
    Lanes4f L, Lg, Lb, num, den, dist;
};

// Any cells: cell by cell, as add_cell forms them.
inline bool inputs_by_cell(const TsfPqSettings& s, const int32_t* R, const int32_t* G, const int32_t* B, size_t i,
                           const float* dx2, float dy2, GroupInputs& in)
{
    float lr[4], lg[4], lb[4], num[4], den[4], dist[4];
    int32_t valid[4], ramp[4];
    bool any = false;
    for (int k = 0; k < 4; ++k) {
        const int64_t r = R[i + k], g = G[i + k], b = B[i + k];
        const int64_t y = (77 * r + 150 * g + 29 * b) >> 8;
        const bool ok = (r != 0) & (g != 0) & (b != 0) & (y <= s.ub) & (y >= s.lb);
        valid[k] = ok ? -1 : 0;
        any = any || ok;
        if (!ok) {
            lr[k] = lg[k] = lb[k] = num[k] = dist[k] = 0.0f;
            den[k] = 1.0f;
            ramp[k] = 0;
            continue;
        }
        lr[k] = ln_f(r);
        lg[k] = ln_f(g);
        lb[k] = ln_f(b);
        num[k] = 0.0f;
        den[k] = 1.0f;
        ramp[k] = 0;
        if (s.ramps) {
            if (y <= s.lb_ramp) {
                num[k] = static_cast<float>(y - s.lb);
                den[k] = s.den_lb;
                ramp[k] = -1;
            } else if (y >= s.ub_ramp) {
                num[k] = static_cast<float>(s.ub - y);
                den[k] = s.den_ub;
                ramp[k] = -1;
            }
        }
        dist[k] = s.dist_wgt ? std::sqrt(dx2[k] + dy2) : 0.0f;
    }

    in.ok = load4s(valid);
    in.ramp = load4s(ramp);
    in.L = load4f(lr);
    in.Lg = load4f(lg);
    in.Lb = load4f(lb);
    in.num = load4f(num);
    in.den = load4f(den);
    in.dist = load4f(dist);
    return any;
}

inline bool any_lane(Lanes4s m)
{
    m |= __builtin_shufflevector(m, m, 2, 3, 0, 1);
    m |= __builtin_shufflevector(m, m, 1, 0, 3, 2);
    return m[0] != 0;
}

// Cells whose channels all lie in 0..4095, with a luma bound that keeps
// y - lb inside 32 bits: y, the window and the ramps in 32-bit lanes and the
// logarithms straight from the table. Returns false, writing nothing, for
// other cells.
inline bool inputs_in_lanes(const TsfPqSettings& s, const int32_t* R, const int32_t* G, const int32_t* B, size_t i,
                            const float* dx2, float dy2, GroupInputs& in, bool& any)
{
    const Lanes4s r = load4s(R + i), g = load4s(G + i), b = load4s(B + i);
    if (!s.narrow || any_lane(reinterpret_cast<Lanes4s>(reinterpret_cast<Lanes4u>(r | g | b) >> 12))) return false;
    const Lanes4s y = (77 * r + 150 * g + 29 * b) >> 8;
    in.ok = (r != 0) & (g != 0) & (b != 0) & (y <= static_cast<int32_t>(s.ub)) & (y >= static_cast<int32_t>(s.lb));
    any = any_lane(in.ok);
    if (!any) return true;
    const float* t = kLnTable.v;
    // The channels are read back from the rows for the table look-ups.
    const int32_t* ri = R + i;
    const int32_t* gi = G + i;
    const int32_t* bi = B + i;
    in.L = Lanes4f{t[ri[0]], t[ri[1]], t[ri[2]], t[ri[3]]};
    in.Lg = Lanes4f{t[gi[0]], t[gi[1]], t[gi[2]], t[gi[3]]};
    in.Lb = Lanes4f{t[bi[0]], t[bi[1]], t[bi[2]], t[bi[3]]};
    if (s.ramps) {
        // y - lb and ub - y of the counted cells, in wrapping lanes.
        const Lanes4u yu = reinterpret_cast<Lanes4u>(y);
        const Lanes4s above = reinterpret_cast<Lanes4s>(yu - static_cast<uint32_t>(s.lb));
        const Lanes4s below = reinterpret_cast<Lanes4s>(static_cast<uint32_t>(s.ub) - yu);
        const Lanes4s lower = y <= static_cast<int32_t>(s.lb_ramp);
        in.ramp = lower | (y >= static_cast<int32_t>(s.ub_ramp));
        in.num = select4(lower, __builtin_convertvector(above, Lanes4f), __builtin_convertvector(below, Lanes4f));
        in.den = select4(lower, Lanes4f{s.den_lb, s.den_lb, s.den_lb, s.den_lb},
                         Lanes4f{s.den_ub, s.den_ub, s.den_ub, s.den_ub});
    } else {
        in.ramp = Lanes4s{};
        in.num = Lanes4f{};
        in.den = Lanes4f{1.0f, 1.0f, 1.0f, 1.0f};
    }
    in.dist = Lanes4f{};
    if (s.dist_wgt) {
        in.dist = Lanes4f{std::sqrt(dx2[0] + dy2), std::sqrt(dx2[1] + dy2), std::sqrt(dx2[2] + dy2),
                          std::sqrt(dx2[3] + dy2)};
    }
    return true;
}

// Cells i..i+3 of a row without AWB scaling; dx2 holds dx * dx of the
// row's columns from the first of them on.
inline void add_group(const TsfPqSettings& s, const int32_t* R, const int32_t* G, const int32_t* B, size_t i,
                      const float* dx2, float dy2, LaneSums& acc)
{
    GroupInputs in;
    bool any = false;
    if (!inputs_in_lanes(s, R, G, B, i, dx2, dy2, in, any)) any = inputs_by_cell(s, R, G, B, i, dx2, dy2, in);
    if (!any) return;

    const Lanes4s ok = in.ok;
    Lanes4s wy = splat4(256);
    if (s.ramps) {
        const Lanes4s on = in.ramp & ok;
        wy = select4(on, round4(keep4(in.num * 256.0f / in.den, on)), wy);
    }

    const Lanes4f L = in.L, Lg = in.Lg, Lb = in.Lb;
    Lanes4f green = L + Lb;
    green = green - 2.0f * Lg;
    Lanes4s wg = splat4(256);
    if (s.tent) {
        const Lanes4s neg = green < 0.0f;
        const Lanes4f d = select4(neg, Lanes4f{s.lo, s.lo, s.lo, s.lo}, Lanes4f{s.hi, s.hi, s.hi, s.hi});
        const Lanes4s inside = (green >= s.lo) & (green <= s.hi);
        Lanes4s v = round4(keep4((1.0f - green / d) * 256.0f, inside));
        if (s.hi_zero) v = select4(neg, v, splat4(256));
        wg = v & inside;
    }

    Lanes4s w;
    if (s.dist_wgt) {
        const Lanes4f d = in.dist;
        Lanes4f f = 1.0f - (d - s.min_r) / s.span_r;
        f = select4(d >= s.max_r, Lanes4f{}, f);
        f = select4(d <= s.min_r, Lanes4f{1.0f, 1.0f, 1.0f, 1.0f}, f);
        w = round4(f * __builtin_convertvector(wg, Lanes4f) * __builtin_convertvector(wy, Lanes4f));
    } else {
        w = reinterpret_cast<Lanes4s>(reinterpret_cast<Lanes4u>(wg) * reinterpret_cast<Lanes4u>(wy));
    }
    w &= ok;
    const Lanes4f wf = __builtin_convertvector(w, Lanes4f);
    acc.r += round4(L * wf) & ok;
    acc.g += round4(Lg * wf) & ok;
    acc.b += round4(Lb * wf) & ok;
    acc.w += w;
}

}  // namespace

TsfPqSums tsf_grey_block_sums(const TsfPqSettings& s, const int32_t* R, const int32_t* G, const int32_t* B, int width,
                              int height)
{
    const float mid_x = static_cast<float>(width >> 1) - 0.5f;
    const float mid_y = static_cast<float>(height >> 1) - 0.5f;

    TsfPqSums sum;
    const bool lanes = !s.awb_scaled && width <= kLaneMaxWidth;
    float dx2[kLaneMaxWidth];
    if (lanes) {
        for (int cx = 0; cx < width; ++cx) {
            const float dx = static_cast<float>(cx) - mid_x;
            dx2[cx] = dx * dx;
        }
    }
    for (int cy = 0; cy < height; ++cy) {
        const float dy = static_cast<float>(cy) - mid_y;
        const size_t row = static_cast<size_t>(cy) * static_cast<size_t>(width);
        int cx = 0;
        if (lanes) {
            LaneSums acc;
            const float dy2 = dy * dy;
            for (; cx + 4 <= width; cx += 4) add_group(s, R, G, B, row + static_cast<size_t>(cx), dx2 + cx, dy2, acc);
            acc.flush(sum);
        }
        for (; cx < width; ++cx) {
            const size_t i = row + static_cast<size_t>(cx);
            add_cell(s, R[i], G[i], B[i], static_cast<float>(cx) - mid_x, dy, sum);
        }
    }
    return sum;
}

int TsfCore::calculate_poly22(TSF_POLY22_GROUP_T g, short u, short v, short* hr, short* hb)
{
    *hr = poly22_surface(&g.c[0], u, v);
    *hb = poly22_surface(&g.c[6], u, v);
    if (TSF_CORE_DBG_SWITCH[2] != 0)
        utilLOGD(LSC_LOG_MODULE, kTag, "[%d] hr = %12f, hb = %12f\n", ProcInfo_.curMode, *hr / 32768.0,
                 *hb / 32768.0);
    return 1;
}

int TsfCore::calculate_tsfso_pq(int* R, int* G, int* B)
{
    const bool dbg = TSF_CORE_DBG_SWITCH[2] != 0;
    const int mode = ProcInfo_.curMode;
    const int32_t* gs = EnvInfo_.GlobalStage;
    const int32_t* awb = ProcInfo_.awb_gain;
    const int32_t ae_lv = ProcInfo_.LV;
    if (dbg) {
        utilLOGD(LSC_LOG_MODULE, kTag, "[TSF_GLOBAL_STAGE][%d] Calculate PQ\n", mode);
        utilLOGD(LSC_LOG_MODULE, kTag, "[HYBRID_PQ][%d] R_GAIN(%d) G_GAIN(%d) B_GAIN(%d)\n", mode, awb[0], awb[1],
                 awb[2]);
    }

    float min_r = static_cast<float>(gs[TSF_GS_MIN_RADIUS]);
    float max_r = static_cast<float>(gs[TSF_GS_MAX_RADIUS]);
    if (gs[TSF_GS_MAX_RADIUS] <= gs[TSF_GS_MIN_RADIUS]) {
        min_r = 2.0f;
        max_r = 18.0f;
    }
    TsfPqSettings s;
    s.awb_scaled = gs[TSF_GS_AWB_GAIN_EN] != 0;
    s.dist_wgt = gs[TSF_GS_DIST_WGT_EN] == 1;
    s.gain_r = static_cast<float>(awb[0]);
    s.gain_g = static_cast<float>(awb[1]);
    s.gain_b = static_cast<float>(awb[2]);
    s.ub = gs[TSF_GS_LUMA_UB];
    s.ub_ramp = gs[TSF_GS_LUMA_UB_RAMP];
    s.lb = gs[TSF_GS_LUMA_LB];
    s.lb_ramp = gs[TSF_GS_LUMA_LB_RAMP];
    s.ramps = s.ub > s.ub_ramp && s.lb_ramp > s.lb;
    s.narrow = s.lb > int64_t{INT32_MIN} + 4096;
    s.den_lb = static_cast<float>(s.lb_ramp - s.lb);
    s.den_ub = static_cast<float>(s.ub - s.ub_ramp);
    s.lo = static_cast<float>(gs[TSF_GS_GREEN_LB]) / 4096.0f;
    s.hi = static_cast<float>(gs[TSF_GS_GREEN_UB]) / 4096.0f;
    s.tent = s.lo <= 0.0f && 0.0f <= s.hi;
    s.hi_zero = s.hi == 0.0f;
    s.min_r = min_r;
    s.max_r = max_r;
    s.span_r = max_r - min_r;
    const TsfPqSums sum = tsf_grey_block_sums(s, R, G, B, tsfso_width_, tsfso_height_);
    const int64_t sum_r = sum.r, sum_g = sum.g, sum_b = sum.b, sum_w = sum.w;

    int32_t p, q;
    if (sum_w != 0) {
        const float wsum = static_cast<float>(sum_w);
        p = round_f(static_cast<float>(sum_b - sum_r) / wsum * 4096.0f);
        q = round_f(static_cast<float>(sum_r + sum_b - 2 * sum_g) / wsum * 4096.0f);
    } else {
        p = lsc::add32(lsc::add32(gs[TSF_GS_DEFAULT_A_P], gs[TSF_GS_DEFAULT_B_P]), 1) >> 1;
        q = lsc::add32(lsc::add32(gs[TSF_GS_DEFAULT_A_Q], gs[TSF_GS_DEFAULT_B_Q]), 1) >> 1;
    }
    if (dbg) {
        utilLOGD(LSC_LOG_MODULE, kTag,
                 "[HYBRID_PQ][calculate_tsfso_pq][%d] DIST_WGT_EN(%d), min_radius(%.4f), max_radius(%.4f)\n", mode,
                 gs[TSF_GS_DIST_WGT_EN], static_cast<double>(min_r), static_cast<double>(max_r));
        utilLOGD(LSC_LOG_MODULE, kTag, "[HYBRID_PQ][calculate_tsfso_pq][%d] P(%d) Q(%d)\n", mode, p, q);
        utilLOGD(LSC_LOG_MODULE, kTag, "[HYBRID_PQ][calculate_tsfso_pq][%d] WT_SUM(%d)\n", mode, log_i32(sum_w));
    }

    // Low-weight protection: toward the default point of the light level.
    int protect = 0;
    const int64_t w_ub = gs[TSF_GS_PROT_WEIGHT_UB], w_lb = gs[TSF_GS_PROT_WEIGHT_LB];
    const int64_t lv = ae_lv, lv_ub = gs[TSF_GS_PROT_LV_UB], lv_lb = gs[TSF_GS_PROT_LV_LB];
    if (gs[TSF_GS_PROT_EN] != 0 && sum_w < w_ub && lv_ub > lv_lb) {
        int32_t a = 0;
        if (w_ub > w_lb)
            a = sum_w < w_lb ? gs[TSF_GS_PROT_WEIGHT]
                             : round_f(static_cast<float>(w_ub - sum_w) / static_cast<float>(w_ub - w_lb) *
                                       static_cast<float>(gs[TSF_GS_PROT_WEIGHT]));
        const int32_t ap = gs[TSF_GS_DEFAULT_A_P], aq = gs[TSF_GS_DEFAULT_A_Q];
        const int32_t bp = gs[TSF_GS_DEFAULT_B_P], bq = gs[TSF_GS_DEFAULT_B_Q];
        int32_t dp = bp, dq = bq;
        if (lv > lv_ub) {
            dp = ap;
            dq = aq;
        } else if (lv >= lv_lb) {
            const float t = static_cast<float>(lv - lv_lb) / static_cast<float>(lv_ub - lv_lb);
            dp = round_f(static_cast<float>(ap) * t + static_cast<float>(bp) * (1.0f - t));
            dq = round_f(static_cast<float>(aq) * t + static_cast<float>(bq) * (1.0f - t));
        }
        p = blend_q12(dp, p, a);
        q = blend_q12(dq, q, a);
        protect = 1;
    }
    if (dbg)
        utilLOGD(LSC_LOG_MODULE, kTag, "[HYBRID_PQ][calculate_tsfso_pq][%d] After Protection(%d): P(%d) Q(%d)\n",
                 mode, protect, p, q);

    // Outdoor blending toward the outdoor point with the light level.
    const int64_t out_ub = gs[TSF_GS_OUTDOOR_LV_UB], out_lb = gs[TSF_GS_OUTDOOR_LV_LB];
    if (gs[TSF_GS_OUTDOOR_EN] != 0 && out_ub > out_lb) {
        if (lv > out_lb) {
            const int32_t weight = gs[TSF_GS_OUTDOOR_WEIGHT];
            const int32_t a = lv >= out_ub ? weight
                                           : round_f(static_cast<float>(lv - out_lb) * static_cast<float>(weight) /
                                                     static_cast<float>(out_ub - out_lb));
            p = blend_q12(gs[TSF_GS_OUTDOOR_P], p, a);
            q = blend_q12(gs[TSF_GS_OUTDOOR_Q], q, a);
        }
        if (dbg)
            utilLOGD(LSC_LOG_MODULE, kTag, "[HYBRID_PQ][calculate_tsfso_pq][%d] Outdoor Blending: P(%d) Q(%d)\n",
                     mode, p, q);
    }
    return static_cast<int32_t>((static_cast<uint32_t>(q) << 16) | (static_cast<uint32_t>(p) & 0xFFFFu));
}

int TsfCore::calculate_uv_hrhb(TSF_POLY22_GROUP_T g, TSF_COORDINATE_T uv)
{
    short hr = 0, hb = 0;
    calculate_poly22(g, uv.x, uv.y, &hr, &hb);
    Hr_uv = hr;
    Hb_uv = hb;
    return 1;
}

int TsfCore::calculate_pq_hrhb(TSF_POLY22_GROUP_T g, TSF_COORDINATE_T pq)
{
    const int32_t* gs = EnvInfo_.GlobalStage;
    const int32_t max_hr = gs[TSF_GS_MAX_HR], min_hr = gs[TSF_GS_MIN_HR];
    const int32_t max_hb = gs[TSF_GS_MAX_HB], min_hb = gs[TSF_GS_MIN_HB];
    short hr = 0, hb = 0;
    calculate_poly22(g, pq.x, pq.y, &hr, &hb);
    Hr_pq = clamp_i32(hr, min_hr, max_hr);
    Hb_pq = clamp_i32(hb, min_hb, max_hb);
    if (TSF_CORE_DBG_SWITCH[2] != 0) {
        const int mode = ProcInfo_.curMode;
        utilLOGD(LSC_LOG_MODULE, kTag,
                 "[HYBRID_PQ][%d] HRHB Constraint Boundary Max_Hr: %d, Min_Hr: %d, Max_Hb: %d, Min_Hb: %d\n", mode,
                 max_hr, min_hr, max_hb, min_hb);
        utilLOGD(LSC_LOG_MODULE, kTag, "[HYBRID_PQ][%d] HRHB Before Constraint %d, %d\n", mode, hr, hb);
        utilLOGD(LSC_LOG_MODULE, kTag, "[HYBRID_PQ][%d] HRHB After Constraint %d, %d\n", mode, Hr_pq, Hb_pq);
    }
    return 1;
}

int TsfCore::calculate_hrhb()
{
    const bool dbg = TSF_CORE_DBG_SWITCH[2] != 0;
    const int mode = ProcInfo_.curMode;
    const bool preview = mode == 0;
    const int32_t* gs = EnvInfo_.GlobalStage;
    const int32_t global_mode = gs[TSF_GS_GLOBAL_MODE];
    const int32_t f = gs[TSF_GS_IIR_FACTOR];

    if (global_mode == 0) {
        Hr_cur = Hr_uv;
        Hb_cur = Hb_uv;
        if (dbg)
            utilLOGD(LSC_LOG_MODULE, kTag,
                     "[HYBRID_HR_HB][%d] Mode(%d) Hr_uv(%d) Hb_uv(%d) HrHb pre: %d %d | HrHb cur: %d %d\n", mode,
                     global_mode, Hr_uv, Hb_uv, Hr_prev, Hb_prev, Hr_cur, Hb_cur);
    } else if (global_mode == 1) {
        // The colour sensor's light value; a factor below 256 divides by 0
        // and saturates it.
        const float lux = ProcInfo_.CSENSOR_Value[0];
        const int32_t factor = gs[TSF_GS_LUX_LV_FACTOR] >> 8;
        const int32_t cs_lv =
            lux == 0.0f ? -40 : round_f(10.0f * std::log2(lux / static_cast<float>(factor)));
        const int64_t diff = static_cast<int64_t>(ProcInfo_.LV) - cs_lv;
        const bool valid = lux > static_cast<float>(gs[TSF_GS_CS_MIN_LUX]) && diff < gs[TSF_GS_CS_CAM_DIFF_THRES];
        if (dbg)
            utilLOGD(LSC_LOG_MODULE, kTag,
                     "[LV_LUX][%d] Valid(%d) Diff(%d) AE_LV(%d) CS_LV(%d) CS_LUX(%d) cs_cam_diff_thres(%d) "
                     "cs_min_lux(%d) lux_lv_factor(%.2f)\n",
                     mode, valid ? 1 : 0, log_i32(diff), ProcInfo_.LV, cs_lv, lsc_sat_cast<int32_t>(lux),
                     gs[TSF_GS_CS_CAM_DIFF_THRES], gs[TSF_GS_CS_MIN_LUX], gs[TSF_GS_LUX_LV_FACTOR] / 256.0);
        if (valid) {
            Hr_cur = Hr_uv;
            Hb_cur = Hb_uv;
        } else {
            Hr_cur = Hr_pq;
            Hb_cur = Hb_pq;
            if (preview) {
                if (Hr_prev == 0 && Hb_prev == 0) {
                    Hr_prev = Hr_pq;
                    Hb_prev = Hb_pq;
                }
                Hr_cur = blend_q12(Hr_prev, Hr_pq, f);
                Hb_cur = blend_q12(Hb_prev, Hb_pq, f);
                if (dbg) utilLOGD(LSC_LOG_MODULE, kTag, "[HYBRID_PQ][%d] iir_factor(%d)\n", mode, f);
            }
        }
        if (dbg) {
            utilLOGD(LSC_LOG_MODULE, kTag, "[HYBRID_PQ][%d] color_sensor_valid(%d)\n", mode, valid ? 1 : 0);
            utilLOGD(LSC_LOG_MODULE, kTag,
                     "[HYBRID_HR_HB][%d] Mode(%d) color_sensor_valid(%d) Hr_uv(%d) Hb_uv(%d) Hr_pq(%d) Hb_pq(%d) "
                     "HrHb pre: %d %d | HrHb cur: %d %d\n",
                     mode, global_mode, valid ? 1 : 0, Hr_uv, Hb_uv, Hr_pq, Hb_pq, Hr_prev, Hb_prev, Hr_cur,
                     Hb_cur);
        }
    } else {
        const int32_t max_hr = gs[TSF_GS_MAX_HR], min_hr = gs[TSF_GS_MIN_HR];
        const int32_t max_hb = gs[TSF_GS_MAX_HB], min_hb = gs[TSF_GS_MIN_HB];
        Hr_cur = Hr_pq;
        Hb_cur = Hb_pq;
        if (preview) {
            // A previous pair outside the bounds restarts the filter.
            if (Hr_prev < min_hr || Hr_prev > max_hr || Hb_prev < min_hb || Hb_prev > max_hb) {
                Hr_prev = Hr_cur;
                Hb_prev = Hb_cur;
            }
            Hr_cur = blend_q12(Hr_prev, Hr_pq, f);
            Hb_cur = blend_q12(Hb_prev, Hb_pq, f);
        }
        if (dbg) {
            utilLOGD(LSC_LOG_MODULE, kTag,
                     "[HYBRID_HR_HB][%d] HRHB Constraint Boundary Max_Hr: %d, Min_Hr: %d, Max_Hb: %d, Min_Hb: %d\n",
                     mode, max_hr, min_hr, max_hb, min_hb);
            utilLOGD(LSC_LOG_MODULE, kTag,
                     "[HYBRID_HR_HB][%d] Mode(%d) Hr_pq(%d) Hb_pq(%d) HrHb pre: %d %d | HrHb cur: %d %d\n", mode,
                     global_mode, Hr_pq, Hb_pq, Hr_prev, Hb_prev, Hr_cur, Hb_cur);
            if (preview) utilLOGD(LSC_LOG_MODULE, kTag, "[HYBRID_PQ][%d] iir_factor(%d)\n", mode, f);
        }
    }

    if (dbg) {
        utilLOGD(LSC_LOG_MODULE, kTag, "[HYBRID_PQ][%d] Mode(%d) Hr_uv(%d) Hb_uv(%d) Hr_pq(%d) Hb_pq(%d)\n", mode,
                 global_mode, Hr_uv, Hb_uv, Hr_pq, Hb_pq);
        utilLOGD(LSC_LOG_MODULE, kTag, "[HYBRID_PQ][%d] HrHb pre: %d %d | HrHb cur: %d %d\n", mode, Hr_prev, Hb_prev,
                 Hr_cur, Hb_cur);
    }
    Hr_prev = Hr_cur;
    Hb_prev = Hb_cur;
    return 1;
}
