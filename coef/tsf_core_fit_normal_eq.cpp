// Normal equations of the adaptive fit: the data system of one chroma
// channel, plain or weighted, and its robust rebuild around the current
// regularised coefficients.
//
// Per cell the eight basis x- and y-derivatives Bx_k, By_k (the TSF
// planes, stride 40) meet the measured Q14 log-chroma gradients gx, gy:
//   M[i][j] += wBx_i * Bx_j + wBy_i * By_j   (upper triangle, then mirrored)
//   N[k]    += wBx_k * gx   + wBy_k * gy
// with wB = B (plain) or (B * w) >> 2s (weighted). Every sum is an int32
// sum that wraps.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "coef/tsf_fit_common.h"
#include "engine/TsfCore.h"
#include "lsc_common.h"
#include "platform/util_log.h"

namespace {

using tsf_fit::kBases;
using tsf_fit::kTag;

constexpr int kModeWeightedLo = 4;  // HIGH_THRE & 7 in 4..6: weighted normal equations
constexpr int kModeWeightedHi = 6;
constexpr int kCoefCrPrior = 16;    // regularised CR coefficients, then CB at 24

struct Band;

// The upper-triangle sums of one system, unsigned so that they wrap,
// mirrored at the end.
struct System {
    uint32_t m[kBases * kBases] = {};
    uint32_t n[kBases] = {};

    // The cells of a band (see Band) of the planes.
    void add_band(const Band& b, const int32_t* px, const int32_t* py);
    // The same with each contribution c replaced by (int)((float)(c * v) / 255)
    // first (valid weights); upper triangle only.
    void add_scaled(const int32_t* bx, const int32_t* by, const int32_t* wbx, const int32_t* wby, int32_t gx,
                    int32_t gy, int v)
    {
        for (int i = 0; i < kBases; ++i) {
            const uint32_t a = static_cast<uint32_t>(wbx[i]), b = static_cast<uint32_t>(wby[i]);
            for (int j = i; j < kBases; ++j)
                m[i * kBases + j] +=
                    scaled(a * static_cast<uint32_t>(bx[j]) + b * static_cast<uint32_t>(by[j]), v);
            n[i] += scaled(a * static_cast<uint32_t>(gx) + b * static_cast<uint32_t>(gy), v);
        }
    }
    static uint32_t scaled(uint32_t c, int v)
    {
        const int32_t cv = lsc::mul32(static_cast<int32_t>(c), v);
        return static_cast<uint32_t>(lsc_sat_cast<int32_t>(static_cast<float>(cv) / 255.0f));
    }
    void store(int32_t* M, int32_t* N) const
    {
        for (int i = 0; i < kBases; ++i) {
            for (int j = i; j < kBases; ++j) {
                M[i * kBases + j] = static_cast<int32_t>(m[i * kBases + j]);
                M[j * kBases + i] = static_cast<int32_t>(m[i * kBases + j]);
            }
            N[i] = static_cast<int32_t>(n[i]);
        }
    }
};

// A band of up to kBandRows consecutive window rows of w cells, cell
// (r, c) at index r * w + c, which is also its offset in the window's
// valid and gradient arrays from the band's first row on: the weighted
// derivatives wB of its cells, 0 for a cell (or the x or y part of one)
// that does not take part, and the gradients. In plain mode wB is the
// basis itself, read from the planes.
constexpr int kBandRows = 6;
constexpr int kBandCells = kBandRows * TSF_TSFSO_W;

struct Band {
    int w;
    int rows;
    int at;  // grid offset of the first cell
    bool plain = false;
    int32_t wbx[kBases][kBandCells];
    int32_t wby[kBases][kBandCells];
    uint32_t gx[kBandCells];
    uint32_t gy[kBandCells];

