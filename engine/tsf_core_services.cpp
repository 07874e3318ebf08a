// Request getters and small services of the per-frame road: each getter
// fills the fields of a table-service request that come from the core's
// environment, tuning and geometry; the services convert coefficient
// tables to gains and back, scale the host statistics to the core's grid
// and align the mean of two gain tables.
#include <cstdint>
#include <cstring>

#include "engine/TsfCore.h"
#include "lsc_common.h"
#include "lsc_table_eval.h"
#include "lsc_table_fit.h"
#include "platform/util_log.h"

namespace {

constexpr const char* kTag = "tsf_core";

// Local grid of the coefficient-to-gain conversion: 17 x 17 points.
constexpr int kGainGridMax = 17;
// Plane c starts at 289 * c whatever the grid in use, so the last of the four planes starts at
// word 867. TsfCoreCoef2Gain writes this layout and TsfCoreAlignMean reads it.
constexpr int kGainPlaneStride = kGainGridMax * kGainGridMax;  // 289

// Scratch of the statistics scaling: source plane then the 40 x 30 output.
constexpr int kScaleScratchWords = 2928;
// What the 1,200 output words leave free: 2928 - 1200. A source plane within this bound cannot run
// into the output that follows it in the same array.
constexpr int kScaleSrcMaxBlocks = kScaleScratchWords - TSF_TSFSO_N;  // 1,728 (48 x 36)

// Tuning entries (OR_DS) of the black-cloth request.
enum BlackClothTuning : int {
    kBcEnable = 1040,
    kBcEdgeR = 1041,
    kBcEdgeB = 1042,
    kBcWeightMin = 1043,
    kBcWeightMax = 1044,
    kBcFaceEntropy = 1045,
    kBcWeightThL = 1046,
    kBcWeightThH = 1047,
    kBcWeight = 1050,
    // Nine consecutive entries, 1051 to 1059, read row by row; the tail starts right behind them.
    kBcRegion = 1051,  // 3 x 3
    // Entries from here on are not copied; the request gets a pointer to them.
    kBcTail = 1060,
};

// Clips a tuning percentage to 0..100, with the line of the side it left.
int32_t clip_percent(int32_t v, bool dbg, const char* over, const char* under)
{
    if (v > 100) {
        if (dbg) utilLOGD(LSC_LOG_MODULE, kTag, "%s", over);
        return 100;
    }
    if (v < 0) {
        if (dbg) utilLOGD(LSC_LOG_MODULE, kTag, "%s", under);
        return 0;
    }
    return v;
}

}  // namespace

// Fills the alignment request and hands out the core's own ratio, golden-gain and maximum-value
// storage as its output. TsfCoreGetGUmergeInfo passes the same ratio buffer on, so what is written
// there through this request is what the merge sees.
int TsfCore::TsfCoreGetGUalignInfo(LSC_GU_ALIGN_RAW* raw, LSC_GU_ALIGN_RAW_OUT* out)
{
    const int32_t otp = static_cast<int32_t>(EnvInfo_.is_have_otp);
    // A bitwise AND: the switch keeps only the bits it shares with the OTP flag, so with
    // is_have_otp at 0 both alignments are requested off. Luma compensation has no such gate.
    raw->EnableGUAlign = otp & EnvInfo_.EnableGUAlign;
    raw->EnableLumaComp = EnvInfo_.EnableLumaComp;
    raw->EnableAlignGain = otp & EnvInfo_.EnableAlignGain;
    raw->tsfso_width = tsfso_width_;
    raw->tsfso_height = tsfso_height_;
    raw->lsc_param = LscParam_;
    raw->gu_coef_table = EnvInfo_.gu_coef_table;
    raw->golden_gain_input = EnvInfo_.golden_gain_input;
    out->p_align_ratio = p_gu_align_ratio_;
    out->p_golden_gain = p_gu_golden_gain_;
    out->p_maxval = &stat_maxval_;
    if (TSF_CORE_DBG_SWITCH[2]) {
        // Prints the switches as the environment holds them, before the OTP gate. A line with
        // is_have_otp(0) and EnableGUAlign(1) therefore still means a request with alignment off.
        utilLOGD(LSC_LOG_MODULE, kTag,
                 "TsfCoreGetGUalignInfo: is_have_otp(%d), EnableAlignGain(%d), EnableGUAlign(%d), EnableLumaComp(%d)\n",
                 otp, EnvInfo_.EnableAlignGain, EnvInfo_.EnableGUAlign, EnvInfo_.EnableLumaComp);
        utilLOGD(LSC_LOG_MODULE, kTag, "[%s] EnvInfo_.gu_coef_table address = %llx\n", "TsfCoreGetGUalignInfo",
                 static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(EnvInfo_.gu_coef_table)));
    }
    return 0;
}

