// Capture temporal smoothing of the refinement's output table: three cues
// comparing the capture with the previous one (luma histograms, chroma
// histograms, colour-sensor readings), their combined weight, the blend
// with the previous capture's table or the regeneration of the OACS gains
// with blended scalings, and the bit-true record for the host.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "ShadingTrans.h"
#include "lsc_capture_regen.h"
#include "lsc_common.h"
#include "platform/util_log.h"
#include "shading_trans/tsf_plus_stages.h"

namespace tsf_plus {

// Maps a difference to the current capture's weight: 0 favours the previous table, kCueMax the
// current one. With thresholds 10 and 30, a difference of 15 gives (5 * kCueMax + 10) / 20, a
// quarter of kCueMax rounded to nearest.
int cue_ramp(int32_t d, int32_t th_l, int32_t th_h)
{
    // Crossed thresholds, or both at zero, drop the cue. Equal thresholds above zero stay valid
    // and act as a step, since the two tests below then cover every d and the division is not
    // reached.
    if (th_h < th_l || (th_l == 0 && th_h == 0)) return kCueOff;
    if (d < th_l) return 0;
    if (d >= th_h) return kCueMax;
    // th_l <= d < th_h, so D > 0; 64 bits for host thresholds far apart.
    const int64_t D = static_cast<int64_t>(th_h) - th_l;
    return static_cast<int>(((static_cast<int64_t>(d) - th_l) * kCueMax + D / 2) / D);
}

// Same meaning as cue_ramp, but the thresholds must satisfy 1 <= th1 < th2 or the cue is dropped.
// With 4 and 12, a distance of 6 gives alpha 0.25; exactly 4 gives 0 and exactly 12 gives 1.
int chd_weight(int chd, int32_t th1, int32_t th2, bool dbg)
{
    if (th1 < 1 || th2 <= th1) {
        if (dbg)
            utilLOGD(LSC_LOG_MODULE, kTag,
                     "[TSF_Plus][capture_temporal_smoothing] illegal input value for chd_th1: %d and chd_th2%d \n", th1,
                     th2);
        return kCueOff;
    }
    float alpha;
    if (chd < th1)
        alpha = 0.0f;
    else if (chd > th2)
        alpha = 1.0f;
    else
        alpha = static_cast<float>(chd - th1) / static_cast<float>(static_cast<int64_t>(th2) - th1);
    const int w = lsc_sat_cast<int32_t>(static_cast<float>(kCueMax) * alpha);
    if (dbg)
        utilLOGD(LSC_LOG_MODULE, kTag,
                 "[TSF_Plus][capture_temporal_smoothing] Capture temporal CHD: CHD %d  ,alpha %5.5f, weight_CHD %d \n",
                 chd, static_cast<double>(alpha), w);
    return w;
}

// Multiplies the previous capture's shares, so each cue that sees a change can only raise the
// current share. Two cues at half of kCueMax leave 0.5 * 0.5 = 0.25 for the previous table and
// 0.75 for the current one, and one cue at kCueMax is enough to use the current table alone. If
// every cue is off, U is 1 and weighted_cur 0, which selects the previous table entirely.
CueWeight combine_cues(const int* w, int count)
{
    CueWeight r{1, 1};
    for (int i = 0; i < count; ++i) {
        // A dropped cue must not multiply U either, or it would count as a vote.
        if (w[i] == kCueOff) continue;
        r.U *= kCueMax;
        r.weighted_cur *= kCueMax - w[i];
    }
    // Up to here weighted_cur holds the previous share; this turns it into the current one.
    r.weighted_cur = r.U - r.weighted_cur;
    return r;
}

// Sums the square roots of the bin products of both luma histograms and divides by the block
// count. Identical histograms give about 1, as each product is a square and the counts add up to
// n; histograms with no common bin give 0. n must be above zero, which inputs_usable ensures for
// the stage.
float luma_similarity(const uint32_t* cur, const uint32_t* prev, int n)
{
    // The counters have 16 bits, so a bin can count 65535 blocks at most.
    uint16_t hc[kLumaBins] = {}, hp[kLumaBins] = {};
    auto fill = [n](const uint32_t* g, uint16_t* h) {
        for (int i = 0; i < n; ++i) {
            const double y = 0.299 * g[3 * i] + 0.587 * g[3 * i + 1] + 0.114 * g[3 * i + 2];
            // Bins are 16 wide and centred on multiples of 16: a luma of 100 gives 108 >> 4 = 6.
            // Bright values beyond the range collect in the last bin.
            const int64_t bin = (lsc_sat_cast<int64_t>(y) + 8) >> 4;
            ++h[std::min<int64_t>(bin, kLumaBins - 1)];
        }
    };
    fill(cur, hc);
    fill(prev, hp);
    float sum = 0.0f;
    for (int b = 0; b < kLumaBins; ++b)
        sum = static_cast<float>(sum + std::sqrt(static_cast<double>(hc[b]) * hp[b]));
    return sum / static_cast<float>(n);
}

namespace {

// Occupancy mask of a grid's 64 chroma bins (8 u by 8 v): a bin counts once
// it holds more than count_thd blocks. Blocks with a channel above 4095 are
// left out.
uint64_t chroma_mask(const uint32_t* g, int n, int32_t count_thd)
{
    constexpr uint32_t kMax = 4095;
    constexpr float kScale = 4095.0f;
    uint32_t hist[64] = {};
    uint64_t mask = 0;
    // A channel at zero makes the logarithms infinite or not a number, and a plain cast of such a
    // value to int is undefined. The clamp then holds the result inside the 8 x 8 bins.
    auto index = [](float v) { return std::clamp(lsc_sat_cast<int32_t>(v), 0, 7); };
    for (int i = 0; i < n; ++i) {
        const uint32_t R = g[3 * i], G = g[3 * i + 1], B = g[3 * i + 2];
        if (R > kMax || G > kMax || B > kMax) continue;
        const float r = static_cast<float>(R) / kScale;
        const float gg = static_cast<float>(G) / kScale;
        const float b = static_cast<float>(B) / kScale;
        // Equal red and blue give log 1 = 0 and 1.3 / 0.3875 = 3.35, so u is 3. If green equals
        // them too, v is 0 and the block falls into bin 24.
        const int u = index((std::log(r / b) + 1.3f) / 0.3875f);
        const int v = index((2.0f * std::log(gg) - std::log(r * b)) / 0.275f);
        const int bin = 8 * u + v;
        // The bin's bit is set when the count passes the threshold and stays set: with count_thd 2
        // it takes the third block.
        if (static_cast<int64_t>(++hist[bin]) > count_thd) mask |= uint64_t{1} << bin;
    }
    return mask;
}

}  // namespace

// Counts the chroma bins occupied in one capture but not in the other, so the result lies between
// 0 and 64 and does not depend on the order of the two grids. Only occupancy matters, not how far
// a bin is above the threshold.
int chroma_hist_distance(const uint32_t* cur, const uint32_t* prev, int n, int32_t count_thd)
{
    return std::popcount(chroma_mask(cur, n, count_thd) ^ chroma_mask(prev, n, count_thd));
}

// Each reading is divided by its own channel sum, so overall brightness cancels and only the split
// between the channels is compared. The products of matching shares are added up and the result is
// scaled to hundredths for cue_ramp.
int32_t sensor_dissimilarity(const float* cur, const float* prev)
{
    float sc = 0.0f, sp = 0.0f;
    for (int j = 0; j < kSensorChannels; ++j) {
        sc += cur[kSensorFirst + j];
        sp += prev[kSensorFirst + j];
    }
    // An all-zero reading has no shares to compare; it counts as no difference instead of dividing
    // by zero.
    if (sc == 0.0f || sp == 0.0f) return 0;
    float s = 0.0f;
    for (int i = 0; i < kSensorChannels; ++i) s += (cur[kSensorFirst + i] / sc) * (prev[kSensorFirst + i] / sp);
    return lsc_sat_cast<int32_t>((1.0f - s) * 100.0f);
}

// Weights the current gains by wc and the previous ones by U - wc. With U = 4 and wc = 3, gains
// 9000 and 8000 give 35000 / 4 = 8750. The products are made in 64 bits, and U must not be zero;
// combine_cues starts it at 1.
void blend_gains(uint32_t* T, const uint32_t* C, const uint32_t* P, int count, int32_t wc, int32_t U)
{
    const int64_t wp = static_cast<int64_t>(U) - wc;
    for (int i = 0; i < count; ++i)
        T[i] = static_cast<uint32_t>(lsc::div64(static_cast<int64_t>(C[i]) * wc + static_cast<int64_t>(P[i]) * wp, U));
}

}  // namespace tsf_plus

