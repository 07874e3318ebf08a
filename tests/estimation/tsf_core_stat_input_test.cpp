// Statistics input: rescaling, smoothing and split, block averages, TSF
// gain removal and the box pre-filter.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "engine/TsfCore.h"
#include "support/log_capture.h"

namespace {

// Checks the steps that turn raw block statistics into the planes used for the estimation.
// parsing_stat brings them to a 20-bit scale, awb_preprocessing box-filters them,
// awb_smallavg_optwv_fast optionally averages blocks, then smooths and splits them into R, G and
// B, and reverse_shading applies the green gain to those planes. The smoothing keeps its grid in
// the first half of a work buffer and the horizontal pass in the second half. Its results are
// compared with ref_smooth, a plain scalar version, and guard words behind the buffers reveal
// writes past the end.
constexpr uint32_t kGuard = 0xDEADBEEFu;

// Takes the core instance for one scope and gives it back in the destructor. The tests let one
// Core end before they make the next, so two of them never hold the instance together.
struct Core {
    TsfCore* c = TsfCore::getInstance();
    Core()
    {
        c->tsfso_width_ = TSF_TSFSO_W;
        c->tsfso_height_ = TSF_TSFSO_H;
        c->tsfso_num_ = TSF_TSFSO_N;
    }
    ~Core() { c->destroyInstance(c); }
    // The smoothing takes its reciprocals as short, although 65536 / 2 = 32768 needs all 16 bits
    // unsigned.
    short* recip() { return reinterpret_cast<short*>(c->recip_lut_); }
};

// Three planes of out_w x out_h with a guard word behind each.
struct Planes {
    std::vector<uint32_t> r, g, b;
    // Holds raw pointers into the three vectors, so those must not be resized while it is in use,
    // and a copied Planes would still point at the first one's data.
    RGB_STRUCT s{};
    explicit Planes(size_t n) : r(n + 1, 0), g(n + 1, 0), b(n + 1, 0)
    {
        r[n] = g[n] = b[n] = kGuard;
        s = RGB_STRUCT{r.data(), g.data(), b.data()};
    }
    bool guards_intact() const
    {
        return r.back() == kGuard && g.back() == kGuard && b.back() == kGuard;
    }
};

// The smoothing written straight from its formulas, one value at a time:
// [1, c, 1] along x with end replication and the truncated reciprocal of
// c + 2, then the same along y and a shift back by 8.
struct RefSmooth {
    std::vector<uint32_t> horizontal, R, G, B;
};
// Returns the horizontal pass as well as the planes, so a difference can be traced to one of the
// two passes. Sums are kept in 64 bits, and no intermediate value can overflow.
RefSmooth ref_smooth(const std::vector<uint32_t>& grid, int ow, int oh, int c)
{
    const int k = c + 2;
    const int64_t h = k >> 1;
    // For c = 4 this is 65536 / 6 = 10922, slightly too small, which is why a constant grid loses
    // a little in each pass. The unsigned cast keeps 32768 positive for c = 0.
    const int64_t r = static_cast<uint16_t>(65536 / k);
    const auto at = [&](const std::vector<uint32_t>& g, int x, int y, int ch) {
        // Coordinates are clamped to the grid, so the first and last cells stand in for their
        // missing neighbours.
        x = x < 0 ? 0 : (x >= ow ? ow - 1 : x);
        y = y < 0 ? 0 : (y >= oh ? oh - 1 : y);
        return static_cast<int64_t>(static_cast<int32_t>(g[(static_cast<size_t>(y) * ow + x) * 3 + ch]));
    };
    RefSmooth out;
    out.horizontal.assign(grid.size(), 0);
    for (int y = 0; y < oh; ++y)
        for (int x = 0; x < ow; ++x)
            for (int ch = 0; ch < 3; ++ch) {
                const int64_t s = at(grid, x - 1, y, ch) + h + c * at(grid, x, y, ch) + at(grid, x + 1, y, ch);
                out.horizontal[(static_cast<size_t>(y) * ow + x) * 3 + ch] = static_cast<uint32_t>((s * r) >> 16);
            }
    out.R.assign(static_cast<size_t>(ow) * oh, 0);
    out.G = out.B = out.R;
    for (int y = 0; y < oh; ++y)
        for (int x = 0; x < ow; ++x)
            for (int ch = 0; ch < 3; ++ch) {
                const auto& hz = out.horizontal;
                const int64_t s = at(hz, x, y - 1, ch) + h + c * at(hz, x, y, ch) + at(hz, x, y + 1, ch);
                // The shift by 8 undoes the factor 256 that parsing_stat applies to 12-bit input.
                const uint32_t v = static_cast<uint32_t>(static_cast<int32_t>((s * r) >> 16) >> 8);
                std::vector<uint32_t>& plane = ch == 0 ? out.R : (ch == 1 ? out.G : out.B);
                plane[static_cast<size_t>(y) * ow + x] = v;
            }
    return out;
}

TEST(StatInput, ParsingBringsEveryDepthToTheTwentyBitScale)
{
    struct Row {
        const char* name;
        uint32_t maxval, bitdepth;
        uint32_t in, out;
    };
    // The factor is 256 * gain / 2^remap, with gain as the integer quotient of 2^bitdepth and the
    // maximum, and remap as bitdepth - 12. For maximum 8192 at 14 bits that is 256 * 2 / 4 = 128.
    // Without a recorded maximum the factor is a plain 256, even at 14 bits.
    const Row rows[] = {
        {"12-bit, maxval 4096", 4096, 12, 100, 25600},
        {"no maximum recorded", 0, 14, 4095, 4095u * 256},
        {"maxval 8192 at 14 bits: x128", 8192, 14, 1000, 128000},
        {"maxval 16383 at 16 bits: gain 4, remap 4", 16383, 16, 1000, 64000},
        {"below 12 bits: no negative shift, gain 1", 5000, 10, 1000, 256000},
        {"quotient 0 becomes gain 1", 16383, 12, 1000, 256000},
    };
    for (const Row& r : rows) {
        Core k;
        // The compensation step records this maximum before the statistics are parsed, so the
        // scale depends on what that step left behind.
        k.c->stat_maxval_ = r.maxval;
        k.c->EnvInfo_.Bitdepth = r.bitdepth;
        std::vector<uint32_t> in(3 * TSF_TSFSO_N, r.in), out(3 * TSF_TSFSO_N + 1, 0);
        out.back() = kGuard;
        k.c->parsing_stat(out.data(), in.data());
        EXPECT_EQ(out[0], r.out) << r.name;
        EXPECT_EQ(out[3 * TSF_TSFSO_N - 1], r.out) << r.name;
        EXPECT_EQ(out.back(), kGuard) << r.name;
    }
}

TEST(StatInput, ParsingLogsHeadAndTail)
{
    Core k;
    k.c->TSF_CORE_DBG_SWITCH[2] = 1;
    k.c->EnvInfo_.Bitdepth = 12;
    k.c->ProcInfo_.curMode = 1;
    std::vector<uint32_t> in(3 * TSF_TSFSO_N, 1), out(3 * TSF_TSFSO_N, 0);
    // The head and tail words differ from the rest to show which records are logged. In
    // hexadecimal the factor 256 appends two zeros, so 10 becomes 1000.
    in[0] = 0x10;
    in.back() = 0x20;
    LogCapture log;
    k.c->parsing_stat(out.data(), in.data());
    EXPECT_TRUE(log.has("parsing_stat ImgWidth(40) Stepsize(4) Bitdepth(12)\n"));
    EXPECT_TRUE(log.has("parsing_stat curMode(1) remap(0) maxval(0) gain(1)\n"));
    EXPECT_TRUE(log.has("parsing_stat head in(00000010, 00000001, 00000001), out(00001000, 00000100, 00000100)\n"));
    EXPECT_TRUE(log.has("parsing_stat tail in(00000001, 00000001, 00000020), out(00000100, 00000100, 00002000)\n"));
}

TEST(StatInput, ConstantGridLosesOneToTheTruncatedReciprocal)
{
    Core k;
    const size_t n = 3 * TSF_TSFSO_N;
    for (uint32_t value : {100u, 1u}) {
        std::vector<uint32_t> work(2 * n + 1, value * 256);
        work.back() = kGuard;
        Planes p(TSF_TSFSO_N);
        // With block averaging off the records are not needed, and the grid is taken from the
        // first half of work.
        ASSERT_EQ(k.c->awb_smallavg_optwv_fast(nullptr, work.data(), 40, 30, &p.s, 40, 30, 1, 4, false, k.recip()), 0);
        // For 100 the input is 25600: ((6 * 25600 + 3) * 10922) >> 16 = 25598. The vertical pass
        // gives 25596, and 25596 >> 8 = 99. For 1 the rounding term makes up for the loss: (1539 *
        // 10922) >> 16 = 256, which ends as 1.
        const uint32_t horizontal = value == 100 ? 25598u : 256u;
        const uint32_t plane = value == 100 ? 99u : 1u;
        for (size_t i = 0; i < n; ++i) ASSERT_EQ(work[n + i], horizontal) << value << " at " << i;
        for (int i = 0; i < TSF_TSFSO_N; ++i) {
            ASSERT_EQ(p.r[i], plane) << i;
            ASSERT_EQ(p.g[i], plane) << i;
            ASSERT_EQ(p.b[i], plane) << i;
        }
        EXPECT_TRUE(p.guards_intact());
        EXPECT_EQ(work.back(), kGuard);
    }
}

TEST(StatInput, BlockedSmoothingEqualsTheScalarFormulas)
{
    struct Size {
        int w, h;
    };
    // 2 x 2 is the smallest grid the smoothing accepts, and the odd sizes leave remainders that a
    // loop working on several values at once has to finish separately.
    const Size sizes[] = {{40, 30}, {2, 2}, {5, 3}, {7, 9}, {13, 2}};
    // A constant seed gives the same values in each run; they span the 20-bit range that
    // parsing_stat produces.
    std::mt19937 rng(7);
    std::uniform_int_distribution<uint32_t> value(0, (1u << 20) - 1);
    Core k;
    for (const Size& s : sizes) {
        // The weights include both ends of the accepted range: 0 divides by 2 and 37 divides by
        // 39.
        for (int c : {4, 3, 1, 0, 37}) {
            const size_t n = 3 * static_cast<size_t>(s.w) * s.h;
            std::vector<uint32_t> grid(n);
            for (uint32_t& v : grid) v = value(rng);
            std::vector<uint32_t> work(2 * n + 1, 0);
            std::copy(grid.begin(), grid.end(), work.begin());
            work.back() = kGuard;
            Planes p(static_cast<size_t>(s.w) * s.h);
            ASSERT_EQ(k.c->awb_smallavg_optwv_fast(nullptr, work.data(), s.w, s.h, &p.s, s.w, s.h, 1, c, false,
                                                   k.recip()),
                      0);
            const RefSmooth ref = ref_smooth(grid, s.w, s.h, c);
            const std::string at = std::to_string(s.w) + "x" + std::to_string(s.h) + " c=" + std::to_string(c);
            EXPECT_TRUE(std::equal(ref.horizontal.begin(), ref.horizontal.end(), work.begin() + n)) << at;
            EXPECT_TRUE(std::equal(ref.R.begin(), ref.R.end(), p.r.begin())) << at;
            EXPECT_TRUE(std::equal(ref.G.begin(), ref.G.end(), p.g.begin())) << at;
            EXPECT_TRUE(std::equal(ref.B.begin(), ref.B.end(), p.b.begin())) << at;
            EXPECT_TRUE(p.guards_intact()) << at;
            EXPECT_EQ(work.back(), kGuard) << at;
        }
    }
}

TEST(StatInput, SmoothingWithTheCoresTableLogsItsEnd)
{
    Core k;
    k.c->TSF_CORE_DBG_SWITCH[2] = 1;
    const size_t n = 3 * 4 * 3;
    std::vector<uint32_t> grid(n);
    for (size_t i = 0; i < n; ++i) grid[i] = static_cast<uint32_t>(1000 + 37 * i);
    std::vector<uint32_t> work(2 * n, 0);
    std::copy(grid.begin(), grid.end(), work.begin());
    Planes p(12);
    LogCapture log;
    // This entry takes no reciprocal table and uses the core's own; the result must match the same
    // formulas.
    EXPECT_EQ(k.c->awb_smallavg_optwv(nullptr, work.data(), 4, 3, &p.s, 4, 3, 1, 3, false), 0);
    EXPECT_TRUE(log.has("awb_smallavg finish!\n"));
    const RefSmooth ref = ref_smooth(grid, 4, 3, 3);
    EXPECT_TRUE(std::equal(ref.R.begin(), ref.R.end(), p.r.begin()));
}

// 4 x 4 records averaged in 2 x 2 blocks onto a 2 x 2 grid. Values stay
// small enough for the 32-bit products of the block average.
struct BlockFixture {
    std::vector<uint32_t> records = std::vector<uint32_t>(4 * 16, 0);
    static uint32_t r(int x, int y) { return 1000u * static_cast<uint32_t>(4 * y + x + 1); }
    static uint32_t g(int x, int) { return 500u + 100u * static_cast<uint32_t>(x); }
    static uint32_t b(int, int y) { return 100u + 300u * static_cast<uint32_t>(y); }
    void set(int x, int y, uint32_t rv, uint32_t gv, uint32_t bv, uint32_t flag)
    {
        uint32_t* p = &records[4 * (4 * y + x)];
        p[0] = rv;
        p[1] = gv;
        p[2] = bv;
        p[3] = flag;
    }
    BlockFixture()
    {
        // R differs in each cell, G follows x and B follows y, so swapped channels or axes change
        // the averages. The largest product is (54000 + 2) * 16384 = 884768768, which fits 32
        // bits.
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) set(x, y, r(x, y), g(x, y), b(x, y), 0);
        set(0, 0, 0, 0, 0, 255);  // cell 0: one invalid record
        set(2, 0, 0, 0, 0, 255);  // cell 1: three invalid records
        set(3, 0, 0, 0, 0, 255);
        set(2, 1, 0, 0, 0, 255);
        set(0, 2, 0, 0, 0, 7);    // cell 2: a zero record with another flag counts
    }
};

