// One per-frame call (feature code 14) on the synthetic camera, in preview
// and in capture, and the TsfMain steps of a frame.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "QORTsf.h"
#include "platform/util_log.h"
#include "support/synthetic_camera.h"
#include "tsf_frame_records.h"

namespace {

// The constructor's version lines would flood the output.
void quiet(int, unsigned int, const char*, const char*, void*) {}

void run_frames(benchmark::State& state, int32_t mode, const SyntheticCameraConfig& cfg = SyntheticCameraConfig())
{
    utilLogSetHook(quiet, nullptr);
    SyntheticHost host(cfg);
    if (host.init() != S_TSF_OK) {
        state.SkipWithError("TsfInit failed");
        return;
    }
    int frame = 0;
    for (auto _ : state) {
        const uint32_t r = host.run_frame(frame++, mode);
        if (r != S_TSF_OK) {
            state.SkipWithError("frame failed");
            break;
        }
    }
    utilLogSetHook(nullptr, nullptr);
}

void BM_FramePreview(benchmark::State& state)
{
    run_frames(state, 0);
}
BENCHMARK(BM_FramePreview)->Unit(benchmark::kMicrosecond);

// Preview with the table services on: golden-unit alignment and merge
// and the focus-position transfer (a crop every frame).
void BM_FramePreviewServices(benchmark::State& state)
{
    SyntheticCameraConfig cfg;
    cfg.bydac_en = 1;
    cfg.bydac_ratio_slope = 105;
    cfg.gu_align_en = 1;
    run_frames(state, 0, cfg);
}
BENCHMARK(BM_FramePreviewServices)->Unit(benchmark::kMicrosecond);

void BM_FrameCapture(benchmark::State& state)
{
    run_frames(state, 1);
}
BENCHMARK(BM_FrameCapture)->Unit(benchmark::kMicrosecond);

// TsfMain on the frame the last per-frame call left: steps until the core
// is READY, the table generation, and the result through code 5.
void BM_TsfMainSteps(benchmark::State& state)
{
    utilLogSetHook(quiet, nullptr);
    SyntheticHost host;
    if (host.init() != S_TSF_OK || host.run_frame(0, 0) != S_TSF_OK) {
        state.SkipWithError("set-up failed");
        return;
    }
    int64_t steps = 0;
    for (auto _ : state) {
        uint32_t s = 0;
        for (int i = 0; i < 8 && s != QORTSF_STATE_TBL_READY; ++i) {
            if (host.engine->TsfMain() != S_TSF_OK) {
                state.SkipWithError("TsfMain failed");
                break;
            }
            ++steps;
            host.engine->TsfFeatureCtrl(QORTSF_FEATURE_GET_STATE, nullptr, &s);
        }
        if (host.engine->TsfFeatureCtrl(QORTSF_FEATURE_GET_RESULT, nullptr, &host.out) != S_TSF_OK) {
            state.SkipWithError("result failed");
            break;
        }
    }
    state.counters["steps_per_frame"] =
        benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kAvgIterations);
    utilLogSetHook(nullptr, nullptr);
}
BENCHMARK(BM_TsfMainSteps)->Unit(benchmark::kMicrosecond);

}  // namespace
