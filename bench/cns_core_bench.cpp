#include <benchmark/benchmark.h>

#include "cns_bench_job.h"

// The shared CNS job; the argument is the iteration count.
static void BM_CnsCore40x30(benchmark::State& state)
{
    CnsBenchJob job(static_cast<int>(state.range(0)));
    cns_core_unpacked_wo_1x_limit(job.p);  // allocates the thread's storage
    for (auto _ : state) {
        cns_core_unpacked_wo_1x_limit(job.p);
        benchmark::DoNotOptimize(job.out.data());
    }
}
BENCHMARK(BM_CnsCore40x30)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);
