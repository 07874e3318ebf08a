// The synthetic camera and the host around an engine.
#include "support/synthetic_camera.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "lsc_oacs_block.h"
#include "lsc_table.h"
#include "lsc_table_eval.h"
#include "lsc_table_fit.h"

// The TSF data's restored order (exported by the library).
extern const uint32_t up_lut[2000];

namespace {

constexpr size_t kNvramFurther = 133212;  // the OTP table sits at the start of the further block
constexpr int kHalfW = SyntheticCamera::kSensorW / 2;
constexpr int kHalfH = SyntheticCamera::kSensorH / 2;
constexpr int kRawTuningWords = 420 + 1200;
constexpr int kHybridPoly = 561;  // white-point surfaces, words 561..584
constexpr int kHybridEdgeConfigReg = 605;  // edge-preserving filter ConfigReg, words 605..756
constexpr size_t kTsfDataWords = 16000;

void put_word(std::vector<uint8_t>& block, size_t off, int32_t v)
{
    std::memcpy(block.data() + off, &v, sizeof v);
}

// Normalised radius^2 (1 at the corner) of a position in per-channel
// pixels (the channel image is kHalfW x kHalfH).
double radius2(double x, double y)
{
    const double u = 2.0 * x / kHalfW - 1.0;
    const double v = 2.0 * y / kHalfH - 1.0;
    return (u * u + v * v) / 2.0;
}

// Grid positions of the LSC grid along one axis: first block, middle
// blocks, last block (per-channel pixels).
std::vector<int> grid_positions(int points, int first, int middle, int half)
{
    std::vector<int> pos(static_cast<size_t>(points));
    pos[0] = 0;
    for (int i = 1; i < points - 1; ++i) pos[static_cast<size_t>(i)] = first + (i - 1) * middle;
    pos[static_cast<size_t>(points - 1)] = half;
    return pos;
}

}  // namespace

double SyntheticCamera::falloff(int c, double r2)
{
    static constexpr double kStrength[4] = {0.30, 0.36, 0.36, 0.44};  // B, Gb, Gr, R
    return 1.0 - kStrength[c] * r2;
}

double SyntheticCamera::scene(int c, double r2) const
{
    if (c == 3) return 1.0 - cfg.scene_shading * r2;
    if (c == 0) return 1.0 + 0.5 * cfg.scene_shading * r2;
    return 1.0;
}