    Band(int width, int band_rows, int grid_at) : w(width), rows(band_rows), at(grid_at) {}
    int cells() const { return w * rows; }
    // Grid offset of cell index i.
    int grid(int i) const { return at + (i / w) * TSF_TSFSO_W + i % w; }
    // wB = (B * w) >> 2s per cell in 64 bits (w is at most 4^15), 0 for
    // the parts that are not used.
    void weigh(const int32_t* px, const int32_t* py, const int64_t* wgt, const bool* use_x, const bool* use_y, int s)
    {
        for (int k = 0; k < kBases; ++k) {
            for (int r = 0; r < rows; ++r) {
                const int32_t* const bx = px + k * TSF_TSFSO_N + at + r * TSF_TSFSO_W;
                const int32_t* const by = py + k * TSF_TSFSO_N + at + r * TSF_TSFSO_W;
                for (int c = 0; c < w; ++c) {
                    const int i = r * w + c;
                    wbx[k][i] = use_x[i] ? static_cast<int32_t>((bx[c] * wgt[i]) >> (2 * s)) : 0;
                    wby[k][i] = use_y[i] ? static_cast<int32_t>((by[c] * wgt[i]) >> (2 * s)) : 0;
                }
            }
        }
    }
};

// A band of 16-bit values of a plane: the x and y values of each of the
// band's cells side by side, zero padded to a multiple of 8. A sum over
// the padded band is the sum over the cells of the x and y products: the
// sums wrap, so their order does not matter.
constexpr int kBandLen = 2 * kBandCells;
static_assert(kBandLen % 8 == 0, "bands pad to eight values");
constexpr int padded(int cells) { return (2 * cells + 7) & ~7; }

// The low 16 bits of x and of y at out[0], out[1], stored as one 32-bit
// word (x in the low half) so that the pairs go out in lanes.
inline void store_pair(int16_t* out, uint32_t x, uint32_t y)
{
    const uint32_t word = (x & 0xFFFFu) | (y << 16);
    std::memcpy(out, &word, sizeof word);
}

// rows of w values `stride` apart in x and y; false when a value does
// not fit in 16 bits.
TSF_FIT_VECTORISE bool narrow(const int32_t* x, const int32_t* y, int w, int rows, int stride, int16_t* out)
{
    uint32_t wide = 0;
    const int n = w * rows;
    if (stride == w) {  // contiguous rows: one run
        w = n;
        rows = 1;
    }
    for (int r = 0; r < rows; ++r) {
        const int32_t* const xr = x + r * stride;
        const int32_t* const yr = y + r * stride;
        int16_t* const o = out + 2 * r * w;
        for (int c = 0; c < w; ++c) {
            const uint32_t xv = static_cast<uint32_t>(xr[c]), yv = static_cast<uint32_t>(yr[c]);
            wide |= (xv + 0x8000u) | (yv + 0x8000u);
            store_pair(o + 2 * c, xv, yv);
        }
    }
    for (int c = 2 * n; c < padded(n); ++c) out[c] = 0;
    return wide <= 0xFFFFu;
}

// Gradients g in -2^30 .. 2^30 - 1 as g = hi * 2^15 + lo with 16-bit hi
// and lo in 0 .. 2^15 - 1, laid out as by narrow(); false for a g outside.
TSF_FIT_VECTORISE bool split(const uint32_t* x, const uint32_t* y, int n, int16_t* hi, int16_t* lo)
{
    uint32_t wide = 0;
    for (int c = 0; c < n; ++c) {
        wide |= (x[c] + 0x40000000u) | (y[c] + 0x40000000u);
        store_pair(hi + 2 * c, static_cast<uint32_t>(static_cast<int32_t>(x[c]) >> 15),
                   static_cast<uint32_t>(static_cast<int32_t>(y[c]) >> 15));
        store_pair(lo + 2 * c, x[c] & 0x7fffu, y[c] & 0x7fffu);
    }
    for (int c = 2 * n; c < padded(n); ++c) hi[c] = lo[c] = 0;
    return wide < 0x80000000u;
}

// out[j] = wrapping sum of the products of a and b[j], for every j of J
// in one pass over a (pmaddwd / smlal once vectorised).
template <std::size_t... J>
TSF_FIT_VECTORISE void dots(const int16_t* a, const int16_t* const* b, int n, uint32_t* out, std::index_sequence<J...>)
{
    uint32_t acc[sizeof...(J)] = {};
    for (int k = 0; k < n; ++k) ((acc[J] += static_cast<uint32_t>(a[k] * b[J][k])), ...);
    ((out[J] = acc[J]), ...);
}

// Row i of the system: a = wB_i against B_i .. B_7 and the G gradient
// rows that follow (two halves per channel), b = those rows from B_0 on.
using RowDots = void (*)(const int16_t* a, const int16_t* const* b, int n, uint32_t* out);
template <std::size_t G, std::size_t I>
void row_dots(const int16_t* a, const int16_t* const* b, int n, uint32_t* out)
{
    dots(a, b + I, n, out, std::make_index_sequence<kBases + G - I>{});
}
template <std::size_t G, std::size_t... I>
constexpr std::array<RowDots, kBases> row_dots_table(std::index_sequence<I...>)
{
    return {&row_dots<G, I>...};
}
constexpr std::array<RowDots, kBases> kRowDots = row_dots_table<2>(std::make_index_sequence<kBases>{});
// Two to four gradient rows: the pair of channels, 16-bit or split.
constexpr std::array<std::array<RowDots, kBases>, 3> kPairRowDots = {
    row_dots_table<2>(std::make_index_sequence<kBases>{}), row_dots_table<3>(std::make_index_sequence<kBases>{}),
    row_dots_table<4>(std::make_index_sequence<kBases>{})};

// Entry by entry over the cells of the band; integer sums that wrap, so
// the order does not matter. 16-bit operands (the TSF data's own width)
// take the 16-bit products, the gradients split in two 16-bit halves;
// wider ones the 32-bit products.
void System::add_band(const Band& band, const int32_t* px, const int32_t* py)
{
    const int cells = band.cells();
    int16_t b[kBases + 2][kBandLen];  // B_0 .. B_7, then the gradient halves
    int16_t wnarrow[kBases][kBandLen];
    bool narrow16 = true;
    for (int k = 0; k < kBases && narrow16; ++k)
        narrow16 = narrow(px + k * TSF_TSFSO_N + band.at, py + k * TSF_TSFSO_N + band.at, band.w, band.rows,
                          TSF_TSFSO_W, b[k]);
    for (int k = 0; k < kBases && narrow16 && !band.plain; ++k)
        narrow16 = narrow(band.wbx[k], band.wby[k], cells, 1, cells, wnarrow[k]);
    if (narrow16) {
        const bool halves = split(band.gx, band.gy, cells, b[kBases], b[kBases + 1]);
        const int16_t* rows[kBases + 2];
        for (int k = 0; k < kBases + 2; ++k) rows[k] = b[k];
        for (int i = 0; i < kBases; ++i) {
            uint32_t acc[kBases + 2];
            kRowDots[static_cast<std::size_t>(i)](band.plain ? b[i] : wnarrow[i], rows, padded(cells), acc);
            for (int j = i; j < kBases; ++j) m[i * kBases + j] += acc[j - i];
            if (halves) n[i] += (acc[kBases - i] << 15) + acc[kBases + 1 - i];
        }
        if (halves) return;
    }
    for (int c = 0; c < cells; ++c) {
        const int g = band.grid(c);
        uint32_t bx[kBases], by[kBases], wx[kBases], wy[kBases];
        for (int k = 0; k < kBases; ++k) {
            bx[k] = static_cast<uint32_t>(px[k * TSF_TSFSO_N + g]);
            by[k] = static_cast<uint32_t>(py[k * TSF_TSFSO_N + g]);
            wx[k] = band.plain ? bx[k] : static_cast<uint32_t>(band.wbx[k][c]);
            wy[k] = band.plain ? by[k] : static_cast<uint32_t>(band.wby[k][c]);
        }
        for (int i = 0; i < kBases; ++i) {
            for (int j = i; j < kBases && !narrow16; ++j) m[i * kBases + j] += wx[i] * bx[j] + wy[i] * by[j];
            n[i] += wx[i] * band.gx[c] + wy[i] * band.gy[c];
        }
    }
}

// The gradients of the cells with a non-zero valid entry, 0 for the others.
TSF_FIT_VECTORISE void valid_gradients(const int* valid, const int* gx, const int* gy, int n, uint32_t* __restrict out_x,
                                   uint32_t* __restrict out_y)
{
    for (int c = 0; c < n; ++c) {
        const uint32_t keep = valid[c] != 0 ? ~0u : 0u;
        out_x[c] = static_cast<uint32_t>(gx[c]) & keep;
        out_y[c] = static_cast<uint32_t>(gy[c]) & keep;
    }
}

// The same in 16 bits, laid out as by narrow(); false when one does not fit.
TSF_FIT_VECTORISE bool narrow_valid_gradients(const int* valid, const int* gx, const int* gy, int n, int16_t* out)
{
    uint32_t wide = 0;
    for (int c = 0; c < n; ++c) {
        const uint32_t keep = valid[c] != 0 ? ~0u : 0u;
        const uint32_t xv = static_cast<uint32_t>(gx[c]) & keep, yv = static_cast<uint32_t>(gy[c]) & keep;
        wide |= (xv + 0x8000u) | (yv + 0x8000u);
        store_pair(out + 2 * c, xv, yv);
    }
    for (int c = 2 * n; c < padded(n); ++c) out[c] = 0;
    return wide <= 0xFFFFu;
}

// The valid map and gradient planes of a channel, from a band's first cell.
struct ChannelCells {
    const int* valid;
    const int* gx;
    const int* gy;
};

// The plain systems of both channels over one band. Their M is the same
// (the basis against itself), so the basis is narrowed once and each row
// of M is summed once, in the pass that sums both channels' N. A
// channel's gradients take one 16-bit row when they fit, else two halves
// (from the band's gradients, which are filled then).
// `basis` is the band's narrowed B_0 .. B_7 (kBandLen apart), null when
// the basis does not fit in 16 bits.
void add_plain_pair(System& cr, System& cb, Band& bcr, Band& bcb, const ChannelCells* ch_cells, const int32_t* px,
                    const int32_t* py, const int16_t* basis)
{
    const int cells = bcr.cells();
    int16_t g16[4][kBandLen];  // the CR and the CB gradient rows
    bool fits = basis != nullptr;
    Band* const bands[2] = {&bcr, &bcb};
    bool filled[2] = {};
    auto fill = [&](int ch) {
        const ChannelCells& in = ch_cells[ch];
        if (!filled[ch]) valid_gradients(in.valid, in.gx, in.gy, cells, bands[ch]->gx, bands[ch]->gy);
        filled[ch] = true;
    };
    int grad_rows[2] = {};
    int next = kBases;
    for (int ch = 0; ch < 2 && fits; ++ch) {
        const ChannelCells& in = ch_cells[ch];
        grad_rows[ch] = 1;
        if (!narrow_valid_gradients(in.valid, in.gx, in.gy, cells, g16[next - kBases])) {
            grad_rows[ch] = 2;
            fill(ch);
            fits = split(bands[ch]->gx, bands[ch]->gy, cells, g16[next - kBases], g16[next + 1 - kBases]);
        }
        next += grad_rows[ch];
    }
    if (!fits) {
        fill(0);
        fill(1);
        cr.add_band(bcr, px, py);
        cb.add_band(bcb, px, py);
        return;
    }
    const int16_t* rows[kBases + 4];
    for (int k = 0; k < kBases; ++k) rows[k] = basis + k * kBandLen;
    for (int k = 0; k < 4; ++k) rows[kBases + k] = g16[k];
    const std::array<RowDots, kBases>& row_dots = kPairRowDots[static_cast<std::size_t>(next - kBases - 2)];
    for (int i = 0; i < kBases; ++i) {
        uint32_t acc[kBases + 4];
        row_dots[static_cast<std::size_t>(i)](rows[i], rows, padded(cells), acc);
        for (int j = i; j < kBases; ++j) {
            cr.m[i * kBases + j] += acc[j - i];
            cb.m[i * kBases + j] += acc[j - i];
        }
        const uint32_t* const g = acc + kBases - i;
        cr.n[i] += grad_rows[0] == 1 ? g[0] : (g[0] << 15) + g[1];
        cb.n[i] += grad_rows[1] == 1 ? g[grad_rows[0]] : (g[grad_rows[0]] << 15) + g[grad_rows[0] + 1];
    }
}

// The eight x- and y-derivatives of the bases at grid cell `at`.
struct CellBasis {
    int32_t bx[kBases];
    int32_t by[kBases];
    CellBasis(const int32_t* planes_x, const int32_t* planes_y, int at)
    {
        for (int k = 0; k < kBases; ++k) {
            bx[k] = planes_x[k * TSF_TSFSO_N + at];
            by[k] = planes_y[k * TSF_TSFSO_N + at];
        }
    }
};

// (B * w) >> 2s, arithmetic, in 64 bits (w is at most 4^15).
void weigh(const CellBasis& b, int64_t w, int s, int32_t* wbx, int32_t* wby)
{
    for (int k = 0; k < kBases; ++k) {
        wbx[k] = static_cast<int32_t>((b.bx[k] * w) >> (2 * s));
        wby[k] = static_cast<int32_t>((b.by[k] * w) >> (2 * s));
    }
}

bool refuse_window(const char* fn, int x0, int y0, int w, int h)
{
    if (tsf_fit::window_ok(x0, y0, w, h)) return false;
    utilLOGE(LSC_LOG_MODULE, kTag, "[%s][Error] window (%d, %d) %d x %d leaves the %d x %d grid\n", fn, x0, y0, w, h,
             TSF_TSFSO_W, TSF_TSFSO_H);
    return true;
}

}  // namespace

