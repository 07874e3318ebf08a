// OACS log-chroma stages: spatial mirroring, clipping, log-chroma with H and
// the radial direction, the Newton adjustment, flat blocks, radial
// derivatives and the two refinements.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/TsfCore.h"

namespace {

// Takes the instance when built and hands it to destroyInstance on every exit from the test body.
// Declare one per scope and don't copy it, since a copy's destructor would pass the same pointer a
// second time.
struct Core {
    TsfCore* c = TsfCore::getInstance();
    ~Core() { c->destroyInstance(c); }
};

TEST(OacsStages, SpatialTablesMirrorTheQuadrants)
{
    Core k;
    // 4 x 2 grid: quadrant 2 x 1; R then B at word (4 * 2) / 4 = 2.
    uint32_t tbl1[4] = {1u << 20, 2u << 20, 3u << 20, 4u << 20};
    // Shifted by 19 and scaled by 2^20, these words come out as halves: 5 gives 2.5, 6 gives 3, 7
    // gives 3.5 and 8 gives 4. That equals 0.5 v + 2 for the matching tbl1 value v, the form the
    // loop below checks.
    uint32_t tbl2[4] = {5u << 19, 6u << 19, 7u << 19, 8u << 19};
    float sp[2][8];
    float dsp[2][8];
    k.c->SpatialTabel_Gen(sp[0], sp[1], dsp[0], dsp[1], tbl1, tbl2, 4, 2, 1048576.0f);
    // The quadrant row {1, 2} is mirrored to 1 2 2 1. The quadrant is one row high, so the lower
    // row of the grid repeats the upper one.
    const float wantR[8] = {1, 2, 2, 1, 1, 2, 2, 1};
    const float wantB[8] = {3, 4, 4, 3, 3, 4, 4, 3};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(sp[0][i], wantR[i]) << i;
        EXPECT_EQ(sp[1][i], wantB[i]) << i;
        EXPECT_EQ(dsp[0][i], wantR[i] * 0.5f + 2.0f) << i;
        EXPECT_EQ(dsp[1][i], wantB[i] * 0.5f + 2.0f) << i;
    }
    // Below 2 x 2 nothing is written.
    float guard[4] = {-1, -1, -1, -1};
    // Each of the four outputs starts at its own guard cell, so even a single write through any of
    // them would replace a -1.
    k.c->SpatialTabel_Gen(guard, guard + 1, guard + 2, guard + 3, tbl1, tbl2, 4, 1, 1048576.0f);
    for (float g : guard) EXPECT_EQ(g, -1.0f);
}

TEST(OacsStages, ClipFlagsAndCountsEachChangedBlockOnce)
{
    Core k;
    struct Row {
        const char* name;
        int r, g, b;
        int wr, wg, wb;
        uint32_t flag;  // flag afterwards (starts at 7 for an unchanged block)
    };
    // The kept range is 1 to 4094 inclusive. A changed block has its flag overwritten with 1, so
    // the starting 7 becomes 1 rather than being combined with it, while an unchanged block keeps
    // its 7.
    constexpr Row kRows[] = {
        {"R 0 and G 4095", 0, 4095, 100, 1, 4094, 100, 1},
        {"limits kept", 1, 4094, 2000, 1, 4094, 2000, 7},
        {"all three out", -5, 5000, 4095, 1, 4094, 4094, 1},
        {"inside", 2, 3000, 4093, 2, 3000, 4093, 7},
    };
    constexpr int n = sizeof kRows / sizeof kRows[0];
    int R[n], G[n], B[n];
    uint32_t flag[n];
    for (int i = 0; i < n; ++i) {
        R[i] = kRows[i].r;
        G[i] = kRows[i].g;
        B[i] = kRows[i].b;
        flag[i] = 7;
    }
    // Row 0 changes two channels and row 2 changes three, yet the result is 2 because blocks are
    // counted, not channels.
    EXPECT_EQ(k.c->TSFSO_Clip(R, G, B, flag, n, 1), 2);
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(R[i], kRows[i].wr) << kRows[i].name;
        EXPECT_EQ(G[i], kRows[i].wg) << kRows[i].name;
        EXPECT_EQ(B[i], kRows[i].wb) << kRows[i].name;
        EXPECT_EQ(flag[i], kRows[i].flag) << kRows[i].name;
    }
    // A width of 0 leaves no block to visit, so the count is 0 although the arrays hold data.
    EXPECT_EQ(k.c->TSFSO_Clip(R, G, B, flag, 0, 1), 0);
}

