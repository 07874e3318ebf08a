// Per-frame estimation stages on their own: the dark IR-leak weights, the
// temporal smoothing of the CR and CB planes (with and without the ring
// dump) and the TSFS brightness gain.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "engine/TsfCore.h"
#include "lsc_tsfs_bright.h"
#include "platform/util_log.h"
#include "support/synthetic_camera.h"

namespace {

// Times three estimation stages of the core by calling them directly, without a whole frame around
// them. Stage lends the core its planes and rings and supplies the camera's statistics. Each
// benchmark then writes the tuning it needs by hand and repeats a single call.
void quiet(int, unsigned int, const char*, const char*, void*) {}

// A core with 40 x 30 planes and rings of its own, and the camera's frame.
struct Stage {
    TsfCore* c = TsfCore::getInstance();
    SyntheticCamera cam;
    QOR_TSF_SET_PROC_INFO_STRUCT in{};
    std::vector<int32_t> cr = std::vector<int32_t>(TSF_TSFSO_N), cb = std::vector<int32_t>(TSF_TSFSO_N);
    std::vector<int32_t> ring_cr = std::vector<int32_t>(TSF_HIST_SLOTS * TSF_TSFSO_N);
    std::vector<int32_t> ring_cb = std::vector<int32_t>(TSF_HIST_SLOTS * TSF_TSFSO_N);
    std::vector<uint8_t> dump = std::vector<uint8_t>(TSF_DEBUG_DUMP_BUF_BYTES);

    Stage()
    {
        utilLogSetHook(quiet, nullptr);
        cam.frame_input(0, 0, nullptr, &in);
        // The core receives plain pointers into the vectors of this object, so none of them may be
        // resized while the core is in use.
        c->p_gain_cr_ = cr.data();
        c->p_gain_cb_ = cb.data();
        c->p_ts_hist_cr_ = ring_cr.data();
        c->p_ts_hist_cb_ = ring_cb.data();
        c->gain_plane_grid_ = {TSF_TSFSO_W, TSF_TSFSO_H};
    }
    ~Stage()
    {
        // A destructor body runs before the members are destroyed, so the planes and rings still
        // exist while the core is torn down.
        c->destroyInstance(c);
        utilLogSetHook(nullptr, nullptr);
    }
};

void BM_DarkIrLeakCore(benchmark::State& state)
{
    Stage s;
    TSF_DARK_IR_LEAK_PARAM_T p{};
    p.dark_ir_leak_en = 1;
    p.lambda_calculate_sel = 2;
    p.cr_bnd_calculate_sel = 1;
    p.cr_bnd_wider_cr_ub_0 = 4096;
    // The points are 0, 1000, 2000 and 3000. The weights by level fall over them as 4096, 3096,
    // 2096 and 1096, while those by luma and by F8 stay flat at 4096.
    for (int k = 0; k < 4; ++k) {
        p.ae_lv_pts[k] = p.avg_y_pts[k] = p.cs_f8_pts[k] = 1000 * k;
        p.wgt_lambda_by_lv[k] = p.wgt_cr_bnd_by_lv[k] = 4096 - 1000 * k;
        p.wgt_lambda_by_y[k] = p.wgt_cr_bnd_by_y[k] = p.wgt_lambda_by_f8[k] = p.wgt_cr_bnd_by_f8[k] = 4096;
    }
    TSF_CS_CHANNEL_DATA_T cs{};
    for (int k = 0; k < 8; ++k) cs.ch[k].raw = 10.0f + static_cast<float>(k);
    const TSF_AE_AWB_DATA_T ae{1500, 512, 512, 512};
    std::vector<int> y(TSF_TSFSO_N);
    // Takes the middle word of each interleaved triple as luma, so cell 2 reads stats[7].
    for (int i = 0; i < TSF_TSFSO_N; ++i) y[i] = static_cast<int>(s.cam.stats[3 * i + 1]);
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.c->dark_ir_leak_core(p, cs, ae, y.data(), TSF_TSFSO_W, TSF_TSFSO_H, 0));
        // Makes the compiler assume that memory is read here, so what the stage stores in the core
        // counts as used.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DarkIrLeakCore)->Unit(benchmark::kMicrosecond);

// Arguments: MA_NUM, dump on (1) or off (0). The counter runs past N, so
// every call averages N slots.
void BM_TemporalSmoothing(benchmark::State& state)
{
    Stage s;
    s.c->TuningPara_.MA_NUM = static_cast<int32_t>(state.range(0));
    // The dump buffer and its size are set together, and only for the runs that measure the dump.
    if (state.range(1) != 0) {
        s.c->pDumpDebugBuf_ = s.dump.data();
        s.c->dump_debug_bytes_ = TSF_DEBUG_DUMP_BUF_BYTES;
    }
    // Values run from 1024 to 1120 and repeat every 97 cells, which does not line up with the rows
    // of 40. The planes are filled once, so later calls start from whatever the previous call left
    // in them.
    for (int i = 0; i < TSF_TSFSO_N; ++i) s.cr[i] = s.cb[i] = 1024 + i % 97;
    s.c->total_num_frames_ = TSF_HIST_SLOTS;
    for (auto _ : state) {
        s.c->temporal_smoothing();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_TemporalSmoothing)
    ->Args({4, 0})
    ->Args({4, 1})
    ->Args({10, 0})
    ->Args({10, 1})
    ->Unit(benchmark::kMicrosecond);

void BM_TsfsBrightCore(benchmark::State& state)
{
    Stage s;
    TSFS_BRIGHT_TUNING t{};
    t.total_blend_en = t.lv_gain_blend_en = t.hist_gain_blend_en = 1;
    t.lv_gain_en = t.hist_use_lv_gain = t.hist_gain_en = 1;
    t.dark_bin = 8;
    t.bright_bin = 200;
    t.target_bin = 12;
    t.lv_ub = 200;
    t.total_blend_wgt = t.lv_gain_blend_wgt = t.hist_gain_blend_wgt = 204;
    t.dark_ratio_lo = t.bright_ratio_lo = 8;
    t.dark_ratio_hi = t.bright_ratio_hi = 24;
    // Writes the typed record over the start of the core's TsfsBright storage, from where
    // TsfsBrightCore has to pick it up, as the call itself only gets p and the output.
    std::memcpy(s.c->EnvInfo_.TsfsBright, &t, sizeof t);
    TSFS_CORE_PARA p{s.cam.stats.data(), 100, 100, 120};
    int gain = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.c->TsfsBrightCore(&p, &gain));
        benchmark::DoNotOptimize(gain);
    }
}
BENCHMARK(BM_TsfsBrightCore)->Unit(benchmark::kMicrosecond);

}  // namespace
