// Golden-unit alignment and its ratio helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ShadingTrans.h"
#include "shading_trans/shading_trans_fixture.h"
#include "support/log_capture.h"

namespace {

// Pins the golden-unit alignment, first through its ratio, normalising and merge helpers on
// hand-packed words, then through whole requests. A request names a unit table (cali), a golden
// table, an input and an output, and may add a golden-unit table (gu); the input's gains are
// multiplied by the ratio of the two references and refitted. Gains are 16-bit with 8192 as 1.0.
// The call also changes the references and fields of the request in place, so tests build a new
// request with conf() for each run. Guard words show when a buffer was left alone.
constexpr uint32_t kGuard = 0xA5A5A5A5u;
// Both arguments must fit in 16 bits: a larger lo would spill into hi.
constexpr uint32_t pair(uint32_t lo, uint32_t hi) { return lo | hi << 16; }

TEST(GuGainRatio, BandOfTheThreshold)
{
    const uint32_t one = pair(8192, 8192);
    struct Row {
        uint32_t unit;
        int thd, want;
    };
    // Thresholds 0 and 10 give the same 20 % band, while 30 widens it. The limits are 8192 * 1.2 =
    // 9830.4 and 8192 * 0.8 = 6553.6, so 9830 and 6554 pass but 9831 and 6553 do not. One half
    // outside the band is enough to fail.
    const Row rows[] = {
        {pair(9830, 8192), 10, 1}, {pair(8192, 9831), 10, 0}, {pair(6554, 8192), 10, 1}, {pair(6553, 8192), 10, 0},
        {pair(9830, 9830), 0, 1},  {pair(9831, 8192), 0, 0},  {pair(9831, 8192), 30, 1},
    };
    for (const Row& r : rows) EXPECT_EQ(check_gu_gain_ratio(&r.unit, &one, 1, r.thd), r.want) << std::hex << r.unit;
    LogCapture log;
    const uint32_t zero = pair(0, 8192), unit = pair(8192, 8192);
    // A zero golden gain has no ratio and counts as a failed check.
    EXPECT_EQ(check_gu_gain_ratio(&unit, &zero, 1, 10), 0);
    EXPECT_TRUE(log.has("[OTP Align]ratio_thd: 10\n"));
    EXPECT_TRUE(log.has("[Warning][OTP Align] The Gu gain ratio is over than 20%!\n"));
    // With a count of 0 nothing is compared, so even the zero golden gain passes.
    EXPECT_EQ(check_gu_gain_ratio(&unit, &zero, 0, 10), 1);
}

TEST(NormalizeMinGain, LiftsEachChannelToOne)
{
    // Four channels of two gains each. Channels 0 and 3 have a minimum below 8192 and are scaled
    // by one factor per channel, which keeps the ratio between their gains.
    uint32_t p[8] = {4096, 8192, 9000, 9000, 8192, 8192, 6000, 12000};
    LogCapture log;
    EXPECT_EQ(normalize_min_gain_to_1x(p, 8), 1);
    EXPECT_EQ(p[0], 8192u);   // f = (2048 + 8388608) / 4096 = 2048
    EXPECT_EQ(p[1], 16384u);
    EXPECT_EQ(p[2], 9000u);
    // The factor has 10 fractional bits and is truncated: 8391608 / 6000 gives 1398, so the
    // minimum ends at 8191, just short of 1.0.
    EXPECT_EQ(p[6], (6000u * 1398u + 512u) >> 10);  // f = (3000 + 8388608) / 6000
    EXPECT_TRUE(log.has("Less than 1x gain detected in channel 0\n"));
    EXPECT_TRUE(log.has("Less than 1x gain detected in channel 3\n"));
    EXPECT_FALSE(log.contains("channel 1"));
    // The zero sits in the last channel, while channel 0 would need lifting. That channel 0 keeps
    // its 100 shows the zero is found before any gain is scaled.
    uint32_t z[4] = {100, 8192, 8192, 0};
    EXPECT_EQ(normalize_min_gain_to_1x(z, 4), 0);
    EXPECT_EQ(z[0], 100u);  // nothing scaled
}

TEST(ThreeWayMerge, ProductClampAndZeroGolden)
{
    uint32_t out = 0;
    EXPECT_EQ(three_way_merge(pair(8192, 8192), pair(8192, 8192), pair(12288, 12288), &out), 1);
    EXPECT_EQ(out, pair(12288, 12288));
    // The result is first * third / second, here 8192 * 65535 / 4096 = 131070, which does not fit
    // in 16 bits and is held at 64716.
    EXPECT_EQ(three_way_merge(pair(8192, 8192), pair(4096, 4096), pair(65535, 65535), &out), 1);
    EXPECT_EQ(out, pair(64716, 64716));
    // A marker value, so that the refused merge can be seen to leave its output alone.
    out = 7;
    EXPECT_EQ(three_way_merge(pair(8192, 8192), pair(8192, 0), pair(8192, 8192), &out), 0);
    EXPECT_EQ(out, 7u);
}

// The synthetic camera's table aligned with its own OTP table.
struct AlignTest : ::testing::Test {
    SyntheticCamera cam;
    SizedTrans st{17};
    // An all-zero record, so orientation and ratio threshold are 0 unless a test sets them with
    // nv.
    std::vector<uint8_t> nvram = std::vector<uint8_t>(4 * 400, 0);
    std::vector<uint32_t> input = cam.golden, output = std::vector<uint32_t>(coef_words(17, 17), kGuard);
    std::vector<uint32_t> cali = cam.otp_packed, golden = cam.otp_packed;
    std::vector<uint32_t> gu = std::vector<uint32_t>(coef_words(17, 17), kGuard);

