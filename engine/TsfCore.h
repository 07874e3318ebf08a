// The engine core: one state object per engine whose member functions are
// the algorithm stages. Members are grouped by the source file that
// defines them; every member is exported (default visibility) and none is
// inline, so a test can interpose its own definition of a stage.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/tsf_core_records.h"
#include "estimation/golden_cns_work.h"
#include "lsc_common.h"
#include "lsc_gaussian_filter.h"
#include "lsc_shading_block.h"
#include "lsc_table.h"
#include "tsf_host_records.h"

// Restored order of the TSF data: a permutation of 0..1999. Value k of the
// restored order (k = 3 * (1200 * map + block) + table) sits at the 16-bit
// position 2000 * (k / 2000) + up_lut[k % 2000] of the host buffer.
extern const uint32_t up_lut[2000];
constexpr int TSF_DATA_MIN_WORDS = 16000;
constexpr int TSF_DATA_VALUES = 3 * 8 * TSF_TSFSO_N;  // 28,800

// Exported, empty, no caller.
void callback();

// Q10 logarithm table of the coefficient maths: entry i = round(1024 *
// ln(32 * i)) for i = 1..128, entry 0 = 0.
constexpr int TSF_LN_LUT_SIZE = 129;
extern const int32_t ln_lut_q10[TSF_LN_LUT_SIZE];

// Debug line "<label> golden_gain_input 1st row = ..." of the twelve 16-bit
// halves of a table's first six words, low half first.
void tsf_log_first_row(const char* tag, const char* label, const uint32_t* table);

// out[i] = -m[i] * s / 512 with halves away from zero (32-bit product):
// the signed map rule of the global and the pre-shading maps.
void tsf_signed_map(const int32_t* m, int16_t s, size_t n, int32_t* out);

// Sizes of the host buffers.
constexpr uint32_t TSF_DEBUG_BUF_BYTES = 3721408u;
constexpr uint32_t TSF_DEBUG_DUMP_BUF_BYTES = 301376u;
constexpr uint32_t TSF_DEBUG_TBL_OFFSET = 3684416u;

// Grid of a frame's CR and CB gain planes, in cells.
struct TsfPlaneGrid {
    int32_t width;
    int32_t height;
};

class TsfCore {
public:
    // --- object and lifecycle (engine/tsf_core_object.cpp) ---------------
    static TsfCore* getInstance();
    virtual void destroyInstance(TsfCore* p);
    virtual ~TsfCore();
    TsfCore();
    TsfCore(const TsfCore&) = delete;
    TsfCore& operator=(const TsfCore&) = delete;

    // --- small interface (engine/tsf_core_small_if.cpp) -----------------
    // Sets blk_, grid_ and working_buff_size_ and returns the bytes the
    // host must allocate; 0 (nothing changed) when they exceed 32 bits.
    uint32_t TsfCoreGetWorkingBuffSize(TSF_CORE_INIT_SZIE* size);
    uint32_t TsfCoreGetDebugBuffSize();
    uint32_t TsfCoreGetDebugDumpBuffSize();
    int TsfCoreGetLog(void* a, void* b, void* c, uint32_t* size);
    uint32_t TsfCoreGetState();
    int TsfCoreReset();
    int TsfCoreExit();
    int TsfCoreConfigSmooth(uint32_t flag);
    int TsfCoreGetAlgoMode();
    int TsfCoreGetLumaTbl(uint32_t* out, LSC_PARAM_T* geometry);
    int TsfCoreGetOACSInfo(uint32_t* planes, float* tr, float* tb, uint8_t* state);
    int TsfCoreSetTemporalInit(uint32_t* coef_tbl);
    void temporal_smoothing_init(int32_t* planes);
    // True when the core holds a frame record (its table pointer is set);
    // TsfCoreExit forgets the record. TsfMain steps only such a core.
    bool TsfCoreHasFrame();

    // --- TSF data and the base TSF table (engine/tsf_core_tsf_data.cpp) --
    void unpack_tsf(unsigned int* data, int* tbl_a, int* tbl_b, int* tbl_c);
    void Shading_TSF_xy_array(LSC_PARAM_T* p, int* xy, int w, int h);
    // Evaluates an LSC coefficient table:
    //   out  : four planes of w*h, Q12 (4096 = 1.0), not clamped; may be null
    //   grid : interleaved Q15 grid at the table's points (or dense grid); may be null
    //   work : one record per block, left in sign-magnitude form
    void Shading_TSF_int(void* p, int w, int h, int* xy, int* out, int* table, int* grid, ShadingBlock* work);

    // --- environment setup (engine/tsf_core_env_setup.cpp) --------------
    int TsfCoreSetEnvInfo(TSF_CORE_ENV_INFO_STRUCT* mpInit);
    int tsf_core_init_working_buffer(TSF_CORE_ENV_INFO_STRUCT* env);
    TsfCore* init_tsf_config_member(TSF_CORE_TUNING_PARA* tuning, ::shading_config* cfg);

    // --- per-frame input and result (engine/tsf_core_proc_info.cpp) ------
    // 0, or 1 with an error line (nothing changed) for a null table pointer.
    // Also takes the frame's statistics image into p_stat_img_.
    int TsfCoreSetProcInfo(TSF_CORE_PROC_INFO_STRUCT* pi);
    // 0, or 1 with an error line for a null image or before the set-up.
    int TsfCoreSetImg(unsigned int* img);
    int TsfCoreGetResult(TSF_CORE_RESULT_STRUCT* r);

    // --- process state machine (engine/tsf_core_process.cpp) ------------
    // One step per call; 0, or 1 when the frame lacks its table or statistics.
    int TsfCoreProcess();
    // The records every call derives from the core's copies of the
    // environment and the frame.
    void tsf_build_stage_records(TSF_CORE_STAGE_RECORDS* rec);

    // --- statistics and global-stage steps (engine/tsf_core_steps.cpp) ---
    int tsf_step_gen_tsf_gain();
    int tsf_step_global_stage(const TSF_CORE_STAGE_RECORDS& rec);

    // --- optimisation step (engine/tsf_core_opt.cpp) ---------------------
    // One TSF_CORE_OPT step with the records of this call; always 0. Leaves
    // ProcessState_ at TSF_CORE_OPT when the adaptive fit reports not
    // finished, else READY.
    int tsf_step_core_opt(const TSF_CORE_STAGE_RECORDS& rec);

    // --- preview second fit (engine/tsf_core_second_fit.cpp) ------------
    // Second fit with the prior-2 priors, mean alignment, blending and the
    // black-cloth choice; fills the prior table of rec and may change CR, CB.
    void TsfCorePreviewSecondFit(CRR_PV_input_info* rec);

    // --- table generation (engine/tsf_core_gen_tbl.cpp) ------------------
    int TsfCoreGenTbl(LSC_PARAM_T* geometry);
    int TsfCoreMergeLumaTbl(int32_t* cal, int32_t* dst);
    int TsfCoreTsfsRegAutoGen(TSF_CORE_TSFS_REG_INFO_STRUCT* reg);

