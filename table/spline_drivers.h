// Row and column drivers of the natural splines, for both the Q12 and the
// single-precision second derivatives (D = int or float).
#pragma once

#include "lsc_common.h"
#include "lsc_table_fit.h"
#include "platform/util_log.h"

namespace lsc_spline {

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
