// The pair filter in lanes. Every window offset (dx, dy) is one pass over
// the rows: lane k of a group holds centre i + k and partner i + k + dy * w
// + dx, and both directions of the pair add into planes of sums. The sums
// wrap, so the order in which pairs add into them does not change them;
// each cell is updated once all pairs have added. Lanes past the end of a
// run, and centres without both ratios, add 0. With a step above 1 the
// cells left of the radius take their pairs of the rows below down the
// columns instead (their columns start at 0, not at x - r), on column-major
// copies of the planes, whose sums join the others at the end.
//
// Built twice, with 4 lanes (base) and with 8 (wide, where available); the
// kernels are internal and always inlined into each build's entry.
#include "cns/cns_pair_lanes.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "numeric/wide_lanes.h"

// Vectors of 8 lanes pass only between inlined kernels, never across a
// call boundary of the base build.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace cns_pair {
namespace {

#define CNS_LANE_INLINE inline __attribute__((always_inline))

template <int N>
struct Lanes;
template <>
struct Lanes<4> {
    typedef uint32_t U __attribute__((vector_size(16)));
    typedef int32_t I __attribute__((vector_size(16)));
};
template <>
struct Lanes<8> {
    typedef uint32_t U __attribute__((vector_size(32)));
    typedef int32_t I __attribute__((vector_size(32)));
};

// Sum planes, in the field order of CnsPairSums.
enum { kSw, kSr, kSb, kNr, kNb, kC, kDr, kAr, kANr, kBr, kBNr, kDb, kAb, kANb, kBb, kBNb, kSumPlanes };
static_assert(sizeof(CnsPairSums) == kSumPlanes * sizeof(uint32_t), "one plane per field");

// The per-call constants of a pass. The kernels read the planes of the work
// record through its own address, so that every plane is one displacement
// from it.
struct PassPlanes {
    uint32_t thr_r, thr_b;  // thresholds of every cell without per-cell planes
    // Luma weight of a difference dY: 256 up to full, 0 above bd, else
    // (bd8 - dY) >> 4 (bd8: bright limit + 8, low 32 bits).
    uint32_t full, bd, bd8;
    int32_t T;
    int w, h, r, t;
    const SpatialTable* spatial;
};

template <class U>
CNS_LANE_INLINE U load(const uint32_t* p)
{
    U v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class U>
CNS_LANE_INLINE void add_to(uint32_t* p, const U& v)
{
    U s;
    std::memcpy(&s, p, sizeof s);
    s += v;
    std::memcpy(p, &s, sizeof s);
}

template <class U>
CNS_LANE_INLINE U absdiff(const U& a, const U& b)
{
    return (a > b ? a : b) - (a < b ? a : b);
}

// 2 * (thr - diff) clamped to 0..256, unsigned.
template <class L>
CNS_LANE_INLINE typename L::U colour_weight(const typename L::U& diff, const typename L::U& thr)
{
    using U = typename L::U;
    const U g = thr - diff;
    const U c = g < 128u ? g : U{} + 128u;
    return diff >= thr ? U{} : c + c;
}

// (x + bias) >> shift with the sum read as signed.
template <class L>
CNS_LANE_INLINE typename L::U signed_round(const typename L::U& x, uint32_t bias, int shift)
{
    using I = typename L::I;
    return typename L::U(I(x + bias) >> shift);
}

// The planes of a lane group of cells.
template <class L>
struct Cells {
    typename L::U cR, cB, W, d, cw, tr, tb;
};

template <class K, class L, class Work>
CNS_LANE_INLINE Cells<L> cells(const Work& wk, const PassPlanes& p, int i)
{
    using U = typename L::U;
    Cells<L> c{};
    c.cR = load<U>(wk.cR + i);
    c.cB = load<U>(wk.cB + i);
    c.W = load<U>(reinterpret_cast<const uint32_t*>(wk.W) + i);
    if constexpr (K::plane_thresholds) {
        c.tr = load<U>(wk.TR + i);
        c.tb = load<U>(wk.TB + i);
    } else {
        c.tr = U{} + p.thr_r;
        c.tb = U{} + p.thr_b;
    }
    if constexpr (K::cdw) {
        c.d = load<U>(wk.d + i);
        c.cw = load<U>(wk.cw + i);
    }
    return c;
}

// wc > T ? 256 : max(2 * wc - T, 0), signed.
template <class L>
CNS_LANE_INLINE typename L::U vote(const typename L::U& wc, int32_t T)
{
    using U = typename L::U;
    using I = typename L::I;
    const I x = I(wc + wc - static_cast<uint32_t>(T));
    const I pos = x > 0 ? x : I{};
    return U(I(wc) > T ? I{} + 256 : pos);
}

// The direction sums of one channel: ca, cb the ratios of centre and
// partner, p the vote, wc the channel weight.
template <class L, class Work>
CNS_LANE_INLINE void direction(Work& wk, int a, const typename L::U& v, const typename L::U& wc,
                               const typename L::U& ca, const typename L::U& cb, const typename L::I& farther,
                               const typename L::U& cwb, int kD)
{
    using U = typename L::U;
    using I = typename L::I;
    const I lt = ca < cb;
    // farther: -p where cb < ca; nearer: -p where ca < cb
    const U neg = U(farther ? I(ca > cb) : lt);
    add_to(wk.lane_sums[kD] + a, (v ^ neg) - neg);
    const I nearer = (v != 0u) & ~farther;
    const U Bw = (cwb * wc + 128u) >> 8;
    const U BNw = (cwb * (wc * cb) + 128u) >> 8;
    const U toB = U(nearer & lt), toA = U(nearer & ~lt);
    add_to(wk.lane_sums[kD + 1] + a, Bw & toA);   // A
    add_to(wk.lane_sums[kD + 2] + a, BNw & toA);  // AN
    add_to(wk.lane_sums[kD + 3] + a, Bw & toB);   // B
    add_to(wk.lane_sums[kD + 4] + a, BNw & toB);  // BN
}

// Partner b's weights into centre a's sums; sim is the pair's luma and
// spatial part, dR, dB its ratio differences, m the lanes that take it.
template <class K, class L, class Work>
CNS_LANE_INLINE void side(Work& wk, const PassPlanes& p, int a, const Cells<L>& A, const Cells<L>& B,
                          const typename L::U& sim, const typename L::U& dR, const typename L::U& dB,
                          const typename L::U& m)
{
    using U = typename L::U;
    using I = typename L::I;
    const U wR = colour_weight<L>(dR, A.tr);
    const U wB = colour_weight<L>(dB, A.tb);
    const U u = signed_round<L>(sim * B.W, 32768u, 16);
    const U wj = signed_round<L>(u * ((wR * wB + 128u) >> 8), 128u, 8) & m;
    U wr = wj, wb = wj;
    add_to(wk.lane_sums[kSw] + a, wj);
    if constexpr (K::sep) {
        wr = signed_round<L>(u * wR, 128u, 8) & m;
        wb = signed_round<L>(u * wB, 128u, 8) & m;
        add_to(wk.lane_sums[kSr] + a, wr);
        add_to(wk.lane_sums[kSb] + a, wb);
    }
    add_to(wk.lane_sums[kNr] + a, wr * B.cR);
    add_to(wk.lane_sums[kNb] + a, wb * B.cB);
    if constexpr (K::cdw) {
        U pr = vote<L>(wr, p.T), pb = vote<L>(wb, p.T);
        if constexpr (K::joint) pr = pb = signed_round<L>(pr * pb, 128u, 8);
        pr &= m;
        pb &= m;
        add_to(wk.lane_sums[kC] + a, pr + pb);
        const I farther = A.d < B.d;
        direction<L>(wk, a, pr, wr, A.cR, B.cR, farther, B.cw, kDr);
        direction<L>(wk, a, pb, wb, A.cB, B.cB, farther, B.cw, kDb);
    }
}

// The pairs of lane group i (centres) and j (partners) at spatial factor S;
// m selects the lanes in the window. Self: i == j, added once.
template <class K, class L, bool Self, class Work>
CNS_LANE_INLINE void pairs(Work& wk, const PassPlanes& p, int i, int j, const typename L::U& S, const typename L::I& m)
{
    using U = typename L::U;
    const Cells<L> ci = cells<K, L>(wk, p, i);
    const Cells<L> cj = Self ? ci : cells<K, L>(wk, p, j);
    // A centre without both ratios takes no pairs.
    const U mc = U(m & (ci.cR != 0u) & (ci.cB != 0u));
    const U dR = absdiff(ci.cR, cj.cR), dB = absdiff(ci.cB, cj.cB);
    const U dY = absdiff(load<U>(wk.Y + i), load<U>(wk.Y + j));
    const U ramp = dY > p.bd ? U{} : (p.bd8 - dY) >> 4;
    const U sim = (dY <= p.full ? U{} + 256u : ramp) * S;
    side<K, L>(wk, p, i, ci, cj, sim, dR, dB, mc);
    if constexpr (!Self) side<K, L>(wk, p, j, cj, ci, sim, dR, dB, mc);
}

template <class K, int N>
CNS_LANE_INLINE void offset_passes(CnsCoreWork& wk, const PassPlanes& planes)
{
    // A local copy: stores to the sums cannot change it.
    const PassPlanes p = planes;
    using L = Lanes<N>;
    using U = typename L::U;
    using I = typename L::I;
    I lane;
    for (int k = 0; k < N; ++k) lane[k] = k;
    const int w = p.w, h = p.h, r = p.r, t = p.t;
    const int rx = std::min(r, w - 1);

    // Row dy = 0: partners x, x + t, ... up to x + r.
    for (int dx = 0; dx <= rx; dx += t) {
        const U S = U{} + static_cast<uint32_t>((*p.spatial)(dx));
        const int xe = w - 1 - dx;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x <= xe; x += N) {
                const int i = y * w + x;
                const I m = lane <= xe - x;
                if (dx == 0) pairs<K, L, true>(wk, p, i, i, S, m);
                else pairs<K, L, false>(wk, p, i, i + dx, S, m);
            }
        }
    }

