// Row and column drivers of the natural splines, for both the Q12 and the
// single-precision second derivatives (D = int or float).
#pragma once

#include <cstdint>

#include "lsc_common.h"
#include "lsc_table_fit.h"
#include "platform/util_log.h"

namespace lsc_spline {

// The factors of the Q12 natural spline that depend only on the
// abscissae (n points, 1..LSC_SPLINE_MAX_POINTS), formed once for every
// line that shares them.
struct Axis {
    int n = 0;
    int32_t dx[LSC_SPLINE_MAX_POINTS];   // x[i + 1] - x[i]
    int32_t inv[LSC_SPLINE_MAX_POINTS];  // 4096 / (x[i + 1] - x[i - 1])
    int64_t sig[LSC_SPLINE_MAX_POINTS];  // (x[i] - x[i - 1]) * inv
    int64_t pinv[LSC_SPLINE_MAX_POINTS]; // 2^24 / (sig * y2[i - 1] / 4096 + 8192)
    int32_t fwd[LSC_SPLINE_MAX_POINTS];  // y2 of the forward pass
    // The same factors as doubles, for four lines at a time.
    double inv_d[LSC_SPLINE_MAX_POINTS];
    double pinv_d[LSC_SPLINE_MAX_POINTS];
    bool plain_div = false;  // no interval of 0 or -1
    void prepare(const int* x, int points);
    // Second derivatives of the points y[i * y_stride] into y2[i * y2_stride].
    void fit(const int* y, int y_stride, int* y2, int y2_stride) const;
    // The same for four lines side by side: line l starts at y + l * y_line
    // and y2 + l * y2_line. Each lane takes its line's scalar steps.
    void fit4(const int* y, int y_line, int y_stride, int* y2, int y2_line, int y2_stride) const;
};

// Q12 forms of the drivers below, on one Axis per call.
void fit_rows(int* x, int* plane, int rows, int cols, int* y2);
void fit_columns(int* x, int* plane, int rows, int cols, int* y2);
// The same on a prepared Axis: rows of axis.n points, or columns of
// axis.n points across cols columns.
void fit_rows(const Axis& axis, const int* plane, int rows, int* y2);
void fit_columns(const Axis& axis, const int* plane, int cols, int* y2);

// y2 row r from the spline of plane row r.
template <typename D>
void fit_rows(int* x, int* plane, int rows, int cols, D* y2)
{
    for (int r = 0; r < rows; ++r) spline(x, plane + r * cols, cols, D{}, D{}, y2 + r * cols);
}

// y2 column c from the spline of plane column c, through local buffers of
// LSC_SPLINE_MAX_POINTS entries (more rows are refused with an error line).
template <typename D>
void fit_columns(int* x, int* plane, int rows, int cols, D* y2)
{
    if (rows > LSC_SPLINE_MAX_POINTS) {
        utilLOGE(LSC_LOG_MODULE, "SHADING_TRANS_UTIL", "[%s] %d points, at most %d\n", "spln2v", rows,
                 LSC_SPLINE_MAX_POINTS);
        return;
    }
    int col[LSC_SPLINE_MAX_POINTS] = {};
    D res[LSC_SPLINE_MAX_POINTS] = {};
    for (int c = 0; c < cols; ++c) {
        for (int r = 0; r < rows; ++r) col[r] = plane[r * cols + c];
        spline(x, col, rows, D{}, D{}, res);
        for (int r = 0; r < rows; ++r) y2[r * cols + c] = res[r];
    }
}

}  // namespace lsc_spline
