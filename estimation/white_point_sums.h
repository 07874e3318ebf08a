// The grey-block sums of the white point over the statistics planes.
#pragma once

#include <cstdint>

// The settings of the sums, fixed for a call.
struct TsfPqSettings {
    bool awb_scaled;          // select on the AWB-scaled R and B
    bool ramps;               // both luma ramps set
    bool tent;                // the greenness window contains 0
    bool hi_zero;             // its upper bound is 0
    bool dist_wgt;            // distance weighting
    bool narrow;              // lb > INT32_MIN + 4096: y - lb of a table-range y fits int32
    float gain_r, gain_g, gain_b;
    int64_t ub, ub_ramp, lb, lb_ramp;  // luma window
    float den_lb, den_ub;              // its ramp lengths, lb_ramp - lb and ub - ub_ramp
    float lo, hi;                      // greenness window
    float min_r, max_r, span_r;        // distance ramp, span_r = max_r - min_r
};

struct TsfPqSums {
    int64_t r = 0, g = 0, b = 0, w = 0;  // weighted ln R, ln G, ln B and the weights
};

// Sums over a width x height grid of the three planes.
TsfPqSums tsf_grey_block_sums(const TsfPqSettings& s, const int32_t* R, const int32_t* G, const int32_t* B, int width,
                              int height);
