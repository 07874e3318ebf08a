// Black-cloth judgement and merge.
#include "engine/TsfCore.h"

// Not yet the real judgement: the weight stays as requested.
int TsfCore::TsfCoreBlackClothJudge(LSC_PARAM_BLACK*)
{
    return 0;
}

// Not yet the real merge: the pass-2 gains stay.
int TsfCore::TsfCoreBlackClothMerge(LSC_PARAM_BLACK*)
{
    return 0;
}
