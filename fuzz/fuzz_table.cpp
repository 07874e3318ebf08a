// Fuzz target of the table code: the spline and polynomial fits, the grid
// evaluators, the resamplers and the block rule, on geometries from the
// fuzz bytes (plausible, or any 32-bit words).
//
// Contract (the interfaces' own): every buffer is exactly as large as the
// geometry and sizes of the call say it must be (grid and dense counts,
// plane sizes, block counts); counts that size buffers are kept small
// enough to allocate, every other word is free. A crash that only a
// buffer smaller than that causes is this harness's fault.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "lsc_table.h"
#include "lsc_table_eval.h"
#include "lsc_table_fit.h"

namespace {

using lsc_fuzz::word;

size_t count(int64_t n)
{
    return n > 0 ? static_cast<size_t>(n) : 0;
}

// A buffer of n values; never empty, so that data() is a real pointer.
template <typename T>
std::vector<T> buffer(FuzzedDataProvider& f, int64_t n)
{
    std::vector<T> v(std::max<size_t>(count(n), 1));
    for (T& x : v) x = static_cast<T>(f.ConsumeIntegralInRange<uint32_t>(0, 20000) * (f.ConsumeBool() ? 1 : 3));
    return v;
}

// Grid counts: usually a small grid, sometimes around the fits' limits
// (129 points) with the other axis small.
void grid_counts(FuzzedDataProvider& f, int32_t* gx, int32_t* gy)
{
    *gx = f.ConsumeIntegralInRange<int32_t>(-1, 34);
    *gy = f.ConsumeIntegralInRange<int32_t>(-1, 34);
    if (f.ConsumeIntegralInRange<int>(0, 15) == 0) {
        *gx = f.ConsumeIntegralInRange<int32_t>(120, 132);
        *gy = f.ConsumeIntegralInRange<int32_t>(-1, 3);
        if (f.ConsumeBool()) std::swap(*gx, *gy);
    }
}

LSC_PARAM_T geometry(FuzzedDataProvider& f)
{
    LSC_PARAM_T p{};
    p.img_width = word(f, 2, 8000);
    p.img_height = word(f, 2, 6000);
    grid_counts(f, &p.grid_x, &p.grid_y);
    compute_block_length(p.img_width, p.grid_x, &p.ShadingBlk_Width, &p.ShadingBlk_LastWidth,
                         &p.ShadingBlk_FirstWidth);
    compute_block_length(p.img_height, p.grid_y, &p.ShadingBlk_Height, &p.ShadingBlk_LastHeight,
                         &p.ShadingBlk_FirstHeight);
    // Block words off the rule.
    int32_t* blocks[] = {&p.ShadingBlk_Width,      &p.ShadingBlk_Height,   &p.ShadingBlk_FirstWidth,
                         &p.ShadingBlk_FirstHeight, &p.ShadingBlk_LastWidth, &p.ShadingBlk_LastHeight};
    for (int32_t* b : blocks)
        if (f.ConsumeIntegralInRange<int>(0, 7) == 0) *b = word(f, 0, 4000);
    // Dense counts: none, the grid's, or a denser grid the fits may take.
    switch (f.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: break;
    case 1:
        p.grid_num_max_x = p.grid_x;
        p.grid_num_max_y = p.grid_y;
        break;
    default:
        p.grid_num_max_x = f.ConsumeIntegralInRange<int32_t>(-1, 200);
        p.grid_num_max_y = f.ConsumeIntegralInRange<int32_t>(-1, 200);
        break;
    }
    p.blk_ext = word(f, 0, 4);
    p.corner_replace = f.ConsumeIntegralInRange<int>(0, 3) == 0 ? word(f, -2, 4) : 0;
    if (f.ConsumeBool()) p.corner_replace = 0;
    return p;
}

// The work record of a fit: every plane as large as the grid, the gain
// planes as the entry documents them (`gain_values`).
struct FitBuffers {
    std::vector<int> cindex, rindex, gain, work[6], coef;
    std::vector<unsigned int> table;
    SPLINE_STRUCT s{};

