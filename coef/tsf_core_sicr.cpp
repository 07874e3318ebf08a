// SICR radial chroma-slope recovery: the corrected log chroma's slope over
// the radius, measured per ring where the four quadrants agree, integrated
// into a radial profile and removed from the gain planes.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "coef/hist_range_filter.h"
#include "engine/TsfCore.h"
#include "lsc_common.h"
#include "lsc_oacs_block.h"
#include "platform/util_log.h"

namespace {
// Takes a radial colour slope out of the R and B gain planes. SICR clips the statistics, forms the
// gain-corrected log(R/G) and log(B/G), and per channel repeats a loop: fit slopes per ring and
// per quadrant, weight each ring by how well its quadrants agree, integrate the weighted slopes
// over the radius and subtract the profile. The last result is then turned back into gains. The
// work buffers belong to the core and are reused, so two calls on one core must not overlap.
// SICR_slopes is a simpler measurement with its own buffer and no quadrant check.
constexpr const char* kTag = "tsf_core_tbl";
// Radii and range parameters are integers with 20 fractional bits: 524288 becomes 0.5.
constexpr float kQ20 = 1.0f / 1048576.0f;
constexpr int kRings = 9;
// ring_radii rejects a map with more cells than this in one ring, so within SICR no cell is
// dropped for lack of a slot.
constexpr int kCapacity = 56;  // samples per ring and quadrant
// Also sizes the stack array of integrals in SICR_recovery, so the range check there must stay
// tied to it.
constexpr int kMaxRings = 64;  // rings the members accept
constexpr int kMaxCapacity = 1 << 16;
// The lower bound of 1 keeps the divisor and the statistics inside the logarithm above zero.
constexpr int kStatMin = 1;
constexpr int kStatMax = 4094;
constexpr float kAnchor1 = 0.002f;  // quadrant-spread anchors of the ring weights
constexpr float kAnchor2 = 0.006f;
constexpr double kPeakLimit = 0.025;  // largest accumulated weighted slope

// Grows buf to at least `need` bytes (contents not kept); false on failure.
bool grow(unsigned char*& buf, size_t& bytes, size_t need)
{
    if (bytes >= need) return true;
    // The old block goes before the new one is requested, so pointers carved from it earlier are
    // dead even when the allocation fails. The size then becomes 0, which makes the next call try
    // again.
    delete[] buf;
    buf = new (std::nothrow) unsigned char[need];
    bytes = buf != nullptr ? need : 0;
    return buf != nullptr;
}

// Ring sample stores (nring x 4 quadrants x capacity slots), counts and the
// range filter's scratch for one ring, carved from the core's ring work.
struct RingWork {
    // In the slot arrays, sample c of quadrant j in ring k sits at (4k + j) * capacity + c; with
    // capacity 56, ring 2, quadrant 1, sample 3 is slot 507.
    float* radius;
    float* value;
    float* filtered;
    int* flag;
    int* count;   // nring
    int* qcount;  // nring x 4
    lsc_hist::Scratch hist;
};

// The pointers in rw hold only until the ring work next grows; a later call for a larger layout
// invalidates them.
bool ring_work(TsfCore& c, int nring, int capacity, int nbins, RingWork& rw)
{
    const size_t slots = static_cast<size_t>(nring) * 4 * static_cast<size_t>(capacity);
    const size_t bins = static_cast<size_t>(std::max(nbins, 0));
    const size_t ring_slots = 4 * static_cast<size_t>(capacity);
    // Four slot arrays, the ring and quadrant counts (1 + 4 per ring), three bin arrays and one
    // bin number per sample of a ring. For 9 rings of 56 that is 8064 + 45 + 224 words plus 3 per
    // bin. A new array must be added both here and in the carving below.
    const size_t words = 4 * slots + 5 * static_cast<size_t>(nring) + 3 * bins + ring_slots;
    if (!grow(c.sicr_ring_work_, c.sicr_ring_work_bytes_, 4 * words)) return false;
    float* f = reinterpret_cast<float*>(c.sicr_ring_work_);
    rw.radius = f;
    rw.value = f + slots;
    rw.filtered = f + 2 * slots;
    rw.flag = reinterpret_cast<int*>(f + 3 * slots);
    rw.count = rw.flag + slots;
    rw.qcount = rw.count + nring;
    rw.hist.counts = rw.qcount + 4 * static_cast<size_t>(nring);
    rw.hist.positions = reinterpret_cast<float*>(rw.hist.counts + bins);
    rw.hist.weights = rw.hist.positions + bins;
    rw.hist.bins = reinterpret_cast<int32_t*>(rw.hist.weights + bins);
    return true;
}

// The four mirror cells of quadrant cell (x, y), one per quadrant.
void mirror_set(int x, int y, int w, int h, int cells[4])
{
    // On a 4 x 4 grid, cell (0, 1) gives 4, 7, 8 and 11. The order fixes the quadrant number j
    // used in the sample stores and in quadSlope.
    cells[0] = y * w + x;
    cells[1] = y * w + (w - 1 - x);
    cells[2] = (h - 1 - y) * w + x;
    cells[3] = (h - 1 - y) * w + (w - 1 - x);
}

// Weight of every ring from the spread of its four quadrant slopes; a1 < a2.
void ring_scales(float* scale, const float* quad, int nring, float a1, float a2)
{
    for (int k = 0; k < nring; ++k) {
        float lo = 100000.0f;
        float hi = -100000.0f;
        // A quadrant with too few samples arrives here as slope 0, so it widens the spread and can
        // switch off a ring whose other quadrants agree on a steep slope.
        for (int j = 0; j < 4; ++j) {
            lo = std::min(lo, quad[4 * k + j]);
            hi = std::max(hi, quad[4 * k + j]);
        }
        const float spread = hi - lo;
        if (spread <= a1)
            scale[k] = 1.0f;
        else if (spread >= a2)
            scale[k] = 0.0f;
        else
            scale[k] = (a2 - spread) / (a2 - a1);
    }
}

// The range filter of n samples, or the samples themselves without bins.
void filter_samples(float* out, const float* in, size_t n, float range, float x1, float x2, int nbins,
                    int power, const lsc_hist::Scratch& s)
{
    // The caller subtracts the output from the input, so the plain copy leaves zero residuals and
    // hence zero slopes: no bins means no correction.
    if (lsc_hist::has_bins(x1, x2, nbins))
        lsc_hist::run(out, in, n, range, x1, x2, nbins, power, s);
    else
        std::memcpy(out, in, sizeof(float) * n);
}

// Checks the quadrant maps of a w x h grid and sets the ring mean radii;
// false (with an error line) when a map breaks the ring rules.
bool ring_radii(const unsigned* ring, const unsigned* radius, int qn, float* r)
{
    constexpr const char* kFn = "SICR";
    int count[kRings] = {};
    double sum[kRings] = {};
    for (int q = 0; q < qn; ++q) {
        // The map is stored as signed integers but read as unsigned, so a negative entry becomes a
        // huge index and is rejected here too.
        if (ring[q] >= static_cast<unsigned>(kRings)) {
            utilLOGE(LSC_LOG_MODULE, kTag, "[%s][Error] ring index %u at quadrant cell %d, needs 0..%d\n", kFn,
                     ring[q], q, kRings - 1);
            return false;
        }
        ++count[ring[q]];
        sum[ring[q]] += radius[q];
    }
    for (int k = 0; k < kRings; ++k) {
        // The lower bound also protects the mean below from a division by zero.
        if (count[k] < 1 || count[k] > kCapacity) {
            utilLOGE(LSC_LOG_MODULE, kTag, "[%s][Error] ring %d holds %d cells per quadrant, needs 1..%d\n", kFn, k,
                     count[k], kCapacity);
            return false;
        }
        r[k] = static_cast<float>(sum[k] / count[k]) * kQ20;
        // SICR_recovery divides by the first radius and by the differences of neighbours, so the
        // radii must be positive and strictly rising. The negated test also rejects NaN.
        if (!(r[k] > (k == 0 ? 0.0f : r[k - 1]))) {
            utilLOGE(LSC_LOG_MODULE, kTag, "[%s][Error] ring %d mean radius %f, needs more than %f\n", kFn, k,
                     static_cast<double>(r[k]), k == 0 ? 0.0 : static_cast<double>(r[k - 1]));
            return false;
        }
    }
    return true;
}
}  // namespace

