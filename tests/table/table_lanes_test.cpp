// The table kernels that run in lanes, each against its plain form on
// random inputs.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "lsc_common.h"
#include "lsc_table_eval.h"
#include "lsc_table_fit.h"
#include "support/log_capture.h"
#include "table/lanes4.h"
#include "table/table_fixture.h"

// Random planes on grids whose block rows are and are not multiples of
// four, small and large noise (fields out of range in a few or most
// blocks), both channel modes: the last channel's fields and log lines
// match the plain form, and the table holds pack_lsc_coef of the fields,
// the channels that were not fitted untouched.
TEST(SplineFitLanes, BlocksMatchThePlainFormAndPackedWords)
{
    struct Case { int gx, gy, noise, mode; };
    constexpr Case cases[] = {
        {17, 17, 50, 1}, {17, 17, 90000, 1}, {10, 7, 3000, 1}, {6, 5, 400000, 0},
        {2, 2, 50, 1},   {21, 3, 150000, 0}, {9, 12, 2000000, 1}, {5, 9, 60000, 1},
    };
    unsigned seed = 11;
    for (const Case& t : cases) {
        FitWork f(make_geometry(4000, 3000, t.gx, t.gy));
        auto planes = smooth_planes(t.gx, t.gy, t.noise, ++seed, 8400.0);
        const int blocks = (t.gx - 1) * (t.gy - 1);
        f.table.assign(32 * blocks, 0xA5A5A5A5u);
        LogCapture log;
        FixedPoint_shadingSplineFromGainData_unpacked(&f.p, planes.data(), f.table.data(), f.coef.data(), &f.s,
                                                      t.mode);
        std::vector<std::string> want_log, got_log;
        for (const auto& l : log.lines())
            if (l.text.find("ch=3,") != std::string::npos) got_log.push_back(l.text);
        const int* G = f.s.gain + 3 * t.gx * t.gy;
        for (int by = 0; by + 1 < t.gy; ++by)
            for (int bx = 0; bx + 1 < t.gx; ++bx) {
                const auto want = plain_spline_block(f, G, t.gx, bx, by, [&](int k, int) {
                    want_log.push_back("[compute_spline] OVERFLOW: ch=3, x=" + std::to_string(bx) + ", y=" +
                                       std::to_string(by) + ", ceof[" + std::to_string(k) +
                                       "], gain=" + std::to_string(G[by * t.gx + bx]) + "\n");
                });
                for (int k = 0; k < 12; ++k)
                    ASSERT_EQ(f.coef[(3 * blocks + by * (t.gx - 1) + bx) * 12 + k], want[k])
                        << t.gx << "x" << t.gy << " noise " << t.noise << " block " << bx << "," << by << " k " << k;
            }
        EXPECT_EQ(got_log, want_log) << t.gx << "x" << t.gy << " noise " << t.noise;
        std::vector<unsigned int> packed(32 * blocks, 0xA5A5A5A5u);
        pack_lsc_coef(&f.p, f.coef.data(), packed.data(), t.mode);
        EXPECT_EQ(f.table, packed) << t.gx << "x" << t.gy << " noise " << t.noise;
    }
}

namespace {

// Point-by-point bilinear resampling: Q12 steps and positions, the
// four-sample Q24 blend floored, the last row and column blended in
// wrapping 32-bit arithmetic, the last point copied.
std::vector<int> plain_bilinear(const std::vector<int>& src, int sw, int sh, int dw, int dh)
{
    std::vector<int> dst(static_cast<size_t>(dw) * dh, 0);
    const int64_t stepx = dw > 1 ? (int64_t{sw} - 1) * 4096 / (dw - 1) : 0;
    const int64_t stepy = dh > 1 ? (int64_t{sh} - 1) * 4096 / (dh - 1) : 0;
    auto at = [&](int64_t r, int64_t c) -> int64_t { return src[static_cast<size_t>(r * sw + c)]; };
    auto lerp = [](int64_t a, int64_t b, int64_t w) {
        return lsc::wrap32(static_cast<uint32_t>(lsc::mul32(static_cast<int32_t>(4096 - w), static_cast<int32_t>(a))) +
                           static_cast<uint32_t>(lsc::mul32(static_cast<int32_t>(w), static_cast<int32_t>(b)))) >> 12;
    };
    const int dc = sw > 1 ? 1 : 0, dr = sh > 1 ? 1 : 0;
    for (int i = 0; i < dh; ++i)
        for (int j = 0; j < dw; ++j) {
            const int64_t y = stepy * i, x = stepx * j, r = y >> 12, c = x >> 12, wy = y & 4095, wx = x & 4095;
            int v;
            if (i < dh - 1 && j < dw - 1)
                v = static_cast<int>((((4096 - wx) * at(r, c) + wx * at(r, c + dc)) * (4096 - wy) +
                                      (4096 - wx) * wy * at(r + dr, c) + wx * wy * at(r + dr, c + dc)) >> 24);
            else if (i == dh - 1 && j < dw - 1)
                v = lerp(at(r, c), at(r, c + dc), wx);
            else if (j == dw - 1 && i < dh - 1)
                v = lerp(at(r, c), at(r + dr, c), wy);
            else
                v = src.back();
            dst[static_cast<size_t>(i) * dw + j] = v;
        }
    return dst;
}

}  // namespace

