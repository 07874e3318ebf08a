// Records through which the host configures the engine: the init record
// of TsfInit, the LSC configuration and its expansion into LSC_PARAM_T,
// the environment and tuning records the core copies, the zoom/focus
// shading records and the words of the host's NVRAM shading block.
//
// The host-owned records are a binary interface; their layout is pinned
// below each definition (64-bit targets).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "lsc_table.h"

// ---------------------------------------------------------------------------
// LSC configuration (host-owned, 16 int32).
struct LSC_CONFIG_T {
    int32_t img_width;         // full-resolution pixels
    int32_t img_height;
    int32_t blk_width;         // middle block, per-channel pixels
    int32_t blk_height;
    int32_t first_blk_width;
    int32_t first_blk_height;
    int32_t last_blk_width;
    int32_t last_blk_height;
    int32_t grid_x;            // points
    int32_t grid_y;
    int32_t grid_num_max_x;    // dense grid of the polynomial fit
    int32_t grid_num_max_y;
    int32_t offset_x;          // crop start
    int32_t offset_y;
    int32_t blk_ext;
    int32_t corner_replace;
};
static_assert(std::is_standard_layout_v<LSC_CONFIG_T>);
static_assert(std::is_trivially_copyable_v<LSC_CONFIG_T>);
static_assert(sizeof(LSC_CONFIG_T) == 64);
static_assert(offsetof(LSC_CONFIG_T, grid_x) == 32);
static_assert(offsetof(LSC_CONFIG_T, offset_x) == 48);
static_assert(offsetof(LSC_CONFIG_T, corner_replace) == 60);

// Expands a configuration into a table geometry: sizes, block sizes, grid
// words, crop start, blk_ext and corner_replace; every other word 0.
void lsc_config_expand(const LSC_CONFIG_T* cfg, LSC_PARAM_T* out);

// ---------------------------------------------------------------------------
// NVRAM shading block (host-owned). The engine reads single int32 words at
// the byte offsets below; the block's full layout is the host's.
struct NVRAM_CAMERA_SHADING_STRUCT;

enum TSF_NVRAM_OFFSET : uint32_t {
    TSF_NV_BYDAC_CALI_18 = 0x18,    // by-DAC calibration words 0x18..0x28
    TSF_NV_BYDAC_CALI_1C = 0x1c,
    TSF_NV_BYDAC_CALI_20 = 0x20,
    TSF_NV_BYDAC_CALI_24 = 0x24,
    TSF_NV_BYDAC_CALI_28 = 0x28,
    TSF_NV_ALIGN_GAIN_EN = 0x2c,    // align gain and golden-unit alignment
    TSF_NV_BYDAC_EN = 0x30,
    TSF_NV_LUMA_COMP_EN = 0x34,
    TSF_NV_VRA_EN = 0x38,
    TSF_NV_TS_TS = 0x3c,
    TSF_NV_ZLSC_MODE = 0x40,
    TSF_NV_BRIGHT_IMG_EN = 0x48,
    TSF_NV_EIS_EN = 0x4c,
    TSF_NV_FACE_EN = 0x50,
    TSF_NV_SMOOTH_INIT_NUM = 0x54,
    TSF_NV_OIS_EN = 0x58,
    TSF_NV_ALGO_MODE = 0x5c,
    TSF_NV_FEATURE_WORD = 0x64,
    TSF_NV_MA_NUM = 0x42c,
    TSF_NV_GRID_NUM_MAX_X = 0x434,
    TSF_NV_GRID_NUM_MAX_Y = 0x438,
    TSF_NV_TSFS_BRIGHT = 0x43c,     // 21 words, 0x43c..0x48f
    TSF_NV_FACE_CENTER_PCT = 0x494,
    TSF_NV_FACE_WINDOW_PCT = 0x498,
    TSF_NV_BLK_EXT = 0x49c,
    TSF_NV_CORNER_REPLACE = 0x4a0,
    TSF_NV_BRIGHT_FIX = 0x4a4,
    TSF_NV_BRIGHT_GAIN = 0x4a8,
    TSF_NV_ASPECT_SCK_X = 0x4ac,
    TSF_NV_ASPECT_SCK_Y = 0x4b0,
    TSF_NV_DARK_IR_LEAK = 0x4b4,    // 40 words, 0x4b4..0x553
    TSF_NV_GLOBAL_STAGE = 0x554,    // global-stage settings, 0x554..0x5eb
    TSF_NV_LV_LB = 0x5d4,
    TSF_NV_DEFAULT_F8_RATIO = 0x5d8,
    TSF_NV_FURTHER_BLOCK = 133212,  // start of the further NVRAM block
};

