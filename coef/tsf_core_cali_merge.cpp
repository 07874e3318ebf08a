// Calibration merge into the output gains: the copies that bring a
// calibration table into the working buffer, the merge of the engine's CR
// and CB ratios into it (packed and planar forms), the preference-gain
// surface and the radial attenuation that keeps merged gains in range.
//
// Formats: calibration grids Q15 (interleaved, four per point), gain tables
// Q13 (8192 = 1.0; channel order B, Gb, Gr, R), ratios Q10 (1024 = 1.0),
// attenuation factors Q10. Gain arithmetic is unsigned 32-bit, as the
// tables' words are; the attenuation product is a signed 32-bit value.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "TSF_utility.h"
#include "engine/TsfCore.h"
#include "lsc_coef_gen.h"
#include "lsc_common.h"
#include "lsc_table.h"
#include "lsc_table_eval.h"
#include "platform/util_log.h"
#include "table/lanes4.h"

namespace {

constexpr const char* kTag = "tsf_core_tbl";

constexpr uint32_t kGainOverflow = 261734;  // 0x3FE66, about 31.95 in Q13
constexpr uint32_t kGainCap = 0x3ffff;      // cap of the rebuilt R and B
constexpr int32_t kClipLow = 8160;
constexpr uint32_t kPackedCap = 65535;
constexpr int kAttenRounds = 10;

// Limits of the planar merge's local storage: squared-distance tables of
// 128 entries per axis, a preference table of 4096 values.
constexpr int kMaxAxis = 128;
constexpr int kMaxPoints = 4096;
constexpr int kMaxQuadrant = (kMaxAxis / 2) * (kMaxAxis / 2);

// Extended tuning block words of the preference gains.
constexpr int kExtPrefEnable = 208;  // bit 0
constexpr int kExtPrefBits = 209;
constexpr int kExtPrefTable = 210;   // 41 words, 81 packed 16-bit values
constexpr int kPrefQuad = 9;
constexpr int kPrefSide = 17;

constexpr int32_t kModeCapture = 1;

// Points of the table grid of a geometry (lsc_dense_grid).
void table_grid(const LSC_PARAM_T& p, int& gx, int& gy)
{
    const bool dense = lsc_dense_grid(p);
    gx = dense ? p.grid_num_max_x : p.grid_x;
    gy = dense ? p.grid_num_max_y : p.grid_y;
}

// Number of points, 0 for a grid without points.
int point_count(int gx, int gy)
{
    return gx > 0 && gy > 0 ? gx * gy : 0;
}

// Rebuilt channel: (1024 + greens * ratio) >> 11, unsigned 32-bit.
uint32_t rebuild(uint32_t greens, int ratio)
{
    return (1024u + greens * static_cast<uint32_t>(ratio)) >> 11;
}

// Smallest rebuilt gain of a merge with its point's inputs, for the debug
// line; 65535 and zeros when no point is smaller.
struct MinGain {
    uint32_t gain = kPackedCap;
    int cr = 0, cb = 0;
    uint32_t gr = 0, gb = 0;
    void take(uint32_t v, int r, int b, uint32_t g2, uint32_t g1)
    {
        if (v < gain) {
            gain = v;
            cr = r;
            cb = b;
            gr = g2;
            gb = g1;
        }
    }
    void log() const
    {
        utilLOGD(LSC_LOG_MODULE, kTag, "[Debug] min {gain,cr,cb,gr,gb} = {%d,%d,%d,%d,%d}\n", static_cast<int>(gain),
                 cr, cb, static_cast<int>(gr), static_cast<int>(gb));
    }
};

// Quadrant of the radial factor map (Q10): qx = (gx + 1) >> 1 columns by
// qy = (gy + 1) >> 1 rows; r runs from the image centre (0) to the corner
// (1) in steps of 1/1024. gx and gy lie in 1..128.
void radial_factors(int gx, int gy, int img_w, int img_h, const int* poly, int32_t* f)
{
    float xx[kMaxAxis];
    float yy[kMaxAxis];
    for (int i = 0; i < gx; ++i) {
        const float d = (static_cast<float>(i) / static_cast<float>(gx - 1) - 0.5f) * static_cast<float>(img_w);
        xx[i] = d * d;
    }
    for (int j = 0; j < gy; ++j) {
        const float d = (static_cast<float>(j) / static_cast<float>(gy - 1) - 0.5f) * static_cast<float>(img_h);
        yy[j] = d * d;
    }
    // Squared half-diagonal, unsigned 32-bit, then float.
    const uint32_t w = static_cast<uint32_t>(img_w);
    const uint32_t h = static_cast<uint32_t>(img_h);
    const float diag = static_cast<float>((w * w + h * h) >> 2);

    const float a5 = static_cast<float>(poly[0]), a4 = static_cast<float>(poly[1]);
    const float a3 = static_cast<float>(poly[2]), a2 = static_cast<float>(poly[3]);
    const float a1 = static_cast<float>(poly[4]), a0 = static_cast<float>(poly[5]);
    const int qx = (gx + 1) >> 1;
    const int qy = (gy + 1) >> 1;
    for (int j = 0; j < qy; ++j) {
        for (int i = 0; i < qx; ++i) {
            // Q10 ratio of the squared distances, its Q10 root.
            const unsigned int ratio = lsc_sat_cast<unsigned int>((xx[i] + yy[j]) * 1024.0f / diag);
            const float r = static_cast<float>(TSF_utility::utilSqrt(ratio, 10)) / 1024.0f;
            const float r2 = r * r, r3 = r2 * r, r4 = r3 * r, r5 = r4 * r;
            const float p = a0 + a1 * r + a2 * r2 + a3 * r3 + a4 * r4 + a5 * r5;
            f[j * qx + i] = lsc_sat_i32(static_cast<double>(p) * 1e-6 * 1024.0);
        }
    }
}

// Factor of grid point (i, j): the quadrant mirrored about both centre lines.
int32_t factor_at(const int32_t* f, int gx, int gy, int i, int j)
{
    const int qx = (gx + 1) >> 1;
    const int qy = (gy + 1) >> 1;
    const int fi = i < qx ? i : gx - 1 - i;
    const int fj = j < qy ? j : gy - 1 - j;
    return f[fj * qx + fi];
}

// (v * F + 512) >> 10 with the product as a signed 32-bit value (wrapping).
int32_t attenuate(uint32_t v, int32_t factor)
{
    return static_cast<int32_t>(v * static_cast<uint32_t>(factor) + 512u) >> 10;
}

bool atten_grid_ok(int gx, int gy, const char* fn)
{
    if (gx >= 1 && gy >= 1 && gx <= kMaxAxis && gy <= kMaxAxis) return true;
    utilLOGE(LSC_LOG_MODULE, kTag, "[%s][Error] grid %dx%d outside 1..%d per axis\n", fn, gx, gy, kMaxAxis);
    return false;
}

// 17 x 17 preference table from the extended block's 9 x 9 quadrant: value
// k = 9r + c in word 210 + k/2, low half unsigned for even k, high half
// signed for odd k; row and column 8 are the axes of symmetry.
void build_pref_table(const int32_t* ext, int32_t* t)
{
    int32_t q[kPrefQuad * kPrefQuad];
    for (int k = 0; k < kPrefQuad * kPrefQuad; ++k) {
        const uint32_t word = static_cast<uint32_t>(ext[kExtPrefTable + k / 2]);
        q[k] = (k & 1) == 0 ? static_cast<int32_t>(word & 0xffffu) : static_cast<int32_t>(static_cast<int16_t>(word >> 16));
    }
    auto m = [](int v) { return v <= 8 ? v : 16 - v; };
    for (int y = 0; y < kPrefSide; ++y)
        for (int x = 0; x < kPrefSide; ++x) t[y * kPrefSide + x] = q[m(y) * kPrefQuad + m(x)];
}

}  // namespace

