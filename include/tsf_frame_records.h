// Records of TsfFeatureCtrl: the buffer-size record, the table request,
// the per-frame input and result records of QORTSF_FEATURE_BATCH_FULL and
// the offsets of the OACS block the host receives.
//
// All records are host-owned and part of the binary interface; their
// layout is pinned below each definition (64-bit targets).
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "tsf_host_records.h"

// QORTSF_FEATURE_GET_BUF_SIZE (code 2).
struct QOR_TSF_BUF_SIZE_STRUCT {
    int32_t blk_num_x;        // in: the host's wish for the working-buffer layout
    int32_t blk_num_y;        // in
    int32_t working_bytes;    // out
    int32_t debug_bytes;      // out
    int32_t dump_bytes;       // out
};
static_assert(sizeof(QOR_TSF_BUF_SIZE_STRUCT) == 20);

// Table request of codes 6 to 9.
struct QOR_TSF_TBL_REQ_STRUCT {
    LSC_CONFIG_T* pLscConfig;  // the new table geometry
    uint32_t* pTbl;            // handed to the table conversions
};
static_assert(sizeof(void*) != 8 || sizeof(QOR_TSF_TBL_REQ_STRUCT) == 16);

// QORTSF_FEATURE_MERGE_LUMA_TBL (code 10).
struct QOR_TSF_LUMA_TBL_STRUCT {
    int32_t* pCaliTbl;  // packed Q13 calibration table, core geometry
    int32_t* pDstTbl;   // destination LSC coefficient table
};

constexpr int TSF_AWB_LOCK_WORDS = 10;
constexpr int TSF_CSENSOR_VALUES = 16;

// Per-frame input of QORTSF_FEATURE_BATCH_FULL (code 14). Words marked
// reserved are the host's and not read.
struct QOR_TSF_SET_PROC_INFO_STRUCT {
    uint32_t* ShadingTbl;      // LSC coefficient table the ISP applies now; required
    uint32_t* pStat;           // the frame's statistics; required
    uint32_t* pStat2;          // brightness statistics of the frame
    int32_t LscRa;             // 0..32; larger values (unsigned) are written back as 32
    int32_t GuAlignEn;         // 1: golden-unit gain transform of the frame
    int32_t reserved0;
    int32_t mode;              // 1 capture, 2 mode switch, else preview
    int32_t dac_inf;
    int32_t dac_macro;
    int32_t zoom_min;          // ZDAC_MIN
    int32_t zoom_max;          // ZDAC_MAX
    int32_t zoom_pos;          // ZDAC_POS
    int32_t dac_now;
    int32_t dac_prev;          // the by-DAC transfer writes its update back here
    int32_t Y;
    int32_t LV;
    int32_t exif_word_66;      // copied into result EXIF word 66
    int32_t ISO;
    int32_t reserved1[4];
    int32_t isFlash;
    int32_t reserved2[10];
    int32_t dump_word;         // written only into the debug dump
    int32_t exif_word_61;      // copied into result EXIF word 61
    int32_t awb_gain[3];       // R, G, B, 512 = 1.0
    int32_t awb_lock[TSF_AWB_LOCK_WORDS];  // any entry > 0: AWB locked
    int32_t reserved3[3];
    double* ois_x;
    double* ois_y;
    int32_t ois_count;
    int32_t face_num;          // at most 15 are used
    int32_t face[15][4];       // x0, y0, x1, y1, sensor pixels
    int32_t tripod;
    int32_t eis_margin;
    int32_t orientation;
    int32_t reserved4;
    uint32_t* pTsfData;        // required
    int32_t* pTuningPara;      // raw tuning array R; required
    uint8_t* pHybrid;          // 3,060 bytes; required
    uint8_t* pCombined;        // 13,172 bytes: OACS 11,044, colour sensor 516, IR 1,612; required
    void* dump_ptr0;           // dump words, copied into the frame record
    int32_t dump_word0;
    int32_t reserved5;         // padding
    void* dump_ptr1;
    int32_t dump_word1;
    int32_t reserved6[13];
    float CSENSOR_Value[TSF_CSENSOR_VALUES];
};
static_assert(std::is_standard_layout_v<QOR_TSF_SET_PROC_INFO_STRUCT>);
static_assert(std::is_trivially_copyable_v<QOR_TSF_SET_PROC_INFO_STRUCT>);
static_assert(offsetof(QOR_TSF_SET_PROC_INFO_STRUCT, LscRa) == 3 * sizeof(void*));
static_assert(sizeof(void*) != 8 || offsetof(QOR_TSF_SET_PROC_INFO_STRUCT, isFlash) == 100);
static_assert(sizeof(void*) != 8 || offsetof(QOR_TSF_SET_PROC_INFO_STRUCT, dump_word) == 144);
static_assert(sizeof(void*) != 8 || offsetof(QOR_TSF_SET_PROC_INFO_STRUCT, awb_lock) == 164);
static_assert(sizeof(void*) != 8 || offsetof(QOR_TSF_SET_PROC_INFO_STRUCT, ois_x) == 216);
static_assert(sizeof(void*) != 8 || offsetof(QOR_TSF_SET_PROC_INFO_STRUCT, face) == 240);
static_assert(sizeof(void*) != 8 || offsetof(QOR_TSF_SET_PROC_INFO_STRUCT, pTsfData) == 496);
static_assert(sizeof(void*) != 8 || offsetof(QOR_TSF_SET_PROC_INFO_STRUCT, dump_ptr0) == 528);
static_assert(sizeof(void*) != 8 || offsetof(QOR_TSF_SET_PROC_INFO_STRUCT, CSENSOR_Value) == 608);
static_assert(sizeof(void*) != 8 || sizeof(QOR_TSF_SET_PROC_INFO_STRUCT) == 672);

