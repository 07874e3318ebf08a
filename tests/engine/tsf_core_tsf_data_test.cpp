// TSF data unpacking and the evaluation of coefficient tables on grids.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <utility>
#include <vector>

#include "engine/TsfCore.h"
#include "support/tsf_data_pack.h"

namespace {

// Checks how packed TSF data and coefficient tables turn into integer gains. A table holds, per
// block and channel, twelve sign-magnitude coefficients of a polynomial in x and y.
// Shading_TSF_xy_array turns sample positions into block numbers and Q12 powers; Shading_TSF_int
// combines them with the table into planar gains, grid gains and one work record per block.
// Expected values come from hand calculation, from double arithmetic or from the plain reference
// functions further down. The guard value sits one past the end of an output to catch overruns.
constexpr int32_t kGuard = 0x5A5A5A5A;

// 4000 x 3000 image, 17 x 17 grid, 125 x 93.75-ish blocks.
LSC_PARAM_T geometry_17()
{
    LSC_PARAM_T p{};
    p.img_width = 4000;
    p.img_height = 3000;
    // The blocks cover half the image in each direction: 16 * 125 = 2000 columns, and 99 + 14 * 93
    // + 99 = 1500 rows.
    p.ShadingBlk_Width = 125;
    p.ShadingBlk_FirstWidth = 125;
    p.ShadingBlk_LastWidth = 125;
    p.ShadingBlk_Height = 93;
    p.ShadingBlk_FirstHeight = 99;
    p.ShadingBlk_LastHeight = 99;
    p.grid_x = 17;
    p.grid_y = 17;
    return p;
}

// Coefficient table of (gx - 1) * (gy - 1) blocks; f(block, channel, k)
// gives each signed coefficient.
template <typename F>
std::vector<uint32_t> make_table(int gx, int gy, F f)
{
    const int blocks = (gx - 1) * (gy - 1);
    std::vector<uint32_t> t(static_cast<size_t>(LSC_WORDS_PER_BLOCK) * blocks, 0u);
    for (int b = 0; b < blocks; ++b)
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 12; ++k)
                lsc_coef_field_set(&t[32 * b + 8 * c], k, lsc_coef_encode(f(b, c, k)));
    return t;
}

struct Core {
    TsfCore* core = TsfCore::getInstance();
    ~Core() { core->destroyInstance(core); }
};

// 1013 shares no factor with 2000 = 2^4 * 5^3, so the formula reaches each index once; the seen
// flags confirm that on the table itself.
TEST(TsfData, UpLutIsThePermutationOfTheFormula)
{
    std::vector<bool> seen(2000, false);
    for (int j = 0; j < 2000; ++j) {
        ASSERT_EQ(up_lut[j], static_cast<uint32_t>((1013 * j + 577) % 2000)) << j;
        seen[up_lut[j]] = true;
    }
    EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](bool s) { return s; }));
}

TEST(TsfData, UnpackRestoresTheTablesAndClearsTheEdges)
{
    std::vector<int16_t> a(9600), b(9600), c(9600);
    // a runs past 32767 and wraps in the cast, b is negative throughout, and c spreads over the
    // 16-bit range. Neither b nor c is ever 0, so a zero in the output means a cleared entry.
    for (int i = 0; i < 9600; ++i) {
        a[i] = static_cast<int16_t>(i * 7 - 30000);
        b[i] = static_cast<int16_t>(-1 - i);
        c[i] = static_cast<int16_t>((i * 13) % 65536 - 32768);
    }
    std::vector<uint32_t> data = tsf_data_pack(a.data(), b.data(), c.data());
    std::vector<int> A(9601, kGuard), B(9601, kGuard), C(9601, kGuard);
    Core k;
    k.core->unpack_tsf(data.data(), A.data(), B.data(), C.data());
    // Each table is eight maps of 40 x 30. The first table comes back whole, the second with its
    // last column cleared, the third with its last row cleared.
    for (int m = 0; m < 8; ++m) {
        for (int i = 0; i < 1200; ++i) {
            const int e = m * 1200 + i;
            const int col = i % 40, row = i / 40;
            ASSERT_EQ(A[e], a[e]) << e;
            ASSERT_EQ(B[e], col == 39 ? 0 : b[e]) << e;
            ASSERT_EQ(C[e], row == 29 ? 0 : c[e]) << e;
        }
    }
    EXPECT_EQ(A[9600], kGuard);
    EXPECT_EQ(B[9600], kGuard);
    EXPECT_EQ(C[9600], kGuard);
}

