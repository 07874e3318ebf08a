// Valid maps and gradients of the adaptive fit: the intensity test with its
// threshold searches, face and stabilisation-window removal, the log-chroma
// gradients with the edge valid maps (threshold search or the hybrid
// radial and edge-map test), and the clean-up of isolated cells and holes.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>

#include "coef/tsf_fit_common.h"
#include "engine/TsfCore.h"
#include "lsc_common.h"
#include "lsc_edge_filter.h"
#include "platform/util_log.h"

namespace {

using tsf_fit::kTag;

// OR_DS words of the intensity test.
constexpr int kDsLumaHi = 65;         // fixed thresholds, used when both are set
constexpr int kDsLumaLo = 66;
constexpr int kDsDynamicLuma = 77;    // non-zero: failure-count searches
constexpr int kDsDynamicHi = 78;      // upper limit of the high search
constexpr int kDsDynamicLo = 79;      // lower limit of the low search
constexpr int kDsKeepGradients = 76;  // non-zero: excluded cells keep their gradients (edge map)
constexpr int kHybridMode = 2;        // valid_map_mode of the radial / edge-map test

constexpr int64_t kNone64 = std::numeric_limits<int64_t>::min();

// Counts of one threshold step of the searches below.
struct Step {
    int64_t r = 0;
    int64_t b = 0;
    int64_t next = kNone64;  // nearest threshold at which a count changes
};

// Static test at lo: a cell counts for a channel when min(G, X) > lo and
// max(G, X) < hi. `next` is the largest min(G, X) <= lo of the cells that
// the high side admits: lowering lo changes nothing before it passes that.
Step static_step(const int* R, const int* G, const int* B, int64_t n, int64_t lo, int64_t hi)
{
    Step s;
    for (int64_t k = 0; k < n; ++k) {
        for (int c = 0; c < 2; ++c) {
            const int x = (c == 0 ? R : B)[k];
            const int64_t mn = std::min(G[k], x);
            if (std::max(G[k], x) >= hi) continue;
            if (mn > lo)
                ++(c == 0 ? s.r : s.b);
            else
                s.next = std::max(s.next, mn);
        }
    }
    return s;
}

// Low search at t: a cell fails when min(G, X) <= t; `next` as above.
Step low_step(const int* R, const int* G, const int* B, int64_t n, int64_t t)
{
    Step s;
    for (int64_t k = 0; k < n; ++k) {
        for (int c = 0; c < 2; ++c) {
            const int64_t mn = std::min(G[k], (c == 0 ? R : B)[k]);
            if (mn > t) continue;
            ++(c == 0 ? s.r : s.b);
            s.next = std::max(s.next, mn);
        }
    }
    return s;
}

// High search at u: a cell fails when max(G, X) >= u; `next` is the
// smallest such max, the last threshold at which the cell still fails.
Step high_step(const int* R, const int* G, const int* B, int64_t n, int64_t u)
{
    Step s;
    s.next = std::numeric_limits<int64_t>::max();
    for (int64_t k = 0; k < n; ++k) {
        for (int c = 0; c < 2; ++c) {
            const int64_t mx = std::max(G[k], (c == 0 ? R : B)[k]);
            if (mx < u) continue;
            ++(c == 0 ? s.r : s.b);
            s.next = std::min(s.next, mx);
        }
    }
    return s;
}

// crmap / cbmap: 1 where G and R / B lie strictly between lo and hi.
TSF_FIT_VECTORISE void in_range_maps(const int* R, const int* G, const int* B, int64_t n, int32_t lo, int32_t hi,
                                 int* __restrict crmap, int* __restrict cbmap)
{
    for (int64_t k = 0; k < n; ++k) {
        const int g_in = static_cast<int>(lo < G[k]) & static_cast<int>(G[k] < hi);
        crmap[k] = g_in & static_cast<int>(lo < R[k]) & static_cast<int>(R[k] < hi);
        cbmap[k] = g_in & static_cast<int>(lo < B[k]) & static_cast<int>(B[k] < hi);
    }
}

}  // namespace

