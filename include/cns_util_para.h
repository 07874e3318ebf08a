// Job records of the CNS core, its CRR (ILC) colour correction and the
// ILC debug dump. Host-visible layouts: every field is fixed width and in
// the order the host fills it; the static_asserts pin the 64-bit layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

// Face rectangle in CNS grid cells, corners inclusive.
struct CNS_FACE_RECT {
    int32_t x0;
    int32_t y0;
    int32_t x1;
    int32_t y1;
};
static_assert(sizeof(CNS_FACE_RECT) == 16);

constexpr int CNS_MAX_FACES = 15;
constexpr int CNS_MAX_CELLS = 1200;          // tsfso_width * tsfso_height
constexpr int CNS_PREF_GAIN_POINTS = 289;    // 17 x 17
constexpr int CNS_FIRF2D_QUADRANT = 36;      // 6 x 6 Q20 kernel quadrant
constexpr int CNS_IR_TBL_WORDS = 358;        // packed IR kernel table
constexpr int CNS_IR_LEAK_INFO_WORDS = 20;
constexpr int CNS_CRR_BLOCK_BYTES = 516;     // host CRR block (49 + 16 + 64 words)
constexpr int CNS_IR_BLOCK_BYTES = 1612;     // host IR-leak block (403 words)

// One job of the CNS core, passed by value. Fields marked "not read" are
// carried for the host and ignored by the CNS, CRR and FIRF2D code.
struct CNS_UTIL_PARA {
    int32_t ae_LV;                 // light value of the frame
    int32_t debug;                 // non-zero enables the debug logs
    uint32_t* tsfso;               // w x h blocks, row-major, R, G, B per block
    int32_t tsfso_width;           // CNS grid cells, >= 1
    int32_t tsfso_height;          // CNS grid cells, >= 1, width * height <= 1200
    int32_t traw_bit_depth;        // bit depth of the statistics
    int32_t reserved0;             // not read
    int32_t* p_in_gain;            // four w x h planes B, Gb, Gr, R, Q13; read only
    uint32_t* p_out_gain;          // four-plane output gain table
    int32_t out_width;             // output grid size
    int32_t out_height;
    int32_t it_num;                // iterations of the ratio filter
    int32_t color_dif_thd;         // not read (callers copy it into the two limits below)
    int32_t bright_limit;
    int32_t bright_dif;
    int32_t spat_var;              // Q8 floor of the spatial weight
    int32_t high_f_filter;         // 0 none, 2 adds the 5 x 5 mean, other non-zero: sub-mode only
    int32_t color_dif_up_bg;       // ratio-difference threshold of B, Q14 ratio units
    int32_t color_dif_up_rg;       // ratio-difference threshold of R, Q14 ratio units
    int32_t* p_out_ch_gain;        // three Q10 output multipliers B, G, R; must be valid
    int32_t awb_gain[3];           // R, G, B, Q9 (512 = 1.0)
    int32_t face_num;
    CNS_FACE_RECT face_rect[CNS_MAX_FACES];
    int32_t* p_crr_prior_gain;     // CRR prior gain planes; not read
    int32_t reserved1[256];        // not read

