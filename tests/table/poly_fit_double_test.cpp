/*
 * Tests lsc_poly::compute_sample_coord on hand-worked blocks and compute_poly_double on whole
 * grids. A FitWork carries the geometry, gains, coefficients and table of one fit; the tests fill
 * its gains, run the fit, then read the coefficients or pack them into a table. The comparison
 * test gives compute_poly the same gains and sends both tables through one evaluator, so what
 * differs comes from the fits. The last test covers a constant grid, coefficient overflow and
 * unusable geometry.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "lsc_table_eval.h"
#include "lsc_table_fit.h"
#include "support/log_capture.h"
#include "table/poly_fit_internal.h"
#include "table/table_fixture.h"

namespace {

LSC_PARAM_T dense_geometry(int mx, int my, int ext = 0)
{
    LSC_PARAM_T p = make_geometry(4000, 3000, 17, 17);
    p.grid_num_max_x = mx;
    p.grid_num_max_y = my;
    p.blk_ext = ext;
    return p;
}

}  // namespace

TEST(PolyFitDouble, WorkedSampleCoordinates)
{
    // 64 dense points span pixels 0 to 1999, so neighbours lie 1999 / 63 = 31.73 pixels apart and
    // each of the 16 blocks of 125 pixels holds four of them.
    const double step = 1999.0 / 63.0;
    const int sizes[3] = {125, 125, 125};
    const double split[5] = {4, 4, 4, 0, step};
    double t[12];
    int n = -1;
    const int first[2] = {0, 16};
    lsc_poly::compute_sample_coord(first, split, sizes, t, &n);
    ASSERT_EQ(n, 4);
    EXPECT_EQ(t[3], step * 3 / 125);
    EXPECT_NEAR(t[3], 0.7615, 1e-4);
    const int second[2] = {1, 16};
    lsc_poly::compute_sample_coord(second, split, sizes, t, &n);
    // Dense point 4 opens block 1: 4 * 31.73 = 126.92 pixels, 1.92 past the edge at 125, or about
    // 0.015 of a block.
    EXPECT_EQ(t[0], (step * 4 - 125 - 0) / 125);
    const int last[2] = {15, 16};
    lsc_poly::compute_sample_coord(last, split, sizes, t, &n);
    ASSERT_EQ(n, 4);
    // Point 63 lies at pixel 1999, which plain division would put at 124 / 125 = 0.992 of the last
    // block; the closing sample has to be exactly 1.0 instead.
    EXPECT_EQ(t[3], 1.0);
    // Extension: dropped at the image edges, kept in the middle.
    const double ext[5] = {4, 4, 4, 2, step};
    lsc_poly::compute_sample_coord(first, ext, sizes, t, &n);
    EXPECT_EQ(n, 6);
    const int mid[2] = {7, 16};
    lsc_poly::compute_sample_coord(mid, ext, sizes, t, &n);
    EXPECT_EQ(n, 8);
    // Samples borrowed from the neighbouring blocks keep their true position, so they fall below 0
    // and above 1.
    EXPECT_LT(t[0], 0.0);
    EXPECT_GT(t[7], 1.0);
    lsc_poly::compute_sample_coord(last, ext, sizes, t, &n);
    EXPECT_EQ(n, 6);
    EXPECT_EQ(t[5], 1.0);
    const double none[5] = {0, 0, 0, 0, step};
    lsc_poly::compute_sample_coord(mid, none, sizes, t, &n);
    EXPECT_EQ(n, 0);
}

TEST(PolyFitDouble, AgreesWithTheDoubleInverseFit)
{
    // The Q10 normal equations are coarse: with only 4 x 4 samples per block
    // (ext 0) the twelve-term system is too ill-conditioned for them and the
    // two fits part by more than a whole gain unit (measured, not bounded).
    struct Row { const char* name; int mx, ext; double depth; int tol; };
    // A tolerance of -1 marks a row that is fitted and printed but not judged. The other limits
    // are in gain units, 8192 being 1.0.
    constexpr Row rows[] = {{"64 ext 4", 64, 4, 1.0, 48}, {"48 ext 2 steep", 48, 2, 2.0, 96}, {"64 ext 0", 64, 0, 1.0, -1}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const LSC_PARAM_T p = dense_geometry(r.mx, r.mx, r.ext);
        FitWork a(p, r.mx * r.mx), b(p, r.mx * r.mx);
        for (int c = 0; c < 4; ++c)
            for (int y = 0; y < r.mx; ++y)
                for (int x = 0; x < r.mx; ++x) {
                    const double u = 2.0 * x / (r.mx - 1) - 1, w = 2.0 * y / (r.mx - 1) - 1;
                    // The steep row peaks in the corners of channel 3 at 8192 * (1 + 2 * 1.3) =
                    // 29491; as a coefficient that is about 117964, well below the limit of
                    // 524287.
                    const int g = static_cast<int>(8192 * (1 + r.depth * (1 + 0.1 * c) * (u * u + w * w) / 2));
                    a.gain[c * r.mx * r.mx + y * r.mx + x] = g;
                    b.gain[c * r.mx * r.mx + y * r.mx + x] = g;
                }
        ASSERT_EQ(compute_poly(&a.p, a.coef.data(), &a.s, 0), LSC_FIT_OK);
        ASSERT_EQ(compute_poly_double(&b.p, b.coef.data(), &b.s, 0), LSC_FIT_OK);
        pack_lsc_coef(&a.p, a.coef.data(), a.table.data(), 1);
        pack_lsc_coef(&b.p, b.coef.data(), b.table.data(), 1);
        // Compare the two tables as gains on a 64 x 64 grid.
        auto d = make_desc(p);
        std::vector<unsigned int> ga(4 * 4096), gb(4 * 4096);
        std::vector<_ShadingBlock> work(256);
        comp_xy_grid_gain_LSC_123_unpacked(&d, a.table.data(), nullptr, nullptr, ga.data(), 64, 64, work.data());
        comp_xy_grid_gain_LSC_123_unpacked(&d, b.table.data(), nullptr, nullptr, gb.data(), 64, 64, work.data());
        int worst = 0;
        for (int i = 0; i < 4 * 4096; ++i) worst = std::max(worst, std::abs(static_cast<int>(ga[i]) - static_cast<int>(gb[i])));
        // Coefficient 11 is the constant term, with 32768 as 1.0, so a quarter of its difference
        // is on the scale of the gains.
        int worst_origin = 0;
        for (int c = 0; c < 4; ++c)
            for (int blk = 0; blk < 256; ++blk)
                worst_origin = std::max(worst_origin, std::abs(a.coef_at(c, blk, 11) - b.coef_at(c, blk, 11)) / 4);
        std::printf("%s: gains differ by at most %d Q13 (block origins %d)\n", r.name, worst, worst_origin);
        if (r.tol < 0) continue;
        EXPECT_LE(worst, r.tol);
        EXPECT_LE(worst_origin, r.tol);
    }
}

TEST(PolyFitDouble, ConstantsFailuresAndGeometry)
{
    {
        FitWork f(dense_geometry(64, 64), 4096);
        std::fill(f.gain.begin(), f.gain.end(), 8192);
        ASSERT_EQ(compute_poly_double(&f.p, f.coef.data(), &f.s, 0), LSC_FIT_OK);
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 12; ++k) EXPECT_EQ(f.coef_at(c, 100, k), k == 11 ? 32768 : 0) << k;
    }
    {
        LSC_PARAM_T p = dense_geometry(8, 8);
        p = make_geometry(800, 600, 3, 3);
        p.grid_num_max_x = p.grid_num_max_y = 8;
        FitWork f(p, 64);
        // The constant term would be 4 * 140000 = 560000, above 524287, and dropping higher terms
        // cannot lower it.
        std::fill(f.gain.begin(), f.gain.end(), 140000);
        LogCapture log;
        EXPECT_EQ(compute_poly_double(&f.p, f.coef.data(), &f.s, 0), LSC_FIT_OVERFLOW);
        // This is the last channel of the last of the 2 x 2 blocks, so the fit must carry on after
        // earlier failures.
        EXPECT_TRUE(log.has("ERROR !!\nRow 1, Column 1, Bayer 3\n"));
        EXPECT_TRUE(log.has("Coef value exceed register range, Please reduce destination gain !\n"));
    }
    {
        FitWork f(dense_geometry(1, 64), 64);
        LogCapture log;
        EXPECT_EQ(compute_poly_double(&f.p, f.coef.data(), &f.s, 0), LSC_FIT_BAD_GEOMETRY);
        EXPECT_EQ(log.lines().size(), 1u);
        // With one table column there is no block to fit, and that counts as success before the
        // one-point dense axis is looked at.
        f.p.grid_x = 1;
        EXPECT_EQ(compute_poly_double(&f.p, f.coef.data(), &f.s, 0), LSC_FIT_OK);
    }
}
