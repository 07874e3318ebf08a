// Edge-preserving filter: luma, the power-of-two resizers, the bilateral
// filter and the edge map, with hand-worked values, refusals and the
// synthetic camera's statistics.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/tsf_core_records.h"
#include "lsc_edge_filter.h"
#include "support/synthetic_camera.h"

namespace {

// Settings without the module's messages.
struct Settings {
    // gtest allows one stdout capture at a time, so a Settings object must not be created or
    // destroyed while a test is capturing.
    std::unique_ptr<Setting_Edge_Preserving_Filter> s;
    explicit Settings(const int* config = nullptr)
    {
        testing::internal::CaptureStdout();
        if (config == nullptr) {
            s.reset(new Setting_Edge_Preserving_Filter());
        } else {
            // GetSetting takes a non-const pointer, so it works on a copy and the caller's array
            // stays as it is.
            std::vector<int> c(config, config + EDGE_CONFIG_REG_WORDS);
            s.reset(GetSetting(c.data()));
        }
        testing::internal::GetCapturedStdout();
    }
    ~Settings()
    {
        // The destructor prints too. Left to the unique_ptr member it would run after this body,
        // outside the capture.
        testing::internal::CaptureStdout();
        s.reset();
        testing::internal::GetCapturedStdout();
    }
    Setting_Edge_Preserving_Filter* get() { return s.get(); }
    // With W = 0 each tap weighs (4 + 0) >> 3 = 0, so the weight sum is 0 and BLF passes the
    // source through, clamped. Tests then switch on single classes.
    void clear_weights()
    {
        for (EdgeBilateralBlock& b : s->block)
            for (int32_t& w : b.spatial_weight) w = 0;
    }
};

TEST(LoadTsfsoToBuffer, LumaTruncatesAndKeepsTheLow16Bits)
{
    struct Row { const char* name; int r, g, b, bits; short want; } rows[] = {
        {"grey 1", 1, 1, 1, 8, 0},         {"grey 2", 2, 2, 2, 8, 1},       {"grey 100", 100, 100, 100, 8, 100},
        {"grey 255", 255, 255, 255, 8, 255}, {"red", 255, 0, 0, 8, 76},      {"bits 12", 4095, 4095, 4095, 12, 255},
        {"bits 16", 16 * 1000, 16 * 1000, 16 * 1000, 16, 62},  // 1000 >> 4 = 62
        {"low 16 bits", 70000, 70000, 70000, 8, 4464},         {"-1 truncates to 0", -16, -16, -16, 12, 0},
        {"-2 truncates to -1", -32, -32, -32, 12, -1},
    };
    // The input is scaled down by bits - 8 places: 4095 at 12 bits gives 255. Results are cut
    // toward zero, so grey 2 gives 1 and -16 at 12 bits gives 0, and 70000 is stored as 70000 -
    // 65536 = 4464.
    for (const Row& r : rows) {
        int R[2] = {r.r, 0}, G[2] = {r.g, 0}, B[2] = {r.b, 0};
        short y[2] = {-7, -7};
        Load_tsfso_to_buffer(R, G, B, r.bits, y, 1, 2);
        EXPECT_EQ(y[0], r.want) << r.name;
        EXPECT_EQ(y[1], 0) << r.name;
    }
}

TEST(LoadTsfsoToBuffer, NoRowsDoNothingAndBitsBelowEightAreRefused)
{
    int R[1] = {100}, G[1] = {100}, B[1] = {100};
    short y[1] = {-7};
    testing::internal::CaptureStdout();
    Load_tsfso_to_buffer(R, G, B, 8, y, 0, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    testing::internal::CaptureStdout();
    Load_tsfso_to_buffer(R, G, B, 7, y, 1, 1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[Load_tsfso_to_buffer][Error]"), std::string::npos) << out;
    // The first line break is also the last character, so the refusal prints a single line.
    EXPECT_EQ(out.find('\n'), out.size() - 1) << out;
    EXPECT_EQ(y[0], -7);
}

TEST(Power2Resize, DownscalerTapsAndRounding)
{
    // n = 1 on rows a b c d: (4a + 3b + c + 4) >> 3 and (b + 3c + 4d + 4) >> 3
    // (floor for negatives); equal rows keep the vertical pass exact.
    short src[8] = {10, 20, 35, 90, 10, 20, 35, 90};
    short dst[3] = {0, 0, -7};
    // The outermost row stands in for the missing one, which turns taps 1 3 3 1 into 4 3 1: (40 +
    // 60 + 35 + 4) >> 3 = 17 and (20 + 105 + 360 + 4) >> 3 = 61. The return value is the sum of
    // the outputs.
    EXPECT_EQ(DRZ_2_POWER_16_TAP_2N(src, dst, 1, 4, 2), 17 + 61);
    EXPECT_EQ(dst[0], 17);
    EXPECT_EQ(dst[1], 61);
    EXPECT_EQ(dst[2], -7);
    short neg[8] = {-10, -20, -35, -90, -10, -20, -35, -90};
    DRZ_2_POWER_16_TAP_2N(neg, dst, 1, 4, 2);
    EXPECT_EQ(dst[0], -17);  // -131 >> 3
    EXPECT_EQ(dst[1], -61);  // -481 >> 3
    // The vertical pass on a column a b c d.
    short col[8] = {10, 10, 20, 20, 35, 35, 90, 90};
    DRZ_2_POWER_16_TAP_2N(col, dst, 1, 2, 4);
    EXPECT_EQ(dst[0], 17);
    EXPECT_EQ(dst[1], 61);
    // n = 2: taps 1 3 5 7 7 5 3 1 on the row 0, 8, ..., 56.
    short ramp[32];
    for (int k = 0; k < 32; ++k) ramp[k] = static_cast<short>(8 * (k % 8));
    // The first output sees cells 0 0 0 1 2 3 4 5 after clamping: 7 * 8 + 7 * 16 + 5 * 24 + 3 * 32
    // + 40 = 424. The taps add up to 32 per direction, hence the shift by 5.
    EXPECT_EQ(DRZ_2_POWER_16_TAP_2N(ramp, dst, 2, 8, 4), 13 + 43);
    EXPECT_EQ(dst[0], 13);  // (424 + 16) >> 5
    EXPECT_EQ(dst[1], 43);  // (1368 + 16) >> 5
}

TEST(Power2Resize, UpscalerPhasesRoundTowardMinusInfinity)
{
    short src[2] = {10, 0};  // one column
    short dst[9], vert[5];
    std::fill(std::begin(dst), std::end(dst), -7);
    std::fill(std::begin(vert), std::end(vert), -7);
    // Falling from 10 to 0 the phases are 10 + ((2 - 10) >> 2) = 8 and 10 + ((2 - 30) >> 2) = 3.
    // The last argument receives the column stretched only vertically, 1 x 4 cells, and the
    // entries behind both buffers must stay at -7.
    URZ_2_POWER_16(src, dst, 1, 1, 2, vert);
    const short want[4] = {10, 8, 3, 0};
    for (int j = 0; j < 4; ++j) {
        EXPECT_EQ(vert[j], want[j]) << j;
        EXPECT_EQ(dst[2 * j], want[j]) << j;
        EXPECT_EQ(dst[2 * j + 1], want[j]) << j;
    }
    EXPECT_EQ(vert[4], -7);
    EXPECT_EQ(dst[8], -7);
    // The row 0, 10: 0, 0 + ((2 + 10) >> 2), 0 + ((2 + 30) >> 2), 10.
    short row[2] = {0, 10};
    URZ_2_POWER_16(row, dst, 1, 2, 1, nullptr);
    const short want_row[4] = {0, 3, 8, 10};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(dst[i], want_row[i]) << i;
        EXPECT_EQ(dst[4 + i], want_row[i]) << i;
    }
    // Full 16-bit differences with n = 3: every phase lies between the two
    // samples, rising.
    short extreme[2] = {-32768, 32767};
    // n = 3 turns 1 x 2 cells into 8 x 16. The difference of 65535 does not fit a short, so narrow
    // arithmetic would wrap and break the rising order.
    short tall[8 * 16];
    URZ_2_POWER_16(extreme, tall, 3, 1, 2, nullptr);
    for (int j = 1; j < 16; ++j) ASSERT_GE(tall[8 * j], tall[8 * (j - 1)]) << j;
    EXPECT_EQ(tall[0], -32768);
    EXPECT_EQ(tall[8 * 15 + 7], 32767);
}

TEST(Power2Resize, RefusedSizesWriteNothing)
{
    struct Case { const char* name; int n, w, h; } down[] = {
        {"n 0", 0, 4, 4}, {"odd width", 1, 5, 4}, {"odd height", 1, 4, 3}, {"2^n beyond", 3, 4, 8},
        {"empty", 1, 0, 0}, {"negative", 1, -4, 4}, {"n 31", 31, 4, 4}, {"n 24", 24, 1 << 24, 1 << 24},
    };
    // The buffers hold 64 cells, so oversized cases such as 2^24 x 2^24 have to be refused before
    // the first read or write.
    short src[64] = {}, dst[64];
    for (const Case& c : down) {
        std::fill(std::begin(dst), std::end(dst), -7);
        testing::internal::CaptureStdout();
        EXPECT_EQ(DRZ_2_POWER_16_TAP_2N(src, dst, c.n, c.w, c.h), 0) << c.name;
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("[DRZ_2_POWER_16_TAP_2N][Error]"), std::string::npos) << c.name;
        for (short v : dst) ASSERT_EQ(v, -7) << c.name;
    }
    Case up[] = {{"n 0", 0, 2, 2}, {"width 0", 1, 0, 2}, {"height -1", 1, 2, -1}, {"too many cells", 16, 1, 1},
                 {"n 31", 31, 1, 1}};
    for (const Case& c : up) {
        std::fill(std::begin(dst), std::end(dst), -7);
        testing::internal::CaptureStdout();
        // The scratch column is the upper half of dst, so one marker check covers both buffers.
        URZ_2_POWER_16(src, dst, c.n, c.w, c.h, dst + 32);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("[URZ_2_POWER_16][Error]"), std::string::npos) << c.name;
        for (short v : dst) ASSERT_EQ(v, -7) << c.name;
    }
}

