// Self-guided filter: box means from summed-area tables and the per-cell
// stages of the guided filter.
#include "lsc_grid_filters.h"

#include <algorithm>

namespace {

// Smooths a float plane while keeping strong edges, by modelling the output around each cell as a
// * input + b. Box means of the input and of its square give a local variance, which is weighed
// against epsilon to form a and b; the box means of those two planes are then applied to the
// input. The stages share caller-owned planes and run in that order, since each reads what an
// earlier one wrote.
bool plane_ok(int width, int height) { return width > 0 && height > 0; }

// Summed-area table of src (or of src * src), single precision:
// S[y][x] = (I + S[y][x-1] + S[y-1][x]) - S[y-1][x-1].
void build_table(const float* src, int width, int height, bool square, float* S)
{
    // Row order matters: an entry needs its left, upper and upper-left neighbours finished. For
    // rows {1, 2} and {3, 4} the last entry is 4 + 4 + 3 - 1 = 10.
    for (int y = 0; y < height; ++y) {
        const ptrdiff_t row = static_cast<ptrdiff_t>(y) * width;
        for (int x = 0; x < width; ++x) {
            const float v = square ? src[row + x] * src[row + x] : src[row + x];
            float s = v;
            if (x > 0) s = s + S[row + x - 1];
            if (y > 0) s = s + S[row - width + x];
            if (x > 0 && y > 0) s = s - S[row - width + x - 1];
            S[row + x] = s;
        }
    }
}

// Box means from a summed-area table over windows clipped to the plane.
void box_means(const float* S, int rx, int ry, int width, int height, float* mean)
{
    // A radius past the plane reaches no further cells.
    rx = std::clamp(rx, 0, width);
    ry = std::clamp(ry, 0, height);
    auto at = [&](int y, int x) { return (y < 0 || x < 0) ? 0.0f : S[static_cast<ptrdiff_t>(y) * width + x]; };
    for (int y = 0; y < height; ++y) {
        const int y1 = std::min(y + ry, height - 1), y0 = y - ry - 1;
        for (int x = 0; x < width; ++x) {
            const int x1 = std::min(x + rx, width - 1), x0 = x - rx - 1;
            const float sum = ((at(y0, x0) + at(y1, x1)) - at(y0, x1)) - at(y1, x0);
            // x0 and y0 lie one cell before the window, and -1 is the lowest that counts. With
            // width 8, rx 2 and x 0, the columns number 2 - (-1) = 3. The cell itself is always
            // inside, so count is at least 1.
            const int count = (x1 - std::max(x0, -1)) * (y1 - std::max(y0, -1));
            mean[static_cast<ptrdiff_t>(y) * width + x] = sum / static_cast<float>(count);
        }
    }
}

}  // namespace

// mean must not overlap work: later windows still read table entries at cells whose means are
// already written.
void calculate_mean(const float* src, int rx, int ry, int width, int height, float* work, float* mean)
{
    if (!plane_ok(width, height)) return;
    build_table(src, width, height, false, work);
    box_means(work, rx, ry, width, height, mean);
}

void calculate_mean_corr(const float* src, int rx, int ry, int width, int height,
                         float* work, float* work_sq, float* mean, float* mean_sq)
{
    if (!plane_ok(width, height)) return;
    build_table(src, width, height, false, work);
    build_table(src, width, height, true, work_sq);
    box_means(work, rx, ry, width, height, mean);
    box_means(work_sq, rx, ry, width, height, mean_sq);
}

void calculate_a_b(const float* mean, const float* mean_sq, const float* eps, int width, int height,
                   float* variance, float* a, float* b)
{
    if (!plane_ok(width, height)) return;
    const ptrdiff_t n = static_cast<ptrdiff_t>(width) * height;
    for (ptrdiff_t i = 0; i < n; ++i) {
        const float m2 = mean[i] * mean[i];
        // Single-precision rounding can push this difference slightly below zero in flat areas.
        const float var = std::max(mean_sq[i] - m2, 0.0f);
        variance[i] = var;
        // With var 3 and eps 1, a is 0.75 and b a quarter of the mean. An eps of 0 or less gives a
        // = 1 and b = 0, which also avoids 0 / 0 in a flat cell.
        const float ai = eps[i] > 0.0f ? var / (eps[i] + var) : 1.0f;
        a[i] = ai;
        b[i] = static_cast<float>((1.0 - static_cast<double>(ai)) * static_cast<double>(mean[i]));
    }
}

void calculate_q(const float* mean_a, const float* mean_b, const float* input, int width, int height, float* out)
{
    if (!plane_ok(width, height)) return;
    const ptrdiff_t n = static_cast<ptrdiff_t>(width) * height;
    for (ptrdiff_t i = 0; i < n; ++i) {
        const float t = mean_a[i] * input[i];
        out[i] = mean_b[i] + t;
    }
}

void self_guided_filter(GF_PARAM_T job)
{
    const int w = job.width, h = job.height;
    if (!plane_ok(w, h)) return;
    calculate_mean_corr(job.input, job.radius_x, job.radius_y, w, h, job.work1, job.work2, job.mean, job.mean_sq);
    calculate_a_b(job.mean, job.mean_sq, job.epsilon, w, h, job.variance, job.a, job.b);
    // The tables of the input are used up by now, so work1 and work2 can be overwritten with those
    // of a and b.
    calculate_mean(job.a, job.radius_x, job.radius_y, w, h, job.work1, job.mean_a);
    calculate_mean(job.b, job.radius_x, job.radius_y, w, h, job.work2, job.mean_b);
    calculate_q(job.mean_a, job.mean_b, job.input, w, h, job.output);
}
