// Radial profiles and the signed maps of the global stage.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/TsfCore.h"
#include "lsc_log_math.h"

namespace {

constexpr int32_t kGuard = 0x5A5A5A5A;

struct Core {
    TsfCore* c = TsfCore::getInstance();
    ~Core() { c->destroyInstance(c); }
};

// Both profiles of a w x h grid, with a guard word behind each.
struct Profiles {
    int w, h;
    std::vector<int32_t> m1, m2;
    Profiles(TsfCore* c, TSF_SCK_PARAM_T p, int w_, int h_, float cx = 1.0f, float cy = 1.0f)
        : w(w_), h(h_), m1(static_cast<size_t>(w_ * h_) + 1, kGuard), m2(m1)
    {
        c->cx = cx;
        c->cy = cy;
        result = c->SCK_initialize(p, w, h, m1.data(), m2.data());
    }
    int32_t at1(int x, int y) const { return m1[static_cast<size_t>(y * w + x)]; }
    int32_t at2(int x, int y) const { return m2[static_cast<size_t>(y * w + x)]; }
    bool guards() const { return m1.back() == kGuard && m2.back() == kGuard; }
    int result = 0;
};

// The four-cell group formula for one cell: r^e = e^(e ln r) in single
// precision, m * 65536 in single precision clamped into [0, 65536].
int32_t group_formula(float dx, float dy, float cx, float cy, float e, float rad)
{
    const float cx2 = cx * cx, cy2 = cy * cy;
    const float r = std::sqrt((cx2 * dx) * dx + (cy2 * dy) * dy);
    const float k = std::pow(rad, e);
    const float a = c_expf(e * c_logf(r));
    const float m = k + a > 0.0f ? a / (k + a) : 0.0f;
    const float v = m * 65536.0f;
    if (!(v > 0.0f)) return 0;
    return v > 65536.0f ? 65536 : static_cast<int32_t>(v);
}

// The leftover formula: powf, m * 65536 in double clamped into [0, 65535].
int32_t tail_formula(float dx, float dy, float cx, float cy, float e, float rad)
{
    const float cx2 = cx * cx, cy2 = cy * cy;
    const float r = std::sqrt((cx2 * dx) * dx + (cy2 * dy) * dy);
    const float k = std::pow(rad, e);
    const float a = std::pow(r, e);
    const float m = k + a > 0.0f ? a / (k + a) : 0.0f;
    const double v = static_cast<double>(m) * 65536.0;
    return v > 65535.0 ? 65535 : static_cast<int32_t>(v);
}

// Every cell against its part's formula, on grids with and without
// leftovers, odd and even, and rows whose middle splits a group.
TEST(RadialMaps, EveryCellEqualsItsPartsFormula)
{
    Core k;
    const TSF_SCK_PARAM_T p{2.0f, 11.3f, 3.7f, 6.25f};
    const float cx = 1.0f - 37.0f / 256.0f, cy = 1.0f - 64.0f / 256.0f;
    for (auto [w, h] : {std::pair{40, 30}, {44, 31}, {42, 30}, {41, 29}, {8, 1}, {3, 2}, {4, 4}}) {
        Profiles pr(k.c, p, w, h, cx, cy);
        EXPECT_EQ(pr.result, 1);
        EXPECT_TRUE(pr.guards()) << w << "x" << h;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const float dx = (static_cast<float>(x) + 0.5f) - static_cast<float>(w) / 2.0f;
                const float dy = (static_cast<float>(y) + 0.5f) - static_cast<float>(h) / 2.0f;
                const bool group = x < w / 4 * 4;
                const auto want = group ? group_formula : tail_formula;
                ASSERT_EQ(pr.at1(x, y), want(dx, dy, cx, cy, p.exp1, p.radius1)) << w << "x" << h << " " << x << ","
                                                                                   << y;
                ASSERT_EQ(pr.at2(x, y), want(dx, dy, cx, cy, p.exp2, p.radius2)) << w << "x" << h << " " << x << ","
                                                                                   << y;
            }
        }
    }
    // An even grid has no cell at r = 0: the four centre cells share
    // r = sqrt(0.5) and a non-zero weight, and the profile rises outward.
    Profiles round(k.c, TSF_SCK_PARAM_T{2.0f, 1.0f, 2.0f, 1.0f}, 40, 30);
    EXPECT_EQ(round.at1(19, 14), 21845);  // 0.5 / 1.5 = 1/3
    for (auto [x, y] : {std::pair{20, 14}, {19, 15}, {20, 15}}) EXPECT_EQ(round.at1(x, y), round.at1(19, 14));
    EXPECT_LT(round.at1(19, 14), round.at1(25, 14));
    EXPECT_LT(round.at1(25, 14), round.at1(39, 14));
}

