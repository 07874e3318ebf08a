// Table merge and software ratio adjustment.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "ShadingTrans.h"
#include "shading_trans/shading_trans_fixture.h"
#include "support/log_capture.h"
#include "table/table_fixture.h"

namespace {

// Exercises the software ratio adjustment (SWRA) and the merge of two shading tables. SWRA brings
// its input to gains, pulls the greens towards 1.0 by ratio / 32, rescales each colour by the
// change of its green, and writes gains or coefficients. The merge takes colour relative to green
// from table A and the greens from table B. Flat planes are checked against hand-worked numbers,
// and camera tables against the plain table transform or the merge's own gain planes.
constexpr uint32_t kGuard = 0xA5A5A5A5u;

LSC_RA_STRUCT ra_request(uint32_t* in, int in_type, uint32_t* out, int out_type, int ratio, void* buf, int gx,
                         int gy)
{
    // Zeroed first, so force_1x and debug are off unless a test sets them.
    LSC_RA_STRUCT r{};
    r.input = in;
    r.input_type = in_type;
    r.output = out;
    r.output_type = out_type;
    r.ratio = ratio;
    r.working_buf = buf;
    r.lsc_param = make_geometry(4000, 3000, gx, gy);
    return r;
}

TEST(Swra, GainPointsTable)
{
    struct Row {
        int ratio, force;
        int32_t in[4], want[4];
    };
    // Row one: the greens go halfway from 16384 to 8192, which is 12288, and the colours follow as
    // 8192 * 12288 / 16384 = 6144. With force_1x the lift to 8192 comes last: row three still gets
    // its colour from the unlifted green, 8192 * 6144 / 4096 = 12288.
    const Row rows[] = {
        {16, 0, {8192, 16384, 16384, 8192}, {6144, 12288, 12288, 6144}},
        {16, 0, {8192, 4096, 4096, 8192}, {12288, 6144, 6144, 12288}},
        {16, 1, {8192, 4096, 4096, 8192}, {12288, 8192, 8192, 12288}},
        {0, 0, {12000, 16000, 16000, 12000}, {6144, 8192, 8192, 6144}},
        {0, 1, {12000, 16000, 16000, 12000}, {8192, 8192, 8192, 8192}},
        {32, 0, {9000, 0, 10000, 11000}, {0, 0, 10000, 11000}},  // types 0 and 2: no shortcut
    };
    SizedTrans st(17);
    for (const Row& r : rows) {
        std::vector<uint32_t> in(4 * 9), out(4 * 9 + 1, kGuard);
        for (int c = 0; c < 4; ++c) std::fill(in.begin() + 9 * c, in.begin() + 9 * (c + 1), r.in[c]);
        LSC_RA_STRUCT ra = ra_request(in.data(), 0, out.data(), 2, r.ratio, st.buf.data(), 3, 3);
        ra.force_1x = r.force;
        EXPECT_EQ(st.t.shading_SWRA(&ra), 0);
        // Index 4 is the centre of each 3 x 3 plane.
        for (int c = 0; c < 4; ++c) EXPECT_EQ(static_cast<int32_t>(out[9 * c + 4]), r.want[c]) << r.ratio << " c" << c;
        EXPECT_EQ(out.back(), kGuard);
    }
}

TEST(Swra, Ratio32CopiesAndConverts)
{
    SizedTrans st(17);
    std::vector<uint32_t> t = camera_table(), out(t.size() + 1, kGuard);
    LSC_RA_STRUCT ra = ra_request(t.data(), 1, out.data(), 1, 32, st.buf.data(), 17, 17);
    EXPECT_EQ(st.t.shading_SWRA(&ra), 0);
    // With equal table types ratio 32 leaves the words identical, which a refit of the
    // coefficients would not promise.
    EXPECT_TRUE(std::equal(t.begin(), t.end(), out.begin()));
    EXPECT_EQ(out.back(), kGuard);
    // Coefficient table in, gains out: the table's own gains.
    std::vector<uint32_t> g(gain_words(17, 17)), want(gain_words(17, 17));
    // The types differ here, so the table has to be converted even though the ratio changes
    // nothing.
    ra = ra_request(t.data(), 1, g.data(), 0, 32, st.buf.data(), 17, 17);
    st.t.shading_SWRA(&ra);
    SHADING_TRFM_CONF c = trfm_conf(st, table_desc(4000, 3000, 17, 17, t.data(), 1),
                                    table_desc(4000, 3000, 17, 17, want.data(), 0));
    ASSERT_EQ(st.t.shading_transform_unpacked(c), 0);
    EXPECT_EQ(g, want);
}

// Own buffers, the host buffer's tail and a host buffer without a tail give
// the same table.
TEST(Swra, BuffersGiveTheSameTable)
{
    std::vector<uint32_t> t = camera_table();
    auto run = [&](ShadingTrans& obj, void* buf) {
        std::vector<uint32_t> out(t.size());
        LSC_RA_STRUCT ra = ra_request(t.data(), 1, out.data(), 1, 16, buf, 17, 17);
        ra.debug = 1;
        EXPECT_EQ(obj.shading_SWRA(&ra), 0);
        return out;
    };
    SizedTrans st(17);
    LogCapture log;
    const std::vector<uint32_t> own = run(st.t, nullptr);
    EXPECT_TRUE(log.has("[shading_SWRA] input working buffer NULL. Reallocate buffer!\n"));
    // Makes sure the adjustment took effect, so the equalities below do not merely compare
    // unchanged copies.
    EXPECT_NE(own, t);
    EXPECT_EQ(run(st.t, st.buf.data()), own);
    ShadingTrans no_tail{33, 33, 56 * 33 * 33 + 512 * 32 * 32, 0, 0};
    // Allocated at exactly the 585272 bytes the object reports, so there is no spare room behind
    // the working area.
    std::vector<uint8_t> exact(static_cast<size_t>(no_tail.workbuf_size));
    EXPECT_EQ(run(no_tail, exact.data()), own);
    // Halved strength: the corner gain moves halfway to 1.0.
    std::vector<uint32_t> copy = own;
    const int g = synthetic_table_gain(t.data(), 0, 1, 0, 0), h = synthetic_table_gain(copy.data(), 0, 1, 0, 0);
    EXPECT_NEAR(h, (g - 8192) / 2 + 8192, 8);
}

TEST(Swra, DebugRowsOfTheOutput)
{
    SizedTrans st(17);
    std::vector<uint32_t> in(gain_words(17, 17), 16384), out(in.size());
    // Greens and channel 3 end at 1.5, while channel 0 becomes 8192 * 12288 / 16384 = 6144, or
    // 0.75. It is the last number in the expected row, so the log prints channel 0 last.
    std::fill_n(in.begin(), 289, 8192u);  // channel 0
    LSC_RA_STRUCT ra = ra_request(in.data(), 0, out.data(), 0, 16, st.buf.data(), 17, 17);
    ra.debug = 1;
    LogCapture log;
    st.t.shading_SWRA(&ra);
    EXPECT_TRUE(log.has("[shading_SWRA] gain can lower than 1x gain!\n"));
    int rows = 0;
    for (const auto& l : log.lines())
        if (l.text.rfind("[SWRA][out_gain][RA=16] (1.50 1.50 1.50 0.75)", 0) == 0) ++rows;
    EXPECT_EQ(rows, 5);
}

TEST(Merge, TableWithItself)
{
    SizedTrans st(17);
    std::vector<uint32_t> t = camera_table(), out(t.size(), kGuard);
    const size_t k2 = 33 * 33;
    // Room for 48 * k2 words for each of A and B, followed by the merged gains. k2 comes from the
    // object's 33 points, not from the 17 of the table.
    std::vector<int32_t> planes(96 * k2 + gain_words(17, 17));
    LSC_PARAM_T p = make_geometry(4000, 3000, 17, 17);
    auto* ti = reinterpret_cast<int*>(t.data());
    EXPECT_EQ(st.t.shading_merge_tbl(reinterpret_cast<int*>(st.buf.data()), planes.data(), ti, ti,
                                     reinterpret_cast<int*>(out.data()), p),
              0);
    const std::vector<uint32_t> a = table_gains(st, t, 17, 17, 17), b = table_gains(st, out, 17, 17, 17);
    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_LE(std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i])), 4) << i;
}

