// Records of the core: the per-frame record, the result and EXIF records,
// the stage records passed by value, and the request records of the
// table services of the per-frame road.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "lsc_shading_block.h"
#include "lsc_table.h"
#include "tsf_host_records.h"

// ---------------------------------------------------------------------------
// Grid of the statistics and of the TSF evaluation: fixed 40 x 30 blocks.
constexpr int TSF_TSFSO_W = 40;
constexpr int TSF_TSFSO_H = 30;
constexpr int TSF_TSFSO_N = TSF_TSFSO_W * TSF_TSFSO_H;
constexpr int TSF_FACE_MAX = 15;
constexpr int TSF_EXIF_WORDS = 515;
constexpr int TSF_HIST_SLOTS = 10;  // temporal-smoothing history ring slots
constexpr int TSF_FIT_COEFS = 34;   // 8 CR, 8 CB, 16 prior-only, 2 valid percentages
// Bytes of each of the core's two CNS areas (p_cns_area_a_, p_cns_area_b_),
// which the table services also use as scratch.
constexpr size_t TSF_CNS_AREA_BYTES = 256 * TSF_TSFSO_N;

// Sizes of the blocks copied from the host into the frame record (words).
constexpr int TSF_HYBRID_WORDS = 765;    // 3060 bytes
constexpr int TSF_IR_WORDS = 403;        // 1612 bytes
constexpr int TSF_CS_WORDS = 129;        // 516 bytes
constexpr int TSF_OACS_WORDS = 2761;     // 11044 bytes

// Words of the hybrid block named by the core.
enum TSF_HYBRID_WORD : int {
    LSC_HYBRID_UV_TYPE = 560,
    LSC_HYBRID_POLY22_UV = 561,   // 12 words
    LSC_HYBRID_POLY22_PQ = 573,   // 12 words
    LSC_HYBRID_SCK = 585,         // 4 words, Q16
    LSC_HYBRID_LF_GLOBAL_EN = 589,
    LSC_HYBRID_LF_GLOBAL_MODE = 590,
    HYBRID_VALID_MODE = 599,
    LSC_HYBRID_EDGE_CONFIG_REG = 605,  // 152 words: ConfigReg of the edge-preserving filter
    // Words of the adaptive fit and its valid maps.
    HYBRID_GLOBAL_LAMBDA = 591,
    HYBRID_GLOBAL_LAMBDA_MAX = 592,
    HYBRID_GLOBAL_LAMBDA_MIN = 593,
    HYBRID_VALID_WEIGHT_EN = 594,
    HYBRID_CR_RATIO = 601,
    HYBRID_CB_RATIO = 602,
    HYBRID_EDGE_THRE = 604,
};

// Values of TsfCore::ProcessState_.
enum TSF_CORE_PROCESS_STATE : uint32_t {
    TSF_CORE_PROCESS_STATE_INIT = 0,
    TSF_CORE_PROCESS_STATE_GEN_TSF_GAIN = 1,
    TSF_CORE_PROCESS_STATE_TSF_CORE_OPT = 3,
    TSF_CORE_PROCESS_STATE_READY = 5,
    TSF_CORE_PROCESS_STATE_TBL_DONE = 6,
    TSF_CORE_PROCESS_STATE_GLOBAL_STAGE = 7,
    TSF_CORE_PROCESS_STATE_MAX = 8,
};

// Adaptive-fit state values (TsfCore::AdaProcessState_).
constexpr int32_t TSF_ADA_PROCESS_STATE_INIT = 0;
constexpr int32_t TSF_ADA_PROCESS_STATE_COMPUTE_M_N_1 = 1;
constexpr int32_t TSF_ADA_PROCESS_STATE_COMPUTE_M_N_2 = 2;
constexpr int32_t TSF_ADA_PROCESS_STATE_SOLVE_LS_SYSTEM = 3;
constexpr int32_t TSF_ADA_PROCESS_STATE_ITER_FIT = 4;
constexpr int32_t TSF_ADA_PROCESS_STATE_DONE = 5;

// ---------------------------------------------------------------------------
// Per-frame processing record. The blocks copied from the host keep the
// host's layout (word indexes from the block start).
struct TSF_FACE_RECT {
    int32_t x0, y0, x1, y1;
};

