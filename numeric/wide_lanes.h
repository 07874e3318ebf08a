// Kernels built twice: for the base instruction set and for wider lanes
// (AVX2 on x86-64). Both builds perform the same operations in the same
// order, so they give the same bits; the wide build runs when the CPU has
// it. A wide build is a non-inline internal function marked
// LSC_WIDE_TARGET whose kernels are inlined into it (always_inline, or
// flatten on the function), so that no wide code reaches a shared
// out-of-line copy.
#pragma once

#if defined(__x86_64__)
#define LSC_HAVE_WIDE 1
#define LSC_WIDE_TARGET __attribute__((target("avx2")))
#else
#define LSC_HAVE_WIDE 0
#define LSC_WIDE_TARGET
#endif

namespace lsc_wide {

// True when the wide builds run: the CPU (and OS) support them and they
// are not switched off.
bool enabled();

// Switches the wide builds off (true) or back on, for tests that compare
// both builds.
void switch_off(bool off);

}  // namespace lsc_wide
