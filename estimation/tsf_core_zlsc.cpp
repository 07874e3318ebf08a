// Zoom/focus shading: a radial even polynomial of the distance from the
// optical centre, interpolated over focus positions, its radius scaled by
// an interpolated zoom factor; and the free distance map.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "engine/TsfCore.h"
#include "lsc_common.h"
#include "lsc_table_eval.h"
#include "lsc_table_fit.h"
#include "lsc_vra.h"
#include "platform/util_log.h"

namespace {

constexpr const char* kTag = "tsf_core";
constexpr const char* kFn = "TsfCoreZLSC_Core";
constexpr int kFdacMax = 20;
constexpr int kZdacMax = 11;
constexpr int kTerms = 7;
constexpr int kGridMax = 17;  // the fit's and the core's 17 x 17 planes
constexpr double kQ12 = 1.0 / 4096.0;

// v into [lo, hi], written back.
void clamp_in_place(int32_t* v, int32_t lo, int32_t hi)
{
    if (*v < lo) *v = lo;
    if (*v > hi) *v = hi;
}

// Segment of `pos` over n - 1 equal steps of `span`: the first k in
// 1..n-1 with pos <= trunc(step k), its bounds q = trunc(step (k - 1)) and
// p; k = n (no segment) when truncation leaves pos above the last bound.
struct Segment {
    int k;
    int64_t q, p;
};
Segment find_segment(int64_t span, int64_t pos, int n)
{
    const double step = static_cast<double>(span) / (n - 1);
    for (int k = 1; k < n; ++k) {
        const int64_t p = lsc_sat_cast<int64_t>(step * k);
        if (pos <= p) return {k, lsc_sat_cast<int64_t>(step * (k - 1)), p};
    }
    return {n, 0, 0};
}

// P(r) = c0 + c1 r^2 + c2 r^4 + ... + c6 r^12.
double poly(const double* c, double r)
{
    double v = c[0] + c[1] * (r * r);
    for (int t = 2; t < kTerms; ++t) v += c[t] * std::pow(r, 2.0 * t);
    return v;
}

// A plane of the core's areas when it holds `count` values, else one from
// the heap (null when that fails).
template <typename T>
T* plane_of(void* area, size_t area_bytes, int64_t count, std::unique_ptr<T[]>& heap)
{
    const uint64_t bytes = static_cast<uint64_t>(count) * sizeof(T);
    if (area != nullptr && bytes <= area_bytes) return static_cast<T*>(area);
    heap.reset(new (std::nothrow) T[static_cast<size_t>(count)]);
    return heap.get();
}

}  // namespace

void DistanceMap(int centre_x, int centre_y, int width, int height, double scale, double* out)
{
    if (width < 1 || height < 1) return;
    const double cx = lsc::mul32(width, centre_x) / 65536.0;
    const double cy = lsc::mul32(height, centre_y) / 65536.0;
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    double dmax = 0.0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double dy = y - cy, dx = x - cx;
            const double d = std::sqrt(dy * dy + dx * dx);
            out[static_cast<size_t>(y) * width + x] = d;
            if (d > dmax) dmax = d;
        }
    }
    if (dmax == 0.0) return;
    for (size_t i = 0; i < n; ++i) out[i] = out[i] * scale / dmax;
}