TEST(Blf, RangeWeightStepsAtTheShiftedThresholds)
{
    // Only the four taps of class (1,0) weigh, with W; the cell left of the
    // 200 sees its guide difference, shifted by 2 and capped at 255, against
    // th1..th8 = 29, 52, 70, 87, 104, 124, 148, th8. weight = (4 + W r) >> 3.
    struct Row { const char* name; int w, th8, diff, want; } rows[] = {
        {"119 >> 2 = 29: r 8", 8, 191, 119, (1600 + 16) / 32},
        {"120 >> 2 = 30: r 7", 8, 191, 120, (1400 + 15) / 31},
        {"d 100: r 4, (4 + 4) >> 3 = 1", 1, 191, 400, (200 + 2) / 4},
        {"d 105: r 3, (4 + 3) >> 3 = 0", 1, 191, 420, 1 / 3},
        {"d 500 capped at 255 <= th8: r 1", 8, 255, 2000, (200 + 12) / 25},
        {"d 255 above th8: r 0", 8, 254, 1020, 12 / 24},
    };
    // First row: d = 29 reaches th1, r = 8, and each of the four taps weighs (4 + 64) >> 3 = 8,
    // giving (8 * 200 + 16) / 32 = 50. Second row: d = 30 gives r = 7 and weight 7 beside three
    // taps of 8, so the divisor is 31 and the result 45.
    for (const Row& r : rows) {
        Settings st;
        st.clear_weights();
        EdgeBilateralBlock& b = st.get()->block[2];
        b.range_shift = 2;
        b.range_threshold[edge_threshold_index(8)] = r.th8;
        b.spatial_weight[edge_class_index(1, 0)] = r.w;
        short guide[9 * 9] = {}, src[9 * 9] = {}, dst[9 * 9];
        guide[4 * 9 + 5] = static_cast<short>(r.diff);
        src[4 * 9 + 5] = 200;
        BLF(guide, src, dst, 9, 9, 0, 0, 0, st.get());
        EXPECT_EQ(dst[4 * 9 + 4], r.want) << r.name;
    }
}

