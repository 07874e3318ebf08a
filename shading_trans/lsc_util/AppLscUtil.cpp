// Ratio adjustment and zoom interpolation of shading tables on the host's
// working buffer.
#include "shading_trans/lsc_util/AppLscUtil.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "lsc_common.h"
#include "lsc_table_eval.h"
#include "lsc_table_fit.h"
#include "platform/util_log.h"
#include "platform/util_misc.h"
#include "platform/util_property.h"

namespace {

constexpr const char* kTag = "ShadingTrans_RA";
constexpr int kFitAllChannels = 1;

// The offset counts bytes whatever T is, because the pointer moves as uint8_t before the cast. The
// offset must therefore suit T's alignment.
template <typename T>
T* at(void* buf, int64_t offset)
{
    return reinterpret_cast<T*>(static_cast<uint8_t*>(buf) + offset);
}

// Stores pointers into the host's buffer and owns nothing, so the buffer must outlive every later
// use of the spline set. The six work areas follow one another at a fixed stride.
void carve_spline(void* buf, SPLINE_STRUCT* s)
{
    s->rindex = at<int32_t>(buf, LSC_UTIL_SPLINE_RINDEX);
    s->cindex = at<int32_t>(buf, LSC_UTIL_SPLINE_CINDEX);
    s->gain = at<int32_t>(buf, LSC_UTIL_SPLINE_GAIN);
    int32_t** work[6] = {&s->work1, &s->work2, &s->work3, &s->work4, &s->work5, &s->work6};
    for (int k = 0; k < 6; ++k) *work[k] = at<int32_t>(buf, LSC_UTIL_SPLINE_WORK + k * LSC_UTIL_SPLINE_WORK_BYTES);
}

// The request's grid, 1..65 points a side; a coefficient input needs blocks
// and a fitted output a dense grid that the fit reads as the table's own.
bool grid_ok(const LSC_PARAM_T& p, bool coef_input, bool fitted, const char* who)
{
    const int gx = p.grid_x, gy = p.grid_y;
    // A coefficient table holds one record for each block between points, (gx - 1)(gy - 1) in all,
    // so a side of one point would leave no block to read.
    const int lo = coef_input ? 2 : 1;
    if (gx < lo || gy < lo || gx > LSC_UTIL_MAX_GRID || gy > LSC_UTIL_MAX_GRID) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[%s] grid %d x %d outside %d..%d points\n", who, gx, gy, lo,
                 LSC_UTIL_MAX_GRID);
        return false;
    }
    // A zero in either dense dimension means that no dense grid was asked for, and the comparison
    // is skipped. A fitted 17 x 17 table with a dense grid of 33 x 33 is refused.
    const bool dense = p.grid_num_max_x >= 1 && p.grid_num_max_y != 0;
    if (fitted && dense && (p.grid_num_max_x != gx || p.grid_num_max_y != gy)) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[%s] dense grid %d x %d is not the table's %d x %d\n", who, p.grid_num_max_x,
                 p.grid_num_max_y, gx, gy);
        return false;
    }
    return true;
}

// The area pointer stays null until the matching initialiser has been given a buffer, so it
// doubles as the "initialised" mark.
bool armed(const void* area, const char* who, const char* init)
{
    if (area) return true;
    utilLOGE(LSC_LOG_MODULE, kTag, "[%s] no working buffer: call %s first\n", who, init);
    return false;
}

// Fit of a packed table into a coefficient table. The gain planes of grids
// above 4096 points lie behind the coefficient array.
int fit_packed(LSC_PARAM_T* p, unsigned int* packed, unsigned int* out, int* coef, SPLINE_STRUCT s)
{
    // Recovers the start of the working buffer from rindex, which carve_spline placed at this same
    // offset.
    void* buf = reinterpret_cast<uint8_t*>(s.rindex) - LSC_UTIL_SPLINE_RINDEX;
    const int gx = p->grid_x, gy = p->grid_y;
    // The planes need 16 bytes a point, four 32-bit gains. At 65 x 65 that is 67600 bytes. The
    // spline set arrives by value, so moving its gain pointer here leaves the object's own set as
    // it was.
    if (16 * static_cast<int64_t>(gx) * gy > LSC_UTIL_SPLINE_GAIN_BYTES)
        s.gain = at<int32_t>(buf, lsc_util_fit_end(gx, gy) - 16 * static_cast<int64_t>(gx) * gy);
    const int r = FixedPoint_shadingSplineFromGainData(p, packed, out, coef, &s, kFitAllChannels);
    // An overflow and a refused geometry are not told apart here: whatever differs from LSC_FIT_OK
    // becomes LSC_UTIL_FIT_FAILED.
    return r == LSC_FIT_OK ? LSC_UTIL_OK : LSC_UTIL_FIT_FAILED;
}

