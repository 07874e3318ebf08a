// Gain-table format conversions: float gains, Bayer mosaic and interleaved
// points, with the Bayer reordering of the channels.
#include <cstddef>
#include <cstdint>

#include "lsc_common.h"  // LSC_LOG_MODULE
#include "lsc_shading_services.h"
#include "platform/util_log.h"

namespace {

constexpr const char* kTag = "SHADING_TRANS_UTIL";
// Gain 1.0 in the fixed-point form of the input table: 12288 becomes 1.5.
constexpr float kOneQ13 = 8192.0f;

// Channel map of a Bayer order; each map is its own inverse.
constexpr int kBayerMap[4][4] = {{0, 1, 2, 3}, {1, 0, 3, 2}, {2, 3, 0, 1}, {3, 2, 1, 0}};

// An order outside 0 to 2, negative ones included, takes the last map.
const int* bayer_map(int32_t order) { return kBayerMap[order >= 0 && order <= 2 ? order : 3]; }

// Input plane of each output position TL, TR, BL, BR; false (nothing to
// write) for an empty grid or a null table.
bool plane_sources(const LSC_PLANE2BAYER_STRUCT* p, const char* who, int (&src)[4])
{
    // A null record or an empty grid returns silently; only a missing table is logged, and the
    // input is the one named when both are null.
    if (!p || p->rows == 0 || p->cols == 0) return false;
    if (!p->in_tbl || !p->out_tbl) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[%s][Error] %s buf is NULL\n", who, p->in_tbl ? "output" : "input");
        return false;
    }
    const int* mi = bayer_map(p->in_bayer);
    const int* mo = bayer_map(p->out_bayer);
    // In order 1 and out order 2 give {3, 2, 1, 0}. Equal orders give {0, 1, 2, 3}, because each
    // map undoes itself.
    for (int j = 0; j < 4; ++j) src[j] = mi[mo[j]];
    return true;
}

}  // namespace

void shading_gain_float_gain(LSC_FLOAT_TBL_STRUCT* tbl)
{
    if (!tbl) return;
    const int h = tbl->in_nShadeTabHgt, w = tbl->in_nShadeTabWid;
    if (h == 0 || w == 0) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[Error] config is wrong. in_nShadeTabHgt(%d) in_nShadeTabWid(%d)\n", h, w);
        return;
    }
    if (!tbl->in_tbl) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[Error] input buf is NULL\n");
        return;
    }
    if (!tbl->out_tbl) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[Error] output buf is NULL\n");
        return;
    }
    if (tbl->log_en)
        utilLOGD(LSC_LOG_MODULE, kTag, tbl->force_1x ? "[shading_gain_float_gain] force gain >= 1x gain\n"
                                                     : "[shading_gain_float_gain] gain can lower than 1x gain\n");
    // Four values per grid point; the cast comes before the multiplications by h and w so that
    // they run in ptrdiff_t.
    const ptrdiff_t n = 4 * static_cast<ptrdiff_t>(h) * w;
    for (ptrdiff_t i = 0; i < n; ++i) {
        float g = static_cast<float>(tbl->in_tbl[i]) / kOneQ13;
        // An input of 6144 is 0.75 and is raised to 1.0 only when force_1x is set.
        if (tbl->force_1x && g < 1.0f) g = 1.0f;
        tbl->out_tbl[i] = g;
    }
}

// Builds a mosaic of 2h x 2w in which each grid point fills one 2 x 2 block. The tables must not
// overlap, since output is written while input is still to be read.
void Plane2Bayer(LSC_PLANE2BAYER_STRUCT* p)
{
    int src[4];
    if (!plane_sources(p, "Plane2Bayer", src)) return;
    const ptrdiff_t h = p->rows, w = p->cols, plane = h * w;
    // The high bit of j picks the row in the block, the low bit the column. For h = 2, w = 3, r =
    // 1, c = 2 and j = 3 the output index is 3 * 6 + 4 + 1 = 23, the last of 24.
    for (ptrdiff_t r = 0; r < h; ++r)
        for (ptrdiff_t c = 0; c < w; ++c)
            for (int j = 0; j < 4; ++j)
                p->out_tbl[(2 * r + (j >> 1)) * 2 * w + 2 * c + (j & 1)] = p->in_tbl[src[j] * plane + r * w + c];
}

void Plane2Inorder(LSC_PLANE2BAYER_STRUCT* p)
{
    int src[4];
    if (!plane_sources(p, "Plane2Inorder", src)) return;
    const ptrdiff_t plane = static_cast<ptrdiff_t>(p->rows) * p->cols;
    // Puts the four values of a point side by side: point 2, position 1 lands at index 9, read
    // from plane src[1]. Here too the tables must not overlap.
    for (ptrdiff_t i = 0; i < plane; ++i)
        for (int j = 0; j < 4; ++j) p->out_tbl[4 * i + j] = p->in_tbl[src[j] * plane + i];
}
