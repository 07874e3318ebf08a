// The ShadingTrans object: sizing, carving, and the module's small helpers.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ShadingTrans.h"
#include "shading_trans/shading_trans_fixture.h"
#include "support/log_capture.h"

namespace {

// Runs first in this program: no sizing has happened yet.
TEST(ShadingTransObject, ClassWideSizesBeforeAndAfterSizing)
{
    // No sizing has run yet, so these are the initial values of the static members, and they equal
    // those of a 65-point object: 48 * 64 * 64 = 196608 and 65 * 65 = 4225. Sizing overwrites
    // them, so a test placed or shuffled ahead of this one breaks both checks.
    EXPECT_EQ(ShadingTrans::coef_buf_size, 196608);
    EXPECT_EQ(ShadingTrans::grid_pt_num, 4225);
    ShadingTrans a{};
    LSC_WORKBUF_SIZE s{17, 17, 0, 0, 0, 0};
    a.shading_get_workbuf_size(&s);
    EXPECT_EQ(ShadingTrans::coef_buf_size, 48 * 32 * 32);
    EXPECT_EQ(ShadingTrans::grid_pt_num, 33 * 33);
    ShadingTrans b{};
    s = {65, 65, 0, 0, 0, 0};
    b.shading_get_workbuf_size(&s);
    EXPECT_EQ(ShadingTrans::coef_buf_size, 196608);
    EXPECT_EQ(ShadingTrans::grid_pt_num, 4225);
    EXPECT_EQ(a.workbuf_size, 650808);  // the first object keeps its own words
}

TEST(ShadingTransObject, SizingTable)
{
    struct Row {
        int gx, gy, result, n, workbuf;
    };
    // The larger of the two counts alone decides n: it is raised to an odd number and to at least
    // 33. So 34 x 20 gives 35, 64 gives 65, and 129 x 1 gives 129.
    const Row rows[] = {
        {3, 3, 0, 33, 650808},  {34, 20, 0, 35, 726008}, {17, 17, 0, 33, 650808},
        {64, 64, 0, 65, 2399288}, {65, 65, 0, 65, 2399288}, {129, 1, 0, 129, 9386040},
    };
    for (const Row& r : rows) {
        ShadingTrans t{};
        LSC_WORKBUF_SIZE s{r.gx, r.gy, 0, 0, 0, 0};
        ASSERT_EQ(t.shading_get_workbuf_size(&s), r.result) << r.gx;
        const int n = r.n;
        // For n = 33 this is 60984 + 524288 + 65536 = 650808 bytes.
        const int want = 56 * n * n + 512 * (n - 1) * (n - 1) + 65536;
        EXPECT_EQ(want, r.workbuf) << r.gx;
        // The raw compare pins the order and width of the object's first five words, since other
        // code may fill them directly: both grid maxima, then working buffer, coefficient table
        // and gain table sizes. For n = 33 they are 33, 33, 650808, 131072 and 17424.
        const int32_t obj[5] = {n, n, want, 128 * (n - 1) * (n - 1), 16 * n * n};
        EXPECT_EQ(0, std::memcmp(&t, obj, sizeof obj)) << r.gx;
        EXPECT_EQ(s.workbuf_size, want);
        EXPECT_EQ(s.gain_tbl_size, 16 * n * n);
        EXPECT_EQ(s.coef_tbl_size, 128 * (n - 1) * (n - 1));
        EXPECT_EQ(s.ext_buf_size, 576 * n * n);
    }
    // Above 129 points: refused, nothing changed.
    ShadingTrans t{1, 2, 3, 4, 5};
    // The rows above have already changed this static, so the value is read here instead of being
    // compared with a literal.
    const int32_t before = ShadingTrans::grid_pt_num;
    LSC_WORKBUF_SIZE s{130, 17, 7, 7, 7, 7};
    EXPECT_EQ(t.shading_get_workbuf_size(&s), 2);
    EXPECT_EQ(t.grid_num_max_x, 1);
    EXPECT_EQ(t.gain_tbl_size, 5);
    EXPECT_EQ(s.workbuf_size, 7);
    EXPECT_EQ(ShadingTrans::grid_pt_num, before);
}

TEST(ShadingTransObject, InitWorkingBufCarvesAtTheSizeOnly)
{
    SizedTrans st(17);
    LSC_COEF2GAIN_WORKING_BUF2 wb{};
    LogCapture log;
    // This call reports success as 1 and failure as 0, unlike the transforms, where 0 is success.
    // One byte too few is refused, and wb keeps its null pointers.
    EXPECT_EQ(st.t.init_working_buf(st.size() - 1, st.buf.data(), &wb), 0);
    EXPECT_TRUE(log.has("Shading align working buffer is not enough! Buff size : 650807, query : 650808\n"));
    EXPECT_EQ(wb.coef_buf, nullptr);
    ASSERT_EQ(st.t.init_working_buf(st.size(), st.buf.data(), &wb), 1);
    auto off = [&](const void* p) { return static_cast<const uint8_t*>(p) - st.buf.data(); };
    // S is the byte size of the coefficient area for 33 points, G the number of points, Q one
    // plane of 4-byte words (4356 bytes) and N the points along one side.
    const ptrdiff_t S = 48 * 32 * 32, G = 33 * 33, Q = 4 * G, N = 33;
    EXPECT_EQ(off(wb.coef_buf), 0);
    EXPECT_EQ(off(wb.blk_buf), S);
    EXPECT_EQ(off(wb.gain_buf), S + 16 * G);
    EXPECT_EQ(off(wb.spline.rindex), 2 * S + 4 * Q + 4 * N);
    EXPECT_EQ(off(wb.spline.cindex), 2 * S + 4 * Q);
    EXPECT_EQ(off(wb.spline.gain), 2 * S + 4 * Q + 8 * N + 8 * G);
    EXPECT_EQ(off(wb.spline.work1), 2 * S + 4 * Q + 8 * N);
    EXPECT_EQ(off(wb.spline.work2), 2 * S + 4 * Q + 8 * N + 4 * G);
    // The four planes from 2 * S onwards lie in the order work3, work5, work4, work6, each Q bytes
    // long. cindex follows them, then rindex, work1, work2 and gain, so the numbering of the names
    // does not give the memory order.
    EXPECT_EQ(off(wb.spline.work3), 2 * S);
    EXPECT_EQ(off(wb.spline.work4), 2 * S + 2 * Q);
    EXPECT_EQ(off(wb.spline.work5), 2 * S + Q);
    EXPECT_EQ(off(wb.spline.work6), 2 * S + 3 * Q);
    // Both pointers name the same memory, so writing through one overwrites what the other holds.
    EXPECT_EQ(wb.blk_buf2, wb.blk_buf);
}

TEST(ShadingTransObject, UnsizedAndHostFilledObjects)
{
    std::vector<uint32_t> table = camera_table(), out(coef_words(17, 17));
    std::vector<uint32_t> gains(gain_words(33, 33));
    LSC_COEF2GAIN_WORKING_BUF2 wb{};
    ShadingTrans unsized{};
    std::vector<uint8_t> none(16);
    // The object's size word is 0 and so is the offered size. A plain "large enough" comparison
    // would accept this, so an unsized object has to be refused separately.
    EXPECT_EQ(unsized.init_working_buf(0, none.data(), &wb), 0);
    SHADING_TRFM_CONF c{};
    c.input = table_desc(4000, 3000, 17, 17, table.data(), 1);
    c.output = table_desc(4000, 3000, 33, 33, gains.data(), 0);
    c.working_buf = none.data();
    {
        LogCapture log;
        EXPECT_EQ(unsized.shading_transform_unpacked(c), 2);
        EXPECT_TRUE(log.contains("ShadingTrans object not sized"));
    }
    // Host-filled words that do not describe a layout.
    std::vector<uint8_t> some(1 << 20);
    c.working_buf = some.data();
    c.working_buf_size = 1 << 20;
    // The buffer of 1 << 20 bytes exceeds each size word, so only the words themselves can cause
    // the refusal: negative counts, counts above 129, and a size one byte below 56 * 33 * 33 + 512
    // * 32 * 32 = 585272.
    for (ShadingTrans bad : {ShadingTrans{-5, -5, 1 << 20, 0, 0}, ShadingTrans{130, 130, 1 << 20, 0, 0},
                             ShadingTrans{33, 33, 650807 - 65536, 0, 0}})
        EXPECT_EQ(bad.shading_transform_unpacked(c), 2) << bad.grid_num_max_x;
    // The crop transfer's object passes with a buffer of exactly its word 2.
    ShadingTrans host{65, 65, 2333752, 524288, 67600};
    // 2333752 is 56 * 65 * 65 + 512 * 64 * 64, the size for 65 points without the 65536 bytes that
    // sizing adds. That smaller sum is accepted.
    std::vector<uint8_t> buf(2333752);
    EXPECT_EQ(host.init_working_buf(2333752, buf.data(), &wb), 1);
    c.working_buf = buf.data();
    c.working_buf_size = 2333752;
    EXPECT_EQ(host.shading_transform_unpacked(c), 0);
    // An object sized the usual way gives the reference; equal gains show that this conversion
    // does not depend on the additional 65536 bytes.
    SizedTrans sized(65);
    std::vector<uint32_t> want(gains.size());
    SHADING_TRFM_CONF c2 = trfm_conf(sized, c.input, table_desc(4000, 3000, 33, 33, want.data(), 0));
    EXPECT_EQ(sized.t.shading_transform_unpacked(c2), 0);
    EXPECT_EQ(gains, want);
}

// Objects sized for different grids keep their own layouts, whatever the
// class-wide sizes say.
TEST(ShadingTransObject, ObjectsOfDifferentSizesUsedAlternately)
{
    std::vector<uint32_t> table = camera_table();
    // Converts the camera table to gains and fits those gains back to 17 x 17, both on the same
    // object. The two results are joined in one vector, so a single comparison covers evaluation
    // and fit.
    auto convert = [&](SizedTrans& st, int grid) {
        std::vector<uint32_t> gains(gain_words(grid, grid)), back(coef_words(17, 17));
        SHADING_TRFM_CONF c = trfm_conf(st, table_desc(4000, 3000, 17, 17, table.data(), 1),
                                        table_desc(4000, 3000, grid, grid, gains.data(), 0));
        EXPECT_EQ(st.t.shading_transform_unpacked(c), 0);
        c = trfm_conf(st, c.output, table_desc(4000, 3000, 17, 17, back.data(), 1));
        EXPECT_EQ(st.t.shading_transform_unpacked(c), 0);
        gains.insert(gains.end(), back.begin(), back.end());
        return gains;
    };
    // Each reference is made right after its own object was sized, while the class-wide sizes
    // still agree with that object.
    SizedTrans alone17(17);
    const auto want17 = convert(alone17, 33);
    SizedTrans alone65(65);
    const auto want65 = convert(alone65, 65);
    SizedTrans a(17), b(65);  // b's sizing is the most recent
    EXPECT_EQ(convert(a, 33), want17);
    EXPECT_EQ(convert(b, 65), want65);
    EXPECT_EQ(convert(a, 33), want17);
}

TEST(ShadingTransHelpers, FixedDiv)
{
    EXPECT_EQ(fixed_div(5, 0, 3), 0);
    // Division truncates towards zero; rounding down would give -4.
    EXPECT_EQ(fixed_div(-7, 2, 0), -3);
    EXPECT_EQ(fixed_div(3, 2, 4), 24);
    EXPECT_EQ(fixed_div(1, 1, 31), -2147483648LL);  // 1 << 31 as int32
    EXPECT_EQ(fixed_div(7, 2, 32), 3);              // shift taken mod 32
    // The factor 1 << 31 is negative as int32, so the 64-bit product is negative and dividing by
    // -1 makes it positive again.
    EXPECT_EQ(fixed_div(2147483647, -1, 31), 2147483647LL * 2147483648LL);
}

TEST(ShadingTransHelpers, PrintBin)
{
    testing::internal::CaptureStdout();
    // Leading zeros are not printed, so zero is the case that could come out as an empty string.
    print_bin(0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "0");
    testing::internal::CaptureStdout();
    print_bin(5);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "101");
}

TEST(ShadingTransHelpers, Simple3x3FilterReplicatesEdges)
{
    int one = 100, o1 = 0;
    simple_3x3_filter(&one, &o1, 1, 1);
    EXPECT_EQ(o1, (16 * 100 + 8) >> 4);
    int in[4] = {0, 16, 32, 48}, out[4] = {};
    simple_3x3_filter(in, out, 2, 2);
    EXPECT_EQ(out[0], 12);  // (0 + 2*48 + 96 + 8) >> 4
    EXPECT_EQ(out[3], 36);  // (192 + 2*144 + 96 + 8) >> 4
    int neg[3] = {-20, -20, -20}, on[3] = {};
    simple_3x3_filter(neg, on, 3, 1);
    // -320 + 8 = -312, and the shift rounds down to -20 where a division by 16 would give -19.
    EXPECT_EQ(on[1], (16 * -20 + 8) >> 4);  // arithmetic shift
    int untouched = 7;
    simple_3x3_filter(in, &untouched, 2, 0);
    EXPECT_EQ(untouched, 7);
}

}  // namespace
