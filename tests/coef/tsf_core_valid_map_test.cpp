// Valid maps and gradients of the adaptive fit: intensity searches, face
// and EIS removal, clean-up, the gradient planes and the edge maps.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "coef/fit_scene.h"
#include "support/log_capture.h"

namespace {

// The expected numbers below are worked for a 40 x 30 grid, N = 1200: intensities 300 + k end at
// 1499 and face boxes end at column 39 and row 29. Another grid size needs new tables.
constexpr int W = TSF_TSFSO_W;
constexpr int H = TSF_TSFSO_H;
constexpr int N = TSF_TSFSO_N;
// Marker placed behind the maps; it differs from the map values 0 and 1, so a write past cell N
// shows up.
constexpr int kGuard = 0x7E7E7E7E;

int sum(const std::vector<int>& v, int n = N)
{
    int s = 0;
    for (int k = 0; k < n; ++k) s += v[static_cast<size_t>(k)];
    return s;
}

// One call of init_crcb_map: high_thre carries the ceiling in units of 1024 from bit 4 up (2 << 4
// is 2048), the next three values go to ds words 77 to 79, and want counts the cells strictly
// between the final limits.
struct IntensityRow {
    const char* name;
    int32_t high_thre, dynamic, dyn_hi, dyn_lo;
    int percent;
    int want;
};

// Grey cells of 300 .. 1499 (cell k holds 300 + k), floor 512.
TEST(ValidMap, IntensitySearches)
{
    // The static search moves only the floor: 50 % asks for 600 cells and 513..1499 already gives
    // 987, while 95 % asks for 1140 and needs the floor at 359. The dynamic rows fit two separate
    // searches for 1080 cells: 420..1499 lie above the floor, 300..1379 below the ceiling, and the
    // 960 cells meeting both count. A limit in ds 78 or 79 stops one search and leaves the other
    // as it was.
    const IntensityRow rows[] = {
        {"static, enough cells", 2 << 4, 0, 0, 0, 50, 987},        // 512 < v < 2048
        {"static, floor lowered", 2 << 4, 0, 0, 0, 95, 1140},      // floor 359: v in 360..1499
        {"dynamic, both searches", 1 << 4, 1, 2000, 0, 90, 960},   // 419 < v < 1380
        {"dynamic, high limit at hi", 1 << 4, 1, 0, 0, 90, 604},   // 419 < v < 1024
        {"dynamic, low limit", 1 << 4, 1, 2000, 480, 90, 899},     // 480 < v < 1380
    };
    for (const IntensityRow& r : rows) {
        FitScene s;
        // The maps start at 9, so a cell left unwritten would push the sum past the wanted count.
        std::vector<int> v(N), cr(N, 9), cb(N, 9);
        for (int k = 0; k < N; ++k) v[static_cast<size_t>(k)] = 300 + k;
        s.c->TuningPara_.HIGH_THRE = r.high_thre;
        s.ds()[77] = r.dynamic;
        s.ds()[78] = r.dyn_hi;
        s.ds()[79] = r.dyn_lo;
        int count[2];
        s.c->init_crcb_map(v.data(), v.data(), v.data(), cr.data(), cb.data(), W, H, r.percent, count);
        EXPECT_EQ(count[0], r.want) << r.name;
        EXPECT_EQ(count[1], r.want) << r.name;
        EXPECT_EQ(sum(cr), r.want) << r.name;
        EXPECT_EQ(cr, cb) << r.name;
    }
}

// Limits far away do not make the searches crawl: steps that change no
// count are skipped.
TEST(ValidMap, IntensitySearchesTowardFarLimitsEnd)
{
    FitScene s;
    // At 100 percent a search has to go on until the last cell passes: the ceiling climbs past
    // 2000000000 and, for the second plane, the floor drops below -2000000000. Unit steps would
    // mean billions of passes over the grid.
    std::vector<int> v(N, 2000000000), lo(N, -2000000000), cr(N), cb(N);
    s.ds()[77] = 1;
    s.ds()[78] = INT_MAX;
    s.ds()[79] = INT_MIN;
    int count[2];
    s.c->init_crcb_map(v.data(), v.data(), v.data(), cr.data(), cb.data(), W, H, 100, count);
    EXPECT_EQ(count[0], N);
    s.c->init_crcb_map(lo.data(), lo.data(), lo.data(), cr.data(), cb.data(), W, H, 100, count);
    EXPECT_EQ(count[0], N);
    s.ds()[77] = 0;
    s.ds()[65] = INT_MAX;
    s.ds()[66] = INT_MAX - 1;  // fixed floor and ceiling: the static search runs down to 1
    s.c->init_crcb_map(v.data(), v.data(), v.data(), cr.data(), cb.data(), W, H, 100, count);
    EXPECT_EQ(count[0], N);
}

struct FaceRow {
    const char* name;
    int32_t center_pct, window_pct;
    TSF_FACE_RECT face;
    int x0, y0, x1, y1;  // cleared cells, inclusive
};

TEST(ValidMap, FaceRemovalStaysInTheCentralBoxAndOnTheGrid)
{
    // With face_center_pct 50 the box ends at column 30, so a face at 35..39 collapses onto that
    // column and keeps its rows 10..12. In the last row the face centre is (16, 14) and the window
    // reaches 40 * 5 / 100 = 2 columns and 30 * 5 / 100 = 1 row to each side, which leaves 14..18
    // by 13..15.
    const FaceRow rows[] = {
        {"edge face, box over the whole grid", 100, 100, {35, 25, 39, 29}, 35, 25, 39, 29},
        {"box wider than the grid", 180, 100, {0, 0, 3, 2}, 0, 0, 3, 2},
        {"face right of the box: its edge column", 50, 30, {35, 10, 39, 12}, 30, 10, 30, 12},
        {"window narrower than the face", 50, 5, {12, 9, 20, 19}, 14, 13, 18, 15},
    };
    for (const FaceRow& r : rows) {
        FitScene s;
        s.c->EnvInfo_.face_center_pct = r.center_pct;
        s.c->EnvInfo_.face_window_pct = r.window_pct;
        s.c->ProcInfo_.face_num = 1;
        s.c->ProcInfo_.face[0] = r.face;
        std::vector<int> cr(N + 8, 1), cb(N + 8, 1);
        for (int k = N; k < N + 8; ++k) cr[static_cast<size_t>(k)] = cb[static_cast<size_t>(k)] = kGuard;
        s.c->face_remove(cr.data(), cb.data(), W, H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const int want = x >= r.x0 && x <= r.x1 && y >= r.y0 && y <= r.y1 ? 0 : 1;
                EXPECT_EQ(cr[static_cast<size_t>(y * W + x)], want) << r.name << " " << x << "," << y;
                EXPECT_EQ(cb[static_cast<size_t>(y * W + x)], want) << r.name << " " << x << "," << y;
            }
        for (int k = N; k < N + 8; ++k) EXPECT_EQ(cr[static_cast<size_t>(k)], kGuard) << r.name;
    }
}

TEST(ValidMap, EisRemovalKeepsTheCentralWindow)
{
    FitScene s;
    for (int margin : {0, 50}) {
        s.c->eis_margin_eff_ = margin;
        std::vector<int> cr(N, 1), cb(N, 1);
        cb[0] = 2;  // only exact ones are cleared
        s.c->eis_remove(cr.data(), cb.data(), W, H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                // At margin 50 the window keeps 20 of 40 columns and 14 of 30 rows: a quarter of
                // 30 is 7.5, and only rows wholly inside stay. A margin of 0 clears nothing.
                const bool keep = margin == 0 || (x >= 10 && x < 30 && y >= 8 && y < 22);
                EXPECT_EQ(cr[static_cast<size_t>(y * W + x)], keep ? 1 : 0) << margin << " " << x << "," << y;
            }
        EXPECT_EQ(cb[0], 2);
    }
}

TEST(ValidMap, CleanMapRemovesIsolatedCellsAndFillsHoles)
{
    FitScene s;
    // Plain map: an isolated cell, a hole in a 3 x 3 block, and on the
    // border an isolated cell and a gap, which stay.
    auto at = [](int x, int y) { return static_cast<size_t>(y * W + x); };
    std::vector<int> m(N, 0);
    m[at(5, 5)] = 1;
    for (int y = 9; y <= 11; ++y)
        for (int x = 19; x <= 21; ++x) m[at(x, y)] = x == 20 && y == 10 ? 0 : 1;
    m[at(7, 0)] = 1;
    // The gap at (21, 0) has set cells left, right and below but no row above, so it is not
    // filled. Cell (21, 2) keeps (21, 1) from being isolated and removed.
    for (size_t k : {at(20, 0), at(22, 0), at(21, 1), at(21, 2)}) m[k] = 1;
    // The return value is the sum after the clean-up: nine block cells with the hole filled, the
    // border cell (7, 0) and the four cells at the gap.
    EXPECT_EQ(s.c->clean_map(m.data(), W, H), 9 + 1 + 4);
    EXPECT_EQ(m[at(5, 5)], 0);
    EXPECT_EQ(m[at(20, 10)], 1);
    EXPECT_EQ(m[at(7, 0)], 1);
    EXPECT_EQ(m[at(21, 0)], 0);

    // Weighted map: any non-zero value is set; a hole takes the truncated
    // mean of its four neighbours.
    s.c->ProcInfo_.HybridPara[HYBRID_VALID_WEIGHT_EN] = 1;
    std::vector<int> w(N, 0);
    w[at(5, 5)] = 7;
    for (int y = 9; y <= 11; ++y)
        for (int x = 19; x <= 21; ++x) w[at(x, y)] = 50;
    w[at(19, 10)] = 100;
    w[at(21, 10)] = 101;
    w[at(20, 9)] = 102;
    w[at(20, 11)] = 103;
    w[at(20, 10)] = 0;
    EXPECT_EQ(s.c->clean_map(w.data(), W, H), 606 + 101);
    EXPECT_EQ(w[at(5, 5)], 0);
    EXPECT_EQ(w[at(20, 10)], 101);
    // 1201 / 40 + 1 = 31 rows make 1240 cells while w holds 1200, so the refusal has to come
    // before the map is read.
    EXPECT_EQ(s.c->clean_map(w.data(), W, 1201 / W + 1), 0);  // more cells than the scratch plane
}

// The scene of the fit, with bits 2 and 3 of HIGH_THRE apart (no halving).
class Gradients : public ::testing::Test {
protected:
    Gradients() { s.c->TuningPara_.HIGH_THRE = (64 << 4) | 4 << 2; }
    // Order matters: init_crcb_map writes the valid maps that comp_grad_indir then narrows. The
    // first call gets percent 0, which leaves the intensity floor where it is, so percent drives
    // the edge search alone.
    void run(int percent)
    {
        int count[2];
        s.c->init_crcb_map(s.R.data(), s.G.data(), s.B.data(), s.c->valid_cr_, s.c->valid_cb_, W, H, 0, count);
        s.c->comp_grad_indir(s.R.data(), s.G.data(), s.B.data(), W, H, percent, edge, nullptr);
    }
    FitScene s;
    int edge[2] = {};
};

TEST_F(Gradients, Q14LogRatioStepsWithZeroLastRowAndColumn)
{
    run(0);
    EXPECT_EQ(edge[0], N);
    // The gradients are steps to the right-hand and lower neighbours; the last row and column lack
    // one of them, and both components are 0 there.
    for (int k = 0; k < W; ++k) {
        EXPECT_EQ(s.c->grad_x_cr_[(H - 1) * W + k], 0);
        EXPECT_EQ(s.c->grad_y_cb_[(H - 1) * W + k], 0);
    }
    for (int y = 0; y < H; ++y) {
        EXPECT_EQ(s.c->grad_x_cr_[y * W + W - 1], 0);
        EXPECT_EQ(s.c->grad_y_cr_[y * W + W - 1], 0);
    }
    // An interior step against the exact log ratio (Q14, second-order ln).
    const int k = 12 * W + 17;
    const double lx = std::log(static_cast<double>(s.R[k + 1]) / s.G[k + 1]) - std::log(static_cast<double>(s.R[k]) / s.G[k]);
    const double ly = std::log(static_cast<double>(s.B[k + W]) / s.G[k + W]) - std::log(static_cast<double>(s.B[k]) / s.G[k]);
    EXPECT_NEAR(s.c->grad_x_cr_[k], 16384.0 * lx, 2.0);
    EXPECT_NEAR(s.c->grad_y_cb_[k], 16384.0 * ly, 2.0);
}

TEST_F(Gradients, EdgeSearchStopsAt255)
{
    s.c->TuningPara_.THRE_CR = 0x11F0;
    s.c->valid_cr_[0] = 0;
    // The fixture's HIGH_THRE is 1040, a ceiling of 65 * 1024 = 66560, so this cell is out and at
    // most 1199 of the 1200 wanted cells can pass.
    s.R[0] = 70000;  // one cell over the ceiling: 100 % is never reached
    s.c->TSF_CORE_DBG_SWITCH[2] = 1;
    LogCapture log;
    run(100);
    s.c->TSF_CORE_DBG_SWITCH[2] = 0;
    // Threshold bytes 240 .. 254 (15 steps), the last one kept.
    EXPECT_TRUE(log.contains("thre=255, ")) << (log.lines().empty() ? "" : log.lines().back().text);
    EXPECT_EQ(edge[0], N - 1);
}

TEST_F(Gradients, ExcludedCellsLoseTheirGradientsUnlessOrDs76)
{
    s.c->TuningPara_.THRE_CR = 2;  // T = 32: most cells fail
    for (int keep : {0, 1}) {
        s.ds()[76] = keep;
        run(0);
        int failing = 0, kept = 0;
        for (int k = 0; k < (H - 1) * W; ++k) {
            // Cells of the last column have zero gradients by construction and would pass for
            // stripped ones. Elsewhere a cell fails because its squared gradient reaches T * T, so
            // at least one component is non-zero when kept.
            if (k % W == W - 1 || s.c->valid_cr_[k] != 0) continue;
            ++failing;
            kept += s.c->grad_x_cr_[k] != 0 || s.c->grad_y_cr_[k] != 0;
        }
        EXPECT_GT(failing, 100) << keep;
        EXPECT_EQ(kept, keep ? failing : 0) << keep;
    }
}

TEST_F(Gradients, ValidWeightsFallWithTheGradient)
{
    s.c->ProcInfo_.HybridPara[HYBRID_VALID_WEIGHT_EN] = 1;
    s.c->TuningPara_.THRE_CR = 40;  // T = 640
    run(0);
    const int k = 12 * W + 17;
    // The weight is (1 - m2 / T^2) * 255 cut to an integer, with T^2 = 640 * 640 = 409600; m2 =
    // 102400 would give 0.75 * 255, stored as 191. The comparison is exact, so a change of float
    // precision on either side can break it.
    const uint32_t m2 = static_cast<uint32_t>(s.c->grad_x_cr_[k] * s.c->grad_x_cr_[k] +
                                              s.c->grad_y_cr_[k] * s.c->grad_y_cr_[k]);
    EXPECT_EQ(s.c->valid_cr_[k], static_cast<int>((1.0f - static_cast<float>(m2) / 409600.0f) * 255.0f));
    EXPECT_EQ(s.c->valid_cr_[(H - 1) * W], 255);  // zero gradient: full weight
}

}  // namespace

