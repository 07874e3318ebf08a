// Environment setup of the core: the carve and its size, the base table,
// the debug header, the EXIF identity, the switches and the ZLSC blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/AppTsf.h"
#include "engine/TsfCore.h"
#include "engine/shading_config_tables.h"
#include "engine_init_fixture.h"
#include "lsc_table_fit.h"
#include "platform/util_log.h"
#include "platform/util_property.h"
#include "support/log_capture.h"

namespace {

// Bytes the carve needs with blk_ 32, grid_ 33 and a 17 x 17 table: the
// plain layout (1,644,992) plus the room of the parsed statistics
// (3 words per block) and of the averaging work area (2 x 3 words per block).
constexpr uint32_t kNeed17 = 1644992 + (14400 - 4800) + (28800 - 256);

// Fixture around the engine singleton. The constructor asks for the working buffer size of a 17 x
// 17 table before any setup. Each test edits host or the properties first and then calls init(),
// which reads them. TsfExit has to come before another successful init() in the same test.
class TsfEnvTest : public ::testing::Test {
protected:
    TsfEnvTest() : app(AppTsf::getInstance())
    {
        // Switches are read from properties at setup, so values left set by another test would
        // change the environment checked here.
        utilPropertyClearAll();
        TSF_CORE_INIT_SZIE blocks{17, 17};
        reported = core().TsfCoreGetWorkingBuffSize(&blocks);
    }
    ~TsfEnvTest() override
    {
        // The destructor body runs before the members are destroyed, so the engine goes away while
        // the host buffers it points into still exist.
        app->destroyInstance(app);
        utilPropertyClearAll();
    }
    uint32_t init() { return app->TsfInit(&host.rec, nullptr); }
    TsfCore& core() { return *app->m_pTsfCore; }

