// Scripted global-stage estimators for the state-machine tests: they take
// the place of the library's (the executable's definitions interpose over
// the shared library's) and record what the step hands them.
#include "global_stage_fakes.h"

#include <algorithm>

// One instance serves the whole program and nothing here clears it: counts and records carry over
// until a test assigns a fresh value.
GlobalStageFake g_fake;

// Also records the core's cx and cy as they stand at the call. The scripted maps are copied at
// their full length, so m1 and m2 must have room for them.
int TsfCore::SCK_initialize(TSF_SCK_PARAM_T p, int w, int h, int* m1, int* m2)
{
    ++g_fake.sck_calls;
    g_fake.sck = p;
    g_fake.sck_w = w;
    g_fake.sck_h = h;
    g_fake.sck_cx = cx;
    g_fake.sck_cy = cy;
    std::copy(g_fake.m1.begin(), g_fake.m1.end(), m1);
    std::copy(g_fake.m2.begin(), g_fake.m2.end(), m2);
    return 1;
}

int TsfCore::environment_analysis(int* r, int* g, int* b, TSF_AE_AWB_DATA_T ae, TSF_CS_CHANNEL_DATA_T cs,
                                  TSF_HYBRID_UV_LIMIT_T lim, int i0, int i1, int useAwb, int useCsLog, int mode)
{
    ++g_fake.env_calls;
    // True only if all three planes are null and both indices are 0.
    g_fake.env_null_planes = r == nullptr && g == nullptr && b == nullptr && i0 == 0 && i1 == 0;
    g_fake.env_ae = ae;
    g_fake.env_cs = cs;
    g_fake.env_lim = lim;
    g_fake.env_use_awb = useAwb;
    g_fake.env_use_cs_log = useCsLog;
    g_fake.env_mode = mode;
    return g_fake.uv_result;
}

int TsfCore::calculate_tsfso_pq(int* R, int* G, int* B)
{
    ++g_fake.pq_calls;
    // Copies the planes, so later changes by the core do not alter the record. Each must hold
    // TSF_TSFSO_N values.
    g_fake.pq_R.assign(R, R + TSF_TSFSO_N);
    g_fake.pq_G.assign(G, G + TSF_TSFSO_N);
    g_fake.pq_B.assign(B, B + TSF_TSFSO_N);
    return g_fake.pq_result;
}

int TsfCore::calculate_poly22(TSF_POLY22_GROUP_T g, short u, short v, short* hr, short* hb)
{
    ++g_fake.poly_calls;
    g_fake.poly_group = g;
    g_fake.poly_u = u;
    g_fake.poly_v = v;
    // hr and hb are both input and output, so their incoming values are saved before the script
    // overwrites them.
    g_fake.poly_hr_in = *hr;
    g_fake.poly_hb_in = *hb;
    *hr = g_fake.poly_hr;
    *hb = g_fake.poly_hb;
    return 1;
}

int TsfCore::calculate_pq_hrhb(TSF_POLY22_GROUP_T g, TSF_COORDINATE_T pq)
{
    ++g_fake.pq_hrhb_calls;
    g_fake.pq_hrhb_group = g;
    g_fake.pq_hrhb_point = pq;
    // The result is handed over in core members, not through the return value.
    Hr_pq = g_fake.hr_pq;
    Hb_pq = g_fake.hb_pq;
    return 1;
}

int TsfCore::calculate_hrhb()
{
    ++g_fake.hrhb_calls;
    // Takes no arguments, so only the call is counted.
    Hr_cur = g_fake.hr_cur;
    Hb_cur = g_fake.hb_cur;
    return 1;
}