int TsfCore::compute_M_N(int x0, int y0, int w, int h, int* valid, int* M, int* N, int* gx, int* gy, int channel)
{
    if (refuse_window("compute_M_N", x0, y0, w, h)) return 0;
    const int mode = TuningPara_.HIGH_THRE & 7;
    const bool weighted = mode >= kModeWeightedLo && mode <= kModeWeightedHi;
    const tsf_fit::Thre t = tsf_fit::thre_of(channel == 0 ? TuningPara_.THRE_CR : TuningPara_.THRE_CB, shading_config);
    const bool valid_weights = ProcInfo_.HybridPara[HYBRID_VALID_WEIGHT_EN] != 0;

    System sys;
    int count = 0;
    for (int r0 = 0; r0 < h; r0 += kBandRows) {
        Band band(w, std::min(kBandRows, h - r0), (y0 + r0) * TSF_TSFSO_W + x0);
        const int first = r0 * w;  // the band's first cell in valid, gx, gy
        const int cells = band.cells();
        if (!weighted) {
            // Every window cell adds to M; an excluded cell acts as a cell
            // of zero gradient.
            band.plain = true;
            valid_gradients(valid + first, gx + first, gy + first, cells, band.gx, band.gy);
            count += cells;
            sys.add_band(band, p_tsf_basis_b_, p_tsf_basis_c_);
            continue;
        }
        if (valid_weights) {
            // Each contribution scaled by the cell's valid weight: cell by cell.
            for (int c = 0; c < cells; ++c) {
                const int i = first + c;
                if (valid[i] == 0) continue;
                const CellBasis b(p_tsf_basis_b_, p_tsf_basis_c_, band.grid(c));
                int32_t wbx[kBases], wby[kBases];
                weigh(b, tsf_fit::cell_weight(t, gx[i], gy[i]), t.s, wbx, wby);
                sys.add_scaled(b.bx, b.by, wbx, wby, gx[i], gy[i], valid[i]);
                ++count;
            }
            continue;
        }
        int64_t wgt[kBandCells];
        bool use[kBandCells];
        for (int c = 0; c < cells; ++c) {
            const int i = first + c;
            use[c] = valid[i] != 0;
            wgt[c] = use[c] ? tsf_fit::cell_weight(t, gx[i], gy[i]) : 0;
            band.gx[c] = static_cast<uint32_t>(gx[i]);
            band.gy[c] = static_cast<uint32_t>(gy[i]);
            count += use[c];
        }
        band.weigh(p_tsf_basis_b_, p_tsf_basis_c_, wgt, use, use, t.s);
        sys.add_band(band, p_tsf_basis_b_, p_tsf_basis_c_);
    }
    sys.store(M, N);
    return count;
}

