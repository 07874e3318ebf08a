// Field-of-view adaptation in the engine, the scalar radial law and the
// channel size of a sensor crop.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/TsfCore.h"
#include "engine/frame_core_fixture.h"
#include "support/log_capture.h"
#include "support/synthetic_camera.h"

namespace {

// A set-up core, the camera's table and the request the getter fills;
// wide ratios 100, ultra-wide 120, mode 1, unit strength.
struct EngineVra {
    FrameCore f;
    SyntheticCamera cam;
    LSC_VRA vra{};
    // Room for 256 blocks of 32 words, then four guard words that show a write past the end.
    std::vector<uint32_t> out = std::vector<uint32_t>(32 * 256 + 4, 0xA5A5A5A5u);

    EngineVra()
    {
        f.c->EnvInfo_.EnableVRA = 1;
        // The getter fills vra, so the table pointer and the level are set after it.
        f.c->TsfCoreGetVRAInfo(&vra);
        vra.p_tbl = cam.golden.data();
        vra.level = 16;
        // 8192 is unit strength and ds(52) is the mode. In mode 0 the ultra-wide ratio over the
        // wide one scales the 40 x 30 map: 40 * 120 / 100 = 48 and 30 * 120 / 100 = 36.
        ds(50) = 8192;
        ds(51) = 5;
        ds(52) = 1;
        ds(53) = ds(54) = 120;
        ds(55) = ds(56) = 100;
        ds(57) = ds(58) = 50;
    }
    // Returns a reference, so a test can change an entry after construction and before run().
    int& ds(int k) { return f.raw[TSF_R_OR_DS + k]; }
    int run() { return f.c->TsfCoreVRA(&vra, out.data()); }
    int32_t gain(const uint32_t* t, int block, int c) const { return synthetic_table_gain(t, block, c, 0, 0); }
};

TEST(TsfCoreVra, BypassCopiesTheTableOfItsGrid)
{
    // Two ways to the bypass: enable cleared, or level 32, at which the radial law changes nothing
    // whatever the strength.
    for (int k = 0; k < 2; ++k) {
        EngineVra v;
        (k == 0 ? v.vra.enable : v.vra.level) = k == 0 ? 0 : 32;
        EXPECT_EQ(v.run(), 0);
        EXPECT_TRUE(std::equal(v.cam.golden.begin(), v.cam.golden.end(), v.out.begin()));
        EXPECT_EQ(v.out[32 * 256], 0xA5A5A5A5u);
    }
    // A 9 x 9 table copies its 64 blocks only.
    EngineVra small;
    small.vra.enable = 0;
    // A grid of 9 points has 8 blocks a side, so 8 * 8 = 64 blocks of 32 words are copied and the
    // word after them keeps its fill.
    small.vra.lsc_param.grid_x = small.vra.lsc_param.grid_y = 9;
    EXPECT_EQ(small.run(), 0);
    EXPECT_EQ(small.out[32 * 64 - 1], small.cam.golden[32 * 64 - 1]);
    EXPECT_EQ(small.out[32 * 64], 0xA5A5A5A5u);
}

TEST(TsfCoreVra, UnitStrengthKeepsTheTableAndStrengthShapesIt)
{
    for (int mode : {1, 0, 2}) {  // 40 x 30, 48 x 36, 21 x 16 maps
        EngineVra v;
        v.ds(52) = mode;
        ASSERT_EQ(v.run(), 0) << mode;
        // The first corner, a block near the middle (136 = 8 * 16 + 8) and the last corner. Gains
        // are compared within 80, not word for word as in the bypass.
        for (int b : {0, 136, 255})
            EXPECT_NEAR(v.gain(v.out.data(), b, 1), v.gain(v.cam.golden.data(), b, 1), 80) << mode << " " << b;
        EXPECT_EQ(v.out[32 * 256], 0xA5A5A5A5u);
    }
    EngineVra s;
    s.ds(50) = 4096;
    ASSERT_EQ(s.run(), 0);
    EXPECT_GT(s.gain(s.out.data(), 0, 1), s.gain(s.cam.golden.data(), 0, 1) + 800);
}

TEST(TsfCoreVra, RefusedRequestsLeaveTheOutput)
{
    struct {
        // uw fills both ultra-wide entries but wv only ds(56); ds(55) keeps 100, so a single zero
        // divisor is enough for a refusal.
        int mode, uw, wv;
        const char* line;
    } const rows[] = {
        {0, 500, 100, "[VRA][Error] the difference of fov is too large. \n"},  // 200 wide
        {0, 10, 100, "[VRA][Error] the difference of fov is too large. \n"},   // 4 wide
        {1, 120, 0, "[VRA][Error] the difference of fov is too large. \n"},    // zero divisor
    };
    for (const auto& r : rows) {
        EngineVra v;
        v.ds(52) = r.mode;
        v.ds(53) = v.ds(54) = r.uw;
        v.ds(56) = r.wv;
        LogCapture log;
        EXPECT_EQ(v.run(), 1) << r.uw;
        EXPECT_TRUE(log.has(r.line));
        EXPECT_EQ(v.out[0], 0xA5A5A5A5u);
    }
    EngineVra small;  // a 16-point map is only reported
    small.ds(52) = 2;
    LogCapture log;
    EXPECT_EQ(small.run(), 0);
    EXPECT_TRUE(log.has("[VRA][Error] the size of the gain map is smaller than 16. \n"));
}

TEST(TsfCoreVra, ScalarRadialLaw)
{
    TsfCore* c = TsfCore::getInstance();
    const int W = 5, H = 3, n = W * H;
    std::vector<int> in(4 * n), out(4 * n);
    // The four planes lie one after the other, n cells each, and no two cells are equal, so a
    // mixed-up plane or cell shows.
    for (int i = 0; i < 4 * n; ++i) in[i] = 3000 + 17 * i;
    // Strength 8192: out = 2 in in all four planes.
    c->vRA_process(W, H, 40, 30, 10, 8192, 5, in.data(), out.data());
    for (int i = 0; i < 4 * n; ++i) ASSERT_EQ(out[i], 2 * in[i]) << i;
    // Level 32: s = 1 whatever the strength; strength 0 gives factor 1.
    c->vRA_process(W, H, 40, 30, 32, 2000, 5, in.data(), out.data());
    EXPECT_EQ(out[n + 3], 2 * in[n + 3]);
    c->vRA_process(W, H, 40, 30, 0, 0, 5, in.data(), out.data());
    EXPECT_EQ(out[2 * n + 7], 2 * in[2 * n + 7]);
    // Otherwise the centre (2, 1) keeps its gain and the rest move.
    c->vRA_process(W, H, 4, 3, 0, 4096, 0, in.data(), out.data());
    EXPECT_EQ(out[n + 1 * W + 2], 2 * in[n + 1 * W + 2]);
    EXPECT_NE(out[n], 2 * in[n]);
    // A zero green gives 0 for its blue.
    in[n] = 0;
    // in[0] is still 3000; its output is 0 because the green at the same position, in[n], is 0.
    c->vRA_process(W, H, 40, 30, 0, 4096, 0, in.data(), out.data());
    EXPECT_EQ(out[0], 0);
    c->destroyInstance(c);
}

TEST(TsfCoreVra, ChannelImageSizeOfACrop)
{
    TsfCore* c = TsfCore::getInstance();
    struct {
        int mode;
        // The crop is in units of an 8000 x 6000 image, twice the channel size, so 1000, 750, 6000
        // and 4500 halve to 500, 375, 3000 and 2250. Mode 1 drops 750 rows, half of them above: y
        // = 375. In the last row the offset 1 / 2 rounds up to 1.
        TSF_CORE_SENSOR_CROP_STRUCT crop;
        int w, h, x, y;
    } const rows[] = {
        {0, {}, 4000, 3000, 0, 0},
        {1, {}, 4000, 2250, 0, 375},                                   // 2 * (9 * 3000 / 24)
        {2, {0, 0, 8000, 6000, 0, 0, 8000, 6000}, 4000, 3000, 0, 0},   // no crop
        {2, {0, 0, 8000, 6000, 1000, 750, 6000, 4500}, 3000, 2250, 500, 375},
        {3, {0, 0, 8000, 6000, 1, 1, 7999, 5999}, 4000, 3000, 1, 1},   // 2 * trunc(1999.75 + 0.5)
    };
    for (const auto& r : rows) {
        // Started at -1 so that an output left unwritten is not taken for a valid 0.
        int w = -1, h = -1, x = -1, y = -1;
        TSF_CORE_SENSOR_CROP_STRUCT crop = r.crop;
        c->get_ch_img_size(4000, 3000, &w, &h, &x, &y, r.mode, &crop);
        EXPECT_EQ(w, r.w) << r.mode;
        EXPECT_EQ(h, r.h) << r.mode;
        EXPECT_EQ(x, r.x) << r.mode;
        EXPECT_EQ(y, r.y) << r.mode;
    }
    c->destroyInstance(c);
}

}  // namespace