TEST(OacsStages, ClipAndFlagTruncatesTheBound)
{
    Core k;
    struct Row {
        int v;
        float lo, hi;
        int want, flagged;
    };
    // Bounds lose their fraction toward zero when stored: -2.7 becomes -2 and 10.9 becomes 10. The
    // last two rows feed those results back in and expect them unflagged, so clipping a second
    // time changes nothing.
    constexpr Row kRows[] = {{-5, -2.7f, 10.9f, -2, 1}, {20, -2.7f, 10.9f, 10, 1}, {10, -2.7f, 10.9f, 10, 0},
                             {-2, -2.7f, 10.9f, -2, 0}};
    for (const Row& r : kRows) {
        int v = r.v;
        EXPECT_EQ(k.c->ClipAndFlag(&v, r.lo, r.hi), r.flagged) << r.v;
        EXPECT_EQ(v, r.want) << r.v;
    }
}

TEST(OacsStages, CcsTableClampsThePolynomial)
{
    Core k;
    // Coefficient order is 1, x, y, x^2, xy, y^2. The two points below use different x and y so
    // that swapped terms show up. All the values are exact in binary, which allows EXPECT_EQ.
    float ccsR[6] = {0.5f, 1.0f, -2.0f, 0.25f, 0.5f, 1.0f};
    float ccsB[6] = {-0.5f, 0, 0, 0, 0, 0};
    float thd[2] = {-0.25f, 1.0f};
    float hR = 0;
    float hB = 0;
    // x = 1, y = 0.5: 0.5 + 1 - 1 + 0.25 + 0.25 + 0.25 = 1.25 -> 1.0; B -0.5 -> -0.25.
    k.c->CCSTable(&hR, &hB, 1.0f, 0.5f, ccsR, ccsB, thd, thd);
    EXPECT_EQ(hR, 1.0f);
    EXPECT_EQ(hB, -0.25f);
    // x = 0.5, y = 0.25: 0.5 + 0.5 - 0.5 + 0.0625 + 0.0625 + 0.0625.
    k.c->CCSTable(&hR, &hB, 0.5f, 0.25f, ccsR, ccsB, thd, thd);
    EXPECT_EQ(hR, 0.6875f);
}

TEST(OacsStages, ChromaticityAdjustReachesTheFixedPointOfConstantTables)
{
    Core k;
    float zero[6] = {};
    float range[2] = {-1.0f, 1.0f};
    float x = 0;
    float y = 0;
    // Zero tables and ranges containing 0: the identity.
    k.c->Chromaticity_Adjust(&x, &y, 0.3f, -0.2f, 0.7f, 0.4f, zero, zero, range, range);
    EXPECT_EQ(x, 0.3f);
    EXPECT_EQ(y, -0.2f);
    // A range without 0 moves the point by the clamped value even for zero tables.
    float above[2] = {0.5f, 1.0f};
    // The zero table gives 0, which the range [0.5, 1] lifts to 0.5, so x = 0.25 + 0.5 * 0.5 =
    // 0.5. The B range contains 0 and leaves y alone.
    k.c->Chromaticity_Adjust(&x, &y, 0.25f, 0.0f, 0.5f, 0.5f, zero, zero, above, range);
    EXPECT_EQ(x, 0.5f);
    EXPECT_EQ(y, 0.0f);
    // Constant tables: x' = x + p fR, y' = y - q fB (fR clamped to 1).
    float cR[6] = {2.0f, 0, 0, 0, 0, 0};
    float cB[6] = {0.5f, 0, 0, 0, 0, 0};
    // The R table's 2 is clamped to 1, giving x = 0.25 + 0.5 * 1 = 0.75, and y = 0.5 - 0.25 * 0.5
    // = 0.375. A constant table does not depend on the adjusted point, so the fixed point has this
    // closed form.
    k.c->Chromaticity_Adjust(&x, &y, 0.25f, 0.5f, 0.5f, 0.25f, cR, cB, range, range);
    EXPECT_EQ(x, 0.75f);
    EXPECT_EQ(y, 0.375f);
}

