// Per-frame input and result of the core.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "coef/tsf_fit_common.h"

#include "frame_core_fixture.h"
#include "support/log_capture.h"

namespace {

// Pins which members the constructor sets. The listed values are checked first, then exactly those
// ranges are cleared and the rest must be zero, so a new default outside these ranges fails here
// until the test names it.
TEST(TsfCoreProcInfo, DefaultsAndNothingElse)
{
    TSF_CORE_PROC_INFO_STRUCT p;
    EXPECT_EQ(p.HybridPara[560], 0);
    EXPECT_EQ(p.HybridPara[561], 905720);
    EXPECT_EQ(p.HybridPara[572], 3220994);
    EXPECT_EQ(p.HybridPara[588], 702546);
    EXPECT_EQ(p.CsPara[1], 778009);
    EXPECT_EQ(p.CsPara[8], 156663);
    for (int i = 9; i <= 13; ++i) EXPECT_EQ(p.CsPara[i], 4096) << i;
    EXPECT_EQ(p.CsPara[33], 400);
    EXPECT_EQ(p.CsPara[44], 850);
    EXPECT_EQ(p.CsPara[45], 595);
    EXPECT_EQ(p.awb_gain[0], 512);
    EXPECT_EQ(p.awb_gain[2], 512);
    EXPECT_FLOAT_EQ(p.CSENSOR_Value[0], 1000.0f);
    EXPECT_FLOAT_EQ(p.CSENSOR_Value[3], 2.2f);
    EXPECT_FLOAT_EQ(p.CSENSOR_Value[15], 27.9f);

    // Clearing the defaults leaves a record of zero bytes.
    std::memset(&p.HybridPara[560], 0, 29 * sizeof(int32_t));
    // Covers CsPara[1] to CsPara[45]. Index 0 and everything from 46 on must therefore already be
    // zero.
    std::memset(&p.CsPara[1], 0, 45 * sizeof(int32_t));
    std::memset(p.awb_gain, 0, sizeof p.awb_gain);
    std::memset(p.CSENSOR_Value, 0, sizeof p.CSENSOR_Value);
    const unsigned char* b = reinterpret_cast<const unsigned char*>(&p);
    size_t nonzero = 0;
    // Counts over the raw bytes, so padding between members has to be zero as well as the members
    // themselves.
    for (size_t i = 0; i < sizeof p; ++i) nonzero += b[i] != 0;
    EXPECT_EQ(nonzero, 0u);
}

// Sensor pixels of a 4000 x 3000 frame map to a 40 x 30 grid. The near corner rounds down and the
// far corner rounds up, so a small face still covers a whole cell: 99 * 40 / 4000 = 0.99 gives x0
// = 0 but x1 = 1.
TEST(TsfCoreProcInfo, FacesScaleToTheStatisticsGridAndTheirCountIsBounded)
{
    struct Row {
        TSF_FACE_RECT in, want;
    };
    const Row rows[] = {
        {{0, 0, 4000, 3000}, {0, 0, 40, 30}},
        {{1, 1, 99, 99}, {0, 0, 1, 1}},
        {{100, 75, 101, 76}, {1, 0, 2, 1}},  // 75 * 30 / 3000 = 0.75
        {{3999, 2999, 3999, 2999}, {39, 29, 40, 30}},
    };
    FrameCore k;
    ASSERT_EQ(k.init_result, 0);
    TSF_CORE_PROC_INFO_STRUCT f = k.frame();
    f.face_num = 4;
    for (int i = 0; i < 4; ++i) f.face[i] = rows[i].in;
    f.face[4] = {400, 400, 800, 800};  // beyond the count: copied, not scaled
    ASSERT_EQ(k.c->TsfCoreSetProcInfo(&f), 0);
    for (int i = 0; i < 4; ++i) {
        const TSF_FACE_RECT& g = k.c->ProcInfo_.face[i];
        EXPECT_EQ(g.x0, rows[i].want.x0) << i;
        EXPECT_EQ(g.y0, rows[i].want.y0) << i;
        EXPECT_EQ(g.x1, rows[i].want.x1) << i;
        EXPECT_EQ(g.y1, rows[i].want.y1) << i;
    }
    // Only entries below face_num are scaled, so an entry past the count must not be read as grid
    // cells.
    EXPECT_EQ(k.c->ProcInfo_.face[4].x1, 800);
    EXPECT_EQ(k.c->ExifData_.word[172], 4u);
    EXPECT_EQ(k.c->ExifData_.word[173], 0u);     // the first face in sensor pixels
    EXPECT_EQ(k.c->ExifData_.word[175], 4000u);

    // A count beyond the array is bounded to its 15 rectangles.
    for (int i = 0; i < TSF_FACE_MAX; ++i) f.face[i] = {4000, 3000, 4000, 3000};
    f.face_num = 1000;
    ASSERT_EQ(k.c->TsfCoreSetProcInfo(&f), 0);
    EXPECT_EQ(k.c->ProcInfo_.face_num, 15);
    // The last rectangle kept is still scaled after the count was bounded: 4000 * 40 / 4000 = 40.
    EXPECT_EQ(k.c->ProcInfo_.face[14].x0, 40);
    EXPECT_EQ(k.c->ExifData_.word[172], 15u);
    f.face_num = -2;
    ASSERT_EQ(k.c->TsfCoreSetProcInfo(&f), 0);
    EXPECT_EQ(k.c->ProcInfo_.face_num, 0);
    // A negative count becomes 0, so even the first rectangle stays in sensor pixels.
    EXPECT_EQ(k.c->ProcInfo_.face[0].x0, 4000);
}

// A tripod frame counts as 100 in the average (MA_NUM * old + 100) / (MA_NUM + 1). The average
// then scales the margin, so the effective margin rises over several frames instead of jumping.
TEST(TsfCoreProcInfo, EisRunningAverage)
{
    FrameCore k;
    ASSERT_EQ(k.init_result, 0);
    k.c->EnvInfo_.EnableEIS = 1;
    TSF_CORE_PROC_INFO_STRUCT f = k.frame();
    f.tripod = 1;
    f.eis_margin = 300;  // 200 after the clamp
    // With MA_NUM 4 and a start of 0: 100 / 5 = 20, (80 + 100) / 5 = 36, (144 + 100) / 5 = 48 and
    // (192 + 100) / 5 = 58, each truncated.
    const int32_t want[] = {20, 36, 48, 58};
    for (int32_t w : want) {
        ASSERT_EQ(k.c->TsfCoreSetProcInfo(&f), 0);
        EXPECT_EQ(k.c->eis_tripod_avg_, w);
        EXPECT_EQ(k.c->eis_margin_eff_, w * 200 / 100);
        EXPECT_EQ(k.c->ExifData_.word[53], static_cast<uint32_t>(w));
    }
    // The stored margin is the part above 100, so 300 is kept as 200.
    EXPECT_EQ(k.c->ProcInfo_.eis_margin, 200);
    EXPECT_EQ(k.c->ExifData_.word[51], 0x11u);  // tripod, EIS enable << 4
    EXPECT_EQ(k.c->ExifData_.word[52], 200u);
    for (int i = 0; i < 40; ++i) {
        ASSERT_EQ(k.c->TsfCoreSetProcInfo(&f), 0);
        ASSERT_LE(k.c->eis_tripod_avg_, 100);
    }
    // Truncation stops the average short of 100: at 96 the next value is (384 + 100) / 5 = 96
    // again. Hence the lower bound of 96 and not an exact 100.
    EXPECT_GE(k.c->eis_tripod_avg_, 96);

    f.eis_margin = 80;
    f.tripod = 0;
    ASSERT_EQ(k.c->TsfCoreSetProcInfo(&f), 0);
    // A margin of 80 lies below 100 and is held at 0. The effective margin is then 0 at once,
    // although the average of earlier tripod frames has only begun to fall.
    EXPECT_EQ(k.c->ProcInfo_.eis_margin, 0);
    EXPECT_EQ(k.c->eis_margin_eff_, 0);
    EXPECT_EQ(k.c->ExifData_.word[51], 0x10u);

    // A frame count of -1 never divides by zero.
    k.c->TuningPara_.MA_NUM = -1;
    f.tripod = 1;
    f.eis_margin = 200;
    ASSERT_EQ(k.c->TsfCoreSetProcInfo(&f), 0);
    // The count is held at 0, so the old average has no weight and the divisor is 1: (0 * old +
    // 100) / 1 = 100. The margin 200 is stored as 100, which gives 100 * 100 / 100.
    EXPECT_EQ(k.c->eis_tripod_avg_, 100);
    EXPECT_EQ(k.c->eis_margin_eff_, 100);
}

// The core's tuning arrays start at 10 * (array + 1) + k, the frame's at
// -(array + 1) * 100 - k; the thresholds at 10 and -3.
struct ThresholdCase : FrameCore {
    // The frame record under test. The constructor fills it after the base has set up the core,
    // and each row then changes single fields before the call.
    TSF_CORE_PROC_INFO_STRUCT f;
    ThresholdCase()
    {
        // The order of this list fixes the expected numbers and must match the frame's list below.
        // CB_ISS is entry 3, so its element 7 is 47 in the core and -407 in the frame; CR_UB is
        // entry 6, so element 3 is 73 and -703.
        TSF_CORE_TUNING_PARA& t = c->TuningPara_;
        int32_t* core[10] = {t.CR_MEAN, t.CR_ISS, t.CB_MEAN, t.CB_ISS, t.CR_DEF,
                             t.CB_DEF,  t.CR_UB,  t.CR_LB,  t.CB_UB,  t.CB_LB};
        for (int a = 0; a < 10; ++a)
            for (int k = 0; k < 8; ++k) core[a][k] = 10 * (a + 1) + k;
        t.THRE_CR = 10;
        t.THRE_CB = -3;
        t.HIGH_THRE = 1;
        t.LOW_THRE = 2;
        f = frame();
        TSF_CORE_TUNING_PARA& ft = f.TuningPara;
        int32_t* fr[10] = {ft.CR_MEAN, ft.CR_ISS, ft.CB_MEAN, ft.CB_ISS, ft.CR_DEF,
                           ft.CB_DEF,  ft.CR_UB,  ft.CR_LB,  ft.CB_UB,  ft.CB_LB};
        for (int a = 0; a < 10; ++a)
            for (int k = 0; k < 8; ++k) fr[a][k] = -(a + 1) * 100 - k;
        ft.THRE_CR = 20;
        ft.THRE_CB = -4;
        ft.HIGH_THRE = 300;
        ft.LOW_THRE = 0x0500;
        // Fills OR_DS[1090] to OR_DS[1129] with values that give away their index: 5037 can only
        // have come from word 1127.
        for (int k = 0; k < 40; ++k) ft.OR_DS[1090 + k] = 5000 + k;
    }
};

// With en_prior2 1, the OR_DS priors are used only at curMode 1, with OR_DS[1090] nonzero and the
// global mode 0. If one of these fails, the smooth enable decides: 1 averages, 0 takes the frame's
// values, 2 keeps the core's. An en_prior2 of 2 at capture takes the frame's own mean and ISS
// arrays. In both prior cases the thresholds and bounds stay as they were.
TEST(TsfCoreProcInfo, ThresholdsFollowTheSmoothEnableAndThePrior2Pass)
{
    struct Row {
        const char* name;
        int32_t smooth, en_prior2, mode, or_ds_1090, global_mode;
        // HIGH_THRE is copied, never averaged: the rows expect the frame's 300, while an average
        // would give (4 * 1 + 300) / 5 = 60.
        int32_t thre_cr, thre_cb, high, cr_mean0, cb_iss7, cr_ub3, cb_def0;
        const char* log;
    };
    // In the OR_DS row CR_MEAN[0] comes from word 1090 and CB_ISS[7] from word 1127, that is 30 +
    // 7 words on. Arrays packed in eights would end at 24 + 7, so the priors are not stored back
    // to back.
    const Row rows[] = {
        // (4 * old + new) / 5, truncated toward zero.
        {"smooth 1: average over MA_NUM", 1, 0, 0, 1, 0, (40 + 20) / 5, (-12 - 4) / 5, 300, (40 - 100) / 5,
         (4 * 47 - 407) / 5, (4 * 73 - 703) / 5, 60, "TsfCoreSetProcInfo: TS_TS(1), weighting TSF Para\n"},
        {"smooth 0: the frame's values", 0, 0, 0, 1, 0, 20, -4, 300, -100, -407, -703, 60,
         "TsfCoreSetProcInfo: TS_TS(0), weighting TSF Para\n"},
        {"smooth 2: kept", 2, 0, 0, 1, 0, 10, -3, 1, 10, 47, 73, 60, "TsfCoreSetProcInfo: TS_TS(2), keep ori TSF Para\n"},
        {"prior 2 outside capture: average", 1, 1, 0, 1, 0, 12, -3, 300, (40 - 100) / 5, (4 * 47 - 407) / 5,
         (4 * 73 - 703) / 5, 60, "TsfCoreSetProcInfo: TS_TS(1), weighting TSF Para\n"},
        {"prior 2 at capture: OR_DS priors", 1, 1, 1, 1, 0, 10, -3, 1, 5000, 5037, 73, 60,
         "TsfCoreSetProcInfo: en_prior2(1)\n"},
        {"prior 2 at capture, OR_DS[1090] 0: average", 1, 1, 1, 0, 0, 12, -3, 300, (40 - 100) / 5,
         (4 * 47 - 407) / 5, (4 * 73 - 703) / 5, 60, "TsfCoreSetProcInfo: TS_TS(1), weighting TSF Para\n"},
        {"prior 2 at capture, global mode 1: average", 1, 1, 1, 1, 1, 12, -3, 300, (40 - 100) / 5,
         (4 * 47 - 407) / 5, (4 * 73 - 703) / 5, 60, "TsfCoreSetProcInfo: TS_TS(1), weighting TSF Para\n"},
        {"priors only at capture: the frame's priors", 1, 2, 1, 1, 0, 10, -3, 1, -100, -407, 73, 60,
         "TsfCoreSetProcInfo: en_prior2(2)\n"},
    };
    for (const Row& r : rows) {
        // A fresh core for each row, because the call updates the core's tuning in place and an
        // average would otherwise start from the previous row's result.
        ThresholdCase k;
        ASSERT_EQ(k.init_result, 0);
        // Switch 2 is set wherever these tests look for trace lines; the error lines further down
        // are expected without it.
        k.c->TSF_CORE_DBG_SWITCH[2] = 1;
        k.f.smooth_en = r.smooth;
        k.f.en_prior2 = r.en_prior2;
        k.f.curMode = r.mode;
        // The row's value is only a flag. A nonzero one restores 5000, the value that CR_MEAN[0]
        // must then take.
        k.f.TuningPara.OR_DS[1090] = r.or_ds_1090 != 0 ? 5000 : 0;
        k.f.HybridPara[LSC_HYBRID_LF_GLOBAL_MODE] = r.global_mode;
        LogCapture log;
        ASSERT_EQ(k.c->TsfCoreSetProcInfo(&k.f), 0) << r.name;
        const TSF_CORE_TUNING_PARA& t = k.c->TuningPara_;
        EXPECT_EQ(t.THRE_CR, r.thre_cr) << r.name;
        EXPECT_EQ(t.THRE_CB, r.thre_cb) << r.name;
        EXPECT_EQ(t.HIGH_THRE, r.high) << r.name;
        EXPECT_EQ(t.CR_MEAN[0], r.cr_mean0) << r.name;
        EXPECT_EQ(t.CB_ISS[7], r.cb_iss7) << r.name;
        EXPECT_EQ(t.CR_UB[3], r.cr_ub3) << r.name;
        EXPECT_EQ(t.CB_DEF[0], r.cb_def0) << r.name;  // never averaged
        EXPECT_TRUE(log.has(r.log)) << r.name;
        // The frame's words in the EXIF record follow the update.
        const uint32_t* x = k.c->ExifData_.word;
        EXPECT_EQ(x[67], static_cast<uint32_t>(t.THRE_CR)) << r.name;
        // The arrays lie in blocks of eight words from 74 on, in the order of the fixture's list:
        // CB_ISS[7] is at 74 + 3 * 8 + 7 = 105 and CB_LB[7] at 74 + 9 * 8 + 7 = 153.
        EXPECT_EQ(x[74], static_cast<uint32_t>(t.CR_MEAN[0])) << r.name;
        EXPECT_EQ(x[105], static_cast<uint32_t>(t.CB_ISS[7])) << r.name;
        EXPECT_EQ(x[122 + 3], static_cast<uint32_t>(t.CR_UB[3])) << r.name;
        EXPECT_EQ(x[153], static_cast<uint32_t>(t.CB_LB[7])) << r.name;
        // The smooth enable reaches TS_TS and EXIF word 170 when it is 0 or 1.
        EXPECT_EQ(t.TS_TS, r.smooth <= 1 ? r.smooth : 1) << r.name;
    }
}

// The frame count of the running averages is the tuning's MA_NUM clamped to
// the ten history slots (a set-up without smoothing accepts any count), so
// no divisor is 0 and every use of the window agrees.
TEST(TsfCoreProcInfo, RunningAveragesClampTheFrameCountToTheRings)
{
    struct Row {
        int32_t ma_num;
        int32_t thre_cr, thre_cb, cr_mean0, tripod_avg;
    };
    // Core THRE_CR 10, THRE_CB 0, CR_MEAN[0] 10; frame 20, INT32_MIN, -100.
    const Row rows[] = {
        {4, (40 + 20) / 5, INT32_MIN / 5, (40 - 100) / 5, 100 / 5},
        {16, (100 + 20) / 11, INT32_MIN / 11, (100 - 100) / 11, 100 / 11},
        {-1, 20, INT32_MIN, -100, 100},
        {-2, 20, INT32_MIN, -100, 100},
    };
    for (const Row& r : rows) {
        ThresholdCase k;
        ASSERT_EQ(k.init_result, 0);
        k.c->TuningPara_.MA_NUM = r.ma_num;
        // With 0 here the weighted sum is exactly INT32_MIN, the edge of the range. The fixture's
        // -3 would push 4 * -3 + INT32_MIN below it.
        k.c->TuningPara_.THRE_CB = 0;
        k.f.TuningPara.THRE_CB = INT32_MIN;
        k.f.tripod = 1;
        ASSERT_EQ(k.c->TsfCoreSetProcInfo(&k.f), 0) << r.ma_num;
        EXPECT_EQ(k.c->TuningPara_.THRE_CR, r.thre_cr) << r.ma_num;
        EXPECT_EQ(k.c->TuningPara_.THRE_CB, r.thre_cb) << r.ma_num;
        EXPECT_EQ(k.c->TuningPara_.CR_MEAN[0], r.cr_mean0) << r.ma_num;
        EXPECT_EQ(k.c->eis_tripod_avg_, r.tripod_avg) << r.ma_num;
    }
}

// New content is recognised by comparing sample words, not by the buffer's address. When no sample
// differs, both the unpacked basis and the stored pointer stay as they were.
TEST(TsfCoreProcInfo, TsfDataAreUnpackedOnlyWhenASampleChanged)
{
    FrameCore k;
    ASSERT_EQ(k.init_result, 0);
    // The multiplier is odd, so the low 32 bits differ for every index and the buffer holds no
    // repeated word.
    for (size_t i = 0; i < k.tsf.size(); ++i) k.tsf[i] = static_cast<uint32_t>(i * 2654435761u);
    TSF_CORE_PROC_INFO_STRUCT f = k.frame();
    ASSERT_EQ(k.c->TsfCoreSetProcInfo(&f), 0);  // new content: unpacked
    EXPECT_EQ(k.c->EnvInfo_.pTsfData, k.tsf.data());
    const int32_t a0 = k.c->p_tsf_basis_a_[0];

    struct Row {
        const char* name;
        size_t word;  // changed word, or none
        bool unpacked;
    };
    const Row rows[] = {
        {"same content, new buffer", SIZE_MAX, false},
        {"an unsampled word changed", 1, false},
        {"sample word 850 changed", 850, true},
        {"sample word 8349 changed", 8349, true},
        {"sample word 15999 changed", 15999, true},
    };
    for (const Row& r : rows) {
        std::vector<uint32_t> copy = k.tsf;
        // Flips a single bit, the smallest change that a sample comparison has to notice.
        if (r.word != SIZE_MAX) copy[r.word] ^= 1u;
        uint32_t* before = k.c->EnvInfo_.pTsfData;
        // A marker that unpacking overwrites. If it survives the call, the basis was not rebuilt.
        k.c->p_tsf_basis_a_[0] = 0x5A5A5A5A;
        f.pTsfData = copy.data();
        ASSERT_EQ(k.c->TsfCoreSetProcInfo(&f), 0) << r.name;
        EXPECT_EQ(k.c->EnvInfo_.pTsfData == copy.data(), r.unpacked) << r.name;
        EXPECT_EQ(k.c->p_tsf_basis_a_[0] != 0x5A5A5A5A, r.unpacked) << r.name;
        if (r.unpacked) {
            // The changed words do not feed the first basis cell, so a complete unpack brings back
            // the value seen at the start.
            EXPECT_EQ(k.c->p_tsf_basis_a_[0], a0) << r.name;
            // Back to the fixture's data for the next row.
            f.pTsfData = k.tsf.data();
            // This step also matters for lifetime: the core now points into copy, which is
            // destroyed at the end of this pass. The sample differs again, so the call unpacks and
            // moves the stored pointer back to the fixture's buffer.
            ASSERT_EQ(k.c->TsfCoreSetProcInfo(&f), 0);
        } else {
            EXPECT_EQ(k.c->EnvInfo_.pTsfData, before) << r.name;
        }
    }
    // A null TSF data pointer changes nothing.
    k.c->p_tsf_basis_a_[0] = 0x5A5A5A5A;
    f.pTsfData = nullptr;
    ASSERT_EQ(k.c->TsfCoreSetProcInfo(&f), 0);
    EXPECT_EQ(k.c->p_tsf_basis_a_[0], 0x5A5A5A5A);
}

// The fit's plain systems keep a narrowed copy of the basis: after new TSF
// data or another window they must match the cell-by-cell systems.
TEST(TsfCoreProcInfo, PlainSystemsFollowNewTsfData)
{
    FrameCore k;
    ASSERT_EQ(k.init_result, 0);
    k.c->TuningPara_.HIGH_THRE = 0;  // plain normal equations
    // The fixed seed makes the data and planes the same on every run, so a mismatch can be
    // reproduced.
    std::mt19937 rng(77);
    std::vector<uint32_t> data[2] = {k.tsf, k.tsf};
    for (std::vector<uint32_t>& d : data) {
        for (uint32_t& w : d) {
            w = static_cast<uint32_t>(rng());
        }
    }
    struct Row {
        int data;
        int x0, y0, w, h;
    };
    // From row to row just one thing changes, the data or the window. A narrowed copy that is
    // renewed for only one of the two causes fails at the step that changes the other.
    const Row rows[] = {
        {0, 2, 1, 35, 27}, {1, 2, 1, 35, 27}, {1, 0, 0, 40, 30}, {0, 0, 0, 40, 30}, {0, 5, 3, 9, 13},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "data " << r.data << " window " << r.x0 << "," << r.y0 << " " << r.w
                                        << "x" << r.h);
        TSF_CORE_PROC_INFO_STRUCT f = k.frame();
        f.pTsfData = data[r.data].data();
        ASSERT_EQ(k.c->TsfCoreSetProcInfo(&f), 0);
        // Makes sure the new data were really unpacked; otherwise the comparison below would run
        // on the old basis.
        ASSERT_EQ(k.c->EnvInfo_.pTsfData, data[r.data].data());
        int32_t* const planes[] = {k.c->valid_cr_, k.c->grad_x_cr_, k.c->grad_y_cr_,
                                   k.c->valid_cb_, k.c->grad_x_cb_, k.c->grad_y_cb_};
        // The planes are packed by window: cell (x, y) of the window is at y * w + x, with no gap
        // up to the full grid width.
        for (int i = 0; i < r.w * r.h; ++i) {
            for (int p = 0; p < 6; ++p) {
                const int32_t v = static_cast<int32_t>(rng() % 4096) - 2048;
                // Planes 0 and 3 are the valid masks and get 0 or 1. The gradient planes take the
                // whole range from -2048 to 2047.
                planes[p][i] = p % 3 == 0 ? v & 1 : v;
            }
        }
        ASSERT_TRUE(tsf_fit::plain_systems(*k.c, r.x0, r.y0, r.w, r.h));
        for (int ch = 0; ch < 2; ++ch) {
            int m[64], n[8];
            // The reference result goes into local arrays, so the systems that plain_systems left
            // in the core's members stay intact for the comparison.
            k.c->compute_M_N(r.x0, r.y0, r.w, r.h, planes[3 * ch], m, n, planes[3 * ch + 1], planes[3 * ch + 2], ch);
            const int* const got_m = ch == 0 ? k.c->M1_ : k.c->M2_;
            const int* const got_n = ch == 0 ? k.c->N1_ : k.c->N2_;
            EXPECT_TRUE(std::equal(m, m + 64, got_m)) << "M of channel " << ch;
            EXPECT_TRUE(std::equal(n, n + 8, got_n)) << "N of channel " << ch;
        }
    }
}

