// The three data systems of the fit (plain, weighted, robust rebuild)
// against their sums written out cell by cell in wrapping 32-bit
// arithmetic, on random planes, gradients, valid maps and windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "TSF_utility.h"
#include "coef/fit_scene.h"
#include "coef/tsf_fit_common.h"

namespace {

// The kind selects the entry point under test and the branch of written_out. Plain kinds keep an
// invalid cell in M and only zero its gradients; weighted and refine leave the cell out of M, N
// and the count.
enum class Kind { plain, weighted, refine, plain_pair };  // plain_pair: both channels at once

struct Case {
    Kind kind;
    int x0, y0, w, h;
    bool wide_planes;  // a few plane values beyond 16 bits
    bool wide_grads;   // gradients over the whole int range
    int32_t thre;      // THRE_CR word: threshold byte, weight shift, robust bit
    int grads16 = 0;   // plain_pair: bit c set when channel c's gradients fit in 16 bits
};

// Sums and products go through uint32_t, where overflow wraps modulo 2^32; the same overflow in
// int32_t would be undefined behaviour.
uint32_t u(int32_t v) { return static_cast<uint32_t>(v); }

// Cell weight: 4^s, or (max(2^s - floor(sqrt(g^2)) 2^s / T, 0))^2.
int64_t weight_of(int32_t thre, int32_t T, int32_t gx, int32_t gy)
{
    const int s = (thre >> 8) & 15;
    const int64_t one = int64_t{1} << s;
    if (((thre >> 12) & 1) == 0) return one * one;
    // The squared length is itself formed modulo 2^32, so wide gradients wrap before the root is
    // taken: gx = 65536, gy = 0 gives 0 and thus full weight.
    const int64_t r = TSF_utility::utilSqrt(u(gx) * u(gx) + u(gy) * u(gy), 0);
    // With s = 3 and T = 90, r = 30 gives q = 240 / 90 = 2, d = 8 - 2 = 6 and weight 36 out of 64;
    // from r = 90 on the weight is 0. T = 0 skips the division and leaves the full weight.
    const int64_t q = T != 0 ? r * one / T : 0;
    const int64_t d = one - q > 0 ? one - q : 0;
    return d * d;
}

struct Sums {
    uint32_t m[64] = {};
    uint32_t n[8] = {};
    int count = 0;
};

// valid, gx and gy hold only the window, packed row by row, while the basis planes are addressed
// over the whole grid, hence the two indices at and i. coef and gate are read for refine only.
Sums written_out(const FitScene& s, const Case& k, const std::vector<int>& valid, const std::vector<int>& gx,
                 const std::vector<int>& gy, const int* coef, float gate)
{
    const int N = FitScene::N;
    const int32_t* const px = s.c->p_tsf_basis_b_;
    const int32_t* const py = s.c->p_tsf_basis_c_;
    const int sh = (k.thre >> 8) & 15;
    // The mask keeps the shift count in 0..31, since shifting a 32-bit value by more is undefined.
    // A difference of 2 turns threshold byte 90 into T = 360.
    const unsigned tshift = static_cast<unsigned>(s.c->shading_config.cfg[2] - s.c->shading_config.cfg[3]) & 31u;
    const int32_t T = static_cast<int32_t>(u(k.thre & 0xff) << tshift);
    Sums out;
    for (int r = 0; r < k.h; ++r) {
        for (int c = 0; c < k.w; ++c) {
            const int at = (k.y0 + r) * FitScene::W + k.x0 + c, i = r * k.w + c;
            int32_t bx[8], by[8], wbx[8], wby[8];
            for (int p = 0; p < 8; ++p) {
                bx[p] = px[p * N + at];
                by[p] = py[p * N + at];
            }
            int32_t g[2] = {gx[i], gy[i]};
            if (k.kind == Kind::plain || k.kind == Kind::plain_pair) {
                ++out.count;
                for (int p = 0; p < 8; ++p) wbx[p] = bx[p], wby[p] = by[p];
                // The cell still adds to M and to the count; with zero gradients it adds nothing
                // to N.
                if (valid[i] == 0) g[0] = g[1] = 0;
            } else {
                // Weighted systems take any nonzero entry, so a 200 counts as valid here, whereas
                // the refine test below accepts exactly 1.
                bool use_x = valid[i] != 0, use_y = use_x;
                if (k.kind == Kind::refine) {
                    int64_t ex = 0, ey = 0;
                    for (int p = 0; p < 8; ++p) {
                        // Each product wraps to 32 bits first and only then joins the 64-bit sum;
                        // widening before the product would give other residuals for wide planes.
                        ex += static_cast<int32_t>(u(bx[p]) * u(coef[16 + p]));
                        ey += static_cast<int32_t>(u(by[p]) * u(coef[16 + p]));
                    }
                    // The gradient is scaled by 1024 to match coefficients in 1/1024 units, so the
                    // gate is on that scale too: 3.0e7 corresponds to a gradient error of about
                    // 29297.
                    const float fx = static_cast<float>(ex - int64_t{gx[i]} * 1024);
                    const float fy = static_cast<float>(ey - int64_t{gy[i]} * 1024);
                    // x and y are gated separately, so a cell may enter with one direction only. A
                    // residual equal to the gate is kept.
                    use_x = valid[i] == 1 && !(std::fabs(fx) > gate);
                    use_y = valid[i] == 1 && !(std::fabs(fy) > gate);
                }
                if (!use_x && !use_y) continue;
                ++out.count;
                const int64_t wt = weight_of(k.thre, T, gx[i], gy[i]);
                for (int p = 0; p < 8; ++p) {
                    // The product is 64-bit and the shift rounds down, not towards zero: b = -5
                    // with weight 36 and sh = 3 gives -180 >> 6 = -3. At the full weight 4^sh the
                    // shift returns b unchanged.
                    wbx[p] = use_x ? static_cast<int32_t>((bx[p] * wt) >> (2 * sh)) : 0;
                    wby[p] = use_y ? static_cast<int32_t>((by[p] * wt) >> (2 * sh)) : 0;
                }
            }
            for (int p = 0; p < 8; ++p) {
                // Only the factor of the lower index p carries the weight. Because of the rounding
                // above, weighting q instead could give a different sum, so the upper triangle is
                // the one that is accumulated.
                for (int q = p; q < 8; ++q) out.m[p * 8 + q] += u(wbx[p]) * u(bx[q]) + u(wby[p]) * u(by[q]);
                out.n[p] += u(wbx[p]) * u(g[0]) + u(wby[p]) * u(g[1]);
            }
        }
    }
    // The lower triangle is a copy made after all cells are summed, which keeps M exactly
    // symmetric.
    for (int p = 0; p < 8; ++p)
        for (int q = 0; q < p; ++q) out.m[p * 8 + q] = out.m[q * 8 + p];
    return out;
}

// Weighted systems and windows off the grid leave the pair to compute_M_N.
TEST(NormalEquations, PlainPairRefusesWeightedSystemsAndBadWindows)
{
    FitScene s;
    // A marker that must survive both refusals.
    s.c->M1_[0] = 77;
    s.c->TuningPara_.HIGH_THRE = 5;
    EXPECT_FALSE(tsf_fit::plain_systems(*s.c, 0, 0, 40, 30));
    s.c->TuningPara_.HIGH_THRE = 0;
    // Forty columns from column 1 end one past the full 40 x 30 window.
    EXPECT_FALSE(tsf_fit::plain_systems(*s.c, 1, 0, 40, 30));
    EXPECT_EQ(s.c->M1_[0], 77);
}

TEST(NormalEquations, EveryKindMatchesTheWrittenOutSums)
{
    // robust has bit 12 set, shift 3 and threshold byte 90. shifted has bit 12 clear, so its
    // weight is 4^5 = 1024 for each cell and the shift by 10 gives back the plain basis value.
    const int32_t robust = (1 << 12) | (3 << 8) | 90, shifted = (5 << 8) | 7;
    const Case cases[] = {
        {Kind::plain, 0, 0, 40, 30, false, true, 0},       {Kind::plain, 4, 3, 17, 9, true, true, 0},
        {Kind::weighted, 0, 0, 40, 30, false, false, robust}, {Kind::weighted, 2, 5, 33, 20, false, true, shifted},
        {Kind::weighted, 7, 1, 3, 28, true, false, robust},   {Kind::weighted, 39, 20, 1, 10, false, false, shifted},
        {Kind::refine, 0, 0, 40, 30, false, false, robust},   {Kind::refine, 1, 2, 38, 27, true, true, shifted},
        {Kind::refine, 10, 4, 9, 13, false, true, robust},
        // Both plain systems in one pass; wide_grads: the CB gradients only.
        {Kind::plain_pair, 0, 0, 40, 30, false, false, 0, 3}, {Kind::plain_pair, 4, 3, 17, 9, true, false, 0, 1},
        {Kind::plain_pair, 1, 2, 38, 27, false, true, 0, 1},  {Kind::plain_pair, 0, 29, 40, 1, false, false, 0, 0},
        {Kind::plain_pair, 3, 0, 20, 30, false, false, 0, 2}, {Kind::plain_pair, 0, 0, 40, 30, false, false, 0, 1},
    };
    // One seeded stream and one scene run through all cases, so adding or reordering cases changes
    // the data of those that follow.
    std::mt19937 rng(32);
    FitScene s;
    const int N = FitScene::N;
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(k.kind) << " window " << k.x0 << "," << k.y0 << " "
                                        << k.w << "x" << k.h);
        for (int i = 0; i < 8 * N; ++i) {
            // Ordinary values lie in -32768..32767; with wide_planes, entries 0, 89, 178 and so on
            // range over -2^21..2^21 - 1.
            const int32_t lim = k.wide_planes && i % 89 == 0 ? 1 << 21 : 1 << 15;
            const int32_t b = static_cast<int32_t>(rng() % (2u * lim)) - lim;
            const int32_t c = static_cast<int32_t>(rng() % (2u * lim)) - lim;
            s.c->p_tsf_basis_b_[i] = b;
            s.c->p_tsf_basis_c_[i] = c;
        }
        // The planes are rewritten in place behind unchanged pointers, so the generation count is
        // raised after each refill and before the next solve.
        ++s.c->tsf_basis_gen_;
        const int n = k.w * k.h;
        // Channel 1 (CB) only for plain_pair.
        std::vector<int> valid_ch[2], gx_ch[2], gy_ch[2];
        for (int ch = 0; ch < (k.kind == Kind::plain_pair ? 2 : 1); ++ch) {
            std::vector<int> &valid = valid_ch[ch], &gx = gx_ch[ch], &gy = gy_ch[ch];
            valid.resize(n);
            gx.resize(n);
            gy.resize(n);
            const bool wide_grads = k.wide_grads && (k.kind != Kind::plain_pair || ch == 1);
            // A span of 65536 gives -32768..32767, which fits in 16 bits; 131072 gives
            // -65536..65535, which does not.
            const uint32_t span = ((k.grads16 >> ch) & 1) != 0 ? 65536 : 131072;
            for (int i = 0; i < n; ++i) {
                const uint32_t v = rng() % 5;
                // Draws 0 and 2 give 0, draws 1 and 3 give 1, and 4 gives 200.
                valid[i] = v == 4 ? 200 : static_cast<int>(v % 2);  // 200: a non-unit entry
                const bool wide = wide_grads && rng() % 3 == 0;
                // Separate statements fix the order of the two draws.
                const uint32_t a = rng();
                const uint32_t b = rng();
                gx[i] = wide ? static_cast<int32_t>(a) : static_cast<int32_t>(a % span) - static_cast<int32_t>(span / 2);
                gy[i] = wide ? static_cast<int32_t>(b) : static_cast<int32_t>(b % span) - static_cast<int32_t>(span / 2);
            }
        }
        std::vector<int> &valid = valid_ch[0], &gx = gx_ch[0], &gy = gy_ch[0];
        int coef[TSF_FIT_COEFS] = {};
        for (int p = 0; p < 8; ++p) coef[16 + p] = static_cast<int>(rng() % 4096) - 2048;
        const float gate = 3.0e7f;
        TSF_CORE_TUNING_PARA& t = s.c->TuningPara_;
        // Set anew for each case because the scene keeps the previous value; plain_systems refuses
        // the nonzero setting.
        t.HIGH_THRE = k.kind == Kind::weighted ? 5 : 0;
        t.THRE_CR = k.thre;
        s.c->ProcInfo_.HybridPara[HYBRID_VALID_WEIGHT_EN] = 0;
        if (k.kind == Kind::plain_pair) {
            int32_t* const planes[2][3] = {{s.c->valid_cr_, s.c->grad_x_cr_, s.c->grad_y_cr_},
                                           {s.c->valid_cb_, s.c->grad_x_cb_, s.c->grad_y_cb_}};
            for (int ch = 0; ch < 2; ++ch) {
                // The channel planes receive the window packed from their start with row length w,
                // the same layout written_out reads.
                std::copy(valid_ch[ch].begin(), valid_ch[ch].end(), planes[ch][0]);
                std::copy(gx_ch[ch].begin(), gx_ch[ch].end(), planes[ch][1]);
                std::copy(gy_ch[ch].begin(), gy_ch[ch].end(), planes[ch][2]);
            }
            ASSERT_TRUE(tsf_fit::plain_systems(*s.c, k.x0, k.y0, k.w, k.h));
            const int32_t* const out[2][2] = {{s.c->M1_, s.c->N1_}, {s.c->M2_, s.c->N2_}};
            for (int ch = 0; ch < 2; ++ch) {
                // The pair has no cell count to compare, as plain_systems returns only whether it
                // did the work.
                const Sums want = written_out(s, k, valid_ch[ch], gx_ch[ch], gy_ch[ch], coef, gate);
                for (int e = 0; e < 64; ++e) ASSERT_EQ(u(out[ch][0][e]), want.m[e]) << "channel " << ch << " M " << e;
                for (int e = 0; e < 8; ++e) ASSERT_EQ(u(out[ch][1][e]), want.n[e]) << "channel " << ch << " N " << e;
            }
            continue;
        }
        int M[64], Nv[8];
        const int count = k.kind == Kind::refine
                              ? s.c->compute_M_N_refine_cr(k.x0, k.y0, k.w, k.h, valid.data(), M, Nv, gx.data(),
                                                           gy.data(), 0, coef, gate, 1.0f / 1024.0f)
                              : s.c->compute_M_N(k.x0, k.y0, k.w, k.h, valid.data(), M, Nv, gx.data(), gy.data(), 0);
        const Sums want = written_out(s, k, valid, gx, gy, coef, gate);
        EXPECT_EQ(count, want.count);
        for (int e = 0; e < 64; ++e) ASSERT_EQ(u(M[e]), want.m[e]) << "entry " << e;
        for (int e = 0; e < 8; ++e) ASSERT_EQ(u(Nv[e]), want.n[e]) << "entry " << e;
    }
}

}  // namespace
