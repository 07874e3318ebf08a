// Host table services on the synthetic camera's 17 x 17 table: the crop
// transfer of the focus-position service (a 2.3 MB buffer cleared, an
// evaluation and a fit per call), 17 x 17 -> 65 x 65 -> 17 x 17
// transforms and the capture refinement.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "ShadingTrans.h"
#include "engine/tsf_core_records.h"
#include "lsc_table_eval.h"
#include "support/synthetic_camera.h"
#include "support/tsf_capture_fixture.h"

namespace {

const SyntheticCamera& camera()
{
    static const SyntheticCamera cam;
    return cam;
}

SHADING_TBL_INFO camera_desc(int grid, uint32_t* table, int type)
{
    SHADING_TBL_INFO d{};
    d.img_width = d.crop_width = SyntheticCamera::kSensorW;
    d.img_height = d.crop_height = SyntheticCamera::kSensorH;
    d.grid_x = d.grid_y = grid;
    d.table = table;
    d.table_type = type;
    return d;
}

void BM_CropTransfer(benchmark::State& state)
{
    std::vector<uint32_t> in = camera().golden, out(in.size());
    LSC_PARAM_DAC_INFO dac{};
    dac.crop_x_begin = 200;
    dac.crop_x_end = 3799;
    dac.crop_y_begin = 150;
    dac.crop_y_end = 2849;
    dac.lsc_param = camera().geometry;
    for (auto _ : state) {
        lsctbl_to_lscgrid_crop_sdblk(in.data(), out.data(), nullptr, &dac);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_CropTransfer)->Unit(benchmark::kMicrosecond);

struct Transform65 {
    ShadingTrans t{};
    std::vector<uint8_t> buf;
    std::vector<uint32_t> table = camera().golden, gains = std::vector<uint32_t>(4 * 65 * 65),
                          back = std::vector<uint32_t>(camera().golden.size());
    Transform65()
    {
        LSC_WORKBUF_SIZE s{65, 65, 0, 0, 0, 0};
        t.shading_get_workbuf_size(&s);
        buf.assign(static_cast<size_t>(s.workbuf_size), 0);
    }
    SHADING_TRFM_CONF conf(const SHADING_TBL_INFO& in, const SHADING_TBL_INFO& out)
    {
        SHADING_TRFM_CONF c{};
        c.input = in;
        c.output = out;
        c.working_buf = buf.data();
        c.working_buf_size = static_cast<int>(buf.size());
        return c;
    }
};

void BM_Transform17To65Gains(benchmark::State& state)
{
    Transform65 f;
    SHADING_TRFM_CONF c = f.conf(camera_desc(17, f.table.data(), 1), camera_desc(65, f.gains.data(), 0));
    for (auto _ : state) benchmark::DoNotOptimize(f.t.shading_transform_unpacked(c));
}
BENCHMARK(BM_Transform17To65Gains)->Unit(benchmark::kMicrosecond);

void BM_Transform65GainsTo17(benchmark::State& state)
{
    Transform65 f;
    SHADING_TRFM_CONF c = f.conf(camera_desc(17, f.table.data(), 1), camera_desc(65, f.gains.data(), 0));
    f.t.shading_transform_unpacked(c);
    c = f.conf(camera_desc(65, f.gains.data(), 0), camera_desc(17, f.back.data(), 1));
    for (auto _ : state) benchmark::DoNotOptimize(f.t.shading_transform_unpacked(c));
}
BENCHMARK(BM_Transform65GainsTo17)->Unit(benchmark::kMicrosecond);

}  // namespace

// TSF_Plus on the capture fixture: 48 x 36 statistics to the 17 x 17 CNS
// grid, arg 0 the CNS iterations, arg 1 the field-of-view stage. Writes the
// core's two marker lines to standard output on every call.
void BM_TsfPlus(benchmark::State& state)
{
    TsfCaptureFixture f;
    f.ext[1] = static_cast<int32_t>(state.range(0));
    f.set_vra_gate(static_cast<int32_t>(state.range(1)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(f.run());
        benchmark::DoNotOptimize(f.out.data());
    }
}
BENCHMARK(BM_TsfPlus)->Args({1, 0})->Args({4, 0})->Args({1, 1})->Args({4, 1})->Unit(benchmark::kMicrosecond);

// TSF_Plus with capture smoothing against a previous capture of the same
// scene, arg 0 the mode: 0 the table blend after the CNS stage (48 x 36,
// one iteration), 1 the OACS regeneration with its IR-leak and FIRF passes
// on 40 x 30 (no CNS stage).
void BM_TsfPlusSmooth(benchmark::State& state)
{
    const int mode = static_cast<int>(state.range(0));
    SyntheticCameraConfig cfg;
    cfg.ir_leak_block = mode == 1;
    TsfCaptureFixture prev(cfg), f(cfg);
    prev.use_stats40(mode == 1);
    f.smooth_against(&prev, prev.table.data(), mode);
    for (auto _ : state) {
        benchmark::DoNotOptimize(f.run());
        benchmark::DoNotOptimize(f.out.data());
    }
}
BENCHMARK(BM_TsfPlusSmooth)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
