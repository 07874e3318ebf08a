// Shading-table formats and block geometry.
//
// Gain tables (packed and unpacked) hold Q13 gains, 8192 = 1.0. The LSC
// coefficient table holds, per block, 32 words: channel c in words 8c..8c+7,
// twelve Q15 coefficients stored as 20-bit sign-magnitude fields, three to
// each 64-bit word pair. Gain at a block-local point = sum / 4, Q13.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

// Geometry of one table: 32 signed 32-bit words.
struct LSC_PARAM_T {
    int32_t img_width;               // 0: full image width, pixels
    int32_t img_height;              // 1
    int32_t aspect_ratio_x;          // 2: 0 means 4:3 (CNS centre weight)
    int32_t aspect_ratio_y;          // 3
    int32_t bayer;                   // 4: Bayer order 0..3
    int32_t crop_begin_x;            // 5: full-resolution pixels
    int32_t crop_end_x;              // 6: exclusive
    int32_t crop_begin_y;            // 7
    int32_t crop_end_y;              // 8: exclusive
    int32_t ShadingBlk_Width;        // 9: middle block width, per-channel pixels
    int32_t ShadingBlk_Height;       // 10
    int32_t ShadingBlk_FirstWidth;   // 11
    int32_t ShadingBlk_FirstHeight;  // 12
    int32_t ShadingBlk_LastWidth;    // 13
    int32_t ShadingBlk_LastHeight;   // 14
    int32_t reserved15;              // 15
    int32_t reserved16;              // 16
    int32_t grid_x;                  // 17: grid points across
    int32_t grid_y;                  // 18: grid points down
    int32_t grid_num_max_x;          // 19: dense grid of the polynomial fit
    int32_t grid_num_max_y;          // 20
    int32_t reserved21[9];           // 21..29
    int32_t blk_ext;                 // 30: dense samples beyond each block side
    int32_t corner_replace;          // 31: 0 poly, >0 poly corners over spline, <0 merge path
};
static_assert(std::is_standard_layout_v<LSC_PARAM_T>);
static_assert(std::is_trivially_copyable_v<LSC_PARAM_T>);
static_assert(sizeof(LSC_PARAM_T) == 128);
static_assert(offsetof(LSC_PARAM_T, ShadingBlk_Width) == 9 * 4);
static_assert(offsetof(LSC_PARAM_T, grid_x) == 17 * 4);
static_assert(offsetof(LSC_PARAM_T, grid_num_max_y) == 20 * 4);
static_assert(offsetof(LSC_PARAM_T, blk_ext) == 30 * 4);
static_assert(offsetof(LSC_PARAM_T, corner_replace) == 31 * 4);

// Work pointers of a fit, carved by the caller from its working memory.
struct SPLINE_STRUCT {
    int32_t* rindex;  // grid_y row abscissae, per-channel pixels
    int32_t* cindex;  // grid_x column abscissae
    int32_t* gain;    // four gain planes (unpacked gain table), Q13
    int32_t* work1;
    int32_t* work2;
    int32_t* work3;
    int32_t* work4;
    int32_t* work5;
    int32_t* work6;
};
static_assert(std::is_standard_layout_v<SPLINE_STRUCT>);
static_assert(sizeof(SPLINE_STRUCT) == 9 * sizeof(void*));

// Zero-initialised 48-byte exported object; nothing reads or writes it.
struct LSC_RESULT_T {
    uint8_t bytes[48];
};
static_assert(sizeof(LSC_RESULT_T) == 48);

// Hardware table layout.
constexpr int LSC_COEF_PER_CHANNEL = 12;
constexpr int LSC_WORDS_PER_CHANNEL = 8;
constexpr int LSC_WORDS_PER_BLOCK = 32;
constexpr int LSC_BYTES_PER_BLOCK = 128;
constexpr uint32_t LSC_COEF_SIGN = 0x80000u;       // bit 19
constexpr uint32_t LSC_COEF_MAG_MAX = 0x7FFFFu;    // largest magnitude
constexpr uint32_t LSC_COEF_FIELD_MASK = 0xFFFFFu;