    AppTsf* app;
    HostInit host;
    uint32_t reported = 0;
};

// Runs the setup one byte short, at the exact size and with the full reported size. TsfExit
// separates the successful setup from the next attempt; a refused one leaves the core in its
// initial state and needs no exit.
TEST_F(TsfEnvTest, CarveAtExactlyTheNeededSize)
{
    // The size told to the host is 78680 bytes above the carve's need of 1683136, so the two
    // limits are checked separately.
    ASSERT_EQ(reported, 1761816u);
    ASSERT_LE(kNeed17, reported);
    // A host buffer of exactly the needed size with guard words behind it.
    host.work.assign(kNeed17 + 64, 0xEE);
    // assign() may move the vector's storage, so the record's address is taken again after it.
    host.rec.WorkingBufAddr = host.work.data();

    // The refusal depends on this field, not on the real length of host.work, which already has 64
    // bytes more than needed.
    core().working_buff_size_ = kNeed17 - 1;
    {
        LogCapture log;
        EXPECT_EQ(init(), E_TSF_ERR);
        EXPECT_TRUE(
            log.has("[tsf_core][Error] Too small working buffer size : need 1683136 but only got 1683135 !!!!!\n"));
    }
    EXPECT_EQ(core().TsfCoreGetState(), TSF_CORE_PROCESS_STATE_INIT);
    // The direct call shows the code that TsfInit turns into E_TSF_ERR: 3 for a buffer that is too
    // small, against 1 for a core already set up and 2 for a null record.
    EXPECT_EQ(core().TsfCoreSetEnvInfo(&core().EnvInfo_), 3);  // the core's own answer
    // The need is recorded in 4-byte words even when the setup is refused: 1683136 / 4 = 420784.
    EXPECT_EQ(core().working_buff_words_, kNeed17 / 4);

    core().working_buff_size_ = kNeed17;
    ASSERT_EQ(init(), S_TSF_OK);
    // The setup also fits and writes tables, so intact guard bytes cover those writes as well as
    // the carve's own bounds.
    for (size_t i = kNeed17; i < host.work.size(); ++i) ASSERT_EQ(host.work[i], 0xEE) << i;

    const uint8_t* base = host.work.data();
    // Turns a carved pointer into its byte offset from the start of the host buffer.
    auto at = [base](const void* p) { return static_cast<const uint8_t*>(p) - base; };
    EXPECT_EQ(at(core().prior_m_cr_), 0);
    EXPECT_EQ(at(core().p_tsf_basis_a_), 128);
    // Parsed statistics: 3 words per block before the statistics image.
    EXPECT_EQ(at(core().p_stat_img_) - at(core().p_stat_parsed_), 3 * 4 * TSF_TSFSO_N);
    // Averaging work: 2 x 3 words per block, shared with the fit's M1_.
    EXPECT_EQ(at(core().M2_) - at(core().p_stat_avg_work_), 2 * 3 * 4 * TSF_TSFSO_N);
    // One piece of memory serves both uses, so whatever one of them leaves there is lost once the
    // other writes.
    EXPECT_EQ(static_cast<void*>(core().M1_), static_cast<void*>(core().p_stat_avg_work_));
    // Neighbouring planes are adjacent, 1200 words apart, which lets code address them as one
    // block. The order differs by group: R, G, B here, but CB before CR for the gain planes below.
    EXPECT_EQ(core().blk_sampled_.G, core().blk_sampled_.R + TSF_TSFSO_N);
    EXPECT_EQ(core().blk_sampled_.B, core().blk_sampled_.G + TSF_TSFSO_N);
    EXPECT_EQ(core().p_gain_cr_, core().p_gain_cb_ + TSF_TSFSO_N);
    EXPECT_EQ(core().grad_y_cb_, core().grad_x_cr_ + 3 * TSF_TSFSO_N);
    app->TsfExit();

    // A larger buffer succeeds again after a refusal.
    core().working_buff_size_ = kNeed17 - 1;
    EXPECT_EQ(init(), E_TSF_ERR);
    host.work.assign(reported, 0);
    host.rec.WorkingBufAddr = host.work.data();
    // The size field must follow the new buffer; left at the old value, the setup would be refused
    // again.
    core().working_buff_size_ = reported;
    EXPECT_EQ(init(), S_TSF_OK);
}

// A core that is already set up answers 1 and keeps its environment. The changed width of 7 in the
// copy would show up if the refused record were stored.
TEST_F(TsfEnvTest, SecondSetupIsRefusedAndChangesNothing)
{
    ASSERT_EQ(init(), S_TSF_OK);
    TSF_CORE_ENV_INFO_STRUCT other = core().EnvInfo_;
    other.ImgWidth = 7;
    EXPECT_EQ(core().TsfCoreSetEnvInfo(&other), 1);
    EXPECT_EQ(core().EnvInfo_.ImgWidth, 40);
    app->TsfExit();
    // Asked only after TsfExit, when the core accepts a setup again, so the answer 2 is about the
    // null record.
    EXPECT_EQ(core().TsfCoreSetEnvInfo(nullptr), 2);
}

// Setup copies the host's LSC and tuning records into the core and points EnvInfo_ at those
// copies, then derives the unity tables from the golden coefficients.
TEST_F(TsfEnvTest, BaseTableAndRecords)
{
    ASSERT_EQ(init(), S_TSF_OK);
    TsfCore& c = core();
    EXPECT_EQ(c.EnvInfo_.pLscConfig, &c.LscParam_);
    EXPECT_EQ(c.EnvInfo_.pTuningPara, &c.TuningPara_);
    EXPECT_EQ(c.LscParam_.img_width, 4000);
    // OR_DS is not copied: it points at word 420 of the host's own tuning block, so that block has
    // to outlive the core's use of it.
    EXPECT_EQ(c.TuningPara_.OR_DS, host.R() + 420);
    EXPECT_EQ(c.tsfso_num_, 1200);
    EXPECT_EQ(c.tsf_width_, 40);
    EXPECT_EQ(c.gain_plane_grid_.width, 40);
    EXPECT_EQ(c.gain_plane_grid_.height, 30);
    EXPECT_EQ(c.grid_sq_, 33 * 33);
    EXPECT_EQ(c.lsc_coef_words_, 32 * 16 * 16);
    // A table of c11 = 1.0 only: 4096 (Q12) on the statistics grid and
    // 32768 (Q15) at the table's points.
    for (int i = 0; i < 4 * TSF_TSFSO_N; ++i) ASSERT_EQ(c.p_tsf_gain_[i], 4096) << i;
    // The same unit gain at eight times the scale of the statistics grid: 4096 x 8 = 32768, for 4
    // channels of 289 points.
    for (int i = 0; i < 4 * 17 * 17; ++i) ASSERT_EQ(c.p_part_lsctbl_[i], 32768) << i;
    EXPECT_EQ(std::memcmp(c.p_out_shading_tbl_, host.golden.data(), host.golden.size() * 4), 0);
    for (const auto& plane : c.tsf_blk_plane_)
        for (int32_t v : plane) ASSERT_EQ(v, 16384);
    // The checked samples fit a step of 850 words, forward from the start for the first ten and
    // backward from word 15999 for the rest: 9 x 850 = 7650 and 15999 - 7650 = 8349.
    EXPECT_EQ(c.tsf_data_sample_[0], host.tsf[0]);
    EXPECT_EQ(c.tsf_data_sample_[9], host.tsf[7650]);
    EXPECT_EQ(c.tsf_data_sample_[10], host.tsf[15999]);
    EXPECT_EQ(c.tsf_data_sample_[19], host.tsf[8349]);
    // Shading configuration: THRE_CR = R[50] = 151, THRE_CB = R[51] = 154.
    const int32_t want_cfg[11] = {0, 16, 14, 10, static_cast<int32_t>(exp_up[151]), static_cast<int32_t>(exp_dn[151]),
                                  static_cast<int32_t>(exp_up[154]), static_cast<int32_t>(exp_dn[154]), 12, 8, 12};
    for (int i = 0; i < 11; ++i) EXPECT_EQ(c.shading_config.cfg[i], want_cfg[i]) << i;
    // Zoom/focus blocks: words 10, 11, 13, 14 and the data from word 15.
    EXPECT_EQ(c.ZlscDat_.center_x, 110);
    EXPECT_EQ(c.ZlscDat_.center_y, 111);
    EXPECT_EQ(c.ZlscDat_.fdac_num, 113);
    EXPECT_EQ(c.ZlscDat_.zdac_num, 114);
    EXPECT_EQ(c.ZlscDat_.fdac_coef[0][0], 115);
    // Rows hold seven words, so entry [18][4] is 18 x 7 + 4 = 130 words behind the first.
    EXPECT_EQ(c.ZlscDat_.fdac_coef[18][4], 115 + 130);
    EXPECT_EQ(c.ZlscPara_.para[0], 100);
    EXPECT_EQ(c.ZlscPara_.para[3], 103);
    EXPECT_EQ(c.EnvInfo_.ParaExtend[255], 1255);
}

TEST(ShadingConfigTables, EndPoints)
{
    EXPECT_EQ(exp_up[0], 1024u);
    EXPECT_EQ(exp_up[1], 1025u);
    EXPECT_EQ(exp_up[255], 1314u);
    EXPECT_EQ(exp_dn[0], 1024u);
    EXPECT_EQ(exp_dn[1], 1023u);
    EXPECT_EQ(exp_dn[255], 798u);
    for (int i = 1; i < 256; ++i) {
        // Equality has to be allowed: near index 255 the falling table drops by only about 0.78
        // per step, so rounding gives some neighbours the same value.
        EXPECT_GE(exp_up[i], exp_up[i - 1]) << i;
        EXPECT_LE(exp_dn[i], exp_dn[i - 1]) << i;
    }
    // Hand values inside the tables: 1024 e^(1/8) = 1160.34, 1024 e^(-1/8) = 903.68,
    // 1024 e^(64/1024) = 1090.04, 1024 e^(-200/1024) = 842.32.
    EXPECT_EQ(exp_up[128], 1160u);
    EXPECT_EQ(exp_dn[128], 904u);
    EXPECT_EQ(exp_up[64], 1090u);
    EXPECT_EQ(exp_dn[200], 842u);
}

// Every entry is round(1024 e^(+-i/1024)); no entry lies within 0.0002 of a
// tie, far beyond the error of a double exp.
TEST(ShadingConfigTables, EveryEntryFollowsTheFormula)
{
    for (int i = 0; i < 256; ++i) {
        const double up = 1024.0 * std::exp(i / 1024.0);
        const double dn = 1024.0 * std::exp(-i / 1024.0);
        // Adding 0.5 and taking the floor rounds these positive values to the nearest integer, for
        // example 1313.6 to 1314 at index 255 of the rising table.
        EXPECT_EQ(exp_up[i], static_cast<uint32_t>(std::floor(up + 0.5))) << i;
        EXPECT_EQ(exp_dn[i], static_cast<uint32_t>(std::floor(dn + 0.5))) << i;
    }
}

// Mode, TS and MA words and the bit depth get values of their own here, so each can be recognised
// in the record.
TEST_F(TsfEnvTest, ExifIdentityWords)
{
    host.nv(TSF_NV_ALGO_MODE, 2);
    host.nv(TSF_NV_TS_TS, 1);
    host.nv(TSF_NV_MA_NUM, 6);
    host.rec.Bitdepth = 10;
    ASSERT_EQ(init(), S_TSF_OK);
    const uint32_t* x = core().ExifData_.word;
    const int32_t* R = host.R();
    // With mode 2 in bits 12 and up and R[0] = 1 in the low bits, the word is 0x08202101.
    EXPECT_EQ(x[34], 0x08200100u | (2u << 12) | 1u);  // AlgoVersion R[0] = 1
    for (int i = 0; i < 32; ++i) EXPECT_EQ(x[35 + i], static_cast<uint32_t>(R[430 + i])) << i;
    // Words 67 to 169 are one run of tuning words, word k holding R[k - 17]; the three loops check
    // it piece by piece.
    for (int i = 0; i < 7; ++i) EXPECT_EQ(x[67 + i], static_cast<uint32_t>(R[50 + i])) << i;
    for (int i = 0; i < 80; ++i) EXPECT_EQ(x[74 + i], static_cast<uint32_t>(R[57 + i])) << i;
    for (int i = 0; i < 16; ++i) EXPECT_EQ(x[154 + i], static_cast<uint32_t>(R[137 + i])) << i;
    EXPECT_EQ(x[170], 1u);
    EXPECT_EQ(x[171], 6u);
    // Word 177, the sixth of these, is the bit depth of the init record, here 10.
    const uint32_t tail[7] = {8434001, 8435001, 2504181, 8435001, 8434001, 10, 5393001};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(x[172 + i], tail[i]) << i;
    EXPECT_EQ(x[179], 0u);
}

// The header is a fixed byte layout: 72 bytes of sizes, three basis blocks of 38400 bytes, then
// the tuning words from byte 115272 on.
TEST_F(TsfEnvTest, DebugHeaderWordOffsets)
{
    host.rec.DebugFlag = 1;
    host.cfg.offset_x = 16;
    host.cfg.offset_y = 8;
    ASSERT_EQ(init(), S_TSF_OK);
    const uint8_t* d = host.debug.data();  // R[i] = 3 i + 1
    EXPECT_EQ(core().pDebugBuf_, host.debug.data());
    struct Word {
        uint32_t offset;
        uint32_t want;
    };
    // From 115272 to 121748 the word at 115272 + 4 i is R[i]. For example 115472 is i = 50, so 3 x
    // 50 + 1 = 151.
    const Word words[] = {
        {0, 0},           {4, 0},           {8, 40000},        {12, 44055},        {16, 1089},
        {20, 1200},       {24, 40},         {28, 30},          {32, 4000},         {36, 3000},
        {40, 125},        {44, 94},         {48, 125},         {52, 92},           {56, 17},
        {60, 17},         {64, 16},         {68, 8},           {115272, 1},        {115276, 4},
        {115280, 7},      {115340, 52},     {115344, 55},      {115408, 103},      {115472, 151},
        {115496, 169},    {115500, 172},    {115816, 409},     {115820, 412},      {115884, 460},
        {116904, 1225},   {116912, 1231},   {116944, 1255},    {116952, 1261},     {121748, 4858},
        {121752, 0},      {121756, 4},
    };
    for (const Word& w : words) EXPECT_EQ(word_at(d, w.offset), w.want) << w.offset;
    EXPECT_EQ(std::memcmp(d + 72, core().p_tsf_basis_a_, 38400), 0);
    EXPECT_EQ(std::memcmp(d + 38472, core().p_tsf_basis_b_, 38400), 0);
    // The third basis ends at 76872 + 38400 = 115272, exactly where the tuning words begin.
    EXPECT_EQ(std::memcmp(d + 76872, core().p_tsf_basis_c_, 38400), 0);
    // Untouched: the two gaps and everything behind the header.
    for (uint32_t gap : {116908u, 116948u}) EXPECT_EQ(word_at(d, gap), 0xA5A5A5A5u) << gap;
    for (size_t i = 121760; i < host.debug.size(); ++i) ASSERT_EQ(d[i], 0xA5) << i;
}

// The host supplies a debug buffer here too; without the flag the core must not even keep its
// address.
TEST_F(TsfEnvTest, DebugFlagZeroLeavesTheDebugBufferAlone)
{
    ASSERT_EQ(init(), S_TSF_OK);
    EXPECT_EQ(core().pDebugBuf_, nullptr);
    for (uint8_t b : host.debug) ASSERT_EQ(b, 0xA5);
}

// A property that is set wins over the NVRAM word, whether it is 0 or 1, and the values that
// depend on it change along with it.
TEST_F(TsfEnvTest, SwitchesOverrideTheNvram)
{
    // Bright image 1: the 21 default words; face 1: 50 / 30; EIS 0.
    utilPropertySet("vendor.tsf.brtimg_enable", "1");
    utilPropertySet("vendor.tsf.fd_enable", "0");
    utilPropertySet("vendor.tsf.eis_enable", "0");
    ASSERT_EQ(init(), S_TSF_OK);
    // A reference into the core, which stays the same object across TsfExit, so the checks after
    // the second setup read the new values through it.
    const TSF_CORE_ENV_INFO_STRUCT& e = core().EnvInfo_;
    const int32_t want[21] = {1, 1, 1, 1, 0, 0, 0, 32, 224, 55, 5, -40, 50, 19, 204, 204, 204, 19, 24, 19, 24};
    for (int i = 0; i < 21; ++i) EXPECT_EQ(e.TsfsBright[i], want[i]) << i;
    EXPECT_EQ(e.EnableBrightImg, 1);
    EXPECT_EQ(e.EnableFace, 0);
    // Turning face detection off also replaces both percentages by 100; turning it on gives 50 and
    // 30 below.
    EXPECT_EQ(e.face_center_pct, 100);
    EXPECT_EQ(e.face_window_pct, 100);
    EXPECT_EQ(e.EnableEIS, 0);
    app->TsfExit();

    // Absent switches (-1): the NVRAM's words stay.
    utilPropertyClearAll();
    utilPropertySet("vendor.tsf.fd_enable", "1");
    ASSERT_EQ(init(), S_TSF_OK);
    // The host's NVRAM holds 500 + i in these words, so none of the defaults from the first setup
    // may remain.
    for (int i = 0; i < 21; ++i) EXPECT_EQ(e.TsfsBright[i], 500 + i) << i;
    EXPECT_EQ(e.EnableBrightImg, 0);
    EXPECT_EQ(e.EnableFace, 1);
    EXPECT_EQ(e.face_center_pct, 50);
    EXPECT_EQ(e.face_window_pct, 30);
    EXPECT_EQ(e.EnableEIS, 1);
}

// The switch makes the setup write into the host's own tuning block, replacing R[93] and R[94].
TEST_F(TsfEnvTest, ExifDebugSwitchStoresTsfWordsInCrDef)
{
    utilPropertySet("vendor.debug.tsfcore_exifdbg.enable", "1");
    ASSERT_EQ(init(), S_TSF_OK);
    EXPECT_EQ(host.R()[89 + 4], static_cast<int32_t>(host.tsf[0]));
    EXPECT_EQ(host.R()[89 + 5], static_cast<int32_t>(host.tsf[1]));
    // Word 111 is the EXIF copy of R[94] (94 + 17), so the statistics words have to be stored
    // before the EXIF record is filled.
    EXPECT_EQ(core().ExifData_.word[106 + 5], host.tsf[1]);
}

}  // namespace

