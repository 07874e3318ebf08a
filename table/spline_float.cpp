// Single-precision natural spline and its row and column drivers. Nothing in
// the library calls them; they are part of the exported table interface.
#include "lsc_common.h"
#include "lsc_table_fit.h"
#include "platform/util_log.h"

void spline(int* x, int* y, int n, float, float, float* y2)
{
    if (n < 1) return;
    if (n > LSC_SPLINE_MAX_POINTS) {
        utilLOGE(LSC_LOG_MODULE, "SHADING_TRANS_UTIL", "[%s] %d points, at most %d\n", "spline", n,
                 LSC_SPLINE_MAX_POINTS);
        return;
    }
    float u[LSC_SPLINE_MAX_POINTS] = {};
    y2[0] = 0.0f;
    for (int i = 1; i < n - 1; ++i) {
        const float r = 1.0f / static_cast<float>(x[i + 1] - x[i - 1]);
        const float sig = r * static_cast<float>(x[i] - x[i - 1]);
        const float q = 1.0f / (sig * y2[i - 1] + 2.0f);
        y2[i] = (sig - 1.0f) * q;
        const float d1 = static_cast<float>(y[i + 1] - y[i]) / static_cast<float>(x[i + 1] - x[i]);
        const float d0 = static_cast<float>(y[i] - y[i - 1]) / static_cast<float>(x[i] - x[i - 1]);
        u[i] = (6.0f * r * (d1 - d0) - sig * u[i - 1]) * q;
    }
    y2[n - 1] = 0.0f;
    for (int k = n - 2; k >= 0; --k) y2[k] = y2[k] * y2[k + 1] + u[k];
}

void spln2h(int* x, int* plane, int rows, int cols, float* y2)
{
    for (int r = 0; r < rows; ++r) spline(x, plane + r * cols, cols, 0.0f, 0.0f, y2 + r * cols);
}

void spln2v(int* x, int* plane, int rows, int cols, float* y2)
{
    if (rows > LSC_SPLINE_MAX_POINTS) {
        utilLOGE(LSC_LOG_MODULE, "SHADING_TRANS_UTIL", "[%s] %d points, at most %d\n", "spln2v", rows,
                 LSC_SPLINE_MAX_POINTS);
        return;
    }
    int col[LSC_SPLINE_MAX_POINTS] = {};
    float res[LSC_SPLINE_MAX_POINTS] = {};
    for (int c = 0; c < cols; ++c) {
        for (int r = 0; r < rows; ++r) col[r] = plane[r * cols + c];
        spline(x, col, rows, 0.0f, 0.0f, res);
        for (int r = 0; r < rows; ++r) y2[r * cols + c] = res[r];
    }
}