// Byte offsets and sizes of the combined block of the input record.
constexpr size_t TSF_HYBRID_BYTES = 3060;
constexpr size_t TSF_COMBINED_OACS_BYTES = 11044;
constexpr size_t TSF_COMBINED_CS_BYTES = 516;
constexpr size_t TSF_COMBINED_IR_BYTES = 1612;
constexpr size_t TSF_COMBINED_BYTES = TSF_COMBINED_OACS_BYTES + TSF_COMBINED_CS_BYTES + TSF_COMBINED_IR_BYTES;
constexpr size_t TSF_COMBINED_OIS_CALI = 0x1024;  // OIS calibration block, 2,340 bytes

// Per-frame output of codes 5, 6 and 14.
struct QOR_TSF_RESULT_INFO_STRUCT {
    uint32_t* pTbl;            // output LSC coefficient table
    uint32_t* pGainTbl;        // four planes of grid_x x grid_y int32
    int32_t tbl_bytes;         // bytes copied into pTbl; 0 is an error
    int32_t gain_bytes;        // bytes of pGainTbl
    uint32_t exif[515];        // copy of the frame's EXIF record
    int32_t GainForTSFSO;      // TSFS brightness gain of the frame
    uint8_t* pDumpBuf;         // debug-dump buffer, 301,376 bytes
    int32_t dump_bytes;        // bytes of the dump buffer cleared each frame
    int32_t dump_en;           // 1: fill the dump buffer this frame
    uint32_t* pCrrPrior2Tbl;   // prior-2 LSC coefficient table (tbl_bytes), or null
    uint8_t* pOacs;            // OACS block (offsets below), or null
};
static_assert(std::is_standard_layout_v<QOR_TSF_RESULT_INFO_STRUCT>);
static_assert(std::is_trivially_copyable_v<QOR_TSF_RESULT_INFO_STRUCT>);
static_assert(sizeof(void*) != 8 || offsetof(QOR_TSF_RESULT_INFO_STRUCT, exif) == 24);
static_assert(sizeof(void*) != 8 || offsetof(QOR_TSF_RESULT_INFO_STRUCT, GainForTSFSO) == 2084);
static_assert(sizeof(void*) != 8 || offsetof(QOR_TSF_RESULT_INFO_STRUCT, pDumpBuf) == 2088);
static_assert(sizeof(void*) != 8 || offsetof(QOR_TSF_RESULT_INFO_STRUCT, pOacs) == 2112);
static_assert(sizeof(void*) != 8 || sizeof(QOR_TSF_RESULT_INFO_STRUCT) == 2120);

// OACS block of the result record (byte offsets).
constexpr size_t TSF_OACS_MERGE_GAIN = 0x1210;  // golden-merge gains, grid points x 4 int32
constexpr size_t TSF_OACS_STAT_PLANES = 0x7e10; // R, G, B statistics planes, 1,200 u32 each
constexpr size_t TSF_OACS_TR = 0xcf10;          // float
constexpr size_t TSF_OACS_TB = 0xcf14;          // float
constexpr size_t TSF_OACS_STATE = 0xcf18;       // 80 bytes of OACS state
constexpr size_t TSF_OACS_BLOCK_BYTES = 53096;

// Debug-dump buffer (byte offsets of the fields the front end writes).
constexpr size_t TSF_DUMP_BYTES = 301376;
constexpr size_t TSF_DUMP_LV = 0x000;
constexpr size_t TSF_DUMP_LSCRA = 0x004;
constexpr size_t TSF_DUMP_ISO = 0x008;
constexpr size_t TSF_DUMP_Y = 0x00c;
constexpr size_t TSF_DUMP_MODE = 0x010;
constexpr size_t TSF_DUMP_AWB_LOCK = 0x014;
constexpr size_t TSF_DUMP_FLASH = 0x018;
constexpr size_t TSF_DUMP_SMOOTH = 0x01c;
constexpr size_t TSF_DUMP_GU_ALIGN_EN = 0x024;
constexpr size_t TSF_DUMP_HOST_WORD = 0x02c;
constexpr size_t TSF_DUMP_DAC = 0x140;          // dac_macro, dac_inf, zoom max, zoom min, dac_now, zoom pos, dac_prev
constexpr size_t TSF_DUMP_OIS = 0x178;          // first OIS x, y
constexpr size_t TSF_DUMP_GEOMETRY = 0x180;     // eight geometry words
constexpr size_t TSF_DUMP_MARK = 0x310;         // 1 once the buffer is cleared
constexpr size_t TSF_DUMP_STAT_IMG = 0x3840;    // 40 x 30 x 3 statistics image
constexpr size_t TSF_DUMP_BASE_TBL = 0xe100;
constexpr size_t TSF_DUMP_GU_TBL = 0x16100;
constexpr size_t TSF_DUMP_KERNEL_TBL = 0x1e100;
constexpr size_t TSF_DUMP_MERGED_TBL = 0x26100;
constexpr size_t TSF_DUMP_TBL_SLOT = 32768;     // bytes of each table slot
