// FIRF at capture: its range filter against the engine's, the NaN of a
// window without weight, one bin for nbins 0, FIRF against the engine's
// FIRF, and a pinned run on the synthetic camera.
#include "lsc_capture_regen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "engine/TsfCore.h"
#include "lsc_oacs_block.h"
#include "support/log_capture.h"
#include "support/synthetic_camera.h"

namespace {

// 1.0 in the fixed-point format of the FIRF words, so kQ20 / 10 is a range of about 0.1.
constexpr int32_t kQ20 = 1 << 20;

TEST(RangeFilterReGen, EqualsTheEngineWhereverTheWindowHoldsWeight)
{
    TsfCore core;
    std::mt19937 rng(146);
    // Samples reach past the histogram's [-1, 1], so about a sixth of them fall outside it and
    // should pass through unchanged.
    std::uniform_real_distribution<float> sample(-1.2f, 1.2f);
    struct Row { float range; int power; int nbins; };
    const Row rows[] = {{0.1f, 1, 32}, {0.3f, 2, 64}, {0.0f, 1, 16}, {0.25f, 0, 40}, {0.05f, 3, 128}, {0.2f, 1, 1}};
    for (const Row& r : rows) {
        std::vector<float> in(40 * 30);
        for (float& v : in) v = sample(rng);
        std::vector<float> engine(in.size()), regen(in.size());
        core.range_filter_hist_full_image(engine.data(), in.data(), 40, 30, r.range, -1.0f, 1.0f, r.nbins, r.power);
        range_filter_hist_full_image_ReGen(regen.data(), in.data(), 40, 30, r.range, -1.0f, 1.0f, r.nbins, r.power);
        int moved = 0;
        for (size_t i = 0; i < in.size(); ++i) {
            // Compares bits rather than values, so a different rounding or zero sign fails too.
            ASSERT_EQ(std::memcmp(&engine[i], &regen[i], 4), 0) << r.nbins << " " << i << " " << engine[i] << " "
                                                               << regen[i];
            moved += regen[i] != in[i];
        }
        // Guards against both filters merely copying their input: about 1000 of the 1200 samples
        // lie inside the histogram.
        EXPECT_GT(moved, 600) << r.nbins;
    }
}

TEST(RangeFilterReGen, EmptyWindowsGiveNaN)
{
    // [0, 4) in four bins; a range of minus one bin leaves every window empty.
    float in[4] = {0.2f, 1.7f, 4.5f, NAN};
    float out[4];
    range_filter_hist_full_image_ReGen(out, in, 4, 1, -1.0f, 0.0f, 4.0f, 4, 1);
    EXPECT_TRUE(std::isnan(out[0]));
    EXPECT_TRUE(std::isnan(out[1]));
    EXPECT_EQ(out[2], 4.5f);  // outside the histogram
    EXPECT_TRUE(std::isnan(out[3]));

    // The arguments after the histogram are bin count, centre bin, radius and power. The result is
    // a mean of bin centres in units of bins, weighted by count to that power.
    int hist[4] = {2, 0, 0, 1};
    TsfCore core;
    EXPECT_TRUE(std::isnan(hist_mean_ReGen(hist, 4, 1, -1, 1)));
    EXPECT_TRUE(std::isnan(hist_mean_ReGen(hist, 4, 1, 0, 1)));  // 0 / 0
    // Bins 0 to 2 hold counts 2, 0, 0, so the mean is the centre of bin 0.
    EXPECT_EQ(hist_mean_ReGen(hist, 4, 1, 1, 1), 0.5f);
    // Power 0 gives each bin weight 1, even an empty one: bins 1 to 3 average to 2, plus half a
    // bin is 2.5.
    EXPECT_EQ(hist_mean_ReGen(hist, 4, 2, 1, 0), 2.5f);
    EXPECT_EQ(core.hist_mean(hist, 4, 2, 1, 2), hist_mean_ReGen(hist, 4, 2, 1, 2));
}

// A regeneration record with FIRF words and statistics of a smooth colour
// ramp with noise on a w x h grid; gains 1024 + a ramp.
struct Firf {
    std::unique_ptr<OACS_UTIL_PARA> para = std::make_unique<OACS_UTIL_PARA>();
    // These must stay declared before the vectors: members are initialised in declaration order,
    // and the vectors take their size from n.
    int w, h, n;
    std::vector<int> R, G, B, gainR, gainB;

