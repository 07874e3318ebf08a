// Kernels of the edge-preserving filter on caller-provided scratch, shared
// by the exported functions (which allocate it per call) and the edge-map
// driver (which allocates one block for all of them).
#pragma once

#include <cstddef>
#include <cstdint>

#include "lsc_edge_filter.h"

namespace edge_filter {

// One error line on standard output: "[fn][Error] <what>\n".
void report(const char* fn, const char* what, int a, int b, int c);

// Downscaler: limits, scratch (shorts) and the two passes. Returns the sum
// of dst, wrapping in 32 bits.
bool drz_accepts(const char* fn, int n, int width, int height);
size_t drz_scratch(int n, int width, int height);
int32_t drz_run(const short* src, short* dst, int n, int width, int height, short* scratch);

// Upscaler: limits, scratch (shorts) and the two passes; vertical_out may be
// null.
bool urz_accepts(const char* fn, int n, int width, int height);
size_t urz_scratch(int n, int width, int height);
void urz_run(const short* src, short* dst, int n, int width, int height, short* vertical_out, short* scratch);

// Bilateral filter with the given block; ext_guide and ext_src hold
// (width + 8) x (height + 8) shorts each and may be the same buffer when
// guide == src.
size_t blf_ext_cells(int width, int height);
void blf_run(const short* guide, const short* src, short* dst, int width, int height, const EdgeBilateralBlock& block,
             short* ext_guide, short* ext_src);
const EdgeBilateralBlock& blf_block(const Setting_Edge_Preserving_Filter& setting, int alt_set, int half_res,
                                    int channel);

}  // namespace edge_filter