TEST(Blf, ZeroWeightsLeaveTheSourceClamped)
{
    Settings st;
    st.clear_weights();
    std::vector<short> src(13 * 7), dst(13 * 7, -7);
    // The values run from -100 up to 399, so both ends of the clamp to 0..255 are exercised.
    for (size_t k = 0; k < src.size(); ++k) src[k] = static_cast<short>(static_cast<int>(k * 37 % 500) - 100);
    BLF(src.data(), src.data(), dst.data(), 13, 7, 0, 1, 0, st.get());
    for (size_t k = 0; k < src.size(); ++k) ASSERT_EQ(dst[k], std::clamp<short>(src[k], 0, 255)) << k;
}

TEST(Blf, FlagsPickTheBlock)
{
    // Block b weighs only one class; src is constant per class around the
    // centre of a 9 x 9 plane, so the result names the class and the block.
    const int cls[6][2] = {{1, 0}, {1, 1}, {2, 0}, {2, 1}, {2, 2}, {3, 0}};
    Settings st;
    st.clear_weights();
    for (int b = 0; b < 6; ++b) st.get()->block[b].spatial_weight[edge_class_index(cls[b][0], cls[b][1])] = 8;
    short guide[81] = {}, src[81], dst[81];
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 9; ++x) {
            const int a = std::abs(y - 4), c = std::abs(x - 4);
            // The value spells the class: (2,1) gives 60 + 10 + 5 = 75, and the six classes in use
            // differ. The largest value is 165, so clamping cannot hide a wrong block.
            src[y * 9 + x] = static_cast<short>(30 * std::max(a, c) + 10 * std::min(a, c) + 5);
        }
    struct Row { int alt, half, channel, block; } rows[] = {
        {1, 0, 0, 0}, {1, 1, 0, 0}, {0, 1, 0, 1}, {0, 0, 0, 2},
        {1, 0, 1, 3}, {1, 1, 2, 3}, {0, 1, 1, 4}, {0, 0, 5, 5},
    };
    // alt wins over half, and channels other than 0 use blocks 3 to 5. The guide is flat, so the
    // taps of the chosen class weigh alike and their mean is the class value itself.
    for (const Row& r : rows) {
        BLF(guide, src, dst, 9, 9, r.alt, r.half, r.channel, st.get());
        EXPECT_EQ(dst[40], 30 * cls[r.block][0] + 10 * cls[r.block][1] + 5)
            << "alt " << r.alt << " half " << r.half << " channel " << r.channel;
    }
}

