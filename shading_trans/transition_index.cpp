// Choice of the shading table to move to: by the share of two channels in
// eight channel readings, or by the colour ratios of the current table
// against three candidates at a few diagonal blocks.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "ShadingTrans.h"
#include "lsc_common.h"
#include "platform/util_log.h"
#include "shading_trans/working_buf_layout.h"
#include "tsf_host_records.h"

namespace {

using shading_trans::kCoreTag;

// Picks one of three outcomes for the table to move to, or reports that no choice was made.
// shading_transition_index reads the mode and its settings from the NVRAM record and hands over to
// a share test on channel readings or to a comparison of tables. The comparison samples diagonal
// blocks through shading_transition_gaincompute, turns them into G/R and G/B ratios, and takes the
// candidate with the smallest summed distance from the current table.
constexpr int kMaxSamples = 8;
// Samples of the G/R distance.
constexpr int kGrSamples = 3;
// Q13 ratio of a divisor below 1.
constexpr int64_t kUnitRatio = 8192;

// Block-origin constant (coefficient c11) of channel ch of block blk.
int origin_gain(const unsigned int* table, unsigned int blk, int ch)
{
    const uint32_t word = table[LSC_WORDS_PER_BLOCK * static_cast<size_t>(blk) + LSC_WORDS_PER_CHANNEL * ch + 7];
    const int v = static_cast<int>(word >> 8);
    // Sign and magnitude: a bit set above the low 20 of v marks a negative value. The word
    // 0x10000500 gives v = 0x100005 and so -5.
    return word & 0xF0000000u ? 0x100000 - v : v;
}

// A divisor below 1 counts as a ratio of 1.0, which also avoids a division by zero; 3000 over 2000
// gives 12288. The product is formed in 64 bits so that it cannot overflow.
int64_t ratio_q13(int g, int d) { return d < 1 ? kUnitRatio : static_cast<int64_t>(g) * kUnitRatio / d; }

struct Ratios {
    int64_t gr[kMaxSamples], gb[kMaxSamples];
};

// n must not exceed kMaxSamples, the size of the arrays here; choose_by_tables caps it.
Ratios sample_ratios(unsigned int* table, unsigned int a, unsigned int b, int n)
{
    int R[kMaxSamples], G[kMaxSamples], B[kMaxSamples];
    shading_transition_gaincompute(R, G, B, table, a, b, 1, static_cast<unsigned int>(n));
    Ratios r{};
    for (int k = 0; k < n; ++k) {
        r.gr[k] = ratio_q13(G[k], R[k]);
        r.gb[k] = ratio_q13(G[k], B[k]);
    }
    return r;
}

int choose_by_share(const float* w, int th_hi, int th_lo, int dbg)
{
    if (dbg) utilLOGD(LSC_LOG_MODULE, kCoreTag, "[transition_index] solution: 0\n");
    float sum = 0;
    for (int i = 6; i <= 13; ++i) sum += w[i];
    if (sum == 0.0f || !std::isfinite(sum)) {
        utilLOGE(LSC_LOG_MODULE, kCoreTag, "[transition_index] channel sum %f gives no share\n", sum);
        return SHADING_TRANSITION_NONE;
    }
    // The share is in hundredths of a percent, so the thresholds must be too: 120 out of a sum of
    // 400 gives 3000.
    const int share = lsc_sat_cast<int>((w[12] + w[13]) * 100 / sum * 100);
    const int result = share > th_hi ? 0 : share < th_lo ? 1 : 2;
    if (dbg) utilLOGD(LSC_LOG_MODULE, kCoreTag, "[transition_index] val1: %f, %d, %d\n", sum, share, result);
    return result;
}

int choose_by_tables(unsigned int* t0, unsigned int* const (&cand)[3], int enable, int count, int dbg)
{
    if (dbg) utilLOGD(LSC_LOG_MODULE, kCoreTag, "[transition_index] solution: 1\n");
    // No samples: all distances 0, the last candidate; no table is read.
    if (enable == 0 || count <= 0) return 2;
    // The cap also bounds the block numbers: with eight samples the last are 34 * 7 = 238 and 17 *
    // 11 = 187.
    const int n = count < kMaxSamples ? count : kMaxSamples;
    if (!t0 || !cand[0] || !cand[1] || !cand[2]) {
        utilLOGE(LSC_LOG_MODULE, kCoreTag, "[transition_index] null table: t0 %p, t1 %p, t2 %p, t3 %p\n",
                 static_cast<void*>(t0), static_cast<void*>(cand[0]), static_cast<void*>(cand[1]),
                 static_cast<void*>(cand[2]));
        return SHADING_TRANSITION_NONE;
    }
    // Current table: diagonal blocks (2k, 2k); candidates (4 + k, 4 + k).
    const Ratios cur = sample_ratios(t0, 34, 0, n);
    int64_t d[3];
    for (int j = 0; j < 3; ++j) {
        const Ratios c = sample_ratios(cand[j], 17, 4, n);
        d[j] = 0;
        // G/R uses at most three samples; G/B is added over all n when enable is neither 0 nor 1.
        for (int k = 0; k < n && k < kGrSamples; ++k) d[j] += std::llabs(cur.gr[k] - c.gr[k]);
        if (enable != 1)
            for (int k = 0; k < n; ++k) d[j] += std::llabs(cur.gb[k] - c.gb[k]);
    }
    // Ties go to the later candidate: distances 5, 5, 9 give 1, and 5, 7, 5 give 2.
    const int result = d[0] < d[1] ? (d[0] < d[2] ? 0 : 2) : (d[1] < d[2] ? 1 : 2);
    if (dbg)
        utilLOGD(LSC_LOG_MODULE, kCoreTag, "[transition_index] val2: %lld, %lld, %lld, %d\n",
                 static_cast<long long>(d[0]), static_cast<long long>(d[1]), static_cast<long long>(d[2]), result);
    return result;
}

}  // namespace

