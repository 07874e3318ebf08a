// Black-cloth valid map, smoothness, judgement and merge.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/TsfCore.h"
#include "lsc_table_eval.h"
#include "support/log_capture.h"

namespace {

// Drives the core's black-cloth path on a synthetic frame: the valid map gives cells their
// weights, the judgement turns the roughness of two prior tables over that map into a blend
// weight, and the merge applies that weight to the tables. One input record carries the state
// between these stages, so the tests edit the record, call a stage and read back what it wrote.
// The record only points at buffers the test owns, which must outlive the calls. A refused
// judgement leaves weight 0, with which the merge falls back to prior 1.
constexpr int kPts = 289;

struct BlackCloth {
    TsfCore* c = TsfCore::getInstance();
    std::unique_ptr<LSC_PARAM_BLACK> b = std::make_unique<LSC_PARAM_BLACK>();
    std::vector<uint32_t> stats;
    std::vector<int32_t> p1, p2;

    // Builds a frame where nothing stands out: equal statistics in three planes, priors at 1.0,
    // region weights of 128, and 255 for R, which switches the edge test off. The tests then
    // disturb one property. The buffers are sized for W x H here, so changing tsfso_width later
    // does not resize them.
    explicit BlackCloth(int W = 40, int H = 30, uint32_t stat = 2048)
    {
        std::memset(b.get(), 0, sizeof *b);
        c->shading_config.cfg[2] = 14;  // edge threshold shift 4
        c->shading_config.cfg[3] = 10;
        b->tsfso_width = W;
        b->tsfso_height = H;
        stats.assign(3 * static_cast<size_t>(W) * H, stat);
        b->tsfso = stats.data();
        for (int k = 0; k < 3; ++k) b->awb_gain[k] = 512;
        for (int k = 0; k < 9; ++k) b->eff_region[k] = 128;
        b->EdgeThre_r = b->EdgeThre_b = 255;
        b->weight_max = 80;
        b->weight_min = 20;
        b->weight_th_l = 256;
        b->weight_th_h = 768;
        const int n = W * H;
        p1 = flat(n);
        p2 = flat(n);
        b->prior1_tbl = p1.data();
        b->prior2_tbl = p2.data();
    }
    ~BlackCloth() { c->destroyInstance(c); }

