// Log-chroma histogram filter of the CNS gain planes: every cell's
// (ln R/G, ln B/G) moves to the kernel- and count-weighted mean position of
// its histogram bin's neighbourhood, and its R and B gains follow.
#include "lsc_crr.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "lsc_common.h"
#include "lsc_log_math.h"
#include "platform/util_log.h"

namespace {

constexpr const char* kTag = "SHADING_TRANS_UTIL";
constexpr int kMaxFilter = 11;
// 46340 squared is 2147395600, still under 2^31 - 1; 46341 squared would overflow the int32 bin
// index.
constexpr int kMaxBins = 46340;  // nbins^2 bin indices fit in int32
constexpr float kQ20 = 1.0f / 1048576.0f;

inline float q20(int32_t v) { return static_cast<float>(v) * kQ20; }

// v^p for p >= 2 by repeated squaring in single precision, v otherwise.
float count_weight(float v, int32_t p)
{
    // A power of 0 or below is treated like 1, so a count is never flattened to 1 or inverted.
    if (p < 2) return v;
    float r = 1.0f;
    float b = v;
    // Each set bit of p multiplies in the matching square. For p = 5 the first pass gives r = v,
    // the second only squares b, and the third multiplies v by v^4.
    for (uint32_t e = static_cast<uint32_t>(p); e != 0; e >>= 1) {
        if (e & 1u) r = r * b;
        b = b * b;
    }
    return r;
}

// Scratch of one call: the float part, then the two int32 lists.
struct Scratch {
    // Each cell's gain divided by its own chroma ratio. Multiplying by a new ratio later yields
    // the gain that gives the cell that chroma.
    float* nR;
    float* nB;
    float* mapR;
    float* mapB;
    float* hist;
    float* win_w;
    float* win_x;
    float* win_y;
    // Parallel lists: entry j pairs a cell with the bin it fell into, and cells that keep their
    // gains have no entry.
    int32_t* list_bin;
    int32_t* list_cell;
};

// Splits one block and owns nothing. The pieces add up to 4 * cells + 3 * bins2 + 3 * win elements
// of four bytes, so a change here must also be made to the allocation in FIRF2D_Gain, and a buffer
// supplied by the caller must be at least that large.
Scratch carve(void* base, size_t cells, size_t bins2, size_t win)
{
    Scratch s;
    float* f = static_cast<float*>(base);
    s.nR = f; f += cells;
    s.nB = f; f += cells;
    s.mapR = f; f += bins2;
    s.mapB = f; f += bins2;
    s.hist = f; f += bins2;
    s.win_w = f; f += win;
    s.win_x = f; f += win;
    s.win_y = f; f += win;
    int32_t* i = reinterpret_cast<int32_t*>(f);
    s.list_bin = i; i += cells;
    s.list_cell = i;
    return s;
}

void copy_gains(int* outR, int* outB, const int* inR, const int* inB, int n)
{
    for (int i = 0; i < n; ++i) {
        outR[i] = inR[i];
        outB[i] = inB[i];
    }
}

// Histogram bin of a log chroma, or -1 when it lies outside the range.
// The range test is done on the float before any conversion.
inline int32_t bin_of(float l, float x1, float bw, int nbins)
{
    // Bins are centred on x1 + b * bw, so adding half a bin before the floor picks the nearest
    // centre. With x1 = -2 and bw = 0.5, l = -1.3 gives floor(1.9) = 1, whose centre is -1.5.
    const float b = std::floor((l - x1 + bw / 2.0f) / bw);
    // The negated test also rejects NaN, for which both comparisons are false; converting NaN or a
    // huge float to int would be undefined.
    if (!(b >= 0.0f && b < static_cast<float>(nbins))) return -1;
    return static_cast<int32_t>(b);
}

}  // namespace