// Checks where the frame's values land in the EXIF record, mostly at the ends of each run of
// words, where an index that is off by one shows.
TEST(TsfCoreProcInfo, ExifWordsOfTheFrame)
{
    FrameCore k;
    ASSERT_EQ(k.init_result, 0);
    TSF_CORE_PROC_INFO_STRUCT f = k.frame();
    // Each block gets its own base, so an expected word names its source: 100560 is
    // HybridPara[560] and 300064 is CsPara[64].
    for (int i = 0; i < TSF_HYBRID_WORDS; ++i) f.HybridPara[i] = 100000 + i;
    for (int i = 0; i < TSF_IR_WORDS; ++i) f.IrPara[i] = 200000 + i;
    for (int i = 0; i < TSF_CS_WORDS; ++i) f.CsPara[i] = 300000 + i;
    for (int i = 0; i < TSF_OACS_WORDS; ++i) f.OacsPara[i] = 400000 + i;
    for (int i = 0; i < 16; ++i) f.CSENSOR_Value[i] = 1.5f + static_cast<float>(i);
    f.CSENSOR_Value[2] = -7.75f;  // truncated; as unsigned, 0
    f.awb_gain[0] = 1100;
    f.awb_gain[1] = 512;
    f.awb_gain[2] = 900;
    k.c->ExifData_.word[340] = 77;
    k.c->ExifData_.word[344] = 77;
    ASSERT_EQ(k.c->TsfCoreSetProcInfo(&f), 0);  // colour-sensor type word 300068: not type 0

    struct Row {
        int word;
        uint32_t want;
    };
    // The OACS words are not stored in index order. Six runs, 0 to 16, 41 to 65, 99 to 168, 66 to
    // 94, 17 to 40 and 95 to 98, fill words 346 to 514 without a gap: 17 + 25 + 70 + 29 + 24 + 4 =
    // 169 words.
    const Row rows[] = {
        {45, 1100}, {46, 512}, {47, 900},
        {179, 100560}, {208, 100589}, {209, 100590}, {218, 100599}, {223, 100604},
        {224, 200000}, {252, 200028},
        {253, 300000}, {317, 300064},
        {318, 2},                        // value 1
        {319, 14}, {320, 13}, {321, 12}, {322, 16}, {323, 15},  // values 13, 12, 11, 15, 14
        {324, 4}, {331, 11},             // values 3 and 10
        {332, 1}, {333, static_cast<uint32_t>(-7)}, {334, 0}, {341, 0}, {342, 0}, {343, 0}, {345, 0},
        {346, 400000}, {362, 400016},    // OACS 0..16
        {363, 400041}, {387, 400065},    // 41..65
        {388, 400099}, {457, 400168},    // 99..168
        {458, 400066}, {486, 400094},    // 66..94
        {487, 400017}, {510, 400040},    // 17..40
        {511, 400095}, {514, 400098},    // 95..98
    };
    for (const Row& r : rows) EXPECT_EQ(k.c->ExifData_.word[r.word], r.want) << "word " << r.word;

    // A 13-channel sensor reports its channel values x 1000.
    f.CsPara[68] = 0;
    ASSERT_EQ(k.c->TsfCoreSetProcInfo(&f), 0);
    // Scaling comes before truncation, so the fraction survives: value 13 is 14.5 and becomes
    // 14500, where the other sensor type gave 14.
    EXPECT_EQ(k.c->ExifData_.word[319], 14500u);
    EXPECT_EQ(k.c->ExifData_.word[331], 11500u);
    EXPECT_EQ(k.c->ExifData_.word[318], 2u);  // value 1 is not scaled
    EXPECT_EQ(k.c->ExifData_.word[332], 1u);
}