int TsfCore::TsfCoreGetByDACInfo(LSC_PARAM_DAC_INFO* dac, LSC_BYDAC_INFO_STRUCTURE* tables)
{
    // By-DAC calibration words: 0 centre x, 1 centre y, 2 ratio slope,
    // 3 DAC interval, 4 DAC step, 5 FDAC_MIN, 6 FDAC_MAX.
    const int32_t* cali = EnvInfo_.ByDacCali;
    dac->dac_interval = cali[3];
    dac->dac_macro = cali[6];
    dac->dac_inf = cali[5];
    dac->center_x = cali[0];
    dac->center_y = cali[1];
    dac->ratio_slope = cali[2];
    dac->dac_step = cali[4];
    dac->enable = EnvInfo_.EnableByDac;
    dac->lsc_param = LscParam_;
    // The request borrows the core's table-generation area as its work space, so whatever that
    // area held is not preserved once the request is served.
    tables->p_work = reinterpret_cast<uint32_t*>(p_gen_tbl_area_);
    return 0;
}

// Evaluates a coefficient table at its grid points and stores the result as four Q13 planes. The
// checks come before the first write, so a return of 1 leaves the caller's gain table as it was.
int TsfCore::TsfCoreCoef2Gain(LSC_COEF2GAIN* req)
{
    // Works on a copy, because the maximum grid is forced to 17 x 17 for this one evaluation and
    // the shared geometry must keep its own maximum for the other requests.
    LSC_PARAM_T p = LscParam_;
    p.grid_num_max_x = kGainGridMax;
    p.grid_num_max_y = kGainGridMax;
    // The local grid has room for 17 x 17 points of four channels; a larger table would be written
    // past its end on the stack.
    if (p.grid_x > kGainGridMax || p.grid_y > kGainGridMax) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[TsfCoreCoef2Gain][Error] grid %d x %d exceeds %d x %d points\n", p.grid_x,
                 p.grid_y, kGainGridMax, kGainGridMax);
        return 1;
    }
    if (req->p_coef == nullptr || req->p_gain == nullptr || p_block_work_ == nullptr) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[TsfCoreCoef2Gain][Error] null table or work area\n");
        return 1;
    }

    // Interleaved Q15 grid at the table's points.
    int32_t grid[4 * kGainPlaneStride];
    std::memset(grid, 0, sizeof grid);
    // Zero sizes and null coordinate and plane pointers ask for values at the grid points only,
    // returned in grid. TsfCoreSetTemporalInit makes the opposite use of the same function: it
    // passes a size, coordinates and planes, and a null grid.
    Shading_TSF_int(&p, 0, 0, nullptr, nullptr, reinterpret_cast<int*>(req->p_coef), grid, p_block_work_);

    const int n = p.grid_x > 0 && p.grid_y > 0 ? p.grid_x * p.grid_y : 0;
    // Turns the interleaved points into separate planes: channel c of point i moves from grid[4 *
    // i + c] to p_gain[289 * c + i]. Unity shows the scale, 32768 / 4 = 8192. Points are packed
    // from the start of each plane, so with a 13 x 13 grid cells 169 to 288 keep what the caller
    // had there.
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < 4; ++c) req->p_gain[kGainPlaneStride * c + i] = grid[4 * i + c] / 4;  // Q15 -> Q13
    return 0;
}

