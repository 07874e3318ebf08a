// The optimisation step of the state machine.
#include "engine/TsfCore.h"

// Not yet the real optimisation step: declares the frame READY without
// running any stage.
int TsfCore::tsf_step_core_opt(const TSF_CORE_STAGE_RECORDS&)
{
    ProcessState_ = TSF_CORE_PROCESS_STATE_READY;
    return 0;
}
