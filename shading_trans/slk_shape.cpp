// SLK radial-shape parameters: optical centre from the green gains of a
// table, radii from the raw size.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "lsc_common.h"
#include "lsc_shading_services.h"
#include "platform/util_log.h"

namespace {

// Derives a radial shape, made of a centre, radii, levels and tail values, from a gain table and
// the raw size. calcSlkShape takes the middle of the image as the centre or asks centroid, which
// walks the grid with two AxisPositions and weighs each point by its inverse gains. Missing
// tables, empty grids and a zero coordinate fall back to the image centre. The finished shape is
// then copied into the second output structure.
constexpr const char* kTag = "SHADING_TRANS_UTIL";

// 1448 / 2048: about 1 / sqrt(2).
constexpr int64_t kInvSqrt2Q11 = 1448;

struct Centre {
    float x, y;
};

// Position i of an axis of n points: uniform steps, origin and step (both
// accumulated in single precision as an array would be), an explicit array,
// or 0.
class AxisPositions {
public:
    AxisPositions(const SLK_SHAPE_CONFIG& cfg, int half, int n, float origin, float step, const float* explicit_pos)
        : mode_(cfg.gridMode), explicit_(explicit_pos)
    {
        if (mode_ == SLK_GRID_UNIFORM) {
            origin_ = 0.0f;
            // Integer division: half = 1000 and n = 17 give a step of 62, not 62.5. A single point
            // gets step 0 instead of a division by zero.
            step_ = static_cast<float>(n > 1 ? half / (n - 1) : 0);
        } else if (mode_ == SLK_GRID_STEPPED) {
            origin_ = origin;
            step_ = step;
        }
    }
    // Must be called before each pass over the axis; centroid restarts px on every row but py only
    // once.
    void start() { pos_ = origin_, i_ = 0; }
    float value() const { return mode_ == SLK_GRID_EXPLICIT ? explicit_[i_] : pos_; }
    void next()
    {
        ++i_;
        pos_ += step_;
    }

private:
    int32_t mode_;
    // Borrowed array, read only in explicit mode, where it needs an entry for each point of the
    // axis.
    const float* explicit_;
    float origin_ = 0.0f, step_ = 0.0f, pos_ = 0.0f;
    ptrdiff_t i_ = 0;
};

// Centroid of the doubled positions weighted by the inverse greens; the
// image centre when there is nothing to weigh.
Centre centroid(const SLK_SHAPE_CONFIG& cfg, int hw, int hh)
{
    const Centre image{static_cast<float>(hw), static_cast<float>(hh)};
    const int nx = cfg.numGridPointX, ny = cfg.numGridPointY;
    // Only logged: a one-point axis still goes on, while a count below 1 returns the image centre
    // further down.
    if (nx < 2 || ny < 2)
        utilLOGE(LSC_LOG_MODULE, kTag, "numGridPointX(%d) or numGridPointY(%d) < 2!\n", nx, ny);
    if (cfg.gridMode == SLK_GRID_STEPPED) {
        if (cfg.gridStepX < 0.0f || cfg.gridStepY < 0.0f)
            utilLOGE(LSC_LOG_MODULE, kTag, "gridStepX(%f) or gridStepY(%f) < 0.0!\n", cfg.gridStepX, cfg.gridStepY);
        if (cfg.gridOriginX < 0.0f || cfg.gridOriginY < 0.0f)
            utilLOGE(LSC_LOG_MODULE, kTag, "gridOriginX(%f) or gridOriginY(%f) < 0.0!\n", cfg.gridOriginX,
                     cfg.gridOriginY);
    }
    if (nx < 1 || ny < 1) return image;
    if (!cfg.gainTable || (cfg.gridMode == SLK_GRID_EXPLICIT && (!cfg.gridPosX || !cfg.gridPosY))) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[Error][calcSlkShape] %s is NULL, set to image center\n",
                 cfg.gainTable ? "grid position" : "gain table");
        return image;
    }
    AxisPositions px(cfg, hw, nx, cfg.gridOriginX, cfg.gridStepX, cfg.gridPosX);
    AxisPositions py(cfg, hh, ny, cfg.gridOriginY, cfg.gridStepY, cfg.gridPosY);
    const ptrdiff_t plane = static_cast<ptrdiff_t>(nx) * ny;
    const int32_t* g1 = cfg.gainTable + plane;
    const int32_t* g2 = cfg.gainTable + 2 * plane;
    // A zero gain weighs 1, which avoids a division by zero. Among positive gains the larger
    // weighs less, so the centre is drawn towards the low gains.
    auto inverse = [](int32_t g) { return g == 0 ? 1.0f : 1.0f / static_cast<float>(g); };
    float sw = 0.0f, sx = 0.0f, sy = 0.0f;
    py.start();
    for (ptrdiff_t y = 0; y < ny; ++y, py.next()) {
        px.start();
        for (ptrdiff_t x = 0; x < nx; ++x, px.next()) {
            const ptrdiff_t i = y * nx + x;
            const float w = inverse(g1[i]) + inverse(g2[i]);
            sw += w;
            // Uniform positions span half the raw size, hence the doubling: hw = 1000 and nx = 3
            // give 0, 500, 1000, doubled to 0, 1000, 2000, and equal weights then yield 1000, the
            // image centre.
            sx += 2.0f * px.value() * w;
            sy += 2.0f * py.value() * w;
        }
    }
    // Gains of opposite sign can cancel in the sum, and the divisions below need it to be nonzero.
    if (sw == 0.0f) return image;
    return Centre{sx / sw, sy / sw};
}

}  // namespace