    // --- services of the per-frame road (engine/tsf_core_services.cpp)
    int TsfCoreGetGUalignInfo(LSC_GU_ALIGN_RAW* raw, LSC_GU_ALIGN_RAW_OUT* out);
    int TsfCoreGetByDACInfo(LSC_PARAM_DAC_INFO* dac, LSC_BYDAC_INFO_STRUCTURE* tables);
    int TsfCoreCoef2Gain(LSC_COEF2GAIN* req);
    int TsfCoreGetVRAInfo(LSC_VRA* vra);
    int TsfCoreBlackClothInfo(LSC_PARAM_BLACK* black);
    int TsfCoreGetGUmergeInfo(LSC_GU_ALIGN_MERGE_GAIN* merge);
    int TsfCoreGetZLSCInfo(zlsc_dat* dat, zlsc_para* para);
    int TsfCoreGetBaseTbl(TSF_CORE_PROC_INFO_STRUCT* pi);
    int TsfCoreGetFlashTbl(TSF_CORE_PROC_INFO_STRUCT* pi);
    int TsfCoreGetP1CNSInfo(TSF_CORE_P1CNS_PARA* req);
    int TsfCoreScaleImg(TSF_CORE_PROC_INFO_STRUCT* pi);
    int TsfCoreAlignMean(LSC_ALIGN_MEAN* req);
    int TsfCoreUpdateAndGain2Coef(LSC_UPDATE_GAIN_AND_GAIN2COEF* req);

    // --- OIS alignment (engine/tsf_core_ois.cpp) -------------------------
    int TsfCoreGetOISInfo(lsc_ois* ois);
    int TsfCoreGetOISInfo(lsc_ois* ois, double* x, double* y, int count, uint32_t* tbl);
    int TsfCoreGetOISAlignInfo(int pos, int* cal, uint32_t* out);
    int TsfCoreGetOISAlignGain(lsc_ois* ois, int* cal);

    // --- statistics input (estimation/tsf_core_stat_input.cpp) -----------
    void parsing_stat(unsigned int* out, const unsigned int* in);
    // Smoothing with an optional block average; 0, or -1 (nothing written)
    // for a plane under 2 x 2 cells or weights past the reciprocal table.
    int awb_smallavg_optwv_fast(unsigned int* stats, unsigned int* work, int w, int h, RGB_STRUCT* out, int tw,
                                int th, int a, int b, bool flagged, short* recip);
    int awb_smallavg_optwv(unsigned int* stats, unsigned int* work, int w, int h, RGB_STRUCT* out, int tw, int th,
                           int a, int b, bool flagged);
    void awb_average(unsigned int* records, unsigned int* values, int width, int height, RGB_STRUCT* out,
                     int out_width, int out_height);
    // 0, or -1 at the first zero gain (or a plane larger than the G gain plane).
    int reverse_shading(RGB_STRUCT* planes, int width, int height);
    void awb_preprocessing(unsigned int* in, int width, int height, unsigned int* out, short flag_awb_filt);

    // --- radial maps (estimation/tsf_core_radial_maps.cpp) ---------------
    // Radial profiles m1, m2 of a w x h grid, Q16 weights m = r^e / (K + r^e)
    // with K = rad^e and r scaled by cx, cy: the four-cell groups of a row
    // reach 65536, its w mod 4 leftover cells stop at 65535. Nothing is
    // written for w or h below 1. Returns 1.
    int SCK_initialize(TSF_SCK_PARAM_T p, int w, int h, int* m1, int* m2);
    // g1 = -m1 * Hr_cur / 512, g2 = -m2 * Hb_cur / 512 (low 16 bits of the
    // pair, halves away from zero): log gains in units of 2^-22. Returns 1.
    int calculate_global_map(int* m1, int* m2, int width, int height, int* g1, int* g2);
    // The same rule with the 16-bit strengths at hr and hb. Returns 1.
    int calculate_global_map_pre_shad(int* m1, int* m2, int* hr, int* hb, int width, int height, int* p1, int* p2);

    // --- environment analysis (estimation/tsf_core_environment.cpp) ------
    // Chromaticity point (V << 16) | (U & 0xFFFF), units of 1/4096, from the
    // AWB gains, the log ratios of three colour-sensor channels or the
    // eight-channel spectrum (point format `mode`). The planes and i0, i1
    // are not read.
    int environment_analysis(int* r, int* g, int* b, TSF_AE_AWB_DATA_T ae, TSF_CS_CHANNEL_DATA_T cs,
                             TSF_HYBRID_UV_LIMIT_T lim, int i0, int i1, int useAwb, int useCsLog, int mode);

    // --- white point (estimation/tsf_core_white_point.cpp) ---------------
    // Weighted mean log chromaticity of the grey blocks of the
    // tsfso_width_ x tsfso_height_ planes: (Q << 16) | (P & 0xFFFF).
    int calculate_tsfso_pq(int* R, int* G, int* B);
    // Both quadratic surfaces at (u, v), clamped to int16 (Q15). Returns 1.
    int calculate_poly22(TSF_POLY22_GROUP_T g, short u, short v, short* hr, short* hb);
    // Hr_uv, Hb_uv := the surfaces at the point, unclamped. Returns 1.
    int calculate_uv_hrhb(TSF_POLY22_GROUP_T g, TSF_COORDINATE_T uv);
    // Hr_pq, Hb_pq := the surfaces at the point within the Hr/Hb bounds. Returns 1.
    int calculate_pq_hrhb(TSF_POLY22_GROUP_T g, TSF_COORDINATE_T pq);
    // Hr_cur, Hb_cur chosen by the global mode and filtered over frames;
    // then Hr_prev, Hb_prev := the current pair. Returns 1.
    int calculate_hrhb();

    // --- dark IR leak (estimation/tsf_core_dark_ir_leak.cpp) -------------
    int dark_ir_leak_core(TSF_DARK_IR_LEAK_PARAM_T p, TSF_CS_CHANNEL_DATA_T cs, TSF_AE_AWB_DATA_T ae, int* Y, int w,
                          int h, int mode);

    // --- temporal smoothing (estimation/tsf_core_temporal.cpp) -----------
    void temporal_smoothing();
    // Moves the crop_width x crop_height window at (crop_x, crop_y) of the
    // width-wide CR and CB planes to their starts, row by row; height is not
    // read. A window outside the planes is refused with an error line.
    void crop_tsf_gain(int width, int height, int crop_width, int crop_height, int crop_x, int crop_y);

    // --- coefficient-to-gain output (estimation/tsf_core_gain_out.cpp) ---
    void tsf_coef_in_tsf_gain_out(int a, int b);

    // --- mean alignment and percent merge (estimation/tsf_core_mean_merge.cpp)
    // tbl := tbl * mean(ref) / mean(tbl) on w x h cells (unsigned wrapping
    // sums, signed truncating quotient; 0 everywhere for a zero mean).
    void align_mean(int* ref, int* tbl, int w, int h);
    // dst := (dst * pct + src * (100 - pct) + 50) / 100; pct 100 does nothing.
    void merge_tbl(int* src, int* dst, int w, int h, int pct);