TEST(StatInput, BlockAverageExcludesInvalidRecords)
{
    using F = BlockFixture;
    F f;
    Core k;
    // Cell 1 has a single valid record left. The fast average skips such a cell, and the value
    // already in work goes on into the smoothing.
    const uint32_t keep = 5555;  // cell 1 is not written and keeps this
    std::vector<uint32_t> work(2 * 12, keep);
    Planes p(4);
    ASSERT_EQ(k.c->awb_smallavg_optwv_fast(f.records.data(), work.data(), 4, 4, &p.s, 2, 2, 1, 4, true, k.recip()), 0);

    // All records lie on their block's border: T = 4 less the invalid ones.
    const auto avg3 = [](uint32_t s) { return ((s + 1) * 21845u) >> 16; };
    const auto avg4 = [](uint32_t s) { return ((s + 2) * 16384u) >> 16; };
    const std::vector<uint32_t> grid = {
        avg3(F::r(1, 0) + F::r(0, 1) + F::r(1, 1)), avg3(F::g(1, 0) + F::g(0, 1) + F::g(1, 1)),
        avg3(F::b(1, 0) + F::b(0, 1) + F::b(1, 1)),
        keep, keep, keep,
        avg4(F::r(1, 2) + F::r(0, 3) + F::r(1, 3)), avg4(F::g(1, 2) + F::g(0, 3) + F::g(1, 3)),
        avg4(F::b(1, 2) + F::b(0, 3) + F::b(1, 3)),
        avg4(F::r(2, 2) + F::r(3, 2) + F::r(2, 3) + F::r(3, 3)), avg4(F::g(2, 2) + F::g(3, 2) + F::g(2, 3) + F::g(3, 3)),
        avg4(F::b(2, 2) + F::b(3, 2) + F::b(2, 3) + F::b(3, 3)),
    };
    EXPECT_EQ(grid[0], 4333u);  // (2000 + 5000 + 6000 + 1) / 3 by reciprocal
    // The kept 5555 takes part here like any other cell and spreads to its neighbours, so the
    // planes match only if cell 1 was really left alone.
    const RefSmooth ref = ref_smooth(grid, 2, 2, 4);
    EXPECT_TRUE(std::equal(ref.R.begin(), ref.R.end(), p.r.begin()));
    EXPECT_TRUE(std::equal(ref.G.begin(), ref.G.end(), p.g.begin()));
    EXPECT_TRUE(std::equal(ref.B.begin(), ref.B.end(), p.b.begin()));

    // The plain block average of the same records.
    std::vector<uint32_t> values(3 * 16);
    for (int i = 0; i < 16; ++i)
        for (int c = 0; c < 3; ++c) values[3 * i + c] = f.records[4 * i + c];
    Planes q(4);
    // This version reads the values from their own three-word array and takes just the flags from
    // the records. It divides exactly, and for cell 1 it returns the one valid record, 8000, where
    // the fast version skips the cell.
    k.c->awb_average(f.records.data(), values.data(), 4, 4, &q.s, 2, 2);
    EXPECT_EQ(q.r[0], (2000u + 5000 + 6000 + 1) / 3);
    EXPECT_EQ(q.r[1], F::r(3, 1));  // the single valid record
    EXPECT_EQ(q.r[2], (0u + 10000 + 13000 + 14000 + 2) / 4);
    EXPECT_EQ(q.g[3], (700u + 800 + 700 + 800 + 2) / 4);
    EXPECT_TRUE(q.guards_intact());
}