// The int32 word at byte `offset` of the NVRAM block (little-endian host).
inline int32_t tsf_nvram_word(const NVRAM_CAMERA_SHADING_STRUCT* nv, uint32_t offset)
{
    int32_t v;
    std::memcpy(&v, reinterpret_cast<const unsigned char*>(nv) + offset, sizeof v);
    return v;
}

// Source (byte offset, word count) of the 36 global-stage settings, in the
// order the environment record holds them.
struct TSF_NV_SPAN {
    uint32_t offset;
    uint32_t words;
};
constexpr TSF_NV_SPAN TSF_NV_GLOBAL_STAGE_SPANS[] = {
    {0x554, 4}, {0x564, 4}, {0x574, 4}, {0x584, 1}, {0x588, 2}, {0x598, 2}, {0x5a0, 4},
    {0x5b0, 4}, {0x5c0, 1}, {0x590, 2}, {0x5c4, 2}, {0x5cc, 2}, {0x5dc, 2}, {0x5e4, 2},
};

// ---------------------------------------------------------------------------
// Host init record, the argument of TsfInit.
struct QOR_TSF_INIT_INFO_STRUCT {
    uint16_t ImgWidth;       // host statistics grid, blocks
    uint16_t ImgHeight;
    uint16_t SensorWidth;    // sensor pixels (face rectangles use this space)
    uint16_t SensorHeight;
    uint32_t Bitdepth;       // raw bit depth; 0 rejected, above 24 becomes 24
    uint32_t reserved0;      // padding
    LSC_CONFIG_T* pLscConfig;
    void* reserved1;         // not read
    uint32_t* golden_gain_input;  // golden (base) LSC coefficient table
    uint32_t* flash_gain_input;   // LSC coefficient table of flash captures
    uint32_t* pTsfData;           // TSF data
    int32_t* pTuningPara;         // raw tuning array R
    uint8_t* WorkingBufAddr;
    uint8_t* DebugAddr;           // 3,721,408 bytes; required when DebugFlag is 1
    uint32_t DebugFlag;           // 0 or 1
    uint32_t is_have_otp;
    uint32_t* gu_coef_table;      // golden-unit coefficient table
    int32_t FDAC_MIN;
    int32_t FDAC_MAX;
    int32_t ZDAC_MIN;
    int32_t ZDAC_MAX;
    int32_t reserved2[22];        // not read
    NVRAM_CAMERA_SHADING_STRUCT* pNvram;
    int32_t* pZlscInfo;           // zoom/focus record (words below)
    int32_t* pParaExtend;         // 256 words copied into the environment
};
static_assert(std::is_standard_layout_v<QOR_TSF_INIT_INFO_STRUCT>);
static_assert(std::is_trivially_copyable_v<QOR_TSF_INIT_INFO_STRUCT>);
static_assert(sizeof(void*) != 8 || sizeof(QOR_TSF_INIT_INFO_STRUCT) == 224);
static_assert(sizeof(void*) != 8 || offsetof(QOR_TSF_INIT_INFO_STRUCT, pLscConfig) == 16);
static_assert(sizeof(void*) != 8 || offsetof(QOR_TSF_INIT_INFO_STRUCT, DebugFlag) == 80);
static_assert(sizeof(void*) != 8 || offsetof(QOR_TSF_INIT_INFO_STRUCT, FDAC_MIN) == 96);
static_assert(sizeof(void*) != 8 || offsetof(QOR_TSF_INIT_INFO_STRUCT, pNvram) == 200);
static_assert(sizeof(void*) != 8 || offsetof(QOR_TSF_INIT_INFO_STRUCT, pParaExtend) == 216);

// Word indexes of the host's zoom/focus record.
constexpr int TSF_ZLSC_INFO_PARA = 0;      // words 0..3: the four ZLSC parameters
constexpr int TSF_ZLSC_INFO_WORDS[4] = {10, 11, 13, 14};
constexpr int TSF_ZLSC_INFO_DATA = 15;     // ZLSC data block, 131 words
constexpr int TSF_ZLSC_DATA_WORDS = 131;

constexpr int TSF_PARA_EXTEND_WORDS = 256;

