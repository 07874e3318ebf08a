// TSF_Plus through a recording CNS core: the flow, its exits and checks,
// the defaults it writes back and the job it hands the core.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ShadingTrans.h"
#include "lsc_cns_core.h"
#include "lsc_resize.h"
#include "shading_trans/tsf_plus_stages.h"
#include "support/log_capture.h"
#include "support/tsf_capture_fixture.h"

namespace {

struct CoreCalls {
    int count = 0;
    CNS_UTIL_PARA last;
    std::vector<uint32_t> stats;  // the job's statistics grid
} g_core;

}  // namespace

// Stands in for the library's core: records the job; the output gains are
// the input gains on a 17 x 17 grid, else flat 1.0.
void cns_core_unpacked_wo_1x_limit(CNS_UTIL_PARA para)
{
    ++g_core.count;
    g_core.last = para;
    const int n = para.tsfso_width * para.tsfso_height;
    // Three values per grid cell.
    g_core.stats.assign(para.tsfso, para.tsfso + 3 * n);
    const int m = para.out_width * para.out_height;
    // Statistics on 40 x 30 take the flat branch even when the output grid is 17 x 17; the IIR
    // test uses this to get a flat table.
    if (para.tsfso_width == 17 && para.tsfso_height == 17 && m == 289)
        std::copy(para.p_in_gain, para.p_in_gain + 4 * m, para.p_out_gain);
    else
        std::fill(para.p_out_gain, para.p_out_gain + 4 * m, 8192u);
    if (para.p_ilc_work != nullptr) *para.p_ilc_work = 1;
}