namespace {

// With the debug switch every debug line of the setup is written; a few
// of them, byte for byte.
TEST_F(TsfEnvTest, DebugLinesNeedTheDebugSwitch)
{
    {
        LogCapture log;
        ASSERT_EQ(init(), S_TSF_OK);
        for (const CapturedLog& l : log.lines()) EXPECT_NE(l.level, UTIL_LOG_DEBUG) << l.text;
    }
    app->TsfExit();
    // Set between the two setups, because the first one has to run without the switch.
    utilPropertySet("vendor.debug.tsfcore.enable", "1");
    host.rec.DebugFlag = 1;
    LogCapture log;
    ASSERT_EQ(init(), S_TSF_OK);
    EXPECT_TRUE(log.has("[TsfInit] Bitdepth(12)\n"));
    EXPECT_TRUE(
        log.has("[TsfInit] in grid_num_max (17 17), real grid_num_max (17, 17), blk_ext(0), corner_replace(0)\n"));
    EXPECT_TRUE(log.has("TsfEnvInfo.pTuningPara->DL_H1     = 25 \n"));
    EXPECT_TRUE(log.has("TsfEnvInfo.pTuningPara->DL_CCT_ST = 7 \n"));
    EXPECT_TRUE(log.has("[TsfInit] TsfEnvInfo.pTuningPara->OR_DS[1090-1099] = \n"));
    // OR_DS starts at R[420], so its entry 1090 is R[1510] = 3 x 1510 + 1 = 4531.
    EXPECT_TRUE(log.has("{ 4531, 4534, 4537, 4540, 4543, 4546, 4549, 4552, 4555, 4558 }\n"));
    EXPECT_TRUE(log.has("[TsfInit] golden_gain_input 1st row = 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0\n"));
    EXPECT_TRUE(log.has("[TsfCoreSetEnvInfo] golden_gain_input 1st row = 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0\n"));
    EXPECT_TRUE(log.has("WORKING_BUFFER_SIZE : 1683136 (byte)\n"));
    EXPECT_TRUE(log.has("g_working_buff_size : 1683136 (byte)\n"));
    EXPECT_TRUE(log.has("TsfCoreSetEnvInfo tsfso size: 40, 30, 40 30\n"));
    EXPECT_TRUE(log.has("[TsfCoreSetEnvInfo] AlgoVersion=136319233\n"));  // 0x08201101
    EXPECT_TRUE(log.has("[TsfCoreSetEnvInfo] EXIF: 8434001 8435001 2504181 8435001 8434001 12 5393001\n"));
    EXPECT_TRUE(log.has("[TsfCoreSetEnvInfo] ProcessState_ is set to TSF_CORE_PROCESS_STATE_GEN_TSF_GAIN\n"));
}

// Works on a core that has not been set up. Entries one to ten go to both the caller's record and
// the core's; entry zero is kept in the former and copied to the latter.
TEST_F(TsfEnvTest, ConfigMemberFillsEntriesOneToTen)
{
    TSF_CORE_TUNING_PARA t{};
    t.THRE_CR = 0x1FF;
    t.THRE_CB = 0x300;
    ::shading_config cfg{};
    cfg.cfg[0] = -5;
    EXPECT_EQ(core().init_tsf_config_member(&t, &cfg), &core());
    // Only the low 8 bits of a threshold index the tables: 0x1FF gives entry 255 (1314 and 798),
    // and 0x300 gives entry 0 (1024 and 1024).
    const int32_t want[11] = {-5, 16, 14, 10, 1314, 798, 1024, 1024, 12, 8, 12};
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(cfg.cfg[i], want[i]) << i;
        EXPECT_EQ(core().shading_config.cfg[i], want[i]) << i;
    }
}

