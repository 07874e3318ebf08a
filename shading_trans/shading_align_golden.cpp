// Golden-unit alignment of a shading table and its ratio helpers.
#include <algorithm>
#include <cstdlib>
#include <memory>

#include "ShadingTrans.h"
#include "lsc_common.h"
#include "lsc_table_fit.h"
#include "platform/util_log.h"
#include "platform/util_misc.h"
#include "shading_trans/working_buf_layout.h"
#include "tsf_host_records.h"

namespace {

using shading_trans::kCoreTag;
using shading_trans::kUtilTag;

constexpr const char* kFn = "shading_align_golden";
constexpr int kRevision = 2504181;
constexpr int kXyEntries = 1032;  // room for grid_x + grid_y up to 258
constexpr int kXyPoints = kXyEntries / 4;
constexpr uint32_t kUnityPair = 0x20002000u;  // two Q13 gains of 1.0
constexpr int32_t kOne = 8192;

// The planes come from calloc, so they must go back through free; the default delete[] of
// unique_ptr would not match.
struct PlanesFree {
    void operator()(uint32_t* p) const { std::free(p); }
};
using Planes = std::unique_ptr<uint32_t[], PlanesFree>;

// Keeps the low 32 bits of a pointer for the %08x fields of the log. On a 64-bit target the upper
// half is dropped, so use the value for display only.
uint32_t low_bits(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// The Part's request checks, in order; each failure writes its lines.
bool validate(const SHADING_ALIGN_CONF& a)
{
    const SHADING_TBL_INFO &in = a.input, &out = a.output, &go = a.golden, &ca = a.cali;
    // A generic lambda, so that one short call can carry any mix of format arguments to the core
    // log tag.
    auto E = [](auto... args) { utilLOGE(LSC_LOG_MODULE, kCoreTag, args...); };
    if (!in.table || !out.table || !go.table || !ca.table) {
        E("[%s] Null input table!\n", kFn);
        E("[%s] align.input.table(0x%08x), align.output.table(0x%08x), align.golden.table(0x%08x), "
          "align.cali.table(0x%08x)\n",
          kFn, low_bits(in.table), low_bits(out.table), low_bits(go.table), low_bits(ca.table));
        return false;
    }
    // The golden-unit table is left out because it is optional; validate_more checks it when it is
    // present.
    const SHADING_TBL_INFO* four[4] = {&in, &out, &go, &ca};
    if (std::any_of(four, four + 4, [](auto d) { return d->img_width == 0 || d->img_height == 0; })) {
        E("[%s] Image width/height must > 0!\n", kFn);
        E("[%s] align.input.img_width(%d), align.input.img_height(%d), align.output.img_width(%d), "
          "align.output.img_height(%d)\n",
          kFn, in.img_width, in.img_height, out.img_width, out.img_height);
        E("[%s] align.golden.img_width(%d), align.golden.img_height(%d), align.cali.img_width(%d), "
          "align.cali.img_height(%d)\n",
          kFn, go.img_width, go.img_height, ca.img_width, ca.img_height);
        return false;
    }
    auto small = [](const SHADING_TBL_INFO* d) {
        return static_cast<unsigned>(d->grid_x) < 3u || static_cast<unsigned>(d->grid_y) < 3u;
    };
    if (std::any_of(four, four + 4, small)) {
        E("[%s] Grid number must > 2!\n", kFn);
        E("[%s] align.input.grid_x(%d), align.input.grid_y(%d), align.output.grid_x(%d), align.output.grid_y(%d)\n",
          kFn, in.grid_x, in.grid_y, out.grid_x, out.grid_y);
        E("[%s] align.golden.grid_x(%d), align.golden.grid_y(%d), align.cali.grid_x(%d), align.cali.grid_y(%d)\n",
          kFn, go.grid_x, go.grid_y, ca.grid_x, ca.grid_y);
        return false;
    }
    if (std::any_of(four, four + 4, [](auto d) { return d->bayer > 3; })) {
        E("[%s] Bayer order incorrect (must be 0~3)!\n", kFn);
        E("[%s] align.input.bayer(%d), align.output.bayer(%d), align.golden.bayer(%d), align.cali.bayer(%d)\n", kFn,
          in.bayer, out.bayer, go.bayer, ca.bayer);
        return false;
    }
    // The cast turns a negative index into a huge one, so a single comparison refuses both ends of
    // the range.
    if (std::any_of(four, four + 4, [](auto d) { return static_cast<unsigned>(d->ratio_idx) > 10u; })) {
        E("[%s] One of the ratio indexs is incorrect (0~10)!\n", kFn);
        E("[%s] align.input.ratio_idx(%d), align.output.ratio_idx(%d), align.golden.ratio_idx(%d), "
          "align.cali.ratio_idx(%d)\n",
          kFn, in.ratio_idx, out.ratio_idx, go.ratio_idx, ca.ratio_idx);
        return false;
    }
    // The input has to describe the whole image: no offset, a crop equal to the image, ratio index
    // 0 and separate greens.
    if (in.offset_x != 0 || in.offset_y != 0 || in.ratio_idx != 0 || in.crop_width != in.img_width ||
        in.crop_height != in.img_height || in.grgb_same != 0) {
        E("[%s] One of the input info is incorrect!\n", kFn);
        E("align.input.offset_x(%d), must be 0.\n", in.offset_x);
        E("align.input.offset_y(%d), must be 0.\n", in.offset_y);
        E("align.input.ratio_idx(%d), must be 0.\n", in.ratio_idx);
        E("align.input.crop_width(%d) should equal to align.input.img_width(%d).\n", in.crop_width, in.img_width);
        E("align.input.crop_height(%d) should equal to align.input.img_height(%d).\n", in.crop_height,
          in.img_height);
        E("align.input.grgb_same(%d) must be SHADING_GRGB_SAME_NO.\n", in.grgb_same);
        return false;
    }
    return true;
}

// Checks of our own: the output is a coefficient table at the input's grid,
// a requested golden-unit table is described like the others, and the
// NVRAM record is given.
bool validate_more(const SHADING_ALIGN_CONF& a)
{
    const SHADING_TBL_INFO &in = a.input, &out = a.output, &gu = a.gu;
    // The final fit takes its geometry from the input and writes into the output's table, so
    // differing grids would give a table that its own description does not match.
    if (out.grid_x != in.grid_x || out.grid_y != in.grid_y || out.table_type == 0) {
        utilLOGE(LSC_LOG_MODULE, kCoreTag, "[%s] output must be a coefficient table of the input's %d x %d grid "
                 "(output %d x %d, type %d)\n", kFn, in.grid_x, in.grid_y, out.grid_x, out.grid_y, out.table_type);
        return false;
    }
    // A null table means that no golden-unit table is wanted, and its other fields are then not
    // looked at.
    if (gu.table && (gu.img_width == 0 || gu.img_height == 0 || static_cast<unsigned>(gu.grid_x) < 3u ||
                     static_cast<unsigned>(gu.grid_y) < 3u || gu.bayer > 3 || static_cast<unsigned>(gu.ratio_idx) > 10u)) {
        utilLOGE(LSC_LOG_MODULE, kCoreTag, "[%s] align.gu: image %d x %d, grid %d x %d, bayer %d, ratio_idx %d\n", kFn,
                 gu.img_width, gu.img_height, gu.grid_x, gu.grid_y, gu.bayer, gu.ratio_idx);
        return false;
    }
    if (!a.nvram) {
        utilLOGE(LSC_LOG_MODULE, kCoreTag, "[%s] Null NVRAM record!\n", kFn);
        return false;
    }
    return true;
}

// Grids laid into the object's working buffer and the local xy array.
bool grids_fit(const SHADING_ALIGN_CONF& a, int n, int wx, int wy)
{
    struct Grid {
        const char* name;
        int gx, gy;
    };
    // An absent golden-unit table enters as the smallest accepted grid, 3 x 3, so the loop needs
    // no special case for it.
    const Grid grids[] = {{"working", wx, wy},
                          {"cali", a.cali.grid_x, a.cali.grid_y},
                          {"golden", a.golden.grid_x, a.golden.grid_y},
                          {"input", a.input.grid_x, a.input.grid_y},
                          {"gu", a.gu.table ? a.gu.grid_x : 3, a.gu.table ? a.gu.grid_y : 3}};
    for (const Grid& g : grids)
        if (!shading_trans::grid_within(n, g.gx, g.gy)) {
            utilLOGE(LSC_LOG_MODULE, kCoreTag, "[%s] %s grid %d x %d exceeds the object's %d points\n", kFn, g.name,
                     g.gx, g.gy, n);
            return false;
        }
    // The coordinate array of shading_align_golden has a fixed size on the stack, so the sum of
    // the input's sides is limited apart from the point count.
    if (!shading_trans::xy_within(kXyPoints, a.input.grid_x, a.input.grid_y)) {
        utilLOGE(LSC_LOG_MODULE, kCoreTag, "[%s] input grid %d x %d: grid_x + grid_y above %d\n", kFn, a.input.grid_x,
                 a.input.grid_y, kXyPoints);
        return false;
    }
    return true;
}

// Moves source channel j of every packed point to channel map_bayer[j].
bool bayer_order(uint32_t* t, int points, int bayer, const char* which)
{
    if (bayer < 0 || bayer > 3) {
        utilLOGE(LSC_LOG_MODULE, kCoreTag, "Incorrect bayer order, align.%s.bayer : %d\n", which, bayer);
        return false;
    }
    // Each row undoes itself when applied twice, so it serves for both directions. For bayer 1 the
    // row swaps channels 0 and 1 as well as 2 and 3.
    static constexpr int kMap[4][4] = {{0, 1, 2, 3}, {1, 0, 3, 2}, {2, 3, 0, 1}, {3, 2, 1, 0}};
    if (bayer == 0) return true;
    for (int i = 0; i < points; ++i) {
        uint32_t* w = t + 2 * static_cast<ptrdiff_t>(i);
        uint32_t g[4];
        // All four gains are read before either word is written, since source and target are the
        // same two words.
        for (int j = 0; j < 4; ++j) g[kMap[bayer][j]] = lsc_packed_gain(w, j);
        w[0] = g[0] | g[1] << 16;
        w[1] = g[2] | g[3] << 16;
    }
    return true;
}

int points_of(const SHADING_TBL_INFO& d) { return d.grid_x * d.grid_y; }

// Harmonic mean of the two greens of every packed point.
bool merge_greens(uint32_t* t, int points, const char* msg)
{
    for (int i = 0; i < points; ++i) {
        uint32_t* w = t + 2 * static_cast<ptrdiff_t>(i);
        // Channel 1 is the high half of the first word and channel 2 the low half of the second.
        // Greens 8000 and 12000 give (96000000 + 5000) / 10000 = 9600. The largest 16-bit product
        // plus the rounding term still fits in 32 bits.
        const uint32_t a = lsc_packed_gain(w, 1), b = lsc_packed_gain(w, 2), s = a + b;
        // A sum below 2 would make s / 2 zero and the next division invalid. Points before the
        // failing one have already been merged by then.
        if (s < 2) {
            utilLOGE(LSC_LOG_MODULE, kCoreTag, "%s", msg);
            return false;
        }
        const uint32_t h = (a * b + s / 4) / (s / 2);
        w[0] = (w[0] & 0xFFFFu) | h << 16;
        w[1] = (w[1] & 0xFFFF0000u) | (h & 0xFFFFu);
    }
    return true;
}

// Turns packed points into four planes, channel after channel, so planes needs room for 4 * points
// values.
void unpack(const uint32_t* t, int points, uint32_t* planes)
{
    for (int i = 0; i < points; ++i)
        for (int c = 0; c < 4; ++c)
            planes[c * static_cast<ptrdiff_t>(points) + i] = lsc_packed_gain(t + 2 * static_cast<ptrdiff_t>(i), c);
}

void corner_line(const char* fmt, const uint32_t* planes, int gx, int gy)
{
    const ptrdiff_t n = static_cast<ptrdiff_t>(gx) * gy;
    // The corners run first row left and right, then last row left and right. Below, k / 4 picks
    // the corner and k % 4 the channel.
    const ptrdiff_t at[4] = {0, gx - 1, static_cast<ptrdiff_t>(gy - 1) * gx, n - 1};
    int v[16];
    for (int k = 0; k < 16; ++k) v[k] = static_cast<int>(planes[(k % 4) * n + at[k / 4]]);
    utilLOGD(LSC_LOG_MODULE, kCoreTag, fmt, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11],
             v[12], v[13], v[14], v[15]);
}

// Orientation 1 mirrors each row, 2 exchanges the rows top to bottom, and 3 does both, a half
// turn. Any other value leaves the plane alone.
void orient(uint32_t* plane, int gx, int gy, int afn)
{
    if (afn == 1 || afn == 3)
        for (int y = 0; y < gy; ++y) std::reverse(plane + static_cast<ptrdiff_t>(y) * gx, plane + static_cast<ptrdiff_t>(y + 1) * gx);
    // Going only to gy / 2 swaps each pair once; a middle row of an odd grid stays where it is.
    if (afn == 2 || afn == 3)
        for (int y = 0; y < gy / 2; ++y)
            std::swap_ranges(plane + static_cast<ptrdiff_t>(y) * gx, plane + static_cast<ptrdiff_t>(y + 1) * gx,
                             plane + static_cast<ptrdiff_t>(gy - 1 - y) * gx);
}

// A reference table brought to the working grid in place: unpacked at
// `scratch`, oriented, resampled into `resampled`, repacked.
void to_working_grid(SHADING_TBL_INFO& ref, int afn, int wx, int wy, uint32_t* scratch, uint32_t* resampled,
                     bool unit, bool debug)
{
    // The result overwrites ref.table, which therefore needs room for wx * wy points. ref.grid_x
    // and ref.grid_y keep the old size, so code after this call must count with the working grid.
    const int gx = ref.grid_x, gy = ref.grid_y;
    const ptrdiff_t n = static_cast<ptrdiff_t>(gx) * gy, wn = static_cast<ptrdiff_t>(wx) * wy;
    unpack(ref.table, static_cast<int>(n), scratch);
    if (unit && debug)
        corner_line("[shading_align_golden] Before Rotation Unit OTP=(%d %d %d %d) (%d %d %d %d) (%d %d %d %d) "
                    "(%d %d %d %d)\n",
                    scratch, gx, gy);
    // Orientation comes before resampling and works on the table's own grid, plane by plane, since
    // a packed point would have to be moved as a pair of words.
    for (int c = 0; c < 4; ++c) orient(scratch + c * n, gx, gy, afn);
    if (unit && debug)
        corner_line("[shading_align_golden] After Rotation Unit OTP=(%d %d %d %d) (%d %d %d %d) (%d %d %d %d) "
                    "(%d %d %d %d)\n",
                    scratch, gx, gy);
    for (int c = 0; c < 4; ++c)
        BilinearScaling(reinterpret_cast<int*>(resampled) + c * wn, reinterpret_cast<int*>(scratch) + c * n, gx, gy, wx,
                        wy);
    for (ptrdiff_t i = 0; i < wn; ++i) {
        const uint32_t* g = resampled + i;
        ref.table[2 * i] = (g[0] & 0xFFFFu) | g[wn] << 16;
        ref.table[2 * i + 1] = (g[2 * wn] & 0xFFFFu) | g[3 * wn] << 16;
    }
}

// (int32)(unit * 8192 * 8192 / golden) >> 13, in double, saturating.
int32_t gain_ratio(uint32_t unit, uint32_t golden)
{
    // Returns the ratio in Q13, so equal gains give 8192 and a unit gain of 8192 against a golden
    // one of 16384 gives 4096. Double holds the large product, and saturation keeps a huge
    // quotient within int32.
    return lsc_sat_cast<int32_t>(static_cast<double>(unit) * 8192.0 * 8192.0 / static_cast<double>(golden)) >> 13;
}

}  // namespace