int TsfCore::TsfCoreGetVRAInfo(LSC_VRA* vra)
{
    vra->tsfso_height = tsfso_height_;
    vra->tsfso_width = tsfso_width_;
    vra->lsc_param = LscParam_;
    vra->enable = EnvInfo_.EnableVRA;
    return 0;
}

// Fills the part of the black-cloth request that comes from tuning, geometry and the face list.
// The prior tables, valid map, orientation and white-balance gains are left alone;
// TsfCorePreviewSecondFit sets them after this call, and it clears the request beforehand.
int TsfCore::TsfCoreBlackClothInfo(LSC_PARAM_BLACK* b)
{
    const bool dbg = TSF_CORE_DBG_SWITCH[2] != 0;
    const int32_t* ds = TuningPara_.OR_DS;
    if (ds == nullptr) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[TsfCoreBlackClothInfo][Error] no tuning\n");
        return 1;
    }

    b->enable = ds[kBcEnable];
    if (dbg)
        utilLOGD(LSC_LOG_MODULE, kTag, "[TsfCoreBlackClothInfo]TsfCoreBlackCloth function = %d. (1:on/0:off)\n",
                 b->enable);
    b->EdgeThre_r = ds[kBcEdgeR];
    b->EdgeThre_b = ds[kBcEdgeB];
    if (dbg)
        utilLOGD(LSC_LOG_MODULE, kTag, "[TsfCoreBlackClothInfo]EdgeThre_r, EdgeThre_b = (%d, %d)\n", b->EdgeThre_r,
                 b->EdgeThre_b);

    // Both limits are clipped before they are compared, so the swap below can only exchange values
    // already within 0..100. A minimum of 120 and a maximum of 40 become 100 and 40, then the
    // range 40..100.
    int32_t wmin = clip_percent(ds[kBcWeightMin], dbg, "[TsfCoreBlackClothInfo]weight_min > 100, clip weight_min to 100!!\n",
                                "[TsfCoreBlackClothInfo]weight_min < 0, clip weight_min to 0!!\n");
    int32_t wmax = clip_percent(ds[kBcWeightMax], dbg, "[TsfCoreBlackClothInfo]weight_max > 100, clip weight_max to 100!!\n",
                                "[TsfCoreBlackClothInfo]weight_max < 0, clip weight_max to 0!!\n");
    if (wmax < wmin) {
        const int32_t t = wmax;
        wmax = wmin;
        wmin = t;
        if (dbg) utilLOGD(LSC_LOG_MODULE, kTag, "[TsfCoreBlackClothInfo]weight_max < weight_min, swap weight!!\n");
    }
    b->weight_min = wmin;
    b->weight_max = wmax;
    if (dbg) utilLOGD(LSC_LOG_MODULE, kTag, "[TsfCoreBlackClothInfo]weight_min, weight_max= (%d, %d)\n", wmin, wmax);

    b->Enable_face_entropy = ds[kBcFaceEntropy];
    if (dbg)
        utilLOGD(LSC_LOG_MODULE, kTag, "[TsfCoreBlackClothInfo]Enable_face_entropy %d. (1:on/0:off)\n",
                 b->Enable_face_entropy);

    // The thresholds are put in order like the weights but are not clipped, as they are not
    // percentages.
    int32_t th_l = ds[kBcWeightThL];
    int32_t th_h = ds[kBcWeightThH];
    if (th_h < th_l) {
        const int32_t t = th_h;
        th_h = th_l;
        th_l = t;
        if (dbg)
            utilLOGD(LSC_LOG_MODULE, kTag,
                     "[TsfCoreBlackClothInfo]weight_th_h < weight_th_l, swap weight threshold!!\n");
    }
    b->weight_th_l = th_l;
    b->weight_th_h = th_h;
    if (dbg)
        utilLOGD(LSC_LOG_MODULE, kTag, "[TsfCoreBlackClothInfo]weight_th_l = %d, weight_th_h = %d.\n", th_l, th_h);

    for (int i = 0; i < 9; ++i) b->eff_region[i] = ds[kBcRegion + i];
    if (dbg) {
        utilLOGD(LSC_LOG_MODULE, kTag, "[TsfCoreBlackClothInfo]effective region:\n");
        const int32_t* r = b->eff_region;
        utilLOGD(LSC_LOG_MODULE, kTag, "| %d | %d | %d |", r[0], r[1], r[2]);
        utilLOGD(LSC_LOG_MODULE, kTag, "| %d | %d | %d |", r[3], r[4], r[5]);
        utilLOGD(LSC_LOG_MODULE, kTag, "| %d | %d | %d |\n", r[6], r[7], r[8]);
    }

    // The share of the second fit in percent: 30 means 70 parts of prior 1 and 30 of prior 2.
    // TsfCorePreviewSecondFit reads the same entry for its first blend, and takes the request's
    // weight for the final one.
    const int32_t w = clip_percent(ds[kBcWeight], dbg, "[TsfCoreBlackClothInfo]weight > 100, clip weight to 100!!\n",
                                   "[TsfCoreBlackClothInfo]weight < 0, clip weight to 0!!\n");
    b->weight = w;
    if (dbg)
        utilLOGD(LSC_LOG_MODULE, kTag, "[TsfCoreBlackClothInfo]prior 1 weight = %d, prior 2 weight = %d\n", 100 - w,
                 w);

    std::memset(b->reserved0, 0, sizeof b->reserved0);
    b->reserved1 = 0;
    // The caller sizes its loop over the gain planes from these two fields, so they must be set
    // before it builds the tables.
    b->tsfso_width = tsfso_width_;
    b->tsfso_height = tsfso_height_;
    b->tsfso = blk_sampled_.R;
    // Points into the tuning array itself, so the request must not outlive that array.
    b->p_or_ds_1060 = TuningPara_.OR_DS + kBcTail;
    // Preset for the case that no judgement runs: TsfCorePreviewSecondFit still writes both values
    // to the EXIF words when the face rule skips the judgement.
    b->smoothness_prior1 = -1;
    b->smoothness_prior2 = -1;
    b->lsc_param = LscParam_;

    // Central face: a face inside the central half of the grid in both
    // directions (bounds exclusive).
    const int W = b->tsfso_width, H = b->tsfso_height;
    int faces = ProcInfo_.face_num;
    // The count comes with the frame, while the face array has TSF_FACE_MAX entries. A negative
    // count simply gives no loop passes.
    if (faces > TSF_FACE_MAX) faces = TSF_FACE_MAX;
    b->central_face_detection = 0;
    // With the face rule on and no central face, the caller sets the weight to 0 and skips the
    // judgement, so this result can decide the blend by itself.
    if (b->Enable_face_entropy != 0) {
        for (int i = 0; i < faces; ++i) {
            const TSF_FACE_RECT& f = ProcInfo_.face[i];
            // Corners must be in grid units. On a 40 x 30 grid the integer divisions give limits
            // 10 and 30 across and 8 and 22 down, so a face from (11, 9) to (29, 21) counts, and
            // one starting at x = 10 does not.
            if (f.x0 > W / 2 - W / 4 && f.y0 > H / 2 - H / 4 && f.x1 < W / 2 + W / 4 && f.y1 < H / 2 + H / 4) {
                b->central_face_detection = 1;
                break;
            }
        }
    }
    if (dbg) {
        // Prints the first rectangle only, which need not be the one that set the detection flag.
        if (faces > 0) {
            const TSF_FACE_RECT& f = ProcInfo_.face[0];
            utilLOGD(LSC_LOG_MODULE, kTag,
                     "[TsfCoreBlackClothInfo] Enable_face_entropy=%d, face_num=%d, (%d %d %d %d), "
                     "central_face_detection = %d\n",
                     b->Enable_face_entropy, ProcInfo_.face_num, f.x0, f.y0, f.x1, f.y1, b->central_face_detection);
        } else {
            utilLOGD(LSC_LOG_MODULE, kTag,
                     "[TsfCoreBlackClothInfo] Enable_face_entropy=%d, face_num=%d, central_face_detection = %d\n",
                     b->Enable_face_entropy, ProcInfo_.face_num, b->central_face_detection);
        }
    }
    return 0;
}

