// Remaining platform stand-in: the driver hook (the dump-file root is host-facing).
#pragma once

#include "lsc_platform.h"  // the dump root

// Called when engines and utility objects are created; the result is unused.
int utilDrvb();
