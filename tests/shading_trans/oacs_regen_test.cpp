// OACS gain regeneration at capture: the closed form of a zero scaling,
// saturation, flagged blocks, the IR pass's line, refused grids and the
// companions against the engine's members.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/TsfCore.h"
#include "lsc_capture_regen.h"
#include "lsc_oacs_block.h"
#include "support/log_capture.h"
#include "support/tsf_capture_fixture.h"

namespace {

namespace o = lsc_oacs;
// Runs the OACS gain regeneration on small synthetic grids and compares it with hand-worked gains,
// with the engine's own members and, for a full 48 x 36 capture, with a checksum. A Regen owns the
// parameter record and the planes, sized from the grids given to its constructor; a test edits
// them and then calls run, which hands them to the merge. Record words carry 20 fractional bits,
// so 0.5 is stored as 524288. The merge's output buffers end in a spare word of -7, there to
// reveal a write past the last plane.
constexpr int32_t kQ20 = 1 << 20;

// An OACS record: CCS polynomials constant c (R) and -c (B), clamps +-1,
// gain clip factor 1, spatial tables 0.5; no flags, no IR pass.
struct Regen {
    // w x h is the grid of the statistics and the OTP planes, gw x gh the grid of the luma table
    // and the output.
    int w, h, gw, gh;
    std::unique_ptr<OACS_UTIL_PARA> para = std::make_unique<OACS_UTIL_PARA>();
    std::vector<int> R, G, B, luma, otp, out;
    Regen(int w_, int h_, int gw_, int gh_, float c = 0.0f) : w(w_), h(h_), gw(gw_), gh(gh_)
    {
        *para = OACS_UTIL_PARA{};
        int32_t* blk = para->OacsPara;
        blk[o::CCS_R] = static_cast<int32_t>(c * kQ20);
        blk[o::CCS_B] = static_cast<int32_t>(-c * kQ20);
        blk[o::CCS_THD_R] = blk[o::CCS_THD_B] = -kQ20;
        blk[o::CCS_THD_R + 1] = blk[o::CCS_THD_B + 1] = kQ20;
        blk[o::GAIN_CLIP_K] = kQ20;
        for (int i = 0; i < o::SPATIAL_AREA_WORDS; ++i) blk[o::SPATIAL_TBL + i] = kQ20 / 2;
        const int n = w * h, m = gw * gh;
        R.assign(n, 1000);
        G.assign(n, 1000);
        B.assign(n, 1000);
        // Planes 0 and 3 stay zero: the expected outputs of channels 0 and 3 come from the mean of
        // planes 1 and 2, so a read of the wrong plane shows up as zero gains.
        luma.assign(4 * m, 0);
        for (int i = 0; i < m; ++i) {
            // One green rises and the other falls with the block index, so swapped planes or
            // indices change channels 1 and 2. Their sum is 16400 in every block, which keeps the
            // mean at 8200.
            luma[m + i] = 8000 + i;
            luma[2 * m + i] = 8400 - i;
        }
        otp.assign(4 * n, 4096);
        out.assign(4 * m + 1, -7);
    }
    void run(float tr, float tb, int debug = 0)
    {
        ReGen_OACS_Gain_Merge_Coef(out.data(), R.data(), G.data(), B.data(), luma.data(), otp.data(), tr, tb,
                                   static_cast<short>(w), static_cast<short>(h), static_cast<short>(gw),
                                   static_cast<short>(gh), para.get(), debug);
    }
};

// With both scalings at 0 the colour polynomial, here 0.3, drops out and the R and B gains are the
// unit 1024. What remains is OTP gain times luma gain over 4096.
TEST(OacsRegen, ZeroScalingIsTheClosedForm)
{
    // Equal grids: the resize copies the OTP planes.
    Regen g(8, 6, 8, 6, 0.3f);
    const int m = 48;
    // Each block and channel gets its own OTP value, so a mixed-up plane or index cannot pass. In
    // block 0 the four outputs are 4096 * 8200 / 4096 = 8200, then 8001, 8404 and 8206, each
    // truncated.
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < m; ++i) g.otp[c * m + i] = 4096 + 37 * i + c;
    g.run(0.0f, 0.0f);
    for (int i = 0; i < m; ++i) {
        const int L1 = 8000 + i, L2 = 8400 - i;
        // The unit gain 1024 and the halving of the sum are both undone by the shift of 11, and
        // the added 1024 is half of the divisor 2048.
        const int mean = (1024 * (L1 + L2) + 1024) >> 11;  // the rounded mean of the greens
        ASSERT_EQ(g.out[i], (4096 + 37 * i) * mean / 4096) << i;
        ASSERT_EQ(g.out[m + i], (4096 + 37 * i + 1) * L1 / 4096) << i;
        ASSERT_EQ(g.out[2 * m + i], (4096 + 37 * i + 2) * L2 / 4096) << i;
        ASSERT_EQ(g.out[3 * m + i], (4096 + 37 * i + 3) * mean / 4096) << i;
    }
    EXPECT_EQ(g.out[4 * m], -7);
}