int TsfCore::TsfCoreGetGUmergeInfo(LSC_GU_ALIGN_MERGE_GAIN* merge)
{
    merge->tsfso_height = tsfso_height_;
    merge->tsfso_width = tsfso_width_;
    merge->lsc_param = LscParam_;
    merge->p_align_ratio = p_gu_align_ratio_;
    // The core's gain table itself, not a copy: the same memory that TsfCoreUpdateAndGain2Coef
    // overwrites and TsfCoreGetLumaTbl copies out.
    merge->p_tbl_src = p_tbl_src_;
    merge->enable = EnvInfo_.EnableGUAlign;
    if (TSF_CORE_DBG_SWITCH[2])
        utilLOGD(LSC_LOG_MODULE, kTag, "[TsfCoreGetGUmergeInfo] Grid=(%d %d) blk_ext=%d corner_replace=%d\n",
                 LscParam_.grid_num_max_x, LscParam_.grid_num_max_y, LscParam_.blk_ext, LscParam_.corner_replace);
    return 0;
}

int TsfCore::TsfCoreGetZLSCInfo(zlsc_dat* dat, zlsc_para* para)
{
    *dat = ZlscDat_;
    *para = ZlscPara_;
    // Has to follow the whole-structure copy above, which would otherwise put back the geometry
    // stored in ZlscPara_.
    para->lsc_param = LscParam_;
    return 0;
}