SyntheticCamera::SyntheticCamera(const SyntheticCameraConfig& config) : cfg(config)
{
    lsc_config = LSC_CONFIG_T{kSensorW, kSensorH, 125, 93, 125, 99, 125, 99, kGrid, kGrid, kGrid, kGrid, 0, 0, 0, 0};
    lsc_config_expand(&lsc_config, &geometry);

    nvram.assign(kNvramFurther + sizeof(uint32_t) * 2 * kGrid * kGrid, 0);
    put_word(nvram, TSF_NV_BYDAC_CALI_24, kHalfW / 2);  // by-DAC centre x
    put_word(nvram, TSF_NV_BYDAC_CALI_28, kHalfH / 2);  // centre y
    put_word(nvram, TSF_NV_BYDAC_CALI_18, cfg.bydac_interval);
    put_word(nvram, TSF_NV_BYDAC_CALI_20, 16);      // DAC step
    put_word(nvram, TSF_NV_BYDAC_EN, cfg.bydac_en);
    put_word(nvram, TSF_NV_BYDAC_CALI_1C, cfg.bydac_ratio_slope);
    put_word(nvram, TSF_NV_ALIGN_GAIN_EN, cfg.gu_align_en);
    put_word(nvram, TSF_NV_TS_TS, cfg.ts_ts);
    put_word(nvram, TSF_NV_ZLSC_MODE, cfg.zlsc_mode);
    put_word(nvram, TSF_NV_SMOOTH_INIT_NUM, 2);
    put_word(nvram, TSF_NV_ALGO_MODE, TSF_HYBRID);
    put_word(nvram, TSF_NV_MA_NUM, cfg.ma_num);
    put_word(nvram, TSF_NV_GRID_NUM_MAX_X, cfg.dense_grid > 0 ? cfg.dense_grid : kGrid);
    put_word(nvram, TSF_NV_GRID_NUM_MAX_Y, cfg.dense_grid > 0 ? cfg.dense_grid : kGrid);
    put_word(nvram, TSF_NV_BLK_EXT, cfg.blk_ext);
    put_word(nvram, TSF_NV_FACE_CENTER_PCT, 50);
    put_word(nvram, TSF_NV_FACE_WINDOW_PCT, 50);
    put_word(nvram, TSF_NV_ASPECT_SCK_X, 0);
    put_word(nvram, TSF_NV_ASPECT_SCK_Y, 64);
    if (cfg.dark_ir_leak_en != 0) {
        // Enable, selectors 0 and 0, widening 1.0; then points and weights of
        // the light value, the mean luma and the IR share.
        static constexpr int32_t kDark[TSF_DARK_IR_LEAK_WORDS] = {
            1,    0,    0,    4096, 0,    50,   100,  150,  4096, 2048, 1024, 0,    2048, 2048,
            2048, 2048, 0,    1000, 2000, 3000, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096,
            0,    1000, 2000, 3000, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096};
        for (int k = 0; k < TSF_DARK_IR_LEAK_WORDS; ++k) put_word(nvram, TSF_NV_DARK_IR_LEAK + 4 * k, kDark[k]);
    }
    if (cfg.tsfs_bright_en != 0) {
        // LV gain and histogram gain on, unblended: LV bounds 0, 200; bins 8,
        // 200, target 12; dark and bright ratios 16.
        static constexpr int32_t kBright[TSF_TSFS_BRIGHT_WORDS] = {0, 0,   0,  1, 0, 1, 0,  8,  200, 12, 0,
                                                                   0, 200, 0,  0, 0, 0, 16, 16, 16,  16};
        for (int k = 0; k < TSF_TSFS_BRIGHT_WORDS; ++k) put_word(nvram, TSF_NV_TSFS_BRIGHT + 4 * k, kBright[k]);
    }

    if (cfg.global_stage) build_global_stage();
    build_tables();
    build_tsf_data();
    build_tuning();
    build_blocks();

    zlsc_info.assign(15 + 131, 0);
    zlsc_info[0] = 120;  // model grid width, height, strength (1/128)
    zlsc_info[1] = 90;
    zlsc_info[2] = 128;
    if (cfg.zlsc_records != 0) {
        zlsc_info[TSF_ZLSC_INFO_WORDS[0]] = 32768;  // optical centre, Q16 of the model grid
        zlsc_info[TSF_ZLSC_INFO_WORDS[1]] = 32768;
        zlsc_info[TSF_ZLSC_INFO_WORDS[2]] = 3;      // focus records
        zlsc_info[TSF_ZLSC_INFO_WORDS[3]] = 1;      // zoom factors
        for (int k = 0; k < 3; ++k) {
            zlsc_info[static_cast<size_t>(TSF_ZLSC_INFO_DATA + 7 * k)] = 4096;
            zlsc_info[static_cast<size_t>(TSF_ZLSC_INFO_DATA + 7 * k + 1)] = 1638 + 205 * k;
        }
    }
    para_extend.assign(TSF_PARA_EXTEND_WORDS, 0);
    if (cfg.cns_enable != 0) {
        para_extend[0] = cfg.cns_enable;
        para_extend[1] = 1;    // it_num
        para_extend[3] = 4095; // bright_limit (units of 16, above the 16x statistics)
        para_extend[4] = 8;    // bright_dif
        para_extend[5] = 64;   // spat_var
        para_extend[17] = 600; // colour thresholds R/G, B/G
        para_extend[18] = 600;
    }
    stats.assign(3 * kStatW * kStatH, 0);
}