TEST(OacsRegen, ChannelGainsSaturateAndTheMergeKeeps64Bits)
{
    Regen g(4, 4, 3, 3);
    // Both greens exceed 262143. Channels 0 and 3 are held at that limit before the OTP product,
    // while the green channels pass through at their full 300000.
    for (int i = 0; i < 9; ++i) g.luma[9 + i] = g.luma[18 + i] = 300000;
    for (int& v : g.otp) v = 16384;  // 4.0: a 32-bit product would overflow
    g.run(0.0f, 0.0f);
    EXPECT_EQ(g.out[0], 1048572);       // 16384 * 262143 / 4096
    EXPECT_EQ(g.out[27 + 4], 1048572);
    // The product is 4915200000, which needs 64 bits, although the quotient fits in an int again.
    EXPECT_EQ(g.out[9], 1200000);       // 16384 * 300000 / 4096
}

TEST(OacsRegen, FlaggedBlocksLoseTheirHWithBit2)
{
    // H_R = 0.5, H_B = -0.5, tr = tb = 1, spatial 0.5: 1024 / (1 - 0.25) and 1024 / (1 - 0.25).
    for (int bit2 = 0; bit2 < 2; ++bit2) {
        // The blue constant is -0.5 and still yields the same 1365 as red, so the blue term enters
        // with the opposite sign.
        Regen g(4, 4, 4, 4, 0.5f);
        g.para->OacsPara[o::OACS_FLAGS] = bit2 ? o::FLAG_CLIP_HR_REGEN : 0;
        g.R[5] = 5000;  // clipped: flagged
        std::vector<int> gR(16), gB(16);
        OACS_Gain_ReGen(gR.data(), gB.data(), g.R.data(), g.G.data(), g.B.data(), 1.0f, 1.0f, 4, 4, g.para.get());
        // Block 0 touches the flagged block 5 only at a corner, so it keeps its gain with either
        // setting.
        EXPECT_EQ(gR[0], 1365);
        EXPECT_EQ(gB[0], 1365);
        // The polynomial is constant, so the clipped block still gets 1365 while the bit is clear;
        // with the bit set its H is zeroed and the gain falls back to the unit 1024.
        EXPECT_EQ(gR[5], bit2 ? 1024 : 1365) << bit2;
        EXPECT_EQ(gB[5], bit2 ? 1024 : 1365) << bit2;
    }
}

TEST(OacsRegen, IrPassLineWithoutDebugAndRefusedGrids)
{
    Regen g(4, 4, 4, 4);
    g.para->IrPara[0] = 2;
    LogCapture log;
    // Debug is 0 here, so the line has to appear without it.
    g.run(0.0f, 0.0f);
    EXPECT_TRUE(log.has("[OACS][Regen][IR_leak] FW_IR_mode_switch: 2\n"));

    // Odd sides, empty grids and grids that are too large. The buffers below stay sized for 4 x 4,
    // so a grid such as 48 x 38 must be refused before any plane is read.
    struct { int w, h, gw, gh; } const bad[] = {{5, 4, 4, 4}, {4, 3, 4, 4}, {0, 0, 4, 4}, {48, 38, 4, 4}, {4, 4, 0, 5},
                                                {4, 4, 65, 64}};
    for (const auto& b : bad) {
        Regen r(4, 4, 4, 4);
        ReGen_OACS_Gain_Merge_Coef(r.out.data(), r.R.data(), r.G.data(), r.B.data(), r.luma.data(), r.otp.data(), 0, 0,
                                   static_cast<short>(b.w), static_cast<short>(b.h), static_cast<short>(b.gw),
                                   static_cast<short>(b.gh), r.para.get(), 0);
        EXPECT_EQ(r.out[0], -7) << b.w << "x" << b.h << " " << b.gw << "x" << b.gh;
        EXPECT_TRUE(log.contains("[Error][ReGen_OACS_Gain_Merge_Coef] grid"));
    }
}

