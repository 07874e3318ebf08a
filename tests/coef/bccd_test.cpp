// BCCD chroma histogram code: binning, marks above the threshold, the
// serpentine scan from the first mark and the position word.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/TsfCore.h"

namespace {

struct Core {
    TsfCore* c = TsfCore::getInstance();
    ~Core() { c->destroyInstance(c); }
};

// Blocks placed in cells (u, v) of the unit-width ranges [0, 16).
struct Blocks {
    std::vector<float> A, B;
    void put(int u, int v, int count = 1)
    {
        for (int i = 0; i < count; ++i) {
            A.push_back((u + v + 1) / 2.0f);  // A - B = u + 0.5, A + B = v + 0.5
            B.push_back((v - u) / 2.0f);
        }
    }
};

struct Code {
    uint64_t code;
    uint32_t pos;
};

Code run(Blocks& b, int thd, uint64_t start = 0, float sHi = 16.0f, float tHi = 16.0f)
{
    Core k;
    Code c{start, 0xdeadu};
    k.c->BCCD(&c.code, &c.pos, b.A.data(), b.B.data(), 0.0f, sHi, 0.0f, tHi, thd, static_cast<int>(b.A.size()), 1);
    return c;
}

TEST(Bccd, CodesAndPositions)
{
    struct Row {
        const char* name;
        void (*fill)(Blocks&);
        int thd;
        uint64_t start;
        uint64_t code;
        uint32_t pos;
    };
    const Row kRows[] = {
        {"no mark: code kept", [](Blocks& b) { b.put(3, 4, 2); }, 2, 0xabcu, 0xabcu, 0},
        {"only cell (0, 0)", [](Blocks& b) { b.put(0, 0, 3); }, 0, 0, uint64_t{1} << 63, 192},
        {"first mark in the last row", [](Blocks& b) { b.put(15, 15); }, 0, 0, 0x8000u, 0},
        {"caller's value shifted", [](Blocks& b) { b.put(15, 15); }, 0, 1, 0x18000u, 0},
        {"negative thd marks nothing", [](Blocks& b) { b.put(0, 0, 5); }, -1, 7, 7, 0},
        // Row 0 ends at (0, 15), row 1 starts back at (1, 15): adjacent bits.
        {"serpentine pair", [](Blocks& b) {
             b.put(0, 15);
             b.put(1, 15);
         }, 0, 0, uint64_t{3} << 62, 255 - 78},
        {"(1, 0) is 16 cells after (1, 15)", [](Blocks& b) {
             b.put(1, 15);
             b.put(1, 0);
         }, 0, 0, (uint64_t{1} << 63) | (uint64_t{1} << 48), 255 - 79},
        {"count must exceed thd", [](Blocks& b) {
             b.put(2, 2, 1);
             b.put(2, 3, 2);
         }, 1, 0, uint64_t{1} << 63, 255 - (35 + 63)},
        {"outside the ranges: edge bins", [](Blocks& b) {
             b.A.push_back(40.0f);  // S = 0: bin 0; T = 80: bin 15
             b.B.push_back(40.0f);
         }, 0, 0, uint64_t{1} << 63, 255 - (15 + 63)},
    };
    for (const Row& r : kRows) {
        Blocks b;
        r.fill(b);
        const Code c = run(b, r.thd, r.start);
        EXPECT_EQ(c.code, r.code) << r.name;
        EXPECT_EQ(c.pos, r.pos) << r.name;
    }
}

TEST(Bccd, NanAndEmptyRanges)
{
    Blocks nan;
    nan.A = {std::nanf(""), 1.0f};
    nan.B = {0.0f, std::nanf("")};
    const Code c = run(nan, 1);  // both blocks in bin (0, 0): count 2 > 1
    EXPECT_EQ(c.code, uint64_t{1} << 63);
    EXPECT_EQ(c.pos, 192u);

    // An empty S or T range appends nothing and gives position 0.
    Blocks b;
    b.put(0, 0, 4);
    for (float sHi : {0.0f, 16.0f}) {
        const Code e = run(b, 0, 5, sHi, sHi == 0.0f ? 16.0f : 0.0f);
        EXPECT_EQ(e.code, 5u) << sHi;
        EXPECT_EQ(e.pos, 0u) << sHi;
    }
}

}  // namespace
