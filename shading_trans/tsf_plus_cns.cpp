// CNS stage of the capture refinement: the current table's colour ratios
// smoothed against the capture statistics by the capture CNS core (with its
// CRR and FIRF2D passes), an IIR toward the previous capture's table and
// the fit back into a coefficient table.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "ShadingTrans.h"
#include "cns/cns_tuning_defaults.h"
#include "lsc_cns_core.h"
#include "lsc_common.h"
#include "lsc_resize.h"
#include "platform/util_log.h"
#include "shading_trans/tsf_plus_stages.h"

namespace {

using namespace tsf_plus;
namespace cd = cns_defaults;

constexpr int kLineBytes = 4096;
constexpr int kStatW = 40;               // CNS grid without cns_17x17_en
constexpr int kStatH = 30;
constexpr int kCaptureW = 48;            // the statistics grid that is resized
constexpr int kCaptureH = 36;
constexpr int kResizeBits = 8;
constexpr size_t kOutBytes = 65536;      // 64 x 64 points, four planes
constexpr float kGainScale = 8192.0f;    // Q13
// The sum of the run lengths below: 6 + 3 + 13 + 9 = 31. A changed run needs this total changed
// too, as the layout assertion in fill_crr is built on it.
constexpr int kCrrTuningWords = 31;
// Extended words copied, in order, into the CRR tuning words.
constexpr int kCrrTuningRuns[][2] = {{48, 6}, {63, 3}, {80, 13}, {96, 9}};
// IR-leak block words of the ILC settings.
enum IrWord : int {
    // Indices count 32-bit words from the start of the IR-leak block, not from the start of the
    // capture block.
    kIrProtectRatio = 7, kIrYWgt = 8, kIrRgWgt = 12, kIrYWgt2 = 5, kIrProtectCtl = 16, kIrProtectCurve = 17,
    kIrMisc = 2, kIrCorrMax = 18, kIrLight = 19, kIrLvUb = 399, kIrLvLb = 400, kIrSatUb = 401, kIrSatLb = 402,
};
// Three weights, three percentages, two LV bounds and two LV weights, read from words 19 to 28.
constexpr int kIrLightWords = 10;  // light weights and percentages, LV bounds and LV weights

struct Free {
    void operator()(void* p) const { std::free(p); }
};
using Buffer = std::unique_ptr<uint8_t, Free>;

// Memory arrives zeroed and is null on failure, which callers have to test.
Buffer alloc(size_t bytes) { return Buffer(static_cast<uint8_t*>(std::calloc(1, bytes))); }

inline int32_t trunc_i32(float v) { return lsc_sat_cast<int32_t>(v); }

// Appends one formatted sample to a debug line of at most kLineBytes.
struct Line {
    char buf[kLineBytes];
    // Length the text would have without truncation, so it may exceed kLineBytes.
    int len;
    explicit Line(const char* head) : len(std::snprintf(buf, sizeof buf, "%s", head)) {}
    template <typename... A>
    void add(const char* fmt, A... a)
    {
        // Once the line is full, further samples are dropped; without the test the remaining size
        // would wrap to a huge value.
        if (len < kLineBytes) len += std::snprintf(buf + len, sizeof buf - static_cast<size_t>(len), fmt, a...);
    }
    void write() const { utilLOGD(LSC_LOG_MODULE, kTag, "%s\n", buf); }
};

// Every eighth column of every sixth row, the last ones clamped to the grid.
template <typename F>
void sample_grid(int w, int h, const char* head, F sample)
{
    // On 40 x 30 the rows are 0, 6, 12, 18, 24 and 30, the last read as 29, and the columns end at
    // 40, read as 39. On 17 x 17 the rows are 0, 6 and 12 and the columns 0, 8 and 16, with
    // nothing to clamp.
    for (int r = 0; r <= h; r += 6) {
        Line line(head);
        for (int c = 0; c <= w; c += 8) sample(line, std::min(r, h - 1) * w + std::min(c, w - 1));
        line.write();
    }
}

void dump_inputs(const uint32_t* S, const uint32_t* G, int w, int h)
{
    // Statistics are interleaved, three words a cell, while the gains below are four separate
    // planes of n values.
    sample_grid(w, h, "[TSF_Plus][tsfso] ", [&](Line& l, int i) {
        l.add(" (%4d %4d %4d) ", static_cast<int>(S[3 * i]), static_cast<int>(S[3 * i + 1]),
              static_cast<int>(S[3 * i + 2]));
    });
    const int n = w * h;
    // Planes are printed from the last to the first and divided by 8192, so a stored 12288 shows
    // as 1.50.
    sample_grid(w, h, "[TSF_Plus][in_gain] ", [&](Line& l, int i) {
        l.add(" (%.2f %.2f %.2f %.2f) ", G[3 * n + i] / kGainScale, G[2 * n + i] / kGainScale, G[n + i] / kGainScale,
              G[i] / kGainScale);
    });
}

// C4: the statistics as CNS-grid cells of R, G, B. 48 x 36 grids are scaled
// by 16 and resized channel by channel; any other grid is the CNS grid.
void stats_to_grid(const uint32_t* src, int sw, int sh, uint32_t* S, int gw, int gh, int32_t* plane, int32_t* sized)
{
    const int n = gw * gh;
    // The copy is sized by the CNS grid, not by sw and sh. It relies on cns_stage having refused a
    // grid that is neither 48 x 36 nor equal to the CNS grid.
    if (sw != kCaptureW || sh != kCaptureH) {
        std::memcpy(S, src, 3 * sizeof(uint32_t) * static_cast<size_t>(n));
        return;
    }
    // The resizer takes a single plane, so each channel is pulled out of the interleaved cells,
    // resized and put back. plane needs 48 * 36 = 1728 words and sized needs gw * gh. A reading of
    // 100 enters the resizer as 1600.
    for (int c = 0; c < 3; ++c) {
        for (int i = 0; i < kCaptureW * kCaptureH; ++i) plane[i] = static_cast<int32_t>(src[3 * i + c] << 4);
        DRZ_TAP4(RESIZE_PARAM_T{kCaptureW, kCaptureH, gw, gh, 0, 1, kResizeBits, 0, 1, kResizeBits, plane, sized});
        for (int i = 0; i < n; ++i) S[3 * i + c] = static_cast<uint32_t>(sized[i]);
    }
}

// C10: faces, prior gains and the CRR and ILC settings.
void fill_crr(CNS_UTIL_PARA& p, const TSF_PLUS_CONF& conf, const int32_t* ext, int32_t* prior, bool dbg)
{
    // Without frame info the face count stays at the zero that cns_stage cleared it to.
    if (const TSF_CAPTURE_FRAME_INFO* f = conf.p_cur_frame_info) {
        p.face_num = f->face_num;
        // The whole rectangle array is copied, whatever the count says.
        if (p.face_num != 0) std::memcpy(p.face_rect, f->face_rect, sizeof p.face_rect);
    }
    // Set only on this path, so the core gets a null prior pointer when the CRR word is 0.
    p.p_crr_prior_gain = prior;
    // Walks over the consecutive 32-bit members that start at CNS_CRR_EN. Words 48 to 53 land in
    // positions 0 to 5, 63 to 65 in 6 to 8, 80 to 92 in 9 to 21 and 96 to 104 in 22 to 30. The
    // order of those members is therefore part of the contract, and the assertion below checks
    // only where the run ends.
    int32_t* crr = &p.CNS_CRR_EN;
    for (const auto& run : kCrrTuningRuns) crr = std::copy(ext + run[0], ext + run[0] + run[1], crr);
    static_assert(offsetof(CNS_UTIL_PARA, CNS_CRR_misc) + 24 * 4 == offsetof(CNS_UTIL_PARA, CNS_CRR_EN) + kCrrTuningWords * 4);

    // Reads the copy inside p, so cns_stage has to fill IR_leak_info before it calls this
    // function.
    const float* info = p.IR_leak_info;
    if (conf.p_capture_block == nullptr) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[TSF_Plus] current mode must be Capture Mode - 2\n");
    } else {
        const uint8_t* blk = conf.p_capture_block;
        std::memcpy(p.crr_blk49, blk + TSF_CAPTURE_CRR_OFFSET, CNS_CRR_BLOCK_BYTES);
        std::memcpy(p.TsfPara_FW_IR_CONTROL1, blk + TSF_CAPTURE_IR_OFFSET, CNS_IR_BLOCK_BYTES);
        // A local word array gives aligned access to settings that sit in a byte block.
        int32_t ir[CNS_IR_BLOCK_BYTES / 4];
        std::memcpy(ir, blk + TSF_CAPTURE_IR_OFFSET, sizeof ir);
        // Four consecutive members are filled from the named one on, as in the next line, so
        // reordering them in CNS_UTIL_PARA would silently misplace the weights.
        std::copy(ir + kIrYWgt, ir + kIrYWgt + 4, &p.CNS_CRR_CORR_Y_WGT_UB);
        std::copy(ir + kIrRgWgt, ir + kIrRgWgt + 4, &p.CNS_CRR_CORR_RG_WGT_UB);
        p.CNS_CRR_CORR_Y_WGT_UB2 = ir[kIrYWgt2];
        p.CNS_CRR_CORR_Y_WGT_MB2 = ir[kIrYWgt2 + 1];
        p.CNS_CRR_CORR_LV_UB = ir[kIrLvUb];
        p.CNS_CRR_CORR_LV_LB = ir[kIrLvLb];
        p.CNS_CRR_CORR_SAT_UB = ir[kIrSatUb];
        p.CNS_CRR_CORR_SAT_LB = ir[kIrSatLb];
        p.CNS_CRR_CORR_PROTECT_CTL = ir[kIrProtectCtl];
        p.CNS_CRR_CORR_PROTECT_CURVE_POINT = ir[kIrProtectCurve];
        p.CNS_CRR_PROTECT_RATIO = ir[kIrProtectRatio];
        p.ilc_reserved = trunc_i32(info[1]);
        p.ALGO_MODE = trunc_i32(info[2]);
        std::copy(ir + kIrMisc, ir + kIrMisc + 3, p.CNS_IR_misc);
        p.CNS_IR_correction_max = ir[kIrCorrMax];
        std::copy(ir + kIrLight, ir + kIrLight + kIrLightWords, &p.CNS_IR_light_wgt_UB);
    }
    const bool ir_clear = trunc_i32(info[1]) == 0 && trunc_i32(info[3]) == 0;
    // Replaces the enable that the run copy stored first, so it has to come after the loop. If
    // either IR reading converts to something other than 0, the CRR is switched off although its
    // other settings stay filled in.
    p.CNS_CRR_EN = ir_clear ? ext[kCrrEn] : 0;
    if (!dbg) return;

#define TSF_PLUS_DBG(...) utilLOGD(LSC_LOG_MODULE, kTag, __VA_ARGS__)
    TSF_PLUS_DBG("[TSF_Plus] ae_LV                    = %5d\n", p.ae_LV);
    TSF_PLUS_DBG("[TSF_Plus] wb                       = (%5d,%5d,%5d)\n", p.awb_gain[0], p.awb_gain[1], p.awb_gain[2]);
    TSF_PLUS_DBG("[TSF_Plus] face_num                 = %5d\n", p.face_num);
    // The count comes from the host and is not limited above; the clamp keeps the log inside the
    // rectangle array.
    for (int k = 0; k < std::clamp(p.face_num, 0, CNS_MAX_FACES); ++k)
        TSF_PLUS_DBG("[TSF_Plus] face_rect[%1d]             = (%2d,%2d,%2d,%2d)\n", k, p.face_rect[k].x0, p.face_rect[k].y0,
          p.face_rect[k].x1, p.face_rect[k].y1);
    TSF_PLUS_DBG("[TSF_Plus] tsfso_buffer[0]          = %5d\n", static_cast<int>(p.tsfso[0]));
    TSF_PLUS_DBG("[TSF_Plus] ALGO_MODE                = %5d\n", p.ALGO_MODE);
    TSF_PLUS_DBG("[TSF_Plus] ================= ILC param =================\n");
    TSF_PLUS_DBG("[TSF_Plus] CNS_CRR_EN               = %5d (db:%d, flag:%d)\n", p.CNS_CRR_EN, ext[kCrrEn], ir_clear ? 1 : 0);
    const struct {
        const char* fmt;
        int32_t v;
    } rows[] = {
        {"[TSF_Plus] CNS_IR_light_wgt_UB      = %5d\n", p.CNS_IR_light_wgt_UB},
        {"[TSF_Plus] CNS_IR_light_wgt_MB      = %5d\n", p.CNS_IR_light_wgt_MB},
        {"[TSF_Plus] CNS_IR_light_wgt_LB      = %5d\n", p.CNS_IR_light_wgt_LB},
        {"[TSF_Plus] CNS_IR_light_pct_UB      = %5d\n", p.CNS_IR_light_pct_UB},
        {"[TSF_Plus] CNS_IR_light_pct_MB      = %5d\n", p.CNS_IR_light_pct_MB},
        {"[TSF_Plus] CNS_IR_light_pct_LB      = %5d\n", p.CNS_IR_light_pct_LB},
        {"[TSF_Plus] CNS_IR_LV_UB             = %5d\n", p.CNS_IR_LV_UB},
        {"[TSF_Plus] CNS_IR_LV_LB             = %5d\n", p.CNS_IR_LV_LB},
        {"[TSF_Plus] CNS_IR_LV_wgt_UB         = %5d\n", p.CNS_IR_LV_wgt_UB},
        {"[TSF_Plus] CNS_IR_LV_wgt_LB         = %5d\n", p.CNS_IR_LV_wgt_LB},
        {"[TSF_Plus] CNS_CRR_STR              = %5d\n", p.CNS_CRR_STR},
        {"[TSF_Plus] CNS_CRR_FD_EN            = %5d\n", p.CNS_CRR_FD_EN},
        {"[TSF_Plus] CNS_CRR_CFW_EN           = %5d\n", p.CNS_CRR_CFW_EN},
        {"[TSF_Plus] CNS_CRR_CFW_MAX_DIS      = %5d\n", p.CNS_CRR_CFW_MAX_DIS},
        {"[TSF_Plus] CNS_CRR_CFW_MIN_DIS      = %5d\n", p.CNS_CRR_CFW_MIN_DIS},
        {"[TSF_Plus] CNS_CRR_ROG_TH           = %5d\n", p.CNS_CRR_ROG_TH},
        {"[TSF_Plus] CNS_CRR_CORR_Y_WGT_UB2   = %5d\n", p.CNS_CRR_CORR_Y_WGT_UB2},
        {"[TSF_Plus] CNS_CRR_CORR_Y_WGT_UB    = %5d\n", p.CNS_CRR_CORR_Y_WGT_UB},
        {"[TSF_Plus] CNS_CRR_CORR_Y_WGT_MB2   = %5d\n", p.CNS_CRR_CORR_Y_WGT_MB2},
        {"[TSF_Plus] CNS_CRR_CORR_Y_WGT_MB    = %5d\n", p.CNS_CRR_CORR_Y_WGT_MB},
        {"[TSF_Plus] CNS_CRR_CORR_Y_WGT_LB    = %5d\n", p.CNS_CRR_CORR_Y_WGT_LB},
        {"[TSF_Plus] CNS_CRR_CORR_Y_WGT_BB    = %5d\n", p.CNS_CRR_CORR_Y_WGT_BB},
        {"[TSF_Plus] CNS_CRR_CORR_RG_WGT_UB   = %5d\n", p.CNS_CRR_CORR_RG_WGT_UB},
        {"[TSF_Plus] CNS_CRR_CORR_RG_WGT_MB   = %5d\n", p.CNS_CRR_CORR_RG_WGT_MB},
        {"[TSF_Plus] CNS_CRR_CORR_RG_WGT_LB   = %5d\n", p.CNS_CRR_CORR_RG_WGT_LB},
        {"[TSF_Plus] CNS_CRR_CORR_RG_WGT_BB   = %5d\n", p.CNS_CRR_CORR_RG_WGT_BB},
        {"[TSF_Plus] CNS_CRR_CORR_LV_UB       = %5d\n", p.CNS_CRR_CORR_LV_UB},
        {"[TSF_Plus] CNS_CRR_CORR_LV_LB       = %5d\n", p.CNS_CRR_CORR_LV_LB},
        {"[TSF_Plus] CNS_CRR_CORR_SAT_UB      = %5d\n", p.CNS_CRR_CORR_SAT_UB},
        {"[TSF_Plus] CNS_CRR_CORR_SAT_LB      = %5d\n", p.CNS_CRR_CORR_SAT_LB},
        {"[TSF_Plus] CNS_CRR_CORR_PROTECT_CTL = %5d\n", p.CNS_CRR_CORR_PROTECT_CTL},
        {"[TSF_Plus] CNS_CRR_PROTECT_RATIO    = %5d\n", p.CNS_CRR_PROTECT_RATIO},
        {"[TSF_Plus] CNS_CRR_CORR_PROTECT_CURVE_POINT = %5d\n", p.CNS_CRR_CORR_PROTECT_CURVE_POINT},
    };
    for (const auto& r : rows) utilLOGD(LSC_LOG_MODULE, kTag, r.fmt, r.v);
    for (int k = 0; k < 3; ++k)
        TSF_PLUS_DBG("[TSF_Plus] IR_leak_info[%2d]         = %5.3f\n", k, static_cast<double>(info[k]));
}
#undef TSF_PLUS_DBG

