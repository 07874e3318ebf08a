// Settings of the edge-preserving filter and their mapping from ConfigReg.
#include <cstdint>
#include <cstdio>
#include <new>

#include "lsc_edge_filter.h"

namespace {

constexpr int kGroupWords = 25;
// Block filled by ConfigReg group g: alternative, half and full resolution,
// channel 0 before the other channels.
constexpr int kGroupBlock[EDGE_BLF_BLOCKS] = {0, 3, 1, 4, 2, 5};
// Default spatial weights of the classes (0,0) (1,0) (1,1) (2,0) (2,1) (2,2)
// (3,0); the outer classes default to 0.
constexpr int32_t kInnerWeights[7] = {15, 9, 6, 2, 1, 0, 0};
// Default th1..th8.
constexpr int32_t kThresholds[EDGE_BLF_THRESHOLDS] = {29, 52, 70, 87, 104, 124, 148, 191};
constexpr int32_t kReserved1[3] = {3, 1, 1};
constexpr int32_t kDefaultGain = 128;
constexpr int32_t kDefaultShift = 2;

}  // namespace

Setting_Edge_Preserving_Filter::Setting_Edge_Preserving_Filter()
    : reserved0(0), block{}, reserved1{}, gain_a(kDefaultGain), gain_b(kDefaultGain)
{
    for (EdgeBilateralBlock& b : block) {
        b.range_shift = kDefaultShift;
        for (int i = 0; i < 7; ++i) b.spatial_weight[edge_class_index(0, 0) + i] = kInnerWeights[i];
        for (int k = 1; k <= EDGE_BLF_THRESHOLDS; ++k) b.range_threshold[edge_threshold_index(k)] = kThresholds[k - 1];
    }
    for (int i = 0; i < 12; ++i) reserved1[i] = kReserved1[i % 3];
    printf("[%s] default constructor", "Setting_Edge_Preserving_Filter");
}

Setting_Edge_Preserving_Filter::~Setting_Edge_Preserving_Filter()
{
    printf("[%s]\n", "~Setting_Edge_Preserving_Filter");
}

void ParseConfigReg(Setting_Edge_Preserving_Filter* setting, int* config_reg)
{
    printf("[%s] %s\n", "ParseConfigReg", "Start");
    setting->gain_a = config_reg[0];
    setting->gain_b = config_reg[1];
    // Window classes in the host's order, corner inwards to the centre.
    static constexpr int kHostClass[EDGE_BLF_CLASSES][2] = {
        {4, 4}, {4, 3}, {4, 2}, {4, 1}, {4, 0}, {3, 3}, {3, 2}, {3, 1},
        {3, 0}, {2, 2}, {2, 1}, {2, 0}, {1, 1}, {1, 0}, {0, 0},
    };
    for (int g = 0; g < EDGE_BLF_BLOCKS; ++g) {
        const int* w = config_reg + 2 + kGroupWords * g;
        EdgeBilateralBlock& b = setting->block[kGroupBlock[g]];
        b.unused = w[0];
        b.range_shift = w[1];
        for (int k = 1; k <= EDGE_BLF_THRESHOLDS; ++k) b.range_threshold[edge_threshold_index(k)] = w[1 + k];
        for (int c = 0; c < EDGE_BLF_CLASSES; ++c)
            b.spatial_weight[edge_class_index(kHostClass[c][0], kHostClass[c][1])] = w[10 + c];
    }
}

Setting_Edge_Preserving_Filter* GetSetting(int* config_reg)
{
    printf("[%s] setting from configreg\n", "GetSetting");
    Setting_Edge_Preserving_Filter* setting = new (std::nothrow) Setting_Edge_Preserving_Filter();
    if (setting != nullptr) ParseConfigReg(setting, config_reg);
    return setting;
}
