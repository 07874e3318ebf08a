// CRR (ILC) colour correction of the CNS grid and the log-chroma histogram
// filter of the CNS gain planes.
#pragma once

#include "cns_util_para.h"

// Copies the CRR settings of a CNS job into the working record: debug,
// ALGO_MODE (as mode), ae_LV (as LV), awb_gain, face_num (limited to
// 0..15), face_rect, the 50 ILC and 14 IR settings, the copied blocks, the
// packed IR table and IR_leak_info. Writes no other field.
void func_CRR_regs_parsing(CRR_input_info* info, CNS_UTIL_PARA para);

// Writes 1 into map[x + w * y] when cell (x, y) of the w x h grid is not in
// a face (borders included), not far from the centre and its white-balanced
// R/G (Q7) reaches CNS_CRR_ROG_TH; otherwise writes nothing. R and G are the
// cell's gain-corrected statistics. Cells outside the grid are ignored. The
// unnamed arguments and dump are not read.
void func_CRR_detection(int* unused0, int* map, int* unused1, int R, int G, int unused2,
                        int x, int y, int w, int h, CRR_input_info* info,
                        ZEVRA_CNT_dump_Info* dump, int unused3);

// Removes the estimated IR leakage from the R gain plane of a w x h grid.
// Acts only when info->mode is 0 or 1 and CNS_CRR_EN is 1; then writes, for
// every cell, the new R gain (Q13) into Rcur and Rout (which may be the
// same plane), the new R/G ratio (Q14) into cR, the new luma into Y and,
// when ratioOut is not null, the gain ratio R/G (Q10) into ratioOut; sets
// rr_gain_p2 and stores the ILC-worked flag through p_work_flag (when not
// null). Grids narrower or lower than 2 cells, or larger than the record
// and kernel hold (1200 cells), are not corrected and give the flag 0.
// The fifth and sixth arguments and dump are not read.
void func_CRR_correction(int* Rcur, int* Rout, unsigned int* cR, unsigned int* Y, int unused0,
                         int* unused1, int w, int h, CRR_input_info* info,
                         ZEVRA_CNT_dump_Info* dump, int* ratioOut);

// Pulls every cell's log chroma (ln R/G, ln B/G of the white-balanced,
// gain-corrected statistics) toward the weighted mean of its histogram
// neighbourhood and rescales the R and B gains to match. Reads the three
// input gain planes of tsfso_width x tsfso_height cells and writes outR and
// outB for every cell; cells outside the histogram or with a zero channel
// keep their gains. An even, non-positive or above-11 filtersize, fewer than
// 2 (or more than 46340) bins, or null statistics copy the input gains to
// the output with an error line; a grid outside 1..1200 cells or a null
// plane writes nothing. p_firf2d_buf, when given, must hold
// (3 f^2 + 3 nbins^2 + 2 w h) floats followed by 2 w h int32.
void FIRF2D_Gain(int* outR, int* outB, int* inR, int* inG, int* inB, CNS_UTIL_PARA para);
