// One block of an LSC coefficient table, decoded for evaluation.
#pragma once

#include <cstdint>
#include <type_traits>

// 48 int32 in four slots of 12: slot s holds c0..c11 of channel 3 - s
// (channel 3 in slot 0). Depending on the operation the values are the
// raw 20-bit sign-magnitude fields or their signed values.
struct _ShadingBlock {
    int32_t coef[4][12];
};
typedef _ShadingBlock ShadingBlock;
static_assert(std::is_standard_layout_v<_ShadingBlock>);
static_assert(sizeof(_ShadingBlock) == 48 * 4);