// C11: the 17 x 17 preferred gains mirrored from the 9 x 9 quadrant.
void fill_pref_gains(CNS_UTIL_PARA& p, const int32_t* ext)
{
    // Replaces the neutral gains and the 15 decimal bits that cns_stage put in beforehand, so it
    // must run after them.
    p.pref_gain_enable = 1;
    p.pref_decimal_bit = ext[kPrefDecimalBit];
    // Two 16-bit gains share a word, the even index in the low half. The 81 quadrant values thus
    // take 41 words.
    auto q = [&](int k) {
        const uint32_t w = static_cast<uint32_t>(ext[kPrefGains + k / 2]);
        return static_cast<int32_t>(k % 2 == 0 ? w & 0xFFFFu : w >> 16);
    };
    // Rows and columns past the middle fold back on the quadrant. Row 14, column 3 becomes row 2,
    // column 3, which is value 9 * 2 + 3 = 21: the high half of the eleventh word, kPrefGains +
    // 10. Row and column 8 are the shared centre lines and are not doubled.
    for (int i = 0; i < kSmallGrid; ++i)
        for (int j = 0; j < kSmallGrid; ++j)
            p.pref_gain[i * kSmallGrid + j] = q(9 * std::min(i, 16 - i) + std::min(j, 16 - j));
}

