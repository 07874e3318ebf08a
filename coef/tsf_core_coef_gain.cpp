// Coefficients to shading gain: the logarithm step over the basis maps,
// the 33-point exponential lookup (scalar and four-lane) and the ratio and
// corner attenuations of a Q10 chroma gain plane.
//
// Formats: basis maps and coefficients in the fit's scale; the logarithm
// plane is a Q14 natural log (16384 = 1.0) limited to +-0.5; gains are Q10
// (1024 = 1.0). The logarithm sum and the lookup products are 32-bit and
// wrap; attenuations are single precision, truncated toward zero.
#include <algorithm>
#include <cstdint>
#include <initializer_list>

#include "engine/TsfCore.h"
#include "lsc_coef_gen.h"
#include "lsc_common.h"
#include "platform/util_log.h"
#include "coef/mul_lanes.h"
#include "table/lanes4.h"

// knot[i] = -8192 + 512 * i (Q14 log).
const int32_t shading_log_knot[SHADING_LUT_SIZE] = {
    -8192, -7680, -7168, -6656, -6144, -5632, -5120, -4608, -4096, -3584, -3072,
    -2560, -2048, -1536, -1024, -512,  0,     512,   1024,  1536,  2048,  2560,
    3072,  3584,  4096,  4608,  5120,  5632,  6144,  6656,  7168,  7680,  8192,
};

// lut[i] = round(1024 * e^(knot[i] / 16384)) (Q10 gain).
const int32_t shading_gain_lut[SHADING_LUT_SIZE] = {
    621,  641,  661,  682,  704,  726,  749,  773,  797,  823,  849,  876,  904,  932,  962,  992,  1024,
    1057, 1090, 1125, 1160, 1197, 1235, 1274, 1315, 1357, 1400, 1444, 1490, 1537, 1586, 1636, 1688,
};

