/*
 * Checks the two LSC utilities, strength adjustment (RA) and zoom interpolation between two tables
 * (ZM), through the QORLscUtil object. A test arms a Util with a working buffer, fills a request
 * with tables and geometry, runs the main call and compares the output with an independent result:
 * a plain search for the blend, a direct call of lsc_ra, or a spline fit on separate memory. The
 * init call must come before the main call, since the object works in the buffer it was given.
 * Other tests cover refused requests, revision output and pinned checksums on the synthetic
 * camera.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "QORLscUtil.h"
#include "lsc_table_eval.h"
#include "platform/util_property.h"
#include "support/log_capture.h"
#include "support/synthetic_camera.h"
#include "shading_trans/lsc_util/lsc_util_fixture.h"

namespace {

// The search as a loop, the reference of the closed form.
uint32_t blend_by_search(uint32_t a, uint32_t b, uint32_t w)
{
    // L is the weighted mean with w on a, so a * b / L runs from a at weight 0 towards b. The
    // result climbs from the smaller gain in steps of 256 while the next step stays below that
    // quotient. For 8192, 16384 and 128, L is 12288 and the quotient 10922.7, so the search stops
    // at 10752 because 11008 is too large. L is never below the smaller gain, which keeps the
    // result between the two gains.
    const uint64_t lo = std::min(a, b), hi = std::max(a, b), ab = uint64_t{a} * b;
    const uint64_t L = (uint64_t{a} * w + uint64_t{b} * (256 - w)) >> 8;
    uint64_t c = lo;
    while (c <= hi && (c + 256) * L < ab) c += 256;
    return static_cast<uint32_t>(c & 0xFFFF);
}

// One utility object with its working buffer, destroyed at the end.
struct Util {
    // The destructor body runs before buf is released, so the object never outlives its working
    // memory.
    QORLscUtil* u = QORLscUtil::createInstance();
    std::vector<uint8_t> buf;
    Util() { EXPECT_NE(u, nullptr); }
    ~Util() { u->destroyInstance(u); }
    void arm_ra(int grid)
    {
        // Filling with 0xCD exposes code that expects zeroed memory. The init call must follow
        // assign, which may move the storage. Both arm functions use the same buf, so one Util
        // serves either RA or ZM, not both.
        buf.assign(static_cast<size_t>(lsc_util_ra_buf_bytes(grid, grid)), 0xCD);
        u->LscRaSwInit(buf.data());
    }
    void arm_zm(int grid, bool fitted)
    {
        buf.assign(static_cast<size_t>(lsc_util_zm_buf_bytes(grid, grid, fitted)), 0xCD);
        u->LscZmItpSwInit(buf.data());
    }
};

LSC_RA_STRUCT ra_request(int grid, void* in, int in_type, void* out, int out_type, int ratio)
{
    // Input type 0 is a grid of four Q12 gains per point and 1 a coefficient table; output type 0
    // is a packed table and 1 coefficients. The pointers are borrowed, so the vectors must outlive
    // the call.
    LSC_RA_STRUCT r{};
    r.input = static_cast<uint32_t*>(in);
    r.input_type = in_type;
    r.output = static_cast<uint32_t*>(out);
    r.output_type = out_type;
    r.ratio = ratio;
    r.lsc_param = util_geometry(grid);
    return r;
}

LSC_ZMITP_STRUCT zm_request(int grid, std::vector<uint32_t>& a, std::vector<uint32_t>& b, void* out, int out_type,
                            int weight)
{
    // Value initialisation leaves input_type at 0, the type that the zoom calls expected to
    // succeed use.
    LSC_ZMITP_STRUCT z{};
    z.table_a = a.data();
    z.table_b = b.data();
    z.output = static_cast<uint32_t*>(out);
    z.output_type = out_type;
    z.weight = weight;
    z.lsc_param = util_geometry(grid);
    return z;
}

TEST(ZoomBlend, Cases)
{
    struct Row {
        uint32_t a, b, w, want;
    };
    // The last row depends on L being truncated. L is 1064.47 cut to 1064, so the quotient is
    // 18477.9 and step 71, at 18476, is still taken. Without the cut it would be 18469.7 and the
    // search would end at 18220.
    const Row rows[] = {
        {8192, 16384, 128, 10752},  // the harmonic mean is 10922.7
        {10000, 8192, 0, 9984},     // a on the 256-step grid from 8192
        {8192, 10000, 0, 8192},     // weight 0 gives a where a <= b
        {9000, 9000, 77, 9000},
        {0, 16384, 128, 0},
        {16384, 0, 200, 0},
        {8192, 16384, 255, 16128},  // nearly b
        {65535, 300, 3, 18476},   // 71 steps from 300
    };
    // The reference search is held to the same literals, which anchors it before other tests rely
    // on it.
    for (const Row& r : rows) {
        EXPECT_EQ(lsc_zoom_blend_gain(r.a, r.b, r.w), r.want) << r.a << " " << r.b << " " << r.w;
        EXPECT_EQ(blend_by_search(r.a, r.b, r.w), r.want) << r.a << " " << r.b << " " << r.w;
    }
}

TEST(ZoomBlend, ClosedFormEqualsTheSearch)
{
    std::mt19937 rng(29);
    std::uniform_int_distribution<uint32_t> gain(0, 65535), weight(0, 255), small(0, 600);
    const uint32_t edges[] = {0, 1, 255, 256, 257, 4096, 8191, 8192, 65279, 65280, 65535};
    for (uint32_t a : edges)
        for (uint32_t b : edges)
            for (uint32_t w : {0u, 1u, 128u, 254u, 255u})
                ASSERT_EQ(lsc_zoom_blend_gain(a, b, w), blend_by_search(a, b, w)) << a << " " << b << " " << w;
    for (int i = 0; i < 200000; ++i) {
        // Every third draw takes a from 0 to 600, where the truncation of L matters more and the
        // two gains lie far apart. The fixed seed makes a failure repeatable.
        const uint32_t a = i % 3 == 0 ? small(rng) : gain(rng), b = gain(rng), w = weight(rng);
        ASSERT_EQ(lsc_zoom_blend_gain(a, b, w), blend_by_search(a, b, w)) << a << " " << b << " " << w;
    }
}

TEST(LscZoom, PackedOutputBlendsEveryHalfWord)
{
    Util z;
    z.arm_zm(2, false);
    std::vector<uint32_t> a(8), b(8), out(8, 0xDEADBEEFu);
    // The low halves cross between points, with a below b up to i = 4 (12192 and 13584) and above
    // it from i = 5 (13192 and 12884), so both orders are blended. The high halves are equal in a
    // and b and must come back unchanged, which shows that nothing carries over from the low half.
    for (int i = 0; i < 8; ++i) {
        a[i] = (8192u + 1000 * i) | (9000u + 500 * i) << 16;
        b[i] = (16384u - 700 * i) | (9000u + 500 * i) << 16;
    }
    // Weight 384 reads as 128.
    LSC_ZMITP_STRUCT r = zm_request(2, a, b, out.data(), 0, 384);
    ASSERT_EQ(z.u->LscZmItpSwMain(&r), LSC_UTIL_OK);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(out[i] & 0xFFFF, blend_by_search(a[i] & 0xFFFF, b[i] & 0xFFFF, 128)) << i;
        EXPECT_EQ(out[i] >> 16, 9000u + 500 * i) << i;
    }
    EXPECT_EQ(out[0] & 0xFFFF, 10752u);
}

// Fitted outputs equal a fit of the blend on memory of its own, also where
// the fit's areas reach past the blend (33) and the gain planes past their
// area (65). The buffers are exactly the documented size.
TEST(LscZoom, FittedOutputEqualsAFitOfTheBlend)
{
    for (int grid : {17, 33, 65}) {
        Util z;
        z.arm_zm(grid, true);
        std::vector<uint32_t> a = util_packed(grid, 0.6), b = util_packed(grid, 1.2);
        std::vector<uint32_t> out(util_coef_words(grid)), blend(a.size());
        LSC_ZMITP_STRUCT r = zm_request(grid, a, b, out.data(), 1, 100);
        ASSERT_EQ(z.u->LscZmItpSwMain(&r), LSC_UTIL_OK) << grid;
        // The expected blend is built from the search and then fitted on separate areas, so
        // overlaps inside the utility's single buffer cannot affect the reference.
        for (size_t i = 0; i < a.size(); ++i)
            blend[i] = blend_by_search(a[i] & 0xFFFF, b[i] & 0xFFFF, 100) |
                       blend_by_search(a[i] >> 16, b[i] >> 16, 100) << 16;
        int fit = 0;
        EXPECT_EQ(out, util_reference_fit(util_geometry(grid), blend, &fit)) << grid;
        EXPECT_EQ(fit, LSC_FIT_OK);
    }
}

TEST(LscRa, RatioThirtyTwoCopiesCoefficientTables)
{
    Util ra;
    ra.arm_ra(17);
    std::vector<uint32_t> in(util_coef_words(17)), out(in.size(), 0);
    // The words are an arbitrary pattern rather than real coefficients, so decoding and refitting
    // them would not return the same bits. Only a plain copy passes.
    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint32_t>(i * 2654435761u);
    LSC_RA_STRUCT r = ra_request(17, in.data(), 1, out.data(), 1, 32);
    EXPECT_EQ(ra.u->LscRaSwMain(&r), LSC_UTIL_OK);
    EXPECT_EQ(out, in);
}

TEST(LscRa, GridAndCoefficientInputsAgree)
{
    const SyntheticCamera cam;
    std::vector<uint32_t> table = cam.golden;
    LSC_PARAM_T p = cam.geometry;
    std::vector<int32_t> grid(4 * 17 * 17);
    std::vector<_ShadingBlock> blk(16 * 16);
    // The expected table is made by hand in the two steps a coefficient input needs: evaluate the
    // table into a gain grid, then adjust that grid at ratio 16.
    lsctbl_to_lscgrid_gain(&p, reinterpret_cast<int*>(table.data()), grid.data(), blk.data());
    std::vector<uint32_t> want(2 * 17 * 17);
    lsc_ra(16, want.data(), 0, grid.data(), &p, blk.data());

    Util ra;
    ra.arm_ra(17);
    std::vector<uint32_t> from_grid(want.size()), from_table(want.size());
    LSC_RA_STRUCT g = ra_request(17, grid.data(), 0, from_grid.data(), 0, 16);
    LSC_RA_STRUCT t = ra_request(17, table.data(), 1, from_table.data(), 0, 16);
    // Both requests need the camera's geometry, because the expected table was computed with it
    // and not with the one from util_geometry.
    g.lsc_param = t.lsc_param = p;
    EXPECT_EQ(ra.u->LscRaSwMain(&g), LSC_UTIL_OK);
    EXPECT_EQ(ra.u->LscRaSwMain(&t), LSC_UTIL_OK);
    EXPECT_EQ(from_grid, want);
    EXPECT_EQ(from_table, want);
    // Half strength: the centre green is near 1.0, a corner's between.
    EXPECT_EQ(lsc_packed_gain(&want[2 * (8 * 17 + 8)], 1), 8192u);
}

TEST(LscRa, FittedOutputEqualsAFitOfTheAdjustedTable)
{
    for (int grid : {17, 65}) {
        std::vector<int32_t> in = util_q12_grid(grid, 0.8);
        LSC_PARAM_T p = util_geometry(grid);
        // The adjusted table is made at ratio 24 by calling lsc_ra directly, and the fit then runs
        // on memory of its own. The utility must do both in one call and still match bit for bit.
        std::vector<uint32_t> adjusted(2 * static_cast<size_t>(grid) * grid);
        lsc_ra(24, adjusted.data(), 0, in.data(), &p, nullptr);
        int fit = 0;
        const std::vector<uint32_t> want = util_reference_fit(p, adjusted, &fit);
        EXPECT_EQ(fit, LSC_FIT_OK);

        Util ra;
        ra.arm_ra(grid);
        std::vector<uint32_t> out(util_coef_words(grid));
        LSC_RA_STRUCT r = ra_request(grid, in.data(), 0, out.data(), 1, 24);
        EXPECT_EQ(ra.u->LscRaSwMain(&r), LSC_UTIL_OK) << grid;
        EXPECT_EQ(out, want) << grid;
    }
}

TEST(LscRa, FailedFitGivesOne)
{
    // A one-point axis has no blocks to fit.
    Util ra;
    ra.arm_ra(17);
    std::vector<int32_t> in(4 * 17, 4096);
    std::vector<uint32_t> out(64, 0);
    LSC_RA_STRUCT r = ra_request(17, in.data(), 0, out.data(), 1, 16);
    // Shrinking the grid to 17 x 1 leaves zero blocks along y. The dense sizes are cleared so that
    // the request is not refused earlier for a dense grid of another size and actually reaches the
    // fit.
    r.lsc_param.grid_y = 1;
    r.lsc_param.grid_num_max_x = r.lsc_param.grid_num_max_y = 0;
    LogCapture log;
    EXPECT_EQ(ra.u->LscRaSwMain(&r), LSC_UTIL_FIT_FAILED);
}

TEST(LscUtil, InitWithoutBufferKeepsThePointers)
{
    Util z;
    z.arm_zm(2, false);
    // A null buffer must leave the earlier one in place, so the zoom below still works. Equal
    // tables blend to themselves, hence out equals a.
    z.u->LscZmItpSwInit(nullptr);
    z.u->LscRaSwInit(nullptr);
    std::vector<uint32_t> a(8, 8192u | 8192u << 16), b = a, out(8);
    LSC_ZMITP_STRUCT r = zm_request(2, a, b, out.data(), 0, 0);
    EXPECT_EQ(z.u->LscZmItpSwMain(&r), LSC_UTIL_OK);
    EXPECT_EQ(out, a);
    // RA was never armed.
    LogCapture log;
    // The object's zoom buffer does not stand in for the RA one, and the null RA init above has
    // armed nothing, so the request is refused.
    std::vector<int32_t> grid(16, 4096);
    LSC_RA_STRUCT ra = ra_request(2, grid.data(), 0, out.data(), 0, 16);
    EXPECT_EQ(z.u->LscRaSwMain(&ra), LSC_UTIL_UNSUPPORTED);
    EXPECT_TRUE(log.has("[LscRaSwMain] no working buffer: call LscRaSwInit first\n"));
}

TEST(LscUtil, RefusedRequestsWriteNothing)
{
    Util ra, zm, unarmed;
    ra.arm_ra(65);
    zm.arm_zm(65, true);
    std::vector<int32_t> grid(4 * 66 * 66, 4096);
    std::vector<uint32_t> a(2 * 66 * 66, 8192u | 8192u << 16), b = a;
    // The inputs hold 66 x 66 points and the output 32 * 65 * 65 words, the coefficients of a 66
    // grid. A grid of 66 taken by mistake would therefore show as a failed comparison and not as a
    // memory error.
    const std::vector<uint32_t> guard(32 * 65 * 65, 0x5A5A5A5Au);
    struct Row {
        const char* name;
        Util* util;
        bool zoom;
        int grid, in_type, out_type, dense;
        bool null_table;
    };
    const Row rows[] = {
        {"RA grid 66", &ra, false, 66, 0, 0, 0, false},
        {"RA grid 0", &ra, false, 0, 0, 0, 0, false},
        {"RA coefficient input of one point", &ra, false, 1, 1, 0, 0, false},
        {"RA fitted, dense grid of another size", &ra, false, 17, 0, 1, 33, false},
        {"RA null table", &ra, false, 17, 0, 0, 0, true},
        {"RA before its init", &unarmed, false, 17, 0, 0, 0, false},
        {"ZM grid 66", &zm, true, 66, 0, 0, 0, false},
        {"ZM grid -1", &zm, true, -1, 0, 0, 0, false},
        {"ZM input type 1", &zm, true, 17, 1, 0, 0, false},
        {"ZM fitted, dense grid of another size", &zm, true, 17, 0, 1, 65, false},
        {"ZM null table", &zm, true, 17, 0, 0, 0, true},
        {"ZM before its init", &unarmed, true, 17, 0, 0, 0, false},
    };
    for (const Row& row : rows) {
        std::vector<uint32_t> out = guard;
        LogCapture log;
        int result;
        if (row.zoom) {
            // The request starts out valid for a 17 grid, and the row then overwrites the fields
            // that make it unacceptable. The output pointer stays valid so that the guard pattern
            // can be checked.
            LSC_ZMITP_STRUCT z = zm_request(17, a, b, out.data(), row.out_type, 128);
            z.input_type = row.in_type;
            z.lsc_param.grid_x = z.lsc_param.grid_y = row.grid;
            z.lsc_param.grid_num_max_x = z.lsc_param.grid_num_max_y = row.dense;
            if (row.null_table) z.table_b = nullptr;
            result = row.util->u->LscZmItpSwMain(&z);
        } else {
            LSC_RA_STRUCT r = ra_request(17, grid.data(), row.in_type, out.data(), row.out_type, 16);
            r.lsc_param.grid_x = r.lsc_param.grid_y = row.grid;
            r.lsc_param.grid_num_max_x = r.lsc_param.grid_num_max_y = row.dense;
            if (row.null_table) r.input = nullptr;
            result = row.util->u->LscRaSwMain(&r);
        }
        EXPECT_EQ(result, LSC_UTIL_UNSUPPORTED) << row.name;
        EXPECT_EQ(out, guard) << row.name;
        // Exactly one line per refusal means that checking stops at the first reason found.
        EXPECT_EQ(log.lines().size(), 1u) << row.name;
    }
    LogCapture log;
    EXPECT_EQ(ra.u->LscRaSwMain(nullptr), LSC_UTIL_UNSUPPORTED);
    EXPECT_EQ(zm.u->LscZmItpSwMain(nullptr), LSC_UTIL_UNSUPPORTED);
}

TEST(LscUtil, RevisionList)
{
    EXPECT_EQ(QORLscUtil::LscVirtualChannel(nullptr), 0);
    LSC_RESVERED_STRUCT r;
    // With the struct filled with ones beforehand, the three zeros after the five revisions prove
    // that the function writes the unused entries too.
    std::memset(&r, 0xFF, sizeof r);
    EXPECT_EQ(QORLscUtil::LscVirtualChannel(&r), 1);
    EXPECT_EQ(r.count, 5);
    const int32_t want[8] = {8435001, 8435001, 2504181, 7365001, 8434001, 0, 0, 0};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(r.rev[i], want[i]) << i;
}

TEST(LscUtil, RevisionLinesFollowTheProperty)
{
    struct Row {
        const char* value;  // null: absent
        size_t lines;
    };
    // An absent property or a value of 0 prints nothing, while 1 and 7 both print the five
    // revisions in list order.
    for (const Row& row : {Row{nullptr, 0}, Row{"0", 0}, Row{"", 0}, Row{"1", 5}, Row{"7", 5}}) {
        if (row.value)
            utilPropertySet("debug.tsfcore.enable", row.value);
        else
            utilPropertyClear("debug.tsfcore.enable");
        Util ra;
        LogCapture log;
        // The lines must appear although the buffer is null, so printing does not depend on
        // arming. The capture starts after the object is created, which keeps creation out of the
        // count.
        ra.u->LscRaSwInit(nullptr);
        ASSERT_EQ(log.lines().size(), row.lines) << (row.value ? row.value : "absent");
        if (row.lines == 0) continue;
        const char* want[5] = {" 8435001", " 8435001", " 2504181", " 7365001", " 8434001"};
        for (size_t i = 0; i < 5; ++i) {
            EXPECT_EQ(log.lines()[i].text, want[i]);
            EXPECT_EQ(log.lines()[i].tag, "ShadingTrans_RA");
            EXPECT_EQ(log.lines()[i].level, UTIL_LOG_DEBUG);
        }
    }
    utilPropertyClear("debug.tsfcore.enable");
    // The zoom initialiser reads no property.
    utilPropertySet("debug.tsfcore.enable", "1");
    Util zm;
    LogCapture log;
    zm.u->LscZmItpSwInit(nullptr);
    EXPECT_TRUE(log.lines().empty());
    utilPropertyClear("debug.tsfcore.enable");
    // A null argument must be accepted and must leave zm's own object alive, since the destructor
    // still passes it to destroyInstance.
    zm.u->destroyInstance(nullptr);
}

}  // namespace

namespace {

// Checksums of the utilities on the camera's tables, pinned so both
// architectures are compared bit for bit.
TEST(LscUtilPinned, CameraTablesThroughTheUtilities)
{
    const SyntheticCamera cam;
    constexpr int kGrid = SyntheticCamera::kGrid;
    Util ra, zm;
    ra.arm_ra(kGrid);
    zm.arm_zm(kGrid, true);
    std::vector<uint32_t> table = cam.golden, fitted(table.size()), packed(2 * kGrid * kGrid);
    LSC_RA_STRUCT r = ra_request(kGrid, table.data(), 1, fitted.data(), 1, 20);
    r.lsc_param = cam.geometry;
    ASSERT_EQ(ra.u->LscRaSwMain(&r), LSC_UTIL_OK);
    // The second run changes only the output and its type, so it also shows that one armed buffer
    // serves several calls.
    r.output = packed.data();
    r.output_type = 0;
    ASSERT_EQ(ra.u->LscRaSwMain(&r), LSC_UTIL_OK);
    // Zoom between the camera's packed table and its half-strength form.
    std::vector<uint32_t> a = cam.otp_packed, zoomed(table.size());
    LSC_ZMITP_STRUCT z = zm_request(kGrid, a, packed, zoomed.data(), 1, 90);
    z.lsc_param = cam.geometry;
    ASSERT_EQ(zm.u->LscZmItpSwMain(&z), LSC_UTIL_OK);
    // The packed RA result is an input of the zoom, so a change in RA can move both checksums,
    // while a change confined to the zoom moves only the second.
    EXPECT_EQ(synthetic_tables_checksum(fitted, packed), 4228312495u);
    EXPECT_EQ(synthetic_tables_checksum(zoomed, {}), 189365213u);
}

}  // namespace
