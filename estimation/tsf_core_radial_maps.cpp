// Radial profiles of the global stage and the signed log-domain maps formed
// from them with a strength pair.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/TsfCore.h"
#include "lsc_common.h"
#include "lsc_log_math.h"
#include "platform/util_log.h"

namespace {

constexpr const char* kTag = "tsf_core";

// Q16 weight of a profile value m = a / (K + a), 0 when K + a is not
// positive (a NaN power included).
inline float profile_ratio(float a, float k)
{
    const float d = k + a;
    return d > 0.0f ? a / d : 0.0f;
}

// Leftover cells of a row: m * 65536 in double, clamped into [0, 65535].
inline int32_t tail_weight(float a, float k)
{
    double v = static_cast<double>(profile_ratio(a, k)) * 65536.0;
    v = v > 65535.0 ? 65535.0 : v;
    v = v < 0.0 ? 0.0 : v;
    return lsc_sat_cast<int32_t>(v);
}

// Cells of a width x height grid, 0 when either side is below 1.
inline size_t grid_cells(int width, int height)
{
    if (width < 1 || height < 1) return 0;
    return static_cast<size_t>(width) * static_cast<size_t>(height);
}

// Four-lane types (one 128-bit register on both targets).
typedef uint32_t Lanes4u __attribute__((vector_size(16)));
typedef int32_t Lanes4s __attribute__((vector_size(16)));
typedef float Lanes4f __attribute__((vector_size(16)));

// Four-cell groups: m * 65536 in single precision, clamped into
// [0, 65536], truncated; NaN gives 0. Lane by lane the steps of
// profile_ratio and the clamps, with masks for their branches.
inline Lanes4s group_weights(const float* a_in, float k)
{
    Lanes4f a;
    std::memcpy(&a, a_in, sizeof a);
    const Lanes4f d = k + a;
    const Lanes4s pos = d > 0.0f;
    Lanes4f v = reinterpret_cast<Lanes4f>(reinterpret_cast<Lanes4s>(a / d) & pos) * 65536.0f;
    const Lanes4s over = v > 65536.0f;
    v = reinterpret_cast<Lanes4f>((reinterpret_cast<Lanes4s>(v) & ~over) |
                                  (reinterpret_cast<Lanes4s>(Lanes4f{65536.0f, 65536.0f, 65536.0f, 65536.0f}) & over));
    // Below 0 and NaN: 0.
    v = reinterpret_cast<Lanes4f>(reinterpret_cast<Lanes4s>(v) & (v >= 0.0f));
    return __builtin_convertvector(v, Lanes4s);
}

}  // namespace

// -R9(m * s) in wrapping 32-bit arithmetic, in unsigned words (the magnitude
// of any int32 fits in one), four cells at a time.
void tsf_signed_map(const int32_t* m, int16_t s, size_t n, int32_t* out)
{
    const uint32_t su = static_cast<uint32_t>(static_cast<int32_t>(s));
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        Lanes4u v;
        std::memcpy(&v, m + i, sizeof v);
        v *= su;
        const Lanes4u pos = reinterpret_cast<Lanes4u>(reinterpret_cast<Lanes4s>(v) >= 0);  // all ones or 0
        const Lanes4u neg = ~pos;
        const Lanes4u q = (((v ^ neg) - neg) + 256u) >> 9;  // (|v| + 256) >> 9
        const Lanes4u o = (q ^ pos) - pos;                  // q for v < 0, else -q
        std::memcpy(out + i, &o, sizeof o);
    }
    for (; i < n; ++i) {
        const uint32_t v = static_cast<uint32_t>(m[i]) * su;
        const bool neg = (v >> 31) != 0;
        const uint32_t q = ((neg ? 0u - v : v) + 256u) >> 9;
        out[i] = static_cast<int32_t>(neg ? q : 0u - q);
    }
}

