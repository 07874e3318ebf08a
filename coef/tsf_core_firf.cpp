// FIRF and the histogram range filter: every sample moves to the
// count-weighted mean bin centre of the histogram bins around its own.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "coef/hist_range_filter.h"
#include "engine/TsfCore.h"
#include "lsc_capture_regen.h"
#include "lsc_common.h"
#include "lsc_oacs_block.h"
#include "platform/util_log.h"

namespace {
constexpr const char* kTag = "tsf_core_tbl";
// The tuning block stores these settings as integers in units of 2^-20, so a stored 1048576
// becomes 1.0 and 524288 becomes 0.5.
constexpr float kQ20 = 1.0f / 1048576.0f;
constexpr int kStatMin = 1;  // statistics clip range of the log ratios
constexpr int kStatMax = 4094;
constexpr float kGainOne = 1024.0f;  // Q10 gains

// Null on failure instead of an exception, so callers must test the result. The elements are left
// uninitialised and have to be written before they are read.
template <typename T>
std::unique_ptr<T[]> alloc(size_t n)
{
    return std::unique_ptr<T[]>(new (std::nothrow) T[n]);
}

// Scratch of one range-filter run over n samples, owned.
struct OwnedScratch {
    std::unique_ptr<int32_t[]> counts, bins;
    std::unique_ptr<float[]> positions, weights;
    // counts, positions and weights hold one entry per bin, while bins holds one per sample. False
    // as soon as one of the four is missing; whatever was obtained is released with the object.
    bool make(int nbins, size_t n)
    {
        const size_t b = static_cast<size_t>(nbins);
        counts = alloc<int32_t>(b);
        positions = alloc<float>(b);
        weights = alloc<float>(b);
        bins = alloc<int32_t>(n);
        return counts && positions && weights && bins;
    }
    // The view only borrows the pointers, so the OwnedScratch must outlive the filter call that
    // uses it.
    lsc_hist::Scratch view() const { return {counts.get(), positions.get(), weights.get(), bins.get()}; }
};
}  // namespace