namespace {

using namespace tsf_plus;

// Extended words of the stage.
constexpr int kThL = 37, kThH = 38, kChdCount = 39, kChdTh1 = 40, kChdTh2 = 41;
constexpr int kTblPoints = kSmallGrid * kSmallGrid;
constexpr int kTblValues = 4 * kTblPoints;  // unpacked 17 x 17 gains, four planes
constexpr float kScalingQ10 = 1024.0f;

// Bit-true record of the host (byte offsets).
constexpr size_t kRecGrids = 8;
// Between byte 8 and this offset lie 49152 bytes, room for two grids of 2048 blocks at 12 bytes
// each.
constexpr size_t kRecSkip = 49160;
constexpr size_t kRecPrevWord0 = 49164;
constexpr size_t kRecCurWord0 = 49168;
constexpr size_t kRecCurWords12 = 49172;
constexpr size_t kRecCurCh = 49180;
// Each sensor slot is 64 bytes long, so it takes 16 words before the next field begins.
constexpr size_t kRecPrevCh = 49244;
constexpr size_t kRecPrevScal = 49308;
constexpr size_t kRecCurScal = 49316;
constexpr size_t kRecPrevTbl = 98312;
// 16 * 16 blocks of 32 words of 4 bytes.
constexpr size_t kRecTblBytes = 32768;

struct Free {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Buf = std::unique_ptr<T, Free>;
template <typename T>
Buf<T> alloc(size_t count)
{
    return Buf<T>(static_cast<T*>(std::calloc(count, sizeof(T))));
}

inline int32_t trunc_i32(float v) { return lsc_sat_cast<int32_t>(v); }

// Copies bytes, so neither the record nor the offset has to be aligned.
void put_word(uint8_t* rec, size_t at, int32_t v) { std::memcpy(rec + at, &v, sizeof v); }

// Stores the inputs of the smoothing decision at fixed offsets, except that the current grid
// follows the previous one directly. For 48 x 36 a grid takes 20736 bytes, so the current one
// starts at byte 20744. The frame and OACS records are read without a test, so inputs_usable has
// to pass first.
void write_record(uint8_t* rec, const TSF_PLUS_CONF& conf, const uint32_t* cur, const uint32_t* prev, size_t n)
{
    const size_t grid = 12 * n;
    std::memcpy(rec + kRecGrids, prev, grid);
    std::memcpy(rec + kRecGrids + grid, cur, grid);
    const TSF_CAPTURE_FRAME_INFO& fc = *conf.p_cur_frame_info;
    const TSF_CAPTURE_FRAME_INFO& fp = *conf.p_prev_frame_info;
    put_word(rec, kRecSkip, conf.skip);
    put_word(rec, kRecPrevWord0, fp.word0);
    put_word(rec, kRecCurWord0, fc.word0);
    put_word(rec, kRecCurWords12, trunc_i32(fc.word1));
    put_word(rec, kRecCurWords12 + 4, trunc_i32(fc.word2));
    for (int i = 0; i < TSF_CSENSOR_VALUES; ++i) {
        put_word(rec, kRecCurCh + 4 * static_cast<size_t>(i), trunc_i32(fc.ChValue[i]));
        put_word(rec, kRecPrevCh + 4 * static_cast<size_t>(i), trunc_i32(fp.ChValue[i]));
    }
    const TSF_CAPTURE_OACS_INFO& oc = *conf.p_cur_oacs_info;
    const TSF_CAPTURE_OACS_INFO& op = *conf.p_prev_oacs_info;
    // Stored in Q10, so a scaling of 1.5 becomes 1536.
    put_word(rec, kRecPrevScal, trunc_i32(op.tr * kScalingQ10));
    put_word(rec, kRecPrevScal + 4, trunc_i32(op.tb * kScalingQ10));
    put_word(rec, kRecCurScal, trunc_i32(oc.tr * kScalingQ10));
    put_word(rec, kRecCurScal + 4, trunc_i32(oc.tb * kScalingQ10));
    // The slot holds a 17 x 17 table; a smaller table is copied whole.
    if (conf.prev_tbl != nullptr)
        std::memcpy(rec + kRecPrevTbl, conf.prev_tbl, std::min(coef_bytes(conf.grid_x, conf.grid_y), kRecTblBytes));
}

void log_sensor(const char* head, const float* ch)
{
    utilLOGD(LSC_LOG_MODULE, kTag,
             "%s ChValuep[0](%f),ChValuep[1](%f),ChValuep[2](%f),ChValuep[3](%f),ChValuep[4](%f)\n", head, static_cast<double>(ch[0]), static_cast<double>(ch[1]), static_cast<double>(ch[2]),
             static_cast<double>(ch[3]), static_cast<double>(ch[4]));
}

void log_ramp(float hs, int32_t d, int32_t th_l, int32_t th_h, int w)
{
    utilLOGD(LSC_LOG_MODULE, kTag,
             "[TSF_Plus][capture_temporal_smoothing] Capture temporal smoothing HS:%f : dissimilarity %d , TH_L %d, "
             "TH_H %d, weight_tsfso_sim %d \n",
             static_cast<double>(hs), d, th_l, th_h, w);
}

// Records the stage needs; a missing one or an unusable grid is logged.
bool inputs_usable(const TSF_PLUS_CONF& conf)
{
    // Multiplied in 64 bits, so large dimensions cannot overflow into an acceptable block count.
    const int64_t n = static_cast<int64_t>(conf.tsfso_w) * conf.tsfso_h;
    if (conf.tsfso_w < 1 || conf.tsfso_h < 1 || n > TSF_PLUS_MAX_BLOCKS) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[Error][TSF_Plus] capture temporal smooth: tsfso %dx%d outside 1..%d blocks\n",
                 conf.tsfso_w, conf.tsfso_h, TSF_PLUS_MAX_BLOCKS);
        return false;
    }
    const struct {
        const void* p;
        const char* name;
    } need[] = {
        {conf.tsfso, "tsfso"},
        {conf.p_cur_frame_info, "p_cur_frame_info"},
        {conf.p_prev_frame_info, "p_prev_frame_info"},
        {conf.p_cur_oacs_info, "p_cur_oacs_info"},
        {conf.p_prev_oacs_info, "p_prev_oacs_info"},
    };
    // smooth_stage binds references to these records right after this check, and the cue functions
    // index the grids without tests of their own.
    for (const auto& r : need)
        if (r.p == nullptr) {
            utilLOGE(LSC_LOG_MODULE, kTag, "[Error][TSF_Plus] capture temporal smooth: %s is NULL\n", r.name);
            return false;
        }
    return true;
}