TEST(TsfXyArray, HandComputedColumnAndEdges)
{
    Core k;
    LSC_PARAM_T p = geometry_17();
    // The array holds 40 entries each of t, t^2, t^3 and the block for x, then 30 of each for y.
    // So y starts at 4 * 40 = 160 and its block numbers at 160 + 90.
    std::vector<int> xy(4 * (40 + 30) + 1, kGuard);
    k.core->Shading_TSF_xy_array(&p, xy.data(), 40, 30);
    // Column 20: step (1999 << 12) / 39 = 209946, px = 1025, block 8,
    // offset 25: t = 25 * 4096 / 125 = 819, t^2 = 164, t^3 = 33.
    EXPECT_EQ(xy[20], 819);
    EXPECT_EQ(xy[40 + 20], 164);
    EXPECT_EQ(xy[80 + 20], 33);
    EXPECT_EQ(xy[120 + 20], 8);
    // Column 0: block 0, t 0; column 39: far edge of block 15.
    EXPECT_EQ(xy[0], 0);
    EXPECT_EQ(xy[120], 0);
    // The step alone would not reach the edge: 39 * 209946 >> 12 is 1998, an offset of 123 in
    // block 15, or t = 4030. The last point has to be put on the edge itself.
    EXPECT_EQ(xy[39], 4096);
    EXPECT_EQ(xy[79], 4096);
    EXPECT_EQ(xy[159], 15);
    // Last row: far edge of block 15.
    EXPECT_EQ(xy[160 + 29], 4096);
    EXPECT_EQ(xy[160 + 90 + 29], 15);
    EXPECT_EQ(xy[4 * 70], kGuard);
}

TEST(TsfXyArray, SingleColumn)
{
    Core k;
    LSC_PARAM_T p = geometry_17();
    int xy[8];
    // The only point is also the last one, yet it stays at position 0, because it lies in block 0
    // and not in the last block of the grid.
    k.core->Shading_TSF_xy_array(&p, xy, 1, 1);
    EXPECT_EQ(xy[0], 0);  // position 0, block 0
    EXPECT_EQ(xy[3], 0);
    // A single block column: the only point is the far edge.
    p.grid_x = 2;
    p.grid_y = 2;
    k.core->Shading_TSF_xy_array(&p, xy, 1, 1);
    EXPECT_EQ(xy[0], 4096);
    EXPECT_EQ(xy[1], 4096);
    EXPECT_EQ(xy[2], 4096);
    EXPECT_EQ(xy[3], 0);
    EXPECT_EQ(xy[4], 4096);
}

// A field has 20 bits with the sign in bit 19, so 0x80001 is -1 and 0x80000 is zero. On the way
// back a value below 1 is stored as 0x80000 - v: -1 gives 0x80001, 0 gives 0x80000, and 5 stays 5.
TEST(TsfEval, SignMagnitudeFieldsDecodeAndReEncode)
{
    Core k;
    LSC_PARAM_T p = geometry_17();
    p.grid_x = 2;
    p.grid_y = 2;
    std::vector<uint32_t> t(32, 0u);
    lsc_coef_field_set(&t[0], 11, 0x80001u);   // channel 0 c11 = -1
    lsc_coef_field_set(&t[8], 11, 0x80000u);   // channel 1 c11 = negative zero
    lsc_coef_field_set(&t[16], 11, 0x00005u);  // channel 2 c11 = 5
    ShadingBlock work{};
    int grid[16];
    // With zero width and height and no planar output, only the grid and the work records are
    // made.
    k.core->Shading_TSF_int(&p, 0, 0, nullptr, nullptr, reinterpret_cast<int*>(t.data()), grid, &work);
    EXPECT_EQ(grid[0], -1);
    EXPECT_EQ(grid[1], 0);
    EXPECT_EQ(grid[2], 5);
    // Work records are left in sign-magnitude form: 0 reads 0x80000.
    EXPECT_EQ(work.coef[3][11], 0x80001);
    EXPECT_EQ(work.coef[2][11], 0x80000);
    EXPECT_EQ(work.coef[1][11], 5);
    EXPECT_EQ(work.coef[0][0], 0x80000);
}