int TSF_right_shift(int v, unsigned int n)
{
    return lsc_round_shift(v, n);
}

void TsfCore::copy_cali_src_unpack(uint32_t* planes, int* grid, LSC_PARAM_T*, int n)
{
    using lsc_lanes::S4;
    int i = 0;
    // Four points at a time: their sixteen shifted values transposed into
    // the four planes.
    for (; i + 4 <= n; i += 4) {
        const int* g = grid + 4 * i;
        S4 r[4];
        lsc_lanes::transpose(lsc_lanes::load<S4>(g) >> 2, lsc_lanes::load<S4>(g + 4) >> 2,
                             lsc_lanes::load<S4>(g + 8) >> 2, lsc_lanes::load<S4>(g + 12) >> 2, r);
#pragma GCC unroll 4
        for (int c = 0; c < 4; ++c) lsc_lanes::store(planes + c * n + i, r[c]);
    }
    for (; i < n; ++i)
        for (int c = 0; c < 4; ++c) planes[c * n + i] = static_cast<uint32_t>(grid[4 * i + c] >> 2);
}

void TsfCore::copy_cali_src(uint32_t* packed, int* cali, LSC_PARAM_T*, int count)
{
    for (int i = 0; i < count; ++i) {
        const int* v = cali + 4 * i;
        packed[2 * i] = (static_cast<uint32_t>(v[0] >> 2) & 0xffffu) | (static_cast<uint32_t>(v[1] >> 2) << 16);
        packed[2 * i + 1] = (static_cast<uint32_t>(v[2] >> 2) & 0xffffu) | (static_cast<uint32_t>(v[3] >> 2) << 16);
    }
}