    // Four planes of n points at 1.0 (Q13 greens, R side 4 x 1024).
    static std::vector<int32_t> flat(int n)
    {
        std::vector<int32_t> t(4 * static_cast<size_t>(n), 4096);
        for (int i = 0; i < n; ++i) t[3 * static_cast<size_t>(n) + i] = 4096;
        return t;
    }
    int n() const { return b->tsfso_width * b->tsfso_height; }
};

TEST(BlackClothValidMap, RegionFollowsTheOrientation)
{
    struct Case { int32_t orientation; int32_t top_left, bottom_right; bool error; };
    // The nine weights 10 to 90 form a row-major 3 x 3 picture with 70 at its lower left and 30 at
    // its upper right. Orientation 90 turns it clockwise, bringing 70 to the top left and 30 to
    // the bottom right. For 45 an error is logged, yet the call still returns 0 and both corners
    // read 10.
    const Case cases[] = {{0, 10, 90, false}, {90, 70, 30, false}, {180, 90, 10, false},
                          {270, 30, 70, false}, {45, 10, 10, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.orientation);
        BlackCloth t;
        for (int i = 0; i < 9; ++i) t.b->eff_region[i] = 10 * (i + 1);
        t.b->orientation = k.orientation;
        LogCapture log;
        EXPECT_EQ(t.c->TsfCoreBlackClothGetValidMap(t.b.get()), 0);
        EXPECT_EQ(t.b->valid_map[0], k.top_left);
        EXPECT_EQ(t.b->valid_map[t.n() - 1], k.bottom_right);
        EXPECT_EQ(log.has("[TsfCoreBlackClothGetValidMap][Error] orientation=45. invalid. \n"), k.error);
    }
}

TEST(BlackClothValidMap, EdgeTestRemovesOnlyEdgeCellsStillAt128)
{
    // An R step between columns 19 and 20; cell 0 carries its own weight.
    auto run = [](int32_t thr_r, int32_t thr_b) {
        BlackCloth t;
        for (int y = 0; y < 30; ++y)
            for (int x = 20; x < 40; ++x) t.stats[y * 40 + x] = 4096;
        t.b->eff_region[0] = 77;
        t.b->EdgeThre_r = thr_r;
        t.b->EdgeThre_b = thr_b;
        t.c->TsfCoreBlackClothGetValidMap(t.b.get());
        return std::vector<int32_t>(t.b->valid_map, t.b->valid_map + 1200);
    };
    // 255 for R: no edge test at all, whatever B's threshold says.
    for (int32_t v : run(255, 0)) EXPECT_TRUE(v == 128 || v == 77);
    // ln 2 in Q14 is about 11357, past 40 << 4 = 640: column 19 goes.
    const std::vector<int32_t> m = run(40, 255);
    for (int y = 0; y < 30; ++y) {
        // The gradient is taken towards the next column and charged to the left cell, so column 19
        // drops out while column 20 stays.
        EXPECT_EQ(m[y * 40 + 19], y < 29 ? 0 : 128) << y;  // the last row has no gradient
        EXPECT_EQ(m[y * 40 + 18], 128) << y;
        EXPECT_EQ(m[y * 40 + 20], 128) << y;
    }
    EXPECT_EQ(m[0], 77);
    // A zero B threshold removes every remaining cell at 128.
    const std::vector<int32_t> z = run(40, 0);
    // B is flat, so its gradient is 0; removal at threshold 0 shows that equality already counts
    // as an edge.
    EXPECT_EQ(z[25 * 40 + 30], 0);
    EXPECT_EQ(z[0], 77);
}

// 3 x 3 grid: only the centre cell is summed, with weight 20. Its R/G is
// (1024 + dh) / 1024 against 1.0 on its right and below neighbours.
void centre_step(BlackCloth& t, std::vector<int32_t>& tbl, int dh, int dv)
{
    t.b->eff_region[4] = 20;
    int32_t* r = tbl.data() + 3 * 9;
    for (int i = 0; i < 9; ++i) r[i] = 4 * 1024;
    r[4] = 4 * (1024 + dh);
    // The lower neighbour is set relative to the centre, so dv can differ from dh: with dh 40 and
    // dv 0 it equals the centre and only the step to the right counts.
    r[7] = 4 * (1024 + dh - dv);
}

TEST(BlackClothJudge, WeightRules)
{
    struct Case { const char* name; int h1, v1, h2, v2; int rows; int32_t want; int64_t s1, s2; };
    // The expected sums equal 20 * (h * h + v * v) / 1024, truncated: 20 * 51200 / 1024 = 1000 for
    // steps of 160. In the first row q = (1500 - 1000) * 1024 / 1000 = 512, halfway between the
    // thresholds 256 and 768, hence 50, halfway between 80 and 20.
    const Case cases[] = {
        {"example: s1 1000, s2 1500 -> q 512 -> 50", 160, 160, 196, 196, 3, 50, 1000, 1500},
        {"smoother prior 2 -> weight_max", 196, 196, 160, 160, 3, 80, 1500, 1000},
        {"equal -> weight_max", 160, 160, 160, 160, 3, 80, 1000, 1000},
        {"much rougher prior 2 -> weight_min", 40, 0, 196, 196, 3, 20, 31, 1500},
        {"fewer than 3 rows -> both 0 -> weight_min", 160, 160, 196, 196, 2, 20, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        BlackCloth t(3, k.rows);
        // centre_step assumes planes of 9 points, so the tables get that size even for the 3 x 2
        // grid. The record's pointers must be set again once the vectors are replaced.
        t.p1 = BlackCloth::flat(9);
        t.p2 = BlackCloth::flat(9);
        t.b->prior1_tbl = t.p1.data();
        t.b->prior2_tbl = t.p2.data();
        if (k.rows == 3) {
            centre_step(t, t.p1, k.h1, k.v1);
            centre_step(t, t.p2, k.h2, k.v2);
        }
        EXPECT_EQ(t.c->TsfCoreBlackClothJudge(t.b.get()), 0);
        EXPECT_EQ(t.b->smoothness_prior1, k.s1);
        EXPECT_EQ(t.b->smoothness_prior2, k.s2);
        EXPECT_EQ(t.b->weight, k.want);
    }
}

TEST(BlackClothJudge, CaptureTablesAreRescaledFrom17x17)
{
    BlackCloth t;
    std::vector<int32_t> a(4 * kPts, 8192), b(4 * kPts, 8192);
    for (int i = 0; i < kPts; ++i) {
        a[3 * kPts + i] = 8192 + 40 * (i % 17);
        b[3 * kPts + i] = 8192 + 9 * ((i * 7) % 17);
    }
    t.b->prior1_tbl = a.data();
    t.b->prior2_tbl = b.data();
    // Mode 1 marks the priors as 17 x 17 tables, which the judgement brings to the 40 x 30 grid
    // before measuring them.
    t.b->prior_scale_mode = 1;
    ASSERT_EQ(t.c->TsfCoreBlackClothJudge(t.b.get()), 0);

    // The same smoothness from planes rescaled by hand.
    std::vector<int32_t> s(4 * 1200);
    for (int c = 0; c < 4; ++c) BilinearScaling(s.data() + c * 1200, a.data() + c * kPts, 17, 17, 40, 30);
    // This reuses the valid map the judgement has just left in the record, so it has to come after
    // that call.
    EXPECT_EQ(t.b->smoothness_prior1, t.c->smoothness_calc(t.b.get(), s.data(), s.data() + 1200, s.data() + 2400,
                                                           s.data() + 3600));
    EXPECT_GT(t.b->smoothness_prior1, 0);
    EXPECT_GT(t.b->smoothness_prior2, 0);
}

TEST(BlackClothJudge, RefusesMissingTableAndOversizedGrid)
{
    {
        BlackCloth t;
        t.b->prior2_tbl = nullptr;
        t.b->weight = 40;
        LogCapture log;
        EXPECT_EQ(t.c->TsfCoreBlackClothJudge(t.b.get()), 1);
        EXPECT_EQ(t.b->weight, 0);
        EXPECT_TRUE(log.has("[TsfCoreBlackClothJudge][Error] Input prior2 table is 0. \n"));
    }
    {
        BlackCloth t;
        // 1201 cells are one more than 40 x 30. The marker 5 in the map shows that the refusal
        // comes before the map is touched.
        t.b->tsfso_width = 1201;
        t.b->tsfso_height = 1;
        t.b->weight = 40;
        t.b->valid_map[0] = 5;
        LogCapture log;
        EXPECT_EQ(t.c->TsfCoreBlackClothJudge(t.b.get()), 1);
        EXPECT_EQ(t.b->weight, 0);
        EXPECT_EQ(t.b->valid_map[0], 5);
        EXPECT_TRUE(log.contains("[TsfCoreBlackClothJudge][Error] grid 1201x1"));
    }
}

TEST(BlackClothMerge, BlendsBAndROnly)
{
    BlackCloth t;
    std::vector<int32_t> p1(4 * kPts), p2(4 * kPts);
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < kPts; ++i) {
            p1[c * kPts + i] = 9192 + c;
            p2[c * kPts + i] = 8192 + c;
        }
    t.b->prior1_tbl = p1.data();
    t.b->prior2_tbl = p2.data();
    t.b->tbl_bytes = static_cast<int32_t>(p1.size() * 4);
    t.b->weight = 30;
    ASSERT_EQ(t.c->TsfCoreBlackClothMerge(t.b.get()), 0);
    // The weight is prior 2's percentage, and the result replaces prior 2's table in place; the
    // added 50 rounds to nearest.
    EXPECT_EQ(p2[0], 8892);                      // (8192 * 30 + 9192 * 70 + 50) / 100
    EXPECT_EQ(p2[3 * kPts + 288], 8895);         // (8195 * 30 + 9195 * 70 + 50) / 100
    EXPECT_EQ(p2[kPts], 8193);
    EXPECT_EQ(p2[2 * kPts + 5], 8194);

    t.b->weight = 0;
    ASSERT_EQ(t.c->TsfCoreBlackClothMerge(t.b.get()), 0);
    // At weight 0 the whole table is copied, greens included: plane 1 goes from 8193 to 9193,
    // although blending left it alone.
    EXPECT_EQ(p2, p1);
}

TEST(BlackClothMerge, RefusesWeightsOutsidePercent)
{
    for (int32_t w : {-1, 101}) {
        BlackCloth t;
        std::vector<int32_t> p1(4 * kPts, 1), p2(4 * kPts, 2);
        t.b->prior1_tbl = p1.data();
        t.b->prior2_tbl = p2.data();
        t.b->tbl_bytes = static_cast<int32_t>(p1.size() * 4);
        t.b->weight = w;
        LogCapture log;
        EXPECT_EQ(t.c->TsfCoreBlackClothMerge(t.b.get()), 1);
        EXPECT_EQ(p2, std::vector<int32_t>(4 * kPts, 2));
        EXPECT_TRUE(log.has(w < 0 ? "[GUMergeGain][Error] weight < 0. \n" : "[GUMergeGain][Error] weight > 100. \n"));
    }
}

}  // namespace
