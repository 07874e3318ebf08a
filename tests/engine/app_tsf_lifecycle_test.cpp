// Creation, destruction and the lifecycle operations of the engine.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "QORTsf.h"
#include "engine/AppTsf.h"
#include "engine/TsfCore.h"
#include "engine_init_fixture.h"
#include "platform/util_property.h"
#include "support/log_capture.h"

namespace {

// Follows engines from creation to destruction and checks which operations each state allows and
// which state they leave behind. An engine and its core keep separate state words, so the tests
// usually read both; some set them by hand to reach a situation without a full init. The stepping
// test takes the real road instead: size the core, run TsfInit, hand over a frame record, then
// call TsfMain once per stage until the table is done. Each engine is freed through
// destroyInstance, which acts on its argument.
uint32_t state_of(QORTsf* e)
{
    // The seed is none of the states expected in these tests, so a call that answers OK without
    // writing the result still fails the caller's comparison.
    uint32_t s = 0xdead;
    // ASSERT cannot be used in a function that returns a value, so a failure is recorded and the
    // seed is returned.
    EXPECT_EQ(e->TsfFeatureCtrl(QORTSF_FEATURE_GET_STATE, nullptr, &s), S_TSF_OK);
    return s;
}

TEST(AppTsfLifecycle, ConstructorLinesAreWrittenWhateverTheDebugSwitch)
{
    // The null entry stands for an absent property. It needs the cast because a braced list must
    // deduce one element type, and a bare nullptr has its own.
    for (const char* debug : {static_cast<const char*>("0"), "1", static_cast<const char*>(nullptr)}) {
        if (debug != nullptr)
            utilPropertySet("vendor.debug.tsfcore.enable", debug);
        else
            utilPropertyClear("vendor.debug.tsfcore.enable");
        LogCapture log;
        QORTsf* e = QORTsf::createInstance();
        EXPECT_TRUE(log.has("[AppTsf] constructor[8.32]; QOR_VERSION: 20250416, ShadingVersion: SVN8166 (1)\n"));
        EXPECT_TRUE(log.has("[AppTsf] QORTSF_REVISION: 2504181\n"));
        // The core's own line needs its switch word, cleared at construction.
        EXPECT_FALSE(log.has("[TsfCore] constructor\n"));
        // Dropping the constructor's lines leaves only what destruction writes for the check
        // below.
        log.clear();
        e->destroyInstance(e);
        EXPECT_FALSE(log.contains("destructor"));  // m_DebugEnable is 0 until TsfInit
    }
    utilPropertyClear("vendor.debug.tsfcore.enable");
}

TEST(AppTsfLifecycle, EnginesAreIndependent)
{
    QORTsf* a = QORTsf::createInstance();
    QORTsf* b = QORTsf::createInstance();
    ASSERT_NE(a, b);
    auto* aa = static_cast<AppTsf*>(a);
    auto* bb = static_cast<AppTsf*>(b);
    ASSERT_NE(aa->m_pTsfCore, bb->m_pTsfCore);
    // Only the first core is reset; if the two shared any state, the second would no longer read
    // 0.
    aa->m_pTsfCore->TsfCoreReset();
    EXPECT_EQ(bb->m_pTsfCore->TsfCoreGetState(), 0u);
    a->destroyInstance(a);
    // The other engine still answers.
    EXPECT_EQ(state_of(b), 0u);
    // Exit is accepted on an engine that was never initialised.
    EXPECT_EQ(b->TsfExit(), S_TSF_OK);
    b->destroyInstance(b);
}

TEST(AppTsfLifecycle, DestroyNullDoesNothing)
{
    QORTsf* e = QORTsf::createInstance();
    // The object to destroy is the argument, not the receiver, so e stays alive and can still be
    // asked for its state.
    e->destroyInstance(nullptr);
    EXPECT_EQ(state_of(e), 0u);
    e->destroyInstance(e);
}

TEST(AppTsfLifecycle, ConstructionDefaults)
{
    AppTsf* e = AppTsf::getInstance();
    EXPECT_EQ(e->m_TsfState, 0u);
    EXPECT_EQ(e->m_DebugEnable, 0);
    EXPECT_EQ(e->PRIOR2_buff_on_heap, 0u);
    EXPECT_EQ(e->CRR_arr_on_heap, 0u);
    EXPECT_EQ(e->m_LscConfig.first_blk_width, 125);
    EXPECT_EQ(e->m_LscConfig.first_blk_height, 99);
    EXPECT_EQ(e->m_LscConfig.img_width, 0);
    EXPECT_EQ(e->m_LscConfig.last_blk_width, 0);
    // sizeof counts the member itself, so these two buffers lie inside the engine object, in line
    // with the on-heap flags being 0.
    EXPECT_EQ(sizeof e->PRIOR2_buff, 37392u);
    EXPECT_EQ(sizeof e->CRR_arr, 37392u);
    e->destroyInstance(e);
}

TEST(AppTsfLifecycle, MainAndResetBeforeInitAreRefused)
{
    QORTsf* e = QORTsf::createInstance();
    auto* app = static_cast<AppTsf*>(e);
    // Comparing with the number rather than a named constant pins the value that a caller
    // receives.
    EXPECT_EQ(e->TsfMain(), 0x80000003u);
    EXPECT_EQ(e->TsfReset(), 0x80000003u);
    EXPECT_EQ(state_of(e), 0u);
    EXPECT_EQ(app->m_pTsfCore->TsfCoreGetState(), 0u);  // core untouched
    e->destroyInstance(e);
}

TEST(AppTsfLifecycle, MainOnCoreWithoutFrameIsRefused)
{
    // An initialised engine whose core never received a frame record.
    AppTsf* e = AppTsf::getInstance();
    e->m_TsfState = QORTSF_STATE_INIT;
    e->m_pTsfCore->ProcessState_ = TSF_CORE_PROCESS_STATE_GEN_TSF_GAIN;
    EXPECT_EQ(e->TsfMain(), E_TSF_WRONG_STATE);
    // The refusal moves neither state, so the engine is still ready once a frame arrives.
    EXPECT_EQ(e->m_TsfState, 1u);
    EXPECT_EQ(e->m_pTsfCore->TsfCoreGetState(), 1u);
    e->destroyInstance(e);
}

TEST(AppTsfLifecycle, MainStepsTheCoreToReadyThenGeneratesTheTable)
{
    utilPropertyClearAll();
    AppTsf* e = AppTsf::getInstance();
    TSF_CORE_INIT_SZIE blocks{17, 17};
    e->m_pTsfCore->TsfCoreGetWorkingBuffSize(&blocks);
    HostInit host;
    ASSERT_EQ(e->TsfInit(&host.rec, nullptr), S_TSF_OK);
    TsfCore& c = *e->m_pTsfCore;

    // One preview frame handed to the core.
    std::vector<uint32_t> stats(3 * 1200, 600);
    auto frame = std::make_unique<TSF_CORE_PROC_INFO_STRUCT>();
    frame->ShadingTbl = host.golden.data();
    // Three words for each of the fixture's 40 x 30 = 1200 statistics blocks.
    frame->TSFSO = stats.data();
    frame->pTsfData = host.tsf.data();
    tsf_tuning_from_raw(host.R(), &frame->TuningPara);

    // Without its statistics the step fails: an error, the state unchanged.
    frame->TSFSO = nullptr;
    // The core accepts a record without statistics; the lack only comes out when TsfMain runs the
    // step.
    ASSERT_EQ(c.TsfCoreSetProcInfo(frame.get()), 0);
    {
        LogCapture log;
        EXPECT_EQ(e->TsfMain(), E_TSF_ERR);
        EXPECT_TRUE(log.has("[TsfMain][Error] Error para in core process !\n"));
    }
    EXPECT_EQ(e->m_TsfState, 1u);
    EXPECT_EQ(c.TsfCoreGetState(), TSF_CORE_PROCESS_STATE_GEN_TSF_GAIN);

    frame->TSFSO = stats.data();
    // The same record is handed over again after its pointer is restored, and the stage that
    // failed is then repeated.
    ASSERT_EQ(c.TsfCoreSetProcInfo(frame.get()), 0);
    ASSERT_EQ(c.TsfCoreSetImg(stats.data()), 0);

    // GEN_TSF_GAIN -> GLOBAL_STAGE, -> TSF_CORE_OPT, -> READY, then the table.
    struct Step {
        uint32_t front, core;
    };
    // The engine's numbers do not rise with progress: they run 2, 5, 4, 3 while the core moves
    // forward. After the table is done, another call takes the engine from 3 back to 2 though the
    // core stays put.
    const Step want[] = {{2, TSF_CORE_PROCESS_STATE_GLOBAL_STAGE},
                         {5, TSF_CORE_PROCESS_STATE_TSF_CORE_OPT},
                         {4, TSF_CORE_PROCESS_STATE_READY},
                         {3, TSF_CORE_PROCESS_STATE_TBL_DONE},
                         // A further step changes nothing in the core.
                         {2, TSF_CORE_PROCESS_STATE_TBL_DONE}};
    // The rows depend on their order, since each call starts from the state the previous one left.
    for (const Step& s : want) {
        EXPECT_EQ(e->TsfMain(), S_TSF_OK);
        EXPECT_EQ(e->m_TsfState, s.front);
        EXPECT_EQ(c.TsfCoreGetState(), s.core);
    }
    e->destroyInstance(e);
}

TEST(AppTsfLifecycle, ExitFromAnyStateGivesIdle)
{
    for (uint32_t s : {0u, 1u, 2u, 3u, 4u, 5u}) {
        AppTsf* e = AppTsf::getInstance();
        e->m_TsfState = s;
        e->m_pTsfCore->ProcessState_ = TSF_CORE_PROCESS_STATE_READY;
        // The core gets a non-idle state and a frame count, so the zeros below can only come from
        // TsfExit.
        e->m_pTsfCore->total_num_frames_ = 7;
        EXPECT_EQ(e->TsfExit(), S_TSF_OK) << s;
        EXPECT_EQ(e->m_TsfState, 0u) << s;
        EXPECT_EQ(e->m_pTsfCore->TsfCoreGetState(), 0u) << s;
        EXPECT_EQ(e->m_pTsfCore->total_num_frames_, 0u) << s;
        e->destroyInstance(e);
    }
}

TEST(AppTsfLifecycle, ResetOfInitialisedEngineGivesProcessing)
{
    AppTsf* e = AppTsf::getInstance();
    e->m_TsfState = QORTSF_STATE_TBL_READY;
    e->m_pTsfCore->ProcessState_ = TSF_CORE_PROCESS_STATE_TBL_DONE;
    EXPECT_EQ(e->TsfReset(), S_TSF_OK);
    // After a reset the engine stands at 2, not at the 1 that TsfInit gives, while its core goes
    // back to 1.
    EXPECT_EQ(e->m_TsfState, 2u);
    EXPECT_EQ(e->m_pTsfCore->TsfCoreGetState(), 1u);
    e->destroyInstance(e);
}

TEST(AppTsfLifecycle, DebugLinesFollowTheSwitch)
{
    AppTsf* e = AppTsf::getInstance();
    e->m_DebugEnable = 1;
    // TsfReset is refused on an idle engine, so the state is set by hand.
    e->m_TsfState = QORTSF_STATE_INIT;
    LogCapture log;
    e->TsfReset();
    e->TsfExit();
    EXPECT_TRUE(log.has("[TsfReset] TsfReset;  ShadingVersion: SVN8166\n"));
    EXPECT_TRUE(log.has("[TsfExit] TsfExit; ShadingVersion: SVN8166\n"));
    e->destroyInstance(e);
    // The destructor line shows that TsfExit leaves m_DebugEnable alone; with 0 there destruction
    // is silent.
    EXPECT_TRUE(log.has("[~AppTsf] destructor; ShadingVersion: SVN8166\n"));
}

// QORTsf's own bodies answer "not implemented".
struct BareTsf : QORTsf {
    // The sole override, so the other calls reach QORTsf's own bodies. The test keeps its object
    // on the stack and must not pass it here.
    void destroyInstance(QORTsf* p) override { delete p; }
};

TEST(AppTsfLifecycle, InterfaceBodiesAreNotImplemented)
{
    BareTsf b;
    EXPECT_EQ(b.TsfInit(nullptr, nullptr), E_TSF_NOT_IMPLEMENTED);
    EXPECT_EQ(b.TsfMain(), E_TSF_NOT_IMPLEMENTED);
    EXPECT_EQ(b.TsfExit(), E_TSF_NOT_IMPLEMENTED);
    EXPECT_EQ(b.TsfReset(), E_TSF_NOT_IMPLEMENTED);
    EXPECT_EQ(b.TsfFeatureCtrl(2, nullptr, nullptr), E_TSF_NOT_IMPLEMENTED);
}

}  // namespace