// Least-squares slope of y over x, using the samples whose flag is positive, or all of them when
// flag is null. For x = 1, 2, 3 and y = 2, 4, 6: d = 14 * 3 - 36 = 6 and the slope is (28 * 3 - 6
// * 12) / 6 = 2.
float TsfCore::fit_slope(float* x, float* y, int n, int* flag)
{
    int m = 0;
    float sx = 0.0f, sy = 0.0f, sxx = 0.0f, sxy = 0.0f;
    for (int i = 0; i < n; ++i) {
        if (flag != nullptr && flag[i] <= 0) continue;
        ++m;
        sx += x[i];
        sy += y[i];
        sxx += x[i] * x[i];
        sxy += x[i] * y[i];
    }
    // Radii are not negative, so a sum that is not above 0 means no valid samples or only samples
    // at the centre; a NaN sum ends here as well.
    if (!(sx > 0.0f)) return 0.0f;
    const float fm = static_cast<float>(m);
    // Zero when the samples share one radius, as with a single sample; no slope can be told then
    // and 0 is returned.
    const float d = sxx * fm - sx * sx;
    if (d > 0.0f) return (sxy * fm - sx * sy) / d;
    if (TSF_CORE_DBG_SWITCH[2] != 0)
        utilLOGD(LSC_LOG_MODULE, kTag,
                 "[%s] cannot calculate slope: n=%d, nvalid=%d, sx=%f, sy=%f, sxy=%f, sxsq=%f\n", "fit_slope", n, m,
                 static_cast<double>(sx), static_cast<double>(sy), static_cast<double>(sxy),
                 static_cast<double>(sxx));
    return 0.0f;
}

