// Older fixed-parameter log-chroma histogram filter.
#pragma once

#include "cns_util_para.h"

// Filters the red and blue gains of a grid through a 255 x 255 histogram of
// log chroma over [-2, 2] on a fixed 40 x 30 working grid.
//   out_r, out_b : 40 x 30, row-major, written for every cell
//   in_r, in_g, in_b : job.tsfso_width x job.tsfso_height gain planes
// Reads job.tsfso (R, G, B words per block), its width and height and
// job.awb_gain (R, G, B; any zero gives 512 for all three). The gains and the
// statistics are resampled to 40 x 30 first. Per cell, in float:
//   x = ln((gR / gG) * (wbR * R) / (wbG * G)), y likewise with B
//   bin = floor((v + 2 + 1/127) / (2/127)), kept when both bins lie in 0..254,
//         otherwise the cell takes bin (0, 0)
//   out_r = round(exp(X[bin]) * wbG / wbR * 1024 * 16), half away from zero,
//   out_b likewise, X and Y being the bins' smoothed targets.
// A cell whose resampled green gain or green statistic is 0 has no finite
// log chroma: it is left out of the histogram and written with its
// resampled R and B gains. Nothing is written when the grid is smaller than
// 2 x 2 or the working planes cannot be allocated.
void FIRF2D(int* out_r, int* out_b, int* in_r, int* in_g, int* in_b, CNS_UTIL_PARA job);
