/*
 * Checks shading_transition_index, which answers 0, 1 or 2 for a lighting choice and 4 when it
 * can't decide, along with its helpers for gains and clipping. The Nvram words steer it: solution
 * 0 compares a share of the readings with two thresholds, solution 1 looks for the candidate table
 * closest to the current one. Table starts out flat, so a test changes single blocks to place a
 * difference at a chosen sample. Inputs that a path should not touch are passed as null.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "ShadingTrans.h"
#include "support/log_capture.h"

namespace {

// NVRAM block with the five transition words (the rest 0).
struct Nvram {
    std::vector<int32_t> words = std::vector<int32_t>(400, 0);
    Nvram(int th_hi, int th_lo, int solution, int enable, int count)
    {
        words[380] = th_hi;
        words[381] = th_lo;
        words[382] = solution;
        words[383] = enable;
        words[384] = count;
    }
    // The result points into words, so the Nvram object must outlive its use.
    NVRAM_CAMERA_SHADING_STRUCT* get() { return reinterpret_cast<NVRAM_CAMERA_SHADING_STRUCT*>(words.data()); }
};

// A 17 x 17 coefficient table (256 blocks) whose block-origin constants are
// all 32768 (gain 1.0).
struct Table {
    std::vector<unsigned int> w = std::vector<unsigned int>(256 * 32, 0);
    Table()
    {
        for (int blk = 0; blk < 256; ++blk)
            for (int c = 0; c < 4; ++c) set(blk, c, 32768);
    }
    // A block has 32 words, 8 per channel, and the constant sits in word 7 above the low byte:
    // set(85, 3, v) writes word 32 * 85 + 24 + 7 = 2751.
    void set(int blk, int ch, unsigned int v) { w[32 * blk + 8 * ch + 7] = v << 8; }
    unsigned int* get() { return w.data(); }
};

// Block of sample k of a candidate (the current table's is 34 k).
int candidate_block(int k) { return 68 + 17 * k; }

float* readings(std::vector<float>& w) { return w.data(); }

TEST(TransitionIndex, ChannelShare)
{
    // Sum 100; share of w[12] + w[13] = 40 %: 4000.
    std::vector<float> w{0, 0, 0, 0, 0, 0, 10, 10, 10, 10, 10, 10, 15, 25};
    std::vector<float> zero_pair{0, 0, 0, 0, 0, 0, 10, 10, 10, 10, 10, 10, 0, 0};
    struct Row {
        const char* name;
        std::vector<float>* w;
        int th_hi, th_lo, want;
    };
    // Both thresholds are strict: above hi gives 0, below lo gives 1, and a share equal to either
    // falls between them and gives 2. The zero pair has share 0, which is below lo 1 but not below
    // lo 0.
    const Row rows[] = {
        {"above hi", &w, 3999, 0, 0},
        {"at hi, above lo", &w, 4000, 3999, 2},
        {"below lo", &w, 5000, 4001, 1},
        {"zero pair below a positive lo", &zero_pair, 5000, 1, 1},
        {"zero pair at lo 0", &zero_pair, 5000, 0, 2},
    };
    ShadingTrans t{};
    for (const Row& r : rows) {
        Nvram nv(r.th_hi, r.th_lo, 0, 0, 0);
        EXPECT_EQ(t.shading_transition_index(readings(*r.w), nv.get(), nullptr, nullptr, nullptr, nullptr, 0), r.want)
            << r.name;
    }
}

TEST(TransitionIndex, NoTransition)
{
    ShadingTrans t{};
    std::vector<float> w(14, 1.0f);
    // The blocks ask for solution 0, for solution 3, which has no rule and answers 4, and for
    // solution 1 with the comparison switched on.
    Nvram share(0, 0, 0, 0, 0), other(0, 0, 3, 1, 3), tables(0, 0, 1, 1, 3);
    EXPECT_EQ(t.shading_transition_index(nullptr, share.get(), nullptr, nullptr, nullptr, nullptr, 0), 4);
    EXPECT_EQ(t.shading_transition_index(w.data(), other.get(), nullptr, nullptr, nullptr, nullptr, 0), 4);
    // A zero or non-finite sum has no share.
    LogCapture log;
    for (float bad : {0.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        std::vector<float> v(14, 0.0f);
        v[6] = bad;
        EXPECT_EQ(t.shading_transition_index(v.data(), share.get(), nullptr, nullptr, nullptr, nullptr, 0), 4) << bad;
    }
    // One line for each of the three unusable sums.
    EXPECT_EQ(log.lines().size(), 3u);
    EXPECT_EQ(t.shading_transition_index(w.data(), nullptr, nullptr, nullptr, nullptr, nullptr, 0), 4);
    Table a;
    // Here the second candidate is missing. With the comparison on and samples to read, one null
    // table is enough for 4.
    EXPECT_EQ(t.shading_transition_index(nullptr, tables.get(), a.get(), a.get(), nullptr, a.get(), 0), 4);
}

// The table pointers are null, yet the answer is 2 and not 4: enable and count are looked at
// before the tables.
TEST(TransitionIndex, TableComparisonOffOrEmptyReadsNoTable)
{
    ShadingTrans t{};
    for (const auto& [enable, count] : {std::pair{0, 3}, {2, -1}, {2, 0}}) {
        Nvram nv(0, 0, 1, enable, count);
        EXPECT_EQ(t.shading_transition_index(nullptr, nv.get(), nullptr, nullptr, nullptr, nullptr, 0), 2)
            << enable << " " << count;
    }
}

TEST(TransitionIndex, ClosestCandidate)
{
    ShadingTrans t{};
    Table cur, a, b, c;
    // Candidate 1 is closest on G/R (channel 3) at sample 1.
    a.set(candidate_block(1), 3, 30000);
    b.set(candidate_block(1), 3, 32000);
    c.set(candidate_block(1), 3, 31000);
    Nvram gr(0, 0, 1, 1, 3);
    // Only R differs, and 32000 is nearer to the current 32768 than 30000 or 31000.
    EXPECT_EQ(t.shading_transition_index(nullptr, gr.get(), cur.get(), a.get(), b.get(), c.get(), 0), 1);
    // Identical candidates: equal distances, the last one.
    EXPECT_EQ(t.shading_transition_index(nullptr, gr.get(), cur.get(), a.get(), a.get(), a.get(), 0), 2);
    // G/R counts three samples: a difference at sample 3 is not seen with
    // enable 1, G/B counts all samples with another enable.
    Table d;
    d.set(candidate_block(3), 3, 20000);
    d.set(candidate_block(3), 0, 20000);
    Nvram gr4(0, 0, 1, 1, 4), both4(0, 0, 1, 2, 4);
    EXPECT_EQ(t.shading_transition_index(nullptr, gr4.get(), cur.get(), cur.get(), d.get(), cur.get(), 0), 2);
    // Candidates 1 and 2 equal the current table and tie at distance 0, so the later one wins. In
    // the next call the tie is between 0 and 1, which gives 1.
    EXPECT_EQ(t.shading_transition_index(nullptr, both4.get(), cur.get(), d.get(), cur.get(), cur.get(), 0), 2);
    EXPECT_EQ(t.shading_transition_index(nullptr, both4.get(), cur.get(), cur.get(), cur.get(), d.get(), 0), 1);
}

TEST(TransitionIndex, TwelveSamplesReadEightBlocks)
{
    // The tables hold 256 blocks: a ninth sample of the current table
    // (block 272) would lie outside. Candidate 0 is far at sample 7 only,
    // candidate 1 near and candidate 2 farther at sample 0.
    ShadingTrans t{};
    Table cur, a, b, c;
    a.set(candidate_block(7), 0, 16384);
    b.set(candidate_block(0), 0, 32000);
    c.set(candidate_block(0), 0, 31000);
    Nvram nv(0, 0, 1, 2, 12);
    LogCapture log;
    // If sample 7 were left out, candidate 0 would be at distance 0 and win, so the answer 1 shows
    // that the eighth sample is read.
    EXPECT_EQ(t.shading_transition_index(nullptr, nv.get(), cur.get(), a.get(), b.get(), c.get(), 1), 1);
    // The count is logged as configured, 12, not as limited to the table.
    EXPECT_TRUE(log.has("[transition_index] val0: 0, 0, 1, 2, 12\n"));
    EXPECT_TRUE(log.has("[transition_index] solution: 1\n"));
    // G/B 8192 against 2 * 8192, 8388, 8659: (32768 * 8192) / B.
    EXPECT_TRUE(log.has("[transition_index] val2: 8192, 196, 467, 1\n"));
}

TEST(TransitionIndex, DebugLinesOfTheShare)
{
    ShadingTrans t{};
    std::vector<float> w{0, 0, 0, 0, 0, 0, 10, 10, 10, 10, 10, 10, 15, 25};
    Nvram nv(3000, 1000, 0, 0, 0);
    LogCapture log;
    EXPECT_EQ(t.shading_transition_index(w.data(), nv.get(), nullptr, nullptr, nullptr, nullptr, 1), 0);
    EXPECT_TRUE(log.has("[transition_index] solution: 0\n"));
    EXPECT_TRUE(log.has("[transition_index] val1: 100.000000, 4000, 0\n"));
    log.clear();
    EXPECT_EQ(t.shading_transition_index(w.data(), nv.get(), nullptr, nullptr, nullptr, nullptr, 0), 0);
    EXPECT_TRUE(log.lines().empty());
}

TEST(TransitionGainCompute, SignedConstantsAndGreenMean)
{
    std::vector<unsigned int> tbl(3 * 32, 0);
    // Block 2: R = 5, B read as 0x100000 - 0x100007, greens 3 and 4.
    tbl[2 * 32 + 24 + 7] = 5u << 8;
    // Bit 20 of the constant marks a negative value with its magnitude below: 0x100007 stands for
    // -7.
    tbl[2 * 32 + 7] = 0x10000000u | (7u << 8);
    // The set low byte must not affect the result, since it is dropped before the constant is
    // read.
    tbl[2 * 32 + 8 + 7] = 3u << 8 | 0xFFu;
    tbl[2 * 32 + 16 + 7] = 4u << 8;
    // Block 1: greens -3 and -4 (truncating toward zero: -3).
    tbl[32 + 8 + 7] = 0x10000000u | (3u << 8);
    tbl[32 + 16 + 7] = 0x10000000u | (4u << 8);
    int R[2], G[2], B[2];
    shading_transition_gaincompute(R, G, B, tbl.data(), 1, 1, 1, 2);
    EXPECT_EQ(R[0], 0);
    // Both green means fit (a + b + 1) / 2: -3 and -4 give -6 / 2 = -3, while 3 and 4 give 8 / 2 =
    // 4.
    EXPECT_EQ(G[0], -3);
    EXPECT_EQ(R[1], 5);
    EXPECT_EQ(G[1], 4);
    EXPECT_EQ(B[1], -7);
}

// The first argument comes back when it is the smaller one; otherwise the result is the second
// minus the first. In the last case that difference wraps around from the smallest int to the
// largest.
TEST(TransitionClip, Cases)
{
    EXPECT_EQ(shading_transition_clip(5, 9), 5);
    EXPECT_EQ(shading_transition_clip(5, 3), -2);
    EXPECT_EQ(shading_transition_clip(5, 5), 0);
    EXPECT_EQ(shading_transition_clip(1, std::numeric_limits<int>::min()), std::numeric_limits<int>::max());
}

}  // namespace
