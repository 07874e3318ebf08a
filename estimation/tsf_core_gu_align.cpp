// Golden-unit alignment of the frame's statistics and the merge of the
// golden-unit ratio back into the engine's gain table.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/TsfCore.h"
#include "lsc_common.h"
#include "lsc_resize.h"
#include "lsc_table.h"
#include "lsc_table_fit.h"
#include "platform/util_log.h"

namespace {

constexpr const char* kTag = "tsf_core";
constexpr int32_t kUnitQ12 = 4096;
constexpr uint32_t kStatMax = 16383;
constexpr int kOrDsGuCheck = 71;  // 1: range check of the unit's ratios
constexpr int kOrDsGuPct = 72;    // allowed deviation, percent
constexpr int kTableGridMax = 17;  // the core's block records: 16 x 16 blocks
constexpr int kOisRows = 17;
constexpr int kResizeBits = 8;

const char* const kOrdinal[4] = {"1st", "2nd", "3rd", "4th"};

// "<label> <name> 1st row = ..." to "4th": row k is words 6k..6k+5 as
// twelve 16-bit halves, low half first.
void log_rows(const char* label, const char* name, const uint32_t* t)
{
    // Reads 24 words, so the table passed in must hold at least that many.
    for (int r = 0; r < 4; ++r) {
        int v[12];
        for (int i = 0; i < 6; ++i) {
            v[2 * i] = static_cast<int>(t[6 * r + i] & 0xFFFFu);
            v[2 * i + 1] = static_cast<int>(t[6 * r + i] >> 16);
        }
        utilLOGD(LSC_LOG_MODULE, kTag, "%s %s %s row = %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d\n", label, name,
                 kOrdinal[r], v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11]);
    }
}

// A statistics grid within the core's 40 x 30 planes.
bool stat_grid_fits(int w, int h)
{
    // Callers rely on this bound for the stack array of coordinates and for planes sized to the
    // largest grid.
    return w >= 1 && h >= 1 && w <= TSF_TSFSO_W && h <= TSF_TSFSO_H;
}

// A table within the core's block records.
bool table_grid_fits(const LSC_PARAM_T& p)
{
    // At least two nodes per axis, because a block lies between two nodes; 17 nodes make 16
    // blocks.
    return p.grid_x >= 2 && p.grid_y >= 2 && p.grid_x <= kTableGridMax && p.grid_y <= kTableGridMax;
}

void fill(uint32_t* t, size_t n, uint32_t v)
{
    std::fill(t, t + n, v);
}

// Start and step of one axis of the four-tap resize with adjustments 0 in,
// 1 out and 8 fraction bits, as the resizer sets them up (32-bit wrap).
void tap4_axis(int n, int m, int32_t* start, int32_t* step)
{
    // For n = 40 and m = 17 the step is 10240 / 16 = 640, or 2.5 cells. The remainder is 9984 -
    // 10240 = -256, so the start is -128: the samples run from half a cell before the first centre
    // to half a cell past the last. m must not be 1, which would make the divisor zero.
    const int32_t s = lsc::div32(lsc::wrap32(static_cast<uint32_t>(n) << kResizeBits), lsc::sub32(m, 1));
    const uint32_t d = ((static_cast<uint32_t>(n) - 1u) << kResizeBits) -
                       static_cast<uint32_t>(s) * (static_cast<uint32_t>(m) - 1u);
    *step = s;
    *start = static_cast<int32_t>(d) >> 1;
}

// Compensated value of one statistics word.
uint32_t compensate(uint32_t x, int32_t ratio, int32_t golden_g, int mode)
{
    // Both factors are Q12, and double precision keeps the products from overflowing 32 bits. With
    // x = 1000, a ratio of 5120 and a golden green of 8192, mode 1 gives 1250, mode 2 gives 2500
    // and mode 3 gives 2000. The added 0.5 rounds, as the cast truncates.
    double v;
    switch (mode) {
    case 1: v = static_cast<double>(ratio) * x / 4096.0 + 0.5; break;
    case 2: v = static_cast<double>(golden_g) / 4096.0 * x * ratio / 4096.0 + 0.5; break;
    case 3: v = static_cast<double>(golden_g) * x / 4096.0 + 0.5; break;
    default: return std::min(x, kStatMax);
    }
    return std::min(lsc_sat_cast<uint32_t>(v), kStatMax);
}