// The bilateral filter as the algorithm states it, tap by tap over the 81
// window cells with clamped indices and 64-bit sums reduced to 32 bits.
std::vector<short> reference_blf(const std::vector<short>& guide, const std::vector<short>& src, int w, int h,
                                 const EdgeBilateralBlock& b)
{
    auto at = [&](const std::vector<short>& p, int x, int y) {
        return p[std::clamp(y, 0, h - 1) * w + std::clamp(x, 0, w - 1)];
    };
    int th[9];
    for (int k = 1; k <= 8; ++k) th[k] = b.range_threshold[edge_threshold_index(k)];
    std::vector<short> out(src.size());
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int gc = at(guide, x, y);
            uint32_t sum_w = 0, sum_v = 0;
            for (int dy = -4; dy <= 4; ++dy) {
                for (int dx = -4; dx <= 4; ++dx) {
                    const int a = std::abs(dy), c = std::abs(dx);
                    // Ordering the two distances as (larger, smaller) folds the 81 window cells
                    // into 15 classes, so mirrored and transposed cells share one weight.
                    const uint32_t W = static_cast<uint32_t>(
                        b.spatial_weight[edge_class_index(std::max(a, c), std::min(a, c))]);
                    const int d = std::min(std::abs(at(guide, x + dx, y + dy) - gc) >> (b.range_shift & 31), 255);
                    int r = 0;
                    // The first threshold in the order th1 to th8 that d does not exceed decides,
                    // even if the values are unsorted. If none matches, r stays 0.
                    for (int k = 1; k <= 8; ++k) {
                        if (d <= th[k]) {
                            r = 9 - k;
                            break;
                        }
                    }
                    // Product and sum wrap as unsigned; the conversion to signed comes before the
                    // shift, so a negative weight stays negative.
                    const int32_t weight = static_cast<int32_t>(4u + W * static_cast<uint32_t>(r)) >> 3;
                    sum_w += static_cast<uint32_t>(weight);
                    sum_v += static_cast<uint32_t>(weight) * static_cast<uint32_t>(at(src, x + dx, y + dy));
                }
            }
            const int32_t sw = static_cast<int32_t>(sum_w);
            // A weight sum below 1 leaves the source value in place, which also avoids a division
            // by zero. Otherwise sw / 2 is added for rounding before the division, and the clamp
            // below applies to both cases.
            int32_t res = at(src, x, y);
            if (sw >= 1) res = static_cast<int32_t>(static_cast<int64_t>(static_cast<int32_t>(sum_v + sw / 2)) / sw);
            out[y * w + x] = static_cast<short>(std::clamp(res, 0, 255));
        }
    }
    return out;
}