size_t points(const LSC_PARAM_T& p) { return static_cast<size_t>(p.grid_x) * static_cast<size_t>(p.grid_y); }

}  // namespace

// The result approaches a b / L from min(a, b) in steps of 256, so weight 0 leans to a and a large
// weight to b. With a = 8192, b = 16384, w = 128: L = 12288, t = 10923, kA = 33, kB = 10, and the
// result is 8192 + 2560 = 10752.
uint32_t lsc_zoom_blend_gain(uint32_t a, uint32_t b, uint32_t w)
{
    // The search's two stop conditions are monotone in c, so the first c
    // that meets either is found directly: c > hi from step kA on, and
    // (c + 256) L >= a b from step kB on.
    const uint64_t lo = std::min(a, b), hi = std::max(a, b);
    const uint64_t ab = static_cast<uint64_t>(a) * b;
    // w must not exceed 256, or the unsigned 256 - w would wrap. The zoom entry point masks its
    // weight to 0..255.
    const uint64_t L = (static_cast<uint64_t>(a) * w + static_cast<uint64_t>(b) * (256 - w)) >> 8;
    const uint64_t kA = (hi - lo) / 256 + 1;
    uint64_t kB;
    // Keeps a zero L away from the division below. When a b is zero too, the product test already
    // holds at the first candidate, hence step 0.
    if (L == 0) {
        kB = ab == 0 ? 0 : kA;
    } else {
        const uint64_t t = (ab + L - 1) / L;  // the least c + 256 that stops
        // This is (t - lo - 256) / 256 rounded up. The guard first takes out the cases where the
        // first candidate is already enough.
        kB = t <= lo + 256 ? 0 : (t - lo - 1) / 256;
    }
    return static_cast<uint32_t>((lo + 256 * std::min(kA, kB)) & 0xFFFFu);
}

// Returns null when the allocation fails. The new object has no buffers yet, so its main calls
// refuse to run until the matching initialiser is called. Release it through destroyInstance.
QORLscUtil* AppLscUtil::getInstance()
{
    utilDrvb();
    return new (std::nothrow) AppLscUtil();
}

void AppLscUtil::destroyInstance(QORLscUtil* p) { delete p; }

AppLscUtil::~AppLscUtil() {}

// Uses the same spline and coefficient offsets as the ZM set, so one buffer given to both
// initialisers would make the two sets share those areas.
void AppLscUtil::init_ra_working_buffer(int* workBuf)
{
    carve_spline(workBuf, &ra_spline);
    ra_coef_work = at<int>(workBuf, LSC_UTIL_COEF_WORK);
    ra_grid_gain = at<int>(workBuf, LSC_UTIL_RA_GRID_GAIN);
    ra_blk = at<_ShadingBlock>(workBuf, LSC_UTIL_RA_BLK);
    ra_out = at<unsigned int>(workBuf, LSC_UTIL_RA_OUT);
}

void AppLscUtil::init_zm_working_buffer(int* workBuf)
{
    carve_spline(workBuf, &zm_spline);
    zm_coef_work = at<int>(workBuf, LSC_UTIL_COEF_WORK);
    zm_out = at<unsigned int>(workBuf, LSC_UTIL_ZM_OUT);
}

void AppLscUtil::LscRaSwInit(void* workBuf)
{
    int found = -1;
    const int enable = utilPropertyGetInt("debug.tsfcore.enable", 0, &found);
    if (found >= 1 && enable != 0)
        for (int i = 0; i < file_reversion.count && i < 8; ++i) utilLOGD(LSC_LOG_MODULE, kTag, " %d", file_reversion.rev[i]);
    // A null buffer returns after the optional revision log and leaves earlier pointers in place.
    if (!workBuf) return;
    // The host's buffer must hold at least this many bytes, since the clear runs without any size
    // check.
    std::memset(workBuf, 0, LSC_UTIL_RA_CLEAR_BYTES);
    init_ra_working_buffer(static_cast<int*>(workBuf));
}

