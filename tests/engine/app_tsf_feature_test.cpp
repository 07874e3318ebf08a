// The feature dispatcher: codes without a handler, the state rules of the
// table codes, the smoothing flag and the null-record checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "QORTsf.h"
#include "engine/AppTsf.h"
#include "engine/TsfCore.h"
#include "support/log_capture.h"
#include "support/synthetic_camera.h"
#include "tsf_frame_records.h"

namespace {

AppTsf* app_of(SyntheticHost& h)
{
    return static_cast<AppTsf*>(h.engine);
}

TEST(FeatureCtrl, CodesWithoutHandlerAreUnsupported)
{
    SyntheticHost h;
    uint32_t word = 0;
    for (unsigned code : {0u, 1u, 3u, 11u, 15u, 16u, 0xffffffffu}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(h.engine->TsfFeatureCtrl(code, &word, &word), 0x80000004u);
    }
    EXPECT_EQ(h.state(), 0u);
}

TEST(FeatureCtrl, StateAndSizesBeforeInit)
{
    SyntheticHost h;
    uint32_t s = 0xdead;
    EXPECT_EQ(h.engine->TsfFeatureCtrl(QORTSF_FEATURE_GET_STATE, nullptr, &s), S_TSF_OK);
    EXPECT_EQ(s, 0u);
    QOR_TSF_BUF_SIZE_STRUCT sz{64, 48, 0, 0, 0};
    EXPECT_EQ(h.engine->TsfFeatureCtrl(QORTSF_FEATURE_GET_BUF_SIZE, nullptr, &sz), S_TSF_OK);
    EXPECT_EQ(sz.working_bytes, 2391064);
    EXPECT_EQ(sz.debug_bytes, 3721408);
    EXPECT_EQ(sz.dump_bytes, 301376);
}

TEST(FeatureCtrl, NullRecordsAreErrors)
{
    SyntheticHost h;
    LogCapture log;
    const unsigned needs_out[] = {QORTSF_FEATURE_GET_BUF_SIZE, QORTSF_FEATURE_GET_STATE};
    for (unsigned code : needs_out) EXPECT_EQ(h.engine->TsfFeatureCtrl(code, nullptr, nullptr), E_TSF_ERR) << code;
    const unsigned needs_in[] = {QORTSF_FEATURE_SET_TBL_CHANGE, QORTSF_FEATURE_FORWARD_TBL,
                                 QORTSF_FEATURE_BACKWARD_TBL, QORTSF_FEATURE_TSFS_REG_AUTO_GEN};
    for (unsigned code : needs_in) EXPECT_EQ(h.engine->TsfFeatureCtrl(code, nullptr, nullptr), E_TSF_ERR) << code;
    EXPECT_TRUE(log.has("[TsfFeatureCtrl][Error] NULL input or output record!\n"));
    ASSERT_EQ(h.init(), S_TSF_OK);
    QOR_TSF_RESULT_INFO_STRUCT out{};
    EXPECT_EQ(h.engine->TsfFeatureCtrl(QORTSF_FEATURE_BATCH_FULL, nullptr, &out), E_TSF_ERR);
    EXPECT_EQ(h.engine->TsfFeatureCtrl(QORTSF_FEATURE_BATCH_FULL, &h.in, nullptr), E_TSF_ERR);
    EXPECT_EQ(h.engine->TsfFeatureCtrl(QORTSF_FEATURE_MERGE_LUMA_TBL, nullptr, nullptr), E_TSF_ERR);
    EXPECT_EQ(h.engine->TsfFeatureCtrl(QORTSF_FEATURE_GEN_CAP_TBL, nullptr, &out), E_TSF_ERR);
    EXPECT_EQ(h.state(), 1u);
}

TEST(FeatureCtrl, SmoothFlagIsTheValueOfTheInputPointer)
{
    SyntheticHost h;
    ASSERT_EQ(h.init(), S_TSF_OK);
    TsfCore* core = app_of(h)->m_pTsfCore;
    LogCapture log;
    EXPECT_EQ(h.engine->TsfFeatureCtrl(QORTSF_FEATURE_CONFIG_SMOOTH, reinterpret_cast<void*>(2), nullptr), E_TSF_ERR);
    EXPECT_TRUE(log.has("[TsfFeatureCtrl][Error] Smooth flag should be 0 or 1 !\n"));
    EXPECT_EQ(h.engine->TsfFeatureCtrl(QORTSF_FEATURE_CONFIG_SMOOTH, nullptr, nullptr), S_TSF_OK);
    EXPECT_EQ(core->TuningPara_.TS_TS, 0);
    EXPECT_EQ(h.engine->TsfFeatureCtrl(QORTSF_FEATURE_CONFIG_SMOOTH, reinterpret_cast<void*>(1), nullptr), S_TSF_OK);
    EXPECT_EQ(core->TuningPara_.TS_TS, 1);
    EXPECT_EQ(core->ExifData_.word[170], 1u);
}

TEST(FeatureCtrl, ResultNeedsATableReady)
{
    SyntheticHost h;
    ASSERT_EQ(h.init(), S_TSF_OK);
    TsfCore* core = app_of(h)->m_pTsfCore;
    LogCapture log;
    EXPECT_EQ(h.engine->TsfFeatureCtrl(QORTSF_FEATURE_GET_RESULT, nullptr, &h.out), 0x80000003u);
    EXPECT_TRUE(log.has("[TsfFeatureCtrl][Error] QORTSF_FEATURE_GET_RESULT state machine incorrect!\n"));
    EXPECT_EQ(core->TsfCoreGetState(), uint32_t{TSF_CORE_PROCESS_STATE_GEN_TSF_GAIN});
    EXPECT_EQ(h.state(), 1u);
}

// TsfMain steps on the frame the last per-frame call left until a table is
// ready; code 5 then hands it over and resets the core. A destination that
// is the core's own table (or none) fails the copy, but the EXIF copy, the
// reset and the state change happen all the same; gains are never copied.
TEST(FeatureCtrl, ResultHandsOverTheTableAndResets)
{
    SyntheticHost h;
    ASSERT_EQ(h.init(), S_TSF_OK);
    ASSERT_EQ(h.run_frame(0, 0), S_TSF_OK);
    TsfCore* core = app_of(h)->m_pTsfCore;
    const auto table_ready = [&] {
        for (int i = 0; i < 4; ++i) ASSERT_EQ(h.engine->TsfMain(), S_TSF_OK) << i;
        ASSERT_EQ(h.state(), 3u);
        ASSERT_EQ(core->TsfCoreGetState(), uint32_t{TSF_CORE_PROCESS_STATE_TBL_DONE});
    };
    constexpr uint32_t kFill = 0xa5a5a5a5u;
    struct Row {
        const char* name;
        uint32_t* dst;
        uint32_t want;
    };
    const Row kRows[] = {
        {"host table", h.out_table.data(), S_TSF_OK},
        {"core table", core->p_out_shading_tbl_, E_TSF_ERR},
        {"null", nullptr, E_TSF_ERR},
    };
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.name);
        table_ready();
        std::fill(h.out_table.begin(), h.out_table.end(), kFill);
        std::fill(h.out_gain.begin(), h.out_gain.end(), kFill);
        std::memset(h.out.exif, 0xa5, sizeof h.out.exif);
        QOR_TSF_RESULT_INFO_STRUCT out = h.out;
        out.pTbl = r.dst;
        LogCapture log;
        EXPECT_EQ(h.engine->TsfFeatureCtrl(QORTSF_FEATURE_GET_RESULT, nullptr, &out), r.want);
        EXPECT_EQ(log.has("[copy_shading_tbl][Error] ShadingTbl is incorrect!\n"), r.want != S_TSF_OK);
        if (r.want == S_TSF_OK) {
            EXPECT_EQ(std::memcmp(h.out_table.data(), core->p_out_shading_tbl_, SyntheticCamera::kTableBytes), 0);
        }
        EXPECT_EQ(std::memcmp(out.exif, core->ExifData_.word, sizeof out.exif), 0);
        EXPECT_EQ(std::count(h.out_gain.begin(), h.out_gain.end(), kFill), static_cast<long>(h.out_gain.size()));
        EXPECT_EQ(h.state(), 2u);
        EXPECT_EQ(core->TsfCoreGetState(), uint32_t{TSF_CORE_PROCESS_STATE_GEN_TSF_GAIN});
    }
}

