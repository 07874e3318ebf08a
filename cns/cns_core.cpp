// CNS core, first stage: set-up, statistics scaling, centre-distance maps
// and the iterative bilateral ratio filter. The later stages are in
// cns_core_output.cpp.
//
// Arithmetic: 32-bit products and sums wrap (computed in uint32), shifts are
// arithmetic on signed values and logical on unsigned ones.
#include "lsc_cns_core.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "cns/cns_core_work.h"
#include "lsc_common.h"
#include "lsc_crr.h"
#include "lsc_table.h"
#include "platform/util_log.h"

namespace {

using lsc::mul32;
using lsc::add32;
using lsc::sub32;

// Largest statistics shift: 65536 << remap must stay within int32.
constexpr int32_t kMaxRemap = 14;

constexpr uint32_t absdiff(uint32_t a, uint32_t b) { return a > b ? a - b : b - a; }

// Truncating remainder that is also defined for INT32_MIN % -1 (0).
constexpr int32_t rem32(int32_t a, int32_t b) { return b == -1 ? 0 : a % b; }

// Scaled statistics word: X * gain (32-bit) or (X * gain + 2^(remap-1)) >> remap.
struct StatScale {
    int32_t gain;
    int32_t remap;
    uint64_t operator()(uint32_t x) const
    {
        if (remap == 0) return static_cast<uint32_t>(x * static_cast<uint32_t>(gain));
        return (static_cast<uint64_t>(x) * static_cast<uint64_t>(static_cast<uint32_t>(gain)) + (uint64_t{1} << (remap - 1))) >> remap;
    }
};

// Settings of the ratio filter that do not change within a call.
struct FilterSettings {
    int64_t BD;             // bright_dif * 128
    int32_t SV;             // Q8 floor of the spatial factor
    int32_t spatial[17];    // spatial factor of L1 distance 0..16, from SV
    int32_t spatial_far;    // and of any larger distance
    bool plane_thresholds;  // per-cell TR/TB (mode != 0) or the two record limits
    int64_t thr_r, thr_b;   // record limits for mode 0
    bool sep;               // BilateralFilter_SepColorWgt == 1
    bool cdw;               // centre-distance part on
    bool joint;
    int32_t T;              // BilateralFilter_CdwTh
    uint32_t cnt_th;        // BilateralFilter_CntTh, count threshold in pair weights / 256
    uint32_t cnt_ramp;      // count ramp, min(CntTh, CntRamp) and at least 1
    int32_t dir_gain;       // BilateralFilter_DirGain
};

// Colour weight of a ratio difference against threshold thr: 0 above it,
// a ramp 2 * (thr - diff) in its last 128 units, 256 below.
inline int32_t colour_weight(uint32_t diff, int64_t thr)
{
    const int64_t dd = diff;
    if (dd > thr) return 0;
    if (dd > thr - 128) return static_cast<int32_t>(2 * (thr - dd));
    return 256;
}

// Luma and spatial part of a pair's weight, the same from either side.
inline int32_t pair_similarity(const CnsCoreWork& wk, const FilterSettings& fs, int a, int b, int n)
{
    // 1. luma similarity
    const int64_t dY = absdiff(wk.Y[a], wk.Y[b]);
    int32_t wY;
    if (dY > fs.BD) wY = 0;
    else if (dY == 0) wY = 256;
    else wY = static_cast<int32_t>(std::min<int64_t>(256, (fs.BD + 8 - dY) >> 4));

    // 2. spatial factor from the L1 distance n (>= 0) in cells
    const int32_t S = n <= 16 ? fs.spatial[n] : fs.spatial_far;
    return mul32(wY, S);
}

// The switches of FilterSettings that shape the pair accumulation, fixed
// per call: the filter is built once for each combination.
template <bool Plane, bool Sep, bool Cdw, bool Joint>
struct PairSwitches {
    static constexpr bool plane_thresholds = Plane;
    static constexpr bool sep = Sep;
    static constexpr bool cdw = Cdw;
    static constexpr bool joint = Joint;
};

// Adds the pair weight of partner b to s, the sums of cell a; sim is the
// pair's luma and spatial part, dR and dB its ratio differences, the same
// from either side. K gives the switches.
template <class K>
inline __attribute__((always_inline)) void accumulate(const CnsCoreWork& wk, const FilterSettings& fs,
                                                      CnsPairSums& s, int a, int b, int32_t sim, uint32_t dR,
                                                      uint32_t dB)
{
    // 3. the partner's validity enters, never a's own
    const int32_t u = add32(mul32(sim, wk.W[b]), 32768) >> 16;

    // 4. colour weights against a's thresholds
    const int64_t tr = K::plane_thresholds ? int64_t{wk.TR[a]} : fs.thr_r;
    const int64_t tb = K::plane_thresholds ? int64_t{wk.TB[a]} : fs.thr_b;
    const int32_t wR = colour_weight(dR, tr);
    const int32_t wB = colour_weight(dB, tb);

    // 5. joint and channel weights
    const int32_t wj = add32(mul32(u, (wR * wB + 128) >> 8), 128) >> 8;
    int32_t wr = wj, wb = wj;
    if constexpr (K::sep) {
        wr = add32(mul32(u, wR), 128) >> 8;
        wb = add32(mul32(u, wB), 128) >> 8;
    }

    // 6. bilateral sums
    const uint32_t cRb = wk.cR[b], cBb = wk.cB[b];
    s.Sw += static_cast<uint32_t>(wj);
    s.Sr += static_cast<uint32_t>(wr);
    s.Sb += static_cast<uint32_t>(wb);
    s.Nr += static_cast<uint32_t>(wr) * cRb;
    s.Nb += static_cast<uint32_t>(wb) * cBb;

    // 7. centre-distance (direction) sums
    if constexpr (!K::cdw) return;
    auto vote = [&](int32_t wc) { return wc > fs.T ? 256 : std::max(sub32(mul32(2, wc), fs.T), 0); };
    int32_t pr = vote(wr), pb = vote(wb);
    if constexpr (K::joint) pr = pb = add32(mul32(pr, pb), 128) >> 8;
    const bool farther = wk.d[a] < wk.d[b];
    const uint32_t cwb = wk.cw[b];
    auto direction = [&](int32_t p, int32_t wc, uint32_t ca, uint32_t cb, uint32_t& D, uint32_t& A, uint32_t& AN,
                         uint32_t& B, uint32_t& BN) {
        if (p == 0) return;
        const uint32_t up = static_cast<uint32_t>(p);
        s.C += up;
        if (farther) {
            D += cb >= ca ? up : 0u - up;
        } else if (ca < cb) {
            D -= up;
            B += (cwb * static_cast<uint32_t>(wc) + 128) >> 8;
            BN += (cwb * (static_cast<uint32_t>(wc) * cb) + 128) >> 8;
        } else {
            D += up;
            A += (cwb * static_cast<uint32_t>(wc) + 128) >> 8;
            AN += (cwb * (static_cast<uint32_t>(wc) * cb) + 128) >> 8;
        }
    };
    direction(pr, wr, wk.cR[a], cRb, s.Dr, s.Ar, s.ANr, s.Br, s.BNr);
    direction(pb, wb, wk.cB[a], cBb, s.Db, s.Ab, s.ANb, s.Bb, s.BNb);
}

// s += d, field by field (wrapping).
static_assert(sizeof(CnsPairSums) == 16 * sizeof(uint32_t), "add_sums names every field");
inline void add_sums(CnsPairSums& s, const CnsPairSums& d)
{
    s.Sw += d.Sw;
    s.Sr += d.Sr;
    s.Sb += d.Sb;
    s.Nr += d.Nr;
    s.Nb += d.Nb;
    s.C += d.C;
    s.Dr += d.Dr;
    s.Ar += d.Ar;
    s.ANr += d.ANr;
    s.Br += d.Br;
    s.BNr += d.BNr;
    s.Db += d.Db;
    s.Ab += d.Ab;
    s.ANb += d.ANb;
    s.Bb += d.Bb;
    s.BNb += d.BNb;
}

// Rounded unsigned quotient (N + ceil(S / 2)) / S.
inline uint32_t rdiv(uint32_t N, uint32_t S) { return (N + ((S + 1) >> 1)) / S; }

// Direction confidence of a signed direction sum against the count C.
inline uint32_t direction_confidence(uint32_t D, uint32_t C, int32_t dir_gain)
{
    const int32_t Ds = static_cast<int32_t>(D);
    const uint32_t mag = Ds < 0 ? 0u - D : D;
    const uint32_t a = mag * static_cast<uint32_t>(dir_gain);
    if (a >= C) return 256;
    if (2 * a <= C) return 0;
    return ((2 * a - C) * 256 + C / 2) / C;
}

// New R and B gains of centre cell i once its sums are complete.
void update_cell(CnsCoreWork& wk, const FilterSettings& fs, int i)
{
    const CnsPairSums& s = wk.sums[i];
    const uint32_t cRi = wk.cR[i], cBi = wk.cB[i];
    uint32_t nR, nB;
    if (!fs.cdw) {
        if (s.Sw == 0) {
            wk.Rn[i] = wk.Rg[i];
            wk.Bn[i] = wk.Bg[i];
            return;
        }
        // A channel sum of 0 beside a non-zero joint sum needs weights
        // outside their range; such a channel keeps its own ratio.
        nR = s.Sr != 0 ? rdiv(s.Nr, s.Sr) : cRi;
        nB = s.Sb != 0 ? rdiv(s.Nb, s.Sb) : cBi;
    } else {
        const uint32_t A = fs.cnt_th;
        if (s.Sw == 0 && s.C <= A * 256) {
            wk.Rn[i] = wk.Rg[i];
            wk.Bn[i] = wk.Bg[i];
            return;
        }
        const uint32_t bR = s.Sr != 0 ? rdiv(s.Nr, s.Sr) : cRi;
        const uint32_t bB = s.Sb != 0 ? rdiv(s.Nb, s.Sb) : cBi;
        auto candidate = [](uint32_t D, uint32_t Aw, uint32_t AN, uint32_t Bw, uint32_t BN, uint32_t own) {
            if (Aw != 0 && static_cast<int32_t>(D) >= 0) return rdiv(AN, Aw);
            if (Bw != 0) return rdiv(BN, Bw);
            return own;
        };
        const uint32_t cRs = candidate(s.Dr, s.Ar, s.ANr, s.Br, s.BNr, cRi);
        const uint32_t cBs = candidate(s.Db, s.Ab, s.ANb, s.Bb, s.BNb, cBi);

        // count confidence
        const uint32_t m = fs.cnt_ramp;
        int32_t f;
        if (s.C >= A * 256) f = 256;
        else if (s.C >= (A - m) * 256) f = static_cast<int32_t>(256u - ((((A * 256 - s.C + 128) & ~255u) + m / 2) / m));
        else f = 0;

        uint32_t gR = 0, gB = 0;
        if (s.C != 0) {
            gR = direction_confidence(s.Dr, s.C, fs.dir_gain);
            gB = direction_confidence(s.Db, s.C, fs.dir_gain);
        }
        const uint32_t k = static_cast<uint32_t>(add32(mul32(mul32(static_cast<int32_t>(gR), f), static_cast<int32_t>(gB)), 32768) >> 16);
        nR = ((256 - k) * bR + k * cRs + 128) >> 8;
        nB = ((256 - k) * bB + k * cBs + 128) >> 8;
    }

    // Scale the old gain by filtered over own ratio, then blend by validity.
    const uint32_t Wi = static_cast<uint32_t>(wk.W[i]);
    const uint32_t rg = static_cast<uint32_t>(wk.Rg[i]), bg = static_cast<uint32_t>(wk.Bg[i]);
    uint32_t rn = (rg * nR + ((cRi + 1) >> 1)) / cRi;
    uint32_t bn = (bg * nB + ((cBi + 1) >> 1)) / cBi;
    rn = (rn * Wi + rg * (256 - Wi) + 128) >> 8;
    bn = (bn * Wi + bg * (256 - Wi) + 128) >> 8;
    wk.Rn[i] = static_cast<int32_t>(rn);
    wk.Bn[i] = static_cast<int32_t>(bn);
}

// One pass of the pair-accumulating bilateral filter: Rn, Bn from Rg, Bg.
template <class K>
void ratio_filter_of(CnsCoreWork& wk, const CNS_UTIL_PARA& p, const FilterSettings& fs, int w, int h, int it)
{
    // Dilation, radius and step in 64 bits; the step is at least 1 (a step
    // below 1 never leaves the window) and the radius is capped at the grid.
    const int64_t s = int64_t{p.BilateralFilter_DilationStep} * it + 1;
    int64_t rs;
    if (__builtin_mul_overflow(int64_t{p.BilateralFilter_Radius}, s, &rs))
        rs = (p.BilateralFilter_Radius < 0) != (s < 0) ? INT64_MIN : INT64_MAX;
    const int64_t r64 = std::clamp<int64_t>(rs, -1, 2 * CNS_MAX_CELLS);
    const int64_t t64 = std::clamp<int64_t>(s + p.BilateralFilter_StepExt, 1, 2 * CNS_MAX_CELLS);
    const int r = static_cast<int>(r64), t = static_cast<int>(t64);

    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int i = y * w + x;
            if (wk.cR[i] == 0 || wk.cB[i] == 0) {
                wk.Rn[i] = wk.Rg[i];
                wk.Bn[i] = wk.Bg[i];
                continue;
            }
            // Cell i's own sums gather here and join what earlier cells gave
            // it at the end (the sums wrap, so the order does not matter).
            CnsPairSums own{};
            const int xe = std::min(x + r, w - 1);
            for (int xx = x; xx <= xe; xx += t) {
                const int j = y * w + xx;
                const int32_t sim = pair_similarity(wk, fs, i, j, xx - x);
                const uint32_t dR = absdiff(wk.cR[i], wk.cR[j]), dB = absdiff(wk.cB[i], wk.cB[j]);
                accumulate<K>(wk, fs, own, i, j, sim, dR, dB);
                if (j != i) accumulate<K>(wk, fs, wk.sums[j], j, i, sim, dR, dB);
            }
            const int c0 = std::max(x - r, 0);
            const int ye = std::min(y + r, h - 1);
            for (int yy = y + t; yy <= ye; yy += t) {
                for (int xx = c0; xx <= xe; xx += t) {
                    const int j = yy * w + xx;
                    const int32_t sim = pair_similarity(wk, fs, i, j, std::abs(xx - x) + (yy - y));
                    const uint32_t dR = absdiff(wk.cR[i], wk.cR[j]), dB = absdiff(wk.cB[i], wk.cB[j]);
                    accumulate<K>(wk, fs, own, i, j, sim, dR, dB);
                    accumulate<K>(wk, fs, wk.sums[j], j, i, sim, dR, dB);
                }
            }
            add_sums(wk.sums[i], own);
            update_cell(wk, fs, i);
        }
    }
}

