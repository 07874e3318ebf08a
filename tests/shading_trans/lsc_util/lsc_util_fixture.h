// Geometries, gain grids and reference fits for the LSC utility tests and
// benchmarks.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "QORLscUtil.h"
#include "lsc_table_fit.h"
#include "shading_trans/lsc_util/AppLscUtil.h"
#include "tsf_host_records.h"

// Geometry of a grid x grid table over 4000 x 3000 pixels, dense grid unset.
inline LSC_PARAM_T util_geometry(int grid)
{
    int bw, lw, fw, bh, lh, fh;
    compute_block_length(4000, grid, &bw, &lw, &fw);
    compute_block_length(3000, grid, &bh, &lh, &fh);
    const LSC_CONFIG_T c{4000, 3000, bw, bh, fw, fh, lw, lh, grid, grid, 0, 0, 0, 0, 0, 0};
    LSC_PARAM_T p{};
    lsc_config_expand(&c, &p);
    return p;
}

// Radial falloff gains of channel c at point (x, y) of a grid, Q `one`.
inline uint32_t util_falloff(int grid, int x, int y, int c, double strength, int one)
{
    const double u = 2.0 * x / (grid - 1) - 1.0, v = 2.0 * y / (grid - 1) - 1.0;
    return static_cast<uint32_t>(one * (1.0 + strength * (0.8 + 0.1 * c) * (u * u + v * v) / 2.0));
}

// Interleaved Q12 grid (four gains a point).
inline std::vector<int32_t> util_q12_grid(int grid, double strength)
{
    std::vector<int32_t> g(4 * static_cast<size_t>(grid) * grid);
    for (int y = 0; y < grid; ++y)
        for (int x = 0; x < grid; ++x)
            for (int c = 0; c < 4; ++c)
                g[4 * (static_cast<size_t>(y) * grid + x) + c] =
                    static_cast<int32_t>(util_falloff(grid, x, y, c, strength, 4096));
    return g;
}

// Packed Q13 table (two words a point).
inline std::vector<uint32_t> util_packed(int grid, double strength)
{
    std::vector<uint32_t> t(2 * static_cast<size_t>(grid) * grid);
    for (int y = 0; y < grid; ++y)
        for (int x = 0; x < grid; ++x) {
            uint32_t g[4];
            for (int c = 0; c < 4; ++c) g[c] = util_falloff(grid, x, y, c, strength, 8192);
            const size_t i = static_cast<size_t>(y) * grid + x;
            t[2 * i] = g[0] | g[1] << 16;
            t[2 * i + 1] = g[2] | g[3] << 16;
        }
    return t;
}

inline size_t util_coef_words(int grid) { return 32 * static_cast<size_t>(grid - 1) * (grid - 1); }

// Spline fit of a packed table on areas of its own (the result of a fit
// that shares no memory with anything else).
inline std::vector<uint32_t> util_reference_fit(LSC_PARAM_T p, const std::vector<uint32_t>& packed, int* result)
{
    const size_t n = static_cast<size_t>(p.grid_x) * p.grid_y;
    std::vector<int32_t> rindex(p.grid_y), cindex(p.grid_x), gain(4 * n), work(6 * n), coef(48 * n);
    SPLINE_STRUCT s{rindex.data(), cindex.data(), gain.data(), &work[0], &work[n], &work[2 * n],
                    &work[3 * n], &work[4 * n], &work[5 * n]};
    std::vector<uint32_t> in = packed, table(util_coef_words(p.grid_x));
    *result = FixedPoint_shadingSplineFromGainData(&p, in.data(), table.data(), coef.data(), &s, 1);
    return table;
}
