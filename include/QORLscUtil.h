// LSC utility interface: the ratio adjustment (RA) of a shading table and
// the zoom interpolation (ZM) of two packed gain tables, on a working buffer
// the host owns, and the library's revision list.
//
//   QORLscUtil* u = QORLscUtil::createInstance();
//   u->LscRaSwInit(buf);          // and/or LscZmItpSwInit(buf)
//   u->LscRaSwMain(&ra);          // any number of calls
//   u->destroyInstance(u);
//
// Results of the Main calls: 0 done, 1 the coefficient fit failed (the
// output holds what the fit wrote), 2 an unsupported request (error line,
// nothing written). One object serves one caller at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "ShadingTrans.h"  // LSC_RA_STRUCT
#include "lsc_table.h"

constexpr int LSC_UTIL_OK = 0;
constexpr int LSC_UTIL_FIT_FAILED = 1;
constexpr int LSC_UTIL_UNSUPPORTED = 2;

// Largest table grid of the working-buffer layout, points per axis.
constexpr int LSC_UTIL_MAX_GRID = 65;

// Working-buffer layout, byte offsets. The fit's spline record takes nine
// areas: rindex, cindex, the gain planes, work1..work6.
constexpr int64_t LSC_UTIL_SPLINE_RINDEX = 0;
constexpr int64_t LSC_UTIL_SPLINE_CINDEX = 1024;
constexpr int64_t LSC_UTIL_SPLINE_GAIN = 2048;
constexpr int64_t LSC_UTIL_SPLINE_GAIN_BYTES = 65536;
constexpr int64_t LSC_UTIL_SPLINE_WORK = 67584;       // work1; each 16900 bytes
constexpr int64_t LSC_UTIL_SPLINE_WORK_BYTES = 16900;
constexpr int64_t LSC_UTIL_COEF_WORK = 168984;        // the fit's coefficient array
constexpr int64_t LSC_UTIL_RA_GRID_GAIN = 236584;     // RA: interleaved Q12 gain grid
constexpr int64_t LSC_UTIL_RA_BLK = 304184;           // RA: decoder block records
constexpr int64_t LSC_UTIL_ZM_OUT = 304184;           // ZM: the blend before the fit
constexpr int64_t LSC_UTIL_RA_OUT = 1115384;          // RA: the adjusted packed table
// Bytes the initialisers clear: RA its first 484104, ZM the areas before
// its blend.
constexpr int64_t LSC_UTIL_RA_CLEAR_BYTES = 484104;
constexpr int64_t LSC_UTIL_ZM_CLEAR_BYTES = LSC_UTIL_ZM_OUT;

// End of the fit's areas for a gx x gy table: the coefficient array of 192
// bytes a block, and behind it the gain planes when they exceed their area
// (more than 4096 points).
constexpr int64_t lsc_util_fit_end(int gx, int gy)
{
    const int64_t planes = 16 * static_cast<int64_t>(gx) * gy;
    return LSC_UTIL_COEF_WORK + 192 * static_cast<int64_t>(gx - 1) * (gy - 1) +
           (planes > LSC_UTIL_SPLINE_GAIN_BYTES ? planes : 0);
}
// Working-buffer bytes of the ratio adjustment for a gx x gy table.
constexpr int64_t lsc_util_ra_buf_bytes(int gx, int gy) { return LSC_UTIL_RA_OUT + 8 * static_cast<int64_t>(gx) * gy; }
// Of the zoom interpolation: a fitted output (output_type not 0) also needs
// the fit's areas, which for grids above about 27 x 27 reach past the blend.
constexpr int64_t lsc_util_zm_buf_bytes(int gx, int gy, bool fitted)
{
    const int64_t blend = LSC_UTIL_ZM_OUT + 8 * static_cast<int64_t>(gx) * gy;
    return fitted && lsc_util_fit_end(gx, gy) > blend ? lsc_util_fit_end(gx, gy) : blend;
}
static_assert(lsc_util_fit_end(LSC_UTIL_MAX_GRID, LSC_UTIL_MAX_GRID) <= LSC_UTIL_RA_OUT);

// Revision list of the library.
struct LSC_RESVERED_STRUCT {
    int32_t count;
    int32_t rev[8];
};
static_assert(std::is_standard_layout_v<LSC_RESVERED_STRUCT>);
static_assert(sizeof(LSC_RESVERED_STRUCT) == 36);

// Zoom interpolation request: per point and gain, the harmonic blend of a
// and b with weight w / 256 on b, rounded down to the 256-step grid that
// starts at min(a, b).
struct LSC_ZMITP_STRUCT {
    uint32_t* table_a;      // packed gain table, gx * gy points
    uint32_t* table_b;
    int32_t input_type;     // must be 0 (packed gain tables)
    uint32_t* output;       // packed table (8 gx gy bytes) or coefficient table
    int32_t output_type;    // 0 packed gain table, other: coefficient table (fit)
    int32_t weight;         // low 8 bits read, 0..255
    int32_t reserved[2];    // not read
    LSC_PARAM_T lsc_param;  // grid gx x gy (1..65 points) and the fit's geometry
};
static_assert(std::is_standard_layout_v<LSC_ZMITP_STRUCT>);
static_assert(offsetof(LSC_ZMITP_STRUCT, table_b) == 8);
static_assert(offsetof(LSC_ZMITP_STRUCT, input_type) == 16);
static_assert(offsetof(LSC_ZMITP_STRUCT, output) == 24);
static_assert(offsetof(LSC_ZMITP_STRUCT, output_type) == 32);
static_assert(offsetof(LSC_ZMITP_STRUCT, weight) == 36);
static_assert(offsetof(LSC_ZMITP_STRUCT, lsc_param) == 48);
static_assert(sizeof(LSC_ZMITP_STRUCT) == 176);

// The utility interface. Virtual slots in declaration order: destroyInstance,
// the destructor (two slots), then the Init / Main pairs.
class QORLscUtil {
public:
    // A new utility object (null when it cannot be allocated).
    static QORLscUtil* createInstance();

    // Deletes p (when not null).
    virtual void destroyInstance(QORLscUtil* p) = 0;
    virtual ~QORLscUtil();

    // Arms the ratio adjustment with a working buffer of at least
    // lsc_util_ra_buf_bytes(gx, gy) bytes (its first 484104 are cleared)
    // and writes the revision list as debug lines when the property
    // "debug.tsfcore.enable" is non-zero. A null buffer keeps the last one.
    virtual void LscRaSwInit(void* workBuf);
    // param: LSC_RA_STRUCT. input_type 0: an interleaved Q12 gain grid (16
    // bytes a point), other: a coefficient table; output_type 0: packed gain
    // table, other: coefficient table (spline fit). Ratio 32 with both types
    // 1 copies the coefficient table. The grid of lsc_param is 1..65 points
    // a side (a coefficient input at least 2); a fitted output needs the
    // dense grid of lsc_param unset or equal to the grid.
    virtual int LscRaSwMain(void* param);
    // Arms the zoom interpolation with a working buffer of at least
    // lsc_util_zm_buf_bytes bytes. A null buffer keeps the last one.
    virtual void LscZmItpSwInit(void* workBuf);
    // param: LSC_ZMITP_STRUCT, with the grid and dense-grid rules of the
    // ratio adjustment.
    virtual int LscZmItpSwMain(void* param);

    // Copies file_reversion into r: 1, or 0 for a null r.
    static int LscVirtualChannel(LSC_RESVERED_STRUCT* r);
    // Count 5: 8435001, 8435001, 2504181, 7365001, 8434001, then zeros.
    static const LSC_RESVERED_STRUCT file_reversion;
};