namespace {

TEST(ValidMap, RadialSlopesAlongTheProfile)
{
    FitScene s;
    std::vector<int> radial(N), R(N), G(N, 4000), B(N, 4000);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // R / G is exp(0.01 x) and the profile is x in Q14, so ln(R / G) rises by 0.01 per
            // unit of profile; B equals G, which makes its slope exactly 0. Rounding R to whole
            // counts shifts its log by up to 0.5 / 4000 = 0.000125, which the tolerance has to
            // cover.
            radial[static_cast<size_t>(y * W + x)] = 16384 * x;  // P = x
            R[static_cast<size_t>(y * W + x)] = static_cast<int>(std::lround(4000.0 * std::exp(0.01 * x)));
        }
    std::vector<float> mag(N), sr(N), sb(N);
    std::vector<float*> rm(H), rr(H), rb(H);
    for (int y = 0; y < H; ++y) {
        rm[static_cast<size_t>(y)] = &mag[static_cast<size_t>(y * W)];
        rr[static_cast<size_t>(y)] = &sr[static_cast<size_t>(y * W)];
        rb[static_cast<size_t>(y)] = &sb[static_cast<size_t>(y * W)];
    }
    s.c->calc_raidal_gradient(radial.data(), R.data(), G.data(), B.data(), 12, W, H, rm.data(), rr.data(), rb.data());
    for (int k : {0, 17, 39, 12 * W + 20, N - 1}) {
        EXPECT_FLOAT_EQ(mag[static_cast<size_t>(k)], 1.0f) << k;
        EXPECT_NEAR(sr[static_cast<size_t>(k)], 0.01f, 2e-4f) << k;
        EXPECT_EQ(sb[static_cast<size_t>(k)], 0.0f) << k;
    }
}

