// Older log-chroma histogram filter on a fixed 40 x 30 grid.
#include "lsc_firf2d.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>

#include "lsc_common.h"
#include "lsc_table_eval.h"

namespace {

constexpr int kW = 40;
constexpr int kH = 30;
constexpr int kCells = kW * kH;
constexpr int kBins = 255;                     // per axis, centres -2 + k * 2/127
constexpr int kNeutral = 127;                  // bin of log chroma 0
constexpr int kEdge = 5;                       // bins smoothed: kEdge .. kBins - 1 - kEdge
constexpr int kReach = 5;                      // kernel offsets -5 .. 5
constexpr int kTaps = 2 * kReach + 1;          // 11
constexpr int kNearNeutral = 7;                // full window within +-7 bins of neutral
constexpr float kBinWidth = 2.0f / 127.0f;
constexpr float kHalfBin = 1.0f / 127.0f;
constexpr float kLow = -2.0f;
constexpr float kDropRatio = 0.1f;             // drop threshold: a tenth of a bin count
constexpr float kOutScale = 1024.0f;           // output: ratio * 1024 * 16
constexpr float kOutScale2 = 16.0f;
constexpr float kWbUnity = 512.0f;

// Quadrant of the 11 x 11 kernel; row and column 5 pass through the centre.
constexpr float kQuadrant[6][6] = {
    {0.0071f, 0.0074f, 0.0077f, 0.0079f, 0.0080f, 0.0080f},
    {0.0074f, 0.0078f, 0.0080f, 0.0082f, 0.0084f, 0.0084f},
    {0.0077f, 0.0080f, 0.0083f, 0.0085f, 0.0087f, 0.0087f},
    {0.0079f, 0.0082f, 0.0085f, 0.0088f, 0.0089f, 0.0089f},
    {0.0080f, 0.0084f, 0.0087f, 0.0089f, 0.0090f, 0.0091f},
    {0.0080f, 0.0084f, 0.0087f, 0.0089f, 0.0091f, 0.0091f},
};

float kernel(int dy, int dx)
{
    const int r = dy + kReach, c = dx + kReach;
    return kQuadrant[r < kTaps - 1 - r ? r : kTaps - 1 - r][c < kTaps - 1 - c ? c : kTaps - 1 - c];
}

// Kernel offsets kept on one axis for bin coordinate t: toward the neutral
// bin (and one bin away from it), never past it.
void kept_offsets(int t, int* lo, int* hi)
{
    if (t < kNeutral) {
        *lo = -1;
        *hi = t + kReach < kNeutral ? kReach : kNeutral - t;
    } else if (t > kNeutral) {
        *lo = t - kReach > kNeutral ? -kReach : kNeutral - t;
        *hi = 1;
    } else {
        *lo = *hi = 0;
    }
}

// Bin of a log chroma value, or -1 outside 0 .. 254 (NaN included). The
// range test is made in float, before the value becomes an integer.
int bin_of(float v)
{
    const float t = (v + 2.0f + kHalfBin) / kBinWidth;
    if (!(t >= 0.0f && t < static_cast<float>(kBins))) return -1;
    return static_cast<int>(std::floor(t));
}

float centre(int k) { return kLow + static_cast<float>(k) * kBinWidth; }

int out_value(float target, float wb_g, float wb_c)
{
    const float v = std::exp(target) * wb_g / wb_c * kOutScale * kOutScale2;
    return lsc_sat_i32(std::round(v));
}

// Working storage of one call.
struct Work {
    int* stats;      // three de-interleaved statistics planes, w x h each
    int* grid;       // six resampled planes, 40 x 30 each: gR gG gB R G B
    int* bin;        // per cell: row * 255 + column, or -1 to keep the gains
    float* hist;     // 255 x 255 counts
    float* tx;       // 255 x 255 targets, log chroma of R
    float* ty;       // 255 x 255 targets, log chroma of B
};

// Moves bin (i, j) to the weighted centre of its window.
void smooth_bin(const Work& wk, int i, int j, float threshold)
{
    int ylo = 0, yhi = 0, xlo = 0, xhi = 0;
    const bool near = std::abs(i - kNeutral) <= kNearNeutral && std::abs(j - kNeutral) <= kNearNeutral;
    const int reach = near ? kReach : 0;
    kept_offsets(i, &ylo, &yhi);
    kept_offsets(j, &xlo, &xhi);
    float s = 0.0f, sx = 0.0f, sy = 0.0f;
    for (int dy = -reach; dy <= reach; ++dy) {
        for (int dx = -reach; dx <= reach; ++dx) {
            const bool kept = dy >= ylo && dy <= yhi && dx >= xlo && dx <= xhi;
            const float k = kept ? kernel(dy, dx) : 0.0f;
            float w = wk.hist[(i + dy) * kBins + (j + dx)] * k;
            if (w < threshold) w = 0.0f;
            s = s + w;
            sx = sx + w * static_cast<float>(j + dx);
            sy = sy + w * static_cast<float>(i + dy);
        }
    }
    if (s != 0.0f) {
        wk.tx[i * kBins + j] = kLow + kBinWidth * sx / s;
        wk.ty[i * kBins + j] = kLow + kBinWidth * sy / s;
    }
}

}  // namespace

