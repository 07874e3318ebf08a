// Capture smoothing mode 1 through a recording OACS regeneration: the
// blended scalings, what the regeneration is handed, and the fit of its
// gains into the output table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ShadingTrans.h"
#include "lsc_capture_regen.h"
#include "shading_trans/tsf_plus_stages.h"
#include "support/log_capture.h"
#include "support/tsf_capture_fixture.h"

namespace {

struct RegenCall {
    int count = 0;
    int *out, *R, *G, *B, *luma, *otp;
    float tr, tb;
    short w, h, gw, gh;
    std::vector<uint8_t> para;
    int debug;
} g_regen;

}  // namespace

// Stands in for the library's regeneration: records the call; the gains are
// the luma table.
void ReGen_OACS_Gain_Merge_Coef(int* out, int* R, int* G, int* B, int* luma_tbl, int* otp_tbl, float tr, float tb,
                                short w, short h, short gw, short gh, OACS_UTIL_PARA* para, int debug)
{
    RegenCall& c = g_regen;
    ++c.count;
    c.out = out;
    c.R = R;
    c.G = G;
    c.B = B;
    c.luma = luma_tbl;
    c.otp = otp_tbl;
    c.tr = tr;
    c.tb = tb;
    c.w = w;
    c.h = h;
    c.gw = gw;
    c.gh = gh;
    // The parameter block is kept as a byte copy so that its contents can still be compared after
    // run() has returned; the other arguments are kept as plain addresses.
    const auto* p = reinterpret_cast<const uint8_t*>(para);
    c.para.assign(p, p + sizeof *para);
    c.debug = debug;
    // Four planes of gw * gh gains are copied, 4 * 17 * 17 = 1156 ints here. Because the result is
    // just the luma table, a test can work out the expected output without the real algorithm.
    std::copy(luma_tbl, luma_tbl + 4 * gw * gh, out);
}

