// The global stage on the synthetic camera: one GLOBAL_STAGE step of the
// core (state 7, as TsfMain runs it) and the radial profiles alone.
#include <benchmark/benchmark.h>

#include "QORTsf.h"
#include "engine/AppTsf.h"
#include "engine/TsfCore.h"
#include "platform/util_log.h"
#include "support/synthetic_camera.h"
#include "tsf_frame_records.h"

namespace {

void quiet(int, unsigned int, const char*, const char*, void*) {}

// A core that has run one preview frame of the camera: its statistics
// planes and frame record are in place for further steps.
TsfCore* prepared_core(SyntheticHost& host)
{
    if (host.init() != S_TSF_OK || host.run_frame(0, 0) != S_TSF_OK) return nullptr;
    return static_cast<AppTsf*>(host.engine)->m_pTsfCore;
}

void global_stage_step(benchmark::State& state, const SyntheticCameraConfig& cfg)
{
    utilLogSetHook(quiet, nullptr);
    SyntheticHost host(cfg);
    TsfCore* c = prepared_core(host);
    if (c == nullptr) {
        state.SkipWithError("set-up failed");
        return;
    }
    for (auto _ : state) {
        c->ProcessState_ = TSF_CORE_PROCESS_STATE_GLOBAL_STAGE;
        benchmark::DoNotOptimize(c->TsfCoreProcess());
    }
    utilLogSetHook(nullptr, nullptr);
}

void BM_GlobalStageStep(benchmark::State& state)
{
    global_stage_step(state, SyntheticCameraConfig());
}
BENCHMARK(BM_GlobalStageStep)->Unit(benchmark::kMicrosecond);

void BM_GlobalStageStepPreShading(benchmark::State& state)
{
    SyntheticCameraConfig cfg;
    cfg.pre_shad_en = 1;
    global_stage_step(state, cfg);
}
BENCHMARK(BM_GlobalStageStepPreShading)->Unit(benchmark::kMicrosecond);

void BM_GlobalStageStepSpectrum(benchmark::State& state)
{
    SyntheticCameraConfig cfg;
    cfg.cs_type = 0;
    global_stage_step(state, cfg);
}
BENCHMARK(BM_GlobalStageStepSpectrum)->Unit(benchmark::kMicrosecond);

// SCK_initialize on the 40 x 30 grid with the camera's radial words.
void BM_SckInitialize(benchmark::State& state)
{
    utilLogSetHook(quiet, nullptr);
    SyntheticHost host;
    TsfCore* c = prepared_core(host);
    if (c == nullptr) {
        state.SkipWithError("set-up failed");
        return;
    }
    TSF_CORE_STAGE_RECORDS rec;
    c->tsf_build_stage_records(&rec);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            c->SCK_initialize(rec.sck, TSF_TSFSO_W, TSF_TSFSO_H, c->p_sck_map_1_, c->p_sck_map_2_));
        benchmark::ClobberMemory();
    }
    utilLogSetHook(nullptr, nullptr);
}
BENCHMARK(BM_SckInitialize)->Unit(benchmark::kMicrosecond);

}  // namespace
