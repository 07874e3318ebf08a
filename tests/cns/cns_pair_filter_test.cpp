// The pair filter's shortcuts (early exits, clamped colour weight, luma
// limit, spatial offsets) against the plain rules, on random work records
// under every switch combination.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "cns/cns_pair_filter.h"

namespace {

// The colour weight and the luma weight in their branching forms.
int32_t plain_colour_weight(uint32_t diff, int64_t thr)
{
    // Signed 64 bits keep thr - 128 and the comparisons right for small and negative thresholds:
    // with thr = -100, even a difference of 0 gets weight 0.
    const int64_t dd = diff;
    if (dd > thr) return 0;
    // The weight drops by 2 per unit over the last 128 units, so it meets both ends without a
    // jump: thr = 400 gives 256 at 272, 200 at 300 and 0 at 400.
    if (dd > thr - 128) return static_cast<int32_t>(2 * (thr - dd));
    return 256;
}

int32_t plain_luma_weight(int64_t dY, int64_t BD)
{
    // Tested before equality, so a negative limit yields 0 even for equal luma.
    if (dY > BD) return 0;
    // The ramp alone falls short of 256 here when BD is below 4088; BD = 0 would give 8 >> 4 = 0.
    if (dY == 0) return 256;
    // The cap applies in 64 bits before the narrowing, since a BD of 1 << 37 shifts down to about
    // 1 << 33. Full weight holds up to dY = BD - 4088.
    return static_cast<int32_t>(std::min<int64_t>(256, (BD + 8 - dY) >> 4));
}

constexpr int kW = 23, kH = 17, kCells = kW * kH;

// Planes are flat, with cell (x, y) at y * kW + x. DT sets the signedness of d, TR and TB, which
// changes how negative values there compare.
template <typename DT>
struct Work {
    int32_t Rg[kCells], Rn[kCells], Bg[kCells], Bn[kCells];
    uint32_t cR[kCells], cB[kCells], Y[kCells];
    int32_t W[kCells];
    DT d[kCells];
    uint32_t cw[kCells];
    DT TR[kCells], TB[kCells];
    CnsPairSums sums[kCells];
};

TEST(CnsPairFilter, RulesMatchTheirPlainForms)
{
    std::mt19937 rng(3);
    for (int k = 0; k < 20000; ++k) {
        const uint32_t diff = k % 2 ? rng() : rng() % 800;
        const int64_t thr = k % 3 ? int64_t{static_cast<int32_t>(rng())} : static_cast<int64_t>(rng() % 900) - 100;
        ASSERT_EQ(cns_pair::colour_weight(diff, thr), plain_colour_weight(diff, thr)) << diff << " " << thr;
    }
    // The 32-bit form for unsigned thresholds, over the full range and near
    // the ramp's ends.
    for (int k = 0; k < 20000; ++k) {
        const uint32_t thr = k % 2 ? rng() : rng() % 900;
        const uint32_t near = rng() % 300;
        // Every third difference lies from 150 below the threshold to 149 above it, spanning the
        // 128-wide ramp. The sum may wrap for thresholds near 0 or the 32-bit maximum, giving a
        // far-off difference instead.
        const uint32_t diff = k % 3 ? rng() : thr + near - 150;
        ASSERT_EQ(cns_pair::colour_weight(diff, thr), plain_colour_weight(diff, int64_t{thr})) << diff << " " << thr;
    }

    // Luma: limits around the ramp and the full range of differences.
    const int64_t BDs[] = {-5, 0, 1, 4087, 4088, 4089, 8192, int64_t{1} << 31, int64_t{1} << 37};
    for (const int64_t BD : BDs) {
        CnsFilterSettings fs{};
        fs.BD = BD;
        const cns_pair::LumaLimit luma(BD);
        for (int k = 0; k < 4000; ++k) {
            struct { uint32_t Y[2]; } wk{};
            wk.Y[0] = rng();
            const uint32_t span = k % 2 ? 0xffffffffu : 9000u;
            // This addition can wrap, so dY is taken later from the stored values rather than from
            // the span.
            wk.Y[1] = wk.Y[0] + (k % 7 == 0 ? 0u : rng() % span);
            // the edges of the full weight and of the ramp
            const int64_t edges[] = {BD - 4088, BD - 4087, BD, BD + 1};
            // The k < 4 test must come first because it guards the index into edges. Edges that
            // don't fit in 32 unsigned bits are skipped, such as BD + 1 = -4 for BD = -5.
            if (k < 4 && edges[k] >= 0 && edges[k] <= 0xffffffffu) {
                wk.Y[0] = 0;
                wk.Y[1] = static_cast<uint32_t>(edges[k]);
            }
            const int32_t S = static_cast<int32_t>(rng() % 600) - 100;
            const int64_t dY = cns_pair::absdiff(wk.Y[0], wk.Y[1]);
            ASSERT_EQ(luma.similarity(wk, fs, 0, 1, S), lsc::mul32(plain_luma_weight(dY, BD), S)) << BD << " " << dY;
        }
    }

    // Spatial factors by offset, every radius the table covers.
    const int32_t SVs[] = {-40, 0, 64, 256, 300, INT32_MIN};
    for (const int32_t SV : SVs) {
        const cns_pair::SpatialTable spatial(SV);
        for (int r = 0; r <= cns_pair::SpatialOffsets::kReach; ++r) {
            cns_pair::SpatialOffsets offsets;
            offsets.fill(spatial, r);
            // Rows start at 0 because a forward window never goes up, while dx takes both signs,
            // so row(dy) must accept negative indices.
            for (int dy = 0; dy <= r; ++dy)
                for (int dx = -r; dx <= r; ++dx)
                    ASSERT_EQ(offsets.row(dy)[dx], cns_pair::spatial_factor(SV, std::abs(dx) + dy)) << SV << " " << r;
        }
    }
}

// The plain pass: every pair of a centre's forward window adds its weights
// to both cells (the rules written out with branches, no shortcut).
template <typename W>
void plain_pass(const W& wk, const CnsFilterSettings& fs, int r, int t, std::vector<CnsPairSums>& sums)
{
    // Adds neighbour b's contribution to centre a's sums. Thresholds come from a, but W, cw and
    // the summed colours come from b, so a pair needs two calls with the indices swapped.
    auto add = [&](CnsPairSums& s, int a, int b) {
        const int dist = std::abs(a % kW - b % kW) + std::abs(a / kW - b / kW);
        const int32_t S = cns_pair::spatial_factor(fs.SV, dist);
        const int32_t sim = lsc::mul32(plain_luma_weight(cns_pair::absdiff(wk.Y[a], wk.Y[b]), fs.BD), S);
        const int32_t u = lsc::add32(lsc::mul32(sim, wk.W[b]), 32768) >> 16;
        const int64_t tr = fs.plane_thresholds ? int64_t{wk.TR[a]} : fs.thr_r;
        const int64_t tb = fs.plane_thresholds ? int64_t{wk.TB[a]} : fs.thr_b;
        const int32_t wR = plain_colour_weight(cns_pair::absdiff(wk.cR[a], wk.cR[b]), tr);
        const int32_t wB = plain_colour_weight(cns_pair::absdiff(wk.cB[a], wk.cB[b]), tb);
        // Both colour weights scale u, rounding at each step: u = 200, wR = 128, wB = 256 gives
        // 128, then 25728 >> 8 = 100.
        const int32_t wj = lsc::add32(lsc::mul32(u, (wR * wB + 128) >> 8), 128) >> 8;
        const int32_t wr = fs.sep ? lsc::add32(lsc::mul32(u, wR), 128) >> 8 : wj;
        const int32_t wb = fs.sep ? lsc::add32(lsc::mul32(u, wB), 128) >> 8 : wj;
        s.Sw += static_cast<uint32_t>(wj);
        s.Sr += static_cast<uint32_t>(wr);
        s.Sb += static_cast<uint32_t>(wb);
        s.Nr += static_cast<uint32_t>(wr) * wk.cR[b];
        s.Nb += static_cast<uint32_t>(wb) * wk.cB[b];
        if (!fs.cdw) return;
        // With T = 64, w = 40 votes 16, w = 64 votes 64 and w = 65 votes 256. With a negative T,
        // even a weight of 0 casts a full vote.
        auto vote = [&](int32_t w) { return w > fs.T ? 256 : std::max(lsc::sub32(lsc::mul32(2, w), fs.T), 0); };
        int32_t pr = vote(wr), pb = vote(wb);
        // A zero vote in either colour cancels both.
        if (fs.joint) pr = pb = lsc::add32(lsc::mul32(pr, pb), 128) >> 8;
        auto dir = [&](int32_t p, int32_t w, uint32_t ca, uint32_t cb, uint32_t& D, uint32_t& A, uint32_t& AN,
                       uint32_t& B, uint32_t& BN) {
            if (p == 0) return;
            const uint32_t up = static_cast<uint32_t>(p), uw = static_cast<uint32_t>(w), cwb = wk.cw[b];
            s.C += up;
            // The sign convention flips between the branches: for ca = 100 and cb = 120, D rises
            // by the vote here but falls below. Equal colours add in both, and only the lower
            // branches feed the A and B sums.
            if (wk.d[a] < wk.d[b]) {
                D += cb >= ca ? up : 0u - up;
            } else if (ca < cb) {
                D -= up;
                B += (cwb * uw + 128) >> 8;
                BN += (cwb * (uw * cb) + 128) >> 8;
            } else {
                D += up;
                A += (cwb * uw + 128) >> 8;
                AN += (cwb * (uw * cb) + 128) >> 8;
            }
        };
        // Both calls add to the same s.C, so one neighbour can raise it by up to 512.
        dir(pr, wr, wk.cR[a], wk.cR[b], s.Dr, s.Ar, s.ANr, s.Br, s.BNr);
        dir(pb, wb, wk.cB[a], wk.cB[b], s.Db, s.Ab, s.ANb, s.Bb, s.BNb);
    };
    sums.assign(kCells, CnsPairSums{});
    for (int i = 0; i < kCells; ++i) {
        // Such a cell opens no window of its own, but earlier centres can still reach it and add
        // to its sums.
        if (wk.cR[i] == 0 || wk.cB[i] == 0) continue;
        const int x = i % kW, y = i / kW;
        for (int yy = y; yy <= std::min(y + r, kH - 1); yy += t) {
            // Steps count from the clamped left edge, not from the centre column: x = 3, r = 5, t
            // = 2 visits 0, 2, 4, 6, 8 in lower rows and skips 3.
            const int x0 = yy == y ? x : std::max(x - r, 0);
            for (int xx = x0; xx <= std::min(x + r, kW - 1); xx += t) {
                const int j = yy * kW + xx;
                add(sums[i], i, j);
                // The centre's pair with itself is counted once.
                if (j != i) add(sums[j], j, i);
            }
        }
    }
}

// The scale is s = dilation * it + 1, the reach radius * s and the step s + step_ext: {5, 1, 0, 1}
// gives reach 10 and step 2.
struct Geometry {
    int32_t radius, dilation, step_ext, it;
};

// Every switch combination, vote thresholds on both sides of 0, windows
// from none to beyond the offset table, steps 1 to 3.
template <typename DT>
void check_passes()
{
    const Geometry geometries[] = {{-1, 0, 0, 0}, {0, 0, 0, 0}, {2, 0, 0, 0}, {5, 1, 0, 1},
                                   {4, 1, 0, 3}, {16, 0, 0, 0}, {6, 2, 0, 1}, {17, 0, 1, 0}};
    const int32_t thresholds[] = {-30, 0, 64};
    auto wk = std::make_unique<Work<DT>>();
    std::mt19937 rng(17);
    int checked = 0;
    for (int combo = 0; combo < 16; ++combo) {
        for (const int32_t T : thresholds) {
            for (const Geometry& g : geometries) {
                // Ratios and luma around the thresholds, some cells without a window.
                for (int i = 0; i < kCells; ++i) {
                    const uint32_t zero = rng() % 19;
                    const uint32_t cR = 14000 + rng() % 900;
                    const uint32_t cB = 12000 + rng() % 900;
                    wk->cR[i] = zero == 0 ? 0u : cR;
                    wk->cB[i] = zero == 1 ? 0u : cB;
                    wk->Y[i] = 3000 + rng() % 9000;
                    wk->W[i] = static_cast<int32_t>(rng() % 257);
                    wk->d[i] = static_cast<DT>(rng() % 300);
                    wk->cw[i] = rng() % 400;
                    // Negative draws stay below zero for int32_t, giving colour weight 0, but
                    // become huge for uint32_t, giving 256.
                    wk->TR[i] = static_cast<DT>(static_cast<int32_t>(rng() % 700) - 50);
                    wk->TB[i] = static_cast<DT>(static_cast<int32_t>(rng() % 700) - 50);
                    wk->Rg[i] = static_cast<int32_t>(7000 + rng() % 2000);
                    wk->Bg[i] = static_cast<int32_t>(7000 + rng() % 2000);
                }
                CnsFilterSettings fs{};
                const int32_t bright_dif = static_cast<int32_t>(rng() % 80) - 5;
                fs.BD = int64_t{bright_dif} * 128;
                fs.SV = static_cast<int32_t>(rng() % 300) - 20;
                fs.plane_thresholds = (combo & 1) != 0;
                fs.thr_r = 400;
                fs.thr_b = 300;
                fs.sep = (combo & 2) != 0;
                fs.cdw = (combo & 4) != 0;
                fs.joint = (combo & 8) != 0;
                fs.T = T;
                fs.cnt_th = 3;
                fs.cnt_ramp = 2;
                fs.dir_gain = 10;
                fs.radius = g.radius;
                fs.dilation = g.dilation;
                fs.stride_extra = g.step_ext;
                // The record is reused across rounds, so the previous sums must be cleared.
                std::memset(wk->sums, 0, sizeof wk->sums);
                cns_pair::ratio_filter(*wk, fs, kW, kH, g.it, kCells);

                const int64_t s = int64_t{g.dilation} * g.it + 1;
                // A reach of -1 leaves the window empty, without even the centre.
                const int r = static_cast<int>(std::clamp<int64_t>(g.radius * s, -1, 2 * kCells));
                // A step below 1 would keep the plain pass's loops from advancing.
                const int t = static_cast<int>(std::max<int64_t>(s + g.step_ext, 1));
                std::vector<CnsPairSums> want;
                plain_pass(*wk, fs, r, t, want);
                for (int i = 0; i < kCells; ++i) {
                    // Whole records are compared, so vote sums must stay zero when cdw is off.
                    ASSERT_EQ(0, std::memcmp(&wk->sums[i], &want[i], sizeof(CnsPairSums)))
                        << "switches " << combo << " T " << T << " radius " << g.radius << " it " << g.it << " cell " << i;
                }
                ++checked;
            }
        }
    }
    // This product must follow the sizes of the thresholds and geometries tables.
    EXPECT_EQ(checked, 16 * 3 * 8);
}

TEST(CnsPairFilter, PassSumsMatchThePlainPass)
{
    check_passes<uint32_t>();  // the capture core's planes
    check_passes<int32_t>();   // the golden grid's signed planes
}

}  // namespace