namespace {

static_assert(sizeof(TsfCore::NarrowBasis::planes) ==
                  sizeof(int16_t) * kBases * kBandLen * ((TSF_TSFSO_H + kBandRows - 1) / kBandRows),
              "one kBandLen row per basis and band of the grid");

// The basis over the window, narrowed band by band as add_plain_pair
// reads it; formed again only when the planes or the window changed.
const TsfCore::NarrowBasis& narrowed_basis(TsfCore& c, int x0, int y0, int w, int h)
{
    TsfCore::NarrowBasis& nb = c.narrow_basis_;
    if (nb.gen == c.tsf_basis_gen_ && nb.x0 == x0 && nb.y0 == y0 && nb.w == w && nb.h == h) return nb;
    nb.gen = c.tsf_basis_gen_;
    nb.x0 = x0;
    nb.y0 = y0;
    nb.w = w;
    nb.h = h;
    nb.fits = true;
    int16_t* out = nb.planes;
    for (int r0 = 0; r0 < h && nb.fits; r0 += kBandRows) {
        const int rows = std::min(kBandRows, h - r0), at = (y0 + r0) * TSF_TSFSO_W + x0;
        for (int k = 0; k < kBases && nb.fits; ++k, out += kBandLen)
            nb.fits = narrow(c.p_tsf_basis_b_ + k * TSF_TSFSO_N + at, c.p_tsf_basis_c_ + k * TSF_TSFSO_N + at, w,
                             rows, TSF_TSFSO_W, out);
    }
    return nb;
}

}  // namespace

