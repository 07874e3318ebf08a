// OIS alignment of the shading profile.
#include "engine/TsfCore.h"

// Not yet the real OIS alignment: the record keeps its unit gains.
int TsfCore::TsfCoreGetOISInfo(lsc_ois*)
{
    return 0;
}

int TsfCore::TsfCoreGetOISInfo(lsc_ois*, double*, double*, int, uint32_t*)
{
    return 0;
}

int TsfCore::TsfCoreGetOISAlignInfo(int, int*, uint32_t* out)
{
    for (int i = 0; i < 17; ++i) out[i] = 8192;
    return 0;
}

int TsfCore::TsfCoreGetOISAlignGain(lsc_ois*, int*)
{
    return 0;
}
