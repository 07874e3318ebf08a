// Free table services of the host: gain-table format conversions and the
// SLK radial-shape parameters. Gains are Q13 (8192 = 1.0).
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

// ---- Gain-table format conversions ------------------------------------------

// Float conversion request: four planes of H x W Q13 gains, plane after
// plane, row-major, into four float planes (1.0 = unity).
struct LSC_FLOAT_TBL_STRUCT {
    uint16_t in_nShadeTabHgt;  // grid rows H
    uint16_t in_nShadeTabWid;  // grid columns W
    int32_t* in_tbl;
    float* out_tbl;            // written
    int32_t force_1x;          // non-zero: gains below 1.0 become 1.0
    int32_t log_en;            // non-zero: the mode line
};
static_assert(std::is_standard_layout_v<LSC_FLOAT_TBL_STRUCT>);
static_assert(offsetof(LSC_FLOAT_TBL_STRUCT, in_tbl) == 8);
static_assert(offsetof(LSC_FLOAT_TBL_STRUCT, out_tbl) == 16);
static_assert(offsetof(LSC_FLOAT_TBL_STRUCT, force_1x) == 24);
static_assert(offsetof(LSC_FLOAT_TBL_STRUCT, log_en) == 28);
static_assert(sizeof(LSC_FLOAT_TBL_STRUCT) == 32);

// Bayer reordering request: four planes of rows x cols values, plane after
// plane, row-major. Bayer orders 0..3; any other value acts as 3.
struct LSC_PLANE2BAYER_STRUCT {
    uint16_t rows;       // grid rows H
    uint16_t cols;       // grid columns W
    uint32_t* in_tbl;
    int32_t in_bayer;
    uint32_t* out_tbl;   // 4 H W words, written
    int32_t out_bayer;
};
static_assert(std::is_standard_layout_v<LSC_PLANE2BAYER_STRUCT>);
static_assert(offsetof(LSC_PLANE2BAYER_STRUCT, in_tbl) == 8);
static_assert(offsetof(LSC_PLANE2BAYER_STRUCT, in_bayer) == 16);
static_assert(offsetof(LSC_PLANE2BAYER_STRUCT, out_tbl) == 24);
static_assert(offsetof(LSC_PLANE2BAYER_STRUCT, out_bayer) == 32);
static_assert(sizeof(LSC_PLANE2BAYER_STRUCT) == 40);

// out = in / 8192 per value (in as a signed integer). H or W 0, or a null
// table, writes nothing and an error line.
void shading_gain_float_gain(LSC_FLOAT_TBL_STRUCT* tbl);
// Output position j of a cell receives input plane mi[mo[j]], mi and mo the
// channel maps of in_bayer and out_bayer: (0 1 2 3), (1 0 3 2), (2 3 0 1),
// (3 2 1 0). Values are copied as they are. H or W 0 writes nothing; a null
// table writes nothing and an error line.
// Bayer mosaic: point (r, c) becomes the 2 x 2 cell at rows 2r, 2r + 1 and
// columns 2c, 2c + 1 of 2H rows of 2W values (positions TL, TR, BL, BR).
void Plane2Bayer(LSC_PLANE2BAYER_STRUCT* p);
// Interleaved: point (r, c) becomes out[4 (r W + c) + j].
void Plane2Inorder(LSC_PLANE2BAYER_STRUCT* p);

// ---- SLK radial shape --------------------------------------------------------

// Grid modes of SLK_SHAPE_CONFIG.
constexpr int32_t SLK_GRID_UNIFORM = 0;   // uniform grid over the raw size
constexpr int32_t SLK_GRID_STEPPED = 1;   // origin and step
constexpr int32_t SLK_GRID_EXPLICIT = 2;  // gridPosX, gridPosY
constexpr int32_t SLK_GRID_CENTRE = 3;    // image centre only; other modes: all positions 0

// Positions are per-channel (half-resolution) pixels.
struct SLK_SHAPE_CONFIG {
    int32_t gridMode;
    int32_t rawWidth;
    int32_t rawHeight;
    int32_t numGridPointX;   // X
    int32_t numGridPointY;   // Y
    int32_t reserved0;       // not read
    int32_t* gainTable;      // four planes of X x Y gains; the greens (planes 1, 2) are read
    int32_t reserved1;       // not read
    float gridOriginX;
    float gridOriginY;
    float gridStepX;
    float gridStepY;
    int32_t reserved2;       // not read
    float* gridPosX;         // X positions
    float* gridPosY;         // Y positions
};
static_assert(std::is_standard_layout_v<SLK_SHAPE_CONFIG>);
static_assert(offsetof(SLK_SHAPE_CONFIG, gainTable) == 24);
static_assert(offsetof(SLK_SHAPE_CONFIG, gridOriginX) == 36);
static_assert(offsetof(SLK_SHAPE_CONFIG, gridStepY) == 48);
static_assert(offsetof(SLK_SHAPE_CONFIG, gridPosX) == 56);
static_assert(offsetof(SLK_SHAPE_CONFIG, gridPosY) == 64);
static_assert(sizeof(SLK_SHAPE_CONFIG) == 72);

// Radial shading block parameters: raw pixels.
struct SLK_SHAPE_PARAM {
    int32_t optCenterX;
    int32_t optCenterY;
    int32_t slkRadius[3];
    int32_t slkLevel[4];   // 0, 64, 128, 192
    int32_t slkTail[2];    // 255, 0
};
static_assert(std::is_standard_layout_v<SLK_SHAPE_PARAM>);
static_assert(offsetof(SLK_SHAPE_PARAM, slkRadius) == 8);
static_assert(offsetof(SLK_SHAPE_PARAM, slkLevel) == 20);
static_assert(sizeof(SLK_SHAPE_PARAM) == 44);

// The same eleven words in the SL2 block's record.
struct SL2_PARAM_STRUCT {
    int32_t optCenterX;
    int32_t optCenterY;
    int32_t slkRadius[3];
    int32_t slkLevel[4];
    int32_t slkTail[2];
};
static_assert(std::is_standard_layout_v<SL2_PARAM_STRUCT>);
static_assert(sizeof(SL2_PARAM_STRUCT) == 44);

// Optical centre: the centroid of the doubled grid positions weighted by
// 1/G1 + 1/G2 of the greens (a zero gain's term is 1), or the image centre
// (rawWidth / 2, rawHeight / 2) in mode 3, without points, a null gain table
// or position array (error line), or when a coordinate comes out 0 (two
// error lines). Radii 0.3, 0.6, 0.8 of max(w/2, h/2, (w/2 + h/2) * 1448 >> 11).
// Writes shape and the same words into sl2.
void calcSlkShape(const SLK_SHAPE_CONFIG& cfg, SLK_SHAPE_PARAM& shape, SL2_PARAM_STRUCT& sl2);