void SyntheticCamera::build_global_stage()
{
    // The 36 settings in the order the engine reads them (word k of the
    // block comes from the k-th word of the NVRAM spans).
    int32_t gs[TSF_GLOBAL_STAGE_WORDS] = {};
    gs[TSF_GS_LUMA_UB] = 4000;  // luma window around the grey level
    gs[TSF_GS_LUMA_UB_RAMP] = 3000;
    gs[TSF_GS_LUMA_LB_RAMP] = 900;
    gs[TSF_GS_LUMA_LB] = 300;
    gs[TSF_GS_GREEN_UB] = 410;  // greenness window [-0.1, 0.1]
    gs[TSF_GS_GREEN_LB] = -410;
    gs[TSF_GS_CS_CAM_DIFF_THRES] = 100;  // the sensor's 5.8 lux is valid
    gs[TSF_GS_CS_MIN_LUX] = 1;
    gs[TSF_GS_LUX_LV_FACTOR] = 2 * 256;
    gs[TSF_GS_IIR_FACTOR] = 2048;
    gs[TSF_GS_DEFAULT_A_P] = -900;
    gs[TSF_GS_DEFAULT_A_Q] = 100;
    gs[TSF_GS_DEFAULT_B_P] = -1300;
    gs[TSF_GS_DEFAULT_B_Q] = 300;
    gs[TSF_GS_MAX_HR] = 8000;  // Hr/Hb bounds, excluding the start pair (0, 0)
    gs[TSF_GS_MIN_HR] = 1000;
    gs[TSF_GS_MAX_HB] = -1000;
    gs[TSF_GS_MIN_HB] = -6000;
    gs[TSF_GS_PRE_SHAD_EN] = cfg.pre_shad_en;
    gs[TSF_GS_DIST_WGT_EN] = 1;
    gs[TSF_GS_MIN_RADIUS] = 4;
    gs[TSF_GS_MAX_RADIUS] = 24;
    const int32_t* w = gs;
    for (const TSF_NV_SPAN& s : TSF_NV_GLOBAL_STAGE_SPANS)
        for (uint32_t k = 0; k < s.words; ++k) put_word(nvram, s.offset + 4 * k, *w++);
}

void SyntheticCamera::build_tables()
{
    const std::vector<int> xs = grid_positions(kGrid, lsc_config.first_blk_width, lsc_config.blk_width, kHalfW);
    const std::vector<int> ys = grid_positions(kGrid, lsc_config.first_blk_height, lsc_config.blk_height, kHalfH);
    otp_packed.assign(2 * kGrid * kGrid, 0);
    for (int j = 0; j < kGrid; ++j) {
        for (int i = 0; i < kGrid; ++i) {
            const double r2 = radius2(xs[static_cast<size_t>(i)], ys[static_cast<size_t>(j)]);
            uint32_t g[4];
            for (int c = 0; c < 4; ++c) g[c] = static_cast<uint32_t>(std::lround(8192.0 / falloff(c, r2)));
            const size_t p = 2 * static_cast<size_t>(j * kGrid + i);
            otp_packed[p] = g[0] | g[1] << 16;
            otp_packed[p + 1] = g[2] | g[3] << 16;
        }
    }
    std::memcpy(nvram.data() + kNvramFurther, otp_packed.data(), otp_packed.size() * sizeof(uint32_t));

    // The golden table: spline fit of the OTP table, all four channels.
    const size_t plane = 65 * 65;
    std::vector<int32_t> index(2 * 129), gains(4 * plane), work(6 * 4 * plane), coef(4 * 16 * 16 * 12 * 2);
    SPLINE_STRUCT s{};
    s.rindex = index.data();
    s.cindex = index.data() + 129;
    s.gain = gains.data();
    int32_t** const w[6] = {&s.work1, &s.work2, &s.work3, &s.work4, &s.work5, &s.work6};
    for (int k = 0; k < 6; ++k) *w[k] = work.data() + static_cast<size_t>(k) * 4 * plane;
    golden.assign(static_cast<size_t>(kTableBytes) / 4, 0);
    FixedPoint_shadingSplineFromGainData(&geometry, otp_packed.data(), golden.data(), coef.data(), &s, 1);
    flash = golden;
    gu_coef = golden;
    if (cfg.gu_align_en == 0) return;
    // The unit's GU ratio table: unit over golden, a few percent off 1.0.
    std::vector<uint32_t> ratio(2 * kGrid * kGrid);
    for (int j = 0; j < kGrid; ++j) {
        for (int i = 0; i < kGrid; ++i) {
            const double d = cfg.gu_ratio_diff * radius2(xs[static_cast<size_t>(i)], ys[static_cast<size_t>(j)]);
            const uint32_t b = static_cast<uint32_t>(std::lround(8192.0 * (1.0 + 0.5 * d)));
            const uint32_t g = static_cast<uint32_t>(std::lround(8192.0 * (1.0 + 0.75 * d)));
            const uint32_t r = static_cast<uint32_t>(std::lround(8192.0 * (1.0 + d)));
            const size_t p = 2 * static_cast<size_t>(j * kGrid + i);
            ratio[p] = b | g << 16;
            ratio[p + 1] = g | r << 16;
        }
    }
    FixedPoint_shadingSplineFromGainData(&geometry, ratio.data(), gu_coef.data(), coef.data(), &s, 1);
}

