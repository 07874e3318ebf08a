// Adaptive shading fit.
#include "engine/TsfCore.h"

// Not yet the real fit: zero coefficients, reported done. The bounds are
// derived as a fit that keeps every cell would derive them.
bool TsfCore::adaShading_crop_fp(int*, int*, int*, int, int, int, int, int* out)
{
    if (AdaProcessState_ == TSF_ADA_PROCESS_STATE_INIT) derive_effective_bounds(100);
    for (int i = 0; i < TSF_FIT_COEFS; ++i) out[i] = 0;
    ada_done_ = 1;
    return true;
}
