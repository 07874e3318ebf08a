// Adaptive shading fit: the per-frame state machine. INIT builds the valid
// maps and gradients and derives the frame's coefficient bounds; the two
// COMPUTE_M_N steps form the data systems of CR and CB; SOLVE adds the
// priors and the global term and solves the data-only and the regularised
// systems (8 x 8, Q10); ITER_FIT refines them with robust weights.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "TSF_utility.h"
#include "coef/tsf_fit_common.h"
#include "engine/TsfCore.h"
#include "lsc_capture_regen.h"
#include "lsc_common.h"
#include "platform/util_log.h"

namespace {

using tsf_fit::kBases;
using tsf_fit::kTag;

// OR_DS words of the fit.
constexpr int kDsIterations = 10;   // refinement passes + 1
// A stored 48 stands for a scale of 48 / 32 = 1.5.
constexpr int kDsGateCr = 11;       // residual gate scales, 1/32 units
constexpr int kDsGateCb = 12;
constexpr int kDsValidPct = 60;     // valid-region percentages
constexpr int kDsValidPctMin = 61;
constexpr int kDsGaussEnable = 73;  // Gaussian pre-filter: enable, radius, sigma x 10
constexpr int kDsGaussRadius = 74;
constexpr int kDsGaussSigma = 75;
// The upper limit bounds the work of one call whatever the tuning says.
constexpr int kMaxPasses = 15;      // passes run for p = 2 .. min(OR_DS[10], 15)

// EXIF words of the fit.
constexpr int kExifGrad = 106;      // 106..109 first gradients (debug copy)
constexpr int kExifPrior = 112;
constexpr int kExifPriorCtl = 113;  // adaptive-prior control (eighth CR_DEF entry)
constexpr int kExifSystem = 114;    // 114..121 first valid entries, M1_, N1_ (debug copy)

constexpr int kSolveQ = 10;          // coefficients Q10
constexpr int32_t kPriorFloatBase = 25700;  // 100 * 256 + 100: strengths 100 - ncount in tenths

// Layout of the coefficient output: data-only CR and CB, regularised CR and CB, then the two valid
// percentages. The sets start 8 apart, so kBases cannot exceed 8 without one set overwriting the
// next.
constexpr int kCoefCr = 0;
constexpr int kCoefCb = 8;
constexpr int kCoefCrPrior = 16;
constexpr int kCoefCbPrior = 24;
constexpr int kCoefCountCr = 32;
constexpr int kCoefCountCb = 33;

// Mean and spread of the gradients {gx, gy} of the cells whose valid entry
// is 1: sqrt(E[g^2] - E[g]^2), NaN without such a cell.
float residual_std(const int* valid, const int* gx, const int* gy, int n)
{
    float sum = 0.0f, sum2 = 0.0f;
    int cells = 0;
    for (int k = 0; k < n; ++k) {
        if (valid[k] != 1) continue;
        sum += static_cast<float>(gx[k]);
        sum += static_cast<float>(gy[k]);
        sum2 += static_cast<float>(lsc::mul32(gx[k], gx[k]));
        sum2 += static_cast<float>(lsc::mul32(gy[k], gy[k]));
        ++cells;
    }
    // Each cell contributes two gradients, hence twice the cell count. One cell with gx = 3 and gy
    // = 5 gives mean 4 and mean square 17, so the result is sqrt(17 - 16) = 1.
    const float m = static_cast<float>(2 * cells);
    const float mean = sum / m;
    return std::sqrt(sum2 / m - mean * mean);
}

// Runs the stages of one adaShading_crop_fp call. Maps, systems, percentages and the state live in
// the core and last between calls; the object itself keeps only references, the window and the
// pre-filter kernel. The planes and the coefficient output belong to the caller.
class Fit {
public:
    Fit(TsfCore& c, int* R, int* G, int* B, int w, int h, int x0, int y0, int* coef)
        : c_(c), R_(R), G_(G), B_(B), w_(w), h_(h), x0_(x0), y0_(y0), coef_(coef),
          exif_(c.p_exif_ != nullptr ? *c.p_exif_ : c.ExifData_), dbg_(c.TSF_CORE_DBG_SWITCH[2] != 0)
    {
        // Only the head is read unless INIT turns the pre-filter on.
        kernel_.enable = 0;
        kernel_.size = 0;
        kernel_.sigma = 0.0f;
    }
    void init();
    void compute_m_n();
    void solve();
    void iterate();
    void done();

private:
    // The text goes through %s, so a percent sign in it is not taken as a conversion.
    void log(const char* text) const
    {
        if (dbg_) utilLOGD(LSC_LOG_MODULE, kTag, "%s", text);
    }
    void rewrite_prior();
    void solve_all();
    void store_coef(const char* fmt, const char* single = nullptr);
    void log_prior_systems(const char* m_fmt, const char* n_fmt, bool diagonal) const;
    void copy_systems();
    void exif_systems();