// ---------------------------------------------------------------------------
// Tuning record: 68 words on 64-bit targets. Scalars are copies of the raw
// tuning array R; pointers point into R, so the arrays stay in host memory.
struct TSF_CORE_TUNING_PARA {
    int32_t DL_CCT_ST;   // R[2]
    int32_t DL_CCT_UC;
    int32_t DL_LV_ST;
    int32_t DL_LV_UC;
    int32_t DL_FI_ST;
    int32_t DL_FI_UC;
    int32_t DL_H1;
    int32_t DL_H2;
    int32_t DL_B1;
    int32_t DL_B2;
    int32_t DL_BLV1;
    int32_t DL_BLV2;
    int32_t DL_S1;
    int32_t DL_S2;
    int32_t DL_SLV1;
    int32_t DL_SLV2;     // R[17]
    int32_t* ISC;        // &R[18], 16 entries
    int32_t* PCD;        // &R[34], 16 entries
    int32_t THRE_CR;     // R[50]
    int32_t THRE_CB;
    int32_t HIGH_THRE;
    int32_t LOW_THRE;
    int32_t PRIOR;
    int32_t FULL_PERC;
    int32_t OFF_PERC;    // R[56]
    int32_t reserved0;   // padding
    int32_t* CR_MEAN;    // &R[57], 8 entries each, steps of 8
    int32_t* CR_ISS;
    int32_t* CB_MEAN;
    int32_t* CB_ISS;
    int32_t* CR_DEF;
    int32_t* CB_DEF;
    int32_t* CR_UB;
    int32_t* CR_LB;
    int32_t* CB_UB;
    int32_t* CB_LB;      // &R[129]
    int32_t* vec;        // &R[137], 16 entries
    int32_t* MAP;        // &R[153], row-major matrix of up to 16 x 16
    int32_t OR_LV1;      // R[410]
    int32_t OR_LV2;
    int32_t OR_CCT1;
    int32_t OR_CCT2;
    int32_t OR_B_TH0;
    int32_t OR_B_TH1;
    int32_t OR_B_TH2;
    int32_t OR_B_TH3;
    int32_t OR_Y_TH;     // R[418]
    int32_t reserved1;   // padding
    int32_t* OR_DS;      // &R[420]; entries up to 1177 are read
    int32_t TS_TS;       // temporal smoothing 0/1 (NVRAM at init, frame switch per frame)
    int32_t MA_NUM;      // temporal window, 3..10 when TS_TS is 1
    int32_t SMOOTH_INIT_NUM;  // history slots a mode switch seeds
    int32_t reserved2;   // padding
};
static_assert(std::is_standard_layout_v<TSF_CORE_TUNING_PARA>);
static_assert(sizeof(void*) != 8 || sizeof(TSF_CORE_TUNING_PARA) == 68 * 4);
static_assert(sizeof(void*) != 8 || offsetof(TSF_CORE_TUNING_PARA, CR_MEAN) == 112);
static_assert(sizeof(void*) != 8 || offsetof(TSF_CORE_TUNING_PARA, OR_DS) == 248);

// Indexes of the raw tuning array R.
enum TSF_TUNING_INDEX : int {
    TSF_R_ALGO_VERSION = 0,
    TSF_R_OVERWRITE_DEFAULT = 1,
    TSF_R_DL = 2,         // 16 scalars
    TSF_R_ISC = 18,
    TSF_R_PCD = 34,
    TSF_R_THRE = 50,      // 7 scalars
    TSF_R_ARRAYS = 57,    // ten arrays of 8
    TSF_R_VEC = 137,
    TSF_R_MAP = 153,
    TSF_R_OR = 410,       // 9 scalars
    TSF_R_OR_DS = 420,
};

// Fills every field of a tuning record taken from R (scalars copied,
// pointers into R). TS_TS, MA_NUM and SMOOTH_INIT_NUM are left as they are.
void tsf_tuning_from_raw(int32_t* R, TSF_CORE_TUNING_PARA* t);

