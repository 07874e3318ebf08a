// Coefficient-to-gain output of the fit.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

#include "engine/TsfCore.h"
#include "support/log_capture.h"

namespace {

// Follows the call that turns coefficient sets into CR and CB gain planes. The prior sets, which
// the fitted sets can limit, are scaled by a strength taken from the smaller of two counts, then
// constrained, stored in coef[0..15] and the Exif words, and expanded through the basis maps. The
// same call refills the prior slots with the tuning's defaults, so they must be loaded again
// before another run. The constraint acts on the scaled values, so it can move even a coefficient
// that was scaled to 0.
constexpr int N = TSF_TSFSO_N;

// A core with the engine's shading configuration, a tuning array, flat
// statistics and one basis map of 256 (so a final coefficient c gives the
// log -c), and its coefficient record.
class GainOut : public ::testing::Test {
protected:
    // The gain planes start at -1, a value none of the expected gains has, so cells left unwritten
    // fail the counts.
    GainOut() : R(1700, 0), G(N, 1000), B(N, 1000), basis(8 * N, 0), logp(N, 0), cr(N, -1), cb(N, -1)
    {
        // The zeroed raw array fills the tuning first; the assignments below would be lost if they
        // came before it.
        tsf_tuning_from_raw(R.data(), &core.TuningPara_);
        core.shading_config.cfg[1] = 16;
        core.shading_config.cfg[2] = 14;
        core.gain_plane_grid_ = {TSF_TSFSO_W, TSF_TSFSO_H};
        core.blk_sampled_.G = G.data();
        core.blk_sampled_.B = B.data();
        core.p_tsf_basis_a_ = basis.data();
        core.p_log_plane_ = logp.data();
        core.p_gain_cr_ = cr.data();
        core.p_gain_cb_ = cb.data();
        // The other seven maps stay 0, so only coefficients 0 and 8 reach the gain planes.
        std::fill(basis.begin(), basis.begin() + N, 256);
        t().FULL_PERC = 80;
        t().OFF_PERC = 30;
        t().HIGH_THRE = 1;  // no constraint
        for (int k = 0; k < 8; ++k) {
            t().CR_DEF[k] = 10 + k;
            t().CB_DEF[k] = -20 - k;
            // The tuning's bounds are not the ones the checks use.
            t().CR_UB[k] = t().CB_UB[k] = 10;
            t().CR_LB[k] = t().CB_LB[k] = -10;
            core.cr_ub_eff_[k] = core.cb_ub_eff_[k] = 100;
            core.cr_lb_eff_[k] = core.cb_lb_eff_[k] = -100;
        }
        counts(100, 100);
    }
    TSF_CORE_TUNING_PARA& t() { return core.TuningPara_; }
    // The two counts travel in the coefficient record itself, behind its four sets of eight.
    void counts(int a, int b)
    {
        core.coef[32] = a;
        core.coef[33] = b;
    }
    // Prior (working) sets: CR in coef[16..23], CB in coef[24..31].
    void prior(const std::vector<int>& crp, const std::vector<int>& cbp)
    {
        for (int k = 0; k < 8; ++k) {
            core.coef[16 + k] = crp[k];
            core.coef[24 + k] = cbp[k];
        }
    }
    void run() { core.tsf_coef_in_tsf_gain_out(0, 0); }
    std::vector<int> exif(int from, int n) const
    {
        return std::vector<int>(core.ExifData_.word + from, core.ExifData_.word + from + n);
    }
    std::vector<int> coefs(int from, int n) const { return std::vector<int>(core.coef + from, core.coef + from + n); }

