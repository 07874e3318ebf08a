// The IR-leak model shared by the engine's compensation of its CR plane and
// the capture form on the R gain map: grid checks, the steps from the
// rebuilt kernels to the corrected gains, and the debug lines.
#pragma once

#include <cstdint>

namespace lsc_ir_leak {

// Words of the packed kernel table a w x h grid (w >= h >= 0) reads:
// (d/2)(m/2) + (m/2)(m/2 + 1)/2 with m = h, d = w - h.
int64_t packed_words(int w, int h);

// True for the grids the model runs on: 2 <= h <= w, at most max_cells
// cells and at most the block's 358 table words. Otherwise an error line
// (tag, fn) and false.
bool grid_fits(const char* tag, const char* fn, int w, int h, int64_t max_cells);

// Tuning words as the model uses them.
struct Tuning {
    float ir_scale;          // OACS_IR_scale
    float ratio[3];          // color_ratio_R, _G, _B
    float protect_strength;
    int32_t f8_base;
    int32_t f8_thd;
    float r_lowbound;        // R_lowbound_threshold
};
// The words of an IR block: Q12 words x 2^-12 and word 18 as unsigned
// (engine) or signed (capture) integers.
Tuning read_tuning(const int32_t* ir, bool is_signed);

// Working planes of one run, w * h cells each.
struct Planes {
    float* K;      // IR kernel
    float* P;      // protect kernel
    float* S;      // normalised statistics, then the scale map
    int32_t* Rc;   // compensated statistics
    int32_t* Gc;
    int32_t* Bc;
};

struct Run {
    const int* R;
    const int* G;
    const int* B;
    int w;
    int h;
    const int32_t* tbl;   // FW_IR_CALI_TBL, for the debug lines
    Tuning t;
    float g;              // environment gain
    float mul[3];         // factors of K * S taken from R, G, B
    bool protect;         // protected scale map (engine) or s0 in every cell
    bool usable;          // false: no model (scale map 0), like a zero kernel centre
    int status;           // status before the kernels
};

struct Trace {
    int status;
    float minimum;        // smallest R / K
    float bottom;
    int gain_in;          // centre gain before and after the correction
    int gain_out;
    float offset[3];      // centre offsets taken from R, G, B
};

// Steps from the rebuilt kernels in p.K, p.P on: the centre test, the
// bottom value, the scale map, the compensation and, when the status stays
// 0, gain[i] = round(Rc[i] / R[i] * gain[i]).
Trace compensate(int* gain, const Run& run, const Planes& p);

// The three head lines (centre gains, status) and the lines from the scale
// words to the compensated centre statistics, tag and function name fn.
void log_head(const char* tag, const char* fn, const Trace& tr);
void log_model(const char* tag, const char* fn, const Run& run, const Planes& p, const Trace& tr);

// Protected scale map of the engine: out[i] = s0, or the value that keeps
// K * S at the share protectStrength * P / 4.6364 of R where it would exceed it.
void protected_scale_map(float s0, const float* K, float protectStrength, const float* P, const int* R, float* out,
                         int64_t n);
// outX[i] = round(X[i] - mul[X] * K[i] * S[i]); returns the cells with an output below 1.
int compensate_rgb(int* outR, int* outG, int* outB, const int* R, const int* G, const int* B, const float* K,
                   const float* S, int64_t n, const float* mul);

}  // namespace lsc_ir_leak