// Mode 0: out becomes the blend of the previous table and out on 17 x 17
// gains, fitted back; out is kept when a conversion or an allocation fails.
void blend_tables(ShadingTrans& t, unsigned int* out, const TSF_PLUS_CONF& conf, CueWeight cw)
{
    // Without a previous table there is nothing to blend with, and out stays as the earlier stages
    // left it.
    if (conf.prev_tbl == nullptr) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[Error][TSF_Plus] capture temporal smooth: prev_tbl is NULL, table kept\n");
        return;
    }
    Buf<uint8_t> wb = alloc<uint8_t>(static_cast<size_t>(std::max(t.workbuf_size, 1)));
    Buf<uint32_t> planes = alloc<uint32_t>(3 * static_cast<size_t>(kTblValues));
    if (wb == nullptr || planes == nullptr) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[Error][TSF_Plus] capture temporal smooth: no memory, table kept\n");
        return;
    }
    // The three gain sets lie one after another in a single allocation: previous, current, blend.
    uint32_t* const P = planes.get();
    uint32_t* const C = P + kTblValues;
    uint32_t* const T = C + kTblValues;
    const int gx = conf.grid_x, gy = conf.grid_y;
    // Both tables are expanded to the same 17 x 17 points whatever grid they use, so gains can be
    // blended value by value. out is the current table here and has to be read before the last
    // conversion overwrites it. Block extension and corner replacement are passed as 0, unlike in
    // the CNS stage.
    if (convert(t, conf, wb.get(), conf.prev_tbl, 1, gx, gy, P, 0, kSmallGrid, kSmallGrid, 0, 0) != SHADING_TRANS_OK ||
        convert(t, conf, wb.get(), out, 1, gx, gy, C, 0, kSmallGrid, kSmallGrid, 0, 0) != SHADING_TRANS_OK) {
        utilLOGE(LSC_LOG_MODULE, kTag,
                 "[Error][TSF_Plus] capture temporal smooth: table conversion failed, table kept\n");
        return;
    }
    blend_gains(T, C, P, kTblValues, cw.weighted_cur, cw.U);
    convert(t, conf, wb.get(), T, 0, kSmallGrid, kSmallGrid, out, 1, gx, gy, 0, 0);
}