TEST(TsfCoreProcInfo, ExifLinesNameTheirWords)
{
    FrameCore k;
    ASSERT_EQ(k.init_result, 0);
    k.c->TSF_CORE_DBG_SWITCH[2] = 1;
    TSF_CORE_PROC_INFO_STRUCT f = k.frame();
    f.HybridPara[LSC_HYBRID_LF_GLOBAL_EN] = 1;
    f.CsPara[68] = 1;            // five-channel sensor: values as they are
    f.CSENSOR_Value[3] = 6.0f;   // EXIF word 324
    f.CSENSOR_Value[10] = 4.0f;  // word 331
    LogCapture log;
    ASSERT_EQ(k.c->TsfCoreSetProcInfo(&f), 0);
    EXPECT_TRUE(log.has("[TsfCoreSetProcInfo][TSF_Hybrid_EXIF] LSC_HYBRID_LF_GLOBAL_EN=1\n"));
    // The number in the name runs three ahead of the index: value 3 is logged as 06 and value 10
    // as 13.
    EXPECT_TRUE(log.has("[TsfCoreSetProcInfo][TSF_Hybrid_EXIF] INFO_CSENSOR_ChValue_06=6\n"));
    EXPECT_TRUE(log.has("[TsfCoreSetProcInfo][TSF_Hybrid_EXIF] INFO_CSENSOR_ChValue_13=4\n"));
    EXPECT_TRUE(log.has("[TsfCoreSetProcInfo][TSF_EXIF] WB_GAIN_B=512\n"));
    EXPECT_TRUE(log.has("TsfCoreSetProcInfo: set smooth enable=1\n"));
}

