// White point: the quadratic surfaces, the grey-block P/Q point with its
// weights and blends, and the choice and filter of the frame's Hr, Hb.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "engine/TsfCore.h"
#include "support/log_capture.h"

namespace {

// A core with a 40 x 30 grid, three planes and an open luma and greenness
// window (every grey block weighs 256 * 256).
struct WhitePoint {
    TsfCore* c = TsfCore::getInstance();
    int32_t* gs = c->EnvInfo_.GlobalStage;
    std::vector<int32_t> R = std::vector<int32_t>(TSF_TSFSO_N, 1000);
    std::vector<int32_t> G = R, B = R;
    WhitePoint()
    {
        c->tsfso_width_ = TSF_TSFSO_W;
        c->tsfso_height_ = TSF_TSFSO_H;
        c->tsfso_num_ = TSF_TSFSO_N;
        c->ProcInfo_.curMode = 0;
        c->ProcInfo_.LV = 100;
        gs[TSF_GS_LUMA_UB] = gs[TSF_GS_LUMA_UB_RAMP] = 1 << 30;
        gs[TSF_GS_LUMA_LB] = gs[TSF_GS_LUMA_LB_RAMP] = 1;
        gs[TSF_GS_GREEN_UB] = 4096;
        gs[TSF_GS_GREEN_LB] = -4096;
    }
    ~WhitePoint() { c->destroyInstance(c); }
    WhitePoint(const WhitePoint&) = delete;
    WhitePoint& operator=(const WhitePoint&) = delete;

