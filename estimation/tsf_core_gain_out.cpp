// Coefficient-to-gain output of the fit: the prior adjustment, the
// confidence strength, the box constraint with its central-reddish test,
// the EXIF words 0..33 and the CR and CB gain planes.
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "engine/TsfCore.h"
#include "lsc_common.h"
#include "platform/util_log.h"

namespace {

constexpr const char* kTag = "tsf_core";
constexpr int kSet = 8;         // coefficients of one side
constexpr int kPrior = 16;      // coef[16..31]: the prior sets, then the defaults
constexpr int kCountCr = 32;    // coef[32], coef[33]: valid percentages
constexpr int kCountCb = 33;
constexpr int kFullStrength = 16;
constexpr int kStrengthShift = 4;
constexpr int kFirstAdjusted = 2;  // coefficients 0 and 1 keep their prior

// EXIF words.
constexpr int kExifCounts = 0;
constexpr int kExifMerged = 2;
constexpr int kExifFinal = 18;

// Constraint modes (HIGH_THRE bits 0..1).
constexpr int32_t kConstrainBox = 0;
constexpr int32_t kConstrainValidRegion = 2;

// Central-reddish flag values.
constexpr int32_t kReddishNone = 0;
constexpr int32_t kReddishBox = 1;
constexpr int32_t kReddishNotBox = 2;

inline uint32_t magnitude(int32_t v) { return v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v); }

void log_pairs(const char* fmt, const int32_t* c)
{
    for (int k = 0; k < kSet; ++k)
        utilLOGD(LSC_LOG_MODULE, kTag, fmt, k, k + kSet, c[k], c[kSet + k], c[kPrior + k], c[kPrior + kSet + k]);
}

void log_sets(const char* fmt, const int32_t* c)
{
    for (int k = 0; k < kSet; ++k) utilLOGD(LSC_LOG_MODULE, kTag, fmt, k, k + kSet, c[k], c[kSet + k]);
}

void exif_copy(uint32_t* exif, const int32_t* c, int n)
{
    for (int i = 0; i < n; ++i) exif[i] = static_cast<uint32_t>(c[i]);
}

}  // namespace

void TsfCore::tsf_coef_in_tsf_gain_out(int, int)
{
    const bool dbg = TSF_CORE_DBG_SWITCH[2] != 0;
    int32_t* const c = coef;
    uint32_t* const exif = ExifData_.word;
    static constexpr int32_t kNone[kSet] = {};  // a core without tuning arrays
    const int32_t* const cr_def = TuningPara_.CR_DEF != nullptr ? TuningPara_.CR_DEF : kNone;
    const int32_t* const cb_def = TuningPara_.CB_DEF != nullptr ? TuningPara_.CB_DEF : kNone;

    if (dbg) log_pairs("[Debug] UC/Prior coef [%d,%d] = [%d,%d]/[%d,%d]\n", c);

    // A prior coefficient may not exceed the unconstrained one in magnitude.
    if ((TuningPara_.DL_BLV1 & 1) != 0) {
        for (int k = kFirstAdjusted; k < kSet; ++k)
            for (const int side : {0, kSet})
                if (magnitude(c[kPrior + side + k]) > magnitude(c[side + k])) c[kPrior + side + k] = c[side + k];
        if (dbg) log_pairs("[Debug] UC/Adjusted prior coef [%d,%d] = [%d,%d]/[%d,%d]\n", c);
    }

    exif_copy(exif + kExifCounts, c + kCountCr, 2);
    std::memcpy(c, c + kPrior, sizeof(int32_t) * 2 * kSet);

    const int str = comp_tsf_str(c[kCountCr], c[kCountCb], shading_config);
    if (str < kFullStrength) {
        int32_t zero[kSet] = {};
        merge_coef(c, zero, c, kSet, str, kFullStrength - str, kStrengthShift);
        merge_coef(c + kSet, zero, c + kSet, kSet, str, kFullStrength - str, kStrengthShift);
    }
    if (dbg) {
        utilLOGD(LSC_LOG_MODULE, kTag, "[Debug] TSF strength = %d\n", str);
        log_sets("[Debug] Strength-merged coef [%d,%d] = [%d,%d]\n", c);
    }

    exif_copy(exif + kExifMerged, c, 2 * kSet);
    std::memcpy(c + kPrior, cr_def, sizeof(int32_t) * kSet);
    std::memcpy(c + kPrior + kSet, cb_def, sizeof(int32_t) * kSet);

    const int32_t mode = TuningPara_.HIGH_THRE & 3;
    if (mode == kConstrainBox) {
        check_coef(c);
        if (dbg) utilLOGD(LSC_LOG_MODULE, kTag, "[Debug] constrain run check_coef\n");
        // The effective CR_UB[0] holds this frame's widening; without it the
        // bound is the tuned one.
        if (wgt_cr_bnd < 1) {
            central_reddish_flag = kReddishNone;
        } else if (c[0] <= lsc::sub32(cr_ub_eff_[0], wgt_cr_bnd)) {
            if (dbg)
                utilLOGD(LSC_LOG_MODULE, kTag,
                         "[DARK_IR_LEAK] The central reddish color is not due to the box constraint.\n");
            central_reddish_flag = kReddishNotBox;
        } else {
            central_reddish_flag = kReddishBox;
        }
    } else if (mode == kConstrainValidRegion) {
        check_coef_valid_region(c);
        if (dbg) utilLOGD(LSC_LOG_MODULE, kTag, "[Debug] constrain run check_coef_valid_region\n");
    } else if (dbg) {
        utilLOGD(LSC_LOG_MODULE, kTag, "[Debug] constrain no\n");
    }

    exif_copy(exif + kExifFinal, c, 2 * kSet);
    if (dbg) log_sets("[Debug] Final coef [%d,%d] = [%d,%d]\n", c);

    const TsfPlaneGrid grid = gain_plane_grid_;
    shading_coef_to_shading_gain(p_gain_cr_, grid.width, grid.height, c, 1);
    shading_coef_to_shading_gain(p_gain_cb_, grid.width, grid.height, c + kSet, 2);
}
