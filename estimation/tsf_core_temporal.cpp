// Temporal smoothing of the CR and CB planes.
#include "engine/TsfCore.h"

// Not yet the real stage: the planes are left as they are.
void TsfCore::temporal_smoothing() {}
