// Shared pieces of the adaptive fit's source files: the fit window, the
// threshold word of a channel and the robust cell weight.
#pragma once

#include <algorithm>
#include <cstdint>

#include "TSF_utility.h"
#include "lsc_common.h"
#include "engine/TsfCore.h"

namespace tsf_fit {

constexpr int kBases = 8;
constexpr const char* kTag = "tsf_core_tbl";

// A fit window (cells) that lies inside the 40 x 30 statistics grid.
inline bool window_ok(int x0, int y0, int w, int h)
{
    return x0 >= 0 && y0 >= 0 && w >= 1 && h >= 1 && w <= TSF_TSFSO_W - x0 && h <= TSF_TSFSO_H - y0;
}

// THRE_CR / THRE_CB: bits 0-7 threshold byte t, bits 8-11 weight shift s,
// bit 12 robust weighting; T = t << (shading_config[2] - shading_config[3]).
struct Thre {
    int s;
    int32_t T;
    bool robust;
};

inline Thre thre_of(int32_t word, const ::shading_config& cfg)
{
    const unsigned shift = static_cast<unsigned>(cfg.cfg[2] - cfg.cfg[3]) & 31u;
    return Thre{(word >> 8) & 15, static_cast<int32_t>(static_cast<uint32_t>(word & 0xff) << shift),
                ((word >> 12) & 1) != 0};
}

// gx^2 + gy^2 of Q14 gradients, 32-bit products and sum (wrapping).
inline uint32_t grad_mag2(int32_t gx, int32_t gy)
{
    return static_cast<uint32_t>(gx) * static_cast<uint32_t>(gx) + static_cast<uint32_t>(gy) * static_cast<uint32_t>(gy);
}

// Cell weight: 4^s, or with robust weighting (max(2^s - r * 2^s / T, 0))^2
// with r = floor(sqrt(gx^2 + gy^2)) and a quotient of 0 when T is 0.
inline int64_t cell_weight(const Thre& t, int32_t gx, int32_t gy)
{
    const int64_t one = int64_t{1} << t.s;
    if (!t.robust) return one * one;
    const int64_t r = TSF_utility::utilSqrt(grad_mag2(gx, gy), 0);
    const int64_t q = t.T != 0 ? (r * one) / t.T : 0;
    const int64_t d = std::max<int64_t>(one - q, 0);
    return d * d;
}

}  // namespace tsf_fit

namespace tsf_fit {

// The prior arrays added to the regularised systems: precisions to the
// diagonals of M1_prior_, M2_prior_, weighted means to N1_prior_, N2_prior_.
inline void add_priors(TsfCore& c)
{
    for (int k = kBases - 1; k >= 0; --k) {
        c.M1_prior_[k * kBases + k] = lsc::add32(c.M1_prior_[k * kBases + k], c.prior_m_cr_[k]);
        c.M2_prior_[k * kBases + k] = lsc::add32(c.M2_prior_[k * kBases + k], c.prior_m_cb_[k]);
        c.N1_prior_[k] = lsc::add32(c.N1_prior_[k], c.prior_n_cr_[k]);
        c.N2_prior_[k] = lsc::add32(c.N2_prior_[k], c.prior_n_cb_[k]);
    }
}

}  // namespace tsf_fit
