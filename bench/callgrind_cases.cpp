// One call of a per-frame case, with callgrind's collection switched on
// around that call only, so `valgrind --tool=callgrind --collect-atstart=no`
// counts the instructions of exactly that call (tools/profile.sh).
//   lsc_callgrind_cases <case>
// Without valgrind the program just runs the call.
#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "QORTsf.h"
#include "cns_bench_job.h"
#include "lsc_table_fit.h"
#include "platform/util_log.h"
#include "support/synthetic_camera.h"
#include "table/table_fixture.h"

namespace {

void quiet(int, unsigned int, const char*, const char*, void*) {}

// Three previews, then the measured call of `mode` on the fourth frame.
int frame_case(const SyntheticCameraConfig& cfg, int32_t mode)
{
    SyntheticHost host(cfg);
    if (host.init() != S_TSF_OK) return 1;
    for (int f = 0; f < 3; ++f)
        if (host.run_frame(f, 0) != S_TSF_OK) return 1;
    host.cam.frame_input(3, mode, host.isp_table.data(), &host.in);
    CALLGRIND_TOGGLE_COLLECT;
    const uint32_t r = host.engine->TsfFeatureCtrl(QORTSF_FEATURE_BATCH_FULL, &host.in, &host.out);
    CALLGRIND_TOGGLE_COLLECT;
    return r == S_TSF_OK ? 0 : 1;
}

int dense_preview(int32_t blk_ext)
{
    SyntheticCameraConfig cfg;
    cfg.dense_grid = 64;
    cfg.blk_ext = blk_ext;
    return frame_case(cfg, 0);
}

// The benchmarks' CNS job; the first call allocates the thread's storage.
int cns_core(int iterations)
{
    CnsBenchJob job(iterations);
    cns_core_unpacked_wo_1x_limit(job.p);
    CALLGRIND_TOGGLE_COLLECT;
    cns_core_unpacked_wo_1x_limit(job.p);
    CALLGRIND_TOGGLE_COLLECT;
    return 0;
}

// The polynomial block fit of a 64 x 64 dense grid onto 17 x 17.
int poly_fit(int blk_ext)
{
    LSC_PARAM_T p = make_geometry(4000, 3000, 17, 17);
    p.grid_num_max_x = 64;
    p.grid_num_max_y = 64;
    p.blk_ext = blk_ext;
    FitWork f(p, 64 * 64);
    std::vector<unsigned int> dense(4 * 64 * 64);
    for (int c = 0; c < 4; ++c)
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                const double u = x / 31.5 - 1.0, w = y / 31.5 - 1.0;
                dense[c * 4096 + y * 64 + x] = static_cast<unsigned int>(8192.0 * (1.0 + 0.6 * (u * u + w * w)));
            }
    CALLGRIND_TOGGLE_COLLECT;
    const int r =
        FixedPoint_shadingPolyFromGainData_unpacked(&f.p, dense.data(), f.table.data(), f.coef.data(), &f.s, 0);
    CALLGRIND_TOGGLE_COLLECT;
    return r == LSC_FIT_OK ? 0 : 1;
}

// The spline fit of a 17 x 17 four-channel table.
int spline_fit()
{
    FitWork f(make_geometry(4000, 3000, 17, 17));
    auto planes = smooth_planes(17, 17, 50, 1, 8400.0);
    CALLGRIND_TOGGLE_COLLECT;
    const int r =
        FixedPoint_shadingSplineFromGainData_unpacked(&f.p, planes.data(), f.table.data(), f.coef.data(), &f.s, 1);
    CALLGRIND_TOGGLE_COLLECT;
    return r == LSC_FIT_OK ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    utilLogSetHook(quiet, nullptr);
    const char* c = argc > 1 ? argv[1] : "";
    int r = 2;
    if (std::strcmp(c, "preview") == 0) r = frame_case(SyntheticCameraConfig(), 0);
    else if (std::strcmp(c, "capture") == 0) r = frame_case(SyntheticCameraConfig(), 1);
    else if (std::strcmp(c, "dense_preview_ext0") == 0) r = dense_preview(0);
    else if (std::strcmp(c, "dense_preview_ext4") == 0) r = dense_preview(4);
    else if (std::strcmp(c, "cns_core_it1") == 0) r = cns_core(1);
    else if (std::strcmp(c, "cns_core_it4") == 0) r = cns_core(4);
    else if (std::strcmp(c, "poly_fit_ext0") == 0) r = poly_fit(0);
    else if (std::strcmp(c, "poly_fit_ext4") == 0) r = poly_fit(4);
    else if (std::strcmp(c, "spline_fit") == 0) r = spline_fit();
    if (r == 2) std::fprintf(stderr, "unknown case '%s'\n", c);
    else if (r != 0) std::fprintf(stderr, "case '%s' failed\n", c);
    return r;
}
