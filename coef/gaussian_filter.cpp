// Masked Gaussian filters of width 3, 5 and 7.
//
// Each plane is copied once into a mirrored, padded float plane that holds
// the ratio of every counting tap and kSkip (negative) for every other one,
// so the window loops carry no index or mask tests; the window sums then run
// over eight neighbouring cells at a time in two four-lane vectors.
#include <bit>
#include <cstdint>
#include <cstring>

#include "lsc_common.h"
#include "lsc_gaussian_filter.h"
#include "platform/util_log.h"

namespace {

constexpr const char* kTag = "tsf_core_tbl";
constexpr float kSkip = -1.0f;  // a tap that does not count
constexpr int kMinWidth = 8;
constexpr int kLanes = 4;
constexpr int kMaxRow = GAUSSIAN_MAX_CELLS / 3;  // widest accepted plane: 3 rows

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

// Four float lanes and their masks, in the compiler's vector types: one
// 128-bit register each on both targets, IEEE single operations per lane.
typedef float Lanes4f __attribute__((vector_size(16)));
typedef uint32_t Lanes4u __attribute__((vector_size(16)));
static_assert(kLanes == 4 && sizeof(Lanes4f) == kLanes * sizeof(float));

Lanes4f load4(const float* p)
{
    Lanes4f v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// S and N of G groups of four neighbouring cells from cell x on, tap by tap
// (row by row, left to right) with lane masks in place of branches: every
// cell adds its taps in the same order as a cell-by-cell loop would.
template <int N, int G>
void window_groups(const float* win, int pw, int x, const float* weights, float* s_row, float* n_row)
{
    Lanes4f s[G], nw[G];
    for (int g = 0; g < G; ++g) {
        s[g] = Lanes4f{0.0f, 0.0f, 0.0f, 0.0f};
        nw[g] = Lanes4f{1.0f, 1.0f, 1.0f, 1.0f};
    }
    for (int ky = 0; ky < N; ++ky) {
        const float* v = win + ky * pw + x;
        for (int kx = 0; kx < N; ++kx) {
            const float w = weights[ky * N + kx];
            const uint32_t wbits = std::bit_cast<uint32_t>(w);
            for (int g = 0; g < G; ++g) {
                const Lanes4f t = load4(v + g * kLanes + kx);
                // All ones where the tap counts. Masking a term to +0 leaves
                // S and N as they are (neither is ever -0).
                const Lanes4u counts = reinterpret_cast<Lanes4u>(t >= 0.0f);
                s[g] += reinterpret_cast<Lanes4f>(reinterpret_cast<Lanes4u>(w * t) & counts);
                nw[g] -= reinterpret_cast<Lanes4f>(wbits & ~counts);
            }
        }
    }
    for (int g = 0; g < G; ++g) {
        std::memcpy(s_row + x + g * kLanes, &s[g], sizeof s[g]);
        std::memcpy(n_row + x + g * kLanes, &nw[g], sizeof nw[g]);
    }
}

// One output row, run in whole groups of four cells (two groups per step,
// for two independent accumulator chains); lanes past the width read the
// next padded cells and are never stored.
template <int N>
void filter_row(const float* win, int pw, int groups, const float* weights, float* s_row, float* n_row)
{
    int g = 0;
    for (; g + 2 <= groups; g += 2) window_groups<N, 2>(win, pw, g * kLanes, weights, s_row, n_row);
    for (; g < groups; ++g) window_groups<N, 1>(win, pw, g * kLanes, weights, s_row, n_row);
}

template <int N>
void filter_plane(const float* ratio, const int32_t* mask, const unsigned int* scale, unsigned int* out, int width,
                  int height, const float* weights)
{
    constexpr int half = N / 2;
    const int pw = width + 2 * half;
    const int ph = height + 2 * half;
    float pad[kPadCells + kLanes];
    for (int r = 0; r < ph; ++r) {
        const int sy = mirror(r - half, height);
        for (int c = 0; c < pw; ++c) {
            const int k = sy * width + mirror(c - half, width);
            pad[r * pw + c] = mask[k] == 1 && ratio[k] >= 0.0f ? ratio[k] : kSkip;
        }
    }
    for (int c = 0; c < kLanes; ++c) pad[ph * pw + c] = kSkip;  // read by the last group's spare lanes
    const int groups = (width + kLanes - 1) / kLanes;
    float s[kMaxRow + kLanes], nw[kMaxRow + kLanes];
    for (int y = 0; y < height; ++y) {
        filter_row<N>(pad + y * pw, pw, groups, weights, s, nw);
        const int row = y * width;
        for (int x = 0; x < width; ++x) {
            if (nw[x] < 1.0f && s[x] == 0.0f) continue;  // no counting tap carried a ratio
            out[row + x] = lsc_sat_cast<uint32_t>((s[x] * static_cast<float>(scale[row + x])) / nw[x] + 0.5f);
        }
    }
}

template <int N>
void filter_both(const char* fn, const float* ratio, const unsigned int* scale, unsigned int* out, int width,
                 int height, GAUSSIAN_KERNEL* kernel)
{
    if (!plane_accepted(fn, N, width, height)) return;
    if constexpr (N == 7) {
        // The 7 x 7 form folds the ratio test into the masks first: the
        // lowest bit where the ratio is >= 0 (NaN clears it), for every
        // entry of both planes; the rewritten masks stay.
        for (int p = 0; p < 2; ++p) {
            int32_t* mask = p == 0 ? kernel->valid_cr : kernel->valid_cb;
            const float* r = ratio + p * GAUSSIAN_MAX_CELLS;
            for (int k = 0; k < GAUSSIAN_MAX_CELLS; ++k) mask[k] = r[k] >= 0.0f ? (mask[k] & 1) : 0;
        }
    }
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
    filter_both<7>("gaussian_filter_7x7", ratio, scale, out, width, height, kernel);
}
