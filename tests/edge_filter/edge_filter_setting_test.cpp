// Settings of the edge-preserving filter: defaults, the ConfigReg mapping
// and the order of the module's messages.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "lsc_edge_filter.h"

namespace {

using Words = std::array<int32_t, 165>;

Words words_of(const Setting_Edge_Preserving_Filter& s)
{
    Words w;
    std::memcpy(w.data(), &s, sizeof w);
    return w;
}

// GetSetting prints while it builds the object, so the text is captured and dropped here. The
// caller owns the result, whose destructor prints later, outside this capture.
std::unique_ptr<Setting_Edge_Preserving_Filter> parsed(int* config)
{
    testing::internal::CaptureStdout();
    std::unique_ptr<Setting_Edge_Preserving_Filter> s(GetSetting(config));
    testing::internal::GetCapturedStdout();
    return s;
}

// Block word i (0..24) takes group word kFromGroup[i]: range_shift, unused,
// the classes (3,1) (3,2) (3,3) (4,0) (4,1) (4,2) (4,3) (4,4) (0,0) (1,0)
// (1,1) (2,0) (2,1) (2,2) (3,0), then th4 th3 th2 th1 th8 th7 th6 th5.
constexpr int kFromGroup[25] = {1, 0, 17, 16, 15, 14, 13, 12, 11, 10, 24, 23, 22, 21, 20, 19, 18, 5, 4, 3, 2, 9, 8, 7, 6};
// ConfigReg group of block b.
constexpr int kGroupOfBlock[6] = {0, 2, 4, 1, 3, 5};

TEST(EdgeFilterSetting, DefaultsWordByWord)
{
    testing::internal::CaptureStdout();
    const Setting_Edge_Preserving_Filter s;
    const Words w = words_of(s);
    // Stored order, not logical order: word 10 is the centre weight 15, followed by 9, 6, 2 and 1
    // for classes (1,0) to (2,1), and the last eight words hold th4..th1, then th8..th5.
    const int32_t block[25] = {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 15, 9, 6, 2, 1, 0, 0, 87, 70, 52, 29, 191, 148, 124, 104};
    EXPECT_EQ(w[0], 0);
    for (int b = 0; b < 6; ++b)
        for (int i = 0; i < 25; ++i) EXPECT_EQ(w[1 + 25 * b + i], block[i]) << "block " << b << " word " << i;
    for (int i = 0; i < 12; ++i) EXPECT_EQ(w[151 + i], i % 3 == 0 ? 3 : 1) << i;
    EXPECT_EQ(w[163], 128);
    EXPECT_EQ(w[164], 128);
    testing::internal::GetCapturedStdout();
}

TEST(EdgeFilterSetting, ConfigRegMapsEveryWordOfAllSixBlocks)
{
    int config[EDGE_CONFIG_REG_WORDS];
    // Each register word gets its own non-zero value, so a failed check shows which word was read
    // instead.
    for (int k = 0; k < EDGE_CONFIG_REG_WORDS; ++k) config[k] = k + 1000;
    const auto s = parsed(config);
    const Words w = words_of(*s);
    EXPECT_EQ(w[0], 0);
    EXPECT_EQ(s->gain_a, 1000);
    EXPECT_EQ(s->gain_b, 1001);
    // The 2 skips the two gains in front of the groups. Block 3, word 20 (th1) reads group 1, word
    // 2: 1000 + 2 + 25 + 2 = 1029.
    for (int b = 0; b < 6; ++b)
        for (int i = 0; i < 25; ++i)
            EXPECT_EQ(w[1 + 25 * b + i], 1000 + 2 + 25 * kGroupOfBlock[b] + kFromGroup[i])
                << "block " << b << " word " << i;
    for (int i = 0; i < 12; ++i) EXPECT_EQ(w[151 + i], i % 3 == 0 ? 3 : 1) << i;
    // The named fields agree: word 53 is block 1's shift, word 126 block 2's
    // centre weight, words 104..111 th1..th8 of block 2.
    EXPECT_EQ(s->block[1].range_shift, 1053);
    EXPECT_EQ(s->block[2].spatial_weight[edge_class_index(0, 0)], 1126);
    EXPECT_EQ(s->block[2].spatial_weight[edge_class_index(4, 4)], 1112);
    for (int k = 1; k <= 8; ++k) EXPECT_EQ(s->block[2].range_threshold[edge_threshold_index(k)], 1103 + k) << k;
}

TEST(EdgeFilterSetting, AllZeroConfigRegClearsTheBlocksOnly)
{
    int config[EDGE_CONFIG_REG_WORDS] = {};
    const auto s = parsed(config);
    const Words w = words_of(*s);
    EXPECT_EQ(w[0], 0);
    // Words 1 to 150 are the six blocks of 25; zeros from the register replace the non-zero
    // defaults there.
    for (int k = 1; k <= 150; ++k) EXPECT_EQ(w[k], 0) << k;
    for (int i = 0; i < 12; ++i) EXPECT_EQ(w[151 + i], i % 3 == 0 ? 3 : 1) << i;
    EXPECT_EQ(s->gain_a, 0);
    EXPECT_EQ(s->gain_b, 0);
}

TEST(EdgeFilterSetting, MessagesInOrder)
{
    int config[EDGE_CONFIG_REG_WORDS] = {};
    testing::internal::CaptureStdout();
    Setting_Edge_Preserving_Filter* s = GetSetting(config);
    // Deleted before the capture ends, because the destructor's message is part of the expected
    // text.
    delete s;
    // The constructor's message has no line break, so the parser's message follows on the same
    // line.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[GetSetting] setting from configreg\n"
              "[Setting_Edge_Preserving_Filter] default constructor"
              "[ParseConfigReg] Start\n"
              "[~Setting_Edge_Preserving_Filter]\n");
}

}  // namespace
