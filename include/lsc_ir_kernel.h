// IR-leak tuning block and the IR kernels rebuilt from its packed table:
// the CRR (ILC) correction's IR kernel and the IR-leak model's IR and
// protect kernels.
#pragma once

// Word offsets of the IR-leak tuning block: 403 little-endian int32 words
// in the host's layout. Q12 words are value x 2^-12.
namespace lsc_ir {

constexpr int BLOCK_WORDS = 403;        // 1,612 bytes
constexpr int MODE_SWITCH = 0;          // FW_IR_mode_switch: 2 runs the IR-leak compensation
constexpr int IR_SCALE = 1;             // OACS_IR_scale, Q12
constexpr int COLOR_RATIO_R = 2;        // color_ratio_R, Q12: IR response of R
constexpr int COLOR_RATIO_G = 3;        // color_ratio_G, Q12
constexpr int COLOR_RATIO_B = 4;        // color_ratio_B, Q12
constexpr int PROTECT_STRENGTH = 5;     // protect_strength, Q12: share of R the offset may take
constexpr int F8_BASE = 6;              // OACS_IR_F8_base: divisor of the environment gain
constexpr int F8_THD = 7;               // OACS_IR_F8_THD: threshold, F8 share x 4096
constexpr int R_LOWBOUND_THRESHOLD = 18;  // upper bound of the bottom value
constexpr int CALI_TBL = 45;            // FW_IR_CALI_TBL: the packed kernel table
constexpr int CALI_TBL_WORDS = BLOCK_WORDS - CALI_TBL;  // 358

}  // namespace lsc_ir

// Largest target grid (w * h cells) of Regen_IR_kernel_from_packed_tbl.
constexpr int LSC_IR_KERNEL_MAX_CELLS = 1200;

// Fills out[0 .. w*h) with the IR kernel on a w x h grid.
//   packed : 195 words describing the top-left 20 x 15 quadrant of a 40 x 30
//            kernel (75 strip words for columns 0..4, column by column, rows
//            0..14; then the 120-word triangle of columns 5..19); the high 16
//            bits of a word are the IR value, UQ1.15; the low half is ignored
//   out    : float, 1.0 = 32768 in the table; the 40 x 30 grid is the
//            mirrored table itself, any other size is the four-tap resize of
//            its values times 16 (8 fraction bits, adjustments 0 and 1)
//            times 2^-15
// Returns 0; 2 (out untouched, error logged) when w or h is below 1 or
// w * h exceeds LSC_IR_KERNEL_MAX_CELLS.
int Regen_IR_kernel_from_packed_tbl(float* out, const int* packed, int w, int h);

// Fills irKernel and protectKernel (w * h floats each) from the packed
// table of a w x h grid, w >= h. With m = h and d = w - h the table holds
// the top-left (w/2) x (h/2) quadrant: first d/2 strip columns, column by
// column, of m/2 rows each; then the m/2 x m/2 square beside them, which is
// symmetric about its diagonal, as a triangle (for j = 0 .. m/2 - 1, i =
// 0 .. j one word for (row i, column d/2 + j) and (row j, column d/2 + i)),
// (d/2)(m/2) + (m/2)(m/2 + 1)/2 words in all. Each word: high 16 bits the
// IR value, low 16 bits the protect value, both UQ1.15 (value / 32768).
// The quadrant is mirrored about both centre lines. Both planes are cleared
// first, so every cell the table does not reach is 0: the middle column of
// an odd width, the middle row of an odd height, the quadrant's last column
// when h and w - h are both odd, and the whole grid when it is higher than
// wide. Returns 0.
int Regen_IR_protected_kernel_from_packed_tbl(float* irKernel, float* protectKernel, const int* packed, int w,
                                              int h);