namespace {

using lsc::add32;
using lsc::mul32;
using lsc::sub32;

constexpr const char* kTag = "tsf_core_tbl";

constexpr int32_t kLogLimit = 8192;  // +-0.5 in Q14
constexpr int32_t kUnitGain = 1024;
constexpr int kBasisMaps = 8;

// OR_DS entries of the attenuations.
constexpr int kDsRatio1 = 30;   // thr, a, s of colour 1 (tenths); colour 2 at 33
constexpr int kDsRatio2 = 33;
constexpr int kDsCorner1 = 36;  // corner percentage of colour 1; colour 2 at 37
constexpr int kDsCorner2 = 37;
constexpr int kDsCornerRows = 38;
constexpr int kDsCornerCols = 39;
constexpr int kDsFadeLo = 40;   // percent; 0 stands for 100
constexpr int kDsFadeHi = 41;

// Segment of x: the largest i in 1..n-2 with x > knot[i], else 0
// (ascending knots, n >= 2).
inline int gain_segment(int32_t x, const int* knot, int n)
{
    int i = 0;
    int lo = 1;
    int hi = n - 2;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        if (x > knot[mid]) {
            i = mid;
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    return i;
}

// v = lut[i+1] * (x - knot[i]) + lut[i] * (knot[i+1] - x): the gain times
// 512 for knots 512 apart.
inline int32_t gain_times_512(int32_t x, int i, const int* knot, const int* lut)
{
    return add32(mul32(lut[i + 1], sub32(x, knot[i])), mul32(lut[i], sub32(knot[i + 1], x)));
}

// Rounded gain of v, or the last table gain for a negative v.
inline int32_t gain_of(int32_t v, const int* lut, int n) { return v < 0 ? lut[n - 1] : add32(v, 256) >> 9; }

inline int32_t table_gain(int32_t x, const int* knot, const int* lut, int n)
{
    return gain_of(gain_times_512(x, gain_segment(x, knot, n), knot, lut), lut, n);
}

inline int32_t clamp_log(int32_t v) { return std::clamp(v, -kLogLimit, kLogLimit); }

// The lookup in the engine's table of a log within +-8192: its knots are
// 512 apart from -8192, so the segment rule reduces to (x + 8191) >> 9
// limited to 0..31.
constexpr unsigned kKnotShift = 9;
static_assert(SHADING_LUT_SIZE == 33 && 2 * kLogLimit == (SHADING_LUT_SIZE - 1) << kKnotShift);
inline int32_t engine_gain(int32_t x)
{
    const int i = std::clamp((x + kLogLimit - 1) >> kKnotShift, 0, SHADING_LUT_SIZE - 2);
    return gain_of(gain_times_512(x, i, shading_log_knot, shading_gain_lut), shading_gain_lut, SHADING_LUT_SIZE);
}

// Per segment i, the pair {lut[i] << 9, lut[i + 1] - lut[i]} (wrapping
// uint32): lut[i] * 512 + (lut[i + 1] - lut[i]) * (x - knot[i]) is
// gain_times_512 modulo 2^32, with one product.
struct KnotPairs {
    uint32_t v[2 * (SHADING_LUT_SIZE - 1)];
};
const KnotPairs kKnotPairs = [] {
    KnotPairs t{};
    for (int i = 0; i + 1 < SHADING_LUT_SIZE; ++i) {
        const uint32_t g0 = static_cast<uint32_t>(shading_gain_lut[i]), g1 = static_cast<uint32_t>(shading_gain_lut[i + 1]);
        t.v[2 * i] = g0 << kKnotShift;
        t.v[2 * i + 1] = g1 - g0;
    }
    return t;
}();

// engine_gain of the limited logs of n cells, four at a time in lanes, each
// lane doing its cell's scalar steps: the segment from the shift, the
// segment's pair gathered in one 64-bit load, x - knot[i] from the knots'
// spacing, the product wrapping in uint32.
void engine_gains(const int* log_in, int* gain_out, int n)
{
    using lsc_lanes::S4;
    using lsc_lanes::U4;
    typedef uint64_t U2 __attribute__((vector_size(16)));
    const S4 lim = S4{} + kLogLimit;
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        S4 x = lsc_lanes::load<S4>(log_in + i);
        const S4 hi = x > lim, lo = x < -lim;
        x = (x & ~(hi | lo)) | (lim & hi) | (-lim & lo);
        S4 seg = (x + (kLogLimit - 1)) >> kKnotShift;
        seg &= ~(seg >> 31);  // at most 31 for x <= 8192
        int32_t k[4];
        lsc_lanes::store(k, seg);
        uint64_t w[4];
#pragma GCC unroll 4
        for (int l = 0; l < 4; ++l) std::memcpy(&w[l], kKnotPairs.v + 2 * k[l], sizeof w[l]);
        const U4 a = reinterpret_cast<U4>(U2{w[0], w[1]}), b = reinterpret_cast<U4>(U2{w[2], w[3]});
        // knot[i] = -8192 + 512 i: x - knot[i].
        const U4 below = reinterpret_cast<U4>(x + kLogLimit - (seg << kKnotShift));
        const S4 v = reinterpret_cast<S4>(lsc_lanes::pair_mul_add(a, b, below));
        // The gains lie in 621 .. 1688, so v = lut[i] (512 - d) + lut[i + 1] d
        // is in 0 .. 2^20 for d in 0 .. 512: never gain_of's negative case.
        const S4 g = reinterpret_cast<S4>(reinterpret_cast<U4>(v) + 256u) >> 9;
        lsc_lanes::store(gain_out + i, g);
    }
    for (; i < n; ++i) gain_out[i] = engine_gain(clamp_log(log_in[i]));
}

// The attenuation settings of one shading_gain call.
struct Atten {
    int colour = 0;  // 1 CR, 2 CB, 0 none
    float thr = 2.0f;
    float a = 1.0f;
    float A = 1.0f;
    float B = 0.0f;
};

// True when the cell's gain is on the attenuated side and its G/B ratio
// lies below thr (a zero B has no finite ratio).
inline bool attenuates(const Atten& t, int32_t gain, uint32_t g, uint32_t b, float* ratio)
{
    if (t.colour == 1 ? gain <= kUnitGain : gain >= kUnitGain) return false;
    if (b == 0) return false;
    const float r = static_cast<float>(g) / static_cast<float>(b);
    if (!(r < t.thr)) return false;
    *ratio = r;
    return true;
}

inline int32_t ratio_attenuated(const Atten& t, int32_t gain, float ratio)
{
    const float r = std::max(ratio, t.a);
    const float f = t.A + t.B * (r - t.a);
    return lsc_sat_cast<int32_t>(f * static_cast<float>(gain - kUnitGain) + static_cast<float>(kUnitGain));
}

inline int32_t corner_attenuated(float cf, int32_t gain)
{
    return lsc_sat_cast<int32_t>(cf * static_cast<float>(gain - kUnitGain) + static_cast<float>(kUnitGain));
}

// lsc_round_shift of the 32-bit value v for a shift of 1..31, in 32 bits:
// |v| <= 2^31 leaves room for the half.
inline int32_t log_round(uint32_t v, unsigned shift)
{
    if (shift == 0) return lsc::wrap32(v);
    const bool neg = lsc::wrap32(v) < 0;
    const uint32_t m = ((neg ? 0u - v : v) + (1u << (shift - 1))) >> shift;
    return lsc::wrap32(neg ? 0u - m : m);
}

// R_shift(-sum_k c[k] * basis_k[i]): the Q14 log of cell i before the
// limit, the sum wrapping in 32 bits. K > 0 fixes the map count.
template <int K = 0>
inline int32_t log_value(const int* basis, const int* c, int nbasis, int n, int i, unsigned shift)
{
    const int maps = K > 0 ? K : nbasis;
    uint32_t s = 0;
    for (int k = 0; k < maps; ++k) s += static_cast<uint32_t>(c[k]) * static_cast<uint32_t>(basis[k * n + i]);
    return log_round(0u - s, shift);
}

// The limited log plane; true when some cell was limited. With K maps
// fixed, the coefficients stay in registers and four cells at a time run
// in uint32 lanes, each lane doing its cell's wrapping sum, rounding and
// limit.
template <int K>
bool log_plane(const int* basis, const int* c, int nbasis, int n, unsigned shift, int* log_out)
{
    bool over = false;
    int i = 0;
    if constexpr (K > 0) {
        using lsc_lanes::S4;
        using lsc_lanes::U4;
        U4 ck[K];
        for (int k = 0; k < K; ++k) ck[k] = U4{} - static_cast<uint32_t>(c[k]);
        const uint32_t half = shift == 0 ? 0u : 1u << (shift - 1);
        const S4 lim = S4{} + kLogLimit;
        S4 outside = {};
        for (; i + 4 <= n; i += 4) {
            lsc_lanes::MulSum4 acc;
#pragma GCC unroll 8
            for (int k = 0; k < K; ++k) acc.add(lsc_lanes::load(basis + k * n + i), ck[k]);
            // log_round of the negated sum: sign, rounded magnitude, sign
            // restored. The magnitude is at most 2^31, so it is limited
            // before the sign comes back, m > lim being m - 1 > lim - 1 in
            // signed lanes.
            const U4 v = acc.sum();
            const U4 sg = reinterpret_cast<U4>(reinterpret_cast<S4>(v) >> 31);
            const U4 m = (((v ^ sg) - sg) + half) >> shift;
            const S4 over = reinterpret_cast<S4>(m - 1u) > lim - 1;
            outside |= over;
            const U4 ml = (m & ~reinterpret_cast<U4>(over)) | reinterpret_cast<U4>(lim & over);
            lsc_lanes::store(log_out + i, (ml ^ sg) - sg);
        }
        over = (outside[0] | outside[1] | outside[2] | outside[3]) != 0;
    }
    for (; i < n; ++i) {
        const int32_t v = log_value<K>(basis, c, nbasis, n, i, shift);
        over |= v > kLogLimit || v < -kLogLimit;
        log_out[i] = clamp_log(v);
    }
    return over;
}

// The planes of the core hold one statistics grid.
bool gain_plane_fits(const char* fn, int w, int h)
{
    if (w >= 1 && h >= 1 && w <= TSF_TSFSO_N / h) return true;
    utilLOGE(LSC_LOG_MODULE, kTag, "[%s][Error] plane %d x %d, expected at most %d cells\n", fn, w, h, TSF_TSFSO_N);
    return false;
}

}  // namespace

