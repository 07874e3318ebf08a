// Capture-time regenerations of the OACS chain: the record they read, the
// IR-leak compensation of the R gain map with its model building blocks,
// and the small lookup-table interpolations that come with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "lsc_ir_kernel.h"
#include "tsf_frame_records.h"

constexpr int OACS_UTIL_OACS_WORDS = static_cast<int>(TSF_COMBINED_OACS_BYTES / 4);  // 2,761
constexpr int OACS_UTIL_CS_WORDS = static_cast<int>(TSF_COMBINED_CS_BYTES / 4);      // 129
constexpr int OACS_UTIL_INFO_WORDS = 20;

// Record of one capture regeneration: the capture block (the host's OACS
// block, a 129-word block and the IR-leak tuning block, then one word) and
// the frame's 80-byte OACS info record. Little-endian 32-bit words.
struct OACS_UTIL_PARA {
    int32_t OacsPara[OACS_UTIL_OACS_WORDS];   // OACS block, mostly Q20 tuning words
    int32_t CsPara[OACS_UTIL_CS_WORDS];       // not read by the regenerations
    int32_t IrPara[lsc_ir::BLOCK_WORDS];      // IR-leak tuning block, words in lsc_ir
    int32_t reserved;                         // not read by the regenerations
    float IR_leak_info[OACS_UTIL_INFO_WORDS]; // OACS info record; [0] the frame's IR ratio, 0..1
};
static_assert(std::is_standard_layout_v<OACS_UTIL_PARA>);
static_assert(std::is_trivially_copyable_v<OACS_UTIL_PARA>);
static_assert(sizeof(OACS_UTIL_PARA) == 13256);
static_assert(offsetof(OACS_UTIL_PARA, CsPara) == 11044);
static_assert(offsetof(OACS_UTIL_PARA, IrPara) == 11560);
static_assert(offsetof(OACS_UTIL_PARA, reserved) == 13172);
static_assert(offsetof(OACS_UTIL_PARA, IR_leak_info) == 13176);

// ---------------------------------------------------------------------------
// IR-leak compensation of a w x h R gain map (Q10, 1024 = 1.0) at capture,
// from the IR block of para and the IR ratio of its info record:
//   e  = round(4096 * ratio), ties away from zero, saturating
//   g  = 0 below OACS_IR_F8_THD, 1 from e = 1684 on, else the Q12 ramp
//        ((e - THD) << 12) / (1684 - THD) x 2^-12 (64-bit, truncating)
//   s0 = g * (OACS_IR_scale * min(min_i R[i] / K[i], R_lowbound_threshold))
//   X' = round(X - color_ratio_X * K * s0) for X = R, G, B
//   gainR[i] = round(R'[i] / R[i] * gainR[i]) when no kernel centre is 0
//   and every X' >= 1; otherwise gainR is unchanged.
// K, P are the kernels of Regen_IR_protected_kernel_from_packed_tbl. gainB
// is not read. debug non-zero writes the debug lines. Grids under 2 rows,
// higher than wide, or whose packed table exceeds the block's 358 words,
// a null record and a failed allocation: an error line, gainR unchanged.
// Returns 0.
int IR_leak_plus_api(int* gainR, int* gainB, int* R, int* G, int* B, int w, int h, OACS_UTIL_PARA* para, int debug);

// out[i] = (float) stats[i] / kernel[i]. Returns 0.
int IR_leak_tsfso_kernel_normalize(const int* stats, const float* kernel, float* out, int n);
// The smallest of values[0 .. n), scanning from values[0] (so NaN there
// stays and later NaNs are skipped); values[0] when n < 1.
float IR_leak_min(const float* values, int n);
// out[0 .. n) = scale; the other arguments are not read.
void IR_leak_IR_scale_map_predict(float scale, const float* kernel, float protectStrength, const float* protect,
                                  const int* stats, float* out, int n);
// outX[i] = round(X[i] - ratioX * kernel[i] * scaleMap[i]) for X = R, G, B
// (single precision, ties away from zero, saturating). Returns the cells
// with any output below 1.
int IR_leak_IR_comp_rgb_core(int* outR, int* outG, int* outB, const int* R, const int* G, const int* B,
                             const float* kernel, const float* scaleMap, int n, float ratioR, float ratioG,
                             float ratioB);
// out[y * width + x]: distance of the cell from the grid centre
// ((width - 1) / 2, (height - 1) / 2), offsets in single precision, the
// square root in double. Returns 0.
int IR_leak_gen_radial_distance(float* out, int width, int height);
// out[i] = 5.411106216430665 / (r[i]^2.2 + 39.210915) + 0.005: the power
// and the sum in single precision, the division and addition in double.
void IR_leak_gen_protect_kernel(const float* r, float* out, int width, int height);
// out[i] = 50.478115 / (r[i]^2.5 + 50.478115) in single precision. Returns 0.
int IR_leak_gen_IRkernel(const float* r, float* out, int width, int height);

// out[i] = max(round(in[i] - kernel[i] * b * a), 0) in single precision,
// ties away from zero, saturating. Returns 0.
int IR_correction_core(int* out, const int* in, float a, const float* kernel, int n, float b);