TEST(TsfCoreProcInfo, DebugDumpFields)
{
    FrameCore k;
    ASSERT_EQ(k.init_result, 0);
    k.c->EnvInfo_.EnableFace = 1;
    k.c->EnvInfo_.EnableEIS = 1;
    k.c->EnvInfo_.face_center_pct = 50;
    k.c->EnvInfo_.face_window_pct = 30;
    k.c->EnvInfo_.is_have_otp = 1;
    for (int i = 0; i < 16; ++i) k.c->EnvInfo_.ParaExtend[i] = 700 + i;
    // The fill byte makes each write visible, both while the dump is off and between the core's
    // fields when it is on.
    std::vector<uint8_t> dump(TSF_DEBUG_DUMP_BUF_BYTES, 0xA5);
    TSF_CORE_PROC_INFO_STRUCT f = k.frame();
    f.pDumpBuf = dump.data();
    f.dump_en = 0;
    f.dump_bytes = 1234;
    ASSERT_EQ(k.c->TsfCoreSetProcInfo(&f), 0);
    for (uint8_t b : dump) ASSERT_EQ(b, 0xA5);
    // The buffer and its size are taken over even when the dump is off; dump_en governs only the
    // writing.
    EXPECT_EQ(k.c->pDumpDebugBuf_, dump.data());
    EXPECT_EQ(k.c->dump_debug_bytes_, 1234u);

    f.dump_en = 1;
    // Without smoothing the frame's 77 and 88 reach the core's tuning unaveraged, so the dump can
    // be checked against plain numbers.
    f.smooth_en = 0;
    f.face_num = 2;
    f.face[1] = {0, 0, 4000, 3000};
    f.tripod = 1;
    f.eis_margin = 150;
    f.TuningPara.THRE_CB = 77;
    f.TuningPara.CB_LB[7] = 88;
    ASSERT_EQ(k.c->TsfCoreSetProcInfo(&f), 0);
    const auto word = [&](size_t off) {
        int32_t v;
        // Copies the bytes out, since the buffer is an array of uint8_t and reading it through an
        // int32_t pointer would break the aliasing rules.
        std::memcpy(&v, dump.data() + off, 4);
        return v;
    };
    EXPECT_EQ(word(0x020), 4);      // MA_NUM
    EXPECT_EQ(word(0x028), 1);      // is_have_otp
    EXPECT_EQ(word(0x034), 77);     // THRE_CB
    EXPECT_EQ(word(0x13c), 88);     // CB_LB[7]
    EXPECT_EQ(word(0x1a0), 700);
    EXPECT_EQ(word(0x1dc), 715);
    EXPECT_EQ(word(0x1e0), 0x12);   // face enable << 4, face count
    EXPECT_EQ(word(0x1e4), 50);
    EXPECT_EQ(word(0x1e8), 30);
    // A rectangle takes 16 bytes and x1 is its third word, hence 16 for face 0 and 8 for x0 and y0
    // of face 1.
    EXPECT_EQ(word(0x1ec + 16 + 8), 40);  // face 1 x1, scaled
    EXPECT_EQ(word(0x2fc), 1);      // EIS enable
    EXPECT_EQ(word(0x300), 1);
    // The margin 150 is stored as 50, the first tripod frame lifts the average to 100 / 5 = 20,
    // and 20 * 50 / 100 gives the effective 10.
    EXPECT_EQ(word(0x304), 50);
    EXPECT_EQ(word(0x308), 20);
    EXPECT_EQ(word(0x30c), 10);
    // Words between the core's fields stay the host's.
    EXPECT_EQ(word(0x000), static_cast<int32_t>(0xA5A5A5A5));
    EXPECT_EQ(word(0x024), static_cast<int32_t>(0xA5A5A5A5));
    // The first word after the face array: 0x1ec + 15 * 16 = 0x2dc.
    EXPECT_EQ(word(0x2dc), static_cast<int32_t>(0xA5A5A5A5));
    EXPECT_EQ(word(0x310), static_cast<int32_t>(0xA5A5A5A5));
}

