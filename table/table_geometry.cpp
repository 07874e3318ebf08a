// Bounds of the geometry the table code accepts.
#include "table/table_geometry.h"

#include "lsc_common.h"
#include "platform/util_log.h"

namespace lsc_geometry {
namespace {

constexpr const char* kTag = "SHADING_TRANS_UTIL";

bool within(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

}  // namespace

// Reduces the checks to one verdict and then logs the complete geometry, so a single line shows
// which value was out of range. who is printed with %s and must be a valid string.
bool fit_geometry_ok(const LSC_PARAM_T& p, const char* who)
{
    const int32_t blocks[] = {p.ShadingBlk_Width,     p.ShadingBlk_Height,    p.ShadingBlk_FirstWidth,
                              p.ShadingBlk_FirstHeight, p.ShadingBlk_LastWidth, p.ShadingBlk_LastHeight};
    // An image side of 0 fails, while grid_x and grid_y are compared with the upper limit alone,
    // so a negative grid count passes here.
    bool ok = within(p.img_width, 1, kMaxImage) && within(p.img_height, 1, kMaxImage) && p.grid_x <= kMaxPoints &&
              p.grid_y <= kMaxPoints && within(p.grid_num_max_x, 0, kMaxPoints) &&
              within(p.grid_num_max_y, 0, kMaxPoints);
    // Once ok is false it stays false: blocks of 0 and 32768 pass, 32769 fails whatever follows.
    for (int32_t b : blocks) ok = ok && within(b, 0, kMaxBlock);
    if (!ok)
        utilLOGE(LSC_LOG_MODULE, kTag,
                 "[%s] geometry outside the table limits: image %d x %d, blocks %d %d %d / %d %d %d, grid %d x %d, "
                 "dense %d x %d\n",
                 who, p.img_width, p.img_height, p.ShadingBlk_FirstWidth, p.ShadingBlk_Width, p.ShadingBlk_LastWidth,
                 p.ShadingBlk_FirstHeight, p.ShadingBlk_Height, p.ShadingBlk_LastHeight, p.grid_x, p.grid_y,
                 p.grid_num_max_x, p.grid_num_max_y);
    return ok;
}

bool descriptor_ok(const SHADING_TBL_GEOM& d, const char* who)
{
    // Unlike the fit check, zero passes for image sides, so a caller must still cope with an empty
    // table. The fields are checked one by one, without relating the window to the image.
    const bool ok = within(d.img_width, 0, kMaxImage) && within(d.img_height, 0, kMaxImage) &&
                    within(d.offset_x, 0, kMaxImage) && within(d.offset_y, 0, kMaxImage) &&
                    within(d.crop_width, 0, kMaxImage) && within(d.crop_height, 0, kMaxImage) &&
                    within(d.grid_x, 0, kMaxPoints) && within(d.grid_y, 0, kMaxPoints);
    if (!ok)
        utilLOGE(LSC_LOG_MODULE, kTag,
                 "[%s] table descriptor outside the table limits: image %d x %d, window %d %d %d x %d, grid %d x %d\n",
                 who, d.img_width, d.img_height, d.offset_x, d.offset_y, d.crop_width, d.crop_height, d.grid_x,
                 d.grid_y);
    return ok;
}

}  // namespace lsc_geometry