// The searches step one threshold unit at a time; steps over which no count
// can change are skipped, which gives the same final threshold.
void TsfCore::init_crcb_map(int* R, int* G, int* B, int* crmap, int* cbmap, int w, int h, int percent, int* count)
{
    const bool dbg = TSF_CORE_DBG_SWITCH[2] != 0;
    const int64_t n = w > 0 && h > 0 ? int64_t{w} * h : 0;
    const TSF_CORE_TUNING_PARA& t = TuningPara_;
    const int32_t* const ds = t.OR_DS;
    int64_t lo = (t.LOW_THRE & 0x3f) << 6;
    int64_t hi = static_cast<int32_t>(static_cast<uint32_t>(t.HIGH_THRE >> 4) << 10);  // units of 1024
    if (ds[kDsLumaHi] != 0 && ds[kDsLumaLo] != 0) {
        lo = ds[kDsLumaLo];
        hi = ds[kDsLumaHi];
    }
    if (dbg) utilLOGD(LSC_LOG_MODULE, kTag, "[Debug] dynamic_luma_th=%d\n", ds[kDsDynamicLuma]);

    int64_t count_r = 0, count_b = 0;
    if (ds[kDsDynamicLuma] == 0) {
        const int64_t target = n * percent / 100;
        for (;;) {
            const Step s = static_step(R, G, B, n, lo, hi);
            count_r = s.r;
            count_b = s.b;
            if (lo <= 1 || (count_r >= target && count_b >= target)) break;
            lo = std::max<int64_t>(s.next == kNone64 ? 1 : s.next - 1, 1);
        }
        // lo is the starting floor (an int) or a value the search brought
        // to 1 or more, hi an int: both compare as ints.
        in_range_maps(R, G, B, n, static_cast<int32_t>(lo), static_cast<int32_t>(hi), crmap, cbmap);
        if (dbg)
            utilLOGD(LSC_LOG_MODULE, kTag,
                     "[Debug] Intensity [%d] (count_r, count_b) = (%lld, %lld), low_thre=%lld\n, high_thre=%lld, "
                     "threshold=%lld\n",
                     percent, static_cast<long long>(count_r), static_cast<long long>(count_b),
                     static_cast<long long>(lo), static_cast<long long>(hi), static_cast<long long>(target));
    } else {
        const int64_t lb = std::min<int64_t>(lo, ds[kDsDynamicLo]);
        const int64_t ub = std::max<int64_t>(ds[kDsDynamicHi], hi);
        const int64_t fails = (100 - int64_t{percent}) * n / 100;
        if (dbg)
            utilLOGD(LSC_LOG_MODULE, kTag, "[Debug] dynamic_high_thre=%d, dynamic_low_thre=%d\n", ds[kDsDynamicHi],
                     ds[kDsDynamicLo]);
        int64_t tl = lo;
        for (;;) {
            const Step s = low_step(R, G, B, n, tl);
            if (!((s.r > fails || s.b > fails) && tl > lb)) break;
            tl = std::max(s.next == kNone64 ? lb : s.next - 1, lb);
        }
        int64_t tu = hi;
        for (;;) {
            const Step s = high_step(R, G, B, n, tu);
            if (!((s.r > fails || s.b > fails) && tu < ub)) break;
            tu = std::min(s.next == std::numeric_limits<int64_t>::max() ? ub : s.next + 1, ub);
        }
        for (int64_t k = 0; k < n; ++k) {
            const bool g_in = G[k] > tl && G[k] < tu;
            crmap[k] = g_in && R[k] > tl && R[k] < tu;
            cbmap[k] = g_in && B[k] > tl && B[k] < tu;
            count_r += crmap[k];
            count_b += cbmap[k];
        }
        lo = tl;
        hi = tu;
        if (dbg)
            utilLOGD(LSC_LOG_MODULE, kTag,
                     "[Debug] Intensity [%d] (count_r, count_b) = (%lld, %lld), low_thre=%lld\n, high_thre=%lld\n",
                     percent, static_cast<long long>(count_r), static_cast<long long>(count_b),
                     static_cast<long long>(lo), static_cast<long long>(hi));
    }
    count[0] = static_cast<int>(count_r);
    count[1] = static_cast<int>(count_b);
}

