// Dark IR-leak weighting: the three cues, the four-point tables and the
// combination rules of the lambda weight and the CR-bound widening.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/TsfCore.h"
#include "support/log_capture.h"

namespace {

constexpr int kCsNone = 3;

struct Core {
    TsfCore* c = TsfCore::getInstance();
    ~Core() { c->destroyInstance(c); }
};

// A record whose tables all hold `v`, points 100, 200, 300, 400, widening 1.0.
TSF_DARK_IR_LEAK_PARAM_T flat(int32_t v, int32_t lambda_sel, int32_t bnd_sel)
{
    TSF_DARK_IR_LEAK_PARAM_T p{};
    p.dark_ir_leak_en = 1;
    p.lambda_calculate_sel = lambda_sel;
    p.cr_bnd_calculate_sel = bnd_sel;
    p.cr_bnd_wider_cr_ub_0 = 4096;
    int32_t* pts[] = {p.ae_lv_pts, p.avg_y_pts, p.cs_f8_pts};
    int32_t* vals[] = {p.wgt_lambda_by_lv, p.wgt_cr_bnd_by_lv, p.wgt_lambda_by_y,
                       p.wgt_cr_bnd_by_y,  p.wgt_lambda_by_f8, p.wgt_cr_bnd_by_f8};
    for (int32_t* t : pts)
        for (int k = 0; k < 4; ++k) t[k] = 100 * (k + 1);
    for (int32_t* t : vals)
        for (int k = 0; k < 4; ++k) t[k] = v;
    return p;
}

struct Outputs {
    int result;
    int32_t cs_f8, avg_y, ae_lv, lambda, bnd;
};

Outputs run(const TSF_DARK_IR_LEAK_PARAM_T& p, const TSF_CS_CHANNEL_DATA_T& cs, int16_t lv, std::vector<int>& y, int w,
        int h, int mode)
{
    Core k;
    k.c->global_wgt_lambda = -1;
    k.c->wgt_cr_bnd = -1;
    TSF_AE_AWB_DATA_T ae{lv, 512, 512, 512};
    const int r = k.c->dark_ir_leak_core(p, cs, ae, y.data(), w, h, mode);
    return {r, k.c->cs_f8, k.c->avg_y, k.c->ae_lv, k.c->global_wgt_lambda, k.c->wgt_cr_bnd};
}

struct SelRow {
    const char* name;
    int32_t v;  // every table value
    int32_t lambda_sel, bnd_sel;
    int32_t lambda, bnd;
};
constexpr SelRow kSelectors[] = {
    {"full, lambda 0, bound 0", 4096, 0, 0, 0, 4096},
    {"full, lambda 1, bound 1", 4096, 1, 1, 0, 4096},
    {"full, lambda 2 (2^-64)", 4096, 2, 0, 0, 4096},
    {"zero, lambda 0, bound 0", 0, 0, 0, 4096, 0},
    {"zero, lambda 1, bound 1", 0, 1, 1, 4096, 0},
    {"zero, lambda 2", 0, 2, 1, 4096, 0},
    {"unknown selectors", 4096, 3, 2, 4096, 0},
};

TEST(DarkIrLeak, SelectorsOverFullAndZeroTables)
{
    std::vector<int> y(1200, 250);
    for (const SelRow& row : kSelectors) {
        SCOPED_TRACE(row.name);
        const Outputs r = run(flat(row.v, row.lambda_sel, row.bnd_sel), {}, 250, y, 40, 30, kCsNone);
        EXPECT_EQ(r.result, 1);
        EXPECT_EQ(r.lambda, row.lambda);
        EXPECT_EQ(r.bnd, row.bnd);
    }
}

TEST(DarkIrLeak, DisabledStillStoresTheCues)
{
    TSF_DARK_IR_LEAK_PARAM_T p = flat(4096, 0, 0);
    p.dark_ir_leak_en = 0;
    std::vector<int> y = {10, 20, 30, 41, 0, 0};  // sum 101 over the 2 x 2 grid
    TSF_CS_CHANNEL_DATA_T cs{};
    cs.IR = 0.05f;
    p.ir_ratio_base = 0.5f;
    p.lv_lb = -100;
    const Outputs r = run(p, cs, -7, y, 2, 2, 2);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.lambda, 4096);
    EXPECT_EQ(r.bnd, 0);
    EXPECT_EQ(r.avg_y, 25);
    EXPECT_EQ(r.ae_lv, -7);
    EXPECT_EQ(r.cs_f8, 410);  // 0.1 x 4096 = 409.6, rounded
}

TEST(DarkIrLeak, IrShareByMode)
{
    TSF_DARK_IR_LEAK_PARAM_T p = flat(0, 0, 0);
    p.dark_ir_leak_en = 0;
    p.lv_lb = 50;
    p.default_f8_ratio = 1;
    TSF_CS_CHANNEL_DATA_T cs{};
    cs.IR = 0.2f;
    for (int k = 0; k < 8; ++k) cs.ch[k].raw = 10.0f;
    cs.ch[7].raw = 30.0f;  // 30 / 100
    std::vector<int> y(4, 0);

    // Sensor ratio at lv_lb, default ratio one below it; base 0 means 0.1.
    EXPECT_EQ(run(p, cs, 50, y, 2, 2, 2).cs_f8, 8192);
    EXPECT_EQ(run(p, cs, 49, y, 2, 2, 2).cs_f8, 40960);
    EXPECT_EQ(run(p, cs, 49, y, 2, 2, 1).cs_f8, 40960);
    p.ir_ratio_base = 4.0f;
    EXPECT_EQ(run(p, cs, 49, y, 2, 2, 1).cs_f8, 1024);
    // 13 channels: channel 7 over the sum of eight; 0.125 without a positive sum.
    EXPECT_EQ(run(p, cs, 0, y, 2, 2, 0).cs_f8, 1229);
    EXPECT_EQ(run(p, TSF_CS_CHANNEL_DATA_T{}, 0, y, 2, 2, 0).cs_f8, 512);
    // No colour sensor.
    EXPECT_EQ(run(p, cs, 0, y, 2, 2, kCsNone).cs_f8, 0);
    // A NaN or huge ratio saturates instead of overflowing.
    cs.IR = 1e30f;
    EXPECT_EQ(run(p, cs, 50, y, 2, 2, 2).cs_f8, INT32_MAX);
    // An empty grid reads nothing and gives mean 0.
    EXPECT_EQ(run(p, cs, 50, y, 0, 30, 2).avg_y, 0);
}

