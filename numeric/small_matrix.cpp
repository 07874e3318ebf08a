// Small single-precision matrices (3x3 products, Gauss-Jordan inverses) and
// the in-place float quicksort.
#include <cstddef>
#include <cstdint>

#include "TSF_utility.h"

namespace TSF_utility {

namespace {

inline float fabs_pos(float v) { return v > 0.0f ? v : -v; }

// Partitions a[begin .. end-1] around a[begin]; returns the index just past
// the pivot's final place. Elements greater than the pivot, or unordered
// with it, go right; equal ones stay left.
int partition(float* a, int begin, int end)
{
    const float pivot = a[begin];
    int i = begin + 1;
    int j = end;
    while (i < j) {
        if (a[i] > pivot || a[i] != a[i] || pivot != pivot) {
            --j;
            utilSwap(&a[i], &a[j]);
        } else {
            ++i;
        }
    }
    utilSwap(&a[i - 1], &a[begin]);
    return i;
}

}  // namespace

void utilMatMul(float* out, float* A, float* B)
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            out[i * 3 + j] = (A[i * 3] * B[j] + A[i * 3 + 1] * B[3 + j]) + A[i * 3 + 2] * B[6 + j];
}

void utilMatVecMul(float* out, float* M, float* v)
{
    for (int i = 0; i < 3; ++i) out[i] = (M[i * 3] * v[0] + M[i * 3 + 1] * v[1]) + M[i * 3 + 2] * v[2];
}

void utilVecScale(float* out, const float* v, float s)
{
    for (int i = 0; i < 3; ++i) out[i] = v[i] * s;
}

void utilMatInv(float* out, float* A, int n)
{
    // The augmented work matrix holds 3 rows of 6: larger systems are left alone.
    if (n < 1 || n > 3) return;
    float W[3][6] = {};
    const int w = 2 * n;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) W[i][j] = A[i * n + j];
        W[i][n + i] = 1.0f;
    }
    for (int k = 0; k < n; ++k) {
        int p = k;
        for (int r = k + 1; r < n; ++r)
            if (fabs_pos(W[r][k]) > fabs_pos(W[p][k])) p = r;
        if (p != k)
            for (int c = 0; c < w; ++c) utilSwap(&W[k][c], &W[p][c]);
        for (int r = 0; r < n; ++r) {
            if (r == k) continue;
            // W[r][k] is re-read per column: columns left of k see its residue.
            for (int c = w - 1; c >= 0; --c) W[r][c] = W[r][c] - W[k][c] * (W[r][k] / W[k][k]);
        }
    }
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) out[i * n + j] = W[i][n + j] / W[i][i];
}

void utilSwap(float* a, float* b)
{
    const float t = *a;
    *a = *b;
    *b = t;
}

void utilQuickSort(float* a, int begin, int end)
{
    // Recurse into the smaller part and loop over the larger one, so the
    // depth stays logarithmic; each part sees the same moves either way.
    while (static_cast<int64_t>(begin) + 1 < end) {
        const int i = partition(a, begin, end);
        if (static_cast<int64_t>(i - 1) - begin < static_cast<int64_t>(end) - i) {
            utilQuickSort(a, begin, i - 1);
            begin = i;
        } else {
            utilQuickSort(a, i, end);
            end = i - 1;
        }
    }
}

void utilinverse(float* A, unsigned int n, float* Ainv)
{
    if (n == 0) return;
    const size_t N = n;
    for (size_t i = 0; i < N; ++i)
        for (size_t j = 0; j < N; ++j) Ainv[i * N + j] = i == j ? 1.0f : 0.0f;
    for (size_t k = 0; k < N; ++k) {
        size_t p = k;
        float best = fabs_pos(A[k * N + k]);
        for (size_t r = k + 1; r < N; ++r) {
            const float v = fabs_pos(A[r * N + k]);
            if (v > best) {
                best = v;
                p = r;
            }
        }
        if (p != k) {
            for (size_t j = k; j < N; ++j) utilSwap(&A[k * N + j], &A[p * N + j]);
            for (size_t j = 0; j < N; ++j) utilSwap(&Ainv[k * N + j], &Ainv[p * N + j]);
        }
        const float piv = A[k * N + k];
        A[k * N + k] = 1.0f;
        // Tiny pivots get a clamped reciprocal; bounds compared in double.
        const double pd = piv;
        float r;
        if (pd > -0.000001 && pd < 0.0) r = -1000000.0f;
        else if (pd > 0.0 && pd < 0.000001) r = 1000000.0f;
        else r = 1.0f / piv;
        for (size_t j = k + 1; j < N; ++j) A[k * N + j] = A[k * N + j] * r;
        for (size_t j = 0; j < N; ++j) Ainv[k * N + j] = Ainv[k * N + j] * r;
        for (size_t i = 0; i < N; ++i) {
            if (i == k) continue;
            const float f = A[i * N + k];
            A[i * N + k] = 0.0f;
            for (size_t j = k + 1; j < N; ++j) A[i * N + j] = A[i * N + j] - f * A[k * N + j];
            for (size_t j = 0; j < N; ++j) Ainv[i * N + j] = Ainv[i * N + j] - f * Ainv[k * N + j];
        }
    }
}

}  // namespace TSF_utility