struct TSF_CORE_PROC_INFO_STRUCT {
    uint32_t* ShadingTbl;      // input LSC coefficient table of the frame
    uint32_t* pStatHost;       // first host statistics pointer (copied only)
    uint32_t* TSFSO;           // 40 x 30 blocks of R, G, B
    uint32_t* pStatHost2;      // second host statistics pointer (copied only)
    int32_t LscRa;             // shading ratio 0..32
    int32_t reserved0;         // golden-alignment switch of the frame; not copied by the core
    int32_t zoom_pos;          // ZDAC_POS of the frame
    int32_t dac_now;
    int32_t dac_prev;
    int32_t smooth_en;         // TS_TS of the frame, 0 or 1
    int32_t curMode;           // 1 capture, 2 mode switch, else preview
    int32_t reserved1;         // padding
    uint32_t* pTsfData;
    TSF_CORE_TUNING_PARA TuningPara;  // frame tuning, pointers into the frame's host buffer
    int32_t HybridPara[TSF_HYBRID_WORDS];
    int32_t IrPara[TSF_IR_WORDS];
    int32_t CsPara[TSF_CS_WORDS];     // word 68: colour-sensor type
    int32_t OacsPara[TSF_OACS_WORDS]; // Q20 integers
    int32_t dump_en;           // 1: write the debug-dump header this frame
    int32_t dump_bytes;        // bytes of pDumpBuf the core may fill; 0 while the dump is off
    uint8_t* pDumpBuf;         // 301,376 bytes
    int32_t LV;
    int32_t awb_gain[3];       // R, G, B, 512 = 1.0
    int32_t orientation;
    int32_t face_num;          // at most 15
    TSF_FACE_RECT face[TSF_FACE_MAX];
    int32_t tripod;
    int32_t eis_margin;        // the core keeps max(value - 100, 0)
    int32_t en_prior2;         // 0 normal, 1 prior-2 pass, 2 prior-2 priors only
    float CSENSOR_Value[16];
    void* dump_ptr0;
    int32_t dump_word0;
    int32_t reserved3;         // padding
    void* dump_ptr1;
    int32_t dump_word1;
    int32_t reserved4;         // padding
    // The frame's blocks in the host's records: the hybrid block, and the
    // combined record (OACS block, then colour-sensor and IR blocks). When
    // set, the core copies those blocks from here and HybridPara, or
    // OacsPara, CsPara and IrPara, are not read.
    const uint8_t* pHybridBlock;
    const uint8_t* pCombinedBlocks;
    // 1: TSFSO is the image the core copied last and is unchanged since (the
    // capture's second kernel pass); the core keeps its copy.
    int32_t TSFSO_held;
    int32_t reserved5;         // padding

    // Every field 0 except the colour-sensor, hybrid and AWB defaults.
    TSF_CORE_PROC_INFO_STRUCT();
    // The same, except that the four parameter blocks (HybridPara, IrPara,
    // CsPara, OacsPara) are left as they are: for a caller that fills them
    // (or points at them) before the record is read.
    struct BlocksFilledByCaller {};
    explicit TSF_CORE_PROC_INFO_STRUCT(BlocksFilledByCaller);
};
static_assert(std::is_trivially_copyable_v<TSF_CORE_PROC_INFO_STRUCT>);
static_assert(std::is_standard_layout_v<TSF_CORE_PROC_INFO_STRUCT>);

// Clears every byte of a frame record (no defaults).
void tsf_proc_info_clear(TSF_CORE_PROC_INFO_STRUCT* p);

// EXIF/debug record handed to the host every frame.
struct TSF_CORE_EXIF_DATA {
    uint32_t word[TSF_EXIF_WORDS];
};
static_assert(sizeof(TSF_CORE_EXIF_DATA) == 2060);

// Result pointers of a frame.
struct TSF_CORE_RESULT_STRUCT {
    uint32_t* pLscTbl;         // output LSC coefficient table
    uint32_t* pGainTbl;        // four planes of grid_x x grid_y
    TSF_CORE_EXIF_DATA* pExif;
    int32_t* pCrrPrior;        // 1200 entries
};

