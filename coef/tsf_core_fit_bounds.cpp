// Effective coefficient bounds of a fit: the tuning's bounds widened by the
// dark IR-leak weighting and blended toward the alternate bounds by the
// frame's edge change ratio. Derived afresh from the tuning at every fit
// initialisation, so neither the widening nor the blend compounds over
// frames or passes.
#include <algorithm>
#include <cstdint>

#include "engine/TsfCore.h"
#include "lsc_common.h"
#include "platform/util_log.h"

namespace {

using lsc::add32;
using lsc::div32;
using lsc::mul32;
using lsc::sub32;

constexpr const char* kTag = "tsf_core_tbl";

// OR_DS words of the edge blend.
constexpr int kDsEdgeEnable = 1130;
constexpr int kDsEdgeLo = 1131;
constexpr int kDsEdgeHi = 1132;
constexpr int kDsAltBounds[4] = {1140, 1150, 1160, 1170};  // CR_UB, CR_LB, CB_UB, CB_LB
constexpr int kExifEdgeRatio = 62;                          // 4 words

void log_bounds(int32_t* const eff[4])
{
    static constexpr const char* kFmt[4] = {
        "[Debug] CR_UB=%d %d %d %d %d %d %d %d\n", "[Debug] CR_LB=%d %d %d %d %d %d %d %d\n",
        "[Debug] CB_UB=%d %d %d %d %d %d %d %d\n", "[Debug] CB_LB=%d %d %d %d %d %d %d %d\n"};
    for (int a = 0; a < 4; ++a) {
        const int32_t* b = eff[a];
        utilLOGD(LSC_LOG_MODULE, kTag, kFmt[a], b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7]);
    }
}

}  // namespace

void TsfCore::derive_effective_bounds(int change_ratio)
{
    const bool dbg = TSF_CORE_DBG_SWITCH[2] != 0;
    const TSF_CORE_TUNING_PARA& t = TuningPara_;
    const int32_t* const src[4] = {t.CR_UB, t.CR_LB, t.CB_UB, t.CB_LB};
    int32_t* const eff[4] = {cr_ub_eff_, cr_lb_eff_, cb_ub_eff_, cb_lb_eff_};
    for (int a = 0; a < 4; ++a)
        for (int k = 0; k < 8; ++k) eff[a][k] = src[a] != nullptr ? src[a][k] : 0;
    cr_ub_eff_[0] = add32(cr_ub_eff_[0], wgt_cr_bnd);

    for (int32_t& e : edge_ratio_info_) e = -1;
    const int32_t* const ds = t.OR_DS;
    if (ds != nullptr && ds[kDsEdgeEnable] != 0) {
        const int32_t hi = ds[kDsEdgeHi];
        const int32_t lo = std::min(ds[kDsEdgeLo], hi);
        const int32_t r = std::max(std::min(change_ratio, hi), lo);
        const int32_t span = sub32(hi, lo);  // 0 zeroes the percent and every bound
        if (dbg) {
            utilLOGD(LSC_LOG_MODULE, kTag, "[Debug] edge_enable=%d edge_thres_lo=%d edge_thres_hi=%d change_ratio=%d\n",
                     ds[kDsEdgeEnable], lo, hi, change_ratio);
            log_bounds(eff);
        }
        edge_ratio_info_[0] = change_ratio;
        edge_ratio_info_[1] = div32(mul32(sub32(r, lo), 100), span);
        edge_ratio_info_[2] = hi;
        edge_ratio_info_[3] = lo;
        const int32_t w_tuned = sub32(hi, r);
        const int32_t w_alt = sub32(r, lo);
        for (int a = 0; a < 4; ++a) {
            const int32_t* alt = ds + kDsAltBounds[a];
            for (int k = 0; k < 8; ++k)
                eff[a][k] = div32(add32(mul32(eff[a][k], w_tuned), mul32(alt[k], w_alt)), span);
        }
        if (dbg) log_bounds(eff);
    }
    TSF_CORE_EXIF_DATA* const exif = p_exif_ != nullptr ? p_exif_ : &ExifData_;
    for (int k = 0; k < 4; ++k) exif->word[kExifEdgeRatio + k] = static_cast<uint32_t>(edge_ratio_info_[k]);
}
