/*
 * Checks the small matrix helpers and the float sort of TSF_utility against results worked out by
 * hand, in double precision or by a second algorithm. The inverse tests multiply the result back
 * with its input through identity_error, so they keep a copy where the routine overwrites that
 * input. The sort tests compare values with std::sort and bit patterns with a local recursive
 * quicksort, which exposes a different order of moves. The last test runs the sort on a thread
 * whose stack it supplies and measures the depth reached. Random inputs use fixed seeds, so a
 * failure repeats.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "TSF_utility.h"

using namespace TSF_utility;

namespace {

// The sort as first designed: recurse into the left part, loop over the
// right. The library must make exactly the same element moves.
void quicksort_left_recursive(float* a, int begin, int end)
{
    while (begin + 1 < end) {
        // Elements before i are at most the pivot, those from j on are greater or unordered, and
        // those between are not yet examined. {3, 1, 3, 2} has nothing above 3, so i runs to 4 and
        // the swap after the loop gives {2, 1, 3, 3}, with the pivot in its final slot.
        const float pivot = a[begin];
        int i = begin + 1, j = end;
        while (i < j) {
            // NaN fails every > test, so it needs the unordered check to go right. The element
            // swapped in from --j is still unexamined, hence i stays. A NaN pivot sends everything
            // right, and the range still shrinks by one.
            if (a[i] > pivot || std::isunordered(a[i], pivot)) std::swap(a[i], a[--j]);
            else ++i;
        }
        std::swap(a[i - 1], a[begin]);
        quicksort_left_recursive(a, begin, i - 1);
        begin = i;
    }
}

// Float equality cannot serve here: NaN differs from itself and -0 equals +0, while their bit
// patterns are distinct.
std::vector<uint32_t> bits(const std::vector<float>& v)
{
    std::vector<uint32_t> b;
    for (float f : v) b.push_back(std::bit_cast<uint32_t>(f));
    return b;
}

// Max |A * B - I| with the product taken in double.
double identity_error(const float* A, const float* B, int n)
{
    double worst = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            double s = 0;
            // Widening A first makes each product double, not just the sum.
            for (int k = 0; k < n; ++k) s += double(A[i * n + k]) * B[k * n + j];
            worst = std::max(worst, std::fabs(s - (i == j ? 1.0 : 0.0)));
        }
    return worst;
}

}  // namespace

TEST(SmallMatrix, ProductsAndScaling)
{
    float A[9] = {1, 2, 3, 4, 5, 6, 7, 8, 10};
    float B[9] = {2, 0, 1, -1, 3, 0, 0.5f, 1, 2};
    float out[9];
    utilMatMul(out, A, B);
    // Row 0 by column 0 is 1*2 + 2*(-1) + 3*0.5 = 1.5. These terms and sums are exact in float, so
    // plain equality holds.
    const float want[9] = {1.5f, 9, 7, 6, 21, 16, 11, 34, 27};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(out[i], want[i]) << i;

    // In place: later elements of a row see the ones already written.
    float C[9];
    std::memcpy(C, A, sizeof C);
    utilMatMul(C, C, B);
    EXPECT_EQ(C[0], 1.5f);
    EXPECT_EQ(C[1], 1.5f * 0 + 2 * 3 + 3 * 1.0f);

    float v[3] = {1, -1, 2}, r[3];
    utilMatVecMul(r, A, v);
    EXPECT_EQ(r[0], 5.0f);
    EXPECT_EQ(r[2], 19.0f);
    utilVecScale(r, v, -0.5f);
    EXPECT_EQ(r[0], -0.5f);
    EXPECT_EQ(r[1], 0.5f);
    EXPECT_EQ(r[2], -1.0f);
}

TEST(SmallMatrix, MatInvUpToThree)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (int n = 1; n <= 3; ++n) {
        for (int t = 0; t < 50; ++t) {
            float A[9], inv[9];
            // i % (n + 1) == 0 picks the diagonal, for n = 3 the indices 0, 4 and 8. Adding 3 puts
            // it at 2 or more, no smaller than the rest of its row together.
            for (int i = 0; i < n * n; ++i) A[i] = u(rng) + (i % (n + 1) == 0 ? 3.0f : 0.0f);
            float copy[9];
            std::memcpy(copy, A, sizeof A);
            utilMatInv(inv, A, n);
            // utilMatInv must leave its input as it was, unlike utilinverse, which reduces it to
            // I.
            EXPECT_EQ(std::memcmp(copy, A, sizeof(float) * n * n), 0);
            EXPECT_LT(identity_error(A, inv, n), 1e-5) << "n=" << n;
        }
    }
    // The swap matrix is its own inverse. Its zero in the first pivot position would break an
    // elimination without row exchange.
    float P[4] = {0, 1, 1, 0}, Pi[4];
    utilMatInv(Pi, P, 2);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Pi[i], P[i]);

    // Sizes the work matrix cannot hold leave the output alone.
    for (int n : {0, -1, 4, 16}) {
        float big[16 * 16] = {1.0f};
        float o[16 * 16 + 1];
        std::fill(std::begin(o), std::end(o), 42.0f);
        utilMatInv(o, big, n);
        EXPECT_TRUE(std::all_of(std::begin(o), std::end(o), [](float f) { return f == 42.0f; })) << n;
    }

    // Singular, as 1*4 - 2*2 = 0: at least one of the two diagonal results must be infinite or
    // NaN.
    float S[4] = {1, 2, 2, 4}, Si[4];
    utilMatInv(Si, S, 2);
    EXPECT_FALSE(std::isfinite(Si[0]) && std::isfinite(Si[3]));
}

TEST(SmallMatrix, InverseAgainstIdentityAndClampedReciprocal)
{
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (unsigned n : {1u, 2u, 5u, 16u}) {
        std::vector<float> A(n * n), A0, inv(n * n + 1, 7.0f);
        for (unsigned i = 0; i < n * n; ++i) A[i] = u(rng) + (i % (n + 1) == 0 ? 2.0f : 0.0f);
        // utilinverse overwrites A, so the product check needs this copy.
        A0 = A;
        utilinverse(A.data(), n, inv.data());
        EXPECT_LT(identity_error(A0.data(), inv.data(), static_cast<int>(n)), 1e-4) << n;
        for (unsigned i = 0; i < n; ++i) EXPECT_NEAR(A[i * n + i], 1.0f, 1e-5f);  // A becomes I
        EXPECT_EQ(inv[n * n], 7.0f);  // guard
    }
    // The reciprocal of a tiny pivot stops at 1e6 in magnitude: 1 / 0.0000005 would be 2e6. An
    // exact zero escapes the clamp and gives an infinity with the zero's sign.
    struct Row { float a, want; };
    const Row rows[] = {
        {0.0000005f, 1000000.0f}, {-0.0000005f, -1000000.0f}, {0.0f, std::numeric_limits<float>::infinity()},
        {-0.0f, -std::numeric_limits<float>::infinity()}, {0.25f, 4.0f},
    };
    for (const auto& r : rows) {
        float a = r.a, inv = 0;
        utilinverse(&a, 1, &inv);
        EXPECT_EQ(inv, r.want) << r.a;
        EXPECT_EQ(a, 1.0f);
    }
    // Equal pivot magnitudes in column 0: the upper row stays the pivot.
    // Both orders give 2/3 mathematically; the rounding tells them apart
    // (upper pivot: 1 - 1/3, lower pivot: 2 * 1/3).
    float T[4] = {1, 1, -1, 2}, Ti[4];
    utilinverse(T, 2, Ti);
    const float third = 1.0f / 3.0f;
    EXPECT_EQ(Ti[0], 1.0f - third);
    EXPECT_NE(Ti[0], 2.0f * third);
    EXPECT_FLOAT_EQ(Ti[1], -1.0f / 3.0f);
    EXPECT_FLOAT_EQ(Ti[2], 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(Ti[3], 1.0f / 3.0f);
    float none = 3;
    // With n = 0 nothing may be written, neither through the matrix pointer nor through the
    // output, which are the same here.
    utilinverse(&none, 0, &none);
    EXPECT_EQ(none, 3.0f);
}

TEST(QuickSort, RangesAndSmallCases)
{
    std::vector<float> a = {3, 1, 3, 2};
    utilQuickSort(a.data(), 0, 4);
    EXPECT_EQ(a, (std::vector<float>{1, 2, 3, 3}));

    std::vector<float> b = {9, 8, 7, 6, 5, 4, 3};
    // The end index is exclusive: only 7, 6, 5 at indices 2 to 4 are sorted.
    utilQuickSort(b.data(), 2, 5);
    EXPECT_EQ(b, (std::vector<float>{9, 8, 5, 6, 7, 4, 3}));
    // One element, then a reversed range: both must be no-ops.
    utilQuickSort(b.data(), 3, 4);
    utilQuickSort(b.data(), 4, 3);
    EXPECT_EQ(b, (std::vector<float>{9, 8, 5, 6, 7, 4, 3}));
}

TEST(QuickSort, MatchesStdSortAndTheOriginalMoves)
{
    std::mt19937 rng(17);
    const float nan1 = std::bit_cast<float>(0x7FC00001u), nan2 = std::bit_cast<float>(0xFFC00002u);
    for (int n : {2, 3, 7, 31, 100, 1000}) {
        for (int t = 0; t < 20; ++t) {
            std::vector<float> v(n);
            for (float& f : v) f = static_cast<float>(static_cast<int>(rng() % 9) - 4);  // many duplicates
            std::vector<float> s = v;
            utilQuickSort(s.data(), 0, n);
            std::vector<float> ref = v;
            std::sort(ref.begin(), ref.end());
            EXPECT_EQ(s, ref) << "n=" << n;

            // +0/-0 and NaN payloads make element identity visible.
            for (float& f : v) {
                // Half of the elements on average become NaN or a signed zero. std::sort cannot be
                // the reference now, since NaN breaks the ordering it requires.
                const uint32_t k = rng() % 8;
                if (k == 0) f = nan1;
                else if (k == 1) f = nan2;
                else if (k == 2) f = -0.0f;
                else if (k == 3) f = 0.0f;
            }
            std::vector<float> lib = v, orig = v;
            utilQuickSort(lib.data(), 0, n);
            quicksort_left_recursive(orig.data(), 0, n);
            EXPECT_EQ(bits(lib), bits(orig)) << "n=" << n;
        }
    }
}

namespace {

// Carries the arguments through the thread's void pointer. It lives in the test's frame, so the
// test must join before it returns.
struct SortJob { float* a; int n; };

void* run_sort(void* p)
{
    auto* job = static_cast<SortJob*>(p);
    utilQuickSort(job->a, 0, job->n);
    return nullptr;
}

}  // namespace

// A descending input drives the left part to n - 1 elements at every level.
// The sort runs on a thread whose stack is painted first; the untouched
// bytes left at its low end show how deep it went.
TEST(QuickSort, DepthStaysLogarithmicOnDescendingInput)
{
    constexpr int n = 4000;
    constexpr size_t kStack = 1 << 20;
    std::vector<float> a(n);
    for (int i = 0; i < n; ++i) a[i] = static_cast<float>(n - i);

    void* stack = nullptr;
    ASSERT_EQ(posix_memalign(&stack, 1 << 16, kStack), 0);
    // Painting has to precede pthread_create, or it would overwrite the running thread's frames.
    std::memset(stack, 0xA5, kStack);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    ASSERT_EQ(pthread_attr_setstack(&attr, stack, kStack), 0);
    SortJob job{a.data(), n};
    pthread_t th;
    ASSERT_EQ(pthread_create(&th, &attr, run_sort, &job), 0);
    // The join must come before the stack is scanned or freed and before the array is read.
    pthread_join(th, nullptr);
    pthread_attr_destroy(&attr);
    const auto* bytes = static_cast<const unsigned char*>(stack);
    size_t untouched = 0;
    while (untouched < kStack && bytes[untouched] == 0xA5) ++untouched;
    free(stack);
    const size_t used = kStack - untouched;

    for (int i = 0; i < n; ++i) ASSERT_EQ(a[i], static_cast<float>(i + 1));
    // n - 1 nested calls would take well over 100 KB; log2(n) takes a few frames.
    EXPECT_LT(used, size_t{64} << 10) << "stack bytes used: " << used;
    RecordProperty("stack_bytes", static_cast<int>(used));
}
