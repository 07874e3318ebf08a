// OACS-mode estimator.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "coef/oacs_model.h"
#include "engine/TsfCore.h"
#include "lsc_common.h"
#include "lsc_oacs_block.h"
#include "platform/util_log.h"

static_assert(lsc_oacs::BLOCK_WORDS == TSF_OACS_WORDS, "the frame record holds the whole OACS block");

namespace {
constexpr const char* kOacsTag = "tsf_core_tbl";
constexpr float kSpatialScale = 1048576.0f;  // unsigned Q20 quadrant tables
constexpr int kGainOne = 1024;

// The OACS block's tuning as the estimator uses it.
struct OacsTuning {
    int clip_hr;
    float ccsR[6], ccsB[6];
    float thdR[2], thdB[2];
    float sRef[3];
    float refsR[4], refsB[4];  // entry 0 scaled by T0_SCALE
    float seedsR[2], seedsB[2];  // lower, upper clip seeds
    float t0, factor_k, clip_ratio_max, quant_thd, gain_clip_k;
    float limitR, limitB;
    TsfCore::tGoldenSectionSearchParam search;
    TsfCore::tRudderParam rudderR, rudderB;
};

// Words of one channel's rudder record; the pairs (dead, gain) are up, down.
struct RudderWords {
    int slope_nominal, dead, step_up, step_down, gain, slope_ceil_neg, slope_floor_pos;
};
constexpr RudderWords kRudderR{lsc_oacs::RUDDER_R_SLOPE_NOMINAL, lsc_oacs::RUDDER_R_DEAD,
                               lsc_oacs::RUDDER_R_STEP_UP,       lsc_oacs::RUDDER_R_STEP_DOWN,
                               lsc_oacs::RUDDER_R_GAIN,          lsc_oacs::RUDDER_R_SLOPE_CEIL_NEG,
                               lsc_oacs::RUDDER_R_SLOPE_FLOOR_POS};
constexpr RudderWords kRudderB{lsc_oacs::RUDDER_B_SLOPE_NOMINAL, lsc_oacs::RUDDER_B_DEAD,
                               lsc_oacs::RUDDER_B_STEP_UP,       lsc_oacs::RUDDER_B_STEP_DOWN,
                               lsc_oacs::RUDDER_B_GAIN,          lsc_oacs::RUDDER_B_SLOPE_CEIL_NEG,
                               lsc_oacs::RUDDER_B_SLOPE_FLOOR_POS};

// The result is filled by position, so the order here must match the fields of tRudderParam. For
// dead and gain the record names just the first word, and the second of the pair is read at index
// + 1. dx_max is passed in because both channels share it.
TsfCore::tRudderParam read_rudder(const int32_t* blk, const RudderWords& r, float dx_max)
{
    const auto q = [blk](int word) { return oacs::q20(blk[word]); };
    return {q(r.slope_nominal), q(r.dead),     q(r.dead + 1),         q(r.step_up),         q(r.step_down),
            q(r.gain),          q(r.gain + 1), q(r.slope_ceil_neg),   q(r.slope_floor_pos), dx_max};
}

// Copies the tuning out of the block, so later scaling of a value leaves the block as it was.
// Words go through oacs::q20 to float, except the flag word, which is tested for one bit, and the
// iteration limit, which is a plain integer.
OacsTuning read_tuning(const int32_t* blk)
{
    namespace o = lsc_oacs;
    const auto q = [blk](int word) { return oacs::q20(blk[word]); };
    OacsTuning t{};
    t.clip_hr = (blk[o::OACS_FLAGS] & o::FLAG_CLIP_HR) != 0 ? 1 : 0;
    for (int i = 0; i < 6; ++i) {
        t.ccsR[i] = q(o::CCS_R + i);
        t.ccsB[i] = q(o::CCS_B + i);
    }
    for (int i = 0; i < 2; ++i) {
        t.thdR[i] = q(o::CCS_THD_R + i);
        t.thdB[i] = q(o::CCS_THD_B + i);
    }
    for (int i = 0; i < 3; ++i) t.sRef[i] = q(o::RUDDER_S + i);
    // Must be read before the reference tables are scaled below, since t starts zeroed and a later
    // read would turn entry 0 of both tables into 0.
    t.t0 = q(o::T0_SCALE);
    for (int i = 0; i < 4; ++i) {
        t.refsR[i] = q(o::RUDDER_TR + i);
        t.refsB[i] = q(o::RUDDER_TB + i);
    }
    // Only entry 0 is scaled: with t0 = 1.25 a stored 0.8 becomes 1.0, while entries 1 to 3 keep
    // their stored values. The refinement, the rudder and the final clip all see the scaled entry.
    t.refsR[0] = t.t0 * t.refsR[0];
    t.refsB[0] = t.t0 * t.refsB[0];
    t.seedsR[0] = q(o::TR_CLIP_LO);
    t.seedsR[1] = q(o::TR_CLIP_HI);
    t.seedsB[0] = q(o::TB_CLIP_LO);
    t.seedsB[1] = q(o::TB_CLIP_HI);
    t.factor_k = q(o::FACTOR_K);
    t.clip_ratio_max = q(o::CLIP_RATIO_MAX);
    t.quant_thd = oacs::round5(q(o::QUANT_THD));
    t.gain_clip_k = q(o::GAIN_CLIP_K);
    t.limitR = q(o::MTRG_CHANGE_LIMIT_R);
    t.limitB = q(o::MTRG_CHANGE_LIMIT_B);
    // Filled by position, so the order must follow the fields of tGoldenSectionSearchParam. Both
    // channels search with this one set.
    t.search = {q(o::MTRG_LO),    q(o::MTRG_HI),    blk[o::MTRG_MAX_ITER], q(o::MTRG_F_TOL),
                q(o::MTRG_DELTA), q(o::MTRG_RATIO), q(o::MTRG_X_TOL)};
    const float dx_max = q(o::RUDDER_DX_MAX);
    t.rudderR = read_rudder(blk, kRudderR, dx_max);
    t.rudderB = read_rudder(blk, kRudderB, dx_max);
    return t;
}

// The working planes of one call: float planes in the order below, then
// the clipped statistics copies and the flags. All start at zero.
struct OacsPlanes {
    // An enumerator is the plane's index in one shared buffer, so plane p starts at p * n. On a 16
    // x 12 grid n is 192 and kSpR, index 4, starts at 768. kFloatPlanes must stay last, because
    // its value is the number of planes allocated.
    enum Plane : int {
        kLogRG, kLogBG, kDLogRG, kDLogBG, kSpR, kSpB, kDspR, kDspB, kZCos, kZSin,
        kHR, kHB, kKhzR, kKhzB, kDKhzR, kDKhzB, kFloatPlanes
    };
    explicit OacsPlanes(int n)
        : n_(static_cast<size_t>(n)), f_(kFloatPlanes * n_), rgb_(3 * n_), flag(n_)
    {
    }
    // The pointer stays valid for the life of the object because the vectors are not resized after
    // construction. No bounds are checked, and a plane holds exactly n values.
    float* operator[](Plane p) { return f_.data() + p * n_; }
    int* rgb(int c) { return rgb_.data() + c * n_; }