// Random blocks (thresholds in any order, negative and huge weights, shifts
// past 31) and random planes, guide apart from src and the same plane.
TEST(Blf, MatchesTheTapByTapFormOnRandomBlocks)
{
    std::mt19937 rng(6102);
    for (int trial = 0; trial < 60; ++trial) {
        Settings st;
        EdgeBilateralBlock& b = st.get()->block[trial % 6];
        b.range_shift = static_cast<int32_t>(rng() % 40);
        // Values run from -20 to 279: a negative threshold is never met, and one of 255 or more is
        // always met because d is capped at 255.
        for (int32_t& t : b.range_threshold) t = static_cast<int32_t>(rng() % 300) - 20;
        // The array holds th4..th1 and then th8..th5, so sorting it downwards makes th1 to th4
        // rise and leaves th5 to th8 no higher than th1.
        if (trial % 3 == 0) std::sort(std::begin(b.range_threshold), std::end(b.range_threshold), std::greater<>());
        for (int32_t& w : b.spatial_weight) {
            const uint32_t r = rng();
            w = r % 5 == 0 ? 0 : r % 7 == 0 ? static_cast<int32_t>(r) : static_cast<int32_t>(r % 64) - 8;
        }
        // Planes of 3..22 by 1..12 cells are often smaller than the 9 x 9 window, so indices clamp
        // on both sides at once.
        const int w = 3 + static_cast<int>(rng() % 20), h = 1 + static_cast<int>(rng() % 12);
        std::vector<short> guide(w * h), src(w * h), dst(w * h, -7);
        for (int k = 0; k < w * h; ++k) {
            guide[k] = static_cast<short>(rng() % 1200) - 300;
            src[k] = static_cast<short>(rng() % 400) - 60;
        }
        const bool same = trial % 2 == 0;
        const std::vector<short>& g = same ? src : guide;
        // The flags follow from the block number so that BLF picks the very block filled above:
        // alt for 0 and 3, half for 1 and 4, neither for 2 and 5.
        const int alt = trial % 6 == 0 || trial % 6 == 3, half = trial % 6 == 1 || trial % 6 == 4;
        const int channel = trial % 6 >= 3 ? 1 : 0;
        BLF(const_cast<short*>(g.data()), src.data(), dst.data(), w, h, alt, half, channel, st.get());
        ASSERT_EQ(dst, reference_blf(g, src, w, h, b)) << "trial " << trial << " " << w << "x" << h;
    }
}

TEST(Blf, WrapsUncheckedHostWeights)
{
    // W * r and the sums wrap in 32 bits instead of overflowing.
    Settings st;
    // With r = 8 the product wraps to -8, so the weight becomes (4 - 8) >> 3 = -1. Whatever the
    // sums give, the result has to stay in 0..255.
    for (int32_t& w : st.get()->block[2].spatial_weight) w = INT32_MAX;
    std::vector<short> src(10 * 10), dst(10 * 10, -7);
    for (size_t k = 0; k < src.size(); ++k) src[k] = static_cast<short>(k * 7 % 256);
    BLF(src.data(), src.data(), dst.data(), 10, 10, 0, 0, 0, st.get());
    for (short v : dst) {
        ASSERT_GE(v, 0);
        ASSERT_LE(v, 255);
    }
}

