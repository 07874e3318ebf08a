// Shared by the fuzz targets: host words that are either plausible (near
// what a camera sends) or anywhere in the 32-bit range, with the values
// where arithmetic breaks made likely; mutation of an LSC configuration;
// the silent logger.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <climits>
#include <cstdint>

#include "platform/util_log.h"
#include "tsf_host_records.h"

namespace lsc_fuzz {

inline int32_t edge_word(FuzzedDataProvider& f)
{
    static constexpr int32_t kEdges[] = {INT_MIN, INT_MIN + 1, -65536, -4097, -4096, -3, -2, -1, 0, 1, 2, 3,
                                         4095, 4096, 4097, 65535, 65536, 1 << 20, 1 << 24, 1 << 30, INT_MAX - 1,
                                         INT_MAX};
    return f.PickValueInArray(kEdges);
}

// A word in [lo, hi] most of the time, otherwise an edge or any value.
// Once the input is used up every word is lo.
inline int32_t word(FuzzedDataProvider& f, int32_t lo, int32_t hi)
{
    switch (f.ConsumeIntegralInRange<int>(0, 7)) {
    case 6: return edge_word(f);
    case 7: return f.ConsumeIntegral<int32_t>();
    default: return f.ConsumeIntegralInRange<int32_t>(lo, hi);
    }
}

// `valid` while the input lasts and the fuzz bytes say so, else a word.
inline int32_t maybe_word(FuzzedDataProvider& f, int32_t valid, int32_t lo, int32_t hi)
{
    return f.ConsumeBool() ? word(f, lo, hi) : valid;
}

// Up to `most` words of the configuration replaced by words near the
// grid's range (or anywhere).
inline void mutate_config(FuzzedDataProvider& f, LSC_CONFIG_T* c, int most)
{
    int32_t* words[] = {&c->img_width,       &c->img_height,       &c->blk_width,      &c->blk_height,
                        &c->first_blk_width, &c->first_blk_height, &c->last_blk_width, &c->last_blk_height,
                        &c->grid_x,          &c->grid_y,           &c->grid_num_max_x, &c->grid_num_max_y,
                        &c->offset_x,        &c->offset_y,         &c->blk_ext,        &c->corner_replace};
    for (int n = f.ConsumeIntegralInRange<int>(0, most); n > 0; --n)
        *words[f.ConsumeIntegralInRange<int>(0, 15)] = word(f, -2, 80);
}

// The library's log lines are not written while a target runs.
inline void silence_log()
{
    utilLogSetHook([](int, unsigned int, const char*, const char*, void*) {}, nullptr);
}

}  // namespace lsc_fuzz