void TsfCore::face_remove(int* crmap, int* cbmap, int w, int h)
{
    const int faces = std::min(ProcInfo_.face_num, TSF_FACE_MAX);
    if (faces <= 0 || w < 1 || h < 1) return;
    const int64_t cp = EnvInfo_.face_center_pct;
    const int64_t wp = EnvInfo_.face_window_pct;
    // The central box, kept on the grid (a percentage of 100 or more would
    // reach column w and row h).
    const int64_t bx0 = std::clamp<int64_t>(w / 2 - cp * w / 200, 0, w - 1);
    const int64_t bx1 = std::clamp<int64_t>(w / 2 + cp * w / 200, 0, w - 1);
    const int64_t by0 = std::clamp<int64_t>(h / 2 - cp * h / 200, 0, h - 1);
    const int64_t by1 = std::clamp<int64_t>(h / 2 + cp * h / 200, 0, h - 1);
    auto in_box = [](int64_t v, int64_t a, int64_t b) { return std::min(std::max(v, a), b); };
    const int64_t ax = wp * w / 100;
    const int64_t ay = wp * h / 100;
    for (int f = 0; f < faces; ++f) {
        const TSF_FACE_RECT& r = ProcInfo_.face[f];
        const int64_t xc = r.x0 + (int64_t{r.x1} - r.x0) / 2;
        const int64_t yc = r.y0 + (int64_t{r.y1} - r.y0) / 2;
        const int64_t fx0 = in_box(std::max<int64_t>(r.x0, xc - ax), bx0, bx1);
        const int64_t fx1 = in_box(std::min<int64_t>(r.x1, xc + ax), bx0, bx1);
        const int64_t fy0 = in_box(std::max<int64_t>(r.y0, yc - ay), by0, by1);
        const int64_t fy1 = in_box(std::min<int64_t>(r.y1, yc + ay), by0, by1);
        if (fy0 > fy1) continue;
        for (int64_t y = fy0; y <= std::max(fy0, fy1); ++y) {
            for (int64_t x = fx0; x <= std::max(fx0, fx1); ++x) {
                crmap[y * w + x] = 0;
                cbmap[y * w + x] = 0;
            }
        }
    }
}

void TsfCore::eis_remove(int* crmap, int* cbmap, int w, int h)
{
    if (w < 1 || h < 1) return;
    const int64_t m = 100 - int64_t{eis_margin_eff_};
    const int64_t x0 = w / 2 - m * w / 200, x1 = w / 2 + m * w / 200;
    const int64_t y0 = h / 2 - m * h / 200, y1 = h / 2 + m * h / 200;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (x >= x0 && x < x1 && y >= y0 && y < y1) continue;
            int* const cr = &crmap[y * w + x];
            int* const cb = &cbmap[y * w + x];
            if (*cr == 1) *cr = 0;
            if (*cb == 1) *cb = 0;
        }
    }
}

void TsfCore::calc_raidal_gradient(int* radial, int* R, int* G, int* B, int bits, int w, int h, float** mag,
                                   float** slope_r, float** slope_b)
{
    if (w < 1 || h < 1) return;
    const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
    float stack[3 * TSF_TSFSO_N];
    std::unique_ptr<float[]> heap;
    float* planes = stack;
    if (n > static_cast<size_t>(TSF_TSFSO_N)) {
        heap.reset(new (std::nothrow) float[3 * n]);
        if (!heap) {
            utilLOGE(LSC_LOG_MODULE, kTag, "[calc_raidal_gradient][Error] no memory for %d x %d cells\n", w, h);
            return;
        }
        planes = heap.get();
    }
    float* const P = planes;
    float* const LR = planes + n;
    float* const LB = planes + 2 * n;
    const double s = std::ldexp(1.0, bits);
    for (size_t k = 0; k < n; ++k) {
        P[k] = static_cast<float>(radial[k]) * (1.0f / 16384.0f);
        const float g = static_cast<float>(G[k] / s);
        LR[k] = std::log(static_cast<float>(R[k] / s) / g);
        LB[k] = std::log(static_cast<float>(B[k] / s) / g);
    }
    // Central differences inside, one-sided on the first and last column or row.
    auto d = [](const float* v, int i, int len, int step) {
        if (len == 1) return 0.0f;
        if (i == 0) return v[step] - v[0];
        if (i == len - 1) return v[0] - v[-step];
        return (v[step] - v[-step]) * 0.5f;
    };
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const size_t k = static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x);
            const float px = d(P + k, x, w, 1), py = d(P + k, y, h, w);
            const float rx = d(LR + k, x, w, 1), ry = d(LR + k, y, h, w);
            const float bx = d(LB + k, x, w, 1), by = d(LB + k, y, h, w);
            const float m = std::sqrt(px * px + py * py);
            mag[y][x] = m;
            slope_r[y][x] = (px * rx + py * ry) / m;
            slope_b[y][x] = -(px * bx + py * by) / m;
        }
    }
}

