/*
 * Decides at run time whether the wide builds run: the CPU is probed once, and an atomic switch
 * can overrule the result later.
 */
#include "numeric/wide_lanes.h"

#include <atomic>

namespace lsc_wide {
namespace {

std::atomic<bool> g_off{false};

bool detect()
{
#if LSC_HAVE_WIDE
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
#else
    return false;
#endif
}

}  // namespace

bool enabled()
{
    static const bool has = detect();
    return has && !g_off.load(std::memory_order_relaxed);
}

void switch_off(bool off) { g_off.store(off, std::memory_order_relaxed); }

}  // namespace lsc_wide
