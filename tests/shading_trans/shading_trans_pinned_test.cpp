// Checksums of the table services on the synthetic camera's tables, pinned
// so both architectures are compared bit for bit.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ShadingTrans.h"
#include "engine/tsf_core_records.h"
#include "lsc_table_eval.h"
#include "shading_trans/shading_trans_fixture.h"

namespace {

// Runs the camera's coefficient table through the transforms, crop transfer, golden alignment,
// ratio adjustment and merge, then compares one checksum per stage with a fixed value. The stages
// share one scratch buffer and run in sequence, while the source table t stays unchanged as their
// common input. Some results feed later stages: the gains go into the fits back, and the aligned
// table goes into the merge, so a change in alignment can move two checksums. Return codes are
// asserted on the way where they are checked, so a refused request stops the test before any sums
// are compared.
uint32_t sum(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b = {})
{
    return synthetic_tables_checksum(a, b);
}

TEST(ShadingTransPinned, CameraTableThroughTheServices)
{
    SyntheticCamera cam;
    SizedTrans st(17), big(65);
    std::vector<uint32_t> t = cam.golden;
    // Transforms: to 33 x 33 gains (orientation 3), back; to 65 x 65 and back.
    std::vector<uint32_t> g33(gain_words(33, 33)), back(t.size()), g65 = table_gains(big, t, 17, 65, 65);
    SHADING_TRFM_CONF c = trfm_conf(st, table_desc(4000, 3000, 17, 17, t.data(), 1),
                                    table_desc(4000, 3000, 33, 33, g33.data(), 0));
    // Only the way to the gains is reoriented. The next request is built afresh with afn 0, so
    // back holds the reoriented table.
    c.afn = 3;
    ASSERT_EQ(st.t.shading_transform_unpacked(c), 0);
    c = trfm_conf(st, c.output, table_desc(4000, 3000, 17, 17, back.data(), 1));
    ASSERT_EQ(st.t.shading_transform_unpacked(c), 0);
    std::vector<uint32_t> back65(t.size());
    c = trfm_conf(big, table_desc(4000, 3000, 65, 65, g65.data(), 0), table_desc(4000, 3000, 17, 17, back65.data(), 1));
    ASSERT_EQ(big.t.shading_transform_unpacked(c), 0);
    // Crop transfer of a centre window.
    std::vector<uint32_t> crop = t;
    LSC_PARAM_DAC_INFO dac{};
    // The ends are inclusive: columns 200 to 3799 and rows 150 to 2849 make a centred window of
    // 3600 x 2700.
    dac.crop_x_begin = 200;
    dac.crop_x_end = 3799;
    dac.crop_y_begin = 150;
    dac.crop_y_end = 2849;
    dac.lsc_param = cam.geometry;
    lsctbl_to_lscgrid_crop_sdblk(crop.data(), crop.data(), nullptr, &dac);
    // Alignment to a unit 10 % brighter in red, with its golden-unit table.
    std::vector<uint32_t> cali = cam.otp_packed, golden = cam.otp_packed, aligned(t.size()), gu(t.size());
    // Scales the upper half of each odd word and keeps the lower half, so 5000 becomes 5500. The
    // result fits its 16 bits for values up to 59578.
    for (size_t i = 1; i < cali.size(); i += 2) cali[i] = (cali[i] & 0xFFFFu) | ((cali[i] >> 16) * 11 / 10) << 16;
    std::vector<uint8_t> nvram(4 * 400, 0);
    SHADING_ALIGN_CONF a{};
    a.cali = table_desc(4000, 3000, 17, 17, cali.data(), 0);
    a.golden = table_desc(4000, 3000, 17, 17, golden.data(), 0);
    a.input = table_desc(4000, 3000, 17, 17, t.data(), 1);
    a.output = table_desc(4000, 3000, 17, 17, aligned.data(), 1);
    a.gu = table_desc(4000, 3000, 17, 17, gu.data(), 1);
    a.working_buf = st.buf.data();
    a.working_buf_size = st.size();
    a.nvram = reinterpret_cast<NVRAM_CAMERA_SHADING_STRUCT*>(nvram.data());
    ASSERT_EQ(st.t.shading_align_golden(a), 0);
    // Ratio adjustment and the merge of the aligned table over the camera's.
    std::vector<uint32_t> ra(t.size()), merged(t.size());
    LSC_RA_STRUCT r{};
    r.input = t.data();
    r.input_type = 1;
    r.output = ra.data();
    r.output_type = 1;
    r.ratio = 20;
    r.working_buf = st.buf.data();
    r.lsc_param = cam.geometry;
    st.t.shading_SWRA(&r);
    // Room for 96 * 1089 + 1156 = 105700 words.
    std::vector<int32_t> planes(96 * 33 * 33 + gain_words(17, 17));
    ASSERT_EQ(st.t.shading_merge_tbl(reinterpret_cast<int*>(st.buf.data()), planes.data(),
                                     reinterpret_cast<int*>(aligned.data()), reinterpret_cast<int*>(t.data()),
                                     reinterpret_cast<int*>(merged.data()), cam.geometry),
              0);

    EXPECT_EQ(sum(g33, back), 0x0ac6d03fu);
    EXPECT_EQ(sum(g65, back65), 0x5aab6479u);
    EXPECT_EQ(sum(crop), 0xfa6ad33eu);
    EXPECT_EQ(sum(aligned, gu), 0xc8d06ca3u);
    EXPECT_EQ(sum(ra, merged), 0x855fdad0u);
}

}  // namespace