// The filter pass built for the call's switches (joint only counts with
// the centre-distance part).
void ratio_filter(CnsCoreWork& wk, const CNS_UTIL_PARA& p, const FilterSettings& fs, int w, int h, int it)
{
    using Pass = void (*)(CnsCoreWork&, const CNS_UTIL_PARA&, const FilterSettings&, int, int, int);
    // [plane thresholds][sep][none, centre distance, centre distance and joint]
    static constexpr Pass kPasses[2][2][3] = {
        {{ratio_filter_of<PairSwitches<false, false, false, false>>, ratio_filter_of<PairSwitches<false, false, true, false>>,
          ratio_filter_of<PairSwitches<false, false, true, true>>},
         {ratio_filter_of<PairSwitches<false, true, false, false>>, ratio_filter_of<PairSwitches<false, true, true, false>>,
          ratio_filter_of<PairSwitches<false, true, true, true>>}},
        {{ratio_filter_of<PairSwitches<true, false, false, false>>, ratio_filter_of<PairSwitches<true, false, true, false>>,
          ratio_filter_of<PairSwitches<true, false, true, true>>},
         {ratio_filter_of<PairSwitches<true, true, false, false>>, ratio_filter_of<PairSwitches<true, true, true, false>>,
          ratio_filter_of<PairSwitches<true, true, true, true>>}},
    };
    const int part = fs.cdw ? (fs.joint ? 2 : 1) : 0;
    kPasses[fs.plane_thresholds][fs.sep][part](wk, p, fs, w, h, it);
}

