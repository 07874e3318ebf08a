// Capture temporal smoothing of TSF_Plus: the cue weights and their
// combination, the cues on data, the start and its gate, the checks, the
// bit-true record and the table blend.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ShadingTrans.h"
#include "shading_trans/tsf_plus_stages.h"
#include "support/log_capture.h"
#include "support/tsf_capture_fixture.h"

namespace {

using namespace tsf_plus;

// Fill pattern expected in the word behind the output table; if it changes, the stage wrote too
// far.
constexpr uint32_t kGuard = 0xA5A5A5A5u;

// The ramp maps a distance to 0..32 as (32 * (D - TH_L) + range / 2) / range in integers, where
// range is TH_H - TH_L. A result of -1 means the cue is off, which differs from 0, a cue that is
// on and finds a match. Equal nonzero thresholds turn the ramp into a step that already gives 32
// at the threshold. The last row has a range of 4294967295, which needs 64-bit arithmetic.
TEST(TsfSmoothCues, Ramp)
{
    struct Row {
        const char* name;
        int32_t d, th_l, th_h;
        int want;
    } const rows[] = {
        {"below TH_L", 9, 10, 30, 0},
        {"at TH_L", 10, 10, 30, 0},
        {"halfway", 20, 10, 30, 16},
        {"D/2 rounds up", 11, 10, 30, 2},  // (32 + 10) / 20
        {"truncates", 29, 10, 30, 30},     // (608 + 10) / 20
        {"at TH_H", 30, 10, 30, 32},
        {"above TH_H", 95, 10, 30, 32},
        {"TH_H below TH_L", 20, 30, 10, -1},
        {"both 0", 50, 0, 0, -1},
        {"equal, below", 4, 5, 5, 0},
        {"equal, at", 5, 5, 5, 32},
        {"host words far apart", 0, INT_MIN, INT_MAX, 16},
    };
    for (const Row& r : rows) EXPECT_EQ(cue_ramp(r.d, r.th_l, r.th_h), r.want) << r.name;
}

TEST(TsfSmoothCues, ChromaWeight)
{
    struct Row {
        const char* name;
        int chd;
        int32_t th1, th2;
        int want;
    } const rows[] = {
        {"below th1", 3, 4, 12, 0},      {"halfway", 8, 4, 12, 16},   {"at th2", 12, 4, 12, 32},
        {"above th2", 40, 4, 12, 32},    {"a third", 5, 2, 11, 10},   {"th1 0", 8, 0, 12, -1},
        {"th2 = th1", 8, 4, 4, -1},      {"th2 below th1", 8, 6, 4, -1},
    };
    for (const Row& r : rows) {
        LogCapture log;
        EXPECT_EQ(chd_weight(r.chd, r.th1, r.th2, true), r.want) << r.name;
        // The illegal-threshold message must appear exactly for the rows that return -1.
        EXPECT_EQ(log.contains("illegal input value for chd_th1"), r.want == -1) << r.name;
        log.clear();
        chd_weight(r.chd, r.th1, r.th2, false);
        EXPECT_TRUE(log.lines().empty()) << r.name;
    }
    // has() compares the whole text, so the trailing space and newline count, and so does the
    // label chd_th2 running straight into its value 12.
    LogCapture log;
    chd_weight(0, 0, 12, true);
    EXPECT_TRUE(log.has(
        "[TSF_Plus][capture_temporal_smoothing] illegal input value for chd_th1: 0 and chd_th212 \n"));
    chd_weight(8, 4, 12, true);
    EXPECT_TRUE(log.has(
        "[TSF_Plus][capture_temporal_smoothing] Capture temporal CHD: CHD 8  ,alpha 0.50000, weight_CHD 16 \n"));
}

// Each enabled cue multiplies U by 32, and the current weight is U minus the product of (32 - w)
// over the enabled cues. For 1, 2, 3 that is 32768 - 26970 = 5798. A single cue at 32 makes the
// product 0, so one clear difference is enough to select the current capture entirely. With none
// enabled the empty product is 1, which leaves 1 - 1 = 0.
TEST(TsfSmoothCues, CombinedWeight)
{
    struct Row {
        const char* name;
        int w[3];
        int32_t U, wc;
    } const rows[] = {
        {"all off", {-1, -1, -1}, 1, 0},
        {"one on", {-1, 16, -1}, 32, 16},
        {"two on", {16, -1, 16}, 1024, 1024 - 16 * 16},
        {"three, all match", {0, 0, 0}, 32768, 0},
        {"three, one differs", {0, 32, 0}, 32768, 32768},
        {"three", {1, 2, 3}, 32768, 32768 - 31 * 30 * 29},
    };
    for (const Row& r : rows) {
        const CueWeight c = combine_cues(r.w, 3);
        EXPECT_EQ(c.U, r.U) << r.name;
        EXPECT_EQ(c.weighted_cur, r.wc) << r.name;
    }
}

TEST(TsfSmoothCues, OnData)
{
    TsfCaptureFixture f;
    const int n = 48 * 36;
    EXPECT_EQ(luma_similarity(f.stats48.data(), f.stats48.data(), n), 1.0f);
    EXPECT_EQ(chroma_hist_distance(f.stats48.data(), f.stats48.data(), n, 0), 0);

    // A block above 4095 enters the luma histogram only.
    const std::vector<uint32_t> a = {1000, 1000, 1000, 1000, 1000, 1000};
    const std::vector<uint32_t> x = {1000, 1000, 1000, 1000, 5000, 1000};
    // Both blocks of a share one luma bin while those of x fall into two, so the similarity is 2 /
    // (2 * sqrt(2)), about 0.707.
    EXPECT_FLOAT_EQ(luma_similarity(x.data(), a.data(), 2), std::sqrt(2.0f) / 2);
    // With a last argument of 0, the out-of-range block adds nothing to the distance; with 1,
    // further down, its in-range partner in a is still counted.
    EXPECT_EQ(chroma_hist_distance(x.data(), a.data(), 2, 0), 0);
    const std::vector<uint32_t> y = {1000, 1000, 1000, 1000, 4095, 1000};  // within range: its own bin
    EXPECT_EQ(chroma_hist_distance(y.data(), a.data(), 2, 0), 1);
    EXPECT_EQ(chroma_hist_distance(x.data(), a.data(), 2, 1), 1);  // A's bin: one block of x, two of a

    // Zero channels: an undefined logarithm gives bin 0.
    const std::vector<uint32_t> zero = {0, 0, 0}, bin0 = {100, 300, 1000};
    EXPECT_EQ(chroma_hist_distance(zero.data(), bin0.data(), 1, 0), 0);

    // The results follow from comparing each channel's share of the total over channels 6 to 13.
    // Eight equal channels give 8 * (1/8) * (1/8) = 12.5 %, so the dissimilarity is 87.5,
    // truncated to 87, even against an identical reading. Only readings concentrated in the same
    // channel reach 0 this way. An all-zero reading on either side has no shares and gives 0 by
    // rule.
    float equal[16] = {}, one[16] = {}, none[16] = {};
    for (int i = 6; i < 14; ++i) equal[i] = 250.0f;
    one[9] = 40.0f;
    EXPECT_EQ(sensor_dissimilarity(equal, equal), 87);
    EXPECT_EQ(sensor_dissimilarity(one, one), 0);
    EXPECT_EQ(sensor_dissimilarity(equal, one), 87);
    EXPECT_EQ(sensor_dissimilarity(none, equal), 0);
    EXPECT_EQ(sensor_dissimilarity(equal, none), 0);
}

// The blend is (C * w + P * (U - w)) / U, truncated. The first product is about 8.6e9 and does not
// fit in 32 bits, so the sum has to be formed in 64. Equal gains come out unchanged, and 261734 /
// 32768 gives 7.
TEST(TsfSmoothBlend, GainsAboveQ16Blend)
{
    const uint32_t C[] = {261734, 8192, 0};
    const uint32_t P[] = {100, 8192, 261734};
    uint32_t T[3];
    blend_gains(T, C, P, 3, 32767, 32768);
    EXPECT_EQ(T[0], static_cast<uint32_t>((261734LL * 32767 + 100) / 32768));
    EXPECT_EQ(T[1], 8192u);
    EXPECT_EQ(T[2], static_cast<uint32_t>(261734 / 32768));
    // Weight 0 of 1 is what the combination yields with no cue enabled; it must select P without a
    // special case.
    blend_gains(T, C, P, 3, 0, 1);
    EXPECT_EQ(T[0], 100u);
}

// The smoothing stage alone: CNS and field of view off, smoothing on against
// a previous capture of the same scene with all cues at 0 (TH_L 10, TH_H 30;
// CHD thresholds 1 and 10; sensor readings in one channel).
struct Smooth : TsfCaptureFixture {
    // The configuration stores raw pointers to these buffers, so they are members and must not be
    // reallocated once the constructor has taken their addresses. Tests alter their contents in
    // place.
    std::vector<uint32_t> prev_stats;
    TSF_CAPTURE_FRAME_INFO prev_frame{};
    std::unique_ptr<TSF_CAPTURE_OACS_INFO> prev_oacs = std::make_unique<TSF_CAPTURE_OACS_INFO>();