bool tsf_fit::plain_systems(TsfCore& c, int x0, int y0, int w, int h)
{
    const int mode = c.TuningPara_.HIGH_THRE & 7;
    if ((mode >= kModeWeightedLo && mode <= kModeWeightedHi) || !tsf_fit::window_ok(x0, y0, w, h)) return false;
    const TsfCore::NarrowBasis& nb = narrowed_basis(c, x0, y0, w, h);
    System cr, cb;
    for (int r0 = 0; r0 < h; r0 += kBandRows) {
        const int rows = std::min(kBandRows, h - r0), at = (y0 + r0) * TSF_TSFSO_W + x0;
        Band bcr(w, rows, at), bcb(w, rows, at);
        bcr.plain = bcb.plain = true;
        const int first = r0 * w;
        const ChannelCells in[2] = {{c.valid_cr_ + first, c.grad_x_cr_ + first, c.grad_y_cr_ + first},
                                    {c.valid_cb_ + first, c.grad_x_cb_ + first, c.grad_y_cb_ + first}};
        const int16_t* const basis = nb.fits ? nb.planes + (r0 / kBandRows) * kBases * kBandLen : nullptr;
        add_plain_pair(cr, cb, bcr, bcb, in, c.p_tsf_basis_b_, c.p_tsf_basis_c_, basis);
    }
    cr.store(c.M1_, c.N1_);
    cb.store(c.M2_, c.N2_);
    return true;
}

