// Field-of-view adaptation of a table, its radial kernel and the radial
// and mask utilities.
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "ShadingTrans.h"
#include "lsc_vra.h"
#include "support/log_capture.h"
#include "support/synthetic_camera.h"

namespace {

// A 17 x 17-sized object and a request on the camera's table: base 40 x 30,
// wide ratios 100, ultra-wide 120.
struct Vra {
    SyntheticCamera cam;
    ShadingTrans t{};
    LSC_VRA_PARA para{};
    std::vector<uint32_t> out = std::vector<uint32_t>(cam.golden.size() + 4, 0xA5A5A5A5u);
    LSC_VRA_STRUCT req{};

    Vra()
    {
        LSC_WORKBUF_SIZE size{17, 17, 0, 0, 0, 0};
        t.shading_get_workbuf_size(&size);
        para.vra_strength = 8192;
        para.vra_radius_ext = 5;
        para.vra_mode = 1;
        para.uw_h_ratio = para.uw_v_ratio = 120;
        para.w_h_ratio = para.w_v_ratio = 100;
        para.tele_h_ratio = para.tele_v_ratio = 50;
        req.enable = 1;
        req.level = 16;
        req.base_width = 40;
        req.base_height = 30;
        req.img_width = SyntheticCamera::kSensorW;
        req.img_height = SyntheticCamera::kSensorH;
        req.vra_para = &para;
        req.in = cam.golden.data();
        req.out = out.data();
    }
    int run() { return t.shading_VRA(&req); }
    bool out_is_copy() const
    {
        return std::equal(cam.golden.begin(), cam.golden.end(), out.begin()) && out[cam.golden.size()] == 0xA5A5A5A5u;
    }
    int32_t gain(const std::vector<uint32_t>& tbl, int block, int c) const
    {
        return synthetic_table_gain(tbl.data(), block, c, 0, 0);
    }
};

TEST(ShadingVra, CopyWhenOffOrAtFullLevel)
{
    for (int k = 0; k < 2; ++k) {
        Vra v;
        (k == 0 ? v.req.enable : v.req.level) = k == 0 ? 0 : 32;
        EXPECT_EQ(v.run(), 0);
        EXPECT_TRUE(v.out_is_copy());
        EXPECT_EQ(v.req.lsc_param.grid_x, 17);
    }
}

TEST(ShadingVra, MapSizesByMode)
{
    struct {
        int mode, tele;
        const char* line;
    } const rows[] = {
        {1, 50, "[VRA][real_width, real_height, norm_width, norm_height, max_width, max_height] = [40, 30, 40, 30, 48, "
                "36]\n"},
        {0, 50, "[VRA][real_width, real_height, norm_width, norm_height, max_width, max_height] = [48, 36, 48, 36, 48, "
                "36]\n"},
        {2, 50, "[VRA][real_width, real_height, norm_width, norm_height, max_width, max_height] = [21, 16, 21, 16, 48, "
                "36]\n"},  // t = 15
        {2, 60, "[VRA][real_width, real_height, norm_width, norm_height, max_width, max_height] = [24, 18, 24, 18, 48, "
                "36]\n"},
    };
    for (const auto& r : rows) {
        Vra v;
        v.para.vra_mode = r.mode;
        v.para.tele_h_ratio = v.para.tele_v_ratio = r.tele;
        LogCapture log;
        EXPECT_EQ(v.run(), 0);
        EXPECT_TRUE(log.has(r.line)) << r.mode << " " << r.tele;
        EXPECT_EQ(log.contains("smaller than 16"), r.mode == 2 && r.tele == 50);
    }
}

TEST(ShadingVra, UnitStrengthKeepsTheTable)
{
    // s = 1: the factor is 1, the table comes back through evaluation,
    // resize and fit. Stronger shading raises the corner, not the centre.
    for (int mode : {1, 2}) {
        Vra v;
        v.para.vra_mode = mode;  // 40 x 30 map, and 21 x 16 (within the table's grid)
        ASSERT_EQ(v.run(), 0);
        for (int b : {0, 136, 255})
            for (int c : {0, 1, 3}) EXPECT_NEAR(v.gain(v.out, b, c), v.gain(v.cam.golden, b, c), 80) << mode << b << c;
    }
    // A 16 x 12 map lies within the table's 17 x 17 grid: the evaluator
    // takes its positions from an xy array built for it.
    Vra small;
    small.req.base_width = 16;
    small.req.base_height = 12;
    LogCapture log;
    ASSERT_EQ(small.run(), 0);
    EXPECT_TRUE(log.has("[VRA][Error] the size of the gain map is smaller than 16. \n"));
    for (int b : {0, 136, 255}) EXPECT_NEAR(small.gain(small.out, b, 1), small.gain(small.cam.golden, b, 1), 120) << b;
    Vra s;
    s.para.vra_strength = 4096;  // s = 0.5, level 16: s' = 1.5 at R0
    ASSERT_EQ(s.run(), 0);
    // The map's centre lies half a cell from the table's centre point.
    EXPECT_NEAR(s.gain(s.out, 136, 1), s.gain(s.cam.golden, 136, 1), 200);
    EXPECT_GT(s.gain(s.out, 0, 1), s.gain(s.cam.golden, 0, 1) + 800);
}

TEST(ShadingVra, RefusedRequests)
{
    auto refuse = [](Vra& v, const char* line) {
        LogCapture log;
        EXPECT_EQ(v.run(), 2);
        EXPECT_TRUE(v.out_is_copy());
        EXPECT_TRUE(log.contains(line)) << line;
    };
    Vra wide;
    wide.para.vra_mode = 0;
    wide.para.uw_h_ratio = 500;  // 200 wide
    refuse(wide, "[VRA][Error] the difference of fov is too large. \n");
    Vra zero;
    zero.para.w_v_ratio = 0;
    refuse(zero, "[VRA][Error] the difference of fov is too large. \n");
    Vra unsized;
    unsized.t = ShadingTrans{};
    refuse(unsized, "ShadingTrans object not sized");
    Vra dense;  // a 64 x 64 map exceeds 16 bw bh points of a 16 x 12 base
    LSC_WORKBUF_SIZE size{65, 65, 0, 0, 0, 0};
    dense.t.shading_get_workbuf_size(&size);
    dense.req.base_width = 16;
    dense.req.base_height = 12;
    dense.req.lsc_param.grid_num_max_x = dense.req.lsc_param.grid_num_max_y = 64;
    refuse(dense, "[shading_VRA][Error] map 64 x 64 (room 3072 points)");
}

// Base sizes far above their map (tele ratios bring both to 16 x 16): the
// scratch follows the map, and 16 bw bh is not formed past 64 bits.
TEST(ShadingVra, HugeBaseOfASmallMapIsAdapted)
{
    struct Row {
        int32_t base, w_ratio;
    } const rows[] = {{1 << 20, 1 << 16}, {INT32_MAX, 1 << 27}};
    for (const Row& r : rows) {
        Vra v;
        v.para.vra_mode = 2;
        v.para.tele_h_ratio = v.para.tele_v_ratio = 1;
        v.para.w_h_ratio = v.para.w_v_ratio = r.w_ratio;
        v.req.base_width = v.req.base_height = r.base;
        EXPECT_EQ(v.run(), 0) << r.base;
        EXPECT_EQ(v.out[v.cam.golden.size()], 0xA5A5A5A5u) << r.base;
    }
}

TEST(VraProcess2, GreensScaledBlueAndRedKeepTheirRatio)
{
    // 3 x 1 points, norm 3 x 1, unit strength at level 0: factor 1.
    std::vector<int32_t> in = {100, 0, 300, 200, 0, 400, 300, 0, 500, 400, 0, 600};
    std::vector<int32_t> out(12, -1);
    VRA_INFO_T j{3, 1, 3, 1, 3, 1, 0, 8192, 0, 4096, in.data(), out.data()};
    vRA_process2(&j);
    EXPECT_EQ(out, (std::vector<int32_t>{200, 0, 600, 400, 0, 800, 600, 0, 1000, 800, 0, 1200}));
    // Zero greens give 0 for the channel divided by them; strength 0 and
    // divisor 0 are harmless.
    j.strength = 0;
    j.divisor = 0;
    vRA_process2(&j);
    EXPECT_EQ(out, std::vector<int32_t>(12, 0));
    // s = 2 at level 32: s' = 1, factor 1; at level 0 the factor falls to
    // 1/2 at R0 (a one-point grid sits at -norm / 2 from the centre).
    std::vector<int32_t> one = {1000, 1000, 1000, 1000}, o(4);
    VRA_INFO_T p{1, 1, 0, 0, 0, 0, 32, 16384, 0, 8192, one.data(), o.data()};
    vRA_process2(&p);
    EXPECT_EQ(o, (std::vector<int32_t>{1000, 1000, 1000, 1000}));
}

TEST(RadialUtilities, StrengthRampSortAndDilation)
{
    EXPECT_EQ(radious_str(0, 0, 30, 40, 50, 100), 256);  // d = r_in
    EXPECT_EQ(radious_str(0, 0, 30, 41, 50, 100), 256);  // d = trunc(50.8)
    EXPECT_EQ(radious_str(0, 0, 51, 0, 50, 100), 125);   // just beyond: 49 * 256 / 100
    EXPECT_EQ(radious_str(0, 0, 36, 48, 50, 100), 102);  // d = 60: 40 * 256 / 100
    EXPECT_EQ(radious_str(0, 0, 80, 60, 50, 90), 0);
    EXPECT_EQ(radious_str(0, 0, 1, 0, -1, 0), 0);

    std::vector<int> a = {5, -3, 5, 0, -3, 9};
    Sorting(a.data(), static_cast<int>(a.size()));
    EXPECT_EQ(a, (std::vector<int>{-3, -3, 0, 5, 5, 9}));
    Sorting(a.data(), 0);

    std::vector<int> in(5 * 5, 0), out(25, -1);
    in[2 * 5 + 2] = 1;
    Dialation33_noface(out.data(), in.data(), 5, 5, false, 0, nullptr);
    int ones = 0;
    for (int v : out) ones += v;
    EXPECT_EQ(ones, 5);
    EXPECT_EQ(out[1 * 5 + 2] + out[3 * 5 + 2] + out[2 * 5 + 1] + out[2 * 5 + 3] + out[2 * 5 + 2], 5);
    int face[4] = {2, 2, 3, 3};  // covers the centre and its right and lower neighbours
    Dialation33_noface(out.data(), in.data(), 5, 5, true, 1, face);
    EXPECT_EQ(out[2 * 5 + 2], 0);
    EXPECT_EQ(out[2 * 5 + 3], 0);
    EXPECT_EQ(out[1 * 5 + 2], 1);
    // Border cells repeat: a corner cell reaches its own neighbours only.
    std::vector<int> c(4, 0), co(4);
    c[0] = 1;
    Dialation33_noface(co.data(), c.data(), 2, 2, false, 0, nullptr);
    EXPECT_EQ(co, (std::vector<int>{1, 1, 1, 0}));
}

}  // namespace