// Mode 1: the two captures' OACS scalings blended by the current capture's
// weight, the OACS gains regenerated with them on 17 x 17 from the current
// OACS record and fitted into out; the record keeps the blended scalings.
// The regeneration takes even grids only; such a grid, a missing capture
// block or a failed allocation keep out.
void regen_oacs(ShadingTrans& t, unsigned int* out, TSF_PLUS_CONF& conf, CueWeight cw)
{
    const int w = conf.tsfso_w, h = conf.tsfso_h;
    if (conf.p_capture_block == nullptr || w % 2 != 0 || h % 2 != 0) {
        utilLOGE(LSC_LOG_MODULE, kTag,
                 "[Error][TSF_Plus] capture temporal smooth: OACS regeneration needs the capture block and an even "
                 "grid (%dx%d), table kept\n",
                 w, h);
        return;
    }
    Buf<uint8_t> wb = alloc<uint8_t>(static_cast<size_t>(std::max(t.workbuf_size, 1)));
    Buf<int32_t> T = alloc<int32_t>(kTblValues);
    Buf<OACS_UTIL_PARA> para = alloc<OACS_UTIL_PARA>(1);
    if (wb == nullptr || T == nullptr || para == nullptr) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[Error][TSF_Plus] capture temporal smooth: no memory, table kept\n");
        return;
    }
    TSF_CAPTURE_OACS_INFO& oc = *conf.p_cur_oacs_info;
    const TSF_CAPTURE_OACS_INFO& op = *conf.p_prev_oacs_info;
    // Converts the integer weight to a share between 0 and 1. With a share of 0.75, a current
    // scaling of 1.20 and a previous one of 1.00 give 1.15.
    const float alpha = static_cast<float>(cw.weighted_cur) / static_cast<float>(cw.U);
    const float tr = oc.tr * alpha + op.tr * (1.0f - alpha);
    const float tb = oc.tb * alpha + op.tb * (1.0f - alpha);
    conf.new_tr = trunc_i32(tr);
    conf.new_tb = trunc_i32(tb);

    // IR_leak_info starts right where the capture block ends, so the two copies below fill
    // adjoining parts and neither overwrites the other.
    static_assert(offsetof(OACS_UTIL_PARA, IR_leak_info) == TSF_CAPTURE_BLOCK_BYTES);
    static_assert(sizeof para->IR_leak_info == sizeof oc.IR_leak_info);
    std::memcpy(para.get(), conf.p_capture_block, TSF_CAPTURE_BLOCK_BYTES);
    std::memcpy(para->IR_leak_info, oc.IR_leak_info, sizeof oc.IR_leak_info);
    const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
    // The statistics are three consecutive planes of n ints, not interleaved cells like tsfso.
    int* const R = reinterpret_cast<int*>(oc.stat);
    ReGen_OACS_Gain_Merge_Coef(T.get(), R, R + n, R + 2 * n, oc.luma_tbl, oc.otp_tbl, tr, tb, static_cast<short>(w),
                               static_cast<short>(h), kSmallGrid, kSmallGrid, para.get(), conf.debug);
    if (conf.debug != 0)
        utilLOGD(LSC_LOG_MODULE, kTag, "[TSF_Plus] new tr(%f),new tb(%f)\n", static_cast<double>(tr),
                 static_cast<double>(tb));
    // The record changes only after the regeneration, so the early returns above leave the host's
    // scalings alone.
    oc.tr = tr;
    oc.tb = tb;
    para.reset();
    convert(t, conf, wb.get(), T.get(), 0, kSmallGrid, kSmallGrid, out, 1, conf.grid_x, conf.grid_y, 0, 0);
}

}  // namespace