TEST(TsfEval, UnitTableGivesUnitGains)
{
    Core k;
    LSC_PARAM_T p = geometry_17();
    std::vector<uint32_t> t = make_table(17, 17, [](int, int, int kk) { return kk == 11 ? 32768 : 0; });
    std::vector<int> xy(4 * 70);
    k.core->Shading_TSF_xy_array(&p, xy.data(), 40, 30);
    std::vector<int> out(4 * 1200 + 1, kGuard), grid(4 * 289 + 1, kGuard);
    std::vector<ShadingBlock> work(256);
    k.core->Shading_TSF_int(&p, 40, 30, xy.data(), out.data(), reinterpret_cast<int*>(t.data()), grid.data(),
                            work.data());
    // 1.0 is 32768 in the table and on the grid (Q15) but 4096 in the planar output (Q12), three
    // bits less.
    for (int i = 0; i < 4 * 1200; ++i) ASSERT_EQ(out[i], 4096) << i;
    for (int i = 0; i < 4 * 289; ++i) ASSERT_EQ(grid[i], 32768) << i;
    EXPECT_EQ(out[4 * 1200], kGuard);
    EXPECT_EQ(grid[4 * 289], kGuard);
}

// Distinct small coefficients: channel c, block b, coefficient k.
int32_t coef_id(int b, int c, int k)
{
    // For b = 0, c = 0, k = 11 this is 12 + 16 - 100 = -72. The block term changes sign with k, so
    // negative fields are covered too.
    return (k + 1) + 16 * (c + 1) + 100 * (b + 1) * (k % 2 ? -1 : 1);
}

// Gives the expected value at a block corner, where x and y are 0 or 1 and each term is either its
// coefficient or nothing.
int32_t sum_of(int b, int c, std::initializer_list<int> ks)
{
    int32_t s = 0;
    for (int kk : ks) s += coef_id(b, c, kk);
    return s;
}

