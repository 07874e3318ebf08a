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
#include <cmath>
#include <cstdint>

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

// (x, y) pairs of the 16-bit values of one row of the eight planes, as
// pmaddwd / smlal want them; false when a value does not fit in 16 bits.
using Pairs = int16_t[kBases][2 * TSF_TSFSO_W];
static_assert(2 * TSF_TSFSO_W % 8 == 0, "rows of pairs pad to eight values");
constexpr int padded(int w) { return (2 * w + 7) & ~7; }
bool pack_pairs(const int32_t* const* x, const int32_t* const* y, int w, Pairs& out)
{
    uint32_t wide = 0;
    for (int k = 0; k < kBases; ++k) {
        for (int c = 0; c < w; ++c) {
            const int32_t a = x[k][c], b = y[k][c];
            wide |= (static_cast<uint32_t>(a) + 0x8000u) | (static_cast<uint32_t>(b) + 0x8000u);
            out[k][2 * c] = static_cast<int16_t>(a);
            out[k][2 * c + 1] = static_cast<int16_t>(b);
        }
        for (int c = 2 * w; c < padded(w); ++c) out[k][c] = 0;
    }
    return wide <= 0xFFFFu;
}

// Over n values, n a multiple of 8 (zero padded), in eight wrapping lanes.
uint32_t dot16(const int16_t* a, const int16_t* b, int n)
{
    uint32_t lane[8] = {};
    for (int k = 0; k < n; k += 8)
        for (int l = 0; l < 8; ++l) lane[l] += static_cast<uint32_t>(a[k + l] * b[k + l]);
    uint32_t acc = 0;
    for (uint32_t v : lane) acc += v;
    return acc;
}

// Entry by entry over the contiguous cells of the row; integer sums that
// wrap, so the order does not matter. 16-bit operands (the TSF data's own
// width) take the multiply-add of pairs, wider ones the 32-bit products.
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
    Pairs b, wpairs;
    const bool narrow = pack_pairs(bx, by, r.w, b) && (r.plain || pack_pairs(wx, wy, r.w, wpairs));
    const Pairs& wb = r.plain ? b : wpairs;
    for (int i = 0; i < kBases; ++i) {
        for (int j = i; j < kBases; ++j) {
            uint32_t acc = 0;
            if (narrow) {
                acc = dot16(wb[i], b[j], padded(r.w));
            } else {
                for (int c = 0; c < r.w; ++c)
                    acc += static_cast<uint32_t>(wx[i][c]) * static_cast<uint32_t>(bx[j][c]) +
                           static_cast<uint32_t>(wy[i][c]) * static_cast<uint32_t>(by[j][c]);
            }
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