// C12: FIRF2D words, the high-frequency sub-mode and the bilateral words.
void fill_filters(CNS_UTIL_PARA& p, const TSF_PLUS_CONF& conf, const int32_t* ext)
{
    // Without the capture block the FIRF2D words and the kernel stay zero, while the sub-mode and
    // the bilateral words below are still set.
    if (conf.p_capture_block == nullptr) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[TSF_Plus] current mode must be Capture Mode - 3\n");
    } else {
        // Proves that the words run without a gap from firf2d_en up to the kernel, which lets one
        // copy fill them all.
        static_assert(offsetof(CNS_UTIL_PARA, filter_quadrant) - offsetof(CNS_UTIL_PARA, firf2d_en) ==
                      4 * cd::kFirfWords);
        std::memcpy(&p.firf2d_en, conf.p_capture_block + 4 * cd::kFirfBlock, 4 * cd::kFirfWords);
        std::memcpy(p.filter_quadrant, conf.p_capture_block + 4 * cd::kFirfKernel, sizeof p.filter_quadrant);
    }
    p.high_f_sub_mode = ext[kHighFMode];
    // The core's members follow another order than the extended words: the first takes word 21,
    // the second word 26 and the last word 24. This list and the eleven members from
    // BilateralFilter_CenterDistanceWeightEn on have to change together.
    constexpr int order[] = {21, 26, 27, 28, 29, 22, 23, 30, 31, 25, 24};
    int32_t* b = &p.BilateralFilter_CenterDistanceWeightEn;
    for (int k : order) *b++ = ext[k];
}

}  // namespace