void TsfCore::SICR_slope_scales(float* scale, float* quadSlope, int nring, float anchor1, float anchor2)
{
    // Cleared first so that the early return leaves every ring without weight.
    for (int k = 0; k < nring; ++k) scale[k] = 0.0f;
    if (anchor1 >= anchor2) {
        utilLOGW(LSC_LOG_MODULE, kTag,
                 "[%s] **WARNING** range_anchor_1 >= range_anchor_2: %f, %f.  All scales are set to zero.\n",
                 "SICR_slope_scales", static_cast<double>(anchor1), static_cast<double>(anchor2));
        return;
    }
    ring_scales(scale, quadSlope, nring, anchor1, anchor2);
}

// Collects the unclipped samples of each ring by quadrant, subtracts the range-filtered values and
// fits the remainder over the radius, once for the whole ring and once per quadrant. The early
// error returns leave both slope arrays unwritten.
void TsfCore::SICR_slopes_qring(float* ringSlope, float* quadSlope, int nring, int capacity, int nq, float* logMap,
                                unsigned* ringIndex, unsigned* radius, unsigned* clip, int w, int h, float vrange,
                                float x1, float x2, int nbins, int countWeightPower)
{
    constexpr const char* kFn = "SICR_slopes_qring";
    RingWork rw;
    if (nring < 1 || nring > kMaxRings || capacity < 1 || capacity > kMaxCapacity || w < 2 || h < 2) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[%s][Error] %d rings of %d samples on %dx%d: needs 1..%d rings, 1..%d\n",
                 kFn, nring, capacity, w, h, kMaxRings, kMaxCapacity);
        return;
    }
    if (!ring_work(*this, nring, capacity, nbins, rw)) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[%s][Error] no memory for %d rings and %d bins\n", kFn, nring, nbins);
        return;
    }
    const size_t ring_slots = 4 * static_cast<size_t>(capacity);
    const size_t slots = static_cast<size_t>(nring) * ring_slots;
    // Free slots go through the filter with the rest of the ring, so they get a value far below
    // both range ends: x1 = -1, x2 = 1 and vrange = 0.1 give -11. Their zero flag keeps them out
    // of the fits.
    const float floor_value = std::min(x1, x2) - 100.0f * std::fabs(vrange);
    std::fill(rw.value, rw.value + slots, floor_value);
    std::fill(rw.filtered, rw.filtered + slots, floor_value);
    std::fill(rw.radius, rw.radius + slots, -1.0f);
    std::fill(rw.flag, rw.flag + slots, 0);
    std::fill(rw.count, rw.count + nring, 0);
    std::fill(rw.qcount, rw.qcount + 4 * nring, 0);

    // Cells of a ring past the store, or of a ring past nring, are left out.
    const int hw = w / 2;
    const int hh = h / 2;
    for (int y = 0; y < hh; ++y) {
        for (int x = 0; x < hw; ++x) {
            const int q = y * hw + x;
            const unsigned k = ringIndex[q];
            if (k >= static_cast<unsigned>(nring)) continue;
            const float rho = static_cast<float>(radius[q]) * kQ20;
            int cells[4];
            mirror_set(x, y, w, h, cells);
            for (int j = 0; j < 4; ++j) {
                int& c = rw.qcount[4 * k + j];
                // Clipping is tested per cell, so one clipped mirror cell does not cost the other
                // three quadrants their samples.
                if (clip[cells[j]] == 1 || c >= capacity) continue;
                const size_t slot = (4 * static_cast<size_t>(k) + j) * capacity + c;
                rw.value[slot] = logMap[cells[j]];
                rw.radius[slot] = rho;
                rw.flag[slot] = 1;
                // The count rises only when a slot is filled, so each quadrant's samples stay
                // packed from its first slot; the quadrant fits below rely on that.
                ++c;
                ++rw.count[k];
            }
        }
    }
    for (int k = 0; k < nring; ++k) {
        const size_t base = static_cast<size_t>(k) * ring_slots;
        float* const v = rw.value + base;
        // All four quadrants are filtered together, so their slopes are measured against the same
        // histogram and can be compared.
        filter_samples(rw.filtered + base, v, ring_slots, vrange, x1, x2, nbins, countWeightPower, rw.hist);
        // From here on the store holds residuals, not log chroma, and both fits below use them.
        for (size_t i = 0; i < ring_slots; ++i) v[i] -= rw.filtered[base + i];
        // The ring needs four times nq samples in total, not nq in each quadrant. The product is
        // taken in 64 bits so a large nq cannot overflow.
        const bool enough = rw.count[k] >= 4 * int64_t{nq};
        ringSlope[k] = enough ? fit_slope(rw.radius + base, v, static_cast<int>(ring_slots), rw.flag + base) : 0.0f;
        for (int j = 0; j < 4; ++j) {
            // The quadrant fit needs nq samples and at least one, so that an nq of 0 or less never
            // fits an empty quadrant.
            const int c = rw.qcount[4 * k + j];
            const size_t first = base + static_cast<size_t>(j) * capacity;
            quadSlope[4 * k + j] =
                (c >= nq && c > 0) ? fit_slope(rw.radius + first, rw.value + first, c, rw.flag + first) : 0.0f;
        }
    }
}