    TsfCore& c_;
    int* R_;
    int* G_;
    int* B_;
    int w_, h_, x0_, y0_;
    int* coef_;
    // Bound once in the constructor to the external record if there is one, else to the core's
    // own, so the stages write EXIF words without a null test.
    TSF_CORE_EXIF_DATA& exif_;
    bool dbg_;
    GAUSSIAN_KERNEL kernel_;
};

// The order matters: intensity maps, the kernel's copy of them, face and margin removal,
// gradients, bounds, cleaning, and last the valid percentages, which solve_all and rewrite_prior
// depend on.
void Fit::init()
{
    log("AdaProcessState_ == TSF_ADA_PROCESS_STATE_INIT\n");
    TSF_CORE_TUNING_PARA& t = c_.TuningPara_;
    int32_t* const ds = t.OR_DS;
    // Debug override of the valid region: 1 forces 80 and 30 percent, 0 forces both to 0, and
    // other values leave the tuning alone. The forced values are written into OR_DS itself, so
    // they remain there after this call.
    const int32_t region = c_.TSF_CORE_DBG_SWITCH[12];
    if (region == 1) {
        ds[kDsValidPct] = 80;
        ds[kDsValidPctMin] = 30;
    } else if (region == 0) {
        ds[kDsValidPct] = 0;
        ds[kDsValidPctMin] = 0;
    }

    kernel_.enable = ds[kDsGaussEnable] != 0;
    // Kernel width from the radius, limited to 3, 5 or 7: radius 0 gives 3, radius 1 gives 5,
    // radius 2 and above give 7, and a negative radius gives 3. The 64-bit product keeps an
    // extreme radius from overflowing before the limit applies.
    const int64_t size = 2 * int64_t{ds[kDsGaussRadius]} + 3;
    kernel_.size = size < 4 ? 3 : size > 6 ? 7 : static_cast<int32_t>(size);
    // Sigma is stored in tenths, so 15 means 1.5. The floor keeps it above zero when the tuning
    // holds 0 or less.
    kernel_.sigma = std::max(static_cast<float>(ds[kDsGaussSigma] / 10.0), 0.0001f);

    const int p = ds[kDsValidPct];
    // The second percentage may only lower the first: 30 and 80 give 30 for both.
    const int p_min = std::min(ds[kDsValidPct], ds[kDsValidPctMin]);
    if (dbg_)
        utilLOGD(LSC_LOG_MODULE, kTag, "[Debug] Valid Region adb(%d) (%d %d) (%d %d)\n", region, ds[kDsValidPct],
                 ds[kDsValidPctMin], ds[kDsValidPct], p_min);

    int count[2];
    c_.init_crcb_map(R_, G_, B_, c_.valid_cr_, c_.valid_cb_, w_, h_, p, count);
    if (kernel_.enable != 0) {
        // Taken before the face and margin removal, so the kernel's maps still contain cells that
        // these steps may drop. The size is that of the kernel's arrays, so the core's maps must
        // be at least as large.
        std::memcpy(kernel_.valid_cr, c_.valid_cr_, sizeof kernel_.valid_cr);
        std::memcpy(kernel_.valid_cb, c_.valid_cb_, sizeof kernel_.valid_cb);
    }

    const TSF_CORE_ENV_INFO_STRUCT& env = c_.EnvInfo_;
    const TSF_CORE_PROC_INFO_STRUCT& pi = c_.ProcInfo_;
    if (dbg_)
        utilLOGD(LSC_LOG_MODULE, kTag, "[Debug] adb face_remove en = %d, (%d %d %d)\n", c_.TSF_CORE_DBG_SWITCH[9],
                 env.EnableFace, env.face_center_pct, env.face_window_pct);
    // Both removals need their tuning switch as well as something to remove: a detected face, or a
    // positive margin.
    if (pi.face_num >= 1 && env.EnableFace != 0) c_.face_remove(c_.valid_cr_, c_.valid_cb_, w_, h_);
    if (pi.eis_margin > 0 && env.EnableEIS != 0) c_.eis_remove(c_.valid_cr_, c_.valid_cb_, w_, h_);

    int edge[2];
    c_.comp_grad_indir(R_, G_, B_, w_, h_, p_min, edge, &kernel_);
    if (dbg_)
        utilLOGD(LSC_LOG_MODULE, kTag, "[Debug] percent=(%d, %d) face_en=%d face_num=%d eis_en=%d eis_margin=%d\n", p,
                 p_min, env.EnableFace, pi.face_num, env.EnableEIS, pi.eis_margin);

    // Share of the intensity-valid cells that the edge test keeps, percent.
    for (int k = 0; k < 2; ++k) {
        // Avoids a division by zero. A channel with no cells at all then counts as 1 of 1, or 100
        // percent, and does not lower the ratio.
        count[k] = std::max(count[k], 1);
        edge[k] = std::max(edge[k], 1);
    }
    // The weaker channel decides: 300 of 400 cells is 75 percent and 450 of 500 is 90, so the
    // ratio is 75. It is capped at 100 for the case that the edge count exceeds the intensity
    // count.
    const int64_t ratio =
        std::min<int64_t>({int64_t{edge[0]} * 100 / count[0], int64_t{edge[1]} * 100 / count[1], 100});
    c_.derive_effective_bounds(static_cast<int>(ratio));

    const int32_t sum_cr = c_.clean_map(c_.valid_cr_, w_, h_);
    const int32_t sum_cb = c_.clean_map(c_.valid_cb_, w_, h_);
    const int64_t n = int64_t{w_} * h_;
    const bool weighted = pi.HybridPara[HYBRID_VALID_WEIGHT_EN] != 0;
    // Percentage rounded to nearest, where a full cell counts 1, or 256 when the maps carry
    // weights. With n = 1000 a plain sum of 335 gives (500 + 33500) / 1000 = 34; the weighted sum
    // 335 * 256 = 85760 gives 34 too. An empty window gives 0.
    auto share = [n, weighted](int64_t sum) -> int32_t {
        const int64_t div = weighted ? n * 256 : n;
        return div != 0 ? static_cast<int32_t>(((weighted ? n * 128 : n / 2) + sum * 100) / div) : 0;
    };
    // A share below half a percent rounds to 0, and solve_all then treats the channel as having no
    // valid cells.
    c_.ncount_cr_ = share(sum_cr);
    c_.ncount_cb_ = share(sum_cb);
    if (dbg_)
        utilLOGD(LSC_LOG_MODULE, kTag, "[Debug][%d] (ncount_cr_, ncount_cb_) = (%d, %d)\n", pi.curMode, c_.ncount_cr_,
                 c_.ncount_cb_);
    c_.AdaProcessState_ = TSF_ADA_PROCESS_STATE_COMPUTE_M_N_1;
}

// Builds the data systems M1_, N1_ for CR and M2_, N2_ for CB from the maps and gradients that
// INIT left in the core. Both steps run in this one call, so the state between them is never a
// point at which a later call resumes.
void Fit::compute_m_n()
{
    const bool exif_dbg = c_.TSF_CORE_DBG_SWITCH[7] != 0;
    auto exif_grad = [&] {
        if (!exif_dbg) return;
        exif_.word[kExifGrad] = static_cast<uint32_t>(c_.grad_x_cr_[0]);
        exif_.word[kExifGrad + 1] = static_cast<uint32_t>(c_.grad_x_cr_[1]);
        exif_.word[kExifGrad + 2] = static_cast<uint32_t>(c_.grad_x_cb_[0]);
        exif_.word[kExifGrad + 3] = static_cast<uint32_t>(c_.grad_x_cb_[1]);
    };
    log("AdaProcessState_ == TSF_ADA_PROCESS_STATE_COMPUTE_M_N_1\n");
    exif_grad();
    // Plain systems share their M: both are built in one pass.
    const bool both = tsf_fit::plain_systems(c_, x0_, y0_, w_, h_);
    if (!both) c_.compute_M_N(x0_, y0_, w_, h_, c_.valid_cr_, c_.M1_, c_.N1_, c_.grad_x_cr_, c_.grad_y_cr_, 0);
    c_.AdaProcessState_ = TSF_ADA_PROCESS_STATE_COMPUTE_M_N_2;
    log("AdaProcessState_ == TSF_ADA_PROCESS_STATE_COMPUTE_M_N_2\n");
    exif_grad();
    if (!both) c_.compute_M_N(x0_, y0_, w_, h_, c_.valid_cb_, c_.M2_, c_.N2_, c_.grad_x_cb_, c_.grad_y_cb_, 1);
    c_.AdaProcessState_ = TSF_ADA_PROCESS_STATE_SOLVE_LS_SYSTEM;
}

// Has to run before solve_all, which leaves the solution in N1_ in place of the right-hand side.
void Fit::exif_systems()
{
    if (c_.TSF_CORE_DBG_SWITCH[7] == 0) return;
    const int32_t v[8] = {c_.valid_cr_[0], c_.valid_cr_[1], c_.valid_cb_[0], c_.valid_cb_[1],
                          c_.M1_[0],       c_.M1_[1],       c_.N1_[0],       c_.N1_[1]};
    for (int k = 0; k < 8; ++k) exif_.word[kExifSystem + k] = static_cast<uint32_t>(v[k]);
}

// Starts the regularised systems as copies of the data systems, so that priors can be added to the
// copies while the originals stay data-only. The sizes come from the destinations, which are
// arrays; the sources are pointers, and sizeof on them would give only the size of a pointer.
void Fit::copy_systems()
{
    std::memcpy(c_.M1_prior_, c_.M1_, sizeof c_.M1_prior_);
    std::memcpy(c_.M2_prior_, c_.M2_, sizeof c_.M2_prior_);
    std::memcpy(c_.N1_prior_, c_.N1_, sizeof c_.N1_prior_);
    std::memcpy(c_.N2_prior_, c_.N2_, sizeof c_.N2_prior_);
}

// PRIOR from the adaptive-prior control (a = bits 12-15, b = bits 8-11):
// a = 0 the fixed prior (low nibble for both), else strengths that fall
// with the valid percentages.
void Fit::rewrite_prior()
{
    // A reference into the tuning, so the new value stays there and iterate tests it later.
    int32_t& prior = c_.TuningPara_.PRIOR;
    const uint32_t ctl = exif_.word[kExifPriorCtl];
    const int a = static_cast<int>((ctl >> 12) & 15u);
    const int b = static_cast<int>((ctl >> 8) & 15u);
    if (a == 0) {
        // Multiplying the low nibble by 17 repeats it in the upper one: 0x23 gives 3 * 17 = 0x33.
        prior = (prior & 15) * 17;
        if (dbg_) utilLOGD(LSC_LOG_MODULE, kTag, "[Debug] Fixed Prior = %x (hex)\n", prior);
    } else if (kernel_.enable == 0) {
        // CR strength in the upper nibble, CB in the lower. With a = 2, b = 10 and percentages 20
        // and 60 the strengths are 10 - 5 = 5 and max(10 - 15, 0) = 0, so PRIOR is 0x50. b is at
        // most 15, which keeps each strength within its nibble.
        prior = 16 * std::max(b - (c_.ncount_cr_ >> a), 0) + std::max(b - (c_.ncount_cb_ >> a), 0);
        if (dbg_) utilLOGD(LSC_LOG_MODULE, kTag, "[Debug] Adaptive Prior = %d, %d\n", prior >> 4, prior & 15);
    } else {
        // With the pre-filter on, each strength takes a byte. Percentages 40 for CR and 70 for CB
        // give 25700 - (70 + 10240) = 15390 = 60 * 256 + 30, read as 6.0 and 3.0. The bytes stay
        // separate as long as neither percentage exceeds 100.
        prior = lsc::sub32(kPriorFloatBase, lsc::add32(c_.ncount_cb_, lsc::mul32(256, c_.ncount_cr_)));
        if (dbg_)
            utilLOGD(LSC_LOG_MODULE, kTag, "[Debug] Adaptive Prior = %.1f, %.1f\n", (prior >> 8) / 10.0,
                     (prior & 255) / 10.0);
    }
    if (c_.TSF_CORE_DBG_SWITCH[7] != 0) exif_.word[kExifPrior] = static_cast<uint32_t>(prior);
}

// Without valid cells in either channel nothing is solved and every
// solution is 0.
void Fit::solve_all()
{
    // One channel at 0 percent is enough to zero all four solutions, the other channel's included.
    if (c_.ncount_cr_ == 0 || c_.ncount_cb_ == 0) {
        // The casts turn the prior arrays into pointers, so that all entries of the list have the
        // one type the loop needs.
        for (int32_t* v : {c_.N1_, c_.N2_, static_cast<int32_t*>(c_.N1_prior_), static_cast<int32_t*>(c_.N2_prior_)})
            std::fill(v, v + kBases, 0);
        return;
    }
    const int debug = c_.TSF_CORE_DBG_SWITCH[2];
    // Each solve replaces the right-hand side with the solution, which store_coef then picks up
    // from the N vectors. The four systems are independent of each other.
    TSF_utility::utilsolveLS_Sym_int(c_.M1_, c_.N1_, kBases, kSolveQ, debug);
    TSF_utility::utilsolveLS_Sym_int(c_.M2_, c_.N2_, kBases, kSolveQ, debug);
    TSF_utility::utilsolveLS_Sym_int(c_.M1_prior_, c_.N1_prior_, kBases, kSolveQ, debug);
    TSF_utility::utilsolveLS_Sym_int(c_.M2_prior_, c_.N2_prior_, kBases, kSolveQ, debug);
}

// The regularised sets are logged in pairs, or one by one with `single`.
void Fit::store_coef(const char* fmt, const char* single)
{
    // Must follow solve_all, since before it the N vectors still hold right-hand sides.
    for (int k = 0; k < kBases; ++k) {
        coef_[kCoefCr + k] = c_.N1_[k];
        coef_[kCoefCb + k] = c_.N2_[k];
        coef_[kCoefCrPrior + k] = c_.N1_prior_[k];
        coef_[kCoefCbPrior + k] = c_.N2_prior_[k];
    }
    if (!dbg_) return;
    for (int k = 0; k < kBases; ++k) {
        // fmt must take four integers, two indices and then two values; single takes one index and
        // one value.
        utilLOGD(LSC_LOG_MODULE, kTag, fmt, kCoefCr + k, kCoefCb + k, coef_[kCoefCr + k], coef_[kCoefCb + k]);
        if (single == nullptr) {
            utilLOGD(LSC_LOG_MODULE, kTag, fmt, kCoefCrPrior + k, kCoefCbPrior + k, coef_[kCoefCrPrior + k],
                     coef_[kCoefCbPrior + k]);
        } else {
            utilLOGD(LSC_LOG_MODULE, kTag, single, kCoefCrPrior + k, coef_[kCoefCrPrior + k]);
            utilLOGD(LSC_LOG_MODULE, kTag, single, kCoefCbPrior + k, coef_[kCoefCbPrior + k]);
        }
    }
}

// Debug lines of the regularised systems: every matrix entry, or only the
// diagonal (k = 7 down to 0, as the priors are added), and the right-hand
// sides.
void Fit::log_prior_systems(const char* m_fmt, const char* n_fmt, bool diagonal) const
{
    if (!dbg_) return;
    if (diagonal) {
        // Entry k of the diagonal lies at k * kBases + k in the row-by-row matrix, so for 8 bases
        // the indices run 63, 54, down to 0.
        for (int k = kBases - 1; k >= 0; --k) {
            const int d = k * kBases + k;
            utilLOGD(LSC_LOG_MODULE, kTag, m_fmt, d, c_.M1_prior_[d], d, c_.M2_prior_[d]);
            utilLOGD(LSC_LOG_MODULE, kTag, n_fmt, k, c_.N1_prior_[k], k, c_.N2_prior_[k]);
        }
        return;
    }
    for (int i = 0; i < kBases * kBases; ++i)
        utilLOGD(LSC_LOG_MODULE, kTag, m_fmt, i, c_.M1_prior_[i], i, c_.M2_prior_[i]);
    for (int k = 0; k < kBases; ++k) utilLOGD(LSC_LOG_MODULE, kTag, n_fmt, k, c_.N1_prior_[k], k, c_.N2_prior_[k]);
}

// First solution of the frame. The EXIF copy and the duplicate systems are taken while the data
// systems are untouched, and the prior is settled before the global term and the solves.
void Fit::solve()
{
    log("AdaProcessState_ == TSF_ADA_PROCESS_STATE_SOLVE_LS_SYSTEM\n");
    exif_systems();
    copy_systems();
    rewrite_prior();
    // Receives the size of the whole statistics grid, not of the fit window.
    c_.compute_global_term(kBases, TSF_TSFSO_H, TSF_TSFSO_W, kernel_.enable != 0);
    solve_all();
    store_coef("adaShading_crop_fp coef[%d,%d] = [%d,%d]\n");
    c_.AdaProcessState_ = TSF_ADA_PROCESS_STATE_ITER_FIT;
}

bool empty_system(const int32_t* m)
{
    return std::all_of(m, m + kBases * kBases, [](int32_t v) { return v == 0; });
}

// Repeats the fit from the coefficients already in coef_. A call that enters at this state
// therefore needs the caller's array to hold the earlier solution, because nothing else fills it
// first.
void Fit::iterate()
{
    log("AdaProcessState_ == TSF_ADA_PROCESS_STATE_ITER_FIT\n");
    log("ITER_FIT\n");
    const int32_t* const ds = c_.TuningPara_.OR_DS;
    if (c_.TuningPara_.OR_LV2 != 0 || ds[kDsIterations] < 2) return;
    // OR_DS[10] = 3 runs passes 2 and 3, 40 is cut to 15, and anything below 2 has returned above
    // with the first solution kept.
    const int last = std::min(ds[kDsIterations], kMaxPasses);
    const int n = w_ * h_;
    float std_cr = 0.0f, std_cb = 0.0f;
    for (int pass = 2; pass <= last; ++pass) {
        // The spreads are measured once, before the first refinement, and stay the same for the
        // later passes.
        if (pass == 2) {
            std_cr = residual_std(c_.valid_cr_, c_.grad_x_cr_, c_.grad_y_cr_, n);
            std_cb = residual_std(c_.valid_cb_, c_.grad_x_cb_, c_.grad_y_cb_, n);
        }
        // coef_ holds the result of the preceding pass, or of the first solve in pass 2, so every
        // pass builds on the latest coefficients.
        c_.compute_M_N_refine_cr(x0_, y0_, w_, h_, c_.valid_cr_, c_.M1_, c_.N1_, c_.grad_x_cr_, c_.grad_y_cr_, 0,
                                 coef_, std_cr, static_cast<float>(ds[kDsGateCr] / 32.0));
        c_.compute_M_N_refine_cb(x0_, y0_, w_, h_, c_.valid_cb_, c_.M2_, c_.N2_, c_.grad_x_cb_, c_.grad_y_cb_, 0,
                                 coef_, std_cb, static_cast<float>(ds[kDsGateCb] / 32.0));
        // The refinement takes only cells whose valid entry is exactly 1; with
        // valid weights there may be none. A channel without a cell keeps the
        // coefficients it has rather than the solution of an empty system.
        const bool cr_empty = empty_system(c_.M1_), cb_empty = empty_system(c_.M2_);
        // Leaves before anything is solved or stored, so coef_ keeps the last good result.
        if (cr_empty && cb_empty) break;
        int kept[TSF_FIT_COEFS];
        // Saved before store_coef overwrites all four sets, since solve_all also runs for a
        // channel whose system is empty.
        std::memcpy(kept, coef_, sizeof kept);
        c_.AdaProcessState_ = TSF_ADA_PROCESS_STATE_SOLVE_LS_SYSTEM;
        exif_systems();
        copy_systems();
        log_prior_systems("adaShading_crop_fp ITER M1_prior_[%d] = %d, M2_prior_[%d] = %d\n",
                          "adaShading_crop_fp ITER N1_prior_[%d] = %d, N2_prior_[%d] = %d\n", false);
        // Only the copies receive the priors; the data-only systems are solved as the refinement
        // built them.
        if (c_.TuningPara_.PRIOR != 0) {
            tsf_fit::add_priors(c_);
            log_prior_systems("adaShading_crop_fp Tuning != 0 M1_prior_[%d] = %d, M2_prior_[%d] = %d\n",
                              "adaShading_crop_fp Tuning != 0 N1_prior_[%d] = %d, N2_prior_[%d] = %d\n", true);
        }
        solve_all();
        store_coef("adaShading_crop_fp ITER coef[%d,%d] = [%d,%d]\n", "adaShading_crop_fp ITER coef[%d] = %d\n");
        // Puts back both the data-only and the regularised set of an empty channel. This happens
        // after store_coef, so its debug lines show the values before they are restored.
        for (int k = 0; k < kBases; ++k) {
            if (cr_empty) coef_[kCoefCr + k] = kept[kCoefCr + k], coef_[kCoefCrPrior + k] = kept[kCoefCrPrior + k];
            if (cb_empty) coef_[kCoefCb + k] = kept[kCoefCb + k], coef_[kCoefCbPrior + k] = kept[kCoefCbPrior + k];
        }
    }
}

// Also reached when iterate returned or stopped early, so the percentages and the final state are
// set on every path that runs the fit.
void Fit::done()
{
    coef_[kCoefCountCr] = c_.ncount_cr_;
    coef_[kCoefCountCb] = c_.ncount_cb_;
    if (dbg_) {
        utilLOGD(LSC_LOG_MODULE, kTag, "adaShading_crop_fp coef[%d] = %d\n", kCoefCountCr, coef_[kCoefCountCr]);
        utilLOGD(LSC_LOG_MODULE, kTag, "adaShading_crop_fp coef[%d] = %d\n", kCoefCountCb, coef_[kCoefCountCb]);
    }
    c_.AdaProcessState_ = TSF_ADA_PROCESS_STATE_DONE;
    c_.ada_done_ = 1;
}

}  // namespace