namespace tsf_plus {

// Blends colour ratios, not gains: plane 0 over plane 1 and plane 3 over plane 2, in Q12. Planes 1
// and 2 keep the current values and scale the ratios back. With k = 3, current gains 12288 over
// 8192 give 6144 and previous gains 8192 over 8192 give 4096; (6144 + 3 * 4096) / 4 = 4608, and
// 4608 * 8192 >> 12 = 9216. The divisor is k + 1, so k must not be -1; the caller starts at 1.
void iir_toward(uint32_t* G, const uint32_t* P, int m, int64_t k)
{
    // A zero denominator counts as ratio 0 instead of dividing by it. If the zero is in the
    // current plane, the product below is 0 as well; if it is in the previous one, it pulls the
    // blended ratio down.
    auto ratio = [](int64_t a, int64_t b) { return b == 0 ? int64_t{0} : a * 4096 / b; };
    for (int i = 0; i < m; ++i) {
        const int64_t c0 = G[i], c1 = G[m + i], c2 = G[2 * m + i], c3 = G[3 * m + i];
        const int64_t r0 = (ratio(c0, c1) + k * ratio(P[i], P[m + i])) / (k + 1);
        const int64_t r3 = (ratio(c3, c2) + k * ratio(P[3 * m + i], P[2 * m + i])) / (k + 1);
        // Non-negative; unsigned so that gains far outside Q13 wrap instead of overflowing.
        G[i] = static_cast<uint32_t>((static_cast<uint64_t>(r0) * static_cast<uint64_t>(c1)) >> 12);
        G[3 * m + i] = static_cast<uint32_t>((static_cast<uint64_t>(r3) * static_cast<uint64_t>(c2)) >> 12);
    }
}

// Reads cur and leaves the refined table in out. A missing record or a wrong grid returns
// SHADING_TRANS_INVALID before out is touched. After the memory is set up, failures go through
// keep_current and return success, and a failed previous-table conversion only costs the IIR.
// G_in, G_pr and G_out pass through the core and the IIR as unpacked gains, and only the last step
// makes coefficients of them again.
int cns_stage(ShadingTrans& t, unsigned int* out, TSF_PLUS_CONF& conf, const uint32_t* cur, const Settings& s)
{
    const int32_t* const ext = conf.tsf_para_extend;
    const bool dbg = conf.debug != 0;
    const size_t bytes = coef_bytes(conf.grid_x, conf.grid_y);

    // C1. CNS grid and the records the stage reads.
    const int gw = ext[kCns17] == 1 ? kSmallGrid : kStatW;
    // Gives n = 289 points on the small grid and 1200 on the 40 x 30 one, which sizes the buffers
    // below.
    const int gh = ext[kCns17] == 1 ? kSmallGrid : kStatH;
    const int n = gw * gh;
    if (conf.tsfso == nullptr) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[Error][TSF_Plus] tsfso is NULL\n");
        return SHADING_TRANS_INVALID;
    }
    // Only a 48 x 36 grid is resized; any other grid is read as the CNS grid.
    const bool resized = conf.tsfso_w == kCaptureW && conf.tsfso_h == kCaptureH;
    // stats_to_grid copies gw * gh cells without looking at the source size, so another grid has
    // to stop here.
    if (!resized && (conf.tsfso_w != gw || conf.tsfso_h != gh)) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[Error][TSF_Plus] tsfso grid %dx%d is neither 48x36 nor the CNS grid %dx%d\n",
                 conf.tsfso_w, conf.tsfso_h, gw, gh);
        return SHADING_TRANS_INVALID;
    }
    if (conf.p_cur_oacs_info == nullptr) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[Error][TSF_Plus] current OACS info is NULL\n");
        return SHADING_TRANS_INVALID;
    }

    // C2. Working memory; a failure leaves the current table.
    const size_t plane_bytes = 16 * static_cast<size_t>(n);
    // At least one byte is requested, because calloc may return null for a size of zero and that
    // would pass for lack of memory.
    Buffer wb = alloc(static_cast<size_t>(std::max(t.workbuf_size, 1)));
    // One block carries three areas of 16 * n bytes, for G_in, G_pr and S, then G_out. On 40 x 30
    // an area is 19200 bytes, so G_out starts at byte 57600. S fills only three of the four words
    // each point has there.
    Buffer planes = alloc(3 * plane_bytes + kOutBytes);
    Buffer resize = alloc(4 * static_cast<size_t>(kCaptureW * kCaptureH + n));
    // Turns a failure into a successful return with the unrefined table, so the caller goes on to
    // smoothing.
    auto keep_current = [&](const char* what) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[Error][TSF_Plus] %s, the table is kept\n", what);
        if (cur != out) std::memmove(out, cur, bytes);
        return SHADING_TRANS_OK;
    };
    if (wb == nullptr || planes == nullptr || resize == nullptr) return keep_current("no memory for the CNS stage");
    uint32_t* const G_in = reinterpret_cast<uint32_t*>(planes.get());
    uint32_t* const G_pr = reinterpret_cast<uint32_t*>(planes.get() + plane_bytes);
    uint32_t* const S = reinterpret_cast<uint32_t*>(planes.get() + 2 * plane_bytes);
    uint32_t* const G_out = reinterpret_cast<uint32_t*>(planes.get() + 3 * plane_bytes);

    // C3, C4. Statistics on the CNS grid.
    const size_t src_offset = ext[kTsfsoBrightness] == 1 ? 3 * static_cast<size_t>(conf.tsfso_w * conf.tsfso_h) : 0;
    if (dbg) utilLOGD(LSC_LOG_MODULE, kTag, "[TSF_Plus] CNS_TSFSO_BRIGHTNESS (%d)\n", ext[kTsfsoBrightness]);
    int32_t* const plane48 = reinterpret_cast<int32_t*>(resize.get());
    // With the brightness word at 1 the statistics are taken one whole grid further on, for 48 x
    // 36 at word 3 * 1728 = 5184. The host's buffer then has to hold two grids.
    stats_to_grid(conf.tsfso + src_offset, conf.tsfso_w, conf.tsfso_h, S, gw, gh, plane48,
                  plane48 + kCaptureW * kCaptureH);

    // C5-C7. Gains of the current and the prior table; G_out pre-filled for
    // a 64-point axis, where the core starts from the table it is given.
    const int blk_ext = tsf_nvram_word(conf.nvram, SHADING_NV_BLK_EXT);
    const int corner = tsf_nvram_word(conf.nvram, SHADING_NV_CORNER_REPLACE);
    // Every conversion shares wb, so they have to run one after another.
    auto to_gains = [&](const void* tbl, uint32_t* dst, int dx, int dy) {
        return convert(t, conf, wb.get(), tbl, 1, conf.grid_x, conf.grid_y, dst, 0, dx, dy, blk_ext, corner) ==
               SHADING_TRANS_OK;
    };
    if (!to_gains(cur, G_in, gw, gh)) return keep_current("input gains failed");
    // The prior holds TSF_PLUS_PRIOR2_WORDS words; a larger grid would read past it.
    const int64_t prior_words = 32 * int64_t{conf.grid_x - 1} * (conf.grid_y - 1);
    // A table has 32 words for each block between grid points: 17 x 17 points give 16 * 16 blocks
    // and 8192 words. The count is made in 64 bits.
    if (conf.pIn_TSF_Prior2_Coef != nullptr && prior_words > TSF_PLUS_PRIOR2_WORDS)
        return keep_current("prior table smaller than the grid");
    // With no prior table the current gains stand in for it, so the CRR pass still gets a filled
    // buffer.
    if (conf.pIn_TSF_Prior2_Coef == nullptr) std::memcpy(G_pr, G_in, plane_bytes);
    else if (!to_gains(conf.pIn_TSF_Prior2_Coef, G_pr, gw, gh)) return keep_current("prior gains failed");
    // For 17 x 17 output this is skipped and G_out reaches the core zeroed.
    if ((s.out_x == kLargeGrid || s.out_y == kLargeGrid) && !to_gains(cur, G_out, s.out_x, s.out_y))
        return keep_current("output gains failed");

    // C8.
    conf.blk_ext = blk_ext;
    // Reported to the host together with blk_ext, as the values used for the conversions above.
    conf.corner_replace = corner;
    if (dbg) {
        utilLOGD(LSC_LOG_MODULE, kTag, "[TSF_Plus] blk_ext=%d, corner_replace=%d\n", blk_ext, corner);
        dump_inputs(S, G_in, gw, gh);
    }

    // C9. The core's job.
    CNS_UTIL_PARA p;
    // Members not set below must read as zero or null; the fill functions count on this when a
    // record is missing or a feature is off.
    std::memset(&p, 0, sizeof p);
    // The core takes a non-const pointer and s is read-only, so it gets a copy. Like crr_flag, it
    // has to live until the core returns.
    int32_t ch_gain[3] = {s.ch_gain[0], s.ch_gain[1], s.ch_gain[2]};
    int32_t crr_flag = 0;
    p.ae_LV = conf.ae_LV;
    p.debug = conf.debug;
    p.tsfso = S;
    p.tsfso_width = gw;
    p.tsfso_height = gh;
    p.traw_bit_depth = conf.traw_bit_depth;
    p.p_in_gain = reinterpret_cast<int32_t*>(G_in);
    p.p_out_gain = G_out;
    p.out_width = s.out_x;
    p.out_height = s.out_y;
    p.it_num = s.it_num;
    p.color_dif_thd = ext[kColorDifThd];
    p.bright_limit = ext[kBrightLimit];
    p.bright_dif = ext[kBrightDif];
    p.spat_var = ext[kSpatVar];
    p.high_f_filter = ext[kGainMedian];
    const bool sep = ext[kSepColorDiff] == 1;
    // Without separate limits both upward limits fall back to the common colour threshold.
    p.color_dif_up_bg = sep ? ext[kColorDifBg] : ext[kColorDifThd];
    p.color_dif_up_rg = sep ? ext[kColorDifRg] : ext[kColorDifThd];
    p.p_out_ch_gain = ch_gain;
    p.awb_gain[0] = conf.awb_GainR;
    p.awb_gain[1] = conf.awb_GainG;
    p.awb_gain[2] = conf.awb_GainB;
    // 32768 is 1.0 with 15 decimal bits, a neutral gain at every point until fill_pref_gains
    // replaces it.
    p.pref_decimal_bit = 15;
    std::fill(std::begin(p.pref_gain), std::end(p.pref_gain), 32768);
    // Has to precede fill_crr, which decides on the CRR from this copy.
    std::memcpy(p.IR_leak_info, conf.p_cur_oacs_info->IR_leak_info, sizeof p.IR_leak_info);
    // The core gets the address of crr_flag, and the value is read back into cns_out[2] after the
    // call.
    p.p_ilc_work = &crr_flag;

    // C10-C12.
    if (ext[kCrrEn] != 0) {
        fill_crr(p, conf, ext, reinterpret_cast<int32_t*>(G_pr), dbg);
    } else if (dbg) {
        utilLOGD(LSC_LOG_MODULE, kTag, "[TSF_Plus] CNS_CRR_EN = %d\n", 0);
    }
    if (ext[kPrefGainEnable] == 1) fill_pref_gains(p, ext);
    fill_filters(p, conf, ext);

    // C13. The core, between its two markers.
    std::puts("====== ====== cns_core_unpacked enter ====== ====== ====== ======");
    if (dbg) {
        utilLOGD(LSC_LOG_MODULE, kTag, "[TSF_Plus] traw_bit_depth=%d\n", conf.traw_bit_depth);
        utilLOGD(LSC_LOG_MODULE, kTag, "[TSF_Plus] cns_core_unpacked_wo_1x_limit\n");
    }
    cns_core_unpacked_wo_1x_limit(p);
    std::puts("====== ====== cns_core_unpacked end ====== ====== ====== ======");
    // Pushes both markers out of the stdio buffer.
    std::fflush(stdout);
    const float* info = conf.p_cur_oacs_info->IR_leak_info;
    // The first two values come from the host's OACS record, not from the copy in p that the core
    // was given.
    conf.cns_out[0] = trunc_i32(info[3]);
    conf.cns_out[1] = trunc_i32(info[1]);
    conf.cns_out[2] = crr_flag;

    // C14.
    const int m = s.out_x * s.out_y;
    if (dbg) {
        for (int r = 0; r <= 12; r += 4) {
            Line line("[TSF_Plus][out_gain] ");
            for (int c = 0; c <= 16; c += 4) {
                const int i = r * kSmallGrid + c;
                line.add("(%.2f %.2f %.2f %.2f) ", G_out[3 * m + i] / kGainScale, G_out[2 * m + i] / kGainScale,
                         G_out[m + i] / kGainScale, G_out[i] / kGainScale);
            }
            line.write();
        }
    }

    // C15. IIR toward the previous capture; a failed conversion skips it.
    const int64_t k = ext[kIirStrength];
    // Zero or a negative strength turns the IIR off, which also keeps the divisor k + 1 at 2 or
    // more. The previous table weighs k / (k + 1), three quarters for k = 3.
    if (conf.prev_tbl != nullptr && k >= 1) {
        // Sized for 64 x 64 points: 4096 * 4 planes * 4 bytes = 65536.
        Buffer prev = alloc(kOutBytes);
        uint32_t* const P = reinterpret_cast<uint32_t*>(prev.get());
        // The previous table is expanded on the core's output grid, so both gain sets have the
        // same m points in a plane.
        if (P != nullptr && to_gains(conf.prev_tbl, P, s.out_x, s.out_y)) iir_toward(G_out, P, m, k);
        else utilLOGE(LSC_LOG_MODULE, kTag, "[Error][TSF_Plus] previous gains failed, no IIR\n");
    }

    // C16. Fit into out.
    if (convert(t, conf, wb.get(), G_out, 0, s.out_x, s.out_y, out, 1, conf.grid_x, conf.grid_y, blk_ext, corner) !=
        SHADING_TRANS_OK)
        return keep_current("output fit failed");
    return SHADING_TRANS_OK;
}

}  // namespace tsf_plus
