// Resampling-kernel coefficients: integer cubic-kernel tables that map the
// samples of one axis onto the points of a shading grid.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>

#include "engine/TsfCore.h"
#include "lsc_common.h"
#include "lsc_table.h"
#include "platform/util_log.h"

namespace {
constexpr const char* kTag = "tsf_core_tbl";
constexpr int kWeightOne = 128;  // Q7 weights

// Centre of sample j: round(((j + 0.5) E) / samples), in double.
int64_t sample_pos(int64_t j, int64_t extent, int samples)
{
    return lsc_sat_cast<int64_t>((static_cast<double>(j) + 0.5) * static_cast<double>(extent) /
                                     static_cast<double>(samples) +
                                 0.5);
}

// The first j >= from whose centre is at or past `target`. Centres grow
// with j, so a start whose centre is still short of the target may be
// skipped to directly.
int64_t first_sample_from(int64_t from, int64_t target, int64_t extent, int samples)
{
    const double guess = std::floor(static_cast<double>(target - 1) * samples / static_cast<double>(extent) - 1.0);
    const int64_t g = lsc_sat_cast<int64_t>(guess);
    if (g > from && sample_pos(g, extent, samples) < target) from = g;
    while (sample_pos(from, extent, samples) < target) ++from;
    return from;
}

}  // namespace

float TsfCore::calc_rfk_coef(float t)
{
    const float a = std::fabs(t);
    if (a >= 1.0f) return 0.0f;
    return 2.0f * a * a * a - 3.0f * a * a + 1.0f;
}

void TsfCore::rfk_coef_1d(int size, int points, int block, int samples, int* table, int& taps, int offset)
{
    constexpr const char* kFn = "rfk_coef_1d";
    const int64_t E = int64_t{size} + 2 * int64_t{offset};
    const int64_t S = 2 * int64_t{block};
    taps = 0;
    if (E <= 0 || block <= 0 || samples < 1 || points < 1) {
        utilLOGE(LSC_LOG_MODULE, kTag,
                 "[%s][Error] extent %lld, block %d, samples %d, points %d: each must be positive\n", kFn,
                 static_cast<long long>(E), block, samples, points);
        return;
    }
    // Half-support in samples; taps = 2 f + 1.
    const float f = static_cast<float>(S * samples) / static_cast<float>(E);
    const int64_t n_taps = int64_t{lsc_sat_cast<int>(2.0f * f)} + 1;
    const int64_t cells = n_taps * points;
    if (n_taps > INT32_MAX || cells > INT32_MAX) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[%s][Error] %lld taps for %d points are too many\n", kFn,
                 static_cast<long long>(n_taps), points);
        return;
    }
    const int nt = static_cast<int>(n_taps);
    // The caller's table is not checked; the scratch is ours.
    rfk_weight_ = new (std::nothrow) float[static_cast<size_t>(cells)];
    if (rfk_weight_ == nullptr) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[%s][Error] no memory for %d points of %d taps\n", kFn, points, nt);
        return;
    }
    const float s_f = static_cast<float>(S);
    int64_t search = -int64_t{lsc_sat_cast<int>(f)} - 1;
    for (int i = 0; i < points; ++i) {
        const int64_t c = int64_t{offset} + i * S;
        // First tap: the first sample centre at or past c - S, upward from
        // the previous point's (unadjusted) start.
        search = first_sample_from(search, c - S, E, samples);
        int64_t j0 = search;
        float* const wt = rfk_weight_ + static_cast<size_t>(i) * static_cast<size_t>(nt);
        float sum = 0.0f;
        for (int t = 0; t < nt; ++t) {
            wt[t] = calc_rfk_coef(static_cast<float>(sample_pos(j0 + t, E, samples) - c) / s_f);
            sum += wt[t];
        }
        for (int t = 0; t < nt; ++t) wt[t] /= sum;

        // Lower edge: taps before sample 0 fold into tap 0.
        if (j0 < 0) {
            const int64_t d = -j0;
            for (int64_t t = 1; t <= d && t < nt; ++t) wt[0] += wt[t];
            for (int64_t t = 1; t < nt; ++t) wt[t] = t + d < nt ? wt[t + d] : 0.0f;
            j0 = 0;
        }
        // Upper edge: taps past the last sample fold into the last tap.
        if (j0 + nt > samples) {
            const int64_t e = j0 + nt - samples;
            const int64_t last = nt - 1 - e;  // tap of the last sample
            if (last >= 0) {
                for (int64_t t = last + 1; t < nt; ++t) wt[last] += wt[t];
                for (int64_t t = nt - 1; t >= 0; --t) wt[t] = t - e >= 0 ? wt[t - e] : 0.0f;
            } else {
                for (int t = 1; t < nt; ++t) wt[0] += wt[t];
                wt[nt - 1] = wt[0];
                for (int t = 0; t < nt - 1; ++t) wt[t] = 0.0f;
            }
            j0 -= e;
        }

        int* const row = table + static_cast<size_t>(i) * static_cast<size_t>(nt + 1);
        row[0] = static_cast<int>(std::clamp<int64_t>(j0, INT32_MIN, INT32_MAX));
        int total = 0;
        int top = 0;
        for (int t = 0; t < nt; ++t) {
            row[1 + t] = lsc_sat_cast<int>(static_cast<double>(wt[t] * static_cast<float>(kWeightOne)) + 0.5);
            total = lsc::add32(total, row[1 + t]);
            if (wt[t] > wt[top]) top = t;
        }
        row[1 + top] = lsc::add32(row[1 + top], lsc::sub32(kWeightOne, total));
    }
    taps = nt;
    delete[] rfk_weight_;
    rfk_weight_ = nullptr;
}

void TsfCore::resample_rfk_coef(int samplesX, int samplesY, void* param, int* tableX, int& tapsX, int* tableY,
                                int& tapsY)
{
    if (param == nullptr) {
        tapsX = 0;
        tapsY = 0;
        utilLOGE(LSC_LOG_MODULE, kTag, "[%s][Error] no table geometry\n", "resample_rfk_coef");
        return;
    }
    const LSC_PARAM_T* p = static_cast<const LSC_PARAM_T*>(param);
    rfk_coef_1d(p->img_width, p->grid_x, p->ShadingBlk_Width, samplesX, tableX, tapsX, 0);
    rfk_coef_1d(p->img_height, p->grid_y, p->ShadingBlk_Height, samplesY, tableY, tapsY, 0);
}
