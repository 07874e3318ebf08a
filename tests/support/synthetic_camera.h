// A small synthetic camera for the engine's tests, the example host and
// the benchmarks.
//
// The unit: a 4000 x 3000 sensor with a 17 x 17 LSC grid, 10-bit raw and
// a 40 x 30 statistics grid. Its calibration (OTP) table is the inverse
// of a radial falloff with colour shading (R falls off most, B least),
// stored packed in the NVRAM's further block; the golden, flash and
// golden-unit tables are the spline fit of it. The TSF data are three
// tables of eight smooth maps. Each frame's statistics are a flat grey
// scene multiplied by the unit's falloff and by a known scene colour
// shading (`scene_shading`), so the engine has a residual colour shading
// to find.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "QORTsf.h"
#include "tsf_frame_records.h"
#include "tsf_host_records.h"

struct SyntheticCameraConfig {
    float scene_shading = 0.06f;   // extra R falloff of the scene at the corner (B gets half, opposite)
    float grey = 1800.0f;          // scene level on the 12-bit statistics scale
    int32_t ts_ts = 1;             // temporal smoothing
    int32_t ma_num = 4;
    int32_t zlsc_mode = 0;         // NVRAM zoom/focus shading mode
    int32_t bydac_en = 0;          // NVRAM by-DAC enable
    int32_t bydac_interval = 64;   // calibration DAC interval (by-DAC word 3)
    int32_t prior2_en = 1;         // tuning OR_DS[1030]
    int32_t black_merge_en = 0;    // tuning OR_DS[1032]
    bool edge_config_reg = true;   // hybrid words 605..756: the edge filter's ConfigReg (default blocks)
    // NVRAM dark IR-leak block: lambda weights falling with the light value
    // (lambda 3072 and CR-bound widening 2048 at the frames' LV 100).
    int32_t dark_ir_leak_en = 0;
    // NVRAM TSFS brightness block: LV gain 143 at LV 100 and a histogram
    // gain toward mean bin 12.
    int32_t tsfs_bright_en = 0;
    bool global_stage = true;      // NVRAM global-stage block (white-point windows and Hr/Hb bounds)
    int32_t pre_shad_en = 0;       // its PRE_SHAD_EN
    int32_t cs_type = 3;           // colour-sensor type: 0 spectrum, 1 log ratios, 3 none
    int32_t uv_type = 0;           // point format of the spectrum (hybrid word 560)
    // IR-leak tuning block: FW_IR_mode_switch 2, scale and colour ratios,
    // and a packed centre-heavy IR / protect kernel table of the 40 x 30 grid.
    bool ir_leak_block = false;
    // OACS word 99: SICR passes per channel (0 off), with the ring and
    // radius maps of synthetic_sicr_maps and range-filter settings.
    int32_t sicr_iterations = 0;
    // Extended word 0: the CNS pass on the golden grid, with one iteration,
    // luma limits 4095 and 8, spatial floor 64 and colour thresholds 600; its
    // bilateral words stay 0, so the pass writes its defaults on the first
    // frame.
    int32_t cns_enable = 0;
    // Focus-position transfer: NVRAM ratio slope (by-DAC word 0x1c); with
    // bydac_en, 105 crops about 4 % of the frame at the frames' DAC 300.
    int32_t bydac_ratio_slope = 0;
    // Golden-unit alignment: the NVRAM align enable and the frames'
    // alignment switch; the unit's GU ratio table then rises by gu_ratio_diff
    // from 1.0 at the centre to the corner (R by all of it, B by half).
    int32_t gu_align_en = 0;
    float gu_ratio_diff = 0.03f;
    // Zoom/focus shading model (with zlsc_mode): three focus records of
    // P(r) = 1 + c r^2, c from 0.40 at infinity to 0.50 at macro, centred,
    // one zoom factor.
    int32_t zlsc_records = 0;

    int32_t dense_grid = 0;        // NVRAM dense grid (points per side; 0 keeps the 17 x 17 grid)
    int32_t blk_ext = 0;           // NVRAM BLK_EXT of the dense fit
};

// SICR settings and quadrant maps of a w x h grid (w, h even) written into
// the words of an OACS block: nine rings 2.4 cells wide around the grid's
// centre (the last takes the corners), radii in Q20; x1, x2 = -4, 4 in 64
// bins, ranges 0.5, power 1. Word 99 is the caller's.
void synthetic_sicr_maps(int32_t* oacs_words, int w, int h);

class SyntheticCamera {
public:
    static constexpr int kGrid = 17;
    static constexpr int kStatW = 40;
    static constexpr int kStatH = 30;
    static constexpr int kSensorW = 4000;
    static constexpr int kSensorH = 3000;
    // Bytes of the LSC coefficient table and of the unpacked gain table.
    static constexpr int32_t kTableBytes = (kGrid - 1) * (kGrid - 1) * 32 * 4;
    static constexpr int32_t kGainBytes = kGrid * kGrid * 4 * 4;