TEST(EdgePreservingFilter, FlatPlaneGivesAnEmptyMap)
{
    Settings st;
    for (short level : {0, 123, 255}) {
        std::vector<short> in(40 * 30, level), out(40 * 30, -7);
        EdgePreservingFilter(out.data(), in.data(), 40, 30, 1, st.get());
        for (short v : out) ASSERT_EQ(v, 0) << level;
    }
}

TEST(EdgePreservingFilter, MapIsFiveTimesTheDifferenceUpTo50)
{
    // With every weight 0 both filters pass their planes through, clamped:
    // the half-resolution path of a 10000 plane is 255 everywhere, so cells
    // of 205, 204 and 255 and above differ by 50, 51 and 0.
    int config[EDGE_CONFIG_REG_WORDS] = {};
    Settings st(config);
    std::vector<short> in(40 * 30, 10000), out(40 * 30, -7);
    // 5 * (255 - 205) = 250 and 5 * (255 - 204) = 255. The remaining 10000 cells clamp to 255 on
    // both paths, so their difference is 0.
    in[5 * 40 + 5] = 205;
    in[20 * 40 + 30] = 204;
    in[10 * 40 + 12] = 255;
    EdgePreservingFilter(out.data(), in.data(), 40, 30, 1, st.get());
    for (int k = 0; k < 40 * 30; ++k) {
        const short want = k == 5 * 40 + 5 ? 250 : k == 20 * 40 + 30 ? 255 : 0;
        ASSERT_EQ(out[k], want) << k;
    }
}

TEST(EdgePreservingFilter, StepEdgeMarksOnlyCellsNearTheEdge)
{
    // The default blocks weigh up to two (half-resolution) cells out, so a
    // step between columns 18 and 19 marks columns 12..25 at most, the
    // strongest mark next to the step.
    Settings st;
    std::vector<short> in(40 * 30), out(40 * 30, -7);
    for (int k = 0; k < 40 * 30; ++k) in[k] = k % 40 < 19 ? 60 : 180;
    EdgePreservingFilter(out.data(), in.data(), 40, 30, 1, st.get());
    for (int y = 0; y < 30; ++y) {
        const short* row = &out[y * 40];
        for (int x = 0; x < 12; ++x) ASSERT_EQ(row[x], 0) << x << "," << y;
        for (int x = 26; x < 40; ++x) ASSERT_EQ(row[x], 0) << x << "," << y;
        // A mark of 80 means the two filtered planes differ by 16 levels somewhere in columns 15
        // to 22.
        EXPECT_GE(*std::max_element(row + 15, row + 23), 80) << y;
    }
}

TEST(EdgePreservingFilter, OtherChannelsUseTheirOwnBlocks)
{
    // Channel 1 with blocks 4, 5 gives what channel 0 gives with blocks 1, 2
    // set to them.
    Settings st, swapped;
    // Blocks 4 and 5 are moved away from the defaults; otherwise they would equal blocks 1 and 2
    // and the final check could not fail the match.
    st.get()->block[4].spatial_weight[edge_class_index(1, 0)] = 40;
    st.get()->block[5].range_shift = 0;
    st.get()->block[5].spatial_weight[edge_class_index(0, 0)] = 1;
    swapped.get()->block[1] = st.get()->block[4];
    swapped.get()->block[2] = st.get()->block[5];
    std::vector<short> in(2 * 16 * 10), out(2 * 16 * 10, -7), one(16 * 10, -7);
    for (size_t k = 0; k < in.size(); ++k) in[k] = static_cast<short>((k * k * 13 + k * 7) % 256);
    EdgePreservingFilter(out.data(), in.data(), 16, 10, 2, st.get());
    // The second plane starts at 16 * 10 = 160 and is run alone as channel 0, which reads blocks 1
    // and 2.
    EdgePreservingFilter(one.data(), in.data() + 160, 16, 10, 1, swapped.get());
    EXPECT_TRUE(std::equal(one.begin(), one.end(), out.begin() + 160));
    EdgePreservingFilter(one.data(), in.data(), 16, 10, 1, st.get());
    EXPECT_TRUE(std::equal(one.begin(), one.end(), out.begin()));
    EdgePreservingFilter(one.data(), in.data() + 160, 16, 10, 1, st.get());
    EXPECT_FALSE(std::equal(one.begin(), one.end(), out.begin() + 160));  // the blocks matter
}

