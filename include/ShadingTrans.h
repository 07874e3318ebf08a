// Host table services: the ShadingTrans object, its working buffer, and the
// table transform, golden-unit alignment, merge and ratio adjustment built
// on the fits and evaluators of the table code.
//
// Gains are Q13 (8192 = 1.0). Result codes of the operations: 0 done, 2 an
// invalid request or a failed fit, 3 a working buffer below the object's
// workbuf_size (the alignment also answers 1 for a coefficient overflow).
// Operations are called from one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "lsc_shading_block.h"
#include "lsc_table.h"
#include "lsc_table_eval.h"
#include "tsf_frame_records.h"

struct NVRAM_CAMERA_SHADING_STRUCT;

// Result codes of the table services.
constexpr int SHADING_TRANS_OK = 0;
constexpr int SHADING_TRANS_OVERFLOW = 1;    // alignment: output fit left the coefficient field
constexpr int SHADING_TRANS_INVALID = 2;
constexpr int SHADING_TRANS_SHORT_BUF = 3;

// Largest grid an object is sized for (the fits' limit).
constexpr int SHADING_TRANS_MAX_GRID = 129;
// Smallest grid a sizing gives.
constexpr int SHADING_TRANS_MIN_GRID = 33;
// Bytes at the end of every working buffer for the ratio adjustment's planes.
constexpr int32_t SHADING_TRANS_RA_TAIL = 65536;

// Sizing request: the host fills grid_x, grid_y; the rest is written.
struct LSC_WORKBUF_SIZE {
    int32_t grid_x;         // points of the largest table the host passes
    int32_t grid_y;
    int32_t workbuf_size;   // bytes
    int32_t gain_tbl_size;  // 16 n^2
    int32_t coef_tbl_size;  // 128 (n-1)^2
    int32_t ext_buf_size;   // 576 n^2 (not used by the library)
};
static_assert(std::is_standard_layout_v<LSC_WORKBUF_SIZE>);
static_assert(sizeof(LSC_WORKBUF_SIZE) == 24);

// Start addresses carved from a working buffer of an object of n points,
// S = 48 (n-1)^2, G = n^2, Q = 4 n^2 bytes (byte offsets):
//   coef_buf 0, blk_buf S, gain_buf S + 16G,
//   spline: rindex 2S+4Q+4n, cindex 2S+4Q, gain 2S+4Q+8n+8G,
//   work1 2S+4Q+8n, work2 2S+4Q+8n+4G, work3 2S, work4 2S+2Q,
//   work5 2S+Q, work6 2S+3Q; blk_buf2 = blk_buf.
// The evaluators write one 192-byte block record per block from blk_buf on,
// over the areas behind it.
struct LSC_COEF2GAIN_WORKING_BUF2 {
    int32_t* coef_buf;     // the fits' coefficient work array
    _ShadingBlock* blk_buf;  // block records; the alignment's unpacked reference planes
    int32_t* gain_buf;     // resampled planes and packed scratch tables
    SPLINE_STRUCT spline;  // the fits' spline record
    _ShadingBlock* blk_buf2;
};
static_assert(std::is_standard_layout_v<LSC_COEF2GAIN_WORKING_BUF2>);
static_assert(sizeof(LSC_COEF2GAIN_WORKING_BUF2) == 13 * sizeof(void*));
static_assert(offsetof(LSC_COEF2GAIN_WORKING_BUF2, spline) == 3 * sizeof(void*));