// Compensation of a plane of 3-word blocks (B, G, R) in one mode; returns
// the largest value written.
template <int Mode>
uint32_t compensate_plane(const uint32_t* in, uint32_t* dst, const int32_t* ratio, const int32_t* golden,
                          size_t plane)
{
    uint32_t maxval = 0;
    for (size_t i = 0; i < plane; ++i) {
        // The two green planes are averaged and rounded down: 4096 and 4099 give 4097. Word 0 of a
        // block is scaled by plane 3 of the ratio and word 2 by plane 0.
        const int32_t rg = lsc::add32(ratio[plane + i], ratio[2 * plane + i]) >> 1;
        const int32_t gg = lsc::add32(golden[plane + i], golden[2 * plane + i]) >> 1;
        const int32_t r[3] = {ratio[3 * plane + i], rg, ratio[i]};  // R, G, B
        for (int c = 0; c < 3; ++c) {
            const uint32_t v = compensate(in[3 * i + c], r[c], gg, Mode);
            dst[3 * i + c] = v;
            maxval = std::max(maxval, v);
        }
    }
    return maxval;
}

typedef uint32_t Lanes4u __attribute__((vector_size(16)));
typedef int16_t Lanes8h __attribute__((vector_size(16)));

// Mode 0: every word limited, nothing else read; four words at a time.
uint32_t limit_plane(const uint32_t* in, uint32_t* dst, size_t n)
{
    // The shift test in the loop equals "v <= kStatMax" only while the limit is 14 one bits.
    static_assert(kStatMax == (1u << 14) - 1);
    // The limited words are 0..kStatMax: as 16-bit lanes each is its value
    // and a zero, so the largest word is the largest 16-bit lane.
    Lanes8h top{};
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        Lanes4u v;
        // Copying through memcpy puts no 16-byte alignment demand on the caller's buffers.
        std::memcpy(&v, in + i, sizeof v);
        const Lanes4u within = reinterpret_cast<Lanes4u>((v >> 14) == 0);  // v <= kStatMax
        // A word within range has an all-ones mask and passes unchanged. For 20000 the shift
        // leaves 1, the mask is 0, and OR-ing in the limit gives 16383.
        v = (v & kStatMax) | (kStatMax & ~within);
        const Lanes8h vh = reinterpret_cast<Lanes8h>(v);
        // The signed 16-bit comparison is valid because 16383 is below the sign bit.
        top = top > vh ? top : vh;
        std::memcpy(dst + i, &v, sizeof v);
    }
    int16_t top_h = 0;
    for (int k = 0; k < 8; ++k) top_h = std::max(top_h, top[k]);
    uint32_t maxval = static_cast<uint32_t>(top_h);
    // Takes the words left over from the groups of four: a 17 x 17 grid has 867 words, which
    // leaves 3.
    for (; i < n; ++i) {
        const uint32_t v = std::min(in[i], kStatMax);
        dst[i] = v;
        maxval = std::max(maxval, v);
    }
    return maxval;
}

}  // namespace

// Sets both tables to 1.0 over four full-size planes, so compensation before the first alignment
// changes nothing beyond the upper limit. A table that was not allocated is skipped.
void TsfCore::tsf_gu_tables_setup()
{
    if (p_gu_align_ratio_ != nullptr) fill(p_gu_align_ratio_, 4 * static_cast<size_t>(TSF_TSFSO_N), kUnitQ12);
    if (p_gu_golden_gain_ != nullptr) fill(p_gu_golden_gain_, 4 * static_cast<size_t>(TSF_TSFSO_N), kUnitQ12);
}