    Firf(int w_ = 40, int h_ = 30) : w(w_), h(h_), n(w_ * h_), R(n), G(n), B(n), gainR(n), gainB(n)
    {
        std::memset(para.get(), 0, sizeof *para);
        int32_t* o = para->OacsPara;
        o[lsc_oacs::FIRF_VRANGE_R] = kQ20 / 10;
        o[lsc_oacs::FIRF_VRANGE_B] = kQ20 / 8;
        o[lsc_oacs::FIRF_X1] = -kQ20;
        o[lsc_oacs::FIRF_X2] = kQ20;
        o[lsc_oacs::FIRF_NBINS] = 64;
        o[lsc_oacs::FIRF_COUNT_WEIGHT_POWER] = 1;
        // The fixed seed gives two records of the same size identical planes, which the comparison
        // of nbins 0 with nbins 1 relies on.
        std::mt19937 rng(8146);
        for (int i = 0; i < n; ++i) {
            G[i] = 1500 + static_cast<int>(rng() % 200);
            R[i] = 900 + (i % w) * 10 + static_cast<int>(rng() % 100);
            B[i] = 1100 + (i / w) * 8 + static_cast<int>(rng() % 100);
            gainR[i] = 1024 + i % 50;
            gainB[i] = 1100 - i % 40;
        }
        R[0] = 0;     // clipped to 1
        G[1] = 5000;  // clipped to 4094
    }
    void run() { FIRF_ReGen(gainR.data(), gainB.data(), R.data(), G.data(), B.data(), w, h, para.get()); }
};

TEST(FirfReGen, EqualsTheEngineFirfWhenEveryWindowHoldsWeight)
{
    Firf f;
    TsfCore* core = TsfCore::getInstance();
    // The engine reads its FIRF words from its own ProcInfo_, so both sides must start from the
    // same block.
    std::memcpy(core->ProcInfo_.OacsPara, f.para->OacsPara, sizeof f.para->OacsPara);
    // Both versions rewrite the gains in place, so the engine works on copies taken before
    // f.run().
    std::vector<int> eR = f.gainR, eB = f.gainB;
    core->FIRF(eR.data(), eB.data(), f.R.data(), f.G.data(), f.B.data(), 40, 30, &core->ProcInfo_);
    core->destroyInstance(core);
    const std::vector<int> inR = f.gainR;
    LogCapture log;
    f.run();
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(f.gainR, eR);
    EXPECT_EQ(f.gainB, eB);
    // Without this, two versions that do nothing would also agree.
    EXPECT_NE(f.gainR, inR);
}

TEST(FirfReGen, NegativeRangeKeepsTheGainsAndNbinsZeroIsOneBin)
{
    Firf f;
    // Only the R range is negative; B keeps its normal one and shows that the filter still ran.
    f.para->OacsPara[lsc_oacs::FIRF_VRANGE_R] = -kQ20 / 10;
    f.R[0] = 1000;  // every log ratio inside the histogram
    f.G[1] = 1500;
    const std::vector<int> inR = f.gainR, inB = f.gainB;
    f.run();
    EXPECT_EQ(f.gainR, inR);  // every filtered R value is NaN
    EXPECT_NE(f.gainB, inB);

    Firf zero, one;
    zero.para->OacsPara[lsc_oacs::FIRF_NBINS] = 0;
    one.para->OacsPara[lsc_oacs::FIRF_NBINS] = 1;
    zero.run();
    one.run();
    EXPECT_EQ(zero.gainR, one.gainR);
    EXPECT_EQ(zero.gainB, one.gainB);
    // One bin over [-1, 1): every cell's log ratio moves to its centre 0, so
    // gainR = trunc(G * 1024 / R).
    EXPECT_EQ(one.gainR[5], static_cast<int>(static_cast<float>(one.G[5]) * 1024.0f / static_cast<float>(one.R[5])));
}

TEST(FirfReGen, RefusesAnEmptyGridOrNoRecord)
{
    Firf f;
    const std::vector<int> inR = f.gainR;
    for (int k = 0; k < 2; ++k) {
        LogCapture log;
        // Round 0 passes a zero width with a valid record, round 1 a valid grid with a null
        // record. Each must log an error and leave the gains alone.
        FIRF_ReGen(f.gainR.data(), f.gainB.data(), f.R.data(), f.G.data(), f.B.data(), k == 0 ? 0 : 40, 30,
                   k == 0 ? f.para.get() : nullptr);
        EXPECT_TRUE(log.contains("[FIRF_ReGen][Error]")) << k;
        EXPECT_EQ(f.gainR, inR) << k;
    }
}

TEST(FirfReGen, PinnedOnTheSyntheticCamera)
{
    SyntheticHost host;
    ASSERT_EQ(host.init(), 0u);
    ASSERT_EQ(host.run_frame(0, 1), 0u);
    Firf f;
    // Replaces the ramp planes with the statistics of the frame just run, so it has to follow
    // run_frame. The FIRF words remain those of the Firf constructor.
    synthetic_oacs_stat_planes(host, f.R.data(), f.G.data(), f.B.data());
    // Flat gains make each value other than 1024 afterwards the filter's own work.
    for (int i = 0; i < f.n; ++i) f.gainR[i] = f.gainB[i] = 1024;
    f.run();
    int changed = 0;
    for (int i = 0; i < f.n; ++i) changed += f.gainR[i] != 1024;
    EXPECT_GT(changed, f.n / 2);
    // Pins the exact integer output of both planes in one number, so a reordering of float
    // operations that alters a truncated gain can show up here.
    EXPECT_EQ(synthetic_plane_checksum(f.gainR) ^ synthetic_plane_checksum(f.gainB), 1678627272u);
}

}  // namespace
