// Defaults of the CNS tuning words shared by the engine's CNS pass on the
// golden grid and the capture refinement.
#pragma once

#include <cstdint>

#include "cns_util_para.h"

namespace cns_defaults {

// Extended words 21..31 (the bilateral words) written when they are all 0.
inline constexpr int32_t kBilateral[11] = {1, 2, 0, 1, 8, 4, 24, 1, 0, 10, 128};

// FIRF2D block of the OACS tuning words: ten settings from word 1897, the
// kernel quadrant from word 1913.
inline constexpr int kFirfBlock = 1897;
inline constexpr int kFirfKernel = 1913;
enum FirfWord : int { kFirfEnable, kFirfX1, kFirfX2, kFirfNbins, kFirfSize, kFirfThdCnt, kFirfMaxR, kFirfMinR,
                      kFirfCntPow, kFirfDesat, kFirfWords };

// Default 6 x 6 FIRF2D kernel quadrant, Q20.
inline constexpr int32_t firf2d_default_table[CNS_FIRF2D_QUADRANT] = {
    7445, 7757, 8070, 8269, 8388, 8388, 7757, 8179, 8388, 8598, 8808, 8808,
    8070, 8388, 8706, 8916, 9126, 9126, 8269, 8598, 8916, 9228, 9338, 9338,
    8388, 8808, 9126, 9338, 9449, 9559, 8388, 8808, 9126, 9338, 9559, 9559};

// A block whose range, bin, size and power words are all 0 takes the defaults.
inline bool firf2d_needs_defaults(const int32_t* f)
{
    return f[kFirfX1] == 0 && f[kFirfX2] == 0 && f[kFirfNbins] == 0 && f[kFirfSize] == 0 && f[kFirfCntPow] == 0;
}

}  // namespace cns_defaults