    // --- coefficient math (estimation/tsf_core_coef_math.cpp) ------------
    // Piecewise-linear lookup on four ascending knots x (values y): y[0]
    // below x[0], y[3] from x[3] on; 32-bit product, truncating division.
    int Interpolation_4_Points_1D_LUT(const int* x, const int* y, int v);
    // About 1024 * ln(x) (Q10) from ln_lut_q10; 8517 from x = 4096 on, 0
    // for x < 0.
    int interp_log_lut(int x);
    // Initial coefficients (CR 0..7, CB 8..15) by projecting the centre-
    // relative log-chroma of four planes (B, Gb, Gr, R of the statistics
    // grid) onto the basis maps; 0, or 1 (nothing written) without planes
    // or basis maps.
    int init_coef_by_proj(int* planes, ::shading_config& config, int* coef);
    // coef[i] += delta[i] for i < 2n (wrapping); n outside 1..8 is refused.
    void compute_tsf_del(int* delta, int* coef, int n);
    // Matrix update of a 2n pair and its 2n x 2n matrix through the core's
    // float work areas; n outside 0..8 is refused, n = 0 changes nothing.
    void transform_tsf_mat(int* coef, int* M, int n, int* a, int* b);
    // Halves away from zero, 0 within 1e-6 of zero, saturating to int.
    int TSF_round(double x);
    // mult_out = a - rem_out, rem_out = a % m for a >= m >= 1, else 0 and a.
    void mul_rem(int a, int m, int* mult_out, int* rem_out);
    // The table's G gain ((Gb + Gr) >> 1, Q12) into p_g_gain_ on the TSF
    // grid; 0, or 1 (nothing written) without a table or work areas.
    int tsf_tbl_crcb_gain(const int* table);

    // --- CNS pass on the golden grid (estimation/tsf_core_golden_cns.cpp)
    // Runs when extended word 0 is 1, word 42 is not 1 and stats is set:
    // brings the w x h statistics, the greens and CR/CB to the CNS grid
    // (17 x 17 when word 255 is 1, else 40 x 30) and runs the core there.
    void cns_core_tsf_wo_1x_limit_golden_ds(unsigned int* stats, int w, int h, int frames, CRR_PV_input_info rec);
    // The pass on a w x h CNS grid: stats three words per cell, table four
    // Q12 planes (1 and 2 read); refines the first w x h entries of CR, CB.
    void cns_core_tsf_wo_1x_limit(unsigned int* stats, int* table, int w, int h, int frame,
                                  const CRR_PV_input_info& rec);
    // The log-chroma histogram filter of the Q12 gains with the frame's
    // FIRF2D block (defaults written into an all-zero block); outR, outB
    // receive the filtered R and B gains.
    void TsfFIRF2D_Gain(unsigned int* stats, int w, int h, int* outR, int* outB, int* gainR, int* gainG, int* gainB,
                        char* scratch);

    // --- table conversions and DAC transfer (estimation/tsf_core_tbl_conv.cpp)
    int TsfCoreForwardConversion(TSF_CORE_TBL_STRUCT* req);
    int TsfCoreBackwardConversion(TSF_CORE_TBL_STRUCT* req);
    int TsfCoreTblTranByDac(LSC_PARAM_DAC_INFO* dac, LSC_BYDAC_INFO_STRUCTURE* tables);
    // Allocates p_crop_work_ once when the environment enables the
    // transfer (environment setup); a failure is logged and the transfer
    // then takes a buffer per call.
    void tsf_crop_work_setup();

    // --- golden-unit alignment and merge (estimation/tsf_core_gu_align.cpp)
    int TsfCoreGUAlignGain(LSC_GU_ALIGN_RAW* raw, LSC_GU_ALIGN_RAW_OUT* out);
    int TsfCoreCompRaw(LSC_GU_ALIGN_RAW* raw, LSC_GU_ALIGN_RAW_OUT* out);
    int gu_Comp_Raw(LSC_GU_ALIGN_RAW* raw, LSC_GU_ALIGN_RAW_OUT* out);
    int TsfCoreGUMergeGain(LSC_GU_ALIGN_MERGE_GAIN* merge, uint32_t* coef_tbl, uint32_t* ois_gain);
    // The merge without OIS row ratios.
    int TsfCoreGUMergeGain(LSC_GU_ALIGN_MERGE_GAIN* merge, uint32_t* coef_tbl);
    // Unity (4096) in the GU ratio and golden tables at environment setup:
    // a frame whose host switch skips the alignment compensates by 1.0.
    void tsf_gu_tables_setup();

    // --- field of view (estimation/tsf_core_vra.cpp) ---------------------
    // Adapts vra->p_tbl to another field of view into coef_out: 0, or 1
    // (coef_out untouched) for a map out of range, a zero ratio or a grid
    // beyond the core's planes.
    int TsfCoreVRA(LSC_VRA* vra, unsigned int* coef_out);
    void vRA_process(int width, int height, int max_width, int max_height, int level, int strength, int radius_ext,
                     int* in, int* out);
    void get_ch_img_size(int width, int height, int* out_width, int* out_height, int* offset_x, int* offset_y,
                         int mode, TSF_CORE_SENSOR_CROP_STRUCT* crop);

    // --- zoom/focus shading (estimation/tsf_core_zlsc.cpp) ---------------
    int TsfCoreZLSC_Core(zlsc_dat* dat, zlsc_para* para, int* coef_out);

    // --- TSFS brightness (estimation/tsf_core_tsfs_bright.cpp) -----------
    int TsfsBrightCore(TSFS_CORE_PARA* req, int* gain);

    // --- black cloth (estimation/tsf_core_black_cloth.cpp) ---------------
    // 0; 1 with weight 0 and an error line for a null prior-2 table or a
    // grid outside 1..1200 cells.
    int TsfCoreBlackClothJudge(LSC_PARAM_BLACK* black);
    // 0; 1 (tables untouched) for a weight outside 0..100 or a null table.
    int TsfCoreBlackClothMerge(LSC_PARAM_BLACK* black);
    // Region weights by orientation, then the R/G and B/G edge test; 0.
    int TsfCoreBlackClothGetValidMap(LSC_PARAM_BLACK* black);
    // Q10 smoothness of one table's white-balanced R/G over the valid map
    // (b is not read); 0 for fewer than 3 rows.
    int64_t smoothness_calc(LSC_PARAM_BLACK* black, int* b, int* gb, int* gr, int* r);

    // --- P1 CNS (estimation/tsf_core_p1cns.cpp) --------------------------
    int TsfCoreP1CNS(TSF_CORE_P1CNS_PARA* req);

    // --- fit priors and reset (coef/tsf_core_prior.cpp) ------------------
    // Builds the four 8-int prior arrays at buffer[0..31]; always 0.
    int init_tsf_config(::shading_config& config, int* buffer, TSF_CORE_EXIF_DATA* exif, bool floating_prior);
    void adaCoreReset();
    // sign(v) * (|v| << n), wrapping in the width of T (int, long long).
    template <typename T>
    T TSF_round_left_shift(T v, unsigned int n);
    // sign(v) * ((|v| + 2^(n-1)) >> n): ties away from zero.
    int TSF_round_right_shift(int v, unsigned int n);