    TsfCore core;
    std::vector<int32_t> R;
    std::vector<uint32_t> G, B;
    std::vector<int32_t> basis, logp, cr, cb;
};

TEST_F(GainOut, StrengthFromTheSmallerCountScalesThePriorSets)
{
    counts(100, 40);  // strength ((40 - 30) * 16 + 25) / 50 = 3
    prior({100, -100, 7, -7, 5, 6, 0, 1000}, {-1000, 16, -16, 3, 2, 1, -1, 8});
    for (int k = 0; k < 16; ++k) core.coef[k] = 5555;  // the UC sets are dropped
    run();
    // Each product with 3 / 16 rounds half away from zero: 100 gives 18.75 and so 19, 1000 gives
    // 187.5 and so 188, 2 gives 0.375 and so 0.
    const std::vector<int> merged = {19, -19, 1, -1, 1, 1, 0, 188, -188, 3, -3, 1, 0, 0, 0, 2};
    EXPECT_EQ(coefs(0, 16), merged);
    EXPECT_EQ(exif(0, 2), (std::vector<int>{100, 40}));
    EXPECT_EQ(exif(2, 16), merged);
    // Words 18 to 33 hold the constrained sets; no constraint is active here, so they equal words
    // 2 to 17.
    EXPECT_EQ(exif(18, 16), merged);
    EXPECT_EQ(coefs(16, 8), (std::vector<int>{10, 11, 12, 13, 14, 15, 16, 17}));
    EXPECT_EQ(coefs(24, 8), (std::vector<int>{-20, -21, -22, -23, -24, -25, -26, -27}));
    EXPECT_EQ(coefs(32, 2), (std::vector<int>{100, 40}));
}

TEST_F(GainOut, PriorAdjustmentKeepsTheSmallerMagnitude)
{
    for (int on : {0, 1}) {
        t().DL_BLV1 = on;
        prior({-900, 900, -500, 10, INT_MIN, -5, 3, 3}, {0, 0, 0, 0, 0, 0, 0, 0});
        const int uc[8] = {1, 1, 300, -20, 5, INT_MIN, -3, 2};
        for (int k = 0; k < 8; ++k) core.coef[k] = uc[k];
        run();
        // Coefficients 0 and 1 are not adjusted, although 1 is smaller than 900. From index 2 on
        // the smaller magnitude wins and keeps its sign, and a tie such as 3 and -3 keeps the
        // prior. INT_MIN has to count as the largest magnitude although int cannot hold its
        // absolute value.
        const std::vector<int> want = on ? std::vector<int>{-900, 900, 300, 10, 5, -5, 3, 2}
                                         : std::vector<int>{-900, 900, -500, 10, INT_MIN, -5, 3, 3};
        EXPECT_EQ(coefs(0, 8), want) << on;
    }
}

TEST_F(GainOut, ConstraintModes)
{
    core.ncount_cr_ = 90;
    core.ncount_cb_ = 80;
    // The gains fit 1024 * exp(-c / 16384): a coefficient of 100 gives 1017.8 and so 1018, and
    // -160 gives 1034.05 and so 1034.
    struct Row {
        int mode, cr0, cb0, gain_cr, gain_cb;
    } rows[] = {
        {0, 100, -100, 1018, 1030},  // box
        {1, 160, -160, 1014, 1034},  // none
        {2, 133, -100, 1016, 1030},  // CR at 90 %: (5 * 160 + 4 * 100) / 9; CB at 80 %: the box
        {3, 160, -160, 1014, 1034},  // none
    };
    for (const Row& r : rows) {
        t().HIGH_THRE = 0x70 | r.mode;  // higher bits are not the mode
        prior({160, 0, 0, 0, 0, 0, 0, 0}, {-160, 0, 0, 0, 0, 0, 0, 0});
        run();
        EXPECT_EQ(core.coef[0], r.cr0) << r.mode;
        EXPECT_EQ(core.coef[8], r.cb0) << r.mode;
        EXPECT_EQ(static_cast<int>(core.ExifData_.word[18]), r.cr0) << r.mode;
        EXPECT_EQ(static_cast<int>(core.ExifData_.word[26]), r.cb0) << r.mode;
        EXPECT_EQ(std::count(cr.begin(), cr.end(), r.gain_cr), N) << r.mode;
        EXPECT_EQ(std::count(cb.begin(), cb.end(), r.gain_cb), N) << r.mode;
    }
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(t().CR_UB[k], 10);
        EXPECT_EQ(t().CB_LB[k], -10);
    }
}

TEST_F(GainOut, CentralReddishFlagInBoxMode)
{
    core.TSF_CORE_DBG_SWITCH[2] = 1;
    const char* kMsg = "[DARK_IR_LEAK] The central reddish color is not due to the box constraint.\n";
    // In box mode a positive weight asks whether coefficient 0 exceeds the bound as it was before
    // widening, 150 - 50 = 100. At 101 the flag becomes 1; at exactly 100 it becomes 2 and the
    // message is logged. Weight 0 clears the flag, and the other modes leave the marker 7 in
    // place.
    struct Row {
        int mode, wgt, cr0, flag;
        bool msg;
    } rows[] = {
        {0, 0, 90, 0, false},  {0, 50, 140, 1, false}, {0, 50, 100, 2, true}, {0, 50, 101, 1, false},
        {1, 50, 90, 7, false}, {2, 50, 90, 7, false},  {3, 0, 90, 7, false},
    };
    for (const Row& r : rows) {
        t().HIGH_THRE = r.mode;
        core.wgt_cr_bnd = r.wgt;
        core.cr_ub_eff_[0] = 100 + r.wgt;  // the widened bound
        core.central_reddish_flag = 7;
        prior({r.cr0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0});
        LogCapture log;
        run();
        EXPECT_EQ(core.central_reddish_flag, r.flag) << r.mode << " " << r.cr0;
        EXPECT_EQ(log.has(kMsg), r.msg) << r.mode << " " << r.cr0;
    }
}

TEST_F(GainOut, ZeroStrengthGivesUnitGainsInsideTheBox)
{
    // The smaller count equals OFF_PERC, so the strength is 0 and nothing of the priors is left.
    counts(30, 90);
    t().HIGH_THRE = 0;
    prior({160, -70, 5, 5, 5, 5, 5, 5}, {-160, 70, 5, 5, 5, 5, 5, 5});
    run();
    EXPECT_EQ(coefs(0, 16), std::vector<int>(16, 0));
    EXPECT_EQ(std::count(cr.begin(), cr.end(), 1024), N);
    EXPECT_EQ(std::count(cb.begin(), cb.end(), 1024), N);
    // A box without 0 moves them onto it.
    core.cr_lb_eff_[0] = 100;
    prior({160, -70, 5, 5, 5, 5, 5, 5}, {-160, 70, 5, 5, 5, 5, 5, 5});
    run();
    EXPECT_EQ(core.coef[0], 100);
    EXPECT_EQ(std::count(cr.begin(), cr.end(), 1018), N);
}

}  // namespace
