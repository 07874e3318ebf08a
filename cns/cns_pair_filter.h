// The bilateral pair filter of the CNS ratio planes, shared by the capture
// CNS core and the engine's preview pass on the golden grid.
//
// The filter runs on a work record with the planes
//   Rg, Bg   values being filtered (gains or ratios), read
//   Rn, Bn   their new values, written
//   cR, cB   colour ratios of the cells, Q14 (uint32)
//   Y        luma (uint32), W validity weight Q8 (int32)
//   d        centre distance, cw centre weight Q8 (uint32)
//   TR, TB   per-cell colour thresholds
//   sums     one CnsPairSums per cell
// The element types of d and TR/TB decide how they compare: unsigned
// planes compare unsigned, signed planes signed.
//
// Arithmetic: 32-bit products and sums wrap (computed in uint32), shifts are
// arithmetic on signed values and logical on unsigned ones.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <type_traits>

#include "lsc_common.h"

// Per-cell sums of one iteration of the ratio filter.
struct CnsPairSums {
    uint32_t Sw, Sr, Sb;        // joint and channel weight sums
    uint32_t Nr, Nb;            // weighted ratio sums
    uint32_t C;                 // centre-distance pair weights
    uint32_t Dr, Ar, ANr, Br, BNr;  // R direction sums (Dr read as signed)
    uint32_t Db, Ab, ANb, Bb, BNb;  // B direction sums (Db read as signed)
};

// Settings of the ratio filter that do not change within a call.
struct CnsFilterSettings {
    int64_t BD;             // bright_dif * 128
    int32_t SV;             // Q8 floor of the spatial factor
    bool plane_thresholds;  // per-cell TR/TB (mode != 0) or the two global limits
    int64_t thr_r, thr_b;   // global limits for mode 0
    bool sep;               // separate R and B colour weights
    bool cdw;               // centre-distance part on
    bool joint;             // one joint vote weight for R and B
    int32_t T;              // vote weight threshold
    uint32_t cnt_th;        // count threshold in pair weights / 256
    uint32_t cnt_ramp;      // count ramp, min(cnt_th, ramp) and at least 1
    int32_t dir_gain;       // gain of the signed direction sum
    bool empty_channel_zero;  // plain case: a channel weight sum of 0 gives ratio 0 (else the cell's own)
    int32_t radius;         // window radius per dilation step
    int32_t dilation;       // dilation added per iteration
    int32_t stride_extra;   // extra sampling stride
};