// Returns 1 when all ratios lie within the band around 1.0 and 0 at the first one outside. Both
// 16-bit halves of every word are tested, so count is in words, two per point.
int check_gu_gain_ratio(const uint32_t* unit, const uint32_t* golden, int count, int thd)
{
    utilLOGD(LSC_LOG_MODULE, kUtilTag, "[OTP Align]ratio_thd: %d\n", thd);
    if (count < 1) return 1;
    // The threshold is a percentage and never drops below 20. At 20 the band is 1638, which
    // accepts ratios from 6554 to 9830.
    const int t = std::max(thd, 20);
    const int64_t band = static_cast<uint32_t>(t) * 8192u / 100u;
    for (int i = 0; i < count; ++i)
        for (int h = 0; h < 2; ++h) {
            const uint32_t u = (unit[i] >> (16 * h)) & 0xFFFFu, g = (golden[i] >> (16 * h)) & 0xFFFFu;
            const int32_t r = gain_ratio(u, g);
            if (r < kOne - band || r > kOne + band) {
                utilLOGE(LSC_LOG_MODULE, kUtilTag, "[Warning][OTP Align] The Gu gain ratio is over than %d%%!\n", t);
                return 0;
            }
        }
    return 1;
}

// Raises each channel whose smallest gain is below 8192 by a common factor, which keeps the shape
// of its plane. Returns 0 when a channel has a zero minimum.
int normalize_min_gain_to_1x(uint32_t* planes, int total)
{
    if (total < 4) return 1;
    // The planes lie one after another, so the quarter marks bound the channels. The last product
    // is taken in 64 bits because 3 * total could overflow an int.
    const int start[5] = {0, total / 4, total >> 1, static_cast<int>((3 * static_cast<int64_t>(total)) >> 2), total};
    int32_t factor[4] = {};
    bool scale[4] = {};
    for (int c = 0; c < 4; ++c) {
        int32_t m = LSC_EVAL_CAP_UNPACKED;
        for (int i = start[c]; i < start[c + 1]; ++i) m = std::min(m, static_cast<int32_t>(planes[i]));
        if (m >= kOne) continue;
        // A zero cannot be scaled up to 1x. All factors are found before any plane is scaled, so
        // this failure leaves the data unchanged.
        if (m == 0) return 0;
        // 8388608 is 8192 * 1024, so this is 8192 / m in Q10, rounded. A minimum of 4096 gives
        // 2048, which the second loop turns into exactly 8192.
        factor[c] = lsc::div32(lsc::add32(m >> 1, 8388608), m);  // Q10
        scale[c] = true;
        utilLOGW(LSC_LOG_MODULE, kUtilTag, "Less than 1x gain detected in channel %d\n", c);
    }
    for (int c = 0; c < 4; ++c) {
        if (!scale[c]) continue;
        const uint32_t f = static_cast<uint32_t>(factor[c]);
        for (int i = start[c]; i < start[c + 1]; ++i) planes[i] = (planes[i] * f + 512u) >> 10;
    }
    return 1;
}

