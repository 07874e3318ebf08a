// The valid-map stage's use of the Gaussian pre-filter and the log ratio,
// on the synthetic camera's statistics: ratio planes R/G and B/G, outputs
// preloaded with 16 R and 16 B, scale 16 G, then the Q14 gradients of the
// smoothed ratios between row neighbours.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/TsfCore.h"
#include "lsc_gaussian_filter.h"
#include "support/synthetic_camera.h"

namespace {

TEST(RatioGradientCamera, SmoothedSumsAndLogRatioGradients)
{
    constexpr int W = SyntheticCamera::kStatW, H = SyntheticCamera::kStatH, n = GAUSSIAN_MAX_CELLS;
    SyntheticCamera cam;
    std::vector<uint32_t> isp_table(SyntheticCamera::kTableBytes / 4);
    QOR_TSF_SET_PROC_INFO_STRUCT frame{};
    cam.frame_input(0, 0, isp_table.data(), &frame);

    TsfCore core;
    auto kernel = std::make_unique<GAUSSIAN_KERNEL>();
    kernel->enable = 1;
    kernel->size = 5;
    kernel->sigma = 1.0f;
    core.get_gaussian_kernel(kernel.get());
    std::vector<float> ratio(2 * n, -1.0f);
    std::vector<unsigned int> planes(3 * n, 0);  // 16 R, 16 B, then 16 G
    for (int k = 0; k < W * H; ++k) {
        const int r = static_cast<int>(cam.stats[3 * k]), g = static_cast<int>(cam.stats[3 * k + 1]),
                  b = static_cast<int>(cam.stats[3 * k + 2]);
        ratio[k] = static_cast<float>(r) / static_cast<float>(g);
        ratio[n + k] = static_cast<float>(b) / static_cast<float>(g);
        planes[k] = 16u * r;
        planes[n + k] = 16u * b;
        planes[2 * n + k] = 16u * g;
        kernel->valid_cr[k] = kernel->valid_cb[k] = k % 11 != 0;  // a few invalid cells
    }
    const std::vector<unsigned int> before = planes;
    core.apply_gaussian_filter(nullptr, ratio.data(), planes.data() + 2 * n, planes.data(), W, H, kernel.get());

    // The scene's shading is smooth: the smoothed sums stay within 3% of
    // the cells' own, and most of them change.
    int changed = 0;
    for (int p = 0; p < 2; ++p) {
        for (int k = 0; k < W * H; ++k) {
            const double own = before[p * n + k], got = planes[p * n + k];
            ASSERT_NEAR(got / own, 1.0, 0.03) << "plane " << p << " cell " << k;
            changed += got != own;
        }
    }
    EXPECT_GT(changed, W * H);

    // Gradients as the valid-map stage forms them: ln(X[x+1] G[x] / (G[x+1] X[x]))
    // in Q14 from 64-bit products; ln(1 + u) ~ u - u^2 / 2 is within u^3 / 3.
    const unsigned int* G = planes.data() + 2 * n;
    int checked = 0;
    for (int p = 0; p < 2; ++p) {
        const unsigned int* X = planes.data() + p * n;
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x + 1 < W; x += 4) {
                int64_t num[4] = {}, den[4] = {};
                const int lanes = std::min(4, W - 1 - x);
                for (int l = 0; l < 4; ++l) {
                    const int k = y * W + x + (l < lanes ? l : 0);
                    num[l] = static_cast<int64_t>(X[k + 1]) * G[k];
                    den[l] = static_cast<int64_t>(G[k + 1]) * X[k];
                }
                int four[4];
                core.appro_grad_slim_neon64(lsc_make_i64x2x2(num), lsc_make_i64x2x2(den), four);
                for (int l = 0; l < lanes; ++l) {
                    int gx = 0;
                    core.appro_grad_slim<long>(num[l], den[l], &gx);
                    ASSERT_EQ(four[l], gx);
                    const double u = static_cast<double>(num[l]) / static_cast<double>(den[l]) - 1.0;
                    ASSERT_NEAR(gx, 16384.0 * std::log1p(u), 16384.0 * std::fabs(u * u * u) / 3.0 + 2.0)
                        << "plane " << p << " cell " << x + l << "," << y;
                    ++checked;
                }
            }
        }
    }
    EXPECT_EQ(checked, 2 * (W - 1) * H);
}

}  // namespace