    // ILC block, copied field for field into CRR_input_info.
    int32_t CNS_CRR_EN;
    int32_t CNS_CRR_STR;
    int32_t CNS_CRR_FD_EN;
    int32_t CNS_CRR_CFW_EN;
    int32_t CNS_CRR_CFW_MAX_DIS;
    int32_t CNS_CRR_CFW_MIN_DIS;
    int32_t CNS_CRR_ROG_TH;
    int32_t CNS_CRR_misc[26];      // copied, not interpreted
    int32_t CNS_CRR_CORR_Y_WGT_UB;
    int32_t CNS_CRR_CORR_Y_WGT_MB;
    int32_t CNS_CRR_CORR_Y_WGT_LB;
    int32_t CNS_CRR_CORR_Y_WGT_BB;
    int32_t CNS_CRR_CORR_RG_WGT_UB;
    int32_t CNS_CRR_CORR_RG_WGT_MB;
    int32_t CNS_CRR_CORR_RG_WGT_LB;
    int32_t CNS_CRR_CORR_RG_WGT_BB;
    int32_t CNS_CRR_CORR_Y_WGT_UB2;
    int32_t CNS_CRR_CORR_Y_WGT_MB2;
    int32_t CNS_CRR_CORR_LV_UB;
    int32_t CNS_CRR_CORR_LV_LB;
    int32_t CNS_CRR_CORR_SAT_UB;
    int32_t CNS_CRR_CORR_SAT_LB;
    int32_t CNS_CRR_CORR_PROTECT_CTL;
    int32_t CNS_CRR_CORR_PROTECT_CURVE_POINT;
    int32_t CNS_CRR_PROTECT_RATIO;
    int32_t ilc_reserved;          // not read
    int32_t ALGO_MODE;
    int32_t CNS_IR_misc[3];        // copied, not interpreted
    int32_t CNS_IR_correction_max;
    int32_t CNS_IR_light_wgt_UB;
    int32_t CNS_IR_light_wgt_MB;
    int32_t CNS_IR_light_wgt_LB;
    int32_t CNS_IR_light_pct_UB;
    int32_t CNS_IR_light_pct_MB;
    int32_t CNS_IR_light_pct_LB;
    int32_t CNS_IR_LV_UB;
    int32_t CNS_IR_LV_LB;
    int32_t CNS_IR_LV_wgt_UB;
    int32_t CNS_IR_LV_wgt_LB;
    // Host CRR block (516 bytes), whole: three copied blocks.
    int32_t crr_blk49[49];
    int32_t crr_blk16[16];
    int32_t crr_blk64[64];
    // Host IR-leak block (1612 bytes), whole.
    int32_t TsfPara_FW_IR_CONTROL1[4];
    int32_t ir_ctrl_misc[25];      // copied
    int32_t ir_blk8a[8];           // copied
    int32_t ir_blk8b[8];           // copied
    int32_t TsfPara_FW_IR_TBL[CNS_IR_TBL_WORDS];   // packed IR kernel table
    float IR_leak_info[CNS_IR_LEAK_INFO_WORDS];    // [0]: IR percentage, 1.0 = 100 %

    int32_t* p_ilc_work;           // receives the ILC-worked flag; must be valid
    int32_t pref_gain_enable;      // 1 enables
    int32_t pref_decimal_bit;      // fraction bits of pref_gain
    int32_t pref_gain[CNS_PREF_GAIN_POINTS];       // 17 x 17, row-major

    int32_t BilateralFilter_CenterDistanceWeightEn;
    int32_t BilateralFilter_Radius;
    int32_t BilateralFilter_CntTh;
    int32_t BilateralFilter_DilationStep;
    int32_t BilateralFilter_StepExt;
    int32_t BilateralFilter_Mode;
    int32_t BilateralFilter_SepColorWgt;
    int32_t BilateralFilter_DirGain;
    int32_t BilateralFilter_CdwTh;
    int32_t BilateralFilter_CntRamp;
    int32_t BilateralFilter_CdwJoint;

