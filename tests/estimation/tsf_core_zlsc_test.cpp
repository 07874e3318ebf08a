// Zoom/focus shading and the distance map.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/TsfCore.h"
#include "engine/frame_core_fixture.h"
#include "lsc_vra.h"
#include "support/log_capture.h"
#include "support/synthetic_camera.h"

namespace {

constexpr int kPts = 17 * 17;

// A set-up core and a request: a 12 x 9 model centred at the origin (so
// the far corner is the last cell), strength 128, records of c0 only.
struct Zlsc {
    FrameCore f;
    zlsc_dat dat{};
    zlsc_para para{};
    std::vector<int32_t> coef = std::vector<int32_t>(32 * 256, 0);

    explicit Zlsc(std::vector<int32_t> c0s, std::vector<int32_t> c1s = {})
    {
        dat.fdac_num = static_cast<uint8_t>(c0s.size());
        for (size_t k = 0; k < c0s.size() && k < 20; ++k) {
            dat.fdac_coef[k][0] = c0s[k];
            dat.fdac_coef[k][1] = k < c1s.size() ? c1s[k] : 0;
        }
        dat.zdac_num = 1;
        para.mode = 1;
        para.para[0] = 12;
        para.para[1] = 9;
        para.para[2] = 128;
        para.FDAC_MIN = 0;
        para.FDAC_MAX = 100 * static_cast<int32_t>(c0s.size() > 1 ? c0s.size() - 1 : 1);
        para.ZDAC_MAX = 1000;
        para.lsc_param = f.geom;
    }
    int run() { return f.c->TsfCoreZLSC_Core(&dat, &para, coef.data()); }
    uint32_t gain(int c, int i) const { return f.c->p_tbl_src_[c * kPts + i]; }
};

TEST(ZlscCore, ModelGainsOfTheFocusRecords)
{
    struct {
        std::vector<int32_t> c0;
        int32_t strength, pos;
        uint32_t gain;
    } const rows[] = {
        {{4096, 4096}, 128, 50, 8192},         // P = 1 everywhere
        {{6000, 3000}, 0, 50, 8192},           // s = 0: 1 whatever the records
        {{4096, 4505, 4915}, 128, 100, 9010},  // at p_1: record 1 alone (4505 / 4096 * 8192)
        {{4505, 6000}, 128, -40, 9010},        // below FDAC_MIN: record 0 with weight 1
        {{4096, 4505, 4915}, 128, 150, 9420},  // halfway: (4505 + 4915) / 2 / 4096 * 8192
        {{4505}, 128, 0, 9010},                // one record: its polynomial alone
        {{4096, 6000}, 64, 100, 10096},        // (6000 / 4096 - 1) / 2 + 1
    };
    for (const auto& r : rows) {
        Zlsc z(r.c0);
        z.para.para[2] = r.strength;
        z.para.FDAC_POS = r.pos;
        EXPECT_EQ(z.run(), 0);
        for (int c = 0; c < 4; ++c)
            for (int i : {0, 144, kPts - 1}) ASSERT_EQ(z.gain(c, i), r.gain) << r.c0[0] << " pos " << r.pos;
        EXPECT_EQ(synthetic_table_gain(reinterpret_cast<uint32_t*>(z.coef.data()), 0, 3, 0, 0),
                  static_cast<int32_t>(r.gain));
    }
    Zlsc below({4505, 6000});
    below.para.FDAC_POS = -40;
    below.run();
    EXPECT_EQ(below.para.FDAC_POS, 0);  // written back
    EXPECT_EQ(below.dat.zdac_factor[0], 32768);
}

TEST(ZlscCore, RecordCountsAreBoundedAndEverySegmentHasAGain)
{
    // 25 records read as 20: FDAC_MAX 1900 is record 19 (step 100).
    std::vector<int32_t> c0(25, 4096);
    c0[19] = 4505;
    Zlsc many(c0);
    many.dat.fdac_num = 25;
    many.para.FDAC_MAX = 1900;
    many.para.FDAC_POS = 1900;
    EXPECT_EQ(many.run(), 0);
    EXPECT_EQ(many.gain(0, 0), 9010u);

    // 12 records over 15: trunc(15 / 11 * 11) = 14 leaves FDAC_MAX past
    // the last segment; it takes the last record.
    std::vector<int32_t> twelve(12, 4096);
    twelve[11] = 4505;
    Zlsc past(twelve);
    past.para.FDAC_MAX = 15;
    past.para.FDAC_POS = 15;
    EXPECT_EQ(past.run(), 0);
    EXPECT_EQ(past.gain(1, 7), 9010u);

    // An empty segment (p = q) takes its end record.
    Zlsc empty({4096, 4505, 4096, 4096});
    empty.para.FDAC_MAX = 1;  // step 1/3: the first segment is 0..0
    empty.para.FDAC_POS = 0;
    EXPECT_EQ(empty.run(), 0);
    EXPECT_EQ(empty.gain(2, 9), 9010u);
}

TEST(ZlscCore, ZoomScalesTheRadius)
{
    // P = 1 + r^2: the far corner (last cell) has r = z.
    struct {
        int zdac_num;
        uint16_t f1;
        int32_t pos;
        uint32_t corner;
    } const rows[] = {
        {1, 0, 1000, 16384},       // M = 1: z = 1
        {2, 16384, 1000, 10240},   // at ZDAC_MAX: z = 0.5, 1 + 0.25
        {2, 16384, 500, 12800},    // halfway: z = 0.75, 1 + 0.5625
        {2, 16384, 2000, 10240},   // clamped to ZDAC_MAX
    };
    for (const auto& r : rows) {
        Zlsc z({4096, 4096}, {4096, 4096});
        z.dat.zdac_num = static_cast<uint8_t>(r.zdac_num);
        z.dat.zdac_factor[0] = 1;  // replaced by 32768
        z.dat.zdac_factor[1] = r.f1;
        z.para.ZDAC_POS = r.pos;
        EXPECT_EQ(z.run(), 0);
        EXPECT_EQ(z.gain(0, kPts - 1), r.corner) << r.zdac_num << " " << r.pos;
        EXPECT_EQ(z.gain(3, 0), 8192u);  // the centre
    }
}

TEST(ZlscCore, TheModelFollowsTheTableGrid)
{
    Zlsc z({4096, 4096}, {4096, 4096});
    LSC_PARAM_T& g = z.para.lsc_param;
    g.grid_x = g.grid_y = 9;
    compute_block_length(4000, 9, &g.ShadingBlk_Width, &g.ShadingBlk_LastWidth, &g.ShadingBlk_FirstWidth);
    compute_block_length(3000, 9, &g.ShadingBlk_Height, &g.ShadingBlk_LastHeight, &g.ShadingBlk_FirstHeight);
    EXPECT_EQ(z.run(), 0);
    EXPECT_EQ(z.gain(0, 80), 16384u);  // 9 x 9 planes: the far corner is point 80
    EXPECT_EQ(z.f.c->p_tbl_src_[3 * 81], 8192u);
}

TEST(ZlscCore, UnusableRequestsLeaveTheTable)
{
    struct {
        int recs, w, h, grid;
    } const rows[] = {{0, 12, 9, 17}, {2, 1, 9, 17}, {2, 12, 1, 17}, {2, 12, 9, 18}};
    for (const auto& r : rows) {
        Zlsc z({4096, 4096});
        z.dat.fdac_num = static_cast<uint8_t>(r.recs);
        z.para.para[0] = r.w;
        z.para.para[1] = r.h;
        z.para.lsc_param.grid_x = r.grid;
        z.coef.assign(z.coef.size(), 0x1234);
        LogCapture log;
        EXPECT_EQ(z.run(), 1);
        EXPECT_TRUE(log.contains("[TsfCoreZLSC_Core][Error]"));
        EXPECT_EQ(z.coef, std::vector<int32_t>(32 * 256, 0x1234));
    }
}

TEST(DistanceMap, NormalisedDistancesFromTheCentre)
{
    std::vector<double> d(4 * 3);
    DistanceMap(32768, 32768, 4, 3, 2.0, d.data());  // centre (2, 1.5)
    const double dmax = std::sqrt(4.0 + 2.25);
    EXPECT_DOUBLE_EQ(d[0], 2.0);  // the farthest
    EXPECT_DOUBLE_EQ(d[1 * 4 + 2], std::sqrt(0.25) * 2.0 / dmax);
    DistanceMap(0, 0, 1, 1, 1.0, d.data());  // one cell at the centre
    EXPECT_EQ(d[0], 0.0);
}

}  // namespace