// A refused record must leave no trace. The inputs are checked before anything is stored, so the
// mode, the table and the EXIF words still belong to the last accepted frame.
TEST(TsfCoreProcInfo, NullTableOrImageFailsTheCall)
{
    FrameCore k;
    ASSERT_EQ(k.init_result, 0);
    TSF_CORE_PROC_INFO_STRUCT f = k.frame();
    // A mode that is neither the initial 0 nor the refused record's 1, so a 2 afterwards can only
    // be the value kept from this call.
    f.curMode = 2;
    ASSERT_EQ(k.c->TsfCoreSetProcInfo(&f), 0);
    TSF_CORE_PROC_INFO_STRUCT bad = k.frame();
    bad.ShadingTbl = nullptr;
    bad.curMode = 1;
    bad.awb_gain[0] = 999;
    LogCapture log;
    EXPECT_EQ(k.c->TsfCoreSetProcInfo(&bad), 1);
    EXPECT_EQ(k.c->TsfCoreSetProcInfo(nullptr), 1);
    EXPECT_TRUE(log.contains("[TsfCoreSetProcInfo][Error]"));
    EXPECT_EQ(k.c->ProcInfo_.curMode, 2);
    EXPECT_EQ(k.c->ProcInfo_.ShadingTbl, k.golden.data());
    EXPECT_EQ(k.c->ExifData_.word[45], 512u);

    log.clear();
    EXPECT_EQ(k.c->TsfCoreSetImg(nullptr), 1);
    EXPECT_TRUE(log.contains("[TsfCoreSetImg][Error]"));
}