// Table descriptor. Its first nine words are the evaluators' SHADING_TBL_GEOM.
struct SHADING_TBL_INFO {
    int32_t img_width;       // full-resolution pixels, not 0
    int32_t img_height;
    int32_t offset_x;        // crop window origin
    int32_t offset_y;
    int32_t crop_width;      // crop window size
    int32_t crop_height;
    int32_t bayer;           // 0..3
    int32_t grid_x;          // points, at least 3
    int32_t grid_y;
    int32_t grid_num_max_x;  // dense grid of a gain table for the polynomial fit (< 64: none)
    int32_t grid_num_max_y;
    int32_t ratio_idx;       // 0..10 (golden alignment)
    int32_t grgb_same;       // 1: equal greens (golden alignment)
    uint32_t* table;
    int32_t table_type;      // 0 gain table (unpacked in the transform), 1 coefficient table
    int32_t enable;          // read for the golden-unit descriptor only
};
static_assert(std::is_standard_layout_v<SHADING_TBL_INFO>);
static_assert(std::is_trivially_copyable_v<SHADING_TBL_INFO>);
static_assert(offsetof(SHADING_TBL_INFO, img_width) == offsetof(SHADING_TBL_GEOM, img_width));
static_assert(offsetof(SHADING_TBL_INFO, img_height) == offsetof(SHADING_TBL_GEOM, img_height));
static_assert(offsetof(SHADING_TBL_INFO, offset_x) == offsetof(SHADING_TBL_GEOM, offset_x));
static_assert(offsetof(SHADING_TBL_INFO, offset_y) == offsetof(SHADING_TBL_GEOM, offset_y));
static_assert(offsetof(SHADING_TBL_INFO, crop_width) == offsetof(SHADING_TBL_GEOM, crop_width));
static_assert(offsetof(SHADING_TBL_INFO, crop_height) == offsetof(SHADING_TBL_GEOM, crop_height));
static_assert(offsetof(SHADING_TBL_INFO, bayer) == offsetof(SHADING_TBL_GEOM, bayer));
static_assert(offsetof(SHADING_TBL_INFO, grid_x) == offsetof(SHADING_TBL_GEOM, grid_x));
static_assert(offsetof(SHADING_TBL_INFO, grid_y) == offsetof(SHADING_TBL_GEOM, grid_y));
static_assert(offsetof(SHADING_TBL_INFO, grgb_same) == 48);
static_assert(offsetof(SHADING_TBL_INFO, table) == 56);
static_assert(offsetof(SHADING_TBL_INFO, table_type) == 64);
static_assert(sizeof(SHADING_TBL_INFO) == 72);

// The evaluators' view of a descriptor (its leading nine words).
inline SHADING_TBL_GEOM* shading_tbl_geom(SHADING_TBL_INFO* t) { return reinterpret_cast<SHADING_TBL_GEOM*>(t); }

// Transform request.
struct SHADING_TRFM_CONF {
    int32_t debug;
    SHADING_TBL_INFO input;
    SHADING_TBL_INFO output;
    int32_t afn;               // orientation: bit 0 mirror, bit 1 flip; 0..5
    void* working_buf;
    int32_t working_buf_size;  // bytes
    int32_t blk_ext;           // copied into the fits' geometry
    int32_t corner_replace;
};
static_assert(std::is_standard_layout_v<SHADING_TRFM_CONF>);
static_assert(offsetof(SHADING_TRFM_CONF, input) == 8);
static_assert(offsetof(SHADING_TRFM_CONF, output) == 80);
static_assert(offsetof(SHADING_TRFM_CONF, afn) == 152);
static_assert(offsetof(SHADING_TRFM_CONF, working_buf) == 160);
static_assert(offsetof(SHADING_TRFM_CONF, working_buf_size) == 168);
static_assert(sizeof(SHADING_TRFM_CONF) == 184);

