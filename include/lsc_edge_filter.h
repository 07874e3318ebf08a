// Edge-preserving filter: the edge map of an 8-bit luma image, from a 9 x 9
// bilateral filter at full and at half resolution, and its settings.
//
// Planes are row-major signed 16-bit cells (0..255 in the engine), cell
// (x, y) at y * width + x; a multi-channel image is a sequence of planes.
// The module writes its messages with printf to standard output. A call
// outside the limits given below writes nothing and prints one error line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

constexpr int EDGE_CONFIG_REG_WORDS = 152;  // words of the host's ConfigReg
constexpr int EDGE_BLF_BLOCKS = 6;
constexpr int EDGE_BLF_CLASSES = 15;        // spatial classes of the 9 x 9 window
constexpr int EDGE_BLF_THRESHOLDS = 8;

// One bilateral parameter set (25 words).
struct EdgeBilateralBlock {
    int32_t range_shift;  // right shift of |guide difference|, low 5 bits count
    int32_t unused;       // not read
    // Weight per window class (max(|dy|, |dx|), min(|dy|, |dx|)), in the order
    // (3,1) (3,2) (3,3) (4,0) (4,1) (4,2) (4,3) (4,4) (0,0) (1,0) (1,1) (2,0)
    // (2,1) (2,2) (3,0).
    int32_t spatial_weight[EDGE_BLF_CLASSES];
    // th4, th3, th2, th1, th8, th7, th6, th5: difference d gets range weight 8
    // when d <= th1, else 7 when d <= th2, ... 1 when d <= th8, else 0.
    int32_t range_threshold[EDGE_BLF_THRESHOLDS];
};
static_assert(sizeof(EdgeBilateralBlock) == 100);

// Index of th_k (k = 1..8) in range_threshold.
constexpr int edge_threshold_index(int k) { return k <= 4 ? 4 - k : 12 - k; }
// Index of the class (a, b), a >= b, in spatial_weight.
constexpr int edge_class_index(int a, int b)
{
    constexpr int kIndex[5][5] = {
        {8, -1, -1, -1, -1}, {9, 10, -1, -1, -1}, {11, 12, 13, -1, -1}, {14, 0, 1, 2, -1}, {3, 4, 5, 6, 7},
    };
    return kIndex[a][b];
}

// Settings of the filter: 165 words. Blocks by role:
//   0 alternative set, channel 0     3 alternative set, channels 1 and up
//   1 half resolution, channel 0     4 half resolution, channels 1 and up
//   2 full resolution, channel 0     5 full resolution, channels 1 and up
class Setting_Edge_Preserving_Filter {
public:
    // Defaults; prints "[Setting_Edge_Preserving_Filter] default constructor"
    // without a line feed.
    Setting_Edge_Preserving_Filter();
    // Prints "[~Setting_Edge_Preserving_Filter]\n".
    ~Setting_Edge_Preserving_Filter();

    int32_t reserved0;                          // not read, 0
    EdgeBilateralBlock block[EDGE_BLF_BLOCKS];
    int32_t reserved1[12];                      // not read, 3, 1, 1 four times
    int32_t gain_a;                             // ConfigReg word 0; no output depends on it
    int32_t gain_b;                             // ConfigReg word 1
};
static_assert(std::is_standard_layout_v<Setting_Edge_Preserving_Filter>);
static_assert(sizeof(Setting_Edge_Preserving_Filter) == 660);
static_assert(offsetof(Setting_Edge_Preserving_Filter, block) == 4);
static_assert(offsetof(Setting_Edge_Preserving_Filter, reserved1) == 604);
static_assert(offsetof(Setting_Edge_Preserving_Filter, gain_a) == 652);

// Copies the 152 words of config_reg into setting (prints "[ParseConfigReg]
// Start"). ConfigReg: word 0 gain_a, 1 gain_b, then six 25-word groups for
// blocks 0, 3, 1, 4, 2, 5; group word 0 -> unused, 1 -> range_shift, 2..9 ->
// th1..th8, 10..24 -> the classes (4,4) (4,3) (4,2) (4,1) (4,0) (3,3) (3,2)
// (3,1) (3,0) (2,2) (2,1) (2,0) (1,1) (1,0) (0,0).
void ParseConfigReg(Setting_Edge_Preserving_Filter* setting, int* config_reg);
// New settings from config_reg; the caller deletes them. nullptr (nothing
// parsed) when the allocation fails.
Setting_Edge_Preserving_Filter* GetSetting(int* config_reg);

// Luma of three rows x cols int32 planes, s = (bits - 8) & 31:
//   y = trunc(((r >> s) * 0.299 + (g >> s) * 0.587) + (b >> s) * 0.114)
// in double, stored as its low 16 bits. Nothing for rows < 1; refused for
// bits < 8.
void Load_tsfso_to_buffer(int* r, int* g, int* b, int bits, short* y, int rows, int cols);

// Downscales width x height by F = 2^n per axis (taps 1, 3, ..., 2F-1,
// 2F-1, ..., 1, edges repeated, (sum + 2^2n) >> (2n + 1) per pass,
// horizontal first) into (width >> n) x (height >> n). Returns the sum of
// dst (wrapping in 32 bits). Refused (0, nothing written) unless n is
// 1..23 (the tap sums stay within 64 bits), width and height are multiples
// of F and at least F.
int DRZ_2_POWER_16_TAP_2N(short* src, short* dst, int n, int width, int height);

// Upscales width x height by F = 2^n per axis, vertical pass first, linear
// phases a + ((F + (b - a) * phase) >> (n + 1)) (floor), edges repeated,
// into (width << n) x (height << n); vertical_out, when not null, receives
// the width x (height << n) vertical pass. Refused unless n is 1..30, width
// and height >= 1 and the upscaled plane has at most INT_MAX cells.
void URZ_2_POWER_16(short* src, short* dst, int n, int width, int height, short* vertical_out);

// 9 x 9 bilateral filter of src with range weights from guide, edges
// repeated. Block: alt_set ? 0 : half_res ? 1 : 2 for channel 0, plus 3 for
// other channels. weight = (4 + W * r) >> 3; sums, products and the final
// (sum_v + sum_w / 2) / sum_w wrap in 32 bits; sum_w < 1 keeps src; the
// result is clamped to 0..255. Refused for width or height < 1 or null
// settings.
void BLF(short* guide, short* src, short* dst, int width, int height, int alt_set, int half_res, int channel,
         Setting_Edge_Preserving_Filter* setting);

// Edge map of `channels` planes: e = |BLF full - up(BLF(down(plane)))|,
// out = 5e for e < 51, else 255. Refused unless width and height are even
// and at least 2, channels >= 1 and setting is not null.
void EdgePreservingFilter(short* out, short* in, int width, int height, int channels,
                          Setting_Edge_Preserving_Filter* setting);
