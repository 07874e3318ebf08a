// Prior arrays of the adaptive fit, the fit reset and the symmetric shifts.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/TsfCore.h"

namespace {

// One case of a right shift: v shifted by n bits must give want.
struct ShiftRow {
    const char* name;
    int v;
    unsigned n;
    int want;
};

TEST(TsfRoundShift, RightShiftRoundsHalfAwayFromZero)
{
    TsfCore core;
    // -5 / 2 = -2.5 goes to -3 and -70 / 4 = -17.5 to -18, mirroring the positive side. The last
    // two rows are the limits: a shift by 32 is undefined for a 32-bit int in C++ and must give 0,
    // and INT32_MIN has no positive counterpart in int, yet -2^31 / 2^31 must come out as -1.
    const ShiftRow rows[] = {
        {"-6>>2", -6, 2, -2}, {"6>>2", 6, 2, 2},   {"-5>>1", -5, 1, -3},     {"5>>1", 5, 1, 3},
        {"-70>>2", -70, 2, -18}, {"0>>4", 0, 4, 0}, {"n=0", -7, 0, -7},       {"below half", 3, 3, 0},
        {"n=32", 0x7FFFFFFF, 32, 0}, {"n=31", INT32_MIN, 31, -1},
    };
    for (const ShiftRow& r : rows) EXPECT_EQ(core.TSF_round_right_shift(r.v, r.n), r.want) << r.name;
}

TEST(TsfRoundShift, LeftShiftKeepsTheSign)
{
    TsfCore core;
    EXPECT_EQ(core.TSF_round_left_shift<int>(10, 8), 2560);
    EXPECT_EQ(core.TSF_round_left_shift<int>(-10, 8), -2560);
    EXPECT_EQ(core.TSF_round_left_shift<int>(-1, 0), -1);
    // A shift by the full width of the type gives 0 and not undefined behaviour. The limit follows
    // the template type: 32 for int here, 64 for long long below, where 40 is still an ordinary
    // shift.
    EXPECT_EQ(core.TSF_round_left_shift<int>(1, 32), 0);
    EXPECT_EQ(core.TSF_round_left_shift<long long>(-3, 40), -(3LL << 40));
    EXPECT_EQ(core.TSF_round_left_shift<long long>(5, 64), 0);
}

// A core with the engine's shading configuration and a raw tuning array.
class PriorFixture : public ::testing::Test {
protected:
    // The tuning array starts at zero, so a test sets only the entries it needs. The buffer starts
    // with a marker pattern: 32 words for the four arrays of 8, and 8 more that must keep the
    // pattern.
    PriorFixture() : R(1700, 0), buf(40, 0x5A5A5A5A)
    {
        tsf_tuning_from_raw(R.data(), &core.TuningPara_);
        const int32_t cfg[11] = {0, 16, 14, 10, 0, 0, 0, 0, 12, 8, 12};
        for (int i = 0; i < 11; ++i) config.cfg[i] = cfg[i];
    }
    void set_prior(int32_t prior) { core.TuningPara_.PRIOR = prior; }
    int32_t* CR_MEAN() { return core.TuningPara_.CR_MEAN; }
    int32_t* CR_ISS() { return core.TuningPara_.CR_ISS; }
    int32_t* CB_MEAN() { return core.TuningPara_.CB_MEAN; }
    int32_t* CB_ISS() { return core.TuningPara_.CB_ISS; }
    int32_t* OR_DS() { return core.TuningPara_.OR_DS; }
    // Call after the tuning entries are set, since the prior arrays are computed from them during
    // this call and written into buf.
    void run(bool floating = false) { core.init_tsf_config(config, buf.data(), &core.ExifData_, floating); }