// Subtracts the integrated slope profile from the map. Each output cell depends on the same input
// cell only, read before it is written, so out and in may be the same plane, as they are from the
// second pass of SICR on.
void TsfCore::SICR_recovery(float* out, float* in, float* slope, float* ringRadius, int nring, unsigned* ringIndex,
                            unsigned* radius, unsigned* clip, int w, int h)
{
    if (nring < 1 || nring > kMaxRings) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[%s][Error] %d rings, needs 1..%d\n", "SICR_recovery", nring, kMaxRings);
        return;
    }
    const float* s = slope;
    const float* r = ringRadius;
    // Trapezoid integrals of the slope at the ring radii, from 0 at the centre.
    float I[kMaxRings];
    // The slope is taken to rise linearly from 0 at the centre to s[0] at the first radius, so the
    // first integral is a triangle.
    I[0] = s[0] * 0.5f * r[0];
    // With radii 0.1 and 0.2 and slopes 0.02 and 0.04, the integrals are 0.001 and 0.001 + 0.06 *
    // 0.5 * 0.1 = 0.004.
    for (int k = 1; k < nring; ++k) I[k] = I[k - 1] + (s[k - 1] + s[k]) * 0.5f * (r[k] - r[k - 1]);
    if (TSF_CORE_DBG_SWITCH[2] != 0) {
        char line[64 + 16 * kMaxRings];
        int len = std::snprintf(line, sizeof line, "[%s] slope integrals", "SICR_recovery");
        // snprintf returns the length it wanted, so after a truncation len reaches the buffer size
        // and the loop stops before the remaining size could wrap.
        for (int k = 0; k < nring && len > 0 && static_cast<size_t>(len) < sizeof line; ++k)
            len += std::snprintf(line + len, sizeof line - static_cast<size_t>(len), " %f", static_cast<double>(I[k]));
        utilLOGD(LSC_LOG_MODULE, kTag, "%s\n", line);
    }

    const int hw = w / 2;
    const int hh = h / 2;
    for (int y = 0; y < hh; ++y) {
        for (int x = 0; x < hw; ++x) {
            const int q = y * hw + x;
            const unsigned idx = ringIndex[q];
            int cells[4];
            mirror_set(x, y, w, h, cells);
            if (idx >= static_cast<unsigned>(nring)) {
                for (int j = 0; j < 4; ++j) out[cells[j]] = in[cells[j]];
                continue;
            }
            const float rho = static_cast<float>(radius[q]) * kQ20;
            // Picks the segment starting at or below the cell: a cell nearer than its ring's mean
            // radius belongs to the segment before. With the radii 0.1 and 0.2 above, a ring 1
            // cell at 0.15 takes k = 0, a local slope of 0.03 and L = 0.05 * 0.5 * 0.05 + 0.001 =
            // 0.00225.
            const int k = rho < r[idx] ? static_cast<int>(idx) - 1 : static_cast<int>(idx);
            float L;
            if (k < 0) {
                // Inside the first radius the area is the smaller triangle up to rho; at rho =
                // r[0] it equals I[0], so the profile has no step.
                L = rho * (rho * s[0] / r[0]) * 0.5f;
            } else if (k < nring - 1) {
                const float d = rho - r[k];
                const float s_rho = s[k] + (d / (r[k + 1] - r[k])) * (s[k + 1] - s[k]);
                L = (s[k] + s_rho) * 0.5f * d + I[k];
            } else {
                // Past the last mean radius there is no further slope to blend with, so the last
                // one is held constant.
                L = s[k] * (rho - r[k]) + I[k];
            }
            for (int j = 0; j < 4; ++j) out[cells[j]] = clip[cells[j]] == 1 ? in[cells[j]] : in[cells[j]] - L;
        }
    }
}