// Selects the table by pointer and copies no gains. TsfCoreGetFlashTbl writes the same field, so
// the later of the two calls decides which table the frame uses.
int TsfCore::TsfCoreGetBaseTbl(TSF_CORE_PROC_INFO_STRUCT* pi)
{
    pi->ShadingTbl = EnvInfo_.golden_gain_input;
    return 0;
}

int TsfCore::TsfCoreGetFlashTbl(TSF_CORE_PROC_INFO_STRUCT* pi)
{
    pi->ShadingTbl = EnvInfo_.flash_gain_input;
    return 0;
}

int TsfCore::TsfCoreGetP1CNSInfo(TSF_CORE_P1CNS_PARA* req)
{
    req->tsfso_width = tsfso_width_;
    req->tsfso_height = tsfso_height_;
    // The length is that of the destination, so ParaExtend must be at least as large as the
    // request's array.
    std::memcpy(req->para_extend, EnvInfo_.ParaExtend, sizeof req->para_extend);
    req->lsc_param = LscParam_;
    return 0;
}

// Brings the host statistics, three interleaved channels per block, to the 40 x 30 grid in
// pi->TSFSO. A null image or a source grid out of range returns 1 with the destination unchanged.
int TsfCore::TsfCoreScaleImg(TSF_CORE_PROC_INFO_STRUCT* pi)
{
    const int bright = EnvInfo_.EnableBrightImg;
    const uint32_t* src = bright != 0 ? pi->pStatHost2 : pi->pStatHost;
    if (TSF_CORE_DBG_SWITCH[2])
        utilLOGD(LSC_LOG_MODULE, kTag, "[TsfCoreScaleImg] enable brightness image = %d.\n", bright);
    const int sw = EnvInfo_.ImgWidth;
    const int sh = EnvInfo_.ImgHeight;
    uint32_t* dst = pi->TSFSO;
    if (src == nullptr || dst == nullptr) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[TsfCoreScaleImg][Error] null statistics image\n");
        return 1;
    }

    // 1. The core's own grid: copy.
    if (sw == TSF_TSFSO_W && sh == TSF_TSFSO_H) {
        std::memcpy(dst, src, sizeof(uint32_t) * 3 * TSF_TSFSO_N);
        return 0;
    }
    const int n = sw * sh;  // u16 x u16 fits in int
    // The lower bound catches a zero width or height. A 48 x 36 source just fits with 1,728
    // blocks; 64 x 48 with 3,072 would overrun the scratch plane.
    if (n < 1 || n > kScaleSrcMaxBlocks) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[TsfCoreScaleImg][Error] statistics grid %d x %d outside 1..%d blocks\n",
                 sw, sh, kScaleSrcMaxBlocks);
        return 1;
    }

    // 2. Range of the source (bdtsfsoinfo).
    if (TSF_CORE_DBG_SWITCH[15]) {
        // Serves the log only; the scaling below uses none of these values.
        uint32_t mx[3] = {0, 0, 0};
        uint32_t mn[3] = {4095, 4095, 4095};
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < 3; ++c) {
                const uint32_t v = src[3 * i + c];
                if (v > mx[c]) mx[c] = v;
                if (v < mn[c]) mn[c] = v;
            }
        utilLOGD(LSC_LOG_MODULE, kTag, "[TSFSOinfo][%d]max(R,G,B) = (%d,%d,%d)\n", pi->curMode,
                 static_cast<int>(mx[0]), static_cast<int>(mx[1]), static_cast<int>(mx[2]));
        utilLOGD(LSC_LOG_MODULE, kTag, "[TSFSOinfo][%d]min(R,G,B) = (%d,%d,%d)\n", pi->curMode,
                 static_cast<int>(mn[0]), static_cast<int>(mn[1]), static_cast<int>(mn[2]));
    }

    // 3. Resample each channel into the 40 x 30 grid.
    int32_t scratch[kScaleScratchWords];
    std::memset(scratch, 0, sizeof scratch);
    int32_t* plane = scratch;
    int32_t* scaled = scratch + kScaleSrcMaxBlocks;
    // The scaler takes one plane at a time, so each channel is pulled out of the interleaved
    // source, scaled and put back at the same channel offset. All three share one scratch pair,
    // which is why a channel is stored before the next is loaded.
    for (int c = 0; c < 3; ++c) {
        for (int i = 0; i < n; ++i) plane[i] = static_cast<int32_t>(src[3 * i + c]);
        BilinearScaling(scaled, plane, sw, sh, TSF_TSFSO_W, TSF_TSFSO_H);
        for (int i = 0; i < TSF_TSFSO_N; ++i) dst[3 * i + c] = static_cast<uint32_t>(scaled[i]);
    }
    return 0;
}