// The size the host is told covers the carve for every block request.
TEST_F(TsfEnvTest, ReportedSizeCoversTheCarve)
{
    for (int32_t blocks : {1, 33, 64, 100}) {
        TSF_CORE_INIT_SZIE req{blocks, 7};
        const uint32_t size = core().TsfCoreGetWorkingBuffSize(&req);
        host.work.assign(size, 0);
        host.rec.WorkingBufAddr = host.work.data();
        EXPECT_EQ(init(), S_TSF_OK) << blocks;
        // The carve counts 4-byte words while the reported size is in bytes.
        EXPECT_LE(4 * core().working_buff_words_, size) << blocks;
        // Without the exit, the next round's init() would meet a core that is already set up.
        app->TsfExit();
    }
}

}  // namespace

namespace {

// The fit areas handed out by the carve (coefficient work, the spline's
// abscissae, gain and work planes) hold a 17 x 17 fit from p_tbl_src_.
TEST_F(TsfEnvTest, CarvedFitAreasHoldATableFit)
{
    host.work.assign(kNeed17, 0);  // exactly the carve, so a stray write shows
    host.rec.WorkingBufAddr = host.work.data();
    core().working_buff_size_ = kNeed17;
    ASSERT_EQ(init(), S_TSF_OK);
    TsfCore& c = core();
    // A flat table of 8192 in all four channels stands for unit gain, the same surface the golden
    // coefficients describe.
    for (int i = 0; i < 4 * 17 * 17; ++i) c.p_tbl_src_[i] = 8192;
    EXPECT_EQ(FixedPoint_shadingSplineFromGainData_unpacked(&c.LscParam_, c.p_tbl_src_, c.p_out_shading_tbl_,
                                                            c.p_coef_work_, &c.spline_, 1),
              LSC_FIT_OK);
    EXPECT_EQ(std::memcmp(c.p_out_shading_tbl_, host.golden.data(), host.golden.size() * 4), 0);
}

}  // namespace