// ---------------------------------------------------------------------------
// Stage records passed by value.
struct TSF_CS_CHANNEL {
    float wavelength;  // nm
    float raw;         // reading
    float offset;      // Q12 word / 4096
    float scale;       // Q12 word / 4096
};
struct TSF_CS_CHANNEL_DATA_T {
    TSF_CS_CHANNEL ch[8];
    float R, G, B, C, W, IR;
    float info0, info2;  // colour-sensor values 0 and 2
};
static_assert(sizeof(TSF_CS_CHANNEL_DATA_T) == 40 * 4);

struct TSF_AE_AWB_DATA_T {
    int16_t LV;
    int16_t awb_r;
    int16_t awb_g;
    int16_t awb_b;
};
static_assert(sizeof(TSF_AE_AWB_DATA_T) == 8);

struct TSF_HYBRID_UV_LIMIT_T {
    int32_t center_u;
    int32_t center_v;
    int32_t radius;  // Q24
};

struct TSF_DARK_IR_LEAK_PARAM_T {
    int32_t dark_ir_leak_en;
    int32_t lambda_calculate_sel;
    int32_t cr_bnd_calculate_sel;
    int32_t cr_bnd_wider_cr_ub_0;
    int32_t ae_lv_pts[4];
    int32_t wgt_lambda_by_lv[4];
    int32_t wgt_cr_bnd_by_lv[4];
    int32_t avg_y_pts[4];
    int32_t wgt_lambda_by_y[4];
    int32_t wgt_cr_bnd_by_y[4];
    int32_t cs_f8_pts[4];
    int32_t wgt_lambda_by_f8[4];
    int32_t wgt_cr_bnd_by_f8[4];
    int32_t lv_lb;
    int32_t default_f8_ratio;
    float ir_ratio_base;
};
static_assert(sizeof(TSF_DARK_IR_LEAK_PARAM_T) == 43 * 4);
static_assert(offsetof(TSF_DARK_IR_LEAK_PARAM_T, lv_lb) == 40 * 4);

struct TSF_SCK_PARAM_T {
    float exp1;     // exponent of the first radial map
    float radius1;  // half-value radius of the first map
    float exp2;
    float radius2;
};

// Quadratic white-point surfaces: Hr c0..c5 (constant, u, v, u^2, uv, v^2),
// then Hb c6..c11.
struct TSF_POLY22_GROUP_T {
    int32_t c[12];
};

struct TSF_COORDINATE_T {
    int16_t x;  // P
    int16_t y;  // Q
};

// The stage records of one state-machine call, built from the core's copies
// of the environment and the frame.
struct TSF_CORE_STAGE_RECORDS {
    TSF_CS_CHANNEL_DATA_T cs;
    TSF_AE_AWB_DATA_T ae_awb;
    TSF_HYBRID_UV_LIMIT_T uv_limit;
    TSF_DARK_IR_LEAK_PARAM_T dark_ir_leak;
    TSF_SCK_PARAM_T sck;
    TSF_POLY22_GROUP_T poly_uv;
    TSF_POLY22_GROUP_T poly_pq;
    int32_t cs_type;  // colour-sensor type 0..3; other frame values count as 3
};

// Statistics split into R, G, B planes of the TSF grid.
struct RGB_STRUCT {
    uint32_t* R;
    uint32_t* G;
    uint32_t* B;
};

// Q-format shifts and exponential strength factors.
struct shading_config {
    int32_t cfg[11];
};

// Preview CRR record handed to the CNS pass on the golden grid.
struct CRR_PV_input_info {
    int32_t traw_bit_depth;
    int32_t ae_LV;
    int32_t awb_gain[3];
    int32_t face_num;
    int32_t face_rect[TSF_FACE_MAX][4];
    int32_t stat_r[4096];
    int32_t stat_g[4096];
    int32_t stat_b[4096];
    int32_t* p_gain_b;
    int32_t* p_gain_g;
    int32_t gain_shift;
    int32_t setup_word;
    int32_t prior_tbl[4096];
    int32_t crr_reg[32];
    int32_t curMode;
    int32_t reserved0;
    int32_t debug;
    int32_t reserved1;
};
static_assert(std::is_trivially_copyable_v<CRR_PV_input_info>);

// ---------------------------------------------------------------------------
// Working-buffer request of the host (buffer-size feature).
struct TSF_CORE_INIT_SZIE {
    int32_t blk_x;
    int32_t blk_y;
};