namespace {

// n consecutive cells of a 0 / 1 map of rows w wide, each with its row
// neighbours at +-1 and its column neighbours at +-w: a 1 with four 0
// neighbours becomes 0, a 0 with four non-zero ones becomes 1, every other
// cell keeps its entry.
TSF_FIT_VECTORISE void clean_run(const int* m, int w, int n, int* __restrict out)
{
    for (int x = 0; x < n; ++x) {
        const int c = m[x], l = m[x - 1], r = m[x + 1], u = m[x - w], d = m[x + w];
        const int none = static_cast<int>((l | r | u | d) == 0);
        const int any_zero = static_cast<int>(l == 0) | static_cast<int>(r == 0) | static_cast<int>(u == 0) |
                             static_cast<int>(d == 0);
        const int clear = static_cast<int>(c == 1) & none;
        const int fill = static_cast<int>(c == 0) & (any_zero ^ 1);  // c is 0 then
        out[x] = (c & (clear - 1)) | fill;
    }
}

// Sum of n entries in 32 bits, wrapping.
TSF_FIT_VECTORISE int32_t wrapping_sum(const int* v, int n)
{
    uint32_t total = 0;
    for (int k = 0; k < n; ++k) total += static_cast<uint32_t>(v[k]);
    return static_cast<int32_t>(total);
}

}  // namespace

int TsfCore::clean_map(int* map, int w, int h)
{
    if (w < 1 || h < 1 || w > TSF_TSFSO_N / h || p_fit_scratch_ == nullptr) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[clean_map][Error] %d x %d cells (1..%d)\n", w, h, TSF_TSFSO_N);
        return 0;
    }
    const bool weighted = ProcInfo_.HybridPara[HYBRID_VALID_WEIGHT_EN] != 0;
    const int n = w * h;
    int* const out = p_fit_scratch_;
    std::copy(map, map + n, out);
    if (!weighted && h > 2 && w > 2) {
        // The interior rows in one run; their first and last cells, which
        // the run sees with the neighbouring rows' ends, keep their values.
        clean_run(map + w + 1, w, (h - 2) * w - 2, out + w + 1);
        for (int y = 1; y < h - 2; ++y) out[y * w + w - 1] = map[y * w + w - 1], out[(y + 1) * w] = map[(y + 1) * w];
    }
    // Weights: any non-zero entry is set, a hole takes the mean of its four.
    for (int y = 1; y < h - 1 && weighted; ++y) {
        for (int x = 1; x < w - 1; ++x) {
            const int k = y * w + x;
            const int l = map[k - 1], r = map[k + 1], u = map[k - w], d = map[k + w];
            if (map[k] != 0 && l == 0 && r == 0 && u == 0 && d == 0) {
                out[k] = 0;
            } else if (map[k] == 0 && l != 0 && r != 0 && u != 0 && d != 0) {
                const int64_t sum = int64_t{l} + r + u + d;
                out[k] = lsc_sat_cast<int>(static_cast<float>(sum) / 4.0);
            }
        }
    }
    const int32_t total = wrapping_sum(out, n);
    std::copy(out, out + n, map);
    return total;
}