TEST(TsfCoreProcInfo, ThresholdUpdateWithoutTuningFailsTheCall)
{
    FrameCore k;
    ASSERT_EQ(k.init_result, 0);
    TSF_CORE_PROC_INFO_STRUCT f = k.frame();
    f.TuningPara = TSF_CORE_TUNING_PARA{};  // the frame's tuning was never parsed
    f.curMode = 1;
    LogCapture log;
    EXPECT_EQ(k.c->TsfCoreSetProcInfo(&f), 1);  // smooth enable 1 averages the frame's arrays
    EXPECT_TRUE(log.contains("[TsfCoreSetProcInfo][Error] NULL TSF para"));
    EXPECT_EQ(k.c->ProcInfo_.curMode, 0);
    f.smooth_en = 2;
    f.en_prior2 = 1;  // reads the frame's OR_DS at capture
    // Smooth enable 2 alone would keep the core's values, but en_prior2 1 at curMode 1 needs
    // OR_DS, so the missing tuning still fails the call.
    EXPECT_EQ(k.c->TsfCoreSetProcInfo(&f), 1);
    f.en_prior2 = 0;  // nothing of the frame's tuning is read
    // The same empty tuning is accepted here: it is an error only when the chosen update has to
    // read it.
    EXPECT_EQ(k.c->TsfCoreSetProcInfo(&f), 0);
    EXPECT_EQ(k.c->ProcInfo_.curMode, 1);

    // A core without its set-up has no tuning of its own.
    TsfCore* bare = TsfCore::getInstance();
    // The frame has its tuning again, so the failure below comes from the core's side. This core
    // has no fixture around it and must be destroyed by hand.
    f = k.frame();
    EXPECT_EQ(bare->TsfCoreSetProcInfo(&f), 1);
    bare->destroyInstance(bare);
}

