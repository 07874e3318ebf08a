// SICR on the statistics grid with the camera's ring map (one and four
// passes), and one FIRF call, on the core of the synthetic camera after a
// preview frame. Each iteration restores the gain planes first (2 x 1200
// words).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "QORTsf.h"
#include "engine/AppTsf.h"
#include "engine/TsfCore.h"
#include "lsc_oacs_block.h"
#include "platform/util_log.h"
#include "support/synthetic_camera.h"

namespace {

void quiet(int, unsigned int, const char*, const char*, void*) {}

template <typename Body>
void on_core(benchmark::State& state, Body body)
{
    utilLogSetHook(quiet, nullptr);
    SyntheticCameraConfig cfg;
    cfg.sicr_iterations = 1;  // the OACS block carries the ring map
    SyntheticHost host(cfg);
    if (host.init() != S_TSF_OK || host.run_frame(0, 0) != S_TSF_OK) {
        state.SkipWithError("set-up failed");
        utilLogSetHook(nullptr, nullptr);
        return;
    }
    TsfCore* c = static_cast<AppTsf*>(host.engine)->m_pTsfCore;
    const size_t n = static_cast<size_t>(c->tsf_width_) * static_cast<size_t>(c->tsf_height_);
    const std::vector<int32_t> cr(c->p_gain_cr_, c->p_gain_cr_ + n);
    const std::vector<int32_t> cb(c->p_gain_cb_, c->p_gain_cb_ + n);
    for (auto _ : state) {
        std::memcpy(c->p_gain_cr_, cr.data(), sizeof(int32_t) * n);
        std::memcpy(c->p_gain_cb_, cb.data(), sizeof(int32_t) * n);
        body(c);
        benchmark::DoNotOptimize(c->p_gain_cr_[0]);
    }
    utilLogSetHook(nullptr, nullptr);
}

int* plane(uint32_t* p) { return reinterpret_cast<int*>(p); }

void BM_Sicr(benchmark::State& state)
{
    const int passes = static_cast<int>(state.range(0));
    on_core(state, [passes](TsfCore* c) {
        c->SICR(c->p_gain_cr_, c->p_gain_cb_, plane(c->blk_sampled_.R), plane(c->blk_sampled_.G),
                plane(c->blk_sampled_.B), static_cast<short>(c->tsf_width_), static_cast<short>(c->tsf_height_), 8,
                passes, &c->ProcInfo_);
    });
}
BENCHMARK(BM_Sicr)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);

// FIRF over [-1, 1) in 64 bins, ranges 0.05.
void BM_Firf(benchmark::State& state)
{
    on_core(state, [](TsfCore* c) {
        int32_t* o = c->ProcInfo_.OacsPara;
        o[lsc_oacs::FIRF_VRANGE_R] = o[lsc_oacs::FIRF_VRANGE_B] = 52429;
        o[lsc_oacs::FIRF_X1] = -1048576;
        o[lsc_oacs::FIRF_X2] = 1048576;
        o[lsc_oacs::FIRF_NBINS] = 64;
        o[lsc_oacs::FIRF_COUNT_WEIGHT_POWER] = 1;
        c->FIRF(c->p_gain_cr_, c->p_gain_cb_, plane(c->blk_sampled_.R), plane(c->blk_sampled_.G),
                plane(c->blk_sampled_.B), static_cast<short>(c->tsf_width_), static_cast<short>(c->tsf_height_),
                &c->ProcInfo_);
    });
}
BENCHMARK(BM_Firf)->Unit(benchmark::kMicrosecond);

}  // namespace
