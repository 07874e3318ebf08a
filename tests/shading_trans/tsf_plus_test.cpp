// The capture refinement with the library's CNS core on the synthetic
// camera's capture, and the dual statistics split.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ShadingTrans.h"
#include "support/log_capture.h"
#include "support/tsf_capture_fixture.h"

namespace {

// Covers just the table words and leaves out the guard words that the fixture appends to out.
uint32_t out_sum(const TsfCaptureFixture& f) { return tsf_words_checksum(f.out.data(), f.table.size()); }

// Pinned results on both architectures: 48 x 36 to 17 x 17 with one and
// four iterations, with the field of view, on 40 x 30, and toward a
// previous table.
TEST(TsfPlusCapture, PinnedTables)
{
    // The checksums pin the numeric result of each variant bit for bit, so a deliberate change to
    // the arithmetic needs new values here. Apart from want, the columns select the iteration
    // count, the field of view, the 40 x 30 statistics and the pull toward a previous table.
    struct Row {
        const char* name;
        int it_num, vra, stats40, iir;
        uint32_t want;
    } const rows[] = {
        {"48x36 it1", 1, 0, 0, 0, 0xb41cefe3u},
        {"48x36 it4", 4, 0, 0, 0, 0x637a2f57u},
        {"48x36 it1 vra", 1, 1, 0, 0, 0x25f0737fu},
        {"40x30 it1", 1, 0, 1, 0, 0x06da2258u},
        {"48x36 it1 iir", 1, 0, 0, 1, 0x9ef38c70u},
    };
    for (const Row& r : rows) {
        TsfCaptureFixture f;
        f.ext[1] = r.it_num;
        f.set_vra_gate(r.vra);
        if (r.stats40) {
            f.ext[22] = 2;  // bilateral words set: cns_17x17_en stays 0
            f.use_stats40(true);
        }
        if (r.iir) {
            f.ext[9] = 1;
            // The copy has to come first, since assigning the vector afterwards could move the
            // buffer whose address the configuration keeps.
            f.prev_table = f.cam.flash;
            f.conf.prev_tbl = f.prev_table.data();
        }
        testing::internal::CaptureStdout();
        const int res = f.run();
        const std::string std_out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(res, 0) << r.name;
        // The stdout marker proves that the core was entered, and the comparison below that it
        // changed the table. The last four words of out are guards and are cut off before
        // comparing.
        EXPECT_NE(std_out.find("cns_core_unpacked enter"), std::string::npos);
        EXPECT_EQ(f.out[f.table.size()], 0xA5A5A5A5u) << r.name;
        EXPECT_NE(std::vector<uint32_t>(f.out.begin(), f.out.end() - 4), f.table) << r.name;
        EXPECT_EQ(out_sum(f), r.want) << r.name;
    }
}

// The refinement leaves a flat scene's corners closer to the centre than the table.
TEST(TsfPlusCapture, CnsKeepsTheTableNearTheCapture)
{
    // Compares the gain at one position before and after for each of the four channels and allows
    // a change of one fifth: a gain of 5000 may end between 4000 and 6000.
    TsfCaptureFixture f;
    testing::internal::CaptureStdout();
    EXPECT_EQ(f.run(), 0);
    testing::internal::GetCapturedStdout();
    for (int c = 0; c < 4; ++c) {
        const int32_t before = synthetic_table_gain(f.table.data(), 0, c, 0, 0);
        const int32_t after = synthetic_table_gain(f.out.data(), 0, c, 0, 0);
        EXPECT_NEAR(after, before, before / 5) << c;
    }
}

// A request for w x h blocks with consistent sizes: 24 bytes per block going in and 12 in each
// output. For 5 x 3 that is 360, 180 and 180. Tests then spoil single fields of req, which points
// into the vectors.
struct Split {
    std::vector<uint32_t> in, a, b;
    LSC_SEP_TSFSO_STRUCT req{};
    Split(int w, int h)
    {
        const size_t n = static_cast<size_t>(w) * h;
        // Multiplying by an odd constant modulo 2^32 gives every index its own value, so a swapped
        // word cannot go unnoticed.
        for (size_t i = 0; i < 6 * n; ++i) in.push_back(static_cast<uint32_t>(i * 2654435761u));
        in.resize(std::max<size_t>(in.size(), 1));  // a zero-block grid still has a buffer
        // One word more than the outputs need serves as a guard behind each of them.
        a.assign(3 * n + 1, 0xA5A5A5A5u);
        b.assign(3 * n + 1, 0xA5A5A5A5u);
        req.width = w;
        req.height = h;
        req.in_tsfso = in.data();
        req.out_tsfso_a = a.data();
        req.out_tsfso_b = b.data();
        req.in_size = static_cast<int32_t>(24 * n);
        req.out_size_a = req.out_size_b = static_cast<int32_t>(12 * n);
    }
};

// A 17 x 33 grid with the prior of its documented 8192 words: the prior is
// not read past its end; the CNS stage keeps the current table.
TEST(TsfPlusCapture, PriorOfAGridLargerThanItsWordsIsNotRead)
{
    TsfCaptureFixture f;
    // A 17 x 33 grid takes twice the words of the 17 x 17 table, so the table is filled with two
    // copies while the prior stays one table long and ends with its own heap block.
    std::vector<uint32_t> tbl(2 * f.table.size()), prior = f.table;
    std::copy(f.table.begin(), f.table.end(), tbl.begin());
    std::copy(f.table.begin(), f.table.end(), tbl.begin() + f.table.size());
    // The output must grow along with the table, again with four guard words behind it.
    f.out.assign(tbl.size() + 4, 0xA5A5A5A5u);
    f.conf.grid_y = 33;
    f.conf.tbl = tbl.data();
    f.conf.pIn_TSF_Prior2_Coef = prior.data();
    f.run();
    EXPECT_EQ(f.out[tbl.size()], 0xA5A5A5A5u);
}

// Each block holds six words with the two grids alternating: block 1 sends words 6, 8 and 10 to a
// and 7, 9 and 11 to b. Word 45 is the guard after 15 blocks.
TEST(ShadingSepTsfso, SplitsInterleavedGrids)
{
    Split s(5, 3);
    EXPECT_EQ(shading_sep_tsfso(&s.req), 0);
    for (size_t i = 0; i < 15; ++i)
        for (size_t c = 0; c < 3; ++c) {
            ASSERT_EQ(s.a[3 * i + c], s.in[6 * i + 2 * c]);
            ASSERT_EQ(s.b[3 * i + c], s.in[6 * i + 2 * c + 1]);
        }
    EXPECT_EQ(s.a[45], 0xA5A5A5A5u);
    EXPECT_EQ(s.b[45], 0xA5A5A5A5u);

    // A grid without blocks has all sizes at 0 and counts as a valid request, not a refused one.
    Split z(0, 4);
    EXPECT_EQ(shading_sep_tsfso(&z.req), 0);
}

// The sizes are checked in several independent ways. 180 + 176 misses 360; 192 + 192 matches its
// input of 384 but not the 360 bytes of the grid; 0 + 360 has the right sum but unequal halves.
// The grid -5 x -3 has the correct product of 15, so the signs need a test of their own. Each
// refusal returns 2.
TEST(ShadingSepTsfso, RefusedRequestsWriteNothing)
{
    struct Row {
        const char* name;
        void (*spoil)(LSC_SEP_TSFSO_STRUCT&);
        const char* line;
    } const rows[] = {
        {"no input", [](LSC_SEP_TSFSO_STRUCT& r) { r.in_tsfso = nullptr; }, "input tsfso is NULL"},
        {"no output", [](LSC_SEP_TSFSO_STRUCT& r) { r.out_tsfso_b = nullptr; }, "output tsfso is NULL"},
        {"sum", [](LSC_SEP_TSFSO_STRUCT& r) { r.out_size_b -= 4; }, "wrong data size, in(360), out(180, 176)"},
        {"grid", [](LSC_SEP_TSFSO_STRUCT& r) { r.in_size = r.out_size_a = r.out_size_b = 192; r.in_size = 384; },
         "wrong data size, tsfso(360), in_buf(384)"},
        {"uneven", [](LSC_SEP_TSFSO_STRUCT& r) { r.out_size_a = 0; r.out_size_b = 360; }, "wrong data size, out(0, 360)"},
        {"negative", [](LSC_SEP_TSFSO_STRUCT& r) { r.width = -5; r.height = -3; }, "wrong grid size (-5 x -3)"},
    };
    for (const Row& r : rows) {
        Split s(5, 3);
        r.spoil(s.req);
        LogCapture log;
        EXPECT_EQ(shading_sep_tsfso(&s.req), 2) << r.name;
        EXPECT_TRUE(log.contains(r.line)) << r.name;
        EXPECT_EQ(s.a[0], 0xA5A5A5A5u) << r.name;
        EXPECT_EQ(s.b[0], 0xA5A5A5A5u) << r.name;
    }
}

// The debug word switches the whole printout. Each optional pointer is skipped when null without
// stopping the rest, as the end banner shows.
TEST(CnsCrrPrintLog, DebugSwitchAndNullPointers)
{
    TsfCaptureFixture f;
    LogCapture log;
    CNS_CRR_PRINT_LOG(&f.conf);
    EXPECT_TRUE(log.lines().empty());

    f.conf.debug = 1;
    // Sets the last word of entry 14, to show that the rectangles are printed that far and in word
    // order.
    f.frame.face_rect[14][3] = 42;
    CNS_CRR_PRINT_LOG(&f.conf);  // no prior table, matrix or LUT
    EXPECT_TRUE(log.has("[TSF_Plus] [CRR] awb_GainB = 768\n"));
    EXPECT_TRUE(log.has("[TSF_Plus] [CRR] face_rect [14] = (0 0 0 42)\n"));
    EXPECT_FALSE(log.contains("pIn_TSF_Prior2_Coef"));
    EXPECT_TRUE(log.has("[TSF_Plus] ====== ====== [CRR] PRINT LOG end ====== ====== ======= ====== \n"));

    std::vector<int32_t> ccm(9, 3), ggm(256, 5);
    f.conf.pIn_CCM_matrix = ccm.data();
    f.conf.pIn_GGM_LUT = ggm.data();
    // Without a frame the face lines must vanish while the matrix and LUT are still printed.
    f.conf.p_cur_frame_info = nullptr;
    log.clear();
    CNS_CRR_PRINT_LOG(&f.conf);
    EXPECT_TRUE(log.has("[TSF_Plus] [CRR] pIn_CCM_matrix [8], = 3\n"));
    EXPECT_TRUE(log.has(" ,5 "));
    EXPECT_FALSE(log.contains("face_num"));
}

}  // namespace