// Scales the first and last planes of the target so that their means match those of the reference;
// the two planes between them stay as they are. Means are taken over all 289 cells, so cells
// beyond a smaller grid count too.
int TsfCore::TsfCoreAlignMean(LSC_ALIGN_MEAN* req)
{
    uint32_t* ref = req->p_ref;
    uint32_t* tgt = req->p_target;
    if (ref == nullptr || tgt == nullptr) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[TsfCoreAlignMean][Error] null gain table\n");
        return 1;
    }
    uint32_t* ref_b = ref;
    uint32_t* ref_r = ref + 3 * kGainPlaneStride;
    uint32_t* tgt_b = tgt;
    uint32_t* tgt_r = tgt + 3 * kGainPlaneStride;
    // The sums are 32-bit: with 289 cells they hold as long as the mean gain stays below about
    // 14.8 million.
    uint32_t s_ref_b = 0, s_ref_r = 0, s_b = 0, s_r = 0;
    for (int i = 0; i < kGainPlaneStride; ++i) {
        s_ref_b += ref_b[i];
        s_ref_r += ref_r[i];
        s_b += tgt_b[i];
        s_r += tgt_r[i];
    }
    const uint32_t n = static_cast<uint32_t>(kGainPlaneStride);
    const uint32_t m_ref_b = s_ref_b / n, m_ref_r = s_ref_r / n, m_b = s_b / n, m_r = s_r / n;
    if (TSF_CORE_DBG_SWITCH[2])
        utilLOGD(LSC_LOG_MODULE, kTag, "TsfCoreAlignMean: avg_b_gain=%d %d, avg_r_gain=%d %d\n",
                 static_cast<int>(m_ref_b), static_cast<int>(m_b), static_cast<int>(m_ref_r), static_cast<int>(m_r));
    for (int i = 0; i < kGainPlaneStride; ++i) {
        // Multiplying first keeps the fraction: with means 8192 and 4096, a cell of 5000 becomes
        // 8192 * 5000 / 4096 = 10000. The product must fit 32 bits, which holds when both factors
        // are below 65536. A target mean of 0, also reached when the sum is under 289, gives 0
        // rather than a division by zero.
        tgt_b[i] = m_b == 0 ? 0u : m_ref_b * tgt_b[i] / m_b;
        tgt_r[i] = m_r == 0 ? 0u : m_ref_r * tgt_r[i] / m_r;
    }
    return 0;
}

