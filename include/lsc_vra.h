// Radial adjustment of gain planes across fields of view, and small radial
// and mask utilities.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

// One job of the radial adjustment.
struct VRA_INFO_T {
    int32_t width;        // W x H points of the planes
    int32_t height;
    int32_t norm_width;   // extent of the map the grid spans, map units
    int32_t norm_height;
    int32_t max_width;    // extent of the widest map: R0 is its half-diagonal
    int32_t max_height;
    int32_t level;        // 0..32, used as level / 32
    int32_t strength;     // Q13, 8192 = 1.0
    int32_t radius_ext;   // tenths of R0 added to the extremum's radius
    int32_t divisor;      // inputs are scaled by 8192 / divisor (integer; 0 when divisor is 0)
    int32_t* in;          // four planes of W x H gains: B, Gb, Gr, R
    int32_t* out;         // four planes of W x H, written
};
static_assert(std::is_standard_layout_v<VRA_INFO_T>);
static_assert(offsetof(VRA_INFO_T, in) == 40);
static_assert(sizeof(VRA_INFO_T) == 40 + 2 * sizeof(void*));

// Scales the greens of every point by g(r) = 1 + a r + b r^2 (g(0) = 1,
// g(R0) = s', extremum at R0 + 5 radius_ext; s' = ((s - 1) level / 32 + 1)
// / s) and carries blue and red at their ratio to Gb and Gr. r is measured
// in map units from the map centre. A zero green gives 0 for the channel
// divided by it; strength 0 or a zero denominator gives factor 1; a
// one-point axis has position 0. Nothing is done when H < 1.
void vRA_process2(VRA_INFO_T* info);

// Radial weight of (x1, y1) around (x0, y0): 256 within r_in, 0 beyond
// r_out, else (r_out - d) * 256 / r_out (0 when r_out is 0).
int radious_str(int x0, int y0, int x1, int y1, int r_in, int r_out);

// Stable ascending insertion sort of a[0..n-1].
void Sorting(int* a, int n);

// Plus-shaped dilation of a rows x cols mask (border cells repeat): out is
// 1 where the cell and its four neighbours sum above 0. With face_en and
// face_num >= 1, cells inside any face rectangle (x0, y0, x1, y1 inclusive,
// four ints each) are 0.
void Dialation33_noface(int* out, int* in, int rows, int cols, bool face_en, int face_num, int* faces);

// Distances of a width x height grid from the centre (centre_x, centre_y
// Q16 fractions of width and height), times scale over the largest
// distance (left unscaled when every distance is 0).
void DistanceMap(int centre_x, int centre_y, int width, int height, double scale, double* out);
