// Numeric toolkit TSF_utility: fixed-point arithmetic, scalar float
// approximations, an integer Cholesky solver, small float matrices, sorting
// and a box-constrained Levenberg-Marquardt solver.
//
// Notation: Qm.n is a signed value with m integer bits (sign included) and n
// fraction bits; UQm.n is unsigned. "Qq" alone means a signed 32-bit word
// with a run-time count q of fraction bits (real value raw / 2^q).
//
// Rounding in this toolkit: the fixed-point multiply and divide truncate the
// magnitude (round toward zero), the square root rounds down. 32-bit sums
// wrap; nothing saturates unless stated. Float arithmetic is single
// precision in the order written, never contracted, so results are the same
// bits on every architecture.
//
// No function allocates, keeps static data or throws; most cannot fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "lsc_common.h"

namespace TSF_utility {

// Signed 32-bit word with a run-time count of fraction bits.
using Qq = int;
// Unsigned 32-bit word with a run-time count of fraction bits.
using UQq = unsigned int;

// ---------------------------------------------------------------------------
// Scalar primitives
// ---------------------------------------------------------------------------

// Truncate toward zero, then subtract 1 for x < 0. A negative whole number
// comes out one lower than its floor (-3.0 -> -4); -2.5 -> -3; 2.7 -> 2.
// The truncation saturates to the int32 range (NaN -> 0); the subtraction
// wraps (-2^31 - 1 -> 2^31 - 1).
int utilFloorf(float x);

// Digit-by-digit square root.
//   x        : UQ32.f, any 32-bit value, f = fracBits rounded down to even
//   fracBits : 0..29 (an odd count acts as the even count below it; above
//              29 the 32-bit trial value overflows: outside the contract)
//   result   : floor(sqrt(x * 4^floor(fracBits/2))), exact, same UQ.f format
//              (e.g. fracBits 10: floor(32 * sqrt(x)))
UQq utilSqrt(UQq x, unsigned int fracBits);

// About x^y for x > 0 from the float's exponent bits, with a quadratic
// correction of the log and of the exponent. Exact for powers of two with
// an integral result (2^3 = 8, 4^0.5 = 2). x <= 0 or non-finite inputs give
// meaningless values; the final float-to-bits step saturates.
float utilPow(float x, float y);

// (x * 1.098612 + 1) + (x * 1.2069482 * x) * 0.5: second-order 3^x.
float utilPow3E(float x);
// (x * x) * -0.5 + 1: second-order cos x.
float utilCosE(float x);
// x + (x * x * x) / -6: third-order sin x.
float utilSinE(float x);
// With m the mantissa of x scaled into [1, 2) (sign kept) and E its biased
// exponent field: (m * -1/3 + 2) * m - 2/3 + (E - 128). 0 for x = 1,
// continuous across powers of two.
float utilFastLog2(float x);

// Fixed-point multiply, sign-magnitude.
//   a, b   : Qq words, any 32-bit value (|-2^31| = 2^31)
//   q      : 0..32 fraction bits dropped from the 64-bit product
//   result : sign * floor(|a| * |b| / 2^q), truncated to 32 bits (wraps);
//            rounding toward zero, e.g. (-3, 5, 1) -> -7, (-1, 1, 1) -> 0.
//            q above 32 keeps shifting the 64-bit product (0 from q = 64).
Qq utilxmul_64(Qq a, Qq b, unsigned int q);

// Four lanes of utilxmul_64 with one shared q; lane i equals the scalar call.
int32x4 utilxmul_64_neon(int32x4 a, int32x4 b, unsigned int q);

// Fixed-point divide, sign-magnitude.
//   a, b   : Qq words, any 32-bit value
//   q      : 0..31 fraction bits of the quotient (above 31 is outside the
//            contract: the low 32 bits of the same quotient, q capped at 63)
//   result : b != 0: sign * floor(|a| * 2^q / |b|), truncated to 32 bits,
//            rounding toward zero; b == 0: (2^q - 1) with the sign of a
//            (0 when q = 0), e.g. (5, 0, 10) -> 1023, (-5, 0, 10) -> -1023.
Qq utilxdiv(Qq a, Qq b, unsigned int q);

// ---------------------------------------------------------------------------
// Integer symmetric solver (Cholesky, A = L * L^T)
// ---------------------------------------------------------------------------
// A is n*n row-major Qq (element (i, j) at i*n + j), b has n Qq values.
// q: even, 0..28 (an odd q gives diagonal roots too small by sqrt 2).
// Products use utilxmul_64, quotients utilxdiv (a zero pivot gives
// +-(2^q - 1)), diagonal roots utilSqrt (a negative d is read as d + 2^32).
// Sums are 32-bit and wrap; no input is validated; nothing is reported.
// Range of every entry and intermediate: a 32-bit word scaled by 2^-q
// (about +-2,097,152 for q = 10).

// Solves A * x = b in place: b receives x, A receives L^T in its upper
// triangle with the diagonal and the input's strict upper triangle in its
// strict lower triangle. debug == 1 (exactly) logs
// "[Debug] utilsolveLS_Sym_int\n" first. n = 0 changes nothing.
void utilsolveLS_Sym_int(Qq* A, Qq* b, unsigned int n, unsigned int q, int debug);

// Writes L over the lower triangle and diagonal of A, reading only those;
// the strict upper triangle is left as it was.
void utilCholeskyDecomposition_int(Qq* A, unsigned int n, unsigned int q);

// b <- y with L * y = b; reads the lower triangle and diagonal of L.
void utilforElim_int(const Qq* L, Qq* b, unsigned int n, unsigned int q);

// In-place transpose of the n*n matrix.
void utiltranspose_int(Qq* A, unsigned int n);

// b <- x with U * x = b; reads the upper triangle and diagonal of U.
void utilbackSub_int(const Qq* U, Qq* b, unsigned int n, unsigned int q);

// ---------------------------------------------------------------------------
// Small float matrices and sorting (row-major, single precision)
// ---------------------------------------------------------------------------

// out = A * B, 3x3. Elements are stored in row order as they are computed
// and inputs are re-read for each one, so an out overlapping an input sees
// the elements already written.
void utilMatMul(float* out, float* A, float* B);
// out = M * v, 3x3 by 3, same store-then-continue order.
void utilMatVecMul(float* out, float* M, float* v);
// out[i] = v[i] * s, i = 0..2.
void utilVecScale(float* out, const float* v, float s);

// out = inverse of the n*n matrix A (Gauss-Jordan on an n x 2n augmented
// copy, partial pivoting, normalised at the end); A is only read.
// n must be 1..3: any other n writes nothing. A singular A gives
// infinities or NaNs.
void utilMatInv(float* out, float* A, int n);

void utilSwap(float* a, float* b);

// Sorts a[begin .. end-1] ascending in place (pivot a[begin], NaN goes
// right of the pivot). Recursion depth is O(log(end - begin)).
void utilQuickSort(float* a, int begin, int end);

// Ainv = inverse of the n*n matrix A by Gauss-Jordan with partial pivoting
// (earlier row wins a tie); A is overwritten with about the identity. A pivot
// strictly inside (-1e-6, 0) or (0, 1e-6) gets the reciprocal -1e6 or +1e6;
// an exactly zero pivot gives an infinite reciprocal. n = 0 returns at once.
void utilinverse(float* A, unsigned int n, float* Ainv);

// ---------------------------------------------------------------------------
// Box-constrained Levenberg-Marquardt solver
// ---------------------------------------------------------------------------

// Model: evaluates the m parameters p and writes the n model values to hx.
using LevmarFunc = void (*)(float* p, float* hx);

// The solver's record; owned by the caller, laid out by utilLevmarInit.
struct LEVMAR_CAL_STRUCT {
    float* work;      // start of the work area (set by utilLevmarInit); every
                      // solve carves its arrays from here and leaves it as is
    int32_t m;        // parameters
    int32_t n;        // measurements
    float* p;         // m parameters: start point in, estimate out
    float* lb;        // m lower bounds, or null for none
    float* ub;        // m upper bounds, or null for none
    float* x;         // n measurements
    float opts[5];    // tau, eps1, eps2, small-error threshold (set to n by
                      // each solve), difference step (sign: >= 0 forward)
    float info[10];   // results of the last solve, see utilLevmarBcDer
    int32_t ffdif;    // 1 forward, 0 central differences
    int32_t nfev;     // model evaluations of the driver and the line search
    float delta;      // minimum difference step |opts[4]|
    float* fdHx;      // n: base / minus-side evaluation of the Jacobian
    float* hx;        // n: model output of the trial point, then its residual
    float* fdHxx;     // n: plus-side evaluation of the Jacobian
    void* buffer;     // start of the caller's buffer (not used by the solver)
    LevmarFunc func;  // the model
};
static_assert(std::is_standard_layout_v<LEVMAR_CAL_STRUCT>);
static_assert(std::is_trivially_copyable_v<LEVMAR_CAL_STRUCT>);
static_assert(sizeof(void*) != 8 || sizeof(LEVMAR_CAL_STRUCT) == 160);
static_assert(sizeof(void*) != 8 || offsetof(LEVMAR_CAL_STRUCT, opts) == 48);
static_assert(sizeof(void*) != 8 || offsetof(LEVMAR_CAL_STRUCT, info) == 68);
static_assert(sizeof(void*) != 8 || offsetof(LEVMAR_CAL_STRUCT, ffdif) == 108);
static_assert(sizeof(void*) != 8 || offsetof(LEVMAR_CAL_STRUCT, fdHx) == 120);
static_assert(sizeof(void*) != 8 || offsetof(LEVMAR_CAL_STRUCT, func) == 152);

// Bytes the caller's buffer needs for utilLevmarInit and one solve at a time:
// the larger of 4*(n + m + 8n + (5n + 8m + (m + 2)*m*a)*b) + 8*(n + m) + 72
// and the layout itself, 12m + 44n + 72 + 4*(n + 6m + n*m + 2m^2).
// Computed in 64 bits; -1 when m or n is negative or the size exceeds INT_MAX.
int utilLevmarBufferSizeQuery(int m, int n, int a, int b);

// Lays out the buffer (byte offsets): [0, 16n+36) left to the caller, p (4m),
// lb (4m), ub (4m), x (4n), fdHx (16n+36, first 4n used), hx (4n),
// fdHxx (4n), then the work area. Sets p = 0, lb = -1, ub = +1, x = 0 and
// opts = {0.01, 1e-12, 1e-12, 1e-8, 1e-4}; leaves info, ffdif, nfev, delta.
void utilLevmarInit(LEVMAR_CAL_STRUCT* s, void* buffer, int m, int n, LevmarFunc func);

// Public entry: sets ffdif (opts[4] >= 0) and delta (|opts[4]|), solves with
// utilLevmarBcDer and adds the Jacobian's model evaluations to info[7]
// (m + 1 forward, 2m central, per Jacobian). Returns as utilLevmarBcDer.
int utilLevmarBcDif(LEVMAR_CAL_STRUCT* s, int itmax);

// Minimises ||x - func(p)||^2 subject to lb <= p <= ub with at most itmax
// iterations, using ffdif and delta as they stand. Returns the iteration
// count, or -1 for n < m, lb > ub somewhere, and stop reasons 4 and 7.
// Work area per solve: 4*(n + 6m + n*m + 2m^2) bytes.
// info: [0] ||e||^2 at the (projected) start, [1] at the estimate, [2] largest
// free |J^T e| of the last iteration, [3] last ||dp||^2, [4] mu / max diag of
// J^T J, [5] iterations, [6] stop reason 1..7, [7] model evaluations,
// [8] Jacobian evaluations, [9] linear systems attempted.
// Stop reasons: 1 small gradient, 2 small relative step, 3 itmax reached,
// 4 singular step, 5 damping cannot grow, 6 ||e||^2 <= n, 7 non-finite error.
int utilLevmarBcDer(LEVMAR_CAL_STRUCT* s, int itmax);

// ---------------------------------------------------------------------------
// Levenberg-Marquardt components
// ---------------------------------------------------------------------------

// Line search input (f is halved in place, step shortened in place).
struct LNSRCH_STATE_STRUCT {
    float* point;   // m: current point
    float f;        // ||e||^2 at point
    float* g;       // m: gradient at point
    float* step;    // m: search direction
    float alpha;    // sufficient-decrease factor
    float stepmx;   // step-length limit (same 2048 * norm scale as the step)
};
static_assert(std::is_standard_layout_v<LNSRCH_STATE_STRUCT>);
static_assert(sizeof(void*) != 8 || sizeof(LNSRCH_STATE_STRUCT) == 40);
static_assert(sizeof(void*) != 8 || offsetof(LNSRCH_STATE_STRUCT, alpha) == 32);

// Line search output.
struct LNSRCH_RESULT_STRUCT {
    float* xpls;    // m: last trial point
    float* ffpls;   // 1: ||e||^2 at xpls
    int32_t iretcd; // 0 sufficient decrease found, 1 not
};
static_assert(std::is_standard_layout_v<LNSRCH_RESULT_STRUCT>);
static_assert(sizeof(void*) != 8 || offsetof(LNSRCH_RESULT_STRUCT, iretcd) == 16);

// Solves A * x = B by Crout LU with implicit row scaling and partial
// pivoting. work: address of m*m + m floats and m int32 of scratch. A and B
// are not written. Returns 1 when solved (also for a null A or m < 1), 0
// when a row of A is all zero (x then holds B). A zero pivot is replaced by
// 2^-23 and the solve continues.
int utilAxEqBLu(float* A, float* B, float* x, int m, unsigned long work);

// 0 at the first lb[i] > ub[i], else 1 (also for null bounds or m < 1).
int utilLevmarBoxCheck(float* lb, float* ub, int m);

// Clamps p into the box in place; a null bound is no bound on that side.
void utilBoxProject(float* p, float* lb, float* ub, int m);

// e[i] = x[i] - y[i] (e may be y); returns the float sum of e[i]^2 in index
// order, 0 for n < 1.
float utilLevmarL2nrmxmy(float* e, float* x, float* y, int n);

// b (m*m) = a^T a for a (n*m), in blocks of 32 columns and 32 rows.
void utilLevmarTransMatMatMult(float* a, float* b, int n, int m);

// Backtracking line search from state->point along state->step, evaluating
// the record's model (nfev counted). Trial points are not projected.
void utilLnsrch(void* state, void* result, LEVMAR_CAL_STRUCT* s);

// Finite-difference Jacobian at s->p into jac (n*m, row = measurement):
// step max(|1e-4 * p[j]|, delta); forward (ffdif != 0, m + 1 evaluations)
// or central (2m evaluations). nfev is not changed.
void utilLmbcDifJacf(float* jac, LEVMAR_CAL_STRUCT* s);

}  // namespace TSF_utility
