// OACS scaling search, change weight, rudder, scale clip, gains and the
// linear rudder.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/TsfCore.h"

namespace {

struct Core {
    TsfCore* c = TsfCore::getInstance();
    ~Core() { c->destroyInstance(c); }
};

// khz = 0, dKhz = 1, dLog = -t0 on every block: TV(t) = N |t - t0| with N
// the sampled blocks (odd rows and columns of the interior).
struct VPlanes {
    int w, h;
    std::vector<float> dLog, dKhz, khz;
    VPlanes(int w_, int h_, float t0)
        : w(w_), h(h_), dLog(static_cast<size_t>(w * h), -t0), dKhz(static_cast<size_t>(w * h), 1.0f),
          khz(static_cast<size_t>(w * h), 0.0f)
    {
    }
};

TsfCore::tGoldenSectionSearchParam search(float lo, float hi, int iters, float f_tol)
{
    return {lo, hi, iters, f_tol, 0.1f, 0.382f, 0.001f};
}

TEST(OacsSearch, ObjectiveSamplesOddRowsAndColumns)
{
    Core k;
    VPlanes v(40, 30, 0.25f);
    // 14 rows (1..27) x 19 columns (1..37) = 266 blocks.
    EXPECT_EQ(k.c->MTRG_GetTRG(v.dLog.data(), v.dKhz.data(), v.khz.data(), 0.75f, 40, 30), 133.0f);
    EXPECT_EQ(k.c->MTRG_GetTRG(v.dLog.data(), v.dKhz.data(), v.khz.data(), 0.25f, 40, 30), 0.0f);
    // A block off the sample grid does not count; under 3 rows nothing does.
    v.dLog[2 * 40 + 2] = 100.0f;
    EXPECT_EQ(k.c->MTRG_GetTRG(v.dLog.data(), v.dKhz.data(), v.khz.data(), 0.25f, 40, 30), 0.0f);
    EXPECT_EQ(k.c->MTRG_GetTRG(v.dLog.data(), v.dKhz.data(), v.khz.data(), 0.75f, 40, 2), 0.0f);
    // The correction is t dKhz / (1 - t khz).
    VPlanes c(3, 3, 0.0f);
    c.khz[4] = 0.5f;
    EXPECT_EQ(k.c->MTRG_GetTRG(c.dLog.data(), c.dKhz.data(), c.khz.data(), 1.0f, 3, 3), 2.0f);
}

TEST(OacsSearch, GoldenSectionFindsTheVMinimumWithSharpnessNearOne)
{
    Core k;
    VPlanes v(40, 30, 0.3f);
    float t = 0;
    float change = 0;
    k.c->MTRG_GoldenSectionSearch(&t, &change, v.dLog.data(), v.dKhz.data(), v.khz.data(), search(-1, 1, 100, 0),
                                  40, 30);
    // The stop rule bounds the inner points' gap, not the error: the final
    // bracket's half-width is about 2.1 x_tol for ratio 0.382.
    EXPECT_NEAR(t, 0.3f, 2.2f * 0.001f);
    EXPECT_NEAR(change, 1.0f, 0.1f);
}

TEST(OacsSearch, NoNarrowingStepWithoutRoomOrIterations)
{
    Core k;
    VPlanes v(40, 30, 0.5f);
    struct Row {
        const char* name;
        float lo, hi;
        int iters;
        float want;
    };
    // Ratio 0.375 keeps the inner points exact: -0.25 and 0.25.
    constexpr Row kRows[] = {{"lo = hi", 0.125f, 0.125f, 100, 0.125f},
                             {"max_iter 0", -1.0f, 1.0f, 0, 0.0f},
                             {"max_iter negative", -1.0f, 1.0f, -3, 0.0f}};
    for (const Row& r : kRows) {
        TsfCore::tGoldenSectionSearchParam p = search(r.lo, r.hi, r.iters, 0);
        p.ratio = 0.375f;
        float t = -9;
        float change = 0;
        k.c->MTRG_GoldenSectionSearch(&t, &change, v.dLog.data(), v.dKhz.data(), v.khz.data(), p, 40, 30);
        EXPECT_EQ(t, r.want) << r.name;
    }
}

TEST(OacsSearch, TiesKeepTheUpperPart)
{
    Core k;
    VPlanes v(40, 30, 0.0f);
    std::fill(v.dKhz.begin(), v.dKhz.end(), 0.0f);  // TV = 0 everywhere: every step is a tie
    float t = 0;
    float change = 0;
    // A negative f_tol never stops on the objective.
    k.c->MTRG_GoldenSectionSearch(&t, &change, v.dLog.data(), v.dKhz.data(), v.khz.data(), search(-1, 1, 100, -1),
                                  40, 30);
    EXPECT_GT(t, 1.0f - 0.01f);
    EXPECT_TRUE(std::isnan(change));  // 0/0 of a flat objective
}

TEST(OacsSearch, WeightFallsWithTheSharpness)
{
    Core k;
    struct Row {
        float limit, change, want;
    };
    constexpr Row kRows[] = {
        {2.0f, 1.0f, 0.5f},  {2.0f, 0.0f, 1.0f},   {2.0f, 3.0f, 0.0f},  {2.0f, -1.0f, 1.0f},
        {0.0f, 1e-6f, 0.0f},  // a limit of 0 acts as 1e-6
        {0.0f, 5e-7f, 0.5f},  {0.0f, 0.0f, 1.0f},
    };
    for (const Row& r : kRows)
        EXPECT_FLOAT_EQ(k.c->MTRG_GetWeight(r.limit, r.change), r.want) << r.limit << " " << r.change;
}

// Anchors S 0 and 2 (midpoint 1), references 0.5 and 1.5 (slope 1).
TsfCore::tRudderParam rudder_param()
{
    TsfCore::tRudderParam R{};
    R.slope_nominal = 0.75f;
    R.dead_up = 0.125f;
    R.dead_down = 0.125f;
    R.step_up_max = 0.25f;
    R.step_down_max = 0.25f;
    R.gain_up = 0.5f;
    R.gain_down = 0.5f;
    R.slope_ceil_neg = -0.5f;
    R.slope_floor_pos = 0.25f;
    R.dx_max = 4.0f;
    return R;
}

TEST(OacsSearch, RudderBandsGainsAndSteps)
{
    Core k;
    float sRef[3] = {0.0f, 99.0f, 2.0f};  // entry 1 is not read
    float tRef[3] = {0.5f, 99.0f, 1.5f};
    struct Row {
        const char* name;
        float x, t, want;
    };
    // x < m: reference 0.5, bands 0.125, gains 0.5, steps 0.25 (limits at
    // 0.625 + 0.5 and 0.375 - 0.5).
    // x = m + 1 (d = 1): reference 0.5 + 0.75, bands 0, gains 1.5 (steps
    // reached at 1.25 + 1/6 and 1.25 - 1/6).
    constexpr Row kRows[] = {
        {"x < m, inside the upper band", 0.0f, 0.5625f, 0.5f},
        {"x < m, above the band", 0.0f, 0.875f, 0.625f},
        {"x < m, past the up step", 0.0f, 1.25f, 0.75f},
        {"x < m, inside the lower band", 0.0f, 0.4375f, 0.5f},
        {"x < m, below the band", 0.0f, 0.125f, 0.375f},
        {"x < m, past the down step", 0.0f, -1.0f, 0.25f},
        {"d = 1, above", 2.0f, 1.3125f, 1.25f + 1.5f * 0.0625f},
        {"d = 1, on the line", 2.0f, 1.25f, 1.25f},
        {"d = 1, past the up step", 2.0f, 3.0f, 1.5f},
        {"d = 1, below", 2.0f, 1.1875f, 1.25f - 1.5f * 0.0625f},
        {"d = 1, past the down step", 2.0f, 0.0f, 1.0f},
    };
    for (const Row& r : kRows) {
        float t = r.t;
        k.c->Rudder(&t, sRef, tRef, r.x, rudder_param());
        EXPECT_FLOAT_EQ(t, r.want) << r.name;
    }

    // A negative measured slope caps the nominal one at slope_ceil_neg.
    float tDown[3] = {1.5f, 0.0f, 0.5f};
    float t = 0.0f;
    k.c->Rudder(&t, sRef, tDown, 2.0f, rudder_param());  // ref 1.5 - 0.5; t far below: ref - 0.25
    EXPECT_FLOAT_EQ(t, 0.75f);

    // A zero span (S anchors equal) keeps a finite line: the +inf slope
    // leaves the nominal one; equal references (0/0) the line through tRef[0].
    float sZero[3] = {1.0f, 0.0f, 1.0f};
    t = 1.25f;
    k.c->Rudder(&t, sZero, tRef, 2.0f, rudder_param());
    EXPECT_FLOAT_EQ(t, 1.25f);
    float tFlat[3] = {0.5f, 0.0f, 0.5f};
    t = 0.5f;
    k.c->Rudder(&t, sZero, tFlat, 1.0f, rudder_param());
    EXPECT_FLOAT_EQ(t, 0.5f);
}

TEST(OacsSearch, ScaleClipSpansSeedsAndReferences)
{
    Core k;
    float refs[4] = {0.25f, 0.875f, 0.5f, 0.375f};
    struct Row {
        float lo, hi, t, want;
    };
    constexpr Row kRows[] = {
        {0.3f, 0.6f, 1.0f, 0.875f},  // seeds inside: [min(refs), max(refs)]
        {0.3f, 0.6f, 0.0f, 0.25f},   {0.3f, 0.6f, 0.5f, 0.5f},
        {-1.0f, 2.0f, 1.5f, 1.5f},   // seeds outside widen the span
        {-1.0f, 2.0f, -3.0f, -1.0f},
    };
    for (const Row& r : kRows) {
        float seeds[2] = {r.lo, r.hi};
        float t = r.t;
        k.c->ScaleFactor_Clip(&t, refs, seeds);
        EXPECT_EQ(t, r.want) << r.lo << " " << r.t;
    }
}

TEST(OacsSearch, GainsFromTheClampedScaledValue)
{
    Core k;
    struct Row {
        const char* name;
        float t, x, s, lo, hi;
        bool plus;
        int want;
    };
    constexpr Row kRows[] = {
        {"t 0, range without 0, plus", 0.0f, 5.0f, 1.0f, 0.1f, 0.2f, true, 931},    // 1024 / 1.1
        {"t 0, range without 0, minus", 0.0f, 5.0f, 1.0f, 0.1f, 0.2f, false, 1138},  // 1024 / 0.9
        {"t 0, range with 0", 0.0f, 5.0f, 1.0f, -0.1f, 0.2f, false, 1024},
        {"clamp not binding", 0.5f, 0.25f, 2.0f, -1.0f, 1.0f, false, 1365},  // 1024 / 0.75 = 1365.33
        {"upper clamp", 1.0f, 0.5f, 1.0f, -1.0f, 0.25f, true, 819},           // 1024 / 1.25 = 819.2
        {"negative value", 1.0f, -0.125f, 1.0f, -1.0f, 1.0f, true, 1170},  // 1024 / 0.875 = 1170.29
        {"pole: 1024", 1.0f, 0.1f, 10.0f, -1.0f, 1.0f, false, 1024},
    };
    for (const Row& r : kRows) {
        float X[1] = {r.x};
        float S[1] = {r.s};
        float thd[2] = {r.lo, r.hi};
        int gain[2] = {0, -7};
        k.c->LOGGain_Computation(gain, r.t, X, S, thd, 1.0f, 1, 1, r.plus);
        EXPECT_EQ(gain[0], r.want) << r.name;
        EXPECT_EQ(gain[1], -7) << r.name;
    }
    // The clamp range is thd times k.
    float X[1] = {0};
    float S[1] = {1};
    float thd[2] = {0.5f, 1.0f};
    int gain = 0;
    k.c->LOGGain_Computation(&gain, 0.0f, X, S, thd, 0.5f, 1, 1, false);
    EXPECT_EQ(gain, 1365);  // 1024 / (1 - 0.25)
}

TEST(OacsSearch, LinearRudderThroughTheMedianPoint)
{
    Core k;
    float a[4] = {1.0f, 0.0f, 3.0f, 2.0f};      // median of 1, 3, 2: 2
    float b[4] = {10.0f, 1.0f, 30.0f, 20.0f};   // median 20
    float out = 0;
    k.c->Rudder_Linear(&out, 1.0f, a, b);
    EXPECT_FLOAT_EQ(out, 10.5f);  // slope 19 / 2 through (0, 1)
}

}  // namespace