// Colour from A, greens from B; a zero green of A gives 0 for its red.
TEST(Merge, ColourOfAGreensOfB)
{
    SizedTrans st(17);
    std::vector<uint32_t> a = camera_table(), b(a.size()), out(a.size());
    // B: A at half strength.
    LSC_RA_STRUCT ra = ra_request(a.data(), 1, b.data(), 1, 16, st.buf.data(), 17, 17);
    // B has to be made before A's green is cleared below, otherwise it would inherit the zeros.
    st.t.shading_SWRA(&ra);
    // Words 8 to 15 of each 32-word block hold channel 1, and a 17 x 17 grid has 16 x 16 = 256
    // blocks.
    for (size_t blk = 0; blk < 256; ++blk) std::fill_n(a.begin() + 32 * blk + 8, 8, 0u);  // A1 = 0
    const size_t k2 = 33 * 33, plane = 289;
    // Filled with -1, so the zeros expected below must have been written by the merge.
    std::vector<int32_t> planes(96 * k2 + 4 * plane, -1);
    LSC_MERGE_TBL_STRUCT m{};
    m.work_buf = reinterpret_cast<int32_t*>(st.buf.data());
    m.gain_tbl_buf = planes.data();
    m.tbl_a = reinterpret_cast<int32_t*>(a.data());
    m.tbl_b = reinterpret_cast<int32_t*>(b.data());
    m.tbl_out = reinterpret_cast<int32_t*>(out.data());
    m.lsc_param = make_geometry(4000, 3000, 17, 17);
    EXPECT_EQ(st.t.shading_merge_tbl(&m), 0);
    const int32_t* A = planes.data();
    const int32_t* B = A + 48 * k2;
    const int32_t* M = A + 96 * k2;
    // A step of 36 is two rows and two columns, so this visits nine points on the diagonal, from
    // corner 0 through centre 144 to corner 288.
    for (size_t i = 0; i < plane; i += 36) {
        EXPECT_EQ(A[plane + i], 0) << i;
        EXPECT_EQ(M[i], 0) << i;
        EXPECT_EQ(M[plane + i], B[plane + i]) << i;
        EXPECT_EQ(M[2 * plane + i], B[2 * plane + i]) << i;
        // The product is formed in 64 bits and the quotient is truncated, as in the merge; here
        // A's green is not zero.
        EXPECT_EQ(M[3 * plane + i], static_cast<int32_t>(int64_t{A[3 * plane + i]} * B[2 * plane + i] / A[2 * plane + i]))
            << i;
    }
}

