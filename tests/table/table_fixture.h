// Geometry and work buffers shared by the table tests.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "lsc_common.h"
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

// Plain form of the spline fit's fields of block (bx, by) from the corner
// gains G and the curvature planes the fit left in f's work planes: the
// 64-bit values, the rounding shift of their 32-bit wrap, the clamp. A
// clamped field calls clamped(k, q) with its value before the clamp.
template <typename Clamped>
std::array<int, 12> plain_spline_block(const FitWork& f, const int* G, int gx, int bx, int by, Clamped clamped)
{
    const int p = by * gx + bx;
    const int64_t g00 = G[p], g10 = G[p + 1], g01 = G[p + gx], g11 = G[p + gx + 1];
    const int64_t A00 = f.s.work3[p], A10 = f.s.work4[p], A01 = f.s.work3[p + gx], A11 = f.s.work4[p + gx];
    const int64_t B00 = f.s.work5[p], B10 = f.s.work5[p + 1], B01 = f.s.work6[p], B11 = f.s.work6[p + 1];
    const int64_t v[12] = {A00 - A01 - A10 + A11, B00 - B01 - B10 + B11, A10 - A00, 3 * (A01 - A00),
                           3 * (B10 - B00), B01 - B00, 3 * A00,
                           256 * (g00 - g10 - g01 + g11) + 2 * A00 - 2 * A01 + A10 - A11 + 2 * B00 - 2 * B10 + B01 - B11,
                           3 * B00, 256 * (g10 - g00) - 2 * A00 - A10, 256 * (g01 - g00) - 2 * B00 - B01, 256 * g00};
    std::array<int, 12> out{};
    for (int k = 0; k < 12; ++k) {
        int q = lsc_round_shift(static_cast<int32_t>(static_cast<uint32_t>(v[k])), 6);
        if (q >= 0x80000 || q <= -0x80000) {
            clamped(k, q);
            q = q > 0 ? 0x7FFFF : -0x7FFFF;
        }
        out[k] = static_cast<int>(lsc_coef_encode(q));
    }
    return out;
}
