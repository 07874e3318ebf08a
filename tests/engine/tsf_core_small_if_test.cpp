// The core's small interface.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "QORTsf.h"
#include "engine/TsfCore.h"

namespace {

// Exercises the small calls of a TsfCore by writing its fields and reading them back: buffer
// sizes, log size, reset and exit, the smoothing switch, two copy-out calls and the seeding of the
// temporal history. Each test holds its own instance in a wrapper that destroys it at scope end.
// Copies are checked with guard words just past their end. The history tests share a fixture that
// lends the core its rings and a flat coefficient table.
struct Core {
    TsfCore* c = TsfCore::getInstance();
    ~Core() { c->destroyInstance(c); }
};

struct SizeRow {
    const char* name;
    int32_t bx, by;
    uint32_t bytes;  // 0: does not fit 32 bits
    int32_t blk;
};
// The expected size is 40 bytes per grid point, 164 per block and a fixed 1550320, where blk is
// the largest of x, y and 32 and the grid is one more. For 17 x 17: 33 * 33 * 40 + 32 * 32 * 164 +
// 1550320 = 1761816. For 4588 the sum is 4296065176, past 4294967295, so the call returns 0.
constexpr SizeRow kSizes[] = {
    {"17x17 -> 32", 17, 17, 1761816u, 32},
    {"64x48", 64, 48, 2391064u, 64},
    {"y wins", 5, 100, 101u * 101u * 40u + 100u * 100u * 164u + 1550320u, 100},
    {"negative -> 32", -5, -70, 1761816u, 32},
    {"largest fitting", 4587, 0, 4294193396u, 4587},
    {"first too large", 4588, 0, 0u, 0},
    {"huge", 0x7fffffff, 1, 0u, 0},
};

TEST(TsfCoreSmallIf, WorkingBufferSize)
{
    for (const SizeRow& r : kSizes) {
        // A new instance per row, so a row that does not fit is compared with the construction
        // defaults and not with the row before it.
        Core k;
        TSF_CORE_INIT_SZIE sz{r.bx, r.by};
        EXPECT_EQ(k.c->TsfCoreGetWorkingBuffSize(&sz), r.bytes) << r.name;
        if (r.bytes != 0) {
            EXPECT_EQ(k.c->blk_, r.blk) << r.name;
            EXPECT_EQ(k.c->grid_, r.blk + 1) << r.name;
            EXPECT_EQ(k.c->working_buff_size_, r.bytes) << r.name;
        } else {  // left at the construction defaults
            EXPECT_EQ(k.c->blk_, 64) << r.name;
            EXPECT_EQ(k.c->grid_, 65) << r.name;
            EXPECT_EQ(k.c->working_buff_size_, 2358296u) << r.name;
        }
    }
}

TEST(TsfCoreSmallIf, FixedBufferSizesAndSizeFeature)
{
    Core k;
    EXPECT_EQ(k.c->TsfCoreGetDebugBuffSize(), 3721408u);
    EXPECT_EQ(k.c->TsfCoreGetDebugDumpBuffSize(), 301376u);

    QORTsf* e = QORTsf::createInstance();
    // Words 0 and 1 carry the two counts in; words 2 to 4 bring the three sizes back.
    int32_t rec[5] = {17, 17, 0, 0, 0};
    EXPECT_EQ(e->TsfFeatureCtrl(QORTSF_FEATURE_GET_BUF_SIZE, nullptr, rec), S_TSF_OK);
    EXPECT_EQ(rec[2], 1761816);
    EXPECT_EQ(rec[3], 3721408);
    EXPECT_EQ(rec[4], 301376);
    int32_t big[5] = {5000, 5000, -1, -1, -1};
    EXPECT_EQ(e->TsfFeatureCtrl(QORTSF_FEATURE_GET_BUF_SIZE, nullptr, big), E_TSF_ERR);
    EXPECT_EQ(big[2], 0);
    e->destroyInstance(e);
}

TEST(TsfCoreSmallIf, LogSizeOnlyWithDebugFlag)
{
    Core k;
    // 123 stands for the caller's own value: with the flag at 0 the call still returns 0 but
    // leaves it alone.
    uint32_t size = 123;
    EXPECT_EQ(k.c->TsfCoreGetLog(nullptr, nullptr, nullptr, &size), 0);
    EXPECT_EQ(size, 123u);
    k.c->EnvInfo_.DebugFlag = 1;
    EXPECT_EQ(k.c->TsfCoreGetLog(nullptr, nullptr, nullptr, &size), 0);
    EXPECT_EQ(size, 3721408u);
}

TEST(TsfCoreSmallIf, ResetAndExit)
{
    Core k;
    k.c->ProcessState_ = TSF_CORE_PROCESS_STATE_TBL_DONE;
    k.c->AdaProcessState_ = 3;
    k.c->ada_done_ = 1;
    k.c->total_num_frames_ = 9;
    uint32_t tbl[32] = {};
    k.c->ProcInfo_.ShadingTbl = tbl;
    EXPECT_EQ(k.c->TsfCoreReset(), 0);
    EXPECT_EQ(k.c->TsfCoreGetState(), 1u);
    EXPECT_EQ(k.c->AdaProcessState_, 0);
    EXPECT_EQ(k.c->ada_done_, 0);
    EXPECT_EQ(k.c->total_num_frames_, 9u);  // reset keeps the history
    EXPECT_TRUE(k.c->TsfCoreHasFrame());

    // Set again because the reset cleared it; otherwise the check after exit would prove nothing.
    k.c->AdaProcessState_ = 3;
    EXPECT_EQ(k.c->TsfCoreExit(), 0);
    EXPECT_EQ(k.c->TsfCoreGetState(), 0u);
    EXPECT_EQ(k.c->AdaProcessState_, 0);
    EXPECT_EQ(k.c->total_num_frames_, 0u);
    EXPECT_FALSE(k.c->TsfCoreHasFrame());
}

TEST(TsfCoreSmallIf, SmoothSwitchAndAlgoMode)
{
    Core k;
    k.c->TuningPara_.MA_NUM = 6;
    EXPECT_EQ(k.c->TsfCoreConfigSmooth(1), 0);
    EXPECT_EQ(k.c->TuningPara_.TS_TS, 1);
    // The switch is also reported in the Exif words: 170 takes the new value, 171 the MA_NUM in
    // force.
    EXPECT_EQ(k.c->ExifData_.word[170], 1u);
    EXPECT_EQ(k.c->ExifData_.word[171], 6u);
    k.c->EnvInfo_.ModeAlgo = TSF_OACS;
    EXPECT_EQ(k.c->TsfCoreGetAlgoMode(), 2);
}

TEST(TsfCoreSmallIf, LumaTableCopyStaysInsideTheGainTable)
{
    Core k;
    k.c->blk_ = 32;  // gain table of 128 * 32^2 bytes
    // 32768 words are exactly the 131072 bytes of the gain table. Word i holds i + 1, so both ends
    // of a copy can be recognised.
    std::vector<uint32_t> src(32 * 32 * 32);
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint32_t>(i + 1);
    k.c->p_tbl_src_ = src.data();
    LSC_PARAM_T p{};
    p.grid_num_max_x = 17;
    p.grid_num_max_y = 17;
    std::vector<uint32_t> out(4 * 289 + 1, 0xCAFEu);
    EXPECT_EQ(k.c->TsfCoreGetLumaTbl(out.data(), &p), 0);
    EXPECT_EQ(out[0], 1u);
    EXPECT_EQ(out[4 * 289 - 1], 4u * 289u);
    EXPECT_EQ(out[4 * 289], 0xCAFEu);
    // 91 x 91 x 4 words exceed the 32768-word table: nothing copied.
    p.grid_num_max_x = 91;
    p.grid_num_max_y = 91;
    std::fill(out.begin(), out.end(), 0xCAFEu);
    k.c->TsfCoreGetLumaTbl(out.data(), &p);
    EXPECT_EQ(out[0], 0xCAFEu);
}

TEST(TsfCoreSmallIf, OacsInfoCopiesPlanesScalingsAndState)
{
    Core k;
    k.c->tsf_width_ = 40;
    k.c->tsf_height_ = 30;
    // One constant per plane of 40 * 30 = 1200 entries, so the output shows the order R, G, B
    // without gaps.
    std::vector<uint32_t> r(1200, 1), g(1200, 2), b(1200, 3);
    k.c->blk_sampled_ = {r.data(), g.data(), b.data()};
    k.c->oacs_tr_ = 1.5f;
    k.c->oacs_tb_ = -0.25f;
    for (int i = 0; i < 20; ++i) k.c->IR_leak_info[i] = static_cast<float>(i);
    std::vector<uint32_t> planes(3600 + 1, 0xCAFEu);
    float tr = 0, tb = 0;
    // The 20 floats take 80 bytes; the 81st is a guard.
    uint8_t state[81];
    state[80] = 0xEE;
    EXPECT_EQ(k.c->TsfCoreGetOACSInfo(planes.data(), &tr, &tb, state), 0);
    EXPECT_EQ(planes[0], 1u);
    EXPECT_EQ(planes[1200], 2u);
    EXPECT_EQ(planes[3599], 3u);
    EXPECT_EQ(planes[3600], 0xCAFEu);
    EXPECT_EQ(tr, 1.5f);
    EXPECT_EQ(tb, -0.25f);
    EXPECT_EQ(std::memcmp(state, k.c->IR_leak_info, 80), 0);
    EXPECT_EQ(state[80], 0xEE);
}

// A 17 x 17 table over a 4000 x 3000 image whose channels are flat:
// B 0.5, greens 1.0, R 2.0 (c11 in Q15).
std::vector<uint32_t> flat_table(LSC_PARAM_T* p)
{
    *p = LSC_PARAM_T{};
    p->img_width = 4000;
    p->img_height = 3000;
    // Sixteen columns of 125 cover 2000, half the image width; 14 rows of 93 and two of 99 cover
    // 1500, half the height.
    p->ShadingBlk_Width = p->ShadingBlk_FirstWidth = p->ShadingBlk_LastWidth = 125;
    p->ShadingBlk_Height = 93;
    p->ShadingBlk_FirstHeight = p->ShadingBlk_LastHeight = 99;
    p->grid_x = p->grid_y = 17;
    std::vector<uint32_t> t(32 * 256, 0u);
    const int32_t c11[4] = {16384, 32768, 32768, 65536};
    for (int blk = 0; blk < 256; ++blk)
        for (int c = 0; c < 4; ++c) lsc_coef_field_set(&t[32 * blk + 8 * c], 11, lsc_coef_encode(c11[c]));
    return t;
}

// Lends a core two history rings of ten 1200-entry slots filled with -7, which no ratio of the
// positive gains used here can give, so untouched entries stand out.
struct TemporalFixture {
    Core k;
    std::vector<int32_t> cr = std::vector<int32_t>(10 * 1200, -7);
    std::vector<int32_t> cb = std::vector<int32_t>(10 * 1200, -7);
    std::vector<uint32_t> table;
    TemporalFixture(int init_num, int ma_num)
    {
        table = flat_table(&k.c->LscParam_);
        k.c->tsf_width_ = 40;
        k.c->tsf_height_ = 30;
        k.c->p_ts_hist_cr_ = cr.data();
        k.c->p_ts_hist_cb_ = cb.data();
        k.c->TuningPara_.SMOOTH_INIT_NUM = init_num;
        k.c->TuningPara_.MA_NUM = ma_num;
    }
};

TEST(TsfCoreSmallIf, TemporalInitSeedsMinOfWordAndWindow)
{
    TemporalFixture f(4, 6);
    EXPECT_EQ(f.k.c->TsfCoreSetTemporalInit(f.table.data()), 0);
    EXPECT_EQ(f.k.c->total_num_frames_, 4u);
    // The count is min(4, 6) = 4, and each slot gets the same ratios, as if four equal frames had
    // gone by.
    for (int s = 0; s < 4; ++s) {
        EXPECT_EQ(f.cr[s * 1200], 2048) << s;         // R / Gr = 2.0 in Q10
        EXPECT_EQ(f.cr[s * 1200 + 1199], 2048) << s;
        EXPECT_EQ(f.cb[s * 1200 + 600], 512) << s;    // B / Gb = 0.5
    }
    EXPECT_EQ(f.cr[4 * 1200], -7);  // fifth slot untouched
    EXPECT_EQ(f.cb[4 * 1200], -7);
}

TEST(TsfCoreSmallIf, TemporalInitSmallGridAndWindowCap)
{
    TemporalFixture f(8, 3);
    f.k.c->EnvInfo_.ParaExtend[255] = 1;  // 17 x 17 smoothing grid
    f.k.c->TsfCoreSetTemporalInit(f.table.data());
    EXPECT_EQ(f.k.c->total_num_frames_, 3u);
    EXPECT_EQ(f.cr[2 * 289 + 288], 2048);
    EXPECT_EQ(f.cr[2 * 289 + 289], -7);  // slots of 289 entries
}

TEST(TsfCoreSmallIf, TemporalInitDoesNothingWhenCountedOrNull)
{
    TemporalFixture f(4, 6);
    // A nonzero count means there is history already, which seeding must not overwrite.
    f.k.c->total_num_frames_ = 2;
    f.k.c->TsfCoreSetTemporalInit(f.table.data());
    EXPECT_EQ(f.k.c->total_num_frames_, 2u);
    EXPECT_EQ(f.cr[0], -7);

    TemporalFixture g(4, 6);
    EXPECT_EQ(g.k.c->TsfCoreSetTemporalInit(nullptr), 0);
    EXPECT_EQ(g.k.c->total_num_frames_, 0u);
    EXPECT_EQ(g.cr[0], -7);
}

TEST(TsfCoreSmallIf, TemporalInitZeroDivisorAndRingCap)
{
    TemporalFixture f(25, 25);  // more than the ten ring slots
    // Planar gains in the order B, Gb, Gr, R, handed straight to the seeding without a table; 4096
    // / 4096 is 1024 in Q10.
    std::vector<int32_t> planes(4 * 1200, 4096);
    planes[2 * 1200 + 5] = 0;  // Gr = 0 at entry 5
    f.k.c->temporal_smoothing_init(planes.data());
    EXPECT_EQ(f.k.c->total_num_frames_, 10u);
    EXPECT_EQ(f.cr[5], 0);
    EXPECT_EQ(f.cr[6], 1024);
    EXPECT_EQ(f.cr[9 * 1200 + 6], 1024);
}

}  // namespace
