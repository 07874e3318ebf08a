// OACS gain regeneration at capture: the OACS model evaluated with given
// scalings, the optional IR-leak and FIRF passes, and the merge with the luma and OTP
// tables on the output grid.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <math.h>
#include <vector>

#include "coef/oacs_model.h"
#include "lsc_capture_regen.h"
#include "lsc_common.h"
#include "lsc_oacs_block.h"
#include "lsc_table_eval.h"
#include "platform/util_log.h"
#include "shading_trans/working_buf_layout.h"

namespace {

using shading_trans::kUtilTag;
namespace o = lsc_oacs;

constexpr float kSpatialScale = 1048576.0f;  // unsigned Q20 quadrant tables
constexpr int64_t kGainMax = 262143;         // 2^18 - 1
// Limits the points of the output grid, GW * GH, for example 64 x 64.
constexpr int kMaxOut = 4096;

// A plain function with one fixed signature, so that it can be handed to log_chroma as its
// logarithm.
float logf_c(float v) { return ::logf(v); }

// Start, middle and end of a map in one line.
void log_map(const char* fmt, const int* m, int n)
{
    utilLOGD(LSC_LOG_MODULE, kUtilTag, fmt, m[0], m[n / 2], m[n - 1]);
}

int32_t sat32(int64_t v)
{
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

}  // namespace

// The first pass forms the products of H and the spatial tables, the second clears them around
// flagged blocks. OACS_Gain_ReGen builds its gains from hR and hB, so a flag changes those gains
// only when zeroH is set.
void HRefine_ReGen(float* khzR, float* khzB, float* hR, float* hB, float* spR, float* spB, uint32_t* flag, int zeroH,
                   short w, short h)
{
    const int W = w, H = h;
    if (W < 1 || H < 1) return;
    const int n = W * H;
    for (int k = 0; k < n; ++k) {
        // The original H values are kept because a flagged block is zeroed for the product and,
        // with zeroH equal to 0, gets them back afterwards.
        const float r = hR[k], b = hB[k];
        if (flag[k] != 0) hR[k] = hB[k] = 0.0f;
        khzR[k] = hR[k] * spR[k];
        // The blue product carries the opposite sign to the red one.
        khzB[k] = -(hB[k] * spB[k]);
        if (zeroH == 0) {
            hR[k] = r;
            hB[k] = b;
        }
    }
    // Neighbours read the flags only, so the order of the blocks does not matter.
    for (int i = 0; i < H; ++i) {
        for (int j = 0; j < W; ++j) {
            if (flag[i * W + j] == 0) continue;
            // The flagged block and its four direct neighbours are cleared. With W = 4, a flag at
            // the first block clears indices 0, 1 and 4; positions outside the grid are skipped.
            const int nb[5][2] = {{i, j}, {i, j - 1}, {i, j + 1}, {i - 1, j}, {i + 1, j}};
            for (const auto& p : nb) {
                if (p[0] < 0 || p[0] >= H || p[1] < 0 || p[1] >= W) continue;
                khzR[p[0] * W + p[1]] = 0.0f;
                khzB[p[0] * W + p[1]] = 0.0f;
            }
        }
    }
}

// Evaluates the model in the numbered steps below. A grid under 2 x 2 or above SPATIAL_MAX_BLOCKS
// returns with the gain maps untouched.
void OACS_Gain_ReGen(int* gainR, int* gainB, int* R, int* G, int* B, float tr, float tb, short w, short h,
                     OACS_UTIL_PARA* para)
{
    const int W = w, H = h;
    if (W < 2 || H < 2 || W * H > o::SPATIAL_MAX_BLOCKS) return;
    const int n = W * H;
    // 1. Tuning.
    const int32_t* blk = para->OacsPara;
    const int32_t flags = blk[o::OACS_FLAGS];
    float ccsR[6], ccsB[6], thdR[2], thdB[2];
    for (int i = 0; i < 6; ++i) {
        ccsR[i] = oacs::q20(blk[o::CCS_R + i]);
        ccsB[i] = oacs::q20(blk[o::CCS_B + i]);
    }
    for (int i = 0; i < 2; ++i) {
        thdR[i] = oacs::q20(blk[o::CCS_THD_R + i]);
        thdB[i] = oacs::q20(blk[o::CCS_THD_B + i]);
    }
    const float quant_thd = oacs::round5(oacs::q20(blk[o::QUANT_THD]));
    const float k = oacs::q20(blk[o::GAIN_CLIP_K]);

    // 2. Working planes: clipped copies, spatial, log-chroma, H, KHZ, flags.
    std::vector<int> rgb(3 * static_cast<size_t>(n));
    // One allocation holds eight float planes of n values, laid out in the order of the pointers
    // below. Another plane needs both a larger factor here and a pointer of its own.
    std::vector<float> f(8 * static_cast<size_t>(n), 0.0f);
    std::vector<uint32_t> flag(static_cast<size_t>(n), 0);
    int* const Rc = rgb.data();
    int* const Gc = Rc + n;
    int* const Bc = Gc + n;
    // clip_planes works in place, so it gets copies. The caller's R, G and B stay as measured for
    // the IR-leak and FIRF passes that follow in the merge.
    std::copy(R, R + n, Rc);
    std::copy(G, G + n, Gc);
    std::copy(B, B + n, Bc);
    float* const spR = f.data();
    float* const spB = spR + n;
    float* const logRG = spB + n;
    float* const logBG = logRG + n;
    float* const hR = logBG + n;
    float* const hB = hR + n;
    float* const khzR = hB + n;
    float* const khzB = khzR + n;

    // 3.-5. Spatial tables, clipping, H at the adjusted chromaticity.
    oacs::spatial_expand(spR, spB, reinterpret_cast<const uint32_t*>(blk + o::SPATIAL_TBL), W, H, kSpatialScale);
    // The number of clipped blocks goes on to the flat-block step, and both steps mark blocks in
    // the same flag plane.
    const int clipped = oacs::clip_planes(Rc, Gc, Bc, flag.data(), n);
    for (int i = 0; i < n; ++i) {
        float x = 0.0f, y = 0.0f, xa = 0.0f, ya = 0.0f;
        oacs::log_chroma(Rc[i], Gc[i], Bc[i], logf_c, &x, &y);
        logRG[i] = x;
        logBG[i] = y;
        // H is read at the adjusted chromaticity xa, ya, while logRG and logBG keep the unadjusted
        // values for the flat-block test. This path divides last in the 2 x 2 solve; the
        // ChromaticityAdjust_ReGen wrapper divides the entries instead.
        oacs::chromaticity_adjust(&xa, &ya, x, y, spR[i], spB[i], ccsR, ccsB, thdR, thdB, oacs::Solve::kDivideLast);
        hR[i] = oacs::ccs_clamped(ccsR, thdR, xa, ya);
        hB[i] = oacs::ccs_clamped(ccsB, thdB, xa, ya);
    }
    // 6. Flat blocks.
    if (H > 2) oacs::flag_flat_blocks(flag.data(), logRG, logBG, clipped, W, static_cast<float>(H), quant_thd);
    // 7. H at flagged blocks.
    HRefine_ReGen(khzR, khzB, hR, hB, spR, spB, flag.data(), (flags & o::FLAG_CLIP_HR_REGEN) != 0 ? 1 : 0, w, h);
    // 8. Gains.
    oacs::log_gain_plane(gainR, tr, hR, spR, thdR, k, n, false);
    // Blue differs from red in its final argument, the sign selector of log_gain_plane.
    oacs::log_gain_plane(gainB, tb, hB, spB, thdB, k, n, true);
}

// Runs the model on the W x H statistics grid, corrects its chroma maps in place, resamples them
// to GW x GH and multiplies in the luma and OTP tables. out receives four planes of GW * GH
// values.
void ReGen_OACS_Gain_Merge_Coef(int* out, int* R, int* G, int* B, int* luma_tbl, int* otp_tbl, float tr, float tb,
                                short w, short h, short gw, short gh, OACS_UTIL_PARA* para, int debug)
{
    static constexpr const char* fn = "ReGen_OACS_Gain_Merge_Coef";
    const int W = w, H = h, GW = gw, GH = gh;
    // Both statistics sides must be even, and the block limit matches the one in OACS_Gain_ReGen,
    // so the model never returns early after this check. On a refusal out is not written.
    if (W < 2 || H < 2 || W % 2 != 0 || H % 2 != 0 || W * H > o::SPATIAL_MAX_BLOCKS || GW < 1 || GH < 1 ||
        GW * GH > kMaxOut || para == nullptr) {
        utilLOGE(LSC_LOG_MODULE, kUtilTag, "[Error][%s] grid %dx%d to %dx%d not supported\n", fn, W, H, GW, GH);
        return;
    }
    const int n = W * H, m = GW * GH;
    const bool dbg = debug != 0;
    std::vector<int> maps(2 * static_cast<size_t>(n));
    int* const gainR = maps.data();
    int* const gainB = gainR + n;

    // 1., 2. The model.
    OACS_Gain_ReGen(gainR, gainB, R, G, B, tr, tb, w, h, para);
    if (dbg) {
        const int32_t* blk = para->OacsPara;
        utilLOGD(LSC_LOG_MODULE, kUtilTag,
                 "[OACS][Regen][OACS] CCS_R[0] = %f, CCS_B[5] = %f, CCS_THD_R[0] = %f, CCS_THD_B[1] = %f\n",
                 static_cast<double>(oacs::q20(blk[o::CCS_R])), static_cast<double>(oacs::q20(blk[o::CCS_B + 5])),
                 static_cast<double>(oacs::q20(blk[o::CCS_THD_R])),
                 static_cast<double>(oacs::q20(blk[o::CCS_THD_B + 1])));
        utilLOGD(LSC_LOG_MODULE, kUtilTag, "[OACS][Regen][OACS] tr = %f tb = %f\n", static_cast<double>(tr),
                 static_cast<double>(tb));
        log_map("[OACS][Regen][OACS] Gain R (start) = %d Gain R (mid) = %d, Gain R (end) = %d\n", gainR, n);
        log_map("[OACS][Regen][OACS] Gain B (start) = %d Gain B (mid) = %d, Gain B (end) = %d\n", gainB, n);
    }
    // 3. IR-leak pass.
    if (para->IrPara[0] == 2) {
        utilLOGD(LSC_LOG_MODULE, kUtilTag, "[OACS][Regen][IR_leak] FW_IR_mode_switch: %d\n", para->IrPara[0]);
        // Runs before FIRF, which therefore starts from the red map this pass has left. The pass
        // ignores its blue argument, and it leaves the red map unchanged when it cannot get
        // memory.
        IR_leak_plus_api(gainR, gainB, R, G, B, W, H, para, debug);
    }
    // These lines are logged whether or not the pass ran, so values equal to the previous pair
    // mean that it was skipped or changed nothing at these points.
    if (dbg) {
        log_map("[OACS][Regen][IRLEAK] Gain R (start) = %d Gain R (mid) = %d, Gain R (end) = %d\n", gainR, n);
        log_map("[OACS][Regen][IRLEAK] Gain B (start) = %d Gain B (mid) = %d, Gain B (end) = %d\n", gainB, n);
    }
    // 4. FIRF pass.
    if ((para->OacsPara[o::OACS_FLAGS] & o::FLAG_FIRF) != 0) FIRF_ReGen(gainR, gainB, R, G, B, w, h, para);
    if (dbg) {
        log_map("[OACS][Regen][FIRF] Gain R (start) = %d Gain R (mid) = %d, Gain R (end) = %d\n", gainR, n);
        log_map("[OACS][Regen][FIRF] Gain B (start) = %d Gain B (mid) = %d, Gain B (end) = %d\n", gainB, n);
    }

    // 5. Everything on the output grid: R', B', O0..O3, L1, L2.
    std::vector<int> planes(8 * static_cast<size_t>(m));
    int* const Rp = planes.data();
    int* const Bp = Rp + m;
    int* const O = Bp + m;
    int* const L1 = O + 4 * m;
    int* const L2 = L1 + m;
    BilinearScalingFloat(Rp, gainR, W, H, GW, GH);
    BilinearScalingFloat(Bp, gainB, W, H, GW, GH);
    // The OTP table comes as four planes on the statistics grid and is resampled here. The luma
    // table is read below with a stride of m, so it must already be on the output grid.
    for (int c = 0; c < 4; ++c) BilinearScalingFloat(O + c * m, otp_tbl + c * n, W, H, GW, GH);

    // 6. Chroma gains to channel gains with the luma greens.
    std::copy(luma_tbl + m, luma_tbl + 2 * m, L1);
    std::copy(luma_tbl + 2 * m, luma_tbl + 3 * m, L2);
    for (int i = 0; i < m; ++i) {
        // The sum of both greens with a shift by 11 equals their mean with a shift by 10. With
        // greens 1000 and 1048, L is 2048 and a chroma gain of 4096 stays 4096. The 64-bit product
        // cannot overflow, and the cap applies at the top only.
        const int64_t L = int64_t{L1[i]} + L2[i];
        Rp[i] = static_cast<int>(std::min((int64_t{Rp[i]} * L + 1024) >> 11, kGainMax));
        Bp[i] = static_cast<int>(std::min((int64_t{Bp[i]} * L + 1024) >> 11, kGainMax));
    }
    if (dbg) utilLOGD(LSC_LOG_MODULE, kUtilTag, "[OACS][Regen][LUMA] Gain GB = %d, Gain GR = %d\n", L1[0], L2[0]);

    // 7., 8. Merge into out.
    const int* const chroma[4] = {Bp, L1, L2, Rp};
    // Planes come out as B, GB, GR, R, the order of the chroma array. An OTP gain of 8192 with a
    // channel gain of 1500 gives 3000. The division truncates, and sat32 holds the result in
    // int32.
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < m; ++i) out[c * m + i] = sat32(int64_t{O[c * m + i]} * chroma[c][i] / 4096);
    if (dbg)
        utilLOGD(LSC_LOG_MODULE, kUtilTag, "[OACS][Regen][OTP] Gain B = %d, Gain GB = %d, Gain GR = %d, Gain R = %d\n",
                 out[0], out[m], out[2 * m], out[3 * m]);
}