// Sign-bit position (1-based) of each coefficient field: all 20.
extern const int32_t Coef_SignBit_Pos[12];
// Every word 0 except grid_x = grid_y = 17.
extern LSC_PARAM_T g_lsc_param;
// Radial attenuation curves a5..a0, scaled by 1e6 (reference data only).
extern const int32_t poly_ratio[11][6];
// Exported pointers and object with no meaning in the system.
extern void* g_raw;
extern void* g_src_tbl;
extern float* g_src_tbl_float;
extern void* g_dst_tbl;
extern LSC_RESULT_T g_lsc_result;

// Field value of a coefficient: v for v >= 0, 0x80000 + |v| for v < 0.
// |v| must be at most 0x7FFFF.
constexpr uint32_t lsc_coef_encode(int32_t v)
{
    return v >= 0 ? static_cast<uint32_t>(v) : LSC_COEF_SIGN + (0u - static_cast<uint32_t>(v));
}

// Signed value of a 20-bit field; 0x80000 (negative zero) reads as 0.
constexpr int32_t lsc_coef_decode(uint32_t field)
{
    field &= LSC_COEF_FIELD_MASK;
    return field & LSC_COEF_SIGN ? -static_cast<int32_t>(field - LSC_COEF_SIGN) : static_cast<int32_t>(field);
}

// Reads the 20-bit field of coefficient k (0..11) of one channel's 8 words.
constexpr uint32_t lsc_coef_field_get(const uint32_t* ch_words, int k)
{
    const int p = k / 3;
    const uint64_t pair = static_cast<uint64_t>(ch_words[2 * p]) | (static_cast<uint64_t>(ch_words[2 * p + 1]) << 32);
    return static_cast<uint32_t>((pair >> (20 * (k % 3))) & LSC_COEF_FIELD_MASK);
}

// Writes the 20-bit field of coefficient k, leaving the other fields.
constexpr void lsc_coef_field_set(uint32_t* ch_words, int k, uint32_t field)
{
    const int p = k / 3;
    const int sh = 20 * (k % 3);
    uint64_t pair = static_cast<uint64_t>(ch_words[2 * p]) | (static_cast<uint64_t>(ch_words[2 * p + 1]) << 32);
    pair &= ~(static_cast<uint64_t>(LSC_COEF_FIELD_MASK) << sh);
    pair |= static_cast<uint64_t>(field & LSC_COEF_FIELD_MASK) << sh;
    ch_words[2 * p] = static_cast<uint32_t>(pair);
    ch_words[2 * p + 1] = static_cast<uint32_t>(pair >> 32);
}

// Gain of channel c (0..3) at a packed-table point (two words per point).
constexpr uint32_t lsc_packed_gain(const uint32_t* point_words, int c)
{
    return (point_words[c >> 1] >> (16 * (c & 1))) & 0xFFFFu;
}

// Q12 product of the grid evaluators: (a * b + 2048) >> 12, 32-bit
// wrap-around, arithmetic shift.
constexpr int32_t lsc_q12_mul(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b) + 2048u) >> 12;
}

// Block geometry of one axis: half = len >> 1; blk = half / (n - 1)
// (0 for n == 1); first = (half - blk * (n - 3)) >> 1;
// last = half - (blk * (n - 3) + first). Returns 1.
int compute_block_length(int len, int n, int* blk, int* last, int* first);
// One-edge form: blk as above, last = half - blk * (n - 2). Returns 1.
int compute_block_length(int len, int n, int* blk, int* last);

// Grid the table's gains live on: the dense grid grid_num_max_x x
// grid_num_max_y when both dense counts are at least 64 (the polynomial fit's
// input), otherwise the table's own grid_x x grid_y points. The evaluation of
// a table at its grid points and the gain merge before a fit both follow it.
constexpr int LSC_DENSE_GRID_MIN = 64;
constexpr bool lsc_dense_grid(const LSC_PARAM_T& p)
{
    return p.grid_num_max_x >= LSC_DENSE_GRID_MIN && p.grid_num_max_y >= LSC_DENSE_GRID_MIN;
}