// Channel 3 is read as R, channel 0 as B, and the rounded mean of channels 1 and 2 as G. Each
// output needs room for count entries, and a null pointer returns with nothing written.
void shading_transition_gaincompute(int* R, int* G, int* B, unsigned int* table, unsigned int a, unsigned int b,
                                    unsigned int c, unsigned int count)
{
    if (!R || !G || !B || !table) return;
    for (unsigned int k = 0; k < count; ++k) {
        // In rows of 16 blocks, a = 17 with c = 1 moves one block down and one across per sample,
        // and a = 34 moves two.
        const unsigned int blk = a * (b + k * c);
        R[k] = origin_gain(table, blk, 3);
        B[k] = origin_gain(table, blk, 0);
        G[k] = (origin_gain(table, blk, 1) + origin_gain(table, blk, 2) + 1) / 2;
    }
}

// The order of the arguments matters: a = 10 with b = 15 gives 10, and with b = 4 gives -6.
int shading_transition_clip(int a, int b) { return b > a ? a : lsc::sub32(b, a); }

// Solution 0 uses w and ignores the tables; solution 1 uses the tables and ignores w. Other
// values, and solution 0 with a null w, give SHADING_TRANSITION_NONE. Under solution 1 the results
// 0, 1 and 2 stand for t1, t2 and t3.
int ShadingTrans::shading_transition_index(float* w, NVRAM_CAMERA_SHADING_STRUCT* nvram, unsigned int* t0,
                                           unsigned int* t1, unsigned int* t2, unsigned int* t3, int dbg)
{
    if (!nvram) {
        utilLOGE(LSC_LOG_MODULE, kCoreTag, "[transition_index] Null NVRAM record!\n");
        return SHADING_TRANSITION_NONE;
    }
    const int th_hi = tsf_nvram_word(nvram, SHADING_NV_TRANSITION_TH_HI);
    const int th_lo = tsf_nvram_word(nvram, SHADING_NV_TRANSITION_TH_LO);
    const int solution = tsf_nvram_word(nvram, SHADING_NV_TRANSITION_SOLUTION);
    const int enable = tsf_nvram_word(nvram, SHADING_NV_TRANSITION_ENABLE);
    const int count = tsf_nvram_word(nvram, SHADING_NV_TRANSITION_COUNT);
    if (dbg)
        utilLOGD(LSC_LOG_MODULE, kCoreTag, "[transition_index] val0: %d, %d, %d, %d, %d\n", th_hi, th_lo, solution,
                 enable, count);
    if (w && solution == 0) return choose_by_share(w, th_hi, th_lo, dbg);
    if (solution != 1) {
        if (dbg) utilLOGD(LSC_LOG_MODULE, kCoreTag, "[transition_index] solution: 2\n");
        return SHADING_TRANSITION_NONE;
    }
    unsigned int* const cand[3] = {t1, t2, t3};
    return choose_by_tables(t0, cand, enable, count, dbg);
}
