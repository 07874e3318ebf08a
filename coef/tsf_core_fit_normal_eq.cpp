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
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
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

struct Row;

// The upper-triangle sums of one system, unsigned so that they wrap,
// mirrored at the end.
struct System {
    uint32_t m[kBases * kBases] = {};
    uint32_t n[kBases] = {};

    // One window row of cells (see Row) at grid offset `at` of the planes.
    void add_row(const Row& r, const int32_t* px, const int32_t* py, int at);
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

// One window row: the weighted derivatives wB of its cells, 0 for a cell
// (or the x or y part of one) that does not take part, and the gradients.
// In plain mode wB is the basis itself and the row points at its planes.
struct Row {
    int w;
    const int32_t* wx[kBases];
    const int32_t* wy[kBases];
    bool plain = false;
    int32_t wbx[kBases][TSF_TSFSO_W];
    int32_t wby[kBases][TSF_TSFSO_W];
    uint32_t gx[TSF_TSFSO_W];
    uint32_t gy[TSF_TSFSO_W];

    explicit Row(int width) : w(width)
    {
        for (int k = 0; k < kBases; ++k) {
            wx[k] = wbx[k];
            wy[k] = wby[k];
        }
    }
    void use_basis(const int32_t* px, const int32_t* py, int at)
    {
        plain = true;
        for (int k = 0; k < kBases; ++k) {
            wx[k] = px + k * TSF_TSFSO_N + at;
            wy[k] = py + k * TSF_TSFSO_N + at;
        }
    }
    // wB = (B * w) >> 2s per cell in 64 bits (w is at most 4^15), 0 for
    // the parts that are not used.
    void weigh(const int32_t* px, const int32_t* py, int at, const int64_t* wgt, const bool* use_x,
               const bool* use_y, int s)
    {
        for (int k = 0; k < kBases; ++k) {
            const int32_t* const bx = px + k * TSF_TSFSO_N + at;
            const int32_t* const by = py + k * TSF_TSFSO_N + at;
            for (int c = 0; c < w; ++c) {
                wbx[k][c] = use_x[c] ? static_cast<int32_t>((bx[c] * wgt[c]) >> (2 * s)) : 0;
                wby[k][c] = use_y[c] ? static_cast<int32_t>((by[c] * wgt[c]) >> (2 * s)) : 0;
            }
        }
    }
};

// GCC at -O2 keeps loops scalar unless asked; clang vectorises them anyway.
#if defined(__GNUC__) && !defined(__clang__)
#define LSC_VECTORISE __attribute__((optimize("tree-vectorize")))
#else
#define LSC_VECTORISE
#endif

// One row of 16-bit values of a plane: the x values of the row's cells,
// then their y values, zero padded to a multiple of 8. A sum over the
// padded row is the sum over the cells of the x and y products: the sums
// wrap, so their order does not matter.
constexpr int kRowLen = 2 * TSF_TSFSO_W;
static_assert(kRowLen % 8 == 0, "rows pad to eight values");
constexpr int padded(int w) { return (2 * w + 7) & ~7; }

// false when a value does not fit in 16 bits.
LSC_VECTORISE bool narrow(const int32_t* x, const int32_t* y, int w, int16_t* out)
{
    uint32_t wide = 0;
    for (int c = 0; c < w; ++c) {
        wide |= static_cast<uint32_t>(x[c]) + 0x8000u;
        out[c] = static_cast<int16_t>(x[c]);
    }
    for (int c = 0; c < w; ++c) {
        wide |= static_cast<uint32_t>(y[c]) + 0x8000u;
        out[w + c] = static_cast<int16_t>(y[c]);
    }
    for (int c = 2 * w; c < padded(w); ++c) out[c] = 0;
    return wide <= 0xFFFFu;
}

// Gradients g in -2^30 .. 2^30 - 1 as g = hi * 2^15 + lo with 16-bit hi
// and lo in 0 .. 2^15 - 1, laid out as by narrow(); false for a g outside.
LSC_VECTORISE bool split(const uint32_t* x, const uint32_t* y, int w, int16_t* hi, int16_t* lo)
{
    uint32_t wide = 0;
    for (int c = 0; c < w; ++c) {
        wide |= x[c] + 0x40000000u;
        hi[c] = static_cast<int16_t>(static_cast<int32_t>(x[c]) >> 15);
        lo[c] = static_cast<int16_t>(x[c] & 0x7fffu);
    }
    for (int c = 0; c < w; ++c) {
        wide |= y[c] + 0x40000000u;
        hi[w + c] = static_cast<int16_t>(static_cast<int32_t>(y[c]) >> 15);
        lo[w + c] = static_cast<int16_t>(y[c] & 0x7fffu);
    }
    for (int c = 2 * w; c < padded(w); ++c) hi[c] = lo[c] = 0;
    return wide < 0x80000000u;
}

// out[j] = wrapping sum of the products of a and b[j], for every j of J
// in one pass over a (pmaddwd / smlal once vectorised).
template <std::size_t... J>
LSC_VECTORISE void dots(const int16_t* a, const int16_t* const* b, int n, uint32_t* out, std::index_sequence<J...>)
{
    uint32_t acc[sizeof...(J)] = {};
    for (int k = 0; k < n; ++k) ((acc[J] += static_cast<uint32_t>(a[k] * b[J][k])), ...);
    ((out[J] = acc[J]), ...);
}

// Row i of the system: a = wB_i against B_i .. B_7 and the two gradient
// halves, b = those ten rows from B_0 on.
using RowDots = void (*)(const int16_t* a, const int16_t* const* b, int n, uint32_t* out);
template <std::size_t I>
void row_dots(const int16_t* a, const int16_t* const* b, int n, uint32_t* out)
{
    dots(a, b + I, n, out, std::make_index_sequence<kBases + 2 - I>{});
}
template <std::size_t... I>
constexpr std::array<RowDots, kBases> row_dots_table(std::index_sequence<I...>)
{
    return {&row_dots<I>...};
}
constexpr std::array<RowDots, kBases> kRowDots = row_dots_table(std::make_index_sequence<kBases>{});

// Entry by entry over the contiguous cells of the row; integer sums that
// wrap, so the order does not matter. 16-bit operands (the TSF data's own
// width) take the 16-bit products, the gradients split in two 16-bit
// halves; wider ones the 32-bit products.
void System::add_row(const Row& r, const int32_t* px, const int32_t* py, int at)
{
    const int32_t* bx[kBases];
    const int32_t* by[kBases];
    for (int k = 0; k < kBases; ++k) {
        bx[k] = px + k * TSF_TSFSO_N + at;
        by[k] = py + k * TSF_TSFSO_N + at;
    }
    const int32_t* const* wx = r.wx;
    const int32_t* const* wy = r.wy;
    int16_t b[kBases + 2][kRowLen], wnarrow[kBases][kRowLen];  // B_0 .. B_7, then the gradient halves
    bool narrow16 = true;
    for (int k = 0; k < kBases && narrow16; ++k) narrow16 = narrow(bx[k], by[k], r.w, b[k]);
    for (int k = 0; k < kBases && narrow16 && !r.plain; ++k) narrow16 = narrow(wx[k], wy[k], r.w, wnarrow[k]);
    if (narrow16) {
        const bool halves = split(r.gx, r.gy, r.w, b[kBases], b[kBases + 1]);
        const int16_t* rows[kBases + 2];
        for (int k = 0; k < kBases + 2; ++k) rows[k] = b[k];
        for (int i = 0; i < kBases; ++i) {
            uint32_t acc[kBases + 2];
            kRowDots[static_cast<std::size_t>(i)](r.plain ? b[i] : wnarrow[i], rows, padded(r.w), acc);
            for (int j = i; j < kBases; ++j) m[i * kBases + j] += acc[j - i];
            if (halves) n[i] += (acc[kBases - i] << 15) + acc[kBases + 1 - i];
        }
        if (halves) return;
    }
    for (int i = 0; i < kBases; ++i) {
        for (int j = i; j < kBases && !narrow16; ++j) {
            uint32_t acc = 0;
            for (int c = 0; c < r.w; ++c)
                acc += static_cast<uint32_t>(wx[i][c]) * static_cast<uint32_t>(bx[j][c]) +
                       static_cast<uint32_t>(wy[i][c]) * static_cast<uint32_t>(by[j][c]);
            m[i * kBases + j] += acc;
        }
        uint32_t acc = 0;
        for (int c = 0; c < r.w; ++c)
            acc += static_cast<uint32_t>(wx[i][c]) * r.gx[c] + static_cast<uint32_t>(wy[i][c]) * r.gy[c];
        n[i] += acc;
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
    for (int r = 0; r < h; ++r) {
        const int at = (y0 + r) * TSF_TSFSO_W + x0;
        Row row(w);
        if (!weighted) {
            // Every window cell adds to M; an excluded cell acts as a cell
            // of zero gradient.
            row.use_basis(p_tsf_basis_b_, p_tsf_basis_c_, at);
            for (int c = 0; c < w; ++c) {
                const int i = r * w + c;
                row.gx[c] = valid[i] != 0 ? static_cast<uint32_t>(gx[i]) : 0u;
                row.gy[c] = valid[i] != 0 ? static_cast<uint32_t>(gy[i]) : 0u;
            }
            count += w;
            sys.add_row(row, p_tsf_basis_b_, p_tsf_basis_c_, at);
            continue;
        }
        if (valid_weights) {
            // Each contribution scaled by the cell's valid weight: cell by cell.
            for (int c = 0; c < w; ++c) {
                const int i = r * w + c;
                if (valid[i] == 0) continue;
                const CellBasis b(p_tsf_basis_b_, p_tsf_basis_c_, at + c);
                int32_t wbx[kBases], wby[kBases];
                weigh(b, tsf_fit::cell_weight(t, gx[i], gy[i]), t.s, wbx, wby);
                sys.add_scaled(b.bx, b.by, wbx, wby, gx[i], gy[i], valid[i]);
                ++count;
            }
            continue;
        }
        int64_t wgt[TSF_TSFSO_W];
        bool use[TSF_TSFSO_W];
        for (int c = 0; c < w; ++c) {
            const int i = r * w + c;
            use[c] = valid[i] != 0;
            wgt[c] = use[c] ? tsf_fit::cell_weight(t, gx[i], gy[i]) : 0;
            row.gx[c] = static_cast<uint32_t>(gx[i]);
            row.gy[c] = static_cast<uint32_t>(gy[i]);
            count += use[c];
        }
        row.weigh(p_tsf_basis_b_, p_tsf_basis_c_, at, wgt, use, use, t.s);
        sys.add_row(row, p_tsf_basis_b_, p_tsf_basis_c_, at);
    }
    sys.store(M, N);
    return count;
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
    for (int r = 0; r < h; ++r) {
        const int at = (y0 + r) * TSF_TSFSO_W + x0;
        Row row(w);
        // Predicted gradients of the row's cells: 32-bit products, 64-bit sums.
        int64_t px[TSF_TSFSO_W] = {}, py[TSF_TSFSO_W] = {};
        for (int k = 0; k < kBases; ++k) {
            const int32_t* const bx = p_tsf_basis_b_ + k * TSF_TSFSO_N + at;
            const int32_t* const by = p_tsf_basis_c_ + k * TSF_TSFSO_N + at;
            for (int col = 0; col < w; ++col) {
                px[col] += lsc::mul32(bx[col], c[k]);
                py[col] += lsc::mul32(by[col], c[k]);
            }
        }
        int64_t wgt[TSF_TSFSO_W];
        bool use_x[TSF_TSFSO_W], use_y[TSF_TSFSO_W];
        for (int col = 0; col < w; ++col) {
            const int i = r * w + col;
            row.gx[col] = static_cast<uint32_t>(gx[i]);
            row.gy[col] = static_cast<uint32_t>(gy[i]);
            use_x[col] = use_y[col] = false;
            wgt[col] = 0;
            if (valid[i] != 1) continue;
            const float ex = static_cast<float>(px[col] - int64_t{gx[i]} * 1024);
            const float ey = static_cast<float>(py[col] - int64_t{gy[i]} * 1024);
            // Written as "not outside" so that a NaN gate passes.
            use_x[col] = !(std::fabs(ex) > gate);
            use_y[col] = !(std::fabs(ey) > gate);
            if (!use_x[col] && !use_y[col]) continue;
            wgt[col] = tsf_fit::cell_weight(t, gx[i], gy[i]);
            ++count;
        }
        row.weigh(p_tsf_basis_b_, p_tsf_basis_c_, at, wgt, use_x, use_y, t.s);
        sys.add_row(row, p_tsf_basis_b_, p_tsf_basis_c_, at);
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
