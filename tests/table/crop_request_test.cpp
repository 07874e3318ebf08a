// The crop transfer's request to the table transform, recorded by a stand-in
// transform that interposes over the library's.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "ShadingTrans.h"
#include "engine/tsf_core_records.h"
#include "lsc_table_eval.h"

namespace {
// Filled by the transform below and read by the test after the transfer has returned.
SHADING_TRFM_CONF g_seen{};
ShadingTrans g_object{};
int g_calls = 0;
bool g_buffer_clear = false;
}  // namespace

int ShadingTrans::shading_transform_unpacked(SHADING_TRFM_CONF& trfm)
{
    g_seen = trfm;
    g_object = *this;
    ++g_calls;
    const auto* b = static_cast<const uint8_t*>(trfm.working_buf);
    // Sampled during the call, since the working buffer need not outlive it. The first and last
    // bytes stand for the whole buffer.
    g_buffer_clear = b[0] == 0 && b[trfm.working_buf_size - 1] == 0;
    return 2;  // not looked at
}

namespace {

void expect_desc(const SHADING_TBL_INFO& a, const SHADING_TBL_INFO& b, const char* which)
{
    const int32_t wa[15] = {a.img_width, a.img_height, a.offset_x, a.offset_y, a.crop_width,
                            a.crop_height, a.bayer, a.grid_x, a.grid_y, a.grid_num_max_x,
                            a.grid_num_max_y, a.ratio_idx, a.grgb_same, a.table_type, a.enable};
    const int32_t wb[15] = {b.img_width, b.img_height, b.offset_x, b.offset_y, b.crop_width,
                            b.crop_height, b.bayer, b.grid_x, b.grid_y, b.grid_num_max_x,
                            b.grid_num_max_y, b.ratio_idx, b.grgb_same, b.table_type, b.enable};
    for (int k = 0; k < 15; ++k) EXPECT_EQ(wa[k], wb[k]) << which << " word " << k;
    // Compares addresses, not contents: the transfer must hand on the caller's own buffers.
    EXPECT_EQ(a.table, b.table) << which;
}

TEST(CropTransferRequest, DescriptorsAndObject)
{
    std::vector<uint32_t> in(32 * 16 * 16, 1), out(32 * 16 * 16, 9);
    LSC_PARAM_DAC_INFO d{};
    d.crop_x_begin = 100;
    d.crop_x_end = 3899;
    d.crop_y_begin = 76;
    d.crop_y_end = 2923;
    d.lsc_param.img_width = 4000;
    d.lsc_param.img_height = 3000;
    d.lsc_param.grid_x = 17;
    d.lsc_param.grid_y = 17;
    d.lsc_param.grid_num_max_x = 65;
    d.lsc_param.grid_num_max_y = 64;
    // Nonzero on purpose: the request is expected to carry 0 for both blk_ext and bayer, so a
    // value copied through would show.
    d.lsc_param.blk_ext = 3;
    d.lsc_param.bayer = 2;
    lsctbl_to_lscgrid_crop_sdblk(in.data(), out.data(), nullptr, &d);
    ASSERT_EQ(g_calls, 1);
    const int32_t obj[5] = {65, 65, 2333752, 524288, 67600};
    // Compares the first 20 bytes of the object, so the five words must stay at its start in this
    // order. The third equals the working buffer size checked below.
    EXPECT_EQ(0, std::memcmp(&g_object, obj, sizeof obj));
    EXPECT_TRUE(g_buffer_clear);
    EXPECT_EQ(g_seen.working_buf_size, 2333752);
    EXPECT_EQ(g_seen.debug, 0);
    EXPECT_EQ(g_seen.afn, 0);
    EXPECT_EQ(g_seen.blk_ext, 0);
    EXPECT_EQ(g_seen.corner_replace, 0);
    const SHADING_TBL_INFO want_in{4000, 3000, 0, 0, 4000, 3000, 0, 17, 17, 0, 0, 0, 0, in.data(), 1, 1};
    // The crop ends are inclusive: 3899 - 100 + 1 = 3800 columns and 2923 - 76 + 1 = 2848 rows.
    // The input descriptor above covers the full image instead, and the grid maxima 65 and 64 go
    // to the output alone.
    const SHADING_TBL_INFO want_out{4000, 3000, 100, 76, 3800, 2848, 0, 17, 17, 65, 64, 0, 0, out.data(), 1, 1};
    expect_desc(g_seen.input, want_in, "input");
    expect_desc(g_seen.output, want_out, "output");
    EXPECT_EQ(out[0], 9u);  // the stand-in wrote nothing
}

}  // namespace