    // --- adaptive shading fit (coef/tsf_core_fit.cpp) --------------------
    // One call runs the fit from AdaProcessState_ to DONE and returns true;
    // in a state other than 0, 1 or 4 it returns ada_done_ and changes
    // nothing. A window (cells) outside the 40 x 30 grid, or a core without
    // its working buffer, writes an error line and returns false with coef
    // and the state untouched.
    //   coef : 34 int32; [0..15] data-only CR, CB, [16..31] regularised
    //          CR, CB (Q10), [32], [33] the valid percentages
    bool adaShading_crop_fp(int* R, int* G, int* B, int w, int h, int x0, int y0, int* coef);
    // Two-point lookup: y[0] below x[0], y[1] from x[1] on, else the
    // truncated int32 interpolation.
    int Interpolation_2_Points_1D_LUT(int* x, int* y, int v);

    // --- valid maps and gradients of the fit (coef/tsf_core_valid_map.cpp)
    // Intensity maps (0/1) of the w x h planes: a cell is valid for CR when
    // G and R lie strictly between the low and high luma thresholds (B for
    // CB); the thresholds are searched until `percent` of the cells pass.
    // count[0], count[1]: the valid CR and CB cells.
    void init_crcb_map(int* R, int* G, int* B, int* crmap, int* cbmap, int w, int h, int percent, int* count);
    // Clears the cells of the frame's faces (window within the central box
    // of the grid) in both maps.
    void face_remove(int* crmap, int* cbmap, int w, int h);
    // Clears the 1-cells outside the stabilisation window in both maps.
    void eis_remove(int* crmap, int* cbmap, int w, int h);
    // Q14 log-chroma gradients of CR (R/G) and CB (B/G) along x and y (0 in
    // the last column and row), optionally after the masked Gaussian
    // pre-filter, and the edge valid maps: a cell whose gradient reaches
    // the searched threshold (or, in the hybrid mode, that fails the radial
    // and edge-map test) is excluded. count[0], count[1]: the kept cells.
    void comp_grad_indir(int* R, int* G, int* B, int w, int h, int percent, int* count, GAUSSIAN_KERNEL* kernel);
    // Radial quantities of the hybrid valid map (h row pointers of w floats
    // each, the caller's): gradient magnitude of the radial profile
    // radial / 16384 and the slopes of ln(R/G) and -ln(B/G) along it.
    void calc_raidal_gradient(int* radial, int* R, int* G, int* B, int bits, int w, int h, float** mag,
                              float** slope_r, float** slope_b);
    // Removes isolated cells and fills single holes of an interior cell
    // (decided on the input map), in place through p_fit_scratch_; returns
    // the sum of the map. 0 and the map untouched for w * h outside 1..1200.
    int clean_map(int* map, int w, int h);

    // --- normal equations of the fit (coef/tsf_core_fit_normal_eq.cpp) ---
    // One channel's data system (channel 0 CR, 1 CB) over the window
    // x0, y0, w, h of the basis planes; valid, gx, gy are w x h. M is 8 x 8
    // row-major, N 8; sums wrap at 32 bits. Returns the cells visited
    // (plain mode) or accepted (weighted mode); 0 with an error line (M, N
    // untouched) for a window outside the 40 x 30 grid.
    int compute_M_N(int x0, int y0, int w, int h, int* valid, int* M, int* N, int* gx, int* gy, int channel);
    // The data system rebuilt with robust weights around coef[16..23] (CR)
    // or coef[24..31] (CB), over the cells whose valid entry is 1 and whose
    // residual (Q10 x Q14) passes the gate std * scale * 1024 (a NaN gate
    // passes every cell). Returns the cells accepted; window as above.
    int compute_M_N_refine(int x0, int y0, int w, int h, int* valid, int* M, int* N, int* gx, int* gy, int channel,
                           int* coef, float std, float scale);
    int compute_M_N_refine_cr(int x0, int y0, int w, int h, int* valid, int* M, int* N, int* gx, int* gy, int,
                              int* coef, float std, float scale);
    int compute_M_N_refine_cb(int x0, int y0, int w, int h, int* valid, int* M, int* N, int* gx, int* gy, int,
                              int* coef, float std, float scale);

    // --- global term of the fit (coef/tsf_core_fit_global_term.cpp) ------
    // Adds (global_term_mode 0) or writes the global regularisation into
    // M1_prior_, M2_prior_, N1_prior_, N2_prior_ over n bases and h x w
    // cells; with the global stage off, the prior arrays instead. Refuses
    // n outside 1..8 or h * w outside 1..1200 with an error line.
    void compute_global_term(int n, int h, int w, bool floating_prior);

    // --- effective coefficient bounds (coef/tsf_core_fit_bounds.cpp) ------
    // Derives cr_ub_eff_ .. cb_lb_eff_ from the tuning's bound arrays: the
    // dark IR-leak widening on CR_UB[0], then, with the edge blend on
    // (OR_DS[1130]), one blend toward the alternate bounds by the change
    // ratio (percent). Sets edge_ratio_info_ and EXIF words 62..65. The
    // tuning arrays are only read.
    void derive_effective_bounds(int change_ratio);

    // --- fixed-point log-ratio and division (coef/tsf_core_log_ratio.cpp)
    // *out = t - ((t * t) >> 15) ~ ln(num / den) in Q14, with
    // t = sign(num - d) * min(floor(|num - d| * 2^14 / d), 32767) and
    // d = max(den, 1); every input is covered (no overflow). T is int, long
    // or long long.
    template <typename T>
    void appro_grad_slim(T num, T den, int* out);
    // Four lanes of appro_grad_slim<int> and of appro_grad_slim<long>
    // (out[0..3]), branch-free.
    void appro_grad_slim_neon(int32x4 num, int32x4 den, int* out);
    void appro_grad_slim_neon64(int64x2x2 num, int64x2x2 den, int* out);
    // Signed restoring division with n quotient bits:
    // sign(a) ^ sign(b) applied to floor(|a| * 2^(n-1) / |b|), saturating at
    // 2^n - 1 when |a| >= 2|b| or b == 0; n is capped at the width minus one
    // (31 for int, 63 for long), n == 0 gives 0. T is int or long.
    template <typename T>
    T xdiv_st1_slim(T a, T b, unsigned int n);

    // --- masked Gaussian filter (coef/tsf_core_gaussian.cpp) -------------
    // Fills kernel->weights (size x size) from size and sigma; nothing for a
    // size below 1, an error line and nothing for a size above 10.
    void get_gaussian_kernel(GAUSSIAN_KERNEL* kernel);
    // Runs the filter of the record's size (3, 5, 7); any other size logs
    // "Gaussian size is wrong, use default size 7" and runs the 7 x 7 one.
    void apply_gaussian_filter(const int* aux, const float* ratio, const unsigned int* scale, unsigned int* out,
                               int width, int height, GAUSSIAN_KERNEL* kernel);