void FIRF2D(int* out_r, int* out_b, int* in_r, int* in_g, int* in_b, CNS_UTIL_PARA job)
{
    const int w = job.tsfso_width, h = job.tsfso_height;
    // The resampler reads a right and a lower neighbour: at least 2 x 2.
    if (w < 2 || h < 2) return;
    const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);

    float wb_r = static_cast<float>(job.awb_gain[0]);
    float wb_g = static_cast<float>(job.awb_gain[1]);
    float wb_b = static_cast<float>(job.awb_gain[2]);
    if (job.awb_gain[0] == 0 || job.awb_gain[1] == 0 || job.awb_gain[2] == 0) wb_r = wb_g = wb_b = kWbUnity;

    constexpr size_t kTable = static_cast<size_t>(kBins) * kBins;
    std::unique_ptr<int[]> ints(new (std::nothrow) int[3 * n + 7 * kCells]);
    std::unique_ptr<float[]> floats(new (std::nothrow) float[3 * kTable]);
    if (!ints || !floats) return;
    const Work wk{ints.get(), ints.get() + 3 * n, ints.get() + 3 * n + 6 * kCells,
                  floats.get(), floats.get() + kTable, floats.get() + 2 * kTable};

    // Statistics planes, then all six planes to the working grid.
    for (size_t i = 0; i < n; ++i)
        for (int c = 0; c < 3; ++c) wk.stats[c * n + i] = static_cast<int>(job.tsfso[3 * i + c]);
    int* const planes[6] = {in_r, in_g, in_b, wk.stats, wk.stats + n, wk.stats + 2 * n};
    for (int p = 0; p < 6; ++p) BilinearScaling(wk.grid + p * kCells, planes[p], w, h, kW, kH);
    const int* gR = wk.grid;
    const int* gG = wk.grid + kCells;
    const int* gB = wk.grid + 2 * kCells;
    const int* sR = wk.grid + 3 * kCells;
    const int* sG = wk.grid + 4 * kCells;
    const int* sB = wk.grid + 5 * kCells;

    // Histogram of the cells' log chroma.
    for (size_t i = 0; i < kTable; ++i) wk.hist[i] = 0.0f;
    for (int i = 0; i < kCells; ++i) {
        if (gG[i] == 0 || sG[i] == 0) {
            wk.bin[i] = -1;
            continue;
        }
        const float fgR = static_cast<float>(gR[i]), fgG = static_cast<float>(gG[i]), fgB = static_cast<float>(gB[i]);
        const float fR = static_cast<float>(sR[i]), fG = static_cast<float>(sG[i]), fB = static_cast<float>(sB[i]);
        const float x = std::log((fgR / fgG) * (wb_r * fR) / (wb_g * fG));
        const float y = std::log((fgB / fgG) * (wb_b * fB) / (wb_g * fG));
        const int bx = bin_of(x), by = bin_of(y);
        if (bx >= 0 && by >= 0) {
            wk.hist[by * kBins + bx] += 1.0f;
            wk.bin[i] = by * kBins + bx;
        } else {
            wk.bin[i] = 0;
        }
    }

    // Targets start at the bin centres; bins in the smoothing range move.
    for (int i = 0; i < kBins; ++i) {
        for (int j = 0; j < kBins; ++j) {
            wk.tx[i * kBins + j] = centre(j);
            wk.ty[i * kBins + j] = centre(i);
        }
    }
    // The threshold follows bin (kEdge, kEdge) for every bin alike.
    const float threshold = kDropRatio * wk.hist[kEdge * kBins + kEdge];
    for (int i = kEdge; i < kBins - kEdge; ++i)
        for (int j = kEdge; j < kBins - kEdge; ++j) smooth_bin(wk, i, j, threshold);

    for (int i = 0; i < kCells; ++i) {
        const int b = wk.bin[i];
        if (b < 0) {
            out_r[i] = gR[i];
            out_b[i] = gB[i];
            continue;
        }
        out_r[i] = out_value(wk.tx[b], wb_g, wb_r);
        out_b[i] = out_value(wk.ty[b], wb_g, wb_b);
    }
}