// ---------------------------------------------------------------------------
// Zoom/focus shading data: 592 bytes, little-endian.
// Filled from the environment: center_x, center_y, fdac_num and zdac_num
// take the four ZLSC words; the ZLSC data block (131 words) fills the
// first 131 words of fdac_coef.
struct zlsc_dat {
    uint16_t center_x;         // optical centre x, Q16 fraction of the model width
    uint16_t center_y;
    uint8_t fdac_num;          // FDAC records, at most 20
    uint8_t reserved0[3];
    int32_t fdac_coef[20][7];  // Q12 coefficients of r^0, r^2, ..., r^12
    uint8_t zdac_num;          // ZDAC factors, at most 11
    uint8_t reserved1;
    uint16_t zdac_factor[11];  // Q15
};
static_assert(std::is_standard_layout_v<zlsc_dat>);
static_assert(std::is_trivially_copyable_v<zlsc_dat>);
static_assert(sizeof(zlsc_dat) == 592);
static_assert(offsetof(zlsc_dat, fdac_num) == 4);
static_assert(offsetof(zlsc_dat, fdac_coef) == 8);
static_assert(offsetof(zlsc_dat, zdac_num) == 568);
static_assert(offsetof(zlsc_dat, zdac_factor) == 570);

// Zoom/focus shading parameters: eleven int32, then the table geometry.
struct zlsc_para {
    int32_t mode;       // 0 off, 1..3
    int32_t para[4];    // model grid width, height, strength (1/128), one more
    int32_t FDAC_MAX;
    int32_t FDAC_MIN;
    int32_t FDAC_POS;
    int32_t ZDAC_MAX;
    int32_t ZDAC_MIN;
    int32_t ZDAC_POS;
    LSC_PARAM_T lsc_param;
};
static_assert(std::is_standard_layout_v<zlsc_para>);
static_assert(sizeof(zlsc_para) == 11 * 4 + sizeof(LSC_PARAM_T));
static_assert(offsetof(zlsc_para, FDAC_POS) == 28);
static_assert(offsetof(zlsc_para, lsc_param) == 44);

// ---------------------------------------------------------------------------
// Environment record, built by TsfInit; the core keeps its own copy.
enum TSF_ALGO_MODE : int32_t { TSF_EXISTING = 0, TSF_HYBRID = 1, TSF_OACS = 2 };

constexpr int TSF_BYDAC_CALI_WORDS = 9;
constexpr int TSF_TSFS_BRIGHT_WORDS = 21;
constexpr int TSF_DARK_IR_LEAK_WORDS = 40;
constexpr int TSF_GLOBAL_STAGE_WORDS = 36;

struct TSF_CORE_ENV_INFO_STRUCT {
    uint16_t ImgWidth;
    uint16_t ImgHeight;
    uint32_t Bitdepth;          // at most 24
    uint16_t SensorWidth;
    uint16_t SensorHeight;
    uint8_t* WorkingBufAddr;
    LSC_PARAM_T* pLscConfig;
    uint32_t* golden_gain_input;
    uint32_t* flash_gain_input;
    uint32_t* pTsfData;
    TSF_CORE_TUNING_PARA* pTuningPara;
    uint8_t* DebugAddr;
    uint32_t DebugFlag;
    uint32_t is_have_otp;
    int32_t EnableAlignGain;    // NV+0x2c
    int32_t EnableGUAlign;      // NV+0x2c
    int32_t EnableLumaComp;     // NV+0x34
    int32_t EnableByDac;        // NV+0x30
    int32_t EnableVRA;          // NV+0x38
    int32_t ModeAlgo;           // NV+0x5c, TSF_ALGO_MODE
    int32_t ModeZLSC;           // NV+0x40: 0 off, 1..3
    int32_t EnableBrightImg;    // NV+0x48
    int32_t EnableOIS;          // NV+0x58
    int32_t EnableEIS;          // NV+0x4c
    int32_t EnableFace;         // NV+0x50
    int32_t FeatureWord;        // NV+0x64
    uint32_t* gu_coef_table;
    // NV+0x24, 0x28, 0x1c, 0x18, 0x20, then FDAC_MIN, FDAC_MAX, ZDAC_MIN,
    // ZDAC_MAX of the init record.
    int32_t ByDacCali[TSF_BYDAC_CALI_WORDS];
    int32_t ZlscPara[4];        // zoom/focus record words 0..3
    int32_t ZlscWord[4];        // zoom/focus record words 10, 11, 13, 14
    int32_t* pZlscData;         // zoom/focus record from word 15
    uint8_t* pNvramBlock;       // NVRAM block at byte 133,212
    int32_t AlgoVersion;        // R[0]
    int32_t IsUnitOverwriteDefault;  // R[1]
    uint32_t Version[4];        // 8434001, 8435001, 2504181, 8435001
    int32_t TsfsBright[TSF_TSFS_BRIGHT_WORDS];  // NV+0x43c..0x48f (logged as [4]..[24])
    int32_t TsfsBrightFix;      // NV+0x4a4
    int32_t TsfsBrightGain;     // NV+0x4a8
    int32_t face_center_pct;    // NV+0x494
    int32_t face_window_pct;    // NV+0x498
    int32_t aspect_ratio_sck_x; // NV+0x4ac
    int32_t aspect_ratio_sck_y; // NV+0x4b0
    int32_t DarkIrLeak[TSF_DARK_IR_LEAK_WORDS];  // NV+0x4b4..0x553
    int32_t lv_lb;              // NV+0x5d4
    int32_t default_f8_ratio;   // NV+0x5d8
    int32_t ir_ratio_base;      // 0 here; set per frame
    int32_t GlobalStage[TSF_GLOBAL_STAGE_WORDS];  // TSF_NV_GLOBAL_STAGE_SPANS order
    int32_t ParaExtend[TSF_PARA_EXTEND_WORDS];
};
static_assert(std::is_standard_layout_v<TSF_CORE_ENV_INFO_STRUCT>);
static_assert(std::is_trivially_copyable_v<TSF_CORE_ENV_INFO_STRUCT>);
// The dark IR-leak words, lv_lb and default_f8_ratio are contiguous: the
// 42 words of the dark IR-leak stage record.
static_assert(offsetof(TSF_CORE_ENV_INFO_STRUCT, lv_lb) ==
              offsetof(TSF_CORE_ENV_INFO_STRUCT, DarkIrLeak) + 4 * TSF_DARK_IR_LEAK_WORDS);
