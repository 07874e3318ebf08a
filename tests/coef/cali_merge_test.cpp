/*
 * Exercises the calibration path of TsfCore: copying an interleaved grid into planar or packed
 * gains, rebuilding R and B from the greens and two ratio grids, applying preference gains, and
 * attenuating radially when a gain is too large. Most cases build a MergeFixture, fill its planes,
 * adjust ratios or preference words, call merge(), which rewrites the planes in place, and read
 * results with at(). Planes are ordered B, Gb, Gr, R, and the packed form keeps the same order in
 * two 16-bit halves per word. Expected numbers come from the fixed-point formulas, and several
 * buffers end in a guard word.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/TsfCore.h"
#include "lsc_coef_gen.h"
#include "lsc_table.h"
#include "support/log_capture.h"
#include "table/table_fixture.h"

namespace {

// Stored one word past the real data; if it changes, a copy or merge has run over the end of its
// buffer.
constexpr uint32_t kGuard = 0xDEADBEEFu;

// A core with the merge's working area and a gx x gy table over an 8 x 6
// image (so a grid corner lies exactly on the half-diagonal, r = 1).
struct MergeFixture {
    std::unique_ptr<TsfCore> core = std::make_unique<TsfCore>();
    // The core keeps a raw pointer into this vector, so it must not be resized once the
    // constructor has run.
    std::vector<int32_t> area;
    // An 8 x 6 image has a half-diagonal of exactly 5 (sides 4 and 3), which keeps the corner
    // radius free of rounding.
    LSC_PARAM_T p;
    int n;
    std::vector<uint32_t> planes;  // four planes plus a guard word
    std::vector<int> cr, cb;

    MergeFixture(int gx, int gy, int blk = 64) : p(make_geometry(8, 6, gx, gy)), n(gx * gy)
    {
        core->blk_sq_ = blk * blk;
        area.assign(4 * blk * blk, 0);
        core->p_cali_merge_area_ = area.data();
        planes.assign(4 * n + 1, 0);
        planes[4 * n] = kGuard;
        // A ratio of 1024 makes R or B the rounded mean of the two greens: (1024 + 16384 * 1024)
        // >> 11 = 8192 for greens of 8192.
        cr.assign(n, 1024);
        cb.assign(n, 1024);
    }
    void fill(uint32_t b, uint32_t gb, uint32_t gr, uint32_t r)
    {
        for (int i = 0; i < n; ++i) {
            planes[i] = b;
            planes[n + i] = gb;
            planes[2 * n + i] = gr;
            planes[3 * n + i] = r;
        }
    }
    uint32_t at(int c, int i) const { return planes[c * n + i]; }
    bool merge() { return core->merge_gain_cali_src_unpack(cr.data(), cb.data(), planes.data(), &p); }
    // Preference quadrant: value k of the 9 x 9 quadrant is q(k).
    template <typename Q>
    void set_pref(int enable, int bits, Q q)
    {
        int32_t* ext = core->EnvInfo_.ParaExtend;
        ext[208] = enable;
        ext[209] = bits;
        for (int k = 0; k < 81; ++k) {
            // Two 16-bit values share a word, even k in the low half and odd k in the high half,
            // so the 81 values occupy words 210 to 250. The word is read first because writing one
            // half must keep the other.
            uint32_t w = static_cast<uint32_t>(ext[210 + k / 2]);
            const uint32_t v = static_cast<uint32_t>(q(k)) & 0xffffu;
            w = (k & 1) == 0 ? (w & 0xffff0000u) | v : (w & 0xffffu) | (v << 16);
            ext[210 + k / 2] = static_cast<int32_t>(w);
        }
    }
};

TEST(TsfRightShift, RoundsHalfAwayFromZero)
{
    struct Row {
        int v;
        unsigned n;
        int want;
    };
    // -5 / 2 = -2.5 goes to -3 and -6 / 4 = -1.5 to -2, where a plain arithmetic shift with a half
    // added would give -2 and -1. -5 / 4 = -1.25 is no tie and goes to -1. A shift of 0 returns
    // the value unchanged.
    const Row rows[] = {{5, 1, 3}, {-5, 1, -3}, {4, 1, 2}, {-6, 2, -2}, {-5, 2, -1}, {7, 0, 7}, {0, 3, 0}};
    for (const Row& r : rows) EXPECT_EQ(TSF_right_shift(r.v, r.n), r.want) << r.v << " >> " << r.n;
}

TEST(CaliCopies, UnpackPackAndPackedCopy)
{
    MergeFixture f(3, 2);
    // Interleaved Q15 grid: point i, channel c = 4 * (100 * i + c), point 5
    // channel 0 negative.
    std::vector<int> grid(4 * f.n);
    // The added 3 sits in the two bits that the copy shifts out. Point 4, channel 1 is 4 * 401 + 3
    // = 1607 and must give 401; rounding would give 402.
    for (int i = 0; i < f.n; ++i)
        for (int c = 0; c < 4; ++c) grid[4 * i + c] = 4 * (100 * i + c) + 3;
    grid[20] = -8;
    f.core->copy_cali_src_unpack(f.planes.data(), grid.data(), &f.p, f.n);
    EXPECT_EQ(f.at(0, 0), 0u);
    EXPECT_EQ(f.at(3, 0), 3u);
    EXPECT_EQ(f.at(1, 4), 401u);
    EXPECT_EQ(f.at(0, 5), 0xFFFFFFFEu);  // -8 >> 2, arithmetic
    EXPECT_EQ(f.planes[4 * f.n], kGuard);

    std::vector<uint32_t> packed(2 * f.n + 1, 0);
    packed[2 * f.n] = kGuard;
    f.core->copy_cali_src(packed.data(), grid.data(), &f.p, f.n);
    // Point 1 starts at word 2: channels 0 and 1 share that word, channels 2 and 3 the next.
    EXPECT_EQ(packed[2], 100u | (101u << 16));
    EXPECT_EQ(packed[3], 102u | (103u << 16));
    // The negative channel is cut to 16 bits, so its sign bits do not spill into channel 1 in the
    // high half.
    EXPECT_EQ(packed[10], 0xFFFEu | (501u << 16));
    EXPECT_EQ(packed[2 * f.n], kGuard);

    // The packed copy always takes grid_x x grid_y points.
    f.p.grid_num_max_x = 64;
    // The buffers hold 3 x 2 points, so a copy that went by these larger sizes would run past the
    // guard word.
    f.p.grid_num_max_y = 64;
    std::vector<int> src(2 * f.n);
    for (int i = 0; i < 2 * f.n; ++i) src[i] = 7 * i + 1;
    std::vector<uint32_t> dst(2 * f.n + 1, 0);
    dst[2 * f.n] = kGuard;
    f.core->copy_cali_packed_src(dst.data(), src.data(), &f.p);
    for (int i = 0; i < 2 * f.n; ++i) EXPECT_EQ(dst[i], static_cast<uint32_t>(7 * i + 1));
    EXPECT_EQ(dst[2 * f.n], kGuard);
}

// Rebuilt R and B from the two greens: packed and planar forms agree.
struct RebuildRow {
    const char* name;
    uint32_t gb, gr;
    int cr, cb;
    // For the last row, (1024 + 16384 * 9000) >> 11 = 72000. A planar word can hold that, but a
    // 16-bit half cannot, so the packed form stops at 65535.
    uint32_t want_r, want_b;        // planar
    uint32_t want_r16, want_b16;    // packed, limited to 65535
};
constexpr RebuildRow kRebuild[] = {
    {"unit greens", 8192, 8192, 1024, 512, 8192, 4096, 8192, 4096},
    {"rounding", 1, 0, 1536, 1024, 1, 1, 1, 1},  // (1024 + 1536) >> 11 = 1, (1024 + 1024) >> 11 = 1
    {"packed limit", 8192, 8192, 9000, 1024, 72000, 8192, 65535, 8192},
};

TEST(CaliMerge, PackedAndPlanarRebuild)
{
    for (const RebuildRow& row : kRebuild) {
        MergeFixture f(2, 2);
        std::vector<int> cr(4, row.cr), cb(4, row.cb);
        std::vector<uint32_t> packed(9, 0);
        packed[8] = kGuard;
        for (int i = 0; i < 4; ++i) {
            // 1111 and 2222 are placeholder B and R values that the merge must overwrite; the
            // greens beside them in the same words must survive.
            packed[2 * i] = 1111u | (row.gb << 16);
            packed[2 * i + 1] = row.gr | (2222u << 16);
        }
        EXPECT_TRUE(f.core->merge_gain_cali_src(cr.data(), cb.data(), packed.data(), &f.p)) << row.name;
        EXPECT_EQ(packed[0], row.want_b16 | (row.gb << 16)) << row.name;
        EXPECT_EQ(packed[1], row.gr | (row.want_r16 << 16)) << row.name;
        EXPECT_EQ(packed[8], kGuard);

        f.cr = cr;
        f.cb = cb;
        f.fill(1111, row.gb, row.gr, 2222);
        EXPECT_TRUE(f.merge()) << row.name;
        // Point 3 is the last of the four, so this also shows that the planar merge reaches the
        // end of the grid.
        EXPECT_EQ(f.at(0, 3), row.want_b) << row.name;
        EXPECT_EQ(f.at(1, 3), row.gb) << row.name;
        EXPECT_EQ(f.at(2, 3), row.gr) << row.name;
        EXPECT_EQ(f.at(3, 3), row.want_r) << row.name;
        EXPECT_EQ(f.planes[16], kGuard);
    }
}

TEST(CaliMerge, DebugMinimumLine)
{
    LogCapture log;
    MergeFixture f(2, 2);
    f.core->TSF_CORE_DBG_SWITCH[2] = 1;
    std::vector<uint32_t> packed(8);
    for (int i = 0; i < 4; ++i) {
        packed[2 * i] = 8192u << 16;
        packed[2 * i + 1] = 8192u;
    }
    // Point 2 ties point 0 with B = 4096 but has cr 900, so the cr of 1024 in the expected line
    // shows which of the two was reported.
    std::vector<int> cr = {1024, 1024, 900, 1024}, cb = {512, 600, 512, 512};
    f.core->merge_gain_cali_src(cr.data(), cb.data(), packed.data(), &f.p);
    // The first smallest: point 0's B (point 2's B ties it).
    EXPECT_TRUE(log.has("[Debug] min {gain,cr,cb,gr,gb} = {4096,1024,512,8192,8192}\n"));

    // With no point the line shows 65535 and zeros.
    log.clear();
    f.p.grid_x = 0;
    f.core->merge_gain_cali_src(cr.data(), cb.data(), packed.data(), &f.p);
    EXPECT_TRUE(log.has("[Debug] min {gain,cr,cb,gr,gb} = {65535,0,0,0,0}\n"));
}

// Preference gains scale all four channels of a point with rounding;
// capture frames skip them.
struct PrefRow {
    const char* name;
    int mode;
    int enable;
    int bits;
    // Numerator of the preference gain: the result is green * t shifted right by bits, with
    // rounding. For green 10 that is (10 * 1126 + 512) >> 10 = 11.
    int t;
    uint32_t green;
    uint32_t want_green;
};
constexpr PrefRow kPref[] = {
    {"preview 1126/1024", 0, 1, 10, 1126, 8192, 9008},
    {"rounds half up", 0, 1, 10, 1126, 10, 11},  // 10 * 1126 / 1024 = 10.996
    {"capture leaves the gains", 1, 1, 10, 1126, 8192, 8192},
    {"enable bit 0 only", 0, 2, 10, 1126, 8192, 8192},
    {"zero fraction bits", 0, 1, 0, 2, 8192, 16384},
};

TEST(CaliMerge, PreferenceGains)
{
    for (const PrefRow& row : kPref) {
        MergeFixture f(17, 17);
        f.core->ProcInfo_.curMode = row.mode;
        f.set_pref(row.enable, row.bits, [&](int) { return row.t; });
        f.fill(0, row.green, row.green, 0);
        f.cb.assign(f.n, 512);
        EXPECT_TRUE(f.merge()) << row.name;
        const bool on = row.want_green != row.green;
        // R and B are rebuilt first, then scaled like the greens.
        const uint32_t r = (1024 + 2 * row.green * 1024) >> 11;
        // The rebuild formula with cb = 512 and both greens equal, so their sum is 2 * green.
        const uint32_t b = (1024 + 2 * row.green * 512) >> 11;
        // First corner, centre (8 * 17 + 8 = 144) and last corner of the 17 x 17 grid.
        for (int i : {0, 144, 288}) {
            EXPECT_EQ(f.at(1, i), row.want_green) << row.name;
            EXPECT_EQ(f.at(2, i), row.want_green) << row.name;
            // Scaled R and B have their own check after the loop; here they are compared only
            // where the preference gain must leave them alone.
            if (!on) {
                EXPECT_EQ(f.at(3, i), r) << row.name;
                EXPECT_EQ(f.at(0, i), b) << row.name;
            }
        }
    }
    // Scaled R: 8192 * 1126 / 1024 = 9008, B 4096 -> 4504.
    MergeFixture f(17, 17);
    f.set_pref(1, 10, [](int) { return 1126; });
    f.fill(0, 8192, 8192, 0);
    f.cb.assign(f.n, 512);
    f.merge();
    EXPECT_EQ(f.at(3, 5), 9008u);
    EXPECT_EQ(f.at(0, 5), 4504u);
}

// Quadrant value k = 9r + c; the 17 x 17 table mirrors it about row and
// column 8.
int quad_value(int k)
{
    // Distinct values make a wrong index visible, and the largest, 1000 + 7 * 80 = 1560, fits the
    // 16-bit storage.
    return 1000 + 7 * k;
}
int pref_t17(int y, int x)
{
    // Folds an index about 8: row 12 becomes 4 and column 9 becomes 7, so that entry is k = 9 * 4
    // + 7 = 43, value 1301.
    auto m = [](int v) { return v <= 8 ? v : 16 - v; };
    return quad_value(9 * m(y) + m(x));
}

TEST(CaliMerge, PreferenceTableFollowsTheGrid)
{
    // Greens of 1 and zero fraction bits leave the table value in the greens.
    {
        MergeFixture f(17, 17);
        f.set_pref(1, 0, quad_value);
        f.fill(0, 1, 1, 0);
        f.merge();
        for (int y : {0, 3, 8, 12, 16}) {
            for (int x : {0, 5, 8, 9, 16}) EXPECT_EQ(f.at(1, 17 * y + x), static_cast<uint32_t>(pref_t17(y, x)));
        }
    }
    // A 9 x 9 grid takes every second entry of the 17 x 17 table, not the
    // first 81 entries in memory order.
    {
        MergeFixture f(9, 9);
        f.set_pref(1, 0, quad_value);
        f.fill(0, 1, 1, 0);
        f.merge();
        for (int y = 0; y < 9; ++y) {
            for (int x = 0; x < 9; ++x) {
                // Point (1, 1) must read table entry (2, 2), k = 20, value 1140. Taking entries in
                // memory order would read row 0, column 10 instead, value 1042.
                EXPECT_EQ(f.at(2, 9 * y + x), static_cast<uint32_t>(pref_t17(2 * y, 2 * x))) << y << "," << x;
            }
        }
    }
}

TEST(CaliMerge, RejectsGridsBeyondItsStorage)
{
    LogCapture log;
    struct Row {
        const char* name;
        int gx, gy, blk;
        bool ok;
    };
    // The failing rows separate the limits: 129 x 2 is just 258 points and fits the merge area, so
    // its column count must reject it, while 128 x 33 = 4224 points fit an area of 128 * 128 and
    // must fail on the preference table.
    const Row rows[] = {
        {"dense 64 x 64", 64, 64, 64, true},
        {"129 columns", 129, 2, 64, false},
        {"more points than the merge area", 64, 64, 32, false},
        {"more points than the preference table", 128, 33, 128, false},
    };
    for (const Row& r : rows) {
        MergeFixture f(2, 2, r.blk);
        f.p.grid_num_max_x = r.gx;
        f.p.grid_num_max_y = r.gy;
        // The 64 x 64 rows leave grid_x and grid_y at 2. The one with blk 32 must still fail, 4096
        // points against 1024, so the merge has to count by the grid_num_max sizes there.
        if (r.gx < 64 || r.gy < 64) {
            f.p.grid_x = r.gx;
            f.p.grid_y = r.gy;
        }
        std::vector<uint32_t> planes(4 * r.gx * r.gy, 8192);
        std::vector<int> ratio(r.gx * r.gy, 1024);
        // Clearing per row keeps an error logged for an earlier row from counting for this one.
        log.clear();
        EXPECT_EQ(f.core->merge_gain_cali_src_unpack(ratio.data(), ratio.data(), planes.data(), &f.p), r.ok) << r.name;
        EXPECT_EQ(log.contains("[Error]"), !r.ok) << r.name;
        if (!r.ok) {
            EXPECT_EQ(planes[0], 8192u) << r.name;
        }
    }
}

TEST(CaliMerge, OverflowAttenuatesOnce)
{
    LogCapture log;
    MergeFixture f(17, 17);
    f.core->TSF_CORE_DBG_SWITCH[2] = 1;
    f.fill(0, 8192, 8192, 0);
    f.cr[0] = 37500;  // R = 300000 at the top-left corner
    // The rebuilt 300000 is first capped at 0x3ffff = 262143, which is the figure the warning
    // reports and the value the attenuation starts from.
    ASSERT_TRUE(f.merge());
    EXPECT_TRUE(
        log.has("[merge_gain_cali_src_unpack][Warning] Gain overflow (262143 > 261734)! Auto attenuate gain to fit "
                "max gain.\n"));
    EXPECT_EQ(f.core->gain_overflow_flag_, 1u);
    EXPECT_TRUE(log.contains("[Debug] Round 1, max_gain = "));
    // One round is enough, as the corner falls to 248831, below the limit of 261734.
    EXPECT_FALSE(log.contains("[Debug] Round 2,"));
    // Row 1: 0.95 at the corner (F = 972), 1.0 at the centre.
    EXPECT_EQ(f.at(3, 0), 248831u);       // (262143 * 972 + 512) >> 10
    // The greens take the same factor as R, which keeps the point's channel ratios. 7776 also
    // stays below 8160: a round that succeeds does not apply the lift seen after clipping.
    EXPECT_EQ(f.at(1, 0), 7776u);         // (8192 * 972 + 512) >> 10
    EXPECT_EQ(f.at(1, 8 * 17 + 8), 8192u);
    EXPECT_EQ(f.planes[4 * f.n], kGuard);
}

TEST(CaliMerge, ClipsAfterTenRounds)
{
    LogCapture log;
    MergeFixture f(17, 17);
    f.core->TSF_CORE_DBG_SWITCH[2] = 1;
    f.fill(0, 8192, 8192, 0);
    f.cb.assign(f.n, 512);
    const int centre = 8 * 17 + 8;
    // Radial attenuation leaves the centre at full gain, so no number of rounds can bring this
    // point under the limit and the merge must end by clipping.
    f.cr[centre] = 37500;  // overflow where every round's factor is 1.0
    f.cr[16] = 12500;      // R = 100000 at the top-right corner
    ASSERT_TRUE(f.merge());
    EXPECT_TRUE(log.contains("[Debug] Round 10, max_gain = 262143"));
    EXPECT_TRUE(log.has("[Warning] Reach the most atteunated index, force to clip.\n"));
    EXPECT_EQ(f.at(3, centre), 261734u);
    EXPECT_EQ(f.at(1, centre), 8192u);
    // Round 10 starts from the merged planes: 100000 * 0.5, not the product
    // of all ten rounds.
    EXPECT_EQ(f.at(3, 16), 50000u);
    // Everything below 8160 is lifted: B everywhere, corner greens (4096).
    EXPECT_EQ(f.at(0, 100), 8160u);
    // The corner greens are halved from 8192 to 4096 and then raised to 8160; B starts at 4096
    // from its ratio of 512, so it needs the lift even where nothing was attenuated.
    EXPECT_EQ(f.at(1, 0), 8160u);
    EXPECT_EQ(f.at(2, 288), 8160u);
}

TEST(RadialAttenuation, FactorMapIsSymmetric)
{
    // 17 has a grid point exactly at the image centre and 64 has none, which is why the centre
    // factor is checked for 17 alone.
    for (int g : {17, 64}) {
        MergeFixture f(g, g);
        std::vector<uint32_t> in(4 * g * g, 1024), out(4 * g * g + 1, 0);
        out[4 * g * g] = kGuard;
        // Returns the largest gain after attenuation. Row 1 has 0.95 at the corner, and 0.95 *
        // 1024 = 972.8 is cut to the factor 972.
        const int largest =
            f.core->attenuate_gain_unpack(in.data(), out.data(), g, g, 8, 6, const_cast<int*>(poly_ratio[1]));
        // Input 1024 gives the factor itself.
        EXPECT_EQ(out[0], 972u) << g;
        EXPECT_EQ(out[4 * g * g], kGuard);
        for (int j = 0; j < g; ++j) {
            // Left and right ends of a row lie at the same radius, and so do the top and bottom of
            // a column, so their factors must be equal to the bit.
            EXPECT_EQ(out[j * g], out[j * g + g - 1]) << g << " row " << j;
            EXPECT_EQ(out[j], out[(g - 1) * g + j]) << g << " column " << j;
            // Every plane gets the same factor.
            EXPECT_EQ(out[3 * g * g + j * g + 1], out[j * g + 1]) << g;
        }
        if (g == 17) {
            EXPECT_EQ(out[8 * 17 + 8], 1024u);
            EXPECT_EQ(largest, 1024);
        }
    }
}

TEST(RadialAttenuation, PackedTwin)
{
    MergeFixture f(17, 17);
    // The two halves of a word hold different gains, so a factor applied to the whole word or
    // carried across the halves would show.
    std::vector<uint32_t> in(2 * 289, 1024u | (2048u << 16)), out(2 * 289, 0);
    const int largest = f.core->attenuate_gain(in.data(), out.data(), 17, 17, 8, 6, const_cast<int*>(poly_ratio[10]));
    EXPECT_EQ(largest, 2048);                       // centre, factor 1.0
    EXPECT_EQ(out[0], 512u | (1024u << 16));        // corner, factor 0.5
    // Second word of the centre point, where factor 1.0 must leave both halves unchanged.
    EXPECT_EQ(out[2 * (8 * 17 + 8) + 1], 1024u | (2048u << 16));
}

}  // namespace
