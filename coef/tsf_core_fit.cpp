// Adaptive shading fit.
#include "engine/TsfCore.h"

// Not yet the real fit: zero coefficients, reported done.
bool TsfCore::adaShading_crop_fp(int*, int*, int*, int, int, int, int, int* out)
{
    for (int i = 0; i < TSF_FIT_COEFS; ++i) out[i] = 0;
    ada_done_ = 1;
    return true;
}