// At x = 1, y = 0 only the pure x terms and the constant remain, hence 2, 6, 9 and 11; at x = 0, y
// = 1 they are 5, 8, 10 and 11; at the far corner all twelve count. Right and bottom edge points
// have no block of their own and take the far side of the last one. Right edge, row 0, channel 0:
// 319 + 323 - 274 - 272 = 96.
TEST(TsfEval, GridOutputTakesTheCornerSums)
{
    Core k;
    LSC_PARAM_T p = geometry_17();
    p.grid_x = 4;  // 3 x 2 blocks
    p.grid_y = 3;
    std::vector<uint32_t> t = make_table(4, 3, coef_id);
    std::vector<ShadingBlock> work(6);
    std::vector<int> grid(4 * 12 + 1, kGuard);
    k.core->Shading_TSF_int(&p, 0, 0, nullptr, nullptr, reinterpret_cast<int*>(t.data()), grid.data(), work.data());
    // Grid values are interleaved, four channels per point, with the points row by row and 4 to a
    // row.
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(grid[4 * (0 * 4 + 0) + c], coef_id(0, c, 11));            // block origin
        EXPECT_EQ(grid[4 * (1 * 4 + 2) + c], coef_id(5, c, 11));            // origin of block (2, 1)
        EXPECT_EQ(grid[4 * (0 * 4 + 3) + c], sum_of(2, c, {2, 6, 9, 11}));  // right edge, row 0
        EXPECT_EQ(grid[4 * (1 * 4 + 3) + c], sum_of(5, c, {2, 6, 9, 11}));  // right edge, row 1
        EXPECT_EQ(grid[4 * (2 * 4 + 1) + c], sum_of(4, c, {5, 8, 10, 11})); // bottom edge, column 1
        EXPECT_EQ(grid[4 * (2 * 4 + 3) + c], sum_of(5, c, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    }
    EXPECT_EQ(grid[48], kGuard);
}

TEST(TsfEval, DenseGridFrom64Points)
{
    Core k;
    LSC_PARAM_T p = geometry_17();
    p.grid_x = 4;
    p.grid_y = 3;
    std::vector<uint32_t> t = make_table(4, 3, coef_id);
    std::vector<ShadingBlock> work(6);
    int* tbl = reinterpret_cast<int*>(t.data());

    // 63, and a dense count on one axis only, keep the table's own 4 x 3
    // points (the grid that table generation merges).
    std::vector<int> grid(4 * 64 * 64 + 1, kGuard);
    for (auto [mx, my] : {std::pair{63, 63}, std::pair{64, 5}, std::pair{17, 64}}) {
        p.grid_num_max_x = mx;
        p.grid_num_max_y = my;
        std::fill(grid.begin(), grid.end(), kGuard);
        k.core->Shading_TSF_int(&p, 0, 0, nullptr, nullptr, tbl, grid.data(), work.data());
        EXPECT_EQ(grid[4 * 12 - 1], sum_of(5, 3, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11})) << mx << "x" << my;
        EXPECT_EQ(grid[4 * 12], kGuard) << mx << "x" << my;
    }

    // 64 x 64 evaluates the dense grid; its corners are the table's.
    p.grid_num_max_x = 64;
    p.grid_num_max_y = 64;
    std::fill(grid.begin(), grid.end(), kGuard);
    k.core->Shading_TSF_int(&p, 0, 0, nullptr, nullptr, tbl, grid.data(), work.data());
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(grid[c], coef_id(0, c, 11));
        EXPECT_EQ(grid[4 * 63 + c], sum_of(2, c, {2, 6, 9, 11}));
        EXPECT_EQ(grid[4 * (63 * 64) + c], sum_of(3, c, {5, 8, 10, 11}));
        EXPECT_EQ(grid[4 * (64 * 64 - 1) + c], sum_of(5, c, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    }
    EXPECT_NE(grid[4 * 64 * 64 - 1], kGuard);
    EXPECT_EQ(grid[4 * 64 * 64], kGuard);
}

TEST(TsfEval, PlanarMatchesDoubleEvaluation)
{
    Core k;
    LSC_PARAM_T p = geometry_17();
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> d(-60000, 60000);
    std::vector<int32_t> coefs(256 * 4 * 12);
    for (auto& v : coefs) v = d(rng);
    std::vector<uint32_t> t = make_table(17, 17, [&](int b, int c, int kk) { return coefs[(b * 4 + c) * 12 + kk]; });
    std::vector<int> xy(4 * 70);
    k.core->Shading_TSF_xy_array(&p, xy.data(), 40, 30);
    std::vector<int> out(4 * 1200);
    std::vector<ShadingBlock> work(256);
    k.core->Shading_TSF_int(&p, 40, 30, xy.data(), out.data(), reinterpret_cast<int*>(t.data()), nullptr, work.data());
    int worst = 0;
    for (int j = 0; j < 30; ++j) {
        for (int i = 0; i < 40; ++i) {
            // Only t and the block number come from the array; the powers are formed in double, so
            // the rounding of the stored ones counts towards the difference.
            const double x = xy[i] / 4096.0, y = xy[160 + j] / 4096.0;
            const int b = xy[160 + 90 + j] * 16 + xy[120 + i];
            for (int c = 0; c < 4; ++c) {
                const int32_t* cf = &coefs[(b * 4 + c) * 12];
                const double v = cf[0] * x * x * x * y + cf[1] * x * y * y * y + cf[2] * x * x * x +
                                 cf[3] * x * x * y + cf[4] * x * y * y + cf[5] * y * y * y + cf[6] * x * x +
                                 cf[7] * x * y + cf[8] * y * y + cf[9] * x + cf[10] * y + cf[11];
                // The table is Q15 and the output Q12, hence the division by 8; adding 0.5 rounds
                // the difference to the nearest LSB.
                worst = std::max(worst, static_cast<int>(std::fabs(out[c * 1200 + j * 40 + i] - v / 8.0) + 0.5));
            }
        }
    }
    // Eleven truncating terms and the rounded monomials: a handful of LSB;
    // a wrong coefficient or monomial would be off by thousands.
    EXPECT_LE(worst, 12) << "worst difference in Q12 LSB";
    std::printf("planar vs double: worst %d LSB\n", worst);
}

// The evaluation in its plain form: field by field, channel by channel.
void reference_eval(const LSC_PARAM_T& p, int w, int h, const int* xy, int* out, const uint32_t* words,
                    ShadingBlock* work)
{
    const int bx_n = p.grid_x - 1;
    const int blocks = bx_n * (p.grid_y - 1);
    for (int b = 0; b < blocks; ++b)
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 12; ++k)
                work[b].coef[3 - c][k] = lsc_coef_decode(lsc_coef_field_get(words + 32 * b + 8 * c, k));
    const int* xr = xy;
    const int* yr = xy + 4 * w;
    for (int j = 0; j < h; ++j) {
        const int32_t ty = yr[j], ty2 = yr[h + j], ty3 = yr[2 * h + j], ky = yr[3 * h + j];
        for (int i = 0; i < w; ++i) {
            const int32_t tx = xr[i], tx2 = xr[w + i], tx3 = xr[2 * w + i], kx = xr[3 * w + i];
            // The monomials follow the order of coefficient fields 0 to 10, each in Q12 and built
            // from the array's rounded powers.
            const int32_t m[11] = {lsc_q12_mul(tx3, ty), lsc_q12_mul(tx, ty3), tx3, lsc_q12_mul(tx2, ty),
                                   lsc_q12_mul(tx, ty2), ty3, tx2, lsc_q12_mul(tx, ty), ty2, tx, ty};
            for (int c = 0; c < 4; ++c) {
                const int32_t* cf = work[ky * bx_n + kx].coef[3 - c];
                // The constant goes from Q15 to Q12 by a shift of 3; each other term is Q15 times
                // Q12 shifted by 15, which is Q12 again. Products and sums go through the 32-bit
                // helpers because random inputs make them wrap.
                int32_t v = cf[11] >> 3;
                for (int k = 0; k < 11; ++k) v = lsc::add32(v, lsc::mul32(cf[k], m[k]) >> 15);
                out[c * w * h + j * w + i] = v;
            }
        }
    }
    // Comes after the evaluation, which needs plain signed values. Zero becomes 0x80000 here as
    // well, so the records can be compared byte by byte.
    for (int b = 0; b < blocks; ++b)
        for (auto& row : work[b].coef)
            for (int32_t& v : row)
                if (v < 1) v = static_cast<int32_t>(LSC_COEF_SIGN) - v;
}

