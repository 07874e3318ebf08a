// 9 x 9 bilateral filter of 16-bit planes with a separate guide.
//
// The range weight depends only on the capped difference d = 0..255 and the
// product weight only on the window position and that range weight, so
// both are tabled once per call; the window loop is then two look-ups and
// two wrapping accumulations per tap, over the taps whose spatial weight is
// not 0.
#include <cstdint>
#include <cstdio>
#include <new>

#include "edge_filter/edge_filter_kernels.h"
#include "lsc_common.h"
#include "lsc_edge_filter.h"

namespace edge_filter {

namespace {

constexpr int kRadius = 4;
constexpr int kWindow = 2 * kRadius + 1;
constexpr int kTaps = kWindow * kWindow;
constexpr int kRangeLevels = 9;    // range weights 0..8
constexpr int kMaxDifference = 255;
constexpr int kMaxValue = 255;

constexpr int abs_int(int v) { return v < 0 ? -v : v; }

// Copies a plane into its (width + 8) x (height + 8) extension, the edge
// cells repeated.
void extend(const short* src, short* ext, int width, int height)
{
    const ptrdiff_t ew = static_cast<ptrdiff_t>(width) + 2 * kRadius;
    for (ptrdiff_t y = -kRadius; y < static_cast<ptrdiff_t>(height) + kRadius; ++y) {
        const short* row = src + (y < 0 ? 0 : y >= height ? height - 1 : y) * width;
        short* out = ext + (y + kRadius) * ew;
        for (int x = 0; x < kRadius; ++x) out[x] = row[0];
        for (int x = 0; x < width; ++x) out[kRadius + x] = row[x];
        for (int x = 0; x < kRadius; ++x) out[kRadius + width + x] = row[width - 1];
    }
}

}  // namespace

size_t blf_ext_cells(int width, int height)
{
    return (static_cast<size_t>(width) + 2 * kRadius) * (static_cast<size_t>(height) + 2 * kRadius);
}

const EdgeBilateralBlock& blf_block(const Setting_Edge_Preserving_Filter& setting, int alt_set, int half_res,
                                    int channel)
{
    const int stage = alt_set != 0 ? 0 : half_res != 0 ? 1 : 2;
    return setting.block[channel == 0 ? stage : stage + 3];
}

void blf_run(const short* guide, const short* src, short* dst, int width, int height, const EdgeBilateralBlock& block,
             short* ext_guide, short* ext_src)
{
    extend(guide, ext_guide, width, height);
    if (ext_src != ext_guide) extend(src, ext_src, width, height);

    // Range weight of each capped difference: 8 at th1, down to 1 at th8,
    // the thresholds tested in that order.
    uint8_t range[kMaxDifference + 1];
    for (int d = 0; d <= kMaxDifference; ++d) {
        int r = 0;
        for (int k = 1; k <= EDGE_BLF_THRESHOLDS; ++k) {
            if (d <= block.range_threshold[edge_threshold_index(k)]) {
                r = kRangeLevels - k;
                break;
            }
        }
        range[d] = static_cast<uint8_t>(r);
    }
    // weight = (4 + W * r) >> 3 per window tap and range weight, wrapping
    // in 32 bits (W is an unchecked host word). A tap with W = 0 weighs 0
    // whatever r is and adds nothing to either sum, so only the others are
    // visited (the sums wrap, so their order does not matter).
    const ptrdiff_t ew = static_cast<ptrdiff_t>(width) + 2 * kRadius;
    int32_t weight[kTaps][kRangeLevels];
    ptrdiff_t offset[kTaps];
    int taps = 0;
    for (int dy = -kRadius; dy <= kRadius; ++dy) {
        for (int dx = -kRadius; dx <= kRadius; ++dx) {
            const int a = abs_int(dy), b = abs_int(dx);
            const int32_t w = block.spatial_weight[edge_class_index(a > b ? a : b, a > b ? b : a)];
            if (w == 0) continue;
            for (int r = 0; r < kRangeLevels; ++r) weight[taps][r] = lsc::add32(4, lsc::mul32(w, r)) >> 3;
            offset[taps++] = (dy + kRadius) * ew + dx + kRadius;
        }
    }
    const int shift = block.range_shift & 31;

    for (ptrdiff_t y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const ptrdiff_t corner = y * ew + x;  // window's top-left cell
            const ptrdiff_t centre = corner + kRadius * ew + kRadius;
            const int gc = ext_guide[centre];
            int32_t sum_w = 0, sum_v = 0;
            for (int t = 0; t < taps; ++t) {
                int d = abs_int(ext_guide[corner + offset[t]] - gc) >> shift;
                if (d > kMaxDifference) d = kMaxDifference;
                const int32_t w = weight[t][range[d]];
                sum_w = lsc::add32(sum_w, w);
                sum_v = lsc::add32(sum_v, lsc::mul32(w, ext_src[corner + offset[t]]));
            }
            int32_t out = ext_src[centre];
            if (sum_w >= 1) out = lsc::div32(lsc::add32(sum_v, sum_w / 2), sum_w);
            dst[y * width + x] = static_cast<short>(out < 0 ? 0 : out > kMaxValue ? kMaxValue : out);
        }
    }
}

}  // namespace edge_filter

void BLF(short* guide, short* src, short* dst, int width, int height, int alt_set, int half_res, int channel,
         Setting_Edge_Preserving_Filter* setting)
{
    constexpr const char* kFn = "BLF";
    if (width < 1 || height < 1 || setting == nullptr) {
        edge_filter::report(kFn, "needs width, height >= 1 and settings: width, height, settings", width, height,
                            setting != nullptr);
        return;
    }
    const size_t cells = edge_filter::blf_ext_cells(width, height);
    short* ext = new (std::nothrow) short[guide == src ? cells : 2 * cells];
    if (ext == nullptr) {
        edge_filter::report(kFn, "no memory for the extended planes: width, height, channel", width, height, channel);
        return;
    }
    edge_filter::blf_run(guide, src, dst, width, height, edge_filter::blf_block(*setting, alt_set, half_res, channel),
                         ext, guide == src ? ext : ext + cells);
    delete[] ext;
}