// Golden alignment request. The NVRAM words read: orientation (word 292),
// blk_ext (295), corner_replace (296), ratio_thd (379), at byte 4 k.
struct SHADING_ALIGN_CONF {
    int32_t debug;
    SHADING_TBL_INFO cali;    // packed gain table of the unit (rewritten)
    SHADING_TBL_INFO golden;  // packed gain table of the golden module (rewritten)
    SHADING_TBL_INFO input;   // coefficient table, or packed gains at the working grid
    SHADING_TBL_INFO output;  // coefficient table at the input's grid
    SHADING_TBL_INFO gu;      // optional golden-unit ratio coefficient table
    void* working_buf;
    int32_t working_buf_size;
    int32_t afn;              // written: the NVRAM orientation
    NVRAM_CAMERA_SHADING_STRUCT* nvram;
};
static_assert(std::is_standard_layout_v<SHADING_ALIGN_CONF>);
static_assert(offsetof(SHADING_ALIGN_CONF, cali) == 8);
static_assert(offsetof(SHADING_ALIGN_CONF, gu) == 8 + 4 * 72);
static_assert(offsetof(SHADING_ALIGN_CONF, working_buf) == 368);
static_assert(offsetof(SHADING_ALIGN_CONF, afn) == 380);
static_assert(offsetof(SHADING_ALIGN_CONF, nvram) == 384);
static_assert(sizeof(SHADING_ALIGN_CONF) == 392);

// NVRAM words of the alignment (byte offsets).
constexpr uint32_t SHADING_NV_ORIENTATION = 4 * 292;
constexpr uint32_t SHADING_NV_BLK_EXT = 4 * 295;
constexpr uint32_t SHADING_NV_CORNER_REPLACE = 4 * 296;
constexpr uint32_t SHADING_NV_RATIO_THD = 4 * 379;

// NVRAM words of the transition-table choice (byte offsets).
constexpr uint32_t SHADING_NV_TRANSITION_TH_HI = 4 * 380;     // solution 0: share above: table 0
constexpr uint32_t SHADING_NV_TRANSITION_TH_LO = 4 * 381;     // solution 0: share below: table 1
constexpr uint32_t SHADING_NV_TRANSITION_SOLUTION = 4 * 382;  // 0 share, 1 table comparison, other: none
constexpr uint32_t SHADING_NV_TRANSITION_ENABLE = 4 * 383;    // solution 1: 0 off, 1 G/R, other G/R and G/B
constexpr uint32_t SHADING_NV_TRANSITION_COUNT = 4 * 384;     // solution 1: sample blocks, at most 8 used
// Answer of the transition choice when there is no transition.
constexpr int SHADING_TRANSITION_NONE = 4;

// Statistics-grid orientation request (by value).
struct SHADIND_TSFSO_TRFM {
    int32_t debug;
    uint32_t* tsfso;  // width x height blocks of R, G, B words, row-major
    int32_t width;
    int32_t height;
    int32_t afn;
};
static_assert(std::is_standard_layout_v<SHADIND_TSFSO_TRFM>);
static_assert(offsetof(SHADIND_TSFSO_TRFM, tsfso) == 8);
static_assert(sizeof(SHADIND_TSFSO_TRFM) == 32);

// Merge request. gain_tbl_buf holds, with k = the object's grid_num_max_y,
// A's planes at element 0, B's at 48 k^2 and the merged at 96 k^2 (at least
// 96 k^2 + 4 grid_x grid_y int32).
struct LSC_MERGE_TBL_STRUCT {
    int32_t reserved0;
    int32_t* work_buf;  // workbuf_size bytes
    int32_t* gain_tbl_buf;
    int32_t* tbl_a;     // colour shading source
    int32_t* tbl_b;     // green shading source
    int32_t* tbl_out;
    LSC_PARAM_T lsc_param;
};
static_assert(std::is_standard_layout_v<LSC_MERGE_TBL_STRUCT>);
static_assert(offsetof(LSC_MERGE_TBL_STRUCT, work_buf) == 8);
static_assert(offsetof(LSC_MERGE_TBL_STRUCT, lsc_param) == 48);
static_assert(sizeof(LSC_MERGE_TBL_STRUCT) == 176);