// The block size is 8 / 3 = 2, which covers six of the eight values. The two left over are split
// between the ends, so values 0 and 7 are not used.
TEST(StatInput, PlainBlockAverageUsesACentredWindow)
{
    Core k;
    // 8 x 1 values onto 3 x 1: blocks of 2 from x = 1.
    std::vector<uint32_t> records(4 * 8, 0), values(3 * 8);
    for (int i = 0; i < 8; ++i) values[3 * i] = values[3 * i + 1] = values[3 * i + 2] = static_cast<uint32_t>(10 * i);
    Planes p(3);
    k.c->awb_average(records.data(), values.data(), 8, 1, &p.s, 3, 1);
    EXPECT_EQ(p.r[0], (10u + 20 + 1) / 2);
    EXPECT_EQ(p.r[1], (30u + 40 + 1) / 2);
    EXPECT_EQ(p.b[2], (50u + 60 + 1) / 2);
    // No valid record: the cell holds 0.
    std::vector<uint32_t> dead(4 * 4, 0);
    for (int i = 0; i < 4; ++i) dead[4 * i + 3] = 255;
    std::vector<uint32_t> zero(3 * 4, 0);
    Planes q(1);
    // The old value shows that the 0 is written and the cell is not merely skipped.
    q.r[0] = 77;
    k.c->awb_average(dead.data(), zero.data(), 2, 2, &q.s, 1, 1);
    EXPECT_EQ(q.r[0], 0u);
}

