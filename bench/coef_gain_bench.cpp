// The fit's coefficient-to-gain output and one set's conversion into a
// gain plane, on the core of the synthetic camera after a preview frame.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "QORTsf.h"
#include "engine/AppTsf.h"
#include "engine/TsfCore.h"
#include "platform/util_log.h"
#include "support/synthetic_camera.h"

namespace {

void quiet(int, unsigned int, const char*, const char*, void*) {}

// Coefficients of a fit pass: UC and prior sets, valid percentages 90, 70.
constexpr int32_t kFit[TSF_FIT_COEFS] = {
    300, -200, 120, 60,  -40,  25, 10,  -5,  -250, 150, -90, 40,  30,  -20, 8,  4,  280,
    -180, 100, 50,  -30, 20,  8,  -4,  -230, 140,  -80, 35,  25,  -15, 6,   3,  90, 70,
};

// OR_DS attenuation words: ratio thresholds, corners, fade.
void attenuate(TsfCore* c)
{
    const int32_t words[12] = {15, 10, 5, 15, 10, 5, 20, 20, 2, 3, 20, 60};
    for (int i = 0; i < 12; ++i) c->TuningPara_.OR_DS[30 + i] = words[i];
}

// Runs `body` on the core of a host that has run one preview frame; the
// argument 1 turns the attenuations on.
template <typename Body>
void on_core(benchmark::State& state, Body body)
{
    utilLogSetHook(quiet, nullptr);
    SyntheticHost host;
    if (host.init() != S_TSF_OK || host.run_frame(0, 0) != S_TSF_OK) {
        state.SkipWithError("set-up failed");
        utilLogSetHook(nullptr, nullptr);
        return;
    }
    TsfCore* c = static_cast<AppTsf*>(host.engine)->m_pTsfCore;
    if (state.range(0) != 0) attenuate(c);
    for (auto _ : state) body(c);
    utilLogSetHook(nullptr, nullptr);
}

void BM_CoefGainOut(benchmark::State& state)
{
    on_core(state, [](TsfCore* c) {
        std::memcpy(c->coef, kFit, sizeof kFit);  // the call rewrites the record
        c->tsf_coef_in_tsf_gain_out(0, 0);
        benchmark::DoNotOptimize(c->p_gain_cb_[0]);
    });
}
BENCHMARK(BM_CoefGainOut)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_CoefToGain(benchmark::State& state)
{
    on_core(state, [](TsfCore* c) {
        c->shading_coef_to_shading_gain(c->p_gain_cr_, c->tsf_width_, c->tsf_height_, const_cast<int32_t*>(kFit), 1);
        benchmark::DoNotOptimize(c->p_gain_cr_[0]);
    });
}
BENCHMARK(BM_CoefToGain)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
