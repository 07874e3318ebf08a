// Zoom/focus shading.
#include "engine/TsfCore.h"

// Not yet the real model: the output table is not written.
int TsfCore::TsfCoreZLSC_Core(zlsc_dat*, zlsc_para*, int*)
{
    return 0;
}
