// Strength of a gain grid (lsc_ra) and the transfer of a coefficient table
// onto a crop window (lsctbl_to_lscgrid_crop_sdblk).
#include <cstdlib>
#include <cstring>

#include "ShadingTrans.h"
#include "engine/tsf_core_records.h"
#include "lsc_common.h"
#include "lsc_table_eval.h"
#include "platform/util_log.h"
#include "shading_trans/working_buf_layout.h"
#include "table/crop_transfer.h"

namespace {

// The crop transfer's own transform object: 65 x 65 points.
constexpr ShadingTrans kCropObject{65, 65, LSC_CROP_WORK_BYTES, 524288, 67600};

}  // namespace

int lsc_ra(int ratio, unsigned int* out, int, int* grid, void* geometry, _ShadingBlock*)
{
    const auto& p = *static_cast<const LSC_PARAM_T*>(geometry);
    const int n = lsc::mul32(p.grid_x, p.grid_y);
    for (int i = 0; i < n; ++i) {
        const int* g = grid + 4 * static_cast<ptrdiff_t>(i);
        const int G = g[1];
        // Q12 -> Q13: (G - 1.0) * ratio / 16 + 1.0.
        const int Gn = lsc::add32(lsc::div32(lsc::mul32(lsc::sub32(G, 4096), ratio), 16), 8192);
        // Channels 0, 2, 3 keep their ratio to channel 1; 0 where G is 0.
        auto keep = [G, Gn](int c) {
            return G == 0 ? 0 : lsc_sat_cast<int>(static_cast<double>(c) / G * Gn + 0.5);
        };
        const uint32_t c0 = static_cast<uint32_t>(keep(g[0])), c2 = static_cast<uint32_t>(keep(g[2]));
        const uint32_t c3 = static_cast<uint32_t>(keep(g[3]));
        out[2 * static_cast<ptrdiff_t>(i)] = (c0 & 0xFFFFu) | static_cast<uint32_t>(Gn) << 16;
        out[2 * static_cast<ptrdiff_t>(i) + 1] = (c2 & 0xFFFFu) | c3 << 16;
    }
    return 0;
}

void lsctbl_to_lscgrid_crop_sdblk(unsigned int* in, unsigned int* out, unsigned int*, LSC_PARAM_DAC_INFO* dac)
{
    void* buf = std::calloc(static_cast<size_t>(kCropObject.workbuf_size), 1);
    if (!buf) {
        utilLOGE(LSC_LOG_MODULE, "SHADING_TRANS_UTIL", "[%s] cannot allocate %d bytes of working buffer\n",
                 "lsctbl_to_lscgrid_crop_sdblk", kCropObject.workbuf_size);
        return;
    }
    lsc_crop_transfer_on(in, out, dac, buf);
    std::free(buf);
}

void lsc_crop_transfer_on(unsigned int* in, unsigned int* out, LSC_PARAM_DAC_INFO* dac, void* buf)
{
    // The polynomial fit leaves a coefficient it refuses as its array held
    // it: that array starts clear. The transform writes its other areas
    // before it reads them.
    const LSC_PARAM_T& p = dac->lsc_param;
    const int n = kCropObject.grid_num_max_x;
    if (p.grid_x >= 2 && p.grid_y >= 2 && p.grid_x <= n && p.grid_y <= n) {
        LSC_COEF2GAIN_WORKING_BUF2 wb;
        shading_trans::carve(n, buf, &wb);
        int32_t* coef = shading_trans::fit_coef_work(n, buf, wb, p.grid_x, p.grid_y);
        const size_t words = static_cast<size_t>(4 * LSC_COEF_PER_CHANNEL) * (p.grid_x - 1) * (p.grid_y - 1);
        std::memset(coef, 0, words * sizeof(int32_t));
    }
    ShadingTrans trans = kCropObject;
    SHADING_TRFM_CONF c{};
    c.working_buf = buf;
    c.working_buf_size = kCropObject.workbuf_size;
    SHADING_TBL_INFO& i = c.input;
    i.img_width = p.img_width;
    i.img_height = p.img_height;
    i.crop_width = p.img_width;
    i.crop_height = p.img_height;
    i.grid_x = p.grid_x;
    i.grid_y = p.grid_y;
    i.table = in;
    i.table_type = 1;
    i.enable = 1;
    SHADING_TBL_INFO& o = c.output;
    o = i;
    o.offset_x = dac->crop_x_begin;
    o.offset_y = dac->crop_y_begin;
    o.crop_width = lsc::add32(lsc::sub32(dac->crop_x_end, dac->crop_x_begin), 1);
    o.crop_height = lsc::add32(lsc::sub32(dac->crop_y_end, dac->crop_y_begin), 1);
    o.grid_num_max_x = p.grid_num_max_x;
    o.grid_num_max_y = p.grid_num_max_y;
    o.table = out;
    trans.shading_transform_unpacked(c);
}