namespace cns_pair {

constexpr uint32_t absdiff(uint32_t a, uint32_t b) { return a > b ? a - b : b - a; }

// Colour weight of a ratio difference against threshold thr: 0 above it,
// a ramp 2 * (thr - diff) in its last 128 units, 256 below.
// That is 2 * (thr - diff) clamped to 0..256.
inline int32_t colour_weight(uint32_t diff, int64_t thr)
{
    return static_cast<int32_t>(std::clamp<int64_t>(2 * (thr - int64_t{diff}), 0, 256));
}

// colour_weight for an unsigned threshold, in 32 bits.
inline int32_t colour_weight(uint32_t diff, uint32_t thr)
{
    if (diff >= thr) return 0;
    const uint32_t g = thr - diff;
    return g >= 128 ? 256 : static_cast<int32_t>(2 * g);
}

// Rounded unsigned quotient (N + ceil(S / 2)) / S.
inline uint32_t rdiv(uint32_t N, uint32_t S) { return (N + ((S + 1) >> 1)) / S; }

// Validity weight of a cell, Q8: brightness against BL (0 above it, full
// from 4096 below) times the colour-range weight (full up to ratio 3.5, 0
// from 4.0; a ratio below 1/7 counts as 0.5 divided by it).
inline int32_t cell_weight(uint32_t y, uint32_t BL, uint32_t cR, uint32_t cB)
{
    int32_t b = 0;
    if (y <= BL && cR != 0 && cB != 0) b = y < BL - 4096u ? 256 : static_cast<int32_t>((BL + 8 - y) >> 4);
    const uint32_t lo = std::min(cR, cB);
    uint32_t hi = std::max(cR, cB);
    if (lo >= 1 && lo <= 2340) hi = std::max(hi, (1u << 27) / lo);
    int32_t c;
    if (hi < 57344) c = 256;
    else if (hi <= 65536) c = static_cast<int32_t>((16781312 - 256 * hi) >> 13);
    else c = 0;
    return (b * c + 128) >> 8;
}

// Spatial factor of the L1 distance n (>= 0) in cells, Q8, floored at SV.
inline int32_t spatial_factor(int32_t SV, int n)
{
    const int32_t sp = n <= 16 ? 16 - n : 0;
    return lsc::add32(SV, lsc::add32(lsc::mul32(sp, lsc::sub32(256, SV)), 8) >> 4);
}

// Spatial factors of every distance, formed once per pass.
struct SpatialTable {
    int32_t near[17];  // distances 0..16
    int32_t far;       // any larger distance
    explicit SpatialTable(int32_t SV)
    {
        for (int n = 0; n <= 16; ++n) near[n] = spatial_factor(SV, n);
        far = spatial_factor(SV, 17);
    }
    int32_t operator()(int n) const { return n <= 16 ? near[n] : far; }
};

// Spatial factors by offset (dx, dy), |dx| and dy up to kReach, formed
// once per pass for the offsets of a window of radius r <= kReach.
struct SpatialOffsets {
    static constexpr int kReach = 16;
    int32_t at[kReach + 1][2 * kReach + 1];
    void fill(const SpatialTable& spatial, int r)
    {
        for (int dy = 0; dy <= r; ++dy)
            for (int dx = -r; dx <= r; ++dx) at[dy][dx + kReach] = spatial(std::abs(dx) + dy);
    }
    // The factors of row dy, indexed by dx.
    const int32_t* row(int dy) const { return at[dy] + kReach; }
};

// Luma and spatial part of a pair's weight, the same from either side; S is
// the pair's spatial factor.
template <typename Work>
inline int32_t pair_similarity(const Work& wk, const CnsFilterSettings& fs, int a, int b, int32_t S)
{
    const int64_t dY = absdiff(wk.Y[a], wk.Y[b]);
    int32_t wY;
    if (dY > fs.BD) wY = 0;
    else if (dY == 0) wY = 256;
    else wY = static_cast<int32_t>(std::min<int64_t>(256, (fs.BD + 8 - dY) >> 4));
    return lsc::mul32(wY, S);
}

// pair_similarity with a shortcut for luma differences whose weight is
// full (256): dY <= full, formed once per pass from BD.
struct LumaLimit {
    int64_t full;  // -1: no difference has the full weight
    explicit LumaLimit(int64_t BD) : full(BD < 0 ? -1 : std::max<int64_t>(BD - 4088, 0)) {}
    template <typename Work>
    int32_t similarity(const Work& wk, const CnsFilterSettings& fs, int a, int b, int32_t S) const
    {
        if (int64_t{absdiff(wk.Y[a], wk.Y[b])} <= full) return lsc::mul32(256, S);
        return pair_similarity(wk, fs, a, b, S);
    }
};

// The switches of CnsFilterSettings that shape the pair accumulation, fixed
// per call: the filter pass is built once for each combination.
template <bool Plane, bool Sep, bool Cdw, bool Joint>
struct PairSwitches {
    static constexpr bool plane_thresholds = Plane;
    static constexpr bool sep = Sep;
    static constexpr bool cdw = Cdw;
    static constexpr bool joint = Joint;
};

// Adds the pair weight of partner b to s, the sums of cell a; sim is the
// pair's luma and spatial part, dR and dB its ratio differences, the same
// from either side. K gives the switches. With quiet (no centre-distance
// part, or a vote threshold of at least 0, so that a zero weight votes 0)
// a pair whose weights are all 0 adds nothing, and is left early.
template <class K, typename Work>
inline __attribute__((always_inline)) void accumulate(const Work& wk, const CnsFilterSettings& fs, CnsPairSums& s,
                                                      int a, int b, int32_t sim, uint32_t dR, uint32_t dB,
                                                      bool quiet)
{
    using lsc::add32;
    using lsc::mul32;
    // 4. colour weights against a's thresholds
    // Unsigned plane thresholds keep their type (32-bit form), others widen.
    using Thr = std::conditional_t<K::plane_thresholds && std::is_same_v<std::remove_cv_t<std::remove_reference_t<decltype(wk.TR[a])>>, uint32_t>,
                                   uint32_t, int64_t>;
    const Thr tr = K::plane_thresholds ? Thr{wk.TR[a]} : static_cast<Thr>(fs.thr_r);
    const Thr tb = K::plane_thresholds ? Thr{wk.TB[a]} : static_cast<Thr>(fs.thr_b);
    const int32_t wR = colour_weight(dR, tr);
    if (!K::sep && quiet && wR == 0) return;
    const int32_t wB = colour_weight(dB, tb);
    if (quiet && (K::sep ? (wR | wB) == 0 : wB == 0)) return;

    // 3. the partner's validity enters, never a's own
    const int32_t u = add32(mul32(sim, wk.W[b]), 32768) >> 16;

    // 5. joint and channel weights
    const int32_t wj = add32(mul32(u, (wR * wB + 128) >> 8), 128) >> 8;
    int32_t wr = wj, wb = wj;
    if constexpr (K::sep) {
        wr = add32(mul32(u, wR), 128) >> 8;
        wb = add32(mul32(u, wB), 128) >> 8;
    }
    if (quiet && (wj | wr | wb) == 0) return;

    // 6. bilateral sums
    const uint32_t cRb = wk.cR[b], cBb = wk.cB[b];
    s.Sw += static_cast<uint32_t>(wj);
    s.Sr += static_cast<uint32_t>(wr);
    s.Sb += static_cast<uint32_t>(wb);
    s.Nr += static_cast<uint32_t>(wr) * cRb;
    s.Nb += static_cast<uint32_t>(wb) * cBb;

    // 7. centre-distance (direction) sums
    if constexpr (K::cdw) {
        auto vote = [&](int32_t wc) { return wc > fs.T ? 256 : std::max(lsc::sub32(mul32(2, wc), fs.T), 0); };
        int32_t pr = vote(wr), pb = vote(wb);
        if constexpr (K::joint) pr = pb = add32(mul32(pr, pb), 128) >> 8;
        const bool farther = wk.d[a] < wk.d[b];
        const uint32_t cwb = wk.cw[b];
        auto direction = [&](int32_t p, int32_t wc, uint32_t ca, uint32_t cb, uint32_t& D, uint32_t& A,
                             uint32_t& AN, uint32_t& B, uint32_t& BN) {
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

// New values of centre cell i once its sums are complete.
template <typename Work>
void update_cell(Work& wk, const CnsFilterSettings& fs, int i)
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
        // outside their range.
        const uint32_t eR = fs.empty_channel_zero ? 0u : cRi, eB = fs.empty_channel_zero ? 0u : cBi;
        nR = s.Sr != 0 ? rdiv(s.Nr, s.Sr) : eR;
        nB = s.Sb != 0 ? rdiv(s.Nb, s.Sb) : eB;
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
        const uint32_t k = static_cast<uint32_t>(
            lsc::add32(lsc::mul32(lsc::mul32(static_cast<int32_t>(gR), f), static_cast<int32_t>(gB)), 32768) >> 16);
        nR = ((256 - k) * bR + k * cRs + 128) >> 8;
        nB = ((256 - k) * bB + k * cBs + 128) >> 8;
    }

    // Scale the old value by filtered over own ratio, then blend by validity.
    const uint32_t Wi = static_cast<uint32_t>(wk.W[i]);
    const uint32_t rg = static_cast<uint32_t>(wk.Rg[i]), bg = static_cast<uint32_t>(wk.Bg[i]);
    uint32_t rn = (rg * nR + ((cRi + 1) >> 1)) / cRi;
    uint32_t bn = (bg * nB + ((cBi + 1) >> 1)) / cBi;
    rn = (rn * Wi + rg * (256 - Wi) + 128) >> 8;
    bn = (bn * Wi + bg * (256 - Wi) + 128) >> 8;
    wk.Rn[i] = static_cast<int32_t>(rn);
    wk.Bn[i] = static_cast<int32_t>(bn);
}

// Radius r (-1: no pairs) and step t (>= 1) of iteration it's window.
// Dilation, radius and step are formed in 64 bits; a step below 1 never
// leaves the window, and the radius is capped at the grid.
inline void window_geometry(const CnsFilterSettings& fs, int it, int max_cells, int& r, int& t)
{
    const int64_t s = int64_t{fs.dilation} * it + 1;
    int64_t rs;
    if (__builtin_mul_overflow(int64_t{fs.radius}, s, &rs))
        rs = (fs.radius < 0) != (s < 0) ? INT64_MIN : INT64_MAX;
    r = static_cast<int>(std::clamp<int64_t>(rs, -1, 2 * int64_t{max_cells}));
    t = static_cast<int>(std::clamp<int64_t>(s + fs.stride_extra, 1, 2 * int64_t{max_cells}));
}

// One pass of the pair-accumulating bilateral filter, built for the
// switches K: Rn, Bn from Rg, Bg. The sums must be clear.
template <class K, typename Work>
void ratio_filter_of(Work& wk, const CnsFilterSettings& settings, int w, int h, int it, int max_cells)
{
    // A local copy: stores to the sums cannot change it, so its fields stay
    // in registers across a pair.
    const CnsFilterSettings fs = settings;
    int r, t;
    window_geometry(fs, it, max_cells, r, t);
    const SpatialTable spatial(fs.SV);
    const bool quiet = !K::cdw || fs.T >= 0;
    const LumaLimit luma(fs.BD);
    // Windows within the offset table's reach look their spatial factors up
    // by offset; larger ones form them from the distance.
    const bool tabled = r <= SpatialOffsets::kReach;
    SpatialOffsets offsets;
    if (tabled) offsets.fill(spatial, r);

    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int i = y * w + x;
            const uint32_t cRi = wk.cR[i], cBi = wk.cB[i];
            if (cRi == 0 || cBi == 0) {
                wk.Rn[i] = wk.Rg[i];
                wk.Bn[i] = wk.Bg[i];
                continue;
            }
            // Cell i's own sums gather here and join what earlier cells gave
            // it at the end (the sums wrap, so the order does not matter).
            // Partners j always follow i, so their sums never alias these.
            CnsPairSums own{};
            const int32_t* const S0 = tabled ? offsets.row(0) : nullptr;
            const int xe = std::min(x + r, w - 1);
            for (int xx = x; xx <= xe; xx += t) {
                const int j = y * w + xx;
                const int32_t sim = luma.similarity(wk, fs, i, j, tabled ? S0[xx - x] : spatial(xx - x));
                const uint32_t dR = absdiff(cRi, wk.cR[j]), dB = absdiff(cBi, wk.cB[j]);
                accumulate<K>(wk, fs, own, i, j, sim, dR, dB, quiet);
                if (j != i) accumulate<K>(wk, fs, wk.sums[j], j, i, sim, dR, dB, quiet);
            }
            const int c0 = std::max(x - r, 0);
            const int ye = std::min(y + r, h - 1);
            for (int yy = y + t; yy <= ye; yy += t) {
                const int dy = yy - y;
                const int32_t* const Sdy = tabled ? offsets.row(dy) : nullptr;
                for (int xx = c0; xx <= xe; xx += t) {
                    const int j = yy * w + xx;
                    const int32_t sim = luma.similarity(wk, fs, i, j, tabled ? Sdy[xx - x] : spatial(std::abs(xx - x) + dy));
                    const uint32_t dR = absdiff(cRi, wk.cR[j]), dB = absdiff(cBi, wk.cB[j]);
                    accumulate<K>(wk, fs, own, i, j, sim, dR, dB, quiet);
                    accumulate<K>(wk, fs, wk.sums[j], j, i, sim, dR, dB, quiet);
                }
            }
            add_sums(wk.sums[i], own);
            update_cell(wk, fs, i);
        }
    }
}