namespace tsf_plus {

// Takes the refined table in out and replaces it there. There is no status: whatever prevents
// smoothing is logged or simply returns with out unchanged. The cues are computed once and their
// weight serves both modes.
void smooth_stage(ShadingTrans& t, unsigned int* out, TSF_PLUS_CONF& conf)
{
    const int32_t* const ext = conf.tsf_para_extend;
    const bool dbg = conf.debug != 0;

    // Start.
    conf.skip_out = conf.skip;
    const uintptr_t prev_addr = reinterpret_cast<uintptr_t>(conf.prev_tsfso_addr);
    // Keeps the low 32 bits only. On a 64-bit platform the value cannot be turned back into a
    // pointer.
    conf.prev_tsfso_out = static_cast<int32_t>(static_cast<uint32_t>(prev_addr));
    if (dbg)
        utilLOGD(LSC_LOG_MODULE, kTag,
                 "[TSF_Plus] Capture temporal smooth enable(%d), skip(%d), prev_tsfso_addr(%lld)\n",
                 ext[kSmoothEnable], conf.skip, static_cast<long long>(prev_addr));
    // A capture without earlier statistics has nothing to compare with and leaves here, as does
    // one the host marked to skip.
    if (ext[kSmoothEnable] != 1 || conf.skip != 0 || conf.prev_tsfso_addr == nullptr) return;
    if (!inputs_usable(conf)) return;

    const int n = conf.tsfso_w * conf.tsfso_h;
    const uint32_t* const cur = conf.tsfso;
    const uint32_t* const prev = conf.prev_tsfso_addr;
    const TSF_CAPTURE_FRAME_INFO& fc = *conf.p_cur_frame_info;
    const TSF_CAPTURE_FRAME_INFO& fp = *conf.p_prev_frame_info;
    TSF_CAPTURE_OACS_INFO& oc = *conf.p_cur_oacs_info;
    const TSF_CAPTURE_OACS_INFO& op = *conf.p_prev_oacs_info;

    if (conf.p_tsfplus_outinfo != nullptr) {
        if (dbg)
            utilLOGD(LSC_LOG_MODULE, kTag,
                     "[TSF_Plus] Capture temporal smooth Bitture check, p_tsfplus_outinfo(%lld)\n",
                     static_cast<long long>(reinterpret_cast<uintptr_t>(conf.p_tsfplus_outinfo)));
        // Written before any smoothing, so the record holds the scalings as they came in;
        // regen_oacs later overwrites the current ones.
        write_record(static_cast<uint8_t*>(conf.p_tsfplus_outinfo), conf, cur, prev, static_cast<size_t>(n));
    }
    if (dbg) {
        log_sensor("[TSF_Plus] Color Sensor Current ", fc.ChValue);
        log_sensor("[TSF_Plus] Color Sensor Previous", fp.ChValue);
        utilLOGD(LSC_LOG_MODULE, kTag, "[TSF_Plus] Current  tr(%f),tb(%f)\n", static_cast<double>(oc.tr),
                 static_cast<double>(oc.tb));
        utilLOGD(LSC_LOG_MODULE, kTag, "[TSF_Plus] Previous tr(%f),tb(%f)\n", static_cast<double>(op.tr),
                 static_cast<double>(op.tb));
    }
    conf.prev_tr = trunc_i32(op.tr);
    conf.prev_tb = trunc_i32(op.tb);
    // Taken before mode 1 changes the OACS record: cur_tr and cur_tb are the incoming scalings,
    // new_tr and new_tb the blended ones.
    conf.cur_tr = trunc_i32(oc.tr);
    conf.cur_tb = trunc_i32(oc.tb);

    // Cues and their combined weight.
    const int32_t th_l = ext[kThL], th_h = ext[kThH];
    const float hs = luma_similarity(cur, prev, n);
    // Turns similarity into a difference in hundredths: 0.75 becomes 25.
    const int32_t d = trunc_i32((1.0f - hs) * 100.0f);
    int w[3];
    w[0] = cue_ramp(d, th_l, th_h);
    if (dbg) log_ramp(hs, d, th_l, th_h, w[0]);
    w[1] = chd_weight(chroma_hist_distance(cur, prev, n, ext[kChdCount]), ext[kChdTh1], ext[kChdTh2], dbg);
    const int32_t d_cs = sensor_dissimilarity(fc.ChValue, fp.ChValue);
    // The sensor cue shares its thresholds with the luma cue, so changing words 37 and 38 moves
    // both.
    w[2] = cue_ramp(d_cs, th_l, th_h);
    if (dbg) log_ramp(hs, d_cs, th_l, th_h, w[2]);
    // Dropped cues are left out here; with all three dropped, mode 0 writes the previous table.
    const CueWeight cw = combine_cues(w, 3);
    if (dbg)
        utilLOGD(LSC_LOG_MODULE, kTag, "[TSF_Plus][capture_temporal_smoothing] Capture temporal weighted_cur %d\n",
                 cw.weighted_cur);

    // Mode 0 blends finished tables, while mode 1 blends only the two scalings and computes new
    // gains, so it does not build on the table in out. Another value keeps the table and is
    // logged.
    switch (ext[kSmoothMode]) {
    case 0:
        blend_tables(t, out, conf, cw);
        break;
    case 1:
        regen_oacs(t, out, conf, cw);
        break;
    default:
        utilLOGE(LSC_LOG_MODULE, kTag, "[Error][TSF_Plus] capture temporal smooth: mode %d, table kept\n",
                 ext[kSmoothMode]);
        break;
    }
}

}  // namespace tsf_plus