// Random words in every field and random monomials (products that wrap):
// the lane evaluation gives the plain one's every output and work word.
TEST(TsfEval, LanesMatchThePlainEvaluation)
{
    Core k;
    std::mt19937 rng(11);
    // From a full 16 x 16 table down to one block with one point; the widths 7 and 1 also leave
    // uneven row ends for an evaluation in lanes.
    for (auto [gx, gy, w, h] : {std::array{17, 17, 40, 30}, std::array{5, 3, 7, 9}, std::array{2, 2, 1, 1}}) {
        LSC_PARAM_T p = geometry_17();
        p.grid_x = gx;
        p.grid_y = gy;
        const int blocks = (gx - 1) * (gy - 1);
        std::vector<uint32_t> t(32 * blocks);
        for (auto& v : t) v = rng();
        std::vector<int> xy(4 * (w + h));
        for (int a = 0; a < 2; ++a) {
            const int n = a == 0 ? w : h;
            int* r = xy.data() + 4 * (a == 0 ? 0 : w);
            // Every fifth entry is any 32-bit value; the rest lie in 0 to 4096, the range of
            // positions inside a block.
            for (int i = 0; i < 3 * n; ++i) r[i] = i % 5 == 0 ? static_cast<int>(rng()) : static_cast<int>(rng() % 4097);
            // Block numbers have to stay in range, since they index the work records.
            for (int i = 0; i < n; ++i) r[3 * n + i] = static_cast<int>(rng() % (a == 0 ? gx - 1 : gy - 1));
        }
        std::vector<int> out(4 * w * h), want(4 * w * h);
        std::vector<ShadingBlock> work(blocks), want_work(blocks);
        k.core->Shading_TSF_int(&p, w, h, xy.data(), out.data(), reinterpret_cast<int*>(t.data()), nullptr,
                                work.data());
        reference_eval(p, w, h, xy.data(), want.data(), t.data(), want_work.data());
        EXPECT_EQ(out, want) << gx << "x" << gy;
        EXPECT_EQ(std::memcmp(work.data(), want_work.data(), sizeof(ShadingBlock) * blocks), 0) << gx << "x" << gy;
    }
}

