// LSC utility: the zoom interpolation of two packed tables fitted into a
// coefficient table (it can run at every zoom step), and the ratio
// adjustment of a coefficient table into a packed table.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "QORLscUtil.h"
#include "shading_trans/lsc_util/lsc_util_fixture.h"
#include "support/synthetic_camera.h"

namespace {

void BM_LscZmItpFit(benchmark::State& state)
{
    const int grid = static_cast<int>(state.range(0));
    QORLscUtil* u = QORLscUtil::createInstance();
    std::vector<uint8_t> buf(static_cast<size_t>(lsc_util_zm_buf_bytes(grid, grid, true)));
    u->LscZmItpSwInit(buf.data());
    // Wide: corner gains of about 1.4 against 1.8.
    std::vector<uint32_t> a = util_packed(grid, 0.5), b = util_packed(grid, 1.0), out(util_coef_words(grid));
    LSC_ZMITP_STRUCT z{};
    z.table_a = a.data();
    z.table_b = b.data();
    z.output = out.data();
    z.output_type = 1;
    z.weight = 128;
    z.lsc_param = util_geometry(grid);
    for (auto _ : state) {
        benchmark::DoNotOptimize(u->LscZmItpSwMain(&z));
        benchmark::DoNotOptimize(out.data());
    }
    u->destroyInstance(u);
}
BENCHMARK(BM_LscZmItpFit)->Arg(17)->Arg(65)->Unit(benchmark::kMicrosecond);

void BM_LscRaToPacked(benchmark::State& state)
{
    static const SyntheticCamera cam;
    constexpr int kGrid = SyntheticCamera::kGrid;
    QORLscUtil* u = QORLscUtil::createInstance();
    std::vector<uint8_t> buf(static_cast<size_t>(lsc_util_ra_buf_bytes(kGrid, kGrid)));
    u->LscRaSwInit(buf.data());
    std::vector<uint32_t> table = cam.golden, out(2 * kGrid * kGrid);
    LSC_RA_STRUCT r{};
    r.input = table.data();
    r.input_type = 1;
    r.output = out.data();
    r.ratio = 16;
    r.lsc_param = cam.geometry;
    for (auto _ : state) {
        benchmark::DoNotOptimize(u->LscRaSwMain(&r));
        benchmark::DoNotOptimize(out.data());
    }
    u->destroyInstance(u);
}
BENCHMARK(BM_LscRaToPacked)->Unit(benchmark::kMicrosecond);

}  // namespace
