// Table transform: the copy shortcut, the three conversions, validation,
// the bounds of the object, and the statistics orientation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "ShadingTrans.h"
#include "lsc_table_fit.h"
#include "shading_trans/shading_trans_fixture.h"
#include "support/log_capture.h"
#include "table/table_fixture.h"

namespace {

// Checks which route a table transform takes and what each route writes. Requests with matching
// geometry and no reorientation end in a plain copy; the others evaluate coefficients, fit gains
// or do both, and the results are compared with direct calls to the fitting functions or with a
// second evaluation. Refused requests must leave the output alone, which is why outputs start
// filled with this guard word. Results are 0 for success, 2 for a request that is not valid and 3
// for a working buffer that is too small.
constexpr uint32_t kGuard = 0xA5A5A5A5u;

// The object is sized for 17 but holds 33 points per side, which is the limit the tests below work
// against. Each test gets its own fixture, so changes to the table or the buffer do not carry
// over.
struct TransformTest : ::testing::Test {
    SizedTrans st{17};
    std::vector<uint32_t> table = camera_table();
    // The descriptor points into table without owning it, so table must not be resized while a
    // request uses it.
    SHADING_TBL_INFO coef17() { return table_desc(4000, 3000, 17, 17, table.data(), 1); }
};

// Geometry equal up to whole factors: the table is copied byte for byte.
TEST_F(TransformTest, CopyCases)
{
    std::vector<uint32_t> out(coef_words(17, 17), kGuard);
    SHADING_TRFM_CONF c = trfm_conf(st, coef17(), table_desc(4000, 3000, 17, 17, out.data(), 1));
    c.debug = 1;
    {
        LogCapture log;
        EXPECT_EQ(st.t.shading_transform_unpacked(c), 0);
        EXPECT_EQ(out, table);
        // The coef2coef message belongs to the conversion route; its absence with debug on shows
        // that the copy was taken.
        EXPECT_FALSE(log.contains("coef2coef"));
    }
    std::fill(out.begin(), out.end(), kGuard);
    // Half the size on both axes with the same grid still counts as equal geometry.
    c.output = table_desc(2000, 1500, 17, 17, out.data(), 1);
    EXPECT_EQ(st.t.shading_transform_unpacked(c), 0);
    EXPECT_EQ(out, table);
    // In place.
    std::vector<uint32_t> same = table;
    c.input.table = c.output.table = same.data();
    EXPECT_EQ(st.t.shading_transform_unpacked(c), 0);
    EXPECT_EQ(same, table);
    // Gain tables copy 16 gx gy bytes.
    std::vector<uint32_t> g(gain_words(17, 17) + 1, 7), go(gain_words(17, 17) + 1, kGuard);
    c = trfm_conf(st, table_desc(4000, 3000, 17, 17, g.data(), 0), table_desc(4000, 3000, 17, 17, go.data(), 0));
    EXPECT_EQ(st.t.shading_transform_unpacked(c), 0);
    EXPECT_EQ(go[gain_words(17, 17) - 1], 7u);
    // The vectors are one word longer than the 1156 words of the table, so a copy running past
    // 4624 bytes would overwrite this guard.
    EXPECT_EQ(go.back(), kGuard);
}

TEST_F(TransformTest, NonZeroAfnPreventsTheCopy)
{
    for (int afn : {1, 4}) {
        std::vector<uint32_t> out(coef_words(17, 17));
        // The same pair of sizes was copied in the previous test, so afn is the only reason for
        // the conversion here.
        SHADING_TRFM_CONF c = trfm_conf(st, coef17(), table_desc(2000, 1500, 17, 17, out.data(), 1));
        c.debug = 1;
        c.afn = afn;
        LogCapture log;
        EXPECT_EQ(st.t.shading_transform_unpacked(c), 0) << afn;
        EXPECT_TRUE(log.has("[shading_transform_unpacked] coef2coef allocate buff\n")) << afn;
    }
}

TEST_F(TransformTest, InvalidRequests)
{
    std::vector<uint32_t> out(coef_words(17, 17), kGuard);
    struct Row {
        const char* msg;
        void (*edit)(SHADING_TRFM_CONF&);
    };
    // A missing output table is reported with the text for the input table. A grid count of 2 and
    // a negative one are both refused, but with different messages.
    const Row rows[] = {
        {"Null input table !\n", [](SHADING_TRFM_CONF& c) { c.input.table = nullptr; }},
        {"Null input table !\n", [](SHADING_TRFM_CONF& c) { c.output.table = nullptr; }},
        {"Incorrect image width/height! \n", [](SHADING_TRFM_CONF& c) { c.output.img_height = 0; }},
        {"Incorrect grid number! \n", [](SHADING_TRFM_CONF& c) { c.input.grid_y = 2; }},
        {"negative grid", [](SHADING_TRFM_CONF& c) { c.output.grid_x = -1; }},
        {"Incorrect bayer order !\n", [](SHADING_TRFM_CONF& c) { c.output.bayer = 4; }},
        {"Incorrect affine transform !\n", [](SHADING_TRFM_CONF& c) { c.afn = 6; }},
    };
    for (const Row& r : rows) {
        SHADING_TRFM_CONF c = trfm_conf(st, coef17(), table_desc(4000, 3000, 17, 17, out.data(), 1));
        // With afn 0 these equal geometries would qualify for the plain copy, so 1 steers the
        // requests to the conversion. It is set before the edit because the last row replaces it.
        c.afn = 1;
        r.edit(c);
        LogCapture log;
        EXPECT_EQ(st.t.shading_transform_unpacked(c), 2) << r.msg;
        EXPECT_TRUE(log.contains(r.msg)) << r.msg;
    }
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint32_t v) { return v == kGuard; }));
}