int TsfCore::TsfCoreZLSC_Core(zlsc_dat* dat, zlsc_para* para, int* coef_out)
{
    // 1. Positions into their ranges, written back.
    clamp_in_place(&para->ZDAC_POS, para->ZDAC_MIN, para->ZDAC_MAX);
    clamp_in_place(&para->FDAC_POS, para->FDAC_MIN, para->FDAC_MAX);
    if (TSF_CORE_DBG_SWITCH[2])
        utilLOGD(LSC_LOG_MODULE, kTag, "[%s] ZDAC_POS:%d, ZDAC_MIN:%d, ZDAC_MAX:%d, FDAC_POS:%d, FDAC_MIN:%d, FDAC_MAX:%d\n",
                 kFn, para->ZDAC_POS, para->ZDAC_MIN, para->ZDAC_MAX, para->FDAC_POS, para->FDAC_MIN, para->FDAC_MAX);

    const int W = para->para[0];
    const int H = para->para[1];
    const int32_t s = para->para[2];
    const int n_rec = dat->fdac_num < kFdacMax ? dat->fdac_num : kFdacMax;
    const int n_zoom = dat->zdac_num < kZdacMax ? dat->zdac_num : kZdacMax;
    LSC_PARAM_T* g = &para->lsc_param;
    const int gx = g->grid_x, gy = g->grid_y;
    const char* bad = n_rec < 1                                  ? "no FDAC record"
                      : W < 2 || H < 2                           ? "model grid below 2 x 2"
                      : gx < 2 || gy < 2 || gx > kGridMax || gy > kGridMax ? "table grid outside 2..17"
                      : p_tbl_src_ == nullptr || p_coef_work_ == nullptr ? "no working buffer"
                                                                          : nullptr;
    if (bad != nullptr || coef_out == nullptr) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[%s][Error] %s (records %d, model %d x %d, grid %d x %d): table unchanged\n",
                 kFn, bad != nullptr ? bad : "null table", n_rec, W, H, gx, gy);
        return 1;
    }

    // 2. Real coefficients of the records.
    double rec[kFdacMax][kTerms];
    for (int k = 0; k < n_rec; ++k)
        for (int t = 0; t < kTerms; ++t)
            rec[k][t] = static_cast<double>(static_cast<float>(dat->fdac_coef[k][t]) * static_cast<float>(kQ12));
    dat->zdac_factor[0] = 32768;

    // 3. Zoom factor: interpolated between the factors of its segment.
    double z = 1.0;
    if (n_zoom > 1) {
        const Segment sg = find_segment(int64_t{para->ZDAC_MAX} - para->ZDAC_MIN,
                                        int64_t{para->ZDAC_POS} - para->ZDAC_MIN, n_zoom);
        const int i = sg.k - 1;  // factors i, i + 1
        const int64_t pos = int64_t{para->ZDAC_POS} - para->ZDAC_MIN;
        if (sg.k == n_zoom || sg.p == sg.q) {
            z = dat->zdac_factor[sg.k == n_zoom ? n_zoom - 1 : sg.k] / 32768.0;
        } else {
            z = (static_cast<double>(sg.p - pos) * dat->zdac_factor[i] +
                 static_cast<double>(pos - sg.q) * dat->zdac_factor[i + 1]) /
                static_cast<double>(sg.p - sg.q) / 32768.0;
        }
    }

    // 4. Normalised radius of every model cell.
    const int64_t cells = int64_t{W} * H;
    std::unique_ptr<double[]> heap_r;
    std::unique_ptr<int32_t[]> heap_g;
    double* r = plane_of(p_cns_area_a_, TSF_CNS_AREA_BYTES, cells, heap_r);
    int32_t* model = plane_of(p_cns_area_b_, TSF_CNS_AREA_BYTES, cells, heap_g);
    if (r == nullptr || model == nullptr) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[%s][Error] cannot allocate the %d x %d model: table unchanged\n", kFn, W, H);
        return 1;
    }
    DistanceMap(dat->center_x, dat->center_y, W, H, z, r);

    // 5. Focus interpolation between the records of its segment.
    const double* a = rec[0];
    const double* b = rec[0];
    double wa = 0.0, wb = 1.0, span = 1.0;  // value = (P_b wb + P_a wa) / span
    if (n_rec > 1) {
        const int64_t pos = int64_t{para->FDAC_POS} - para->FDAC_MIN;
        const Segment sg = find_segment(int64_t{para->FDAC_MAX} - para->FDAC_MIN, pos, n_rec);
        if (sg.k == n_rec || sg.p == sg.q) {
            b = rec[sg.k == n_rec ? n_rec - 1 : sg.k];  // the segment's end record alone
        } else {
            a = rec[sg.k - 1];
            b = rec[sg.k];
            wa = static_cast<double>(sg.p - pos);
            wb = static_cast<double>(sg.p - sg.q - (sg.p - pos));
            span = static_cast<double>(sg.p - sg.q);
        }
    }
    for (int64_t i = 0; i < cells; ++i) {
        const double pb = poly(b, r[i]);
        const double pa = wa != 0.0 ? poly(a, r[i]) : 0.0;
        const double v = ((pb * wb + pa * wa) / span - 1.0) * s / 128.0 + 1.0;
        model[i] = lsc_sat_cast<int32_t>(v * 8192.0);
    }

    // 6. The model on the table grid, the same for all four channels.
    const int pts = gx * gy;
    int32_t* planes = reinterpret_cast<int32_t*>(p_tbl_src_);
    BilinearScaling(planes, model, W, H, gx, gy);
    for (int c = 1; c < 4; ++c)
        for (int i = 0; i < pts; ++i) planes[c * pts + i] = planes[i];

    // 7. Fit.
    FixedPoint_shadingSplineFromGainData_unpacked(g, p_tbl_src_, reinterpret_cast<unsigned int*>(coef_out),
                                                  p_coef_work_, &spline_, 1);
    return 0;
}