// Random sizes (one-value axes, up and down, destinations wider than one
// strip of columns) and values over the whole int range.
TEST(ResampleLanes, BilinearMatchesThePointByPointBlend)
{
    std::mt19937 rng(5);
    struct Size { int sw, sh, dw, dh; };
    std::vector<Size> sizes = {{17, 17, 40, 30}, {1, 9, 7, 5}, {9, 1, 300, 4}, {1, 1, 3, 3}, {40, 30, 17, 17},
                               {3, 200, 2, 261}, {130, 2, 257, 2}};
    for (int t = 0; t < 30; ++t) {
        const int sw = 1 + static_cast<int>(rng() % 50);
        const int sh = 1 + static_cast<int>(rng() % 50);
        const int dw = 2 + static_cast<int>(rng() % 300);
        const int dh = 2 + static_cast<int>(rng() % 60);
        sizes.push_back({sw, sh, dw, dh});
    }
    for (const Size& z : sizes) {
        std::vector<int> src(static_cast<size_t>(z.sw) * z.sh);
        for (int& v : src) v = static_cast<int>(rng());
        std::vector<int> got(static_cast<size_t>(z.dw) * z.dh, 0);
        BilinearScaling(got.data(), src.data(), z.sw, z.sh, z.dw, z.dh);
        ASSERT_EQ(got, plain_bilinear(src, z.sw, z.sh, z.dw, z.dh)) << z.sw << "x" << z.sh << " -> " << z.dw << "x" << z.dh;
    }
}

// Random words in every field (bits above the field too, which the mask
// drops), both channel modes: the table holds the plain 64-bit pairs of
// the fitted channels; the others keep their words.
TEST(PackLanes, WordsMatchThePlainPairs)
{
    std::mt19937 rng(13);
    for (const auto& [gx, gy, mode] : {std::array{17, 17, 1}, std::array{5, 3, 0}, std::array{2, 2, 1}}) {
        const LSC_PARAM_T p = make_geometry(4000, 3000, gx, gy);
        const int blocks = (gx - 1) * (gy - 1);
        std::vector<int> coef(48 * blocks);
        for (int& v : coef) v = static_cast<int>(rng());
        std::vector<unsigned int> got(32 * blocks, 0x5A5A5A5Au), want = got;
        for (int c = 0; c < 4; ++c) {
            if (mode != 1 && (c == 1 || c == 2)) continue;
            for (int b = 0; b < blocks; ++b)
                for (int q = 0; q < 4; ++q) {
                    const int* e = &coef[(c * blocks + b) * 12 + 3 * q];
                    uint64_t pair = 0;
                    for (int j = 0; j < 3; ++j) pair |= static_cast<uint64_t>(static_cast<uint32_t>(e[j]) & 0xFFFFFu) << (20 * j);
                    want[b * 32 + c * 8 + 2 * q] = static_cast<uint32_t>(pair);
                    want[b * 32 + c * 8 + 2 * q + 1] = static_cast<uint32_t>(pair >> 32);
                }
        }
        LSC_PARAM_T q = p;
        pack_lsc_coef(&q, coef.data(), got.data(), mode);
        EXPECT_EQ(got, want) << gx << "x" << gy << " mode " << mode;
    }
}

