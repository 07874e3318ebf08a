// The estimation kernels of the frame path against their plain forms on
// random inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "engine/TsfCore.h"
#include "engine/frame_core_fixture.h"
#include "lsc_common.h"

namespace {

// Three planes of n cells.
struct Planes {
    std::vector<uint32_t> r, g, b;
    RGB_STRUCT s{};
    explicit Planes(size_t n) : r(n), g(n), b(n) { s = RGB_STRUCT{r.data(), g.data(), b.data()}; }
};

// Statistics compensation, one word at a time with the mode tested per word.
uint32_t plain_compensate(uint32_t x, int32_t ratio, int32_t golden_g, int mode)
{
    double v;
    switch (mode) {
    case 1: v = static_cast<double>(ratio) * x / 4096.0 + 0.5; break;
    case 2: v = static_cast<double>(golden_g) / 4096.0 * x * ratio / 4096.0 + 0.5; break;
    case 3: v = static_cast<double>(golden_g) * x / 4096.0 + 0.5; break;
    default: return std::min(x, 16383u);
    }
    return std::min(lsc_sat_cast<uint32_t>(v), 16383u);
}

}  // namespace

TEST(EstimationKernels, CompRawMatchesThePlainForm)
{
    FrameCore f;
    std::mt19937 rng(7001);
    // Enables (align gain, luma, GU) and the mode they select.
    struct { int32_t align, luma, gu; int mode; } const enables[] = {
        {0, 0, 0, 0}, {1, 0, 1, 1}, {1, 0, 0, 0}, {1, 1, 1, 2}, {1, 1, 0, 3}, {1, 1, 2, 0}, {0, 1, 1, 0},
    };
    for (int round = 0; round < 70; ++round) {
        const auto& e = enables[round % 7];
        const int w = 1 + static_cast<int>(rng() % TSF_TSFSO_W);
        const int h = 1 + static_cast<int>(rng() % TSF_TSFSO_H);
        const size_t plane = static_cast<size_t>(w) * h;
        std::vector<uint32_t> in(3 * plane), ratio(4 * plane), golden(4 * plane);
        for (auto& v : in) {
            const uint32_t r = rng();
            v = r % 4 == 0 ? r : r % 20000u;
        }
        for (auto& v : ratio) {
            const uint32_t r = rng();
            v = r % 8 == 0 ? r : 2048u + r % 4096u;
        }
        for (auto& v : golden) {
            const uint32_t r = rng();
            v = r % 8 == 0 ? r : 2048u + r % 4096u;
        }
        std::vector<uint32_t> out(3 * plane, 0xDEADBEEFu);
        uint32_t maxval = 0xDEADBEEFu;
        LSC_GU_ALIGN_RAW raw{};
        raw.EnableAlignGain = e.align;
        raw.EnableLumaComp = e.luma;
        raw.EnableGUAlign = e.gu;
        raw.tsfso_width = w;
        raw.tsfso_height = h;
        raw.p_tsfso = in.data();
        LSC_GU_ALIGN_RAW_OUT o{out.data(), ratio.data(), golden.data(), &maxval};
        ASSERT_EQ(f.c->gu_Comp_Raw(&raw, &o), h);

        const auto* rt = reinterpret_cast<const int32_t*>(ratio.data());
        const auto* gt = reinterpret_cast<const int32_t*>(golden.data());
        uint32_t want_max = 0;
        for (size_t i = 0; i < plane; ++i) {
            const int32_t rg = lsc::add32(rt[plane + i], rt[2 * plane + i]) >> 1;
            const int32_t gg = lsc::add32(gt[plane + i], gt[2 * plane + i]) >> 1;
            const int32_t r[3] = {rt[3 * plane + i], rg, rt[i]};
            for (int c = 0; c < 3; ++c) {
                const uint32_t v = plain_compensate(in[3 * i + c], r[c], gg, e.mode);
                ASSERT_EQ(out[3 * i + c], v) << "round " << round << " word " << 3 * i + c;
                want_max = std::max(want_max, v);
            }
        }
        EXPECT_EQ(maxval, want_max) << "round " << round;
    }
}

TEST(EstimationKernels, SignedMapMatchesThePlainForm)
{
    std::mt19937 rng(7002);
    const int16_t strengths[] = {0, 1, -1, 511, -512, 32767, -32768};
    for (int round = 0; round < 60; ++round) {
        const size_t n = rng() % 38;  // tails of every length
        std::vector<int32_t> m(n), got(n + 1, 0x5A5A5A5A);
        for (auto& v : m) {
            const uint32_t r = rng();
            v = r % 3 == 0 ? static_cast<int32_t>(r) : static_cast<int32_t>(r % 131073u);
        }
        const int16_t s = round < 7 ? strengths[round] : static_cast<int16_t>(rng());
        tsf_signed_map(m.data(), s, n, got.data());
        for (size_t i = 0; i < n; ++i)
            ASSERT_EQ(got[i], lsc::sub32(0, lsc_round_shift(lsc::mul32(m[i], s), 9))) << m[i] << " * " << s;
        EXPECT_EQ(got[n], 0x5A5A5A5A);
    }
}