    // Takes a byte offset, not a word index; the copy avoids any alignment demand on the byte
    // vector.
    void nv(uint32_t byte, int32_t v) { std::memcpy(nvram.data() + byte, &v, 4); }
    // The descriptors keep raw pointers into the fixture's vectors. A vector that is resized or
    // replaced must therefore be changed before this call, or its pointer set again afterwards. gu
    // stays zeroed, so no golden-unit table is requested unless a test adds one.
    SHADING_ALIGN_CONF conf(SizedTrans& s)
    {
        SHADING_ALIGN_CONF a{};
        a.cali = table_desc(4000, 3000, 17, 17, cali.data(), 0);
        a.golden = table_desc(4000, 3000, 17, 17, golden.data(), 0);
        a.input = table_desc(4000, 3000, 17, 17, input.data(), 1);
        a.output = table_desc(4000, 3000, 17, 17, output.data(), 1);
        a.working_buf = s.buf.data();
        a.working_buf_size = s.size();
        a.nvram = reinterpret_cast<NVRAM_CAMERA_SHADING_STRUCT*>(nvram.data());
        return a;
    }
    SHADING_ALIGN_CONF conf() { return conf(st); }
    // Unpacks a table into four planes of 289 gains, so channel c at point i is g[c * 289 + i].
    std::vector<uint32_t> gains(std::vector<uint32_t>& t) { return table_gains(st, t, 17, 17, 17); }
};

TEST_F(AlignTest, InvalidRequestsWriteNothing)
{
    struct Row {
        const char* line;
        // A plain function pointer works because the lambdas below capture nothing.
        void (*edit)(SHADING_ALIGN_CONF&);
    };
    const Row rows[] = {
        {"[shading_align_golden] Null input table!\n", [](SHADING_ALIGN_CONF& a) { a.golden.table = nullptr; }},
        {"[shading_align_golden] Image width/height must > 0!\n", [](SHADING_ALIGN_CONF& a) { a.cali.img_height = 0; }},
        {"[shading_align_golden] Grid number must > 2!\n", [](SHADING_ALIGN_CONF& a) { a.output.grid_x = 2; }},
        {"[shading_align_golden] Bayer order incorrect (must be 0~3)!\n", [](SHADING_ALIGN_CONF& a) { a.golden.bayer = 4; }},
        {"[shading_align_golden] One of the ratio indexs is incorrect (0~10)!\n",
         [](SHADING_ALIGN_CONF& a) { a.output.ratio_idx = 11; }},
        {"align.input.offset_y(8), must be 0.\n", [](SHADING_ALIGN_CONF& a) { a.input.offset_y = 8; }},
        {"align.input.grgb_same(1) must be SHADING_GRGB_SAME_NO.\n", [](SHADING_ALIGN_CONF& a) { a.input.grgb_same = 1; }},
        {"[shading_align_golden] output must be a coefficient table of the input's 17 x 17 grid (output 33 x 17, type 1)\n",
         [](SHADING_ALIGN_CONF& a) { a.output.grid_x = 33; }},
        {"[shading_align_golden] output must be a coefficient table of the input's 17 x 17 grid (output 17 x 17, type 0)\n",
         [](SHADING_ALIGN_CONF& a) { a.output.table_type = 0; }},
        {"[shading_align_golden] align.gu: image 4000 x 3000, grid 17 x 2, bayer 0, ratio_idx 0\n",
         [](SHADING_ALIGN_CONF& a) { a.gu.grid_y = 2; }},
        {"[shading_align_golden] cali grid 35 x 17 exceeds the object's 33 points\n",
         [](SHADING_ALIGN_CONF& a) { a.cali.grid_x = 35; }},
        {"[shading_align_golden] Null NVRAM record!\n", [](SHADING_ALIGN_CONF& a) { a.nvram = nullptr; }},
    };
    for (const Row& r : rows) {
        SHADING_ALIGN_CONF a = conf();
        // Attached for every row so that the row that breaks gu has a valid table to start from.
        a.gu = table_desc(4000, 3000, 17, 17, gu.data(), 1);
        r.edit(a);
        LogCapture log;
        EXPECT_EQ(st.t.shading_align_golden(a), 2) << r.line;
        EXPECT_TRUE(log.has(r.line)) << r.line;
    }
    EXPECT_EQ(output[0], kGuard);
    EXPECT_EQ(gu[0], kGuard);
    // The references are normally changed in place, so their being intact shows that validation
    // comes before any work on them.
    EXPECT_EQ(cali, cam.otp_packed);
    // The orientation is taken from the NVRAM record, not from the request, and 4 is the first
    // value out of range.
    nv(SHADING_NV_ORIENTATION, 4);
    SHADING_ALIGN_CONF a = conf();
    LogCapture log;
    EXPECT_EQ(st.t.shading_align_golden(a), 2);
    EXPECT_TRUE(log.has("align.afn(4), must be 0, 1, 2 or 3.\n"));
}

TEST_F(AlignTest, ShortBufferGivesThree)
{
    SHADING_ALIGN_CONF a = conf();
    // One byte short is already refused, with a status of its own instead of the 2 used for bad
    // requests.
    a.working_buf_size = st.size() - 1;
    LogCapture log;
    EXPECT_EQ(st.t.shading_align_golden(a), 3);
    EXPECT_TRUE(log.has("Shading align working buffer is not enough! Buff size : 650807, query : 650808\n"));
    EXPECT_TRUE(log.has("[shading_align_golden] Out of working memory!\n"));
}

// A zero golden gain fails the ratio check: the input is refitted as it is.
TEST_F(AlignTest, FailedRatioCheckRefitsTheInput)
{
    // Clears one low half only. A single bad gain makes the whole alignment fall back, yet the
    // call still returns 0.
    golden[40] &= 0xFFFF0000u;
    for (auto& w : cali) w += 0x00100010u;  // would change the output if aligned
    SHADING_ALIGN_CONF a = conf();
    ASSERT_EQ(st.t.shading_align_golden(a), 0);
    std::vector<uint32_t> g = gains(input), want(coef_words(17, 17));
    // The expected table is built by the same route of coefficients to gains and back, so the
    // comparison can be exact. A plain copy of the input would not be the right reference.
    SHADING_TRFM_CONF c = trfm_conf(st, table_desc(4000, 3000, 17, 17, g.data(), 0),
                                    table_desc(4000, 3000, 17, 17, want.data(), 1));
    ASSERT_EQ(st.t.shading_transform_unpacked(c), 0);
    EXPECT_EQ(output, want);
}

// cali = golden: the input's gains only lifted to 1.0.
TEST_F(AlignTest, EqualReferencesLiftAHalfGainChannel)
{
    std::vector<uint32_t> flat(2 * 17 * 17);
    // Two words per point hold the four channels, so the channels are flat at 4096, 9000, 9000 and
    // 10000.
    for (size_t i = 0; i < flat.size(); i += 2) {
        flat[i] = pair(4096, 9000);
        flat[i + 1] = pair(9000, 10000);
    }
    input = flat;
    SHADING_ALIGN_CONF a = conf();
    a.input.table = input.data();
    a.input.table_type = 0;
    LogCapture log;
    ASSERT_EQ(st.t.shading_align_golden(a), 0);
    EXPECT_TRUE(log.has("[shading_align_golden] Input CT2 is a gain table\n"));
    EXPECT_TRUE(log.has("Skip re-sampling unit ref gain\n"));
    const std::vector<uint32_t> g = gains(output);
    // The first corner, the centre and the last corner. Only channel 0 lies below 1.0 and is
    // doubled; the others keep their gains within the error of the fit.
    for (int i : {0, 144, 288}) {
        EXPECT_NEAR(g[i], 8192.0, 1.0) << i;
        EXPECT_NEAR(g[289 + i], 9000.0, 1.0) << i;
        EXPECT_NEAR(g[3 * 289 + i], 10000.0, 1.0) << i;
    }
}

TEST_F(AlignTest, GreenMergeOfTheReferences)
{
    std::fill(cali.begin(), cali.end(), 0u);
    for (size_t i = 0; i < cali.size(); i += 2) {
        cali[i] = pair(8192, 8000);
        cali[i + 1] = pair(9000, 8192);
    }
    SHADING_ALIGN_CONF a = conf();
    a.output.grgb_same = 1;
    st.t.shading_align_golden(a);
    // Both greens become their harmonic mean: 2 * 8000 * 9000 / 17000 = 8470.6, rounded to 8471.
    // An ordinary mean would be 8500. The outer halves, 8192, are not touched.
    EXPECT_EQ(cali[0], pair(8192, 8471));
    EXPECT_EQ(cali[1], pair(8471, 8192));
    // Zero greens have no harmonic mean, so the request is refused before the output is written.
    std::fill(cali.begin(), cali.end(), 0u);
    std::fill(output.begin(), output.end(), kGuard);
    a = conf();
    a.output.grgb_same = 1;
    LogCapture log;
    EXPECT_EQ(st.t.shading_align_golden(a), 2);
    EXPECT_TRUE(log.has("align cali table is incorrect, can't have 0!\n"));
    EXPECT_EQ(output[0], kGuard);
}

// Orientation 3 rotates a reference already at the working grid.
TEST_F(AlignTest, OrientationRotatesTheReferences)
{
    cali[0] = pair(1111, 2222);
    nv(SHADING_NV_ORIENTATION, 3);
    SHADING_ALIGN_CONF a = conf();
    a.debug = 1;
    LogCapture log;
    st.t.shading_align_golden(a);
    EXPECT_EQ(a.afn, 3);
    EXPECT_TRUE(log.has("[shading_align_golden]scale unit OTP\n"));
    EXPECT_TRUE(log.contains("Before Rotation Unit OTP=(1111 2222"));
    // Point 0 has moved to the opposite corner, point 288, which starts at word 576 because a
    // point takes two words. The order of gains within the word is kept.
    EXPECT_EQ(cali[2 * 288], pair(1111, 2222));
    // The golden table is rotated as well, so the expected word comes from the camera's own
    // untouched copy.
    EXPECT_EQ(golden[0], cam.otp_packed[2 * 288]);
}

// A 10 % unit: the golden-unit table holds the ratio, the output the
// input times it.
TEST_F(AlignTest, GoldenUnitTable)
{
    for (size_t i = 0; i < cali.size(); ++i) {
        const uint32_t w = cali[i];
        // Each half is scaled by itself, so that no carry passes from the low gain into the high
        // one.
        cali[i] = pair((w & 0xFFFFu) * 11 / 10, (w >> 16) * 11 / 10);
    }
    nv(SHADING_NV_RATIO_THD, 15);
    SHADING_ALIGN_CONF a = conf();
    a.gu = table_desc(4000, 3000, 17, 17, gu.data(), 1);
    LogCapture log;
    ASSERT_EQ(st.t.shading_align_golden(a), 0);
    EXPECT_TRUE(log.has("[shading_align_golden][GU Table Gen] GU Table Enable = 1\n"));
    const std::vector<uint32_t> r = gains(gu), in = gains(input), out = gains(output);
    for (int i : {0, 100, 144, 288}) {
        // 8192 * 1.1 = 9011.2; the tolerance covers the packing and the polynomial fit.
        EXPECT_NEAR(r[i], 9011.0, 6.0) << i;
        EXPECT_NEAR(out[2 * 289 + i], in[2 * 289 + i] * 1.1, 8.0) << i;
    }
    // Not enabled: every ratio 1.0.
    a = conf();
    a.gu = table_desc(4000, 3000, 17, 17, gu.data(), 1);
    // A disabled table is still written, but with the neutral ratio at every point, which is why
    // exact equality can be asked for.
    a.gu.enable = 0;
    ASSERT_EQ(st.t.shading_align_golden(a), 0);
    const std::vector<uint32_t> flat = gains(gu);
    EXPECT_TRUE(std::all_of(flat.begin(), flat.end(), [](uint32_t v) { return v == 8192; }));
}

TEST_F(AlignTest, HighGridUsesPolynomialFits)
{
    SizedTrans big(65);
    // The reference buffers grow to 8450 words, although their descriptors still say 17 x 17. This
    // has to happen before conf takes the pointers.
    cali.resize(2 * 65 * 65);
    golden.resize(2 * 65 * 65);
    SHADING_ALIGN_CONF a = conf(big);
    a.cali.table = cali.data();
    a.golden.table = golden.data();
    a.input.grid_num_max_x = a.input.grid_num_max_y = 65;
    a.gu = table_desc(4000, 3000, 17, 17, gu.data(), 1);
    LogCapture log;
    EXPECT_EQ(big.t.shading_align_golden(a), 0);
    EXPECT_TRUE(log.has("[shading_align_golden] Use high grid num 65x65!\n"));
    EXPECT_TRUE(log.has("[shading_align_golden][1] FixedPoint_shadingPolyFromGainData\n"));
    EXPECT_TRUE(log.has("[shading_align_golden][2] FixedPoint_shadingPolyFromGainData\n"));
    EXPECT_NE(gu[0], kGuard);
    // A dense x count of 32 is reset to 17: no high grid.
    cali = golden = cam.otp_packed;
    a = conf(big);
    a.input.grid_num_max_x = 32;
    a.input.grid_num_max_y = 65;
    // Without this the high-grid line of the first run would still be held and break the negative
    // check below.
    log.clear();
    EXPECT_EQ(big.t.shading_align_golden(a), 0);
    EXPECT_TRUE(log.has("[shading_align_golden] input max grid x should 17, 64, 128, reset max grid x 32 to 17 \n"));
    // The reset is written back to the caller's request, and a y count of 65 alone does not turn
    // the high grid on.
    EXPECT_EQ(a.input.grid_num_max_x, 17);
    EXPECT_FALSE(log.contains("Use high grid"));
}

}  // namespace
