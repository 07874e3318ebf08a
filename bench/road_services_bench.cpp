// The table services of the per-frame road, one call each on a set-up
// core: the focus-position transfer, golden-unit alignment, statistics
// compensation and merge, and the zoom/focus model.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "engine/TsfCore.h"
#include "engine/frame_core_fixture.h"
#include "platform/util_log.h"
#include "support/synthetic_camera.h"

namespace {

// Does nothing with its arguments, so a log line handed to it costs neither formatting nor output
// inside a timed loop.
void quiet(int, unsigned int, const char*, const char*, void*) {}

// A core with the camera's tables; the transfer on core storage.
struct Services {
    // Members are initialised in declaration order: table copies cam.golden, so cam has to stay
    // above it.
    FrameCore f;
    SyntheticCamera cam;
    std::vector<uint32_t> table = cam.golden;
    std::vector<uint32_t> stats = std::vector<uint32_t>(3 * TSF_TSFSO_N, 1000);
    std::vector<uint32_t> coef = std::vector<uint32_t>(32 * 256, 0);

    Services()
    {
        f.c->EnvInfo_.is_have_otp = 1;
        f.c->EnvInfo_.EnableGUAlign = 1;
        f.c->EnvInfo_.EnableAlignGain = 1;
        f.c->EnvInfo_.EnableByDac = 1;
        // The core gets a bare pointer into cam's vector, so cam.golden must not be resized while
        // the core is in use. The separate copy in table keeps writes by the transfer out of this
        // reference.
        f.c->EnvInfo_.gu_coef_table = cam.golden.data();
        f.c->tsf_crop_work_setup();
    }
};

void BM_TblTranByDac(benchmark::State& state)
{
    utilLogSetHook(quiet, nullptr);
    Services s;
    LSC_PARAM_DAC_INFO dac{};
    // Both table pointers name the same vector, and it is not reloaded between iterations, so a
    // call works on whatever earlier calls left there.
    LSC_BYDAC_INFO_STRUCTURE tables{nullptr, s.table.data(), s.table.data()};
    for (auto _ : state) {
        // The request is rebuilt for every call because the service takes it by non-const pointer.
        // Position 300 lies 40 % of the way from 100 to 600, and equal current and previous
        // positions describe a lens at rest.
        dac = LSC_PARAM_DAC_INFO{};
        dac.dac_inf = 100;
        dac.dac_macro = 600;
        dac.dac_now = dac.dac_prev = 300;
        dac.ratio_slope = 105;
        dac.enable = 1;
        dac.lsc_param = s.cam.geometry;
        s.f.c->TsfCoreTblTranByDac(&dac, &tables);
        benchmark::DoNotOptimize(s.table.data());
    }
    utilLogSetHook(nullptr, nullptr);
}
BENCHMARK(BM_TblTranByDac)->Unit(benchmark::kMicrosecond);

void BM_GUAlignGain(benchmark::State& state)
{
    Services s;
    LSC_GU_ALIGN_RAW raw{};
    LSC_GU_ALIGN_RAW_OUT out{};
    s.f.c->TsfCoreGetGUalignInfo(&raw, &out);
    for (auto _ : state) benchmark::DoNotOptimize(s.f.c->TsfCoreGUAlignGain(&raw, &out));
}
BENCHMARK(BM_GUAlignGain)->Unit(benchmark::kMicrosecond);

void BM_GUCompRaw(benchmark::State& state)
{
    Services s;
    LSC_GU_ALIGN_RAW raw{};
    LSC_GU_ALIGN_RAW_OUT out{};
    s.f.c->TsfCoreGetGUalignInfo(&raw, &out);
    // Alignment runs once outside the loop, so that only the compensation is timed.
    s.f.c->TsfCoreGUAlignGain(&raw, &out);
    std::vector<uint32_t> dst(s.stats.size());
    // Set after the info call, which is handed both records, so the loop uses these buffers.
    // Separate source and destination keep the input at 1000 in every iteration.
    raw.p_tsfso = s.stats.data();
    out.p_tsfso = dst.data();
    for (auto _ : state) benchmark::DoNotOptimize(s.f.c->TsfCoreCompRaw(&raw, &out));
}
BENCHMARK(BM_GUCompRaw)->Unit(benchmark::kMicrosecond);

void BM_GUMergeGain(benchmark::State& state)
{
    Services s;
    LSC_GU_ALIGN_MERGE_GAIN m{};
    s.f.c->TsfCoreGetGUmergeInfo(&m);
    std::vector<uint32_t> rows(17, 8192);
    for (auto _ : state) {
        // Both planes are refilled before each merge so that every call starts from equal data.
        // The refill, 4 * 289 = 1156 words plus the ratio plane, is part of the reported time.
        for (int i = 0; i < 4 * 289; ++i) s.f.c->p_tbl_src_[i] = 8192;
        for (int i = 0; i < 4 * TSF_TSFSO_N; ++i) s.f.c->p_gu_align_ratio_[i] = 4200;
        benchmark::DoNotOptimize(s.f.c->TsfCoreGUMergeGain(&m, s.coef.data(), rows.data()));
    }
}
BENCHMARK(BM_GUMergeGain)->Unit(benchmark::kMicrosecond);

void BM_ZlscCore(benchmark::State& state)
{
    Services s;
    zlsc_dat dat{};
    zlsc_para para{};
    dat.center_x = dat.center_y = 32768;
    dat.fdac_num = 3;
    dat.zdac_num = 1;
    // Fills as many rows as fdac_num announces. The second coefficients are 1638, 1843 and 2048,
    // about 0.40, 0.45 and 0.50 of the first.
    for (int k = 0; k < 3; ++k) {
        dat.fdac_coef[k][0] = 4096;
        dat.fdac_coef[k][1] = 1638 + 205 * k;
    }
    para.mode = 1;
    para.para[0] = 120;
    para.para[1] = 90;
    para.para[2] = 128;
    para.FDAC_MAX = 600;
    para.FDAC_MIN = 100;
    para.FDAC_POS = 300;
    para.lsc_param = s.f.geom;
    for (auto _ : state)
        benchmark::DoNotOptimize(s.f.c->TsfCoreZLSC_Core(&dat, &para, reinterpret_cast<int*>(s.coef.data())));
}
BENCHMARK(BM_ZlscCore)->Unit(benchmark::kMicrosecond);

}  // namespace