    int32_t firf2d_en;             // non-zero runs FIRF2D_Gain
    int32_t x1;                    // Q20 log-chroma range start
    int32_t x2;                    // Q20 log-chroma range end
    int32_t nbins;
    int32_t filtersize;            // odd, <= 11
    int32_t thd_cnt_ratio;         // Q20
    int32_t max_radius;            // Q20
    int32_t min_radius;            // Q20
    int32_t cnt_power;
    int32_t desaturation_en;
    int32_t filter_quadrant[CNS_FIRF2D_QUADRANT];  // Q20
    void* p_firf2d_buf;            // FIRF2D_Gain scratch, or null to allocate
    int32_t high_f_sub_mode;
    int32_t reserved2;             // not read
};
static_assert(std::is_standard_layout_v<CNS_UTIL_PARA>);
static_assert(std::is_trivially_copyable_v<CNS_UTIL_PARA>);
static_assert(offsetof(CNS_UTIL_PARA, tsfso) == 8);
static_assert(offsetof(CNS_UTIL_PARA, p_in_gain) == 32);
static_assert(offsetof(CNS_UTIL_PARA, p_out_ch_gain) == 88);
static_assert(offsetof(CNS_UTIL_PARA, awb_gain) == 96);
static_assert(offsetof(CNS_UTIL_PARA, face_rect) == 112);
static_assert(offsetof(CNS_UTIL_PARA, p_crr_prior_gain) == 352);
static_assert(offsetof(CNS_UTIL_PARA, CNS_CRR_EN) == 1384);
static_assert(offsetof(CNS_UTIL_PARA, CNS_CRR_CORR_Y_WGT_UB) == 1384 + 33 * 4);
static_assert(offsetof(CNS_UTIL_PARA, ALGO_MODE) == 1588);
static_assert(offsetof(CNS_UTIL_PARA, CNS_IR_LV_wgt_LB) == 1644);
static_assert(offsetof(CNS_UTIL_PARA, crr_blk49) == 1648);
static_assert(offsetof(CNS_UTIL_PARA, TsfPara_FW_IR_CONTROL1) == 1648 + CNS_CRR_BLOCK_BYTES);
static_assert(offsetof(CNS_UTIL_PARA, TsfPara_FW_IR_TBL) == 2164 + 45 * 4);
static_assert(offsetof(CNS_UTIL_PARA, IR_leak_info) == 2164 + CNS_IR_BLOCK_BYTES);
static_assert(offsetof(CNS_UTIL_PARA, p_ilc_work) == 3856);
static_assert(offsetof(CNS_UTIL_PARA, pref_gain) == 3872);
static_assert(offsetof(CNS_UTIL_PARA, BilateralFilter_CenterDistanceWeightEn) == 5028);
static_assert(offsetof(CNS_UTIL_PARA, firf2d_en) == 5072);
static_assert(offsetof(CNS_UTIL_PARA, filter_quadrant) == 5112);
static_assert(offsetof(CNS_UTIL_PARA, p_firf2d_buf) == 5256);
static_assert(offsetof(CNS_UTIL_PARA, high_f_sub_mode) == 5264);
static_assert(sizeof(CNS_UTIL_PARA) == 5272);

constexpr int CRR_MAX_CELLS = 4096;

// Working record of the CRR (ILC) correction: the CRR settings unpacked
// from CNS_UTIL_PARA plus the statistics and gain planes of the CNS grid.
struct CRR_input_info {
    int32_t debug;                 // non-zero enables the debug logs
    int32_t reserved0;             // not used; zero
    int32_t mode;                  // ALGO_MODE; the correction acts for 0 and 1 only
    int32_t LV;                    // ae_LV
    int32_t awb_gain[3];           // R, G, B, Q9
    int32_t face_num;              // valid rectangles, at most 15
    CNS_FACE_RECT face_rect[CNS_MAX_FACES];
    int32_t stat_r1[CRR_MAX_CELLS];  // R statistic + 1, row-major
    int32_t stat_g1[CRR_MAX_CELLS];  // G statistic + 1
    int32_t stat_b1[CRR_MAX_CELLS];  // B statistic + 1
    int32_t* p_gain_b;             // B gain plane, Q(gain_frac_bits)
    int32_t* p_gain_g;             // G gain plane, Q(gain_frac_bits)
    int32_t gain_frac_bits;        // 13
    int32_t stat_gain;             // statistics gain of the CNS set-up
    int32_t stat_remap;            // statistics shift of the CNS set-up
    int32_t rr_gain_p2[CRR_MAX_CELLS];  // IR-corrected R gains, written by the correction