TEST(OacsStages, MatrixSolveAndMedian)
{
    Core k;
    float u = 0;
    float v = 0;
    // The determinant is 2 * 3 - 1 * 1 = 5, so u = (15 - 10) / 5 = 1 and v = (20 - 5) / 5 = 3.
    k.c->MartixMulti2221(&u, &v, 2, 1, 1, 3, 5, 10);  // 2u + v = 5, u + 3v = 10
    EXPECT_EQ(u, 1.0f);
    EXPECT_EQ(v, 3.0f);
    // The fourth entry of each row is the expected median. The last two rows cover ties, where
    // equal inputs must still return the repeated value.
    const float kMed[][4] = {{1, 2, 3, 2}, {3, 2, 1, 2}, {2, 3, 1, 2}, {2, 1, 3, 2}, {1, 3, 2, 2}, {5, 5, 1, 5},
                             {-1, -1, -1, -1}};
    for (const auto& m : kMed) {
        float in[3] = {m[0], m[1], m[2]};
        EXPECT_EQ(k.c->Median3(in), m[3]) << m[0] << " " << m[1] << " " << m[2];
    }
}

// 40 x 30 planes of the log-chroma stage.
struct HnZ {
    static constexpr int w = 40, h = 30, n = w * h;
    std::vector<float> logRG = std::vector<float>(n), logBG = std::vector<float>(n), hR = std::vector<float>(n),
                       hB = std::vector<float>(n), khzR = std::vector<float>(n), khzB = std::vector<float>(n),
                       zCos = std::vector<float>(n), zSin = std::vector<float>(n), spR = std::vector<float>(n, 0.5f),
                       spB = std::vector<float>(n, 0.25f);
    // These give R/G = 0.5 and B/G = 2, so the log ratios are -ln 2 and +ln 2 and cancel in the
    // sum T. Changing one of the planes moves the expected means in the test below.
    std::vector<int> R = std::vector<int>(n, 1000), G = std::vector<int>(n, 2000), B = std::vector<int>(n, 4000);
    float meanS = 0, meanT = 0, hMaxR = 0, hMaxB = 0;
    int posR = 0, negB = 0;

    void run(TsfCore* c, float* ccsR, float* ccsB, float* thd)
    {
        c->HnZ_Computation(logRG.data(), logBG.data(), hR.data(), hB.data(), khzR.data(), khzB.data(), nullptr,
                           nullptr, zCos.data(), zSin.data(), &meanS, &meanT, &posR, &negB, &hMaxR, &hMaxB, R.data(),
                           G.data(), B.data(), spR.data(), spB.data(), ccsR, ccsB, thd, thd, w, h);
    }
};

TEST(OacsStages, LogChromaDirectionAndSignedLargestH)
{
    Core k;
    HnZ z;
    // R/G becomes 2 here, so this block's log ratio is +ln 2 and its H_R takes the opposite sign
    // to the rest.
    z.R[5] = 4000;                           // one block with a larger R/G
    float ccsR[6] = {-0.25f, 0.5f, 0, 0, 0, 0};  // H_R = -0.25 + 0.5 x'
    float ccsB[6] = {0.125f, 0, 0, 0, 0, 0};
    float thd[2] = {-1.0f, 1.0f};
    z.run(k.c, ccsR, ccsB, thd);

    // Block at row 15, column 20 (1-based): dx = dy = -0.5.
    const int k15 = 14 * HnZ::w + 19;
    EXPECT_NEAR(z.zCos[k15], -0.70710678f, 1e-6f);
    EXPECT_NEAR(z.zSin[k15], -0.70710678f, 1e-6f);
    EXPECT_NEAR(z.zCos[0], -19.5f / std::sqrt(19.5f * 19.5f + 14.5f * 14.5f), 1e-6f);

    const float ln2 = std::log(2.0f);
    EXPECT_NEAR(z.logRG[0], -ln2, 1e-6f);
    EXPECT_NEAR(z.logBG[0], ln2, 1e-6f);
    EXPECT_NEAR(z.logRG[5], ln2, 1e-6f);
    // Means over all blocks: S = x - y, T = x + y.
    EXPECT_NEAR(z.meanS, 1199 * (-2 * ln2) / 1200, 1e-4f);
    // Ordinary blocks have x + y = 0, so only block 5 adds its 2 ln 2 to T. In S the roles swap:
    // block 5 adds 0 and the other 1199 blocks add -2 ln 2 each.
    EXPECT_NEAR(z.meanT, 2 * ln2 / 1200, 1e-4f);

    // H_R is most negative at the ordinary blocks: the signed largest magnitude.
    EXPECT_LT(z.hMaxR, -0.5f);
    // With x' = x + 0.5 H_R, an ordinary block gets x' = (-0.693 - 0.125) / 0.75 = -1.091 and H_R
    // = -0.795, while block 5 gets about 0.129. The stored maximum keeps the sign of the value
    // with the larger magnitude.
    EXPECT_EQ(z.hMaxR, z.hR[0]);
    EXPECT_EQ(z.hMaxB, 0.125f);
    EXPECT_EQ(z.khzR[0], z.hR[0] * 0.5f);
    // The B product is negated, matching the minus sign in y' = y - q fB. With H_B = 0.125 at
    // every block khzB is negative throughout, which is why negB reaches the full block count
    // below.
    EXPECT_EQ(z.khzB[0], -(z.hB[0] * 0.25f));
    EXPECT_EQ(z.posR, z.hR[5] > 0 ? 1 : 0);
    EXPECT_EQ(z.negB, HnZ::n);
}

