// Four-tap fixed-point resizer: the two separable passes and the job driver.
#include "lsc_resize.h"
#include "cns/resize_tap4_into.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "lsc_common.h"

namespace {

// Largest fraction-bit count whose weighted 64-bit sum cannot overflow:
// the weights sum to 4S = 2^(bits+2) <= 2^31 and |x| <= 2^31.
constexpr int kMaxFracBits = 29;

// Tap indices and weights of one output position over n >= 1 samples.
struct Taps {
    ptrdiff_t t[4];
    int64_t w[4];
};

Taps taps_at(int32_t p, int n, int bits)
{
    const int32_t k = p >> bits;  // arithmetic: a negative p gives k < 0
    const int64_t S = int64_t{1} << bits;
    const int64_t f = static_cast<int64_t>(static_cast<uint32_t>(p) & static_cast<uint32_t>(S - 1));
    Taps r;
    if (k < 0 || k >= n - 1) {
        const ptrdiff_t e = k < 0 ? 0 : n - 1;
        r.t[0] = r.t[1] = r.t[2] = r.t[3] = e;
    } else {
        r.t[0] = k > 0 ? k - 1 : 0;
        r.t[1] = k;
        r.t[2] = k + 1;
        r.t[3] = k + 2 < n - 1 ? k + 2 : n - 1;
    }
    r.w[0] = S - f;
    r.w[1] = 2 * S - f;
    r.w[2] = S + f;
    r.w[3] = f;
    return r;
}

// (sum + 2^(bits+1)) >> (bits + 2), keeping the low 32 bits.
int32_t tap_round(int64_t sum, int bits)
{
    const int64_t v = (sum + (int64_t{1} << (bits + 1))) >> (bits + 2);
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}

// Start and step of one axis, in 32-bit arithmetic with wrap-around.
void axis_setup(int n, int m, int adj_in, int adj_out, int bits, int32_t* start, int32_t* step)
{
    const uint32_t num = (static_cast<uint32_t>(n) - static_cast<uint32_t>(adj_in)) << bits;
    const int32_t s = lsc::div32(lsc::wrap32(num), lsc::sub32(m, adj_out));
    const uint32_t span = (static_cast<uint32_t>(n) - 1u) << bits;
    const uint32_t d = span - static_cast<uint32_t>(s) * (static_cast<uint32_t>(m) - 1u);
    *step = s;
    *start = static_cast<int32_t>(d) >> 1;
}

bool bits_ok(int bits) { return bits >= 0 && bits <= kMaxFracBits; }

}  // namespace

namespace {

// The passes' loops, inlined once with the fraction bits of the per-frame
// callers as a constant and once with any bits.
// The vertical pass's output rows: row_fn(taps, x0, x1, x2, x3, row) forms
// one row from the four source rows of its taps.
template <typename RowFn>
[[gnu::always_inline]] inline void v_rows(const int32_t* src, int32_t* dst, int width, int in_h, int out_h,
                                          int32_t p, int step, int bits, RowFn row_fn)
{
    for (int i = 0; i < out_h; ++i) {
        const Taps tp = taps_at(p, in_h, bits);
        row_fn(tp, src + tp.t[0] * width, src + tp.t[1] * width, src + tp.t[2] * width, src + tp.t[3] * width,
               dst + static_cast<ptrdiff_t>(i) * width);
        p = lsc::add32(p, step);  // wraps like the position register
    }
}

[[gnu::always_inline]] inline void v_pass(const int32_t* src, int32_t* dst, int width, int in_h, int out_h,
                                          int32_t p, int step, int bits)
{
    v_rows(src, dst, width, in_h, out_h, p, step, bits,
           [width, bits](const Taps& tp, const int32_t* x0, const int32_t* x1, const int32_t* x2, const int32_t* x3,
                         int32_t* row) __attribute__((always_inline)) {
               for (int c = 0; c < width; ++c)
                   row[c] = tap_round(tp.w[0] * x0[c] + tp.w[1] * x1[c] + tp.w[2] * x2[c] + tp.w[3] * x3[c], bits);
           });
}

[[gnu::always_inline]] inline void h_pass(const int32_t* src, int32_t* dst, int in_w, int out_w, int rows,
                                          int32_t p, int step, int bits)
{
    for (int j = 0; j < out_w; ++j) {
        const Taps tp = taps_at(p, in_w, bits);
        const int32_t* x = src;
        int32_t* o = dst + j;
        for (int r = 0; r < rows; ++r, x += in_w, o += out_w)
            *o = tap_round(tp.w[0] * x[tp.t[0]] + tp.w[1] * x[tp.t[1]] + tp.w[2] * x[tp.t[2]] + tp.w[3] * x[tp.t[3]],
                           bits);
        p = lsc::add32(p, step);  // wraps like the position register
    }
}

constexpr int kCommonBits = 8;

typedef int32_t Lanes4s __attribute__((vector_size(16)));

// Magnitude bound of the samples for the 32-bit vertical pass.
constexpr int32_t kNarrowBound = int32_t{1} << 19;

// Whether every one of the n samples lies in [-kNarrowBound, kNarrowBound).
bool narrow_samples(const int32_t* x, size_t n)
{
    Lanes4s acc{};
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        Lanes4s v;
        std::memcpy(&v, x + i, sizeof v);
        acc |= v ^ (v >> 31);
    }
    int32_t m = acc[0] | acc[1] | acc[2] | acc[3];
    for (; i < n; ++i) m |= x[i] ^ (x[i] >> 31);
    return m < kNarrowBound;
}