    // --- calibration merge (coef/tsf_core_cali_merge.cpp) ----------------
    void copy_cali_packed_src(uint32_t* dst, int* src, LSC_PARAM_T* p);
    void copy_cali_src_unpack(uint32_t* planes, int* grid, LSC_PARAM_T* p, int n);
    bool merge_gain_cali_src(int* cr, int* cb, uint32_t* packed, LSC_PARAM_T* p);
    bool merge_gain_cali_src_unpack(int* cr, int* cb, uint32_t* planes, LSC_PARAM_T* p);
    void copy_cali_src(uint32_t* packed, int* cali, LSC_PARAM_T* p, int count);
    int attenuate_gain_unpack(uint32_t* in, uint32_t* out, int gx, int gy, int img_w, int img_h, int* poly);
    int attenuate_gain(uint32_t* in, uint32_t* out, int gx, int gy, int img_w, int img_h, int* poly);

    // --- coefficient checks (coef/tsf_core_coef_check.cpp) ---------------
    // Strength 0..16 of the fit from the smaller valid percentage of a, b
    // against FULL_PERC and OFF_PERC.
    int comp_tsf_str(int a, int b, const ::shading_config& config);
    // out[i] = sign(s) * ((|s| + 2^(shift-1)) >> shift), s = a[i]*wa + b[i]*wb
    // (wrapping); out may be a or b; a shift outside 0..31 does nothing.
    void merge_coef(int* a, int* b, int* out, int n, int wa, int wb, int shift);
    // x kept inside (lo, hi); outside it moves from the bound (p = a) to x
    // itself (p >= b) with the valid percentage p; hard clamp below a.
    int coef_interpolate(int x, int lo, int hi, int p, int a, int b);
    // Clamp of coef[0..15] (CR then CB) into the effective bounds; the
    // lower bound wins an inverted pair.
    void check_coef(int* coef);
    // coef_interpolate on each coefficient with the effective bounds, the
    // side's valid percentage and a = 85, b = 94.
    void check_coef_valid_region(int* coef);
    // out[i] = vec[i] + R8(sum_j in[j] * MAP[i*n + j]) for n <= 16.
    void MAP_coef(int32_t* in, int32_t* out, int n);
    // Model blend of the 2n pairs a and b (n <= 8): b := the model of a,
    // a := R4(model * w + b * (16 - w)).
    void dl_merge_coef(int* a, int* b, int n, int w);

    // --- coefficients to shading gain (coef/tsf_core_coef_gain.cpp) ------
    // One coefficient set (8) to a Q10 gain plane of w x h cells (at most
    // the statistics grid) through the core's basis maps and log plane;
    // color 1 CR, 2 CB (another colour logs an error, plain table gains).
    void shading_coef_to_shading_gain(int* gain_out, int w, int h, int* coef, int color);
    // Q14 log plane: R_n(-sum_k coef[k] * basis_k), n = shading_config[2] -
    // shading_config[1] + 10, limited to +-8192; 0, or 1 (nothing written)
    // for a refused plane.
    int comp_shading_sw(int* basis, int w, int h, int nbasis, int* coef, int* log_out);
    int comp_shading(int* basis, int w, int h, int nbasis, int* coef, int* log_out);
    // Table gains of a Q14 log plane with the OR_DS ratio and corner
    // attenuations of the colour; the last argument is not read.
    void shading_gain(int* log_in, int* gain_out, int w, int h, int color, int unused);
    // Scalar form of find_gain_neon.
    void find_gain(int x, int& out, const int* knot, const int* lut, int n);

    // --- SICR (coef/tsf_core_sicr.cpp) -----------------------------------
    // Removes the radial residual of the corrected log chroma from the Q10
    // gain planes gainR, gainB of the w x h statistics R, G, B (12-bit) in
    // `niteration` passes per channel, with the settings and quadrant maps
    // of the OACS block of pi. Maps that break the ring rules, an odd or
    // oversized grid, or a failed allocation: an error line, gains kept.
    void SICR(int* gainR, int* gainB, int* R, int* G, int* B, short w, short h, int nq, int niteration,
              TSF_CORE_PROC_INFO_STRUCT* pi);
    // Ring slopes (rings with at least 4 nq samples, else 0) and quadrant
    // slopes (4 per ring, at least nq samples) of the range-filter residual
    // of logMap over radius; clip[cell] == 1 leaves a cell out. The maps
    // must hold ring indexes below nring and at most `capacity` cells per
    // ring and quadrant.
    void SICR_slopes_qring(float* ringSlope, float* quadSlope, int nring, int capacity, int nq, float* logMap,
                           unsigned* ringIndex, unsigned* radius, unsigned* clip, int w, int h, float vrange,
                           float x1, float x2, int nbins, int countWeightPower);
    // out = in minus the radial profile integrated from the ring slopes at
    // the ring radii (unclipped cells; clipped ones keep in).
    void SICR_recovery(float* out, float* in, float* slope, float* ringRadius, int nring, unsigned* ringIndex,
                       unsigned* radius, unsigned* clip, int w, int h);
    // slope[k + 1] of ring k over all quadrants (0 below minCount samples);
    // slope[0] = 0.
    void SICR_slopes(float* slope, int nring, int minCount, float* logMap, unsigned* ringIndex, unsigned* radius,
                     unsigned* clip, int w, int h, float vrange, float x1, float x2, int nbins, int countWeightPower);
    // Ring weights 1 .. 0 as the spread of the four quadrant slopes goes
    // from anchor1 to anchor2; all 0 with a warning when anchor1 >= anchor2.
    void SICR_slope_scales(float* scale, float* quadSlope, int nring, float anchor1, float anchor2);
    // Least-squares slope of y over x on the entries with flag absent or
    // > 0; 0 when sum x <= 0 or the system is singular (debug line).
    float fit_slope(float* x, float* y, int n, int* flag);

    // --- resampling-kernel coefficients (coef/tsf_core_rfk.cpp) ----------
    // Cubic kernel 2|t|^3 - 3|t|^2 + 1 on |t| < 1, else 0.
    float calc_rfk_coef(float t);
    // Per grid point a row of taps + 1 ints: the first sample index, then
    // Q7 weights summing to 128. The caller's table holds points rows.
    // Refused (nothing written, taps = 0, an error line): an extent
    // size + 2 offset <= 0, block <= 0, samples < 1, points < 1.
    void rfk_coef_1d(int size, int points, int block, int samples, int* table, int& taps, int offset);
    // Both axes of the LSC_PARAM_T at param.
    void resample_rfk_coef(int samplesX, int samplesY, void* param, int* tableX, int& tapsX, int* tableY,
                           int& tapsY);

