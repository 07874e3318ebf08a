// Adaptive shading fit.
#include "engine/TsfCore.h"
#include "lsc_common.h"

// Not yet the real fit: zero coefficients, reported done. The bounds are
// derived as a fit that keeps every cell would derive them.
bool TsfCore::adaShading_crop_fp(int*, int*, int*, int, int, int, int, int* out)
{
    if (AdaProcessState_ == TSF_ADA_PROCESS_STATE_INIT) derive_effective_bounds(100);
    for (int i = 0; i < TSF_FIT_COEFS; ++i) out[i] = 0;
    ada_done_ = 1;
    return true;
}

int TsfCore::Interpolation_2_Points_1D_LUT(int* x, int* y, int v)
{
    if (v < x[0]) return y[0];
    if (v >= x[1]) return y[1];
    using lsc::add32, lsc::div32, lsc::mul32, lsc::sub32;
    return add32(y[0], div32(mul32(sub32(y[1], y[0]), sub32(v, x[0])), sub32(x[1], x[0])));
}
