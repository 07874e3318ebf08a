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

}  // namespace lsc_hist
