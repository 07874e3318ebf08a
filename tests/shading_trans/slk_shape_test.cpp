/*
 * Checks how calcSlkShape derives the optical centre and the radii from a grid setting and a gain
 * table. config builds a setting on zeroed fields, run passes it to calcSlkShape and returns both
 * output records, and LogCapture collects the lines printed meanwhile. The centre is the mean grid
 * position, weighted by the inverse green gains and then doubled to raw pixels. Where that can't
 * be had, half the raw size takes its place and the log says why.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "lsc_shading_services.h"
#include "support/log_capture.h"

namespace {

constexpr const char* kZeroLine = "[Error][calcSlkShape] SLK center can't be zero, set to image center\n";

struct Result {
    SLK_SHAPE_PARAM shape;
    SL2_PARAM_STRUCT sl2;
};

Result run(const SLK_SHAPE_CONFIG& cfg)
{
    Result r;
    // With a fixed fill, a member written in just one of the two records fails the comparison
    // below instead of depending on what the stack held.
    std::memset(&r, 0x5A, sizeof r);
    calcSlkShape(cfg, r.shape, r.sl2);
    EXPECT_EQ(std::memcmp(&r.shape, &r.sl2, sizeof r.sl2), 0);
    return r;
}

SLK_SHAPE_CONFIG config(int mode, int w, int h, int nx, int ny, int32_t* gains)
{
    SLK_SHAPE_CONFIG c{};
    c.gridMode = mode;
    c.rawWidth = w;
    c.rawHeight = h;
    c.numGridPointX = nx;
    c.numGridPointY = ny;
    c.gainTable = gains;
    return c;
}

TEST(SlkShape, ImageCentreAndRadii)
{
    LogCapture log;
    const Result r = run(config(SLK_GRID_CENTRE, 4000, 3000, 17, 17, nullptr));
    // d = (3500 * 1448) >> 11 = 2474 is the largest of 2000, 1500, 2474.
    const int32_t want[11] = {2000, 1500, 742, 1484, 1979, 0, 64, 128, 192, 255, 0};
    // The words begin with the centre and the three radii, which are about 0.3, 0.6 and 0.8 of d.
    // Centre mode needs no gain table, so the null pointer brings no log line.
    EXPECT_EQ(std::memcmp(&r.shape, want, sizeof want), 0);
    EXPECT_TRUE(log.lines().empty());
}

TEST(SlkShape, FlatUniformGridCentresOnTheMeanPosition)
{
    // Steps 2000 / 3 = 666 and 1500 / 2 = 750: positions 0..1998 and 0..1500.
    std::vector<int32_t> gains(4 * 4 * 3, 8192);
    LogCapture log;
    const Result r = run(config(SLK_GRID_UNIFORM, 4000, 3000, 4, 3, gains.data()));
    // The mean of 0, 666, 1332 and 1998 is 999, doubled 1998.
    EXPECT_EQ(r.shape.optCenterX, 1998);
    EXPECT_EQ(r.shape.optCenterY, 1500);
    EXPECT_TRUE(log.lines().empty());
}

TEST(SlkShape, InverseGreensWeighTheExplicitPositions)
{
    // Point (0, 0) has half the gain: twice the weight of the other three.
    std::vector<int32_t> gains(16, 8192);
    // Gains lie channel by channel, here four points each, so entries 4 and 8 are the two greens
    // of point 0.
    gains[4] = gains[8] = 4096;
    float xs[] = {100.0f, 300.0f}, ys[] = {50.0f, 150.0f};
    SLK_SHAPE_CONFIG c = config(SLK_GRID_EXPLICIT, 4000, 3000, 2, 2, gains.data());
    c.gridPosX = xs;
    c.gridPosY = ys;
    // (2 * 100 + 300 + 100 + 300) / 5 = 180, doubled 360; Y gives 90 and 180 in the same way.
    EXPECT_EQ(run(c).shape.optCenterX, 360);
    EXPECT_EQ(run(c).shape.optCenterY, 180);
    // A zero green counts 1 in place of its inverse: that point dominates.
    gains[4] = gains[8] = 0;
    EXPECT_EQ(run(c).shape.optCenterX, 200);
    EXPECT_EQ(run(c).shape.optCenterY, 100);
}

TEST(SlkShape, SteppedGridReportsNegativeSettings)
{
    std::vector<int32_t> gains(4 * 2 * 2, 8192);
    SLK_SHAPE_CONFIG c = config(SLK_GRID_STEPPED, 4000, 3000, 2, 2, gains.data());
    c.gridOriginX = 10.0f;
    c.gridOriginY = -2.0f;
    c.gridStepX = 100.0f;
    c.gridStepY = 500.0f;
    LogCapture log;
    const Result r = run(c);
    // Mean positions 60 and 248, doubled.
    EXPECT_EQ(r.shape.optCenterX, 120);
    EXPECT_EQ(r.shape.optCenterY, 496);
    // The negative origin is only reported: -2 still enters the mean, (-2 + 498) / 2 = 248.
    EXPECT_TRUE(log.has("gridOriginX(10.000000) or gridOriginY(-2.000000) < 0.0!\n"));
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST(SlkShape, FallbacksToTheImageCentre)
{
    std::vector<int32_t> gains(4 * 17 * 17, 8192);
    struct Row {
        const char* name;
        SLK_SHAPE_CONFIG cfg;
        std::vector<const char*> lines;
    };
    // With 0 points the function gives up at the size check, while a one-point axis only logs that
    // check and goes on until its centre comes out as zero.
    const Row rows[] = {
        {"mode 4: every position 0", config(4, 4000, 3000, 17, 17, gains.data()),
         {kZeroLine, "[Error][calcSlkShape] gridMode=4, raw size=4000 3000, Grid=17 17\n"}},
        {"one-point axis goes on", config(SLK_GRID_UNIFORM, 4000, 3000, 1, 17, gains.data()),
         {"numGridPointX(1) or numGridPointY(17) < 2!\n", kZeroLine,
          "[Error][calcSlkShape] gridMode=0, raw size=4000 3000, Grid=1 17\n"}},
        {"no points", config(SLK_GRID_UNIFORM, 4000, 3000, 0, 17, gains.data()),
         {"numGridPointX(0) or numGridPointY(17) < 2!\n"}},
        {"null gain table", config(SLK_GRID_UNIFORM, 4000, 3000, 17, 17, nullptr),
         {"[Error][calcSlkShape] gain table is NULL, set to image center\n"}},
        {"null positions", config(SLK_GRID_EXPLICIT, 4000, 3000, 17, 17, gains.data()),
         {"[Error][calcSlkShape] grid position is NULL, set to image center\n"}},
    };
    for (const Row& row : rows) {
        LogCapture log;
        const Result r = run(row.cfg);
        EXPECT_EQ(r.shape.optCenterX, 2000) << row.name;
        EXPECT_EQ(r.shape.optCenterY, 1500) << row.name;
        EXPECT_EQ(r.shape.slkRadius[2], 1979) << row.name;
        for (const char* line : row.lines) EXPECT_TRUE(log.has(line)) << row.name << ": " << line;
        // The count catches lines logged beyond the expected ones.
        EXPECT_EQ(log.lines().size(), row.lines.size()) << row.name;
    }
}

}  // namespace