void TsfCore::copy_cali_packed_src(uint32_t* dst, int* src, LSC_PARAM_T* p)
{
    const int n = point_count(p->grid_x, p->grid_y);
    if (n > 0) std::memcpy(dst, src, sizeof(uint32_t) * 2 * static_cast<size_t>(n));
}

bool TsfCore::merge_gain_cali_src(int* cr, int* cb, uint32_t* packed, LSC_PARAM_T* p)
{
    int gx, gy;
    table_grid(*p, gx, gy);
    const int n = point_count(gx, gy);
    MinGain low;
    for (int i = 0; i < n; ++i) {
        uint32_t* w = packed + 2 * i;
        const uint32_t c1 = lsc_packed_gain(w, 1);
        const uint32_t c2 = lsc_packed_gain(w, 2);
        const uint32_t g = c1 + c2;
        const uint32_t c3 = std::min(rebuild(g, cr[i]), kPackedCap);
        const uint32_t c0 = std::min(rebuild(g, cb[i]), kPackedCap);
        w[0] = c0 | (c1 << 16);
        w[1] = c2 | (c3 << 16);
        low.take(c3, cr[i], cb[i], c2, c1);
        low.take(c0, cr[i], cb[i], c2, c1);
    }
    if (TSF_CORE_DBG_SWITCH[2]) low.log();
    return true;
}

