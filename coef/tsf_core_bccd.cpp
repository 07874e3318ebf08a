// BCCD: a 64-bit code of the occupied cells of a frame's log-chroma
// histogram over S = A - B and T = A + B.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/TsfCore.h"
#include "lsc_common.h"

namespace {
constexpr int kBins = 16;
constexpr int kCodeBits = 64;

// Bin of a scaled value: floor, saturating (NaN gives 0), clamped to 0..15.
int bin_of(float scaled)
{
    return std::clamp(lsc_sat_cast<int>(std::floor(scaled)), 0, kBins - 1);
}
}  // namespace

void TsfCore::BCCD(uint64_t* code, uint32_t* pos, float* A, float* B, float sLo, float sHi, float tLo, float tHi,
                   int thd, int w, int h)
{
    *pos = 0;
    // An empty range has no bins: nothing is appended.
    if (sHi == sLo || tHi == tLo) return;

    uint32_t hist[kBins * kBins] = {};
    const float sScale = 16.0f / (sHi - sLo);
    const float tScale = 16.0f / (tHi - tLo);
    const int n = w > 0 && h > 0 ? w * h : 0;
    for (int i = 0; i < n; ++i) {
        const int u = bin_of(sScale * (A[i] - B[i] - sLo));
        const int v = bin_of(tScale * (A[i] + B[i] - tLo));
        ++hist[kBins * u + v];
    }

    // Serpentine scan: even rows forwards, odd rows backwards. Bits start
    // at the first marked cell; the scan stops after the 64th.
    const uint32_t limit = static_cast<uint32_t>(thd);
    uint64_t c = *code;
    int bits = 0;
    for (int s = 0; s < kBins * kBins; ++s) {
        const int u = s / kBins;
        const int v = u % 2 == 0 ? s % kBins : kBins - 1 - s % kBins;
        const bool marked = hist[kBins * u + v] > limit;
        if (bits == 0 && !marked) continue;
        c = (c << 1) | (marked ? 1u : 0u);
        if (++bits == kCodeBits) {
            *pos = static_cast<uint32_t>(kBins * kBins - 1 - s);
            break;
        }
    }
    *code = c;
}
