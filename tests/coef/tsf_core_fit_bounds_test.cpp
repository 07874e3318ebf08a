// Effective coefficient bounds: widening, edge blend, and the tuning
// arrays left as they are.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/TsfCore.h"

namespace {

class BoundsFixture : public ::testing::Test {
protected:
    BoundsFixture() : R(1700, 0)
    {
        tsf_tuning_from_raw(R.data(), &core->TuningPara_);
        // The index is part of each tuned bound, so a mix-up between coefficients shows in the
        // results. The alternates are flat: 1000 from OR_DS 1140 for the CR upper bounds, -500
        // from 1170 for the CB lower ones.
        for (int k = 0; k < 8; ++k) {
            t().CR_UB[k] = 3000 + k;
            t().CR_LB[k] = -3000 - k;
            t().CB_UB[k] = 2000 + k;
            t().CB_LB[k] = -2000 - k;
            ds()[1140 + k] = 1000;
            ds()[1150 + k] = -1000;
            ds()[1160 + k] = 500;
            ds()[1170 + k] = -500;
        }
    }
    TSF_CORE_TUNING_PARA& t() { return core->TuningPara_; }
    int32_t* ds() { return core->TuningPara_.OR_DS; }
    void edge_blend(int32_t lo, int32_t hi)
    {
        ds()[1130] = 1;
        ds()[1131] = lo;
        ds()[1132] = hi;
    }
    // EXIF words are compared as signed values, so that the marker -1 can be recognised.
    int32_t exif(int k) const { return static_cast<int32_t>(core->ExifData_.word[k]); }

    std::unique_ptr<TsfCore> core = std::make_unique<TsfCore>();
    std::vector<int32_t> R;
};

TEST_F(BoundsFixture, BlendOffWidensTheFirstCrUpperBoundOnly)
{
    core->wgt_cr_bnd = 100;
    // With the blend off the ratio 40 has no effect, and the four edge entries report -1 instead
    // of numbers.
    core->derive_effective_bounds(40);
    EXPECT_EQ(core->cr_ub_eff_[0], 3100);
    EXPECT_EQ(core->cr_ub_eff_[1], 3001);
    EXPECT_EQ(core->cr_lb_eff_[0], -3000);
    EXPECT_EQ(core->cb_ub_eff_[7], 2007);
    EXPECT_EQ(core->cb_lb_eff_[3], -2003);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(core->edge_ratio_info_[k], -1);
        EXPECT_EQ(exif(62 + k), -1);
    }
}

TEST_F(BoundsFixture, EdgeBlendEndpointsAndMiddle)
{
    struct Row {
        const char* name;
        int ratio;
        int32_t cr_ub0, cr_ub1, cb_lb0, percent;
    };
    // lo 20, hi 60; the widening (100) is blended with the tuned bound.
    const Row rows[] = {
        {"below lo keeps the tuned bound", 5, 3100, 3001, -2000, 0},
        {"at hi takes the alternate", 60, 1000, 1000, -500, 100},
        {"above hi takes the alternate", 90, 1000, 1000, -500, 100},
        {"half way", 40, (3100 + 1000) / 2, (3001 + 1000) / 2, (-2000 - 500) / 2, 50},
    };
    for (const Row& r : rows) {
        edge_blend(20, 60);
        core->wgt_cr_bnd = 100;
        core->derive_effective_bounds(r.ratio);
        EXPECT_EQ(core->cr_ub_eff_[0], r.cr_ub0) << r.name;
        EXPECT_EQ(core->cr_ub_eff_[1], r.cr_ub1) << r.name;
        EXPECT_EQ(core->cb_lb_eff_[0], r.cb_lb0) << r.name;
        EXPECT_EQ(core->edge_ratio_info_[0], r.ratio) << r.name;
        EXPECT_EQ(core->edge_ratio_info_[1], r.percent) << r.name;
        EXPECT_EQ(exif(63), r.percent) << r.name;
        // The upper limit is stored before the lower one.
        EXPECT_EQ(exif(64), 60) << r.name;
        EXPECT_EQ(exif(65), 20) << r.name;
    }
}

TEST_F(BoundsFixture, ZeroSpanZeroesEveryBound)
{
    // Equal limits leave no span to divide by. The result is then 0, even though the ratio 50 lies
    // above both limits, where a normal span would select the alternates.
    edge_blend(30, 30);
    core->derive_effective_bounds(50);
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(core->cr_ub_eff_[k], 0);
        EXPECT_EQ(core->cb_lb_eff_[k], 0);
    }
    EXPECT_EQ(core->edge_ratio_info_[1], 0);
}

TEST_F(BoundsFixture, RepeatedDerivationsDoNotDriftAndLeaveTheTuningAlone)
{
    edge_blend(20, 60);
    core->wgt_cr_bnd = 100;
    const std::vector<int32_t> before = R;
    core->derive_effective_bounds(40);
    int32_t first[8];
    for (int k = 0; k < 8; ++k) first[k] = core->cr_ub_eff_[k];
    // Each derivation has to start from the tuned bounds. Feeding a result back would move the
    // first bound from 2050 to (2050 + 100 + 1000) / 2 = 1575 on the second pass.
    for (int pass = 0; pass < 5; ++pass) core->derive_effective_bounds(40);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(core->cr_ub_eff_[k], first[k]) << k;
    EXPECT_EQ(R, before);
}

}  // namespace
