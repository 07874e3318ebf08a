// Statistics input: parsing and block averaging.
#include "engine/TsfCore.h"

// Not yet the real parsing: leaves the output as it is.
void TsfCore::parsing_stat(unsigned int*, const unsigned int*) {}

// Not yet the real block averaging: leaves the planes as they are.
int TsfCore::awb_smallavg_optwv_fast(unsigned int*, unsigned int*, int, int, RGB_STRUCT*, int, int, int, int, bool,
                                     short*)
{
    return 0;
}
