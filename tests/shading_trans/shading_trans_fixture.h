// Sized ShadingTrans objects, descriptors and tables of the synthetic
// camera for the table-service tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "ShadingTrans.h"
#include "support/synthetic_camera.h"

// An object sized for `grid` points with its working buffer.
struct SizedTrans {
    ShadingTrans t{};
    std::vector<uint8_t> buf;
    explicit SizedTrans(int grid)
    {
        LSC_WORKBUF_SIZE s{grid, grid, 0, 0, 0, 0};
        t.shading_get_workbuf_size(&s);
        buf.assign(static_cast<size_t>(s.workbuf_size), 0);
    }
    int size() const { return static_cast<int>(buf.size()); }
};

// Descriptor of a whole w x h image on a gx x gy grid.
inline SHADING_TBL_INFO table_desc(int w, int h, int gx, int gy, uint32_t* table, int type)
{
    SHADING_TBL_INFO d{};
    d.img_width = w;
    d.img_height = h;
    d.crop_width = w;
    d.crop_height = h;
    d.grid_x = gx;
    d.grid_y = gy;
    d.table = table;
    d.table_type = type;
    d.enable = 1;
    return d;
}

inline SHADING_TRFM_CONF trfm_conf(SizedTrans& st, const SHADING_TBL_INFO& in, const SHADING_TBL_INFO& out)
{
    SHADING_TRFM_CONF c{};
    c.input = in;
    c.output = out;
    c.working_buf = st.buf.data();
    c.working_buf_size = st.size();
    return c;
}

inline size_t coef_words(int gx, int gy) { return 32 * static_cast<size_t>(gx - 1) * (gy - 1); }
inline size_t gain_words(int gx, int gy) { return 4 * static_cast<size_t>(gx) * gy; }

// Gains (four planes) of a tg x tg coefficient table at gx x gy points.
inline std::vector<uint32_t> table_gains(SizedTrans& st, std::vector<uint32_t>& t, int tg, int gx, int gy)
{
    std::vector<uint32_t> g(gain_words(gx, gy));
    SHADING_TRFM_CONF c = trfm_conf(st, table_desc(4000, 3000, tg, tg, t.data(), 1),
                                    table_desc(4000, 3000, gx, gy, g.data(), 0));
    if (st.t.shading_transform_unpacked(c) != 0) g.clear();
    return g;
}

// The synthetic camera's 17 x 17 coefficient table at 4000 x 3000.
inline std::vector<uint32_t> camera_table()
{
    static const SyntheticCamera cam;
    return cam.golden;
}
