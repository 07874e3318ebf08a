// Strength adjustment of a gain grid and the crop transfer of a table.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ShadingTrans.h"
#include "engine/tsf_core_records.h"
#include "lsc_table_eval.h"
#include "support/synthetic_camera.h"

namespace {

// A zeroed geometry with only the grid counts set, so a call handles a single point: four gains
// in, two packed words out.
LSC_PARAM_T one_point()
{
    LSC_PARAM_T p{};
    p.grid_x = p.grid_y = 1;
    return p;
}

TEST(LscRa, RatioExamples)
{
    // The rows fit this rule: green, in[1], moves from 8192 toward twice its input by ratio / 32,
    // and the other channels keep their proportion to it. Second row: 8192 doubles to 16384, half
    // way there is 12288 = 0x3000, and 12288 * 6144 / 8192 = 9216 = 0x2400.
    struct Row {
        int ratio;
        int in[4];
        // w0 holds in[1] above in[0], and w1 holds in[3] above in[2], 16 bits each.
        uint32_t w0, w1;
    };
    const Row rows[] = {
        {32, {4096, 4096, 4096, 4096}, 0x20002000u, 0x20002000u},
        {16, {6144, 8192, 6144, 8192}, 0x30002400u, 0x30002400u},
        {0, {6144, 8192, 12288, 4096}, 8192u << 16 | 6144u, 4096u << 16 | 12288u},
        {0, {5000, 0, 3000, 7000}, 8192u << 16, 0u},  // a zero green: its ratios give 0
        {32, {40000, 40000, 40000, 40000}, 0x38803880u, 0x38803880u},  // 80000 keeps its low 16 bits
    };
    for (const Row& r : rows) {
        LSC_PARAM_T p = one_point();
        int g[4] = {r.in[0], r.in[1], r.in[2], r.in[3]};
        uint32_t out[2] = {};
        EXPECT_EQ(lsc_ra(r.ratio, out, 0, g, &p, nullptr), 0);
        EXPECT_EQ(out[0], r.w0) << r.ratio << " " << r.in[1];
        EXPECT_EQ(out[1], r.w1) << r.ratio << " " << r.in[1];
    }
    // A 0 x 0 grid has no points: the call still succeeds and the marker words stay.
    LSC_PARAM_T none{};
    uint32_t untouched[2] = {1, 2};
    int g[4] = {};
    EXPECT_EQ(lsc_ra(16, untouched, 0, g, &none, nullptr), 0);
    EXPECT_EQ(untouched[0], 1u);
}

// Both ends of the window are inclusive, so 200..3799 is 3600 columns.
LSC_PARAM_DAC_INFO dac_window(const SyntheticCamera& cam, int x0, int x1, int y0, int y1)
{
    LSC_PARAM_DAC_INFO d{};
    d.crop_x_begin = x0;
    d.crop_x_end = x1;
    d.crop_y_begin = y0;
    d.crop_y_end = y1;
    d.lsc_param = cam.geometry;
    return d;
}

TEST(CropTransfer, WholeImageIsACopyInPlace)
{
    SyntheticCamera cam;
    std::vector<uint32_t> t = cam.golden;
    LSC_PARAM_DAC_INFO d = dac_window(cam, 0, 3999, 0, 2999);
    // Input and output are the same buffer.
    lsctbl_to_lscgrid_crop_sdblk(t.data(), t.data(), nullptr, &d);
    EXPECT_EQ(t, cam.golden);
}

// A centre window: the table's gains at the window's corners become the
// new table's corner gains.
TEST(CropTransfer, CentreWindowMatchesTheTransform)
{
    SyntheticCamera cam;
    std::vector<uint32_t> in = cam.golden, out(in.size()), want(in.size());
    LSC_PARAM_DAC_INFO d = dac_window(cam, 200, 3799, 150, 2849);
    lsctbl_to_lscgrid_crop_sdblk(in.data(), out.data(), nullptr, &d);
    ShadingTrans t{};
    LSC_WORKBUF_SIZE s{65, 65, 0, 0, 0, 0};
    // The size query must come first, because the transform works in a caller's buffer of that
    // size.
    t.shading_get_workbuf_size(&s);
    std::vector<uint8_t> buf(static_cast<size_t>(s.workbuf_size));
    SHADING_TRFM_CONF c{};
    c.input = SHADING_TBL_INFO{4000, 3000, 0, 0, 4000, 3000, 0, 17, 17, 0, 0, 0, 0, in.data(), 1, 1};
    // The same window as offset and size: 3799 - 200 + 1 = 3600 by 2849 - 150 + 1 = 2700.
    c.output = SHADING_TBL_INFO{4000, 3000, 200, 150, 3600, 2700, 0, 17, 17, 0, 0, 0, 0, want.data(), 1, 1};
    c.working_buf = buf.data();
    c.working_buf_size = s.workbuf_size;
    ASSERT_EQ(t.shading_transform_unpacked(c), 0);
    EXPECT_EQ(out, want);
    // Without this, a table that ignored the window on both paths would pass.
    EXPECT_NE(out, in);
    // The corner gain falls: the window's corner is nearer the centre.
    EXPECT_LT(synthetic_table_gain(out.data(), 0, 1, 0, 0), synthetic_table_gain(in.data(), 0, 1, 0, 0));
}

}  // namespace