    // n_ must stay declared ahead of the vectors: members are initialised in declaration order,
    // and the sizes of f_ and rgb_ are computed from n_.
    size_t n_;
    std::vector<float> f_;
    std::vector<int> rgb_;
    std::vector<uint32_t> flag;
};

// A scaling that is not finite (a pole or 0/0 of the search, the rudder or
// the weights) falls back to 0, the value of the skipped search.
float finite_or_zero(float t, const char* name, bool dbg, int mode)
{
    // Catches NaN as well as both infinities. The replacement is logged only when debug output is
    // on.
    if (std::isfinite(t)) return t;
    if (dbg)
        utilLOGD(LSC_LOG_MODULE, kOacsTag, "[OACS][Oacs_core][Mode:%d] Scaling %s = %f is not finite, use 0\n", mode,
                 name, static_cast<double>(t));
    return 0.0f;
}
}  // namespace

// Estimates one scaling per channel, tr and tb, and turns each into a gain plane. Two gates count
// unusable blocks, and if either finds too many, the search is skipped and both scalings stay 0.
// The gain step runs on all paths past the grid check, so gainR and gainB are written in full even
// when estimation is skipped. The return value is true on every path, including a rejected grid.
bool TsfCore::OACS_Core(int* gainR, int* gainB, int* R, int* G, int* B, short w, short h,
                        TSF_CORE_PROC_INFO_STRUCT* procInfo)
{
    const bool dbg = TSF_CORE_DBG_SWITCH[2] != 0;
    const int mode = ProcInfo_.curMode;
    const int n = w * h;

    // Even grids of at least 2 x 2 whose quadrants fit the spatial areas.
    if (w < 2 || h < 2 || w % 2 != 0 || h % 2 != 0 || n > lsc_oacs::SPATIAL_MAX_BLOCKS) {
        // Example: 16 x 12 passes the parity test, while 17 x 12 is rejected because an odd width
        // cannot be split into equal quadrants.
        utilLOGE(LSC_LOG_MODULE, kOacsTag,
                 "[OACS][Oacs_core][Mode:%d][Error] grid %dx%d: w and h must be even and at least 2, w*h at most %d\n",
                 mode, w, h, lsc_oacs::SPATIAL_MAX_BLOCKS);
        // Two negative sides would give a positive n, so the sides are tested and not the product.
        // A grid rejected only for its size or parity still gets n unity gains, so the output
        // buffers must hold w * h entries even then.
        if (w > 0 && h > 0) {
            std::fill(gainR, gainR + n, kGainOne);
            std::fill(gainB, gainB + n, kGainOne);
        }
        // Cleared so that the scalings of an earlier frame are not taken for this one's.
        oacs_tr_ = 0.0f;
        oacs_tb_ = 0.0f;
        return true;
    }

    // 1. Tuning, planes and the copies of the statistics.
    int32_t* const blk = procInfo->OacsPara;
    OacsTuning tn = read_tuning(blk);  // the stages take its tables by non-const pointer
    OacsPlanes pl(n);
    using P = OacsPlanes;
    int* const Rc = pl.rgb(0);
    int* const Gc = pl.rgb(1);
    int* const Bc = pl.rgb(2);
    uint32_t* const flag = pl.flag.data();
    // Clipping and the later stages work on these copies, so the caller's statistics keep their
    // values.
    std::copy(R, R + n, Rc);
    std::copy(G, G + n, Gc);
    std::copy(B, B + n, Bc);

    // 2. Spatial tables.
    float* const spR = pl[P::kSpR];
    float* const spB = pl[P::kSpB];
    float* const dspR = pl[P::kDspR];
    float* const dspB = pl[P::kDspB];
    // Runs ahead of both gates because the gain step at the end needs spR and spB even when the
    // search is skipped. The two derivative tables are used only by the refinement.
    SpatialTabel_Gen(spR, spB, dspR, dspB, reinterpret_cast<uint32_t*>(blk + lsc_oacs::SPATIAL_TBL),
                     reinterpret_cast<uint32_t*>(blk + lsc_oacs::DSPATIAL_TBL), w, h, kSpatialScale);

    // 3. Logs 1 to 7.
    const auto d = [](float v) { return static_cast<double>(v); };
    // Logged before clipping, so the R, G and B shown here are the input statistics. Index n - 1
    // is valid because n is at least 4 at this point.
    if (dbg) {
        utilLOGD(LSC_LOG_MODULE, kOacsTag, "[OACS][Oacs_core][Mode:%d] img_width = %d, height = %d, img_size: %d\n",
                 mode, w, h, n);
        utilLOGD(LSC_LOG_MODULE, kOacsTag, "[OACS][Oacs_core][Mode:%d] R = %d, G = %d, B = %d\n", mode, Rc[0], Gc[0],
                 Bc[0]);
        utilLOGD(LSC_LOG_MODULE, kOacsTag, "[OACS][Oacs_core][Mode:%d] Focal R = %f, NPow B = %f\n", mode,
                 d(oacs::q20(blk[lsc_oacs::FOCAL_R])), d(oacs::q20(blk[lsc_oacs::NPOW_B])));
        utilLOGD(LSC_LOG_MODULE, kOacsTag,
                 "[OACS][Oacs_core][Mode:%d] CCS_R[0] = %f, CCS_B[5] = %f, CCS_THD_R[0] = %f, CCS_THD_B[1] = %f\n",
                 mode, d(tn.ccsR[0]), d(tn.ccsB[5]), d(tn.thdR[0]), d(tn.thdB[1]));
        utilLOGD(LSC_LOG_MODULE, kOacsTag,
                 "[OACS][Oacs_core][Mode:%d] SPATIAL R (start) = %f, SPATIAL R (end) = %f, SPATIAL B (start) = %f, "
                 "SPATIAL B (end) = %f\n",
                 mode, d(spR[0]), d(spR[n - 1]), d(spB[0]), d(spB[n - 1]));
        utilLOGD(LSC_LOG_MODULE, kOacsTag,
                 "[OACS][Oacs_core][Mode:%d] DSPATIAL R (start) = %f, DSPATIAL R (end) = %f, DSPATIAL B (start) = %f, "
                 "DSPATIAL B (end) = %f\n",
                 mode, d(dspR[0]), d(dspR[n - 1]), d(dspB[0]), d(dspB[n - 1]));
        utilLOGD(LSC_LOG_MODULE, kOacsTag, "[OACS][Oacs_core][Mode:%d] clip_hr = %d\n", mode, tn.clip_hr);
    }

    // 4. Clipping; 5. gate 1.
    const int cnt_clip = oacs::clip_planes(Rc, Gc, Bc, flag, n);
    const float fn = static_cast<float>(n);
    // These zeros are the result of a skipped search, not just initial values: both gates leave
    // them untouched on their way to the gain step.
    float tr = 0.0f;
    float tb = 0.0f;
    float meanS = 0.0f;
    float meanT = 0.0f;
    float* const hR = pl[P::kHR];
    float* const hB = pl[P::kHB];
    // The limit is a share of the grid and equality still passes. With n = 192 and a maximum of
    // 0.25 the limit is 48, so 48 clipped blocks go on and 49 skip the estimation.
    if (!(static_cast<float>(cnt_clip) > tn.clip_ratio_max * fn)) {
        // 6. Log-chroma, H, KHZ and the radial direction.
        float* const logRG = pl[P::kLogRG];
        float* const logBG = pl[P::kLogBG];
        float* const dLogRG = pl[P::kDLogRG];
        float* const dLogBG = pl[P::kDLogBG];
        float* const khzR = pl[P::kKhzR];
        float* const khzB = pl[P::kKhzB];
        float* const dKhzR = pl[P::kDKhzR];
        float* const dKhzB = pl[P::kDKhzB];
        float* const zCos = pl[P::kZCos];
        float* const zSin = pl[P::kZSin];
        int countPosR = 0;
        int countNegB = 0;
        float hMaxR = 0.0f;
        float hMaxB = 0.0f;
        // Besides the planes this returns scalars that later steps depend on: meanS feeds the
        // rudder, countPosR and countNegB feed the H refinement, and hMaxR and hMaxB feed the
        // derivative refinement. It must therefore run before all of them.
        HnZ_Computation(logRG, logBG, hR, hB, khzR, khzB, nullptr, nullptr, zCos, zSin, &meanS, &meanT, &countPosR,
                        &countNegB, &hMaxR, &hMaxB, Rc, Gc, Bc, spR, spB, tn.ccsR, tn.ccsB, tn.thdR, tn.thdB, w, h);

        // 7. Flat blocks; 8. gate 2.
        const int num_quantization =
            h > 2 ? oacs::flag_flat_blocks(flag, logRG, logBG, cnt_clip, w, static_cast<float>(h), tn.quant_thd)
                  : cnt_clip;
        // Uses the same limit as the first gate, now on the count that includes flat blocks. With
        // h = 2 that count is simply cnt_clip, so this gate passes whenever the first one did.
        if (!(static_cast<float>(num_quantization) > tn.clip_ratio_max * fn)) {
            // As h is even, this means four rows or more. With h = 2 the derivative planes keep
            // their initial zeros and the search below runs on those.
            if (h >= 3) {
                // 9. Radial derivatives; 10. their refinement; 11. H refinement.
                const float fR = oacs::derivative_factor(dLogRG, dKhzR, logRG, khzR, zCos, zSin, tn.factor_k, w, h);
                // The factors must be computed before the refinement, which takes fR and fB as
                // inputs and works on the same derivative planes.
                const float fB = oacs::derivative_factor(dLogBG, dKhzB, logBG, khzB, zCos, zSin, tn.factor_k, w, h);
                // The last argument tells the channels apart in the shared helpers: false for R,
                // true for B. The same convention holds for refine_h and log_gain_plane.
                oacs::refine_derivative(dLogRG, tn.refsR, spR, dspR, tn.t0, fR, hMaxR, w, h, false);
                oacs::refine_derivative(dLogBG, tn.refsB, spB, dspB, tn.t0, fB, hMaxB, w, h, true);
                // Comes after the flat-block pass so that flag carries the marks of both clipping
                // and flatness. The R call takes the positive count and the B call the negative
                // one, matching the channel argument.
                oacs::refine_h(dKhzR, khzR, hR, flag, countPosR, tn.clip_hr, w, h, false);
                oacs::refine_h(dKhzB, khzB, hB, flag, countNegB, tn.clip_hr, w, h, true);
            }

            // 12. Search.
            float tR = 0.0f;
            float tB = 0.0f;
            float changeR = 0.0f;
            float changeB = 0.0f;
            // The channels are searched independently. Each call yields a scaling and a change
            // measure, and the latter decides below how far the rudder may move that scaling.
            MTRG_GoldenSectionSearch(&tR, &changeR, dLogRG, dKhzR, khzR, tn.search, w, h);
            MTRG_GoldenSectionSearch(&tB, &changeB, dLogBG, dKhzB, khzB, tn.search, w, h);
            if (dbg) {
                const struct {
                    const char* name;
                    const float* plane;
                } kShown[] = {{"BUF_KHZ_R", khzR},   {"BUF_D_KHZ_R", dKhzR},  {"BUF_LOG_RG", logRG},
                              {"BUF_D_LOG_RG", dLogRG}, {"BUF_LOG_BG", logBG},   {"BUF_D_LOG_BG", dLogBG},
                              {"BUF_KHZ_B", khzB},   {"BUF_D_KHZ_B", dKhzB},  {"BUF_Z_COS", zCos},
                              {"BUF_Z_SIN", zSin}};
                for (const auto& s : kShown)
                    utilLOGD(LSC_LOG_MODULE, kOacsTag, "[OACS][Oacs_core][Mode:%d] %s(0) = %f, %s(img_size/2) = %f\n",
                             mode, s.name, d(s.plane[0]), s.name, d(s.plane[n / 2]));
                utilLOGD(LSC_LOG_MODULE, kOacsTag, "[OACS][Oacs_core][Mode:%d] cnt_clip = %d, num_quantization = %d\n",
                         mode, cnt_clip, num_quantization);
            }

            // 13. Weights; 14. rudder and clip.
            const float wR = oacs::change_weight(tn.limitR, changeR);
            // Each channel is weighted by its own change measure against its own limit, so one can
            // follow the search while the other follows the rudder.
            const float wB = oacs::change_weight(tn.limitB, changeB);
            if (dbg) {
                utilLOGD(LSC_LOG_MODULE, kOacsTag,
                         "[OACS][Oacs_core][Mode:%d] MTRG TV ChangeR = %f, MTRG TV ChangeB = %f, MTRG Change Limit_R = "
                         "%f, MTRG Change Limit_B = %f\n",
                         mode, d(changeR), d(changeB), d(tn.limitR), d(tn.limitB));
                utilLOGD(LSC_LOG_MODULE, kOacsTag,
                         "[OACS][Oacs_core][Mode:%d] Before Rudder, Scaling tr = %f, Scaling tb = %f\n", mode, d(tR),
                         d(tB));
            }
            // The rudder starts from the unweighted search result and the mean S of this frame,
            // and its output is blended with that same result in the next step.
            const float rR = oacs::rudder(tR, tn.sRef, tn.refsR, meanS, tn.rudderR);
            const float rB = oacs::rudder(tB, tn.sRef, tn.refsB, meanS, tn.rudderB);
            // Linear blend: weight 0 keeps the search result, weight 1 takes the rudder's. With tR
            // = 0.4, rR = 0.8 and wR = 0.25 the value is 0.5. The clip comes after the blend, so
            // it bounds the value that is actually used.
            tr = oacs::scale_clip(tR + wR * (rR - tR), tn.refsR, tn.seedsR);
            tb = oacs::scale_clip(tB + wB * (rB - tB), tn.refsB, tn.seedsB);
            // Checked last, so that one test per channel covers the search, the weight, the rudder
            // and the clip before the value reaches the gains and the host.
            tr = finite_or_zero(tr, "tr", dbg, mode);
            tb = finite_or_zero(tb, "tb", dbg, mode);
        }
    }

    // 15. Gains; on the skipped paths tr = tb = 0.
    oacs::log_gain_plane(gainR, tr, hR, spR, tn.thdR, tn.gain_clip_k, n, false);
    // After a stop at the first gate hB still holds its initial zeros, while after the second it
    // is filled. In both cases tb is 0. The spatial plane, thresholds and clip factor are passed
    // the same way on each path.
    oacs::log_gain_plane(gainB, tb, hB, spB, tn.thdB, tn.gain_clip_k, n, true);

    // 16. Scalings for the host; logs 21 to 25.
    oacs_tr_ = tr;
    oacs_tb_ = tb;
    if (dbg) {
        utilLOGD(LSC_LOG_MODULE, kOacsTag, "[OACS][Oacs_core][Mode:%d] Mean S = %f, Mean T = %f\n", mode, d(meanS),
                 d(meanT));
        utilLOGD(LSC_LOG_MODULE, kOacsTag, "[OACS][Oacs_core][Mode:%d] Clip Count = %d\n", mode, cnt_clip);
        utilLOGD(LSC_LOG_MODULE, kOacsTag,
                 "[OACS][Oacs_core][Mode:%d] After Rudder, Scaling tr = %f, Scaling tb = %f\n", mode, d(tr), d(tb));
        utilLOGD(LSC_LOG_MODULE, kOacsTag,
                 "[OACS][Oacs_core][Mode:%d] Gain R (start) = %d Gain R (mid) = %d, Gain R (end) = %d\n", mode,
                 gainR[0], gainR[n / 2], gainR[n - 1]);
        utilLOGD(LSC_LOG_MODULE, kOacsTag,
                 "[OACS][Oacs_core][Mode:%d] Gain B (start) = %d Gain B (mid) = %d, Gain B (end) = %d\n", mode,
                 gainB[0], gainB[n / 2], gainB[n - 1]);
    }
    return true;
}