namespace {

// Hybrid test of one cell: shading-like along the radial profile and no
// edge in the edge map (a missing edge map rejects every cell).
struct HybridTest {
    const float* mag;
    const float* slope_r;
    const float* slope_b;
    const short* edge;
    float cr_ratio, cb_ratio;
    uint32_t edge_thre;
    bool pass(int k) const
    {
        return edge != nullptr && slope_r[k] <= mag[k] * cr_ratio && slope_b[k] >= mag[k] * cb_ratio &&
               static_cast<uint32_t>(edge[k]) <= edge_thre;
    }
};

// Edge map of the luma of R, G, B (`bits` bits) by the edge-preserving
// filter with the frame's ConfigReg; false (with an error line) when it
// cannot be built: no memory for the settings, or an odd grid.
bool hybrid_edge_map(int32_t* config_reg, int* R, int* G, int* B, int bits, int w, int h, short* edge)
{
    if (w % 2 != 0 || h % 2 != 0) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[comp_grad_indir][Error] no edge map of %d x %d cells (even sizes only)\n", w,
                 h);
        return false;
    }
    Setting_Edge_Preserving_Filter* const setting = GetSetting(config_reg);
    if (setting == nullptr) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[comp_grad_indir][Error] no memory for the edge-filter settings\n");
        return false;
    }
    short luma[TSF_TSFSO_N];
    Load_tsfso_to_buffer(R, G, B, bits, luma, h, w);
    EdgePreservingFilter(edge, luma, w, h, 1, setting);
    delete setting;
    return true;
}

// gx^2 + gy^2 (wrapping) of n cells.
TSF_FIT_VECTORISE void magnitudes(const int* gx, const int* gy, int n, uint32_t* __restrict m2)
{
    for (int k = 0; k < n; ++k) m2[k] = tsf_fit::grad_mag2(gx[k], gy[k]);
}

// Cells whose valid entry is 1 and whose m2 is below t2.
TSF_FIT_VECTORISE int count_below(const int* v, const uint32_t* m2, int n, uint32_t t2)
{
    int kept = 0;
    for (int k = 0; k < n; ++k) kept += static_cast<int>(v[k] == 1) & static_cast<int>(m2[k] < t2);
    return kept;
}

// v = 1 where v was 1 and m2 is below t2, else 0; the gradients of a
// dropped cell become 0 with `drop_gradients`.
TSF_FIT_VECTORISE void keep_cells(int* __restrict v, const uint32_t* m2, int n, uint32_t t2, bool drop_gradients,
                              int* __restrict gx, int* __restrict gy)
{
    const int keep_all = drop_gradients ? 0 : -1;
    for (int k = 0; k < n; ++k) {
        const int keep = static_cast<int>(v[k] == 1) & static_cast<int>(m2[k] < t2);
        const int mask = -keep | keep_all;
        v[k] = keep;
        gx[k] &= mask;
        gy[k] &= mask;
    }
}

// Q14 log-ratio steps of X / G to the right and downwards, from the cross
// products (halved first with Halve); 0 in the last column and row (the
// planes come cleared).
template <bool Halve>
void log_ratio_steps(const int* x, const int* G, int w, int h, int* gx, int* gy)
{
    for (int y = 0; y + 1 < h; ++y) {
        for (int col = 0; col + 1 < w; ++col) {
            const int k = y * w + col;
            int64_t p[4] = {int64_t{x[k + 1]} * G[k], int64_t{G[k + 1]} * x[k], int64_t{x[k + w]} * G[k],
                            int64_t{G[k + w]} * x[k]};
            if (Halve)
                for (int64_t& v : p) v = (v + 1) >> 1;
            gx[k] = tsf_fit::grad<long>(static_cast<long>(p[0]), static_cast<long>(p[1]));
            gy[k] = tsf_fit::grad<long>(static_cast<long>(p[2]), static_cast<long>(p[3]));
        }
    }
}

// True when every value lies in 0 .. kExactOperands - 1.
TSF_FIT_VECTORISE bool exact_operands(const int* v, int n)
{
    uint32_t all = 0;
    for (int k = 0; k < n; ++k) all |= static_cast<uint32_t>(v[k]);
    return all < tsf_fit::kExactOperands;
}

