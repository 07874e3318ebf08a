/*
 * Exercises cns_core_unpacked_wo_1x_limit end to end, from pass-through copies and the ratio
 * filter to the high-frequency stage, large outputs, logs and rejected input. A Job owns the
 * buffers and parameters of one call; a test adjusts it, runs it and compares its output planes
 * with hand-worked numbers, with the separately called filters or with RefFilter, a slow direct
 * model of the arithmetic. Replaced nothrow operators new let a test make a chosen allocation fail
 * on its own thread, and LogCapture collects the messages. State outside a Job, namely the failure
 * countdown and g_lsc_param, has to be put back by the test that changes it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "lsc_cns_core.h"
#include "lsc_common.h"
#include "lsc_crr.h"
#include "lsc_grid_filters.h"
#include "lsc_resize.h"
#include "lsc_table.h"
#include "platform/util_log.h"
#include "support/log_capture.h"

// Failure injection for nothrow allocations on the calling thread: when the
// countdown reaches zero, that allocation fails. Memory still comes from the
// ordinary operator new, so the ordinary operator delete matches it.
namespace {
// Counts the successful nothrow allocations still allowed on this thread: 0 fails the next one, 2
// lets two succeed and fails the third.
thread_local int g_fail_nothrow_in = -1;  // -1: never fail
bool nothrow_should_fail()
{
    if (g_fail_nothrow_in < 0) return false;
    // The decrement happens even on the failing call, which takes the counter from 0 to -1, so one
    // arming causes exactly one failure.
    return g_fail_nothrow_in-- == 0;
}
}  // namespace

// Replaces the nothrow form for the whole test program, so code that uses new (std::nothrow) in
// the core comes through here too.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept
{
    if (nothrow_should_fail()) return nullptr;
    // The throwing form reports exhaustion by an exception, which must not leave a noexcept
    // function or the program would terminate; it is turned into the null result nothrow callers
    // test for.
    try {
        return ::operator new(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept
{
    if (nothrow_should_fail()) return nullptr;
    try {
        return ::operator new[](n);
    } catch (...) {
        return nullptr;
    }
}

namespace {

constexpr uint32_t kGuard = 0xA5A5A5A5u;
constexpr int kGuardWords = 8;
constexpr int kSmall = 17;

// One CNS job with its own buffers; the output has guard words behind it.
struct Job {
    // P is the number of points in one output plane, and also the stride between planes in out.
    int w, h, P;
    std::vector<uint32_t> stats;
    std::vector<int32_t> gains;  // B, Gb, Gr, R
    std::vector<uint32_t> out;
    int32_t mult[3] = {1024, 1024, 1024};
    // A value the core does not produce in these tests, so a flag still at 77 shows that it was
    // not written.
    int32_t flag = 77;
    CNS_UTIL_PARA para{};

    // Defaults give a neutral job: unit gains (8192, with 13 fraction bits), and it_num, the
    // high-frequency switches and the preference gains left at zero by para{}. A test therefore
    // enables just the stage it is about.
    Job(int w_, int h_, int ow = kSmall, int oh = kSmall) : w(w_), h(h_)
    {
        // An output of up to 63 x 63 is delivered as a 17 x 17 table, so the buffer needs 289
        // points per plane whatever size was asked for.
        const bool small = ow <= 63 && oh <= 63;
        P = small ? kSmall * kSmall : ow * oh;
        // A negative product must not reach the size_t casts below, where it would become a huge
        // allocation.
        const int n = std::max(w * h, 0);
        stats.assign(3 * static_cast<size_t>(n), 0);
        gains.assign(4 * static_cast<size_t>(n), 8192);
        out.assign(4 * static_cast<size_t>(P) + kGuardWords, kGuard);
        para.tsfso_width = w;
        para.tsfso_height = h;
        para.traw_bit_depth = 12;
        para.out_width = ow;
        para.out_height = oh;
        para.bright_limit = 4095;
        para.bright_dif = 64;
        para.spat_var = 64;
        para.color_dif_up_rg = 3000;
        para.color_dif_up_bg = 3000;
        para.BilateralFilter_Radius = 2;
    }
    int n() const { return w * h; }
    void set_stat(int i, uint32_t r, uint32_t g, uint32_t b)
    {
        stats[3 * i] = r;
        stats[3 * i + 1] = g;
        stats[3 * i + 2] = b;
    }
    void uniform_stats(uint32_t r, uint32_t g, uint32_t b)
    {
        for (int i = 0; i < n(); ++i) set_stat(i, r, g, b);
    }
    int32_t& gain(int plane, int i) { return gains[static_cast<size_t>(plane) * n() + i]; }
    uint32_t outv(int plane, int i) const { return out[static_cast<size_t>(plane) * P + i]; }
    // The pointers are set here, not in the constructor, because tests copy Jobs: a copied para
    // would still point into the buffers of the job it came from.
    void run()
    {
        para.tsfso = stats.data();
        para.p_in_gain = gains.data();
        para.p_out_gain = out.data();
        para.p_out_ch_gain = mult;
        para.p_ilc_work = &flag;
        cns_core_unpacked_wo_1x_limit(para);
    }
    bool guards_intact() const
    {
        for (int k = 0; k < kGuardWords; ++k)
            if (out[4 * static_cast<size_t>(P) + k] != kGuard) return false;
        return true;
    }
    // Includes the guard words, so it holds just when the core has written nothing at all to the
    // output buffer.
    bool untouched() const
    {
        return std::all_of(out.begin(), out.end(), [](uint32_t v) { return v == kGuard; });
    }
};

std::vector<int32_t> plane_of(const std::vector<int32_t>& planes, int c, int n)
{
    return std::vector<int32_t>(planes.begin() + static_cast<long>(c) * n, planes.begin() + static_cast<long>(c + 1) * n);
}

std::vector<uint32_t> out_plane(const Job& j, int c)
{
    return std::vector<uint32_t>(j.out.begin() + static_cast<long>(c) * j.P, j.out.begin() + static_cast<long>(c + 1) * j.P);
}

std::vector<uint32_t> as_u32(const std::vector<int32_t>& v) { return std::vector<uint32_t>(v.begin(), v.end()); }

// The 17 x 17 resize the core applies to a w x h plane.
std::vector<int32_t> to_17(const std::vector<int32_t>& src, int w, int h)
{
    // The vertical pass comes first, so the intermediate has 17 rows of the source width w, and
    // the horizontal pass then reduces these to 17 columns. End positions are (size - 1) * 16, for
    // example 464 for 30 rows, which places the last output on the last source cell.
    std::vector<int32_t> tmp(17 * static_cast<size_t>(w)), out(289);
    DRZ_V_TAP4(src.data(), tmp.data(), w, h, 17, 0, (h - 1) * 16, 8);
    DRZ_H_TAP4(tmp.data(), out.data(), w, 17, 17, 0, (w - 1) * 16, 8);
    return out;
}

// Within a plane the gains rise by 7 per cell, and the plane offsets 1000, 2000 and 3000 are not
// multiples of 7, so no value occurs in two planes. A swapped plane or shifted index is bound to
// show.
void fill_distinct_gains(Job& j)
{
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < j.n(); ++i) j.gain(c, i) = 6000 + 1000 * c + 7 * i;
}

// ---------------------------------------------------------------------------
// Pass-through, plane order and the output multipliers.

TEST(CnsCorePassThrough, NoIterationsCopiesTheFourPlanesInOrder)
{
    // Outputs up to 63 x 63 all give the 17 x 17 table.
    for (auto [ow, oh] : {std::pair{17, 17}, std::pair{63, 63}, std::pair{1, 40}}) {
        Job j(17, 17, ow, oh);
        j.uniform_stats(1000, 2000, 1500);
        fill_distinct_gains(j);
        j.run();
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(out_plane(j, c), as_u32(plane_of(j.gains, c, 289))) << "plane " << c << " out " << ow << "x" << oh;
        EXPECT_TRUE(j.guards_intact());
        EXPECT_EQ(j.flag, 0);
    }
}

TEST(CnsCorePassThrough, MultipliersScaleBGreensAndR)
{
    Job j(17, 17);
    fill_distinct_gains(j);
    j.mult[0] = 2048;
    j.mult[1] = 512;
    j.mult[2] = 1536;
    j.run();
    // Three multipliers serve four planes: the middle one applies to both greens. They have 10
    // fraction bits, so 1536 is 1.5 and the first R gain, 9000, becomes 13500.
    const uint32_t m[4] = {2048, 512, 512, 1536};
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < 289; ++i)
            ASSERT_EQ(j.outv(c, i), (m[c] * static_cast<uint32_t>(j.gain(c, i))) >> 10) << c << "," << i;
}

TEST(CnsCorePassThrough, NullMultipliersAndFlagPointer)
{
    Job j(17, 17);
    fill_distinct_gains(j);
    // Sets the pointers by hand and calls the core directly, because run() would replace both null
    // pointers with valid ones.
    j.para.tsfso = j.stats.data();
    j.para.p_in_gain = j.gains.data();
    j.para.p_out_gain = j.out.data();
    j.para.p_out_ch_gain = nullptr;
    j.para.p_ilc_work = nullptr;
    cns_core_unpacked_wo_1x_limit(j.para);
    for (int c = 0; c < 4; ++c) EXPECT_EQ(out_plane(j, c), as_u32(plane_of(j.gains, c, 289)));
}

TEST(CnsCorePassThrough, OtherGridSizesAreResizedCornerToCorner)
{
    // 40 x 30 is 1200 cells, the largest grid the core accepts, and neither side is 17, so both
    // resizing passes do real work.
    Job j(40, 30);
    std::mt19937 rng(5);
    for (auto& g : j.gains) g = 6000 + static_cast<int32_t>(rng() % 4000);
    j.run();
    for (int c = 0; c < 4; ++c) EXPECT_EQ(out_plane(j, c), as_u32(to_17(plane_of(j.gains, c, 1200), 40, 30))) << c;
    EXPECT_TRUE(j.guards_intact());
}

TEST(CnsCorePassThrough, PreferenceGains)
{
    Job j(17, 17);
    fill_distinct_gains(j);
    j.gain(0, 0) = 8191;
    j.gain(3, 1) = 8191;
    j.para.pref_gain_enable = 1;
    j.para.pref_decimal_bit = 15;
    // With 15 fraction bits 32768 is a factor of 1.0, so a cell changes only where its own entry
    // is altered below. Entry i applies to cell i of each plane, which is why cells 0 and 1 can be
    // checked in different planes.
    std::fill(std::begin(j.para.pref_gain), std::end(j.para.pref_gain), 32768);
    j.para.pref_gain[0] = 16384;   // (8191 * 16384 + 16384) >> 15 = 4096
    j.para.pref_gain[1] = 16383;   // rounds down to 4095 for 8191
    j.para.pref_gain[2] = 65536;   // doubles
    j.run();
    EXPECT_EQ(j.outv(0, 0), 4096u);
    EXPECT_EQ(j.outv(3, 1), 4095u);
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(j.outv(c, 2), 2u * static_cast<uint32_t>(j.gain(c, 2))) << c;
        EXPECT_EQ(j.outv(c, 100), static_cast<uint32_t>(j.gain(c, 100))) << c;
    }
}

TEST(CnsCorePassThrough, PreferenceShiftIsClampedToItsRange)
{
    // Shifting by a negative count or by the full word width is undefined in C++, hence the clamp.
    // At 0 or below the factor 3 acts as an integer, 3 * 8192 = 24576; at 63 and above the clamped
    // shift leaves 0.
    for (int bits : {-3, 0, 63, 200}) {
        Job j(17, 17);
        j.para.pref_gain_enable = 1;
        j.para.pref_decimal_bit = bits;
        std::fill(std::begin(j.para.pref_gain), std::end(j.para.pref_gain), 3);
        j.run();
        const uint32_t want = bits <= 0 ? 3u * 8192u : 0u;
        EXPECT_EQ(j.outv(1, 5), want) << bits;
    }
}

// ---------------------------------------------------------------------------
// The ratio filter.

Job filter_job(int w, int h)
{
    // Uniform statistics with unit gains make the chroma of R 800 / 1600 = 0.5 and of B 0.75
    // everywhere, so movement can come only from the cells a test alters.
    Job j(w, h);
    j.uniform_stats(800, 1600, 1200);
    j.para.it_num = 3;
    j.para.BilateralFilter_Radius = 2;
    return j;
}

TEST(CnsCoreRatioFilter, UniformInputStaysUnchanged)
{
    // The bilateral estimate of equal ratios is the ratio itself. (The
    // centre-distance part rounds its direction sums term by term, so it is
    // not exact on a uniform grid; the reference test below covers it.)
    for (int mode : {0, 1, 2}) {
        Job j = filter_job(17, 17);
        j.para.BilateralFilter_Mode = mode;
        j.para.BilateralFilter_SepColorWgt = mode == 1;
        j.run();
        for (int c = 0; c < 4; ++c) EXPECT_EQ(out_plane(j, c), as_u32(plane_of(j.gains, c, 289))) << "mode " << mode;
    }
}

TEST(CnsCoreRatioFilter, ChannelWeightSumOfOneRoundsTheEstimateUp)
{
    // Radius 0: each cell pairs only with itself. Statistics 63472 give
    // Y = 63472, b = (65520 + 8 - 63472) >> 4 = 128 = W, ratios 16384 and
    // u = 128. With an R threshold of 1 the R colour weight is 2 and
    // wr = (128 * 2 + 128) >> 8 = 1: Sr = 1, nR = 16384 + 1, Rn = 8193 and,
    // blended by W, (8193 * 128 + 8192 * 128 + 128) >> 8 = 8193. B has
    // wb = 128 and stays. A wide R threshold keeps R as well.
    for (int32_t thr_r : {1, 3000}) {
        Job j(17, 17);
        j.uniform_stats(63472, 63472, 63472);
        j.para.it_num = 1;
        j.para.BilateralFilter_Radius = 0;
        j.para.BilateralFilter_SepColorWgt = 1;
        j.para.color_dif_up_rg = thr_r;
        j.run();
        const uint32_t want_r = thr_r == 1 ? 8193u : 8192u;
        EXPECT_EQ(out_plane(j, 3), std::vector<uint32_t>(289, want_r)) << thr_r;
        EXPECT_EQ(out_plane(j, 0), std::vector<uint32_t>(289, 8192u)) << thr_r;
    }
}

TEST(CnsCoreRatioFilter, OutlierMovesGreensStayAndInvalidCellsKeepTheirGains)
{
    // One iteration with radius 2: only cells within two of a changed cell
    // can move.
    Job j = filter_job(17, 17);
    j.para.it_num = 1;
    // Cells (8, 8), (2, 2) and (14, 3) lie more than four apart, so with radius 2 no neighbourhood
    // contains two of them and each effect can be checked on its own.
    const int outlier = 8 * 17 + 8, dark = 2 * 17 + 2, bright = 3 * 17 + 14;
    // R chroma rises from 8192 to 10240 and B chroma from 12288 to 14336. Both differences are
    // 2048, well inside the threshold of 3000, so the neighbours still pull on this cell with full
    // colour weight.
    j.set_stat(outlier, 1000, 1600, 1400);  // redder and bluer than the rest
    j.set_stat(dark, 800, 0, 1200);         // G = 0
    j.set_stat(bright, 8000, 16000, 12000); // above bright_limit * 16
    j.gain(3, dark) = 7000;
    j.gain(0, bright) = 9000;
    j.run();
    EXPECT_LT(j.outv(3, outlier), 8192u);
    EXPECT_LT(j.outv(0, outlier), 8192u);
    // Reaching the neighbours' chroma completely would scale the gain by 800 / 1000, giving 6554
    // after rounding. The cell's own weight in the average keeps it above that.
    EXPECT_GT(j.outv(3, outlier), 6554u);  // moved toward, not past, the neighbours (0.8)
    EXPECT_EQ(j.outv(3, dark), 7000u);
    EXPECT_EQ(j.outv(0, dark), 8192u);
    // By the reference formulas this cell's Y is near 13000 and its neighbours' is 1275. The
    // difference exceeds bright_dif * 128 = 8192, so their mutual weight is 0 and the cell
    // averages with itself alone.
    EXPECT_EQ(j.outv(0, bright), 9000u);
    EXPECT_EQ(j.outv(3, bright), 8192u);
    for (int c : {1, 2}) EXPECT_EQ(out_plane(j, c), as_u32(plane_of(j.gains, c, 289))) << "green plane " << c;
    // The invalid cells give no weight to their neighbours.
    EXPECT_EQ(j.outv(3, dark + 1), 8192u);
    EXPECT_EQ(j.outv(0, bright - 1), 8192u);
}

TEST(CnsCoreRatioFilter, UnknownModesKeepAllGains)
{
    // Thresholds stay 0 outside modes 0..2, so every colour weight is 0.
    for (int mode : {3, -1}) {
        // Even two identical chroma values get no weight: with a threshold of 0 the ramp gives 2 *
        // (0 - 0) = 0. With the centre-distance part on, zero weights cast no votes either, since
        // the vote threshold is 0 here.
        for (int cdw : {0, 1}) {
            Job j = filter_job(17, 17);
            j.set_stat(8 * 17 + 8, 1000, 1600, 1400);
            j.para.BilateralFilter_Mode = mode;
            j.para.BilateralFilter_CenterDistanceWeightEn = cdw;
            j.run();
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(out_plane(j, c), as_u32(plane_of(j.gains, c, 289))) << "mode " << mode << " cdw " << cdw;
        }
    }
}

// Independent model of the set-up, the cell measures and the pair filter:
// every centre's sums are formed directly from all cells whose pair with it
// lies in a forward set, in plain 64-bit arithmetic.
struct RefFilter {
    // Held by reference, and the gain and statistics pointers inside it are read later, so the
    // parameters and their buffers must outlive the model.
    const CNS_UTIL_PARA& p;
    int w, h, n, mode;
    std::vector<int64_t> Rg, Bg, Gg, cR, cB, Y, W, d, cw, TR, TB;

    explicit RefFilter(const CNS_UTIL_PARA& para) : p(para), w(para.tsfso_width), h(para.tsfso_height), n(w * h)
    {
        mode = p.BilateralFilter_Mode;
        // The centre-distance part needs the distance map, which mode 0 does not build, so the
        // combination runs as mode 2.
        if (mode == 0 && p.BilateralFilter_CenterDistanceWeightEn) mode = 2;
        auto plane = [&](int c) { return std::vector<int64_t>(p.p_in_gain + c * n, p.p_in_gain + (c + 1) * n); };
        Bg = plane(0);
        Rg = plane(3);
        Gg.resize(n);
        // One green plane stands for both: the mean of Gb and Gr, rounded up on a half.
        for (int i = 0; i < n; ++i) Gg[i] = (int64_t{p.p_in_gain[n + i]} + p.p_in_gain[2 * n + i] + 1) >> 1;
        for (auto* v : {&cR, &cB, &Y, &W, &d, &cw, &TR, &TB}) v->assign(n, 0);
    }

    void maps()
    {
        int64_t ax = g_lsc_param.aspect_ratio_x, ay = g_lsc_param.aspect_ratio_y;
        // Without a configured aspect ratio 4:3 is assumed; the ratio is reduced before k is
        // formed, so 32:18 counts as 16:9 and gives k = 256 * 1000 / 81 = 3160.
        if (ax == 0 || ay == 0) ax = 4, ay = 3;
        const int64_t g = std::gcd(ax, ay);
        ax /= g;
        ay /= g;
        const int64_t k = ax * ax * 1000 / (ay * ay);
        const int64_t hw = w / 2, hh = h / 2;
        // In mode 2 distances are squared, with the horizontal part stretched by k / 1000, and
        // carry an offset of half the corner distance. They run from half at the centre cell to
        // top in the corner.
        const int64_t dmax2 = (hw * hw * k + 500) / 1000 + hh * hh, half = dmax2 / 2, top = half + dmax2;
        const int64_t D = mode == 1 ? hw + hh : mode == 2 ? top : 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int64_t dx = hw - x, dy = hh - y;
                const int i = y * w + x;
                d[i] = mode == 1 ? std::abs(dx) + std::abs(dy) : mode == 2 ? dy * dy + half + (dx * dx * k + 500) / 1000 : 0;
                // The colour threshold grows with distance. On 17 x 17 in mode 2 a limit of 3000
                // gives (133 + 89 * 3000) / 267 = 1000 at the centre and 3000 in the corner; in
                // mode 1 it starts from 0.
                TR[i] = D ? (D / 2 + d[i] * p.color_dif_up_rg) / D : 0;
                TB[i] = D ? (D / 2 + d[i] * p.color_dif_up_bg) / D : 0;
                cw[i] = dmax2 ? (half + (top - d[i]) * 256) / dmax2 : 0;
            }
    }

    int64_t scaled(int64_t x, int64_t gain, int64_t remap) const
    {
        // A zero shift is handled apart because the rounding term would need a shift by -1.
        // Otherwise it rounds to nearest: 70000 with gain 3 and remap 2 becomes 52500.
        return remap == 0 ? x * gain : (x * gain + (int64_t{1} << (remap - 1))) >> remap;
    }

    void measures(int64_t gain, int64_t remap)
    {
        const int64_t BL = int64_t{p.bright_limit} * 16;
        for (int i = 0; i < n; ++i) {
            const int64_t Rs = scaled(p.tsfso[3 * i], gain, remap), Gs = scaled(p.tsfso[3 * i + 1], gain, remap),
                          Bs = scaled(p.tsfso[3 * i + 2], gain, remap);
            // The weights 10, 16 and 6 add up to 32, which the final shift divides out. Each
            // statistic is first multiplied by its gain with 13 fraction bits, so 800, 1600, 1200
            // at unit gains give 1275.
            Y[i] = (10 * ((Rg[i] * Rs + 4096) >> 13) + 16 * ((Gg[i] * Gs + 4096) >> 13) + 6 * ((Bg[i] * Bs + 4096) >> 13) + 16) >> 5;
            // Without green there is no ratio. Zero chroma marks the cell as unusable as a centre,
            // and W keeps its initial 0, so it carries no weight as a neighbour either.
            if (Gs == 0) {
                cR[i] = cB[i] = 0;
                continue;
            }
            // Forms the gain ratio with 10 fraction bits, then the chroma with 14, so 16384 means
            // equal R and G after the gains. The green gain must not be 0, being the divisor.
            const int64_t rR = ((Gg[i] + 1) / 2 + Rg[i] * 1024) / Gg[i], rB = ((Gg[i] + 1) / 2 + Bg[i] * 1024) / Gg[i];
            cR[i] = ((Gs + 1) / 2 + Rs * rR * 16) / Gs;
            cB[i] = ((Gs + 1) / 2 + Bs * rB * 16) / Gs;
            int64_t b = 0;
            // Full weight up to 4096 below the limit, then a linear fall. With BL = 4592 a cell at
            // Y = 1275 gets (4600 - 1275) / 16 = 207; above the limit the weight is 0.
            if (Y[i] <= BL && cR[i] && cB[i]) b = (BL < 4096 || Y[i] < BL - 4096) ? 256 : (BL + 8 - Y[i]) / 16;
            const int64_t lo = std::min(cR[i], cB[i]);
            int64_t hi = std::max(cR[i], cB[i]);
            // A very low chroma is as suspect as a very high one, so it is mirrored into the high
            // range: 2048 becomes 65536, where the weight is 0, and 2340 becomes 57358, where the
            // ramp begins.
            if (lo >= 1 && lo <= 2340) hi = std::max(hi, (int64_t{1} << 27) / lo);
            // Falls from 256 at 57344 to 0 at 65536; halfway, at 61440, it gives 128.
            const int64_t c = hi < 57344 ? 256 : hi <= 65536 ? (16781312 - 256 * hi) / 8192 : 0;
            W[i] = (b * c + 128) / 256;
        }
    }

    // Says whether j belongs to the half window that starts at i: i itself and cells to its right
    // in the same row, then rows below. It is asymmetric, so a caller must test both orders to
    // find a pair.
    bool in_forward(int i, int j, int r, int t) const
    {
        const int x = i % w, y = i / w, xj = j % w, yj = j / w;
        const int xe = std::min(x + r, w - 1);
        if (yj == y) return xj >= x && xj <= xe && (xj - x) % t == 0;
        if (yj < y || (yj - y) % t != 0 || yj > std::min(y + r, h - 1)) return false;
        // In lower rows the step is counted from the clamped left edge, not from x. For x = 1, r =
        // 2, t = 2 the own row takes columns 1 and 3, but the rows below take 0 and 2.
        const int c0 = std::max(x - r, 0);
        return xj >= c0 && xj <= xe && (xj - c0) % t == 0;
    }

    // Sw, Sr and Sb total the joint, R and B weights, and Nr and Nb the weighted chroma. C totals
    // the votes of both colours and Dr and Db their signed directions; the remaining sums split
    // neighbours by whether their chroma lies above the centre's.
    struct Sums {
        int64_t Sw = 0, Sr = 0, Sb = 0, Nr = 0, Nb = 0, C = 0;
        int64_t Dr = 0, Ar = 0, ANr = 0, Br = 0, BNr = 0, Db = 0, Ab = 0, ANb = 0, Bb = 0, BNb = 0;
    };

    // Adds neighbour b to the sums of centre a. The weight uses W and cw of b but the thresholds
    // of a, so exchanging the two is not equivalent.
    void add(Sums& s, int a, int b) const
    {
        const int64_t BD = int64_t{p.bright_dif} * 128, SV = p.spat_var;
        const int64_t dY = std::abs(Y[a] - Y[b]);
        // Equal brightness gets 256, and any difference goes through the ramp. For bright_dif = 24
        // the limit BD is 3072, so a difference of 1 already drops the weight to 192.
        const int64_t wY = dY > BD ? 0 : dY == 0 ? 256 : std::min<int64_t>(256, (BD + 8 - dY) / 16);
        const int64_t L1 = std::abs(a % w - b % w) + std::abs(a / w - b / w);
        // Falls linearly from 256 at distance 0 to spat_var at distance 16 and stays there. With
        // spat_var = 40 a neighbour two steps away gets 40 + 189 = 229.
        const int64_t S = SV + ((std::max<int64_t>(16 - L1, 0) * (256 - SV) + 8) / 16);
        const int64_t u = (wY * S * W[b] + 32768) / 65536;
        const int64_t tr = mode ? TR[a] : p.color_dif_up_rg, tb = mode ? TB[a] : p.color_dif_up_bg;
        // Full weight up to 128 below the threshold, then a fall of 2 per count: 64 below it gives
        // 128, and at the threshold 0.
        auto cwt = [](int64_t dd, int64_t thr) { return dd > thr ? 0 : dd > thr - 128 ? 2 * (thr - dd) : 256; };
        const int64_t wR = cwt(std::abs(cR[a] - cR[b]), tr), wB = cwt(std::abs(cB[a] - cB[b]), tb);
        const int64_t wj = (u * ((wR * wB + 128) / 256) + 128) / 256;
        const bool sep = p.BilateralFilter_SepColorWgt == 1;
        const int64_t wr = sep ? (u * wR + 128) / 256 : wj, wb = sep ? (u * wB + 128) / 256 : wj;
        s.Sw += wj;
        s.Sr += wr;
        s.Sb += wb;
        s.Nr += wr * cR[b];
        s.Nb += wb * cB[b];
        if (!p.BilateralFilter_CenterDistanceWeightEn) return;
        const int64_t T = p.BilateralFilter_CdwTh;
        // Turns a weight into a vote of 0 to 256. With T = 128 a weight of 100 votes 72 and one of
        // 64 or less votes nothing; a weight above T votes in full, which for a negative T
        // includes weight 0.
        int64_t pr = wr > T ? 256 : std::max<int64_t>(2 * wr - T, 0), pb = wb > T ? 256 : std::max<int64_t>(2 * wb - T, 0);
        if (p.BilateralFilter_CdwJoint) pr = pb = (pr * pb + 128) / 256;
        auto dir = [&](int64_t pw, int64_t wc, int64_t ca, int64_t cb, int64_t& D, int64_t& A, int64_t& AN, int64_t& B, int64_t& BN) {
            if (pw == 0) return;
            s.C += pw;
            // A positive D means that chroma grows away from the image centre, whichever cell of
            // the pair is nearer to it; equal chroma counts as positive. Neighbours farther out
            // than a vote on direction but add nothing to the A and B sums.
            if (d[a] < d[b]) D += cb >= ca ? pw : -pw;
            else if (ca < cb) D -= pw, B += (cw[b] * wc + 128) / 256, BN += (cw[b] * wc * cb + 128) / 256;
            else D += pw, A += (cw[b] * wc + 128) / 256, AN += (cw[b] * wc * cb + 128) / 256;
        };
        dir(pr, wr, cR[a], cR[b], s.Dr, s.Ar, s.ANr, s.Br, s.BNr);
        dir(pb, wb, cB[a], cB[b], s.Db, s.Ab, s.ANb, s.Bb, s.BNb);
    }

    // Rounds to nearest except that S = 1 adds a whole 1, so 16384 / 1 gives 16385. S must not be
    // 0.
    static int64_t rdiv(int64_t N, int64_t S) { return (N + (S + 1) / 2) / S; }

    void iterate(int it)
    {
        // The window and its step widen with each pass. With radius 2, dilation 1 and no
        // extension, pass 0 uses radius 2 and step 1, pass 1 radius 4 and step 2.
        const int s = p.BilateralFilter_DilationStep * it + 1;
        const int r = p.BilateralFilter_Radius * s, t = s + p.BilateralFilter_StepExt;
        // Starting from copies lets a cell that is skipped below keep its current gains.
        std::vector<int64_t> Rn = Rg, Bn = Bg;
        auto centre = [&](int i) { return cR[i] != 0 && cB[i] != 0; };
        for (int i = 0; i < n; ++i) {
            if (!centre(i)) continue;
            Sums s;
            for (int j = 0; j < n; ++j) {
                if (in_forward(i, j, r, t)) add(s, i, j);
                // The reverse order finds the neighbours whose own half window reaches i. They
                // count only if they are usable centres themselves, and j != i keeps the centre
                // from being added twice. No other pair lies in both half windows.
                if (j != i && centre(j) && in_forward(j, i, r, t)) add(s, i, j);
            }
            int64_t nR, nB;
            if (!p.BilateralFilter_CenterDistanceWeightEn) {
                // The joint colour weight cannot exceed the R or B weight it is made from, so a
                // non-zero Sw also means non-zero Sr and Sb for the divisions below.
                if (s.Sw == 0) continue;
                nR = rdiv(s.Nr, s.Sr);
                nB = rdiv(s.Nb, s.Sb);
            } else {
                const int64_t A = p.BilateralFilter_CntTh;
                // With no joint weight a cell can still move if enough votes were cast. Then Sr or
                // Sb may be 0, hence the fallback to the cell's own chroma on the next line.
                if (s.Sw == 0 && s.C <= A * 256) continue;
                const int64_t bR = s.Sr ? rdiv(s.Nr, s.Sr) : cR[i], bB = s.Sb ? rdiv(s.Nb, s.Sb) : cB[i];
                // Picks the mean on the side that the direction votes favour: for D >= 0 the
                // neighbours not above the centre, otherwise those above it. If the preferred
                // first group is empty the second is tried, then the cell's own value.
                auto cand = [](int64_t D, int64_t Aw, int64_t AN, int64_t Bw, int64_t BN, int64_t own) {
                    return Aw != 0 && D >= 0 ? rdiv(AN, Aw) : Bw != 0 ? rdiv(BN, Bw) : own;
                };
                const int64_t cRs = cand(s.Dr, s.Ar, s.ANr, s.Br, s.BNr, cR[i]), cBs = cand(s.Db, s.Ab, s.ANb, s.Bb, s.BNb, cB[i]);
                const int64_t m = std::max<int64_t>(std::min<int64_t>(A, p.BilateralFilter_CntRamp), 1);
                // Confidence from the number of votes, reaching 256 at A full ones. For A = 3 and
                // m = 2, C = 768 gives 256, 512 gives 128 and 256 gives 0.
                const int64_t f = s.C >= A * 256 ? 256 : s.C >= (A - m) * 256 ? 256 - ((((A * 256 - s.C + 128) / 256) * 256 + m / 2) / m) : 0;
                auto conf = [&](int64_t D) -> int64_t {
                    if (s.C == 0) return 0;
                    const int64_t a = std::abs(D) * p.BilateralFilter_DirGain;
                    // Compares the net direction, amplified by DirGain, with the total vote: no
                    // confidence up to half of C, full from C on, and 128 at three quarters.
                    return a >= s.C ? 256 : 2 * a <= s.C ? 0 : ((2 * a - s.C) * 256 + s.C / 2) / s.C;
                };
                // Both directions must be trusted for the directional estimate to count, since a
                // zero in either factor makes k zero and leaves the bilateral estimate.
                const int64_t k = (conf(s.Dr) * f * conf(s.Db) + 32768) / 65536;
                nR = ((256 - k) * bR + k * cRs + 128) / 256;
                nB = ((256 - k) * bB + k * cBs + 128) / 256;
            }
            // Statistics are fixed, so a chroma target is reached by scaling the gain by target
            // over current. A gain of 8192 with chroma 10240 and target 8192 becomes 6554; W then
            // decides how much of the step is taken.
            const int64_t rn = (Rg[i] * nR + (cR[i] + 1) / 2) / cR[i], bn = (Bg[i] * nB + (cB[i] + 1) / 2) / cB[i];
            Rn[i] = (rn * W[i] + Rg[i] * (256 - W[i]) + 128) / 256;
            Bn[i] = (bn * W[i] + Bg[i] * (256 - W[i]) + 128) / 256;
        }
        Rg = Rn;
        Bg = Bn;
    }

    // The ILC correction on this model's planes, set up as the core does.
    void crr(int64_t gain, int64_t remap)
    {
        // make_unique value-initialises the record, so fields that are not set here start at zero.
        auto rec = std::make_unique<CRR_input_info>();
        std::vector<int32_t> R32(Rg.begin(), Rg.end()), Rn32 = R32, B32(Bg.begin(), Bg.end()), G32(Gg.begin(), Gg.end());
        std::vector<uint32_t> cR32(cR.begin(), cR.end()), Y32(Y.begin(), Y.end());
        int32_t flag = 0;
        rec->CNS_CRR_EN = p.CNS_CRR_EN;
        rec->p_gain_b = B32.data();
        rec->p_gain_g = G32.data();
        rec->gain_frac_bits = 13;
        rec->stat_gain = static_cast<int32_t>(gain);
        rec->stat_remap = static_cast<int32_t>(remap);
        rec->p_work_flag = &flag;
        for (int i = 0; i < n; ++i) {
            // The record takes the raw statistics plus one, before gain and remap, which are
            // passed separately.
            rec->stat_r1[i] = static_cast<int32_t>(p.tsfso[3 * i] + 1);
            rec->stat_g1[i] = static_cast<int32_t>(p.tsfso[3 * i + 1] + 1);
            rec->stat_b1[i] = static_cast<int32_t>(p.tsfso[3 * i + 2] + 1);
        }
        func_CRR_regs_parsing(rec.get(), p);
        func_CRR_correction(R32.data(), Rn32.data(), cR32.data(), Y32.data(), 0, nullptr, w, h, rec.get(), nullptr, nullptr);
        // Takes over the corrected R gains together with the returned chroma and Y, so the pass
        // that follows filters the corrected state without measuring again.
        Rg.assign(R32.begin(), R32.end());
        cR.assign(cR32.begin(), cR32.end());
        Y.assign(Y32.begin(), Y32.end());
    }

    void run()
    {
        int64_t remap = p.traw_bit_depth > 12 ? p.traw_bit_depth - 12 : 0, maxval = 0, gain = 1;
        for (int i = 0; i < 3 * n; ++i) maxval = std::max<int64_t>(maxval, p.tsfso[i]);
        // Scaling starts only above 65536. For 14 bits and a maximum of 70000 the gain is (65536
        // << 2) / 70000 = 3, which brings the maximum to 52500.
        if (maxval <= 65536) remap = 0;
        else gain = (int64_t{65536} << remap) / maxval;
        // Also covers a quotient of 0: with remap 0 and a maximum of 70000 the division gives 0,
        // which would erase the statistics.
        if (gain < 2) gain = 1;
        if (mode != 0) maps();
        for (int it = 0; it < p.it_num; ++it) {
            measures(gain, remap);
            // The correction needs this pass's chroma and Y, so it must follow measures() and come
            // before the filter reads them. It runs in the first pass alone.
            if (it == 0 && p.CNS_CRR_EN) crr(gain, remap);
            iterate(it);
        }
    }
};

// ILC settings under which the correction lowers every red gain: IR kernel
// 1.0 everywhere, strength 200 counts of red, every weight full.
void enable_crr(CNS_UTIL_PARA& p)
{
    p.CNS_CRR_EN = 1;
    p.ALGO_MODE = 0;
    p.CNS_CRR_STR = 256;
    p.awb_gain[0] = p.awb_gain[1] = p.awb_gain[2] = 512;
    p.CNS_CRR_CORR_RG_WGT_BB = 0;
    p.CNS_CRR_CORR_RG_WGT_LB = 1;
    p.CNS_CRR_CORR_RG_WGT_MB = 100000;
    p.CNS_CRR_CORR_RG_WGT_UB = 200000;
    p.CNS_CRR_CORR_Y_WGT_BB = 0;
    p.CNS_CRR_CORR_Y_WGT_LB = 1;
    p.CNS_CRR_CORR_Y_WGT_MB = p.CNS_CRR_CORR_Y_WGT_MB2 = 100000;
    p.CNS_CRR_CORR_Y_WGT_UB = p.CNS_CRR_CORR_Y_WGT_UB2 = 200000;
    p.CNS_CRR_CORR_SAT_LB = 100000;
    p.CNS_CRR_CORR_SAT_UB = 200000;
    p.CNS_IR_correction_max = 200;
    p.CNS_IR_light_wgt_UB = p.CNS_IR_light_wgt_MB = p.CNS_IR_light_wgt_LB = 4096;
    p.CNS_IR_light_pct_LB = 0;
    p.CNS_IR_light_pct_MB = 2048;
    p.CNS_IR_light_pct_UB = 4096;
    p.CNS_IR_LV_wgt_UB = p.CNS_IR_LV_wgt_LB = 4096;
    p.IR_leak_info[0] = 0.5f;
    std::fill(std::begin(p.TsfPara_FW_IR_TBL), std::end(p.TsfPara_FW_IR_TBL), 2048 << 16);
}

struct FilterCase {
    const char* name;
    int mode, cdw, sep, joint, radius, step_ext, dilation, cnt_th, ramp, dir_gain, cdw_th;
    int aspect_x, aspect_y;
    bool crr;
};

constexpr FilterCase kFilterCases[] = {
    {"plain joint weights", 0, 0, 0, 0, 2, 0, 1, 0, 0, 0, 0, 0, 0, false},
    {"plain separate weights, step 2", 0, 0, 1, 0, 3, 1, 1, 0, 0, 0, 0, 0, 0, false},
    {"L1 map thresholds", 1, 0, 1, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, false},
    {"centre distance, joint votes", 2, 1, 0, 1, 2, 0, 1, 3, 2, 10, 128, 0, 0, false},
    {"centre distance, separate votes", 2, 1, 1, 0, 2, 0, 1, 24, 8, 4, 100, 32, 18, false},
    {"mode conflict becomes mode 2", 0, 1, 0, 1, 4, 0, 1, 2, 8, 10, 128, 0, 0, false},
    {"plain with ILC correction", 0, 0, 1, 0, 2, 0, 1, 0, 0, 0, 0, 0, 0, true},
    {"centre distance with ILC correction", 2, 1, 0, 1, 2, 0, 1, 3, 2, 10, 128, 0, 0, true},
    // a negative vote threshold: a pair with zero weights still votes
    {"centre distance, negative vote threshold", 2, 1, 1, 0, 2, 0, 1, 3, 2, 10, -40, 0, 0, false},
    {"centre distance, joint votes, negative threshold", 1, 1, 0, 1, 3, 0, 1, 3, 2, 10, -1, 0, 0, false},
};

TEST(CnsCoreRatioFilter, MatchesBruteForceReference)
{
    // The aspect ratio is global state that later tests depend on. The checks in the loop are
    // EXPECT macros, which do not return, so the restore at the end is reached after a mismatch
    // too.
    const LSC_PARAM_T saved = g_lsc_param;
    for (const FilterCase& fc : kFilterCases) {
        g_lsc_param.aspect_ratio_x = fc.aspect_x;
        g_lsc_param.aspect_ratio_y = fc.aspect_y;
        // The model compares each cell with each other cell in every pass, so 30 cells keep ten
        // cases quick while still giving windows that are cut at all borders.
        Job j(6, 5);
        std::mt19937 rng(11);
        for (int i = 0; i < j.n(); ++i)
            j.set_stat(i, 700 + rng() % 500, 1500 + rng() % 300, 1000 + rng() % 500);
        j.set_stat(7, 800, 0, 900);          // G = 0
        j.set_stat(20, 9000, 70000, 15000);  // too bright; 14 bits: remap 2, gain 3
        for (int i = 0; i < j.n(); ++i) {
            j.gain(0, i) = 7000 + static_cast<int32_t>(rng() % 3000);
            j.gain(1, i) = 8000 + static_cast<int32_t>(rng() % 400);
            j.gain(2, i) = 8000 + static_cast<int32_t>(rng() % 400);
            j.gain(3, i) = 7000 + static_cast<int32_t>(rng() % 3000);
        }
        j.para.it_num = 2;
        j.para.traw_bit_depth = 14;
        j.para.bright_limit = 287;  // BL = 4592: most cells are on the brightness ramp
        j.para.bright_dif = 24;
        j.para.spat_var = 40;
        j.para.color_dif_up_rg = 2500;
        j.para.color_dif_up_bg = 1800;
        j.para.BilateralFilter_Mode = fc.mode;
        j.para.BilateralFilter_CenterDistanceWeightEn = fc.cdw;
        j.para.BilateralFilter_SepColorWgt = fc.sep;
        j.para.BilateralFilter_CdwJoint = fc.joint;
        j.para.BilateralFilter_Radius = fc.radius;
        j.para.BilateralFilter_StepExt = fc.step_ext;
        j.para.BilateralFilter_DilationStep = fc.dilation;
        j.para.BilateralFilter_CntTh = fc.cnt_th;
        j.para.BilateralFilter_CntRamp = fc.ramp;
        j.para.BilateralFilter_DirGain = fc.dir_gain;
        j.para.BilateralFilter_CdwTh = fc.cdw_th;
        if (fc.crr) enable_crr(j.para);
        // The model is built and run before run() sets these pointers, so they are needed here
        // already.
        j.para.tsfso = j.stats.data();
        j.para.p_in_gain = j.gains.data();

        RefFilter ref(j.para);
        ref.run();
        j.run();
        std::vector<int32_t> R(ref.Rg.begin(), ref.Rg.end()), B(ref.Bg.begin(), ref.Bg.end());
        // Guards against an empty comparison: if the settings switched the filter off, model and
        // core would agree without testing anything.
        EXPECT_NE(R, plane_of(j.gains, 3, j.n())) << fc.name << ": the filter must change something";
        // The core delivers a 17 x 17 table, so the model's 6 x 5 planes go through the same
        // resize before the comparison.
        EXPECT_EQ(out_plane(j, 3), as_u32(to_17(R, 6, 5))) << fc.name;
        EXPECT_EQ(out_plane(j, 0), as_u32(to_17(B, 6, 5))) << fc.name;
        EXPECT_EQ(j.flag, fc.crr ? 1 : 0) << fc.name;
    }
    g_lsc_param = saved;
}

TEST(CnsCoreRatioFilter, ReferenceMapsMatchTheWorkedExample)
{
    // 4:3 on 17 x 17 in mode 2: k = 1777, dmax2 = 178, top = 267; the
    // centre has d = 89 and cw = 256, a corner cw = 0.
    CNS_UTIL_PARA p{};
    std::vector<int32_t> g(4 * 289, 8192);
    p.tsfso_width = p.tsfso_height = 17;
    p.p_in_gain = g.data();
    p.BilateralFilter_Mode = 2;
    RefFilter ref(p);
    // Reads the aspect ratio from g_lsc_param, so the expected numbers hold while it is unset or
    // 4:3. The corner follows as 64 vertically, 114 horizontally and the offset 89, together 267.
    ref.maps();
    EXPECT_EQ(ref.d[8 * 17 + 8], 89);
    EXPECT_EQ(ref.cw[8 * 17 + 8], 256);
    EXPECT_EQ(ref.d[0], 267);
    EXPECT_EQ(ref.cw[0], 0);
}

TEST(CnsCoreRatioFilter, StepBelowOneEnds)
{
    // A step of 0 or less would never leave the window; it counts as 1.
    Job a = filter_job(8, 6), b = filter_job(8, 6);
    a.set_stat(20, 1000, 1600, 1000);
    b.set_stat(20, 1000, 1600, 1000);
    // The other job has extension 0 and so step 1. With dilation 0 the step is the same in all
    // three passes, and clamping 0 to 1 must make both runs identical.
    a.para.BilateralFilter_StepExt = -1;   // t = 0 in iteration 0
    a.para.BilateralFilter_DilationStep = 0;
    b.para.BilateralFilter_DilationStep = 0;
    a.run();
    b.run();
    EXPECT_EQ(a.out, b.out);
}

TEST(CnsCoreRatioFilter, ExtremeWindowSettingsStayBounded)
{
    // Host words at their limits: no overflow, the step stays at least 1
    // and the window within the grid.
    struct Row { int32_t radius, dilation, step_ext, spat_var, bright_dif; };
    const Row rows[] = {{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN, INT32_MAX},
                        {INT32_MIN, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MIN},
                        {INT32_MAX, 0, 0, 0, 64}};
    for (const Row& r : rows) {
        Job j = filter_job(17, 17);
        j.set_stat(8 * 17 + 8, 1000, 1600, 1400);
        j.para.BilateralFilter_Radius = r.radius;
        j.para.BilateralFilter_DilationStep = r.dilation;
        j.para.BilateralFilter_StepExt = r.step_ext;
        j.para.spat_var = r.spat_var;
        j.para.bright_dif = r.bright_dif;
        j.para.BilateralFilter_CenterDistanceWeightEn = 1;
        j.para.BilateralFilter_Mode = 2;
        j.para.BilateralFilter_CntTh = INT32_MAX;
        j.para.BilateralFilter_CntRamp = INT32_MIN;
        j.para.BilateralFilter_DirGain = INT32_MAX;
        j.para.BilateralFilter_CdwTh = INT32_MIN;
        j.run();
        EXPECT_TRUE(j.guards_intact());
        // R and B have no simple expected value under such settings. The greens do, because the
        // ratio filter does not change them, so they and the guard words show stray writes.
        EXPECT_EQ(out_plane(j, 1), as_u32(plane_of(j.gains, 1, 289)));
    }
}

// ---------------------------------------------------------------------------
// Set-up logs and statistics scaling.

TEST(CnsCoreSetup, ModeConflictIsLoggedAsError)
{
    LogCapture log;
    Job j(17, 17);
    j.para.BilateralFilter_CenterDistanceWeightEn = 1;
    j.run();
    bool found = false;
    for (const auto& l : log.lines())
        if (l.text == "BilateralFilter_Mode & BilateralFilter_CenterDistanceWeightEn conflict, auto fixed\n") {
            found = true;
            EXPECT_EQ(l.level, UTIL_LOG_ERROR);
            EXPECT_EQ(l.module, LSC_LOG_MODULE);
        }
    EXPECT_TRUE(found);
    // A second capture, so the message of the first run cannot satisfy or spoil the check on the
    // corrected settings.
    LogCapture quiet;
    j.para.BilateralFilter_Mode = 2;
    j.run();
    EXPECT_FALSE(quiet.contains("conflict"));
}

TEST(CnsCoreSetup, StatisticsScalingDebugLine)
{
    struct Row { int bits; uint32_t maxval; const char* line; };
    const Row rows[] = {
        {14, 70000, "[TSF_Plus] traw_bit_depth=14, remap=2, maxval=70000, gain=3\n"},
        {14, 65536, "[TSF_Plus] traw_bit_depth=14, remap=0, maxval=65536, gain=1\n"},
        {12, 70000, "[TSF_Plus] traw_bit_depth=12, remap=0, maxval=70000, gain=1\n"},
        {16, 200000, "[TSF_Plus] traw_bit_depth=16, remap=4, maxval=200000, gain=5\n"},
        // The shift is capped at 14 so 65536 << remap stays in 32 bits.
        {40, 70000, "[TSF_Plus] traw_bit_depth=40, remap=14, maxval=70000, gain=15339\n"},
    };
    for (const Row& r : rows) {
        LogCapture log;
        Job j(17, 17);
        j.uniform_stats(100, 200, 300);
        // One cell carries the maximum, so the line shows that the whole grid is scanned. The job
        // has no iterations: the line comes from the set-up.
        j.set_stat(5, 10, r.maxval, 10);
        j.para.traw_bit_depth = r.bits;
        j.para.debug = 1;
        j.run();
        EXPECT_TRUE(log.has(r.line)) << r.line;
    }
}

TEST(CnsCoreSetup, Gcd)
{
    // The sign follows C++ remainders: -12 % 8 is -4 and 8 % -4 is 0, so the result is -4.
    // INT32_MIN with -1 needs care because that remainder is undefined in C++.
    struct Row { int32_t a, b, want; };
    const Row rows[] = {{12, 8, 4}, {8, 12, 4}, {5, 0, 5}, {0, 7, 7}, {0, 0, 0}, {-12, 8, -4},
                        {16, 9, 1}, {INT32_MIN, -1, -1}, {INT32_MIN, 0, INT32_MIN}};
    for (const Row& r : rows) EXPECT_EQ(GCD(r.a, r.b), r.want) << r.a << ", " << r.b;
}

// ---------------------------------------------------------------------------
// High-frequency stage.

TEST(CnsCoreHighFrequency, RatioFiltersWorkOnTheFilteredGains)
{
    std::mt19937 rng(3);
    // With it_num at 0 the ratio filter does not run, so the outputs show the high-frequency stage
    // alone. Each row works on a copy of this job and starts from the same gains.
    Job base(17, 17);
    for (auto& g : base.gains) g = 7000 + static_cast<int32_t>(rng() % 2500);
    const int n = 289;
    const auto B = plane_of(base.gains, 0, n), Gb = plane_of(base.gains, 1, n), Gr = plane_of(base.gains, 2, n),
               R = plane_of(base.gains, 3, n);
    std::vector<int32_t> G(n);
    for (int i = 0; i < n; ++i) G[i] = (Gb[i] + Gr[i] + 1) >> 1;

    struct Row { const char* name; int hf, sub; };
    const Row rows[] = {{"median", 1, 0}, {"mean then median", 2, 0}, {"average", 1, 1}, {"mean then average", 2, 1}};
    for (const Row& r : rows) {
        std::vector<int32_t> x = R, y = B, qx(n), qy(n), ox(n), oy(n);
        // In mode 2 the mean runs first and its x and y are what the second filter reads, so the
        // order of these calls matters.
        if (r.hf == 2) cns_gain_mean_filter(qx.data(), G.data(), qy.data(), x.data(), y.data(), 17, 17);
        if (r.sub == 0) {
            ox = x;
            oy = y;
            cns_gain_median_filter(x.data(), G.data(), y.data(), ox.data(), oy.data(), 17, 17);
        } else {
            cns_gain_average_filter(x.data(), G.data(), y.data(), ox.data(), oy.data(), 17, 17);
        }
        Job j = base;
        j.para.high_f_filter = r.hf;
        j.para.high_f_sub_mode = r.sub;
        j.run();
        EXPECT_EQ(out_plane(j, 3), as_u32(ox)) << r.name;
        EXPECT_EQ(out_plane(j, 0), as_u32(oy)) << r.name;
        EXPECT_EQ(out_plane(j, 1), as_u32(Gb)) << r.name;
    }
}

TEST(CnsCoreHighFrequency, HistogramFilterReadsTheFilteredGains)
{
    Job j(17, 17);
    std::mt19937 rng(9);
    for (int i = 0; i < j.n(); ++i) j.set_stat(i, 700 + rng() % 300, 1600, 1100 + rng() % 300);
    fill_distinct_gains(j);
    CNS_UTIL_PARA& p = j.para;
    p.firf2d_en = 1;
    p.awb_gain[0] = p.awb_gain[1] = p.awb_gain[2] = 512;
    p.x1 = -2 << 20;
    p.x2 = 2 << 20;
    p.nbins = 33;
    p.filtersize = 5;
    p.max_radius = 30 << 20;
    p.min_radius = 20 << 20;
    p.cnt_power = 1;
    std::fill(std::begin(p.filter_quadrant), std::end(p.filter_quadrant), 1 << 20);
    // FIRF2D_Gain is called directly before run() has set the pointer, so the statistics must be
    // attached by hand.
    p.tsfso = j.stats.data();

    const int n = j.n();
    std::vector<int32_t> R = plane_of(j.gains, 3, n), B = plane_of(j.gains, 0, n), G(n), oR(n), oB(n);
    for (int i = 0; i < n; ++i) G[i] = (j.gain(1, i) + j.gain(2, i) + 1) >> 1;
    FIRF2D_Gain(oR.data(), oB.data(), R.data(), G.data(), B.data(), p);
    // Makes sure the settings let the filter act; otherwise the comparisons below would also pass
    // with the stage skipped.
    ASSERT_NE(oR, R);
    j.run();
    EXPECT_EQ(out_plane(j, 3), as_u32(oR));
    EXPECT_EQ(out_plane(j, 0), as_u32(oB));
}

TEST(CnsCoreHighFrequency, ChangeFiltersKeepGainsEqualToTheirReference)
{
    // Without iterations the gains equal the values they are compared with, so there is no change
    // to smooth and the result must be the input, also for sub-modes outside the known ones.
    for (int sub : {2, 3, 4, 5, -1}) {
        Job j(17, 17);
        fill_distinct_gains(j);
        j.gain(3, 40) = 0;  // a zero gain counts as no change
        j.para.high_f_filter = 1;
        j.para.high_f_sub_mode = sub;
        j.run();
        for (int c = 0; c < 4; ++c) EXPECT_EQ(out_plane(j, c), as_u32(plane_of(j.gains, c, 289))) << "sub-mode " << sub;
    }
}

TEST(CnsCoreHighFrequency, ChangeFiltersSmoothTheChange)
{
    // The iterations lower an outlier's R gain; the 3 x 3 mean of the changes
    // spreads that change over its neighbours.
    Job j = filter_job(17, 17);
    const int c = 8 * 17 + 8;
    j.set_stat(c, 1000, 1600, 1000);
    // Copied before the high-frequency stage is switched on, so both jobs share the three filter
    // passes and differ in the smoothing alone.
    Job plain = j;
    plain.run();
    j.para.high_f_filter = 1;
    j.para.high_f_sub_mode = 3;
    j.run();
    EXPECT_LT(plain.outv(3, c), 8192u);
    EXPECT_GT(j.outv(3, c), plain.outv(3, c));  // smoothed toward no change
    EXPECT_LT(j.outv(3, c + 1), 8192u);         // neighbours take part of it
}

// ---------------------------------------------------------------------------
// Large output.

TEST(CnsCoreLargeOutput, GreensPassThroughAndRatiosAreCarriedOver)
{
    // 64 x 64 is the first square size beyond the 17 x 17 table and, with 4096 points, exactly the
    // largest output accepted.
    Job j(17, 17, 64, 64);
    for (int i = 0; i < 289; ++i) {
        j.gain(3, i) = 2 * 8192;  // R/G = 2.0
        j.gain(0, i) = 4096;      // B/G = 0.5
    }
    const int P = 64 * 64;
    for (int i = 0; i < P; ++i) {
        j.out[i] = 1;
        // On this path the output buffer is also input: the core reads the full-size greens from
        // it. R and B start at 1 so that values left unwritten are noticed.
        j.out[P + i] = 8000 + i % 97;          // Gb
        j.out[2 * P + i] = 8100 + i % 89;      // Gr
        j.out[3 * P + i] = 1;
    }
    j.mult[0] = 1024;
    j.mult[1] = 2048;
    j.mult[2] = 512;
    j.para.pref_gain_enable = 1;  // not used on this path
    j.para.pref_decimal_bit = 15;
    j.run();
    for (int i = 0; i < P; ++i) {
        const uint32_t gb = 8000 + i % 97, gr = 8100 + i % 89;
        ASSERT_EQ(j.outv(1, i), 2 * gb) << i;
        // R is built from Gr and B from Gb, using the greens before their multiplier. For i = 0 Gr
        // is 8100, so R is 2 * 8100 halved to 8100, while Gr itself leaves as 16200.
        ASSERT_EQ(j.outv(2, i), 2 * gr) << i;
        ASSERT_EQ(j.outv(3, i), gr) << i;      // 2 * Gr * 512 / 1024
        ASSERT_EQ(j.outv(0, i), gb / 2) << i;
    }
    EXPECT_TRUE(j.guards_intact());
    EXPECT_EQ(j.flag, 0);
}

TEST(CnsCoreLargeOutput, SingleRowGridStaysInsideItsPlanes)
{
    Job j(30, 1, 64, 64);
    const int P = 64 * 64;
    // The greens have to be filled in first, since the large output takes its level from them;
    // with R/G and B/G at 1.0, R and B must come out as 8192 too.
    for (int i = 0; i < P; ++i) j.out[P + i] = j.out[2 * P + i] = 8192;
    j.run();
    EXPECT_EQ(j.outv(3, 100), 8192u);
    EXPECT_EQ(j.outv(0, P - 1), 8192u);
    EXPECT_TRUE(j.guards_intact());
}

// ---------------------------------------------------------------------------
// Guards and the flag.

TEST(CnsCoreGuards, OversizedGridsAreRejected)
{
    struct Row { const char* name; int w, h, ow, oh; const char* line; };
    const Row rows[] = {
        {"grid", 40, 31, 17, 17, "[cns_core] grid 40x31 exceeds 1200 cells\n"},
        {"grid overflow", 65536, 65536, 17, 17, "[cns_core] grid 65536x65536 exceeds 1200 cells\n"},
        {"output", 17, 17, 65, 64, "[cns_core] output grid 65x64 exceeds 4096 points\n"},
        {"negative output", 17, 17, -100, 100, "[cns_core] output grid -100x100 exceeds 4096 points\n"},
    };
    for (const Row& r : rows) {
        LogCapture log;
        // The buffers are made for a clamped size, as the real one could not be allocated; the
        // rejected sizes go into para afterwards. A negative output size is refused as well,
        // although its product lies below 4096.
        Job j(std::min(r.w, 40), std::min(r.h, 31), 17, 17);
        j.para.tsfso_width = r.w;
        j.para.tsfso_height = r.h;
        j.para.out_width = r.ow;
        j.para.out_height = r.oh;
        j.run();
        EXPECT_TRUE(log.has(r.line)) << r.name;
        EXPECT_TRUE(j.untouched()) << r.name;
        EXPECT_EQ(j.flag, 0) << r.name;
    }
}

TEST(CnsCoreGuards, EmptyGridWritesOnlyTheFlag)
{
    for (auto [w, h] : {std::pair{0, 17}, std::pair{17, 0}, std::pair{-3, 5}}) {
        LogCapture log;
        // Built at a normal size and changed afterwards, so a write would have somewhere to land
        // and be seen. Unlike an oversized grid, an empty one is not logged.
        Job j(17, 17);
        j.para.tsfso_width = w;
        j.para.tsfso_height = h;
        j.run();
        EXPECT_TRUE(j.untouched());
        EXPECT_EQ(j.flag, 0);
        EXPECT_TRUE(log.lines().empty());
    }
}

TEST(CnsCoreGuards, FlagFollowsTheCorrection)
{
    struct Row { const char* name; int en, algo, it_num, want; };
    const Row rows[] = {{"works", 1, 0, 1, 1}, {"mode 2 does not act", 1, 2, 1, 0}, {"no iterations", 1, 0, 0, 0}};
    for (const Row& r : rows) {
        Job j(6, 5);
        // On uniform cells the ratio filter has nothing to move, so an R gain below 8192 can come
        // only from the correction. That correction belongs to the first pass, hence no effect
        // without iterations.
        j.uniform_stats(800, 1600, 1200);
        enable_crr(j.para);
        j.para.CNS_CRR_EN = r.en;
        j.para.ALGO_MODE = r.algo;
        j.para.it_num = r.it_num;
        j.run();
        EXPECT_EQ(j.flag, r.want) << r.name;
        if (r.want) EXPECT_LT(j.outv(3, 0), 8192u) << r.name;
        else EXPECT_EQ(j.outv(3, 0), 8192u) << r.name;
    }
}

TEST(CnsCoreGuards, FlagIsWrittenWithCrrOff)
{
    Job j(17, 17);
    j.flag = 5;
    j.para.it_num = 2;
    j.run();
    EXPECT_EQ(j.flag, 0);
}

// Runs j with its nth nothrow allocation failing; checks that nothing was
// written and that the error names what was missing.
void expect_failed_run(Job& j, int nth, const char* what)
{
    LogCapture log;
    // Armed directly before the call and disarmed directly after it, so that allocations made by
    // the checks and the log do not use up the countdown.
    g_fail_nothrow_in = nth;
    j.run();
    g_fail_nothrow_in = -1;
    EXPECT_TRUE(j.untouched()) << what;
    // Still the starting value: a failed allocation leaves the flag alone, whereas a rejected grid
    // sets it to 0.
    EXPECT_EQ(j.flag, 77) << what;
    EXPECT_TRUE(log.contains(what)) << what;
}

TEST(CnsCoreGuards, FailedAllocationWritesNothing)
{
    // Working storage: allocated on a thread's first call.
    std::thread([] {
        Job j(17, 17);
        expect_failed_run(j, 0, "working storage");
        // The next call allocates and runs.
        j.run();
        EXPECT_EQ(j.outv(1, 0), 8192u);
        EXPECT_EQ(j.flag, 0);
    }).join();

    // Resizing temporaries: the third plane's allocation fails.
    Job warm(17, 17);
    warm.run();
    Job j(40, 30);
    expect_failed_run(j, 2, "resize buffer");
}

// The pair filter under every combination of its per-call switches, on
// random statistics and gains: each output is pinned (recorded from the
// plain, switch-testing form of the filter), so a specialised form must
// keep every bit.
TEST(CnsCoreFilter, EverySwitchCombinationKeepsItsOutput)
{
    struct Row {
        int32_t mode, sep, cdw, joint;
        uint32_t want;
    };
    // The joint switch is varied only with the centre-distance part on, since without it no votes
    // are formed. Rows for mode 0 and mode 2 with that part on must therefore share their values.
    constexpr Row kRows[] = {
        // mode 0 with the centre-distance part runs as mode 2
        {0, 0, 0, 0, 0x83ab7456u}, {0, 1, 0, 0, 0x492e5bf9u},
        {2, 0, 0, 0, 0x4f6c7a78u}, {2, 1, 0, 0, 0xcf230081u},
        {0, 0, 1, 0, 0x0446a0b7u}, {0, 1, 1, 0, 0x8288fbecu},
        {2, 0, 1, 0, 0x0446a0b7u}, {2, 1, 1, 0, 0x8288fbecu},
        {0, 0, 1, 1, 0x4c8a8fc6u}, {0, 1, 1, 1, 0x29ac2bc6u},
        {2, 0, 1, 1, 0x4c8a8fc6u}, {2, 1, 1, 1, 0x29ac2bc6u},
    };
    for (const Row& r : kRows) {
        Job j(40, 30);
        std::mt19937 rng(5);
        // Ratios that fall away from the centre, with noise, so the
        // direction sums have something to vote on.
        for (int i = 0; i < j.n(); ++i) {
            // At most 20 + 15 = 35, so the unsigned differences below stay positive: 1400 - 25 *
            // 35 = 525 for R and 670 for B.
            const uint32_t d = static_cast<uint32_t>(std::abs(i % 40 - 20) + std::abs(i / 40 - 15));
            const uint32_t sr = 1400 - 25 * d + rng() % 60;  // one draw per statement: a fixed order
            const uint32_t sg = 1800 + rng() % 60;
            const uint32_t sb = 1300 - 18 * d + rng() % 60;
            j.set_stat(i, sr, sg, sb);
        }
        // Drawn after the statistics from the same generator; changing the order or number of
        // draws would change the inputs and thus the recorded values.
        for (auto& g : j.gains) g = 7000 + static_cast<int32_t>(rng() % 2400);
        j.para.it_num = 2;
        j.para.color_dif_up_rg = 300;
        j.para.color_dif_up_bg = 400;
        j.para.BilateralFilter_Mode = r.mode;
        j.para.BilateralFilter_SepColorWgt = r.sep;
        j.para.BilateralFilter_CenterDistanceWeightEn = r.cdw;
        j.para.BilateralFilter_CdwJoint = r.joint;
        j.para.BilateralFilter_CntRamp = 8;
        j.para.BilateralFilter_Radius = 3;
        j.para.BilateralFilter_CntTh = 4;
        j.para.BilateralFilter_DilationStep = 1;
        j.para.BilateralFilter_DirGain = 64;
        j.para.BilateralFilter_CdwTh = 64;
        j.run();
        uint32_t hash = 2166136261u;
        // Each step depends on the one before, so moved values alter the hash as well as changed
        // ones. It covers the four planes and leaves out the guard words.
        for (size_t k = 0; k < 4 * static_cast<size_t>(j.P); ++k) hash = (hash ^ j.out[k]) * 16777619u;
        EXPECT_EQ(hash, r.want) << "mode " << r.mode << " sep " << r.sep << " cdw " << r.cdw << " joint " << r.joint;
    }
}

}  // namespace