    Smooth()
    {
        ext[0] = 0;
        ext[32] = 1;
        ext[37] = 10;
        ext[38] = 30;
        ext[40] = 1;
        ext[41] = 10;
        prev_stats = stats48;
        // Scaling R by 1.25 makes the previous table differ from the current one, so the output
        // shows which of them was used.
        prev_table = refit(table, 1.25);
        // A reading in one channel on both sides gives a sensor dissimilarity of 0. Equal readings
        // in all eight would give 87, above TH_H, and force the current table.
        frame.ChValue[8] = prev_frame.ChValue[8] = 100.0f;
        std::memset(prev_oacs.get(), 0, sizeof *prev_oacs);
        // The four scalings are distinct and exact in binary, with a fraction in each, so both the
        // truncated copies and the values scaled by 1024 can be compared exactly.
        oacs->tr = 1.75f;
        oacs->tb = -0.5f;
        prev_oacs->tr = -2.25f;
        prev_oacs->tb = 0.125f;
        conf.skip = 0;
        conf.prev_tbl = prev_table.data();
        conf.prev_tsfso_addr = prev_stats.data();
        conf.p_prev_frame_info = &prev_frame;
        conf.p_prev_oacs_info = prev_oacs.get();
    }
    // src (a coefficient table) through 17 x 17 gains back into a table,
    // the R gains scaled by r_scale.
    std::vector<uint32_t> refit(const std::vector<uint32_t>& src, double r_scale = 1.0)
    {
        std::vector<uint8_t> wb(static_cast<size_t>(trans.workbuf_size));
        std::vector<uint32_t> gains(4 * 289), tbl(src.size());
        EXPECT_EQ(convert(trans, conf, wb.data(), src.data(), 1, 17, 17, gains.data(), 0, 17, 17, 0, 0), 0);
        // The gains lie in four planes of 17 * 17 = 289 values, and the last plane is R.
        for (int i = 3 * 289; i < 4 * 289; ++i) gains[i] = static_cast<uint32_t>(gains[i] * r_scale);
        EXPECT_EQ(convert(trans, conf, wb.data(), gains.data(), 0, 17, 17, tbl.data(), 1, 17, 17, 0, 0), 0);
        return tbl;
    }
    bool out_is(const std::vector<uint32_t>& t) const
    {
        return std::equal(t.begin(), t.end(), out.begin()) && out[t.size()] == kGuard;
    }
};

// The three gates leave the stage without running, yet run() still fills skip_out and
// prev_tsfso_out. Only an enable word of 1 starts the stage; 2 counts as off.
TEST(TsfSmoothStart, GateLeavesTheTableAndWritesTheCopies)
{
    struct Row {
        const char* name;
        void (*spoil)(Smooth&);
    } const rows[] = {
        {"skip", [](Smooth& s) { s.conf.skip = 1; }},
        {"no previous grid", [](Smooth& s) { s.conf.prev_tsfso_addr = nullptr; }},
        {"enable 2", [](Smooth& s) { s.ext[32] = 2; }},
    };
    for (const Row& r : rows) {
        Smooth s;
        r.spoil(s);
        // Preset to a value that none of these rows would produce, so both a written copy and an
        // untouched field can be recognised.
        s.conf.skip_out = s.conf.prev_tsfso_out = -7;
        s.conf.prev_tr = -7;
        EXPECT_EQ(s.run(), 0) << r.name;
        EXPECT_TRUE(s.out_is(s.table)) << r.name;
        EXPECT_EQ(s.conf.skip_out, s.conf.skip) << r.name;
        // The address copy is a 32-bit field and holds just the low half of a 64-bit pointer; a
        // null address gives 0.
        EXPECT_EQ(s.conf.prev_tsfso_out,
                  static_cast<int32_t>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(s.conf.prev_tsfso_addr))))
            << r.name;
        EXPECT_EQ(s.conf.prev_tr, -7) << r.name;  // the stage did not run
    }
}

