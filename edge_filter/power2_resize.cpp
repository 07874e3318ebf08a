// Power-of-two downscaler and upscaler of 16-bit planes, separable, with the
// edge cells repeated.
#include <climits>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <new>

#include "edge_filter/edge_filter_kernels.h"
#include "lsc_common.h"
#include "lsc_edge_filter.h"

namespace edge_filter {

namespace {

constexpr int kMaxShift = 30;      // 2^n of an int plane
constexpr int kMaxDownShift = 23;  // 2^(2n+1) taps times 16-bit cells stay within 64 bits

constexpr int clamp_index(long long i, int m) { return i < 0 ? 0 : i >= m ? m - 1 : static_cast<int>(i); }

// Tap k of 2F: 1, 3, ..., 2F - 1, 2F - 1, ..., 3, 1 (they add up to 2^(2n+1)).
constexpr long long down_tap(long long k, long long f) { return k < f ? 2 * k + 1 : 2 * (2 * f - 1 - k) + 1; }

// One downscaling pass along lines of `len` cells (stride `step` between
// cells, `line_step` between lines): out cell i of each line from cells
// i*F - F/2 + k, k = 0..2F-1, clamped to the line.
void down_pass(const short* src, short* dst, int n, int lines, int len, ptrdiff_t step, ptrdiff_t line_step,
               ptrdiff_t out_step, ptrdiff_t out_line_step)
{
    const long long f = 1LL << n;
    const int out_len = len >> n;
    const long long round = 1LL << (2 * n);
    for (int l = 0; l < lines; ++l) {
        const short* line = src + l * line_step;
        short* out = dst + l * out_line_step;
        for (int i = 0; i < out_len; ++i) {
            long long sum = 0;  // |sum| < 2^(2n+16): exact
            const long long first = i * f - f / 2;
            for (long long k = 0; k < 2 * f; ++k) sum += down_tap(k, f) * line[clamp_index(first + k, len) * step];
            // A weighted mean of 16-bit cells: fits 16 bits.
            out[i * out_step] = static_cast<short>((sum + round) >> (2 * n + 1));
        }
    }
}

// One upscaling pass: out cell j of each line between the (once extended)
// cells a = e - 1 and b = e, e = t >> (n+1), t = 2(j + F/2) + 1, with the
// phase t & (2F - 1) and a floor shift. The product is formed in 64 bits,
// so F up to 2^30 cannot overflow; the result lies between a and b.
void up_pass(const short* src, short* dst, int n, int lines, int len, ptrdiff_t step, ptrdiff_t line_step,
             ptrdiff_t out_step, ptrdiff_t out_line_step)
{
    const long long f = 1LL << n;
    const long long out_len = static_cast<long long>(len) << n;
    for (int l = 0; l < lines; ++l) {
        const short* line = src + l * line_step;
        short* out = dst + l * out_line_step;
        for (long long j = 0; j < out_len; ++j) {
            const long long t = 2 * (j + f / 2) + 1;
            const long long e = t >> (n + 1);
            const long long phase = t & (2 * f - 1);
            const long long a = line[clamp_index(e - 1, len) * step];
            const long long b = line[clamp_index(e, len) * step];
            out[j * out_step] = static_cast<short>(a + ((f + (b - a) * phase) >> (n + 1)));
        }
    }
}

}  // namespace

bool drz_accepts(const char* fn, int n, int width, int height)
{
    if (n >= 1 && n <= kMaxDownShift) {
        const int f = 1 << n;
        if (width >= f && height >= f && width % f == 0 && height % f == 0) return true;
    }
    report(fn, "needs n in 1..23 and width, height multiples of 2^n: n, width, height", n, width, height);
    return false;
}

size_t drz_scratch(int n, int width, int height)
{
    return static_cast<size_t>(width >> n) * static_cast<size_t>(height);
}

int32_t drz_run(const short* src, short* dst, int n, int width, int height, short* scratch)
{
    const int ow = width >> n;
    const int oh = height >> n;
    down_pass(src, scratch, n, height, width, 1, width, 1, ow);  // rows: width x height -> ow x height
    down_pass(scratch, dst, n, ow, height, ow, 1, ow, 1);         // columns: -> ow x oh
    int32_t sum = 0;
    const size_t cells = static_cast<size_t>(ow) * static_cast<size_t>(oh);
    for (size_t k = 0; k < cells; ++k) sum = lsc::add32(sum, dst[k]);
    return sum;
}

bool urz_accepts(const char* fn, int n, int width, int height)
{
    if (n >= 1 && n <= kMaxShift && width >= 1 && height >= 1) {
        const long long ow = static_cast<long long>(width) << n;
        const long long oh = static_cast<long long>(height) << n;
        if (ow <= INT_MAX / oh) return true;
    }
    report(fn, "needs n >= 1, width, height >= 1, at most INT_MAX upscaled cells: n, width, height", n, width,
           height);
    return false;
}

size_t urz_scratch(int n, int width, int height)
{
    return static_cast<size_t>(width) * (static_cast<size_t>(height) << n);
}

void urz_run(const short* src, short* dst, int n, int width, int height, short* vertical_out, short* scratch)
{
    const ptrdiff_t ow = static_cast<ptrdiff_t>(width) << n;
    const int oh = height << n;
    up_pass(src, scratch, n, width, height, width, 1, width, 1);  // columns: -> width x oh
    up_pass(scratch, dst, n, oh, width, 1, width, 1, ow);         // rows: -> ow x oh
    if (vertical_out != nullptr) std::memcpy(vertical_out, scratch, urz_scratch(n, width, height) * sizeof(short));
}

}  // namespace edge_filter

int DRZ_2_POWER_16_TAP_2N(short* src, short* dst, int n, int width, int height)
{
    constexpr const char* kFn = "DRZ_2_POWER_16_TAP_2N";
    if (!edge_filter::drz_accepts(kFn, n, width, height)) return 0;
    short* scratch = new (std::nothrow) short[edge_filter::drz_scratch(n, width, height)];
    if (scratch == nullptr) {
        edge_filter::report(kFn, "no memory for the row pass: n, width, height", n, width, height);
        return 0;
    }
    const int32_t sum = edge_filter::drz_run(src, dst, n, width, height, scratch);
    delete[] scratch;
    return sum;
}

void URZ_2_POWER_16(short* src, short* dst, int n, int width, int height, short* vertical_out)
{
    constexpr const char* kFn = "URZ_2_POWER_16";
    if (!edge_filter::urz_accepts(kFn, n, width, height)) return;
    short* scratch = new (std::nothrow) short[edge_filter::urz_scratch(n, width, height)];
    if (scratch == nullptr) {
        edge_filter::report(kFn, "no memory for the column pass: n, width, height", n, width, height);
        return;
    }
    edge_filter::urz_run(src, dst, n, width, height, vertical_out, scratch);
    delete[] scratch;
}
