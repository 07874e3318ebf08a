// Coefficient checks and merging: the fit's confidence strength, the
// rounded blend of two coefficient sets, the box clamps and the tuned
// linear model of a set.
#include <algorithm>
#include <cstdint>

#include "engine/TsfCore.h"
#include "lsc_common.h"
#include "platform/util_log.h"

namespace {

using lsc::add32;
using lsc::mul32;
using lsc::sub32;

constexpr const char* kTag = "tsf_core_tbl";
constexpr int kSet = 8;          // coefficients of one side
constexpr int kValidFrom = 85;   // valid percentage where the confidence clamp starts to give way
constexpr int kValidFull = 94;   // and where it keeps the coefficient
constexpr int kFullStrength = 16;
constexpr int kModelWords = 16;  // entries of the tuning's offset vector
constexpr unsigned kModelShift = 8;
constexpr unsigned kBlendShift = 4;

// lo below lo, else at most hi: the lower bound wins an inverted pair.
inline int32_t hard_clamp(int32_t x, int32_t lo, int32_t hi) { return x < lo ? lo : std::min(x, hi); }

}  // namespace

int TsfCore::comp_tsf_str(int a, int b, const ::shading_config&)
{
    const int32_t m = std::min(a, b);
    const int32_t full = TuningPara_.FULL_PERC;
    const int32_t off = TuningPara_.OFF_PERC;
    if (m >= full) return kFullStrength;
    if (m <= off) return 0;
    // off < m < full: the span is positive and the result lies in 0..16.
    const int32_t span = sub32(full, off);
    return lsc::div32(add32(mul32(sub32(m, off), kFullStrength), span >> 1), span);
}

void TsfCore::merge_coef(int* a, int* b, int* out, int n, int wa, int wb, int shift)
{
    if (shift < 0 || shift > 31) return;
    for (int i = 0; i < n; ++i)
        out[i] = lsc_round_shift(add32(mul32(a[i], wa), mul32(b[i], wb)), static_cast<unsigned>(shift));
}

int TsfCore::coef_interpolate(int x, int lo, int hi, int p, int a, int b)
{
    if (lo < x && x < hi) return x;
    if (p < a) return hard_clamp(x, lo, hi);
    if (x == lo || x == hi) return x;
    // From the bound at p = a to x itself at p >= b.
    const int32_t m = std::max(p, b);
    const int32_t bound = x < lo ? lo : hi;
    return lsc::div32(add32(mul32(sub32(p, a), x), mul32(sub32(m, p), bound)), sub32(m, a));
}

void TsfCore::check_coef(int* c)
{
    for (int k = 0; k < kSet; ++k) {
        c[k] = hard_clamp(c[k], cr_lb_eff_[k], cr_ub_eff_[k]);
        c[kSet + k] = hard_clamp(c[kSet + k], cb_lb_eff_[k], cb_ub_eff_[k]);
    }
}

void TsfCore::check_coef_valid_region(int* c)
{
    const bool dbg = TSF_CORE_DBG_SWITCH[2] != 0;
    if (dbg)
        utilLOGD(LSC_LOG_MODULE, kTag, "[Debug] coef cr [%d] = [%d] [%d, %d] [%d]\n", kSet, c[0], cr_lb_eff_[0],
                 cr_ub_eff_[0], ncount_cr_);
    for (int k = 0; k < kSet; ++k)
        c[k] = coef_interpolate(c[k], cr_lb_eff_[k], cr_ub_eff_[k], ncount_cr_, kValidFrom, kValidFull);
    if (dbg) {
        utilLOGD(LSC_LOG_MODULE, kTag, "[Debug] coef cr [%d] = [%d]\n", kSet, c[0]);
        utilLOGD(LSC_LOG_MODULE, kTag, "[Debug] coef cb [%d] = [%d] [%d, %d] [%d]\n", kSet, c[kSet], cb_lb_eff_[0],
                 cb_ub_eff_[0], ncount_cb_);
    }
    for (int k = 0; k < kSet; ++k)
        c[kSet + k] = coef_interpolate(c[kSet + k], cb_lb_eff_[k], cb_ub_eff_[k], ncount_cb_, kValidFrom, kValidFull);
    if (dbg) utilLOGD(LSC_LOG_MODULE, kTag, "[Debug] coef cb [%d] = [%d]\n", kSet, c[kSet]);
}

void TsfCore::MAP_coef(int32_t* in, int32_t* out, int n)
{
    if (n < 1) return;
    const int32_t* vec = TuningPara_.vec;
    const int32_t* mat = TuningPara_.MAP;
    if (n > kModelWords || vec == nullptr || mat == nullptr) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[MAP_coef][Error] n = %d (1..%d) or no model\n", n, kModelWords);
        return;
    }
    for (int i = 0; i < n; ++i) {
        int32_t s = 0;
        for (int j = 0; j < n; ++j) s = add32(s, mul32(in[j], mat[i * n + j]));
        out[i] = add32(vec[i], lsc_round_shift(s, kModelShift));
    }
}

void TsfCore::dl_merge_coef(int* a, int* b, int n, int w)
{
    if (n < 1) return;
    const int32_t* vec = TuningPara_.vec;
    const int32_t* mat = TuningPara_.MAP;
    const int N = 2 * n;
    if (N > kModelWords || vec == nullptr || mat == nullptr) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[dl_merge_coef][Error] n = %d (1..%d) or no model\n", n, kModelWords / 2);
        return;
    }
    int32_t m[kModelWords];
    int32_t t[kModelWords];
    for (int k = 0; k < N; ++k) {
        int32_t s = 0;
        for (int j = 0; j < N; ++j) s = add32(s, mul32(a[j], mat[k * N + j]));
        m[k] = add32(vec[k], lsc_round_shift(s, kModelShift));
    }
    for (int k = 0; k < N; ++k)
        t[k] = lsc_round_shift(add32(mul32(m[k], w), mul32(b[k], sub32(kFullStrength, w))), kBlendShift);
    for (int k = 0; k < N; ++k) {
        a[k] = t[k];
        b[k] = m[k];
    }
}
