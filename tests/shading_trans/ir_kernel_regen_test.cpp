/*
 * Checks the rebuilding of full IR kernels from a packed table that stores one quadrant: a strip
 * of columns, then the upper triangle of a symmetric square. One function returns a single kernel
 * from the high halves and resamples it to other grid sizes; the other returns an IR and a protect
 * kernel from both halves at the grid's own size. The expected values come from index helpers or
 * from PackedKernel, which packs a known quadrant and mirrors it back, and the last test ties the
 * two functions together.
 */
#include "lsc_ir_kernel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "support/log_capture.h"

namespace {

// A 40 x 30 grid has a quadrant of 20 columns by 15 rows: 5 strip columns of 15 words make 75, and
// the triangle of a 15 x 15 square adds 120.
constexpr int kWords = 195;

// Strip word of (row r, column c < 5) and triangle word of (row i, column 5 + j), i <= j.
int strip_index(int r, int c) { return c * 15 + r; }
// Triangle column j holds j + 1 words, so j * (j + 1) / 2 words precede it. (2, 7) gives 75 + 28 +
// 2 = 105, and (14, 14) gives 194, the last word. Callers must pass i <= j.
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
    // Row 7, column 7 is square point (7, 2), below the diagonal, so it must read the word of (2,
    // 7). That is word 105, whose high half 106 gives 106 / 2048.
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
    // The interpolation weights must sum to exactly one, or a flat table would drift from 1.0 when
    // resampled to 17 x 17. The low halves are all ones to show that they do not leak in.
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
    // Three words are enough, because mirroring makes rows 13 and 16 equal, as well as rows 14 and
    // 15, and the columns likewise. Hence the outer pair shares weight 256 and the inner pair 768.
    // The value 65536 also needs more than 16 bits in the intermediate plane.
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
    // The limit is 1200 cells, not a limit on each side: 41 x 30 is 1230 and fails, while 1200 x 1
    // passes below. 65536 x 65536 wraps to 0 in 32 bits, so a plain 32-bit product would miss it.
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

// A packed table for a w x h grid (w >= h) from quadrant values that are
// symmetric in the square: strip point (r, c) and square point (a, b), b
// columns after the strip, give distinct IR and protect halves.
struct PackedKernel {
    int w, h;
    std::vector<int> words;

    static uint32_t ir_half(int r, int c, int strip)
    {
        // Rows stay below 37 on the grids used, so strip values do not repeat. The square formula
        // gives the same value when a and b are swapped, which storing only one triangle requires.
        if (c < strip) return 1000u + 37u * c + r;
        const int a = r, b = c - strip;
        return 5000u + 11u * (a + b) + a * b;
    }
    // The halves add up to 40000 and differ, so exchanging the IR and protect halves would show.
    static uint32_t word(int r, int c, int strip) { return ir_half(r, c, strip) << 16 | (40000u - ir_half(r, c, strip)); }

    PackedKernel(int w_, int h_) : w(w_), h(h_)
    {
        // The push order is the table format: strip column by column, then triangle columns down
        // to the diagonal. For 48 x 36 this gives 6 * 18 + 171 = 279 words.
        const int strip = (w - h) / 2;
        for (int c = 0; c < strip; ++c)
            for (int r = 0; r < h / 2; ++r) words.push_back(static_cast<int>(word(r, c, strip)));
        for (int j = 0; j < h / 2; ++j)
            for (int i = 0; i <= j; ++i) words.push_back(static_cast<int>(word(i, strip + j, strip)));
    }
    // Expected word at any cell: the mirrored quadrant, 0 on a middle line.
    uint32_t at(int r, int c) const
    {
        if ((h % 2 == 1 && r == h / 2) || (w % 2 == 1 && c == w / 2)) return 0;
        // Folds a cell back into the stored quadrant. With h = 31, row 30 becomes 0 and row 16
        // becomes 14; row 15 is the middle line handled above.
        const int qr = r < h / 2 ? r : h - 1 - r;
        const int qc = c < w / 2 ? c : w - 1 - c;
        // An odd height with an odd excess width leaves the quadrant's last column out of the table.
        if (qc >= (w - h) / 2 + h / 2) return 0;
        return word(qr, qc, (w - h) / 2);
    }
};

TEST(IrProtectedKernelRegen, RebuildsBothKernelsOnEveryGridShape)
{
    struct Shape { const char* name; int w, h; size_t words; };
    const Shape shapes[] = {
        {"statistics grid", 40, 30, 195}, {"capture grid", 48, 36, 279}, {"square", 16, 16, 36},
        {"one wider, no strip", 17, 16, 36}, {"odd width and height", 41, 31, 195}, {"odd height", 40, 29, 5 * 14 + 105},
    };
    for (const Shape& s : shapes) {
        const PackedKernel pk(s.w, s.h);
        ASSERT_EQ(pk.words.size(), s.words) << s.name;
        const int n = s.w * s.h;
        std::vector<float> K(n + 1, -7.0f), P(n + 1, -7.0f);
        ASSERT_EQ(Regen_IR_protected_kernel_from_packed_tbl(K.data(), P.data(), pk.words.data(), s.w, s.h), 0);
        for (int r = 0; r < s.h; ++r) {
            for (int c = 0; c < s.w; ++c) {
                const uint32_t wd = pk.at(r, c);
                ASSERT_EQ(K[r * s.w + c], static_cast<float>(wd >> 16) / 32768.0f) << s.name << " " << r << "," << c;
                ASSERT_EQ(P[r * s.w + c], static_cast<float>(wd & 0xFFFF) / 32768.0f) << s.name << " " << r << "," << c;
            }
        }
        EXPECT_EQ(K[n], -7.0f) << s.name;
        EXPECT_EQ(P[n], -7.0f) << s.name;
    }
}

TEST(IrProtectedKernelRegen, HigherThanWideLeavesBothKernelsZero)
{
    // The words are nonzero in both halves, so zeros in the result can only come from the function
    // clearing the kernels. The call still returns 0.
    std::vector<int> packed(358, 0x40004000);
    std::vector<float> K(30 * 40, -7.0f), P(30 * 40, -7.0f);
    EXPECT_EQ(Regen_IR_protected_kernel_from_packed_tbl(K.data(), P.data(), packed.data(), 30, 40), 0);
    for (size_t i = 0; i < K.size(); ++i) {
        ASSERT_EQ(K[i], 0.0f) << i;
        ASSERT_EQ(P[i], 0.0f) << i;
    }
}

TEST(IrProtectedKernelRegen, IrKernelIsTheCrrKernelOverSixteen)
{
    std::mt19937 rng(7);
    std::vector<int> packed(kWords);
    for (int& w : packed) w = static_cast<int>(rng());
    std::vector<float> K(1200), P(1200), crr(1200);
    ASSERT_EQ(Regen_IR_protected_kernel_from_packed_tbl(K.data(), P.data(), packed.data(), 40, 30), 0);
    ASSERT_EQ(Regen_IR_kernel_from_packed_tbl(crr.data(), packed.data(), 40, 30), 0);
    // The same high half is divided by 32768 in one function and by 2048 in the other. Scaling by
    // 16 is exact in float, so equality needs no tolerance.
    for (int i = 0; i < 1200; ++i) ASSERT_EQ(16.0f * K[i], crr[i]) << i;
}

}  // namespace