// log_ratio_steps<false> for operands below kExactOperands, in doubles:
// the rows but the last in one run (every cell there but the last column,
// which is cleared after).
TSF_FIT_VECTORISE void log_ratio_steps_exact(const int* x, const int* G, int w, int h, int* __restrict gx,
                                             int* __restrict gy)
{
    const int n = (h - 1) * w - 1;  // the last cell is in the last column
    for (int k = 0; k < n; ++k) {
        const double xk = x[k], gk = G[k];
        gx[k] = tsf_fit::grad_of_products(static_cast<double>(x[k + 1]) * gk, static_cast<double>(G[k + 1]) * xk);
        gy[k] = tsf_fit::grad_of_products(static_cast<double>(x[k + w]) * gk, static_cast<double>(G[k + w]) * xk);
    }
    for (int y = 0; y + 1 < h; ++y) gx[y * w + w - 1] = gy[y * w + w - 1] = 0;
}

}  // namespace

void TsfCore::comp_grad_indir(int* R, int* G, int* B, int w, int h, int percent, int* count, GAUSSIAN_KERNEL* kernel)
{
    count[0] = count[1] = 0;
    if (w < 1 || h < 1 || w > TSF_TSFSO_N / h) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[comp_grad_indir][Error] %d x %d cells (1..%d)\n", w, h, TSF_TSFSO_N);
        return;
    }
    const bool dbg = TSF_CORE_DBG_SWITCH[2] != 0;
    const int n = w * h;
    int* const grads[4] = {grad_x_cr_, grad_y_cr_, grad_x_cb_, grad_y_cb_};

    // Masked Gaussian pre-filter of R/G and B/G; the filtered sums (x 16)
    // stand for R, B and G from here on.
    const bool smooth = kernel != nullptr && (kernel->enable & 0xff) != 0;
    float ratio[2 * TSF_TSFSO_N];
    unsigned int sums[3 * TSF_TSFSO_N];  // R16, B16, then the scale plane G16
    if (smooth) {
        get_gaussian_kernel(kernel);
        for (int k = 0; k < TSF_TSFSO_N; ++k) {
            const bool in = k < n;
            const int g = in ? G[k] : 0;
            ratio[k] = g == 0 ? -1.0f : static_cast<float>(R[k]) / static_cast<float>(g);
            ratio[TSF_TSFSO_N + k] = g == 0 ? -1.0f : static_cast<float>(B[k]) / static_cast<float>(g);
            sums[k] = in ? static_cast<unsigned int>(lsc::mul32(R[k], 16)) : 0u;
            sums[TSF_TSFSO_N + k] = in ? static_cast<unsigned int>(lsc::mul32(B[k], 16)) : 0u;
            sums[2 * TSF_TSFSO_N + k] = static_cast<unsigned int>(lsc::mul32(g, 16));
        }
        apply_gaussian_filter(nullptr, ratio, sums + 2 * TSF_TSFSO_N, sums, w, h, kernel);
        R = reinterpret_cast<int*>(sums);
        B = reinterpret_cast<int*>(sums + TSF_TSFSO_N);
        G = reinterpret_cast<int*>(sums + 2 * TSF_TSFSO_N);
    }

    // Bits 2 and 3 of HIGH_THRE equal: every product is halved first.
    const bool halve = ((((TuningPara_.HIGH_THRE & 0xffff) + 12) >> 3) & 1) != 0;
    int* const X[2] = {R, B};
    int* const valid[2] = {valid_cr_, valid_cb_};
    const bool exact_g = !halve && exact_operands(G, n);
    for (int c = 0; c < 2; ++c) {
        int* const gx = grads[2 * c];
        int* const gy = grads[2 * c + 1];
        // Every plane is 0 in the last row and column; the steps in doubles
        // write every other cell.
        const bool exact = exact_g && exact_operands(X[c], n);
        const int from = exact ? (h - 1) * w : 0;
        std::fill(gx + from, gx + n, 0);
        std::fill(gy + from, gy + n, 0);
        if (exact)
            log_ratio_steps_exact(X[c], G, w, h, gx, gy);
        else
            (halve ? log_ratio_steps<true> : log_ratio_steps<false>)(X[c], G, w, h, gx, gy);
    }

    const int32_t* const hy = ProcInfo_.HybridPara;
    const int32_t* const ds = TuningPara_.OR_DS;
    const int32_t thre_word[2] = {TuningPara_.THRE_CR, TuningPara_.THRE_CB};
    int32_t thre_out[2] = {thre_word[0], thre_word[1]};
    const bool weights = hy[HYBRID_VALID_WEIGHT_EN] != 0;
    if (hy[HYBRID_VALID_MODE] != kHybridMode) {
        if (dbg) utilLOGD(LSC_LOG_MODULE, kTag, "[VALID_MAP] Mode: %d\n", hy[HYBRID_VALID_MODE]);
        const unsigned shift = static_cast<unsigned>(shading_config.cfg[2] - shading_config.cfg[3]) & 31u;
        const int64_t target = int64_t{n} * percent / 100;
        for (int c = 0; c < 2; ++c) {
            int* const gx = grads[2 * c];
            int* const gy = grads[2 * c + 1];
            int* const v = valid[c];
            // Raise the threshold byte until enough cells pass or it reaches 255.
            uint32_t m2[TSF_TSFSO_N];
            magnitudes(gx, gy, n, m2);
            int32_t t = thre_word[c] & 0xff;
            uint32_t t2 = 0;
            int64_t kept = 0;
            do {
                const uint32_t T = static_cast<uint32_t>(t) << shift;
                t2 = T * T;
                kept = count_below(v, m2, n, t2);
                ++t;
            } while (kept < target && t < 255);
            if (!weights) keep_cells(v, m2, n, t2, ds[kDsKeepGradients] == 0, gx, gy);
            for (int k = 0; k < n && weights; ++k) {
                if (v[k] == 1 && m2[k] < t2) {
                    v[k] = lsc_sat_cast<int>((1.0f - static_cast<float>(m2[k]) / static_cast<float>(t2)) * 255.0f);
                    continue;
                }
                v[k] = 0;
                if (ds[kDsKeepGradients] == 0) gx[k] = gy[k] = 0;
            }
            count[c] = static_cast<int>(kept);
            thre_out[c] = t;
        }
    } else {
        if (dbg) utilLOGD(LSC_LOG_MODULE, kTag, "[VALID_MAP] Mode: %d (Hybrid)\n", hy[HYBRID_VALID_MODE]);
        float mag[TSF_TSFSO_N], slope_r[TSF_TSFSO_N], slope_b[TSF_TSFSO_N];
        float* rows_m[TSF_TSFSO_H * TSF_TSFSO_W];
        float* rows_r[TSF_TSFSO_H * TSF_TSFSO_W];
        float* rows_b[TSF_TSFSO_H * TSF_TSFSO_W];
        for (int y = 0; y < h; ++y) {
            rows_m[y] = mag + y * w;
            rows_r[y] = slope_r + y * w;
            rows_b[y] = slope_b + y * w;
        }
        const int bits = smooth ? 16 : 12;
        calc_raidal_gradient(p_tsf_basis_a_, R, G, B, bits, w, h, rows_m, rows_r, rows_b);
        short edge[TSF_TSFSO_N];
        const bool have_edges = hybrid_edge_map(ProcInfo_.HybridPara + LSC_HYBRID_EDGE_CONFIG_REG, R, G, B, bits, w, h, edge);
        const HybridTest test{mag,
                              slope_r,
                              slope_b,
                              have_edges ? edge : nullptr,
                              static_cast<float>(hy[HYBRID_CR_RATIO]),
                              static_cast<float>(hy[HYBRID_CB_RATIO]),
                              static_cast<uint32_t>(hy[HYBRID_EDGE_THRE])};
        for (int c = 0; c < 2; ++c) {
            int* const gx = grads[2 * c];
            int* const gy = grads[2 * c + 1];
            int* const v = valid[c];
            int kept = 0;
            for (int k = 0; k < n; ++k) {
                if (v[k] == 1 && test.pass(k)) {
                    ++kept;
                    continue;
                }
                v[k] = 0;
                gx[k] = gy[k] = 0;
            }
            count[c] = kept;
        }
    }
    if (dbg)
        utilLOGD(LSC_LOG_MODULE, kTag, "[Debug] edge [%d] (count_r, count_b) = (%d, %d), thre=%d, %d\n", percent,
                 count[0], count[1], thre_out[0], thre_out[1]);
}
