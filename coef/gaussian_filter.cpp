// Masked Gaussian filters of width 3, 5 and 7.
//
// Each plane is copied once into a mirrored, padded float plane that holds
// the ratio of every counting tap and kSkip (negative) for every other one,
// so the window loops carry no index or mask tests. Four neighbouring cells
// run in lanes; the tail of a row runs the same code with one lane, so every
// cell sees the same operations in the same tap order.
#include <cstdint>

#include "lsc_common.h"
#include "lsc_gaussian_filter.h"
#include "platform/util_log.h"

namespace {

constexpr const char* kTag = "tsf_core_tbl";
constexpr float kSkip = -1.0f;  // a tap that does not count
constexpr int kMinWidth = 8;
constexpr int kLanes = 4;

// Largest padded plane (width + 2 half) * (height + 2 half) over the planes
// the filters accept: width >= 8, height >= n, width * height <= 1200.
constexpr int max_padded_cells(int n)
{
    int most = 0;
    for (int h = n; h * kMinWidth <= GAUSSIAN_MAX_CELLS; ++h) {
        const int w = GAUSSIAN_MAX_CELLS / h;
        const int cells = (w + n - 1) * (h + n - 1);
        if (cells > most) most = cells;
    }
    return most;
}
constexpr int kPadCells = 2304;
static_assert(max_padded_cells(3) <= kPadCells && max_padded_cells(5) <= kPadCells &&
              max_padded_cells(7) <= kPadCells);

// Edge-repeating mirror: -1 - i below 0, 2m - 1 - i from m on.
constexpr int mirror(int i, int m)
{
    if (i < 0) return -1 - i;
    if (i >= m) return 2 * m - 1 - i;
    return i;
}

bool plane_accepted(const char* fn, int n, int width, int height)
{
    const long long cells = static_cast<long long>(width) * height;
    if (width >= kMinWidth && height >= n && cells <= GAUSSIAN_MAX_CELLS) return true;
    utilLOGE(LSC_LOG_MODULE, kTag, "[%s][Error] plane %dx%d: needs width >= %d, height >= %d, at most %d cells\n",
             fn, width, height, kMinWidth, n, GAUSSIAN_MAX_CELLS);
    return false;
}

// S and N of L neighbouring cells whose windows start at win (the padded
// cell of the first cell's top-left tap).
template <int N, int L>
void window_sums(const float* win, int pw, const float* weights, float* s, float* nw)
{
    for (int l = 0; l < L; ++l) {
        s[l] = 0.0f;
        nw[l] = 1.0f;
    }
    for (int ky = 0; ky < N; ++ky) {
        const float* row = win + ky * pw;
        for (int kx = 0; kx < N; ++kx) {
            const float w = weights[ky * N + kx];
            for (int l = 0; l < L; ++l) {
                const float v = row[kx + l];
                const bool counts = v >= 0.0f;
                // Adding +0 leaves S and N as they are (neither is ever -0).
                s[l] += counts ? w * v : 0.0f;
                nw[l] -= counts ? 0.0f : w;
            }
        }
    }
}

template <int L>
void store_cells(const float* s, const float* nw, const unsigned int* scale, unsigned int* out)
{
    for (int l = 0; l < L; ++l) {
        if (nw[l] < 1.0f && s[l] == 0.0f) continue;  // no counting tap carried a ratio
        out[l] = lsc_sat_cast<uint32_t>((s[l] * static_cast<float>(scale[l])) / nw[l] + 0.5f);
    }
}

template <int N>
void filter_plane(const float* ratio, const int32_t* mask, const unsigned int* scale, unsigned int* out, int width,
                  int height, const float* weights)
{
    constexpr int half = N / 2;
    const int pw = width + 2 * half;
    const int ph = height + 2 * half;
    float pad[kPadCells];
    for (int r = 0; r < ph; ++r) {
        const int sy = mirror(r - half, height);
        for (int c = 0; c < pw; ++c) {
            const int k = sy * width + mirror(c - half, width);
            pad[r * pw + c] = mask[k] == 1 && ratio[k] >= 0.0f ? ratio[k] : kSkip;
        }
    }
    float s[kLanes], nw[kLanes];
    for (int y = 0; y < height; ++y) {
        const float* win = pad + y * pw;
        const int row = y * width;
        int x = 0;
        for (; x + kLanes <= width; x += kLanes) {
            window_sums<N, kLanes>(win + x, pw, weights, s, nw);
            store_cells<kLanes>(s, nw, scale + row + x, out + row + x);
        }
        for (; x < width; ++x) {
            window_sums<N, 1>(win + x, pw, weights, s, nw);
            store_cells<1>(s, nw, scale + row + x, out + row + x);
        }
    }
}

template <int N>
void filter_both(const char* fn, const float* ratio, const unsigned int* scale, unsigned int* out, int width,
                 int height, GAUSSIAN_KERNEL* kernel)
{
    if (!plane_accepted(fn, N, width, height)) return;
    filter_plane<N>(ratio, kernel->valid_cr, scale, out, width, height, kernel->weights);
    filter_plane<N>(ratio + GAUSSIAN_MAX_CELLS, kernel->valid_cb, scale, out + GAUSSIAN_MAX_CELLS, width, height,
                    kernel->weights);
}

}  // namespace

void gaussian_filter_3x3(const int*, const float* ratio, const unsigned int* scale, unsigned int* out, int width,
                         int height, GAUSSIAN_KERNEL* kernel)
{
    filter_both<3>("gaussian_filter_3x3", ratio, scale, out, width, height, kernel);
}

void gaussian_filter_5x5(const int*, const float* ratio, const unsigned int* scale, unsigned int* out, int width,
                         int height, GAUSSIAN_KERNEL* kernel)
{
    filter_both<5>("gaussian_filter_5x5", ratio, scale, out, width, height, kernel);
}

void gaussian_filter_7x7(const int*, const float* ratio, const unsigned int* scale, unsigned int* out, int width,
                         int height, GAUSSIAN_KERNEL* kernel)
{
    if (!plane_accepted("gaussian_filter_7x7", 7, width, height)) return;
    // Fold the ratio test into the masks: the lowest bit where the ratio is
    // >= 0 (NaN clears it), for every entry of both planes.
    for (int p = 0; p < 2; ++p) {
        int32_t* mask = p == 0 ? kernel->valid_cr : kernel->valid_cb;
        const float* r = ratio + p * GAUSSIAN_MAX_CELLS;
        for (int k = 0; k < GAUSSIAN_MAX_CELLS; ++k) mask[k] = r[k] >= 0.0f ? (mask[k] & 1) : 0;
    }
    filter_both<7>("gaussian_filter_7x7", ratio, scale, out, width, height, kernel);
}
