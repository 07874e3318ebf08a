// A set-up core and a scene in the fit's own basis: a flat grey scene
// times exp(sum a_k phi_k) for R/G and exp(sum b_k phi_k) for B/G, with
// eight independent smooth bases phi_k of u, v in -0.5..0.5 (no constant
// term). The value planes hold 4096 phi_k, the derivative planes 16384
// times the forward step of phi_k (0 in the last column and row, where
// the fit's gradients are 0), so the
// fit's Q10 coefficients come out as 1024 a and 1024 b.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/TsfCore.h"
#include "engine/frame_core_fixture.h"

struct FitScene {
    static constexpr int W = TSF_TSFSO_W;
    static constexpr int H = TSF_TSFSO_H;
    static constexpr int N = TSF_TSFSO_N;
    static constexpr double kA[8] = {0.30, -0.20, 0.50, -0.40, 0.25, 0.60, -0.30, 0.20};
    static constexpr double kB[8] = {-0.25, 0.15, -0.35, 0.30, -0.20, -0.50, 0.40, -0.15};
    static constexpr int32_t kGrey = 16000;

    FrameCore fc;
    TsfCore* c = fc.c;
    std::vector<int> R = std::vector<int>(N), G = std::vector<int>(N, kGrey), B = std::vector<int>(N);
    int coef[TSF_FIT_COEFS] = {};

    static double phi(int k, int x, int y)
    {
        const double u = (x + 0.5) / W - 0.5;
        const double v = (y + 0.5) / H - 0.5;
        const double t[8] = {u, v, u * u, u * v, v * v, u * u * u, u * u * v, u * v * v};
        return t[k];
    }

    FitScene()
    {
        for (int k = 0; k < 8; ++k) {
            for (int y = 0; y < H; ++y) {
                for (int x = 0; x < W; ++x) {
                    const int i = k * N + y * W + x;
                    c->p_tsf_basis_a_[i] = static_cast<int32_t>(std::lround(4096.0 * phi(k, x, y)));
                    // Zero where the fit's gradients are 0: the last column and row.
                    const bool edge = x == W - 1 || y == H - 1;
                    c->p_tsf_basis_b_[i] =
                        edge ? 0 : static_cast<int32_t>(std::lround(16384.0 * (phi(k, x + 1, y) - phi(k, x, y))));
                    c->p_tsf_basis_c_[i] =
                        edge ? 0 : static_cast<int32_t>(std::lround(16384.0 * (phi(k, x, y + 1) - phi(k, x, y))));
                }
            }
        }
        ++c->tsf_basis_gen_;
        set_scene(1.0);
        TSF_CORE_TUNING_PARA& t = c->TuningPara_;
        t.LOW_THRE = 8;          // intensity floor 512
        t.HIGH_THRE = 64 << 4;   // ceiling 65536, plain normal equations
        t.THRE_CR = t.THRE_CB = 200;
        t.PRIOR = 0;
        t.OR_LV2 = 0;
        c->TSF_CORE_DBG_SWITCH[12] = -1;  // the valid-region percentages follow the tuning
        c->ExifData_.word[113] = 0;       // fixed prior
    }

    // The scene with its shading scaled by s (s = 0: flat chroma).
    void set_scene(double s)
    {
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                double lr = 0.0, lb = 0.0;
                for (int k = 0; k < 8; ++k) {
                    lr += s * kA[k] * phi(k, x, y);
                    lb += s * kB[k] * phi(k, x, y);
                }
                R[y * W + x] = static_cast<int>(std::lround(G[y * W + x] * std::exp(lr)));
                B[y * W + x] = static_cast<int>(std::lround(G[y * W + x] * std::exp(lb)));
            }
        }
    }

    int32_t* ds() { return c->TuningPara_.OR_DS; }

    bool run()
    {
        c->adaCoreReset();
        return c->adaShading_crop_fp(R.data(), G.data(), B.data(), W, H, 0, 0, coef);
    }

    // Double-precision least squares of the plain data system on the exact
    // log gradients of the integer planes: 1024 x the solution (Q10).
    std::vector<double> reference(const std::vector<int>& X) const
    {
        double M[8][9] = {};
        for (int y = 0; y + 1 < H; ++y) {
            for (int x = 0; x < W; ++x) {
                const int i = y * W + x;
                const auto l = [&](int j) { return std::log(static_cast<double>(X[j]) / G[j]); };
                const double gx = x + 1 < W ? 16384.0 * (l(i + 1) - l(i)) : 0.0;
                const double gy = x + 1 < W ? 16384.0 * (l(i + W) - l(i)) : 0.0;
                for (int p = 0; p < 8; ++p) {
                    const double bxp = c->p_tsf_basis_b_[p * N + i], byp = c->p_tsf_basis_c_[p * N + i];
                    for (int q = 0; q < 8; ++q)
                        M[p][q] += bxp * c->p_tsf_basis_b_[q * N + i] + byp * c->p_tsf_basis_c_[q * N + i];
                    M[p][8] += bxp * gx + byp * gy;
                }
            }
        }
        // The last row's cells add their basis products with zero gradient.
        for (int x = 0; x < W; ++x) {
            const int i = (H - 1) * W + x;
            for (int p = 0; p < 8; ++p)
                for (int q = 0; q < 8; ++q)
                    M[p][q] += static_cast<double>(c->p_tsf_basis_b_[p * N + i]) * c->p_tsf_basis_b_[q * N + i] +
                               static_cast<double>(c->p_tsf_basis_c_[p * N + i]) * c->p_tsf_basis_c_[q * N + i];
        }
        for (int p = 0; p < 8; ++p) {
            for (int r = p + 1; r < 8; ++r) {
                const double f = M[r][p] / M[p][p];
                for (int q = p; q < 9; ++q) M[r][q] -= f * M[p][q];
            }
        }
        std::vector<double> s(8);
        for (int p = 7; p >= 0; --p) {
            double v = M[p][8];
            for (int q = p + 1; q < 8; ++q) v -= M[p][q] * s[q];
            s[p] = v / M[p][p];
        }
        for (double& v : s) v *= 1024.0;
        return s;
    }
};