void SyntheticCamera::build_tsf_data()
{
    // Map m of table t at block (x, y): eight linearly independent smooth
    // terms (the radial one first), table A the maps, B and C four times
    // their forward steps along x and y (0 in the last column / row), the
    // scale the fit's Q14 gradients and Q10 coefficients imply. Every
    // sum of B^2 + C^2 over the grid stays below 2^31.
    auto map = [](int m, int x, int y) {
        const double u = (x + 0.5) / kStatW * 2.0 - 1.0;
        const double v = (y + 0.5) / kStatH * 2.0 - 1.0;
        const double r2 = (u * u + v * v) / 2.0;
        const double terms[8] = {r2, u, v, (u * u - v * v) / 2.0, u * v, r2 * r2, u * r2, v * r2};
        return static_cast<int32_t>(std::lround(4000.0 * terms[m]));
    };
    tsf_data.assign(kTsfDataWords, 0);
    auto* halves = reinterpret_cast<uint16_t*>(tsf_data.data());
    for (int m = 0; m < 8; ++m) {
        for (int b = 0; b < kStatW * kStatH; ++b) {
            const int x = b % kStatW, y = b / kStatW;
            const int32_t a = map(m, x, y);
            const int32_t vals[3] = {a, x == kStatW - 1 ? 0 : 4 * (map(m, x + 1, y) - a),
                                     y == kStatH - 1 ? 0 : 4 * (map(m, x, y + 1) - a)};
            for (int t = 0; t < 3; ++t) {
                const uint32_t k = static_cast<uint32_t>(3 * (kStatW * kStatH * m + b) + t);
                const uint32_t pos = 2000 * (k / 2000) + up_lut[k % 2000];
                halves[pos] = static_cast<uint16_t>(static_cast<int16_t>(vals[t]));
            }
        }
    }
}

void SyntheticCamera::build_tuning()
{
    tuning.assign(kRawTuningWords, 0);
    int32_t* R = tuning.data();
    R[TSF_R_ALGO_VERSION] = 1;
    // THRE_CR .. OFF_PERC. LOW_THRE 8: the fit's intensity floor at 512,
    // below the scene's G plane; bits 8-15 (smoothing) 0.
    const int32_t thre[7] = {100, 100, 200, 8, 10, 80, 20};
    std::copy(thre, thre + 7, R + TSF_R_THRE);
    // CR_MEAN, CR_ISS, CB_MEAN, CB_ISS, CR_DEF, CB_DEF, CR_UB, CR_LB, CB_UB, CB_LB.
    const int32_t arrays[10] = {0, 1000, 0, 1000, 0, 0, 3000, -3000, 3000, -3000};
    for (int k = 0; k < 10; ++k)
        for (int i = 0; i < 8; ++i) R[TSF_R_ARRAYS + 8 * k + i] = arrays[k];
    for (int i = 0; i < 16; ++i) R[TSF_R_MAP + 16 * i + i] = 1;
    int32_t* ds = R + TSF_R_OR_DS;
    ds[62] = ds[63] = ds[64] = 1024;  // global gains R, G, B
    ds[1030] = cfg.prior2_en;
    ds[1031] = 0;                      // prior2_keep
    ds[1032] = cfg.black_merge_en;
    ds[1040] = 1;                      // black cloth
    ds[1043] = 20;
    ds[1044] = 80;
    ds[1046] = 10;
    ds[1047] = 90;
    ds[1050] = 50;
    for (int i = 0; i < 8; ++i) {
        ds[1090 + i] = 40;   // prior-2 CR_MEAN
        ds[1100 + i] = -40;  // CB_MEAN
        ds[1110 + i] = 800;  // CR_ISS
        ds[1120 + i] = 800;  // CB_ISS
    }
}