// Expands the unit's and the golden coefficient tables into four Q12 planes with one gain per
// statistics cell; TsfCoreCompRaw later reads both from the same output record. A missing input
// table returns 1 but still leaves 1.0 in its output, while a missing output or a bad grid returns
// 1 with nothing written.
int TsfCore::TsfCoreGUAlignGain(LSC_GU_ALIGN_RAW* raw, LSC_GU_ALIGN_RAW_OUT* out)
{
    const bool dbg = TSF_CORE_DBG_SWITCH[4] != 0;
    const LSC_PARAM_T& p = raw->lsc_param;
    const int w = raw->tsfso_width;
    const int h = raw->tsfso_height;
    if (dbg) {
        utilLOGD(LSC_LOG_MODULE, kTag,
                 "[GUAlignGain] Input Para = img_height = %d, img_width = %d, grid_x = %d, grid_y = %d\n",
                 p.img_height, p.img_width, p.grid_x, p.grid_y);
        utilLOGD(LSC_LOG_MODULE, kTag,
                 "[GUAlignGain] (block_ht, block_wd), fast = (%d, %d), middle = (%d, %d), last = (%d, %d)\n",
                 p.ShadingBlk_FirstHeight, p.ShadingBlk_FirstWidth, p.ShadingBlk_Height, p.ShadingBlk_Width,
                 p.ShadingBlk_LastHeight, p.ShadingBlk_LastWidth);
        utilLOGD(LSC_LOG_MODULE, kTag,
                 "[GUAlignGain] Input Para = offset_x = %d, offset_y = %d, tsfso_width = %d, tsfso_height = %d, "
                 "EnableGUAlign = %d\n",
                 p.crop_begin_x, p.crop_begin_y, w, h, raw->EnableGUAlign);
        utilLOGD(LSC_LOG_MODULE, kTag, "[GUAlignGain] aligned_gain_input address = %llx\n",
                 static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(raw->gu_coef_table)));
        if (raw->gu_coef_table != nullptr) log_rows("[GUAlignGain]", "aligned_gain_input", raw->gu_coef_table);
        if (raw->golden_gain_input != nullptr) log_rows("[GUAlignGain]", "golden_gain_input", raw->golden_gain_input);
        utilLOGD(LSC_LOG_MODULE, kTag, "[GUAlignGain] Process Beginning\n");
    }

    if (out->p_align_ratio == nullptr) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[GUAlignGain][Error] Output GU align ratio is NULL. \n");
        return 1;
    }
    if (out->p_golden_gain == nullptr) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[GUAlignGain][Error] Output golden gain is NULL. \n");
        return 1;
    }
    // Must come before the coordinate array below, whose size covers only grids that pass this
    // test.
    if (!stat_grid_fits(w, h) || !table_grid_fits(p) || p_block_work_ == nullptr) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[GUAlignGain][Error] grid %d x %d of a %d x %d table does not fit\n", w, h,
                 p.grid_x, p.grid_y);
        return 1;
    }
    // Four planes, one per colour channel.
    const size_t n = 4 * static_cast<size_t>(w) * static_cast<size_t>(h);
    uint32_t* ratio = out->p_align_ratio;
    int result = 0;

    int xy[4 * (TSF_TSFSO_W + TSF_TSFSO_H)];
    // A local copy, so the helpers that take the geometry by non-const pointer cannot alter the
    // caller's parameters.
    LSC_PARAM_T geom = p;
    Shading_TSF_xy_array(&geom, xy, w, h);

    if (raw->gu_coef_table == nullptr) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[GUAlignGain][Error] Input GU align table is NULL. \n");
        fill(ratio, n, kUnitQ12);
        result = 1;
    } else if (raw->EnableGUAlign == 1) {
        Shading_TSF_int(&geom, w, h, xy, reinterpret_cast<int*>(ratio), reinterpret_cast<int*>(raw->gu_coef_table),
                        nullptr, p_block_work_);
        // Starting both at 1.0 keeps min_gain at or below 4096 and max_gain at or above it, so the
        // unsigned subtractions in the range check cannot wrap.
        uint32_t min_gain = kUnitQ12, max_gain = kUnitQ12;
        for (size_t i = 0; i < n; ++i) {
            min_gain = std::min(min_gain, ratio[i]);
            max_gain = std::max(max_gain, ratio[i]);
        }
        // A single zero cell discards the whole ratio, because a zero gain would wipe out that
        // cell's statistics.
        if (min_gain == 0) {
            utilLOGE(LSC_LOG_MODULE, kTag,
                     "[Error][tsf_core][TsfCoreGUAlignGain][GU Gain]The OTP data is zero, min_gain(%d), max_gain(%d)!",
                     static_cast<int>(min_gain), static_cast<int>(max_gain));
            fill(ratio, n, kUnitQ12);
        }
        const int32_t* ds = TuningPara_.OR_DS;
        if (ds != nullptr && ds[kOrDsGuCheck] == 1) {
            const uint32_t pct = static_cast<uint32_t>(ds[kOrDsGuPct]);
            // For 20 percent the threshold is 81920 / 100 = 819, so ratios from 3277 to 4915 pass.
            // One cell outside resets all four planes to 1.0, and the return value stays 0.
            const uint32_t thr = pct * 4096u / 100u;
            if (kUnitQ12 - min_gain > thr || max_gain - kUnitQ12 > thr) {
                utilLOGE(LSC_LOG_MODULE, kTag,
                         "[tsf_core][TsfCoreGUAlignGain][GU Gain]The Gu gain is over than %d%%, min_gain(%d), "
                         "max_gain(%d)!",
                         static_cast<int>(pct), static_cast<int>(min_gain), static_cast<int>(max_gain));
                fill(ratio, n, kUnitQ12);
            }
        }
    } else {
        // With alignment off the ratio is still written, so that later steps can read it without
        // checking the switch.
        fill(ratio, n, kUnitQ12);
    }

    // The golden gain is expanded whatever EnableGUAlign says, since compensation can use it
    // without the unit's ratio.
    if (raw->golden_gain_input == nullptr) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[GUAlignGain][Error] Input golden table is NULL. \n");
        fill(out->p_golden_gain, n, kUnitQ12);
        result = 1;
    } else {
        Shading_TSF_int(&geom, w, h, xy, reinterpret_cast<int*>(out->p_golden_gain),
                        reinterpret_cast<int*>(raw->golden_gain_input), nullptr, p_block_work_);
    }
    if (dbg) utilLOGD(LSC_LOG_MODULE, kTag, "[GUAlignGain] Gain Table Transform Process is Success\n");
    return result;
}