namespace {

// The engine's own capture: its table and OACS record (with the IR-leak
// info the CRR gate reads), refined with CRR on; pinned.
TEST(TsfPlusCapture, EngineCaptureWithCrr)
{
    SyntheticHost host;
    ASSERT_EQ(host.init(), 0u);
    // The third frame alone is run with 1 as its second argument; the capture is taken over after
    // it. Each step is asserted because the fixture needs the results of a completed run.
    for (int f = 0; f < 3; ++f) ASSERT_EQ(host.run_frame(f, f == 2 ? 1 : 0), 0u);
    TsfCaptureFixture fx(host.cam.cfg);
    fx.take_capture(host);
    fx.ext[48] = 1;
    fx.ext[49] = 256;
    testing::internal::CaptureStdout();
    EXPECT_EQ(fx.run(), 0);
    testing::internal::GetCapturedStdout();
    // The first output word is the IR-leak entry 3 with its fraction cut off, which shows that the
    // engine's record reached the CRR step.
    EXPECT_EQ(fx.conf.cns_out[0], static_cast<int>(fx.oacs->IR_leak_info[3]));
    EXPECT_EQ(fx.conf.blk_ext, tsf_nvram_word(fx.conf.nvram, SHADING_NV_BLK_EXT));
    EXPECT_NE(std::vector<uint32_t>(fx.out.begin(), fx.out.end() - 4), fx.table);
    EXPECT_EQ(tsf_words_checksum(fx.out.data(), fx.table.size()), 0xa1bf4d0cu);
}

}  // namespace