namespace {

struct Fake : TsfCaptureFixture {
    // Building a Fake clears g_core, so a second one in the same test starts counting from 0. Read
    // what a run recorded before building the next.
    Fake() { g_core = CoreCalls{}; }
    bool out_is(const std::vector<uint32_t>& t) const
    {
        // The word just behind the table must keep its fill pattern, which shows that the run
        // wrote no further than the table's size.
        return std::equal(t.begin(), t.end(), out.begin()) && out[t.size()] == 0xA5A5A5A5u;
    }
    // Looks at the first word and the one behind the table, enough to notice a table copy but not
    // a write in between.
    bool out_untouched() const { return out[0] == 0xA5A5A5A5u && out[table.size()] == 0xA5A5A5A5u; }
};

TEST(TsfPlusFlow, AwbLockReturnsThePreviousTableOnlyWhenThereIsOne)
{
    Fake f;
    f.prev_table = f.table;
    // Flipping two bits in each word makes the previous table differ from the current one
    // throughout, so the output shows which of them was returned.
    for (uint32_t& w : f.prev_table) w ^= 0x00010001u;
    f.conf.awb_lock[7] = 1;
    f.conf.prev_tbl = f.prev_table.data();
    LogCapture log;
    EXPECT_EQ(f.run(), 0);
    EXPECT_TRUE(f.out_is(f.prev_table));
    EXPECT_EQ(g_core.count, 0);
    EXPECT_TRUE(log.has("[TSF_Plus] awb lock use prev. table\n"));

    Fake g;
    // Locked but without a previous table, the run goes through the stages as usual and reaches
    // the core.
    g.conf.awb_lock[0] = 1;
    EXPECT_EQ(g.run(), 0);
    EXPECT_EQ(g_core.count, 1);
}

TEST(TsfPlusFlow, AllStagesOffReturnsTheTable)
{
    Fake f;
    // With word 0 at 0 the input table is copied to the output and the core isn't called.
    f.ext[0] = 0;
    LogCapture log;
    EXPECT_EQ(f.run(), 0);
    EXPECT_TRUE(f.out_is(f.table));
    EXPECT_EQ(g_core.count, 0);
}

TEST(TsfPlusFlow, MissingRecordsAnswer2WithTheirLine)
{
    struct Row {
        const char* line;
        void (*clear)(TSF_PLUS_CONF&);
        // Tells whether the revision is already stamped when the check fails. Only the missing
        // extend record is noticed before that; the other checks come after it.
        bool revision;
    } const rows[] = {
        {"[Error][TSF_Plus] tsf para extend is NULL\n", [](TSF_PLUS_CONF& c) { c.tsf_para_extend = nullptr; }, false},
        {"[Error][TSF_Plus] tbl is NULL\n", [](TSF_PLUS_CONF& c) { c.tbl = nullptr; }, true},
        {"[Error][TSF_Plus] tsf para is NULL\n", [](TSF_PLUS_CONF& c) { c.tsf_para = nullptr; }, true},
        {"[Error][TSF_Plus] nvram is NULL\n", [](TSF_PLUS_CONF& c) { c.nvram = nullptr; }, true},
        {"[Error][TSF_Plus] tsfso is NULL\n", [](TSF_PLUS_CONF& c) { c.tsfso = nullptr; }, true},
        {"[Error][TSF_Plus] current OACS info is NULL\n", [](TSF_PLUS_CONF& c) { c.p_cur_oacs_info = nullptr; }, true},
    };
    for (const Row& r : rows) {
        // A new fixture per row leaves exactly one record missing, so the logged line belongs to
        // that record.
        Fake f;
        r.clear(f.conf);
        LogCapture log;
        EXPECT_EQ(f.run(), 2) << r.line;
        EXPECT_TRUE(log.has(r.line)) << r.line;
        EXPECT_EQ(f.conf.tsf_plus_revision, r.revision ? 8166 : 0) << r.line;
        EXPECT_TRUE(f.out_untouched()) << r.line;
        EXPECT_EQ(g_core.count, 0);
    }
}

TEST(TsfPlusFlow, UnusableGridsAnswer2BeforeAnyWrite)
{
    // The field of view needs 17 x 17; the CNS stage a 48 x 36 grid or the CNS grid itself.
    Fake f;
    f.set_vra_gate(1);
    f.conf.grid_x = f.conf.grid_y = 9;
    LogCapture log;
    EXPECT_EQ(f.run(), 2);
    EXPECT_TRUE(log.contains("field of view needs a 17x17 table"));
    // The defaults would set this word to 1, as the test of the defaults shows.
    EXPECT_EQ(f.ext[21], 0);  // no defaults written
    EXPECT_TRUE(f.out_untouched());

    Fake g;
    g.conf.tsfso_w = 16;
    g.conf.tsfso_h = 12;
    EXPECT_EQ(g.run(), 2);
    EXPECT_TRUE(log.contains("tsfso grid 16x12 is neither 48x36 nor the CNS grid 17x17"));
    EXPECT_TRUE(g.out_untouched());
    EXPECT_EQ(g_core.count, 0);
}

TEST(TsfPlusFlow, SmoothingMode1SkipsTheCnsStage)
{
    Fake f;
    // Word 42 at 1 bypasses the core, and the table comes out unchanged although the stages are
    // not switched off.
    f.ext[42] = 1;
    EXPECT_EQ(f.run(), 0);
    EXPECT_EQ(g_core.count, 0);
    EXPECT_TRUE(f.out_is(f.table));
}

TEST(TsfPlusCns, DefaultsAreWrittenBackAndHandedToTheCore)
{
    Fake f;
    f.ext[15] = 3;
    // Word 21 is overwritten with 1 although the caller set it. Word 22, in contrast, keeps the
    // defaults away when set, which the statistics test relies on.
    f.ext[21] = 5;  // not among the words that select the defaults
    LogCapture log;
    // The enter and end banners go to standard output and not to the log, so they are captured
    // separately.
    testing::internal::CaptureStdout();
    EXPECT_EQ(f.run(), 0);
    const std::string std_out = testing::internal::GetCapturedStdout();
    // An assertion, because the checks below make no sense on an empty record when the core was
    // not reached.
    ASSERT_EQ(g_core.count, 1);
    const CNS_UTIL_PARA& p = g_core.last;

    // The copy holds the words as passed.
    EXPECT_EQ(f.conf.tsf_para_extend_copy[21], 5);
    EXPECT_EQ(f.conf.tsf_para_extend_copy[15], 3);
    const int32_t want_ext[] = {1, 2, 0, 1, 8, 4, 24, 1, 0, 10, 128};
    EXPECT_TRUE(std::equal(std::begin(want_ext), std::end(want_ext), f.ext.begin() + 21));
    EXPECT_EQ(f.ext[255], 1);
    EXPECT_EQ(f.ext[15], 1);
    // The job has the same settings in another order than the words. Comparing from the first
    // member on relies on these eleven being 32-bit and adjacent, so inserting or moving a member
    // there breaks the check.
    const int32_t want_rec[] = {1, 4, 24, 1, 0, 2, 0, 10, 128, 8, 1};
    EXPECT_TRUE(std::equal(std::begin(want_rec), std::end(want_rec), &p.BilateralFilter_CenterDistanceWeightEn));
    const int32_t want_firf[] = {1, -132121, 132121, 17, 11, 0, 0x500000, 0, 1, 0};
    EXPECT_TRUE(std::equal(std::begin(want_firf), std::end(want_firf), &p.firf2d_en));
    int32_t blk[10];
    // The ten filter settings are written back to the capture block as well, from its 32-bit word
    // 1897 on; the copy avoids reading the block through another type.
    std::memcpy(blk, f.capture_block.data() + 4 * 1897, sizeof blk);
    EXPECT_TRUE(std::equal(std::begin(want_firf), std::end(want_firf), blk));
    EXPECT_EQ(p.filter_quadrant[0], 7445);
    EXPECT_EQ(p.filter_quadrant[35], 9559);
    EXPECT_EQ(p.high_f_sub_mode, 1);

    // The rest of the job.
    EXPECT_EQ(p.tsfso_width, 17);
    EXPECT_EQ(p.out_width, 17);
    EXPECT_EQ(p.it_num, 1);
    EXPECT_EQ(p.color_dif_up_bg, 600);
    EXPECT_EQ(p.color_dif_up_rg, 600);
    EXPECT_EQ(p.awb_gain[0], 1024);
    EXPECT_EQ(p.awb_gain[2], 768);
    EXPECT_EQ(p.pref_gain_enable, 0);
    EXPECT_EQ(p.pref_decimal_bit, 15);
    // With 15 decimal bits 32768 is 1.0, so the disabled preference still passes on neutral gains.
    EXPECT_EQ(p.pref_gain[288], 32768);
    EXPECT_EQ(p.p_out_ch_gain[0], 1024);
    EXPECT_EQ(p.CNS_CRR_EN, 0);
    EXPECT_EQ(f.conf.cns_out[2], 1);
    EXPECT_NE(std_out.find("====== ====== cns_core_unpacked enter ====== ====== ====== ======\n"), std::string::npos);
    EXPECT_NE(std_out.find("====== ====== cns_core_unpacked end ====== ====== ====== ======\n"), std::string::npos);
    // The fake's output is the input gains: the fit returns close to the table.
    EXPECT_NEAR(synthetic_table_gain(f.out.data(), 0, 3, 0, 0), synthetic_table_gain(f.table.data(), 0, 3, 0, 0), 16);
}

TEST(TsfPlusCns, SeparateColourLimitsTakeWord18ThenWord17)
{
    for (int sep = 0; sep < 2; ++sep) {
        Fake f;
        f.ext[16] = sep;
        f.ext[17] = 111;
        f.ext[18] = 222;
        EXPECT_EQ(f.run(), 0);
        // Word 16 selects the source: at 0 both limits are the common 600 and words 17 and 18 have
        // no effect, at 1 each limit has its own word.
        EXPECT_EQ(g_core.last.color_dif_up_bg, sep ? 222 : 600);
        EXPECT_EQ(g_core.last.color_dif_up_rg, sep ? 111 : 600);
    }
}

TEST(TsfPlusCns, PreferredGainsMirrorTheQuadrant)
{
    Fake f;
    f.ext[208] = 1;
    f.ext[209] = 12;
    // Two 16-bit gains share a word, the lower index in the low half. The 9 x 9 quadrant needs 81
    // gains, so the high half of the 41st word, 1081, is never expected in the result.
    for (int k = 0; k < 82; k += 2)
        f.ext[210 + k / 2] = static_cast<int32_t>((uint32_t(1000 + k + 1) << 16) | uint32_t(1000 + k));
    EXPECT_EQ(f.run(), 0);
    const CNS_UTIL_PARA& p = g_core.last;
    EXPECT_EQ(p.pref_gain_enable, 1);
    EXPECT_EQ(p.pref_decimal_bit, 12);
    for (int i = 0; i < 17; ++i)
        for (int j = 0; j < 17; ++j)
            ASSERT_EQ(p.pref_gain[17 * i + j], 1000 + 9 * std::min(i, 16 - i) + std::min(j, 16 - j)) << i << "," << j;
    EXPECT_EQ(p.pref_gain[0], 1000);
    EXPECT_EQ(p.pref_gain[288], 1000);
    // The centre is the quadrant's last entry, 9 * 8 + 8 = 80, while the four corners fold onto
    // entry 0.
    EXPECT_EQ(p.pref_gain[8 * 17 + 8], 1080);
}

TEST(TsfPlusCns, CrrSettingsAndTheEffectiveEnable)
{
    // The configured enable survives only if both values are 0 after truncation to int: 0.9 and
    // 0.5 become 0 and keep it, 1.0 and -1.0 turn it off.
    struct {
        float info1, info3;
        int want;
    } const rows[] = {{0.0f, 0.0f, 1}, {0.9f, 0.5f, 1}, {1.0f, 0.0f, 0}, {0.0f, -1.0f, 0}};
    for (const auto& r : rows) {
        Fake f;
        f.ext[48] = 1;
        f.ext[49] = 77;   // CNS_CRR_STR
        f.ext[104] = 55;  // last tuning word
        f.oacs->IR_leak_info[1] = r.info1;
        f.oacs->IR_leak_info[2] = 3.7f;
        f.oacs->IR_leak_info[3] = r.info3;
        f.frame.face_num = 2;
        f.frame.face_rect[1][3] = 9;
        int32_t ir[403];
        // Numbering the words makes an expected value name its source: 10399 must come from word
        // 399. A setting read from the wrong place therefore shows where it was taken from.
        for (int k = 0; k < 403; ++k) ir[k] = 10000 + k;
        std::memcpy(f.capture_block.data() + TSF_CAPTURE_IR_OFFSET, ir, sizeof ir);
        EXPECT_EQ(f.run(), 0);
        const CNS_UTIL_PARA& p = g_core.last;
        EXPECT_EQ(p.CNS_CRR_EN, r.want) << r.info1 << " " << r.info3;
        EXPECT_EQ(p.CNS_CRR_STR, 77);
        EXPECT_EQ(p.CNS_CRR_misc[23], 55);
        EXPECT_EQ(p.face_num, 2);
        EXPECT_EQ(p.face_rect[1].y1, 9);
        EXPECT_EQ(p.CNS_CRR_CORR_Y_WGT_UB, 10008);
        EXPECT_EQ(p.CNS_CRR_CORR_RG_WGT_BB, 10015);
        EXPECT_EQ(p.CNS_CRR_CORR_Y_WGT_UB2, 10005);
        EXPECT_EQ(p.CNS_CRR_CORR_LV_UB, 10399);
        EXPECT_EQ(p.CNS_CRR_CORR_SAT_LB, 10402);
        EXPECT_EQ(p.CNS_CRR_PROTECT_RATIO, 10007);
        // The third leak value, 3.7, is truncated to give the mode.
        EXPECT_EQ(p.ALGO_MODE, 3);
        EXPECT_EQ(p.CNS_IR_misc[0], 10002);
        EXPECT_EQ(p.CNS_IR_correction_max, 10018);
        EXPECT_EQ(p.CNS_IR_light_wgt_UB, 10019);
        EXPECT_EQ(p.CNS_IR_LV_wgt_LB, 10028);
        EXPECT_EQ(p.TsfPara_FW_IR_CONTROL1[0], 10000);
        EXPECT_NE(p.p_crr_prior_gain, nullptr);
        EXPECT_EQ(f.conf.cns_out[0], static_cast<int>(r.info3));
        EXPECT_EQ(f.conf.cns_out[1], static_cast<int>(r.info1));
    }
}

TEST(TsfPlusCns, NoCaptureBlockRunsWithoutIterationsAndSaysSo)
{
    Fake f;
    f.ext[48] = 1;
    f.conf.p_capture_block = nullptr;
    LogCapture log;
    EXPECT_EQ(f.run(), 0);
    const CNS_UTIL_PARA& p = g_core.last;
    // Without the block the run still succeeds and calls the core, but with no iterations, and the
    // settings that live in the block arrive as 0.
    EXPECT_EQ(p.it_num, 0);
    for (int k = 0; k < 4; ++k)
        EXPECT_TRUE(log.has("[TSF_Plus] current mode must be Capture Mode - " + std::to_string(k) + "\n")) << k;
    EXPECT_EQ(p.firf2d_en, 0);
    EXPECT_EQ(p.filter_quadrant[0], 0);
    EXPECT_EQ(p.TsfPara_FW_IR_CONTROL1[0], 0);
    // This enable comes from word 48 and not from the capture block, so it stays on.
    EXPECT_EQ(p.CNS_CRR_EN, 1);
}

TEST(TsfPlusCns, StatisticsGrids)
{
    // 40 x 30 with cns_17x17_en 0: as the host gave it.
    Fake f;
    f.ext[22] = 2;  // bilateral words set: no defaults, cns_17x17_en stays 0
    f.use_stats40(true);
    EXPECT_EQ(f.run(), 0);
    EXPECT_EQ(g_core.last.tsfso_width, 40);
    EXPECT_EQ(g_core.stats, f.stats40);

    // 48 x 36: x16 and resized channel by channel; the second grid with CNS_TSFSO_BRIGHTNESS.
    for (int second = 0; second < 2; ++second) {
        Fake g;
        std::vector<uint32_t> two(g.stats48);
        if (second) {
            // A first grid of sevens goes in front of the real one. Reading it by mistake would
            // give 7 * 16 = 112 everywhere instead of the expected plane.
            two.insert(two.begin(), g.stats48.size(), 7u);
            // Taken after the insertion, which may move the vector's storage.
            g.conf.tsfso = two.data();
            g.ext[20] = 1;
        }
        EXPECT_EQ(g.run(), 0);
        std::vector<int32_t> plane(48 * 36), sized(289);
        // Channel 2 alone is followed here: it is picked out of the interleaved triples, scaled by
        // 16 and resized with the library's own routine.
        for (int i = 0; i < 48 * 36; ++i) plane[i] = static_cast<int32_t>(g.stats48[3 * i + 2] * 16);
        DRZ_TAP4(RESIZE_PARAM_T{48, 36, 17, 17, 0, 1, 8, 0, 1, 8, plane.data(), sized.data()});
        ASSERT_EQ(g_core.stats.size(), 3u * 289);
        for (int i = 0; i < 289; ++i) ASSERT_EQ(g_core.stats[3 * i + 2], static_cast<uint32_t>(sized[i])) << i;
    }
}

TEST(TsfPlusCns, IirPullsTowardThePreviousTable)
{
    // By hand: c = (B 4096, Gb 8192, Gr 8192, R 12288), previous (8192, 8192, 8192, 8192), k = 1:
    // r0 = (2048 + 4096) / 2 = 3072, B = 3072 * 8192 >> 12 = 6144; r3 = (6144 + 4096) / 2 = 5120, R = 10240.
    uint32_t G[4] = {4096, 8192, 8192, 12288};
    const uint32_t P[4] = {8192, 8192, 8192, 8192};
    // The last argument k weighs the previous ratio against one part of the current: (current + k
    // * previous) / (k + 1). The greens are the divisors and keep their values; only B and R move.
    tsf_plus::iir_toward(G, P, 1, 1);
    EXPECT_EQ(G[0], 6144u);
    EXPECT_EQ(G[1], 8192u);
    EXPECT_EQ(G[2], 8192u);
    EXPECT_EQ(G[3], 10240u);
    uint32_t Z[4] = {4096, 0, 8192, 12288};  // zero divisor: ratio 0
    // For R with k = 3, (6144 + 3 * 4096) / 4 = 4608 and 4608 * 8192 >> 12 = 9216, nearer to the
    // previous 8192 than the 10240 of k = 1.
    tsf_plus::iir_toward(Z, P, 1, 3);
    EXPECT_EQ(Z[0], 0u);
    EXPECT_EQ(Z[3], static_cast<uint32_t>(((6144 + 3 * 4096) / 4) * 8192 >> 12));

    // Through the stage: k = 0 or no previous table leave the result; k = 1 with a flat previous table moves it.
    auto run = [](int k, bool prev) {
        Fake f;
        f.ext[9] = k;
        // Filling prev_table alone has no effect; the stage sees a previous table only once
        // prev_tbl points to it.
        f.prev_table = f.table;
        if (prev) {
            // A previous table of the flat output gains (the fake's 40 x 30 answer is flat).
            Fake flat;
            flat.ext[22] = 2;
            flat.use_stats40(true);
            flat.run();
            // The output buffer is longer than the table, so only the table's words are taken
            // over.
            f.prev_table.assign(flat.out.begin(), flat.out.begin() + static_cast<long>(f.table.size()));
            f.conf.prev_tbl = f.prev_table.data();
        }
        f.run();
        return std::vector<uint32_t>(f.out.begin(), f.out.begin() + static_cast<long>(f.table.size()));
    };
    const std::vector<uint32_t> plain = run(0, false);
    // Each condition is tested alone: a previous table with k = 0, then k = 1 without one. Only
    // both together may change the output.
    EXPECT_EQ(run(0, true), plain);
    EXPECT_EQ(run(1, false), plain);
    EXPECT_NE(run(1, true), plain);
}

}  // namespace

