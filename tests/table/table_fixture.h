// Geometry and work buffers shared by the table tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "lsc_table.h"
#include "lsc_table_eval.h"

// LSC_PARAM_T of a w x h image on a gx x gy grid (block rule of the table code).
inline LSC_PARAM_T make_geometry(int w, int h, int gx, int gy)
{
    LSC_PARAM_T p{};
    p.img_width = w;
    p.img_height = h;
    p.crop_end_x = w;
    p.crop_end_y = h;
    p.grid_x = gx;
    p.grid_y = gy;
    compute_block_length(w, gx, &p.ShadingBlk_Width, &p.ShadingBlk_LastWidth, &p.ShadingBlk_FirstWidth);
    compute_block_length(h, gy, &p.ShadingBlk_Height, &p.ShadingBlk_LastHeight, &p.ShadingBlk_FirstHeight);
    return p;
}

// make_geometry on a g x g grid with an mx x my dense grid, the block
// extension and the corner switch of the polynomial fit.
inline LSC_PARAM_T make_dense_geometry(int w, int h, int g, int mx, int my, int ext, int corner)
{
    LSC_PARAM_T p = make_geometry(w, h, g, g);
    p.grid_num_max_x = mx;
    p.grid_num_max_y = my;
    p.blk_ext = ext;
    p.corner_replace = corner;
    return p;
}

inline SHADING_TBL_GEOM make_desc(const LSC_PARAM_T& p)
{
    return SHADING_TBL_GEOM{p.img_width, p.img_height, 0, 0, p.img_width, p.img_height, 0, p.grid_x, p.grid_y};
}

// Buffers of one fit: the SPLINE_STRUCT planes sized for `dense` points per
// plane (at least the grid), the coefficient array and the table.
struct FitWork {
    LSC_PARAM_T p;
    std::vector<int> cidx, ridx, gain, work[6], coef;
    std::vector<unsigned int> table;
    SPLINE_STRUCT s{};

    explicit FitWork(const LSC_PARAM_T& geom, int dense_points = 0) : p(geom)
    {
        const int n = p.grid_x * p.grid_y;
        const int blocks = (p.grid_x - 1) * (p.grid_y - 1);
        cidx.assign(std::max(p.grid_x, 1), 0);
        ridx.assign(std::max(p.grid_y, 1), 0);
        gain.assign(4 * std::max(n, dense_points), 0);
        for (auto& w : work) w.assign(std::max(n, 1), 0x5A5A5A5A);
        coef.assign(std::max(48 * blocks, 1), 0);
        table.assign(std::max(32 * blocks, 1), 0);
        s = SPLINE_STRUCT{ridx.data(), cidx.data(), gain.data(), work[0].data(), work[1].data(),
                          work[2].data(), work[3].data(), work[4].data(), work[5].data()};
    }
    int coef_at(int c, int b, int k) const
    {
        const int blocks = (p.grid_x - 1) * (p.grid_y - 1);
        return lsc_coef_decode(static_cast<uint32_t>(coef[(c * blocks + b) * 12 + k]));
    }
};

// Four Q13 planes of gx x gy points: a smooth radial falloff (different per
// channel) plus uniform noise of +-noise.
inline std::vector<unsigned int> smooth_planes(int gx, int gy, int noise, unsigned seed, double base = 8192.0,
                                               double depth = 6000.0)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> d(-noise, noise);
    std::vector<unsigned int> v(4 * gx * gy);
    for (int c = 0; c < 4; ++c)
        for (int y = 0; y < gy; ++y)
            for (int x = 0; x < gx; ++x) {
                const double u = (x - (gx - 1) / 2.0) / ((gx - 1) / 2.0 + 1e-9);
                const double w = (y - (gy - 1) / 2.0) / ((gy - 1) / 2.0 + 1e-9);
                const double r2 = u * u * (1.0 + 0.1 * c) + w * w;
                v[c * gx * gy + y * gx + x] = static_cast<unsigned int>(base + depth * r2 + (noise ? d(rng) : 0));
            }
    return v;
}