TEST(TsfCoreProcInfo, StatisticsImageIsCopied)
{
    FrameCore k;
    ASSERT_EQ(k.init_result, 0);
    std::vector<uint32_t> img(3 * TSF_TSFSO_N);
    for (size_t i = 0; i < img.size(); ++i) img[i] = static_cast<uint32_t>(i + 1);
    // A marker just behind the image. It shows that the copy ends after 3 * TSF_TSFSO_N words, and
    // it relies on the core's buffer being longer than that.
    k.c->p_stat_img_[img.size()] = 0xCAFEu;
    EXPECT_EQ(k.c->TsfCoreSetImg(img.data()), 0);
    EXPECT_TRUE(std::equal(img.begin(), img.end(), k.c->p_stat_img_));
    EXPECT_EQ(k.c->p_stat_img_[img.size()], 0xCAFEu);
    // An image that differs from the copy in one word only, first or last,
    // is copied again.
    for (size_t word : {img.size() - 1, size_t{0}}) {
        // The buffer keeps its address and only its content changes, so neither an unchanged
        // pointer nor a partial comparison may lead to a skipped copy.
        img[word] ^= 0x100u;
        EXPECT_EQ(k.c->TsfCoreSetImg(img.data()), 0);
        EXPECT_TRUE(std::equal(img.begin(), img.end(), k.c->p_stat_img_)) << word;
    }
}

