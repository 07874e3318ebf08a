// Word offsets of the OACS block: the host's 11,044-byte block of 32-bit
// little-endian words that configures the OACS estimator of the engine and
// its regeneration at capture. Every tuning word is a signed Q20 integer
// (value = word / 2^20) unless its line says otherwise. Offsets are word
// indexes from the start of the block (byte offset / 4).
#pragma once

namespace lsc_oacs {

constexpr int BLOCK_WORDS = 2761;  // 11,044 bytes

constexpr int OACS_FLAGS = 0;       // bit field, see the FLAG_ masks
constexpr int FOCAL_R = 1;          // logged only
constexpr int NPOW_B = 4;           // logged only
constexpr int CCS_R = 5;            // 6 words: c0..c5 of c0 + c1 x + c2 y + c3 x^2 + c4 xy + c5 y^2
constexpr int CCS_B = 11;           // 6 words, same form
constexpr int RUDDER_S = 17;        // 3 words; entries 0 and 2 are read
constexpr int RUDDER_TR = 29;       // 4 words; entry 0 is scaled by T0_SCALE
constexpr int RUDDER_TB = 35;       // 4 words; entry 0 is scaled by T0_SCALE
constexpr int MTRG_LO = 41;         // search interval of both scalings
constexpr int MTRG_HI = 42;
constexpr int TR_CLIP_HI = 43;      // floor of the upper clip of tr
constexpr int TR_CLIP_LO = 44;      // ceiling of the lower clip of tr
constexpr int T0_SCALE = 45;
constexpr int FACTOR_K = 46;        // factor of the radial-derivative ratio
constexpr int RUDDER_B_DEAD = 49;   // 2 words: dead_up, dead_down
constexpr int RUDDER_B_STEP_UP = 51;
constexpr int RUDDER_B_STEP_DOWN = 52;
constexpr int MTRG_MAX_ITER = 53;   // plain int32
constexpr int RUDDER_R_DEAD = 55;   // 2 words: dead_up, dead_down
constexpr int RUDDER_R_STEP_UP = 57;
constexpr int RUDDER_R_STEP_DOWN = 58;
constexpr int RUDDER_R_GAIN = 59;   // 2 words: gain_up, gain_down
constexpr int RUDDER_R_SLOPE_CEIL_NEG = 61;
constexpr int RUDDER_R_SLOPE_FLOOR_POS = 62;
constexpr int CLIP_RATIO_MAX = 63;  // largest share of flagged blocks for which the search runs
constexpr int RUDDER_B_SLOPE_NOMINAL = 64;
constexpr int QUANT_THD = 65;       // gradient threshold of the flat-block flags
constexpr int CCS_THD_R = 66;       // 2 words: lower, upper clamp of H_R
constexpr int CCS_THD_B = 68;       // 2 words: lower, upper clamp of H_B
constexpr int GAIN_CLIP_K = 70;     // factor of the CCS_THD pairs in the gains
constexpr int RUDDER_B_GAIN = 75;   // 2 words: gain_up, gain_down
constexpr int MTRG_CHANGE_LIMIT_B = 77;
constexpr int MTRG_CHANGE_LIMIT_R = 78;
constexpr int RUDDER_B_SLOPE_CEIL_NEG = 79;
constexpr int RUDDER_B_SLOPE_FLOOR_POS = 80;
constexpr int MTRG_DELTA = 81;      // probe step of the sharpness measure
constexpr int MTRG_RATIO = 92;      // golden-section ratio
constexpr int MTRG_X_TOL = 93;
constexpr int MTRG_F_TOL = 94;
constexpr int RUDDER_DX_MAX = 95;   // shared by both rudders
constexpr int TB_CLIP_HI = 96;
constexpr int RUDDER_R_SLOPE_NOMINAL = 97;
constexpr int TB_CLIP_LO = 98;
// FIRF estimator.
constexpr int FIRF_VRANGE_R = 82;   // range of the R/G filter, log units
constexpr int FIRF_VRANGE_B = 83;   // range of the B/G filter
constexpr int FIRF_X1 = 84;         // histogram bounds [x1, x2)
constexpr int FIRF_X2 = 85;
constexpr int FIRF_NBINS = 86;      // plain int32; values below 2 give 1
constexpr int FIRF_COUNT_WEIGHT_POWER = 87;  // plain int32
// SICR radial chroma-slope recovery.
constexpr int SICR_NITERATION = 99;  // plain int32: 0 off, else the passes per channel
constexpr int SICR_X1 = 100;         // range-filter bounds
constexpr int SICR_X2 = 101;
constexpr int SICR_NBINS = 102;      // plain int32; values below 2 give 1
constexpr int SICR_COUNT_WEIGHT_POWER = 103;  // plain int32
constexpr int SICR_VRANGE_R = 104;
constexpr int SICR_VRANGE_B = 105;
// SICR's quadrant maps, plain uint32: the ring index (0..8) of every cell of
// the top-left (w/2) x (h/2) quadrant, row-major, then from word
// SICR_RING_MAP + (w/2)(h/2) the cells' radii (unsigned Q20); both must fit
// the block.
constexpr int SICR_RING_MAP = 169;
constexpr int SICR_RADIUS_MAP_40X30 = SICR_RING_MAP + 20 * 15;  // 469
constexpr int SICR_MAX_QUADRANT_CELLS = (BLOCK_WORDS - SICR_RING_MAP) / 2;  // 1296

// Quadrant tables, unsigned Q20: the R table of the top-left (w/2) x (h/2)
// quadrant, row-major, then the B table from word (w * h) / 4 of the area.
constexpr int SPATIAL_TBL = 169;
constexpr int DSPATIAL_TBL = 1033;

constexpr int SPATIAL_AREA_WORDS = 864;                    // room of each quadrant area
constexpr int SPATIAL_MAX_BLOCKS = 2 * SPATIAL_AREA_WORDS;  // largest w * h (e.g. 48 x 36)

// Bits of OACS_FLAGS.
constexpr int FLAG_FIRF = 1 << 0;          // FIRF estimator and regeneration
constexpr int FLAG_CLIP_HR = 1 << 1;       // engine: H = 0 at flagged interior blocks
constexpr int FLAG_CLIP_HR_REGEN = 1 << 2;  // capture regeneration: H = 0 at flagged blocks

static_assert(SPATIAL_TBL + SPATIAL_AREA_WORDS == DSPATIAL_TBL);
static_assert(DSPATIAL_TBL + SPATIAL_AREA_WORDS <= BLOCK_WORDS);

}  // namespace lsc_oacs
