/*
 * Checks the conversion of Q13 integer gains to floats and the rearrangement of four separate
 * planes into a Bayer mosaic or into four consecutive values per point. The two plane converters
 * read the same labelled input and are held to the same table of plane orders, so a wrong value
 * tells which plane and point it came from. Refused requests are judged by a marker that must
 * survive in the output and by the log lines they leave.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "lsc_shading_services.h"
#include "support/log_capture.h"

namespace {

TEST(FloatGain, ScalesAndRaisesToUnity)
{
    // 8192 stands for 1.0, so 12288 gives 1.5. With force set, results below 1.0 become 1.0,
    // including those of 0 and -8192, while 16384 keeps its 2.0. The divisor is a power of two, so
    // the floats are exact and can be compared with ==.
    std::vector<int32_t> in{4096, 8192, 16384, -8192, 1, 12288, 0, 8191};  // four planes of 1 x 2
    for (int force : {0, 1}) {
        std::vector<float> out(in.size(), -7.0f);
        LSC_FLOAT_TBL_STRUCT t{1, 2, in.data(), out.data(), force, 1};
        LogCapture log;
        shading_gain_float_gain(&t);
        EXPECT_TRUE(log.has(force ? "[shading_gain_float_gain] force gain >= 1x gain\n"
                                  : "[shading_gain_float_gain] gain can lower than 1x gain\n"));
        const std::vector<float> want = force ? std::vector<float>{1.0f, 1.0f, 2.0f, 1.0f, 1.0f, 1.5f, 1.0f, 1.0f}
                                              : std::vector<float>{0.5f, 1.0f, 2.0f, -1.0f, 1.0f / 8192, 1.5f, 0.0f,
                                                                   8191.0f / 8192};
        EXPECT_EQ(out, want) << "force_1x " << force;
    }
}

TEST(FloatGain, RefusedRequestsWriteNothing)
{
    std::vector<int32_t> in(8, 8192);
    std::vector<float> out(8, -7.0f);
    struct Row {
        LSC_FLOAT_TBL_STRUCT t;
        const char* line;
    };
    const Row rows[] = {
        {{0, 2, in.data(), out.data(), 0, 0}, "[Error] config is wrong. in_nShadeTabHgt(0) in_nShadeTabWid(2)\n"},
        {{1, 0, in.data(), out.data(), 0, 0}, "[Error] config is wrong. in_nShadeTabHgt(1) in_nShadeTabWid(0)\n"},
        {{1, 2, nullptr, out.data(), 0, 0}, "[Error] input buf is NULL\n"},
        {{1, 2, in.data(), nullptr, 0, 0}, "[Error] output buf is NULL\n"},
    };
    // The copy provides a mutable struct to pass by address while the table stays const. The rows
    // share one output, so a stray write in one row also fails the rows after it.
    for (Row r : rows) {
        LogCapture log;
        shading_gain_float_gain(&r.t);
        EXPECT_TRUE(log.has(r.line)) << r.line;
        EXPECT_EQ(out, std::vector<float>(8, -7.0f)) << r.line;
    }
}

// Four planes of 2 x 2 points: plane p, point i holds 10 p + i.
std::vector<uint32_t> labelled_planes()
{
    std::vector<uint32_t> v(16);
    for (int p = 0; p < 4; ++p)
        for (int i = 0; i < 4; ++i) v[4 * p + i] = 10 * p + i;
    return v;
}

struct OrderRow {
    int in, out;
    int planes[4];  // input plane at TL, TR, BL, BR
};
// The rows fit plane = j ^ (in & 3) ^ (out & 3) for position j. For 3 -> 1 the XOR is 2, so the
// top left takes plane 2; -1 -> 3 gives 0 and keeps the order.
constexpr OrderRow kOrders[] = {
    {0, 0, {0, 1, 2, 3}}, {2, 2, {0, 1, 2, 3}}, {0, 3, {3, 2, 1, 0}}, {1, 2, {3, 2, 1, 0}},
    {3, 1, {2, 3, 0, 1}}, {7, 0, {3, 2, 1, 0}}, {-1, 3, {0, 1, 2, 3}},
};

TEST(Plane2Bayer, CellsTakeTheReorderedPlanes)
{
    std::vector<uint32_t> in = labelled_planes();
    for (const OrderRow& o : kOrders) {
        std::vector<uint32_t> out(16);
        LSC_PLANE2BAYER_STRUCT p{2, 2, in.data(), o.in, out.data(), o.out};
        Plane2Bayer(&p);
        // Point (r, c) becomes a 2 x 2 cell of a mosaic four words wide. Point (1, 0) at position
        // 3 lands in row 3, column 1, which is out[13].
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 2; ++c)
                for (int j = 0; j < 4; ++j)
                    EXPECT_EQ(out[(2 * r + j / 2) * 4 + 2 * c + j % 2], 10u * o.planes[j] + 2 * r + c)
                        << o.in << " -> " << o.out << " point " << r << "," << c << " position " << j;
    }
}

TEST(Plane2Inorder, PointsTakeTheReorderedPlanes)
{
    std::vector<uint32_t> in = labelled_planes();
    for (const OrderRow& o : kOrders) {
        std::vector<uint32_t> out(16);
        LSC_PLANE2BAYER_STRUCT p{2, 2, in.data(), o.in, out.data(), o.out};
        Plane2Inorder(&p);
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                EXPECT_EQ(out[4 * i + j], 10u * o.planes[j] + i) << o.in << " -> " << o.out << " point " << i;
    }
}

TEST(Plane2Bayer, EmptyGridsAndNullTablesWriteNothing)
{
    std::vector<uint32_t> in = labelled_planes(), out(16, 0xDEADu);
    for (auto conv : {Plane2Bayer, Plane2Inorder}) {
        LSC_PLANE2BAYER_STRUCT empty_rows{0, 2, in.data(), 0, out.data(), 0};
        LSC_PLANE2BAYER_STRUCT empty_cols{2, 0, in.data(), 0, out.data(), 0};
        LSC_PLANE2BAYER_STRUCT null_in{2, 2, nullptr, 0, out.data(), 0};
        LSC_PLANE2BAYER_STRUCT null_out{2, 2, in.data(), 0, nullptr, 0};
        // One capture spans all five calls. Only the two null tables log a line; the empty grids
        // and the null request return silently.
        LogCapture log;
        for (LSC_PLANE2BAYER_STRUCT* p : {&empty_rows, &empty_cols, &null_in, &null_out}) conv(p);
        conv(nullptr);
        EXPECT_EQ(out, std::vector<uint32_t>(16, 0xDEADu));
        EXPECT_TRUE(log.contains("[Error] input buf is NULL"));
        EXPECT_TRUE(log.contains("[Error] output buf is NULL"));
        EXPECT_EQ(log.lines().size(), 2u);
    }
}

}  // namespace
