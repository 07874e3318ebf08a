// Capture temporal smoothing of the refinement's output table.
#include "shading_trans/tsf_plus_stages.h"

namespace tsf_plus {

// Not built yet: the blend with the previous capture and the OACS
// regeneration leave out as it is.
void smooth_stage(ShadingTrans&, unsigned int*, TSF_PLUS_CONF&) {}

}  // namespace tsf_plus