// Needs room for nring + 1 slopes: entry 0 is the centre and stays 0, entry k + 1 belongs to ring
// k. The four quadrants are pooled and no agreement weight is applied.
void TsfCore::SICR_slopes(float* slope, int nring, int minCount, float* logMap, unsigned* ringIndex, unsigned* radius,
                          unsigned* clip, int w, int h, float vrange, float x1, float x2, int nbins,
                          int countWeightPower)
{
    constexpr const char* kFn = "SICR_slopes";
    if (nring < 1 || nring > kMaxRings || w < 2 || h < 2) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[%s][Error] %d rings on %dx%d: needs 1..%d rings on at least 2 x 2\n", kFn,
                 nring, w, h, kMaxRings);
        return;
    }
    // At least one sample is required whatever the caller asks, so an empty ring gets slope 0
    // without reaching the filter.
    const int min_count = std::max(minCount, 1);
    const int hw = w / 2;
    const int hh = h / 2;
    // Sized for the worst case of all cells lying in one ring; each ring reuses the same three
    // arrays.
    const size_t most = 4 * static_cast<size_t>(hw) * static_cast<size_t>(hh);
    const std::unique_ptr<float[]> buf(new (std::nothrow) float[3 * most]);
    if (!buf) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[%s][Error] no memory for %zu samples\n", kFn, most);
        return;
    }
    float* const xs = buf.get();
    float* const ys = xs + most;
    float* const fs = ys + most;
    slope[0] = 0.0f;
    for (int k = 0; k < nring; ++k) {
        int c = 0;
        for (int y = 0; y < hh; ++y) {
            for (int x = 0; x < hw; ++x) {
                const int q = y * hw + x;
                if (ringIndex[q] != static_cast<unsigned>(k)) continue;
                int cells[4];
                mirror_set(x, y, w, h, cells);
                for (int j = 0; j < 4; ++j) {
                    if (clip[cells[j]] == 1) continue;
                    xs[c] = static_cast<float>(radius[q]) * kQ20;
                    ys[c] = logMap[cells[j]];
                    ++c;
                }
            }
        }
        if (c < min_count) {
            slope[k + 1] = 0.0f;
            continue;
        }
        range_filter_hist_full_image(fs, ys, 1, c, vrange, x1, x2, nbins, countWeightPower);
        for (int i = 0; i < c; ++i) ys[i] -= fs[i];
        // The samples were packed without clipped cells, so no flags are needed.
        slope[k + 1] = fit_slope(xs, ys, c, nullptr);
    }
}