bool TsfCore::merge_gain_cali_src_unpack(int* cr, int* cb, uint32_t* planes, LSC_PARAM_T* p)
{
    static constexpr const char* fn = "merge_gain_cali_src_unpack";
    int gx, gy;
    table_grid(*p, gx, gy);
    // The attenuated copy lives in the core's merge area (four planes of
    // blk_sq_ values).
    const int room = std::min(kMaxPoints, blk_sq_);
    if (!atten_grid_ok(gx, gy, fn)) return false;
    if (gx * gy > room || p_cali_merge_area_ == nullptr) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[%s][Error] grid %dx%d needs %d points, room for %d\n", fn, gx, gy, gx * gy,
                 p_cali_merge_area_ == nullptr ? 0 : room);
        return false;
    }
    const int n = gx * gy;
    const bool dbg = TSF_CORE_DBG_SWITCH[2] != 0;

    // 1. Preference gains: outside capture, when bit 0 of word 208 is set.
    const int32_t* ext = EnvInfo_.ParaExtend;
    const bool preview = ProcInfo_.curMode != kModeCapture;
    const bool pref_on = (ext[kExtPrefEnable] & 1) != 0 && preview;
    const int bits = pref_on ? ext[kExtPrefBits] : 0;
    // Shift counts outside 0..63 are undefined for the 64-bit product; a
    // zero count has no rounding constant.
    const unsigned int shift = static_cast<unsigned int>(std::clamp(bits, 0, 63));
    const int64_t half = shift == 0 ? 0 : int64_t{1} << (shift - 1);
    // Only the first n values are read, and those only with the preference
    // on; the debug line shows the first five, zero when off.
    int32_t pref[kMaxPoints];
    std::fill_n(pref, 5, 0);
    if (pref_on) {
        int32_t t17[kPrefSide * kPrefSide];
        build_pref_table(ext, t17);
        if (gx == kPrefSide && gy == kPrefSide)
            std::memcpy(pref, t17, sizeof(t17));
        else
            BilinearScalingFloat(pref, t17, kPrefSide, kPrefSide, gx, gy);
    }
    if (dbg) {
        utilLOGD(LSC_LOG_MODULE, kTag, "[merge_gain] Is preview       = %d\n", preview ? 1 : 0);
        utilLOGD(LSC_LOG_MODULE, kTag, "[merge_gain] Param enable     = %d\n", ext[kExtPrefEnable]);
        utilLOGD(LSC_LOG_MODULE, kTag, "[merge_gain] pref_gain_enable = %d\n", pref_on ? 1 : 0);
        utilLOGD(LSC_LOG_MODULE, kTag, "[merge_gain] pref_decimal_bit = %d\n", bits);
        utilLOGD(LSC_LOG_MODULE, kTag, "[merge_gain] pref_gain = %5d, %5d, %5d, %5d, %5d,\n", pref[0], pref[1], pref[2],
                 pref[3], pref[4]);
    }
    auto scale = [&](uint32_t v, int i) {
        return static_cast<uint32_t>((half + static_cast<int64_t>(pref[i]) * static_cast<int64_t>(v)) >> shift);
    };

    // 2. Rebuild R and B from the greens.
    uint32_t* p0 = planes;
    uint32_t* p1 = planes + n;
    uint32_t* p2 = planes + 2 * n;
    uint32_t* p3 = planes + 3 * n;
    uint32_t largest = 0;
    MinGain low;
    int i0 = 0;
    if (!pref_on && !dbg) {
        // Four points at a time, each lane doing its point's steps; the
        // greens stay as they are.
        using lsc_lanes::U4;
        const U4 cap = {kGainCap, kGainCap, kGainCap, kGainCap};
        auto lower = [](U4 a, U4 b) { const U4 m = reinterpret_cast<U4>(a > b); return (a & ~m) | (b & m); };
        auto higher = [](U4 a, U4 b) { const U4 m = reinterpret_cast<U4>(a > b); return (a & m) | (b & ~m); };
        U4 big = {};
        for (; i0 + 4 <= n; i0 += 4) {
            const U4 g = lsc_lanes::load(p1 + i0) + lsc_lanes::load(p2 + i0);
            const U4 r = lower((1024u + g * lsc_lanes::load(cr + i0)) >> 11, cap);
            const U4 b = lower((1024u + g * lsc_lanes::load(cb + i0)) >> 11, cap);
            lsc_lanes::store(p0 + i0, b);
            lsc_lanes::store(p3 + i0, r);
            big = higher(higher(big, r), b);
        }
        largest = std::max({big[0], big[1], big[2], big[3]});
    }
    for (int i = i0; i < n; ++i) {
        uint32_t g1 = p1[i], g2 = p2[i];
        const uint32_t g = g1 + g2;
        uint32_t r = rebuild(g, cr[i]);
        uint32_t b = rebuild(g, cb[i]);
        if (pref_on) {
            b = scale(b, i);
            g1 = scale(g1, i);
            g2 = scale(g2, i);
            r = scale(r, i);
        }
        r = std::min(r, kGainCap);
        b = std::min(b, kGainCap);
        p0[i] = b;
        p1[i] = g1;
        p2[i] = g2;
        p3[i] = r;
        largest = std::max({largest, r, b});
        if (dbg) {
            low.take(r, cr[i], cb[i], g2, g1);
            low.take(b, cr[i], cb[i], g2, g1);
        }
    }
    if (dbg) low.log();
    if (largest <= kGainOverflow) return true;

    // 3. Attenuate the whole table, stronger each round, always from the
    // merged planes.
    utilLOGE(LSC_LOG_MODULE, kTag,
             "[merge_gain_cali_src_unpack][Warning] Gain overflow (%d > %d)! Auto attenuate gain to fit max gain.\n",
             static_cast<int>(largest), static_cast<int>(kGainOverflow));
    gain_overflow_flag_ = 1;
    uint32_t* att = reinterpret_cast<uint32_t*>(p_cali_merge_area_);
    int round_max = 0;
    for (int r = 1; r <= kAttenRounds; ++r) {
        round_max = attenuate_gain_unpack(planes, att, gx, gy, p->img_width, p->img_height,
                                          const_cast<int*>(poly_ratio[r]));
        if (dbg) utilLOGD(LSC_LOG_MODULE, kTag, "[Debug] Round %d, max_gain = %d\n", r, round_max);
        if (round_max <= static_cast<int>(kGainOverflow)) break;
    }
    std::memcpy(planes, att, sizeof(uint32_t) * 4 * static_cast<size_t>(n));

    // 4. Last resort: clip into [8160, 261734].
    if (round_max > static_cast<int>(kGainOverflow)) {
        if (dbg) utilLOGD(LSC_LOG_MODULE, kTag, "[Warning] Reach the most atteunated index, force to clip.\n");
        for (int i = 0; i < 4 * n; ++i) {
            const int32_t v = static_cast<int32_t>(planes[i]);
            planes[i] = static_cast<uint32_t>(std::clamp(v, kClipLow, static_cast<int32_t>(kGainOverflow)));
        }
    }
    return true;
}

