// Temporal smoothing of the CR and CB planes (moving average over the last
// frames) and the in-place crop of both planes.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/TsfCore.h"
#include "lsc_common.h"
#include "platform/util_log.h"

namespace {
constexpr const char* kTag = "tsf_core";
constexpr uint32_t kCounterMax = 65535;  // the frame counter restarts at 1 after this
constexpr size_t kDumpOffset = 188672;   // behind the merged-table slot of the debug dump

// trunc(sum / n + 0.5) of a 32-bit wrapped sum: the division in single
// precision, the half added in double.
int32_t rounded_mean(uint32_t sum, float n)
{
    const float q = static_cast<float>(lsc::wrap32(sum)) / n;
    return lsc_sat_i32(static_cast<double>(q) + 0.5);
}

// Four-lane types: one 128-bit register on both targets.
typedef uint32_t Lanes4u __attribute__((vector_size(16)));
typedef int32_t Lanes4s __attribute__((vector_size(16)));
typedef float Lanes4f __attribute__((vector_size(16)));

// rounded_mean lane by lane for n >= 1, in single precision and 32-bit
// lanes: with t = trunc(q) and f = q - t (both exact), trunc(q + 0.5) taken
// in double is t + (f >= 0.5) for q >= 0 (f is below 0.5 for q < 0), and
// t + (f > -0.5) for q <= -1; for q in (-1, 0) it is 0 = t. A 32-bit sum
// over n >= 1 gives q in [-2^31, 2^31]: never NaN, and only q = 2^31 is past
// the range, where lsc_sat_i32 gives INT32_MAX.
inline Lanes4s rounded_mean4(Lanes4u sum, float n)
{
    const Lanes4f q = __builtin_convertvector(reinterpret_cast<Lanes4s>(sum), Lanes4f) / n;
    const Lanes4s in_range = q < 2147483648.0f;
    const Lanes4f qs = reinterpret_cast<Lanes4f>(reinterpret_cast<Lanes4s>(q) & in_range);
    const Lanes4s t = __builtin_convertvector(qs, Lanes4s);
    const Lanes4f f = qs - __builtin_convertvector(t, Lanes4f);
    const Lanes4s up = (f >= 0.5f) | ((f > -0.5f) & (qs <= -1.0f));
    return (t - up) | (~in_range & INT32_MAX);
}

// plane[j] = the rounded mean of the n >= 1 slots at cell j; eight cells at a
// time, then four.
void average_slots(int32_t* plane, const int32_t* const* slot, uint32_t n, int cells)
{
    const float fn = static_cast<float>(n);
    int j = 0;
    for (; j + 8 <= cells; j += 8) {
        Lanes4u s0{}, s1{};
        for (uint32_t k = 0; k < n; ++k) {
            Lanes4u v0, v1;
            std::memcpy(&v0, slot[k] + j, sizeof v0);
            std::memcpy(&v1, slot[k] + j + 4, sizeof v1);
            s0 += v0;
            s1 += v1;
        }
        const Lanes4s m[2] = {rounded_mean4(s0, fn), rounded_mean4(s1, fn)};
        std::memcpy(plane + j, m, sizeof m);
    }
    for (; j + 4 <= cells; j += 4) {
        Lanes4u s{};
        for (uint32_t k = 0; k < n; ++k) {
            Lanes4u v;
            std::memcpy(&v, slot[k] + j, sizeof v);
            s += v;
        }
        const Lanes4s m = rounded_mean4(s, fn);
        std::memcpy(plane + j, &m, sizeof m);
    }
    for (; j < cells; ++j) {
        uint32_t sum = 0;
        for (uint32_t k = 0; k < n; ++k) sum += static_cast<uint32_t>(slot[k][j]);
        plane[j] = rounded_mean(sum, fn);
    }
}
}  // namespace