TEST(EdgePreservingFilter, RefusedCallsWriteNothing)
{
    Settings st;
    struct Case { const char* name; int w, h, ch; bool setting; } cases[] = {
        {"odd width", 41, 30, 1, true}, {"odd height", 40, 29, 1, true}, {"width 0", 0, 30, 1, true},
        {"channels 0", 40, 30, 0, true}, {"negative", -40, 30, 1, true}, {"no settings", 40, 30, 1, false},
    };
    // The buffers are 41 wide, so the odd-width case would stay in bounds even if it ran.
    std::vector<short> in(41 * 30, 100), out(41 * 30, -7);
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        EdgePreservingFilter(out.data(), in.data(), c.w, c.h, c.ch, c.setting ? st.get() : nullptr);
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_NE(log.find("[EdgePreservingFilter][Error]"), std::string::npos) << c.name;
        EXPECT_EQ(log.find('\n'), log.size() - 1) << c.name;
        for (short v : out) ASSERT_EQ(v, -7) << c.name;
    }
}

// The engine's path: the camera's R, G, B statistics (12-bit scale), luma
// at bits 12, the edge map with the camera's ConfigReg. The smooth shading
// of the scene leaves faint marks at most; a step of the scene is marked.
TEST(EdgePreservingFilter, SyntheticCameraStatisticsMarkOnlyARealEdge)
{
    SyntheticCamera cam;
    std::vector<uint32_t> isp_table(SyntheticCamera::kTableBytes / 4);
    QOR_TSF_SET_PROC_INFO_STRUCT frame{};
    cam.frame_input(0, 0, isp_table.data(), &frame);
    constexpr int W = SyntheticCamera::kStatW, H = SyntheticCamera::kStatH;
    std::vector<int> r(W * H), g(W * H), b(W * H);
    for (int k = 0; k < W * H; ++k) {
        r[k] = static_cast<int>(cam.stats[3 * k + 0]);
        g[k] = static_cast<int>(cam.stats[3 * k + 1]);
        b[k] = static_cast<int>(cam.stats[3 * k + 2]);
    }
    std::vector<short> luma(W * H), map(W * H, -7);
    // The sizes go in as rows, then columns, while EdgePreservingFilter below takes width first.
    Load_tsfso_to_buffer(r.data(), g.data(), b.data(), 12, luma.data(), H, W);
    int config[EDGE_CONFIG_REG_WORDS];
    std::memcpy(config, cam.hybrid.data() + 4 * LSC_HYBRID_EDGE_CONFIG_REG, sizeof config);
    Settings st(config);
    // Confirms that the register words were copied from the right place before the map is judged.
    EXPECT_EQ(st.get()->block[2].spatial_weight[edge_class_index(0, 0)], 15);
    EdgePreservingFilter(map.data(), luma.data(), W, H, 1, st.get());
    for (int k = 0; k < W * H; ++k) {
        // The luma floor makes sure the scene is not simply dark, where an almost empty map would
        // prove little. A mark of 20 is a difference of 4 levels.
        ASSERT_GE(luma[k], 60) << k;
        ASSERT_LE(map[k], 20) << k;
    }
    // A grey object, 120 luma levels brighter, over the right half.
    for (int k = 0; k < W * H; ++k) {
        if (k % W < 20) continue;
        // 120 luma levels are 120 * 16 counts on the 12-bit scale. All three channels rise
        // together, so the step is grey.
        r[k] += 120 * 16;
        g[k] += 120 * 16;
        b[k] += 120 * 16;
    }
    Load_tsfso_to_buffer(r.data(), g.data(), b.data(), 12, luma.data(), H, W);
    EdgePreservingFilter(map.data(), luma.data(), W, H, 1, st.get());
    // The step lies between columns 19 and 20; the search covers columns 16 to 23 in each row.
    for (int y = 0; y < H; ++y) EXPECT_GE(*std::max_element(&map[y * W + 16], &map[y * W + 24]), 80) << y;
}

}  // namespace