// Hybrid valid map: a radially shaded scene (R and B fall off against G
// along the radial profile) stays valid; a bright patch is an edge and
// its border cells drop out.
TEST(ValidMap, HybridKeepsRadialShadingAndDropsAnEdgePatch)
{
    FitScene s;
    int32_t* hy = s.c->ProcInfo_.HybridPara;
    hy[HYBRID_VALID_MODE] = 2;
    hy[HYBRID_CR_RATIO] = 0;
    hy[HYBRID_CB_RATIO] = 0;
    hy[HYBRID_EDGE_THRE] = 40;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const double u = (x + 0.5) / W - 0.5, v = (y + 0.5) / H - 0.5, r2 = u * u + v * v;
            const size_t i = static_cast<size_t>(y * W + x);
            // The profile is r2 itself, so the log ratios of the shading change only along it,
            // with slopes of -0.3 for R / G and -0.1 for B / G.
            s.c->p_tsf_basis_a_[i] = static_cast<int32_t>(std::lround(16384.0 * r2));
            const double g = 3000.0 * (1.0 - 0.6 * r2);
            const bool patch = x >= 26 && x < 32 && y >= 8 && y < 14;
            // The lift scales R, G and B alike, so apart from rounding the patch leaves R / G and
            // B / G unchanged; what marks its border is the jump in intensity.
            const double lift = patch ? 1.6 : 1.0;
            s.G[i] = static_cast<int>(std::lround(lift * g));
            s.R[i] = static_cast<int>(std::lround(lift * g * std::exp(-0.3 * r2)));
            s.B[i] = static_cast<int>(std::lround(lift * g * std::exp(-0.1 * r2)));
        }
    int count[2], edge[2];
    s.c->init_crcb_map(s.R.data(), s.G.data(), s.B.data(), s.c->valid_cr_, s.c->valid_cb_, W, H, 0, count);
    s.c->comp_grad_indir(s.R.data(), s.G.data(), s.B.data(), W, H, 0, edge, nullptr);
    auto valid = [&](int x, int y) { return s.c->valid_cr_[y * W + x]; };
    // Far from the patch every cell is kept; the patch border is dropped.
    int far = 0, far_kept = 0, border_dropped = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // The patch with 4 cells of margin on each side is left out; the other 1200 - 14 * 14
            // = 1004 cells are the far ones, and at least 954 of them must stay valid.
            const bool near = x >= 22 && x < 36 && y >= 4 && y < 18;
            if (!near) {
                ++far;
                far_kept += valid(x, y);
            }
        }
    for (int x = 26; x < 32; ++x) border_dropped += valid(x, 8) == 0 && valid(x, 13) == 0;
    EXPECT_GE(far_kept * 100, far * 95) << far_kept << " of " << far;
    EXPECT_GE(border_dropped, 4);
    EXPECT_EQ(edge[0], [&] {
        int n = 0;
        for (int k = 0; k < N; ++k) n += s.c->valid_cr_[k];
        return n;
    }());
    // A dropped cell loses its gradients.
    EXPECT_EQ(s.c->grad_x_cr_[8 * W + 28], 0);
}

}  // namespace