// A held image keeps the core's copy only when it is the image copied
// last; otherwise, and without the flag, the record's image is copied.
TEST(TsfCoreProcInfo, HeldImageKeepsTheCopyOfThatImageOnly)
{
    FrameCore k;
    ASSERT_EQ(k.init_result, 0);
    std::vector<uint32_t> first(3 * TSF_TSFSO_N), other(3 * TSF_TSFSO_N);
    for (size_t i = 0; i < first.size(); ++i) {
        first[i] = static_cast<uint32_t>(i + 1);
        other[i] = static_cast<uint32_t>(7 * i + 3);
    }
    struct Row {
        const char* what;
        int32_t held;
        bool other_image;    // the record names another image than the last copy's
        bool refused_since;  // a copy was refused after the last one
        bool keeps;          // the core's copy stays as it was
    };
    const Row rows[] = {
        {"held, same image", 1, false, false, true},
        {"not held", 0, false, false, false},
        {"held, other image", 1, true, false, false},
        {"held after a refused copy", 1, false, true, false},
        {"flag other than 1", 2, false, false, false},
    };
    for (const Row& r : rows) {
        TSF_CORE_PROC_INFO_STRUCT f = k.frame();
        f.TSFSO = first.data();
        // Starts each row with first as the image copied last, whatever the row before left
        // behind.
        ASSERT_EQ(k.c->TsfCoreSetProcInfo(&f), 0) << r.what;
        if (r.refused_since) {
            // A refused copy makes the core forget which image it holds, so the held flag alone no
            // longer keeps the copy.
            EXPECT_EQ(k.c->TsfCoreSetImg(nullptr), 1) << r.what;
        }
        // The copy is marked, so that a kept copy shows.
        k.c->p_stat_img_[5] = 0xCAFEu;
        f.TSFSO = r.other_image ? other.data() : first.data();
        f.TSFSO_held = r.held;
        ASSERT_EQ(k.c->TsfCoreSetProcInfo(&f), 0) << r.what;
        // The stored record points at the core's own copy and not at the caller's buffer.
        EXPECT_EQ(k.c->ProcInfo_.TSFSO, k.c->p_stat_img_) << r.what;
        const std::vector<uint32_t>& want = r.other_image ? other : first;
        EXPECT_EQ(k.c->p_stat_img_[5], r.keeps ? 0xCAFEu : want[5]) << r.what;
        // Takes the marker out again so that the whole image can be compared, also in the row that
        // keeps it.
        k.c->p_stat_img_[5] = want[5];
        EXPECT_TRUE(std::equal(want.begin(), want.end(), k.c->p_stat_img_)) << r.what;
    }
}

// The gain table is passed on by pointer unless both axes are dense. Only then is it resampled
// into a buffer of the core, which the result points to instead.
TEST(TsfCoreProcInfo, ResultPointersAndTheDenseGainTable)
{
    FrameCore k;
    ASSERT_EQ(k.init_result, 0);
    TSF_CORE_RESULT_STRUCT r{};
    EXPECT_EQ(k.c->TsfCoreGetResult(&r), 0);
    EXPECT_EQ(r.pLscTbl, k.c->p_out_shading_tbl_);
    EXPECT_EQ(r.pGainTbl, k.c->p_tbl_src_);  // grid_num_max 17
    EXPECT_EQ(r.pExif, &k.c->ExifData_);
    EXPECT_EQ(r.pCrrPrior, k.c->crr_prior_tbl_);

    // A 33 x 33 dense count is below the dense rule: the table is passed on.
    k.c->LscParam_.grid_num_max_x = 33;
    k.c->LscParam_.grid_num_max_y = 33;
    EXPECT_EQ(k.c->TsfCoreGetResult(&r), 0);
    EXPECT_EQ(r.pGainTbl, k.c->p_tbl_src_);

    // Four dense planes of 64 x 64 are brought to the 17 x 17 grid.
    k.c->LscParam_.grid_num_max_x = 64;
    k.c->LscParam_.grid_num_max_y = 64;
    // Each plane is constant with its own value. Resampling a constant must return it exactly, and
    // planes that were mixed up would show.
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < 64 * 64; ++i) k.c->p_tbl_src_[c * 64 * 64 + i] = 8192u + static_cast<uint32_t>(c);
    k.c->TSF_CORE_DBG_SWITCH[2] = 1;
    LogCapture log;
    EXPECT_EQ(k.c->TsfCoreGetResult(&r), 0);
    ASSERT_EQ(r.pGainTbl, reinterpret_cast<uint32_t*>(k.c->p_rescale_dst_));
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < 289; ++i) ASSERT_EQ(r.pGainTbl[c * 289 + i], 8192u + static_cast<uint32_t>(c)) << c << i;
    // All three logged values are 8192 and so come from plane 0; the other planes hold 8193 to
    // 8195.
    EXPECT_TRUE(log.has("[TsfCoreGetResult] 8192 8192 8192\n"));

    // One dense axis alone is not a dense table.
    k.c->LscParam_.grid_num_max_y = 17;
    EXPECT_EQ(k.c->TsfCoreGetResult(&r), 0);
    EXPECT_EQ(r.pGainTbl, k.c->p_tbl_src_);
}

}  // namespace