void SyntheticCamera::build_blocks()
{
    std::vector<int32_t> hy(TSF_HYBRID_BYTES / 4, 0);
    static constexpr int32_t kPoly[24] = {905720,   -10661136, 15785396, 29368163, 10323587, -21042212,
                                          -198785,  -428184,   -423504,  359296,   -6538269, 3220994,
                                          17307239, 19480556,  18589289, 5600162,  10646393, 5185458,
                                          -3521005, -2804953,  -6043334, -17825,   -3420759, -2690172};
    std::copy(kPoly, kPoly + 24, hy.begin() + kHybridPoly);
    // The P/Q surfaces: Hr = 0.15 + 2 P + 2^-9 P^2, Hb = -0.1 + 3 Q + 2^-7 Q^2
    // (Q15 strengths, P and Q in 1/4096).
    static constexpr int32_t kPolyPq[12] = {2516480, 4194304, 0, 1 << 24, 0, 0, -1677824, 0, 6291456, 0, 0, 1 << 26};
    std::copy(kPolyPq, kPolyPq + 12, hy.begin() + kHybridPoly + 12);
    hy[585] = 2 * 65536;  // radial maps: exponent, half-value radius in cells (Q16)
    hy[586] = 1146880;    // 17.5
    hy[587] = 4 * 65536;
    hy[588] = 1474560;    // 22.5
    hy[589] = 1;          // global stage on
    hy[560] = cfg.uv_type;

    if (cfg.edge_config_reg) {
        // ConfigReg of the edge-preserving filter: gains 128, then six groups
        // of (unused, shift, th1..th8, weights from the window corner in).
        static constexpr int32_t kEdgeGroup[25] = {0, 2, 29, 52, 70, 87, 104, 124, 148, 191, 0, 0, 0,
                                                   0, 0, 0,  0,  0,  0, 0,  1,   2,   6,   9,   15};
        int32_t* reg = hy.data() + kHybridEdgeConfigReg;
        reg[0] = reg[1] = 128;
        for (int g = 0; g < 6; ++g) std::copy(kEdgeGroup, kEdgeGroup + 25, reg + 2 + 25 * g);
    }
    hybrid.assign(TSF_HYBRID_BYTES, 0);
    std::memcpy(hybrid.data(), hy.data(), TSF_HYBRID_BYTES);

    combined.assign(TSF_COMBINED_BYTES, 0);
    std::vector<int32_t> cs(TSF_COMBINED_CS_BYTES / 4, 0);
    static constexpr int32_t kScale[8] = {778009, 299418, 219100, 187055, 517075, 122317, 91926, 156663};
    static constexpr int32_t kWave[12] = {400, 424, 473, 514, 547, 635, 685, 745, 595, 555, 450, 850};
    std::copy(kScale, kScale + 8, cs.begin() + 1);
    for (int i = 9; i <= 13; ++i) cs[static_cast<size_t>(i)] = 4096;
    std::copy(kWave, kWave + 12, cs.begin() + 33);
    cs[45] = 595;
    cs[67] = 8388608;  // UV circle of the log source: centre (0, 0), radius 0.5 (Q24)
    cs[68] = cfg.cs_type;  // 3: no colour sensor
    std::memcpy(combined.data() + TSF_COMBINED_OACS_BYTES, cs.data(), TSF_COMBINED_CS_BYTES);
    if (cfg.sicr_iterations != 0) {
        std::vector<int32_t> oacs_words(TSF_COMBINED_OACS_BYTES / 4, 0);
        synthetic_sicr_maps(oacs_words.data(), kStatW, kStatH);
        oacs_words[lsc_oacs::SICR_NITERATION] = cfg.sicr_iterations;
        std::memcpy(combined.data(), oacs_words.data(), TSF_COMBINED_OACS_BYTES);
    }
    if (cfg.ir_leak_block) build_ir_leak_block();
}

void synthetic_sicr_maps(int32_t* o, int w, int h)
{
    constexpr int32_t kOne = 1 << 20;  // Q20
    o[lsc_oacs::SICR_X1] = -4 * kOne;
    o[lsc_oacs::SICR_X2] = 4 * kOne;
    o[lsc_oacs::SICR_NBINS] = 64;
    o[lsc_oacs::SICR_COUNT_WEIGHT_POWER] = 1;
    o[lsc_oacs::SICR_VRANGE_R] = kOne / 2;
    o[lsc_oacs::SICR_VRANGE_B] = kOne / 2;
    const int hw = w / 2;
    const int qn = hw * (h / 2);
    for (int y = 0; y < h / 2; ++y) {
        for (int x = 0; x < hw; ++x) {
            const double d = std::hypot((w - 1) / 2.0 - x, (h - 1) / 2.0 - y);
            o[lsc_oacs::SICR_RING_MAP + y * hw + x] = std::min(8, static_cast<int>(d / 2.4));
            o[lsc_oacs::SICR_RING_MAP + qn + y * hw + x] = static_cast<int32_t>(std::lround(d * kOne));
        }
    }
}