namespace {

// The static intensity search and the edge threshold search on random
// statistics, against the rules stepped one unit at a time.
TEST(ValidMap, SearchesMatchTheOneStepRulesOnRandomStatistics)
{
    struct Case {
        int percent;
        int32_t high_thre;  // ceiling in units of 1024 (bits 4..), mode bits below
        uint32_t range;     // statistics in 0 .. range - 1
        int32_t thre;       // edge threshold byte
    };
    // In the first case the ceiling lies above the whole range; in the second, values from 2048 up
    // stay out however low the floor goes. The last has target 0 and threshold 0: the floor does
    // not move, and since no square is below 0 the edge map ends empty.
    const Case cases[] = {{80, 3 << 4, 3000, 20}, {95, 2 << 4, 2600, 3}, {70, 64 << 4, 70000, 200}, {0, 1 << 4, 900, 0}};
    std::mt19937 rng(61);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.percent);
        FitScene s;
        s.c->TuningPara_.HIGH_THRE = k.high_thre;
        s.c->TuningPara_.THRE_CR = s.c->TuningPara_.THRE_CB = k.thre;
        s.ds()[76] = 1;  // failing cells keep their gradients
        for (int i = 0; i < N; ++i) {
            const uint32_t r = rng();
            const uint32_t g = rng();
            const uint32_t b = rng();
            s.R[i] = static_cast<int>(r % k.range);
            s.G[i] = static_cast<int>(g % k.range);
            s.B[i] = static_cast<int>(b % k.range);
        }
        int count[2];
        s.c->init_crcb_map(s.R.data(), s.G.data(), s.B.data(), s.c->valid_cr_, s.c->valid_cb_, W, H, k.percent, count);

