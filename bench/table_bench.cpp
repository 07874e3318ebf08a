#include <benchmark/benchmark.h>

#include "lsc_table.h"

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