// The divisor must stay below 40: centre weight 37 gives 39 and is accepted elsewhere, while 38
// gives 40 and is refused. A block average is checked by its total weight in the same way, so 8 x
// 8 records of weight 1 are too many.
TEST(StatInput, SmoothingRejectsWhatWouldIndexPastTheReciprocalTable)
{
    struct Row {
        const char* name;
        int w, h, ow, oh, inner, centre;
        bool block;
    };
    const Row rows[] = {
        {"one cell wide", 4, 4, 1, 4, 1, 4, false},
        {"one cell high", 4, 4, 4, 1, 1, 4, false},
        {"centre weight 38", 4, 4, 4, 4, 1, 38, false},
        {"negative centre weight", 4, 4, 4, 4, 1, -3, false},
        {"8 x 8 blocks: total 64", 16, 16, 2, 2, 1, 4, true},
        {"inner weight 9 on 4 x 4 blocks: total 52", 8, 8, 2, 2, 9, 4, true},
    };
    for (const Row& r : rows) {
        Core k;
        const size_t cells = static_cast<size_t>(std::max(r.ow, 1)) * std::max(r.oh, 1);
        // The flag word is 9 as well, so the records count as valid and the refusal comes from the
        // sizes and weights alone.
        std::vector<uint32_t> records(4 * static_cast<size_t>(r.w) * r.h, 9), work(2 * 3 * cells, 123);
        const std::vector<uint32_t> before = work;
        Planes p(cells);
        EXPECT_EQ(k.c->awb_smallavg_optwv_fast(records.data(), work.data(), r.w, r.h, &p.s, r.ow, r.oh, r.inner,
                                               r.centre, r.block, k.recip()),
                  -1)
            << r.name;
        // The refusal has to come before the first write, so neither the work buffer nor the
        // planes may change.
        EXPECT_EQ(work, before) << r.name;
        EXPECT_EQ(p.r[0], 0u) << r.name;
    }
    // Inner weight 9 on 3 x 3 blocks: 9 + 8 = 17, accepted.
    Core k;
    std::vector<uint32_t> records(4 * 36, 9), work(2 * 12, 0);
    Planes p(4);
    EXPECT_EQ(k.c->awb_smallavg_optwv_fast(records.data(), work.data(), 6, 6, &p.s, 2, 2, 9, 4, true, k.recip()), 0);
}