// The largest grid of a 65-point object, with a host plane buffer of just
// the documented size.
TEST(Merge, LargestGridInTheHostBuffer)
{
    SizedTrans st(65);
    std::vector<uint32_t> t = camera_table(), t65(coef_words(65, 65)), out(coef_words(65, 65), kGuard);
    // The 65 x 65 coefficient table is first resampled from the camera's 17 x 17 one.
    SHADING_TRFM_CONF c = trfm_conf(st, table_desc(4000, 3000, 17, 17, t.data(), 1),
                                    table_desc(4000, 3000, 65, 65, t65.data(), 1));
    ASSERT_EQ(st.t.shading_transform_unpacked(c), 0);
    // With k2 = 65 * 65 the merged planes start at word 405600 and fill the buffer to its end.
    std::vector<int32_t> planes(96 * 65 * 65 + gain_words(65, 65));
    auto* ti = reinterpret_cast<int*>(t65.data());
    const int r = st.t.shading_merge_tbl(reinterpret_cast<int*>(st.buf.data()), planes.data(), ti, ti,
                                         reinterpret_cast<int*>(out.data()), make_geometry(4000, 3000, 65, 65));
    EXPECT_EQ(r, 0);
    EXPECT_NE(out[0], kGuard);
}

}  // namespace