// A plain copy between tables of negative grid counts: their sizes wrap to
// a few bytes of tables that hold none; refused before the copy.
TEST_F(TransformTest, NegativeGridsAreRefusedBeforeThePlainCopy)
{
    for (int type : {0, 1}) {
        // With -1 x -1 the two negative factors give a positive size: 16 * -1 * -1 = 16 bytes of
        // gains, or 128 * -2 * -2 = 512 bytes of coefficients, against the 4 bytes held here.
        std::vector<uint32_t> in(1, 7), out(1, kGuard);
        SHADING_TRFM_CONF c = trfm_conf(st, table_desc(4000, 3000, -1, -1, in.data(), type),
                                        table_desc(4000, 3000, -1, -1, out.data(), type));
        LogCapture log;
        EXPECT_EQ(st.t.shading_transform_unpacked(c), 2) << type;
        EXPECT_TRUE(log.contains("negative grid")) << type;
        EXPECT_EQ(out[0], kGuard) << type;
    }
}

TEST_F(TransformTest, ShortBufferGivesThree)
{
    std::vector<uint32_t> out(coef_words(17, 17), kGuard);
    SHADING_TRFM_CONF c = trfm_conf(st, coef17(), table_desc(4000, 3000, 17, 17, out.data(), 1));
    // The geometries match and afn is 0, so a copy would need no scratch at all. The short buffer
    // is refused all the same, with nothing copied.
    c.working_buf_size = st.size() - 1;
    LogCapture log;
    EXPECT_EQ(st.t.shading_transform_unpacked(c), 3);
    EXPECT_TRUE(log.has("Shading align working buffer is not enough! Buff size : 650807, query : 650808\n"));
    EXPECT_TRUE(log.has("LSC CONVERT OUT OF WORKING MEM !\n"));
    EXPECT_EQ(out[0], kGuard);
}

TEST_F(TransformTest, DenseGainsFitWithTheRequestsOptions)
{
    SizedTrans big(65);
    std::vector<uint32_t> g65 = table_gains(big, table, 17, 65, 65);
    // Row 32, column 32 of the first plane is the middle of the 65 x 65 grid.
    EXPECT_NEAR(static_cast<double>(g65[32 * 65 + 32]), table.empty() ? 0 : 8192.0, 400.0);
    std::vector<uint32_t> out(coef_words(17, 17));
    SHADING_TRFM_CONF c = trfm_conf(big, table_desc(4000, 3000, 65, 65, g65.data(), 0),
                                    table_desc(4000, 3000, 17, 17, out.data(), 1));
    c.blk_ext = 2;
    ASSERT_EQ(big.t.shading_transform_unpacked(c), 0);
    LSC_PARAM_T p = make_geometry(4000, 3000, 17, 17);
    p.crop_end_x = p.crop_end_y = 0;
    // The fitted table has 17 points per side but the gains have 65, and the direct call learns
    // the density of its input from these two fields.
    p.grid_num_max_x = p.grid_num_max_y = 65;
    p.blk_ext = 2;
    FitWork fw(p, 65 * 65);
    ASSERT_EQ(FixedPoint_shadingPolyFromGainData_unpacked(&p, g65.data(), fw.table.data(), fw.coef.data(), &fw.s, 1),
              LSC_FIT_OK);
    // The options and geometry in p have to mirror the request, because the tables are compared
    // word for word.
    EXPECT_EQ(out, fw.table);
}