    // Rows dy = t, 2t, ...: columns max(x - r, 0), ... + t up to x + r. For a
    // step of 1, and from x = r on, that is every offset -r + kt that stays
    // in the grid.
    for (int dy = t; dy <= std::min(r, h - 1); dy += t) {
        for (int dx = -r + (r - rx + t - 1) / t * t; dx <= rx; dx += t) {
            const int xa = std::max(t > 1 ? r : 0, -dx);
            const int xe = w - 1 - std::max(dx, 0);
            const U S = U{} + static_cast<uint32_t>((*p.spatial)(std::abs(dx) + dy));
            for (int y = 0; y + dy < h; ++y) {
                const int i0 = y * w, j0 = (y + dy) * w + dx;
                for (int x = xa; x <= xe; x += N) pairs<K, L, false>(wk, p, i0 + x, j0 + x, S, lane <= xe - x);
            }
        }
    }

    // With a larger step the cells x < r take columns 0, t, ... up to x + r:
    // their pairs run down the columns, on the column-major copies.
    if (t == 1) return;
    CnsLaneColumns& cols = wk.columns;
    for (int x = 0; x < std::min(r, w); ++x) {
        for (int xx = 0; xx <= std::min(x + r, w - 1); xx += t) {
            for (int dy = t; dy <= std::min(r, h - 1); dy += t) {
                const U S = U{} + static_cast<uint32_t>((*p.spatial)(std::abs(xx - x) + dy));
                const int ye = h - 1 - dy;
                for (int y = 0; y <= ye; y += N) {
                    const I m = lane <= ye - y;
                    pairs<K, L, false>(cols, p, x * h + y, xx * h + y + dy, S, m);
                }
            }
        }
    }
}

