#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "lsc_cns_core.h"

// One CNS job on the engine's 40 x 30 statistics grid with the bilateral
// defaults (centre-distance part on, mode 2, radius 4, dilation 1) and a
// 17 x 17 output; the argument is the iteration count.
static void BM_CnsCore40x30(benchmark::State& state)
{
    constexpr int w = 40, h = 30, n = w * h;
    std::mt19937 rng(1);
    std::vector<uint32_t> stats(3 * n);
    for (int i = 0; i < n; ++i) {
        stats[3 * i] = 900 + rng() % 400;
        stats[3 * i + 1] = 1800 + rng() % 400;
        stats[3 * i + 2] = 1200 + rng() % 400;
    }
    std::vector<int32_t> gains(4 * n);
    for (auto& g : gains) g = 7600 + static_cast<int32_t>(rng() % 1200);
    std::vector<uint32_t> out(4 * 17 * 17);
    int32_t mult[3] = {1024, 1024, 1024};
    int32_t flag = 0;

    CNS_UTIL_PARA p{};
    p.tsfso = stats.data();
    p.tsfso_width = w;
    p.tsfso_height = h;
    p.traw_bit_depth = 12;
    p.p_in_gain = gains.data();
    p.p_out_gain = out.data();
    p.out_width = 17;
    p.out_height = 17;
    p.it_num = static_cast<int32_t>(state.range(0));
    p.bright_limit = 4095;
    p.bright_dif = 64;
    p.spat_var = 64;
    p.color_dif_up_bg = 3000;
    p.color_dif_up_rg = 3000;
    p.p_out_ch_gain = mult;
    p.p_ilc_work = &flag;
    p.BilateralFilter_CenterDistanceWeightEn = 1;
    p.BilateralFilter_Mode = 2;
    p.BilateralFilter_SepColorWgt = 0;
    p.BilateralFilter_CdwJoint = 1;
    p.BilateralFilter_CntRamp = 8;
    p.BilateralFilter_Radius = 4;
    p.BilateralFilter_CntTh = 24;
    p.BilateralFilter_DilationStep = 1;
    p.BilateralFilter_StepExt = 0;
    p.BilateralFilter_DirGain = 10;
    p.BilateralFilter_CdwTh = 128;

    cns_core_unpacked_wo_1x_limit(p);  // allocates the thread's storage
    for (auto _ : state) {
        cns_core_unpacked_wo_1x_limit(p);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_CnsCore40x30)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);