// Runs in three passes. The first turns each cell into a red and a blue log ratio and counts it in
// a square histogram, the second works out a target for the occupied bins, and the third turns the
// targets back into gains. Cells that cannot be binned get their input gains during the first
// pass, so each output cell is written once.
void FIRF2D_Gain(int* outR, int* outB, int* inR, int* inG, int* inB, CNS_UTIL_PARA para)
{
    const bool dbg = para.debug != 0;
    if (dbg) utilLOGD(LSC_LOG_MODULE, kTag, "[FIRF2D]  Version 0827\n");
    if (para.desaturation_en == 1) utilLOGW(LSC_LOG_MODULE, kTag, "desaturation alg is not implemented\n");

    const int w = para.tsfso_width;
    const int h = para.tsfso_height;
    // Dividing the limit by h avoids overflow in w * h, which is computed only after this check.
    // Failure here leaves the outputs unwritten, because without usable planes or a valid size
    // there is nothing to copy.
    if (outR == nullptr || outB == nullptr || inR == nullptr || inG == nullptr || inB == nullptr || w < 1 ||
        h < 1 || w > CNS_MAX_CELLS / h) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[FIRF2D] [Error] grid %d x %d or gain planes not usable\n", w, h);
        return;
    }
    const int n = w * h;
    const int f = para.filtersize;
    const int nbins = para.nbins;
    // An odd size gives the kernel a centre cell, and at least two bins are needed because the bin
    // width divides by nbins - 1. From here on, failures copy the input gains so that the outputs
    // are still filled.
    if (f < 1 || f > kMaxFilter || (f & 1) == 0 || nbins < 2 || nbins > kMaxBins || para.tsfso == nullptr) {
        utilLOGE(LSC_LOG_MODULE, kTag,
                 "[FIRF2D] [Error] filtersize %d, nbins %d or statistics not usable, gains copied\n", f, nbins);
        copy_gains(outR, outB, inR, inB, n);
        return;
    }

    // Kernel: the quadrant mirrored to the four corners, row length f.
    float K[kMaxFilter * kMaxFilter] = {};
    const int half = f / 2;
    for (int r = 0; r <= half; ++r) {
        for (int c = 0; c <= half; ++c) {
            // The quadrant is stored row by row with half + 1 entries per row, from the outer
            // corner to the centre: 36 values for f = 11, 4 for f = 3. On the middle row or column
            // the mirrored writes land on the same element with the same value.
            const float q = q20(para.filter_quadrant[r * (half + 1) + c]);
            K[r * f + c] = q;
            K[r * f + (f - 1 - c)] = q;
            K[(f - 1 - r) * f + c] = q;
            K[(f - 1 - r) * f + (f - 1 - c)] = q;
        }
    }

    const float x1 = q20(para.x1);
    const float x2 = q20(para.x2);
    const float thd = q20(para.thd_cnt_ratio);
    const float max_r = q20(para.max_radius);
    const float min_r = q20(para.min_radius);
    if (dbg) {
        utilLOGD(LSC_LOG_MODULE, kTag, "[FIRF2D]  x1: %f, x2: %f, nbins: %d, filtersize: %d, desaturation_en: %d\n",
                 static_cast<double>(x1), static_cast<double>(x2), nbins, f, para.desaturation_en);
        utilLOGD(LSC_LOG_MODULE, kTag, "[FIRF2D]  thd_cnt_ratio: %f, min_radius: %f, max_radius: %f, cnt_power: %d\n",
                 static_cast<double>(thd), static_cast<double>(min_r), static_cast<double>(max_r), para.cnt_power);
        // The indices fit f = 11, where 60 is the centre and 120 the last corner. For smaller
        // filters they fall elsewhere or on the zero fill of K, so they stay inside the array.
        utilLOGD(LSC_LOG_MODULE, kTag,
                 "[FIRF2D]  FILTER[0]: %f, FILTER[58]: %f, FILTER[60]: %f, FILTER[72]: %f, FILTER[120]: %f\n",
                 static_cast<double>(K[0]), static_cast<double>(K[58]), static_cast<double>(K[60]),
                 static_cast<double>(K[72]), static_cast<double>(K[120]));
    }

    const size_t cells = static_cast<size_t>(n);
    const size_t bins2 = static_cast<size_t>(nbins) * static_cast<size_t>(nbins);
    const size_t win = static_cast<size_t>(f) * static_cast<size_t>(f);
    std::unique_ptr<float[]> owned;
    void* base = para.p_firf2d_buf;
    if (base == nullptr) {
        owned.reset(new (std::nothrow) float[2 * cells + 3 * bins2 + 3 * win + 2 * cells]);
        if (!owned) {
            utilLOGE(LSC_LOG_MODULE, kTag, "[FIRF2D] [Error] no memory for %d bins, gains copied\n", nbins);
            copy_gains(outR, outB, inR, inB, n);
            return;
        }
        base = owned.get();
    }
    const Scratch s = carve(base, cells, bins2, win);

    // The first and last bin centres lie exactly on x1 and x2. With -2, 2 and 255 bins the width
    // is 4 / 254, about 0.0157.
    const float bw = (x2 - x1) / static_cast<float>(nbins - 1);
    for (size_t b = 0; b < bins2; ++b) s.hist[b] = 0.0f;

    // Only the quotients wR / wG and wB / wG matter, so three equal values mean no white balance.
    // One zero gain replaces all three, which keeps the quotients finite and consistent.
    float wR = 512.0f, wG = 512.0f, wB = 512.0f;
    if (para.awb_gain[0] != 0 && para.awb_gain[1] != 0 && para.awb_gain[2] != 0) {
        wR = static_cast<float>(para.awb_gain[0]);
        wG = static_cast<float>(para.awb_gain[1]);
        wB = static_cast<float>(para.awb_gain[2]);
    }

    // Chroma, its logarithm four cells at a time, and the histogram.
    int listed = 0;
    for (int i0 = 0; i0 < n; i0 += 4) {
        const int lanes = n - i0 < 4 ? n - i0 : 4;
        // Lanes past the last cell stay at 1, giving the vector logarithm valid input when n is
        // not a multiple of 4.
        float tR[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        float tB[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        for (int k = 0; k < lanes; ++k) {
            const int i = i0 + k;
            const float R = static_cast<float>(para.tsfso[3 * i]);
            const float G = static_cast<float>(para.tsfso[3 * i + 1]);
            const float B = static_cast<float>(para.tsfso[3 * i + 2]);
            const float gR = static_cast<float>(inR[i]);
            const float gG = static_cast<float>(inG[i]);
            const float gB = static_cast<float>(inB[i]);
            // Gains 600 and 500, white balance 768 and 512, and statistics 400 and 500 give 1.2 *
            // 1.5 * 0.8 = 1.44. A zero green gain or statistic makes this infinite or NaN, and the
            // cell is rejected below.
            tR[k] = (gR / gG) * wR * R / (wG * G);
            tB[k] = (gB / gG) * wB * B / (wG * G);
        }
        float lR[4], lB[4];
        lsc_store(lR, vlogq_f32(lsc_make_f32x4(tR)));
        lsc_store(lB, vlogq_f32(lsc_make_f32x4(tB)));
        for (int k = 0; k < lanes; ++k) {
            const int i = i0 + k;
            s.nR[i] = static_cast<float>(inR[i]) / tR[k];
            s.nB[i] = static_cast<float>(inB[i]) / tB[k];
            const int32_t bR = bin_of(lR[k], x1, bw, nbins);
            const int32_t bB = bin_of(lB[k], x1, bw, nbins);
            const bool stats_ok = static_cast<int32_t>(para.tsfso[3 * i]) >= 1 &&
                                  static_cast<int32_t>(para.tsfso[3 * i + 1]) >= 1 &&
                                  static_cast<int32_t>(para.tsfso[3 * i + 2]) >= 1;
            // The finite test looks at the ratios themselves, so rejection does not depend on what
            // the vector logarithm returns for infinity or NaN.
            if (bR >= 0 && bB >= 0 && stats_ok && std::isfinite(tR[k]) && std::isfinite(tB[k])) {
                // Blue selects the row and red the column; the maps and the smoothing loops rely
                // on the same layout.
                const int32_t b = bB * nbins + bR;
                s.hist[b] += 1.0f;
                s.list_bin[listed] = b;
                s.list_cell[listed] = i;
                ++listed;
            } else {
                outR[i] = inR[i];
                outB[i] = inB[i];
            }
        }
    }

    // Targets: the bin centres, then the weighted mean of each occupied
    // bin's window.
    for (int r = 0; r < nbins; ++r) {
        for (int c = 0; c < nbins; ++c) {
            const size_t b = static_cast<size_t>(r) * nbins + c;
            // Bins too near the border for a full window, and bins whose weights sum to zero, are
            // not moved later, so their cells land on these centres.
            s.mapR[b] = x1 + bw * static_cast<float>(c);
            s.mapB[b] = x1 + bw * static_cast<float>(r);
        }
    }
    // For an odd nbins and a range symmetric about zero, this is the bin of log chroma 0, the
    // neutral point from which the radii are measured.
    const int mid = nbins / 2;
    // The margin of half bins keeps even the largest window inside the histogram without clipping.
    for (int r = half; r < nbins - half; ++r) {
        for (int c = half; c < nbins - half; ++c) {
            const size_t b = static_cast<size_t>(r) * nbins + c;
            if (s.hist[b] == 0.0f) continue;  // no cell reads this target
            const int dr = r - mid;
            const int dc = c - mid;
            const float dist = std::sqrt(static_cast<float>(dr * dr + dc * dc));
            int32_t size = 0;
            if (dist <= min_r) {
                size = f;
            } else if (dist < max_r) {
                // The window shrinks linearly with distance, measured in bins. With f = 11, min_r
                // = 7 and max_r = 15, distance 11 gives 1.375 * 4 + 0.5 = 6. If the two radii are
                // equal this branch cannot be reached, so there is no division by zero.
                size = lsc_sat_i32(static_cast<float>(f) / (max_r - min_r) * (max_r - dist) + 0.5f);
            }
            // Half the size is the reach: 11 gives 5, and 6 gives 3, a 7 x 7 window. Sizes 0 and 1
            // leave just the bin itself. The upper clamp keeps the kernel and histogram indices in
            // range.
            int k = size >> 1;
            if (k < 0) k = 0;
            if (k > half) k = half;

            int m = 0;
            float centre = 0.0f;
            for (int dy = -k; dy <= k; ++dy) {
                for (int dx = -k; dx <= k; ++dx) {
                    const float v = s.hist[static_cast<size_t>(r + dy) * nbins + (c + dx)];
                    const float wgt = count_weight(v, para.cnt_power) * K[(half + dy) * f + (half + dx)];
                    // The drop threshold depends on this weight, which is known only halfway
                    // through the window. That is why the weights are stored first and summed in a
                    // second pass.
                    if (dx == 0 && dy == 0) centre = wgt;
                    s.win_w[m] = wgt;
                    s.win_x[m] = static_cast<float>(c + dx);
                    s.win_y[m] = static_cast<float>(r + dy);
                    ++m;
                }
            }
            // With thd = 0.1, a centre count of 20 and kernel 0.01, t is 0.02 at power 1. A
            // neighbour counting 1 at kernel 0.008 is dropped, while one counting 3 reaches 0.024
            // and stays.
            const float t = thd * centre;
            float S = 0.0f, SX = 0.0f, SY = 0.0f;
            for (int j = 0; j < m; ++j) {
                if (s.win_w[j] >= t) {
                    S += s.win_w[j];
                    SX += s.win_w[j] * s.win_x[j];
                    SY += s.win_w[j] * s.win_y[j];
                }
            }
            if (S != 0.0f) {
                // The mean falls between bins: weights 3 and 1 in columns 100 and 101 give x1 + bw
                // * 100.25.
                s.mapR[b] = x1 + (bw / S) * SX;
                s.mapB[b] = x1 + (bw / S) * SY;
            }
        }
    }

    for (int j = 0; j < listed; ++j) {
        const int32_t b = s.list_bin[j];
        const int32_t i = s.list_cell[j];
        // Continuing the 1.44 example, gain 600 was stored as about 416.7; a target of ln 1.2
        // brings it to about 500.
        outR[i] = lsc_sat_i32(std::exp(s.mapR[b]) * s.nR[i] + 0.5f);
        outB[i] = lsc_sat_i32(std::exp(s.mapB[b]) * s.nB[i] + 0.5f);
    }
}
