// Single-precision natural spline and its row and column drivers. Nothing in
// the library calls them; they are part of the exported table interface.
#include "lsc_common.h"
#include "lsc_table_fit.h"
#include "platform/util_log.h"
#include "table/spline_drivers.h"

// A forward sweep eliminates the tridiagonal system, keeping its factors in y2 and its right-hand
// side in u; a backward sweep then solves it in place. Neighbouring x values must differ, since
// their gaps are divisors; the two unnamed floats are ignored. For x = 0, 1, 2 and y = 0, 1, 0 it
// gives y2 = 0, -3, 0.
void spline(int* x, int* y, int n, float, float, float* y2)
{
    if (n < 1) return;
    if (n > LSC_SPLINE_MAX_POINTS) {
        utilLOGE(LSC_LOG_MODULE, "SHADING_TRANS_UTIL", "[%s] %d points, at most %d\n", "spline", n,
                 LSC_SPLINE_MAX_POINTS);
        return;
    }
    // Element 0 must be zero: the step for i = 1 and the final k = 0 both read it.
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

void spln2h(int* x, int* plane, int rows, int cols, float* y2) { lsc_spline::fit_rows(x, plane, rows, cols, y2); }

void spln2v(int* x, int* plane, int rows, int cols, float* y2) { lsc_spline::fit_columns(x, plane, rows, cols, y2); }