void TsfCore::temporal_smoothing()
{
    const bool dbg = TSF_CORE_DBG_SWITCH[2] != 0;
    const int64_t cells64 = int64_t{gain_plane_grid_.width} * gain_plane_grid_.height;
    if (cells64 < 1 || cells64 > TSF_TSFSO_N || p_ts_hist_cr_ == nullptr || p_ts_hist_cb_ == nullptr ||
        p_gain_cr_ == nullptr || p_gain_cb_ == nullptr) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[TsfCore::temporal_smoothing][Error] plane grid %dx%d outside 1..%d cells\n",
                 gain_plane_grid_.width, gain_plane_grid_.height, TSF_TSFSO_N);
        return;
    }
    const int cells = static_cast<int>(cells64);
    const size_t ring_words = static_cast<size_t>(TSF_HIST_SLOTS) * static_cast<size_t>(cells);
    // The rings hold TSF_HIST_SLOTS slots, whatever a later switch left in MA_NUM.
    const uint32_t slots = static_cast<uint32_t>(std::clamp(TuningPara_.MA_NUM, 1, TSF_HIST_SLOTS));
    const uint32_t t = total_num_frames_;
    const uint32_t idx = t % slots;

    if (dbg) {
        utilLOGD(LSC_LOG_MODULE, kTag,
                 "[TsfCore::temporal_smoothing] idx=%d, tsf_size=%d, total_num_frames_=%d, MV_AVE_FRAME_NUM=%d\r\n",
                 static_cast<int>(idx), cells, static_cast<int>(t), TuningPara_.MA_NUM);
        const int32_t* a = p_ts_hist_cr_;
        const int32_t* b = p_ts_hist_cb_;
        utilLOGD(LSC_LOG_MODULE, kTag, "[TsfCore::temporal_smoothing] record temporal smooth info=%d %d %d, %d %d %d\n",
                 a[0], a[1], a[2], b[0], b[1], b[2]);
    }

    // The rings as they were before this frame, behind the frame counter,
    // when the host's dump buffer holds them.
    const size_t dump_end = kDumpOffset + sizeof(uint32_t) + 2 * ring_words * sizeof(int32_t);
    if (pDumpDebugBuf_ != nullptr && dump_debug_bytes_ >= dump_end) {
        uint8_t* d = pDumpDebugBuf_ + kDumpOffset;
        std::memcpy(d, &t, sizeof t);
        d += sizeof t;
        std::memcpy(d, p_ts_hist_cr_, ring_words * sizeof(int32_t));
        d += ring_words * sizeof(int32_t);
        std::memcpy(d, p_ts_hist_cb_, ring_words * sizeof(int32_t));
    }

    // A new plane size leaves the slots of the old one unusable: the
    // average starts again from this frame, the frame counter goes on.
    if (cells != ts_ring_cells_) {
        ts_ring_cells_ = cells;
        ts_ring_frames_ = 0;
    }

    int32_t* const cr_slot = p_ts_hist_cr_ + static_cast<size_t>(idx) * cells;
    int32_t* const cb_slot = p_ts_hist_cb_ + static_cast<size_t>(idx) * cells;
    std::memcpy(cr_slot, p_gain_cr_, static_cast<size_t>(cells) * sizeof(int32_t));
    std::memcpy(cb_slot, p_gain_cb_, static_cast<size_t>(cells) * sizeof(int32_t));
    ts_ring_frames_ = std::min(ts_ring_frames_ + 1, static_cast<uint32_t>(TSF_HIST_SLOTS));

    total_num_frames_ = t < kCounterMax ? t + 1 : 1;
    const uint32_t n = std::min(total_num_frames_, slots);

    // Slots 0..n-1; since a size change, the frames stored at this size
    // (this slot and the ones before it).
    const bool restarted = ts_ring_frames_ < n;
    const uint32_t count = restarted ? ts_ring_frames_ : n;
    int32_t* const planes[2] = {p_gain_cr_, p_gain_cb_};
    const int32_t* const rings[2] = {p_ts_hist_cr_, p_ts_hist_cb_};
    for (int c = 0; c < 2; ++c) {
        const int32_t* slot[TSF_HIST_SLOTS];
        for (uint32_t k = 0; k < count; ++k) {
            const uint32_t s = restarted ? (idx + slots - k) % slots : k;
            slot[k] = rings[c] + static_cast<size_t>(s) * cells;
        }
        average_slots(planes[c], slot, count, cells);
    }
}

void TsfCore::crop_tsf_gain(int width, int, int crop_width, int crop_height, int crop_x, int crop_y)
{
    // The planes hold TSF_TSFSO_N cells; the window's last row ends within them.
    const bool negative = width < 0 || crop_width < 0 || crop_height < 0 || crop_x < 0 || crop_y < 0;
    if (negative || int64_t{crop_x} + crop_width > width ||
        (int64_t{crop_y} + crop_height) * width > TSF_TSFSO_N) {
        utilLOGE(LSC_LOG_MODULE, kTag,
                 "[TsfCore::crop_tsf_gain][Error] window %dx%d at (%d, %d) outside the %d-wide planes of %d cells\n",
                 crop_width, crop_height, crop_x, crop_y, width, TSF_TSFSO_N);
        return;
    }
    for (int r = 0; r < crop_height; ++r) {
        const size_t dst = static_cast<size_t>(r) * crop_width;
        const size_t src = static_cast<size_t>(crop_y + r) * width + crop_x;
        // Destination never after source: a forward move is safe in place.
        std::memmove(p_gain_cr_ + dst, p_gain_cr_ + src, static_cast<size_t>(crop_width) * sizeof(int32_t));
        std::memmove(p_gain_cb_ + dst, p_gain_cb_ + src, static_cast<size_t>(crop_width) * sizeof(int32_t));
    }
}
