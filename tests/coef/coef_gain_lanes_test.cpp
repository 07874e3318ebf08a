// The logarithm step, which runs four cells at a time for eight maps,
// against its plain cell-by-cell form on random inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "engine/TsfCore.h"
#include "lsc_coef_gen.h"
#include "lsc_common.h"
#include "support/log_capture.h"

// Random maps and coefficients over the whole int range (wrapping sums),
// or small enough that most logs stay inside the limit; every shift; grids
// whose cell counts are and are not multiples of four. The limited plane
// matches the plain form, and the debug lines name each limited cell.
TEST(CoefGainLanes, LogPlaneMatchesThePlainForm)
{
    std::mt19937 rng(21);
    auto core = std::make_unique<TsfCore>();
    core->TSF_CORE_DBG_SWITCH[2] = 1;
    struct Grid { int w, h; };
    const Grid grids[] = {{TSF_TSFSO_W, TSF_TSFSO_H}, {7, 3}, {1, 1}, {5, 2}, {3, 1}};
    for (int shift = 0; shift <= 31; ++shift)
        for (const Grid& g : grids) {
            const bool wide = shift % 2 == 0;
            const int n = g.w * g.h;
            core->shading_config.cfg[1] = 10;
            core->shading_config.cfg[2] = shift;
            std::vector<int> basis(8 * n), c(8);
            for (int& v : basis) v = wide ? static_cast<int>(rng()) : static_cast<int>(rng() % 20001) - 10000;
            for (int& v : c) v = wide ? static_cast<int>(rng()) : static_cast<int>(rng() % 2001) - 1000;
            std::vector<int> want(n + 1, 77), got(n + 1, 77);
            int limited = 0;
            for (int i = 0; i < n; ++i) {
                uint32_t s = 0;
                for (int k = 0; k < 8; ++k) s += static_cast<uint32_t>(c[k]) * static_cast<uint32_t>(basis[k * n + i]);
                const int32_t v = lsc_round_shift(static_cast<int32_t>(0u - s), static_cast<unsigned>(shift));
                limited += v > 8192 || v < -8192;
                want[i] = std::clamp(v, -8192, 8192);
            }
            LogCapture log;
            ASSERT_EQ(core->comp_shading_sw(basis.data(), g.w, g.h, 8, c.data(), got.data()), 0);
            ASSERT_EQ(got, want) << "shift " << shift << " grid " << g.w << "x" << g.h;
            const auto lines = std::count_if(log.lines().begin(), log.lines().end(), [](const CapturedLog& l) {
                return l.text.find("p_shading_log overflow") != std::string::npos;
            });
            EXPECT_EQ(lines, limited) << "shift " << shift << " grid " << g.w << "x" << g.h;
        }
}

// Every log from -9000 to 9000 and random ones over the whole int range,
// on grids whose cell counts are and are not multiples of four: without
// attenuation, each gain is the table lookup of the limited log by the
// segment search.
TEST(CoefGainLanes, TableGainsMatchTheSegmentSearch)
{
    std::mt19937 rng(23);
    auto core = std::make_unique<TsfCore>();
    std::vector<int32_t> raw(1700, 0);
    tsf_tuning_from_raw(raw.data(), &core->TuningPara_);
    std::vector<uint32_t> G(TSF_TSFSO_N, 1000), B(TSF_TSFSO_N, 1000);
    core->blk_sampled_.G = G.data();
    core->blk_sampled_.B = B.data();
    std::vector<int> logs;
    for (int x = -9000; x <= 9000; ++x) logs.push_back(x);
    for (int k = 0; k < 3000; ++k) logs.push_back(static_cast<int>(rng()));
    struct Grid { int w, h; };
    for (const Grid& g : {Grid{TSF_TSFSO_W, TSF_TSFSO_H}, Grid{7, 3}, Grid{1, 1}, Grid{5, 2}})
        for (size_t at = 0; at < logs.size(); at += static_cast<size_t>(g.w * g.h)) {
            const int n = g.w * g.h;
            std::vector<int> in(n), got(n + 1, 77);
            for (int i = 0; i < n; ++i) in[i] = logs[(at + static_cast<size_t>(i)) % logs.size()];
            core->shading_gain(in.data(), got.data(), g.w, g.h, 0, 0);
            for (int i = 0; i < n; ++i) {
                int want = -1;
                core->find_gain(std::clamp(in[i], -8192, 8192), want, shading_log_knot, shading_gain_lut,
                                SHADING_LUT_SIZE);
                ASSERT_EQ(got[i], want) << "log " << in[i] << " grid " << g.w << "x" << g.h;
            }
            ASSERT_EQ(got[n], 77);
        }
}

// Sums at the rounding and limit edges of every shift, with one map of
// coefficient 1 (the log is the rounded negated map value): zero, the int
// limits, and the limit +-8192 shifted up, each with its neighbours.
TEST(CoefGainLanes, LogPlaneLimitsAtTheEdges)
{
    auto core = std::make_unique<TsfCore>();
    core->shading_config.cfg[1] = 10;
    std::vector<int> c = {1, 0, 0, 0, 0, 0, 0, 0};
    for (int shift = 0; shift <= 31; ++shift) {
        core->shading_config.cfg[2] = shift;
        std::vector<int64_t> edges = {0, 1, -1, INT32_MIN, INT32_MAX, INT32_MIN + 1};
        for (const int64_t lim : {int64_t{8192}, int64_t{-8192}}) {
            const int64_t at = lim * (int64_t{1} << shift);
            const int64_t half = shift == 0 ? 0 : int64_t{1} << (shift - 1);
            for (const int64_t d : {int64_t{0}, int64_t{1}, int64_t{-1}, half, half - 1, -half, -half - 1})
                edges.push_back(at + d);
        }
        std::vector<int> map;
        for (const int64_t e : edges)
            if (e >= INT32_MIN && e <= INT32_MAX) map.push_back(static_cast<int>(e));
        const int n = static_cast<int>(map.size());
        std::vector<int> basis(8 * n, 0);
        std::copy(map.begin(), map.end(), basis.begin());
        std::vector<int> want(n), got(n, 77);
        for (int i = 0; i < n; ++i) {
            const int32_t v = lsc_round_shift(static_cast<int32_t>(0u - static_cast<uint32_t>(map[i])),
                                              static_cast<unsigned>(shift));
            want[i] = std::clamp(v, -8192, 8192);
        }
        ASSERT_EQ(core->comp_shading_sw(basis.data(), n, 1, 8, c.data(), got.data()), 0);
        EXPECT_EQ(got, want) << "shift " << shift;
    }
}
