#include <benchmark/benchmark.h>

#include <vector>

#include "lsc_table.h"
#include "lsc_table_eval.h"

static void BM_CoefFieldRoundTrip(benchmark::State& state)
{
    uint32_t w[8] = {};
    int32_t v = -1000;
    for (auto _ : state) {
        for (int k = 0; k < 12; ++k) lsc_coef_field_set(w, k, lsc_coef_encode(v + k));
        int32_t s = 0;
        for (int k = 0; k < 12; ++k) s += lsc_coef_decode(lsc_coef_field_get(w, k));
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_CoefFieldRoundTrip);

// The resamplers of the frame path: the statistics grid of a 48 x 36 host
// to the 40 x 30 grid (corner-aligned), a 40 x 30 ratio plane to 17 x 17
// (float) and a 64 x 64 dense plane down to 17 x 17 (box).
struct ResampleCase {
    int sw, sh, dw, dh;
};
constexpr ResampleCase kResampleCases[] = {{48, 36, 40, 30}, {40, 30, 17, 17}, {64, 64, 17, 17}};

template <int* (*Fn)(int*, int*, int, int, int, int)>
static void BM_Resample(benchmark::State& state)
{
    const ResampleCase c = kResampleCases[state.range(0)];
    std::vector<int> src(static_cast<size_t>(c.sw) * c.sh), dst(static_cast<size_t>(c.dw) * c.dh);
    for (size_t i = 0; i < src.size(); ++i) src[i] = 8192 + static_cast<int>(i * 37 % 4000);
    for (auto _ : state) {
        Fn(dst.data(), src.data(), c.sw, c.sh, c.dw, c.dh);
        benchmark::DoNotOptimize(dst.data());
    }
}
BENCHMARK(BM_Resample<BilinearScaling>)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Resample<BilinearScalingFloat>)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Resample<BilinearScalingBox>)->Arg(2)->Unit(benchmark::kMicrosecond);