    explicit SyntheticCamera(const SyntheticCameraConfig& cfg = SyntheticCameraConfig());

    // The init record, pointing into this camera's buffers and the host's
    // working and debug buffers.
    QOR_TSF_INIT_INFO_STRUCT init_record(uint8_t* working, uint8_t* debug, uint32_t debug_flag);

    // Fills the frame input record: statistics of frame `index`, mode,
    // focus positions, the current ISP table.
    void frame_input(int index, int32_t mode, uint32_t* isp_table, QOR_TSF_SET_PROC_INFO_STRUCT* in);
    // Statistics of frame `index` on a w x h grid (R, G, B per block).
    void scene_stats(int index, int w, int h, uint32_t* out) const;

    // Falloff of channel c (0 B, 1 Gb, 2 Gr, 3 R) at normalised radius^2.
    static double falloff(int c, double r2);
    // Scene colour shading of channel c at normalised radius^2 (1 at the centre).
    double scene(int c, double r2) const;

    SyntheticCameraConfig cfg;
    LSC_CONFIG_T lsc_config;
    LSC_PARAM_T geometry;
    std::vector<uint8_t> nvram;
    std::vector<uint32_t> otp_packed;   // 17 x 17 x 2 words, Q13
    std::vector<uint32_t> golden;       // coefficient table of the OTP table
    std::vector<uint32_t> flash;
    std::vector<uint32_t> gu_coef;
    std::vector<uint32_t> tsf_data;     // 16,000 words
    std::vector<int32_t> tuning;        // raw tuning array R
    std::vector<int32_t> zlsc_info;
    std::vector<int32_t> para_extend;   // 256 words
    std::vector<uint8_t> hybrid;        // 3,060 bytes
    std::vector<uint8_t> combined;      // 13,172 bytes
    std::vector<uint32_t> stats;        // 40 x 30 x 3 words of the current frame

private:
    void build_tables();
    void build_tsf_data();
    void build_tuning();
    void build_blocks();
    void build_global_stage();
    void build_ir_leak_block();
};

// The host around an engine: asks for the buffer sizes, allocates every
// buffer, initialises the engine with the synthetic camera and runs
// frames through feature code 14.
class SyntheticHost {
public:
    explicit SyntheticHost(const SyntheticCameraConfig& cfg = SyntheticCameraConfig(), bool debug_buffer = false);
    ~SyntheticHost();
    SyntheticHost(const SyntheticHost&) = delete;
    SyntheticHost& operator=(const SyntheticHost&) = delete;

    // Feature code 2, the allocations, TsfInit.
    uint32_t init();
    // One frame of `mode` through code 14; the output table becomes the
    // ISP's table of the next frame.
    uint32_t run_frame(int index, int32_t mode);
    uint32_t state();

    QORTsf* engine;
    SyntheticCamera cam;
    QOR_TSF_BUF_SIZE_STRUCT sizes{};
    std::vector<uint8_t> working;
    std::vector<uint8_t> debug;
    std::vector<uint8_t> dump;
    std::vector<uint32_t> isp_table;
    std::vector<uint32_t> out_table;
    std::vector<uint32_t> out_gain;
    std::vector<uint32_t> crr_table;
    std::vector<uint8_t> oacs;
    QOR_TSF_SET_PROC_INFO_STRUCT in{};
    QOR_TSF_RESULT_INFO_STRUCT out{};

private:
    bool debug_buffer_;
};

// Decodes the gain of channel c at the corner of block b (local x, y of 0
// or 1) from an LSC coefficient table, Q13.
int32_t synthetic_table_gain(const uint32_t* table, int block, int c, int x, int y);

// FNV-1a over the bytes of the coefficient table and then the gain table:
// compares runs, and architectures, at a glance.
uint32_t synthetic_tables_checksum(const std::vector<uint32_t>& table, const std::vector<uint32_t>& gain);

// FNV-1a over the bytes of a plane of 32-bit words.
uint32_t synthetic_plane_checksum(const std::vector<int>& plane);

// Copies the R, G, B statistics planes (kStatW x kStatH each) that the
// engine handed the host in its OACS block after the last frame.
void synthetic_oacs_stat_planes(const SyntheticHost& host, int* R, int* G, int* B);

// How flat the camera's flat field is: the worst deviation in percent of
// a statistics block's R/G and B/G from the centre block's, before
// correction (grey x unit falloff x scene shading) and after it (times the
// gains of the coefficient table `table` at the block centres).
struct SyntheticFlatness {
    double rg_before, bg_before;
    double rg_after, bg_after;
};
SyntheticFlatness synthetic_flatness(const SyntheticCamera& cam, const uint32_t* table);