    // --- OACS-mode estimators (coef/tsf_core_oacs.cpp) -------------------
    // R/G and B/G gain maps (1024 = 1.0) of the w x h statistics planes R,
    // G, B (12-bit, read only) from the OACS block of procInfo; stores the
    // scalings in oacs_tr_, oacs_tb_. Always true. A grid that is not even,
    // under 2 x 2 or over the spatial tables' room gets unit gains and
    // scalings 0, with an error line.
    bool OACS_Core(int* gainR, int* gainB, int* R, int* G, int* B, short w, short h,
                   TSF_CORE_PROC_INFO_STRUCT* procInfo);

    // --- FIRF and the histogram range filter (coef/tsf_core_firf.cpp) -----
    // Pulls the corrected log chroma of every cell of the Q10 gain planes
    // CR, CB toward its histogram neighbourhood (settings from the OACS
    // block of pi). A cell whose filtered value is not finite keeps its
    // gain; a grid under 1 x 1 or a failed allocation: an error line, gains
    // kept.
    void FIRF(int* CR, int* CB, int* R, int* G, int* B, short w, short h, TSF_CORE_PROC_INFO_STRUCT* pi);
    // out = the count-weighted mean bin centre within round(range / bin)
    // bins of each sample's bin, over w * h samples; samples outside
    // [x1, x2), NaN, and all samples when the bin width is 0 or not finite
    // or nbins < 1, pass unchanged. A failed allocation: an error line, out = in.
    void range_filter_hist_full_image(float* out, float* in, int w, int h, float range, float x1, float x2,
                                      int nbins, int power);
    // out[b] = smoothed position of bin b in bins (b for an empty window or
    // weight); nothing for nbins < 1 or a failed allocation (error line).
    void hist_smooth(float* out, int* hist, int nbins, int radius, int power);
    // The same position of bin b alone; NaN for an empty window, an
    // unchecked quotient otherwise.
    float hist_mean(int* hist, int nbins, int b, int radius, int power);

    // --- OACS log-chroma stages (coef/tsf_core_oacs_stages.cpp) ----------
    // Interior of a plane: rows 1 .. h-2, columns 1 .. w-2; planes row-major.
    // Mirrors the two quadrant tables of each area (tbl1: SPATIAL R then B,
    // tbl2: DSPATIAL R then B; words / scale) onto the w x h planes.
    void SpatialTabel_Gen(float* spR, float* spB, float* dspR, float* dspB, uint32_t* tbl1, uint32_t* tbl2, short w,
                          short h, float scale);
    // Clips R, G, B to [1, 4094]; flags and counts the blocks it changed.
    int TSFSO_Clip(int* R, int* G, int* B, uint32_t* flag, short w, short h);
    // Log-chroma, radial direction, H and KHZ of every block; the six
    // accumulated scalars start at 0 (the caller's). unused0/1 are not read.
    void HnZ_Computation(float* logRG, float* logBG, float* hR, float* hB, float* khzR, float* khzB, float* unused0,
                         float* unused1, float* zCos, float* zSin, float* meanS, float* meanT, int* countPosR,
                         int* countNegB, float* hMaxR, float* hMaxB, int* R, int* G, int* B, float* spR, float* spB,
                         float* ccsR, float* ccsB, float* thdR, float* thdB, short w, short h);
    // One Newton step towards x' = x + p fR(x', y'), y' = y - q fB(x', y').
    void Chromaticity_Adjust(float* xOut, float* yOut, float x, float y, float p, float q, float* ccsR, float* ccsB,
                             float* thdR, float* thdB);
    void CCSTable(float* hR, float* hB, float x, float y, float* ccsR, float* ccsB, float* thdR, float* thdB);
    // count plus the unflagged interior blocks it flags as flat.
    int Quantization_Computation(uint32_t* flag, float* logRG, float* logBG, int count, short w, float h, float thd);
    // Radial derivatives dA, dB of the interior; k * sum|dB| / sum|dA|.
    float Factor_Computation(float* dA, float* dB, float* A, float* B, float* zCos, float* zSin, float k, int w, int h);
    void DerLOG_Refine(float* d, float* refs, float* sp, float* dsp, float a, float b, float c, int w, int h,
                       bool plus);
    void H_Refine(float* A, float* B, float* C, uint32_t* flag, int n, int zeroC, int w, int h, bool neg);
    int ClipAndFlag(int* v, float lo, float hi);
    void MartixMulti2221(float* u, float* v, float a, float b, float c, float d, float e, float f);
    float Median3(float* v);

    // --- OACS scaling search, rudder, gains (coef/tsf_core_oacs_search.cpp)
    struct tGoldenSectionSearchParam {
        float lo;          // search interval
        float hi;
        int32_t max_iter;  // largest number of narrowing steps
        float f_tol;       // stop when the inner objective values differ by at most this
        float delta;       // probe step of the sharpness
        float ratio;       // inner points at this fraction of the interval from each end
        float x_tol;       // stop when the inner points are at most this far apart
    };
    static_assert(sizeof(tGoldenSectionSearchParam) == 7 * 4);
    struct tRudderParam {
        float slope_nominal;
        float dead_up;
        float dead_down;
        float step_up_max;
        float step_down_max;
        float gain_up;
        float gain_down;
        float slope_ceil_neg;
        float slope_floor_pos;
        float dx_max;
    };
    static_assert(sizeof(tRudderParam) == 10 * 4);
    // Total variation of the corrected radial derivative on odd rows and columns.
    float MTRG_GetTRG(float* dLog, float* dKhz, float* khz, float t, int w, int h);
    void MTRG_GoldenSectionSearch(float* tOut, float* changeOut, float* dLog, float* dKhz, float* khz,
                                  tGoldenSectionSearchParam P, int w, int h);
    float MTRG_GetWeight(float limit, float change);
    void Rudder(float* t, float* sRef, float* tRef, float x, tRudderParam R);
    void ScaleFactor_Clip(float* t, float* refs, float* seeds);
    // Gains 1024 / (S v + 1) (plus) or 1024 / (1 - S v), v = t X clamped to
    // k * thd; a quotient that is not finite gives 1024.
    void LOGGain_Computation(int* gain, float t, float* X, float* S, float* thd, float k, int w, int h, bool plus);
    void Rudder_Linear(float* out, float x, float* a, float* b);

    // --- BCCD chroma histogram code (coef/tsf_core_bccd.cpp) -------------
    // Appends the marks of the 16 x 16 (A - B, A + B) histogram cells above
    // thd to *code, serpentine order from the first mark, at most 64 bits;
    // *pos = cells after the 64th bit (0 with fewer bits or an empty range).
    void BCCD(uint64_t* code, uint32_t* pos, float* A, float* B, float sLo, float sHi, float tLo, float tHi, int thd,
              int w, int h);