    FitBuffers(FuzzedDataProvider& f, const LSC_PARAM_T& p, int64_t gain_values)
    {
        const int64_t grid = int64_t{std::max(p.grid_x, 0)} * std::max(p.grid_y, 0);
        const int64_t blocks = int64_t{std::max(p.grid_x - 1, 0)} * std::max(p.grid_y - 1, 0);
        cindex = buffer<int>(f, p.grid_x);
        rindex = buffer<int>(f, p.grid_y);
        gain = buffer<int>(f, gain_values);
        for (auto& w : work) w = buffer<int>(f, grid);
        coef = buffer<int>(f, 48 * blocks);
        table = buffer<unsigned int>(f, 32 * blocks);
        s = SPLINE_STRUCT{rindex.data(),  cindex.data(),  gain.data(),    work[0].data(), work[1].data(),
                          work[2].data(), work[3].data(), work[4].data(), work[5].data()};
    }
};

// Packed gain-table points of the spline entry: the dense counts when set.
int64_t packed_points(const LSC_PARAM_T& p)
{
    if (p.grid_num_max_x >= 1 && p.grid_num_max_y != 0)
        return int64_t{p.grid_num_max_x} * std::max(p.grid_num_max_y, 0);
    return int64_t{std::max(p.grid_x, 0)} * std::max(p.grid_y, 0);
}

using FitEntry = int (*)(LSC_PARAM_T*, unsigned int*, unsigned int*, int*, void*, int);

void fits(FuzzedDataProvider& f, int which)
{
    LSC_PARAM_T p = geometry(f);
    const int mode = f.ConsumeBool() ? 1 : 0;
    const int64_t grid = int64_t{std::max(p.grid_x, 0)} * std::max(p.grid_y, 0);
    const int64_t dense = int64_t{std::max(p.grid_num_max_x, 0)} * std::max(p.grid_num_max_y, 0);
    // The polynomial fits' gain planes hold the dense grid (and, on the
    // corner path, four 17 x 17 planes as well).
    const int64_t poly_gain = 4 * std::max(dense, p.corner_replace != 0 ? int64_t{289} : 0);
    struct Entry {
        FitEntry fn;
        int64_t in_words, gain_values;
    };
    const Entry entries[] = {
        {FixedPoint_shadingSplineFromGainData, 2 * packed_points(p), 4 * packed_points(p)},
        {FixedPoint_shadingSplineFromGainData_unpacked, 4 * grid, 4 * grid},
        {FixedPoint_shadingPolyFromGainData, 2 * dense, poly_gain},
        {FixedPoint_shadingPolyFromGainData_unpacked, 4 * dense, poly_gain},
    };
    if (which < 4) {
        const Entry& e = entries[which];
        FitBuffers b(f, p, e.gain_values);
        auto in = buffer<unsigned int>(f, e.in_words);
        e.fn(&p, in.data(), b.table.data(), b.coef.data(), &b.s, mode);
    } else {
        FitBuffers b(f, p, poly_gain);
        compute_poly_double(&p, b.coef.data(), &b.s, 0);
    }
}

SHADING_TBL_GEOM descriptor(FuzzedDataProvider& f)
{
    SHADING_TBL_GEOM d{};
    d.img_width = word(f, 2, 8000);
    d.img_height = word(f, 2, 6000);
    d.offset_x = f.ConsumeBool() ? 0 : word(f, 0, 2000);
    d.offset_y = f.ConsumeBool() ? 0 : word(f, 0, 2000);
    d.crop_width = f.ConsumeBool() ? d.img_width : word(f, 2, 8000);
    d.crop_height = f.ConsumeBool() ? d.img_height : word(f, 2, 6000);
    d.bayer = word(f, 0, 3);
    grid_counts(f, &d.grid_x, &d.grid_y);
    return d;
}

void evaluators(FuzzedDataProvider& f, int which)
{
    if (which == 0) {
        SHADING_TBL_GEOM src = descriptor(f), dst = descriptor(f);
        auto xy = buffer<int>(f, 4 * (int64_t{std::max(dst.grid_x, 0)} + std::max(dst.grid_y, 0)));
        comp_xy_array_LSC_123(&src, &dst, xy.data(), word(f, 0, 6));
        return;
    }
    if (which == 3) {
        LSC_PARAM_T p = geometry(f);
        const int64_t blocks = int64_t{std::max(p.grid_x - 1, 0)} * std::max(p.grid_y - 1, 0);
        auto table = buffer<int>(f, 32 * blocks);
        auto grid = buffer<int>(f, 4 * int64_t{std::max(p.grid_x, 0)} * std::max(p.grid_y, 0));
        std::vector<_ShadingBlock> work(std::max<size_t>(count(blocks), 1));
        lsctbl_to_lscgrid_gain(&p, table.data(), grid.data(), work.data());
        return;
    }
    SHADING_TBL_GEOM d = descriptor(f), crop = descriptor(f);
    const int w = f.ConsumeIntegralInRange<int>(-1, 70), h = f.ConsumeIntegralInRange<int>(-1, 70);
    const int64_t blocks = int64_t{std::max(d.grid_x - 1, 0)} * std::max(d.grid_y - 1, 0);
    auto table = buffer<unsigned int>(f, 32 * blocks);
    std::vector<_ShadingBlock> work(std::max<size_t>(count(blocks), 1));
    auto xy = buffer<int>(f, 4 * (int64_t{std::max(w, 0)} + std::max(h, 0)));
    if (f.ConsumeBool()) {
        SHADING_TBL_GEOM target = d;
        target.grid_x = w;
        target.grid_y = h;
        comp_xy_array_LSC_123(&d, &target, xy.data(), word(f, 0, 6));
    }
    const int64_t points = int64_t{std::max(w, 0)} * std::max(h, 0);
    SHADING_TBL_GEOM* c = f.ConsumeBool() ? &crop : nullptr;
    if (which == 1) {
        auto out = buffer<unsigned int>(f, 4 * points);
        comp_xy_grid_gain_LSC_123_unpacked(&d, table.data(), c, xy.data(), out.data(), w, h, work.data());
    } else {
        auto out = buffer<unsigned int>(f, 2 * points);
        comp_xy_grid_gain_LSC_123(&d, table.data(), c, xy.data(), out.data(), w, h, work.data());
    }
}

// Plane sizes: both axes small, or one axis long and the other 1 or 2.
void plane_size(FuzzedDataProvider& f, int* w, int* h)
{
    *w = f.ConsumeIntegralInRange<int>(-1, 80);
    *h = f.ConsumeIntegralInRange<int>(-1, 80);
    if (f.ConsumeIntegralInRange<int>(0, 7) == 0) {
        *w = f.ConsumeIntegralInRange<int>(1, 1 << 20);
        *h = f.ConsumeIntegralInRange<int>(1, 2);
        if (f.ConsumeBool()) std::swap(*w, *h);
    }
}

void resamplers(FuzzedDataProvider& f)
{
    using Resampler = int* (*)(int*, int*, int, int, int, int);
    static constexpr Resampler kAll[] = {BilinearScaling, BilinearScalingBox, BilinearScalingFloat,
                                         BilinearScalingFloat_PhaseConcern};
    const Resampler fn = f.PickValueInArray(kAll);
    int sw, sh, dw, dh;
    plane_size(f, &sw, &sh);
    plane_size(f, &dw, &dh);
    if (int64_t{std::max(dw, 0)} * std::max(dh, 0) > (1 << 20)) dh = 1;
    std::vector<int> src(std::max<size_t>(count(int64_t{std::max(sw, 0)} * std::max(sh, 0)), 1));
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<int>(i * 2654435761u % 70000u);
    std::vector<int> dst(std::max<size_t>(count(int64_t{std::max(dw, 0)} * std::max(dh, 0)), 1));
    fn(dst.data(), src.data(), sw, sh, dw, dh);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    lsc_fuzz::silence_log();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider f(data, size);
    const int entry = f.ConsumeIntegralInRange<int>(0, 10);
    if (entry <= 4) {
        fits(f, entry);
    } else if (entry <= 8) {
        evaluators(f, entry - 5);
    } else if (entry == 9) {
        resamplers(f);
    } else {
        int blk, last, first;
        const int32_t len = word(f, 0, 8000), n = word(f, -1, 140);
        compute_block_length(len, n, &blk, &last, &first);
        compute_block_length(len, n, &blk, &last);
    }
    return 0;
}