static_assert(offsetof(TSF_CORE_ENV_INFO_STRUCT, TsfsBrightFix) ==
              offsetof(TSF_CORE_ENV_INFO_STRUCT, TsfsBright) + 4 * TSF_TSFS_BRIGHT_WORDS);

// Index of the global-stage words named by the global stage.
enum TSF_GLOBAL_STAGE_INDEX : int {
    TSF_GS_GLOBAL_MODE = 6,
    TSF_GS_MAX_HR = 28,
    TSF_GS_MIN_HR = 29,
    TSF_GS_MAX_HB = 30,
    TSF_GS_MIN_HB = 31,
    TSF_GS_PRE_SHAD_EN = 32,
    // The white point's settings.
    TSF_GS_LUMA_UB = 0,             // luma window: upper bound, upper ramp start,
    TSF_GS_LUMA_UB_RAMP = 1,        // lower ramp end, lower bound
    TSF_GS_LUMA_LB_RAMP = 2,
    TSF_GS_LUMA_LB = 3,
    TSF_GS_GREEN_UB = 4,            // greenness window, Q12 natural log
    TSF_GS_GREEN_LB = 5,
    TSF_GS_CS_CAM_DIFF_THRES = 7,
    TSF_GS_CS_MIN_LUX = 8,
    TSF_GS_LUX_LV_FACTOR = 9,       // Q8
    TSF_GS_IIR_FACTOR = 10,         // Q12
    TSF_GS_OUTDOOR_EN = 11,
    TSF_GS_OUTDOOR_LV_UB = 12,
    TSF_GS_OUTDOOR_LV_LB = 13,
    TSF_GS_OUTDOOR_WEIGHT = 14,     // Q12
    TSF_GS_AWB_GAIN_EN = 15,
    TSF_GS_PROT_EN = 16,            // low-weight protection
    TSF_GS_PROT_WEIGHT_UB = 17,
    TSF_GS_PROT_WEIGHT_LB = 18,
    TSF_GS_PROT_WEIGHT = 19,        // Q12
    TSF_GS_PROT_LV_UB = 20,
    TSF_GS_PROT_LV_LB = 21,
    TSF_GS_DEFAULT_A_P = 22,        // default points A, B and the outdoor point, (P, Q)
    TSF_GS_DEFAULT_A_Q = 23,
    TSF_GS_DEFAULT_B_P = 24,
    TSF_GS_DEFAULT_B_Q = 25,
    TSF_GS_OUTDOOR_P = 26,
    TSF_GS_OUTDOOR_Q = 27,
    TSF_GS_DIST_WGT_EN = 33,
    TSF_GS_MIN_RADIUS = 34,         // statistics cells
    TSF_GS_MAX_RADIUS = 35,
};

// Version words of the environment record.
constexpr uint32_t TSF_ENV_VERSION[4] = {8434001u, 8435001u, 2504181u, 8435001u};