TEST(OacsRegen, HRefineZeroesFlaggedNeighbourhoods)
{
    // 3 x 3, the corner block 0 flagged.
    std::vector<float> hR(9, 2.0f), hB(9, 4.0f), sp(9, 0.5f), kR(9), kB(9);
    std::vector<uint32_t> flag(9, 0);
    flag[0] = 1;
    HRefine_ReGen(kR.data(), kB.data(), hR.data(), hB.data(), sp.data(), sp.data(), flag.data(), 0, 3, 3);
    // The flagged corner clears itself and its edge neighbours 1 and 3, but not the diagonal block
    // 4. Elsewhere red is 2 * 0.5 = 1 and blue is -(4 * 0.5) = -2.
    const float wantR[9] = {0, 0, 1, 0, 1, 1, 1, 1, 1};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(kR[i], wantR[i]) << i;
        EXPECT_EQ(kB[i], -2.0f * wantR[i]) << i;
    }
    EXPECT_EQ(hR[0], 2.0f);  // restored with zeroH 0
    // This call relies on the first one having put hR and hB back. With zeroH 1 the flagged block
    // stays zero in the caller's planes, while neighbour 1 loses only its k and keeps its H.
    HRefine_ReGen(kR.data(), kB.data(), hR.data(), hB.data(), sp.data(), sp.data(), flag.data(), 1, 3, 3);
    EXPECT_EQ(hR[0], 0.0f);
    EXPECT_EQ(hB[0], 0.0f);
    EXPECT_EQ(hR[1], 2.0f);
}

TEST(OacsRegen, CompanionsMatchTheEngineMembers)
{
    TsfCore* core = TsfCore::getInstance();
    float ccsR[6] = {0.1f, 0.2f, -0.3f, 0.05f, 0.02f, -0.01f}, ccsB[6] = {-0.1f, 0.1f, 0.25f, 0.01f, -0.03f, 0.02f};
    float thdR[2] = {-0.4f, 0.4f}, thdB[2] = {-0.5f, 0.5f};
    for (float x : {-0.6f, 0.0f, 0.35f}) {
        float a[2], b[2];
        CCSTable_ReGen(&a[0], &a[1], x, 0.2f, ccsR, ccsB, thdR, thdB);
        core->CCSTable(&b[0], &b[1], x, 0.2f, ccsR, ccsB, thdR, thdB);
        EXPECT_EQ(a[0], b[0]);
        EXPECT_EQ(a[1], b[1]);
        ChromaticityAdjust_ReGen(&a[0], &a[1], x, 0.2f, 0.3f, 0.4f, ccsR, ccsB, thdR, thdB);
        core->Chromaticity_Adjust(&b[0], &b[1], x, 0.2f, 0.3f, 0.4f, ccsR, ccsB, thdR, thdB);
        // The tolerance is about four float epsilons relative to the engine's value, so a result
        // of exactly 0 must match exactly.
        EXPECT_NEAR(a[0], b[0], 4 * std::fabs(b[0]) * 1.2e-7f);
        EXPECT_NEAR(a[1], b[1], 4 * std::fabs(b[1]) * 1.2e-7f);
        MartixMulti2221_ReGen(&a[0], &a[1], 3.0f, x, 0.7f, 2.0f, 1.1f, -0.9f);
        core->MartixMulti2221(&b[0], &b[1], 3.0f, x, 0.7f, 2.0f, 1.1f, -0.9f);
        EXPECT_NEAR(a[0], b[0], 4 * std::fabs(b[0]) * 1.2e-7f);
        EXPECT_NEAR(a[1], b[1], 4 * std::fabs(b[1]) * 1.2e-7f);
    }
    // The value is changed through the pointer, so each side needs its own copy, and both the
    // return value and the stored value are compared.
    int v1 = 5000, v2 = 5000;
    EXPECT_EQ(ClipAndFlag_ReGen(&v1, 1.0f, 4094.5f), core->ClipAndFlag(&v2, 1.0f, 4094.5f));
    EXPECT_EQ(v1, v2);

    std::vector<int> R = {0, 5, 4095, 9, 9, 9}, G = {7, 7, 7, 7, 7, 7000}, B(6, 3);
    // Both functions work in place, hence the second set of planes.
    std::vector<int> R2 = R, G2 = G, B2 = B;
    std::vector<uint32_t> f1(6, 0), f2(6, 0);
    EXPECT_EQ(FillClip_ReGen(R.data(), G.data(), B.data(), f1.data(), 3, 2),
              core->TSFSO_Clip(R2.data(), G2.data(), B2.data(), f2.data(), 3, 2));
    EXPECT_EQ(R, R2);
    EXPECT_EQ(f1, f2);

    // Flat planes: every interior block of a 4 x 4 grid is flat.
    std::vector<float> lr(16, 0.1f), lb(16, 0.2f);
    std::vector<uint32_t> q1(16, 0), q2(16, 0);
    int count = 0;
    // The companion handles one block per call and carries the running count in and out, while the
    // member covers the whole plane at once. Staying within rows and columns 1 and 2 leaves every
    // visited block a neighbour on each side.
    for (int i = 1; i < 3; ++i)
        for (int j = 1; j < 3; ++j)
            count = QuantizationCompute_ReGen(&q1[i * 4 + j], &lr[i * 4 + j], &lb[i * 4 + j], count, 0, 0, 4, 0, 0, 1e-3f);
    EXPECT_EQ(count, core->Quantization_Computation(q2.data(), lr.data(), lb.data(), 0, 4, 4.0f, 1e-3f));
    EXPECT_EQ(q1, q2);

    std::vector<float> X = {0.1f, -0.2f, 0.3f, 0.0f}, S = {0.5f, 0.4f, 0.3f, 0.2f};
    float thd[2] = {-0.3f, 0.3f};
    for (bool sign : {false, true}) {
        std::vector<int> g1(4), g2(4);
        LOGGainComputation_ReGen(g1.data(), 0.7f, X.data(), S.data(), thd, 1.5f, 2, 2, sign);
        core->LOGGain_Computation(g2.data(), 0.7f, X.data(), S.data(), thd, 1.5f, 2, 2, sign);
        EXPECT_EQ(g1, g2) << sign;
    }
    // Must stay last, since the comparisons above call through core.
    core->destroyInstance(core);
}

}  // namespace

