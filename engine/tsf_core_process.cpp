// The core's process state machine.
#include "engine/TsfCore.h"

// Not yet the real state machine: walks GEN_TSF_GAIN -> GLOBAL_STAGE ->
// TSF_CORE_OPT -> READY without running any stage.
int TsfCore::TsfCoreProcess()
{
    EnvInfo_.ModeAlgo = TSF_HYBRID;
    switch (ProcessState_) {
    case TSF_CORE_PROCESS_STATE_GEN_TSF_GAIN:
        ProcessState_ = TSF_CORE_PROCESS_STATE_GLOBAL_STAGE;
        break;
    case TSF_CORE_PROCESS_STATE_GLOBAL_STAGE:
        ProcessState_ = TSF_CORE_PROCESS_STATE_TSF_CORE_OPT;
        break;
    case TSF_CORE_PROCESS_STATE_TSF_CORE_OPT:
        ProcessState_ = TSF_CORE_PROCESS_STATE_READY;
        break;
    default:
        break;
    }
    return 0;
}