namespace lsc_hist {

// count^power through double pow, kept in float. The cases whose exact
// result pow returns anyway skip the call: an empty bin, power 0 or 1.
float count_weight(int32_t count, int power)
{
    if (power == 1) return static_cast<float>(count);
    // Tested before the empty bin so that 0^0 is 1: with power 0 every bin of the window weighs
    // the same, occupied or not.
    if (power == 0) return 1.0f;
    if (count == 0) return power > 0 ? 0.0f : std::numeric_limits<float>::infinity();
    return static_cast<float>(std::pow(static_cast<double>(count), static_cast<double>(power)));
}

// True when x1, x2 and nbins give a usable bin width. The count is tested first because it is the
// divisor; an infinite or NaN bound fails the finite test, and x1 = x2 fails the zero test.
bool has_bins(float x1, float x2, int nbins)
{
    if (nbins < 1) return false;
    const float bw = (x2 - x1) / static_cast<float>(nbins);
    return std::isfinite(bw) && bw != 0.0f;
}

// Position of bin b from the weights: the weighted mean bin centre of its
// window, b for an empty window or weight. Bins of weight 0 change neither
// sum (num + 0.0 and den + 0.0f are num and den), so they are skipped.
float bin_position(const float* weights, int nbins, int b, int radius)
{
    // Window bounds in 64 bits: the radius may be any int.
    const int64_t lo = std::max<int64_t>(int64_t{b} - radius, 0);
    // hi is exclusive. With nbins = 10, b = 0 and radius = 2 the window is 0..2 (lo 0, hi 3): it
    // is cut at the edge and not mirrored.
    const int64_t hi = std::min<int64_t>(int64_t{b} + radius + 1, nbins);
    if (lo >= hi) return static_cast<float>(b);
    float num = 0.0f;
    float den = 0.0f;
    for (int64_t k = lo; k < hi; ++k) {
        if (weights[k] == 0.0f) continue;
        // The centre of bin k is k + 0.5. Weights 1 and 3 in bins 2 and 3 give num = 2.5 + 10.5 =
        // 13 and den = 4, a position of 3.25. The step is computed in double and rounded to float
        // each time, so the order of the bins is part of the result.
        num = static_cast<float>(static_cast<double>(num) +
                                 (static_cast<double>(k) + 0.5) * static_cast<double>(weights[k]));
        den += weights[k];
    }
    return den != 0.0f ? num / den : static_cast<float>(b);
}

// Turns a ready histogram into a position for each bin, the empty ones included, unlike run.
// weights is caller scratch of nbins entries and must be filled completely first, since a window
// reaches to both sides of b.
void smooth(float* out, const int32_t* hist, float* weights, int nbins, int radius, int power)
{
    for (int k = 0; k < nbins; ++k) weights[k] = count_weight(hist[k], power);
    for (int b = 0; b < nbins; ++b) out[b] = bin_position(weights, nbins, b, radius);
}

// Fills the histogram and remembers each sample's bin, so run need not compute it again. A bin of
// -1 marks a sample that run later passes through unchanged.
void bin_samples(const float* in, size_t n, float x1, float bw, int nbins, int32_t* counts, int32_t* bins)
{
    std::memset(counts, 0, sizeof(int32_t) * static_cast<size_t>(nbins));
    for (size_t i = 0; i < n; ++i) {
        // Range-tested in float: NaN and samples outside [x1, x2) count nowhere.
        const float t = std::floor((in[i] - x1) / bw);
        // The test comes before the cast because converting a float outside the int range is
        // undefined. It compares in double since a large nbins may not be exact in float.
        if (t >= 0.0f && static_cast<double>(t) < static_cast<double>(nbins)) {
            const int b = static_cast<int>(t);
            ++counts[b];
            bins[i] = b;
        } else {
            bins[i] = -1;
        }
    }
}

// Bins the samples, derives a position per occupied bin and maps it back to the sample scale.
// Requires has_bins to hold. out may be the same array as in: binning has finished before the
// first write, and in[i] is read only for out[i].
void run(float* out, const float* in, size_t n, float range, float x1, float x2, int nbins, int power,
         const Scratch& s)
{
    const float bw = (x2 - x1) / static_cast<float>(nbins);
    // The range becomes a whole number of bins: range 0.5 with bw 0.25 gives radius 2. The
    // saturating cast keeps a huge quotient within int.
    const int radius = lsc_sat_cast<int>(std::round(range / bw));
    bin_samples(in, n, x1, bw, nbins, s.counts, s.bins);
    // Only the occupied bins' positions are read.
    for (int k = 0; k < nbins; ++k) s.weights[k] = count_weight(s.counts[k], power);
    for (int b = 0; b < nbins; ++b)
        if (s.counts[b] != 0) s.positions[b] = bin_position(s.weights, nbins, b, radius);
    for (size_t i = 0; i < n; ++i) {
        const int b = s.bins[i];
        // With x1 = -1, bw = 0.25 and power 1, a sample of 0.1 falls in bin 4. If no other bin of
        // its window is occupied, its position is 4.5 and the output 0.25 * 4.5 - 1 = 0.125, the
        // bin's centre.
        out[i] = b >= 0 ? bw * s.positions[b] + x1 : in[i];
    }
}

// Runs a filter with scratch of its own. Input without usable bins is copied and counts as
// success; false means that memory ran out, and then too out holds a copy of in.
bool run_owned(Filter filter, float* out, const float* in, size_t n, float range, float x1, float x2, int nbins,
               int power)
{
    OwnedScratch s;
    if (!has_bins(x1, x2, nbins) || !s.make(nbins, n)) {
        // memmove, since out and in may overlap.
        if (out != in) std::memmove(out, in, sizeof(float) * n);
        return !has_bins(x1, x2, nbins);
    }
    filter(out, in, n, range, x1, x2, nbins, power, s.view());
    return true;
}

FirfSettings firf_settings(const int32_t* o)
{
    FirfSettings f;
    f.vrange_r = static_cast<float>(o[lsc_oacs::FIRF_VRANGE_R]) * kQ20;
    f.vrange_b = static_cast<float>(o[lsc_oacs::FIRF_VRANGE_B]) * kQ20;
    f.x1 = static_cast<float>(o[lsc_oacs::FIRF_X1]) * kQ20;
    f.x2 = static_cast<float>(o[lsc_oacs::FIRF_X2]) * kQ20;
    // At least one bin, so has_bins can fail for these settings only through the width.
    f.nbins = std::max(o[lsc_oacs::FIRF_NBINS], 1);
    f.power = o[lsc_oacs::FIRF_COUNT_WEIGHT_POWER];
    return f;
}

// Smooths the logs of the gained colour ratios, then converts them back to gains. All memory is
// obtained before the first gain is written, so false leaves both gain planes as they were.
bool firf_gains(Filter filter, int* gainR, int* gainB, const int* R, const int* G, const int* B, size_t n,
                const FirfSettings& f)
{
    const bool binned = has_bins(f.x1, f.x2, f.nbins);
    const std::unique_ptr<int32_t[]> stats = alloc<int32_t>(3 * n);
    const std::unique_ptr<float[]> logs = alloc<float>(4 * n);
    // One scratch serves both channels, because the runs follow each other and bin_samples clears
    // the counts each time.
    OwnedScratch s;
    if (!stats || !logs || (binned && !s.make(f.nbins, n))) return false;
    int32_t* const r = stats.get();
    int32_t* const g = r + n;
    int32_t* const b = g + n;
    float* const lr = logs.get();
    float* const lb = lr + n;
    float* const fr = lb + n;
    float* const fb = fr + n;
    for (size_t i = 0; i < n; ++i) {
        // The lower limit of 1 keeps the divisor and the statistic inside the logarithm above
        // zero.
        r[i] = std::clamp(R[i], kStatMin, kStatMax);
        g[i] = std::clamp(G[i], kStatMin, kStatMax);
        b[i] = std::clamp(B[i], kStatMin, kStatMax);
        const float den = static_cast<float>(g[i]) * kGainOne;
        // For r = 500, g = 1000 and gain 2048 the ratio is 500 * 2048 / (1000 * 1024) = 1 and the
        // log 0.
        lr[i] = std::log(static_cast<float>(r[i]) * static_cast<float>(gainR[i]) / den);
        lb[i] = std::log(static_cast<float>(b[i]) * static_cast<float>(gainB[i]) / den);
    }
    if (binned) {
        filter(fr, lr, n, f.vrange_r, f.x1, f.x2, f.nbins, f.power, s.view());
        filter(fb, lb, n, f.vrange_b, f.x1, f.x2, f.nbins, f.power, s.view());
    } else {
        std::memcpy(fr, lr, sizeof(float) * n);
        std::memcpy(fb, lb, sizeof(float) * n);
    }
    for (size_t i = 0; i < n; ++i) {
        const float gk = static_cast<float>(g[i]) * kGainOne;
        // Inverse of the log step with the same clamped r and g. If the filter moves the log from
        // 0 to 0.1 in the example above, the gain becomes 1.10517 * 1024000 / 500, truncated to
        // 2263. A gain of 0 has a log of minus infinity, is never binned and so keeps its value
        // here.
        if (std::isfinite(fr[i])) gainR[i] = lsc_sat_cast<int>(std::exp(fr[i]) * gk / static_cast<float>(r[i]));
        if (std::isfinite(fb[i])) gainB[i] = lsc_sat_cast<int>(std::exp(fb[i]) * gk / static_cast<float>(b[i]));
    }
    return true;
}

}  // namespace lsc_hist