int TsfCore::compute_M_N_refine(int x0, int y0, int w, int h, int* valid, int* M, int* N, int* gx, int* gy,
                                int channel, int* coef, float std, float scale)
{
    if (refuse_window("compute_M_N_refine", x0, y0, w, h)) return 0;
    const tsf_fit::Thre t = tsf_fit::thre_of(channel == 0 ? TuningPara_.THRE_CR : TuningPara_.THRE_CB, shading_config);
    const int32_t* const c = coef + kCoefCrPrior + (channel == 0 ? 0 : kBases);
    const float gate = std * scale * 1024.0f;

    System sys;
    int count = 0;
    for (int r0 = 0; r0 < h; r0 += kBandRows) {
        Band band(w, std::min(kBandRows, h - r0), (y0 + r0) * TSF_TSFSO_W + x0);
        const int first = r0 * w;  // the band's first cell in valid, gx, gy
        const int cells = band.cells();
        // Predicted gradients of the band's cells: 32-bit products, 64-bit sums.
        int64_t px[kBandCells] = {}, py[kBandCells] = {};
        for (int k = 0; k < kBases; ++k) {
            for (int r = 0; r < band.rows; ++r) {
                const int32_t* const bx = p_tsf_basis_b_ + k * TSF_TSFSO_N + band.at + r * TSF_TSFSO_W;
                const int32_t* const by = p_tsf_basis_c_ + k * TSF_TSFSO_N + band.at + r * TSF_TSFSO_W;
                for (int col = 0; col < w; ++col) {
                    px[r * w + col] += lsc::mul32(bx[col], c[k]);
                    py[r * w + col] += lsc::mul32(by[col], c[k]);
                }
            }
        }
        int64_t wgt[kBandCells];
        bool use_x[kBandCells], use_y[kBandCells];
        for (int cell = 0; cell < cells; ++cell) {
            const int i = first + cell;
            band.gx[cell] = static_cast<uint32_t>(gx[i]);
            band.gy[cell] = static_cast<uint32_t>(gy[i]);
            use_x[cell] = use_y[cell] = false;
            wgt[cell] = 0;
            if (valid[i] != 1) continue;
            const float ex = static_cast<float>(px[cell] - int64_t{gx[i]} * 1024);
            const float ey = static_cast<float>(py[cell] - int64_t{gy[i]} * 1024);
            // Written as "not outside" so that a NaN gate passes.
            use_x[cell] = !(std::fabs(ex) > gate);
            use_y[cell] = !(std::fabs(ey) > gate);
            if (!use_x[cell] && !use_y[cell]) continue;
            wgt[cell] = tsf_fit::cell_weight(t, gx[i], gy[i]);
            ++count;
        }
        band.weigh(p_tsf_basis_b_, p_tsf_basis_c_, wgt, use_x, use_y, t.s);
        sys.add_band(band, p_tsf_basis_b_, p_tsf_basis_c_);
    }
    sys.store(M, N);
    return count;
}

int TsfCore::compute_M_N_refine_cr(int x0, int y0, int w, int h, int* valid, int* M, int* N, int* gx, int* gy, int,
                                   int* coef, float std, float scale)
{
    return compute_M_N_refine(x0, y0, w, h, valid, M, N, gx, gy, 0, coef, std, scale);
}

int TsfCore::compute_M_N_refine_cb(int x0, int y0, int w, int h, int* valid, int* M, int* N, int* gx, int* gy, int,
                                   int* coef, float std, float scale)
{
    return compute_M_N_refine(x0, y0, w, h, valid, M, N, gx, gy, 1, coef, std, scale);
}