// Software ratio adjustment request. Types: 1 coefficient table, any other
// value an unpacked gain table.
struct LSC_RA_STRUCT {
    int32_t debug;
    uint32_t* input;
    int32_t input_type;
    uint32_t* output;
    int32_t output_type;
    int32_t lsc_ra_arg;   // not read here
    int32_t ratio;        // 0..32
    void* working_buf;    // null: allocated for the call
    int32_t reserved;
    LSC_PARAM_T lsc_param;
    int32_t force_1x;     // non-zero: every gain at least 8192
};
static_assert(std::is_standard_layout_v<LSC_RA_STRUCT>);
static_assert(offsetof(LSC_RA_STRUCT, input) == 8);
static_assert(offsetof(LSC_RA_STRUCT, output) == 24);
static_assert(offsetof(LSC_RA_STRUCT, ratio) == 40);
static_assert(offsetof(LSC_RA_STRUCT, working_buf) == 48);
static_assert(offsetof(LSC_RA_STRUCT, lsc_param) == 60);
static_assert(offsetof(LSC_RA_STRUCT, force_1x) == 188);
static_assert(sizeof(LSC_RA_STRUCT) == 192);

// Field-of-view parameters: 470 words not read, then the nine below.
struct LSC_VRA_PARA {
    int32_t reserved[470];
    int32_t vra_strength;    // Q13 strength of the radial factor
    int32_t vra_radius_ext;  // radius extension, tenths of the half-diagonal
    int32_t vra_mode;        // 0 ultra-wide, 1 wide, other tele
    int32_t uw_h_ratio;
    int32_t uw_v_ratio;
    int32_t w_h_ratio;
    int32_t w_v_ratio;
    int32_t tele_h_ratio;
    int32_t tele_v_ratio;
};
static_assert(std::is_standard_layout_v<LSC_VRA_PARA>);
static_assert(offsetof(LSC_VRA_PARA, vra_strength) == 470 * 4);
static_assert(sizeof(LSC_VRA_PARA) == 479 * 4);

// Field-of-view request: a 17 x 17 coefficient table adapted from in to out.
struct LSC_VRA_STRUCT {
    int32_t reserved0;
    int32_t enable;       // 0: out is a copy of in
    int32_t level;        // 32 or more: out is a copy of in
    int32_t base_width;   // map size the ratios apply to (40 x 30)
    int32_t base_height;
    int32_t img_width;    // image of the table
    int32_t img_height;
    LSC_PARAM_T lsc_param;  // fit geometry: image, bayer, blocks and 17 x 17 written
    LSC_VRA_PARA* vra_para;
    uint32_t* in;         // 32768 bytes
    uint32_t* out;        // 32768 bytes
};
static_assert(std::is_standard_layout_v<LSC_VRA_STRUCT>);
static_assert(offsetof(LSC_VRA_STRUCT, lsc_param) == 28);
static_assert(offsetof(LSC_VRA_STRUCT, vra_para) == 160);
static_assert(sizeof(LSC_VRA_STRUCT) == 184);

// The host's table-service object: five words, no constructor, sized by
// shading_get_workbuf_size (or filled by the host) before any operation.
// The operations carve the working buffer from the object's own n (word 0)
// and refuse (2) an object whose n is outside 3..129 or whose workbuf_size
// is below 56 n^2 + 512 (n-1)^2.
class ShadingTrans {
public:
    int32_t grid_num_max_x;  // n
    int32_t grid_num_max_y;  // n
    int32_t workbuf_size;    // 56 n^2 + 512 (n-1)^2 + 65536 bytes
    int32_t coef_tbl_size;   // 128 (n-1)^2
    int32_t gain_tbl_size;   // 16 n^2

    // Process-wide sizes of the most recent sizing: 48 (n-1)^2 bytes and n^2
    // points (n = 65 before any sizing). Kept for host code that reads them.
    static int32_t coef_buf_size;
    static int32_t grid_pt_num;

    // n = max(grid_x, grid_y) | 1, at least 33; fills the object, the
    // request's words 2..5 and the class-wide sizes; returns 0. A request
    // above 129 points returns 2 and changes nothing.
    int shading_get_workbuf_size(LSC_WORKBUF_SIZE* size);
    // Carves buf (size bytes) into wb: 1, or 0 (wb untouched) when size is
    // below workbuf_size or the object is not sized.
    int init_working_buf(int size, void* buf, LSC_COEF2GAIN_WORKING_BUF2* wb);

