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
        // Every iteration fits the same planes, so the work per call does not drift.
        const int r = FixedPoint_shadingSplineFromGainData_unpacked(&f.p, planes.data(), f.table.data(), f.coef.data(),
                                                                    &f.s, 1);
        benchmark::DoNotOptimize(r);
        // Makes the compiler assume that memory is read here, so the stores into table and coef
        // cannot be dropped as unused.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SplineFit17x17);

static void BM_EvalOnStatsGrid40x30(benchmark::State& state)
{
    const auto p = make_geometry(4000, 3000, 17, 17);
    FitWork f(p);
    auto planes = smooth_planes(17, 17, 50, 1, 8400.0);
    // The fit runs once, untimed, to give the evaluation a realistic table.
    FixedPoint_shadingSplineFromGainData_unpacked(&f.p, planes.data(), f.table.data(), f.coef.data(), &f.s, 1);
    auto desc = make_desc(p);
    SHADING_TBL_GEOM stats{4000, 3000, 0, 0, 4000, 3000, 0, 40, 30};
    std::vector<int> xy(4 * (40 + 30));
    // The position array depends only on the two geometries, so it is computed once and reused;
    // the loop times the gain evaluation alone.
    comp_xy_array_LSC_123(&desc, &stats, xy.data(), 0);
    std::vector<unsigned int> out(4 * 40 * 30);
    std::vector<_ShadingBlock> work(256);
    for (auto _ : state) {
        comp_xy_grid_gain_LSC_123_unpacked(&desc, f.table.data(), nullptr, xy.data(), out.data(), 40, 30, work.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_EvalOnStatsGrid40x30);

// Polynomial block fit of a 64 x 64 dense grid onto 17 x 17, blk_ext 0 and 4.
static void BM_PolyFit64x64(benchmark::State& state)
{
    LSC_PARAM_T p = make_geometry(4000, 3000, 17, 17);
    // The dense size set here, the 64 * 64 passed to FitWork and the size of the dense vector must
    // change together.
    p.grid_num_max_x = 64;
    p.grid_num_max_y = 64;
    p.blk_ext = static_cast<int>(state.range(0));
    FitWork f(p, 64 * 64);
    std::vector<unsigned int> dense(4 * 64 * 64);
    // All four channels get the same bowl. u and w run from -1 at index 0 to 1 at index 63, so a
    // corner holds 8192 * 2.2, truncated to 18022, and the four middle points hold 8194. The
    // factor 4096 is one 64 x 64 plane.
    for (int c = 0; c < 4; ++c)
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                const double u = x / 31.5 - 1.0, w = y / 31.5 - 1.0;
                dense[c * 4096 + y * 64 + x] = static_cast<unsigned int>(8192.0 * (1.0 + 0.6 * (u * u + w * w)));
            }
    for (auto _ : state) {
        const int r = FixedPoint_shadingPolyFromGainData_unpacked(&f.p, dense.data(), f.table.data(), f.coef.data(),
                                                                  &f.s, 0);
        benchmark::DoNotOptimize(r);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PolyFit64x64)->Arg(0)->Arg(4)->Unit(benchmark::kMillisecond);