        const int64_t hi = int64_t{k.high_thre >> 4} << 10;
        const int64_t target = int64_t{N} * k.percent / 100;
        int64_t lo = (s.c->TuningPara_.LOW_THRE & 0x3f) << 6;
        // Both limits are exclusive, and green has to pass for a cell of either channel to count.
        auto passes = [&](int i, const std::vector<int>& X) {
            return lo < s.G[i] && s.G[i] < hi && lo < X[i] && X[i] < hi;
        };
        // One floor serves both channels and drops by 1 until each reaches the target or the floor
        // is at 1. The count comes before the exit test, so a starting floor that already suffices
        // is not moved.
        for (;;) {
            int64_t cr = 0, cb = 0;
            for (int i = 0; i < N; ++i) cr += passes(i, s.R), cb += passes(i, s.B);
            if (lo <= 1 || (cr >= target && cb >= target)) break;
            --lo;
        }
        std::vector<int> want[2] = {std::vector<int>(N), std::vector<int>(N)};
        for (int i = 0; i < N; ++i) want[0][i] = passes(i, s.R), want[1][i] = passes(i, s.B);
        // These checks must come before comp_grad_indir, which rewrites the same valid maps.
        ASSERT_EQ(std::vector<int>(s.c->valid_cr_, s.c->valid_cr_ + N), want[0]);
        ASSERT_EQ(std::vector<int>(s.c->valid_cb_, s.c->valid_cb_ + N), want[1]);
        EXPECT_EQ(count[0], sum(want[0]));
        EXPECT_EQ(count[1], sum(want[1]));

