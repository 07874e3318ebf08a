// Preview second fit inside the TSF_CORE_OPT step: the adaptive fit runs
// again with the prior-2 priors, its planes are aligned to the first fit's
// mean and blended with it, and a black-cloth judgement between the two
// fits decides the final planes and the preview CRR prior table.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/TsfCore.h"
#include "lsc_common.h"
#include "platform/util_log.h"

namespace {
constexpr const char* kTag = "tsf_core";

constexpr int kOrDsKeepP1Prior = 1034;  // 1: weight 0 takes the first fit's CR as prior
constexpr int kOrDsFollowJudge = 1035;  // 1: the planes follow the judgement
constexpr int kOrDsWeight = 1050;       // blending weight of the second fit, percent

constexpr int32_t kGainOne = 8192;      // Q13 green of the black-cloth tables
constexpr int32_t kWeightMapOne = 128;
constexpr uint32_t kExifWeightBase = 10000;

// EXIF words of the branch.
constexpr int kExifInitWeight = 50;
constexpr int kExifFinalWeight = 51;
constexpr int kExifEntropy = 52;  // two entropies, each high then low 32 bits
constexpr int kExifCentralFace = 56;
constexpr int kExifOrientation = 57;

void log_samples(const char* label, const int32_t* p, int W, int H)
{
    utilLOGD(LSC_LOG_MODULE, kTag, "[preview] %s: %d %d %d %d %d\n", label, p[0], p[W - 1], p[(H / 2) * W + W / 2],
             p[(H - 1) * W], p[W * H - 1]);
}
}  // namespace

void TsfCore::TsfCorePreviewSecondFit(CRR_PV_input_info* rec)
{
    const bool dbg = TSF_CORE_DBG_SWITCH[2] != 0;
    const int W = tsfso_width_;
    const int H = tsfso_height_;
    const int n = W * H;
    int32_t* const CR = p_gain_cr_;
    int32_t* const CB = p_gain_cb_;
    const int32_t* const or_ds = TuningPara_.OR_DS;
    const int32_t a = or_ds[kOrDsKeepP1Prior];
    const int32_t b = or_ds[kOrDsFollowJudge];

    ProcInfo_.en_prior2 = 1;
    adaCoreReset();

    // First-fit copy.
    int32_t p1cr[TSF_TSFSO_N] = {};
    int32_t p1cb[TSF_TSFSO_N] = {};
    std::memcpy(p1cr, CR, sizeof(int32_t) * static_cast<size_t>(n));
    std::memcpy(p1cb, CB, sizeof(int32_t) * static_cast<size_t>(n));

    // A fit from its initial state finishes in the call.
    adaShading_crop_fp(reinterpret_cast<int*>(blk_sampled_.R), reinterpret_cast<int*>(blk_sampled_.G),
                       reinterpret_cast<int*>(blk_sampled_.B), tsf_width_, tsf_height_, 0, 0, coef);
    tsf_coef_in_tsf_gain_out(0, 0);
    if (dbg) {
        log_samples("P1", p1cr, W, H);
        log_samples("P2", CR, W, H);
    }

    align_mean(p1cr, CR, W, H);
    align_mean(p1cb, CB, W, H);
    if (dbg) log_samples("P2", CR, W, H);

    const int32_t w = or_ds[kOrDsWeight];
    merge_tbl(p1cr, CR, W, H, w);
    merge_tbl(p1cb, CB, W, H, w);
    if (dbg) {
        utilLOGD(LSC_LOG_MODULE, kTag, "[preview] merge_tbl: init weight=%d\n", w);
        log_samples("Pf", CR, W, H);
    }
    ExifData_.word[kExifInitWeight] = kExifWeightBase + static_cast<uint32_t>(w);

    // Black-cloth request between the two fits: pass-1 and pass-2 tables
    // of four Q13 planes (B side, two greens, R side).
    LSC_PARAM_BLACK req;
    std::memset(&req, 0, sizeof req);
    int32_t gains[8][TSF_TSFSO_N] = {};
    TsfCoreBlackClothInfo(&req);
    req.orientation = ProcInfo_.orientation;
    for (int c = 0; c < 3; ++c) req.awb_gain[c] = ProcInfo_.awb_gain[c];
    req.prior_scale_mode = ProcInfo_.curMode;
    req.prior1_tbl = gains[0];
    req.prior2_tbl = gains[4];
    // The request's grid is the statistics grid; the tables hold 1200 blocks.
    const int blocks = std::clamp(req.tsfso_width * req.tsfso_height, 0, TSF_TSFSO_N);
    for (int i = 0; i < blocks; ++i) {
        gains[0][i] = lsc::mul32(p1cb[i], 8);
        gains[1][i] = kGainOne;
        gains[2][i] = kGainOne;
        gains[3][i] = lsc::mul32(p1cr[i], 8);
        gains[4][i] = lsc::mul32(CB[i], 8);
        gains[5][i] = kGainOne;
        gains[6][i] = kGainOne;
        gains[7][i] = lsc::mul32(CR[i], 8);
        req.valid_map[i] = kWeightMapOne;
    }

    int r = 0;
    if (req.Enable_face_entropy == 1 && req.central_face_detection != 1)
        req.weight = 0;
    else if (req.enable == 1)
        r = TsfCoreBlackClothJudge(&req);

    std::memcpy(rec->prior_tbl, CR, sizeof(int32_t) * static_cast<size_t>(n));
    if (a == 1 && req.weight == 0) std::memcpy(rec->prior_tbl, p1cr, sizeof(int32_t) * static_cast<size_t>(n));

    if (b != 1) {
        // The second fit only shaped the prior table.
        std::memcpy(CR, p1cr, sizeof(int32_t) * static_cast<size_t>(n));
        std::memcpy(CB, p1cb, sizeof(int32_t) * static_cast<size_t>(n));
    } else if (r == 0) {
        const int32_t wt = req.weight;
        merge_tbl(p1cr, CR, W, H, wt);
        merge_tbl(p1cb, CB, W, H, wt);
        if (dbg) utilLOGD(LSC_LOG_MODULE, kTag, "[preview] merge_tbl: final weight=%d\n", wt);
        ExifData_.word[kExifFinalWeight] = kExifWeightBase + static_cast<uint32_t>(wt);
        for (int e = 0; e < 2; ++e) {
            const uint64_t v = static_cast<uint64_t>(e == 0 ? req.smoothness_prior1 : req.smoothness_prior2);
            ExifData_.word[kExifEntropy + 2 * e] = static_cast<uint32_t>(v >> 32);
            ExifData_.word[kExifEntropy + 2 * e + 1] = static_cast<uint32_t>(v);
        }
        ExifData_.word[kExifCentralFace] = static_cast<uint32_t>(req.central_face_detection);
        ExifData_.word[kExifOrientation] = static_cast<uint32_t>(req.orientation);
    }
    // b = 1 and a failed judgement: the blended second-fit planes stay.
}
