#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "engine/TsfCore.h"
#include "lsc_edge_filter.h"
#include "lsc_gaussian_filter.h"

// The blocks the adaptive fit's valid maps use, on the engine's 40 x 30
// statistics grid: the edge map, the 7 x 7 masked Gaussian on both ratio
// planes and 1200 log ratios of 64-bit sums.

// Edge map of a 40 x 30 luma plane with a step and noise, default blocks.
static void BM_EdgePreservingFilter40x30(benchmark::State& state)
{
    constexpr int w = 40, h = 30;
    std::mt19937 rng(6);
    std::vector<short> in(w * h), out(w * h);
    for (int k = 0; k < w * h; ++k) in[k] = static_cast<short>((k % w < 19 ? 70 : 150) + rng() % 9);
    std::unique_ptr<Setting_Edge_Preserving_Filter> setting(new Setting_Edge_Preserving_Filter());
    std::fflush(stdout);
    for (auto _ : state) {
        EdgePreservingFilter(out.data(), in.data(), w, h, 1, setting.get());
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_EdgePreservingFilter40x30)->Unit(benchmark::kMicrosecond);

// 7 x 7 filter of both ratio planes, sigma 1.5, a tenth of the cells invalid.
static void BM_GaussianFilter7x7(benchmark::State& state)
{
    constexpr int n = GAUSSIAN_MAX_CELLS;
    TsfCore core;
    auto kernel = std::make_unique<GAUSSIAN_KERNEL>();
    kernel->enable = 1;
    kernel->size = 7;
    kernel->sigma = 1.5f;
    core.get_gaussian_kernel(kernel.get());
    std::mt19937 rng(7);
    std::vector<float> ratio(2 * n);
    std::vector<unsigned int> planes(3 * n), out(2 * n);
    for (int k = 0; k < 2 * n; ++k) ratio[k] = 0.8f + static_cast<float>(rng() % 400) / 1000.0f;
    for (int k = 0; k < n; ++k) {
        kernel->valid_cr[k] = rng() % 10 != 0;
        kernel->valid_cb[k] = rng() % 10 != 0;
        planes[2 * n + k] = 16 * (1500 + rng() % 500);
    }
    for (auto _ : state) {
        std::copy(planes.begin(), planes.begin() + 2 * n, out.begin());
        core.apply_gaussian_filter(nullptr, ratio.data(), planes.data() + 2 * n, out.data(), 40, 30, kernel.get());
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_GaussianFilter7x7)->Unit(benchmark::kMicrosecond);

// Log ratios of 1200 cell pairs near 1 (64-bit sums), scalar or four lanes.
struct GradInputs {
    std::vector<int64_t> num, den;
    std::vector<int> out;
    GradInputs() : num(1200), den(1200), out(1200)
    {
        std::mt19937_64 rng(104);
        for (int k = 0; k < 1200; ++k) {
            den[k] = 100000 + static_cast<int64_t>(rng() % 900000);
            num[k] = den[k] + static_cast<int64_t>(rng() % 40000) - 20000;
        }
    }
};

static void BM_ApproGradSlimLong1200(benchmark::State& state)
{
    TsfCore core;
    GradInputs in;
    for (auto _ : state) {
        for (int k = 0; k < 1200; ++k) core.appro_grad_slim<long>(in.num[k], in.den[k], &in.out[k]);
        benchmark::DoNotOptimize(in.out.data());
    }
}
BENCHMARK(BM_ApproGradSlimLong1200)->Unit(benchmark::kMicrosecond);

static void BM_ApproGradSlimNeon64x1200(benchmark::State& state)
{
    TsfCore core;
    GradInputs in;
    for (auto _ : state) {
        for (int k = 0; k < 1200; k += 4)
            core.appro_grad_slim_neon64(lsc_make_i64x2x2(&in.num[k]), lsc_make_i64x2x2(&in.den[k]), &in.out[k]);
        benchmark::DoNotOptimize(in.out.data());
    }
}
BENCHMARK(BM_ApproGradSlimNeon64x1200)->Unit(benchmark::kMicrosecond);

// The 32-bit forms on the same cells (sums within 32 bits), as the
// black-cloth valid map uses them.
static void BM_ApproGradSlimInt1200(benchmark::State& state)
{
    TsfCore core;
    GradInputs in;
    for (auto _ : state) {
        for (int k = 0; k < 1200; ++k)
            core.appro_grad_slim<int>(static_cast<int>(in.num[k]), static_cast<int>(in.den[k]), &in.out[k]);
        benchmark::DoNotOptimize(in.out.data());
    }
}
BENCHMARK(BM_ApproGradSlimInt1200)->Unit(benchmark::kMicrosecond);

static void BM_ApproGradSlimNeon1200(benchmark::State& state)
{
    TsfCore core;
    GradInputs in;
    std::vector<int32_t> num(in.num.begin(), in.num.end()), den(in.den.begin(), in.den.end());
    for (auto _ : state) {
        for (int k = 0; k < 1200; k += 4)
            core.appro_grad_slim_neon(lsc_make_i32x4(&num[k]), lsc_make_i32x4(&den[k]), &in.out[k]);
        benchmark::DoNotOptimize(in.out.data());
    }
}
BENCHMARK(BM_ApproGradSlimNeon1200)->Unit(benchmark::kMicrosecond);
