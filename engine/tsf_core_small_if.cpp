// The core's small interface: buffer sizes, state, reset and exit, the
// smoothing switch, accessors and the temporal-smoothing start at a mode
// switch.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/TsfCore.h"
#include "lsc_common.h"
#include "platform/util_log.h"

namespace {
constexpr const char* kTag = "tsf_core";
constexpr int kSmall = 17;  // 17 x 17 smoothing grid
constexpr int kMaxBlocks = 289;
}  // namespace

// Derives one square block count from both directions, at least 32, and the bytes it needs. For 32
// blocks that is 33 * 33 * 40 + 32 * 32 * 164 + 1550320 = 1,761,816. On success it also records
// the block count and grid that TsfCoreGetLumaTbl later relies on.
uint32_t TsfCore::TsfCoreGetWorkingBuffSize(TSF_CORE_INIT_SZIE* size)
{
    const int32_t b = std::max({size->blk_x, size->blk_y, int32_t{32}});
    // Sizes are formed in 64 bits; any b above 65535 is far beyond 32 bits.
    const int64_t b64 = std::min(b, int32_t{65536});
    const int64_t bytes = (b64 + 1) * (b64 + 1) * 40 + b64 * b64 * 164 + 1550320;
    // Returns 0 before anything is stored, so an oversized request leaves the earlier block count,
    // grid and size in force.
    if (bytes > int64_t{UINT32_MAX}) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[%s][Error] block count %d: working buffer size does not fit 32 bits\n",
                 "TsfCoreGetWorkingBuffSize", b);
        return 0;
    }
    blk_ = b;
    grid_ = b + 1;
    working_buff_size_ = static_cast<uint32_t>(bytes);
    if (TSF_CORE_DBG_SWITCH[2])
        utilLOGD(LSC_LOG_MODULE, kTag, "TsfCoreGetWorkingBuffSize, input blk(%d %d), output blk=%d grid=%d size=%d)\n",
                 size->blk_x, size->blk_y, blk_, grid_, static_cast<int>(working_buff_size_));
    return working_buff_size_;
}

uint32_t TsfCore::TsfCoreGetDebugBuffSize()
{
    return TSF_DEBUG_BUF_BYTES;
}

uint32_t TsfCore::TsfCoreGetDebugDumpBuffSize()
{
    return TSF_DEBUG_DUMP_BUF_BYTES;
}

int TsfCore::TsfCoreGetLog(void*, void*, void*, uint32_t* size)
{
    // With the debug flag off the size is not written, so the caller's own value stands. The three
    // buffers are not used in either case.
    if (EnvInfo_.DebugFlag) *size = TSF_DEBUG_BUF_BYTES;
    return 0;
}

uint32_t TsfCore::TsfCoreGetState()
{
    return ProcessState_;
}

// Restarts the fit and goes straight to gain generation, but keeps the frame count and so the
// smoothing history. TsfCoreExit drops both back to the start.
int TsfCore::TsfCoreReset()
{
    adaCoreReset();
    ProcessState_ = TSF_CORE_PROCESS_STATE_GEN_TSF_GAIN;
    return 0;
}

int TsfCore::TsfCoreExit()
{
    adaCoreReset();
    ProcessState_ = TSF_CORE_PROCESS_STATE_INIT;
    // A count of zero is what lets temporal_smoothing_init seed the history again.
    total_num_frames_ = 0;
    // The last frame record points into buffers of the old environment.
    tsf_proc_info_clear(&ProcInfo_);
    return 0;
}

bool TsfCore::TsfCoreHasFrame()
{
    return ProcInfo_.ShadingTbl != nullptr;
}

int TsfCore::TsfCoreConfigSmooth(uint32_t flag)
{
    TuningPara_.TS_TS = static_cast<int32_t>(flag);
    // The switch and the averaging length go to the EXIF words together, so the record shows the
    // length in force when the switch changed.
    ExifData_.word[170] = flag;
    ExifData_.word[171] = static_cast<uint32_t>(TuningPara_.MA_NUM);
    if (TSF_CORE_DBG_SWITCH[2])
        utilLOGD(LSC_LOG_MODULE, kTag, "smooth(%d), frm(%d)\n", static_cast<int>(flag), TuningPara_.MA_NUM);
    return 0;
}

int TsfCore::TsfCoreGetAlgoMode()
{
    return EnvInfo_.ModeAlgo;
}

// Copies four planes at the maximum grid size, not the grid in use, so the caller's buffer must
// hold that many words. A refused geometry also returns 0 and leaves the buffer unchanged.
int TsfCore::TsfCoreGetLumaTbl(uint32_t* out, LSC_PARAM_T* geometry)
{
    // The gain table holds 128 * blk_^2 bytes; a larger geometry copies nothing.
    const int64_t words = int64_t{4} * geometry->grid_num_max_x * geometry->grid_num_max_y;
    // The same room counted in words: 128 bytes are 32 words per squared block.
    const int64_t room = int64_t{32} * blk_ * blk_;
    if (p_tbl_src_ == nullptr || geometry->grid_num_max_x <= 0 || geometry->grid_num_max_y <= 0 || words > room) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[%s][Error] grid %dx%d does not fit the gain table\n", "TsfCoreGetLumaTbl",
                 geometry->grid_num_max_x, geometry->grid_num_max_y);
        return 0;
    }
    std::memcpy(out, p_tbl_src_, static_cast<size_t>(words) * 4);
    return 0;
}