// Every row is refused by keeping the table and logging a reason, while run() returns 0 and
// skip_out is still written. The limit of 1728 blocks is 48 * 36, so 48 x 37 = 1776 is too large.
// The negative row has a positive product of 4, and 65536 * 65536 wraps to 0 in 32 bits, so
// neither sign nor size can be judged from a 32-bit product alone.
TEST(TsfSmoothStart, BadInputKeepsTheTable)
{
    struct Row {
        const char* name;
        void (*spoil)(Smooth&);
        const char* line;
    } const rows[] = {
        {"grid above 1728", [](Smooth& s) { s.conf.tsfso_h = 37; }, "tsfso 48x37 outside 1..1728 blocks"},
        {"empty grid", [](Smooth& s) { s.conf.tsfso_w = 0; }, "tsfso 0x36 outside"},
        {"negative grid", [](Smooth& s) { s.conf.tsfso_w = s.conf.tsfso_h = -2; }, "tsfso -2x-2 outside"},
        {"product wraps", [](Smooth& s) { s.conf.tsfso_w = s.conf.tsfso_h = 65536; }, "outside 1..1728"},
        {"no statistics", [](Smooth& s) { s.conf.tsfso = nullptr; }, "tsfso is NULL"},
        {"no current frame", [](Smooth& s) { s.conf.p_cur_frame_info = nullptr; }, "p_cur_frame_info is NULL"},
        {"no previous frame", [](Smooth& s) { s.conf.p_prev_frame_info = nullptr; }, "p_prev_frame_info is NULL"},
        {"no current OACS", [](Smooth& s) { s.conf.p_cur_oacs_info = nullptr; }, "p_cur_oacs_info is NULL"},
        {"no previous OACS", [](Smooth& s) { s.conf.p_prev_oacs_info = nullptr; }, "p_prev_oacs_info is NULL"},
        {"no previous table", [](Smooth& s) { s.conf.prev_tbl = nullptr; }, "prev_tbl is NULL, table kept"},
        {"mode 2", [](Smooth& s) { s.ext[42] = 2; }, "mode 2, table kept"},
        {"unsized object", [](Smooth& s) { s.trans.workbuf_size = 0; }, "table conversion failed"},
    };
    for (const Row& r : rows) {
        Smooth s;
        r.spoil(s);
        LogCapture log;
        EXPECT_EQ(s.run(), 0) << r.name;
        EXPECT_TRUE(s.out_is(s.table)) << r.name;
        EXPECT_EQ(s.conf.skip_out, 0) << r.name;
        EXPECT_TRUE(log.contains(r.line)) << r.name;
    }
}