// Computes a * c / golden for each 16-bit half, rounded and capped to LSC_EVAL_CAP_PACKED. If
// either golden half is zero it returns 0 and does not write out.
int three_way_merge(uint32_t a, uint32_t golden, uint32_t c, uint32_t* out)
{
    if ((golden & 0xFFFFu) == 0 || (golden >> 16) == 0) {
        utilLOGE(LSC_LOG_MODULE, kUtilTag, "[Error][ShadingTrans_core][three_way_merge]golden_ref_gain b1 is zero.\n");
        return 0;
    }
    uint32_t v[2];
    for (int h = 0; h < 2; ++h) {
        const uint32_t ah = (a >> (16 * h)) & 0xFFFFu, gh = (golden >> (16 * h)) & 0xFFFFu, ch = (c >> (16 * h)) & 0xFFFFu;
        v[h] = std::min((ah * ch + gh / 2) / gh, static_cast<uint32_t>(LSC_EVAL_CAP_PACKED));
    }
    *out = v[0] | v[1] << 16;
    return 1;
}

// Evaluates the input on a working grid, brings the unit (cali) and golden tables to that grid,
// multiplies each input gain by unit over golden, and fits the result into the output's
// coefficient table. The cali and golden tables are used as work space and change, so a caller who
// needs the originals must pass copies.
int ShadingTrans::shading_align_golden(SHADING_ALIGN_CONF& align)
{
    utilLOGD(LSC_LOG_MODULE, kCoreTag, "[%s] SHADINGTBLTRANSFORM_REVISION: %d, CUSTOMLSCNVRAM_REVISION: %d\n", kFn,
             kRevision, kRevision);
    utilDrvb();
    int xy[kXyEntries] = {};
    if (!validate(align) || !validate_more(align)) return SHADING_TRANS_INVALID;
    const int n = shading_trans::object_points(*this, kFn);
    if (n == 0) return SHADING_TRANS_INVALID;
    SHADING_TBL_INFO &in = align.input, &out = align.output, &cali = align.cali, &golden = align.golden;
    SHADING_TBL_INFO& gu = align.gu;
    const bool dbg = align.debug != 0;

    // The orientation from the NVRAM record replaces whatever the caller had put into align.afn,
    // and the value stays there after the return.
    align.afn = tsf_nvram_word(align.nvram, SHADING_NV_ORIENTATION);
    utilLOGD(LSC_LOG_MODULE, kCoreTag, "[%s] orientation is %d!\n", kFn, align.afn);
    if (static_cast<unsigned>(align.afn) > 3u) {
        utilLOGE(LSC_LOG_MODULE, kCoreTag, "[%s] orientation is not supported!\n", kFn);
        utilLOGE(LSC_LOG_MODULE, kCoreTag, "align.afn(%d), must be %d, %d, %d or %d.\n", align.afn, 0, 1, 2, 3);
        return SHADING_TRANS_INVALID;
    }
    const int afn = align.afn;
    const int blk_ext = tsf_nvram_word(align.nvram, SHADING_NV_BLK_EXT);
    const int corner = tsf_nvram_word(align.nvram, SHADING_NV_CORNER_REPLACE);
    const int ratio_thd = tsf_nvram_word(align.nvram, SHADING_NV_RATIO_THD);

    if (static_cast<unsigned>(in.grid_num_max_x) > static_cast<unsigned>(grid_num_max_x) ||
        static_cast<unsigned>(in.grid_num_max_y) > static_cast<unsigned>(grid_num_max_x)) {
        in.grid_num_max_x = in.grid_num_max_y = 17;
        utilLOGE(LSC_LOG_MODULE, kCoreTag, "[%s] input max grid > max grid num, reset input max grid to 17\n", kFn);
    }
    // Dense sizes between 18 and 63 fall back to 17. The change is made in align.input itself, so
    // the caller sees it, and the choice of working grid below depends on it.
    if (in.grid_num_max_x >= 18 && in.grid_num_max_x <= 63) {
        utilLOGE(LSC_LOG_MODULE, kCoreTag, "[%s] input max grid x should 17, 64, 128, reset max grid x %d to %d \n", kFn,
                 in.grid_num_max_x, 17);
        in.grid_num_max_x = 17;
    }
    if (in.grid_num_max_y >= 18 && in.grid_num_max_y <= 63) {
        utilLOGE(LSC_LOG_MODULE, kCoreTag, "[%s] input max grid y should 17, 64, 128, reset max grid y %d to %d \n", kFn,
                 in.grid_num_max_y, 17);
        in.grid_num_max_y = 17;
    }
    // Has to come before carve, which lays pointers across the working buffer on the strength of
    // this size.
    if (align.working_buf_size < workbuf_size) {
        utilLOGE(LSC_LOG_MODULE, kCoreTag, "Shading align working buffer is not enough! Buff size : %d, query : %d\n",
                 align.working_buf_size, workbuf_size);
        utilLOGE(LSC_LOG_MODULE, kCoreTag, "[%s] Out of working memory!\n", kFn);
        return SHADING_TRANS_SHORT_BUF;
    }
    // The dense grid is used only when it exceeds the input's in both directions. A 17 x 17 input
    // with a maximum of 64 x 64 works on 64 x 64; with a maximum of 17 it stays on 17 x 17.
    const bool high = in.grid_num_max_x > in.grid_x && in.grid_num_max_y > in.grid_y;
    const int wx = high ? in.grid_num_max_x : in.grid_x;
    const int wy = high ? in.grid_num_max_y : in.grid_y;
    // Must follow the choice of wx and wy, because the working grid is one of those checked
    // against the object's capacity.
    if (!grids_fit(align, n, wx, wy)) return SHADING_TRANS_INVALID;
    LSC_COEF2GAIN_WORKING_BUF2 wb;
    shading_trans::carve(n, align.working_buf, &wb);
    if (high) utilLOGE(LSC_LOG_MODULE, kCoreTag, "[%s] Use high grid num %dx%d!\n", kFn, wx, wy);
    const int wn = wx * wy;
    // U holds the input's gains as four planes on the working grid, and A the aligned gains in the
    // same layout. Both are freed on each return path by their owners.
    Planes U(static_cast<uint32_t*>(std::calloc(4 * static_cast<size_t>(wn), sizeof(uint32_t))));
    Planes A(static_cast<uint32_t*>(std::calloc(4 * static_cast<size_t>(wn), sizeof(uint32_t))));
    if (!U || !A) {
        utilLOGE(LSC_LOG_MODULE, kCoreTag, "[%s] cannot allocate %d x %d planes\n", kFn, wx, wy);
        return SHADING_TRANS_INVALID;
    }

    // Puts both reference tables into one channel order, in place, so that the same channel number
    // means the same colour in all later steps.
    if (!bayer_order(cali.table, points_of(cali), cali.bayer, "cali") ||
        !bayer_order(golden.table, points_of(golden), golden.bayer, "golden"))
        return SHADING_TRANS_INVALID;

    if (in.table_type == 1) {
        if (dbg) utilLOGD(LSC_LOG_MODULE, kCoreTag, "[shading_align_golden] golden coef to gain\n");
        // The coordinate array must be filled first, as the gain evaluation on the next line reads
        // it. Coefficients are evaluated straight at the working grid, which saves a resampling of
        // the input.
        comp_xy_array_LSC_123(shading_tbl_geom(&in), shading_tbl_geom(&in), xy, 0);
        comp_xy_grid_gain_LSC_123_unpacked(shading_tbl_geom(&in), in.table, nullptr, xy, U.get(), wx, wy, wb.blk_buf);
    } else if (in.table_type == 0) {
        utilLOGW(LSC_LOG_MODULE, kCoreTag, "[shading_align_golden] Input CT2 is a gain table\n");
        if (!bayer_order(in.table, wn, in.bayer, "input")) return SHADING_TRANS_INVALID;
        unpack(in.table, wn, U.get());
    }

    if (out.grgb_same == 1) {
        // Must run before the resampling: points_of counts with the descriptor's own grid, which
        // no longer fits the table once to_working_grid has rewritten it.
        if (!merge_greens(cali.table, points_of(cali), "align cali table is incorrect, can't have 0!\n") ||
            !merge_greens(golden.table, points_of(golden), "align golden table is incorrect, can't have 0\n"))
            return SHADING_TRANS_INVALID;
        for (int i = 0; i < wn; ++i) {
            // The input's greens get a plain average, while the two references get the harmonic
            // mean. A sum below 2 would average to zero, so it is refused.
            const int32_t s = lsc::add32(static_cast<int32_t>(U[wn + i]), static_cast<int32_t>(U[2 * wn + i]));
            if (s < 2) {
                utilLOGE(LSC_LOG_MODULE, kCoreTag, "align input table is incorrect, can't have 0\n");
                return SHADING_TRANS_INVALID;
            }
            U[wn + i] = U[2 * wn + i] = static_cast<uint32_t>(s >> 1);
        }
    }

    // blk_buf has finished its work for the coefficient evaluation by now and serves as scratch.
    // gain_buf takes the resampled planes here and the packed golden-unit ratios later, so neither
    // keeps its content between steps.
    auto* scratch = reinterpret_cast<uint32_t*>(wb.blk_buf);
    auto* resampled = reinterpret_cast<uint32_t*>(wb.gain_buf);
    // Matching grids are not enough to skip this step, since a table that needs turning must pass
    // through to_working_grid as well.
    if (cali.grid_x == wx && cali.grid_y == wy && afn == 0) {
        utilLOGD(LSC_LOG_MODULE, kCoreTag, "Skip re-sampling unit ref gain\n");
    } else {
        utilLOGD(LSC_LOG_MODULE, kCoreTag, "[shading_align_golden]scale unit OTP\n");
        to_working_grid(cali, afn, wx, wy, scratch, resampled, true, dbg);
    }
    if (golden.grid_x == wx && golden.grid_y == wy && afn == 0) {
        utilLOGE(LSC_LOG_MODULE, kCoreTag, "Skip re-sampling golden ref gain\n");
    } else {
        utilLOGD(LSC_LOG_MODULE, kCoreTag, "[shading_align_golden]scale golden OTP\n");
        to_working_grid(golden, afn, wx, wy, scratch, resampled, false, dbg);
    }

    // With a dense working grid there are more gain points than table points, and the polynomial
    // fit is used. When the grids coincide, the spline fit takes over.
    const bool poly = in.grid_x < wx && in.grid_y < wy;
    if (gu.table) {
        utilLOGD(LSC_LOG_MODULE, kCoreTag, "[shading_align_golden][GU Table Gen] GU Table Enable = %d\n", gu.enable);
        auto* packed = reinterpret_cast<uint32_t*>(wb.gain_buf);
        const int words = 2 * wn;
        // The ratio table is built only for enable equal to 1. Otherwise the table is still
        // written, but fitted from gains of 1.0.
        if (gu.enable == 1) {
            for (int i = 0; i < words; ++i) {
                const uint32_t g = golden.table[i], k = cali.table[i];
                if ((g & 0xFFFFu) == 0 || (g >> 16) == 0) {
                    utilLOGE(LSC_LOG_MODULE, kCoreTag,
                             "[shading_align_golden][GU Table Gen] golden_ratio_resampled table is incorrect, can't "
                             "have 0!\n");
                    return SHADING_TRANS_INVALID;
                }
                // The halves are computed apart and cut to 16 bits before they are packed, so the
                // low ratio cannot run into the high one.
                const uint32_t lo = static_cast<uint32_t>(gain_ratio(k & 0xFFFFu, g & 0xFFFFu)) & 0xFFFFu;
                const uint32_t hi = static_cast<uint32_t>(gain_ratio(k >> 16, g >> 16)) & 0xFFFFu;
                packed[i] = lo | hi << 16;
            }
            // One ratio outside the band replaces the whole table by 1.0, not just the point
            // concerned. The same test later decides whether the alignment itself is applied.
            if (check_gu_gain_ratio(cali.table, golden.table, words, ratio_thd) == 0)
                std::fill(packed, packed + words, kUnityPair);
        } else {
            std::fill(packed, packed + words, kUnityPair);
        }
        LSC_PARAM_T p;
        shading_trans::fit_geometry(gu, wx, wy, blk_ext, corner, &p);
        int32_t* coef = shading_trans::fit_coef_work(n, align.working_buf, wb, gu.grid_x, gu.grid_y);
        if (poly) {
            utilLOGD(LSC_LOG_MODULE, kCoreTag, "[shading_align_golden][1] FixedPoint_shadingPolyFromGainData\n");
            FixedPoint_shadingPolyFromGainData(&p, packed, gu.table, coef, &wb.spline, 1);
        } else {
            FixedPoint_shadingSplineFromGainData(&p, packed, gu.table, coef, &wb.spline, 1);
        }
    }

    // When unit and golden differ too much, the correction is dropped and the input's gains pass
    // through as they are, without the lift to 1x.
    if (check_gu_gain_ratio(cali.table, golden.table, 2 * wn, ratio_thd) == 0) {
        std::copy(U.get(), U.get() + 4 * static_cast<ptrdiff_t>(wn), A.get());
    } else {
        for (int i = 0; i < wn; ++i)
            for (int c = 0; c < 4; ++c) {
                const uint32_t g = lsc_packed_gain(golden.table + 2 * static_cast<ptrdiff_t>(i), c);
                const uint32_t k = lsc_packed_gain(cali.table + 2 * static_cast<ptrdiff_t>(i), c);
                uint32_t& a = A[c * wn + i];
                // A zero golden gain ends the call before the division, and out.table has not been
                // written at that stage.
                if (g == 0) {
                    a = kOne;
                    utilLOGE(LSC_LOG_MODULE, kCoreTag,
                             "[Error][ShadingTrans_core][three_way_merge]golden_ref_gain b1 is zero.\n");
                    utilLOGE(LSC_LOG_MODULE, kCoreTag, "golden_gain_resampled table is incorrect, can't have 0!\n");
                    return SHADING_TRANS_INVALID;
                }
                // The same formula as three_way_merge, but on unpacked gains without its cap,
                // hence the 64-bit product. An input of 20000 with unit 9000 and golden 10000
                // gives 18000.
                a = static_cast<uint32_t>((static_cast<uint64_t>(U[c * wn + i]) * k + g / 2) / g);
            }
        // The rounded Q10 factor can leave a minimum a little under 8192, and a second pass can
        // lift it: 7500 becomes 8188 with factor 1118, then 8196 with factor 1025. The extra pass
        // is made only for a nonzero output ratio index.
        const int passes = out.ratio_idx != 0 ? 2 : 1;
        for (int k = 0; k < passes; ++k)
            if (normalize_min_gain_to_1x(A.get(), 4 * wn) == 0) {
                utilLOGE(LSC_LOG_MODULE, kCoreTag, "unit_dynamic_gain table is incorrect, can't have 0!!\n");
                return SHADING_TRANS_INVALID;
            }
    }

    LSC_PARAM_T p;
    shading_trans::fit_geometry(in, wx, wy, blk_ext, corner, &p);
    // The coefficient work area and the spline buffers are used again here, so the golden-unit fit
    // above has to be complete before this point.
    int32_t* coef = shading_trans::fit_coef_work(n, align.working_buf, wb, in.grid_x, in.grid_y);
    int r;
    if (poly) {
        utilLOGD(LSC_LOG_MODULE, kCoreTag, "[shading_align_golden][2] FixedPoint_shadingPolyFromGainData\n");
        r = FixedPoint_shadingPolyFromGainData_unpacked(&p, A.get(), out.table, coef, &wb.spline, 1);
    } else {
        r = FixedPoint_shadingSplineFromGainData_unpacked(&p, A.get(), out.table, coef, &wb.spline, 1);
    }
    // An overflow has its own return code, so the caller can tell gains that do not fit the
    // hardware's bits from a request that was refused.
    if (r == LSC_FIT_OVERFLOW) {
        utilLOGE(LSC_LOG_MODULE, kCoreTag, "\nError: LSC hardware bits overflow!\n\n");
        return SHADING_TRANS_OVERFLOW;
    }
    if (r != LSC_FIT_OK) {
        utilLOGE(LSC_LOG_MODULE, kCoreTag, "[%s] output fit refused the geometry (%d)\n", kFn, r);
        return SHADING_TRANS_INVALID;
    }
    if (dbg) {
        int g[12];
        // Twelve values are the first three points: k / 4 selects the point and k % 4 its channel.
        for (int k = 0; k < 12; ++k) g[k] = static_cast<int>(lsc_packed_gain(in.table + 2 * (k / 4), k % 4));
        utilLOGD(LSC_LOG_MODULE, kCoreTag,
                 "[shading_align_golden] golden_gain_input 1st row = %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d\n",
                 g[0], g[1], g[2], g[3], g[4], g[5], g[6], g[7], g[8], g[9], g[10], g[11]);
    }
    return SHADING_TRANS_OK;
}
