// Stages of the capture refinement ShadingTrans::TSF_Plus (internal to the
// table services).
#pragma once

#include <cstddef>
#include <cstdint>

#include "ShadingTrans.h"

namespace tsf_plus {

constexpr const char* kTag = "ShadingTrans_core";

// Extended tuning words read by the refinement.
enum ExtWord : int {
    kEnableCns = 0,
    kItNum = 1,
    kColorDifThd = 2,
    kBrightLimit = 3,
    kBrightDif = 4,
    kSpatVar = 5,
    kOutGridX = 6,
    kOutGridY = 7,
    kCnsWo1x = 8,
    kIirStrength = 9,
    kChGain = 10,  // 10..12
    kGainMedian = 13,
    kCnsExt = 14,
    kHighFMode = 15,
    kSepColorDiff = 16,
    kColorDifRg = 17,
    kColorDifBg = 18,
    kTsfsoBrightness = 20,
    kBilateral = 21,  // 21..31
    kSmoothEnable = 32,
    kSmoothMode = 42,
    kCrrEn = 48,
    kPrefGainEnable = 208,
    kPrefDecimalBit = 209,
    kPrefGains = 210,  // 210..250
    kCns17 = 255,
};

// NVRAM words of the refinement (byte offsets).
constexpr uint32_t kNvVraGate = 4 * 14;

constexpr int kSmallGrid = 17;
constexpr int kLargeGrid = 64;

// Bytes of a coefficient table on gx x gy points.
constexpr size_t coef_bytes(int gx, int gy) { return 128 * static_cast<size_t>(gx - 1) * static_cast<size_t>(gy - 1); }

// Settings of one call, read before any stage runs.
struct Settings {
    int32_t vra_gate;      // NVRAM word 14
    int32_t enable_cns;    // extended word 0
    int32_t smooth_mode;   // extended word 42
    int32_t it_num;        // extended word 1, 0 without a capture block
    int32_t ch_gain[3];    // extended words 10..12, each at least 1024 (Q10)
    int out_x, out_y;      // output grid of the CNS stage: 17 or 64 per axis
};

// Converts table src (type src_type on sgx x sgy points) into dst (type
// dst_type on dgx x dgy) over the whole image of conf with the object's
// transform and the working buffer wb (t.workbuf_size bytes).
int convert(ShadingTrans& t, const TSF_PLUS_CONF& conf, void* wb, const void* src, int src_type, int sgx, int sgy,
            void* dst, int dst_type, int dgx, int dgy, int blk_ext, int corner_replace);

// The CNS stage on the current table cur: out receives the refined table,
// or cur when a conversion or an allocation fails (logged). 0, or 2 for a
// missing statistics grid or OACS record or an unusable statistics grid.
int cns_stage(ShadingTrans& t, unsigned int* out, TSF_PLUS_CONF& conf, const uint32_t* cur, const Settings& s);

// IIR of the CNS output G (four planes B, Gb, Gr, R of m points) toward
// the previous table's gains P with strength k >= 1: per point the ratios
// r0 = 4096 c0 / c1 and r3 = 4096 c3 / c2 (0 for a zero divisor) become
// (r_cur + k r_prev) / (k + 1), then c0 = (r0 c1) >> 12, c3 = (r3 c2) >> 12;
// greens kept. 64-bit intermediates.
void iir_toward(uint32_t* G, const uint32_t* P, int m, int64_t k);

// Capture temporal smoothing of out: from the luma-histogram, chroma-
// histogram and colour-sensor cues against the previous capture, a blend
// with the previous table (extended word 42 = 0) or the OACS gains
// regenerated with the blended scalings (1; the current OACS record keeps
// them). Writes skip_out and prev_tsfso_out always; runs for word 32 = 1,
// skip 0 and a previous grid; a grid outside 1..TSF_PLUS_MAX_BLOCKS blocks,
// a missing record, a missing previous table (mode 0), a missing capture
// block or an odd grid (mode 1), an unknown mode or a failed conversion keep
// out (logged).
void smooth_stage(ShadingTrans& t, unsigned int* out, TSF_PLUS_CONF& conf);

// Cue weights: 0 the captures match, kCueMax they differ, kCueOff off.
constexpr int kCueOff = -1;
constexpr int kCueMax = 32;
constexpr int kLumaBins = 256;
constexpr int kSensorFirst = 6;  // ChValue[6..13]
constexpr int kSensorChannels = 8;

// Ramp of a dissimilarity d (percent): kCueOff when th_h < th_l or both are
// 0; 0 below th_l; ((d - th_l) 32 + D/2) / D with D = th_h - th_l below
// th_h (truncating); else 32.
int cue_ramp(int32_t d, int32_t th_l, int32_t th_h);
// Weight of a chroma-histogram distance: kCueOff when th1 < 1 or th2 <= th1
// (logged with dbg); else trunc(32 alpha), alpha = 0 below th1, 1 above
// th2, (chd - th1) / (th2 - th1) between (single precision).
int chd_weight(int chd, int32_t th1, int32_t th2, bool dbg);
// U = 32^k for the k cues of w[0..count) that are not off, weighted_cur =
// U - product of (32 - w) over them: the current capture's weight in units
// of U (0 for k = 0).
struct CueWeight {
    int32_t U;
    int32_t weighted_cur;
};
CueWeight combine_cues(const int* w, int count);
// Bhattacharyya coefficient of the two 256-bin luma histograms of n blocks
// (R, G, B per block): 1 for equal histograms.
float luma_similarity(const uint32_t* cur, const uint32_t* prev, int n);
// Bins of the 8 x 8 log-chroma histograms holding more than count_thd
// blocks in one grid but not in the other (0..64); blocks with a channel
// above 4095 are left out.
int chroma_hist_distance(const uint32_t* cur, const uint32_t* prev, int n, int32_t count_thd);
// trunc((1 - sum p_i q_i) 100) of the two normalised readings ChValue[6..13];
// 0 when either channel sum is 0.
int32_t sensor_dissimilarity(const float* cur, const float* prev);
// T = (C wc + P (U - wc)) / U per value, 64-bit, truncating; U > 0.
void blend_gains(uint32_t* T, const uint32_t* C, const uint32_t* P, int count, int32_t wc, int32_t U);

}  // namespace tsf_plus