    // --- IR-leak compensation (coef/tsf_core_ir_leak.cpp) ----------------
    // Corrects the Q10 CR plane of the w x h grid (R, G, B: the statistics
    // planes) for infrared leak with the IR block and colour-sensor values
    // F1..F8 of pi; stores the F8 share in env_light_. CB is not read. No
    // colour-sensor sum, a zero kernel centre, a zero OACS_IR_F8_base (when
    // the gain needs it) or color_ratio_R, or a compensated cell below 1:
    // CR unchanged (the debug status says why). Grids under 2 rows, higher
    // than wide, over TSF_TSFSO_N cells or past the block's table: an error
    // line, CR unchanged. Returns 0.
    int IR_leak_api(int* CR, int* CB, int* R, int* G, int* B, int w, int h, TSF_CORE_PROC_INFO_STRUCT* pi);
    // The model's building blocks; the same rules as their free namesakes
    // (lsc_capture_regen.h, lsc_ir_kernel.h) except the scale map and the
    // compensation below.
    int Regen_IR_protected_kernel_from_packed_tbl(float* irKernel, float* protectKernel, const unsigned int* packed,
                                                  int width, int height);
    int IR_leak_tsfso_kernel_normalize(const int* stats, const float* kernel, float* out, int n);
    float IR_leak_min(const float* values, int n);
    // out[i] = scale, or R[i] * p / (K[i] * 4.6364) where the share
    // p = protectStrength * protect[i] is below scale * K[i] * 4.6364 / R[i].
    void IR_leak_IR_scale_map_predict(float scale, const float* kernel, float protectStrength, const float* protect,
                                      const int* stats, float* out, int n);
    // outR = round(R - K S), outG = round(G - (ratioG / ratioR) K S), outB
    // likewise; returns the cells with an output below 1.
    int IR_leak_IR_comp_rgb_core(int* outR, int* outG, int* outB, const int* R, const int* G, const int* B,
                                 const float* kernel, const float* scaleMap, int n, float ratioR, float ratioG,
                                 float ratioB);
    int IR_leak_gen_radial_distance(float* out, int width, int height);
    void IR_leak_gen_protect_kernel(const float* r, float* out, int width, int height);
    int IR_leak_gen_IRkernel(const float* r, float* out, int width, int height);

    // =====================================================================
    // Data, in declaration order. All integers little-endian.

    // Switch words set by TsfInit from system properties: [2] debug,
    // [3] bdtsfcore, [4] gutsfcore, [5] vratsfcore, [6] no property,
    // [7] tsfcore_exifdbg, [8] cns, [9] face, [10] EIS, [11] bright image,
    // [12] vldrgn, [13] UT, [14] oisdemo, [15] bdtsfsoinfo. -1 in 9..12
    // and 14: follow the tuning.
    int32_t TSF_CORE_DBG_SWITCH[16];
    ::shading_config shading_config;
    uint32_t ProcessState_;
    TSF_CORE_ENV_INFO_STRUCT EnvInfo_;   // pLscConfig -> LscParam_, pTuningPara -> TuningPara_
    TSF_CORE_PROC_INFO_STRUCT ProcInfo_;
    TSF_CORE_TUNING_PARA TuningPara_;
    LSC_PARAM_T LscParam_;
    TSF_CORE_EXIF_DATA ExifData_;
    zlsc_dat ZlscDat_;
    zlsc_para ZlscPara_;
    int32_t blk_;
    int32_t grid_;
    uint32_t working_buff_size_;
    uint8_t* pDumpDebugBuf_;
    uint32_t dump_debug_bytes_;  // bytes of pDumpDebugBuf_ the stages may fill (0: none)
    uint32_t debug_ring_idx_;
    uint32_t debug_ring_full_;
    uint8_t* pDebugBuf_;
    uint32_t* pDebugTbl_;
    uint32_t* p_out_shading_tbl_;
    int32_t* p_ts_hist_cr_;   // temporal-smoothing rings, 10 x n each
    int32_t* p_ts_hist_cb_;
    uint32_t total_num_frames_;
    int32_t ts_ring_cells_;       // cells per ring slot as the rings were last filled
    uint32_t ts_ring_frames_;     // frames stored at that size, at most TSF_HIST_SLOTS
    int32_t tsfs_bright_hist_[3];
    uint32_t working_buff_words_;
    uint32_t tsf_data_sample_[TSF_DATA_SAMPLES];
    int32_t tsfso_width_;
    int32_t tsfso_height_;
    int32_t tsfso_num_;
    int32_t tsf_width_;
    int32_t tsf_height_;
    int32_t grid_sq_;
    int32_t blk_sq_;
    int32_t blk_coef_words_;
    int32_t lsc_coef_words_;
    int32_t lsc_gain_w_;  // grid of p_lsc_gain_cr_/cb_ as table generation last wrote them
    int32_t lsc_gain_h_;
    // Grid of p_gain_cr_/cb_ this frame: the TSF grid, set at environment
    // setup and at the start of every TSF_CORE_OPT step; the CNS pass sets
    // its own grid when it resizes the planes. Temporal smoothing and table
    // generation read it.
    TsfPlaneGrid gain_plane_grid_;
    uint32_t stat_maxval_;

    // Areas carved from the host working buffer, in carve order.
    int32_t* p_prior_buf_;          // the four 8-int prior arrays
    int32_t* p_tsf_basis_a_;        // TSF table A, 8 x 1200
    int32_t* p_tsf_basis_b_;
    int32_t* p_tsf_basis_c_;
    int32_t* p_tsf_crcb_blk_;       // block plane of the CR/CB table conversion
    uint32_t* p_tbl_src_;           // gain table of table generation, four Q13 planes
    int32_t* p_xy_tsf_;             // xy array of the TSF grid
    int32_t* p_xy_cns_;             // xy array of the pass-1 CNS
    int32_t* p_grid_gain_;          // interleaved gain grid at grid_
    ShadingBlock* p_block_work_;    // 289 records
    int32_t* p_part_lsctbl_;        // interleaved Q15 grid of the frame's (golden) table
    int32_t* p_tsf_gain_;           // four Q12 planes of the TSF grid
    int32_t* p_cns_area_a_;
    int32_t* p_cns_area_b_;
    uint32_t* p_gu_align_ratio_;    // golden-unit align ratio, 16 bytes per block
    uint32_t* p_gu_golden_gain_;    // golden gain, 16 bytes per block
    int32_t* p_lsc_gain_cr_;        // CR, CB resized to the table grid (Q10)
    int32_t* p_lsc_gain_cb_;
    int32_t* p_mat_a_;              // matrix transform work areas
    int32_t* p_mat_b_;
    int32_t* p_mat_c_;
    int32_t* p_g_gain_;             // G gain plane
    int32_t* p_stat_parsed_;        // parsed statistics, 3 words per block
    uint32_t* p_stat_img_;          // the core's copy of the statistics image
    int32_t* p_gain_cb_;            // CB gain plane of the TSF grid (Q10)
    int32_t* p_gain_cr_;            // CR gain plane, directly behind CB
    uint32_t* p_stat_avg_work_;     // work area of the block averaging
    int32_t* p_log_plane_;          // logarithm plane (Q14)
    int32_t* p_sck_map_1_;          // radial profile maps (Q16)
    int32_t* p_sck_map_2_;
    int32_t* p_pre_shad_map_r_;
    int32_t* p_pre_shad_map_b_;
    int32_t* p_global_map_r_;       // global maps g1 (CR), g2 (CB)
    int32_t* p_global_map_b_;
    int32_t* M1_;                   // fit arrays: 64, 64, 8, 8
    int32_t* M2_;
    int32_t* N1_;
    int32_t* N2_;
    int32_t* valid_cr_;
    int32_t* valid_cb_;
    int32_t* grad_x_cr_;
    int32_t* grad_y_cr_;
    int32_t* grad_x_cb_;
    int32_t* grad_y_cb_;
    int32_t* p_fit_scratch_;
    int32_t* p_atten_area_;         // attenuation work areas
    int32_t* p_atten_plane_;
    float* p_atten_tbl_a_;
    float* p_atten_tbl_b_;
    int32_t* p_cali_merge_area_;
    int32_t* p_gen_tbl_area_;
    int32_t* p_plane17_[6];         // six 17 x 17 planes
    int32_t* p_gen_tbl_area2_;
    int32_t* p_rescale_dst_;        // max-grid rescale destination, four 17 x 17 planes
    int32_t* p_small_area_[8];
    int32_t* p_coef_work_;          // coefficient work area of the fits
    int32_t* p_rindex_;             // row and column abscissae
    int32_t* p_cindex_;
    SPLINE_STRUCT spline_;
    int32_t* p_planar_gain_;        // planar gain buffer (P1 CNS)
    int32_t* p_vra_in_;             // field-of-view plane sets
    int32_t* p_vra_out_;
    float* p_mat_f_;                // matrix work areas
    float* p_mat_f_inv_;
    int32_t* p_mat_i_;