TEST(OacsStages, ConstantPlanesFlagEveryInteriorBlock)
{
    Core k;
    constexpr int w = 6, h = 5, n = w * h;
    std::vector<float> rg(n, 0.3f);
    std::vector<float> bg(n);
    for (int i = 0; i < n; ++i) bg[i] = static_cast<float>(i);  // steep: only R/G is flat
    std::vector<uint32_t> flag(n, 0);
    flag[w + 1] = 1;  // flagged already: not counted again
    // One flat plane is enough to flag a block. The count passed in is added to: 10 + 4 * 3
    // interior blocks - 1 already flagged = 21.
    EXPECT_EQ(k.c->Quantization_Computation(flag.data(), rg.data(), bg.data(), 10, w, static_cast<float>(h), 1e-6f),
              10 + (w - 2) * (h - 2) - 1);
    for (int i = 0; i < h; ++i)
        for (int j = 0; j < w; ++j) {
            const bool interior = i > 0 && i < h - 1 && j > 0 && j < w - 1;
            EXPECT_EQ(flag[i * w + j], interior ? 1u : 0u) << i << "," << j;
        }

    // Steep in both planes: nothing is flat; two rows: nothing runs.
    std::vector<uint32_t> none(n, 0);
    EXPECT_EQ(k.c->Quantization_Computation(none.data(), bg.data(), bg.data(), 3, w, static_cast<float>(h), 0.4f), 3);
    // With two rows there is no interior, so even flat planes return the incoming count of 3
    // unchanged.
    EXPECT_EQ(k.c->Quantization_Computation(none.data(), rg.data(), rg.data(), 3, w, 2.0f, 1.0f), 3);
    for (uint32_t f : none) EXPECT_EQ(f, 0u);
}

TEST(OacsStages, FactorIsTheRatioOfRadialDerivatives)
{
    Core k;
    constexpr int w = 5, h = 4, n = w * h;
    std::vector<float> A(n), B(n), c(n, 1.0f), s(n, 0.0f), dA(n, -9.0f), dB(n, -9.0f);
    for (int i = 0; i < n; ++i) {
        A[i] = static_cast<float>(i % w);  // derivative 2 along the rows
        B[i] = -3.0f * A[i];
    }
    // The derivative is the undivided difference of the two neighbours, here along the row because
    // c = 1 and s = 0. It is 2 for A and -6 for B, and the result is 0.5 * 6 / 2 = 1.5, without
    // the sign.
    EXPECT_EQ(k.c->Factor_Computation(dA.data(), dB.data(), A.data(), B.data(), c.data(), s.data(), 0.5f, w, h), 1.5f);
    EXPECT_EQ(dA[w + 1], 2.0f);
    EXPECT_EQ(dB[w + 1], -6.0f);
    EXPECT_EQ(dA[0], -9.0f);  // borders untouched
    // Fewer than 3 rows: 0/0.
    EXPECT_TRUE(std::isnan(k.c->Factor_Computation(dA.data(), dB.data(), A.data(), B.data(), c.data(), s.data(), 0.5f,
                                                   w, 2)));
}