TEST(FeatureCtrl, CaptureTableAndLumaMergeRefuseAnIdleEngine)
{
    SyntheticHost h;
    TsfCore* core = app_of(h)->m_pTsfCore;
    QOR_TSF_TBL_REQ_STRUCT req{&h.cam.lsc_config, h.cam.golden.data()};
    QOR_TSF_RESULT_INFO_STRUCT out{};
    EXPECT_EQ(h.engine->TsfFeatureCtrl(QORTSF_FEATURE_GEN_CAP_TBL, &req, &out), 0x80000003u);
    EXPECT_EQ(h.state(), 0u);
    EXPECT_EQ(app_of(h)->m_LscConfig.img_width, 0);  // nothing taken
    QOR_TSF_LUMA_TBL_STRUCT luma{reinterpret_cast<int32_t*>(h.cam.otp_packed.data()),
                                 reinterpret_cast<int32_t*>(h.cam.golden.data())};
    const std::vector<uint32_t> before = h.cam.golden;
    EXPECT_EQ(h.engine->TsfFeatureCtrl(QORTSF_FEATURE_MERGE_LUMA_TBL, &luma, nullptr), 0x80000003u);
    EXPECT_EQ(h.cam.golden, before);
    EXPECT_EQ(core->TsfCoreGetState(), 0u);
}