// The grid output in its plain form: field by field, channel by channel;
// on a dense grid the double evaluation at the points of the xy array,
// whose last point on each axis is the far edge.
void reference_grid(TsfCore* core, LSC_PARAM_T p, const uint32_t* words, int* grid)
{
    const int gx = p.grid_x, gy = p.grid_y;
    auto coef = [&](int b, int c, int k) { return lsc_coef_decode(lsc_coef_field_get(words + 32 * b + 8 * c, k)); };
    if (p.grid_num_max_x < 64 || p.grid_num_max_y < 64) {
        for (int y = 0; y < gy; ++y) {
            for (int x = 0; x < gx; ++x) {
                const int b = (y == gy - 1 ? gy - 2 : y) * (gx - 1) + (x == gx - 1 ? gx - 2 : x);
                std::vector<int> ks = {11};
                if (x == gx - 1 && y == gy - 1) ks = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
                else if (x == gx - 1) ks = {2, 6, 9, 11};
                else if (y == gy - 1) ks = {5, 8, 10, 11};
                for (int c = 0; c < 4; ++c) {
                    int v = 0;
                    for (int k : ks) v += coef(b, c, k);
                    grid[4 * (y * gx + x) + c] = v;
                }
            }
        }
        return;
    }
    const int nx = p.grid_num_max_x, ny = p.grid_num_max_y;
    std::vector<int> xy(4 * (nx + ny));
    // The positions come from the core's own array, so this reference checks the evaluation and
    // not the positions.
    core->Shading_TSF_xy_array(&p, xy.data(), nx, ny);
    // Setting t alone is enough: the powers are formed below from fx and fy, and the stored
    // squares and cubes are not read.
    xy[nx - 1] = 4096;
    xy[4 * nx + ny - 1] = 4096;
    for (int y = 0; y < ny; ++y) {
        for (int x = 0; x < nx; ++x) {
            const double fx = xy[x] / 4096.0, fy = xy[4 * nx + y] / 4096.0;
            const int b = xy[4 * nx + 3 * ny + y] * (gx - 1) + xy[3 * nx + x];
            for (int c = 0; c < 4; ++c) {
                double cf[12];
                for (int k = 0; k < 12; ++k) cf[k] = coef(b, c, k);
                const double x2 = fx * fx, x3 = x2 * fx, y2 = fy * fy, y3 = y2 * fy;
                // The grouping matters: results are compared exactly, and another order of
                // multiplying or adding could round differently in double.
                const double v = cf[0] * (x3 * fy) + cf[1] * (fx * y3) + cf[2] * x3 + cf[3] * (x2 * fy) +
                                 cf[4] * (fx * y2) + cf[5] * y3 + cf[6] * x2 + cf[7] * (fx * fy) + cf[8] * y2 +
                                 cf[9] * fx + cf[10] * fy + cf[11];
                // Far outside the blocks (the 5 x 3 table on 17 x 17 block
                // sizes) the cubes leave the int range: saturated.
                grid[4 * (y * nx + x) + c] = v >= 2147483647.0    ? 2147483647
                                             : v <= -2147483648.0 ? -2147483647 - 1
                                                                  : static_cast<int>(v);
            }
        }
    }
}

// Random words in every field: the table's own grid points and dense grids
// (one of three column runs, one past a run's end, values beyond the int
// range) give the plain form's every value, and the work records its
// sign-magnitude fields.
TEST(TsfEval, GridOutputsMatchThePlainEvaluation)
{
    Core k;
    std::mt19937 rng(23);
    // A dense grid needs both counts at 64 or more, so 63 x 64 and 17 x 17 still give the table's
    // own points.
    for (auto [gx, gy, nx, ny] : {std::array{17, 17, 0, 0}, std::array{5, 3, 63, 64}, std::array{2, 2, 17, 17},
                                  std::array{17, 17, 64, 64}, std::array{17, 17, 130, 70}, std::array{5, 3, 65, 100}}) {
        LSC_PARAM_T p = geometry_17();
        p.grid_x = gx;
        p.grid_y = gy;
        p.grid_num_max_x = nx;
        p.grid_num_max_y = ny;
        const int blocks = (gx - 1) * (gy - 1);
        std::vector<uint32_t> t(32 * blocks);
        for (auto& v : t) v = rng();
        const int points = lsc_dense_grid(p) ? nx * ny : gx * gy;
        // Both vectors end in the same guard and are compared whole, so a write past the last
        // point fails too.
        std::vector<int> grid(4 * points + 1, kGuard), want(4 * points + 1, kGuard);
        std::vector<ShadingBlock> work(blocks), want_work(blocks);
        k.core->Shading_TSF_int(&p, 0, 0, nullptr, nullptr, reinterpret_cast<int*>(t.data()), grid.data(),
                                work.data());
        reference_grid(k.core, p, t.data(), want.data());
        // With zero width and height the evaluation loops do not run, so null arrays are enough to
        // get the expected work records.
        reference_eval(p, 0, 0, nullptr, nullptr, t.data(), want_work.data());
        EXPECT_EQ(grid, want) << gx << "x" << gy << " " << nx << "x" << ny;
        EXPECT_EQ(std::memcmp(work.data(), want_work.data(), sizeof(ShadingBlock) * blocks), 0) << gx << "x" << gy;
    }
}