// One pass of the filter, built for the settings' switches (joint only
// counts with the centre-distance part).
template <typename Work>
void ratio_filter(Work& wk, const CnsFilterSettings& fs, int w, int h, int it, int max_cells)
{
    using Pass = void (*)(Work&, const CnsFilterSettings&, int, int, int, int);
    // [plane thresholds][sep][none, centre distance, centre distance and joint]
    static constexpr Pass kPasses[2][2][3] = {
        {{ratio_filter_of<PairSwitches<false, false, false, false>, Work>,
          ratio_filter_of<PairSwitches<false, false, true, false>, Work>,
          ratio_filter_of<PairSwitches<false, false, true, true>, Work>},
         {ratio_filter_of<PairSwitches<false, true, false, false>, Work>,
          ratio_filter_of<PairSwitches<false, true, true, false>, Work>,
          ratio_filter_of<PairSwitches<false, true, true, true>, Work>}},
        {{ratio_filter_of<PairSwitches<true, false, false, false>, Work>,
          ratio_filter_of<PairSwitches<true, false, true, false>, Work>,
          ratio_filter_of<PairSwitches<true, false, true, true>, Work>},
         {ratio_filter_of<PairSwitches<true, true, false, false>, Work>,
          ratio_filter_of<PairSwitches<true, true, true, false>, Work>,
          ratio_filter_of<PairSwitches<true, true, true, true>, Work>}},
    };
    const int part = fs.cdw ? (fs.joint ? 2 : 1) : 0;
    kPasses[fs.plane_thresholds][fs.sep][part](wk, fs, w, h, it, max_cells);
}

// Centre distance, centre weight and per-cell colour thresholds of a w x h
// grid with aspect (ax, ay): mode 1 city-block, mode 2 aspect-weighted
// squared distance; other modes leave d at 0 and the thresholds 0.
template <typename Work>
void distance_maps(Work& wk, int32_t mode, int32_t ax, int32_t ay, int32_t dif_rg, int32_t dif_bg, int w, int h)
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
    const uint32_t rg = static_cast<uint32_t>(dif_rg), bg = static_cast<uint32_t>(dif_bg);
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
            using D_t = std::remove_reference_t<decltype(wk.d[0])>;
            using T_t = std::remove_reference_t<decltype(wk.TR[0])>;
            wk.d[i] = static_cast<D_t>(d);
            wk.TR[i] = static_cast<T_t>(D != 0 ? (D / 2 + d * rg) / D : 0u);
            wk.TB[i] = static_cast<T_t>(D != 0 ? (D / 2 + d * bg) / D : 0u);
            wk.cw[i] = dmax2 != 0 ? (half + (top - d) * 256) / dmax2 : 0u;
        }
    }
}

}  // namespace cns_pair