void find_gain_neon(int32x4& x, int32x4& out, const int* knot, const int* lut, int n)
{
    if (n < 2) return;
    int32_t in[4];
    int32_t g[4];
    lsc_store(in, x);
    for (int l = 0; l < 4; ++l) g[l] = table_gain(in[l], knot, lut, n);
    out = lsc_make_i32x4(g);
}

void TsfCore::find_gain(int x, int& out, const int* knot, const int* lut, int n)
{
    if (n < 2) return;
    const int i = gain_segment(x, knot, n);
    const int32_t v = gain_times_512(x, i, knot, lut);
    if (v < 0 && TSF_CORE_DBG_SWITCH[2] != 0)
        utilLOGD(LSC_LOG_MODULE, kTag, "[Debug] out_gain < 0. (out_gain,in_log,in_rem,i) = (%d,%d,%d,%d)\n",
                 add32(v, 256) >> 9, x, sub32(x, knot[i]), i);
    out = gain_of(v, lut, n);
}

int TsfCore::comp_shading_sw(int* basis, int w, int h, int nbasis, int* c, int* log_out)
{
    const int shift = shading_config.cfg[2] - shading_config.cfg[1] + 10;
    if (!gain_plane_fits("comp_shading_sw", w, h)) return 1;
    if (basis == nullptr || c == nullptr || log_out == nullptr || shift < 0 || shift > 31) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[comp_shading_sw][Error] no planes, or log shift %d outside 0..31\n", shift);
        return 1;
    }
    const bool dbg = TSF_CORE_DBG_SWITCH[2] != 0;
    const int n = w * h;
    const unsigned sh = static_cast<unsigned>(shift);
    bool over = false;
    if (nbasis == kBasisMaps)
        over = log_plane<kBasisMaps>(basis, c, kBasisMaps, n, sh, log_out);
    else
        over = log_plane<0>(basis, c, nbasis, n, sh, log_out);
    if (dbg && over) {
        // Recomputed only for the debug lines: the values before the limit.
        for (int i = 0; i < n; ++i) {
            const int32_t v = log_value(basis, c, nbasis, n, i, sh);
            if (v <= kLogLimit && v >= -kLogLimit) continue;
            utilLOGD(LSC_LOG_MODULE, kTag, "[Debug] p_shading_log overflow %d\n", v);
            utilLOGD(LSC_LOG_MODULE, kTag, "[Debug] coef = [%d, %d, %d, %d, %d, %d, %d, %d]\n", c[0], c[1], c[2],
                     c[3], c[4], c[5], c[6], c[7]);
        }
    }
    return 0;
}