    // Moves a table between forms, grids, crops and orientations; writes
    // only output.table (and the working buffer). Coefficient tables and fit
    // grids are at most n points per axis; grid_x + grid_y of an evaluated
    // grid at most 400.
    int shading_transform_unpacked(SHADING_TRFM_CONF& trfm);

    // Aligns the input table to the unit: output = fit of input x cali /
    // golden, each channel lifted to at least 1.0. The working grid (the
    // input's grid, or its dense grid when both exceed it) and the cali and
    // golden grids are at most n. cali and golden are rewritten in place at
    // the working grid: their buffers must hold that many points (no size
    // field tells). The output must have the input's grid and be a
    // coefficient table. Answers 0, 1 (fit overflow), 2 or 3.
    int shading_align_golden(SHADING_ALIGN_CONF& align);

    // Colour shading of tbl_a with the green shading of tbl_b over the crop
    // window. Answers the last conversion's result; a failure of the first
    // two conversions shows only in the planes.
    int shading_merge_tbl(LSC_MERGE_TBL_STRUCT* merge);
    int shading_merge_tbl(int* work_buf, int* gain_tbl_buf, int* tbl_a, int* tbl_b, int* tbl_out,
                          LSC_PARAM_T lsc_param);
    // Scales a table's shading strength by ratio / 32. Always 0: a failed
    // conversion leaves output as the conversion left it.
    int shading_SWRA(LSC_RA_STRUCT* ra);

    // Adapts a 17 x 17 coefficient table to another field of view: 0 (also
    // for the plain copy), 2 for a map size out of range, a zero ratio, an
    // unsized object or a grid beyond the object or its scratch (out then
    // holds the copy of in, or in is left as it was for a null request).
    int shading_VRA(LSC_VRA_STRUCT* vra);

    // Candidate table (0, 1, 2) to move to, or 4 for no transition, as the
    // NVRAM words 380..384 select. Solution 0: the share of w[12] + w[13] in
    // w[6..13] (in hundredths of a percent) against the two thresholds; a
    // null w, a zero or non-finite sum answers 4. Solution 1: distances of
    // the block-origin G/R (and G/B) ratios of the 17 x 17 coefficient
    // table t0 at blocks 34 k to those of the candidates t1, t2, t3 at
    // blocks 68 + 17 k; ties go to the later candidate. A null nvram, or a
    // null table in solution 1, answers 4. dbg enables the debug lines.
    int shading_transition_index(float* w, NVRAM_CAMERA_SHADING_STRUCT* nvram, unsigned int* t0, unsigned int* t1,
                                 unsigned int* t2, unsigned int* t3, int dbg);

    // Capture refinement of conf.tbl into out (128 (grid_x-1)(grid_y-1)
    // bytes): field of view, CNS against the capture statistics with an IIR
    // toward prev_tbl, capture smoothing. 0 done (also for the AWB-lock and
    // all-off pass-throughs), 2 a missing record or an unusable grid.
    int TSF_Plus(unsigned int* out, struct TSF_PLUS_CONF& conf);
};
static_assert(std::is_standard_layout_v<ShadingTrans>);
static_assert(std::is_trivially_copyable_v<ShadingTrans>);
static_assert(sizeof(ShadingTrans) == 20);

// Signed 64-bit (2^(s mod 32) as int32 * a) / b, truncating; b = 0 gives 0.
long long fixed_div(int a, int b, int s);
// v in binary digits on standard output, no leading zeros, no line end.
void print_bin(unsigned long v);
// 1 2 1 / 2 4 2 / 1 2 1 smoothing of a w-column plane, edges replicated,
// (sum + 8) >> 4. in and out must not overlap.
void simple_3x3_filter(int* in, int* out, int w, int h);