namespace {

// Every environment word read from the NVRAM block: each NVRAM word holds
// its own byte offset (the checked words keep valid values).
TEST_F(TsfEnvTest, EnvironmentWordsFromTheNvram)
{
    // An expected value below is therefore the offset it was read from. The four words left out
    // are checked by the setup, which would not accept an offset as their value.
    for (uint32_t off = 0x18; off < 0x5ec; off += 4)
        if (off != TSF_NV_TS_TS && off != TSF_NV_MA_NUM && off != TSF_NV_GRID_NUM_MAX_X &&
            off != TSF_NV_GRID_NUM_MAX_Y)
            host.nv(off, static_cast<int32_t>(off));
    // The DAC limits come from the init record, not the NVRAM; negative numbers cannot be mistaken
    // for offsets.
    host.rec.FDAC_MIN = -1;
    host.rec.FDAC_MAX = -2;
    host.rec.ZDAC_MIN = -3;
    host.rec.ZDAC_MAX = -4;
    ASSERT_EQ(init(), S_TSF_OK);
    const TSF_CORE_ENV_INFO_STRUCT& e = core().EnvInfo_;
    EXPECT_EQ(e.EnableAlignGain, 0x2c);
    // One NVRAM word, 0x2c, feeds both alignment switches.
    EXPECT_EQ(e.EnableGUAlign, 0x2c);
    EXPECT_EQ(e.EnableByDac, 0x30);
    EXPECT_EQ(e.EnableLumaComp, 0x34);
    EXPECT_EQ(e.EnableVRA, 0x38);
    EXPECT_EQ(e.ModeZLSC, 0x40);
    EXPECT_EQ(e.EnableBrightImg, 0x48);
    EXPECT_EQ(e.EnableEIS, 0x4c);
    EXPECT_EQ(e.EnableFace, 0x50);
    EXPECT_EQ(e.EnableOIS, 0x58);
    EXPECT_EQ(e.ModeAlgo, 0x5c);
    EXPECT_EQ(e.FeatureWord, 0x64);
    // This tuning field is taken from the NVRAM rather than from the tuning words.
    EXPECT_EQ(core().TuningPara_.SMOOTH_INIT_NUM, 0x54);
    const int32_t bydac[9] = {0x24, 0x28, 0x1c, 0x18, 0x20, -1, -2, -3, -4};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(e.ByDacCali[i], bydac[i]) << i;
    EXPECT_EQ(core().ZlscPara_.FDAC_MIN, -1);
    EXPECT_EQ(core().ZlscPara_.ZDAC_MAX, -4);
    EXPECT_EQ(core().ZlscPara_.mode, 0x40);
    EXPECT_EQ(e.TsfsBright[0], 0x43c);
    EXPECT_EQ(e.TsfsBright[20], 0x48c);
    EXPECT_EQ(e.TsfsBrightFix, 0x4a4);
    EXPECT_EQ(e.TsfsBrightGain, 0x4a8);
    EXPECT_EQ(e.face_center_pct, 0x494);
    EXPECT_EQ(e.face_window_pct, 0x498);
    EXPECT_EQ(e.aspect_ratio_sck_x, 0x4ac);
    EXPECT_EQ(e.aspect_ratio_sck_y, 0x4b0);
    EXPECT_EQ(e.DarkIrLeak[0], 0x4b4);
    EXPECT_EQ(e.DarkIrLeak[39], 0x550);
    EXPECT_EQ(e.lv_lb, 0x5d4);
    EXPECT_EQ(e.default_f8_ratio, 0x5d8);
    // The filled words are never zero, so 0 shows that this field does not come from one of them.
    EXPECT_EQ(e.ir_ratio_base, 0);
    // The order is not that of the NVRAM: 0x590 and 0x594 come only after 0x5c0, and 0x5d4 and
    // 0x5d8 are missing because they are lv_lb and default_f8_ratio.
    const int32_t gs[36] = {0x554, 0x558, 0x55c, 0x560, 0x564, 0x568, 0x56c, 0x570, 0x574, 0x578, 0x57c, 0x580,
                            0x584, 0x588, 0x58c, 0x598, 0x59c, 0x5a0, 0x5a4, 0x5a8, 0x5ac, 0x5b0, 0x5b4, 0x5b8,
                            0x5bc, 0x5c0, 0x590, 0x594, 0x5c4, 0x5c8, 0x5cc, 0x5d0, 0x5dc, 0x5e0, 0x5e4, 0x5e8};
    for (int i = 0; i < 36; ++i) EXPECT_EQ(e.GlobalStage[i], gs[i]) << i;
    // Points into the host's NVRAM block instead of copying it, so the block must stay alive while
    // the core uses it.
    EXPECT_EQ(e.pNvramBlock, host.nvram.data() + 133212);
    EXPECT_EQ(core().LscParam_.blk_ext, 0x49c);
    EXPECT_EQ(core().LscParam_.corner_replace, 0x4a0);
    EXPECT_EQ(e.Version[0], 0u);  // the version words go to the EXIF record only
}

}  // namespace
