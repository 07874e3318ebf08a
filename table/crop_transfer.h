// Crop transfer of a coefficient table on a working buffer of the caller
// (internal to the library).
#pragma once

#include <cstdint>

struct LSC_PARAM_DAC_INFO;

// Bytes of the crop transfer's working buffer (its 65 x 65 object).
constexpr int32_t LSC_CROP_WORK_BYTES = 2333752;

// lsctbl_to_lscgrid_crop_sdblk on `work` (LSC_CROP_WORK_BYTES) instead of a
// buffer allocated for the call: a buffer used before gives the same table
// as a clear one (the fit's coefficient array is cleared here, the rest the
// transform writes before reading).
void lsc_crop_transfer_on(unsigned int* in, unsigned int* out, LSC_PARAM_DAC_INFO* dac, void* work);