// Random second derivatives over the whole int range and random abscissae
// (wrapping squares), 2..21 points per axis: the curvature planes match
// the point-by-point terms, x with its first, middle and last interval,
// y with its first interval in the middle, the last point of each line
// untouched.
TEST(CurvatureLanes, TermsMatchThePointByPointForm)
{
    std::mt19937 rng(17);
    auto term = [](int32_t h2, int m) {
        return static_cast<int32_t>(static_cast<uint32_t>(h2) * static_cast<uint32_t>(m)) / 96;
    };
    for (int trial = 0; trial < 60; ++trial) {
        const int gx = 2 + static_cast<int>(rng() % 20);
        const int gy = 2 + static_cast<int>(rng() % 20);
        const int n = gx * gy;
        std::vector<int> d2(n), cx(gx), ry(gy);
        for (int& v : d2) v = static_cast<int>(rng());
        for (int& v : cx) v = static_cast<int>(rng());
        for (int& v : ry) v = static_cast<int>(rng());
        auto sq = [](const std::vector<int>& x, int a, int b) {
            const uint32_t d = static_cast<uint32_t>(x[b]) - static_cast<uint32_t>(x[a]);
            return static_cast<int32_t>(d * d);
        };
        std::vector<int> near_x(n, 0x11), far_x(n, 0x22), near_y(n, 0x33), far_y(n, 0x44);
        std::vector<int> want_nx = near_x, want_fx = far_x, want_ny = near_y, want_fy = far_y;
        auto line = [&](int m, int32_t first2, int32_t mid2, int32_t last2, auto at, std::vector<int>& nr,
                        std::vector<int>& fr) {
            for (int k = 0; k + 1 < m; ++k) {
                const int32_t h2 = k == 0 ? first2 : k == m - 2 ? last2 : mid2;
                nr[at(k)] = term(h2, d2[at(k)]);
                fr[at(k)] = k + 2 < m ? term(mid2, d2[at(k + 1)]) : 0;
            }
        };
        for (int y = 0; y < gy; ++y)
            line(gx, sq(cx, 0, 1), gx >= 3 ? sq(cx, 1, 2) : 0, sq(cx, gx - 2, gx - 1),
                 [&](int k) { return y * gx + k; }, want_nx, want_fx);
        for (int x = 0; x < gx; ++x)
            line(gy, sq(ry, 0, 1), sq(ry, 0, 1), sq(ry, gy - 2, gy - 1), [&](int k) { return k * gx + x; }, want_ny,
                 want_fy);
        compute_fx2(d2.data(), cx.data(), near_x.data(), far_x.data(), gx, gy);
        compute_fy2(d2.data(), ry.data(), near_y.data(), far_y.data(), gx, gy);
        ASSERT_EQ(near_x, want_nx) << gx << "x" << gy;
        ASSERT_EQ(far_x, want_fx) << gx << "x" << gy;
        ASSERT_EQ(near_y, want_ny) << gx << "x" << gy;
        ASSERT_EQ(far_y, want_fy) << gx << "x" << gy;
    }
}

// Four doubles at a time, each lane drawn from the int32 limits and their
// neighbours, NaN, infinities, signed zeros, halves and random values in
// and beyond the range: every lane matches the scalar lsc_sat_i32, whether
// its group is all in range or not.
TEST(SatLanes, SaturatingCastMatchesTheScalarCast)
{
    const double edges[] = {-2147483648.0,
                            -2147483648.5,
                            -2147483647.5,
                            -2147483649.0,
                            2147483647.0,
                            2147483646.5,
                            2147483647.5,
                            2147483648.0,
                            std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(),
                            0.0,
                            -0.0,
                            0.5,
                            -0.5,
                            -1.5,
                            1e300,
                            -1e300};
    const int n_edges = static_cast<int>(sizeof edges / sizeof edges[0]);
    std::mt19937 rng(29);
    std::uniform_int_distribution<int> pick(0, n_edges + 2);
    std::uniform_real_distribution<double> wide(-4.0e9, 4.0e9), narrow(-3.0e6, 3.0e6);
    for (int trial = 0; trial < 4000; ++trial) {
        double v[4];
        for (double& x : v) {
            const int k = pick(rng);
            if (k < n_edges)
                x = edges[k];
            else if (k == n_edges)
                x = wide(rng);
            else
                x = narrow(rng);
        }
        lsc_lanes::D4 q;
        std::memcpy(&q, v, sizeof q);
        const lsc_lanes::S4 got = lsc_lanes::sat_i32(q);
        for (int l = 0; l < 4; ++l) ASSERT_EQ(got[l], lsc_sat_i32(v[l])) << "trial " << trial << " lane " << l << " " << v[l];
    }
}