void TsfCore::range_filter_hist_full_image(float* out, float* in, int w, int h, float range, float x1, float x2,
                                           int nbins, int power)
{
    // The product is formed in 64 bits because w * h may not fit an int. An empty plane returns
    // without writing out.
    const int64_t n = int64_t{w} * h;
    if (n < 1) return;
    if (!lsc_hist::run_owned(lsc_hist::run, out, in, static_cast<size_t>(n), range, x1, x2, nbins, power))
        utilLOGE(LSC_LOG_MODULE, kTag, "[%s][Error] no memory for %d bins and %lld samples; input passed through\n",
                 "range_filter_hist_full_image", nbins, static_cast<long long>(n));
}

void TsfCore::hist_smooth(float* out, int* hist, int nbins, int radius, int power)
{
    if (nbins < 1) return;
    const std::unique_ptr<float[]> weights = alloc<float>(static_cast<size_t>(nbins));
    if (!weights) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[%s][Error] no memory for %d bins\n", "hist_smooth", nbins);
        return;
    }
    lsc_hist::smooth(out, hist, weights.get(), nbins, radius, power);
}

float TsfCore::hist_mean(int* hist, int nbins, int b, int radius, int power)
{
    return hist_mean_ReGen(hist, nbins, b, radius, power);
}

void TsfCore::FIRF(int* gainR, int* gainB, int* R, int* G, int* B, short w, short h, TSF_CORE_PROC_INFO_STRUCT* pi)
{
    constexpr const char* kFn = "FIRF";
    // At least one cell is needed, also for the debug lines below, which read entries 0, n / 2 and
    // n - 1.
    if (pi == nullptr || w < 1 || h < 1) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[%s][Error] grid %dx%d (needs at least 1 x 1) or no record; gains kept\n", kFn,
                 w, h);
        return;
    }
    const bool dbg = TSF_CORE_DBG_SWITCH[2] != 0;
    const int mode = pi->curMode;
    const lsc_hist::FirfSettings f = lsc_hist::firf_settings(pi->OacsPara);
    if (dbg) {
        utilLOGD(LSC_LOG_MODULE, kTag, "[OACS][FIRF][Mode:%d] vrange_r = %f\n", mode, static_cast<double>(f.vrange_r));
        utilLOGD(LSC_LOG_MODULE, kTag, "[OACS][FIRF][Mode:%d] x1 = %f\n", mode, static_cast<double>(f.x1));
        utilLOGD(LSC_LOG_MODULE, kTag, "[OACS][FIRF][Mode:%d] nbins = %d, count_weight_power = %d\n", mode, f.nbins,
                 f.power);
    }

    const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
    // The gain planes are both input and output.
    if (!lsc_hist::firf_gains(lsc_hist::run, gainR, gainB, R, G, B, n, f)) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[%s][Error] no memory for %zu cells and %d bins; gains kept\n", kFn, n,
                 f.nbins);
        return;
    }
    if (dbg) {
        utilLOGD(LSC_LOG_MODULE, kTag,
                 "[OACS][FIRF][Mode:%d] Gain R (start) = %d Gain R (mid) = %d, Gain R (end) = %d\n", mode, gainR[0],
                 gainR[n / 2], gainR[n - 1]);
        utilLOGD(LSC_LOG_MODULE, kTag,
                 "[OACS][FIRF][Mode:%d] Gain B (start) = %d Gain B (mid) = %d, Gain B (end) = %d\n", mode, gainB[0],
                 gainB[n / 2], gainB[n - 1]);
    }
}