// Checks its inputs, then leaves the arithmetic to gu_Comp_Raw. The ratio and golden planes in the
// output record are inputs here, so TsfCoreGUAlignGain or tsf_gu_tables_setup has to fill them
// first. Both are required even when the chosen mode reads neither.
int TsfCore::TsfCoreCompRaw(LSC_GU_ALIGN_RAW* raw, LSC_GU_ALIGN_RAW_OUT* out)
{
    const char* missing = raw->p_tsfso == nullptr          ? "[GUAlignRaw][Error] TSFSO input is NULL. \n"
                          : out->p_tsfso == nullptr        ? "[GUAlignRaw][Error] TSFSO output is NULL. \n"
                          : out->p_golden_gain == nullptr  ? "[GUAlignRaw][Error] Input golden table is NULL. \n"
                          : out->p_align_ratio == nullptr  ? "[GUAlignRaw][Error] Input GU align table is NULL. \n"
                                                           : nullptr;
    // The message doubles as the error flag, and the first null pointer in the list decides which
    // one is logged.
    if (missing != nullptr) {
        utilLOGE(LSC_LOG_MODULE, kTag, "%s", missing);
        return 1;
    }
    if (!stat_grid_fits(raw->tsfso_width, raw->tsfso_height)) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[GUAlignRaw][Error] statistics grid %d x %d outside 40 x 30\n",
                 raw->tsfso_width, raw->tsfso_height);
        return 1;
    }
    const bool dbg = TSF_CORE_DBG_SWITCH[4] != 0;
    auto log_blocks = [this](const char* name, const uint32_t* s) {
        for (int b = 0; b < 3; ++b)
            utilLOGD(LSC_LOG_MODULE, kTag, "[GUAlignRaw] %s %s [B, G, R] = %d, %d, %d\n", name, kOrdinal[b],
                     static_cast<int>(s[3 * b]), static_cast<int>(s[3 * b + 1]), static_cast<int>(s[3 * b + 2]));
        utilLOGD(LSC_LOG_MODULE, kTag, "blk_sampled_.r = %d\n",
                 static_cast<int>(reinterpret_cast<uintptr_t>(blk_sampled_.R)));
    };
    if (dbg) log_blocks("aligned_raw_input", raw->p_tsfso);
    gu_Comp_Raw(raw, out);
    if (dbg) {
        utilLOGD(LSC_LOG_MODULE, kTag, "[GUAlignRaw] aligned_raw_output max = %d\n",
                 out->p_maxval != nullptr ? static_cast<int>(*out->p_maxval) : 0);
        log_blocks("aligned_raw_output", out->p_tsfso);
    }
    return 0;
}