TEST_F(TransformTest, CoarserGainsResampleForTheSplineFit)
{
    // Gains of 33 x 33 go another way than the 65 x 65 ones above: they are reduced to the table's
    // own 17 x 17 points and then fitted with splines.
    std::vector<uint32_t> g33 = table_gains(st, table, 17, 33, 33);
    std::vector<uint32_t> out(coef_words(17, 17));
    SHADING_TRFM_CONF c = trfm_conf(st, table_desc(4000, 3000, 33, 33, g33.data(), 0),
                                    table_desc(4000, 3000, 17, 17, out.data(), 1));
    c.blk_ext = 2;
    c.corner_replace = 1;  // not used by this branch
    ASSERT_EQ(st.t.shading_transform_unpacked(c), 0);
    LSC_PARAM_T p = make_geometry(4000, 3000, 17, 17);
    p.crop_end_x = p.crop_end_y = 0;
    p.grid_num_max_x = p.grid_num_max_y = 17;
    FitWork fw(p);
    std::vector<uint32_t> r(gain_words(17, 17));
    // The four planes lie one after another, so plane k starts at k * 17 * 17 in the target and at
    // k * 33 * 33 in the source.
    for (int k = 0; k < 4; ++k)
        BilinearScalingFloat(reinterpret_cast<int*>(r.data()) + k * 289, reinterpret_cast<int*>(g33.data()) + k * 1089,
                             33, 33, 17, 17);
    ASSERT_EQ(FixedPoint_shadingSplineFromGainData_unpacked(&p, r.data(), fw.table.data(), fw.coef.data(), &fw.s, 1),
              LSC_FIT_OK);
    EXPECT_EQ(out, fw.table);
}

TEST_F(TransformTest, CoefGainCoefRoundTrip)
{
    std::vector<uint32_t> g = table_gains(st, table, 17, 17, 17);
    std::vector<uint32_t> back(coef_words(17, 17));
    SHADING_TRFM_CONF c = trfm_conf(st, table_desc(4000, 3000, 17, 17, g.data(), 0),
                                    table_desc(4000, 3000, 17, 17, back.data(), 1));
    ASSERT_EQ(st.t.shading_transform_unpacked(c), 0);
    std::vector<uint32_t> g2 = table_gains(st, back, 17, 17, 17);
    // Rounding in the fit allows small differences, so gains are compared within 4 steps. The
    // casts come first because an unsigned 99 - 100 would wrap to a huge value.
    for (size_t i = 0; i < g.size(); ++i)
        ASSERT_LE(std::abs(static_cast<int>(g2[i]) - static_cast<int>(g[i])), 4) << i;
}

TEST_F(TransformTest, GainToGainBetweenGridsIsRefused)
{
    std::vector<uint32_t> g(gain_words(17, 17), 8192), o(gain_words(33, 33), kGuard);
    SHADING_TRFM_CONF c = trfm_conf(st, table_desc(4000, 3000, 17, 17, g.data(), 0),
                                    table_desc(4000, 3000, 33, 33, o.data(), 0));
    // Equal gain grids can be copied, but there is no conversion from one gain grid to another.
    EXPECT_EQ(st.t.shading_transform_unpacked(c), 2);
    EXPECT_EQ(o[0], kGuard);
}

