// IR kernel of the CRR (ILC) correction, rebuilt from the packed table.
#pragma once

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
