// OACS scaling search (golden section over the total variation of the
// corrected radial log-chroma derivative, with the sharpness of its
// minimum), change weight, rudder, scale clip and gain evaluation.
#include <cmath>
#include <cstdint>

#include "coef/oacs_model.h"
#include "engine/TsfCore.h"

float TsfCore::MTRG_GetTRG(float* dLog, float* dKhz, float* khz, float t, int w, int h)
{
    return oacs::total_variation(dLog, dKhz, khz, t, w, h);
}

void TsfCore::MTRG_GoldenSectionSearch(float* tOut, float* changeOut, float* dLog, float* dKhz, float* khz,
                                       tGoldenSectionSearchParam P, int w, int h)
{
    const auto tv = [&](float t) { return oacs::total_variation(dLog, dKhz, khz, t, w, h); };
    float a = P.lo;
    float b = P.hi;
    float x1 = a + P.ratio * (b - a);
    float x2 = b - P.ratio * (b - a);
    float f1 = tv(x1);
    float f2 = tv(x2);
    for (int n = 0; std::fabs(x2 - x1) > P.x_tol; ++n) {
        if (std::fabs(f1 - f2) <= P.f_tol || n >= P.max_iter) break;
        if (f1 >= f2) {  // ties keep the upper part
            a = x1;
            x1 = x2;
            f1 = f2;
            x2 = b - P.ratio * (b - a);
            f2 = tv(x2);
        } else {
            b = x2;
            x2 = x1;
            f2 = f1;
            x1 = a + P.ratio * (b - a);
            f1 = tv(x1);
        }
    }
    const float t = (x1 + x2) / 2.0f;
    *tOut = t;

    // Sharpness: slope of TV next to the minimum over its mean slope towards
    // each end of the given interval (near 1 for a V, near 0 when flat).
    const float t0 = tv(t);
    const float tm = tv(t - P.delta);
    const float tp = tv(t + P.delta);
    const float ta = tv(P.lo);
    const float tb = tv(P.hi);
    const float cL = ((tm - t0) / P.delta) / ((ta - t0) / (t - P.lo));
    const float cR = ((tp - t0) / P.delta) / ((tb - t0) / (P.hi - t));
    *changeOut = cL < cR ? cL : cR;
}

float TsfCore::MTRG_GetWeight(float limit, float change)
{
    return oacs::change_weight(limit, change);
}

void TsfCore::Rudder(float* t, float* sRef, float* tRef, float x, tRudderParam R)
{
    *t = oacs::rudder(*t, sRef, tRef, x, R);
}

void TsfCore::ScaleFactor_Clip(float* t, float* refs, float* seeds)
{
    *t = oacs::scale_clip(*t, refs, seeds);
}

void TsfCore::LOGGain_Computation(int* gain, float t, float* X, float* S, float* thd, float k, int w, int h, bool plus)
{
    if (w <= 0 || h <= 0) return;
    oacs::log_gain_plane(gain, t, X, S, thd, k, w * h, plus);
}

void TsfCore::Rudder_Linear(float* out, float x, float* a, float* b)
{
    const float av[3] = {a[0], a[2], a[3]};
    const float bv[3] = {b[0], b[2], b[3]};
    const float ma = oacs::median3(av);
    const float mb = oacs::median3(bv);
    const float slope = (mb - b[1]) / (ma - a[1]);
    *out = slope * x + (b[1] - a[1] * slope);
}