TEST(TsfSmoothMode0, MatchingCapturesGiveThePreviousTable)
{
    struct Row {
        const char* name;
        void (*vary)(Smooth&);
    } const rows[] = {
        {"readings in one channel", [](Smooth&) {}},
        {"equal channels, TH_L above 87",
         [](Smooth& s) {
             for (int i = 6; i < 14; ++i) s.frame.ChValue[i] = s.prev_frame.ChValue[i] = 30.0f;
             s.ext[37] = 88;
             s.ext[38] = 100;
         }},
        {"cues off", [](Smooth& s) { s.ext[37] = s.ext[38] = s.ext[40] = 0; }},
    };
    for (const Row& r : rows) {
        Smooth s;
        r.vary(s);
        // Even a pure previous table passes through 17 x 17 gains and a new fit, so the expected
        // result is the refitted table and not the original words.
        const std::vector<uint32_t> want = s.refit(s.prev_table);
        EXPECT_EQ(s.run(), 0) << r.name;
        EXPECT_TRUE(s.out_is(want)) << r.name;
        EXPECT_EQ(s.conf.prev_tr, -2) << r.name;
        EXPECT_EQ(s.conf.prev_tb, 0) << r.name;
        EXPECT_EQ(s.conf.cur_tr, 1) << r.name;
        EXPECT_EQ(s.conf.cur_tb, 0) << r.name;
    }
}

