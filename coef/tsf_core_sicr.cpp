// SICR radial chroma-slope recovery.
#include "engine/TsfCore.h"

// Not yet the real stage: the planes are left as they are.
void TsfCore::SICR(int*, int*, int*, int*, int*, short, short, int, int, TSF_CORE_PROC_INFO_STRUCT*) {}
