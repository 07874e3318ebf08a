#include "lsc_ir_kernel.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/log_capture.h"

namespace {

constexpr int kWords = 195;

// Strip word of (row r, column c < 5) and triangle word of (row i, column 5 + j), i <= j.
int strip_index(int r, int c) { return c * 15 + r; }
int triangle_index(int i, int j) { return 75 + j * (j + 1) / 2 + i; }

TEST(IrKernelRegen, NativeGridIsMirroredTable)
{
    std::vector<int> packed(kWords);
    // High half k + 1, a low (protect) half that must be ignored.
    for (int k = 0; k < kWords; ++k) packed[k] = ((k + 1) << 16) | 0xABCD;
    std::vector<float> out(40 * 30 + 1, -7.0f);
    ASSERT_EQ(Regen_IR_kernel_from_packed_tbl(out.data(), packed.data(), 40, 30), 0);

    auto at = [&](int r, int c) { return out[r * 40 + c]; };
    struct Point { const char* name; int r, c, word; };
    const Point points[] = {
        {"strip", 3, 2, strip_index(3, 2)},
        {"strip last", 14, 4, strip_index(14, 4)},
        {"triangle upper", 2, 12, triangle_index(2, 7)},
        {"triangle lower (same word)", 7, 7, triangle_index(2, 7)},
        {"diagonal", 14, 19, triangle_index(14, 14)},
    };
    for (const Point& p : points) {
        const float want = static_cast<float>(p.word + 1) / 2048.0f;
        EXPECT_EQ(at(p.r, p.c), want) << p.name;
        EXPECT_EQ(at(p.r, 39 - p.c), want) << p.name << " mirrored x";
        EXPECT_EQ(at(29 - p.r, p.c), want) << p.name << " mirrored y";
        EXPECT_EQ(at(29 - p.r, 39 - p.c), want) << p.name << " mirrored xy";
    }
    EXPECT_EQ(out[40 * 30], -7.0f) << "write past the grid";
}

TEST(IrKernelRegen, ConstantTableStaysConstantWhenResized)
{
    std::vector<int> packed(kWords, static_cast<int>(0x0800FFFFu));  // 2048 * 16 = 1.0
    std::vector<float> out(17 * 17 + 1, -7.0f);
    ASSERT_EQ(Regen_IR_kernel_from_packed_tbl(out.data(), packed.data(), 17, 17), 0);
    for (int i = 0; i < 17 * 17; ++i) ASSERT_EQ(out[i], 1.0f) << i;
    EXPECT_EQ(out[17 * 17], -7.0f);
}

// 1 x 1 samples rows 13..16 and columns 18..21 around the centre at
// fraction 1/2 (start 3712 = 14.5 rows, 4992 = 19.5 columns, 8 bits).
TEST(IrKernelRegen, SingleCellSamplesTheCentre)
{
    std::vector<int> packed(kWords, 0);
    packed[triangle_index(13, 13)] = 1024 << 16;  // P[13][18] = 16384
    packed[triangle_index(13, 14)] = 2048 << 16;  // P[14][18] = P[13][19] = 32768
    packed[triangle_index(14, 14)] = 4096 << 16;  // P[14][19] = 65536
    float out = -1.0f;
    ASSERT_EQ(Regen_IR_kernel_from_packed_tbl(&out, packed.data(), 1, 1), 0);
    // Vertical: col 18 -> (256*16384 + 768*32768 + 512) >> 10 = 28672,
    //           col 19 -> (256*32768 + 768*65536 + 512) >> 10 = 57344;
    // horizontal: (256*28672 + 768*57344 + 512) >> 10 = 50176.
    EXPECT_EQ(out, 50176.0f / 32768.0f);
}

TEST(IrKernelRegen, RejectsGridsBeyondItsPlane)
{
    std::vector<int> packed(kWords, 1 << 16);
    struct Row { int w, h; };
    const Row bad[] = {{41, 30}, {1201, 1}, {0, 5}, {5, -1}, {65536, 65536}};
    for (const Row& r : bad) {
        LogCapture log;
        float guard = -7.0f;
        EXPECT_EQ(Regen_IR_kernel_from_packed_tbl(&guard, packed.data(), r.w, r.h), 2) << r.w << "x" << r.h;
        EXPECT_EQ(guard, -7.0f);
        EXPECT_TRUE(log.contains("[Error]"));
    }
    std::vector<float> out(1200);
    EXPECT_EQ(Regen_IR_kernel_from_packed_tbl(out.data(), packed.data(), 1200, 1), 0);
}

}  // namespace