namespace {

TEST(TsfPlusFlow, DebugLines)
{
    Fake f;
    f.conf.debug = 1;
    f.ext[48] = 1;
    f.frame.face_num = 1;
    f.frame.face_rect[0][0] = 3;
    LogCapture log;
    EXPECT_EQ(f.run(), 0);
    EXPECT_TRUE(log.contains("[TSF_Plus]  1  1  600  4095  8  64  0 "));
    EXPECT_TRUE(log.has("[TSF_Plus] it_num=1\n"));
    EXPECT_TRUE(log.has("[TSF_Plus] CNS_TSFSO_BRIGHTNESS (0)\n"));
    EXPECT_TRUE(log.contains("[TSF_Plus][tsfso]  ("));
    EXPECT_TRUE(log.contains("[TSF_Plus][in_gain]  ("));
    // The effective enable is printed together with db, the configured word 48, and the flag from
    // the leak values.
    EXPECT_TRUE(log.has("[TSF_Plus] CNS_CRR_EN               =     1 (db:1, flag:1)\n"));
    EXPECT_TRUE(log.has("[TSF_Plus] face_rect[0]             = ( 3, 0, 0, 0)\n"));
    EXPECT_TRUE(log.has("[TSF_Plus] IR_leak_info[ 2]         = 0.000\n"));
    EXPECT_TRUE(log.contains("[TSF_Plus][out_gain] ("));
    EXPECT_TRUE(log.has("[TSF_Plus] cns_core_unpacked_wo_1x_limit\n"));
    // Covers the lines of the whole run, so a line logged under another tag fails here with its
    // text.
    for (const CapturedLog& l : log.lines()) EXPECT_EQ(l.tag, "ShadingTrans_core") << l.text;
}

}  // namespace