    void fill(int32_t r, int32_t g, int32_t b)
    {
        R.assign(TSF_TSFSO_N, r);
        G.assign(TSF_TSFSO_N, g);
        B.assign(TSF_TSFSO_N, b);
    }
    // Only block i holds (r, g, b).
    void single(int i, int32_t r, int32_t g, int32_t b)
    {
        fill(0, 0, 0);
        R[i] = r;
        G[i] = g;
        B[i] = b;
    }
    int32_t pq() { return c->calculate_tsfso_pq(R.data(), G.data(), B.data()); }
    // The weight sum of the point, from its debug line.
    long long weight_sum()
    {
        c->TSF_CORE_DBG_SWITCH[2] = 1;
        LogCapture log;
        pq();
        c->TSF_CORE_DBG_SWITCH[2] = 0;
        for (const CapturedLog& l : log.lines()) {
            long long w = 0;
            if (std::sscanf(l.text.c_str(), "[HYBRID_PQ][calculate_tsfso_pq][%*d] WT_SUM(%lld)", &w) == 1) return w;
        }
        ADD_FAILURE() << "no WT_SUM line";
        return -1;
    }
};

int16_t lo_of(int32_t p) { return static_cast<int16_t>(p); }
int16_t hi_of(int32_t p) { return static_cast<int16_t>(static_cast<uint32_t>(p) >> 16); }

// ---------------------------------------------------------------------------
struct PolyRow {
    const char* name;
    TSF_POLY22_GROUP_T g;
    int16_t u, v;
    int16_t hr, hb;
};
const PolyRow kPoly[] = {
    {"constants 512 * 4096", {{2097152, 0, 0, 0, 0, 0, 2097152, 0, 0, 0, 0, 0}}, -1234, 987, 4096, 4096},
    // quad R12(4096 * 10000) = 10000; lin R12(819200 + 409600 + 10000) = 302;
    // R9(302 + 512) = 2; the mirrored surface rounds to -2.
    {"all terms, symmetric rounding",
     {{512, 8192, -8192, 4096, 0, 0, -512, -8192, 8192, -4096, 0, 0}}, 100, -50, 2, -2},
    // quad R12(2^21 * 150000) = 76800000, R12 = 18750, R9 = 36.6; the uv-only
    // surface: -7500, R9 = -14.6.
    {"uv and v^2 terms", {{0, 0, 0, 0, 2097152, 2097152, 0, 0, 0, 0, -2097152, 0}}, 200, 300, 37, -15},
    {"clamped to int16", {{INT32_MAX, 0, 0, 0, 0, 0, INT32_MIN, 0, 0, 0, 0, 0}}, 0, 0, 32767, -32768},
    // 2^31 * 2^30 needs the 64-bit sums: no wrap, the clamp holds.
    {"64-bit products", {{0, 0, 0, INT32_MAX, 0, 0, 0, 0, 0, INT32_MIN, 0, 0}}, -32768, 5, 32767, -32768},
};

TEST(WhitePoint, QuadraticSurfaces)
{
    WhitePoint k;
    for (const PolyRow& r : kPoly) {
        short hr = 1, hb = 1;
        EXPECT_EQ(k.c->calculate_poly22(r.g, r.u, r.v, &hr, &hb), 1);
        EXPECT_EQ(hr, r.hr) << r.name;
        EXPECT_EQ(hb, r.hb) << r.name;
    }
}

TEST(WhitePoint, PairsFromThePointsWithAndWithoutBounds)
{
    WhitePoint k;
    k.gs[TSF_GS_MAX_HR] = 3000;
    k.gs[TSF_GS_MIN_HR] = -3000;
    k.gs[TSF_GS_MAX_HB] = 8000;
    k.gs[TSF_GS_MIN_HB] = 5000;
    const TSF_POLY22_GROUP_T g{{2097152, 0, 0, 0, 0, 0, 2097152, 0, 0, 0, 0, 0}};
    EXPECT_EQ(k.c->calculate_pq_hrhb(g, TSF_COORDINATE_T{10, 20}), 1);
    EXPECT_EQ(k.c->Hr_pq, 3000);
    EXPECT_EQ(k.c->Hb_pq, 5000);
    EXPECT_EQ(k.c->calculate_uv_hrhb(g, TSF_COORDINATE_T{10, 20}), 1);
    EXPECT_EQ(k.c->Hr_uv, 4096);
    EXPECT_EQ(k.c->Hb_uv, 4096);
    // The point's halves are (x, y) = (u, v): a u-only surface.
    const TSF_POLY22_GROUP_T gu{{0, 4096 * 512, 0, 0, 0, 0, 0, 0, 4096 * 512, 0, 0, 0}};
    k.c->calculate_uv_hrhb(gu, TSF_COORDINATE_T{7, -3});
    EXPECT_EQ(k.c->Hr_uv, 7);
    EXPECT_EQ(k.c->Hb_uv, -3);
}

// ---------------------------------------------------------------------------
TEST(WhitePoint, GreyBlocksGiveTheMeanLogChromaticity)
{
    WhitePoint k;
    EXPECT_EQ(k.pq(), 0);  // grey
    k.fill(2000, 1000, 500);
    const int32_t p = k.pq();
    // P = ln(B / R), Q = ln(R B / G^2) = 0, in units of 1/4096.
    EXPECT_NEAR(lo_of(p), std::log(0.25) * 4096.0, 1.0);
    EXPECT_NEAR(hi_of(p), 0.0, 1.0);
    EXPECT_EQ(k.weight_sum(), 1200LL * 65536);
    // Blocks with a zero channel do not count.
    k.R[5] = 0;
    k.G[6] = 0;
    k.B[7] = 0;
    EXPECT_EQ(k.weight_sum(), 1197LL * 65536);
}

// The luma weight of a single grey block of level Y (Y = (77 + 150 + 29) Y >> 8).
TEST(WhitePoint, LumaWindowAndRamps)
{
    WhitePoint k;
    struct Row { const char* name; int32_t ub, ub_ramp, lb_ramp, lb, y; long long w; };
    const Row rows[] = {
        {"inside", 2000, 1500, 500, 100, 1000, 65536},
        {"upper ramp", 2000, 1500, 500, 100, 1750, 128 * 256},   // 250 * 256 / 500
        {"upper ramp start", 2000, 1500, 500, 100, 1500, 65536},
        {"upper bound", 2000, 1500, 500, 100, 2000, 0},
        {"above", 2000, 1500, 500, 100, 2001, 0},
        {"lower ramp", 2000, 1500, 500, 100, 300, 128 * 256},    // 200 * 256 / 400
        {"lower ramp rounds", 2000, 1500, 500, 100, 101, 1 * 256},  // 0.64 -> 1
        {"lower ramp tie", 2000, 1500, 612, 100, 101, 1 * 256},     // 0.5 -> 1
        {"lower ramp below half", 2000, 1500, 613, 100, 101, 0},    // 0.499 -> 0
        {"below", 2000, 1500, 500, 100, 99, 0},
        {"ramps overlap: lower decides", 2000, 400, 500, 100, 450, 224 * 256},  // 350 * 256 / 400
        {"no ramps without both", 2000, 2000, 500, 100, 1990, 65536},
    };
    for (const Row& r : rows) {
        k.gs[TSF_GS_LUMA_UB] = r.ub;
        k.gs[TSF_GS_LUMA_UB_RAMP] = r.ub_ramp;
        k.gs[TSF_GS_LUMA_LB_RAMP] = r.lb_ramp;
        k.gs[TSF_GS_LUMA_LB] = r.lb;
        k.single(100, r.y, r.y, r.y);
        EXPECT_EQ(k.weight_sum(), r.w) << r.name;
    }
}

TEST(WhitePoint, GreennessWindow)
{
    WhitePoint k;
    struct Row { const char* name; int32_t ub, lb, r, b; long long wg; };
    const Row rows[] = {
        {"grey", 1024, -2048, 1000, 1000, 256},
        {"magenta side, outside", 1024, -2048, 2000, 1000, 0},              // g = ln 2
        {"green side", 1024, -2048, 1000, 800, 142},                        // (1 - ln 0.8 / -0.5) * 256 = 141.8
        {"magenta side", 1024, -2048, 1100, 1000, 158},                     // (1 - ln 1.1 / 0.25) * 256 = 158.4
        {"green side, outside", 1024, -2048, 1000, 500, 0},                 // ln 0.5 < -0.5
        {"window [0, 0], grey", 0, 0, 1000, 1000, 256},
        {"window [0, 0], off grey", 0, 0, 1001, 1000, 0},
        {"window without 0", 2048, 410, 1000, 500, 256},
    };
    for (const Row& r : rows) {
        k.gs[TSF_GS_GREEN_UB] = r.ub;
        k.gs[TSF_GS_GREEN_LB] = r.lb;
        k.single(77, r.r, 1000, r.b);
        EXPECT_EQ(k.weight_sum(), r.wg * 256) << r.name;
    }
}

// AWB-scaled values select the blocks; the sums keep the plain logs. A G
// gain of 0 saturates the scaled values and drops every block.
TEST(WhitePoint, AwbScalingSelectsButDoesNotShift)
{
    WhitePoint k;
    k.gs[TSF_GS_AWB_GAIN_EN] = 1;
    k.gs[TSF_GS_LUMA_UB] = k.gs[TSF_GS_LUMA_UB_RAMP] = 1100;
    k.gs[TSF_GS_DEFAULT_A_P] = k.gs[TSF_GS_DEFAULT_B_P] = 77;
    int32_t* awb = k.c->ProcInfo_.awb_gain;
    awb[0] = 1024;
    awb[1] = 512;
    awb[2] = 256;
    // R' = 2000, B' = 500: Y = 1244 is above the window.
    EXPECT_EQ(k.weight_sum(), 0);
    EXPECT_EQ(lo_of(k.pq()), 77);
    k.gs[TSF_GS_LUMA_UB] = k.gs[TSF_GS_LUMA_UB_RAMP] = 2000;
    EXPECT_EQ(k.weight_sum(), 1200LL * 65536);  // greenness ln 2 + ln 0.5 = 0
    EXPECT_EQ(k.pq(), 0);                       // plain logs: grey
    awb[1] = 0;
    EXPECT_EQ(k.weight_sum(), 0);
    awb[0] = 0;
    awb[1] = 0;
    EXPECT_EQ(k.weight_sum(), 0);  // 0 / 0: no block
}

TEST(WhitePoint, DistanceWeight)
{
    WhitePoint k;
    k.gs[TSF_GS_DIST_WGT_EN] = 1;
    k.gs[TSF_GS_MIN_RADIUS] = 2;
    k.gs[TSF_GS_MAX_RADIUS] = 18;
    const auto w_at = [&](int x, int y) {
        k.single(y * 40 + x, 1000, 1000, 1000);
        return k.weight_sum();
    };
    EXPECT_EQ(w_at(19, 14), 65536);  // d = 0.71, centre (19.5, 14.5)
    EXPECT_EQ(w_at(0, 0), 0);        // d = 24.3
    const double d = std::hypot(29 - 19.5, 14 - 14.5);
    EXPECT_NEAR(static_cast<double>(w_at(29, 14)), (1.0 - (d - 2.0) / 16.0) * 65536.0, 1.0);
    const long long mid = w_at(29, 14);
    // max <= min falls back to the radii 2 and 18.
    k.gs[TSF_GS_MIN_RADIUS] = 9;
    k.gs[TSF_GS_MAX_RADIUS] = 9;
    EXPECT_EQ(w_at(29, 14), mid);
    k.gs[TSF_GS_DIST_WGT_EN] = 2;  // only 1 enables it
    EXPECT_EQ(w_at(0, 0), 65536);
}

// No qualifying block: the A/B midpoint, then the protection toward D.
TEST(WhitePoint, EmptyGridTakesTheDefaultsAndTheProtection)
{
    WhitePoint k;
    k.fill(0, 0, 0);
    k.gs[TSF_GS_DEFAULT_A_P] = 100;
    k.gs[TSF_GS_DEFAULT_A_Q] = -200;
    k.gs[TSF_GS_DEFAULT_B_P] = 301;
    k.gs[TSF_GS_DEFAULT_B_Q] = 51;
    int32_t p = k.pq();
    EXPECT_EQ(lo_of(p), 201);  // (100 + 301 + 1) >> 1
    EXPECT_EQ(hi_of(p), -74);  // (-149 + 1) >> 1
    k.gs[TSF_GS_PROT_EN] = 1;
    k.gs[TSF_GS_PROT_WEIGHT_UB] = 1000;
    k.gs[TSF_GS_PROT_WEIGHT_LB] = 500;
    k.gs[TSF_GS_PROT_WEIGHT] = 4096;
    k.gs[TSF_GS_PROT_LV_UB] = 200;
    k.gs[TSF_GS_PROT_LV_LB] = 100;
    struct Row { int32_t lv; int16_t p, q; };
    // LV below the range: B; above: A; halfway: round(A / 2 + B / 2).
    for (const Row r : {Row{50, 301, 51}, Row{250, 100, -200}, Row{150, 201, -75}, Row{100, 301, 51}}) {
        k.c->ProcInfo_.LV = r.lv;
        p = k.pq();
        EXPECT_EQ(lo_of(p), r.p) << r.lv;
        EXPECT_EQ(hi_of(p), r.q) << r.lv;
    }
    // The LV range empty: nothing is blended.
    k.gs[TSF_GS_PROT_LV_UB] = 100;
    EXPECT_EQ(lo_of(k.pq()), 201);
}

// Partial protection of a real point: W between the weight bounds.
TEST(WhitePoint, ProtectionWeightFollowsTheWeightSum)
{
    WhitePoint k;
    k.single(300, 1000, 1000, 1000);  // W = 65536, P = Q = 0
    k.gs[TSF_GS_PROT_EN] = 1;
    k.gs[TSF_GS_PROT_WEIGHT_LB] = 65536 - 1000;
    k.gs[TSF_GS_PROT_WEIGHT_UB] = 65536 + 3000;
    k.gs[TSF_GS_PROT_WEIGHT] = 2048;
    k.gs[TSF_GS_PROT_LV_UB] = 200;
    k.gs[TSF_GS_PROT_LV_LB] = 100;
    k.gs[TSF_GS_DEFAULT_B_P] = 4000;
    k.gs[TSF_GS_DEFAULT_B_Q] = -4000;
    k.c->ProcInfo_.LV = 0;
    // a = round(3000 / 4000 * 2048) = 1536: P = (4000 * 1536 + 2048) >> 12.
    int32_t p = k.pq();
    EXPECT_EQ(lo_of(p), 1500);
    EXPECT_EQ(hi_of(p), -1500);
    k.gs[TSF_GS_PROT_WEIGHT_UB] = 65536;  // W not below the upper bound: off
    EXPECT_EQ(k.pq(), 0);
    k.gs[TSF_GS_PROT_WEIGHT_UB] = 65537;
    k.gs[TSF_GS_PROT_WEIGHT_LB] = 70000;  // bounds crossed: a = 0
    EXPECT_EQ(k.pq(), 0);
}

TEST(WhitePoint, OutdoorBlendFollowsTheLightValue)
{
    WhitePoint k;  // grey: P = Q = 0
    k.gs[TSF_GS_OUTDOOR_EN] = 1;
    k.gs[TSF_GS_OUTDOOR_LV_UB] = 150;
    k.gs[TSF_GS_OUTDOOR_LV_LB] = 50;
    k.gs[TSF_GS_OUTDOOR_WEIGHT] = 2048;
    k.gs[TSF_GS_OUTDOOR_P] = 1000;
    k.gs[TSF_GS_OUTDOOR_Q] = -1000;
    struct Row { int32_t lv; int16_t p, q; };
    // Full weight from the upper bound on: (1000 * 2048 + 2048) >> 12 = 500,
    // (-2048000 + 2048) >> 12 = -500; halfway a = 1024.
    for (const Row r : {Row{150, 500, -500}, Row{400, 500, -500}, Row{100, 250, -250}, Row{50, 0, 0}, Row{-9, 0, 0}}) {
        k.c->ProcInfo_.LV = r.lv;
        const int32_t p = k.pq();
        EXPECT_EQ(lo_of(p), r.p) << r.lv;
        EXPECT_EQ(hi_of(p), r.q) << r.lv;
    }
    k.gs[TSF_GS_OUTDOOR_LV_LB] = 150;  // empty range: off
    k.c->ProcInfo_.LV = 400;
    EXPECT_EQ(k.pq(), 0);
}

// ---------------------------------------------------------------------------
// The choice of the frame's pair.
struct Choice : WhitePoint {
    Choice(int32_t global_mode, int32_t cur_mode)
    {
        gs[TSF_GS_GLOBAL_MODE] = global_mode;
        c->ProcInfo_.curMode = cur_mode;
        gs[TSF_GS_IIR_FACTOR] = 1024;
        c->Hr_uv = 1111;
        c->Hb_uv = -2222;
        c->Hr_pq = 400;
        c->Hb_pq = 800;
        c->ProcInfo_.CSENSOR_Value[0] = 0.0f;
    }
    void expect_cur(int32_t hr, int32_t hb, const char* what)
    {
        EXPECT_EQ(c->calculate_hrhb(), 1);
        EXPECT_EQ(c->Hr_cur, hr) << what;
        EXPECT_EQ(c->Hb_cur, hb) << what;
        EXPECT_EQ(c->Hr_prev, hr) << what;
        EXPECT_EQ(c->Hb_prev, hb) << what;
    }
};

TEST(WhitePointChoice, ModeZeroTakesTheUvPair)
{
    Choice k(0, 0);
    k.expect_cur(1111, -2222, "uv");
}

TEST(WhitePointChoice, ModeOneValidSensorTakesTheUvPair)
{
    Choice k(1, 0);
    k.gs[TSF_GS_LUX_LV_FACTOR] = 4 * 256;
    k.gs[TSF_GS_CS_CAM_DIFF_THRES] = 10;
    k.gs[TSF_GS_CS_MIN_LUX] = 5;
    k.c->ProcInfo_.CSENSOR_Value[0] = 400.0f;  // CS_LV = round(10 log2(100)) = 66
    k.c->ProcInfo_.LV = 75;                    // diff 9
    k.expect_cur(1111, -2222, "valid");
    k.c->ProcInfo_.LV = 76;                    // diff 10: not below the threshold
    k.c->Hr_prev = k.c->Hb_prev = 0;
    k.expect_cur(400, 800, "invalid, first preview frame");
    k.c->ProcInfo_.CSENSOR_Value[0] = 5.0f;    // not above the minimum lux
    k.c->ProcInfo_.LV = 0;
    k.c->Hr_pq = 4400;
    k.c->Hb_pq = -3200;
    // (400 * 1024 + 4400 * 3072 + 2048) >> 12, (800 * 1024 - 3200 * 3072 + 2048) >> 12.
    k.expect_cur(3400, -2200, "invalid, filtered");
}

// CS_LUX 0 gives CS_LV -40 and an invalid sensor; a lux factor below 256
// divides by 0: CS_LV saturates (NaN gives 0) and the sensor counts as
// valid whenever the lux is above the minimum.
TEST(WhitePointChoice, ModeOneLightValueEdges)
{
    struct Row { const char* name; float lux; int32_t factor; const char* cs_lv; bool valid; };
    const Row rows[] = {
        {"lux 0", 0.0f, 256, "CS_LV(-40)", false},
        {"factor 100", 3.0f, 100, "CS_LV(2147483647)", true},
        {"factor 100, lowest LV", 3.0f, 100, "CS_LV(2147483647)", true},
        {"NaN lux", std::numeric_limits<float>::quiet_NaN(), 256, "CS_LV(0)", false},
        {"negative lux", -4.0f, 256, "CS_LV(0)", false},
        {"infinite lux", std::numeric_limits<float>::infinity(), 256, "CS_LV(2147483647)", true},
    };
    for (const Row& r : rows) {
        Choice k(1, 1);
        k.gs[TSF_GS_LUX_LV_FACTOR] = r.factor;
        k.gs[TSF_GS_CS_CAM_DIFF_THRES] = 10;
        k.c->ProcInfo_.CSENSOR_Value[0] = r.lux;
        k.c->ProcInfo_.LV = std::string(r.name).find("lowest") != std::string::npos ? INT32_MIN : 90;
        k.c->TSF_CORE_DBG_SWITCH[2] = 1;
        LogCapture log;
        if (r.valid)
            k.expect_cur(1111, -2222, r.name);
        else
            k.expect_cur(400, 800, r.name);
        EXPECT_TRUE(log.contains(r.cs_lv)) << r.name;
        EXPECT_TRUE(log.contains(r.valid ? "color_sensor_valid(1)" : "color_sensor_valid(0)")) << r.name;
    }
}

TEST(WhitePointChoice, ModeTwoPreviewRestartsOutOfBoundsAndFilters)
{
    Choice k(2, 0);
    k.gs[TSF_GS_MAX_HR] = 2000;
    k.gs[TSF_GS_MIN_HR] = 100;
    k.gs[TSF_GS_MAX_HB] = 2000;
    k.gs[TSF_GS_MIN_HB] = 100;
    k.expect_cur(400, 800, "previous (0, 0) out of bounds: restart");
    k.c->Hr_pq = 1600;
    k.c->Hb_pq = 200;
    // (1600 * 3072 + 400 * 1024 + 2048) >> 12 = 1300, (200 * 3072 + 800 * 1024 + 2048) >> 12 = 350.
    k.expect_cur(1300, 350, "filtered");
    k.c->Hb_prev = 2001;  // one half out: restart from the current pair
    k.expect_cur(1600, 200, "restart");
}

// Capture and mode-switch frames are unfiltered but become the previous pair.
TEST(WhitePointChoice, CaptureIsUnfilteredAndUpdatesThePreviousPair)
{
    for (int32_t cur_mode : {1, 2}) {
        for (int32_t global_mode : {1, 2}) {
            Choice k(global_mode, cur_mode);
            k.gs[TSF_GS_MAX_HR] = k.gs[TSF_GS_MAX_HB] = 30000;
            k.c->Hr_prev = 900;
            k.c->Hb_prev = 900;
            k.expect_cur(400, 800, "capture");
        }
    }
}

}  // namespace