// Radius 0: K = 0 and every cell with r > 0 weighs a / a = 1, stored as
// 65536 in the groups and 65535 in the w mod 4 leftovers; the centre cell
// of an odd grid (r = 0) gives 0.
TEST(RadialMaps, ZeroRadiusSaturatesGroupsAndLeftoversApart)
{
    Core k;
    const TSF_SCK_PARAM_T p{2.0f, 0.0f, 1.5f, 0.0f};
    Profiles even(k.c, p, 42, 30);
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 42; ++x) {
            const int32_t want = x < 40 ? 65536 : 65535;
            ASSERT_EQ(even.at1(x, y), want) << x << "," << y;
            ASSERT_EQ(even.at2(x, y), want) << x << "," << y;
        }
    }
    Profiles odd(k.c, p, 41, 31);
    EXPECT_EQ(odd.at1(20, 15), 0);
    EXPECT_EQ(odd.at2(20, 15), 0);
    EXPECT_EQ(odd.at1(19, 15), 65536);
    EXPECT_EQ(odd.at1(40, 15), 65535);
    // A leftover cell at r = 0: width 1.
    Profiles column(k.c, p, 1, 3);
    EXPECT_EQ(column.at1(0, 1), 0);
    EXPECT_EQ(column.at1(0, 0), 65535);
}

// a_x = 128 (cx = 0.5) halves the horizontal distance: on an odd grid dx is
// an integer, and dx = 2 with cx = 0.5 weighs what dx = 1 does with cx = 1.
TEST(RadialMaps, AspectFactorScalesTheHorizontalDistance)
{
    Core k;
    const TSF_SCK_PARAM_T p{2.4f, 7.0f, 4.0f, 12.0f};
    Profiles full(k.c, p, 41, 31, 1.0f, 1.0f);
    Profiles half(k.c, p, 41, 31, 1.0f - 128.0f / 256.0f, 1.0f);
    for (int y = 0; y < 31; ++y) {
        for (int d = 1; d <= 10; ++d) {
            ASSERT_EQ(half.at1(20 + 2 * d, y), full.at1(20 + d, y)) << d << "," << y;
            ASSERT_EQ(half.at2(20 - 2 * d, y), full.at2(20 - d, y)) << d << "," << y;
        }
        EXPECT_EQ(half.at1(20, y), full.at1(20, y));
    }
    EXPECT_NE(half.at1(30, 15), full.at1(30, 15));
}

TEST(RadialMaps, EmptyGridWritesNothing)
{
    Core k;
    const TSF_SCK_PARAM_T p{2.0f, 1.0f, 2.0f, 1.0f};
    for (auto [w, h] : {std::pair{0, 30}, {40, 0}, {-4, 30}, {40, -1}}) {
        std::vector<int32_t> m1(8, kGuard), m2(8, kGuard);
        k.c->cx = k.c->cy = 1.0f;
        EXPECT_EQ(k.c->SCK_initialize(p, w, h, m1.data(), m2.data()), 1);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(m1[i] & m2[i], kGuard) << w << "x" << h;
    }
}

// The signed map rule: -t / 512 with halves away from zero, t = m * s.
struct MapRow {
    const char* name;
    int32_t m;
    int32_t s;  // only the low 16 bits count
    int32_t want;
};
constexpr MapRow kMap[] = {
    {"full weight, s = 512", 65535, 512, -65535},
    {"t = -1", 1, -1, 0},
    {"t = -256", 256, -1, 1},
    {"t = 256", 1, 256, -1},
    {"t = -257", 257, -1, 1},
    {"t = 255", 255, 1, 0},
    {"strength 0", 65536, 0, 0},
    {"high half ignored", 65536, 0x10000 | 512, -65536},
    {"negative strength", 65536, -32768, 4194304},
};

TEST(SignedMaps, GlobalAndPreShadingFollowTheRule)
{
    Core k;
    for (const MapRow& r : kMap) {
        const std::vector<int32_t> m1(6, r.m), m2(6, r.m);
        std::vector<int32_t> g1(7, kGuard), g2(7, kGuard), p1(7, kGuard), p2(7, kGuard);
        k.c->Hr_cur = r.s;
        k.c->Hb_cur = r.s;
        int hr = r.s, hb = r.s;
        EXPECT_EQ(k.c->calculate_global_map(const_cast<int*>(m1.data()), const_cast<int*>(m2.data()), 3, 2,
                                            g1.data(), g2.data()),
                  1);
        EXPECT_EQ(k.c->calculate_global_map_pre_shad(const_cast<int*>(m1.data()), const_cast<int*>(m2.data()), &hr,
                                                     &hb, 3, 2, p1.data(), p2.data()),
                  1);
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(g1[i], r.want) << r.name;
            EXPECT_EQ(g2[i], r.want) << r.name;
            EXPECT_EQ(p1[i], r.want) << r.name;
            EXPECT_EQ(p2[i], r.want) << r.name;
        }
        EXPECT_EQ(g1[6] & g2[6] & p1[6] & p2[6], kGuard) << r.name;
    }
    // Nothing for a height or width below 1.
    std::vector<int32_t> m(4, 100), g(4, kGuard);
    int s = 512;
    k.c->Hr_cur = k.c->Hb_cur = 512;
    EXPECT_EQ(k.c->calculate_global_map(m.data(), m.data(), 4, 0, g.data(), g.data()), 1);
    EXPECT_EQ(k.c->calculate_global_map_pre_shad(m.data(), m.data(), &s, &s, 0, 1, g.data(), g.data()), 1);
    for (int v : g) EXPECT_EQ(v, kGuard);
}

}  // namespace