// The vertical pass at 8 fraction bits over narrow samples, in 32-bit lanes.
// The tap weights S - f, 2S - f, S + f and f give the sum
// S (x0 + 2 x1 + x2) + f ((x2 + x3) - (x0 + x1)) exactly; with |x| <= 2^19
// each term is at most 2^29 in magnitude, so the sum and its rounding stay
// inside int32 and equal the 64-bit form's low 32 bits.
void v_pass_narrow(const int32_t* src, int32_t* dst, int width, int in_h, int out_h, int32_t p, int step)
{
    constexpr int bits = kCommonBits;
    v_rows(src, dst, width, in_h, out_h, p, step, bits,
           [width](const Taps& tp, const int32_t* x0, const int32_t* x1, const int32_t* x2, const int32_t* x3,
                   int32_t* row) __attribute__((always_inline)) {
               const int32_t f = static_cast<int32_t>(tp.w[3]);
               int c = 0;
               for (; c + 4 <= width; c += 4) {
                   Lanes4s a, b, d, e;
                   std::memcpy(&a, x0 + c, sizeof a);
                   std::memcpy(&b, x1 + c, sizeof b);
                   std::memcpy(&d, x2 + c, sizeof d);
                   std::memcpy(&e, x3 + c, sizeof e);
                   const Lanes4s sum = (a + 2 * b + d) * (1 << bits) + f * ((d + e) - (a + b));
                   const Lanes4s o = (sum + (1 << (bits + 1))) >> (bits + 2);
                   std::memcpy(row + c, &o, sizeof o);
               }
               for (; c < width; ++c) {
                   const int32_t sum =
                       (x0[c] + 2 * x1[c] + x2[c]) * (1 << bits) + f * ((x2[c] + x3[c]) - (x0[c] + x1[c]));
                   row[c] = (sum + (1 << (bits + 1))) >> (bits + 2);
               }
           });
}

}  // namespace

void DRZ_V_TAP4(const int32_t* src, int32_t* dst, int width, int in_h, int out_h,
                int start, int step, int bits)
{
    if (width <= 0 || in_h <= 0 || out_h <= 0 || !bits_ok(bits)) return;
    if (bits == kCommonBits && narrow_samples(src, static_cast<size_t>(width) * static_cast<size_t>(in_h)))
        v_pass_narrow(src, dst, width, in_h, out_h, start, step);
    else if (bits == kCommonBits)
        v_pass(src, dst, width, in_h, out_h, start, step, kCommonBits);
    else
        v_pass(src, dst, width, in_h, out_h, start, step, bits);
}

void DRZ_H_TAP4(const int32_t* src, int32_t* dst, int in_w, int out_w, int rows,
                int start, int step, int bits)
{
    if (in_w <= 0 || out_w <= 0 || rows <= 0 || !bits_ok(bits)) return;
    if (bits == kCommonBits)
        h_pass(src, dst, in_w, out_w, rows, start, step, kCommonBits);
    else
        h_pass(src, dst, in_w, out_w, rows, start, step, bits);
}

void drz_tap4_into(RESIZE_PARAM_T job, int32_t* tmp)
{
    if (job.in_w <= 0 || job.in_h <= 0 || job.out_w <= 0 || job.out_h <= 0) return;
    if (!bits_ok(job.h_frac_bits) || !bits_ok(job.v_frac_bits)) return;

    int32_t v_start, v_step, h_start, h_step;
    axis_setup(job.in_h, job.out_h, job.v_adj_in, job.v_adj_out, job.v_frac_bits, &v_start, &v_step);
    axis_setup(job.in_w, job.out_w, job.h_adj_in, job.h_adj_out, job.h_frac_bits, &h_start, &h_step);

    DRZ_V_TAP4(job.src, tmp, job.in_w, job.in_h, job.out_h, v_start, v_step, job.v_frac_bits);
    DRZ_H_TAP4(tmp, job.dst, job.in_w, job.out_w, job.out_h, h_start, h_step, job.h_frac_bits);
}

void DRZ_TAP4(RESIZE_PARAM_T job)
{
    if (job.in_w <= 0 || job.out_h <= 0) return;
    const size_t n = static_cast<size_t>(job.in_w) * static_cast<size_t>(job.out_h);
    std::unique_ptr<int32_t[]> tmp(new (std::nothrow) int32_t[n]);
    if (!tmp) return;
    drz_tap4_into(job, tmp.get());
}