template <class K>
void pass_base(CnsCoreWork& wk, const PassPlanes& p)
{
    offset_passes<K, 4>(wk, p);
}

#if LSC_HAVE_WIDE
template <class K>
LSC_WIDE_TARGET __attribute__((noinline)) void pass_wide(CnsCoreWork& wk, const PassPlanes& p)
{
    offset_passes<K, 8>(wk, p);
}
#endif

using Pass = void (*)(CnsCoreWork&, const PassPlanes&);

// [wide][plane thresholds][sep][none, centre distance, centre distance and joint]
template <bool Plane, bool Sep>
constexpr Pass pass_of(bool wide, int part)
{
#if LSC_HAVE_WIDE
    if (wide) {
        if (part == 0) return pass_wide<PairSwitches<Plane, Sep, false, false>>;
        if (part == 1) return pass_wide<PairSwitches<Plane, Sep, true, false>>;
        return pass_wide<PairSwitches<Plane, Sep, true, true>>;
    }
#endif
    (void)wide;
    if (part == 0) return pass_base<PairSwitches<Plane, Sep, false, false>>;
    if (part == 1) return pass_base<PairSwitches<Plane, Sep, true, false>>;
    return pass_base<PairSwitches<Plane, Sep, true, true>>;
}

Pass pass_for(bool wide, bool plane, bool sep, int part)
{
    if (plane) return sep ? pass_of<true, true>(wide, part) : pass_of<true, false>(wide, part);
    return sep ? pass_of<false, true>(wide, part) : pass_of<false, false>(wide, part);
}

