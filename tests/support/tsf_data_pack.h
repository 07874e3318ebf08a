// Packs the three TSF tables into the host's TSF data layout (the
// inverse of TsfCore::unpack_tsf), for tests and synthetic cameras.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/TsfCore.h"

// a, b, c: 8 x 1200 values each (map-major). Returns 16,000 words; the
// 16-bit positions the restored order does not use stay 0.
inline std::vector<uint32_t> tsf_data_pack(const int16_t* a, const int16_t* b, const int16_t* c)
{
    std::vector<uint32_t> data(TSF_DATA_MIN_WORDS, 0u);
    const int16_t* const tables[3] = {a, b, c};
    int k = 0;
    for (int m = 0; m < 8; ++m) {
        for (int i = 0; i < TSF_TSFSO_N; ++i) {
            for (int t = 0; t < 3; ++t, ++k) {
                const uint32_t pos = 2000u * static_cast<uint32_t>(k / 2000) + up_lut[k % 2000];
                const uint32_t v = static_cast<uint16_t>(tables[t][m * TSF_TSFSO_N + i]);
                uint32_t& w = data[pos >> 1];
                w = (pos & 1u) ? (w & 0x0000FFFFu) | (v << 16) : (w & 0xFFFF0000u) | v;
            }
        }
    }
    return data;
}
