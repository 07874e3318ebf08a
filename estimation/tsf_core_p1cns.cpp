// P1 CNS service.
#include "engine/TsfCore.h"

// Not yet the real stage: the output table is not written.
int TsfCore::TsfCoreP1CNS(TSF_CORE_P1CNS_PARA*)
{
    return 0;
}