// Table request of the table conversions.
struct TSF_CORE_TBL_STRUCT {
    LSC_PARAM_T* p_lsc_param;
    uint32_t* p_tbl;  // not read by the conversions
};

// TSFS register generation: four inputs, nine outputs.
struct TSF_CORE_TSFS_REG_INFO_STRUCT {
    int32_t img_width;
    int32_t img_height;
    int32_t blk_num_x;
    int32_t blk_num_y;
    int32_t x0;
    int32_t y0;
    int32_t blk_width;
    int32_t blk_height;
    int32_t blk_width_even;
    int32_t blk_height_even;
    int32_t reg6;
    int32_t reg7;
    int32_t reg8;
};
static_assert(sizeof(TSF_CORE_TSFS_REG_INFO_STRUCT) == 13 * 4);

// Golden-unit alignment request.
struct LSC_GU_ALIGN_RAW {
    int32_t EnableGUAlign;    // is_have_otp & EnableGUAlign
    int32_t EnableLumaComp;
    int32_t EnableAlignGain;  // is_have_otp & EnableAlignGain
    int32_t tsfso_width;      // 40
    int32_t tsfso_height;     // 30
    int32_t gain_trans_en;    // the host's golden-alignment switch of the frame
    LSC_PARAM_T lsc_param;
    uint32_t* p_tsfso;        // the frame's 40 x 30 statistics image
    uint32_t* gu_coef_table;
    uint32_t* golden_gain_input;
};

struct LSC_GU_ALIGN_RAW_OUT {
    uint32_t* p_tsfso;
    uint32_t* p_align_ratio;  // 16 bytes per statistics block
    uint32_t* p_golden_gain;  // 16 bytes per statistics block
    uint32_t* p_maxval;       // the core's stat_maxval_
};

// Golden-unit merge request.
struct LSC_GU_ALIGN_MERGE_GAIN {
    int32_t tsfso_height;  // 30
    int32_t tsfso_width;   // 40
    LSC_PARAM_T lsc_param;
    uint32_t* p_align_ratio;  // receives the merge gains, 4 int32 per block
    uint32_t* p_tbl_src;
    int32_t enable;           // EnableGUAlign
};

// Focus-position (DAC) transfer request.
struct LSC_PARAM_DAC_INFO {
    int32_t dac_interval;  // 0: calibration DAC interval, 16..512 expected
    int32_t dac_macro;     // 1
    int32_t dac_inf;       // 2
    int32_t crop_x_begin;  // 3..6: inclusive ends
    int32_t crop_x_end;
    int32_t crop_y_begin;
    int32_t crop_y_end;
    int32_t center_x;      // 7
    int32_t center_y;      // 8
    int32_t ratio_slope;   // 9
    int32_t dac_now;       // 10
    int32_t dac_prev;      // 11: updated by the transfer
    int32_t dac_step;      // 12
    int32_t enable;        // 13
    LSC_PARAM_T lsc_param;
};
static_assert(offsetof(LSC_PARAM_DAC_INFO, lsc_param) == 14 * 4);

struct LSC_BYDAC_INFO_STRUCTURE {
    uint32_t* p_work;
    uint32_t* p_tbl_in;
    uint32_t* p_tbl_out;
};

// Coefficient table to gains.
struct LSC_COEF2GAIN {
    uint32_t* p_coef;
    int32_t* p_gain;  // four planes with a stride of 289 entries
};

// Field-of-view request.
struct LSC_VRA {
    int32_t tsfso_height;
    int32_t tsfso_width;
    LSC_PARAM_T lsc_param;
    uint32_t* p_tbl;   // input coefficient table (the caller's)
    int32_t enable;
    int32_t level;     // 0..31; above 31 the table is copied (the caller's)
};

// Sensor crop of the channel-image size: words 2, 3 full size, 4, 5 crop
// origin, 6, 7 crop size.
struct TSF_CORE_SENSOR_CROP_STRUCT {
    int32_t reserved0;
    int32_t reserved1;
    int32_t full_width;
    int32_t full_height;
    int32_t crop_x;
    int32_t crop_y;
    int32_t crop_width;
    int32_t crop_height;
};
static_assert(sizeof(TSF_CORE_SENSOR_CROP_STRUCT) == 32);

