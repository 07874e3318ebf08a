// Small exported table utilities: float gains to Q13, integer square root,
// ratio polynomial and Bayer black-level subtraction.
#include "lsc_common.h"
#include "lsc_table_eval.h"
#include "platform/util_log.h"

int LscTransGainCalcu(float* gains, int width, int height, unsigned int* out)
{
    if (gains == nullptr) {
        utilLOGE(LSC_LOG_MODULE, "SHADING_TRANS_UTIL", "Null Gain Table\n");
        return LSC_UTIL_NULL_INPUT;
    }
    // An empty size counts as success and leaves out untouched, but a null gains pointer has
    // already been refused.
    if (height < 1 || width < 1) return 0;
    const ptrdiff_t n = static_cast<ptrdiff_t>(width) * height * 4;
    for (ptrdiff_t i = 0; i < n; ++i) {
        double v = static_cast<double>(gains[i] * 8192.0f) + 0.5;
        // Capped to the 16-bit maximum: a gain of 8.0 scales to 65536 and is stored as 65535.
        if (v > 65535.0) v = 65535.0;
        out[i] = lsc_sat_cast<uint32_t>(v);  // negative and NaN give 0
    }
    return 0;
}

unsigned int u4LSC_Integer_SQRT(unsigned long long x)
{
    // Bit-by-bit root; starting at 4^31 keeps it exact over all 64-bit x.
    unsigned long long b = 1ull << 62, r = 0;
    while (b > x) b >>= 2;
    while (b != 0) {
        // x holds the remainder and r the root so far, scaled to the current bit. For 10, b = 4
        // leaves x = 6 and r = 4, then b = 1 leaves x = 1 and r = 3: the root is rounded down.
        if (x >= r + b) {
            x -= r + b;
            r = (r >> 1) + b;
        } else {
            r >>= 1;
        }
        b >>= 2;
    }
    return static_cast<unsigned int>(r);
}

float mrLSC_POLY_RatioFloat_Get(int x, int max, RATIO_POLY_T poly)
{
    // A max of 0 is replaced by 1 to avoid dividing by zero.
    const float t = static_cast<float>(x) / static_cast<float>(max == 0 ? 1 : max);
    const float t2 = t * t, t3 = t2 * t, t4 = t3 * t, t5 = t4 * t;
    return ((((poly.a0 + t * poly.a1) + t2 * poly.a2) + t3 * poly.a3) + t4 * poly.a4) + t5 * poly.a5;
}

int mrLSC_POLY_Ratio_Get(int x, int max, RATIO_POLY_T poly)
{
    // Scaled so that a ratio of 1.0 becomes 256.
    return lsc_sat_i32(static_cast<double>(mrLSC_POLY_RatioFloat_Get(x, max, poly)) * 256.0);
}

void vLsc_OB(unsigned short* raw, unsigned char ob0, unsigned char ob1, unsigned char ob2, unsigned char ob3,
             unsigned int width, unsigned int height)
{
    if (width < 2 || height < 2) return;
    // Stops at 0 where the level exceeds the pixel; the cast would otherwise wrap 10 - 16 to a
    // very bright value.
    auto sub = [](unsigned short& px, unsigned char ob) { px = px > ob ? static_cast<unsigned short>(px - ob) : 0; };
    for (size_t y = 0; y + 1 < height; y += 2) {
        unsigned short* r0 = raw + y * width;
        unsigned short* r1 = r0 + width;
        // Steps over whole 2 x 2 cells, so an odd last column, like an odd last row, stays
        // unchanged.
        for (size_t x = 0; x + 1 < width; x += 2) {
            sub(r0[x], ob0);
            sub(r0[x + 1], ob1);
            sub(r1[x], ob2);
            sub(r1[x + 1], ob3);
        }
    }
}

void rectcoef2(float*, int*, int) {}