void calcSlkShape(const SLK_SHAPE_CONFIG& cfg, SLK_SHAPE_PARAM& shape, SL2_PARAM_STRUCT& sl2)
{
    const int hw = cfg.rawWidth / 2, hh = cfg.rawHeight / 2;
    // The image centre stays in integers; a centroid is truncated.
    int32_t cx = hw, cy = hh;
    bool zero = hw == 0 || hh == 0;
    if (cfg.gridMode != SLK_GRID_CENTRE) {
        const Centre c = centroid(cfg, hw, hh);
        cx = lsc_sat_cast<int32_t>(c.x);
        cy = lsc_sat_cast<int32_t>(c.y);
        zero = c.x == 0.0f || c.y == 0.0f;
    }
    if (zero) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[Error][calcSlkShape] SLK center can't be zero, set to image center\n");
        utilLOGE(LSC_LOG_MODULE, kTag, "[Error][calcSlkShape] gridMode=%d, raw size=%d %d, Grid=%d %d\n", cfg.gridMode,
                 cfg.rawWidth, cfg.rawHeight, cfg.numGridPointX, cfg.numGridPointY);
        cx = hw;
        cy = hh;
    }
    shape.optCenterX = cx;
    shape.optCenterY = cy;

    // (hw + hh) / sqrt(2) approximates the half diagonal, closely for a square and too low
    // otherwise; the maximum below covers long, narrow images. A raw size of 4000 x 3000 gives
    // 3500 * 1448 >> 11 = 2474 against a true 2500. The 64-bit product avoids overflow.
    const int32_t d = static_cast<int32_t>(((static_cast<int64_t>(hw) + hh) * kInvSqrt2Q11) >> 11);
    const int32_t r = std::max(hh, std::max(hw, d));
    // The fractions of r are truncated: r = 2474 gives 742, 1484 and 1979.
    shape.slkRadius[0] = lsc_sat_cast<int32_t>(static_cast<float>(r) * 0.3f);
    shape.slkRadius[1] = lsc_sat_cast<int32_t>(static_cast<float>(r) * 0.6f);
    shape.slkRadius[2] = lsc_sat_cast<int32_t>(static_cast<float>(r) * 0.8f);
    for (int k = 0; k < 4; ++k) shape.slkLevel[k] = 64 * k;
    shape.slkTail[0] = 255;
    shape.slkTail[1] = 0;

    // Copied last, once each field of shape is final, so that both outputs agree.
    sl2.optCenterX = shape.optCenterX;
    sl2.optCenterY = shape.optCenterY;
    std::copy(shape.slkRadius, shape.slkRadius + 3, sl2.slkRadius);
    std::copy(shape.slkLevel, shape.slkLevel + 4, sl2.slkLevel);
    std::copy(shape.slkTail, shape.slkTail + 2, sl2.slkTail);
}