TEST(OacsStages, DerivativeRefinementCutsToTheModelBound)
{
    Core k;
    constexpr int w = 3, h = 3, n = w * h;
    // The largest value is taken with its sign. Using magnitudes would pick 3 from the last entry
    // and raise the bound.
    float refs[4] = {0.5f, 2.0f, 1.0f, -3.0f};  // largest 2
    std::vector<float> sp(n, 0.25f), dsp(n, 0.5f);
    struct Row {
        bool plus;
        float d, want;
    };
    // bound = 2 * c * b / a = 2 * 1 * 0.5 / 0.5 = 2; lim = |2 * 0.5 / (1 +- 0.5)|.
    constexpr Row kRows[] = {{true, 5.0f, 2.0f / 3.0f}, {true, -5.0f, -2.0f / 3.0f}, {false, 5.0f, 2.0f},
                             {false, 0.25f, 0.25f}};
    for (const Row& r : kRows) {
        std::vector<float> d(n, r.d);
        k.c->DerLOG_Refine(d.data(), refs, sp.data(), dsp.data(), 0.5f, 0.5f, 1.0f, w, h, r.plus);
        // Block 4 is the only interior block of a 3 x 3 plane. The bound of 2 gives 2 * 0.5 / 1.5
        // = 2/3 with plus and 2 * 0.5 / 0.5 = 2 without. A value beyond the limit is cut to it and
        // keeps its sign; 0.25 is within it and stays.
        EXPECT_FLOAT_EQ(d[4], r.want) << r.plus << " " << r.d;
        EXPECT_EQ(d[0], r.d);  // border
    }
    std::vector<float> d(n, 5.0f);
    k.c->DerLOG_Refine(d.data(), refs, sp.data(), dsp.data(), 0.5f, 0.5f, 1.0f, w, 2, true);
    EXPECT_EQ(d[4], 5.0f);
}

TEST(OacsStages, HRefineDropsTheMinoritySignAndFlaggedNeighbourhoods)
{
    Core k;
    constexpr int w = 5, h = 4, n = w * h;
    struct Row {
        const char* name;
        int count;
        bool neg;
        float keptSign;  // sign of the interior values that stay
    };
    // n = (w * h) / 2 takes the >= branch: the positive values (times s) go.
    const Row kRows[] = {{"half: positives go", n / 2, false, -1.0f},
                         {"more than half: negatives go", n / 2 + 1, false, 1.0f},
                         {"neg, half: negatives go", n / 2, true, 1.0f}};
    for (const Row& r : kRows) {
        std::vector<float> A(n), B(n), C(n, 7.0f);
        // The width is odd, so alternating by index makes a checkerboard and both signs occur in
        // the interior, whichever one is dropped.
        for (int i = 0; i < n; ++i) A[i] = B[i] = (i % 2 == 0) ? 1.0f : -1.0f;
        std::vector<uint32_t> flag(n, 0);
        // With 20 blocks the switch lies between counts 10 and 11: 10 drops the positives and 11
        // the negatives. Setting neg reverses the choice.
        k.c->H_Refine(A.data(), B.data(), C.data(), flag.data(), r.count, 1, w, h, r.neg);
        for (int i = 1; i < h - 1; ++i)
            for (int j = 1; j < w - 1; ++j) {
                const int q = i * w + j;
                const float orig = (q % 2 == 0) ? 1.0f : -1.0f;
                EXPECT_EQ(A[q], orig == r.keptSign ? orig : 0.0f) << r.name << " " << q;
                EXPECT_EQ(B[q], A[q]) << r.name;
            }
        EXPECT_EQ(A[0], 1.0f) << r.name;  // border untouched
    }

    // A flagged block clears its cross of A and B, and C at the block when zeroC.
    for (int zeroC : {0, 1}) {
        // All negative with n = 0: the sign test drops nothing.
        std::vector<float> A(n, -1.0f), B(n, -1.0f), C(n, 7.0f);
        std::vector<uint32_t> flag(n, 0);
        flag[w + 2] = 1;
        k.c->H_Refine(A.data(), B.data(), C.data(), flag.data(), 0, zeroC, w, h, false);
        // These are the flagged block, its left and right neighbours, and those above and below.
        // Index 2 lies in the border row, so clearing around a flag reaches the border, which the
        // sign test leaves alone.
        for (int q : {w + 1, w + 2, w + 3, 2, 2 * w + 2}) {
            EXPECT_EQ(A[q], 0.0f) << q;
            EXPECT_EQ(B[q], 0.0f) << q;
        }
        // A diagonal neighbour keeps its value, so the cleared shape is a cross and not a 3 x 3
        // square.
        EXPECT_EQ(A[2 * w + 1], -1.0f);
        EXPECT_EQ(C[w + 2], zeroC ? 0.0f : 7.0f);
        EXPECT_EQ(C[w + 1], 7.0f);
    }
}

}  // namespace