TEST(DarkIrLeak, TablePointsAndSegments)
{
    // Lambda from the light value alone: the luma and share tables are 1.0.
    TSF_DARK_IR_LEAK_PARAM_T p = flat(4096, 0, 0);
    const int32_t lv_pts[4] = {10, 20, 20, 40};
    const int32_t lv_wgt[4] = {1000, 2000, 3000, 4000};
    for (int k = 0; k < 4; ++k) {
        p.ae_lv_pts[k] = lv_pts[k];
        p.wgt_lambda_by_lv[k] = lv_wgt[k];
    }
    std::vector<int> y(4, 0);
    struct {
        int16_t lv;
        int32_t weight;
    } const rows[] = {
        {9, 1000},  {10, 1000}, {15, 1500}, {19, 1900},  // below p0, at p0, inside segment 0
        {20, 3000},                                      // the equal points make a step
        {30, 3500}, {40, 4000}, {99, 4000},              // at and above p3
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.lv);
        EXPECT_EQ(run(p, {}, row.lv, y, 2, 2, kCsNone).lambda, 4096 - row.weight);
    }
    // A falling segment truncates toward zero: 2000 - 1000 * 1 / 3.
    p.ae_lv_pts[2] = 23;
    p.wgt_lambda_by_lv[2] = 1000;
    EXPECT_EQ(run(p, {}, 21, y, 2, 2, kCsNone).lambda, 4096 - 1667);
}

TEST(DarkIrLeak, CombinationRules)
{
    // L1 = C1 = 2048, L2 = C2 = 1024, L3 = C3 = 512: P2 = 512, P3 = 64.
    TSF_DARK_IR_LEAK_PARAM_T p = flat(0, 0, 0);
    for (int k = 0; k < 4; ++k) {
        p.wgt_lambda_by_lv[k] = p.wgt_cr_bnd_by_lv[k] = 2048;
        p.wgt_lambda_by_y[k] = p.wgt_cr_bnd_by_y[k] = 1024;
        p.wgt_lambda_by_f8[k] = p.wgt_cr_bnd_by_f8[k] = 512;
    }
    p.cr_bnd_wider_cr_ub_0 = 2048;
    std::vector<int> y(4, 0);
    auto lambda = [&](int32_t sel) {
        p.lambda_calculate_sel = sel;
        return run(p, {}, 0, y, 2, 2, kCsNone).lambda;
    };
    auto bound = [&](int32_t sel) {
        p.cr_bnd_calculate_sel = sel;
        return run(p, {}, 0, y, 2, 2, kCsNone).bnd;
    };
    EXPECT_EQ(lambda(0), 4096 - 64);
    EXPECT_EQ(lambda(1), (3584 * 3584) >> 12);
    EXPECT_EQ(lambda(2), 2048);            // 2^(-64/64)
    EXPECT_EQ(bound(0), (64 * 2048) >> 12);  // B = (512 x 512) >> 12
    EXPECT_EQ(bound(1), ((4096 - ((3584 * 3584) >> 12)) * 2048) >> 12);

    // P3 = 32 (L3 = 256): 2^(-32/64) = 0.7071..., real division of P3 by 64.
    for (int32_t& v : p.wgt_lambda_by_f8) v = 256;
    EXPECT_EQ(lambda(2), 2896);
}

TEST(DarkIrLeak, SumsAndProductsWrapIn32Bits)
{
    // The luma sum wraps: 2 x (2^31 - 1) is -2 as a signed word.
    std::vector<int> y = {INT32_MAX, INT32_MAX};
    TSF_DARK_IR_LEAK_PARAM_T p = flat(1 << 20, 0, 0);
    const Outputs r = run(p, {}, 0, y, 2, 1, kCsNone);
    EXPECT_EQ(r.avg_y, -1);
    // L1 = L2 = 2^20: their product wraps to 0, so P2 = P3 = 0.
    EXPECT_EQ(r.lambda, 4096);
}

TEST(DarkIrLeak, DebugLinesCarryTheResults)
{
    Core k;
    k.c->TSF_CORE_DBG_SWITCH[2] = 1;
    k.c->ProcInfo_.curMode = 2;
    std::vector<int> y(4, 8);
    LogCapture log;
    k.c->dark_ir_leak_core(flat(0, 0, 1), {}, TSF_AE_AWB_DATA_T{5, 0, 0, 0}, y.data(), 2, 2, kCsNone);
    EXPECT_TRUE(log.has("[DARK_IR_LEAK][2] avg_y = 8\n"));
    EXPECT_TRUE(log.has("[DARK_IR_LEAK][2] ae_lv = 5\n"));
    EXPECT_TRUE(log.has("[DARK_IR_LEAK][2] wgt_lambda final = 4096\n"));
    EXPECT_TRUE(log.has("[DARK_IR_LEAK][2] wgt_cr_bnd final = 0\n"));
}

}  // namespace