// Replaces the core's gain table with the caller's gains and fits coefficients to it. The new
// gains stay in p_tbl_src_ afterwards, so later readers of that table see them.
int TsfCore::TsfCoreUpdateAndGain2Coef(LSC_UPDATE_GAIN_AND_GAIN2COEF* req)
{
    // p_tbl_src_ holds 128 * blk_^2 bytes; the fit writes 32 words per block.
    const int64_t src_room = 128 * static_cast<int64_t>(blk_sq_);
    // A grid has one block fewer than points in each direction: 17 x 17 points give 256 blocks,
    // and at 32 words each the coefficient table needs 32,768 bytes.
    const int64_t blocks = static_cast<int64_t>(LscParam_.grid_x - 1) * (LscParam_.grid_y - 1);
    const int64_t coef_bytes = blocks > 0 ? 4 * LSC_WORDS_PER_BLOCK * blocks : 0;
    if (req->p_coef == nullptr || req->p_gain == nullptr || p_tbl_src_ == nullptr) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[TsfCoreUpdateAndGain2Coef][Error] null table\n");
        return 1;
    }
    // gain_bytes is checked against the core's buffer and tbl_bytes against the caller's
    // coefficient table. The negative test matters because the cast to size_t in the copy would
    // turn it into a huge length.
    if (req->gain_bytes < 0 || req->gain_bytes > src_room || req->tbl_bytes < coef_bytes) {
        utilLOGE(LSC_LOG_MODULE, kTag,
                 "[TsfCoreUpdateAndGain2Coef][Error] gain bytes %d (room %lld) or table bytes %d (need %lld)\n",
                 req->gain_bytes, static_cast<long long>(src_room), req->tbl_bytes,
                 static_cast<long long>(coef_bytes));
        return 1;
    }
    // Must precede the fit, which reads its gains from p_tbl_src_ and not from the request.
    std::memcpy(p_tbl_src_, req->p_gain, static_cast<size_t>(req->gain_bytes));
    // The fit's result is not reported.
    FixedPoint_shadingSplineFromGainData_unpacked(&LscParam_, p_tbl_src_, req->p_coef, p_coef_work_, &spline_, 1);
    return 0;
}
