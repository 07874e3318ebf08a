// Environment analysis: the scene's chromaticity point from the AWB gains,
// the colour sensor's log ratios or its spectrum.
#include <cmath>
#include <cstdint>

#include "engine/TsfCore.h"
#include "estimation/cie1931_observer.h"
#include "lsc_common.h"

namespace {

constexpr float kPointScale = 4096.0f;  // point units of 1/4096
constexpr int32_t kMissingLog = 0xF000;
constexpr float kUvScale = 1.0f / 16777216.0f;  // circle words, 24 fraction bits
constexpr int kSpectrumRows = 64;               // 380..695 nm from the table
constexpr float kLastNm = 700.0f;

struct Point {
    int32_t u, v;
};

int32_t pack_point(Point p)
{
    return static_cast<int32_t>((static_cast<uint32_t>(p.v) << 16) | (static_cast<uint32_t>(p.u) & 0xFFFFu));
}

// trunc(log10(512 / g) * 4096), the logarithm in double taken to single
// precision before the scaling; 0 for a gain below 1.
int32_t awb_log(int16_t g)
{
    if (g < 1) return 0;
    const float l = static_cast<float>(std::log10(512.0 / static_cast<double>(g)));
    return lsc_sat_cast<int32_t>(l * kPointScale);
}

// ln(R / G), ln(B / G) of three channel values, pulled onto the UV circle
// when outside it.
Point log_point(const TSF_CS_CHANNEL_DATA_T& cs, const TSF_HYBRID_UV_LIMIT_T& lim)
{
    const auto positive = [](float c) { return c > 0.0f ? c : 0.5f; };
    const float c32 = positive(cs.R), c33 = positive(cs.G), c34 = positive(cs.B);
    float a = std::log(c32 / c33);
    float b = std::log(c34 / c33);
    const float cu = static_cast<float>(lim.center_u) * kUvScale;
    const float cv = static_cast<float>(lim.center_v) * kUvScale;
    const float rad = static_cast<float>(lim.radius) * kUvScale;
    const float du = a - cu, dv = b - cv;
    const float d = std::sqrt(du * du + dv * dv);
    if (d > rad) {
        a = cu + du * rad / d;
        b = cv + dv * rad / d;
    }
    return Point{lsc_sat_cast<int32_t>(a * kPointScale), lsc_sat_cast<int32_t>(b * kPointScale)};
}

// Spectrum sample at wavelength nm: v_0 left of the first channel, v_7 from
// the last on, linear on a rising segment, the left value on a falling or
// flat one.
float spectrum_at(float nm, const float* w, const float* v)
{
    if (nm < w[0]) return v[0];
    for (int k = 0; k < 7; ++k) {
        if (nm < w[k + 1]) {
            const float rise = v[k + 1] - v[k];
            return v[k] + (nm - w[k]) * (rise > 0.0f ? rise : 0.0f) / (w[k + 1] - w[k]);
        }
    }
    return v[7];
}

// log10(num / y) in double, or `missing` when num is not positive.
double log_ratio(float num, float y, double missing)
{
    return num > 0.0f ? std::log10(static_cast<double>(num / y)) : missing;
}

Point spectrum_point(const TSF_CS_CHANNEL_DATA_T& cs, int uv_type)
{
    float w[8], v[8];
    for (int c = 0; c < 8; ++c) {
        const float d = cs.ch[c].raw - cs.ch[c].offset;
        v[c] = cs.ch[c].scale * (d > 0.0f ? d : 0.0f);
        w[c] = cs.ch[c].wavelength;
    }

    if (uv_type == 0) {
        float t = 0.0f;
        for (float c : v) t = t + c;
        if (!(t > 0.0f)) return Point{1024, 1024};
        const double td = static_cast<double>(t);
        return Point{lsc_sat_cast<int32_t>(static_cast<double>(v[0] + v[1]) * 4096.0 / td + 0.5),
                     lsc_sat_cast<int32_t>(static_cast<double>(v[6] + v[7]) * 4096.0 / td + 0.5)};
    }
    if (uv_type < 0 || uv_type > 3) return Point{0, 0};

    float X = 0.0f, Y = 0.0f, Z = 0.0f;
    for (int i = 0; i < kSpectrumRows; ++i) {
        const float s = spectrum_at(static_cast<float>(CIE1931_FIRST_NM + CIE1931_STEP_NM * i), w, v);
        X = X + s * kCie1931Observer[i][0];
        Y = Y + s * kCie1931Observer[i][1];
        Z = Z + s * kCie1931Observer[i][2];
    }
    // 700 nm adds to X and Y only.
    const float s700 = spectrum_at(kLastNm, w, v);
    X = X + s700 * 0.011359f;
    Y = Y + s700 * 0.004102f;

    if (uv_type == 1) {
        const float d = X + 15.0f * Y + 3.0f * Z;
        if (!(d > 0.0f)) return Point{862, 1293};
        const double dd = static_cast<double>(d);
        return Point{lsc_sat_cast<int32_t>(static_cast<double>(4.0f * X) * 4096.0 / dd + 0.5),
                     lsc_sat_cast<int32_t>(static_cast<double>(6.0f * Y) * 4096.0 / dd + 0.5)};
    }
    if (!(Y > 0.0f)) return Point{0, 0};
    if (uv_type == 2) {
        const double lx = log_ratio(X, Y, -1.0);
        const double lz = log_ratio(Z, Y, -1.0);
        return Point{lsc_sat_cast<int32_t>((lz - lx) * 4096.0), lsc_sat_cast<int32_t>((lx + lz) * 4096.0)};
    }
    const auto scaled = [&](float num) {
        return num > 0.0f ? lsc_sat_cast<int32_t>(log_ratio(num, Y, 0.0) * 4096.0) : kMissingLog;
    };
    return Point{scaled(X), scaled(Z)};
}

}  // namespace

int TsfCore::environment_analysis(int*, int*, int*, TSF_AE_AWB_DATA_T ae, TSF_CS_CHANNEL_DATA_T cs,
                                  TSF_HYBRID_UV_LIMIT_T lim, int, int, int useAwb, int useCsLog, int mode)
{
    if (useAwb != 0) return pack_point(Point{awb_log(ae.awb_r), awb_log(ae.awb_b)});
    if (useCsLog != 0) return pack_point(log_point(cs, lim));
    return pack_point(spectrum_point(cs, mode));
}