void SyntheticCamera::build_ir_leak_block()
{
    std::vector<int32_t> ir(TSF_COMBINED_IR_BYTES / 4, 0);
    ir[0] = 2;      // FW_IR_mode_switch: compensate
    ir[1] = 4096;   // OACS_IR_scale 1.0 (Q12)
    ir[2] = 4096;   // colour ratios R 1.0, G 0.3, B 0.1
    ir[3] = 1229;
    ir[4] = 410;
    ir[5] = 2662;   // protect_strength 0.65
    ir[6] = 200;    // OACS_IR_F8_base
    ir[7] = 100;    // OACS_IR_F8_THD
    ir[18] = 300;   // R_lowbound_threshold
    // Quadrant of the 40 x 30 kernels: IR 1600 / (r2 + 1600), protect a
    // quarter plus a quarter of it (UQ1.15), r2 in quarter cells from the
    // centre; strip columns 0..4, then the triangle of columns 5..19.
    const auto word = [](int r, int c) {
        const int x = 2 * c - (kStatW - 1);
        const int y = 2 * r - (kStatH - 1);
        const int k = 32768 * 1600 / (x * x + y * y + 1600);
        return static_cast<int32_t>((static_cast<uint32_t>(k) << 16) | static_cast<uint32_t>(8192 + k / 4));
    };
    constexpr int kStrip = (kStatW - kStatH) / 2;
    size_t at = 45;  // FW_IR_CALI_TBL
    for (int c = 0; c < kStrip; ++c)
        for (int r = 0; r < kStatH / 2; ++r) ir[at++] = word(r, c);
    for (int j = 0; j < kStatH / 2; ++j)
        for (int i = 0; i <= j; ++i) ir[at++] = word(i, kStrip + j);
    std::memcpy(combined.data() + TSF_COMBINED_OACS_BYTES + TSF_COMBINED_CS_BYTES, ir.data(), TSF_COMBINED_IR_BYTES);
}

QOR_TSF_INIT_INFO_STRUCT SyntheticCamera::init_record(uint8_t* working, uint8_t* debug, uint32_t debug_flag)
{
    QOR_TSF_INIT_INFO_STRUCT in;
    std::memset(&in, 0, sizeof in);
    in.ImgWidth = kStatW;
    in.ImgHeight = kStatH;
    in.SensorWidth = kSensorW;
    in.SensorHeight = kSensorH;
    in.Bitdepth = 10;
    in.pLscConfig = &lsc_config;
    in.golden_gain_input = golden.data();
    in.flash_gain_input = flash.data();
    in.pTsfData = tsf_data.data();
    in.pTuningPara = tuning.data();
    in.WorkingBufAddr = working;
    in.DebugAddr = debug;
    in.DebugFlag = debug_flag;
    in.is_have_otp = 1;
    in.gu_coef_table = gu_coef.data();
    in.FDAC_MIN = 100;
    in.FDAC_MAX = 600;
    in.ZDAC_MIN = 0;
    in.ZDAC_MAX = 1000;
    in.pNvram = reinterpret_cast<NVRAM_CAMERA_SHADING_STRUCT*>(nvram.data());
    in.pZlscInfo = zlsc_info.data();
    in.pParaExtend = para_extend.data();
    return in;
}

void SyntheticCamera::scene_stats(int index, int w, int h, uint32_t* out) const
{
    // Statistics: grey scene x unit falloff x scene colour shading, with a
    // slow brightness drift over the frames.
    const double level = cfg.grey * (1.0 + 0.01 * ((index % 5) - 2));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const double r2 = radius2((x + 0.5) * kSensorW / 2.0 / w, (y + 0.5) * kSensorH / 2.0 / h);
            double v[4];
            for (int c = 0; c < 4; ++c) v[c] = level * falloff(c, r2) * scene(c, r2);
            uint32_t* blk = &out[3 * static_cast<size_t>(y * w + x)];
            blk[0] = static_cast<uint32_t>(std::lround(v[3]));
            blk[1] = static_cast<uint32_t>(std::lround((v[1] + v[2]) / 2.0));
            blk[2] = static_cast<uint32_t>(std::lround(v[0]));
        }
    }
}