// Ratios, luma and validity weight of every cell under the current gains.
void cell_measures(CnsCoreWork& wk, const CNS_UTIL_PARA& p, const StatScale& sc, int n)
{
    const uint32_t BL = static_cast<uint32_t>(p.bright_limit) * 16u;
    for (int i = 0; i < n; ++i) {
        const uint64_t Rs = sc(p.tsfso[3 * i]);
        const uint64_t Gs = sc(p.tsfso[3 * i + 1]);
        const uint64_t Bs = sc(p.tsfso[3 * i + 2]);
        const int64_t gR = wk.Rg[i], gG = wk.Gg[i], gB = wk.Bg[i];
        // Q13 gains on the scaled statistics, 64-bit (wrapping like the products).
        const int64_t R2 = static_cast<int64_t>(static_cast<uint64_t>(gR) * Rs + 4096) >> 13;
        const int64_t G2 = static_cast<int64_t>(static_cast<uint64_t>(gG) * Gs + 4096) >> 13;
        const int64_t B2 = static_cast<int64_t>(static_cast<uint64_t>(gB) * Bs + 4096) >> 13;
        wk.Y[i] = static_cast<uint32_t>((10 * R2 + 16 * G2 + 6 * B2 + 16) >> 5);
        if (Gs == 0) {
            wk.cR[i] = wk.cB[i] = 0;
            continue;
        }
        uint32_t rR = 0, rB = 0;
        if (gG != 0) {
            const uint32_t half = static_cast<uint32_t>(static_cast<int32_t>((gG + 1) >> 1));
            rR = (half + static_cast<uint32_t>(gR) * 1024u) / static_cast<uint32_t>(gG);
            rB = (half + static_cast<uint32_t>(gB) * 1024u) / static_cast<uint32_t>(gG);
        }
        const uint32_t cR = static_cast<uint32_t>((((Gs + 1) >> 1) + Rs * rR * 16) / Gs);
        const uint32_t cB = static_cast<uint32_t>((((Gs + 1) >> 1) + Bs * rB * 16) / Gs);
        wk.cR[i] = cR;
        wk.cB[i] = cB;

        // brightness weight
        int32_t b = 0;
        const uint32_t y = wk.Y[i];
        if (y <= BL && cR != 0 && cB != 0) b = y < BL - 4096u ? 256 : static_cast<int32_t>((BL + 8 - y) >> 4);
        // colour-range weight: full up to 3.5, 0 from 4.0; ratios below 1/7
        // count as 0.5 divided by them
        const uint32_t lo = std::min(cR, cB);
        uint32_t hi = std::max(cR, cB);
        if (lo >= 1 && lo <= 2340) hi = std::max(hi, (1u << 27) / lo);
        int32_t c;
        if (hi < 57344) c = 256;
        else if (hi <= 65536) c = static_cast<int32_t>((16781312 - 256 * hi) >> 13);
        else c = 0;
        wk.W[i] = (b * c + 128) >> 8;
    }
}

