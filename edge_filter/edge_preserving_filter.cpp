// Luma conversion and the edge map of the edge-preserving filter.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "edge_filter/edge_filter_kernels.h"
#include "lsc_common.h"
#include "lsc_edge_filter.h"

namespace {

constexpr int kLumaBits = 8;
constexpr int kEdgeGain = 5;      // map value per unit of difference
// The knee is where the gain reaches the maximum: 50 * 5 = 250, 51 * 5 = 255. Changing one of the
// three constants means changing the others.
constexpr int kEdgeKnee = 51;     // differences from here on saturate
constexpr short kEdgeMax = 255;

}  // namespace

namespace edge_filter {

void report(const char* fn, const char* what, int a, int b, int c)
{
    printf("[%s][Error] %s (%d, %d, %d)\n", fn, what, a, b, c);
}

}  // namespace edge_filter

void Load_tsfso_to_buffer(int* r, int* g, int* b, int bits, short* y, int rows, int cols)
{
    if (rows < 1) return;
    if (bits < kLumaBits) {
        edge_filter::report("Load_tsfso_to_buffer", "needs bits >= 8: bits, rows, cols", bits, rows, cols);
        return;
    }
    // Brings samples down to 8 bits before weighting; with bits = 10 the shift is 2 and 1023
    // becomes 255. The mask keeps the count valid for a 32-bit shift.
    const int s = (bits - kLumaBits) & 31;
    const size_t cells = cols < 1 ? 0 : static_cast<size_t>(rows) * static_cast<size_t>(cols);
    for (size_t k = 0; k < cells; ++k) {
        // The weights add up to 1, so 8-bit input stays in the 8-bit range: shifted samples 100,
        // 100, 50 give 29.9 + 58.7 + 5.7 = 94.3, stored as 94.
        const double v = (static_cast<double>(r[k] >> s) * 0.299 + static_cast<double>(g[k] >> s) * 0.587) +
                         static_cast<double>(b[k] >> s) * 0.114;
        y[k] = static_cast<short>(static_cast<uint16_t>(lsc_sat_cast<int32_t>(v)));  // low 16 bits
    }
}

// Marks edges by comparing two smoothings of each plane, one filtered at full size and one
// filtered at half size and scaled back up. Flat areas agree and map to 0. The sizes must be even
// so that halving and doubling return to the same width and height.
void EdgePreservingFilter(short* out, short* in, int width, int height, int channels,
                          Setting_Edge_Preserving_Filter* setting)
{
    constexpr const char* kFn = "EdgePreservingFilter";
    if (width < 2 || height < 2 || width % 2 != 0 || height % 2 != 0 || channels < 1 || setting == nullptr) {
        edge_filter::report(kFn, "needs even width, height >= 2, channels >= 1 and settings: width, height, channels",
                            width, height, channels);
        return;
    }
    const int hw = width / 2, hh = height / 2;
    const size_t plane = static_cast<size_t>(width) * static_cast<size_t>(height);
    constexpr size_t kMaxCells = PTRDIFF_MAX / sizeof(short);
    const size_t half = static_cast<size_t>(hw) * static_cast<size_t>(hh);
    const size_t pass = edge_filter::drz_scratch(1, width, height);  // also the upscaler's column pass
    const size_t ext = edge_filter::blf_ext_cells(width, height);
    const size_t fixed = 2 * half + 2 * plane + pass + ext;  // below 6 planes; read only when plane fits
    // The channel count is checked by division because plane * channels could itself wrap. The
    // plane test has to come first, since it bounds the terms of fixed.
    if (plane > kMaxCells / 8 || static_cast<size_t>(channels) > (kMaxCells - fixed) / plane) {
        edge_filter::report(kFn, "image too large: width, height, channels", width, height, channels);
        return;
    }
    // One block for every temporary: half, half filtered, full filtered,
    // upscaled, the pass scratch, the extended plane, then the result.
    short* block = new (std::nothrow) short[fixed + plane * static_cast<size_t>(channels)];
    if (block == nullptr) {
        edge_filter::report(kFn, "no memory for the temporaries: width, height, channels", width, height, channels);
        return;
    }
    short* half_p = block;
    short* half_f = half_p + half;
    short* full_f = half_f + half;
    short* up = full_f + plane;
    short* scratch = up + plane;
    short* ext_p = scratch + pass;
    // The result holds one plane per channel, while the temporaries before it are overwritten by
    // each channel in turn.
    short* result = ext_p + ext;
    for (int c = 0; c < channels; ++c) {
        const short* p = in + plane * static_cast<size_t>(c);
        edge_filter::drz_run(p, half_p, 1, width, height, scratch);
        // Guide and source are the same plane, so one extended buffer serves as both. Channel 0
        // takes setting block 1 here and block 2 in the full-size pass; later channels take 4 and
        // 5.
        edge_filter::blf_run(half_p, half_p, half_f, hw, hh, edge_filter::blf_block(*setting, 0, 1, c), ext_p, ext_p);
        edge_filter::blf_run(p, p, full_f, width, height, edge_filter::blf_block(*setting, 0, 0, c), ext_p, ext_p);
        // The downscaler's row pass is finished with scratch by now, so the upscaler can reuse it.
        edge_filter::urz_run(half_f, up, 1, hw, hh, nullptr, scratch);
        short* map = result + plane * static_cast<size_t>(c);
        for (size_t k = 0; k < plane; ++k) {
            // Both inputs lie in 0..255, as the filter clamps its output and the upscaler
            // interpolates between such cells. Values 120 and 100 give 20 and a map value of 100.
            const int e = full_f[k] > up[k] ? full_f[k] - up[k] : up[k] - full_f[k];
            map[k] = e < kEdgeKnee ? static_cast<short>(kEdgeGain * e) : kEdgeMax;
        }
    }
    // Copying only after the last channel lets out overlap in, and the early returns leave out
    // unchanged.
    std::memcpy(out, result, plane * static_cast<size_t>(channels) * sizeof(short));
    delete[] block;
}