void SyntheticCamera::frame_input(int index, int32_t mode, uint32_t* isp_table, QOR_TSF_SET_PROC_INFO_STRUCT* in)
{
    scene_stats(index, kStatW, kStatH, stats.data());
    const int32_t dac_prev = in->dac_prev;
    std::memset(in, 0, sizeof *in);
    in->ShadingTbl = isp_table;
    in->pStat = stats.data();
    in->pStat2 = stats.data();
    in->LscRa = 32;
    in->mode = mode;
    in->dac_inf = 100;
    in->dac_macro = 600;
    in->zoom_min = 0;
    in->zoom_max = 1000;
    in->zoom_pos = 500;
    in->dac_now = 300 + 10 * (index % 8);
    in->dac_prev = index == 0 ? in->dac_now : dac_prev;  // the engine writes its update back
    in->GuAlignEn = cfg.gu_align_en;
    in->Y = 120;
    in->LV = 100;
    in->ISO = 100;
    in->awb_gain[0] = 900;
    in->awb_gain[1] = 512;
    in->awb_gain[2] = 700;
    in->pTsfData = tsf_data.data();
    in->pTuningPara = tuning.data();
    in->pHybrid = hybrid.data();
    in->pCombined = combined.data();
    static constexpr float kCs[16] = {1000.0f, 4000.0f, 512.0f, 2.2f, 6.0f,  10.2f, 20.6f, 12.8f,
                                      43.0f,   25.8f,   5.8f,   27.9f, 12.8f, 8.1f,  5.8f,  27.9f};
    std::memcpy(in->CSENSOR_Value, kCs, sizeof kCs);
}

SyntheticHost::SyntheticHost(const SyntheticCameraConfig& cfg, bool debug_buffer)
    : engine(QORTsf::createInstance()), cam(cfg), debug_buffer_(debug_buffer)
{
}

SyntheticHost::~SyntheticHost()
{
    engine->destroyInstance(engine);
}

uint32_t SyntheticHost::init()
{
    // A dense grid needs a working buffer of as many points.
    const int32_t blocks = std::max(SyntheticCamera::kGrid - 1, cam.cfg.dense_grid);
    sizes = QOR_TSF_BUF_SIZE_STRUCT{blocks, blocks, 0, 0, 0};
    const uint32_t r = engine->TsfFeatureCtrl(QORTSF_FEATURE_GET_BUF_SIZE, nullptr, &sizes);
    if (r != S_TSF_OK) return r;
    working.assign(static_cast<size_t>(sizes.working_bytes), 0);
    if (debug_buffer_) debug.assign(static_cast<size_t>(sizes.debug_bytes), 0);
    dump.assign(static_cast<size_t>(sizes.dump_bytes), 0);
    isp_table = cam.golden;
    out_table.assign(static_cast<size_t>(SyntheticCamera::kTableBytes) / 4, 0);
    out_gain.assign(static_cast<size_t>(SyntheticCamera::kGainBytes) / 4, 0);
    crr_table.assign(static_cast<size_t>(SyntheticCamera::kTableBytes) / 4, 0);
    oacs.assign(TSF_OACS_BLOCK_BYTES, 0);

    std::memset(&out, 0, sizeof out);
    out.pTbl = out_table.data();
    out.pGainTbl = out_gain.data();
    out.tbl_bytes = SyntheticCamera::kTableBytes;
    out.gain_bytes = SyntheticCamera::kGainBytes;
    out.pDumpBuf = dump.data();
    out.dump_bytes = sizes.dump_bytes;
    out.dump_en = 0;
    out.pCrrPrior2Tbl = crr_table.data();
    out.pOacs = oacs.data();

    QOR_TSF_INIT_INFO_STRUCT init =
        cam.init_record(working.data(), debug_buffer_ ? debug.data() : nullptr, debug_buffer_ ? 1u : 0u);
    return engine->TsfInit(&init, nullptr);
}

uint32_t SyntheticHost::run_frame(int index, int32_t mode)
{
    cam.frame_input(index, mode, isp_table.data(), &in);
    const uint32_t r = engine->TsfFeatureCtrl(QORTSF_FEATURE_BATCH_FULL, &in, &out);
    if (r == S_TSF_OK) isp_table = out_table;
    return r;
}

uint32_t SyntheticHost::state()
{
    uint32_t s = 0;
    engine->TsfFeatureCtrl(QORTSF_FEATURE_GET_STATE, nullptr, &s);
    return s;
}

int32_t synthetic_table_gain(const uint32_t* table, int block, int c, int x, int y)
{
    // Monomials x^3y, xy^3, x^3, x^2y, xy^2, y^3, x^2, xy, y^2, x, y, 1 at
    // a block corner.
    const int terms[12] = {x * y, x * y, x, x * y, x * y, y, x, x * y, y, x, y, 1};
    const uint32_t* ch = table + 32 * static_cast<size_t>(block) + 8 * static_cast<size_t>(c);
    int64_t sum = 0;
    for (int k = 0; k < 12; ++k)
        if (terms[k] != 0) sum += lsc_coef_decode(lsc_coef_field_get(ch, k));
    return static_cast<int32_t>(sum / 4);
}