TEST(FeatureCtrl, TableCodesKeepTheConfigurationAndFollowTheStateRules)
{
    SyntheticHost h;
    AppTsf* app = app_of(h);
    QOR_TSF_TBL_REQ_STRUCT req{&h.cam.lsc_config, h.cam.golden.data()};
    // Code 8 on an idle engine stores the configuration, state stays 0.
    EXPECT_EQ(h.engine->TsfFeatureCtrl(QORTSF_FEATURE_FORWARD_TBL, &req, nullptr), S_TSF_OK);
    EXPECT_EQ(app->m_LscConfig.img_width, SyntheticCamera::kSensorW);
    EXPECT_EQ(h.state(), 0u);

    ASSERT_EQ(h.init(), S_TSF_OK);
    TsfCore* core = app->m_pTsfCore;
    // Code 9 in state 3: core reset, state 2.
    app->m_TsfState = QORTSF_STATE_TBL_READY;
    core->ProcessState_ = TSF_CORE_PROCESS_STATE_TBL_DONE;
    EXPECT_EQ(h.engine->TsfFeatureCtrl(QORTSF_FEATURE_BACKWARD_TBL, &req, nullptr), S_TSF_OK);
    EXPECT_EQ(h.state(), 2u);
    EXPECT_EQ(core->TsfCoreGetState(), uint32_t{TSF_CORE_PROCESS_STATE_GEN_TSF_GAIN});
    // Code 8 in state 3 becomes 2; in state 1 it stays.
    app->m_TsfState = QORTSF_STATE_TBL_READY;
    EXPECT_EQ(h.engine->TsfFeatureCtrl(QORTSF_FEATURE_FORWARD_TBL, &req, nullptr), S_TSF_OK);
    EXPECT_EQ(h.state(), 2u);
    app->m_TsfState = QORTSF_STATE_INIT;
    EXPECT_EQ(h.engine->TsfFeatureCtrl(QORTSF_FEATURE_FORWARD_TBL, &req, nullptr), S_TSF_OK);
    EXPECT_EQ(h.state(), 1u);

    // A rejected configuration (grid y 0) stays; code 6 has already set 2.
    LSC_CONFIG_T bad = h.cam.lsc_config;
    bad.grid_y = 0;
    QOR_TSF_TBL_REQ_STRUCT bad_req{&bad, h.cam.golden.data()};
    LogCapture log;
    EXPECT_EQ(h.engine->TsfFeatureCtrl(QORTSF_FEATURE_GEN_CAP_TBL, &bad_req, &h.out), 0x80000005u);
    EXPECT_TRUE(log.has("[TsfFeatureCtrl][Error] Lsc config incorrect!\n"));
    EXPECT_EQ(h.state(), 2u);
    EXPECT_EQ(app->m_LscConfig.grid_y, 0);
    for (unsigned code : {QORTSF_FEATURE_SET_TBL_CHANGE, QORTSF_FEATURE_FORWARD_TBL, QORTSF_FEATURE_BACKWARD_TBL})
        EXPECT_EQ(h.engine->TsfFeatureCtrl(code, &bad_req, nullptr), 0x80000005u) << code;
}

// A table geometry the core's areas cannot hold is refused by every table
// code and never replaces the engine's configuration.
TEST(FeatureCtrl, TableCodesRefuseAGeometryTheCoreCannotHold)
{
    SyntheticHost h;
    ASSERT_EQ(h.init(), S_TSF_OK);
    AppTsf* app = app_of(h);
    const LSC_CONFIG_T before = app->m_LscConfig;
    LSC_CONFIG_T big = h.cam.lsc_config;
    big.grid_x = 33;
    big.grid_y = 33;
    QOR_TSF_TBL_REQ_STRUCT req{&big, h.cam.golden.data()};
    for (unsigned code : {QORTSF_FEATURE_GEN_CAP_TBL, QORTSF_FEATURE_SET_TBL_CHANGE, QORTSF_FEATURE_FORWARD_TBL,
                          QORTSF_FEATURE_BACKWARD_TBL}) {
        LogCapture log;
        EXPECT_EQ(h.engine->TsfFeatureCtrl(code, &req, &h.out), E_TSF_ERR) << code;
        EXPECT_TRUE(log.has("[TsfFeatureCtrl][Error] Lsc grid 33x33 outside 2..17 points!\n")) << code;
        EXPECT_EQ(std::memcmp(&app->m_LscConfig, &before, sizeof before), 0) << code;
    }
}

