/*
 * Checks gradient_magnitude() with ramps, flat planes and a reference that needs no padding.
 * ref_gradient() first runs down the columns to get a smoothed and a differenced plane, then along
 * the rows with the roles crossed: differencing the smoothed plane gives gx, smoothing the
 * differenced one gives gy. The mode picks one kernel row for both steps.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "lsc_grid_filters.h"

namespace {

using Plane = std::vector<int>;

// Reference with border replication by clamped indices (no padded planes).
Plane ref_gradient(const Plane& v, int w, int h, int mode)
{
    // Half kernels scaled by 128. A kS row starts with the centre tap and sums to 128 once the
    // others count twice, as in 100 + 2 * 14. A kD row weighs the differences at distances 1 to 4
    // and sums to 128 as it stands.
    static const int kS[4][4] = {{128, 0, 0, 0}, {100, 14, 0, 0}, {68, 28, 2, 0}, {50, 31, 7, 1}};
    static const int kD[4][4] = {{128, 0, 0, 0}, {101, 27, 0, 0}, {86, 37, 5, 0}, {68, 47, 11, 2}};
    // Modes outside 0 to 2 share the last row, so 3, 7 and -2 must agree.
    const int m = (mode >= 0 && mode <= 2) ? mode : 3;
    auto px = [&](const Plane& p, int r, int c) { return p[std::clamp(r, 0, h - 1) * w + std::clamp(c, 0, w - 1)]; };
    Plane sm(v.size()), dv(v.size()), out(v.size());
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            int s = kS[m][0] * px(v, r, c), d = 0;
            for (int k = 1; k <= 3; ++k) s += kS[m][k] * (px(v, r - k, c) + px(v, r + k, c));
            for (int k = 1; k <= 4; ++k) d += kD[m][k - 1] * (px(v, r - k, c) - px(v, r + k, c));
            sm[r * w + c] = (s + 64) >> 7;
            // Rounds the magnitude, so opposite slopes give opposite values: 64 gives 1 and -64
            // gives -1, where a plain (d + 64) >> 7 would give 0.
            dv[r * w + c] = d >= 0 ? (d + 64) >> 7 : -((64 - d) >> 7);
        }
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            int gx = 0, gy = kS[m][0] * px(dv, r, c);
            for (int k = 1; k <= 4; ++k) gx += kD[m][k - 1] * (px(sm, r, c - k) - px(sm, r, c + k));
            for (int k = 1; k <= 3; ++k) gy += kS[m][k] * (px(dv, r, c - k) + px(dv, r, c + k));
            const int ax = (std::abs(gx) + 64) >> 7, ay = (std::abs(gy) + 64) >> 7;
            // The larger magnitude plus half the smaller, rounded down: 3 and 4 give (3 + 4 + 4)
            // >> 1 = 5.
            out[r * w + c] = (ax + ay + std::max(ax, ay)) >> 1;
        }
    return out;
}

}  // namespace

TEST(GradientMagnitude, RampsAndConstants)
{
    const int w = 40, h = 30;
    Plane hramp(w * h), vramp(w * h), flat(w * h, -321), out(w * h + 1, -7);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) { hramp[r * w + c] = c; vramp[r * w + c] = r; }
    gradient_magnitude(hramp.data(), 4, 4, w, h, 0, out.data());
    // Columns 6 and 8 differ by 2, so ax = 2, ay = 0 and (2 + 0 + 2) >> 1 = 2.
    EXPECT_EQ(out[5 * w + 7], 2);
    EXPECT_EQ(out[5 * w + 0], 1);  // first column: one-sided difference
    EXPECT_EQ(out.back(), -7);
    gradient_magnitude(vramp.data(), 4, 4, w, h, 0, out.data());
    EXPECT_EQ(out[5 * w + 7], 2);
    for (int mode : {0, 1, 2, 3, -1}) {
        gradient_magnitude(flat.data(), 4, 4, w, h, mode, out.data());
        EXPECT_EQ(Plane(out.begin(), out.end() - 1), Plane(w * h, 0)) << "mode " << mode;
    }
}

// Every mode against the clamped reference; pads shorter than the kernels'
// reach give the same result as full pads.
TEST(GradientMagnitude, ModesAndPadsAgainstReference)
{
    struct Grid { int w, h; };
    constexpr Grid kGrids[] = {{40, 30}, {17, 17}, {5, 3}, {1, 1}};
    std::mt19937 rng(9);
    std::uniform_int_distribution<int> v(-5000, 5000);
    for (Grid g : kGrids) {
        Plane src(g.w * g.h);
        for (auto& e : src) e = v(rng);
        for (int mode : {0, 1, 2, 3, 7, -2}) {
            const Plane want = ref_gradient(src, g.w, g.h, mode);
            for (int pad : {4, 2, 1, 0}) {
                Plane out(g.w * g.h, -1);
                gradient_magnitude(src.data(), pad, pad, g.w, g.h, mode, out.data());
                EXPECT_EQ(out, want) << g.w << "x" << g.h << " mode " << mode << " pad " << pad;
            }
        }
    }
}

TEST(GradientMagnitude, OversizedGridsOrPadsWriteNothing)
{
    struct Row { const char* name; int w, h, hpad, vpad; };
    // Each row breaks one limit: at most 40 x 30 cells, pads from 0 to 4, no empty side.
    constexpr Row kRows[] = {
        {"41 x 30", 41, 30, 0, 0}, {"40 x 31", 40, 31, 0, 0}, {"vpad 5", 40, 30, 4, 5},
        {"hpad 5", 40, 30, 5, 4}, {"negative hpad", 4, 4, -1, 1}, {"negative vpad", 4, 4, 1, -1},
        {"width 0", 0, 4, 1, 1}, {"height 0", 4, 0, 1, 1},
    };
    const Plane src(41 * 31, 3);
    for (const Row& r : kRows) {
        Plane out(41 * 31, -1);
        gradient_magnitude(src.data(), r.hpad, r.vpad, r.w, r.h, 0, out.data());
        EXPECT_EQ(out, Plane(41 * 31, -1)) << r.name;
    }
}