    TsfCore core;
    ::shading_config config{};
    std::vector<int32_t> R;
    std::vector<int32_t> buf;
};

TEST_F(PriorFixture, ZeroPriorLeavesUnshiftedZeroProducts)
{
    // Non-zero precisions and means, so the zeros expected below can come only from the strength
    // of 0.
    for (int k = 0; k < 8; ++k) {
        CR_ISS()[k] = 3 + k;
        CR_MEAN()[k] = -7;
        CB_ISS()[k] = 2;
        CB_MEAN()[k] = 9;
    }
    // Set beforehand so that the clearing by the configuration call can be seen.
    core.ada_done_ = 1;
    run();
    EXPECT_EQ(core.p_exif_, &core.ExifData_);
    EXPECT_EQ(core.ada_done_, 0);
    // The four arrays lie back to back in the caller's buffer, 8 words each: CR m, CR n, CB m, CB
    // n. The core keeps pointers into it, so the buffer must outlive their use.
    EXPECT_EQ(core.prior_m_cr_, buf.data());
    EXPECT_EQ(core.prior_n_cr_, buf.data() + 8);
    EXPECT_EQ(core.prior_m_cb_, buf.data() + 16);
    EXPECT_EQ(core.prior_n_cb_, buf.data() + 24);
    // Zeros here mean the marker was overwritten, so the arrays are written even when the strength
    // is 0.
    for (int i = 0; i < 32; ++i) EXPECT_EQ(buf[i], 0) << i;
    for (int i = 32; i < 40; ++i) EXPECT_EQ(buf[i], 0x5A5A5A5A) << i;  // nothing past the four arrays
}

TEST_F(PriorFixture, NibbleStrengthsAndShifts)
{
    // An m entry is precision * strength shifted left by 8; an n entry is that product times the
    // mean, shifted right by 2 with rounding. For CR entry 0: 2 * 5 = 10, then 10 * -7 = -70.
    set_prior(0x53);  // CR strength 5, CB strength 3
    CR_ISS()[0] = 2;
    CR_MEAN()[0] = -7;
    CB_ISS()[1] = 4;
    CB_MEAN()[1] = 5;
    CR_ISS()[7] = -1;
    CR_MEAN()[7] = 3;
    run();
    EXPECT_EQ(core.prior_m_cr_[0], 2560);  // 10 << 8
    EXPECT_EQ(core.prior_n_cr_[0], -18);   // -70 >> 2, ties away from zero
    EXPECT_EQ(core.prior_m_cb_[1], 3072);  // 12 << 8
    EXPECT_EQ(core.prior_n_cb_[1], 15);    // 60 >> 2
    EXPECT_EQ(core.prior_m_cr_[7], -1280); // -5 << 8, sign kept
    EXPECT_EQ(core.prior_n_cr_[7], -4);    // -15 >> 2 = -3.75
    EXPECT_EQ(core.prior_m_cb_[0], 0);
}

TEST_F(PriorFixture, FloatingStrengthsAreTenthsRounded)
{
    // In floating mode each strength takes a byte: 0x14 = 20 for CR and 0x32 = 50 for CB. The
    // product is brought back from tenths before it is used, so 3 * 50 becomes 15 and the n entry
    // builds on that 15, not on 150.
    set_prior(0x1432);  // CR 20 tenths, CB 50 tenths
    CB_ISS()[2] = 3;
    CB_MEAN()[2] = -2;
    CR_ISS()[2] = 7;
    CR_MEAN()[2] = 1;
    CR_ISS()[3] = -3;  // (-60 + 5) / 10 truncates toward zero to -5
    run(true);
    EXPECT_EQ(core.prior_m_cb_[2], 15 << 8);               // (150 + 5) / 10
    // -30 / 4 = -7.5, which rounds away from zero to -8.
    EXPECT_EQ(core.prior_n_cb_[2], core.TSF_round_right_shift(-30, 2));
    EXPECT_EQ(core.prior_m_cr_[2], 14 << 8);               // (140 + 5) / 10
    EXPECT_EQ(core.prior_n_cr_[2], core.TSF_round_right_shift(14, 2));
    EXPECT_EQ(core.prior_m_cr_[3], -5 << 8);
}

// The preview prior-2 arrays of OR_DS are the source only when en_prior2 is
// 1, the frame is not a capture and OR_DS[1090] is non-zero.
TEST_F(PriorFixture, PriorTwoSourceNeedsAllThreeConditions)
{
    // With both strengths 1, m is just the precision shifted by 8, so 1 << 8 identifies the
    // ordinary prior and 2 << 8 the prior-2 source.
    set_prior(0x11);
    CR_ISS()[0] = 1;
    CR_MEAN()[0] = 4;
    OR_DS()[1110] = 2;  // prior-2 CR precision
    OR_DS()[1090] = 6;  // prior-2 CR mean
    struct Row {
        const char* name;
        int en_prior2, cur_mode, or_ds_1090;
        int32_t want_m_cr;
    };
    // Only mode 1 blocks the prior-2 source; modes 0 and 2 both allow it. The en_prior2 value 2
    // shows that the test is for exactly 1, not for non-zero.
    const Row rows[] = {
        {"all three", 1, 0, 6, 2 << 8},      {"switch frame", 1, 2, 6, 2 << 8},
        {"capture", 1, 1, 6, 1 << 8},        {"en_prior2 0", 0, 0, 6, 1 << 8},
        {"en_prior2 2", 2, 0, 6, 1 << 8},    {"OR_DS[1090] 0", 1, 0, 0, 1 << 8},
    };
    for (const Row& r : rows) {
        core.ProcInfo_.en_prior2 = r.en_prior2;
        core.ProcInfo_.curMode = r.cur_mode;
        // This word is both the first prior-2 CR mean and the switch, so a mean of 0 there turns
        // the whole source off. Each row sets all three conditions, as the core is shared between
        // rows.
        OR_DS()[1090] = r.or_ds_1090;
        run();
        EXPECT_EQ(core.prior_m_cr_[0], r.want_m_cr) << r.name;
    }
}

TEST(TsfAdaReset, ClearsDoneFlagAndStateOnly)
{
    TsfCore core;
    // Both fields start away from their reset values, and the coefficient gets a recognisable
    // number, so the test separates what is cleared from what must survive a reset.
    core.ada_done_ = 1;
    core.AdaProcessState_ = 5;
    core.coef[0] = 77;
    core.adaCoreReset();
    EXPECT_EQ(core.ada_done_, 0);
    EXPECT_EQ(core.AdaProcessState_, TSF_ADA_PROCESS_STATE_INIT);
    EXPECT_EQ(core.coef[0], 77);
}

}  // namespace