int TsfCore::TsfCoreGetOACSInfo(uint32_t* planes, float* tr, float* tb, uint8_t* state)
{
    const size_t n = static_cast<size_t>(std::max(tsf_width_ * tsf_height_, 0));
    uint32_t* const src[3] = {blk_sampled_.R, blk_sampled_.G, blk_sampled_.B};
    for (int c = 0; c < 3; ++c) {
        // Planes sit n words apart, so at 40 x 30 they start at 0, 1200 and 2400. A missing source
        // leaves its slot as the caller had it and does not move the later ones.
        if (src[c] != nullptr) std::memcpy(planes + c * n, src[c], n * 4);
    }
    *tr = oacs_tr_;
    *tb = oacs_tb_;
    std::memcpy(state, IR_leak_info, sizeof IR_leak_info);
    return 0;
}

// Evaluates a coefficient table on the smoothing grid and seeds the history from it, so that
// smoothing starts from this table. A null table or a size beyond the local arrays does nothing
// and still returns 0.
int TsfCore::TsfCoreSetTemporalInit(uint32_t* coef_tbl)
{
    if (coef_tbl == nullptr) return 0;
    const int mode = EnvInfo_.ParaExtend[255];
    const int w = mode == 1 ? kSmall : tsf_width_;
    const int h = mode == 1 ? kSmall : tsf_height_;
    if (TSF_CORE_DBG_SWITCH[2])
        utilLOGD(LSC_LOG_MODULE, kTag, "[TsfCore::temporal_smoothing_init] size mode=%d, tsf_width=%d, tsf_height_=%d\r\n",
                 mode, tsf_width_, tsf_height_);
    // The local work area holds 289 blocks and the planes 40 x 30 points.
    const int blocks = (LscParam_.grid_x - 1) * (LscParam_.grid_y - 1);
    if (w < 1 || h < 1 || w * h > TSF_TSFSO_N || blocks < 1 || blocks > kMaxBlocks) return 0;

    int32_t xy[4 * (TSF_TSFSO_W + TSF_TSFSO_H)] = {};
    int32_t planes[4 * TSF_TSFSO_N] = {};
    ShadingBlock work[kMaxBlocks] = {};
    // The coordinates must be ready first, as the evaluation in the next call takes them as input.
    Shading_TSF_xy_array(&LscParam_, xy, w, h);
    Shading_TSF_int(&LscParam_, w, h, xy, planes, reinterpret_cast<int*>(coef_tbl), nullptr, work);
    temporal_smoothing_init(planes);
    return 0;
}

void TsfCore::temporal_smoothing_init(int32_t* planes)
{
    const int n = EnvInfo_.ParaExtend[255] == 1 ? kSmall * kSmall : TSF_TSFSO_N;
    // The history rings have TSF_HIST_SLOTS slots.
    const int init_num = std::clamp(std::min(TuningPara_.SMOOTH_INIT_NUM, TuningPara_.MA_NUM), 0, TSF_HIST_SLOTS);
    if (TSF_CORE_DBG_SWITCH[2])
        utilLOGD(LSC_LOG_MODULE, kTag,
                 "[TsfCore::temporal_smoothing_init] init_num=%d, tsf_size=%d, total_num_frames_=%d, MV_AVE_FRAME_NUM=%d\r\n",
                 init_num, n, static_cast<int>(total_num_frames_), TuningPara_.MA_NUM);
    // Once frames have been counted the history is live, and seeding would overwrite it.
    if (total_num_frames_ != 0) {
        if (TSF_CORE_DBG_SWITCH[2])
            utilLOGD(LSC_LOG_MODULE, kTag, "[TsfCore::temporal_smoothing_init] total_num_frames_=%d, no init\r\n",
                     static_cast<int>(total_num_frames_));
        return;
    }
    if (p_ts_hist_cr_ == nullptr || p_ts_hist_cb_ == nullptr) return;
    // Records the slot length and filled slots that match the layout written below, where slot s
    // starts at s * n.
    ts_ring_cells_ = n;
    ts_ring_frames_ = static_cast<uint32_t>(init_num);
    // Q10 ratio (v << 10) / d in 32 bits; 0 when d is 0.
    auto ratio = [](int32_t v, int32_t d) { return lsc::div32(lsc::wrap32(static_cast<uint32_t>(v) << 10), d); };
    const int32_t* b = planes;
    const int32_t* gb = planes + n;
    const int32_t* gr = planes + 2 * n;
    const int32_t* r = planes + 3 * n;
    for (int s = 0; s < init_num; ++s) {
        int32_t* cr = p_ts_hist_cr_ + s * n;
        int32_t* cb = p_ts_hist_cb_ + s * n;
        for (int j = 0; j < n; ++j) {
            // Red is divided by the third plane and blue by the second, each cell by its own
            // green. A red of 1500 over 1000 gives 1536000 / 1000 = 1536, that is 1.5 in Q10.
            cr[j] = ratio(r[j], gr[j]);
            cb[j] = ratio(b[j], gb[j]);
        }
        // Each seeded slot counts as a frame, which also blocks a second seeding until TsfCoreExit
        // clears the count.
        ++total_num_frames_;
    }
}
