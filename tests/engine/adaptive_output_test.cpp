// The engine's output table follows the scene: the adaptive fit, its
// coefficient-to-gain output and the calibration merge on the synthetic
// camera.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "QORTsf.h"
#include "support/synthetic_camera.h"

namespace {

constexpr int kPoints = SyntheticCamera::kGrid * SyntheticCamera::kGrid;

// A host after the temporal window's worth of preview frames.
void run_window(SyntheticHost& h)
{
    ASSERT_EQ(h.init(), S_TSF_OK);
    for (int f = 0; f < h.cam.cfg.ma_num; ++f) ASSERT_EQ(h.run_frame(f, 0), S_TSF_OK) << f;
}

// Largest deviation in percent of channel c of the output gain table from
// the calibration (OTP) gain of the same grid point.
double worst_vs_calibration(const SyntheticHost& h, int c)
{
    double worst = 0.0;
    for (int i = 0; i < kPoints; ++i) {
        const uint32_t w = h.cam.otp_packed[static_cast<size_t>(2 * i + c / 2)];
        const double cal = (c % 2 == 0) ? (w & 0xffffu) : (w >> 16);
        worst = std::max(worst, 100.0 * std::fabs(h.out_gain[static_cast<size_t>(c * kPoints + i)] / cal - 1.0));
    }
    return worst;
}

// Under the default scene shading the output gains flatten the flat
// field's R/G and B/G: from 16.4 % and 11.6 % to 3.0 % and 1.8 % measured
// (the corner blocks carry most of it: the fit's smooth maps extrapolate
// them from the outer blocks).
TEST(AdaptiveOutput, SceneShadingIsFlattened)
{
    SyntheticHost h;
    run_window(h);
    const SyntheticFlatness f = synthetic_flatness(h.cam, h.out_table.data());
    EXPECT_GT(f.rg_before, 15.0);
    EXPECT_GT(f.bg_before, 10.0);
    EXPECT_LT(f.rg_after, 3.5);
    EXPECT_LT(f.bg_after, 2.5);
    // R rises above the greens toward the corners and B falls below them.
    const int corner = 0;
    const double g = h.out_gain[static_cast<size_t>(kPoints + corner)];
    EXPECT_NEAR(h.out_gain[static_cast<size_t>(3 * kPoints + corner)] / g, 1.2, 0.04);
    EXPECT_NEAR(h.out_gain[corner] / g, 0.9, 0.03);
    // The greens keep the calibration.
    EXPECT_EQ(worst_vs_calibration(h, 1), 0.0);
    EXPECT_EQ(worst_vs_calibration(h, 2), 0.0);
}

// Without scene shading the fit finds only the unit's own colour shading:
// R and B stay within 2.9 % and 1.9 % (measured) of the calibration.
TEST(AdaptiveOutput, NoSceneShadingKeepsTheCalibration)
{
    SyntheticCameraConfig cfg;
    cfg.scene_shading = 0.0f;
    SyntheticHost h(cfg);
    run_window(h);
    EXPECT_LT(worst_vs_calibration(h, 3), 3.5);
    EXPECT_LT(worst_vs_calibration(h, 0), 2.5);
    const SyntheticFlatness f = synthetic_flatness(h.cam, h.out_table.data());
    EXPECT_LT(f.rg_after, 2.5);
    EXPECT_LT(f.bg_after, 2.0);
}

}  // namespace
