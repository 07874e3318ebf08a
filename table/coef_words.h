// The eight table words of one channel of one block from its twelve
// sign-encoded fields: fields 3q, 3q + 1 and 3q + 2 at bits 0, 20 and 40 of
// word pair q. Masking keeps a malformed field from spilling into its
// neighbour. The four pairs are formed side by side in lanes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lsc_table.h"
#include "table/lanes4.h"

namespace lsc_words {

inline void pack_channel(const int* e, unsigned int* w)
{
    using lsc_lanes::U4;
    const U4 mask = U4{} + LSC_COEF_FIELD_MASK;
    const U4 f0 = lsc_lanes::load(e) & mask, f1 = lsc_lanes::load(e + 4) & mask, f2 = lsc_lanes::load(e + 8) & mask;
    // Fields 3q, 3q + 1 and 3q + 2 of the four pairs.
    const U4 lo = __builtin_shufflevector(__builtin_shufflevector(f0, f1, 0, 3, 6, 0), f2, 0, 1, 2, 5);
    const U4 mid = __builtin_shufflevector(__builtin_shufflevector(f0, f1, 1, 4, 7, 0), f2, 0, 1, 2, 6);
    const U4 hi = __builtin_shufflevector(__builtin_shufflevector(f0, f1, 2, 5, 0, 0), f2, 0, 1, 4, 7);
    const U4 even = lo | mid << 20;  // bits 0..31 of each pair
    const U4 odd = mid >> 12 | hi << 8;  // bits 32..63
    lsc_lanes::store(w, __builtin_shufflevector(even, odd, 0, 4, 1, 5));
    lsc_lanes::store(w + 4, __builtin_shufflevector(even, odd, 2, 6, 3, 7));
}

}  // namespace lsc_words
