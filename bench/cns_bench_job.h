// The CNS job the benchmarks time: the engine's 40 x 30 statistics grid
// with the bilateral defaults (centre-distance part on, mode 2, radius 4,
// dilation 1) and a 17 x 17 output.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "lsc_cns_core.h"

// Fills the parameter record p for cns_core_unpacked_wo_1x_limit and owns the buffers p points
// into, so the job must outlive every call made with job.p. The input is the same in each run;
// only it_num comes from the caller.
struct CnsBenchJob {
    static constexpr int w = 40, h = 30, n = w * h;
    std::vector<uint32_t> stats = std::vector<uint32_t>(3 * n);
    std::vector<int32_t> gains = std::vector<int32_t>(4 * n);
    std::vector<uint32_t> out = std::vector<uint32_t>(4 * 17 * 17);
    int32_t mult[3] = {1024, 1024, 1024};
    int32_t flag = 0;
    CNS_UTIL_PARA p{};

    explicit CnsBenchJob(int iterations)
    {
        // The fixed seed makes the input repeatable. Statistics and gains draw from this one
        // generator, so adding a draw here also changes the gains.
        std::mt19937 rng(1);
        for (int i = 0; i < n; ++i) {
            // Three interleaved words per cell: cell 1 sits at 3, 4 and 5. The largest possible
            // value is 2199, well below bright_limit.
            stats[3 * i] = 900 + rng() % 400;
            stats[3 * i + 1] = 1800 + rng() % 400;
            stats[3 * i + 2] = 1200 + rng() % 400;
        }
        for (auto& g : gains) g = 7600 + static_cast<int32_t>(rng() % 1200);
        p.tsfso = stats.data();
        p.tsfso_width = w;
        p.tsfso_height = h;
        p.traw_bit_depth = 12;
        p.p_in_gain = gains.data();
        p.p_out_gain = out.data();
        p.out_width = 17;
        p.out_height = 17;
        p.it_num = iterations;
        p.bright_limit = 4095;
        p.bright_dif = 64;
        p.spat_var = 64;
        p.color_dif_up_bg = 3000;
        p.color_dif_up_rg = 3000;
        p.p_out_ch_gain = mult;
        p.p_ilc_work = &flag;
        p.BilateralFilter_CenterDistanceWeightEn = 1;
        p.BilateralFilter_Mode = 2;
        p.BilateralFilter_CdwJoint = 1;
        p.BilateralFilter_CntRamp = 8;
        p.BilateralFilter_Radius = 4;
        p.BilateralFilter_CntTh = 24;
        p.BilateralFilter_DilationStep = 1;
        p.BilateralFilter_DirGain = 10;
        p.BilateralFilter_CdwTh = 128;
    }
    // A copied p would still point into the source job's vectors and arrays, so copying is ruled
    // out.
    CnsBenchJob(const CnsBenchJob&) = delete;
    CnsBenchJob& operator=(const CnsBenchJob&) = delete;
};
