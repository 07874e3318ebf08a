/*
 * Checks the service calls of the core: filling request records for other stages, scaling
 * statistics to the 40 x 30 grid, aligning channel means, converting between gain planes and
 * coefficient tables, and preparing the black-cloth request. Nearly all tests run on ServicesCore,
 * which sets geometry and buffer pointers in a TsfCore by hand instead of going through
 * initialization. Gains travel as four planes of 289 words, and tables as 32 words per block.
 * Guard words and fill patterns reveal writes outside the expected range, and refused calls must
 * leave their output as it was. The last test repeats the round trip and the black-cloth request
 * on a core set up by TsfInit.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/AppTsf.h"
#include "engine/TsfCore.h"
#include "engine_init_fixture.h"
#include "lsc_table_eval.h"
#include "lsc_table_fit.h"
#include "platform/util_log.h"
#include "platform/util_property.h"
#include "support/log_capture.h"
#include "table/table_fixture.h"

namespace {

// Placed one word behind a buffer's valid range, so an overrun by a single word changes it.
constexpr uint32_t kGuard = 0xA5A5A5A5u;

// A core with the areas the services use carved from vectors, on a 17 x 17
// table of a 4000 x 3000 image.
struct ServicesCore {
    // The core gets plain pointers into the vectors below, so they must not be resized after
    // construction and have to live as long as the core is used.
    std::unique_ptr<TsfCore> core = std::make_unique<TsfCore>();
    // 289 is 17 x 17, one entry per grid point. That is more than the 16 x 16 = 256 blocks of the
    // largest grid used here.
    std::vector<ShadingBlock> blocks = std::vector<ShadingBlock>(289);
    std::vector<uint32_t> tbl_src;
    std::vector<int32_t> coef_work;
    std::unique_ptr<FitWork> fit;

    // Smaller grids can be passed, but the buffers keep their size for 17 x 17 points.
    explicit ServicesCore(int gx = 17, int gy = 17)
    {
        TsfCore& c = *core;
        c.LscParam_ = make_geometry(4000, 3000, gx, gy);
        c.tsfso_width_ = 40;
        c.tsfso_height_ = 30;
        c.tsfso_num_ = 1200;
        c.blk_ = 16;
        c.blk_sq_ = 256;
        // 32 words for each of 256 blocks, that is 8192 words or 32768 bytes. The size checks of
        // TsfCoreUpdateAndGain2Coef are tested against this limit.
        tbl_src.assign(32 * 256, 0);
        coef_work.assign(48 * 256, 0);
        // FitWork is built from the geometry, so LscParam_ has to be filled before this line.
        fit = std::make_unique<FitWork>(c.LscParam_);
        c.p_block_work_ = blocks.data();
        c.p_tbl_src_ = tbl_src.data();
        c.p_coef_work_ = coef_work.data();
        c.spline_ = fit->s;
    }
    // Lets a test write sc->member for the core and sc.member for the fixture's own buffers.
    TsfCore* operator->() { return core.get(); }
};

// Four gain planes with a stride of 289 entries and a guard word behind.
std::vector<int32_t> gain_planes(int32_t fill = 0x11111111)
{
    std::vector<int32_t> g(4 * 289 + 1, fill);
    g.back() = static_cast<int32_t>(kGuard);
    return g;
}

// Builds a table whose blocks hold only the constant term. Each block has 32 words, 8 for each of
// the four channels, and all other coefficients stay 0, so the surface is flat.
std::vector<uint32_t> uniform_c11_table(int blocks, int32_t c11)
{
    std::vector<uint32_t> t(32 * blocks, 0);
    for (int b = 0; b < blocks; ++b)
        for (int c = 0; c < 4; ++c) lsc_coef_field_set(&t[32 * b + 8 * c], 11, lsc_coef_encode(c11));
    return t;
}

}  // namespace

// Sets each source to a value of its own and checks where it arrives. The getters hand out
// pointers to the core's buffers, so the tests compare addresses and not contents.
TEST(CoreGetters, FillFromEnvironmentAndGeometry)
{
    ServicesCore sc;
    TsfCore& c = *sc.core;
    uint32_t gu_tbl[4], golden[4], work[4], align[4], golden_gain[4];
    c.EnvInfo_.is_have_otp = 2;
    c.EnvInfo_.EnableGUAlign = 3;   // AND with is_have_otp, bit by bit
    // Masked with is_have_otp like the field above: 1 & 2 = 0, so the switch arrives as off
    // although it is set here. EnableLumaComp is not masked and stays 5.
    c.EnvInfo_.EnableAlignGain = 1;
    c.EnvInfo_.EnableLumaComp = 5;
    c.EnvInfo_.EnableByDac = 1;
    c.EnvInfo_.EnableVRA = 7;
    c.EnvInfo_.gu_coef_table = gu_tbl;
    c.EnvInfo_.golden_gain_input = golden;
    for (int i = 0; i < 9; ++i) c.EnvInfo_.ByDacCali[i] = 100 + i;
    for (int i = 0; i < TSF_PARA_EXTEND_WORDS; ++i) c.EnvInfo_.ParaExtend[i] = 3 * i;
    c.p_gu_align_ratio_ = align;
    c.p_gu_golden_gain_ = golden_gain;
    // The by-DAC request has no buffer of its own; its p_work is this general table area.
    c.p_gen_tbl_area_ = reinterpret_cast<int32_t*>(work);

    LSC_GU_ALIGN_RAW raw{};
    raw.gain_trans_en = 9;  // the road's field stays
    LSC_GU_ALIGN_RAW_OUT out{};
    EXPECT_EQ(c.TsfCoreGetGUalignInfo(&raw, &out), 0);
    EXPECT_EQ(raw.EnableGUAlign, 2);
    EXPECT_EQ(raw.EnableAlignGain, 0);
    EXPECT_EQ(raw.EnableLumaComp, 5);
    EXPECT_EQ(raw.tsfso_width, 40);
    EXPECT_EQ(raw.tsfso_height, 30);
    EXPECT_EQ(raw.gain_trans_en, 9);
    EXPECT_EQ(raw.lsc_param.grid_x, 17);
    EXPECT_EQ(raw.gu_coef_table, gu_tbl);
    EXPECT_EQ(raw.golden_gain_input, golden);
    EXPECT_EQ(out.p_align_ratio, align);
    EXPECT_EQ(out.p_golden_gain, golden_gain);
    EXPECT_EQ(out.p_maxval, &c.stat_maxval_);

    LSC_PARAM_DAC_INFO dac{};
    // Set by the caller before the getter runs. It must still be there afterwards, as word 10 of
    // the expected record.
    dac.dac_now = 11;
    LSC_BYDAC_INFO_STRUCTURE tables{};
    EXPECT_EQ(c.TsfCoreGetByDACInfo(&dac, &tables), 0);
    // The record is compared as 14 consecutive words, so the order of its members counts.
    // Calibration entries 0 to 6 are spread over it: 3, 6, 5 first, then 0, 1, 2 and at last 4.
    // Entries 7 and 8 do not appear in these words.
    const int32_t want_dac[14] = {103, 106, 105, 0, 0, 0, 0, 100, 101, 102, 11, 0, 104, 1};
    EXPECT_EQ(std::memcmp(&dac, want_dac, sizeof want_dac), 0);
    EXPECT_EQ(dac.lsc_param.img_width, 4000);
    EXPECT_EQ(tables.p_work, work);

    LSC_GU_ALIGN_MERGE_GAIN merge{};
    EXPECT_EQ(c.TsfCoreGetGUmergeInfo(&merge), 0);
    EXPECT_EQ(merge.tsfso_height, 30);
    EXPECT_EQ(merge.tsfso_width, 40);
    EXPECT_EQ(merge.p_align_ratio, align);
    EXPECT_EQ(merge.p_tbl_src, c.p_tbl_src_);
    EXPECT_EQ(merge.enable, 3);  // not combined with is_have_otp

    LSC_VRA vra{};
    EXPECT_EQ(c.TsfCoreGetVRAInfo(&vra), 0);
    EXPECT_EQ(vra.tsfso_height, 30);
    EXPECT_EQ(vra.enable, 7);

    TSF_CORE_P1CNS_PARA cns{};
    EXPECT_EQ(c.TsfCoreGetP1CNSInfo(&cns), 0);
    EXPECT_EQ(cns.tsfso_width, 40);
    EXPECT_EQ(cns.para_extend[255], 765);
    EXPECT_EQ(cns.lsc_param.grid_y, 17);
}

// ---- statistics scaling ---------------------------------------------------

namespace {

// Holds one frame of interleaved three-channel statistics. pi points into the vectors of the same
// object, so a copied ScaleFrame would still point at the buffers of the first one.
struct ScaleFrame {
    std::vector<uint32_t> host, host2, out;
    TSF_CORE_PROC_INFO_STRUCT pi;
    // The sources follow the given size, but the output is always 1200 blocks of three words plus
    // the guard, because the target grid is fixed at 40 x 30.
    ScaleFrame(int w, int h) : host(3 * w * h), host2(3 * w * h), out(3 * 1200 + 1, 0x77777777u)
    {
        // The first source stays below 4096 and the second starts at 5000, so the output tells
        // which of the two was read.
        for (size_t i = 0; i < host.size(); ++i) {
            host[i] = static_cast<uint32_t>((i * 37) % 4096);
            host2[i] = static_cast<uint32_t>(5000 + i);
        }
        out.back() = kGuard;
        // Has to come before the assignments below, which it would otherwise wipe out.
        std::memset(static_cast<void*>(&pi), 0, sizeof pi);
        pi.pStatHost = host.data();
        pi.pStatHost2 = host2.data();
        pi.TSFSO = out.data();
        pi.curMode = 2;
    }
};

// Channel c of the output equals the corner-aligned resampling of the
// channel's source plane.
void expect_resampled(const ScaleFrame& f, int w, int h, int c)
{
    // Pulls one channel out of the interleaved source, since BilinearScaling works on a single
    // plane. The expected values come from that same function, so this checks the channel handling
    // and the sizes passed to it, not the interpolation itself.
    std::vector<int> plane(w * h), want(1200);
    for (int i = 0; i < w * h; ++i) plane[i] = static_cast<int>(f.host[3 * i + c]);
    BilinearScaling(want.data(), plane.data(), w, h, 40, 30);
    for (int i = 0; i < 1200; ++i) ASSERT_EQ(f.out[3 * i + c], static_cast<uint32_t>(want[i])) << c << " " << i;
}

}  // namespace

TEST(CoreScaleImg, OwnGridIsCopiedWordForWord)
{
    ServicesCore sc;
    sc->EnvInfo_.ImgWidth = 40;
    sc->EnvInfo_.ImgHeight = 30;
    ScaleFrame f(40, 30);
    EXPECT_EQ(sc->TsfCoreScaleImg(&f.pi), 0);
    EXPECT_TRUE(std::equal(f.host.begin(), f.host.end(), f.out.begin()));
    EXPECT_EQ(f.out.back(), kGuard);

    // Bright image on: the second host pointer is the source.
    sc->EnvInfo_.EnableBrightImg = 1;
    // The same frame is scaled again, so the output still holds the first source and must be
    // overwritten completely.
    EXPECT_EQ(sc->TsfCoreScaleImg(&f.pi), 0);
    EXPECT_TRUE(std::equal(f.host2.begin(), f.host2.end(), f.out.begin()));
}

TEST(CoreScaleImg, LargerGridIsResampledPerChannel)
{
    ServicesCore sc;
    sc->EnvInfo_.ImgWidth = 48;
    sc->EnvInfo_.ImgHeight = 36;
    ScaleFrame f(48, 36);
    EXPECT_EQ(sc->TsfCoreScaleImg(&f.pi), 0);
    for (int c = 0; c < 3; ++c) expect_resampled(f, 48, 36, c);
    // Corners keep the source corners.
    EXPECT_EQ(f.out[0], f.host[0]);
    // Block 1199 is the last of the 40 x 30 output and block 48 * 36 - 1 = 1727 the last of the
    // source. With corner-aligned sampling the two coincide and no interpolation changes the
    // value.
    EXPECT_EQ(f.out[3 * 1199 + 2], f.host[3 * (48 * 36 - 1) + 2]);
    EXPECT_EQ(f.out.back(), kGuard);

    // A smaller grid is scaled up the same way.
    sc->EnvInfo_.ImgWidth = 12;
    sc->EnvInfo_.ImgHeight = 9;
    ScaleFrame g(12, 9);
    EXPECT_EQ(sc->TsfCoreScaleImg(&g.pi), 0);
    expect_resampled(g, 12, 9, 1);
}

TEST(CoreScaleImg, RangeLinesAndOversizedGrids)
{
    ServicesCore sc;
    // This switch turns on the range lines checked below.
    sc->TSF_CORE_DBG_SWITCH[15] = 1;
    sc->EnvInfo_.ImgWidth = 48;
    sc->EnvInfo_.ImgHeight = 36;
    ScaleFrame f(48, 36);
    // Gives each channel a constant value of 100, 101 or 102, so a single changed block decides
    // the maximum or minimum of its channel.
    for (size_t i = 0; i < f.host.size(); ++i) f.host[i] = 100 + static_cast<uint32_t>(i % 3);
    f.host[3 * 7 + 1] = 4000;  // G maximum
    f.host[3 * 9 + 2] = 3;     // B minimum
    {
        LogCapture log;
        EXPECT_EQ(sc->TsfCoreScaleImg(&f.pi), 0);
        // The 2 in brackets matches the curMode set by ScaleFrame. The outliers are found in the
        // source blocks, before the grid is reduced.
        EXPECT_TRUE(log.has("[TSFSOinfo][2]max(R,G,B) = (100,4000,102)\n"));
        EXPECT_TRUE(log.has("[TSFSOinfo][2]min(R,G,B) = (100,101,3)\n"));
    }

    // 49 x 36 = 1764 blocks do not fit the scratch: refused, output untouched.
    for (auto [w, h] : {std::pair{49, 36}, std::pair{0, 30}}) {
        sc->EnvInfo_.ImgWidth = static_cast<uint16_t>(w);
        sc->EnvInfo_.ImgHeight = static_cast<uint16_t>(h);
        // The zero-width case still needs vectors with data behind their pointers, hence a width
        // of at least 1. The core itself sees 0 from EnvInfo_.
        ScaleFrame g(std::max(w, 1), h);
        LogCapture log;
        EXPECT_NE(sc->TsfCoreScaleImg(&g.pi), 0) << w << "x" << h;
        // The last word is left out because it holds the guard and not the fill value.
        EXPECT_TRUE(std::all_of(g.out.begin(), g.out.end() - 1, [](uint32_t v) { return v == 0x77777777u; }));
        ASSERT_FALSE(log.lines().empty());
        EXPECT_EQ(log.lines().back().level, UTIL_LOG_ERROR);
    }
}

// ---- mean alignment -------------------------------------------------------

TEST(CoreAlignMean, ScalesBAndRToTheReferenceMeans)
{
    // Plane 0 is B and plane 3, starting at 867 = 3 * 289, is R. Both are scaled by reference mean
    // over target mean, with all divisions truncating.
    ServicesCore sc;
    std::vector<uint32_t> ref(4 * 289), tgt(4 * 289);
    for (int i = 0; i < 289; ++i) {
        ref[i] = 8000 + (i % 2) * 2;   // sum 2312288: mean 8000, truncated
        ref[867 + i] = 12000;          // mean 12000
        tgt[i] = i < 200 ? 1 : 0;      // sum 200: mean 0
        tgt[289 + i] = 5000 + i;
        tgt[578 + i] = 6000 + i;
        // The pattern 0, 3, 6 repeats 96 times with one 0 left over: 289 * 6000 + 96 * 9 =
        // 1734864, and 1734864 / 289 = 6002.99, truncated to 6002.
        tgt[867 + i] = 6000 + 3 * (i % 3);  // sum 1734864: mean 6002
    }
    std::vector<uint32_t> want = tgt;
    for (int i = 0; i < 289; ++i) {
        // A target mean of 0 cannot be divided by, and the plane is then filled with 0. The 200
        // ones in it have to disappear as well.
        want[i] = 0;
        want[867 + i] = 12000u * tgt[867 + i] / 6002u;
    }
    // The first and third pointers stay null; the call works on the B and R adjustment without
    // them.
    LSC_ALIGN_MEAN req{nullptr, ref.data(), nullptr, tgt.data()};
    sc->TSF_CORE_DBG_SWITCH[2] = 1;
    LogCapture log;
    EXPECT_EQ(sc->TsfCoreAlignMean(&req), 0);
    EXPECT_TRUE(log.has("TsfCoreAlignMean: avg_b_gain=8000 0, avg_r_gain=12000 6002\n"));
    EXPECT_EQ(tgt, want);  // B all 0, G planes unchanged, R scaled
    EXPECT_EQ(tgt[867], 11996u);  // 12000 * 6000 / 6002, truncated
}

// ---- coefficient table to gains -------------------------------------------

TEST(CoreCoef2Gain, FlatTableGivesUnitGainsOnEveryPoint)
{
    // A constant term of 32768 is 1.0 with 15 fraction bits, and the gains have 13, so the result
    // is 32768 / 4 = 8192.
    ServicesCore sc;
    auto table = uniform_c11_table(256, 32768);
    auto g = gain_planes();
    LSC_COEF2GAIN req{table.data(), g.data()};
    EXPECT_EQ(sc->TsfCoreCoef2Gain(&req), 0);
    // 16 blocks per direction give 17 points, so the check also covers the last column and row,
    // which have no block starting at them.
    for (int i = 0; i < 4 * 289; ++i) ASSERT_EQ(g[i], 8192) << i;
    EXPECT_EQ(static_cast<uint32_t>(g.back()), kGuard);
}

// 9 x 7 points are 8 x 6 = 48 blocks. The 63 gains of a channel lie packed at the start of its
// plane, but the next plane still begins 289 words on; the words between keep the fill value.
TEST(CoreCoef2Gain, SmallGridKeepsThePlaneStrideAndTruncatesTowardZero)
{
    ServicesCore sc(9, 7);
    // c11 = -7 (Q15) is -1.75 in Q13: -1 after truncation toward zero.
    auto table = uniform_c11_table(48, -7);
    auto g = gain_planes();
    LSC_COEF2GAIN req{table.data(), g.data()};
    EXPECT_EQ(sc->TsfCoreCoef2Gain(&req), 0);
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < 289; ++i) {
            const int32_t v = g[289 * c + i];
            if (i < 9 * 7) {
                // Top-left corners take c11 alone; right and bottom edges add zeros.
                ASSERT_EQ(v, -1) << c << " " << i;
            } else {
                ASSERT_EQ(v, 0x11111111) << c << " " << i;
            }
        }
}

// Output planes have room for 17 x 17 points, so a larger grid must be refused before anything is
// written.
TEST(CoreCoef2Gain, GridAbove17PointsIsRefused)
{
    // One grid is too large only in x, one only in y and one in both, so each direction needs its
    // own check. 17 x 18 would pass a test on the width alone.
    for (auto [gx, gy] : {std::pair{18, 17}, std::pair{17, 18}, std::pair{33, 33}}) {
        ServicesCore sc(17, 17);
        // The fixture is built for 17 x 17 and only the geometry is replaced, so the buffers do
        // not grow with the refused grid.
        sc->LscParam_ = make_geometry(4000, 3000, gx, gy);
        auto table = uniform_c11_table((gx - 1) * (gy - 1), 32768);
        auto g = gain_planes();
        LSC_COEF2GAIN req{table.data(), g.data()};
        LogCapture log;
        EXPECT_NE(sc->TsfCoreCoef2Gain(&req), 0) << gx << "x" << gy;
        EXPECT_TRUE(std::all_of(g.begin(), g.end() - 1, [](int32_t v) { return v == 0x11111111; }));
        EXPECT_TRUE(log.contains("[TsfCoreCoef2Gain][Error]"));
    }
}

// ---- gains to coefficients and back ---------------------------------------

TEST(CoreGain2Coef, RoundTripWithinTheFitTolerance)
{
    // Fits gains into a table, evaluates the table again and compares point by point, once with a
    // smooth surface and once with noise on it.
    struct Case { const char* name; int noise; unsigned seed; };
    for (const Case& k : {Case{"smooth", 0, 1}, Case{"noisy", 300, 2}}) {
        SCOPED_TRACE(k.name);
        ServicesCore sc;
        auto planes = smooth_planes(17, 17, k.noise, k.seed, 8192.0 + k.noise);
        std::vector<int32_t> gains(planes.begin(), planes.end());
        std::vector<uint32_t> table(32 * 256 + 1, 0);
        table.back() = kGuard;
        // The last two members are sizes in bytes: 32768 for the table and 4 * 289 * 4 = 4624 for
        // the gains.
        LSC_UPDATE_GAIN_AND_GAIN2COEF up{table.data(), gains.data(), 32 * 256 * 4, 4 * 289 * 4};
        EXPECT_EQ(sc->TsfCoreUpdateAndGain2Coef(&up), 0);
        EXPECT_EQ(table.back(), kGuard);
        // The source gains went through p_tbl_src_.
        EXPECT_EQ(std::memcmp(sc.tbl_src.data(), gains.data(), 4 * 289 * 4), 0);

        auto back = gain_planes();
        LSC_COEF2GAIN c2g{table.data(), back.data()};
        EXPECT_EQ(sc->TsfCoreCoef2Gain(&c2g), 0);
        // Both limits start at 0, so they describe the spread around an exact result even if all
        // edge points err to the same side.
        int lo = 0, hi = 0;
        for (int c = 0; c < 4; ++c)
            for (int y = 0; y < 17; ++y)
                for (int x = 0; x < 17; ++x) {
                    const int i = 17 * y + x;
                    const int d = back[289 * c + i] - gains[289 * c + i];
                    // These points are the top-left corner of a block, where the constant term
                    // alone gives the gain, so they must come back exactly. Points in the last
                    // column or row are evaluated at the far side of a block and carry the fit's
                    // error.
                    if (x < 16 && y < 16) {
                        ASSERT_EQ(d, 0) << c << " at " << x << "," << y;
                    } else {
                        lo = std::min(lo, d);
                        hi = std::max(hi, d);
                    }
                }
        // Right and bottom edges: the spline fit's measured edge tolerance.
        EXPECT_GE(lo, -10);
        EXPECT_LE(hi, 2);
        std::printf("%s: edge points %d..%d Q13\n", k.name, lo, hi);
    }
}

// The sizes are checked before any copying: neither the table nor the p_tbl_src_ scratch may
// change when the call is refused.
TEST(CoreGain2Coef, SizesBeyondTheBuffersAreRefused)
{
    struct Case { const char* name; int tbl_bytes, gain_bytes; };
    // The first case is one word above the 32768 bytes of p_tbl_src_, and the last is one word
    // short of the 32768 bytes that 256 blocks need. A negative size must not slip through as a
    // small one.
    constexpr Case kCases[] = {
        {"gain bytes above p_tbl_src_", 32 * 256 * 4, 128 * 256 + 4},
        {"negative gain bytes", 32 * 256 * 4, -4},
        {"table smaller than the fit writes", 32 * 256 * 4 - 4, 4 * 289 * 4},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.name);
        ServicesCore sc;
        // Large enough for the oversized request too, so only the limit of the scratch is exceeded
        // and not the source.
        std::vector<int32_t> gains(128 * 256 / 4 + 1, 8192);
        std::vector<uint32_t> table(32 * 256, 0x5A5A5A5Au);
        LSC_UPDATE_GAIN_AND_GAIN2COEF up{table.data(), gains.data(), k.tbl_bytes, k.gain_bytes};
        LogCapture log;
        EXPECT_NE(sc->TsfCoreUpdateAndGain2Coef(&up), 0);
        EXPECT_TRUE(std::all_of(table.begin(), table.end(), [](uint32_t v) { return v == 0x5A5A5A5Au; }));
        EXPECT_TRUE(std::all_of(sc.tbl_src.begin(), sc.tbl_src.end(), [](uint32_t v) { return v == 0; }));
        EXPECT_TRUE(log.contains("[TsfCoreUpdateAndGain2Coef][Error]"));
    }
}

// ---- black-cloth request --------------------------------------------------

namespace {

// Adds the tuning data and a statistics pointer for the black-cloth request. OR_DS points 420
// words into raw, the same offset the host's tuning has in the last test.
struct BlackClothCore : ServicesCore {
    std::vector<int32_t> raw = std::vector<int32_t>(420 + 1200, 0);
    uint32_t stat_r[4] = {};
    BlackClothCore()
    {
        core->TuningPara_.OR_DS = raw.data() + 420;
        // Only the address is compared in these tests, so a few words are enough.
        core->blk_sampled_.R = stat_r;
        core->TSF_CORE_DBG_SWITCH[2] = 1;
    }
    // Takes an index relative to OR_DS, so the tests use the same numbers as the core.
    int32_t& ds(int i) { return raw[420 + i]; }
};

}  // namespace

// Weights are clipped to 0..100 and then put in order; the thresholds are only put in order. Each
// correction has a log line of its own.
TEST(CoreBlackClothInfo, ClipsAndSwapsTheTuning)
{
    struct Case {
        const char* name;
        int weight, wmin, wmax, th_l, th_h;
        int want_weight, want_min, want_max, want_th_l, want_th_h;
        std::vector<const char*> lines;
    };
    // With min 130 and max -5, clipping gives 100 and 0, and the swap then gives 0 and 100. The
    // clip lines name min as too large and max as too small, which is true only before the swap.
    // The prior 1 weight is the rest to 100, so weight 40 prints 60 and 40.
    const Case kCases[] = {
        {"weight 130", 130, 10, 90, 100, 200, 100, 10, 90, 100, 200,
         {"[TsfCoreBlackClothInfo]weight > 100, clip weight to 100!!\n",
          "[TsfCoreBlackClothInfo]prior 1 weight = 0, prior 2 weight = 100\n"}},
        {"min 70 max 20", -3, 70, 20, 300, 100, 0, 20, 70, 100, 300,
         {"[TsfCoreBlackClothInfo]weight < 0, clip weight to 0!!\n",
          "[TsfCoreBlackClothInfo]weight_max < weight_min, swap weight!!\n",
          "[TsfCoreBlackClothInfo]weight_min, weight_max= (20, 70)\n",
          "[TsfCoreBlackClothInfo]weight_th_h < weight_th_l, swap weight threshold!!\n",
          "[TsfCoreBlackClothInfo]weight_th_l = 100, weight_th_h = 300.\n"}},
        {"min 130 max -5", 40, 130, -5, 5, 5, 40, 0, 100, 5, 5,
         {"[TsfCoreBlackClothInfo]weight_min > 100, clip weight_min to 100!!\n",
          "[TsfCoreBlackClothInfo]weight_max < 0, clip weight_max to 0!!\n",
          "[TsfCoreBlackClothInfo]weight_max < weight_min, swap weight!!\n",
          "[TsfCoreBlackClothInfo]prior 1 weight = 60, prior 2 weight = 40\n"}},
        {"min -1 max 101", 50, -1, 101, 0, 0, 50, 0, 100, 0, 0,
         {"[TsfCoreBlackClothInfo]weight_min < 0, clip weight_min to 0!!\n",
          "[TsfCoreBlackClothInfo]weight_max > 100, clip weight_max to 100!!\n"}},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.name);
        BlackClothCore bc;
        bc.ds(1040) = 1;
        bc.ds(1041) = 30;
        bc.ds(1042) = 255;
        bc.ds(1043) = k.wmin;
        bc.ds(1044) = k.wmax;
        bc.ds(1046) = k.th_l;
        bc.ds(1047) = k.th_h;
        bc.ds(1050) = k.weight;
        for (int i = 0; i < 9; ++i) bc.ds(1051 + i) = 10 * i;
        auto b = std::make_unique<LSC_PARAM_BLACK>();
        // A pattern other than 0 shows which members the call writes: the reserved words must
        // become 0, and the map must keep the pattern.
        std::memset(static_cast<void*>(b.get()), 0x3C, sizeof *b);
        LogCapture log;
        EXPECT_EQ(bc->TsfCoreBlackClothInfo(b.get()), 0);
        EXPECT_EQ(b->weight, k.want_weight);
        EXPECT_EQ(b->weight_min, k.want_min);
        EXPECT_EQ(b->weight_max, k.want_max);
        EXPECT_EQ(b->weight_th_l, k.want_th_l);
        EXPECT_EQ(b->weight_th_h, k.want_th_h);
        for (const char* line : k.lines) EXPECT_TRUE(log.has(line)) << line;

        EXPECT_EQ(b->enable, 1);
        EXPECT_EQ(b->EdgeThre_r, 30);
        EXPECT_EQ(b->EdgeThre_b, 255);
        EXPECT_EQ(b->eff_region[8], 80);
        EXPECT_EQ(b->smoothness_prior1, -1);
        EXPECT_EQ(b->smoothness_prior2, -1);
        EXPECT_EQ(b->tsfso_width, 40);
        EXPECT_EQ(b->tsfso_height, 30);
        EXPECT_EQ(b->tsfso, bc.stat_r);
        EXPECT_EQ(b->p_or_ds_1060, &bc.ds(1060));
        EXPECT_EQ(b->reserved0[3], 0);
        EXPECT_EQ(b->reserved1, 0);
        EXPECT_EQ(b->lsc_param.grid_x, 17);
        EXPECT_EQ(b->valid_map[0], 0x3C3C3C3C);  // the road fills the map
        EXPECT_TRUE(log.has("[TsfCoreBlackClothInfo]TsfCoreBlackCloth function = 1. (1:on/0:off)\n"));
        EXPECT_TRUE(log.has("[TsfCoreBlackClothInfo]EdgeThre_r, EdgeThre_b = (30, 255)\n"));
        EXPECT_TRUE(log.has("[TsfCoreBlackClothInfo]effective region:\n"));
        EXPECT_TRUE(log.has("| 0 | 10 | 20 |"));
        EXPECT_TRUE(log.has("| 60 | 70 | 80 |\n"));
    }
}

// A face counts as central only if it lies strictly inside all four bounds, and one such face is
// enough.
TEST(CoreBlackClothInfo, CentralFaceOnTheStatisticsGrid)
{
    // 40 x 30 grid: a central face has x0 > 10, y0 > 8, x1 < 30, y1 < 22.
    struct Case { const char* name; int entropy_en, num; TSF_FACE_RECT f0, f1; int want; };
    // Each "on the bound" case moves a single coordinate of the inside case onto its limit, so a
    // comparison that allows equality fails exactly one row. The "no faces" row keeps a matching
    // rectangle to show that the count decides whether it is read.
    const Case kCases[] = {
        {"inside", 1, 1, {11, 9, 29, 21}, {}, 1},
        {"x0 on the bound", 1, 1, {10, 9, 29, 21}, {}, 0},
        {"y0 on the bound", 1, 1, {11, 8, 29, 21}, {}, 0},
        {"x1 on the bound", 1, 1, {11, 9, 30, 21}, {}, 0},
        {"y1 on the bound", 1, 1, {11, 9, 29, 22}, {}, 0},
        {"whole grid", 1, 1, {0, 0, 40, 30}, {}, 0},
        {"second face", 1, 2, {0, 0, 40, 30}, {15, 12, 20, 18}, 1},
        {"switch off", 0, 1, {11, 9, 29, 21}, {}, 0},
        {"no faces", 1, 0, {11, 9, 29, 21}, {}, 0},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.name);
        BlackClothCore bc;
        bc.ds(1045) = k.entropy_en;
        bc->ProcInfo_.face_num = k.num;
        bc->ProcInfo_.face[0] = k.f0;
        bc->ProcInfo_.face[1] = k.f1;
        auto b = std::make_unique<LSC_PARAM_BLACK>();
        // 7 is not a possible result, so the member must be written even when the switch is off or
        // there are no faces.
        b->central_face_detection = 7;
        LogCapture log;
        EXPECT_EQ(bc->TsfCoreBlackClothInfo(b.get()), 0);
        EXPECT_EQ(b->central_face_detection, k.want);
        char line[200];
        // The line shows the rectangle of the first face even if the second one made the result 1,
        // and it leaves the rectangle out when the count is 0.
        if (k.num > 0)
            std::snprintf(line, sizeof line,
                          "[TsfCoreBlackClothInfo] Enable_face_entropy=%d, face_num=%d, (%d %d %d %d), "
                          "central_face_detection = %d\n",
                          k.entropy_en, k.num, k.f0.x0, k.f0.y0, k.f0.x1, k.f0.y1, k.want);
        else
            std::snprintf(line, sizeof line,
                          "[TsfCoreBlackClothInfo] Enable_face_entropy=%d, face_num=%d, central_face_detection = %d\n",
                          k.entropy_en, k.num, k.want);
        EXPECT_TRUE(log.has(line)) << line;
    }

    // A face count above the 15 rectangles reads only the 15.
    BlackClothCore bc;
    bc.ds(1045) = 1;
    bc->ProcInfo_.face_num = 1000;
    auto b = std::make_unique<LSC_PARAM_BLACK>();
    EXPECT_EQ(bc->TsfCoreBlackClothInfo(b.get()), 0);
    EXPECT_EQ(b->central_face_detection, 0);
}

// ---- on a core set up by TsfInit ------------------------------------------

TEST(CoreServicesAfterInit, RoundTripThroughTheCarvedWorkingBuffer)
{
    // Properties are cleared first so that settings left by an earlier test cannot influence the
    // initialization.
    utilPropertyClearAll();
    AppTsf* app = AppTsf::getInstance();
    TSF_CORE_INIT_SZIE blocks{17, 17};
    // The grid size is passed to the core before TsfInit runs.
    app->m_pTsfCore->TsfCoreGetWorkingBuffSize(&blocks);
    HostInit host;
    ASSERT_EQ(app->TsfInit(&host.rec, nullptr), 0u);
    TsfCore& c = *app->m_pTsfCore;

    auto planes = smooth_planes(17, 17, 200, 9, 8400.0);
    std::vector<int32_t> gains(planes.begin(), planes.end());
    std::vector<uint32_t> table(32 * 256 + 1, 0);
    table.back() = kGuard;
    LSC_UPDATE_GAIN_AND_GAIN2COEF up{table.data(), gains.data(), 32 * 256 * 4, 4 * 289 * 4};
    // The same round trip as on ServicesCore, but the scratch areas now come from the
    // initialization, so an area that is missing or too small would show up here.
    EXPECT_EQ(c.TsfCoreUpdateAndGain2Coef(&up), 0);
    EXPECT_EQ(table.back(), kGuard);
    auto back = gain_planes();
    LSC_COEF2GAIN c2g{table.data(), back.data()};
    EXPECT_EQ(c.TsfCoreCoef2Gain(&c2g), 0);
    for (int ch = 0; ch < 4; ++ch)
        for (int i = 0; i < 289; ++i) {
            const int d = back[289 * ch + i] - gains[289 * ch + i];
            // i % 17 is the column and i / 17 the row; only the last of each may differ from the
            // source.
            if (i % 17 < 16 && i / 17 < 16) {
                ASSERT_EQ(d, 0) << ch << " " << i;
            } else {
                ASSERT_GE(d, -10) << ch << " " << i;
                ASSERT_LE(d, 2) << ch << " " << i;
            }
        }

    // The black-cloth request reads the tuning the host gave: OR_DS = R + 420.
    host.R()[420 + 1050] = 130;
    // The weight was changed after TsfInit and still reaches the request as 130 clipped to 100, so
    // the core reads the host's tuning memory at call time and not an earlier copy.
    auto b = std::make_unique<LSC_PARAM_BLACK>();
    EXPECT_EQ(c.TsfCoreBlackClothInfo(b.get()), 0);
    EXPECT_EQ(b->weight, 100);
    EXPECT_EQ(b->enable, host.R()[420 + 1040]);
    EXPECT_EQ(b->tsfso, c.blk_sampled_.R);
    // Gives up the shared instance at the end, so the state set up here does not carry over into a
    // later test.
    app->destroyInstance(app);
}
