// The histogram range filter shared by FIRF and SICR, on caller scratch.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lsc_hist {

// Scratch of one run: nbins counts, positions and weights; one bin index
// per sample.
struct Scratch {
    int32_t* counts;
    float* positions;
    float* weights;
    int32_t* bins;
};

// True when [x1, x2) split into nbins bins has a finite, non-zero width.
bool has_bins(float x1, float x2, int nbins);

// Positions of every bin from the counts (weights: nbins floats of scratch).
void smooth(float* out, const int32_t* hist, float* weights, int nbins, int radius, int power);

// The range filter over n samples; has_bins must hold. out may be in.
void run(float* out, const float* in, size_t n, float range, float x1, float x2, int nbins, int power,
         const Scratch& s);

// count^power through double pow, kept in float.
float count_weight(int32_t count, int power);

// Bin of every sample of in, bins of width bw from x1: counts[0 .. nbins)
// (cleared first) and bins[i], -1 for NaN and samples outside the bins.
void bin_samples(const float* in, size_t n, float x1, float bw, int nbins, int32_t* counts, int32_t* bins);

// A range filter of run's form, run's contract.
using Filter = void (*)(float* out, const float* in, size_t n, float range, float x1, float x2, int nbins, int power,
                        const Scratch& s);

// filter over n >= 1 samples on scratch of its own; without bins (has_bins
// false) out = in. False (out = in) when the scratch cannot be allocated.
bool run_owned(Filter filter, float* out, const float* in, size_t n, float range, float x1, float x2, int nbins,
               int power);

// FIRF settings of an OACS block: Q20 words in float, nbins at least 1.
struct FirfSettings {
    float vrange_r;
    float vrange_b;
    float x1;
    float x2;
    int nbins;
    int power;
};
FirfSettings firf_settings(const int32_t* oacs);

// FIRF on n >= 1 cells: R, G, B clipped to [1, 4094], the log chroma of
// the gain-corrected statistics filtered by `filter` (the gains' ranges),
// and gain = trunc(exp(filtered) * G * 1024 / X) where the filtered value
// is finite (elsewhere the gain stays). False (gains kept) when the
// scratch cannot be allocated.
bool firf_gains(Filter filter, int* gainR, int* gainB, const int* R, const int* G, const int* B, size_t n,
                const FirfSettings& f);

}  // namespace lsc_hist
