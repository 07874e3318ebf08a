// The utility interface's own members: the factory, the base slots and the
// revision list.
#include "QORLscUtil.h"

#include "shading_trans/lsc_util/AppLscUtil.h"

const LSC_RESVERED_STRUCT QORLscUtil::file_reversion = {5, {8435001, 8435001, 2504181, 7365001, 8434001, 0, 0, 0}};

QORLscUtil* QORLscUtil::createInstance() { return AppLscUtil::getInstance(); }

QORLscUtil::~QORLscUtil() {}

void QORLscUtil::LscRaSwInit(void*) {}

int QORLscUtil::LscRaSwMain(void*) { return 0; }

void QORLscUtil::LscZmItpSwInit(void*) {}

int QORLscUtil::LscZmItpSwMain(void*) { return 0; }

int QORLscUtil::LscVirtualChannel(LSC_RESVERED_STRUCT* r)
{
    if (!r) return 0;
    *r = file_reversion;
    return 1;
}
