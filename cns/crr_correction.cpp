// CRR (ILC) correction: removes the estimated infrared leakage from the R
// gains of the CNS grid, weighted by faces, centre distance, R/G balance,
// luma and saturation, with protection against red falling below green.
#include "lsc_crr.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "lsc_common.h"
#include "lsc_ir_kernel.h"
#include "platform/util_log.h"

namespace {

using lsc::mul64;
using lsc::add64;
using lsc::div64;

constexpr const char* kTag = "SHADING_TRANS_UTIL";
constexpr const char* kFn = "func_CRR_correction";
constexpr const char* kParseFn = "cns_core_unpacked_wo_1x_limit";

// Keeps the low 32 bits as a signed value, so a result outside the 32-bit range wraps instead of
// clamping.
inline int32_t low32(int64_t v) { return static_cast<int32_t>(v); }

// A face count limited to 0..CNS_MAX_FACES.
inline int face_limit(int32_t n) { return n < 0 ? 0 : (n > CNS_MAX_FACES ? CNS_MAX_FACES : n); }

// Limits the count on every read, so loops over face_rect stay within CNS_MAX_FACES entries even
// when face_num was not stored through func_CRR_regs_parsing.
inline int face_count(const CRR_input_info* info) { return face_limit(info->face_num); }

// w0 + (v - p0) (w1 - w0) / (p1 - p0), truncating; w0 when p1 == p0.
inline int64_t lerp_piece(int64_t w0, int64_t w1, int64_t v, int64_t p0, int64_t p1)
{
    // The product is formed before the division to keep the fraction. From 200 to 100 over 10..20,
    // v = 13 gives 200 + 3 * -100 / 10 = 170.
    return add64(w0, div64(mul64(v - p0, w1 - w0), p1 - p0));
}

// 0 below bb, rising to 256 at lb, 256 up to mb, falling to 0 at ub.
int64_t trapezoid(int64_t v, int64_t bb, int64_t lb, int64_t mb, int64_t ub)
{
    // The tests rely on ascending limits: each one assumes that those before it failed. When lb is
    // not above bb there is no rising ramp, and the weight steps from 0 to 256 at bb if mb lies
    // higher.
    if (v < bb) return 0;
    if (v < lb) return lb <= bb ? 0 : mul64(v - bb, 256) / (lb - bb);
    if (v < mb) return 256;
    // The quotient is negative and truncates toward zero, so the falling side rounds up: mb = 100,
    // ub = 103 and v = 101 give 256 - 85 = 171.
    if (v < ub) return ub <= mb ? 256 : 256 + mul64(mb - v, 256) / (ub - mb);
    return 0;
}

// Distance of (x, y) from the grid centre, halves toward zero, truncated.
inline int64_t centre_distance(int x, int y, int w, int h)
{
    // On a 64 x 48 grid the centre is (32, 24), so cell (29, 20) has offsets 3 and 4 and distance
    // 5. Cell (31, 23) truncates from 1.41 to 1.
    const int64_t dx = w / 2 - x;
    const int64_t dy = h / 2 - y;
    return static_cast<int64_t>(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
}

// Centre weight (Q8) of distance d: 256 up to max_dis, 0 past min_dis, and
// between them ((min - d) * 256) / min (0 when min is 0) limited to 0..256.
inline int64_t centre_weight(int64_t d, int64_t max_dis, int64_t min_dis)
{
    // This test comes first, so max_dis wins when it is not below min_dis. The ramp is scaled by
    // min_dis alone and therefore does not start at 256: with limits 10 and 40, distance 10 gives
    // 256, 11 gives 185 and 20 gives 128.
    if (d <= max_dis) return 256;
    if (d > min_dis) return 0;
    const int64_t r = div64((min_dis - d) * 256, min_dis);
    return r < 0 ? 0 : (r > 256 ? 256 : r);
}

// std::round takes halves away from zero, so 2.5 becomes 3 and -2.5 becomes -3.
inline int32_t round_away(float v) { return lsc_sat_i32(std::round(v)); }

// Statistic X (+ 1 in the record) back on the CNS scale, 64-bit.
inline int64_t restat(int64_t x1, const CRR_input_info* info)
{
    // Takes off the 1 that the record adds, then scales with a rounding shift: x1 = 101, gain 3
    // and shift 2 give (300 + 2) >> 2 = 75. Shifts below 1 return early because the rounding term
    // would need a negative shift. func_CRR_correction rejects shifts above 31 before it gets
    // here.
    const int64_t v = mul64(x1 - 1, info->stat_gain);
    if (info->stat_remap < 1) return v;
    return add64(v, int64_t{1} << (info->stat_remap - 1)) >> info->stat_remap;
}

// The 50 ILC words, the 14 IR words and the copied blocks up to and
// including IR_leak_info lie in one run in both records.
constexpr size_t kIlcBytes = 50 * 4;
constexpr size_t kIrBytes = 14 * 4;
constexpr size_t kBlockBytes = CNS_CRR_BLOCK_BYTES + CNS_IR_BLOCK_BYTES + CNS_IR_LEAK_INFO_WORDS * 4;
// The runs are copied as raw bytes, so a field added to only one of the two records must stop the
// build. These checks cover the length of each run but not the order inside it; fields reordered
// in one record must be reordered in the other as well.
static_assert(offsetof(CNS_UTIL_PARA, ilc_reserved) - offsetof(CNS_UTIL_PARA, CNS_CRR_EN) == kIlcBytes);
static_assert(offsetof(CRR_input_info, ilc_reserved) - offsetof(CRR_input_info, CNS_CRR_EN) == kIlcBytes);
static_assert(offsetof(CNS_UTIL_PARA, crr_blk49) - offsetof(CNS_UTIL_PARA, CNS_IR_misc) == kIrBytes);
static_assert(offsetof(CRR_input_info, crr_blk49) - offsetof(CRR_input_info, CNS_IR_misc) == kIrBytes);
static_assert(offsetof(CNS_UTIL_PARA, p_ilc_work) - offsetof(CNS_UTIL_PARA, crr_blk49) == kBlockBytes);
static_assert(offsetof(CRR_input_info, p_work_flag) - offsetof(CRR_input_info, crr_blk49) == kBlockBytes);

// Copies across neighbouring members by byte offset. It is only valid for the runs whose lengths
// are asserted above, with offsets taken at the start of the same run in each record.
void copy_run(CRR_input_info* info, size_t info_off, const CNS_UTIL_PARA& para, size_t para_off, size_t bytes)
{
    std::memcpy(reinterpret_cast<char*>(info) + info_off, reinterpret_cast<const char*>(&para) + para_off, bytes);
}

// Prints the inputs of the IR strength calculation. pct is passed in because the record holds the
// leakage only as a fraction, while the light limits printed here are compared with its Q12 form.
void log_settings(const CRR_input_info* info, int32_t pct)
{
    utilLOGD(LSC_LOG_MODULE, kTag, "[%s] LV            = %5d \n", kFn, info->LV);
    utilLOGD(LSC_LOG_MODULE, kTag, "[%s] wb            = (%4d, %4d, %4d) \n", kFn,
             info->awb_gain[0], info->awb_gain[1], info->awb_gain[2]);
    utilLOGD(LSC_LOG_MODULE, kTag, "[%s] IR percentage = %5d (Base 4096) \n", kFn, pct);
    utilLOGD(LSC_LOG_MODULE, kTag, "[%s] face_num      = %5d \n", kFn, info->face_num);
    // face_num is printed above as stored, but the loop uses the limited count so that it cannot
    // read past face_rect.
    for (int k = 0; k < face_count(info); ++k) {
        const CNS_FACE_RECT& f = info->face_rect[k];
        utilLOGD(LSC_LOG_MODULE, kTag, "[%s] face_rect[%d]  = (%d,%d,%d,%d)\n", kFn, k, f.x0, f.y0, f.x1, f.y1);
    }
    utilLOGD(LSC_LOG_MODULE, kTag,
             "[%s] ======================== IR map calculation ======================== \n", kFn);
    const int32_t* t = info->TsfPara_FW_IR_TBL;
    utilLOGD(LSC_LOG_MODULE, kTag, "[%s] DB: FW_IR_TBL             = %5d, %5d, %5d, %5d, %5d, ... \n", kFn,
             t[0], t[1], t[2], t[3], t[4]);
    utilLOGD(LSC_LOG_MODULE, kTag, "[%s] DB: CNS_IR_light_wgt_UB   = %5d \n", kFn, info->CNS_IR_light_wgt_UB);
    utilLOGD(LSC_LOG_MODULE, kTag, "[%s] DB: CNS_IR_light_wgt_MB   = %5d \n", kFn, info->CNS_IR_light_wgt_MB);
    utilLOGD(LSC_LOG_MODULE, kTag, "[%s] DB: CNS_IR_light_wgt_LB   = %5d \n", kFn, info->CNS_IR_light_wgt_LB);
    utilLOGD(LSC_LOG_MODULE, kTag, "[%s] DB: CNS_IR_light_pct_UB   = %5d \n", kFn, info->CNS_IR_light_pct_UB);
    utilLOGD(LSC_LOG_MODULE, kTag, "[%s] DB: CNS_IR_light_pct_MB   = %5d \n", kFn, info->CNS_IR_light_pct_MB);
    utilLOGD(LSC_LOG_MODULE, kTag, "[%s] DB: CNS_IR_light_pct_LB   = %5d \n", kFn, info->CNS_IR_light_pct_LB);
    utilLOGD(LSC_LOG_MODULE, kTag, "[%s] DB: CNS_IR_LV_UB          = %5d \n", kFn, info->CNS_IR_LV_UB);
    utilLOGD(LSC_LOG_MODULE, kTag, "[%s] DB: CNS_IR_LV_LB          = %5d \n", kFn, info->CNS_IR_LV_LB);
    utilLOGD(LSC_LOG_MODULE, kTag, "[%s] DB: CNS_IR_LV_wgt_UB      = %5d \n", kFn, info->CNS_IR_LV_wgt_UB);
    utilLOGD(LSC_LOG_MODULE, kTag, "[%s] DB: CNS_IR_LV_wgt_LB      = %5d \n", kFn, info->CNS_IR_LV_wgt_LB);
    utilLOGD(LSC_LOG_MODULE, kTag, "[%s] DB: CNS_IR_correction_max = %5d \n", kFn, info->CNS_IR_correction_max);
}

// ub and mb are the luma limits already chosen for the current light value, which the record does
// not hold. They are printed beside the raw settings so that the choice can be checked.
void log_detection_settings(const CRR_input_info* info, int32_t ub, int32_t mb)
{
    utilLOGD(LSC_LOG_MODULE, kTag,
             "[%s] ======================== Detection map calculation & Protection ======================== \n",
             kFn);
    utilLOGD(LSC_LOG_MODULE, kTag, "[%s] DB: CNS_CRR_CORR_LV_UB       = %5d\n", kFn, info->CNS_CRR_CORR_LV_UB);
    utilLOGD(LSC_LOG_MODULE, kTag, "[%s] DB: CNS_CRR_CORR_LV_LB       = %5d\n", kFn, info->CNS_CRR_CORR_LV_LB);
    utilLOGD(LSC_LOG_MODULE, kTag, "[%s] DB: CNS_CRR_CORR_Y_WGT_UB2   = %5d\n", kFn, info->CNS_CRR_CORR_Y_WGT_UB2);
    utilLOGD(LSC_LOG_MODULE, kTag, "[%s] DB: CNS_CRR_CORR_Y_WGT_UB    = %5d\n", kFn, info->CNS_CRR_CORR_Y_WGT_UB);
    utilLOGD(LSC_LOG_MODULE, kTag, "[%s] DB: CNS_CRR_CORR_Y_WGT_MB2   = %5d\n", kFn, info->CNS_CRR_CORR_Y_WGT_MB2);
    utilLOGD(LSC_LOG_MODULE, kTag, "[%s] DB: CNS_CRR_CORR_Y_WGT_MB    = %5d\n", kFn, info->CNS_CRR_CORR_Y_WGT_MB);
    utilLOGD(LSC_LOG_MODULE, kTag, "[%s] DB: CNS_CRR_CORR_Y_WGT_LB    = %5d\n", kFn, info->CNS_CRR_CORR_Y_WGT_LB);
    utilLOGD(LSC_LOG_MODULE, kTag, "[%s] DB: CNS_CRR_CORR_Y_WGT_BB    = %5d\n", kFn, info->CNS_CRR_CORR_Y_WGT_BB);
    utilLOGD(LSC_LOG_MODULE, kTag, "[%s]     (final y_wgt pct         = %5d, %5d, %5d, %5d )\n", kFn, ub, mb,
             info->CNS_CRR_CORR_Y_WGT_LB, info->CNS_CRR_CORR_Y_WGT_BB);
    utilLOGD(LSC_LOG_MODULE, kTag, "[%s] DB: CNS_CRR_CORR_SAT_UB      = %5d\n", kFn, info->CNS_CRR_CORR_SAT_UB);
    utilLOGD(LSC_LOG_MODULE, kTag, "[%s] DB: CNS_CRR_CORR_SAT_LB      = %5d\n", kFn, info->CNS_CRR_CORR_SAT_LB);
    utilLOGD(LSC_LOG_MODULE, kTag, "[%s] DB: CNS_CRR_CORR_RG_WGT_UB   = %5d\n", kFn, info->CNS_CRR_CORR_RG_WGT_UB);
    utilLOGD(LSC_LOG_MODULE, kTag, "[%s] DB: CNS_CRR_CORR_RG_WGT_MB   = %5d\n", kFn, info->CNS_CRR_CORR_RG_WGT_MB);
    utilLOGD(LSC_LOG_MODULE, kTag, "[%s] DB: CNS_CRR_CORR_RG_WGT_LB   = %5d\n", kFn, info->CNS_CRR_CORR_RG_WGT_LB);
    utilLOGD(LSC_LOG_MODULE, kTag, "[%s] DB: CNS_CRR_CORR_RG_WGT_BB   = %5d\n", kFn, info->CNS_CRR_CORR_RG_WGT_BB);
    utilLOGD(LSC_LOG_MODULE, kTag, "[%s] DB: CNS_CRR_CORR_PROTECT_CTL = %5d\n", kFn, info->CNS_CRR_CORR_PROTECT_CTL);
    utilLOGD(LSC_LOG_MODULE, kTag, "[%s] DB: CNS_CRR_PROTECT_RATIO    = %5d\n", kFn, info->CNS_CRR_PROTECT_RATIO);
}

// Percentage of n cells, single precision, + 0.5 in double, truncated.
int32_t percent(int count, int n)
{
    // Two cells of three give 66.67 + 0.5, which truncates to 67. n must not be 0; the caller
    // accepts only grids of at least 2 x 2.
    const float p = static_cast<float>(count * 100) / static_cast<float>(n);
    return lsc_sat_i32(static_cast<double>(p) + 0.5);
}

// Protected gain of a cell whose candidate would put red below green.
//   n : red gain that makes the white-balanced red equal green
int32_t protect(const CRR_input_info* info, int64_t R1, int64_t G1, int64_t gG, int32_t out)
{
    // Solves awb_gain[0] * R1 * n = awb_gain[1] * G1 * gG for n. With equal white balance gains,
    // R1 = 200, G1 = 100 and gG = 8192 give n = 4096. The caller has already returned if
    // awb_gain[0] is 0.
    const float n = static_cast<float>(G1) * static_cast<float>(info->awb_gain[1]) * static_cast<float>(gG) /
                    static_cast<float>(R1) / static_cast<float>(info->awb_gain[0]);
    // The ratio is in Q12: 4096 keeps the limit at n and 2048 lowers it to half of n.
    const float p = static_cast<float>(info->CNS_CRR_PROTECT_RATIO) / 4096.0f;
    const float pn = p * n;
    // Control 1 drops the candidate and returns the scaled limit. Control 2 goes on to the smooth
    // maximum. Other values hand the candidate back unchanged, although the caller has already
    // counted the cell as protected.
    if (info->CNS_CRR_CORR_PROTECT_CTL == 1) return lsc_sat_i32(static_cast<double>(pn) + 0.5);
    if (info->CNS_CRR_CORR_PROTECT_CTL != 2) return out;

    // Larger root of (z - nq)(z - out) = k nq^2: a smooth maximum of the two.
    // A curve point of 0 gives k = 0, the plain maximum.
    const int32_t nq = lsc_sat_i32(static_cast<double>(pn) + 0.5);
    const int64_t P = info->CNS_CRR_CORR_PROTECT_CURVE_POINT;
    float k = 0.0f;
    if (P != 0) {
        // This reduces to 1 / P, so k is 1 / P^2: a curve point of 10 gives 0.01, and larger
        // points bring the curve closer to the plain maximum.
        const float r = static_cast<float>(P + 1) / static_cast<float>(P) - 1.0f;
        k = r * r;
    }
    const float fnq = static_cast<float>(nq);
    const float fout = static_cast<float>(out);
    const float A = fnq + fout;
    // A is the sum of the two roots at k = 0 and B is four times the constant term of the
    // quadratic. For nq = 4000, out = 3000 and k = 0.01, A is 7000, B is 47360000 and the root is
    // about 4140; with k = 0 it is exactly 4000.
    const float B = 4.0f * (fnq * fout - k * (fnq * fnq));
    float disc = A * A - B;
    // In exact arithmetic the discriminant is (nq - out)^2 + 4 k nq^2 and cannot be negative.
    // Float rounding can still push it below 0, and the square root would then be NaN.
    if (disc < 0.0f) disc = 0.0f;
    return lsc_sat_i32((A + std::sqrt(disc)) * 0.5f);
}

}  // namespace

// Moves the scene values and tuning words of para into the record that func_CRR_detection and
// func_CRR_correction read. Single fields are copied by name and the three matching runs as bytes.
// p_work_flag starts where the last run ends, so it is not set here.
void func_CRR_regs_parsing(CRR_input_info* info, CNS_UTIL_PARA para)
{
    if (info == nullptr) return;
    info->debug = para.debug;
    info->mode = para.ALGO_MODE;
    info->LV = para.ae_LV;
    for (int c = 0; c < 3; ++c) info->awb_gain[c] = para.awb_gain[c];
    info->face_num = face_limit(para.face_num);
    // Every slot is copied, including those past face_num, so no rectangle from an earlier call
    // stays in the record.
    for (int k = 0; k < CNS_MAX_FACES; ++k) info->face_rect[k] = para.face_rect[k];
    copy_run(info, offsetof(CRR_input_info, CNS_CRR_EN), para, offsetof(CNS_UTIL_PARA, CNS_CRR_EN), kIlcBytes);
    copy_run(info, offsetof(CRR_input_info, CNS_IR_misc), para, offsetof(CNS_UTIL_PARA, CNS_IR_misc), kIrBytes);
    copy_run(info, offsetof(CRR_input_info, crr_blk49), para, offsetof(CNS_UTIL_PARA, crr_blk49), kBlockBytes);

    // Logging comes after the copies and reads the destination, so it shows what the correction
    // will use.
    if (info->debug) {
        for (int i = 0; i < 4; ++i)
            utilLOGD(LSC_LOG_MODULE, kTag, "[%s] TsfPara_FW_IR_CONTROL1[%d]=%d\n", kParseFn, i,
                     info->TsfPara_FW_IR_CONTROL1[i]);
        utilLOGD(LSC_LOG_MODULE, kTag, "[%s] TsfPara_FW_IR_TBL[0]=%d\n", kParseFn, info->TsfPara_FW_IR_TBL[0]);
        utilLOGD(LSC_LOG_MODULE, kTag, "[%s] IR_leak_info[0]=%f\n", kParseFn,
                 static_cast<double>(info->IR_leak_info[0]));
    }
}

// Marks one cell in a row-major map of w cells per row when its white-balanced R/G reaches
// CNS_CRR_ROG_TH. Face cells and cells with centre weight 0 are passed over when those options are
// on. It only ever writes 1, so the caller has to clear the map before the first cell.
void func_CRR_detection(int* /*unused0*/, int* map, int* /*unused1*/, int R, int G, int /*unused2*/,
                        int x, int y, int w, int h, CRR_input_info* info,
                        ZEVRA_CNT_dump_Info* /*dump*/, int /*unused3*/)
{
    if (map == nullptr || info == nullptr) return;
    if (x < 0 || y < 0 || x >= w || y >= h) return;

    if (info->CNS_CRR_FD_EN == 1) {
        for (int k = 0; k < face_count(info); ++k) {
            const CNS_FACE_RECT& f = info->face_rect[k];
            // Cells on the edge of the rectangle count as part of the face here.
            if (f.x0 <= x && x <= f.x1 && f.y0 <= y && y <= f.y1) return;
        }
    }
    if (info->CNS_CRR_CFW_EN == 1 &&
        centre_weight(centre_distance(x, y, w, h), info->CNS_CRR_CFW_MAX_DIS, info->CNS_CRR_CFW_MIN_DIS) == 0)
        return;
    // White-balanced R/G in Q7, unsigned 32-bit.
    const uint32_t gG = 256u + static_cast<uint32_t>(info->awb_gain[1]) * static_cast<uint32_t>(G);
    uint32_t r = 0;
    // Below 512 the shifted green would be 0 and the division would fail. Such a cell keeps r = 0
    // and is marked only if the threshold is 0 or negative. The 256 added above rounds the shift
    // by 9: green 100 at gain 512 and red 100 at gain 1024 give (200 << 7) / 100 = 256, a ratio of
    // 2.
    if (gG >= 512u) {
        const uint32_t gR = 256u + static_cast<uint32_t>(info->awb_gain[0]) * static_cast<uint32_t>(R);
        r = ((gR >> 9) << 7) / (gG >> 9);
    }
    // Widening r keeps the comparison signed, so a negative threshold is not turned into a huge
    // unsigned one.
    if (static_cast<int64_t>(r) >= info->CNS_CRR_ROG_TH) map[x + static_cast<ptrdiff_t>(w) * y] = 1;
}

// Derives one IR strength for the frame, subtracts the scaled kernel from the red statistic and
// turns the result into a candidate gain per cell. Each cell then moves from its current gain
// toward the candidate by the product of its weights, and protection may replace the result. Rcur
// is both input and output. The early error returns come before any write to Rcur, Rout, cR or Y.
void func_CRR_correction(int* Rcur, int* Rout, unsigned int* cR, unsigned int* Y, int /*unused0*/,
                         int* /*unused1*/, int w, int h, CRR_input_info* info,
                         ZEVRA_CNT_dump_Info* /*dump*/, int* ratioOut)
{
    if (info == nullptr) return;
    // The unsigned cast turns negative modes into large values, so only 0 and 1 pass. This return
    // leaves the work flag as it was.
    if (static_cast<uint32_t>(info->mode) > 1u || info->CNS_CRR_EN != 1) return;

    int32_t* flag = info->p_work_flag;
    const int Q = info->gain_frac_bits;
    // Dividing the limit by h bounds w * h without overflowing, and h is known to be at least 2 by
    // then. The lower bound on Q keeps the rounding shift Q - 1 from going negative, and the
    // minimum grid size keeps the centre index at 0 or above.
    if (w < 2 || h < 2 || w > CRR_MAX_CELLS / h || Q < 1 || Q > 30 || info->stat_remap > 31) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[%s] [Error] grid %d x %d, gain bits %d, stat shift %d not supported\n",
                 kFn, w, h, Q, info->stat_remap);
        if (flag) *flag = 0;
        return;
    }
    if (Rcur == nullptr || Rout == nullptr || cR == nullptr || Y == nullptr || info->p_gain_b == nullptr ||
        info->p_gain_g == nullptr) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[%s] [Error] null plane\n", kFn);
        if (flag) *flag = 0;
        return;
    }
    const bool dbg = info->debug != 0;
    const int n = w * h;

    // Luma band of the Y weight by light value.
    const int64_t LV = info->LV;
    int32_t ub, mb;
    if (LV < info->CNS_CRR_CORR_LV_LB) {
        ub = info->CNS_CRR_CORR_Y_WGT_UB;
        mb = info->CNS_CRR_CORR_Y_WGT_MB;
    } else if (LV >= info->CNS_CRR_CORR_LV_UB) {
        ub = info->CNS_CRR_CORR_Y_WGT_UB2;
        mb = info->CNS_CRR_CORR_Y_WGT_MB2;
    } else {
        // Here LV lies between the two limits, so the span is positive. With limits 50 and 90, LV
        // = 70 takes the midpoint: 200 and 240 give 220.
        ub = low32(lerp_piece(info->CNS_CRR_CORR_Y_WGT_UB, info->CNS_CRR_CORR_Y_WGT_UB2, LV,
                              info->CNS_CRR_CORR_LV_LB, info->CNS_CRR_CORR_LV_UB));
        mb = low32(lerp_piece(info->CNS_CRR_CORR_Y_WGT_MB, info->CNS_CRR_CORR_Y_WGT_MB2, LV,
                              info->CNS_CRR_CORR_LV_LB, info->CNS_CRR_CORR_LV_UB));
    }

    // IR strength: light weight by IR percentage (Q12), LV weight by LV * 4096.
    const int32_t pct = round_away(info->IR_leak_info[0] * 4096.0f);
    int64_t lw;
    // The curve is flat outside the outer limits with two straight pieces between them. Each
    // branch relies on the test before it having failed, so pct is never below the lower end of
    // its piece.
    if (pct < info->CNS_IR_light_pct_LB) {
        lw = info->CNS_IR_light_wgt_LB;
    } else if (pct < info->CNS_IR_light_pct_MB) {
        lw = lerp_piece(info->CNS_IR_light_wgt_LB, info->CNS_IR_light_wgt_MB, pct, info->CNS_IR_light_pct_LB,
                        info->CNS_IR_light_pct_MB);
    } else if (pct < info->CNS_IR_light_pct_UB) {
        lw = lerp_piece(info->CNS_IR_light_wgt_MB, info->CNS_IR_light_wgt_UB, pct, info->CNS_IR_light_pct_MB,
                        info->CNS_IR_light_pct_UB);
    } else {
        lw = info->CNS_IR_light_wgt_UB;
    }
    // Shifting as unsigned keeps a negative or very large light value from being undefined
    // behaviour. The LV limits must be in the same Q12 form: a light value of 80 is compared as
    // 327680.
    const int32_t L = static_cast<int32_t>(static_cast<uint32_t>(info->LV) << 12);
    int64_t lvw;
    if (L < info->CNS_IR_LV_LB) {
        lvw = info->CNS_IR_LV_wgt_LB;
    } else if (L < info->CNS_IR_LV_UB) {
        lvw = lerp_piece(info->CNS_IR_LV_wgt_LB, info->CNS_IR_LV_wgt_UB, L, info->CNS_IR_LV_LB, info->CNS_IR_LV_UB);
    } else {
        lvw = info->CNS_IR_LV_wgt_UB;
    }
    const int32_t lw32 = low32(lw);
    const int32_t lvw32 = low32(lvw);
    // Both weights are Q12, so s is the amount removed where the kernel is 1. Weights 2048 and
    // 4096 with a maximum of 300 give 0.5 * 1 * 300 = 150.
    const float s = (static_cast<float>(lw32) / 4096.0f) * (static_cast<float>(lvw32) / 4096.0f) *
                    static_cast<float>(info->CNS_IR_correction_max);

    if (dbg) {
        log_settings(info, pct);
        utilLOGD(LSC_LOG_MODULE, kTag, "[%s] cur_IR_light_wgt = %5d \n", kFn, lw32);
        utilLOGD(LSC_LOG_MODULE, kTag, "[%s] cur_IR_LV_wgt    = %5d \n", kFn, lvw32);
    }

    // IR map: the red statistic with the estimated leakage removed.
    std::unique_ptr<float[]> K(new (std::nothrow) float[n]);
    std::unique_ptr<int32_t[]> M(new (std::nothrow) int32_t[n]);
    // The nothrow allocations report failure as null. Any failure here clears the flag and leaves
    // the gains as they came in.
    if (!K || !M || Regen_IR_kernel_from_packed_tbl(K.get(), info->TsfPara_FW_IR_TBL, w, h) != 0) {
        if (flag) *flag = 0;
        return;
    }
    for (int i = 0; i < n; ++i) {
        // With s = 150 and a kernel value of 0.5, a statistic of 500 becomes 425. The floor at 0
        // keeps a strong estimate from producing a negative gain ratio.
        const int32_t v = round_away(static_cast<float>(info->stat_r1[i]) - s * K[i]);
        M[i] = v < 0 ? 0 : v;
    }

    // On even grids this is the upper left of the four middle cells: row 23, column 31 on a 64 x
    // 48 grid.
    const int c = (h / 2 - 1) * w + w / 2 - 1;
    // This one cell stands for the whole map. The result steers only the log and the work flag;
    // the cell loop below runs either way.
    const bool ir_changed = M[c] != info->stat_r1[c];
    if (dbg) utilLOGD(LSC_LOG_MODULE, kTag, "[%s] ILC work [IR map calculation] = %d\n", kFn, ir_changed ? 1 : 0);

    for (int i = 0; i < n; ++i) {
        const float ratio = static_cast<float>(M[i]) / static_cast<float>(info->stat_r1[i]);
        // The candidate scales the gain as the statistic was scaled: 425 of 500 turns a gain of
        // 4000 into 3400. It must be taken before the cell loop overwrites Rcur.
        info->rr_gain_p2[i] = round_away(ratio * static_cast<float>(Rcur[i]));
    }
    if (dbg) {
        utilLOGD(LSC_LOG_MODULE, kTag, "[%s] rr_gain_p1[central] = %d\n", kFn, Rcur[c]);
        utilLOGD(LSC_LOG_MODULE, kTag, "[%s] rr_gain_p2[central] = %d\n", kFn, info->rr_gain_p2[c]);
        if (ir_changed) {
            utilLOGD(LSC_LOG_MODULE, kTag, "[%s] central IN_R  = %d\n", kFn, info->stat_r1[c]);
            utilLOGD(LSC_LOG_MODULE, kTag, "[%s] central OUT_R = %d\n", kFn, M[c]);
            log_detection_settings(info, ub, mb);
        }
    }

    const int64_t awbR = info->awb_gain[0];
    const int64_t awbG = info->awb_gain[1];
    const int64_t awbB = info->awb_gain[2];
    // A zero gain would make the colour ratios meaningless, and awb_gain[0] is also a divisor in
    // protect. rr_gain_p2 is already filled at this point, but the output planes are untouched.
    if (awbR == 0 || awbG == 0 || awbB == 0) {
        if (dbg) {
            utilLOGD(LSC_LOG_MODULE, kTag, "[%s] WB info is incorrect !! \n", kFn);
            utilLOGD(LSC_LOG_MODULE, kTag, "[%s] ILC work [Detection map calculation] : %3d \n", kFn, 0);
        }
        if (flag) *flag = 0;
        return;
    }

    // A count of 0 switches the face test off without a separate check in the cell loop.
    const int faces = info->CNS_CRR_FD_EN == 1 ? face_count(info) : 0;
    const bool cfw = info->CNS_CRR_CFW_EN == 1;
    const int64_t max_dis = info->CNS_CRR_CFW_MAX_DIS;
    const int64_t min_dis = info->CNS_CRR_CFW_MIN_DIS;
    // With Q = 13 the shift is 22, so a white balance of 512 and a gain of 8192 return the
    // statistic unchanged.
    const int64_t half = int64_t{1} << (Q + 8);     // rounding of the Q + 9 shift
    const int64_t half_q = int64_t{1} << (Q - 1);   // rounding of the Q shift
    // The luma limits are stored in steps of 16 statistic units: a setting of 10 is compared as
    // 160.
    const int64_t y_bb = 16 * int64_t{info->CNS_CRR_CORR_Y_WGT_BB};
    const int64_t y_lb = 16 * int64_t{info->CNS_CRR_CORR_Y_WGT_LB};
    const int64_t y_mb = 16 * int64_t{mb};
    const int64_t y_ub = 16 * int64_t{ub};
    int weighted = 0;
    int protected_cells = 0;

    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int i = y * w + x;
            const int64_t R1 = info->stat_r1[i];
            const int64_t G1 = info->stat_g1[i];
            const int64_t B1 = info->stat_b1[i];
            const int64_t gR = Rcur[i];
            const int64_t gG = info->p_gain_g[i];
            const int64_t gB = info->p_gain_b[i];

            int64_t fw = 1;
            for (int k = 0; k < faces; ++k) {
                const CNS_FACE_RECT& f = info->face_rect[k];
                // The strict comparisons leave the edge cells outside the face: a span from 10 to
                // 12 covers only 11.
                if (f.x0 < x && x < f.x1 && f.y0 < y && y < f.y1) { fw = 0; break; }
            }

            const int64_t wd = cfw ? centre_weight(centre_distance(x, y, w, h), max_dis, min_dis) : 256;

            // White-balanced values (Q13 gains x Q9 white balance -> statistic scale).
            const int64_t Rw = add64(mul64(mul64(awbR, R1), gR), half) >> (Q + 9);
            const int64_t Gw = add64(mul64(mul64(gG, G1), awbG), half) >> (Q + 9);
            const int64_t Bw = add64(mul64(mul64(gB, B1), awbB), half) >> (Q + 9);

            // Half of Gw is added for rounding. Rw = 150 and Gw = 100 give (50 + 19200) / 100 =
            // 192, which is 1.5; equal red and green give 128.
            const int64_t rg = low32(div64(add64(Gw >> 1, mul64(Rw, 128)), Gw));  // R/G, Q7
            const int64_t wrg = trapezoid(rg, info->CNS_CRR_CORR_RG_WGT_BB, info->CNS_CRR_CORR_RG_WGT_LB,
                                          info->CNS_CRR_CORR_RG_WGT_MB, info->CNS_CRR_CORR_RG_WGT_UB);

            int64_t mx = Rw, mn = Rw;
            if (Gw > mx) mx = Gw;
            if (Bw > mx) mx = Bw;
            if (Gw < mn) mn = Gw;
            if (Bw < mn) mn = Bw;
            // Saturation is the spread of the three channels over the midpoint of their extremes,
            // in Q12. Values 150, 100 and 110 give a midpoint of 125 and 50 / 125 * 4096, about
            // 1638. A midpoint below 1 leaves it at 0 and avoids the division.
            const int64_t m = add64(add64(mn, mx), 1) >> 1;
            int64_t sat = 0;
            if (m >= 1) {
                const float q = static_cast<float>(mx - mn) / static_cast<float>(m) * 4096.0f;
                sat = lsc_sat_i32(static_cast<double>(q) + 0.5);
            }
            int64_t wsat;
            if (sat < info->CNS_CRR_CORR_SAT_LB) {
                wsat = 256;
            } else if (sat >= info->CNS_CRR_CORR_SAT_UB) {
                wsat = 0;
            } else {
                // Falls from 256 at the lower limit toward 0 at the upper one. Limits 1000 and
                // 3000 with saturation 1638 give 256 - 81 = 175.
                wsat = 256 + (int64_t{info->CNS_CRR_CORR_SAT_LB} - sat) * 256 /
                                 (int64_t{info->CNS_CRR_CORR_SAT_UB} - info->CNS_CRR_CORR_SAT_LB);
            }

            const int64_t Yw = add64(add64(add64(mul64(59, Gw), mul64(30, Rw)), mul64(11, Bw)), 50) / 100;
            const int64_t wY = trapezoid(Yw, y_bb, y_lb, y_mb, y_ub);

            // The weights are Q8 and every product is rounded back to Q8, so with all of them at
            // 256 the result is CNS_CRR_STR itself. Strength 256, wrg 128, wY and wd 256 and wsat
            // 175 give 128 and then 88. Any weight of 0 makes W 0.
            const int64_t a = (mul64(info->CNS_CRR_STR, wrg) + 128) >> 8;
            const int64_t b = (wY * wd + 128) >> 8;
            const int64_t W = ((((mul64(a, b) + 128) >> 8) * wsat + 128) >> 8) * fw;
            if (W > 0) ++weighted;

            const int64_t change = mul64(W, int64_t{info->rr_gain_p2[i]} - gR);
            // Moves W / 256 of the way to the candidate. From 4000 toward 3400 with W = 88 the
            // change is -52800, which rounds to -206 and gives 3794. W = 0 keeps the gain exactly.
            int32_t out = low32(add64(gR, add64(change, 128) >> 8));

            // Compares white-balanced red at the new gain with green. Both sides carry the same
            // scale, so no shift is needed and no precision is lost. Cells whose gain did not
            // change are left alone, even if red is already below green.
            if (out != gR && info->CNS_CRR_CORR_PROTECT_CTL != 0 &&
                mul64(mul64(awbR, R1), out) < mul64(mul64(gG, G1), awbG)) {
                ++protected_cells;
                out = protect(info, R1, G1, gG, out);
            }

            // The outputs use the statistics without the added 1, while the weights above used the
            // stored values. They are formed after protection so that they match the final gain.
            const int64_t Rs = restat(R1, info);
            const int64_t Gs = restat(G1, info);
            const int64_t Bs = restat(B1, info);
            const int64_t q = div64(add64(mul64(out, 1024), (gG + 1) >> 1), gG);  // R/G gain, Q10
            // q is Q10 and the factor 16 lifts the result to Q14, so equal statistics with equal
            // gains give 16384.
            const int64_t ratio = div64(add64(mul64(mul64(q, Rs), 16), add64(Gs, 1) >> 1), Gs);  // Q14
            // Each channel is brought back to the statistic scale by the Q shift, then weighted
            // 10, 16 and 6 out of 32 for R, G and B. This is a different mix from the 30, 59 and
            // 11 percent that drive the Y weight.
            const int64_t luma = add64(add64(add64(mul64(10, add64(mul64(Rs, out), half_q) >> Q),
                                                mul64(16, add64(mul64(Gs, gG), half_q) >> Q)),
                                           mul64(6, add64(mul64(Bs, gB), half_q) >> Q)),
                                      16) >> 5;

            // gR was read at the start of the cell and no other cell is read, so overwriting the
            // input plane does not affect later cells.
            Rcur[i] = out;
            Rout[i] = out;
            cR[i] = static_cast<unsigned int>(low32(ratio));
            Y[i] = static_cast<unsigned int>(low32(luma));
            if (ratioOut) ratioOut[i] = low32(q);
        }
    }

    if (dbg && ir_changed) {
        utilLOGD(LSC_LOG_MODULE, kTag, "[%s] weighting map  > 0 : %3d %s \n", kFn, percent(weighted, n), "%");
        utilLOGD(LSC_LOG_MODULE, kTag, "[%s] protection map > 0 : %3d %s \n", kFn, percent(protected_cells, n), "%");
        utilLOGD(LSC_LOG_MODULE, kTag, "[%s] ILC work [Detection map calculation] : %3d \n", kFn,
                 weighted > 0 ? 1 : 0);
    }
    // Reports work only if the centre cell of the IR map changed and at least one cell had a
    // positive weight. The output planes have been written even when the flag is 0.
    if (flag) *flag = (ir_changed && weighted > 0) ? 1 : 0;
}