// Values are multiplied by the gain over 16384, with the one green gain plane serving the three
// colours. A gain of 32768 therefore turns 101 into 202.
TEST(StatInput, ReverseShadingDividesOutTheGreenGain)
{
    Core k;
    std::vector<int32_t> gain(TSF_TSFSO_N, 16384);
    k.c->p_g_gain_ = gain.data();
    Planes p(6);
    for (int i = 0; i < 6; ++i) {
        p.r[i] = 100u + i;
        p.g[i] = 200u + i;
        p.b[i] = 300u + i;
    }
    EXPECT_EQ(k.c->reverse_shading(&p.s, 3, 2), 0);
    EXPECT_EQ(p.r[5], 105u);  // 16384 is unity
    EXPECT_EQ(p.b[0], 300u);

    gain[1] = 32768;  // x2
    gain[3] = 0;
    // Cells are processed in order and a zero gain stops the call with -1. There is no way back
    // for the cells already scaled, so after a failure the planes are partly changed.
    EXPECT_EQ(k.c->reverse_shading(&p.s, 3, 2), -1);
    EXPECT_EQ(p.r[1], 202u);  // cells before the zero gain are changed
    EXPECT_EQ(p.r[3], 103u);  // the rest is not
    EXPECT_EQ(p.g[4], 204u);

    gain[0] = 0;
    const std::vector<uint32_t> r = p.r;
    EXPECT_EQ(k.c->reverse_shading(&p.s, 3, 2), -1);
    EXPECT_EQ(p.r, r);
    // With no rows no cell is visited, so the zero gain in cell 0 is never met and the call
    // succeeds.
    EXPECT_EQ(k.c->reverse_shading(&p.s, 3, 0), 0);
    // A plane larger than the gain plane is refused.
    gain[0] = 16384;
    // 41 * 30 = 1230 cells exceed the 1200 of the gain plane. The size must be checked before the
    // loop, because p has room for just 6 cells.
    EXPECT_EQ(k.c->reverse_shading(&p.s, 41, 30), -1);
    EXPECT_EQ(p.r, r);
    EXPECT_TRUE(p.guards_intact());
}