namespace {

using namespace tsf_plus;

// Smoothing mode 1 on 40 x 30 against a previous capture of the same
// scene; cue 1 at 0, the CHD cue off, the colour-sensor cue at 16 of 32
// (eight equal channels, d_cs 87, TH_L 1, TH_H 173): U 1024, weighted_cur
// 512, alpha one half.
struct Mode1 : TsfCaptureFixture {
    // A complete second fixture plays the previous capture. As a member it lives as long as the
    // configuration that refers to it.
    TsfCaptureFixture prev;
    Mode1()
    {
        g_regen = RegenCall{};
        prev.use_stats40(true);
        smooth_against(&prev, prev.table.data(), 1);
        // These thresholds put the colour-sensor cue at half: (32 * (87 - 1) + 172 / 2) / 172 =
        // 2838 / 172, truncated to 16. With cue 1 at 0, the current weight is 1024 - 32 * 16 = 512
        // of 1024.
        ext[37] = 1;
        ext[38] = 173;
        // A first CHD threshold of 0 is the value that switches the CHD cue off, which leaves two
        // cues and so U = 32 * 32.
        ext[40] = 0;
        for (int i = 6; i < 14; ++i) frame.ChValue[i] = prev.frame.ChValue[i] = 12.0f;
        oacs->tr = 3.5f;
        oacs->tb = -3.0f;
        prev.oacs->tr = -0.5f;
        prev.oacs->tb = -2.0f;
        // Twenty distinct values fill the 80 bytes compared later, so a shifted or reordered copy
        // would show.
        for (int i = 0; i < 20; ++i) oacs->IR_leak_info[i] = 0.25f * i;
    }
    // Gives the table that run() should produce: the luma gains fitted on 17 x 17 by the same
    // conversion the stage relies on. The 0 and 1 arguments mark gains as the source and a
    // coefficient table as the target.
    std::vector<uint32_t> fitted_luma()
    {
        std::vector<uint8_t> wb(static_cast<size_t>(trans.workbuf_size));
        std::vector<uint32_t> tbl(table.size());
        EXPECT_EQ(convert(trans, conf, wb.data(), oacs->luma_tbl, 0, 17, 17, tbl.data(), 1, 17, 17, 0, 0), 0);
        return tbl;
    }
    // The word just behind the table must still hold the fill pattern, so a write past the end
    // fails the comparison too.
    bool out_is(const std::vector<uint32_t>& t) const
    {
        return std::equal(t.begin(), t.end(), out.begin()) && out[t.size()] == 0xA5A5A5A5u;
    }
};

TEST(TsfSmoothMode1, BlendsTheScalingsAndRegenerates)
{
    Mode1 m;
    m.conf.debug = 1;
    LogCapture log;
    // The CNS core announces itself on stdout and not through the log hook, so its absence can
    // only be seen by capturing stdout as well.
    testing::internal::CaptureStdout();
    EXPECT_EQ(m.run(), 0);
    const std::string std_out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(std_out.find("cns_core_unpacked"), std::string::npos);  // mode 1 turns the CNS stage off
    EXPECT_TRUE(log.has("[TSF_Plus][capture_temporal_smoothing] Capture temporal weighted_cur 512\n"));
    // The recorded arguments mean something only after exactly one call, hence the assertion that
    // stops the test.
    ASSERT_EQ(g_regen.count, 1);

    // 3.5 / 2 - 0.5 / 2 and -3 / 2 - 2 / 2: truncated toward zero.
    EXPECT_EQ(g_regen.tr, 1.5f);
    EXPECT_EQ(g_regen.tb, -2.5f);
    // The integer copies in the configuration drop the fraction toward zero: 1.5 becomes 1, -2.5
    // becomes -2 and the previous -0.5 becomes 0.
    EXPECT_EQ(m.conf.new_tr, 1);
    EXPECT_EQ(m.conf.new_tb, -2);
    EXPECT_EQ(m.conf.cur_tr, 3);
    EXPECT_EQ(m.conf.cur_tb, -3);
    EXPECT_EQ(m.conf.prev_tr, 0);
    EXPECT_EQ(m.conf.prev_tb, -2);
    // The blended scalings are written back into the current record, while the previous record
    // keeps its own.
    EXPECT_EQ(m.oacs->tr, 1.5f);
    EXPECT_EQ(m.oacs->tb, -2.5f);
    EXPECT_EQ(m.prev.oacs->tr, -0.5f);
    EXPECT_TRUE(log.has("[TSF_Plus] new tr(1.500000),new tb(-2.500000)\n"));

    // The current record's planes at the capture grid, its tables, 17 x 17.
    const int n = 40 * 30;
    // The statistics are read as three consecutive int planes of 1200 values, so G starts at 1200
    // and B at 2400.
    int* const stat = reinterpret_cast<int*>(m.oacs->stat);
    EXPECT_EQ(g_regen.R, stat);
    EXPECT_EQ(g_regen.G, stat + n);
    EXPECT_EQ(g_regen.B, stat + 2 * n);
    EXPECT_EQ(g_regen.luma, m.oacs->luma_tbl);
    EXPECT_EQ(g_regen.otp, m.oacs->otp_tbl);
    EXPECT_EQ(g_regen.w, 40);
    EXPECT_EQ(g_regen.h, 30);
    EXPECT_EQ(g_regen.gw, 17);
    EXPECT_EQ(g_regen.gh, 17);
    EXPECT_EQ(g_regen.debug, 1);
    // The block is the capture block followed directly by the 80 bytes of IR-leak info; the size
    // is asserted first because the comparisons below index into the copy.
    ASSERT_EQ(g_regen.para.size(), sizeof(OACS_UTIL_PARA));
    EXPECT_EQ(std::memcmp(g_regen.para.data(), m.capture_block.data(), TSF_CAPTURE_BLOCK_BYTES), 0);
    EXPECT_EQ(std::memcmp(g_regen.para.data() + TSF_CAPTURE_BLOCK_BYTES, m.oacs->IR_leak_info, 80), 0);

    EXPECT_TRUE(m.out_is(m.fitted_luma()));
}

TEST(TsfSmoothMode1, WeightEndsTakeOneCapture)
{
    // With every cue off, U is 1 and the current weight 0. With TH_H at 50 the sensor distance of
    // 87 is past the ramp, that cue reaches 32, and the weight is the full 1024. The regeneration
    // runs at both ends.
    struct Row {
        const char* name;
        void (*vary)(Mode1&);
        float tr, tb;
    } const rows[] = {
        {"all cues off: the previous scalings", [](Mode1& m) { m.ext[37] = m.ext[38] = 0; }, -0.5f, -2.0f},
        {"a cue at 32: the current scalings", [](Mode1& m) { m.ext[38] = 50; }, 3.5f, -3.0f},
    };
    for (const Row& r : rows) {
        Mode1 m;
        r.vary(m);
        EXPECT_EQ(m.run(), 0) << r.name;
        ASSERT_EQ(g_regen.count, 1) << r.name;
        EXPECT_EQ(g_regen.tr, r.tr) << r.name;
        EXPECT_EQ(g_regen.tb, r.tb) << r.name;
        EXPECT_EQ(g_regen.debug, 0) << r.name;
    }
}

TEST(TsfSmoothMode1, UnusableRequestsKeepTheTable)
{
    // Either condition is found before anything is changed: no regeneration call, the table passed
    // through, and tr still 3.5. run() still returns 0, and the reason is logged although debug is
    // off.
    struct Row {
        const char* name;
        void (*spoil)(Mode1&);
    } const rows[] = {
        {"no capture block", [](Mode1& m) { m.conf.p_capture_block = nullptr; }},
        {"odd grid", [](Mode1& m) { m.conf.tsfso_w = 39; }},
    };
    for (const Row& r : rows) {
        Mode1 m;
        r.spoil(m);
        LogCapture log;
        EXPECT_EQ(m.run(), 0) << r.name;
        EXPECT_EQ(g_regen.count, 0) << r.name;
        EXPECT_TRUE(m.out_is(m.table)) << r.name;
        EXPECT_EQ(m.oacs->tr, 3.5f) << r.name;
        EXPECT_TRUE(log.contains("OACS regeneration needs the capture block and an even grid")) << r.name;
    }
}

}  // namespace
