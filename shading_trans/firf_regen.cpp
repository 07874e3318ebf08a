// FIRF at capture and its range filter, whose windows without weight give
// NaN instead of the bin's own position.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "coef/hist_range_filter.h"
#include "lsc_capture_regen.h"
#include "lsc_common.h"
#include "lsc_oacs_block.h"
#include "platform/util_log.h"

namespace {
constexpr const char* kTag = "SHADING_TRANS_UTIL";
static_assert(OACS_UTIL_OACS_WORDS == lsc_oacs::BLOCK_WORDS);

// lsc_hist::run with the capture's positions: each occupied bin's from
// hist_mean_ReGen, the radius formed after the histogram.
void regen_filter(float* out, const float* in, size_t n, float range, float x1, float x2, int nbins, int power,
                  const lsc_hist::Scratch& s)
{
    // With x1 = 0, x2 = 4 and 8 bins the bin width is 0.5, and a range of 1 becomes a radius of 2
    // bins.
    const float bw = (x2 - x1) / static_cast<float>(nbins);
    lsc_hist::bin_samples(in, n, x1, bw, nbins, s.counts, s.bins);
    const int radius = lsc_sat_cast<int>(std::round(range / bw));
    // Positions of empty bins are not written; the loop below looks positions up only through a
    // sample's own bin.
    for (int b = 0; b < nbins; ++b)
        if (s.counts[b] != 0) s.positions[b] = hist_mean_ReGen(s.counts, nbins, b, radius, power);
    for (size_t i = 0; i < n; ++i) {
        const int b = s.bins[i];
        // Positions are in bin units: with width 0.5 and x1 = 0, position 2.5 maps back to 1.25. A
        // sample with a negative bin number passes through unchanged.
        out[i] = b >= 0 ? bw * s.positions[b] + x1 : in[i];
    }
}
}  // namespace

// Weighted mean of the bin centres k + 0.5 over bins b - radius to b + radius, clipped to the
// histogram. Weights 1, 0 and 3 in bins 2 to 4 give (2.5 + 13.5) / 4 = 4.
float hist_mean_ReGen(int* hist, int nbins, int b, int radius, int power)
{
    // Window bounds in 64 bits: the radius may be any int.
    const int64_t lo = std::max<int64_t>(int64_t{b} - radius, 0);
    const int64_t hi = std::min<int64_t>(int64_t{b} + radius + 1, nbins);
    // A negative radius, for one, leaves no bins in the window.
    if (lo >= hi) return std::numeric_limits<float>::quiet_NaN();
    float num = 0.0f;
    float den = 0.0f;
    for (int64_t k = lo; k < hi; ++k) {
        const float wk = lsc_hist::count_weight(hist[k], power);
        // Each term is added in double and the sum is rounded back to float at every step; another
        // accumulator type could change the last bits of the result.
        num = static_cast<float>(static_cast<double>(num) + (static_cast<double>(k) + 0.5) * static_cast<double>(wk));
        den += wk;
    }
    return num / den;
}

void range_filter_hist_full_image_ReGen(float* out, float* in, int w, int h, float range, float x1, float x2,
                                        int nbins, int power)
{
    const int64_t n = int64_t{w} * h;
    // An empty image returns with out unwritten and nothing logged.
    if (n < 1) return;
    // regen_filter is passed as a callback and works on the scratch buffers it is given, so it
    // allocates nothing itself.
    if (!lsc_hist::run_owned(regen_filter, out, in, static_cast<size_t>(n), range, x1, x2, nbins, power))
        utilLOGE(LSC_LOG_MODULE, kTag, "[%s][Error] no memory for %d bins and %lld samples; input passed through\n",
                 "range_filter_hist_full_image_ReGen", nbins, static_cast<long long>(n));
}

void FIRF_ReGen(int* gainR, int* gainB, int* R, int* G, int* B, short w, short h, OACS_UTIL_PARA* para)
{
    constexpr const char* kFn = "FIRF_ReGen";
    // This test must precede firf_settings, which is given the record's block.
    if (para == nullptr || w < 1 || h < 1) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[%s][Error] grid %dx%d (needs at least 1 x 1) or no record; gains kept\n", kFn,
                 w, h);
        return;
    }
    const lsc_hist::FirfSettings f = lsc_hist::firf_settings(para->OacsPara);
    const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
    // Uses the same filter as the full-image entry point, so a change to regen_filter or
    // hist_mean_ReGen affects both.
    if (!lsc_hist::firf_gains(regen_filter, gainR, gainB, R, G, B, n, f))
        utilLOGE(LSC_LOG_MODULE, kTag, "[%s][Error] no memory for %zu cells and %d bins; gains kept\n", kFn, n,
                 f.nbins);
}