void scalar_pass(CnsCoreWork& wk, const CnsFilterSettings& fs, int w, int h, int it, int max_cells)
{
    std::memset(wk.sums, 0, sizeof(CnsPairSums) * static_cast<size_t>(w * h));
    ratio_filter(wk, fs, w, h, it, max_cells);
}

}  // namespace

void ratio_filter_lanes(CnsCoreWork& wk, const CnsFilterSettings& fs, int w, int h, int it, int max_cells)
{
    const bool wide = lsc_wide::enabled();
#if defined(__x86_64__)
    // The base instruction set has no 32-bit lane multiply and no unsigned
    // compares: emulated, the lanes cost more than the scalar pass.
    if (!wide) {
        scalar_pass(wk, fs, w, h, it, max_cells);
        return;
    }
#endif
    lane_pass(wk, fs, w, h, it, max_cells, wide);
}

void lane_pass(CnsCoreWork& wk, const CnsFilterSettings& fs, int w, int h, int it, int max_cells, bool wide)
{
    const bool global_fits =
        fs.plane_thresholds || (fs.thr_r <= int64_t{UINT32_MAX} && fs.thr_b <= int64_t{UINT32_MAX});
    if (fs.BD < 0 || !global_fits) {
        scalar_pass(wk, fs, w, h, it, max_cells);
        return;
    }
    PassPlanes p;
    // A negative global limit gives weight 0 like a limit of 0.
    p.thr_r = static_cast<uint32_t>(std::max<int64_t>(fs.thr_r, 0));
    p.thr_b = static_cast<uint32_t>(std::max<int64_t>(fs.thr_b, 0));
    p.full = static_cast<uint32_t>(std::min<int64_t>(std::max<int64_t>(fs.BD - 4088, 0), UINT32_MAX));
    p.bd = static_cast<uint32_t>(std::min<int64_t>(fs.BD, UINT32_MAX));
    p.bd8 = static_cast<uint32_t>(static_cast<uint64_t>(fs.BD + 8));
    p.T = fs.T;
    p.w = w;
    p.h = h;
    window_geometry(fs, it, max_cells, p.r, p.t);
    const SpatialTable spatial(fs.SV);
    p.spatial = &spatial;

    // Column-major copies of the columns that pairs down the columns reach
    // (cells x < r and their partners up to 2r).
    const int reach = p.t > 1 && p.r >= p.t ? std::min(w - 1, 2 * p.r) : -1;
    CnsLaneColumns& cols = wk.columns;
    for (int x = 0; x <= reach; ++x) {
        for (int y = 0; y < h; ++y) {
            const int i = y * w + x, c = x * h + y;
            cols.cR[c] = wk.cR[i];
            cols.cB[c] = wk.cB[i];
            cols.Y[c] = wk.Y[i];
            cols.W[c] = static_cast<uint32_t>(wk.W[i]);
            cols.d[c] = wk.d[i];
            cols.cw[c] = wk.cw[i];
            cols.TR[c] = wk.TR[i];
            cols.TB[c] = wk.TB[i];
        }
    }

    pass_for(wide, fs.plane_thresholds, fs.sep, fs.cdw ? (fs.joint ? 2 : 1) : 0)(wk, p);

    // Back into the per-cell sums, clearing the planes, and the update.
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int i = y * w + x;
            uint32_t v[kSumPlanes];
            for (int k = 0; k < kSumPlanes; ++k) {
                v[k] = wk.lane_sums[k][i];
                wk.lane_sums[k][i] = 0;
            }
            if (x <= reach) {
                const int c = x * h + y;
                for (int k = 0; k < kSumPlanes; ++k) {
                    v[k] += cols.lane_sums[k][c];
                    cols.lane_sums[k][c] = 0;
                }
            }
            // Without sep the channel sums are the joint sum.
            if (!fs.sep) v[kSr] = v[kSb] = v[kSw];
            std::memcpy(&wk.sums[i], v, sizeof v);
            if (wk.cR[i] == 0 || wk.cB[i] == 0) {
                wk.Rn[i] = wk.Rg[i];
                wk.Bn[i] = wk.Bg[i];
            } else {
                update_cell(wk, fs, i);
            }
        }
    }
}

}  // namespace cns_pair