int TsfCore::attenuate_gain_unpack(uint32_t* in, uint32_t* out, int gx, int gy, int img_w, int img_h, int* poly)
{
    if (!atten_grid_ok(gx, gy, "attenuate_gain_unpack")) return 0;
    int32_t f[kMaxQuadrant];
    radial_factors(gx, gy, img_w, img_h, poly, f);
    const int n = gx * gy;
    int32_t largest = 0;
    for (int j = 0; j < gy; ++j) {
        for (int i = 0; i < gx; ++i) {
            const int32_t factor = factor_at(f, gx, gy, i, j);
            const int idx = j * gx + i;
            for (int c = 0; c < 4; ++c) {
                const int32_t v = attenuate(in[c * n + idx], factor);
                out[c * n + idx] = static_cast<uint32_t>(v);
                largest = std::max(largest, v);
            }
        }
    }
    return largest;
}

int TsfCore::attenuate_gain(uint32_t* in, uint32_t* out, int gx, int gy, int img_w, int img_h, int* poly)
{
    if (!atten_grid_ok(gx, gy, "attenuate_gain")) return 0;
    int32_t f[kMaxQuadrant];
    radial_factors(gx, gy, img_w, img_h, poly, f);
    int32_t largest = 0;
    for (int j = 0; j < gy; ++j) {
        for (int i = 0; i < gx; ++i) {
            const int32_t factor = factor_at(f, gx, gy, i, j);
            const int idx = j * gx + i;
            for (int w = 0; w < 2; ++w) {
                const uint32_t word = in[2 * idx + w];
                const int32_t lo = attenuate(word & 0xffffu, factor);
                const int32_t hi = attenuate(word >> 16, factor);
                out[2 * idx + w] = (static_cast<uint32_t>(hi) << 16) | (static_cast<uint32_t>(lo) & 0xffffu);
                largest = std::max({largest, lo, hi});
            }
        }
    }
    return largest;
}