// Black-cloth request.
struct LSC_PARAM_BLACK {
    int32_t enable;                  // OR_DS[1040]
    int32_t Enable_face_entropy;     // OR_DS[1045]
    int32_t central_face_detection;  // 0 or 1
    int32_t orientation;             // degrees: 0, 90, 180, 270
    int32_t awb_gain[3];             // 512 = 1.0
    int32_t weight;                  // OR_DS[1050], 0..100: share of prior 2
    int32_t weight_max;              // OR_DS[1044]
    int32_t weight_min;              // OR_DS[1043]
    int32_t weight_th_l;             // OR_DS[1046], Q10
    int32_t weight_th_h;             // OR_DS[1047], Q10
    int32_t reserved0[4];
    // Four planes each (B, Gb, Gr, R, Q13): 17 x 17 when prior_scale_mode
    // is 1, else tsfso_width x tsfso_height.
    int32_t* prior1_tbl;
    int32_t* prior2_tbl;
    int32_t tbl_bytes;               // bytes of one table
    int32_t tsfso_width;
    int32_t tsfso_height;
    int32_t valid_map[TSF_TSFSO_N];  // 0 excluded, else the cell's weight; 128 still edge-tested
    uint32_t* tsfso;                 // R plane of the statistics, G and B behind it
    int32_t* p_or_ds_1060;
    int32_t EdgeThre_r;              // OR_DS[1041], low byte; 255 = no edge test
    int32_t EdgeThre_b;              // OR_DS[1042]
    int32_t eff_region[9];           // OR_DS[1051..1059]
    int32_t reserved1;
    int64_t smoothness_prior1;       // Q10, preset to -1
    int64_t smoothness_prior2;
    int32_t prior_scale_mode;        // curMode; 1: the tables are 17 x 17
    LSC_PARAM_T lsc_param;
};

// Mean alignment of two four-plane 17 x 17 gain tables.
struct LSC_ALIGN_MEAN {
    void* reserved0;
    uint32_t* p_ref;
    void* reserved1;
    uint32_t* p_target;
};

struct LSC_UPDATE_GAIN_AND_GAIN2COEF {
    uint32_t* p_coef;
    int32_t* p_gain;
    int32_t tbl_bytes;
    int32_t gain_bytes;
};

// P1 CNS request.
struct TSF_CORE_P1CNS_PARA {
    uint32_t* tsfso;         // statistics, R, G, B per block
    uint32_t* shading_tbl;   // the host's input table; not read
    uint32_t* coef_tbl_in;   // packed coefficient table to refine
    uint32_t* coef_tbl_out;  // refined table; may be coef_tbl_in
    int32_t tsfso_width;   // 40
    int32_t tsfso_height;  // 30
    int32_t para_extend[TSF_PARA_EXTEND_WORDS];  // word 0: P1 CNS enable
    LSC_PARAM_T lsc_param;
};

// TSFS brightness request.
struct TSFS_CORE_PARA {
    uint32_t* p_tsfso;
    int32_t iso;
    int32_t lv;
    int32_t y;
};

// OIS alignment record.
struct lsc_ois {
    int32_t enable;  // 0 off, 1 one position, 2 two positions blended
    LSC_PARAM_T lsc_param;
    uint32_t* p_tbl;
    double* x;
    double* y;
    int32_t count;
    uint32_t gain[17];  // Q13
};

// Change detector of the TSF data: 20 sampled words, 0, 850, ..., 7650,
// then 15999, 15149, ..., 8349.
constexpr int TSF_DATA_SAMPLES = 20;
constexpr size_t tsf_data_sample_pos(int k)
{
    return k < 10 ? static_cast<size_t>(850 * k) : static_cast<size_t>(15999 - 850 * (k - 10));
}
inline void tsf_data_take_samples(uint32_t* samples, const uint32_t* tsf)
{
    for (int k = 0; k < TSF_DATA_SAMPLES; ++k) samples[k] = tsf[tsf_data_sample_pos(k)];
}
inline bool tsf_data_samples_differ(const uint32_t* samples, const uint32_t* tsf)
{
    for (int k = 0; k < TSF_DATA_SAMPLES; ++k)
        if (samples[k] != tsf[tsf_data_sample_pos(k)]) return true;
    return false;
}