void AppLscUtil::LscZmItpSwInit(void* workBuf)
{
    if (!workBuf) return;
    std::memset(workBuf, 0, LSC_UTIL_ZM_CLEAR_BYTES);
    init_zm_working_buffer(static_cast<int*>(workBuf));
}

// Brings the input to unpacked grid gains, lets lsc_ra turn them into packed gains in ra_out, then
// either fits those into a coefficient table or copies them out.
int AppLscUtil::LscRaSwMain(void* param)
{
    constexpr const char* kFn = "LscRaSwMain";
    auto* ra = static_cast<LSC_RA_STRUCT*>(param);
    if (!ra || !ra->input || !ra->output) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[%s] null request or table\n", kFn);
        return LSC_UTIL_UNSUPPORTED;
    }
    if (!armed(ra_out, kFn, "LscRaSwInit")) return LSC_UTIL_UNSUPPORTED;
    LSC_PARAM_T* p = &ra->lsc_param;
    if (!grid_ok(*p, ra->input_type != 0, ra->output_type != 0, kFn)) return LSC_UTIL_UNSUPPORTED;
    const int gx = p->grid_x, gy = p->grid_y;
    // At ratio 32 a coefficient table asked back as coefficients is copied as it stands, which
    // skips the evaluation and the fit. A 17 x 17 grid copies 256 block records, and memmove
    // allows input and output to overlap.
    if (ra->ratio == 32 && ra->input_type == 1 && ra->output_type == 1) {
        std::memmove(ra->output, ra->input, static_cast<size_t>(LSC_BYTES_PER_BLOCK) * (gx - 1) * (gy - 1));
        return LSC_UTIL_OK;
    }
    if (ra->input_type == 0)
        std::memmove(ra_grid_gain, ra->input, 16 * points(*p));
    else
        lsctbl_to_lscgrid_gain(p, reinterpret_cast<int*>(ra->input), ra_grid_gain, ra_blk);
    lsc_ra(ra->ratio, ra_out, ra->lsc_ra_arg, ra_grid_gain, p, ra_blk);
    if (ra->output_type != 0) return fit_packed(p, ra_out, ra->output, ra_coef_work, ra_spline);
    // Packed output takes 8 bytes a point: two words of two 16-bit gains.
    std::memmove(ra->output, ra_out, 8 * points(*p));
    return LSC_UTIL_OK;
}

int AppLscUtil::LscZmItpSwMain(void* param)
{
    constexpr const char* kFn = "LscZmItpSwMain";
    auto* zm = static_cast<LSC_ZMITP_STRUCT*>(param);
    if (!zm) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[%s] null request\n", kFn);
        return LSC_UTIL_UNSUPPORTED;
    }
    if (zm->input_type != 0) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[%s] input type %d is not a packed gain table\n", kFn, zm->input_type);
        return LSC_UTIL_UNSUPPORTED;
    }
    if (!zm->table_a || !zm->table_b || !zm->output) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[%s] null table\n", kFn);
        return LSC_UTIL_UNSUPPORTED;
    }
    if (!armed(zm_out, kFn, "LscZmItpSwInit")) return LSC_UTIL_UNSUPPORTED;
    LSC_PARAM_T* p = &zm->lsc_param;
    const bool fitted = zm->output_type != 0;
    if (!grid_ok(*p, false, fitted, kFn)) return LSC_UTIL_UNSUPPORTED;
    // Plain gain output is blended straight into the caller's table. A fitted one goes through
    // zm_out first, because the fit needs the whole packed table as its input.
    unsigned int* dst = fitted ? zm_out : zm->output;
    // Only the low byte counts, so a weight of 256 acts as 0.
    const uint32_t w = static_cast<uint32_t>(zm->weight) & 0xFFu;
    const size_t words = 2 * points(*p);
    for (size_t i = 0; i < words; ++i) {
        const uint32_t a = zm->table_a[i], b = zm->table_b[i];
        // The two halves are blended apart, and each result is already cut to 16 bits, so neither
        // spills into the other.
        dst[i] = lsc_zoom_blend_gain(a & 0xFFFFu, b & 0xFFFFu, w) | lsc_zoom_blend_gain(a >> 16, b >> 16, w) << 16;
    }
    if (!fitted) return LSC_UTIL_OK;
    return fit_packed(p, zm_out, zm->output, zm_coef_work, zm_spline);
}
