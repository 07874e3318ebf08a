// Coefficient math utilities.
#include "engine/TsfCore.h"

// Not yet the real mapping: copies the coefficients unchanged.
void TsfCore::MAP_coef(int32_t* in, int32_t* out, int n)
{
    for (int i = 0; i < n; ++i) out[i] = in[i];
}
