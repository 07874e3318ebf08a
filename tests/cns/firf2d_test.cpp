/*
 * Checks FIRF2D on small grids of red, green and blue gains with per-cell colour statistics. A
 * Fixture owns the planes and the job record that points at the statistics; a test edits some
 * cells, calls run() and compares both output planes with values worked out from log chroma. An
 * output of 16384 means a ratio of 1.0, and bin 127 is the neutral bin, where centre() is 0. The
 * output planes hold 40 x 30 cells and one guard, whatever the size of the input grid.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "lsc_firf2d.h"

namespace {

constexpr int kCells = 40 * 30;
constexpr double kBin = 2.0 / 127.0;

double centre(int k) { return -2.0 + k * kBin; }
// Turns a log-chroma target into the expected output: 0 gives 16384 and -2 gives 2217.
int out_of(double target) { return static_cast<int>(std::lround(std::exp(target) * 16384.0)); }

// Kernel weight on the centre row at column offset dx (row 5 of the quadrant).
double centre_row_weight(int dx)
{
    // The row is symmetric, so one half is enough: dx = 0 reads entry 5 (0.0091), dx = 5 or -5
    // reads entry 0 (0.0080). Callers must keep dx within that range.
    static const double kRow5[6] = {0.0080, 0.0084, 0.0087, 0.0089, 0.0091, 0.0091};
    return kRow5[5 - std::abs(dx)];
}

// A grid of gains and statistics with the job record that points at it.
struct Fixture {
    int w, h;
    std::vector<int> r, g, b;
    std::vector<uint32_t> stats;
    std::unique_ptr<CNS_UTIL_PARA> job = std::make_unique<CNS_UTIL_PARA>();
    // The last element is a guard that must still be -1 after run().
    std::vector<int> out_r = std::vector<int>(kCells + 1, -1), out_b = std::vector<int>(kCells + 1, -1);

    Fixture(int w_, int h_) : w(w_), h(h_), r(w_ * h_, 8192), g(w_ * h_, 8192), b(w_ * h_, 8192), stats(3 * w_ * h_, 1000)
    {
        // The job borrows this buffer, so code that replaces stats has to set the pointer again.
        job->tsfso = stats.data();
        job->tsfso_width = w;
        job->tsfso_height = h;
        job->awb_gain[0] = job->awb_gain[1] = job->awb_gain[2] = 512;
    }
    void set_stats(int i, uint32_t R, uint32_t G, uint32_t B)
    {
        stats[3 * i] = R;
        stats[3 * i + 1] = G;
        stats[3 * i + 2] = B;
    }
    // Statistics whose red log chroma sits on the centre of column bin k.
    void put_in_column_bin(int i, int k)
    {
        // With green at 1000, bin 125 needs red 969. Rounding to a whole number moves the log by
        // much less than half a bin (about 0.0079) for the bins used here.
        set_stats(i, static_cast<uint32_t>(std::lround(1000.0 * std::exp(centre(k)))), 1000, 1000);
    }
    void run()
    {
        FIRF2D(out_r.data(), out_b.data(), r.data(), g.data(), b.data(), *job);
        EXPECT_EQ(out_r.back(), -1);
        EXPECT_EQ(out_b.back(), -1);
    }
};

}  // namespace

TEST(Firf2d, NeutralGridGivesUnity)
{
    for (auto [w, h] : {std::pair{40, 30}, std::pair{17, 17}}) {
        Fixture f(w, h);
        f.run();
        // A 17 x 17 input must fill the same 1200 output cells.
        EXPECT_EQ(std::vector<int>(f.out_r.begin(), f.out_r.end() - 1), std::vector<int>(kCells, 16384)) << w << "x" << h;
        EXPECT_EQ(std::vector<int>(f.out_b.begin(), f.out_b.end() - 1), std::vector<int>(kCells, 16384)) << w << "x" << h;
    }
}

TEST(Firf2d, ZeroWhiteBalanceGainUsesUnityForAll)
{
    Fixture ref(40, 30);
    for (int i = 0; i < kCells; ++i) ref.set_stats(i, 1200 + i % 7, 1000, 900 - i % 5);
    ref.run();
    for (int zero = 0; zero < 3; ++zero) {
        Fixture f(40, 30);
        f.stats = ref.stats;
        f.job->tsfso = f.stats.data();
        // Three unequal gains, so applying the two that stay nonzero would shift the result away
        // from ref.
        f.job->awb_gain[0] = 700;
        f.job->awb_gain[1] = 300;
        f.job->awb_gain[2] = 450;
        f.job->awb_gain[zero] = 0;
        f.run();
        EXPECT_EQ(f.out_r, ref.out_r) << "zero gain " << zero;
        EXPECT_EQ(f.out_b, ref.out_b) << "zero gain " << zero;
    }
}

TEST(Firf2d, CellsOutsideTheHistogramUseBinZero)
{
    Fixture f(40, 30);
    f.set_stats(0, 100000, 1000, 1000);  // ln 100 > 2
    f.set_stats(1, 1000, 1000, 1);       // ln 0.001 < -2
    f.set_stats(2, 0, 1000, 1000);       // ln 0: -inf
    f.run();
    for (int i = 0; i < 3; ++i) {
        // One chroma out of range sends both outputs to -2: cell 1 has neutral red, yet out_r is
        // 2217 there too.
        EXPECT_EQ(f.out_r[i], out_of(-2.0)) << i;
        EXPECT_EQ(f.out_b[i], out_of(-2.0)) << i;
    }
    EXPECT_EQ(f.out_r[3], 16384);
}

TEST(Firf2d, ZeroGreenKeepsTheCellsGains)
{
    Fixture f(40, 30);
    f.r[5] = 7000;
    f.b[5] = 9000;
    f.set_stats(5, 1000, 0, 1000);  // green statistic 0
    f.r[6] = 6000;
    f.b[6] = 5000;
    f.g[6] = 0;                     // green gain 0
    f.run();
    // The input gains come back unchanged, not as a ratio scaled by 16384.
    EXPECT_EQ(f.out_r[5], 7000);
    EXPECT_EQ(f.out_b[5], 9000);
    EXPECT_EQ(f.out_r[6], 6000);
    EXPECT_EQ(f.out_b[6], 5000);
    EXPECT_EQ(f.out_r[7], 16384);
}

// Near the neutral bin a bin moves toward it (one bin away from it at most),
// never past it; further out a bin keeps its centre.
TEST(Firf2d, BinsMoveTowardTheNeutralPoint)
{
    Fixture f(40, 30);
    struct Group { int first, count, bin; };
    constexpr Group kGroups[] = {{0, 100, 125}, {100, 100, 129}, {200, 100, 131}, {300, 50, 140},
                                 {350, 50, 141}, {400, 50, 3}};
    for (const Group& grp : kGroups)
        for (int i = grp.first; i < grp.first + grp.count; ++i) f.put_in_column_bin(i, grp.bin);
    f.run();
    const double n0 = kCells - 450;  // neutral cells
    // Expected log chroma: the weighted mean bin, with the first member as the window's centre.
    // For cell 0 the weights are 100 * 0.0091 = 0.91 and 750 * 0.0089 = 6.675, so the mean is bin
    // 126.76 and the target about -0.0038, against -0.0315 at the centre of bin 125.
    auto target = [&](std::initializer_list<std::pair<int, double>> members) {
        double s = 0, sx = 0;
        for (auto [bin, count] : members) {
            const double wgt = count * centre_row_weight(bin - members.begin()->first);
            s += wgt;
            sx += wgt * bin;
        }
        return -2.0 + kBin * sx / s;
    };
    struct Want { int cell; double x; };
    const Want kWant[] = {
        {0, target({{125, 100}, {127, n0}})},
        {100, target({{129, 100}, {127, n0}})},               // 131 lies past the window's reach
        {200, target({{131, 100}, {129, 100}, {127, n0}})},
        {300, centre(140)}, {350, centre(141)}, {400, centre(3)},
        {450, 0.0},
    };
    for (const Want& wnt : kWant) {
        EXPECT_NEAR(f.out_r[wnt.cell], out_of(wnt.x), 1) << "cell " << wnt.cell;
        EXPECT_NEAR(f.out_b[wnt.cell], 16384, 1) << "cell " << wnt.cell;
    }
    // The cells of bin 125 left their bin centre toward the neutral point.
    EXPECT_GT(f.out_r[0], out_of(centre(125)) + 100);
}

TEST(Firf2d, GridBelowTwoByTwoWritesNothing)
{
    Fixture f(1, 30);
    f.run();
    EXPECT_EQ(f.out_r, std::vector<int>(kCells + 1, -1));
    EXPECT_EQ(f.out_b, std::vector<int>(kCells + 1, -1));
}