uint32_t synthetic_tables_checksum(const std::vector<uint32_t>& table, const std::vector<uint32_t>& gain)
{
    uint32_t h = 2166136261u;
    for (const std::vector<uint32_t>* v : {&table, &gain})
        for (uint32_t w : *v)
            for (int k = 0; k < 4; ++k) h = (h ^ ((w >> (8 * k)) & 0xffu)) * 16777619u;
    return h;
}

uint32_t synthetic_plane_checksum(const std::vector<int>& plane)
{
    uint32_t h = 2166136261u;
    for (int v : plane)
        for (int k = 0; k < 4; ++k) h = (h ^ ((static_cast<uint32_t>(v) >> (8 * k)) & 0xffu)) * 16777619u;
    return h;
}

void synthetic_oacs_stat_planes(const SyntheticHost& host, int* R, int* G, int* B)
{
    constexpr size_t kPlaneBytes = size_t{SyntheticCamera::kStatW} * SyntheticCamera::kStatH * 4;
    const uint8_t* planes = host.oacs.data() + TSF_OACS_STAT_PLANES;
    std::memcpy(R, planes, kPlaneBytes);
    std::memcpy(G, planes + kPlaneBytes, kPlaneBytes);
    std::memcpy(B, planes + 2 * kPlaneBytes, kPlaneBytes);
}

SyntheticFlatness synthetic_flatness(const SyntheticCamera& cam, const uint32_t* table)
{
    using C = SyntheticCamera;
    constexpr int n = C::kStatW * C::kStatH;
    constexpr int bw = C::kSensorW / C::kStatW;  // full-resolution block size
    constexpr int bh = C::kSensorH / C::kStatH;
    // The table at the statistics blocks' centres: a window from half a
    // block in, with one block between points.
    SHADING_TBL_GEOM geom{C::kSensorW, C::kSensorH, 0, 0, C::kSensorW, C::kSensorH, 0, C::kGrid, C::kGrid};
    SHADING_TBL_GEOM centres{C::kSensorW, C::kSensorH, bw / 2, bh / 2, (C::kStatW - 1) * bw + 2,
                             (C::kStatH - 1) * bh + 2, 0, C::kGrid, C::kGrid};
    std::vector<unsigned int> gain(4 * n);
    std::vector<_ShadingBlock> work((C::kGrid - 1) * (C::kGrid - 1));
    comp_xy_grid_gain_LSC_123_unpacked(&geom, const_cast<uint32_t*>(table), &centres, nullptr, gain.data(), C::kStatW,
                                       C::kStatH, work.data());

    // R/G and B/G of every block, before and after, relative to the centre block.
    double ratio[2][2][n];  // [before, after][R/G, B/G]
    for (int y = 0; y < C::kStatH; ++y)
        for (int x = 0; x < C::kStatW; ++x) {
            const int i = y * C::kStatW + x;
            const double r2 = radius2((x + 0.5) * C::kSensorW / 2.0 / C::kStatW, (y + 0.5) * C::kSensorH / 2.0 / C::kStatH);
            double u[4];
            double v[4];
            for (int c = 0; c < 4; ++c) {
                u[c] = C::falloff(c, r2) * cam.scene(c, r2);
                v[c] = u[c] * gain[static_cast<size_t>(c * n + i)] / 8192.0;
            }
            const double gu = (u[1] + u[2]) / 2.0, gv = (v[1] + v[2]) / 2.0;
            ratio[0][0][i] = u[3] / gu;
            ratio[0][1][i] = u[0] / gu;
            ratio[1][0][i] = v[3] / gv;
            ratio[1][1][i] = v[0] / gv;
        }
    const int centre = (C::kStatH / 2) * C::kStatW + C::kStatW / 2;
    double worst[2][2] = {};
    for (int a = 0; a < 2; ++a)
        for (int r = 0; r < 2; ++r)
            for (int i = 0; i < n; ++i)
                worst[a][r] = std::max(worst[a][r], 100.0 * std::fabs(ratio[a][r][i] / ratio[a][r][centre] - 1.0));
    return SyntheticFlatness{worst[0][0], worst[0][1], worst[1][0], worst[1][1]};
}