namespace {

// The capture fixture: the camera's capture block and OACS record, its
// 48 x 36 statistics and scalings to 17 x 17; pinned on both architectures.
TEST(OacsRegen, SyntheticCapturePinned)
{
    TsfCaptureFixture f;
    f.set_oacs_model(false);  // the camera's block holds no OACS model
    auto para = std::make_unique<OACS_UTIL_PARA>();
    // The record is a snapshot of the capture block, so the fixture has to be set up before this
    // copy.
    std::memcpy(para.get(), f.capture_block.data(), TSF_CAPTURE_BLOCK_BYTES);
    std::memcpy(para->IR_leak_info, f.oacs->IR_leak_info, sizeof para->IR_leak_info);
    int32_t* blk = para->OacsPara;
    const int n = 48 * 36;
    std::vector<int> stat(f.oacs->stat, f.oacs->stat + 3 * n), out(4 * 289 + 1, -7);
    ReGen_OACS_Gain_Merge_Coef(out.data(), stat.data(), stat.data() + n, stat.data() + 2 * n, f.oacs->luma_tbl,
                               f.oacs->otp_tbl, 0.8f, 0.6f, 48, 36, 17, 17, para.get(), 1);
    EXPECT_EQ(out[4 * 289], -7);
    // 144 = 8 * 17 + 8 is the centre block. If channel 3 over channel 1 were constant, scaling the
    // centre value by the channel 1 ratio would give the corner value.
    EXPECT_NE(out[3 * 289], out[3 * 289 + 144] * out[289] / out[289 + 144]);  // R/G varies over the grid
    EXPECT_EQ(tsf_words_checksum(reinterpret_cast<uint32_t*>(out.data()), 4 * 289), 0x340b98b1u);

    // With bit 0 and the FIRF2D words the FIRF regeneration changes the maps.
    blk[o::OACS_FLAGS] |= o::FLAG_FIRF;
    const int32_t firf[10] = {1, -132121, 132121, 17, 11, 0, 0x500000, 0, 1, 0};
    std::copy(std::begin(firf), std::end(firf), blk + 1897);
    std::fill(blk + 1913, blk + 1913 + 36, 8192);
    std::vector<int> firfOut(4 * 289 + 1, -7);
    // Opened after the first run, so the lines it holds come from the FIRF run alone.
    LogCapture log;
    ReGen_OACS_Gain_Merge_Coef(firfOut.data(), stat.data(), stat.data() + n, stat.data() + 2 * n, f.oacs->luma_tbl,
                               f.oacs->otp_tbl, 0.8f, 0.6f, 48, 36, 17, 17, para.get(), 1);
    EXPECT_NE(firfOut, out);
    EXPECT_TRUE(log.contains("[OACS][Regen][FIRF] Gain R (start) = "));
    EXPECT_EQ(tsf_words_checksum(reinterpret_cast<uint32_t*>(firfOut.data()), 4 * 289), 0xf0add87du);
}

}  // namespace
