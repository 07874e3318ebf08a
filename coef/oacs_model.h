// The OACS colour-shading model, one rule per function: block clipping,
// log-chroma, the chroma-shading (CCS) table and its Newton adjustment,
// flat-block test, radial derivatives and their refinement, the scaling
// search's objective, the rudder and the gain of a block. The engine's
// estimator and the capture regeneration evaluate the model through these,
// so both give the same bits where their definitions agree.
//
// Everything is single precision. Planes are row-major with stride w; the
// interior is rows 1 .. h-2 and columns 1 .. w-2.
#pragma once

#include <cstdint>

#include "engine/TsfCore.h"

namespace oacs {

// Signed Q20 word as a float (exact scaling of the rounded integer).
float q20(int32_t word);
// Unsigned Q20 word divided by scale.
float uq(uint32_t word, float scale);
// The nearest multiple of 1e-5 (halves away from zero), as the flat-block
// threshold is read.
float round5(float v);

// --- spatial tables ---------------------------------------------------------
// Mirrors the quadrant table at area[0] onto a and the one at
// area[(w * h) / 4] onto b: every quadrant cell (r, c) of the (w/2) x (h/2)
// top-left quadrant fills (r, c), (r, w-1-c), (h-1-r, c), (h-1-r, w-1-c).
// Nothing happens for w or h below 2.
void spatial_expand(float* a, float* b, const uint32_t* area, int w, int h, float scale);

// --- clipping ---------------------------------------------------------------
constexpr int kStatLo = 1;     // statistics kept inside [1, 4094]
constexpr int kStatHi = 4094;
// Clips one block's three values; true when any of them changed.
bool clip_block(int& r, int& g, int& b);
// Clips n blocks, sets the flag of each changed block; returns their count.
int clip_planes(int* R, int* G, int* B, uint32_t* flag, int n);
// v below lo becomes trunc(lo), above hi trunc(hi) (result 1); else 0.
int clip_and_flag(int* v, float lo, float hi);

// --- log-chroma and the CCS table ---------------------------------------------
using LogFn = float (*)(float);
// x = ln(R/G), y = ln(B/G) with the given logarithm.
void log_chroma(int r, int g, int b, LogFn ln, float* x, float* y);
// c0 + c1 x + c2 y + c3 x^2 + c4 xy + c5 y^2.
float ccs_poly(const float* c, float x, float y);
// The polynomial clamped: max with thd[0], then min with thd[1].
float ccs_clamped(const float* c, const float* thd, float x, float y);

// Order of the 2 x 2 solve: the determinant divides each numerator (the
// engine's), or each entry of the inverse first (the capture form).
enum class Solve { kDivideLast, kDivideEntries };
// (a b; c d)(u v)^T = (e f)^T.
void solve2x2(float* u, float* v, float a, float b, float c, float d, float e, float f, Solve order);
// One Newton step from (x, y) towards x' = x + p fR(x', y'), y' = y - q fB(x', y'):
// derivatives of the unclamped polynomials, residuals of the clamped ones.
void chromaticity_adjust(float* xOut, float* yOut, float x, float y, float p, float q, const float* ccsR,
                         const float* ccsB, const float* thdR, const float* thdB, Solve order);

// --- flat blocks ------------------------------------------------------------------
// True when the central-difference gradient of either log-chroma plane at the
// block (pointers at the block, row stride w) is below thd in magnitude.
bool flat_block(const float* rg, const float* bg, int w, float thd);
// Flags the unflagged interior blocks that are flat; count plus their number.
// Nothing happens unless h - 1 > 1.
int flag_flat_blocks(uint32_t* flag, const float* rg, const float* bg, int count, int w, float h, float thd);

// --- radial derivatives -------------------------------------------------------------
// (p[+1] - p[-1]) cos + (p[+w] - p[-w]) sin at the block p points to.
float radial_derivative(const float* p, int w, float zCos, float zSin);
// Derivatives of A and B on the interior into dA, dB (borders untouched);
// k * sum|dB| / sum|dA| (0/0 below 3 rows or columns).
float derivative_factor(float* dA, float* dB, const float* A, const float* B, const float* zCos, const float* zSin,
                        float k, int w, int h);
// Cuts the interior derivatives d to |bound dsp / (1 +- bound sp)|,
// bound = max(refs[0..3]) * c * b / a (+ when plus).
void refine_derivative(float* d, const float* refs, const float* sp, const float* dsp, float a, float b, float c, int w,
                       int h, bool plus);
// Zeroes A and B of the interior blocks with the minority sign (n blocks of
// the sign s = neg ? -1 : +1) and around flagged blocks; C too at flagged
// blocks when zeroC. Nothing happens below 3 rows.
void refine_h(float* A, float* B, float* C, const uint32_t* flag, int n, int zeroC, int w, int h, bool neg);

// --- scaling search ---------------------------------------------------------------
// sum |dLog + t dKhz / (1 - t khz)| over the odd rows and columns of the interior.
float total_variation(const float* dLog, const float* dKhz, const float* khz, float t, int w, int h);
// 1 - change / limit clamped to [0, 1]; a limit of exactly 0 counts as 1e-6.
float change_weight(float limit, float change);
// The rudder limiter of t around the reference line through (m, tRef[0]).
float rudder(float t, const float* sRef, const float* tRef, float x, const TsfCore::tRudderParam& R);
// t clipped to [min(seeds[0], refs), max(seeds[1], refs)].
float scale_clip(float t, const float* refs, const float* seeds);
// Middle one of v[0..2].
float median3(const float* v);

// --- gains --------------------------------------------------------------------------
// Nearest integer (halves away from zero) to 1024 / (s v + 1) (plus) or
// 1024 / (1 - s v), v = t x clamped to [lo, hi] (min with hi, then max with
// lo); 1024 when the quotient is not finite.
int32_t log_gain(float t, float x, float s, float lo, float hi, bool plus);
// log_gain of n blocks with lo = thd[0] k, hi = thd[1] k.
void log_gain_plane(int* gain, float t, const float* X, const float* S, const float* thd, float k, int n, bool plus);

}  // namespace oacs
