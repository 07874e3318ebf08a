// Masked, renormalised Gaussian filter of the two chroma ratio planes of a
// statistics grid.
//
// Planes (cell k = y * width + x, width * height <= 1200):
//   ratio : two float planes, CR at [0, 1200), CB at [1200, 2400); a
//           negative value marks an empty cell
//   scale : one uint32 plane (16 times the green sum in the engine)
//   out   : two uint32 planes at [0, 1200) and [1200, 2400); on entry the
//           values to keep where nothing can be computed
// A tap counts when its mask entry is exactly 1 and its ratio is >= 0.
// Per cell and plane, in tap order row by row, left to right:
//   S = sum of w * ratio over the counting taps (float, no fused multiply-add)
//   N = 1 - sum of w over the taps that do not count (float)
// The window is mirrored at the borders with the edge cell repeated
// (rows -1, -2, -3 read 0, 1, 2). If N < 1 and S == 0 the output keeps its
// value, else out = trunc((S * scale) / N + 0.5f), saturated to uint32.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

constexpr int GAUSSIAN_MAX_CELLS = 1200;   // cells of one plane
constexpr int GAUSSIAN_MAX_WEIGHTS = 100;  // weights of a kernel up to 10 x 10

struct GAUSSIAN_KERNEL {
    int32_t enable;                          // non-zero: the fit smooths its ratio planes
    int32_t size;                            // kernel width and height: 3, 5 or 7
    float sigma;                             // standard deviation in cells
    float weights[GAUSSIAN_MAX_WEIGHTS];     // size x size, row-major, adding up to 1
    int32_t valid_cr[GAUSSIAN_MAX_CELLS];    // mask of the CR plane: 1 = valid
    int32_t valid_cb[GAUSSIAN_MAX_CELLS];    // mask of the CB plane
};
static_assert(std::is_standard_layout_v<GAUSSIAN_KERNEL>);
static_assert(std::is_trivially_copyable_v<GAUSSIAN_KERNEL>);
static_assert(sizeof(GAUSSIAN_KERNEL) == 10012);
static_assert(offsetof(GAUSSIAN_KERNEL, weights) == 12);
static_assert(offsetof(GAUSSIAN_KERNEL, valid_cr) == 412);
static_assert(offsetof(GAUSSIAN_KERNEL, valid_cb) == 5212);

// The filters of width 3, 5 and 7 (weights row stride 3, 5 and 7, whatever
// the record's size). The 7 x 7 form first sets every mask entry (all 1200
// of both planes) to its lowest bit where the ratio is >= 0 and to 0
// elsewhere; those masks stay rewritten. aux is not read. A plane under 8
// cells wide, under the kernel's height or over 1200 cells is refused with
// an error line and nothing is written.
void gaussian_filter_3x3(const int* aux, const float* ratio, const unsigned int* scale, unsigned int* out, int width,
                         int height, GAUSSIAN_KERNEL* kernel);
void gaussian_filter_5x5(const int* aux, const float* ratio, const unsigned int* scale, unsigned int* out, int width,
                         int height, GAUSSIAN_KERNEL* kernel);
void gaussian_filter_7x7(const int* aux, const float* ratio, const unsigned int* scale, unsigned int* out, int width,
                         int height, GAUSSIAN_KERNEL* kernel);