int TsfCore::SCK_initialize(TSF_SCK_PARAM_T p, int width, int height, int* m1, int* m2)
{
    if (width >= 1 && height >= 1) {
        const float k1 = std::pow(p.radius1, p.exp1);
        const float k2 = std::pow(p.radius2, p.exp2);
        const float cx2 = cx * cx;
        const float cy2 = cy * cy;
        const float half_w = static_cast<float>(width) / 2.0f;
        const float half_h = static_cast<float>(height) / 2.0f;
        const size_t stride = static_cast<size_t>(width);
        const int grouped = width / 4 * 4;
        // dx and dy of mirrored cells differ only in sign (exactly), so
        // mirrored cells of one part of a row share their weights: the lower
        // rows copy the upper ones, and a row without leftovers computes the
        // groups up to its middle and mirrors the rest.
        const bool mirror_x = grouped == width;
        const int computed = mirror_x ? std::min(grouped, ((width + 1) / 2 + 3) / 4 * 4) : grouped;
        const int upper_rows = (height + 1) / 2;
        for (int y = 0; y < upper_rows; ++y) {
            const float dy = (static_cast<float>(y) + 0.5f) - half_h;
            const float ry = (cy2 * dy) * dy;
            int32_t* row1 = m1 + static_cast<size_t>(y) * stride;
            int32_t* row2 = m2 + static_cast<size_t>(y) * stride;
            // Groups of four: r^e = e^(e ln r) with the single-precision
            // logarithm and exponential; r = 0 gives a NaN and m = 0.
            for (int x = 0; x < computed; x += 4) {
                float r[4];
                for (int i = 0; i < 4; ++i) {
                    const float dx = (static_cast<float>(x + i) + 0.5f) - half_w;
                    r[i] = std::sqrt((cx2 * dx) * dx + ry);
                }
                float ln_r[4], u1[4], u2[4], a[4], b[4];
                lsc_store(ln_r, vlogq_f32(lsc_make_f32x4(r)));
                for (int i = 0; i < 4; ++i) {
                    u1[i] = p.exp1 * ln_r[i];
                    u2[i] = p.exp2 * ln_r[i];
                }
                lsc_store(a, vexpq_f32(lsc_make_f32x4(u1)));
                lsc_store(b, vexpq_f32(lsc_make_f32x4(u2)));
                const Lanes4s g1 = group_weights(a, k1), g2 = group_weights(b, k2);
                std::memcpy(row1 + x, &g1, sizeof g1);
                std::memcpy(row2 + x, &g2, sizeof g2);
            }
            if (mirror_x) {
                for (int x = computed; x < width; ++x) {
                    row1[x] = row1[width - 1 - x];
                    row2[x] = row2[width - 1 - x];
                }
                continue;
            }
            for (int x = grouped; x < width; ++x) {
                const float dx = (static_cast<float>(x) + 0.5f) - half_w;
                const float r = std::sqrt((cx2 * dx) * dx + ry);
                row1[x] = tail_weight(std::pow(r, p.exp1), k1);
                row2[x] = tail_weight(std::pow(r, p.exp2), k2);
            }
        }
        for (int y = upper_rows; y < height; ++y) {
            const size_t from = static_cast<size_t>(height - 1 - y) * stride;
            const size_t to = static_cast<size_t>(y) * stride;
            std::copy(m1 + from, m1 + from + stride, m1 + to);
            std::copy(m2 + from, m2 + from + stride, m2 + to);
        }
    }
    if (TSF_CORE_DBG_SWITCH[2] != 0)
        utilLOGD(LSC_LOG_MODULE, kTag, "[ASPECT_RATIO][%d] cx = %8.6f, cy = %8.6f\n", ProcInfo_.curMode,
                 static_cast<double>(cx * cx), static_cast<double>(cy * cy));
    return 1;
}

int TsfCore::calculate_global_map(int* m1, int* m2, int width, int height, int* g1, int* g2)
{
    const size_t n = grid_cells(width, height);
    tsf_signed_map(m1, static_cast<int16_t>(Hr_cur), n, g1);
    tsf_signed_map(m2, static_cast<int16_t>(Hb_cur), n, g2);
    return 1;
}

int TsfCore::calculate_global_map_pre_shad(int* m1, int* m2, int* hr, int* hb, int width, int height, int* p1,
                                           int* p2)
{
    const size_t n = grid_cells(width, height);
    if (n == 0) return 1;
    tsf_signed_map(m1, static_cast<int16_t>(*hr), n, p1);
    tsf_signed_map(m2, static_cast<int16_t>(*hb), n, p2);
    return 1;
}
