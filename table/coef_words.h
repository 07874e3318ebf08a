// The eight table words of one channel of one block from its twelve
// sign-encoded fields: fields 3q, 3q + 1 and 3q + 2 at bits 0, 20 and 40 of
// word pair q. Masking keeps a malformed field from spilling into its
// neighbour.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lsc_table.h"

namespace lsc_words {

inline void pack_channel(const int* e, unsigned int* w)
{
    for (int q = 0; q < 4; ++q) {
        const uint64_t pair = (static_cast<uint64_t>(static_cast<uint32_t>(e[3 * q]) & LSC_COEF_FIELD_MASK)) |
                              (static_cast<uint64_t>(static_cast<uint32_t>(e[3 * q + 1]) & LSC_COEF_FIELD_MASK) << 20) |
                              (static_cast<uint64_t>(static_cast<uint32_t>(e[3 * q + 2]) & LSC_COEF_FIELD_MASK) << 40);
        w[2 * q] = static_cast<uint32_t>(pair);
        w[2 * q + 1] = static_cast<uint32_t>(pair >> 32);
    }
}

}  // namespace lsc_words