// Pre-filter of a 3 x 1 grid (the vertical pass of one row changes
// nothing), R channel at x = 1.
TEST(StatInput, PreFilterAveragesOnlyUnsaturatedNeighbours)
{
    struct Row {
        const char* name;
        int32_t mode;  // OR_DS[20]
        int32_t or_lv2;
        short flag;
        uint32_t r[3];
        uint32_t want;
    };
    // The level is 70 * 64 = 4480, so 5000 counts as saturated. Left out, it gives (100 + 300 + 1)
    // / 2 = 200, while the plain box gives (5400 + 1) / 3 = 1800. The divisor thus follows the
    // number of taps really used.
    const Row rows[] = {
        {"saturated centre keeps its value", 1, 0, 1, {100, 5000, 200}, 5000},
        {"saturated neighbour is left out", 1, 0, 1, {100, 300, 5000}, (400 + 1) / 2},
        {"plain box", 0, 0, 1, {100, 300, 5000}, (5400 + 1) / 3},
        {"OR_LV2 forces the plain box", 1, 3, 1, {100, 300, 5000}, (5400 + 1) / 3},
        {"flag 0 copies", 1, 0, 0, {100, 300, 5000}, 300},
    };
    for (const Row& r : rows) {
        Core k;
        std::vector<int32_t> ords(1200, 0);
        ords[20] = r.mode;
        ords[21] = 70;  // R level 4480
        ords[22] = 70;
        ords[23] = 70;
        k.c->TuningPara_.OR_DS = ords.data();
        k.c->TuningPara_.OR_LV2 = r.or_lv2;
        k.c->TuningPara_.LOW_THRE = 0x0100;  // radius 1
        std::vector<uint32_t> in = {r.r[0], 10, 10, r.r[1], 10, 10, r.r[2], 10, 10};
        // The output buffer is given room for two grids; the result is read from the first.
        std::vector<uint32_t> out(2 * 9 + 1, 0);
        out.back() = kGuard;
        k.c->awb_preprocessing(in.data(), 3, 1, out.data(), r.flag);
        // Word 3 is R of the middle cell and word 4 its G, which is 10 in all three cells and must
        // come through unchanged.
        EXPECT_EQ(out[3], r.want) << r.name;
        EXPECT_EQ(out[4], 10u) << r.name;
        EXPECT_EQ(out.back(), kGuard) << r.name;
    }
}

