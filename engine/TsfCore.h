// The engine core: one state object per engine whose member functions are
// the algorithm stages. Members are grouped by the source file that
// defines them; every member is exported (default visibility) and none is
// inline, so a test can interpose its own definition of a stage.
#pragma once

#include <cstdint>

#include "engine/tsf_core_records.h"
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

// Debug line "<label> golden_gain_input 1st row = ..." of the twelve 16-bit
// halves of a table's first six words, low half first.
void tsf_log_first_row(const char* tag, const char* label, const uint32_t* table);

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

    // --- global stage (estimation/tsf_core_global_stage.cpp) -------------
    void SCK_initialize(TSF_SCK_PARAM_T p, int w, int h, int* m1, int* m2);
    int calculate_global_map(int* m1, int* m2, int width, int height, int* g1, int* g2);
    int environment_analysis(int* r, int* g, int* b, TSF_AE_AWB_DATA_T ae, TSF_CS_CHANNEL_DATA_T cs,
                             TSF_HYBRID_UV_LIMIT_T lim, int i0, int i1, int useAwb, int useCsLog, int mode);
    int calculate_tsfso_pq(int* R, int* G, int* B);
    void calculate_poly22(TSF_POLY22_GROUP_T g, short u, short v, short* hr, short* hb);
    void calculate_pq_hrhb(TSF_POLY22_GROUP_T g, TSF_COORDINATE_T pq);
    void calculate_hrhb();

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

    // --- coefficient math (estimation/tsf_core_coef_math.cpp) ------------
    void MAP_coef(int32_t* in, int32_t* out, int n);

    // --- CNS pass on the golden grid (estimation/tsf_core_golden_cns.cpp)
    void cns_core_tsf_wo_1x_limit_golden_ds(unsigned int* stats, int w, int h, int frames, CRR_PV_input_info rec);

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
    int TsfCoreBlackClothJudge(LSC_PARAM_BLACK* black);
    int TsfCoreBlackClothMerge(LSC_PARAM_BLACK* black);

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
    bool adaShading_crop_fp(int* R, int* G, int* B, int w, int h, int x0, int y0, int* coef);

    // --- calibration merge (coef/tsf_core_cali_merge.cpp) ----------------
    void copy_cali_packed_src(uint32_t* dst, int* src, LSC_PARAM_T* p);
    void copy_cali_src_unpack(uint32_t* planes, int* grid, LSC_PARAM_T* p, int n);
    bool merge_gain_cali_src(int* cr, int* cb, uint32_t* packed, LSC_PARAM_T* p);
    bool merge_gain_cali_src_unpack(int* cr, int* cb, uint32_t* planes, LSC_PARAM_T* p);
    void copy_cali_src(uint32_t* packed, int* cali, LSC_PARAM_T* p, int count);
    int attenuate_gain_unpack(uint32_t* in, uint32_t* out, int gx, int gy, int img_w, int img_h, int* poly);
    int attenuate_gain(uint32_t* in, uint32_t* out, int gx, int gy, int img_w, int img_h, int* poly);

    // --- SICR (coef/tsf_core_sicr.cpp) -----------------------------------
    int SICR(int* gainR, int* gainB, int* R, int* G, int* B, short w, short h, int nq, int niteration,
             TSF_CORE_PROC_INFO_STRUCT* pi);

    // --- OACS-mode estimators (coef/tsf_core_oacs.cpp) -------------------
    int OACS_Core(int* CR, int* CB, int* R, int* G, int* B, short w, short h, TSF_CORE_PROC_INFO_STRUCT* pi);
    int IR_leak_api(int* CR, int* CB, int* R, int* G, int* B, int w, int h, TSF_CORE_PROC_INFO_STRUCT* pi);
    int FIRF(int* CR, int* CB, int* R, int* G, int* B, short w, short h, TSF_CORE_PROC_INFO_STRUCT* pi);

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
    int32_t central_reddish_flag;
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
    int32_t cr_bnd_work_flag_;                // box-constraint flag, 0 or 2
    float* rfk_weight_;                       // resampling-kernel weight scratch, sized by its user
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

    // Working buffer of the focus-position transfer's crop (heap, its own
    // size), allocated at environment setup when the transfer is enabled
    // and released by the destructor; null otherwise.
    uint8_t* p_crop_work_;
};