// Centre distance, centre weight and per-cell colour thresholds.
void distance_maps(CnsCoreWork& wk, const CNS_UTIL_PARA& p, int32_t mode, int32_t ax, int32_t ay, int w, int h)
{
    const uint32_t uax = static_cast<uint32_t>(ax), uay = static_cast<uint32_t>(ay);
    const uint32_t den = uay * uay;
    // A square that wraps to 0 (|ay| a multiple of 65536) gives k = 0.
    const uint32_t k = den != 0 ? uax * uax * 1000u / den : 0u;
    const int hw = w >> 1, hh = h >> 1;
    const uint32_t uhw = static_cast<uint32_t>(hw), uhh = static_cast<uint32_t>(hh);
    const uint32_t dmax2 = (uhw * uhw * k + 500) / 1000 + uhh * uhh;
    const uint32_t half = dmax2 >> 1;
    const uint32_t top = half + dmax2;
    const uint32_t D = mode == 1 ? uhw + uhh : mode == 2 ? top : 0u;
    const uint32_t rg = static_cast<uint32_t>(p.color_dif_up_rg), bg = static_cast<uint32_t>(p.color_dif_up_bg);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int i = y * w + x;
            const int dx = hw - x, dy = hh - y;
            uint32_t d = 0;
            if (mode == 1) {
                d = static_cast<uint32_t>(std::abs(dx) + std::abs(dy));
            } else if (mode == 2) {
                const uint32_t udx = static_cast<uint32_t>(dx), udy = static_cast<uint32_t>(dy);
                d = udy * udy + half + (udx * udx * k + 500) / 1000;
            }
            wk.d[i] = d;
            wk.TR[i] = D != 0 ? (D / 2 + d * rg) / D : 0u;
            wk.TB[i] = D != 0 ? (D / 2 + d * bg) / D : 0u;
            wk.cw[i] = dmax2 != 0 ? (half + (top - d) * 256) / dmax2 : 0u;
        }
    }
}

