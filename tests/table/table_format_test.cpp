/*
 * Pins the bit layouts and integer rules of the table code with literal expected values, so a
 * change of format fails here even if encoder and decoder still agree with each other. The
 * coefficient tests build on one another: first the value of a single 20-bit field, then its place
 * in the words, then random round trips. The block, gain and exported data tests stand alone.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>

#include "lsc_table.h"

TEST(CoefField, SignMagnitude)
{
    EXPECT_EQ(lsc_coef_encode(-1), 0x80001u);
    EXPECT_EQ(lsc_coef_decode(0x80001u), -1);
    EXPECT_EQ(lsc_coef_encode(0x7FFFF), 0x7FFFFu);
    EXPECT_EQ(lsc_coef_decode(0x7FFFFu), 0x7FFFF);
    // Sign bit with zero magnitude also decodes to 0, though encoding 0 gives plain 0, so two bit
    // patterns share that value.
    EXPECT_EQ(lsc_coef_decode(0x80000u), 0);
    EXPECT_EQ(lsc_coef_encode(-0x7FFFF), 0xFFFFFu);
    EXPECT_EQ(lsc_coef_decode(0xFFFFFu), -0x7FFFF);
    EXPECT_EQ(lsc_coef_encode(0), 0u);
    // The polynomial fits' form of a negative slot: (1 << (pos - 1)) - v.
    EXPECT_EQ((1u << (Coef_SignBit_Pos[4] - 1)) + 5u, lsc_coef_encode(-5));
}

TEST(CoefField, WordPositions)
{
    // Two 17x17-style blocks; coefficient 11 of channel 2 of block 0 is
    // bits 8..27 of word 23, coefficient 1 of channel 0 of block 1
    // straddles words 32 and 33.
    uint32_t t[64] = {};
    lsc_coef_field_set(&t[16], 11, 0xABCDEu);
    EXPECT_EQ(t[23], 0xABCDEu << 8);
    lsc_coef_field_set(&t[32], 1, 0x12345u);
    // Three fields share a 64-bit pair, so field 1 starts at bit 20: its low 12 bits (0x345) fill
    // the first word and the upper 8 (0x12) open the next.
    EXPECT_EQ(t[32], 0x345u << 20);
    EXPECT_EQ(t[33], 0x12u);
    EXPECT_EQ(lsc_coef_field_get(&t[32], 1), 0x12345u);
}

TEST(CoefField, RandomPackRoundTripKeepsHighBitsZero)
{
    std::mt19937 rng(7);
    // The range is symmetric because 19 magnitude bits cannot hold -0x80000.
    std::uniform_int_distribution<int32_t> d(-0x7FFFF, 0x7FFFF);
    for (int rep = 0; rep < 200; ++rep) {
        uint32_t w[8] = {};
        int32_t v[12];
        for (int k = 0; k < 12; ++k) {
            v[k] = d(rng);
            lsc_coef_field_set(w, k, lsc_coef_encode(v[k]));
        }
        for (int k = 0; k < 12; ++k) ASSERT_EQ(lsc_coef_decode(lsc_coef_field_get(w, k)), v[k]);
        // Three 20-bit fields use 60 bits of each pair, which leaves the top four bits of the odd
        // word zero.
        for (int p = 0; p < 4; ++p) ASSERT_EQ(w[2 * p + 1] >> 28, 0u);
    }
}

TEST(BlockRule, ListedCases)
{
    struct Row { int len, n, blk, first, last; };
    constexpr Row rows[] = {
        {4000, 17, 125, 125, 125},
        {3000, 17, 93, 99, 99},
        {4002, 17, 125, 125, 126},
        {4208, 17, 131, 135, 135},
        {100, 1, 0, 25, 25},  // one point: zero middle block
        // Host words at the int limits, formed in 64 bits: a zero count
        // (three middle blocks of -half subtracted) and the lowest count
        // (n - 1 below INT_MIN).
        {INT_MAX, 0, -(INT_MAX >> 1), -(INT_MAX >> 1), -(INT_MAX >> 1)},
        {4000, INT_MIN, 0, 1000, 1000},
    };
    // For 3000/17, half the length is 1500 and the block 1500 / 16 = 93; the 14 middle blocks take
    // 1302, and the remaining 198 splits into 99 and 99.
    for (const auto& r : rows) {
        int blk = -1, last = -1, first = -1;
        EXPECT_EQ(compute_block_length(r.len, r.n, &blk, &last, &first), 1);
        EXPECT_EQ(blk, r.blk) << r.len << "/" << r.n;
        EXPECT_EQ(first, r.first) << r.len << "/" << r.n;
        EXPECT_EQ(last, r.last) << r.len << "/" << r.n;
    }
    int blk, last;
    compute_block_length(4000, 17, &blk, &last);
    EXPECT_EQ(blk, 125);
    // Without a first width, only the last block absorbs the remainder, so n - 2 blocks are
    // subtracted instead of n - 3.
    EXPECT_EQ(last, 2000 - 125 * 15);
    compute_block_length(INT_MAX, 0, &blk, &last);
    EXPECT_EQ(last, -(INT_MAX >> 1));
    compute_block_length(4000, INT_MIN, &blk, &last);
    EXPECT_EQ(last, 2000);
}

TEST(BlockRule, SumsToHalfOverSweep)
{
    for (int len = 16; len <= 9000; len += 37)
        for (int n = 3; n <= 65; n += 3) {
            // Shorter lengths would give a zero middle block.
            if ((len >> 1) < n - 1) continue;
            int blk, last, first;
            compute_block_length(len, n, &blk, &last, &first);
            ASSERT_EQ(first + blk * (n - 3) + last, len >> 1) << len << "/" << n;
            // An odd remainder gives its extra unit to the last block, as 251 splits into 125 and
            // 126.
            ASSERT_GE(last, first);
        }
}

TEST(PackedGain, Unpack)
{
    // The low half of each word comes first, and 0xFFFF must read as 65535, without sign
    // extension.
    const uint32_t pt[2] = {0x20001FFFu, 0xFFFF0001u};
    EXPECT_EQ(lsc_packed_gain(pt, 0), 8191u);
    EXPECT_EQ(lsc_packed_gain(pt, 1), 8192u);
    EXPECT_EQ(lsc_packed_gain(pt, 2), 1u);
    EXPECT_EQ(lsc_packed_gain(pt, 3), 65535u);
}

TEST(ExportedData, Contents)
{
    for (int k = 0; k < 12; ++k) EXPECT_EQ(Coef_SignBit_Pos[k], 20);
    LSC_PARAM_T want{};
    want.grid_x = 17;
    want.grid_y = 17;
    EXPECT_EQ(std::memcmp(&g_lsc_param, &want, sizeof want), 0);
    // Every curve is 1.0 and flat at the centre and near 1 - 0.05 r at t = 1.
    for (int r = 0; r < 11; ++r) {
        EXPECT_EQ(poly_ratio[r][5], 1000000);
        EXPECT_EQ(poly_ratio[r][4], 0);
        long sum = 0;
        // At t = 1 every power of t is 1, so the polynomial's value is the plain sum of its
        // coefficients, scaled by 1000000.
        for (int k = 0; k < 6; ++k) sum += poly_ratio[r][k];
        EXPECT_NEAR(sum, 1000000 - 50000 * r, 1) << r;
    }
    EXPECT_EQ(poly_ratio[8][0], 1735111);
    EXPECT_EQ(poly_ratio[3][3], -130889);
    EXPECT_EQ(g_raw, nullptr);
    EXPECT_EQ(g_src_tbl_float, nullptr);
    for (unsigned char b : g_lsc_result.bytes) EXPECT_EQ(b, 0);
}