// Orients a statistics grid in place (afn 1, 3 mirror; 2, 3 flip). Returns 0.
int shading_tsfso_transform(SHADIND_TSFSO_TRFM trfm);

// 1 when every unit / golden ratio of count packed words (both halves) lies
// within max(thd, 20) percent of 1.0 (a zero golden gain falls outside).
int check_gu_gain_ratio(const uint32_t* unit, const uint32_t* golden, int count, int thd);
// Lifts each of the four quarter planes of total gains so its minimum is at
// least 8192: 1, or 0 (nothing further scaled) when a channel's minimum is 0.
int normalize_min_gain_to_1x(uint32_t* planes, int total);
// Per half: (a * c + golden / 2) / golden, at most 64716. 1, or 0 with out
// untouched when a golden half is 0.
int three_way_merge(uint32_t a, uint32_t golden, uint32_t c, uint32_t* out);

// Block-origin R (channel 3), G ((channel 1 + channel 2 + 1) / 2) and B
// (channel 0) of blocks a (b + k c), k < count, of a coefficient table: the
// 20-bit constant read as word >> 8, 0x100000 minus that when any of the
// word's top four bits is set.
void shading_transition_gaincompute(int* R, int* G, int* B, unsigned int* table, unsigned int a, unsigned int b,
                                    unsigned int c, unsigned int count);
// a when b > a, else b - a (wrapping).
int shading_transition_clip(int a, int b);

// ---- Capture refinement (TSF_Plus) -------------------------------------

constexpr int32_t TSF_PLUS_REVISION = 8166;
constexpr int TSF_PLUS_EXT_WORDS = 256;          // extended tuning block
constexpr int TSF_PLUS_EXT_COPY_WORDS = 32;
constexpr int TSF_PLUS_MAX_BLOCKS = 1728;        // room of each part of the OACS record (48 x 36)
constexpr int TSF_PLUS_PRIOR2_WORDS = 8192;      // a 17 x 17-point coefficient table
constexpr size_t TSF_CAPTURE_BLOCK_BYTES = TSF_COMBINED_BYTES + 4;  // 13176
constexpr size_t TSF_CAPTURE_CRR_OFFSET = TSF_COMBINED_OACS_BYTES;
constexpr size_t TSF_CAPTURE_IR_OFFSET = TSF_COMBINED_OACS_BYTES + TSF_COMBINED_CS_BYTES;

// Frame record of a capture (97 words), kept by the host.
struct TSF_CAPTURE_FRAME_INFO {
    int32_t word0;
    float word1;
    float word2;
    int32_t face_num;
    int32_t face_rect[15][4];  // x0, y0, x1, y1
    int32_t reserved[17];
    float ChValue[TSF_CSENSOR_VALUES];
};
static_assert(std::is_standard_layout_v<TSF_CAPTURE_FRAME_INFO>);
static_assert(offsetof(TSF_CAPTURE_FRAME_INFO, face_num) == 3 * 4);
static_assert(offsetof(TSF_CAPTURE_FRAME_INFO, face_rect) == 4 * 4);
static_assert(offsetof(TSF_CAPTURE_FRAME_INFO, ChValue) == 81 * 4);
static_assert(sizeof(TSF_CAPTURE_FRAME_INFO) == 97 * 4);