// Both gain planes are read at the start and written only after the two channels are finished, so
// every error return leaves them as they were.
void TsfCore::SICR(int* gainR, int* gainB, int* R, int* G, int* B, short w, short h, int nq, int niteration,
                   TSF_CORE_PROC_INFO_STRUCT* pi)
{
    constexpr const char* kFn = "SICR";
    if (pi == nullptr) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[%s][Error] no processing record; gains kept\n", kFn);
        return;
    }
    const bool dbg = TSF_CORE_DBG_SWITCH[2] != 0;
    const int mode = pi->curMode;
    int32_t* const o = pi->OacsPara;
    const float x1 = static_cast<float>(o[lsc_oacs::SICR_X1]) * kQ20;
    const float x2 = static_cast<float>(o[lsc_oacs::SICR_X2]) * kQ20;
    const int nbins = std::max(o[lsc_oacs::SICR_NBINS], 1);
    const int power = o[lsc_oacs::SICR_COUNT_WEIGHT_POWER];
    const float vrange_r = static_cast<float>(o[lsc_oacs::SICR_VRANGE_R]) * kQ20;
    const float vrange_b = static_cast<float>(o[lsc_oacs::SICR_VRANGE_B]) * kQ20;
    if (dbg) {
        utilLOGD(LSC_LOG_MODULE, kTag,
                 "[%s][Mode:%d] vrange_r=%.3f, vrange_b=%.3f, x1=%.1f, x2=%.1f, nbins=%d, count_weight_power=%d\n",
                 kFn, mode, static_cast<double>(vrange_r), static_cast<double>(vrange_b), static_cast<double>(x1),
                 static_cast<double>(x2), nbins, power);
        utilLOGD(LSC_LOG_MODULE, kTag, "[%s] niteration=%d\n", kFn, niteration);
    }

    // Both quadrant maps must fit the block.
    if (w < 2 || h < 2 || w % 2 != 0 || h % 2 != 0 || (w / 2) * (h / 2) > lsc_oacs::SICR_MAX_QUADRANT_CELLS) {
        utilLOGE(LSC_LOG_MODULE, kTag,
                 "[%s][Error] grid %dx%d: needs even sides of at least 2 and at most %d quadrant cells; gains kept\n",
                 kFn, w, h, lsc_oacs::SICR_MAX_QUADRANT_CELLS);
        return;
    }
    const int qn = (w / 2) * (h / 2);
    // The radius map follows the ring map directly, so its position depends on the grid: a 16 x 12
    // grid has 48 quadrant cells and its radii start 48 entries after the ring map.
    unsigned* const ring = reinterpret_cast<unsigned*>(o + lsc_oacs::SICR_RING_MAP);
    unsigned* const radius = ring + qn;
    float r[kRings];
    if (!ring_radii(ring, radius, qn, r)) return;

    const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
    RingWork rw;
    // Eight planes of four-byte entries: three clamped statistics, the clip flags and four log
    // planes. The ring work is sized here with the same arguments the slope calls use, so those
    // calls find it large enough and cannot run out of memory midway.
    if (!grow(sicr_work_, sicr_work_bytes_, 4 * 8 * n) || !ring_work(*this, kRings, kCapacity, nbins, rw)) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[%s][Error] no memory for %zu cells and %d bins; gains kept\n", kFn, n,
                 nbins);
        return;
    }
    int32_t* const rc = reinterpret_cast<int32_t*>(sicr_work_);
    int32_t* const gc = rc + n;
    int32_t* const bc = gc + n;
    unsigned* const clip = reinterpret_cast<unsigned*>(bc + n);
    float* const logs = reinterpret_cast<float*>(clip + n);  // LR, LB, result R, result B

    int clipped = 0;
    for (size_t i = 0; i < n; ++i) {
        rc[i] = std::clamp(R[i], kStatMin, kStatMax);
        gc[i] = std::clamp(G[i], kStatMin, kStatMax);
        bc[i] = std::clamp(B[i], kStatMin, kStatMax);
        // One clamped channel marks the whole cell, so it is left out of the fits for both chroma
        // planes.
        clip[i] = (rc[i] != R[i] || gc[i] != G[i] || bc[i] != B[i]) ? 1u : 0u;
        clipped += static_cast<int>(clip[i]);
    }
    if (dbg) utilLOGD(LSC_LOG_MODULE, kTag, "[%s] clipped count=%d\n", kFn, clipped);
    for (size_t i = 0; i < n; ++i) {
        // A gain of 1024 counts as 1: R = 500, G = 1000 and gain 2048 give a ratio of 1 and a log
        // chroma of 0.
        const double den = static_cast<double>(gc[i]) * 1024.0;
        logs[i] = std::log(static_cast<float>(static_cast<float>(rc[i]) * static_cast<float>(gainR[i]) / den));
        logs[n + i] = std::log(static_cast<float>(static_cast<float>(bc[i]) * static_cast<float>(gainB[i]) / den));
    }

    for (int ch = 0; ch < 2; ++ch) {
        float* M = logs + ch * n;
        float* const out = logs + (2 + ch) * n;
        const float v = ch == 0 ? vrange_r : vrange_b;
        std::fill(out, out + n, 0.0f);
        // Sum of the weighted slopes removed so far per ring; the limit applies to this total, not
        // to a single pass.
        float A[kRings] = {};
        float prev_peak = 0.0f;
        for (int p = 0; p < niteration; ++p) {
            if (dbg) utilLOGD(LSC_LOG_MODULE, kTag, ch == 0 ? "log(R/G) iteration %d\n" : "log(B/G) iteration %d\n", p);
            float s[kRings];
            float q[4 * kRings];
            float ws[kRings];
            SICR_slopes_qring(s, q, kRings, kCapacity, nq, M, ring, radius, clip, w, h, v, x1, x2, nbins, power);
            ring_scales(ws, q, kRings, kAnchor1, kAnchor2);
            float peak = 0.0f;
            for (int k = 0; k < kRings; ++k) {
                ws[k] *= s[k];
                // Tests the total as it would be with this pass included, before anything is
                // applied.
                peak = std::max(peak, std::fabs(A[k] + ws[k]));
            }
            if (peak > kPeakLimit) {
                float f = 1.0f;
                // Scales the last pass so the peak, taken as linear in f, lands on the limit:
                // going from 0.02 to 0.03 gives f = 0.005 / 0.01 = 0.5. prev_peak is only stored
                // from passes within the limit, so f is not negative.
                if (peak > prev_peak) f = static_cast<float>((kPeakLimit - prev_peak) / (peak - prev_peak));
                if (f > -1.0f && f < 1.0f)
                    for (float& x : ws) x *= f;
                if (dbg)
                    utilLOGD(LSC_LOG_MODULE, kTag,
                             "[%s] %s slope too large. Will scale the slopes of the last iteration (iteration %d) by "
                             "%.3f and terminate the iteration.\n",
                             kFn, ch == 0 ? "logRG" : "logBG", p, static_cast<double>(f));
                SICR_recovery(out, M, ws, r, kRings, ring, radius, clip, w, h);
                break;
            }
            for (int k = 0; k < kRings; ++k) A[k] += ws[k];
            // Stored only for an accepted pass, together with A, so the scaling above always
            // starts from a total within the limit.
            prev_peak = peak;
            SICR_recovery(out, M, ws, r, kRings, ring, radius, clip, w, h);
            M = out;  // the next pass works on this result
        }
    }

    // Gains that make the corrected chroma the result; a value that is not
    // finite keeps its gain.
    const float* const out_r = logs + 2 * n;
    const float* const out_b = logs + 3 * n;
    // Inverts the forward formula with the same clamped statistics, so a clipped cell, whose log
    // value was passed through, gets its old gain back up to rounding. A result of 0 with G = 1000
    // and R = 500 gives 2048.
    for (size_t i = 0; i < n; ++i) {
        const double gk = 1024.0;
        if (std::isfinite(out_r[i]))
            gainR[i] = lsc_sat_cast<int>(static_cast<double>(std::exp(out_r[i]) * static_cast<float>(gc[i])) * gk /
                                         static_cast<double>(static_cast<float>(rc[i])));
        if (std::isfinite(out_b[i]))
            gainB[i] = lsc_sat_cast<int>(static_cast<double>(std::exp(out_b[i]) * static_cast<float>(gc[i])) * gk /
                                         static_cast<double>(static_cast<float>(bc[i])));
    }
    if (dbg) {
        utilLOGD(LSC_LOG_MODULE, kTag, "[%s][Mode:%d] Gain R (start) = %d Gain R (mid) = %d, Gain R (end) = %d\n",
                 kFn, mode, gainR[0], gainR[n / 2], gainR[n - 1]);
        utilLOGD(LSC_LOG_MODULE, kTag, "[%s][Mode:%d] Gain B (start) = %d Gain B (mid) = %d, Gain B (end) = %d\n",
                 kFn, mode, gainB[0], gainB[n / 2], gainB[n - 1]);
    }
}
