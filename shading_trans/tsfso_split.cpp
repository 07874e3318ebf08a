// Split of a dual statistics grid and the debug log of the CRR inputs of a
// capture refinement request.
#include <cstdint>

#include "ShadingTrans.h"
#include "lsc_common.h"
#include "platform/util_log.h"
#include "shading_trans/working_buf_layout.h"

namespace {

using shading_trans::kUtilTag;
constexpr const char* kSep = "shading_sep_tsfso";
// Both counts bound reads through bare pointers in CNS_CRR_PRINT_LOG; no length comes with those
// arrays, so a non-null pointer must reach at least this many words.
constexpr int kCcmWords = 9;
constexpr int kGgmWords = 256;

}  // namespace

// Separates a grid that interleaves two readings per channel into two plain grids of three words
// per block. All checks come before the first write, so a rejected request leaves both outputs
// untouched.
int shading_sep_tsfso(LSC_SEP_TSFSO_STRUCT* p)
{
    if (p == nullptr || p->in_tsfso == nullptr) {
        utilLOGE(LSC_LOG_MODULE, kUtilTag, "[Error][%s] input tsfso is NULL\n", kSep);
        return SHADING_TRANS_INVALID;
    }
    if (p->out_tsfso_a == nullptr || p->out_tsfso_b == nullptr) {
        utilLOGE(LSC_LOG_MODULE, kUtilTag, "[Error][%s] output tsfso is NULL\n", kSep);
        return SHADING_TRANS_INVALID;
    }
    // Tested before the product is used, because two negative sides would multiply to a positive
    // block count: -2 x -3 gives 6. A zero side passes; if all three sizes are 0 too, nothing is
    // copied and the result is OK.
    if (p->width < 0 || p->height < 0) {
        utilLOGE(LSC_LOG_MODULE, kUtilTag, "[Error][%s] wrong grid size (%d x %d)\n", kSep, p->width, p->height);
        return SHADING_TRANS_INVALID;
    }
    // Sizes in 64 bits: no sum or product of host words wraps into a match.
    const int64_t blocks = int64_t{p->width} * p->height;
    // The sum must match exactly, so oversized output buffers are refused as well as short ones.
    if (int64_t{p->out_size_a} + p->out_size_b != p->in_size) {
        utilLOGE(LSC_LOG_MODULE, kUtilTag, "[Error][%s] wrong data size, in(%d), out(%d, %d)\n", kSep, p->in_size,
                 p->out_size_a, p->out_size_b);
        return SHADING_TRANS_INVALID;
    }
    // A block takes 6 words of 4 bytes, hence 24. A 2 x 2 grid needs in_size 96 and, after the
    // next check, exactly 48 bytes for each output.
    if (24 * blocks != p->in_size) {
        utilLOGE(LSC_LOG_MODULE, kUtilTag, "[Error][%s] wrong data size, tsfso(%lld), in_buf(%d)\n", kSep,
                 static_cast<long long>(24 * blocks), p->in_size);
        return SHADING_TRANS_INVALID;
    }
    // Each output takes one grid: a pair that adds up but is split unevenly
    // would overrun the smaller one.
    if (p->out_size_a < 12 * blocks || p->out_size_b < 12 * blocks) {
        utilLOGE(LSC_LOG_MODULE, kUtilTag, "[Error][%s] wrong data size, out(%d, %d), grid(%lld)\n", kSep,
                 p->out_size_a, p->out_size_b, static_cast<long long>(12 * blocks));
        return SHADING_TRANS_INVALID;
    }
    const uint32_t* in = p->in_tsfso;
    uint32_t* a = p->out_tsfso_a;
    uint32_t* b = p->out_tsfso_b;
    // Even input words go to a, odd ones to b, channel order kept. For block 1, channel 2, a[5]
    // takes in[10] and b[5] takes in[11].
    for (int64_t i = 0; i < blocks; ++i) {
        for (int c = 0; c < 3; ++c) {
            a[3 * i + c] = in[6 * i + 2 * c];
            b[3 * i + c] = in[6 * i + 2 * c + 1];
        }
    }
    return SHADING_TRANS_OK;
}