        int edge[2];
        s.c->comp_grad_indir(s.R.data(), s.G.data(), s.B.data(), W, H, k.percent, edge, nullptr);
        const int* grads[2][2] = {{s.c->grad_x_cr_, s.c->grad_y_cr_}, {s.c->grad_x_cb_, s.c->grad_y_cb_}};
        const unsigned shift =
            static_cast<unsigned>(s.c->shading_config.cfg[2] - s.c->shading_config.cfg[3]) & 31u;
        for (int c = 0; c < 2; ++c) {
            // The squares are rebuilt from the planes after the call, which works only because ds
            // 76 kept the gradients of failing cells. Unsigned arithmetic lets large squares wrap
            // modulo 2^32.
            std::vector<uint32_t> m2(N);
            for (int i = 0; i < N; ++i) {
                const uint32_t gx = static_cast<uint32_t>(grads[c][0][i]), gy = static_cast<uint32_t>(grads[c][1][i]);
                m2[i] = gx * gx + gy * gy;
            }
            int32_t t = k.thre;
            uint32_t t2 = 0;
            int kept = 0;
            // A threshold is tried before the exit test, so t2 and kept belong to the last value
            // tried while t is already one higher; 254 is the last value reached by stepping.
            do {
                const uint32_t T = static_cast<uint32_t>(t) << shift;
                t2 = T * T;
                kept = 0;
                for (int i = 0; i < N; ++i) kept += want[c][i] == 1 && m2[i] < t2;
                ++t;
            } while (kept < target && t < 255);
            EXPECT_EQ(edge[c], kept);
            const int* v = c == 0 ? s.c->valid_cr_ : s.c->valid_cb_;
            for (int i = 0; i < N; ++i) ASSERT_EQ(v[i], want[c][i] == 1 && m2[i] < t2 ? 1 : 0) << c << " cell " << i;
        }
    }
}