// OACS record of a capture: the block code 14 fills (TSF_OACS_*) with the
// 17 x 17 luma table in front. Planes of a part are consecutive, w x h
// values each (w x h of the statistics grid, at most 1728).
struct TSF_CAPTURE_OACS_INFO {
    int32_t luma_tbl[4 * 17 * 17];           // B, Gb, Gr, R gains
    int32_t otp_tbl[4 * TSF_PLUS_MAX_BLOCKS];  // B, Gb, Gr, R, 4096 = 1.0
    uint32_t stat[3 * TSF_PLUS_MAX_BLOCKS];  // R, G, B statistics planes
    float tr;
    float tb;
    float IR_leak_info[20];
};
static_assert(std::is_standard_layout_v<TSF_CAPTURE_OACS_INFO>);
static_assert(offsetof(TSF_CAPTURE_OACS_INFO, otp_tbl) == TSF_OACS_MERGE_GAIN);
static_assert(offsetof(TSF_CAPTURE_OACS_INFO, stat) == TSF_OACS_STAT_PLANES);
static_assert(offsetof(TSF_CAPTURE_OACS_INFO, tr) == TSF_OACS_TR);
static_assert(offsetof(TSF_CAPTURE_OACS_INFO, tb) == TSF_OACS_TB);
static_assert(offsetof(TSF_CAPTURE_OACS_INFO, IR_leak_info) == TSF_OACS_STATE);
static_assert(sizeof(TSF_CAPTURE_OACS_INFO) == TSF_OACS_BLOCK_BYTES);

// Request of ShadingTrans::TSF_Plus. The host fills every field but those
// marked out; reserved words are the host's and not read.
struct TSF_PLUS_CONF {
    int32_t debug;                // non-zero enables the debug lines
    uint32_t* prev_tbl;           // previous capture's coefficient table, or null
    uint32_t* tbl;                // coefficient table to refine; required
    uint32_t* tsfso;              // capture statistics (R, G, B per block); CNS stage
    LSC_VRA_PARA* tsf_para;       // field-of-view parameters; required
    int32_t tsfso_w;              // statistics blocks
    int32_t tsfso_h;
    int32_t reserved0[2];
    int32_t img_width;            // image of the table geometry
    int32_t img_height;
    int32_t reserved1[5];
    int32_t grid_x;               // points of tbl, prev_tbl and out
    int32_t grid_y;
    int32_t reserved2[35];
    NVRAM_CAMERA_SHADING_STRUCT* nvram;  // required: words 14, 295, 296
    int32_t reserved3[2];
    int32_t* tsf_para_extend;     // 256-word extended tuning block; required (defaults written back)
    int32_t vra_level;
    int32_t capture_cns_en;       // 1 lets the CNS stage run
    int32_t reserved4;
    int32_t ae_LV;
    int32_t reserved5[17];
    int32_t awb_GainR;            // 512 = 1.0
    int32_t awb_GainG;
    int32_t awb_GainB;
    int32_t awb_lock[TSF_AWB_LOCK_WORDS];  // any word > 0: locked
    int32_t reserved6[3];
    int32_t traw_bit_depth;
    int32_t tsf_para_extend_copy[TSF_PLUS_EXT_COPY_WORDS];  // out: extended words 0..31 as passed
    int32_t cns_out[3];           // out: IR_leak_info[3], [1] truncated, the CRR flag
    int32_t reserved7[29];
    int32_t blk_ext;              // out: NVRAM values of the CNS stage
    int32_t corner_replace;
    int32_t skip_out;             // out (smoothing stage)
    int32_t prev_tsfso_out;
    int32_t prev_tr;              // out: OACS scalings (smoothing stage)
    int32_t prev_tb;
    int32_t cur_tr;
    int32_t cur_tb;
    int32_t new_tr;
    int32_t new_tb;
    int32_t reserved8[53];
    int32_t tsf_plus_revision;    // out: TSF_PLUS_REVISION
    int32_t skip;                 // non-zero skips the smoothing stage
    TSF_CAPTURE_FRAME_INFO* p_prev_frame_info;
    int32_t reserved9[2];
    uint32_t* prev_tsfso_addr;    // previous statistics (tsfso's size), or null
    TSF_CAPTURE_OACS_INFO* p_prev_oacs_info;
    TSF_CAPTURE_FRAME_INFO* p_cur_frame_info;
    TSF_CAPTURE_OACS_INFO* p_cur_oacs_info;  // CNS and smoothing stages
    void* p_tsfplus_outinfo;      // smoothing record, or null
    uint32_t* pIn_TSF_Prior2_Coef;  // TSF_PLUS_PRIOR2_WORDS words, or null
    int32_t* pIn_CCM_matrix;      // 9 words (CRR log only)
    int32_t CCM_ACC;
    int32_t* pIn_GGM_LUT;         // 256 words (CRR log only)
    int32_t GGM_LUT_END_VAR;
    int32_t reserved10[257];
    uint8_t* p_capture_block;     // TSF_CAPTURE_BLOCK_BYTES: OACS, CRR, IR-leak blocks, one word; or null
};
static_assert(std::is_standard_layout_v<TSF_PLUS_CONF>);
static_assert(std::is_trivially_copyable_v<TSF_PLUS_CONF>);
static_assert(offsetof(TSF_PLUS_CONF, prev_tbl) == 8);
static_assert(offsetof(TSF_PLUS_CONF, tsfso_w) == 40);
static_assert(offsetof(TSF_PLUS_CONF, img_width) == 56);
static_assert(offsetof(TSF_PLUS_CONF, grid_x) == 84);
static_assert(offsetof(TSF_PLUS_CONF, nvram) == 232);
static_assert(offsetof(TSF_PLUS_CONF, tsf_para_extend) == 248);
static_assert(offsetof(TSF_PLUS_CONF, ae_LV) == 268);
static_assert(offsetof(TSF_PLUS_CONF, awb_GainR) == 340);
static_assert(offsetof(TSF_PLUS_CONF, traw_bit_depth) == 404);
static_assert(offsetof(TSF_PLUS_CONF, tsf_para_extend_copy) == 408);
static_assert(offsetof(TSF_PLUS_CONF, cns_out) == 536);
static_assert(offsetof(TSF_PLUS_CONF, blk_ext) == 664);
static_assert(offsetof(TSF_PLUS_CONF, tsf_plus_revision) == 916);
static_assert(offsetof(TSF_PLUS_CONF, p_prev_frame_info) == 928);
static_assert(offsetof(TSF_PLUS_CONF, prev_tsfso_addr) == 944);
static_assert(offsetof(TSF_PLUS_CONF, p_cur_oacs_info) == 968);
static_assert(offsetof(TSF_PLUS_CONF, pIn_TSF_Prior2_Coef) == 984);
static_assert(offsetof(TSF_PLUS_CONF, GGM_LUT_END_VAR) == 1016);
static_assert(offsetof(TSF_PLUS_CONF, p_capture_block) == 2048);
static_assert(sizeof(TSF_PLUS_CONF) == 2056);