// Grids beyond the object's n or the xy array are refused before any write.
TEST_F(TransformTest, GridsBeyondTheObjectAreRefused)
{
    // The larger object makes valid 65 x 65 gains, so the refusals below come from the limits of
    // the 33-point object.
    SizedTrans big(65);
    std::vector<uint32_t> g65 = table_gains(big, table, 17, 65, 65);
    std::vector<uint32_t> c65(coef_words(65, 65), kGuard), g300(gain_words(300, 101), kGuard);
    std::vector<uint32_t> out(coef_words(17, 17), kGuard);
    struct Row {
        const char* name;
        SHADING_TBL_INFO in, out;
    };
    SHADING_TBL_INFO dense_out = table_desc(4000, 3000, 17, 17, out.data(), 1);
    // The output grid itself would fit; only the 65 x 65 evaluation between the two tables exceeds
    // the object's 33 points.
    dense_out.grid_num_max_x = dense_out.grid_num_max_y = 65;
    const Row rows[] = {
        {"dense gains", table_desc(4000, 3000, 65, 65, g65.data(), 0), table_desc(4000, 3000, 17, 17, out.data(), 1)},
        {"coefficient output", coef17(), table_desc(4000, 3000, 65, 65, c65.data(), 1)},
        {"dense evaluation", coef17(), dense_out},
        {"xy array", coef17(), table_desc(4000, 3000, 300, 101, g300.data(), 0)},
    };
    for (const Row& r : rows) {
        SHADING_TRFM_CONF c = trfm_conf(st, r.in, r.out);
        // The dense evaluation row has the same image and grid on both sides, so without this it
        // could end as a plain copy.
        c.afn = 1;
        EXPECT_EQ(st.t.shading_transform_unpacked(c), 2) << r.name;
    }
    EXPECT_EQ(out[0], kGuard);
    EXPECT_EQ(c65[0], kGuard);
    EXPECT_EQ(g300[0], kGuard);
    // Gain planes need only the xy bound: 40 x 30 on a 33-point object.
    std::vector<uint32_t> g40 = table_gains(st, table, 17, 40, 30);
    // Row 15, column 20 is near the middle of the 40 x 30 grid. Its 1200 points are more than the
    // object's 33 * 33 = 1089, yet the evaluation is allowed.
    EXPECT_GT(g40[15 * 40 + 20], 7000u);
}

// A 33 x 33 coefficient table on a 33-point object: the fit's coefficient
// array (four times coef_buf) lies behind the spline planes.
TEST_F(TransformTest, LargestCoefficientTableOfTheObject)
{
    SizedTrans big(65);
    auto to33 = [&](SizedTrans& s) {
        std::vector<uint32_t> out(coef_words(33, 33));
        SHADING_TRFM_CONF c = trfm_conf(s, coef17(), table_desc(4000, 3000, 33, 33, out.data(), 1));
        EXPECT_EQ(s.t.shading_transform_unpacked(c), 0);
        return out;
    };
    const std::vector<uint32_t> want = to33(big);
    // The 65-point object has room to spare, so a difference here would point to arrays
    // overlapping in the tightly filled buffer.
    EXPECT_EQ(to33(st), want);
    std::vector<uint32_t> t33 = want;
    std::vector<uint32_t> a = table_gains(big, t33, 33, 33, 33), b = table_gains(big, table, 17, 33, 33);
    // Evaluating the refitted table at its own 33 x 33 points has to agree with evaluating the
    // original 17 x 17 table there.
    for (size_t i = 0; i < a.size(); ++i) ASSERT_LE(std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i])), 4) << i;
}

TEST(TsfsoTransform, MirrorFlipAndRotation)
{
    std::vector<uint32_t> g(3 * 40 * 30);
    for (size_t i = 0; i < g.size(); ++i) g[i] = static_cast<uint32_t>(i);
    std::vector<uint32_t> rot = g;
    // Orientation 3 reverses both axes, a half turn. Block b receives block 1199 - b, while the
    // three words inside a block keep their order: rot[0] is g[3597].
    EXPECT_EQ(shading_tsfso_transform(SHADIND_TSFSO_TRFM{0, rot.data(), 40, 30, 3}), 0);
    for (int b = 0; b < 1200; ++b)
        for (int k = 0; k < 3; ++k) ASSERT_EQ(rot[3 * b + k], g[3 * (1199 - b) + k]) << b;
    std::vector<uint32_t> col(3 * 5);
    for (size_t i = 0; i < col.size(); ++i) col[i] = static_cast<uint32_t>(i);
    std::vector<uint32_t> same = col;
    // Orientation 1 swaps columns, so a table one block wide stays as it was and can be reused for
    // the next call.
    shading_tsfso_transform(SHADIND_TSFSO_TRFM{1, same.data(), 1, 5, 1});
    EXPECT_EQ(same, col);
    shading_tsfso_transform(SHADIND_TSFSO_TRFM{0, same.data(), 1, 5, 2});
    // Orientation 2 reverses the five rows: the first block now holds words 12 to 14 and the last
    // one words 0 to 2.
    EXPECT_EQ(same[0], col[12]);
    EXPECT_EQ(same[14], col[2]);
}

}  // namespace
