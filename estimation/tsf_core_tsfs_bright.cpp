// TSFS brightness gain.
#include "engine/TsfCore.h"

// Not yet the real stage: unit gain (1024).
int TsfCore::TsfsBrightCore(TSFS_CORE_PARA*, int* gain)
{
    *gain = 1024;
    return 0;
}
