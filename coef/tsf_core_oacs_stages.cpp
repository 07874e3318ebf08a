// OACS log-chroma stages: spatial tables, clipping, log-chroma with the
// chroma-shading value H and the radial direction, flat-block flags, radial
// derivatives and their refinement. The rules are those of oacs_model.h.
#include <cmath>
#include <cstdint>

#include "coef/oacs_model.h"
#include "engine/TsfCore.h"
#include "lsc_log_math.h"

// Builds the log-chroma inputs of the OACS fit. HnZ_Computation does its own loop over the blocks:
// it takes the raw log chroma and the unit direction from the grid centre, adjusts the chroma by
// the spatial weights, reads the two clamped table responses at the adjusted point and gathers
// means, signed peaks and sign counts. The other methods hand their arguments to the oacs model
// functions, with the solve order fixed to kDivideLast where one is needed. No method here touches
// a field of the core; results go to the caller's arrays or the return value.
void TsfCore::SpatialTabel_Gen(float* spR, float* spB, float* dspR, float* dspB, uint32_t* tbl1, uint32_t* tbl2,
                               short w, short h, float scale)
{
    oacs::spatial_expand(spR, spB, tbl1, w, h, scale);
    oacs::spatial_expand(dspR, dspB, tbl2, w, h, scale);
}

int TsfCore::TSFSO_Clip(int* R, int* G, int* B, uint32_t* flag, short w, short h)
{
    // Both shorts widen to int before the product, so even 32767 x 32767 fits. An empty grid
    // returns 0 before the planes are touched.
    const int n = w * h;
    return n < 1 ? 0 : oacs::clip_planes(R, G, B, flag, n);
}

// The means, the counts and the two peaks are added to or compared with what they already hold, so
// the caller must set them to 0 first.
void TsfCore::HnZ_Computation(float* logRG, float* logBG, float* hR, float* hB, float* khzR, float* khzB, float*,
                              float*, float* zCos, float* zSin, float* meanS, float* meanT, int* countPosR,
                              int* countNegB, float* hMaxR, float* hMaxB, int* R, int* G, int* B, float* spR,
                              float* spB, float* ccsR, float* ccsB, float* thdR, float* thdB, short w, short h)
{
    // Block centres relative to the grid centre; no block of an even grid
    // lies on it.
    const float cy = static_cast<float>(h) / 2.0f + 0.5f;
    // Indices run from 1, hence the extra half: for w = 4 the centre is 2.5 and dx takes -1.5,
    // -0.5, 0.5 and 1.5.
    const float cx = static_cast<float>(w) / 2.0f + 0.5f;
    float signR = 1.0f;
    float signB = 1.0f;
    for (int i = 1; i <= h; ++i) {
        for (int j = 1; j <= w; ++j) {
            const int k = (i - 1) * w + (j - 1);
            const float dy = static_cast<float>(i) - cy;
            const float dx = static_cast<float>(j) - cx;
            const float r = std::sqrt(dx * dx + dy * dy);

            float x = 0.0f;
            float y = 0.0f;
            oacs::log_chroma(R[k], G[k], B[k], c_logf, &x, &y);
            logRG[k] = x;
            logBG[k] = y;
            *meanS += x - y;
            *meanT += x + y;
            zCos[k] = dx / r;
            zSin[k] = dy / r;

            float xa = 0.0f;
            float ya = 0.0f;
            // Only the table lookup uses the adjusted point; logRG, logBG and the means keep the
            // unadjusted pair.
            oacs::chromaticity_adjust(&xa, &ya, x, y, spR[k], spB[k], ccsR, ccsB, thdR, thdB,
                                      oacs::Solve::kDivideLast);
            const float hr = oacs::ccs_clamped(ccsR, thdR, xa, ya);
            const float hb = oacs::ccs_clamped(ccsB, thdB, xa, ya);
            hR[k] = hr;
            hB[k] = hb;
            // The peak is held as a magnitude during the loop and its sign apart, so a later block
            // is compared by size alone. The strict test keeps the first of equal peaks.
            if (std::fabs(hr) > *hMaxR) {
                *hMaxR = std::fabs(hr);
                signR = hr < 0.0f ? -1.0f : 1.0f;
            }
            if (std::fabs(hb) > *hMaxB) {
                *hMaxB = std::fabs(hb);
                signB = hb < 0.0f ? -1.0f : 1.0f;
            }
            // The B product is negated, so with positive weights a positive hb is what countNegB
            // counts.
            khzR[k] = hr * spR[k];
            khzB[k] = -(hb * spB[k]);
            if (khzR[k] > 0.0f) ++*countPosR;
            if (khzB[k] < 0.0f) ++*countNegB;
        }
    }
    *hMaxR *= signR;
    *hMaxB *= signB;
    const float n = static_cast<float>(w * h);
    *meanS /= n;
    *meanT /= n;
}

void TsfCore::Chromaticity_Adjust(float* xOut, float* yOut, float x, float y, float p, float q, float* ccsR,
                                  float* ccsB, float* thdR, float* thdB)
{
    oacs::chromaticity_adjust(xOut, yOut, x, y, p, q, ccsR, ccsB, thdR, thdB, oacs::Solve::kDivideLast);
}

// Reads both tables at the point as given. To reproduce the H values of HnZ_Computation, pass the
// output of Chromaticity_Adjust, not the raw log chroma.
void TsfCore::CCSTable(float* hR, float* hB, float x, float y, float* ccsR, float* ccsB, float* thdR, float* thdB)
{
    *hR = oacs::ccs_clamped(ccsR, thdR, x, y);
    *hB = oacs::ccs_clamped(ccsB, thdB, x, y);
}

int TsfCore::Quantization_Computation(uint32_t* flag, float* logRG, float* logBG, int count, short w, float h,
                                      float thd)
{
    return oacs::flag_flat_blocks(flag, logRG, logBG, count, w, h, thd);
}

float TsfCore::Factor_Computation(float* dA, float* dB, float* A, float* B, float* zCos, float* zSin, float k, int w,
                                  int h)
{
    return oacs::derivative_factor(dA, dB, A, B, zCos, zSin, k, w, h);
}

void TsfCore::DerLOG_Refine(float* d, float* refs, float* sp, float* dsp, float a, float b, float c, int w, int h,
                            bool plus)
{
    oacs::refine_derivative(d, refs, sp, dsp, a, b, c, w, h, plus);
}

void TsfCore::H_Refine(float* A, float* B, float* C, uint32_t* flag, int n, int zeroC, int w, int h, bool neg)
{
    oacs::refine_h(A, B, C, flag, n, zeroC, w, h, neg);
}

int TsfCore::ClipAndFlag(int* v, float lo, float hi)
{
    return oacs::clip_and_flag(v, lo, hi);
}

void TsfCore::MartixMulti2221(float* u, float* v, float a, float b, float c, float d, float e, float f)
{
    oacs::solve2x2(u, v, a, b, c, d, e, f, oacs::Solve::kDivideLast);
}

float TsfCore::Median3(float* v)
{
    return oacs::median3(v);
}