// Split request of a dual statistics grid: six words per block A_R, B_R,
// A_G, B_G, A_B, B_B into two grids of R, G, B.
struct LSC_SEP_TSFSO_STRUCT {
    int32_t width;        // blocks
    int32_t height;
    uint32_t* in_tsfso;   // in_size bytes, 24 w h
    uint32_t* out_tsfso_a;  // out_size_a bytes, at least 12 w h
    uint32_t* out_tsfso_b;  // out_size_b bytes, at least 12 w h
    int32_t reserved;
    int32_t in_size;
    int32_t out_size_a;
    int32_t out_size_b;
};
static_assert(std::is_standard_layout_v<LSC_SEP_TSFSO_STRUCT>);
static_assert(offsetof(LSC_SEP_TSFSO_STRUCT, in_tsfso) == 8);
static_assert(offsetof(LSC_SEP_TSFSO_STRUCT, reserved) == 32);
static_assert(offsetof(LSC_SEP_TSFSO_STRUCT, out_size_b) == 44);
static_assert(sizeof(LSC_SEP_TSFSO_STRUCT) == 48);

// Splits p's dual grid: 0, or 2 (nothing written) for a null pointer, a
// negative size, sizes that do not make 24 w h or an output below 12 w h.
int shading_sep_tsfso(LSC_SEP_TSFSO_STRUCT* p);
// Debug lines of conf's CRR inputs (nothing when conf->debug is 0; null
// pointers are skipped).
void CNS_CRR_PRINT_LOG(TSF_PLUS_CONF* conf);