    int32_t CNS_CRR_EN;
    int32_t CNS_CRR_STR;           // Q8
    int32_t CNS_CRR_FD_EN;
    int32_t CNS_CRR_CFW_EN;
    int32_t CNS_CRR_CFW_MAX_DIS;
    int32_t CNS_CRR_CFW_MIN_DIS;
    int32_t CNS_CRR_ROG_TH;        // R/G, Q7
    int32_t CNS_CRR_misc[26];      // not used here
    int32_t CNS_CRR_CORR_Y_WGT_UB; // luma / 16
    int32_t CNS_CRR_CORR_Y_WGT_MB;
    int32_t CNS_CRR_CORR_Y_WGT_LB;
    int32_t CNS_CRR_CORR_Y_WGT_BB;
    int32_t CNS_CRR_CORR_RG_WGT_UB;  // R/G, Q7
    int32_t CNS_CRR_CORR_RG_WGT_MB;
    int32_t CNS_CRR_CORR_RG_WGT_LB;
    int32_t CNS_CRR_CORR_RG_WGT_BB;
    int32_t CNS_CRR_CORR_Y_WGT_UB2;
    int32_t CNS_CRR_CORR_Y_WGT_MB2;
    int32_t CNS_CRR_CORR_LV_UB;
    int32_t CNS_CRR_CORR_LV_LB;
    int32_t CNS_CRR_CORR_SAT_UB;   // saturation, Q12
    int32_t CNS_CRR_CORR_SAT_LB;
    int32_t CNS_CRR_CORR_PROTECT_CTL;
    int32_t CNS_CRR_CORR_PROTECT_CURVE_POINT;
    int32_t CNS_CRR_PROTECT_RATIO; // Q12
    int32_t ilc_reserved;          // not written by the parser
    int32_t CNS_IR_misc[3];        // not used here
    int32_t CNS_IR_correction_max;
    int32_t CNS_IR_light_wgt_UB;   // Q12
    int32_t CNS_IR_light_wgt_MB;
    int32_t CNS_IR_light_wgt_LB;
    int32_t CNS_IR_light_pct_UB;   // IR percentage, Q12 (4096 = 100 %)
    int32_t CNS_IR_light_pct_MB;
    int32_t CNS_IR_light_pct_LB;
    int32_t CNS_IR_LV_UB;          // light value * 4096
    int32_t CNS_IR_LV_LB;
    int32_t CNS_IR_LV_wgt_UB;      // Q12
    int32_t CNS_IR_LV_wgt_LB;
    int32_t crr_blk49[49];
    int32_t crr_blk16[16];
    int32_t crr_blk64[64];
    int32_t TsfPara_FW_IR_CONTROL1[4];
    int32_t ir_ctrl_misc[25];
    int32_t ir_blk8a[8];
    int32_t ir_blk8b[8];
    int32_t TsfPara_FW_IR_TBL[CNS_IR_TBL_WORDS];
    float IR_leak_info[CNS_IR_LEAK_INFO_WORDS];
    int32_t* p_work_flag;          // receives the ILC-worked flag
};
static_assert(std::is_standard_layout_v<CRR_input_info>);
static_assert(std::is_trivially_copyable_v<CRR_input_info>);
static_assert(offsetof(CRR_input_info, face_rect) == 32);
static_assert(offsetof(CRR_input_info, stat_r1) == 272);
static_assert(offsetof(CRR_input_info, p_gain_b) == 49424);
static_assert(offsetof(CRR_input_info, gain_frac_bits) == 49440);
static_assert(offsetof(CRR_input_info, rr_gain_p2) == 49452);
static_assert(offsetof(CRR_input_info, CNS_CRR_EN) == 65836);
static_assert(offsetof(CRR_input_info, ilc_reserved) == 66036);
static_assert(offsetof(CRR_input_info, CNS_IR_correction_max) == 66052);
static_assert(offsetof(CRR_input_info, crr_blk49) == 66096);
static_assert(offsetof(CRR_input_info, TsfPara_FW_IR_TBL) == 66096 + CNS_CRR_BLOCK_BYTES + 45 * 4);
static_assert(offsetof(CRR_input_info, IR_leak_info) == 66096 + CNS_CRR_BLOCK_BYTES + CNS_IR_BLOCK_BYTES);
static_assert(offsetof(CRR_input_info, p_work_flag) == 68304);
static_assert(sizeof(CRR_input_info) == 68312);

constexpr int ZEVRA_DUMP_PATH_BYTES = 1044;
constexpr int ZEVRA_DUMP_PLANES = 24;

// Record of the ILC debug dump. The CRR functions take a pointer to it and
// never touch it, so callers may pass null.
struct ZEVRA_CNT_dump_Info {
    char folder[ZEVRA_DUMP_PATH_BYTES];     // zero-terminated dump folder path
    int32_t ext_dump;                       // non-zero adds eleven maps
    uint8_t* planes[ZEVRA_DUMP_PLANES];     // byte planes of w * h each
};
static_assert(std::is_standard_layout_v<ZEVRA_CNT_dump_Info>);
static_assert(offsetof(ZEVRA_CNT_dump_Info, ext_dump) == 1044);
static_assert(offsetof(ZEVRA_CNT_dump_Info, planes) == 1048);
static_assert(sizeof(ZEVRA_CNT_dump_Info) == 1240);