// One cue at 32 is enough to give the current table full weight, whatever the others say. Dividing
// all three channels by 4 keeps their ratios up to rounding, so the first row differs in
// brightness. In the second, a single-channel previous reading meets eight equal ones and gives
// 87, above TH_H.
TEST(TsfSmoothMode0, DifferingCaptureKeepsItsOwnTable)
{
    struct Row {
        const char* name;
        void (*vary)(Smooth&);
    } const rows[] = {
        {"darker previous grid", [](Smooth& s) { for (uint32_t& v : s.prev_stats) v /= 4; }},
        {"sensor readings apart",
         [](Smooth& s) {
             for (int i = 6; i < 14; ++i) s.frame.ChValue[i] = 30.0f;  // d_cs = 100 - 12.5
         }},
    };
    for (const Row& r : rows) {
        Smooth s;
        r.vary(s);
        const std::vector<uint32_t> want = s.refit(s.table);
        // If the two refits were equal, the final comparison could not tell which table was taken.
        ASSERT_NE(want, s.refit(s.prev_table));
        EXPECT_EQ(s.run(), 0) << r.name;
        EXPECT_TRUE(s.out_is(want)) << r.name;
    }
}

// Halfway weights blend the gains halfway: between the two refits.
TEST(TsfSmoothMode0, PartialWeightBlends)
{
    Smooth s;
    s.ext[37] = s.ext[38] = 0;  // only the CHD cue: U = 32
    // With thresholds 1 and 3 the integer CHD has one value strictly inside the ramp: 2 gives (2 -
    // 1) / (3 - 1) of 32 = 16. A CHD of 1 or less gives 0, and 3 or more gives 32.
    s.ext[40] = 1;
    s.ext[41] = 3;
    // Raises the first word of each three-word block by half, which changes the channel ratios
    // that the CHD cue measures.
    for (size_t i = 0; i < s.prev_stats.size(); i += 3) s.prev_stats[i] = s.prev_stats[i] * 3 / 2;
    LogCapture log;
    s.conf.debug = 1;
    EXPECT_EQ(s.run(), 0);
    // The weight is only available from a debug log line; without this flag the test would pass
    // when no such line was logged.
    bool seen = false;
    for (const CapturedLog& l : log.lines()) {
        int wc = -1;
        if (std::sscanf(l.text.c_str(), "[TSF_Plus][capture_temporal_smoothing] Capture temporal weighted_cur %d",
                        &wc) == 1) {
            seen = true;
            EXPECT_GT(wc, 0);
            EXPECT_LT(wc, 32);
        }
    }
    EXPECT_TRUE(seen);
    EXPECT_FALSE(s.out_is(s.refit(s.table)));
    EXPECT_FALSE(s.out_is(s.refit(s.prev_table)));
}

// Checks the record byte by byte. The 0xEE fill shows which ranges stay unwritten: the first 8
// bytes, the space between the grids and the words, the space before the table, and the tail. The
// previous grid starts at 8, and the current one follows directly after the 12 * 40 * 30 = 14400
// bytes of the first, so its offset moves with the grid size.
TEST(TsfSmoothRecord, EveryOffsetAndTheGaps)
{
    struct Row {
        const char* name;
        int grid;
        size_t tbl_bytes;
    } const rows[] = {{"17 x 17", 17, 32768}, {"9 x 9", 9, 8192}};
    for (const Row& r : rows) {
        Smooth s;
        s.ext[42] = 2;  // the record without a blend
        s.conf.grid_x = s.conf.grid_y = r.grid;
        s.conf.tsfso_w = 40;
        s.conf.tsfso_h = 30;
        // Distinct values make a grid copied from the wrong offset visible.
        for (size_t i = 0; i < s.prev_stats.size(); ++i) s.prev_stats[i] = static_cast<uint32_t>(i * 7 + 1);
        s.frame.word0 = 11;
        s.prev_frame.word0 = -12;
        // Floats enter the record as integers truncated toward zero, so 3.9 must read 3 and -4.9
        // must read -4; rounding would give 4 and -5.
        s.frame.word1 = 3.9f;
        s.frame.word2 = -4.9f;
        for (int i = 0; i < 16; ++i) {
            s.frame.ChValue[i] = 10.5f * i;
            s.prev_frame.ChValue[i] = -2.75f * i;
        }
        // 131080 is the table offset 98312 plus the 32768 bytes of a 17 x 17 table; the extra 64
        // bytes detect a write beyond the record.
        std::vector<uint8_t> rec(131080 + 64, 0xEE);
        s.conf.p_tsfplus_outinfo = rec.data();
        EXPECT_EQ(s.run(), 0) << r.name;

        const size_t grid = 12 * 40 * 30;
        // Copies the four bytes out, so the byte buffer is not read through an int pointer.
        auto word = [&](size_t at) {
            int32_t v;
            std::memcpy(&v, rec.data() + at, 4);
            return v;
        };
        auto untouched = [&](size_t from, size_t to) {
            for (size_t i = from; i < to; ++i)
                if (rec[i] != 0xEE) return false;
            return true;
        };
        EXPECT_TRUE(untouched(0, 8)) << r.name;
        EXPECT_EQ(std::memcmp(rec.data() + 8, s.prev_stats.data(), grid), 0) << r.name;
        EXPECT_EQ(std::memcmp(rec.data() + 8 + grid, s.stats48.data(), grid), 0) << r.name;
        EXPECT_TRUE(untouched(8 + 2 * grid, 49160)) << r.name;
        EXPECT_EQ(word(49160), 0) << r.name;
        EXPECT_EQ(word(49164), -12) << r.name;
        EXPECT_EQ(word(49168), 11) << r.name;
        EXPECT_EQ(word(49172), 3) << r.name;
        EXPECT_EQ(word(49176), -4) << r.name;
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(word(49180 + 4 * static_cast<size_t>(i)), static_cast<int32_t>(10.5f * i)) << i;
            EXPECT_EQ(word(49244 + 4 * static_cast<size_t>(i)), static_cast<int32_t>(-2.75f * i)) << i;
        }
        // The scalings are stored times 1024, previous before current: -2.25 gives -2304, 0.125
        // gives 128, 1.75 gives 1792 and -0.5 gives -512.
        EXPECT_EQ(word(49308), -2304) << r.name;
        EXPECT_EQ(word(49312), 128) << r.name;
        EXPECT_EQ(word(49316), 1792) << r.name;
        EXPECT_EQ(word(49320), -512) << r.name;
        EXPECT_TRUE(untouched(49324, 98312)) << r.name;
        // The table size follows the gain grid, so for 9 x 9 only 8192 bytes are written and the
        // rest of the slot stays as it was.
        EXPECT_EQ(std::memcmp(rec.data() + 98312, s.prev_table.data(), r.tbl_bytes), 0) << r.name;
        EXPECT_TRUE(untouched(98312 + r.tbl_bytes, rec.size())) << r.name;
    }
}