// The held evaluation gives what a fresh one gives after each change of
// its inputs, and keeps its result while they stay the same (the poisoned
// planes of the last step are left as they are: nothing was evaluated).
TEST(TsfEval, HeldEvaluationFollowsItsInputs)
{
    Core k;
    std::mt19937 rng(31);
    LSC_PARAM_T p = geometry_17();
    std::vector<uint32_t> t(32 * 256), other(32 * 256);
    for (auto& v : t) v = rng();
    for (auto& v : other) v = rng();
    std::vector<int> xy(4 * 70);
    k.core->Shading_TSF_xy_array(&p, xy.data(), 40, 30);
    // The grid has room for the later dense step. It starts at zero like want_grid, so the entries
    // beyond 17 x 17 match until then.
    std::vector<int> out(4 * 1200), grid(4 * 64 * 64);
    std::vector<ShadingBlock> work(256);
    auto held = [&] {
        k.core->Shading_TSF_int_held(&p, 40, 30, xy.data(), out.data(), reinterpret_cast<int*>(t.data()), grid.data(),
                                     work.data());
    };
    // The changes build on one another: table, geometry and positions keep what earlier steps did
    // to them.
    const struct {
        const char* change;
        std::function<void()> apply;
    } steps[] = {
        {"first call", [] {}},
        {"one table word", [&] { t[1000] ^= 0x100u; }},
        {"a negative zero for a zero", [&] { lsc_coef_field_set(&t[64], 4, t[64] & 0xFFFFFu ? 0u : 0x80000u); }},
        {"another table evaluated into the areas",
         [&] {
             // Writes another table's result into the same areas, so the held result is gone
             // although the inputs of the held call are unchanged.
             k.core->Shading_TSF_int(&p, 40, 30, xy.data(), out.data(), reinterpret_cast<int*>(other.data()),
                                     grid.data(), work.data());
         }},
        {"dense geometry", [&] { p.grid_num_max_x = p.grid_num_max_y = 64; }},
        {"positions of other blocks", [&] {
             // A first block of 140 instead of 125 moves the block borders. Only the contents of
             // xy change; p and the pointers stay the same.
             LSC_PARAM_T q = p;
             q.ShadingBlk_FirstWidth = 140;
             k.core->Shading_TSF_xy_array(&q, xy.data(), 40, 30);
         }},
    };
    for (const auto& s : steps) {
        s.apply();
        held();
        std::vector<int> want_out(out.size()), want_grid(grid.size());
        std::vector<ShadingBlock> want_work(256);
        k.core->Shading_TSF_int(&p, 40, 30, xy.data(), want_out.data(), reinterpret_cast<int*>(t.data()),
                                want_grid.data(), want_work.data());
        EXPECT_EQ(out, want_out) << s.change;
        EXPECT_EQ(grid, want_grid) << s.change;
        EXPECT_EQ(std::memcmp(work.data(), want_work.data(), sizeof(ShadingBlock) * 256), 0) << s.change;
        // Puts the held result back, so that the next step's change has to be noticed; without it
        // the next call would evaluate in any case.
        held();  // the check's own evaluation above dropped the held one
    }
    std::fill(out.begin(), out.end(), kGuard);
    held();
    EXPECT_EQ(out[0], kGuard);
    EXPECT_EQ(out[4 * 1200 - 1], kGuard);
}

}  // namespace
