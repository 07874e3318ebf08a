// The global stage on the synthetic camera: frames through the host road
// with the camera's global-stage block. The pinned values let CI compare
// x86-64 and aarch64.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/AppTsf.h"
#include "engine/TsfCore.h"
#include "support/synthetic_camera.h"
#include "tsf_frame_records.h"

namespace {

TsfCore* core_of(SyntheticHost& h)
{
    return static_cast<AppTsf*>(h.engine)->m_pTsfCore;
}

// FNV-1a over the radial profiles, the global maps and, with pre-shading,
// the pre-shading maps of the last frame.
uint32_t maps_hash(const TsfCore* c, bool pre_shading)
{
    uint32_t h = 2166136261u;
    const auto add = [&h](const int32_t* p) {
        for (int i = 0; i < TSF_TSFSO_N; ++i)
            for (int k = 0; k < 4; ++k) h = (h ^ ((static_cast<uint32_t>(p[i]) >> (8 * k)) & 0xffu)) * 16777619u;
    };
    for (const int32_t* p : {c->p_sck_map_1_, c->p_sck_map_2_, c->p_global_map_r_, c->p_global_map_b_}) add(p);
    if (pre_shading) {
        add(c->p_pre_shad_map_r_);
        add(c->p_pre_shad_map_b_);
    }
    return h;
}

struct Pairs {
    int32_t hr_uv, hb_uv, hr_pq, hb_pq, hr_cur, hb_cur;
    bool operator==(const Pairs&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Pairs& p)
{
    return o << "uv " << p.hr_uv << "," << p.hb_uv << " pq " << p.hr_pq << "," << p.hb_pq << " cur " << p.hr_cur
             << "," << p.hb_cur;
}

// The example host's run: eight frames, every fourth a capture.
std::vector<Pairs> run(SyntheticHost& h)
{
    std::vector<Pairs> out;
    EXPECT_EQ(h.init(), S_TSF_OK);
    const TsfCore* c = core_of(h);
    for (int f = 0; f < 8; ++f) {
        EXPECT_EQ(h.run_frame(f, (f + 1) % 4 == 0 ? 1 : 0), S_TSF_OK) << f;
        out.push_back(Pairs{c->Hr_uv, c->Hb_uv, c->Hr_pq, c->Hb_pq, c->Hr_cur, c->Hb_cur});
    }
    return out;
}

// No colour sensor (global mode 2): the P/Q pair within the camera's
// bounds, the filter restarting from the first frame's pair, non-zero maps;
// the output tables keep the road's pinned value (the fit's global weight
// is 0, so the maps do not reach them).
TEST(GlobalStageHost, StatisticsPointStaysInsideTheBounds)
{
    SyntheticHost h;
    const std::vector<Pairs> got = run(h);
    const TsfCore* c = core_of(h);
    const int32_t* gs = c->EnvInfo_.GlobalStage;
    for (const Pairs& p : got) {
        EXPECT_GE(p.hr_cur, gs[TSF_GS_MIN_HR]) << p;
        EXPECT_LE(p.hr_cur, gs[TSF_GS_MAX_HR]) << p;
        EXPECT_GE(p.hb_cur, gs[TSF_GS_MIN_HB]) << p;
        EXPECT_LE(p.hb_cur, gs[TSF_GS_MAX_HB]) << p;
    }
    int nonzero_r = 0, nonzero_b = 0;
    for (int i = 0; i < TSF_TSFSO_N; ++i) {
        nonzero_r += c->p_global_map_r_[i] != 0;
        nonzero_b += c->p_global_map_b_[i] != 0;
    }
    // The profiles start at 0 in the centre: only a few centre cells map to 0.
    EXPECT_GT(nonzero_r, TSF_TSFSO_N - 16);
    EXPECT_GT(nonzero_b, TSF_TSFSO_N - 16);
    const std::vector<Pairs> want = {
        {0, 0, 5458, -3407, 5458, -3407}, {0, 0, 5458, -3405, 5458, -3406}, {0, 0, 5458, -3405, 5458, -3405},
        {0, 0, 5458, -3405, 5458, -3405}, {0, 0, 5458, -3405, 5458, -3405}, {0, 0, 5458, -3407, 5458, -3406},
        {0, 0, 5458, -3405, 5458, -3405}, {0, 0, 5458, -3405, 5458, -3405},
    };
    EXPECT_EQ(got, want);
    EXPECT_EQ(maps_hash(c, false), 1361400405u);
    EXPECT_EQ(synthetic_tables_checksum(h.out_table, h.out_gain), 0xb9972073u);  // the road test's pin
}

// PRE_SHAD_EN: the statistics copies lose the mid-bound radial shading
// before the P/Q point (single-precision libm logarithm and exponential).
TEST(GlobalStageHost, PreShadingMovesTheStatisticsPoint)
{
    SyntheticCameraConfig cfg;
    cfg.pre_shad_en = 1;
    SyntheticHost h(cfg);
    const std::vector<Pairs> got = run(h);
    const std::vector<Pairs> want = {
        {0, 0, 5088, -3126, 5088, -3126}, {0, 0, 5088, -3126, 5088, -3126}, {0, 0, 5088, -3122, 5088, -3124},
        {0, 0, 5090, -3122, 5090, -3122}, {0, 0, 5090, -3122, 5090, -3122}, {0, 0, 5088, -3126, 5089, -3124},
        {0, 0, 5088, -3126, 5089, -3125}, {0, 0, 5088, -3122, 5088, -3122},
    };
    EXPECT_EQ(got, want);
    EXPECT_EQ(maps_hash(core_of(h), true), 257974981u);
}

// Colour-sensor types 0 (spectrum: channel shares, CIE 1960 point) and 1
// (log ratios pulled onto the UV circle): global mode 1, the sensor valid,
// the UV pair current.
TEST(GlobalStageHost, ColourSensorPointIsCurrentWhileTheSensorIsValid)
{
    struct Row { int32_t type, uv_type; int32_t hr_uv, hb_uv; uint32_t hash; };
    const Row rows[] = {{0, 0, 6548, -987, 2088256749u}, {0, 1, 6306, -880, 3310413117u}, {1, 0, 26555, 1259, 37558477u}};
    for (const Row& r : rows) {
        SyntheticCameraConfig cfg;
        cfg.cs_type = r.type;
        cfg.uv_type = r.uv_type;
        SyntheticHost h(cfg);
        for (const Pairs& p : run(h)) {
            EXPECT_EQ(p.hr_uv, r.hr_uv) << r.type;
            EXPECT_EQ(p.hb_uv, r.hb_uv) << r.type;
            EXPECT_EQ(p.hr_cur, p.hr_uv) << r.type;
            EXPECT_EQ(p.hb_cur, p.hb_uv) << r.type;
            EXPECT_EQ(p.hr_pq, 5458) << r.type;  // the P/Q pair is refreshed as well
        }
        EXPECT_EQ(maps_hash(core_of(h), false), r.hash) << r.type;
    }
}

}  // namespace
