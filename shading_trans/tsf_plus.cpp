// Capture refinement of a coefficient table: the request's checks, the
// defaults written back into the host's tuning blocks, the AWB-lock and
// all-off pass-throughs and the order of the field-of-view, CNS and
// smoothing stages.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "ShadingTrans.h"
#include "cns/cns_tuning_defaults.h"
#include "lsc_common.h"
#include "platform/util_log.h"
#include "shading_trans/tsf_plus_stages.h"

namespace tsf_plus {

int convert(ShadingTrans& t, const TSF_PLUS_CONF& conf, void* wb, const void* src, int src_type, int sgx, int sgy,
            void* dst, int dst_type, int dgx, int dgy, int blk_ext, int corner_replace)
{
    // The descriptor has one non-const pointer for both directions, so the source loses its const
    // here.
    auto desc = [&](const void* table, int type, int gx, int gy) {
        SHADING_TBL_INFO d{};
        d.img_width = conf.img_width;
        d.img_height = conf.img_height;
        d.crop_width = conf.img_width;
        d.crop_height = conf.img_height;
        d.grid_x = gx;
        d.grid_y = gy;
        d.table = static_cast<uint32_t*>(const_cast<void*>(table));
        d.table_type = type;
        d.enable = 1;
        return d;
    };
    SHADING_TRFM_CONF c{};
    c.input = desc(src, src_type, sgx, sgy);
    c.output = desc(dst, dst_type, dgx, dgy);
    c.working_buf = wb;
    c.working_buf_size = t.workbuf_size;
    c.blk_ext = blk_ext;
    c.corner_replace = corner_replace;
    return t.shading_transform_unpacked(c);
}

}  // namespace tsf_plus

namespace {

using namespace tsf_plus;
namespace cd = cns_defaults;

constexpr int kLineBytes = 4096;
constexpr int32_t kChGainOne = 1024;  // Q10
// Bilateral words whose all being 0 selects the defaults.
constexpr int kBilateralKeys[] = {22, 24, 25, 26, 27, 30, 31};

struct Free {
    void operator()(void* p) const { std::free(p); }
};

// Two debug lines of extended words 0..31, 16 values each.
void dump_ext_words(const int32_t* ext)
{
    for (int line = 0; line < 2; ++line) {
        char buf[kLineBytes];
        int len = std::snprintf(buf, sizeof buf, "[TSF_Plus] ");
        // snprintf returns the length it wanted to write, so len can pass the buffer size. The
        // bound on len ends the loop before the remaining size is computed from it and wraps
        // around.
        for (int k = 16 * line; k < 16 * line + 16 && len < kLineBytes; ++k)
            len += std::snprintf(buf + len, sizeof buf - static_cast<size_t>(len), " %d ", ext[k]);
        utilLOGD(LSC_LOG_MODULE, kTag, "%s\n", buf);
    }
}

}  // namespace