TEST(EstimationKernels, ParsingMatchesThePlainForm)
{
    FrameCore f;
    std::mt19937 rng(7003);
    // (maxval, bit depth): remap 0 with gains 1 and above, and remaps 1..19.
    const uint32_t settings[][2] = {{0, 12}, {4096, 12}, {5000, 12}, {8192, 14}, {16383, 16}, {4097, 31}, {70000, 20}};
    for (const auto& st : settings) {
        f.c->stat_maxval_ = st[0];
        f.c->EnvInfo_.Bitdepth = st[1];
        const int w = 1 + static_cast<int>(rng() % TSF_TSFSO_W);
        const int h = 1 + static_cast<int>(rng() % TSF_TSFSO_H);
        f.c->tsfso_width_ = w;
        f.c->tsfso_height_ = h;
        const size_t n = 3 * static_cast<size_t>(w) * h;
        std::vector<uint32_t> in(n), got(n + 1, 0xDEADBEEFu);
        for (auto& v : in) v = rng();
        f.c->parsing_stat(got.data(), in.data());

        int remap = 0;
        int32_t gain = 1;
        if (st[0] > 4096) {
            remap = std::clamp(static_cast<int>(st[1]) - 12, 0, 31);
            gain = static_cast<int32_t>(static_cast<uint32_t>(
                int64_t{static_cast<int32_t>(static_cast<uint32_t>(uint64_t{4096} << remap))} /
                int64_t{static_cast<int32_t>(st[0])}));
        }
        if (gain < 1) gain = 1;
        const uint64_t g8 = uint64_t{static_cast<uint32_t>(gain)} << 8;
        for (size_t i = 0; i < n; ++i)
            ASSERT_EQ(got[i], static_cast<uint32_t>((g8 * in[i]) >> remap)) << st[0] << " " << st[1] << " " << i;
        EXPECT_EQ(got[n], 0xDEADBEEFu);
    }
}

namespace {

uint32_t plain_kernel_mul(uint32_t sum, uint32_t r)
{
    const int64_t p = static_cast<int64_t>(static_cast<int32_t>(sum)) * static_cast<int64_t>(r);
    return static_cast<uint32_t>(p >> 16);
}

// The [1, c, 1] smoothing of an out_w x out_h grid of 3-word cells in tmp's
// first half, word by word, through the second half and back.
void plain_smooth(uint32_t* tmp, int out_w, int out_h, uint32_t c, uint32_t r)
{
    const uint32_t h = (c + 2) >> 1;
    const size_t row = static_cast<size_t>(out_w) * 3;
    const size_t n = row * out_h;
    uint32_t* first = tmp;
    uint32_t* second = tmp + n;
    for (int y = 0; y < out_h; ++y)
        for (size_t j = 0; j < row; ++j) {
            const uint32_t* in = first + y * row;
            const uint32_t left = j < 3 ? in[j] : in[j - 3];
            const uint32_t right = j + 3 >= row ? in[j] : in[j + 3];
            second[y * row + j] = plain_kernel_mul(left + h + c * in[j] + right, r);
        }
    for (int y = 0; y < out_h; ++y)
        for (size_t j = 0; j < row; ++j) {
            const uint32_t* mid = second + y * row;
            uint32_t sum;
            if (y == 0)
                sum = h + (c + 1) * mid[j] + mid[j + row];
            else if (y == out_h - 1)
                sum = mid[j - row] + h + (c + 1) * mid[j];
            else
                sum = mid[j - row] + h + c * mid[j] + mid[j + row];
            first[y * row + j] = static_cast<uint32_t>(static_cast<int32_t>(plain_kernel_mul(sum, r)) >> 8);
        }
}

}  // namespace

TEST(EstimationKernels, SmoothingMatchesThePlainForm)
{
    FrameCore f;
    std::mt19937 rng(7004);
    for (int round = 0; round < 120; ++round) {
        const int out_w = 2 + static_cast<int>(rng() % (TSF_TSFSO_W - 1));
        const int out_h = 2 + static_cast<int>(rng() % (TSF_TSFSO_H - 1));
        // The usual weights 1..4 and any other the table holds.
        const int centre = round % 2 == 0 ? 1 + round / 2 % 4 : static_cast<int>(rng() % 38) - 1;
        std::vector<short> recip(40);
        for (auto& v : recip) v = static_cast<short>(rng());
        const size_t n = 3 * static_cast<size_t>(out_w) * out_h;
        std::vector<uint32_t> tmp(2 * n);
        for (auto& v : tmp) {
            const uint32_t r = rng();
            v = round % 3 == 0 ? r : r % 1048576u;
        }
        std::vector<uint32_t> want = tmp;
        Planes got(static_cast<size_t>(out_w) * out_h);
        ASSERT_EQ(f.c->awb_smallavg_optwv_fast(nullptr, tmp.data(), out_w, out_h, &got.s, out_w, out_h, 1, centre,
                                               false, recip.data()),
                  0);
        plain_smooth(want.data(), out_w, out_h, static_cast<uint32_t>(centre),
                     static_cast<uint16_t>(recip[static_cast<size_t>(centre + 2)]));
        ASSERT_EQ(tmp, want) << "round " << round << " centre " << centre;
        for (size_t i = 0; i < n / 3; ++i) {
            ASSERT_EQ(got.r[i], want[3 * i]);
            ASSERT_EQ(got.g[i], want[3 * i + 1]);
            ASSERT_EQ(got.b[i], want[3 * i + 2]);
        }
    }
}