// An engine initialised with a 9 x 9 grid holds tables of 8,192 bytes
// (the host's base and flash tables among them): a later 17 x 17 geometry
// would have the frame read past them. Every table code refuses it and
// keeps the configuration; a smaller grid is still taken.
TEST(FeatureCtrl, TableCodesRefuseAGridLargerThanTheTablesOfInit)
{
    SyntheticHost h;
    const LSC_CONFIG_T grid17 = h.cam.lsc_config;
    h.cam.lsc_config = LSC_CONFIG_T{4000, 3000, 250, 187, 250, 189, 250, 189, 9, 9, 9, 9, 0, 0, 0, 0};
    constexpr size_t kWords9 = 32 * 8 * 8;
    for (std::vector<uint32_t>* t : {&h.cam.golden, &h.cam.flash, &h.cam.gu_coef})
        *t = std::vector<uint32_t>(t->begin(), t->begin() + kWords9);
    ASSERT_EQ(h.init(), S_TSF_OK);
    h.out.tbl_bytes = static_cast<int32_t>(4 * kWords9);
    AppTsf* app = app_of(h);
    const LSC_CONFIG_T before = app->m_LscConfig;
    QOR_TSF_TBL_REQ_STRUCT req{const_cast<LSC_CONFIG_T*>(&grid17), h.isp_table.data()};
    for (unsigned code : {QORTSF_FEATURE_GEN_CAP_TBL, QORTSF_FEATURE_SET_TBL_CHANGE, QORTSF_FEATURE_FORWARD_TBL,
                          QORTSF_FEATURE_BACKWARD_TBL}) {
        LogCapture log;
        EXPECT_EQ(h.engine->TsfFeatureCtrl(code, &req, &h.out), E_TSF_ERR) << code;
        EXPECT_TRUE(log.has("[TsfFeatureCtrl][Error] Lsc grid 17x17 needs 8192 table words, the tables hold 2048!\n"))
            << code;
        EXPECT_EQ(std::memcmp(&app->m_LscConfig, &before, sizeof before), 0) << code;
        EXPECT_EQ(app->m_pTsfCore->LscParam_.grid_x, 9) << code;
    }
    EXPECT_EQ(h.run_frame(0, 0), S_TSF_OK);
    LSC_CONFIG_T grid5{4000, 3000, 500, 375, 500, 375, 500, 375, 5, 5, 5, 5, 0, 0, 0, 0};
    QOR_TSF_TBL_REQ_STRUCT small{&grid5, h.isp_table.data()};
    EXPECT_EQ(h.engine->TsfFeatureCtrl(QORTSF_FEATURE_FORWARD_TBL, &small, nullptr), S_TSF_OK);
    EXPECT_EQ(app->m_pTsfCore->LscParam_.grid_x, 5);
}

TEST(FeatureCtrl, CaptureTableCopiesTheResultAndResets)
{
    SyntheticHost h;
    ASSERT_EQ(h.init(), S_TSF_OK);
    TsfCore* core = app_of(h)->m_pTsfCore;
    // Code 6 generates from the core's current estimate; give it a READY core.
    core->ProcessState_ = TSF_CORE_PROCESS_STATE_READY;
    QOR_TSF_TBL_REQ_STRUCT req{&h.cam.lsc_config, h.cam.golden.data()};
    std::fill(h.out_table.begin(), h.out_table.end(), 0xa5a5a5a5u);
    EXPECT_EQ(h.engine->TsfFeatureCtrl(QORTSF_FEATURE_GEN_CAP_TBL, &req, &h.out), S_TSF_OK);
    EXPECT_EQ(h.state(), 2u);
    EXPECT_EQ(core->TsfCoreGetState(), uint32_t{TSF_CORE_PROCESS_STATE_GEN_TSF_GAIN});
    EXPECT_EQ(std::memcmp(h.out_table.data(), core->p_out_shading_tbl_, SyntheticCamera::kTableBytes), 0);
    EXPECT_EQ(std::memcmp(h.out.exif, core->ExifData_.word, sizeof h.out.exif), 0);

    // The copy rule: a size of 0, or more than the core's table, fails
    // the copy but not the reset.
    for (int32_t bytes : {0, SyntheticCamera::kTableBytes + 4}) {
        core->ProcessState_ = TSF_CORE_PROCESS_STATE_READY;
        h.out.tbl_bytes = bytes;
        LogCapture log;
        EXPECT_EQ(h.engine->TsfFeatureCtrl(QORTSF_FEATURE_GEN_CAP_TBL, &req, &h.out), E_TSF_ERR) << bytes;
        EXPECT_TRUE(log.has("[copy_shading_tbl][Error] table size(" + std::to_string(bytes) + ") is incorrect!\n"));
        EXPECT_EQ(h.state(), 2u);
    }
}

}  // namespace