int TsfCore::comp_shading(int* basis, int w, int h, int nbasis, int* c, int* log_out)
{
    if (TSF_CORE_DBG_SWITCH[2] != 0) utilLOGD(LSC_LOG_MODULE, kTag, "comp_shading_mode1\n");
    return comp_shading_sw(basis, w, h, nbasis, c, log_out);
}

void TsfCore::shading_gain(int* log_in, int* gain_out, int w, int h, int color, int)
{
    if (!gain_plane_fits("shading_gain", w, h)) return;
    const int32_t* ds = TuningPara_.OR_DS;
    const uint32_t* G = blk_sampled_.G;
    const uint32_t* Bs = blk_sampled_.B;
    if (log_in == nullptr || gain_out == nullptr || ds == nullptr || G == nullptr || Bs == nullptr) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[shading_gain][Error] no planes or tuning\n");
        return;
    }
    const bool dbg = TSF_CORE_DBG_SWITCH[2] != 0;
    const int N = w * h;

    Atten t;
    t.colour = TuningPara_.OR_LV2 != 0 ? 0 : color;
    float s = 0.0f;
    float cf = 1.0f;
    bool corner = false;
    if (t.colour == 1 || t.colour == 2) {
        const int r0 = t.colour == 1 ? kDsRatio1 : kDsRatio2;
        t.thr = static_cast<float>(ds[r0]) / 10.0f;
        t.a = static_cast<float>(ds[r0 + 1]) / 10.0f;
        s = static_cast<float>(ds[r0 + 2]) / 10.0f;
        const int32_t q = ds[t.colour == 1 ? kDsCorner1 : kDsCorner2];
        corner = q != 0;
        if (corner) cf = (100.0f - static_cast<float>(q)) / 100.0f;
    } else {
        t.colour = 0;
    }

    // Table gains of the limited logs.
    engine_gains(log_in, gain_out, N);

    // Fade by the share of cells that the ratio attenuation would touch.
    float k = 1.0f;
    if (ds[kDsFadeLo] != 0 || ds[kDsFadeHi] != 0) {
        const float p_lo = ds[kDsFadeLo] != 0 ? static_cast<float>(ds[kDsFadeLo]) / 100.0f : 1.0f;
        const float p_hi = ds[kDsFadeHi] != 0 ? static_cast<float>(ds[kDsFadeHi]) / 100.0f : 1.0f;
        float f = 0.0f;
        if (t.colour != 0) {
            int count = 0;
            float ratio = 0.0f;
            for (int i = 0; i < N; ++i)
                if (attenuates(t, gain_out[i], G[i], Bs[i], &ratio)) ++count;
            f = static_cast<float>(count) / static_cast<float>(N);
        }
        k = (f >= p_hi || p_hi - p_lo < 0.01f) ? 0.0f : 1.0f - (std::max(f, p_lo) - p_lo) / (p_hi - p_lo);
    }

    if (t.thr < 1.0f || t.thr > 2.0f || t.a < 1.0f || t.a > 2.0f || s < 0.0f || s > 1.0f) {
        t.colour = 0;
        if (dbg) utilLOGD(LSC_LOG_MODULE, kTag, "Gain Off\n");
    } else {
        t.A = 1.0f - s * k;
        // thr = a leaves no ramp: every attenuated cell has r = a.
        t.B = t.thr != t.a ? s * k / (t.thr - t.a) : 0.0f;
    }
    if (cf < 0.0f || cf > 2.0f) {
        cf = 1.0f;
        corner = false;
        if (dbg) utilLOGD(LSC_LOG_MODULE, kTag, "Corner params are incorrect\n");
    }

    if (t.colour != 0) {
        float ratio = 0.0f;
        for (int j = 0; j < N; ++j)
            if (attenuates(t, gain_out[j], G[j], Bs[j], &ratio)) gain_out[j] = ratio_attenuated(t, gain_out[j], ratio);
    }

    // Corner rectangles: the top rows, then the bottom rows, each with the
    // left and the right columns. Rectangles beyond the grid stop at it.
    const int R = std::min(ds[kDsCornerRows], h);
    const int C = std::clamp(ds[kDsCornerCols], 0, w);
    if (corner && R >= 1) {
        for (const int y0 : {0, h - R})
            for (int y = y0; y < y0 + R; ++y)
                for (const int x0 : {0, w - C})
                    for (int x = x0; x < x0 + C; ++x) gain_out[y * w + x] = corner_attenuated(cf, gain_out[y * w + x]);
    }
}

void TsfCore::shading_coef_to_shading_gain(int* gain_out, int w, int h, int* c, int color)
{
    if (comp_shading(p_tsf_basis_a_, w, h, kBasisMaps, c, p_log_plane_) != 0) return;
    if (color != 1 && color != 2) utilLOGE(LSC_LOG_MODULE, kTag, "[Error] color(%d) is out of range!\n", color);
    shading_gain(p_log_plane_, gain_out, w, h, color, 0);
}