TEST(StatInput, PreFilterClampsTapsAndLogsItsMode)
{
    Core k;
    std::vector<int32_t> ords(1200, 0);
    // The levels are logged after multiplication by 64, so 1, 2 and 3 appear as 64, 128 and 192.
    ords[20] = 1;
    ords[21] = 1;
    ords[22] = 2;
    ords[23] = 3;
    k.c->TuningPara_.OR_DS = ords.data();
    k.c->TuningPara_.LOW_THRE = 0x0000;  // radius 0 counts as 1
    k.c->TSF_CORE_DBG_SWITCH[2] = 1;
    // One column of 3: along y the end taps repeat the end values.
    std::vector<uint32_t> in = {10, 1, 1, 20, 1, 1, 60, 1, 1};
    std::vector<uint32_t> out(18, 0);
    LogCapture log;
    k.c->awb_preprocessing(in.data(), 1, 3, out.data(), 2);
    EXPECT_TRUE(log.has("awb_preprocessing finish! flag_awb_filt(2) mode(1) r(64) g(128) b(192)\n"));
    // R levels of 64: every value is below, so a plain 3-tap mean.
    EXPECT_EQ(out[0], (10u + 10 + 20 + 1) / 3);
    EXPECT_EQ(out[6], (20u + 60 + 60 + 1) / 3);

    ords[20] = 2;  // saturation-aware, but logged without its levels
    log.clear();
    k.c->awb_preprocessing(in.data(), 1, 3, out.data(), 1);
    EXPECT_TRUE(log.has("awb_preprocessing finish! flag_awb_filt(1)\n"));
}

}  // namespace
