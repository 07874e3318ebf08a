// The adaptive shading fit from its first state on the synthetic camera's
// statistics, in its main configurations.
#include <benchmark/benchmark.h>

#include "QORTsf.h"
#include "engine/AppTsf.h"
#include "engine/TsfCore.h"
#include "platform/util_log.h"
#include "support/synthetic_camera.h"

namespace {

// Times adaShading_crop_fp under five settings of the core. Each benchmark runs one preview frame
// on a synthetic host, lets configure change the tuning or frame words of the core behind it, and
// then repeats reset and fit on the sampled R, G and B planes.
void quiet(int, unsigned int, const char*, const char*, void*) {}

enum class FitSetup { Plain, WeightedRobust, Gaussian7x7, Hybrid, Refine5 };

void configure(TsfCore& c, FitSetup setup)
{
    TSF_CORE_TUNING_PARA& t = c.TuningPara_;
    switch (setup) {
    case FitSetup::Plain:
        break;
    case FitSetup::WeightedRobust:
        // Replaces only the low three bits with 4 and keeps the rest: 0x2B becomes 0x2C.
        t.HIGH_THRE = (t.HIGH_THRE & ~7) | 4;
        // Ors in 0x1200 and leaves the other bits of the word as they were.
        t.THRE_CR |= (1 << 12) | (2 << 8);
        t.THRE_CB |= (1 << 12) | (2 << 8);
        break;
    case FitSetup::Gaussian7x7:
        t.OR_DS[73] = 1;
        t.OR_DS[74] = 2;
        t.OR_DS[75] = 10;
        break;
    case FitSetup::Hybrid:  // thresholds that keep the camera's cells
        c.ProcInfo_.HybridPara[HYBRID_VALID_MODE] = 2;
        c.ProcInfo_.HybridPara[HYBRID_CR_RATIO] = 1;
        c.ProcInfo_.HybridPara[HYBRID_CB_RATIO] = -1;
        c.ProcInfo_.HybridPara[HYBRID_EDGE_THRE] = 255;
        break;
    case FitSetup::Refine5:
        t.OR_DS[10] = 6;
        t.OR_DS[11] = t.OR_DS[12] = 64;
        break;
    }
}

void BM_Fit(benchmark::State& state, FitSetup setup)
{
    utilLogSetHook(quiet, nullptr);
    SyntheticHost host;
    if (host.init() != S_TSF_OK || host.run_frame(0, 0) != S_TSF_OK) {
        state.SkipWithError("set-up failed");
        return;
    }
    TsfCore& c = *static_cast<AppTsf*>(host.engine)->m_pTsfCore;
    // Comes after the preview frame, so that frame runs with the same tuning in all five cases.
    configure(c, setup);
    int* const R = reinterpret_cast<int*>(c.blk_sampled_.R);
    int* const G = reinterpret_cast<int*>(c.blk_sampled_.G);
    int* const B = reinterpret_cast<int*>(c.blk_sampled_.B);
    for (auto _ : state) {
        // Without the reset, a fit would continue from the state the last iteration left. The
        // reset is inside the timed loop, so its cost is part of the result.
        c.adaCoreReset();
        benchmark::DoNotOptimize(c.adaShading_crop_fp(R, G, B, TSF_TSFSO_W, TSF_TSFSO_H, 0, 0, c.coef));
    }
    utilLogSetHook(nullptr, nullptr);
}
BENCHMARK_CAPTURE(BM_Fit, plain, FitSetup::Plain)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Fit, weighted_robust, FitSetup::WeightedRobust)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Fit, gaussian_7x7, FitSetup::Gaussian7x7)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Fit, hybrid, FitSetup::Hybrid)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Fit, refine_5, FitSetup::Refine5)->Unit(benchmark::kMicrosecond);

}  // namespace