// Storage of the calling thread, allocated on its first call and kept.
CnsCoreWork* thread_work()
{
    thread_local std::unique_ptr<CnsCoreWork> work;
    if (!work) work.reset(new (std::nothrow) CnsCoreWork());
    return work.get();
}

}  // namespace

int32_t GCD(int32_t a, int32_t b)
{
    while (b != 0) {
        const int32_t t = rem32(a, b);
        a = b;
        b = t;
    }
    return a;
}

void cns_core_unpacked_wo_1x_limit(CNS_UTIL_PARA para)
{
    const int w = para.tsfso_width, h = para.tsfso_height;

    // Sizes that would overrun the fixed planes.
    if (w >= 1 && h >= 1 && int64_t{w} * h > CNS_MAX_CELLS) {
        utilLOGE(LSC_LOG_MODULE, CNS_CORE_TAG, "[cns_core] grid %dx%d exceeds %d cells\n", w, h, CNS_MAX_CELLS);
        cns_store_flag(para, 0);
        return;
    }
    const bool small_out = para.out_width <= CNS_OUT_SMALL_LIMIT && para.out_height <= CNS_OUT_SMALL_LIMIT;
    if (!small_out && (para.out_width < 1 || para.out_height < 1 ||
                       int64_t{para.out_width} * para.out_height > CNS_MAX_OUT_POINTS)) {
        utilLOGE(LSC_LOG_MODULE, CNS_CORE_TAG, "[cns_core] output grid %dx%d exceeds %d points\n", para.out_width,
                 para.out_height, CNS_MAX_OUT_POINTS);
        cns_store_flag(para, 0);
        return;
    }

    // 1. Set-up.
    int32_t remap = para.traw_bit_depth > 12 ? para.traw_bit_depth - 12 : 0;
    remap = std::min(remap, kMaxRemap);
    if (para.BilateralFilter_Mode == 0 && para.BilateralFilter_CenterDistanceWeightEn != 0) {
        para.BilateralFilter_Mode = 2;
        utilLOGE(LSC_LOG_MODULE, CNS_CORE_TAG,
                 "BilateralFilter_Mode & BilateralFilter_CenterDistanceWeightEn conflict, auto fixed\n");
    }
    const int32_t mode = para.BilateralFilter_Mode;

    // No cells: nothing to filter and nothing to write.
    if (w < 1 || h < 1) {
        cns_store_flag(para, 0);
        return;
    }

    CnsCoreWork* const work = thread_work();
    if (work == nullptr) {
        utilLOGE(LSC_LOG_MODULE, CNS_CORE_TAG, "[cns_core] working storage (%zu bytes) not available\n",
                 sizeof(CnsCoreWork));
        return;
    }
    CnsCoreWork& wk = *work;
    const int n = w * h;

    int32_t ax = g_lsc_param.aspect_ratio_x, ay = g_lsc_param.aspect_ratio_y;
    if (mode >= 1) {
        int32_t g = GCD(ax, ay);
        if (static_cast<uint32_t>(g) <= 1u) g = 1;
        ax = static_cast<int32_t>(int64_t{ax} / g);
        ay = static_cast<int32_t>(int64_t{ay} / g);
    }
    if (ax == 0 || ay == 0) {
        ax = 4;
        ay = 3;
    }

    const int32_t* in = para.p_in_gain;
    int32_t maxval = 0;
    for (int i = 0; i < n; ++i) {
        wk.Rg[i] = wk.Rn[i] = wk.Rref[i] = in[3 * n + i];
        wk.Bg[i] = wk.Bn[i] = wk.Bref[i] = in[i];
        wk.Gb[i] = in[n + i];
        wk.Gr[i] = in[2 * n + i];
        wk.Gg[i] = static_cast<int32_t>((int64_t{in[n + i]} + in[2 * n + i] + 1) >> 1);
        wk.cR[i] = wk.cB[i] = wk.Y[i] = 0;
        wk.W[i] = 0;
        wk.d[i] = wk.cw[i] = wk.TR[i] = wk.TB[i] = 0;
    }
    for (int i = 0; i < 3 * n; ++i) maxval = std::max(maxval, static_cast<int32_t>(para.tsfso[i]));
    std::memset(&wk.crr, 0, sizeof wk.crr);
    wk.ilc_flag = 0;

    // 2. Statistics scaling.
    int32_t gain;
    if (maxval <= 65536) {
        remap = 0;
        gain = 1;
    } else {
        gain = (65536 << remap) / maxval;
        if (gain < 2) gain = 1;
    }
    if (para.debug)
        utilLOGD(LSC_LOG_MODULE, CNS_CORE_TAG, "[TSF_Plus] traw_bit_depth=%d, remap=%d, maxval=%d, gain=%d\n",
                 para.traw_bit_depth, remap, maxval, gain);
    const StatScale sc{gain, remap};

    // 3. Centre-distance maps.
    if (mode != 0) distance_maps(wk, para, mode, ax, ay, w, h);

    // 4. CRR record.
    if (para.CNS_CRR_EN != 0) {
        CRR_input_info& c = wk.crr;
        c.CNS_CRR_EN = para.CNS_CRR_EN;
        c.p_gain_b = wk.Bg;
        c.p_gain_g = wk.Gg;
        c.gain_frac_bits = 13;
        c.stat_gain = gain;
        c.stat_remap = remap;
        c.p_work_flag = &wk.ilc_flag;
        for (int i = 0; i < n; ++i) {
            c.stat_r1[i] = static_cast<int32_t>(para.tsfso[3 * i] + 1u);
            c.stat_g1[i] = static_cast<int32_t>(para.tsfso[3 * i + 1] + 1u);
            c.stat_b1[i] = static_cast<int32_t>(para.tsfso[3 * i + 2] + 1u);
        }
        func_CRR_regs_parsing(&c, para);
    }

    // 5. Iterations.
    FilterSettings fs{};
    fs.BD = int64_t{para.bright_dif} * 128;
    fs.SV = para.spat_var;
    // S = SV + ((16 - n) * (256 - SV) + 8) >> 4 up to 16 cells, SV + (8 >> 4) beyond.
    for (int n = 0; n <= 16; ++n) fs.spatial[n] = add32(fs.SV, add32(mul32(16 - n, sub32(256, fs.SV)), 8) >> 4);
    fs.spatial_far = add32(fs.SV, add32(0, 8) >> 4);
    fs.plane_thresholds = mode != 0;
    fs.thr_r = para.color_dif_up_rg;
    fs.thr_b = para.color_dif_up_bg;
    fs.sep = para.BilateralFilter_SepColorWgt == 1;
    fs.cdw = para.BilateralFilter_CenterDistanceWeightEn != 0;
    fs.joint = para.BilateralFilter_CdwJoint != 0;
    fs.T = para.BilateralFilter_CdwTh;
    fs.cnt_th = static_cast<uint32_t>(para.BilateralFilter_CntTh);
    fs.cnt_ramp =
        static_cast<uint32_t>(std::max(std::min(para.BilateralFilter_CntTh, para.BilateralFilter_CntRamp), 1));
    fs.dir_gain = para.BilateralFilter_DirGain;
    for (int it = 0; it < para.it_num; ++it) {
        std::memset(wk.sums, 0, sizeof(CnsPairSums) * static_cast<size_t>(n));
        cell_measures(wk, para, sc, n);
        if (it == 0 && para.CNS_CRR_EN != 0) {
            func_CRR_correction(wk.Rg, wk.Rn, wk.cR, wk.Y, 0, nullptr, w, h, &wk.crr, nullptr, nullptr);
            if (para.high_f_sub_mode <= 3) std::copy(wk.Rg, wk.Rg + n, wk.Rref);
        }
        ratio_filter(wk, para, fs, w, h, it);
        std::copy(wk.Rn, wk.Rn + n, wk.Rg);
        std::copy(wk.Bn, wk.Bn + n, wk.Bg);
    }

    // 6. Filter modes and output.
    cns_core_filter_and_output(wk, para, w, h);
}
