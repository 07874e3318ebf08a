// OACS-mode estimators: OACS, IR leak and FIRF.
#include "engine/TsfCore.h"

// Not yet the real estimators: the planes are left as they are.
int TsfCore::OACS_Core(int*, int*, int*, int*, int*, short, short, TSF_CORE_PROC_INFO_STRUCT*)
{
    return 0;
}

int TsfCore::FIRF(int*, int*, int*, int*, int*, short, short, TSF_CORE_PROC_INFO_STRUCT*)
{
    return 0;
}