// Piecewise-linear lookups on ascending knots x with values y, int32
// arithmetic that wraps, divisions truncating toward zero.
//   2 points: y[0] below x[0], y[1] from x[1] on.
//   3 points: y[0] below x[0], y[2] from x[2] on; a zero knot distance
//             gives a zero step.
int Interpolation_2_Points_1D_LUT(const int* x, const int* y, int v);
int Interpolation_3_Points_1D_LUT(const int* x, const int* y, int v);
// 4 points, in 64 bits: y[0] below x[0]; on the first segment
// [x[k], x[k+1]) (k = 0, 1, 2) that holds v, y[k] + (v - x[k])(y[k+1] -
// y[k]) / (x[k+1] - x[k]); else y[3]. The result wraps to 32 bits.
int Interpolation_4_Points_1D_LUT(const int* x, const int* y, long long v);

// ---------------------------------------------------------------------------
// FIRF at capture: the log chroma of the gain-corrected statistics (R, G, B
// clipped to [1, 4094]) pulled toward its histogram neighbourhood with the
// FIRF words of the OACS block of para, then gain = trunc(exp(filtered) *
// G * 1024 / X) for the w x h Q10 maps gainR, gainB. A cell whose filtered
// value is NaN (an empty or weightless window) keeps its gain. Writes no
// lines but the error line of a grid under 1 x 1, a null record or a
// failed allocation (gains kept).
void FIRF_ReGen(int* gainR, int* gainB, int* R, int* G, int* B, short w, short h, OACS_UTIL_PARA* para);
// The histogram range filter of the capture over w * h samples: with bin
// width bw = (x2 - x1) / nbins and radius round(range / bw), a sample in
// bin b becomes bw * hist_mean_ReGen(counts, nbins, b, radius, power) + x1
// (NaN for an empty or weightless window); samples outside [x1, x2) and
// NaN pass unchanged, as do all samples when the bin width is 0 or not
// finite or nbins < 1. A failed allocation: an error line, out = in.
void range_filter_hist_full_image_ReGen(float* out, float* in, int w, int h, float range, float x1, float x2,
                                        int nbins, int power);
// Count-weighted mean bin centre (k + 0.5, weights count^power) of the bins
// within radius of bin b; NaN for an empty window, the unchecked quotient
// otherwise (NaN for a weightless one).
float hist_mean_ReGen(int* hist, int nbins, int b, int radius, int power);

// ---------------------------------------------------------------------------
// OACS gain regeneration at capture: the OACS model of the engine's
// estimator evaluated once on capture statistics with given scalings.

// out (four planes B, Gb, Gr, R of gw x gh) = the OTP table (w x h planes,
// 4096 = 1.0) resized to gw x gh times the regenerated chroma gains turned
// into channel gains with the luma table's greens (planes 1, 2 of gw x gh):
//   R' = min((R' (L1 + L2) + 1024) >> 11, 262143), B' likewise (64-bit)
//   out = O0 B' / 4096, O1 L1 / 4096, O2 L2 / 4096, O3 R' / 4096
//         (64-bit products, truncating, saturated to int32)
// With FW_IR_mode_switch 2 the R map first takes the IR-leak compensation,
// with bit 0 of OACS_FLAGS both maps the FIRF regeneration.
// Grids: w, h even and at least 2, w h <= 1728, gw gh in 1..4096; any other
// request writes only an error line.
void ReGen_OACS_Gain_Merge_Coef(int* out, int* R, int* G, int* B, int* luma_tbl, int* otp_tbl, float tr, float tb,
                                short w, short h, short gw, short gh, OACS_UTIL_PARA* para, int debug);
// The two w x h gain maps (1024 = 1.0) of the OACS model at scalings tr, tb.
void OACS_Gain_ReGen(int* gainR, int* gainB, int* R, int* G, int* B, float tr, float tb, short w, short h,
                     OACS_UTIL_PARA* para);
// khzR = hR spR, khzB = -(hB spB), with hR, hB zeroed first at flagged
// blocks (kept zero when zeroH is non-zero); then khz is 0 at every flagged
// block and its four neighbours inside the grid.
void HRefine_ReGen(float* khzR, float* khzB, float* hR, float* hB, float* spR, float* spB, uint32_t* flag, int zeroH,
                   short w, short h);

// Companions of the engine's OACS members (the model's own rules).
int FillClip_ReGen(int* R, int* G, int* B, uint32_t* flag, short w, short h);
int ClipAndFlag_ReGen(int* v, float lo, float hi);
void CCSTable_ReGen(float* hR, float* hB, float x, float y, float* ccsR, float* ccsB, float* thdR, float* thdB);
// The 2 x 2 solve with each inverse entry divided by the determinant first.
void ChromaticityAdjust_ReGen(float* xOut, float* yOut, float x, float y, float p, float q, float* ccsR, float* ccsB,
                              float* thdR, float* thdB);
void MartixMulti2221_ReGen(float* u, float* v, float a, float b, float c, float d, float e, float f);
// One block: flags it (count + 1) when unflagged and flat; the first two
// short and float arguments are not read.
int QuantizationCompute_ReGen(uint32_t* flagK, float* logRgK, float* logBgK, int count, short, short, short stride,
                              float, float, float thd);
void LOGGainComputation_ReGen(int* gain, float t, float* X, float* S, float* thd, float k, int w, int h, bool sign);