// Applies one of four compensation modes to the statistics and reports the largest value written.
// The return value is the grid height even when the grid is refused, so it does not signal
// success.
int TsfCore::gu_Comp_Raw(LSC_GU_ALIGN_RAW* raw, LSC_GU_ALIGN_RAW_OUT* out)
{
    const int w = raw->tsfso_width;
    const int h = raw->tsfso_height;
    if (TSF_CORE_DBG_SWITCH[2])
        utilLOGD(LSC_LOG_MODULE, kTag, "[%s] EnableAlignGain=%d, EnableLumaComp=%d, EnableGUAlign=%d, %dx%d\n",
                 "gu_Comp_Raw", raw->EnableAlignGain, raw->EnableLumaComp, raw->EnableGUAlign, w, h);
    if (!stat_grid_fits(w, h)) return h;

    // 0 unchanged, 1 GU ratio, 2 golden G and GU ratio, 3 golden G.
    int mode = 0;
    // Without EnableAlignGain the mode stays 0. With it and luma compensation, EnableGUAlign
    // values of 1 and 0 select modes 2 and 3, and other values fall back to 0.
    if (raw->EnableAlignGain == 1 && raw->EnableLumaComp == 0 && raw->EnableGUAlign == 1) mode = 1;
    if (raw->EnableAlignGain == 1 && raw->EnableLumaComp == 1)
        mode = raw->EnableGUAlign == 1 ? 2 : (raw->EnableGUAlign == 0 ? 3 : 0);

    const size_t plane = static_cast<size_t>(w) * static_cast<size_t>(h);
    const int32_t* ratio = reinterpret_cast<const int32_t*>(out->p_align_ratio);
    const int32_t* golden = reinterpret_cast<const int32_t*>(out->p_golden_gain);
    const uint32_t* in = raw->p_tsfso;
    uint32_t* dst = out->p_tsfso;
    uint32_t maxval;
    switch (mode) {
    // The mode is a template argument, so it is settled once per plane rather than at run time for
    // each word.
    case 1: maxval = compensate_plane<1>(in, dst, ratio, golden, plane); break;
    case 2: maxval = compensate_plane<2>(in, dst, ratio, golden, plane); break;
    case 3: maxval = compensate_plane<3>(in, dst, ratio, golden, plane); break;
    // Mode 0 still has to write the output and the maximum, because callers read both in every
    // mode.
    default: maxval = limit_plane(in, dst, 3 * plane); break;
    }
    if (out->p_maxval != nullptr) *out->p_maxval = maxval;
    return h;
}

// Without row ratios each row gets the neutral factor 8192.
int TsfCore::TsfCoreGUMergeGain(LSC_GU_ALIGN_MERGE_GAIN* merge, uint32_t* coef_out)
{
    return TsfCoreGUMergeGain(merge, coef_out, nullptr);
}