// Entry point of the fit. False for a bad window or absent buffers, with the state and out
// untouched; true once the coefficients are written.
bool TsfCore::adaShading_crop_fp(int* R, int* G, int* B, int w, int h, int x0, int y0, int* out)
{
    const TSF_CORE_TUNING_PARA& t = TuningPara_;
    const bool carved = M1_ != nullptr && M2_ != nullptr && N1_ != nullptr && N2_ != nullptr &&
                        valid_cr_ != nullptr && valid_cb_ != nullptr && grad_x_cr_ != nullptr &&
                        p_tsf_basis_a_ != nullptr && p_global_map_r_ != nullptr && p_fit_scratch_ != nullptr &&
                        prior_m_cr_ != nullptr && t.OR_DS != nullptr && t.CR_UB != nullptr;
    if (!tsf_fit::window_ok(x0, y0, w, h) || !carved) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[adaShading_crop_fp][Error] window (%d, %d) %d x %d outside the %d x %d grid%s\n",
                 x0, y0, w, h, TSF_TSFSO_W, TSF_TSFSO_H, carved ? "" : ", or no working buffer");
        return false;
    }
    if (TSF_CORE_DBG_SWITCH[2] != 0) {
        // The widening enters the frame's effective bounds; the tuning keeps its value.
        utilLOGD(LSC_LOG_MODULE, kTag, "[DARK_IR_LEAK][%d] original TuningPara_.CR_UB[0] = %d\n", ProcInfo_.curMode,
                 t.CR_UB[0]);
        utilLOGD(LSC_LOG_MODULE, kTag, "[DARK_IR_LEAK][%d] modified TuningPara_.CR_UB[0] = %d\n", ProcInfo_.curMode,
                 lsc::add32(t.CR_UB[0], wgt_cr_bnd));
    }

    // Only three states start work. In any other the call changes nothing and reports whether a
    // fit has finished, so after DONE the state must be set back to INIT before a new frame is
    // fitted.
    const int32_t state = AdaProcessState_;
    if (state != TSF_ADA_PROCESS_STATE_INIT && state != TSF_ADA_PROCESS_STATE_COMPUTE_M_N_1 &&
        state != TSF_ADA_PROCESS_STATE_ITER_FIT)
        return ada_done_ != 0;

    Fit fit(*this, R, G, B, w, h, x0, y0, out);
    if (state == TSF_ADA_PROCESS_STATE_INIT) fit.init();
    // INIT runs all stages in one call, COMPUTE_M_N_1 skips only the map building, and ITER_FIT
    // goes straight to the refinement.
    if (state != TSF_ADA_PROCESS_STATE_ITER_FIT) {
        fit.compute_m_n();
        fit.solve();
    }
    fit.iterate();
    fit.done();
    return true;
}

int TsfCore::Interpolation_2_Points_1D_LUT(int* x, int* y, int v)
{
    // The leading :: selects the free function; without it the method would call itself without
    // end.
    return ::Interpolation_2_Points_1D_LUT(x, y, v);
}