// Only reads conf. Each optional pointer is tested before its section, so a partly filled request
// can still be logged.
void CNS_CRR_PRINT_LOG(TSF_PLUS_CONF* conf)
{
    if (conf == nullptr || conf->debug == 0) return;
    const char* t = kUtilTag;
    utilLOGD(LSC_LOG_MODULE, t, "[TSF_Plus] ====== ====== [CRR] PRINT LOG start ====== ====== ======= ====== \n");
    utilLOGD(LSC_LOG_MODULE, t, "[TSF_Plus] [CRR] awb_GainR = %d\n", conf->awb_GainR);
    utilLOGD(LSC_LOG_MODULE, t, "[TSF_Plus] [CRR] awb_GainG = %d\n", conf->awb_GainG);
    utilLOGD(LSC_LOG_MODULE, t, "[TSF_Plus] [CRR] awb_GainB = %d\n", conf->awb_GainB);
    if (const TSF_CAPTURE_FRAME_INFO* f = conf->p_cur_frame_info) {
        utilLOGD(LSC_LOG_MODULE, t, "[TSF_Plus] [CRR] face_num = %d\n", f->face_num);
        // The bound is fixed at 15 rather than taken from face_num, so slots beyond the reported
        // count are printed too.
        for (int k = 0; k < 15; ++k)
            utilLOGD(LSC_LOG_MODULE, t, "[TSF_Plus] [CRR] face_rect [%d] = (%d %d %d %d)\n", k, f->face_rect[k][0],
                     f->face_rect[k][1], f->face_rect[k][2], f->face_rect[k][3]);
    }
    if (const uint32_t* c = conf->pIn_TSF_Prior2_Coef) {
        utilLOGD(LSC_LOG_MODULE, t,
                 "[TSF_Plus] [CRR] pIn_TSF_Prior2_Coef ====== ====== start ====== ====== ======= ====== \n");
        // The words are unsigned but logged as signed, so one above 2147483647 shows up negative.
        for (int k = 0; k < TSF_PLUS_PRIOR2_WORDS; ++k) utilLOGD(LSC_LOG_MODULE, t, ",%d", static_cast<int>(c[k]));
        utilLOGD(LSC_LOG_MODULE, t,
                 "[TSF_Plus] [CRR] pIn_TSF_Prior2_Coef ====== ====== end ====== ====== ======= ====== \n");
    }
    if (const int32_t* m = conf->pIn_CCM_matrix) {
        for (int k = 0; k < kCcmWords; ++k)
            utilLOGD(LSC_LOG_MODULE, t, "[TSF_Plus] [CRR] pIn_CCM_matrix [%d], = %d\n", k, m[k]);
    }
    utilLOGD(LSC_LOG_MODULE, t, "[TSF_Plus] [CRR] CCM_ACC = %d\n", conf->CCM_ACC);
    if (const int32_t* g = conf->pIn_GGM_LUT) {
        utilLOGD(LSC_LOG_MODULE, t, "[TSF_Plus] [CRR] pIn_GGM_LUT ====== ====== start ====== ====== ======= ====== \n");
        for (int k = 0; k < kGgmWords; ++k) utilLOGD(LSC_LOG_MODULE, t, " ,%d ", g[k]);
    }
    utilLOGD(LSC_LOG_MODULE, t, "\n [TSF_Plus] [CRR] GGM_LUT_END_VAR = %d \n", conf->GGM_LUT_END_VAR);
    // The pointer is tested a second time because GGM_LUT_END_VAR is logged between the table and
    // its end marker, even when there is no table.
    if (conf->pIn_GGM_LUT != nullptr)
        utilLOGD(LSC_LOG_MODULE, t,
                 "\n [TSF_Plus] [CRR] pIn_GGM_LUT ====== ====== end ====== ====== ======= ====== \n");
    utilLOGD(LSC_LOG_MODULE, t, "[TSF_Plus] ====== ====== [CRR] PRINT LOG end ====== ====== ======= ====== \n");
}