// Resizes the per-cell ratio to the table's grid, multiplies it into p_tbl_src in place and fits
// new coefficients to the result. Because the source table is changed, a second call on the same
// table applies the ratio twice.
int TsfCore::TsfCoreGUMergeGain(LSC_GU_ALIGN_MERGE_GAIN* merge, uint32_t* coef_out, uint32_t* ois_ratio)
{
    static constexpr const char* fn = "GUMergeGain";
    if (merge->p_align_ratio == nullptr) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[GUMergeGain][Error] Input GU align table is NULL. \n");
        return 1;
    }
    // When disabled, this returns success and leaves coef_out unwritten. The null check comes
    // first, so a missing ratio is an error even then.
    if (merge->enable == 0) return 0;
    const bool dbg = TSF_CORE_DBG_SWITCH[4] != 0;
    if (dbg) {
        utilLOGD(LSC_LOG_MODULE, kTag, "[GUMergeGain] Process Beginning\n");
        log_rows("[GUMergeGain]", "gu_gain_table", merge->p_align_ratio);
    }

    // The table's gains live on the grid table generation fills.
    LSC_PARAM_T* g = &merge->lsc_param;
    const bool dense = lsc_dense_grid(*g);
    const int gx = dense ? g->grid_num_max_x : g->grid_x;
    const int gy = dense ? g->grid_num_max_y : g->grid_y;
    const int w = merge->tsfso_width;
    const int h = merge->tsfso_height;
    // The resize works in the fit's gain area (four planes of blk_sq_),
    // which the fit refills afterwards: the plane and its vertical pass.
    const int64_t points = int64_t{gx} * gy;
    // The resized plane and the vertical pass lie end to end in the gain area, so their sum must
    // fit in its four planes. A 40 x 30 ratio on a 17 x 17 grid needs 289 + 40 * 17 = 969 words.
    // The minimum of 2 per axis also keeps tap4_axis from dividing by zero.
    const bool fits = stat_grid_fits(w, h) && table_grid_fits(*g) && gx >= 2 && gy >= 2 &&
                      points <= blk_sq_ && points + int64_t{w} * gy <= 4 * int64_t{blk_sq_} &&
                      (dense || points <= kTableGridMax * kTableGridMax) && p_gen_tbl_area_ != nullptr;
    if (!fits || merge->p_tbl_src == nullptr || coef_out == nullptr) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[%s][Error] ratio %d x %d onto grid %d x %d does not fit or a table is NULL\n",
                 fn, w, h, gx, gy);
        return 1;
    }

    int32_t h_start, h_step, v_start, v_step;
    tap4_axis(w, gx, &h_start, &h_step);
    tap4_axis(h, gy, &v_start, &v_step);
    int32_t* resized = p_gen_tbl_area_;
    int32_t* vpass = p_gen_tbl_area_ + points;
    // Row ratios are used only on a grid of 289 points; on other sizes they are ignored.
    const bool rows = ois_ratio != nullptr && points == kOisRows * kOisRows;
    const size_t plane_in = static_cast<size_t>(w) * static_cast<size_t>(h);
    int32_t* gain = reinterpret_cast<int32_t*>(merge->p_tbl_src);
    for (int c = 0; c < 4; ++c) {
        const int32_t* src = reinterpret_cast<const int32_t*>(merge->p_align_ratio) + c * plane_in;
        // Rows are resized first, giving w x gy, and columns second, giving gx x gy. That order
        // fixes the size of the temporary checked above.
        DRZ_V_TAP4(src, vpass, w, h, gy, v_start, v_step, kResizeBits);
        DRZ_H_TAP4(vpass, resized, w, gx, gy, h_start, h_step, kResizeBits);
        int32_t* t = gain + static_cast<ptrdiff_t>(c) * points;
        for (int y = 0; y < gy; ++y) {
            const uint32_t r = rows ? ois_ratio[y] : 8192u;
            for (int x = 0; x < gx; ++x) {
                const ptrdiff_t i = static_cast<ptrdiff_t>(y) * gx + x;
                // The row factor is Q13: a ratio of 4096 with a factor of 9216 (1.125) gives 4608.
                // A gain of 8192 then becomes 4608 * 8192 / 4096 = 9216.
                const uint32_t s = (static_cast<uint32_t>(resized[i]) * r + 4096u) >> 13;
                const int64_t v = int64_t{s} * t[i] / 4096;
                // Clamped because the 64-bit product may not fit the table's 32-bit word.
                t[i] = static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
            }
        }
    }

    // Only the local copy points at the shared area; spline_ keeps its own gain pointer. The fit
    // overwrites the resized ratio there, so it has to wait until all four planes are multiplied.
    SPLINE_STRUCT work = spline_;
    work.gain = p_gen_tbl_area_;  // the fits copy their input here, apart from p_tbl_src_
    // The fit has to match the grid: the spline fit takes the grid_x by grid_y table, the
    // polynomial fit the dense one. Both read the merged gains from p_tbl_src and write coef_out.
    if (!dense) {
        FixedPoint_shadingSplineFromGainData_unpacked(g, merge->p_tbl_src, coef_out, p_coef_work_, &work, 1);
    } else {
        if (dbg)
            utilLOGD(LSC_LOG_MODULE, kTag, "[GUMergeGain] Grid=(%d %d), blk_ext=%d, corner_replace=%d\n",
                     g->grid_num_max_x, g->grid_num_max_y, g->blk_ext, g->corner_replace);
        FixedPoint_shadingPolyFromGainData_unpacked(g, merge->p_tbl_src, coef_out, p_coef_work_, &work, 1);
    }
    return 0;
}