// Runs the stages in a fixed order, each one starting from the table the one before it left.
// Besides out it changes the host's extended words and capture block, where missing tuning is
// filled in. SHADING_TRANS_INVALID is returned for unusable requests; running out of memory still
// gives SHADING_TRANS_OK, with the table passed through.
int ShadingTrans::TSF_Plus(unsigned int* out, TSF_PLUS_CONF& conf)
{
    // 1.-3. Records, the copy of the extended words as passed, the checks.
    int32_t* const ext = conf.tsf_para_extend;
    // Comes first because the dump and the copy below read the extended words.
    if (ext == nullptr) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[Error][TSF_Plus] tsf para extend is NULL\n");
        return SHADING_TRANS_INVALID;
    }
    const bool dbg = conf.debug != 0;
    if (dbg) dump_ext_words(ext);
    // Taken before the defaults of steps 5 and 6 are written, so the copy shows the words as the
    // host passed them.
    std::copy(ext, ext + TSF_PLUS_EXT_COPY_WORDS, conf.tsf_para_extend_copy);
    conf.tsf_plus_revision = TSF_PLUS_REVISION;
    if (conf.tbl == nullptr) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[Error][TSF_Plus] tbl is NULL\n");
        return SHADING_TRANS_INVALID;
    }
    if (conf.tsf_para == nullptr) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[Error][TSF_Plus] tsf para is NULL\n");
        return SHADING_TRANS_INVALID;
    }
    if (conf.nvram == nullptr) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[Error][TSF_Plus] nvram is NULL\n");
        return SHADING_TRANS_INVALID;
    }
    // The table copies and the scratch table are sized from the grid.
    if (conf.grid_x < 2 || conf.grid_y < 2 || conf.grid_x > SHADING_TRANS_MAX_GRID ||
        conf.grid_y > SHADING_TRANS_MAX_GRID) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[Error][TSF_Plus] table grid %dx%d outside 2..%d\n", conf.grid_x, conf.grid_y,
                 SHADING_TRANS_MAX_GRID);
        return SHADING_TRANS_INVALID;
    }

    // 4. Settings.
    Settings s{};
    // Only these words are captured in s. The CNS grid choice and the high-frequency mode are read
    // from ext again later, which is how the defaults written below still reach the CNS stage.
    s.vra_gate = tsf_nvram_word(conf.nvram, kNvVraGate);
    s.enable_cns = ext[kEnableCns];
    s.smooth_mode = ext[kSmoothMode];
    s.it_num = ext[kItNum];
    uint8_t* const capture = conf.p_capture_block;
    if (capture == nullptr) {
        s.it_num = 0;
        utilLOGE(LSC_LOG_MODULE, kTag, "[TSF_Plus] current mode must be Capture Mode - 0\n");
    }
    // Gains below 1.0 are raised to it: 900 becomes 1024, while 1500 stays.
    for (int k = 0; k < 3; ++k) s.ch_gain[k] = std::max(ext[kChGain + k], kChGainOne);
    // The field-of-view stage works on 17 x 17-point tables only.
    if (s.vra_gate == 1 && (conf.grid_x != kSmallGrid || conf.grid_y != kSmallGrid)) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[Error][TSF_Plus] field of view needs a 17x17 table, grid %dx%d\n",
                 conf.grid_x, conf.grid_y);
        return SHADING_TRANS_INVALID;
    }

    // 5. Bilateral defaults, kept in the host's block.
    if (std::all_of(std::begin(kBilateralKeys), std::end(kBilateralKeys), [&](int k) { return ext[k] == 0; })) {
        std::copy(std::begin(cd::kBilateral), std::end(cd::kBilateral), ext + kBilateral);
        // The default bilateral words come with the 17 x 17 CNS grid. From here cns_stage accepts
        // statistics of 48 x 36 or 17 x 17 only.
        ext[kCns17] = 1;
    }
    // 6. FIRF2D defaults, kept in the capture block.
    if (capture == nullptr) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[TSF_Plus] current mode must be Capture Mode - 1\n");
    } else {
        int32_t f[cd::kFirfWords];
        // The block is addressed in bytes and its offsets count 32-bit words, hence the factor 4.
        // Copying to a local array avoids any demand on the block's alignment.
        std::memcpy(f, capture + 4 * cd::kFirfBlock, sizeof f);
        if (cd::firf2d_needs_defaults(f)) {
            f[cd::kFirfEnable] = 1;
            // 0.126 * 2^20 = 132120.6, rounded to 132121.
            f[cd::kFirfX1] = -132121;  // -0.126, Q20
            f[cd::kFirfX2] = 132121;
            f[cd::kFirfNbins] = 17;
            f[cd::kFirfSize] = 11;
            f[cd::kFirfThdCnt] = 0;
            f[cd::kFirfMaxR] = 0x500000;  // 5.0
            f[cd::kFirfMinR] = 0;
            f[cd::kFirfCntPow] = 1;
            f[cd::kFirfDesat] = 0;
            // Written back to the block rather than kept locally, because fill_filters loads both
            // the words and the kernel from there.
            std::memcpy(capture + 4 * cd::kFirfBlock, f, sizeof f);
            std::memcpy(capture + 4 * cd::kFirfKernel, cd::firf2d_default_table, sizeof cd::firf2d_default_table);
            ext[kHighFMode] = 1;
        }
    }

    // 7. Settings in the log.
    if (dbg) {
        utilLOGD(LSC_LOG_MODULE, kTag, "[TSF_Plus] enable_cns=%d\n", ext[kEnableCns]);
        utilLOGD(LSC_LOG_MODULE, kTag, "[TSF_Plus] it_num=%d\n", s.it_num);
        utilLOGD(LSC_LOG_MODULE, kTag, "[TSF_Plus] bright_limit=%d\n", ext[kBrightLimit]);
        utilLOGD(LSC_LOG_MODULE, kTag, "[TSF_Plus] bright_dif=%d\n", ext[kBrightDif]);
        utilLOGD(LSC_LOG_MODULE, kTag, "[TSF_Plus] spat_var=%d\n", ext[kSpatVar]);
        utilLOGD(LSC_LOG_MODULE, kTag, "[TSF_Plus] enable_cns_wo_1x=%d\n", ext[kCnsWo1x]);
        utilLOGD(LSC_LOG_MODULE, kTag, "[TSF_Plus] gain_median_filter=%d\n", ext[kGainMedian]);
        utilLOGD(LSC_LOG_MODULE, kTag, "[TSF_Plus] cns_ext=%d\n", ext[kCnsExt]);
        utilLOGD(LSC_LOG_MODULE, kTag, "[TSF_Plus] sep_color_diff_up=%d\n", ext[kSepColorDiff]);
        utilLOGD(LSC_LOG_MODULE, kTag, "[TSF_Plus] color_dif_up_rg=%d\n", ext[kColorDifRg]);
        utilLOGD(LSC_LOG_MODULE, kTag, "[TSF_Plus] color_dif_up_bg=%d\n", ext[kColorDifBg]);
    }

    const size_t bytes = coef_bytes(conf.grid_x, conf.grid_y);
    // 8. AWB lock: the previous table, nothing else.
    if (conf.prev_tbl != nullptr &&
        std::any_of(std::begin(conf.awb_lock), std::end(conf.awb_lock), [](int32_t w) { return w > 0; })) {
        // A lock without a previous table is ignored and the normal path goes on. With one, the
        // CNS and smoothing stages are skipped, along with the result fields they set in conf.
        utilLOGE(LSC_LOG_MODULE, kTag, "[TSF_Plus] awb lock use prev. table\n");
        std::memmove(out, conf.prev_tbl, bytes);
        return SHADING_TRANS_OK;
    }
    // 9. All stages off: the table itself.
    if (s.vra_gate == 0 && s.enable_cns == 0 && ext[kSmoothEnable] == 0) {
        if (dbg) utilLOGD(LSC_LOG_MODULE, kTag, "[TSF_Plus] TSF ext para is 0 and VRA is 0\n");
        std::memmove(out, conf.tbl, bytes);
        return SHADING_TRANS_OK;
    }

    // 10. Scratch table and the CNS output grid.
    std::unique_ptr<uint32_t, Free> scratch(static_cast<uint32_t*>(std::calloc(4, bytes)));
    // Without scratch memory the request still succeeds, with the unrefined table in out.
    if (scratch == nullptr) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[Error][TSF_Plus] no memory for the scratch table\n");
        std::memmove(out, conf.tbl, bytes);
        return SHADING_TRANS_OK;
    }
    // Each axis snaps to one of two sizes on its own; a value below kLargeGrid, zero included,
    // gives kSmallGrid.
    s.out_x = ext[kOutGridX] >= kLargeGrid ? kLargeGrid : kSmallGrid;
    s.out_y = ext[kOutGridY] >= kLargeGrid ? kLargeGrid : kSmallGrid;
    // Follows the newest table through the stages: the host's table first, the scratch table once
    // the field of view has run.
    const uint32_t* cur = conf.tbl;

    // 11. Field of view.
    if (s.vra_gate == 1) {
        LSC_VRA_STRUCT vra{};
        vra.enable = 1;
        vra.level = conf.vra_level;
        vra.base_width = 40;
        vra.base_height = 30;
        vra.img_width = conf.img_width;
        vra.img_height = conf.img_height;
        vra.lsc_param.grid_x = kSmallGrid;
        vra.lsc_param.grid_y = kSmallGrid;
        vra.lsc_param.grid_num_max_x = s.out_x;
        vra.lsc_param.grid_num_max_y = s.out_y;
        vra.vra_para = conf.tsf_para;
        vra.in = conf.tbl;
        vra.out = scratch.get();
        shading_VRA(&vra);
        // out gets the result as well, but cur moves to the scratch table, so the CNS stage keeps
        // a source that its writes to out cannot disturb.
        std::memcpy(out, scratch.get(), bytes);
        cur = scratch.get();
    }

    // 12. CNS, or the current table.
    if (s.enable_cns == 1 && conf.capture_cns_en == 1 && s.smooth_mode != 1) {
        // Skipped for smoothing mode 1, which rebuilds the table from the OACS record instead of
        // blending the one in out.
        const int r = cns_stage(*this, out, conf, cur, s);
        // Only missing records or a mismatched statistics grid end here; the stage's memory and
        // conversion failures keep the current table and report success.
        if (r != SHADING_TRANS_OK) return r;
    } else if (cur != out) {
        // The test covers a host that passes the same buffer as input and output.
        std::memmove(out, cur, bytes);
    }

    // 13. Capture smoothing.
    scratch.reset();
    // Called even when smoothing is disabled, because the stage also reports skip_out and
    // prev_tsfso_out.
    smooth_stage(*this, out, conf);
    return SHADING_TRANS_OK;
}