TEST(TsfSmoothLog, DebugLines)
{
    Smooth s;
    s.conf.debug = 1;
    // Channel 0 lies outside channels 6 to 13, so it shows up in the log without changing the
    // sensor dissimilarity of 0.
    s.frame.ChValue[0] = 1.5f;
    std::vector<uint8_t> rec(131080);
    s.conf.p_tsfplus_outinfo = rec.data();
    LogCapture log;
    EXPECT_EQ(s.run(), 0);
    // The lines that print an address are matched by their leading text only, because the address
    // changes from run to run; the others are compared whole.
    EXPECT_TRUE(log.contains("[TSF_Plus] Capture temporal smooth enable(1), skip(0), prev_tsfso_addr("));
    EXPECT_TRUE(log.contains("[TSF_Plus] Capture temporal smooth Bitture check, p_tsfplus_outinfo("));
    EXPECT_TRUE(log.has("[TSF_Plus] Color Sensor Current  ChValuep[0](1.500000),ChValuep[1](0.000000),"
                        "ChValuep[2](0.000000),ChValuep[3](0.000000),ChValuep[4](0.000000)\n"));
    EXPECT_TRUE(log.contains("[TSF_Plus] Color Sensor Previous ChValuep[0](0.000000),"));
    EXPECT_TRUE(log.has("[TSF_Plus] Current  tr(1.750000),tb(-0.500000)\n"));
    EXPECT_TRUE(log.has("[TSF_Plus] Previous tr(-2.250000),tb(0.125000)\n"));
    EXPECT_TRUE(log.has("[TSF_Plus][capture_temporal_smoothing] Capture temporal smoothing HS:1.000000 : "
                        "dissimilarity 0 , TH_L 10, TH_H 30, weight_tsfso_sim 0 \n"));
    EXPECT_TRUE(log.has("[TSF_Plus][capture_temporal_smoothing] Capture temporal CHD: CHD 0  ,alpha 0.00000, "
                        "weight_CHD 0 \n"));
    EXPECT_TRUE(log.has("[TSF_Plus][capture_temporal_smoothing] Capture temporal weighted_cur 0\n"));
    for (const CapturedLog& l : log.lines()) EXPECT_EQ(l.tag, "ShadingTrans_core") << l.text;

    // With debug left off, a successful run logs nothing at all.
    Smooth quiet;
    LogCapture none;
    EXPECT_EQ(quiet.run(), 0);
    EXPECT_TRUE(none.lines().empty());
}

}  // namespace