// Clean-up on random maps of every density, plain (entries 0, 1 and a
// stray 2) and weighted, against the rule written out per cell.
TEST(ValidMap, CleanMapMatchesTheRuleOnRandomMaps)
{
    std::mt19937 rng(44);
    for (const bool weighted : {false, true}) {
        for (const uint32_t density : {1u, 5u, 9u}) {  // tenths of set cells
            // 3 x 3 has a single inner cell; 2 x 9 and 9 x 2 have none and must come back
            // unchanged.
            for (const auto& [w, h] : {std::pair{W, H}, std::pair{7, 5}, std::pair{3, 40}, std::pair{3, 3},
                                       std::pair{2, 9}, std::pair{9, 2}, std::pair{4, 4}}) {
                FitScene s;
                s.c->ProcInfo_.HybridPara[HYBRID_VALID_WEIGHT_EN] = weighted ? 1 : 0;
                const int n = w * h;
                std::vector<int> map(n);
                for (int k = 0; k < n; ++k) {
                    const bool set = rng() % 10 < density;
                    const uint32_t v = rng();
                    // In the plain map one set cell in 16 or so holds 2: as a neighbour it counts
                    // as occupied, but it is not removed when isolated, since only an exact 1 is
                    // set there.
                    map[k] = !set ? 0 : weighted ? static_cast<int>(v % 255) + 1 : v % 16 == 0 ? 2 : 1;
                }
                // Decisions read map and write want, so a removal or a fill never influences a
                // later cell; working in place would cascade.
                std::vector<int> want = map;
                for (int y = 1; y < h - 1; ++y) {
                    for (int x = 1; x < w - 1; ++x) {
                        const int k = y * w + x;
                        const int l = map[k - 1], r = map[k + 1], u = map[k - w], d = map[k + w];
                        const bool set = weighted ? map[k] != 0 : map[k] == 1;
                        if (set && l == 0 && r == 0 && u == 0 && d == 0)
                            want[k] = 0;
                        else if (map[k] == 0 && l != 0 && r != 0 && u != 0 && d != 0)
                            want[k] = weighted ? static_cast<int>(static_cast<float>(l + r + u + d) / 4.0) : 1;
                    }
                }
                const int total = s.c->clean_map(map.data(), w, h);
                EXPECT_EQ(map, want) << weighted << " " << density << " " << w << "x" << h;
                EXPECT_EQ(total, sum(want, n));
            }
        }
    }
}

}  // namespace
