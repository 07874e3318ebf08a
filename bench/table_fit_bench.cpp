// Spline fit of a 17 x 17 four-channel table and its evaluation on the
// 40 x 30 statistics grid.
#include <benchmark/benchmark.h>

#include "lsc_table_eval.h"
#include "lsc_table_fit.h"
#include "table/table_fixture.h"

static void BM_SplineFit17x17(benchmark::State& state)
{
    FitWork f(make_geometry(4000, 3000, 17, 17));
    auto planes = smooth_planes(17, 17, 50, 1, 8400.0);
    for (auto _ : state) {
        const int r = FixedPoint_shadingSplineFromGainData_unpacked(&f.p, planes.data(), f.table.data(), f.coef.data(),
                                                                    &f.s, 1);
        benchmark::DoNotOptimize(r);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SplineFit17x17);

static void BM_EvalOnStatsGrid40x30(benchmark::State& state)
{
    const auto p = make_geometry(4000, 3000, 17, 17);
    FitWork f(p);
    auto planes = smooth_planes(17, 17, 50, 1, 8400.0);
    FixedPoint_shadingSplineFromGainData_unpacked(&f.p, planes.data(), f.table.data(), f.coef.data(), &f.s, 1);
    auto desc = make_desc(p);
    SHADING_TBL_GEOM stats{4000, 3000, 0, 0, 4000, 3000, 0, 40, 30};
    std::vector<int> xy(4 * (40 + 30));
    comp_xy_array_LSC_123(&desc, &stats, xy.data(), 0);
    std::vector<unsigned int> out(4 * 40 * 30);
    std::vector<_ShadingBlock> work(256);
    for (auto _ : state) {
        comp_xy_grid_gain_LSC_123_unpacked(&desc, f.table.data(), nullptr, xy.data(), out.data(), 40, 30, work.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_EvalOnStatsGrid40x30);