    int32_t crr_prior_tbl_[TSF_TSFSO_N];
    int32_t tsf_blk_plane_[2][TSF_TSFSO_N];  // set to 16384 at setup
    RGB_STRUCT blk_sampled_;                  // R, G, B statistics planes
    int32_t coef[TSF_FIT_COEFS];              // fit results
    float oacs_tr_;                           // OACS scalings
    float oacs_tb_;
    float IR_leak_info[20];                   // OACS info record, 80 bytes behind tr, tb
    float env_light_;                         // written by the IR-leak estimator
    uint16_t recip_lut_[40];                  // entry k = 65536 / k in 16 bits
    // Dark IR-leak outputs.
    int32_t cs_f8;
    int32_t avg_y;
    int32_t ae_lv;
    int32_t global_wgt_lambda;                // 4096 = correction off
    int32_t wgt_cr_bnd;
    int32_t central_reddish_flag;             // box-constraint flag: 0 no widening, 1 above the tuned bound, 2 not
    uint32_t gain_overflow_flag_;             // attenuation flag
    uint8_t ada_done_;
    int32_t AdaProcessState_;
    // Prior arrays, 8 int32 each, at the start of the working buffer.
    int32_t* prior_m_cr_;                     // CR precision x strength
    int32_t* prior_n_cr_;                     // CR mean x prior_m_cr_
    int32_t* prior_m_cb_;
    int32_t* prior_n_cb_;
    int32_t M1_prior_[64];
    int32_t M2_prior_[64];
    int32_t N1_prior_[8];
    int32_t N2_prior_[8];
    int32_t ncount_cr_;
    int32_t ncount_cb_;
    int32_t edge_ratio_info_[4];
    // Effective bounds of the fit's coefficients (8 each), set by
    // derive_effective_bounds at every fit INIT; the fit's checks and the
    // coefficient-to-gain output read these, never the tuning arrays.
    int32_t cr_ub_eff_[8];
    int32_t cr_lb_eff_[8];
    int32_t cb_ub_eff_[8];
    int32_t cb_lb_eff_[8];
    float* rfk_weight_;                       // resampling-kernel weight scratch, sized by its user
    // SICR's working memory (planes; ring stores and filter scratch), grown
    // on demand and kept until destruction.
    unsigned char* sicr_work_;
    size_t sicr_work_bytes_;
    unsigned char* sicr_ring_work_;
    size_t sicr_ring_work_bytes_;
    // White-point pairs (Q15 in 32 bits).
    int32_t Hr_uv, Hb_uv;
    int32_t Hr_pq, Hb_pq;
    int32_t Hr_cur, Hb_cur;
    int32_t Hr_prev, Hb_prev;
    float cx;                                 // aspect factors of the radial maps
    float cy;
    int32_t eis_tripod_avg_;
    int32_t eis_margin_eff_;
    TSF_CORE_EXIF_DATA* p_exif_;              // set by init_tsf_config
    CRR_PV_input_info crr_pv_info_;           // preview CRR record, rebuilt every TSF_CORE_OPT step
    int32_t black_cloth_planes_[8 * TSF_TSFSO_N];  // black-cloth tables rescaled to the statistics grid
    TsfGoldenCnsWork golden_cns_;                  // planes of the CNS pass on the golden grid

    // Working buffer of the focus-position transfer's crop (heap, its own
    // size), allocated at environment setup when the transfer is enabled
    // and released by the destructor; null otherwise.
    uint8_t* p_crop_work_;

    // --- reuse of the table evaluation (engine/tsf_core_tsf_data.cpp) ---
    // Shading_TSF_int into areas that only evaluations write (the core's
    // planes), skipped when the last call of this kind evaluated the same
    // table words on the same geometry into the same areas and no other
    // Shading_TSF_int or Shading_TSF_xy_array call has run since (any such
    // call drops the held evaluation). Tables of more than 289 blocks, the
    // core's work records, are not held.
    void Shading_TSF_int_held(LSC_PARAM_T* p, int w, int h, int* xy, int* out, int* table, int* grid,
                              ShadingBlock* work);
    static constexpr int kTsfEvalHeldBlocks = 289;
    struct TsfEvalHeld {
        bool valid;
        LSC_PARAM_T geometry;
        int w, h;
        const int* xy;
        const int* out;
        const int* grid;
        const ShadingBlock* work;
        uint32_t table[kTsfEvalHeldBlocks * LSC_WORDS_PER_BLOCK];
    };
    TsfEvalHeld tsf_eval_held_;

    // --- the statistics image taken once per capture (engine/tsf_core_proc_info.cpp) ---
    // The image p_stat_img_ was last copied from by TsfCoreSetImg; null
    // before the first copy and after a refused one.
    const unsigned int* stat_img_src_;

    // --- the basis planes narrowed for the plain systems (coef/tsf_core_fit_normal_eq.cpp) ---
    // Whoever rewrites p_tsf_basis_b_/c_ bumps tsf_basis_gen_; the 16-bit
    // copy of the planes over one window, in bands of six grid rows, is
    // formed again when the generation or the window differs.
    uint32_t tsf_basis_gen_ = 0;
    struct NarrowBasis {
        uint32_t gen = 0;
        int x0 = -1, y0 = -1, w = 0, h = 0;  // no window yet
        bool fits = false;                   // every value fits in 16 bits
        int16_t planes[8 * 2 * TSF_TSFSO_W * ((TSF_TSFSO_H + 5) / 6 * 6)];
    };
    NarrowBasis narrow_basis_;
};
