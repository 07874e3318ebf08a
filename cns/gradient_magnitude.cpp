// Integer gradient magnitude of a small grid with separable Q7 kernels.
#include "lsc_grid_filters.h"

#include <algorithm>

#include "lsc_common.h"

namespace {

using lsc::wrap32;

// Working planes: a 40 x 30 grid with pads of 4 fills them exactly.
constexpr int kVPadCells = 1520;  // vertically padded grid
constexpr int kGridCells = 1200;  // smoothed and vertical-derivative planes
constexpr int kHPadCells = 1440;  // each horizontally padded plane

// Q7 weights: smoothing at 0, +-1, +-2, +-3; derivative at +-1 .. +-4.
struct Kernels {
    int32_t smooth[4];
    int32_t deriv[4];
};
constexpr Kernels kKernels[4] = {
    {{128, 0, 0, 0}, {128, 0, 0, 0}},
    {{100, 14, 0, 0}, {101, 27, 0, 0}},
    {{68, 28, 2, 0}, {86, 37, 5, 0}},
    {{50, 31, 7, 1}, {68, 47, 11, 2}},
};

// Samples of a padded line, reads clamped to the line.
struct Line {
    const int32_t* p;
    ptrdiff_t stride;
    int len;
    int32_t at(int i) const { return p[static_cast<ptrdiff_t>(std::clamp(i, 0, len - 1)) * stride]; }
};

// Smoothing sum at i: sum of w_|k| * v[i + k], wrapping 32-bit.
int32_t smooth_at(const Kernels& k, const Line& l, int i)
{
    uint32_t s = static_cast<uint32_t>(k.smooth[0]) * static_cast<uint32_t>(l.at(i));
    for (int d = 1; d <= 3; ++d)
        s += static_cast<uint32_t>(k.smooth[d]) * (static_cast<uint32_t>(l.at(i - d)) + static_cast<uint32_t>(l.at(i + d)));
    return wrap32(s);
}

// Derivative sum at i: sum of d_k * (v[i - k] - v[i + k]), wrapping 32-bit.
int32_t deriv_at(const Kernels& k, const Line& l, int i)
{
    uint32_t s = 0;
    for (int d = 1; d <= 4; ++d)
        s += static_cast<uint32_t>(k.deriv[d - 1]) * (static_cast<uint32_t>(l.at(i - d)) - static_cast<uint32_t>(l.at(i + d)));
    return wrap32(s);
}

uint32_t magnitude_q7(int32_t g)
{
    const uint32_t a = g < 0 ? 0u - static_cast<uint32_t>(g) : static_cast<uint32_t>(g);
    return (a + 64u) >> 7;
}

}  // namespace

void gradient_magnitude(const int* src, int hpad, int vpad, int width, int height, int mode, int* out)
{
    if (width <= 0 || height <= 0 || hpad < 0 || vpad < 0) return;
    const int64_t vrows = static_cast<int64_t>(height) + 2 * static_cast<int64_t>(vpad);
    const int64_t hcols = static_cast<int64_t>(width) + 2 * static_cast<int64_t>(hpad);
    if (static_cast<int64_t>(width) * vrows > kVPadCells) return;
    if (static_cast<int64_t>(width) * height > kGridCells) return;
    if (hcols * height > kHPadCells) return;
    const Kernels& k = kKernels[std::min(static_cast<unsigned>(mode), 3u)];

    // Vertical stage on the grid padded with its first and last rows.
    int32_t vp[kVPadCells];
    const int vr = static_cast<int>(vrows);
    for (int r = 0; r < vr; ++r) {
        const int sr = std::clamp(r - vpad, 0, height - 1);
        std::copy(src + static_cast<ptrdiff_t>(sr) * width, src + static_cast<ptrdiff_t>(sr + 1) * width,
                  vp + static_cast<ptrdiff_t>(r) * width);
    }
    int32_t smooth[kGridCells], vderiv[kGridCells];
    for (int c = 0; c < width; ++c) {
        const Line col{vp + c, width, vr};
        for (int r = 0; r < height; ++r) {
            const int i = r * width + c;
            smooth[i] = lsc::add32(smooth_at(k, col, r + vpad), 64) >> 7;
            vderiv[i] = lsc_round_shift(deriv_at(k, col, r + vpad), 7);
        }
    }

    // Horizontal stage on both planes padded with each row's end values.
    int32_t hs[kHPadCells], hd[kHPadCells];
    const int hc = static_cast<int>(hcols);
    for (int r = 0; r < height; ++r) {
        for (int c = 0; c < hc; ++c) {
            const int sc = r * width + std::clamp(c - hpad, 0, width - 1);
            hs[r * hc + c] = smooth[sc];
            hd[r * hc + c] = vderiv[sc];
        }
    }
    for (int r = 0; r < height; ++r) {
        const Line srow{hs + r * hc, 1, hc}, drow{hd + r * hc, 1, hc};
        for (int c = 0; c < width; ++c) {
            const uint32_t ax = magnitude_q7(deriv_at(k, srow, c + hpad));
            const uint32_t ay = magnitude_q7(smooth_at(k, drow, c + hpad));
            out[r * width + c] = static_cast<int>((ax + ay + std::max(ax, ay)) >> 1);
        }
    }
}
