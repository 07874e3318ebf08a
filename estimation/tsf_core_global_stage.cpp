// Global stage: the white point.
#include "engine/TsfCore.h"

// Not yet the real global stage: no white point, zero global strengths.
int TsfCore::calculate_tsfso_pq(int*, int*, int*)
{
    return 0;
}

int TsfCore::calculate_poly22(TSF_POLY22_GROUP_T, short, short, short* hr, short* hb)
{
    *hr = 0;
    *hb = 0;
    return 1;
}

int TsfCore::calculate_uv_hrhb(TSF_POLY22_GROUP_T, TSF_COORDINATE_T)
{
    return 1;
}

int TsfCore::calculate_pq_hrhb(TSF_POLY22_GROUP_T, TSF_COORDINATE_T)
{
    return 1;
}

int TsfCore::calculate_hrhb()
{
    return 1;
}