// Returns the count from clip_planes, which may change R, G, B and the flags in place. An empty
// grid returns 0 and touches nothing.
int FillClip_ReGen(int* R, int* G, int* B, uint32_t* flag, short w, short h)
{
    const int n = int{w} * int{h};
    return w < 1 || h < 1 ? 0 : oacs::clip_planes(R, G, B, flag, n);
}

int ClipAndFlag_ReGen(int* v, float lo, float hi) { return oacs::clip_and_flag(v, lo, hi); }

void CCSTable_ReGen(float* hR, float* hB, float x, float y, float* ccsR, float* ccsB, float* thdR, float* thdB)
{
    *hR = oacs::ccs_clamped(ccsR, thdR, x, y);
    *hB = oacs::ccs_clamped(ccsB, thdB, x, y);
}

// Uses the same model code as OACS_Gain_ReGen but with the other order of division, so the last
// bits of the result may differ.
void ChromaticityAdjust_ReGen(float* xOut, float* yOut, float x, float y, float p, float q, float* ccsR, float* ccsB,
                              float* thdR, float* thdB)
{
    oacs::chromaticity_adjust(xOut, yOut, x, y, p, q, ccsR, ccsB, thdR, thdB, oacs::Solve::kDivideEntries);
}

void MartixMulti2221_ReGen(float* u, float* v, float a, float b, float c, float d, float e, float f)
{
    oacs::solve2x2(u, v, a, b, c, d, e, f, oacs::Solve::kDivideEntries);
}

// The count is a running total: pass the previous return value back in. A block already flagged is
// not tested or counted again.
int QuantizationCompute_ReGen(uint32_t* flagK, float* logRgK, float* logBgK, int count, short, short, short stride,
                              float, float, float thd)
{
    if (*flagK != 0 || !oacs::flat_block(logRgK, logBgK, stride, thd)) return count;
    *flagK = 1;
    return count + 1;
}

// Handles the map as one run of w * h values, so only the product matters, and an empty map writes
// nothing.
void LOGGainComputation_ReGen(int* gain, float t, float* X, float* S, float* thd, float k, int w, int h, bool sign)
{
    if (w <= 0 || h <= 0) return;
    oacs::log_gain_plane(gain, t, X, S, thd, k, w * h, sign);
}
