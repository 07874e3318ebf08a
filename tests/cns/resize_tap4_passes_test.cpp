// The two four-tap passes against a tap-by-tap form on random planes,
// positions and fraction bits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "lsc_resize.h"

namespace {

// Output position p over n samples: tap indices clamped into the plane and
// the weights S - f, 2S - f, S + f, f; the sum rounded by 4S, low 32 bits.
int32_t plain_tap(const int32_t* x, ptrdiff_t stride, int n, int32_t p, int bits)
{
    const int32_t k = p >> bits;
    const int64_t S = int64_t{1} << bits;
    const int64_t f = static_cast<int64_t>(static_cast<uint32_t>(p) & static_cast<uint32_t>(S - 1));
    ptrdiff_t t[4];
    if (k < 0 || k >= n - 1) {
        t[0] = t[1] = t[2] = t[3] = k < 0 ? 0 : n - 1;
    } else {
        t[0] = k > 0 ? k - 1 : 0;
        t[1] = k;
        t[2] = k + 1;
        t[3] = k + 2 < n - 1 ? k + 2 : n - 1;
    }
    const int64_t w[4] = {S - f, 2 * S - f, S + f, f};
    int64_t s = 0;
    for (int i = 0; i < 4; ++i) s += w[i] * x[t[i] * stride];
    const int64_t v = (s + (int64_t{1} << (bits + 1))) >> (bits + 2);
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}

int32_t next_position(int32_t p, int32_t step)
{
    return static_cast<int32_t>(static_cast<uint32_t>(p) + static_cast<uint32_t>(step));
}

// Both passes of src (in_w x max(in_h, out_h)) against plain_tap.
void expect_passes_match(const std::vector<int32_t>& src, int in_w, int in_h, int out_w, int out_h, int32_t start,
                         int32_t step, int bits, int round)
{
    std::vector<int32_t> got(static_cast<size_t>(in_w) * out_h), want(got.size());
    DRZ_V_TAP4(src.data(), got.data(), in_w, in_h, out_h, start, step, bits);
    int32_t p = start;
    for (int i = 0; i < out_h; ++i, p = next_position(p, step))
        for (int c = 0; c < in_w; ++c) want[static_cast<size_t>(i) * in_w + c] = plain_tap(src.data() + c, in_w, in_h, p, bits);
    ASSERT_EQ(got, want) << "vertical, round " << round << " bits " << bits;

    const int rows = in_h;
    std::vector<int32_t> hgot(static_cast<size_t>(out_w) * rows), hwant(hgot.size());
    DRZ_H_TAP4(src.data(), hgot.data(), in_w, out_w, rows, start, step, bits);
    p = start;
    for (int j = 0; j < out_w; ++j, p = next_position(p, step))
        for (int r = 0; r < rows; ++r)
            hwant[static_cast<size_t>(r) * out_w + j] = plain_tap(src.data() + static_cast<size_t>(r) * in_w, 1, in_w, p, bits);
    ASSERT_EQ(hgot, hwant) << "horizontal, round " << round << " bits " << bits;
}

}  // namespace

TEST(ResizeTap4Passes, MatchTheTapByTapForm)
{
    std::mt19937 rng(20261228);
    for (int round = 0; round < 400; ++round) {
        const int in_w = 1 + static_cast<int>(rng() % 45);
        const int in_h = 1 + static_cast<int>(rng() % 35);
        const int out_w = 1 + static_cast<int>(rng() % 70);
        const int out_h = 1 + static_cast<int>(rng() % 70);
        const int bits = round % 3 == 0 ? 8 : static_cast<int>(rng() % 30);
        // Positions over the plane and past both of its ends, some wrapping.
        const int32_t span = static_cast<int32_t>(std::min<int64_t>(int64_t{64} << bits, INT32_MAX));
        const int32_t start = static_cast<int32_t>(static_cast<int64_t>(rng() % (2u * span)) - span);
        const int32_t step = round % 7 == 0 ? static_cast<int32_t>(rng())
                                            : static_cast<int32_t>(rng() % (static_cast<uint32_t>(span) / 8u + 1u));
        const bool big = round % 2 == 0;
        std::vector<int32_t> src(static_cast<size_t>(in_w) * std::max(in_h, out_h));
        for (auto& v : src) {
            const uint32_t r = rng();
            v = big ? static_cast<int32_t>(r) : static_cast<int32_t>(r % 65536u) - 32768;
        }
        expect_passes_match(src, in_w, in_h, out_w, out_h, start, step, bits, round);
    }
}

// At 8 fraction bits, planes whose samples all lie in [-2^19, 2^19) take a
// 32-bit vertical pass: its extremes, planes with one sample just past, and
// planes at eight times the bound, which would overflow a looser bound.
TEST(ResizeTap4Passes, NarrowPlanesAtTheirBoundsMatchTheTapByTapForm)
{
    std::mt19937 rng(20261229);
    constexpr int32_t kBound = int32_t{1} << 19;
    for (int round = 0; round < 300; ++round) {
        const int in_w = 1 + static_cast<int>(rng() % 45);
        const int in_h = 1 + static_cast<int>(rng() % 35);
        const int out_w = 1 + static_cast<int>(rng() % 70);
        const int out_h = 1 + static_cast<int>(rng() % 70);
        const int32_t span = int32_t{64} << 8;
        const int32_t start = static_cast<int32_t>(static_cast<int64_t>(rng() % (2u * span)) - span);
        const int32_t step = static_cast<int32_t>(rng() % (static_cast<uint32_t>(span) / 8u + 1u));
        const int32_t bound = round % 4 == 3 ? 8 * kBound : kBound;
        std::vector<int32_t> src(static_cast<size_t>(in_w) * std::max(in_h, out_h));
        for (auto& v : src) {
            const uint32_t r = rng();
            v = r % 3 == 0 ? -bound : r % 3 == 1 ? bound - 1 : static_cast<int32_t>(r % (2u * bound)) - bound;
        }
        if (round % 4 == 2) {
            const size_t at = rng() % (static_cast<size_t>(in_w) * in_h);
            src[at] = round % 8 == 2 ? kBound : -kBound - 1;
        }
        expect_passes_match(src, in_w, in_h, out_w, out_h, start, step, 8, round);
    }
}
