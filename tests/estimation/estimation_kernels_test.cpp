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
