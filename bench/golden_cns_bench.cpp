// The CNS pass on the golden grid (40 x 30 and the 17 x 17 resize path,
// iterations and FIRF2D as arguments), the black-cloth judgement, one P1
// CNS call and a preview frame with the pass on.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/frame_core_fixture.h"
#include "platform/util_log.h"
#include "support/synthetic_camera.h"

namespace {

// Times the golden-grid CNS pass, the black-cloth judgement and one P1 CNS call directly on a
// FrameCore, and then whole preview frames through a SyntheticHost. The direct cases fill their
// parameter records by hand from the camera's statistics. The two direct CNS cases also restore
// their input before every call, with the timer paused, because the gain planes or the table they
// work on are reused.
void quiet(int, unsigned int, const char*, const char*, void*) {}

constexpr int N = TSF_TSFSO_N;

// A set-up core with the camera's statistics and ratio planes that vary
// over the grid.
struct Pass {
    FrameCore f;
    SyntheticCamera cam;
    std::unique_ptr<CRR_PV_input_info> rec = std::make_unique<CRR_PV_input_info>();
    std::vector<int32_t> cr0 = std::vector<int32_t>(N), cb0 = std::vector<int32_t>(N);

    Pass(bool small, int it_num, bool firf)
    {
        utilLogSetHook(quiet, nullptr);
        QOR_TSF_SET_PROC_INFO_STRUCT in{};
        cam.frame_input(5, 0, nullptr, &in);
        std::memset(rec.get(), 0, sizeof *rec);
        int32_t* ext = f.c->EnvInfo_.ParaExtend;
        // Clears the whole block first, so every word not set below is zero.
        std::memset(ext, 0, sizeof(int32_t) * TSF_PARA_EXTEND_WORDS);
        ext[0] = 1;
        ext[1] = it_num;
        ext[3] = small ? 4095 : 255;
        ext[4] = 8;
        ext[5] = 64;
        ext[17] = ext[18] = 600;
        const int32_t bilateral[] = {1, 2, 0, 1, 8, 4, 24, 1, 0, 10, 128};
        // The eleven words land in ext[21] to ext[31]; the final 10 and 128 go to ext[30] and
        // ext[31].
        std::copy(std::begin(bilateral), std::end(bilateral), ext + 21);
        // Selects the 17 x 17 resize path. The statistics handed to the pass stay 40 x 30 in both
        // cases.
        ext[255] = small ? 1 : 0;
        int32_t* block = f.c->ProcInfo_.OacsPara + 1897;
        block[0] = firf ? 1 : 0;  // all zero when on: the pass writes its defaults
        block[2] = firf ? 0 : 132121;
        block[3] = firf ? 0 : 17;
        block[4] = firf ? 0 : 11;
        block[8] = firf ? 0 : 1;
        for (int i = 0; i < N; ++i) {
            // Writes the second and third planes of p_tsf_gain_, each N words long. Both rise
            // along a row from 4096 to 4408.
            f.c->p_tsf_gain_[N + i] = f.c->p_tsf_gain_[2 * N + i] = 4096 + 8 * (i % 40);
            // Runs from 900 in the first cell to 900 + 234 + 87 = 1221 in the last, so CR varies
            // along both axes, while CB varies only along the row.
            cr0[i] = 900 + 6 * (i % 40) + 3 * (i / 40);
            cb0[i] = 1100 - 4 * (i % 40);
            // The prior equals the starting CR plane, so the two agree in every cell when a call
            // begins.
            rec->prior_tbl[i] = cr0[i];
        }
    }
    ~Pass() { utilLogSetHook(nullptr, nullptr); }
    // Puts the starting ratios back into the core's planes, so each measured call sees the same
    // input instead of the last result.
    void reset()
    {
        std::copy(cr0.begin(), cr0.end(), f.c->p_gain_cr_);
        std::copy(cb0.begin(), cb0.end(), f.c->p_gain_cb_);
    }
};

// Arguments: grid (17 or 40), it_num, FIRF2D (0 or 1).
void BM_GoldenCnsPass(benchmark::State& state)
{
    Pass p(state.range(0) == 17, static_cast<int>(state.range(1)), state.range(2) != 0);
    for (auto _ : state) {
        state.PauseTiming();
        p.reset();
        state.ResumeTiming();
        p.f.c->cns_core_tsf_wo_1x_limit_golden_ds(p.cam.stats.data(), 40, 30, 10, *p.rec);
        benchmark::DoNotOptimize(p.f.c->p_gain_cr_[0]);
    }
}
BENCHMARK(BM_GoldenCnsPass)
    ->ArgsProduct({{40, 17}, {1, 4}, {0, 1}})
    ->ArgNames({"grid", "it", "firf"})
    ->Unit(benchmark::kMicrosecond);

// Builds one judgement record and passes it to the core repeatedly. The record holds raw pointers
// to planes, p1 and p2, which therefore have to live until the loop ends.
void BM_BlackClothJudge(benchmark::State& state)
{
    utilLogSetHook(quiet, nullptr);
    FrameCore f;
    SyntheticCamera cam;
    QOR_TSF_SET_PROC_INFO_STRUCT in{};
    cam.frame_input(5, 0, nullptr, &in);
    // The camera's statistics as R, G, B planes.
    std::vector<uint32_t> planes(3 * N);
    // Turns interleaved triples into planes: the second word of cell 41 moves from stats[124] to
    // planes[1241].
    for (int i = 0; i < N; ++i)
        for (int c = 0; c < 3; ++c) planes[c * N + i] = cam.stats[3 * i + c];
    std::vector<int32_t> p1(4 * N, 8192), p2(4 * N, 8192);
    // Only the fourth plane of each prior departs from 8192. The two ramps differ by four times
    // column minus row, so they match where column equals row.
    for (int i = 0; i < N; ++i) {
        p1[3 * N + i] = 8192 + 16 * (i % 40);
        p2[3 * N + i] = 8192 + 12 * (i % 40) + 4 * (i / 40);
    }
    auto b = std::make_unique<LSC_PARAM_BLACK>();
    // Zeroes the record so that fields not assigned below have a known value.
    std::memset(b.get(), 0, sizeof *b);
    b->tsfso_width = 40;
    b->tsfso_height = 30;
    b->tsfso = planes.data();
    for (int k = 0; k < 3; ++k) b->awb_gain[k] = 512;
    for (int k = 0; k < 9; ++k) b->eff_region[k] = 128;
    b->EdgeThre_r = b->EdgeThre_b = 40;
    b->weight_max = 80;
    b->weight_min = 20;
    b->weight_th_l = 256;
    b->weight_th_h = 768;
    b->prior1_tbl = p1.data();
    b->prior2_tbl = p2.data();
    for (auto _ : state) {
        f.c->TsfCoreBlackClothJudge(b.get());
        benchmark::DoNotOptimize(b->weight);
    }
    utilLogSetHook(nullptr, nullptr);
}
BENCHMARK(BM_BlackClothJudge)->Unit(benchmark::kMicrosecond);

void BM_P1Cns(benchmark::State& state)
{
    utilLogSetHook(quiet, nullptr);
    FrameCore f;
    SyntheticCamera cam;
    QOR_TSF_SET_PROC_INFO_STRUCT in{};
    cam.frame_input(5, 0, nullptr, &in);
    TSF_CORE_P1CNS_PARA req{};
    // Comes before the assignments below, so that the values set here replace whatever this call
    // puts in those fields.
    f.c->TsfCoreGetP1CNSInfo(&req);
    req.tsfso = cam.stats.data();
    req.para_extend[1] = 1;
    req.para_extend[3] = 255;
    req.para_extend[4] = 8;
    req.para_extend[5] = 64;
    std::vector<uint32_t> table = cam.golden;
    for (auto _ : state) {
        state.PauseTiming();
        // Input and output are the same table, so a call may overwrite what it reads. The table is
        // refilled from the untouched golden copy each time.
        std::copy(cam.golden.begin(), cam.golden.end(), table.begin());
        state.ResumeTiming();
        req.coef_tbl_in = req.coef_tbl_out = table.data();
        f.c->TsfCoreP1CNS(&req);
        benchmark::DoNotOptimize(table[0]);
    }
    utilLogSetHook(nullptr, nullptr);
}
BENCHMARK(BM_P1Cns)->Unit(benchmark::kMicrosecond);

// BM_FramePreview with the camera's CNS pass on (17 x 17 from the second
// frame, past the warm-up from the sixth).
void BM_FramePreviewCns(benchmark::State& state)
{
    utilLogSetHook(quiet, nullptr);
    SyntheticCameraConfig cfg;
    cfg.cns_enable = 1;
    SyntheticHost host(cfg);
    if (host.init() != S_TSF_OK) {
        state.SkipWithError("TsfInit failed");
        return;
    }
    int frame = 0;
    // Frames 0 to 5 run untimed, and the timed loop goes on from frame 6 without a gap in the
    // numbering.
    for (; frame < 6; ++frame) host.run_frame(frame, 0);
    for (auto _ : state) {
        if (host.run_frame(frame++, 0) != S_TSF_OK) {
            state.SkipWithError("frame failed");
            break;
        }
    }
    utilLogSetHook(nullptr, nullptr);
}
BENCHMARK(BM_FramePreviewCns)->Unit(benchmark::kMicrosecond);

}  // namespace
