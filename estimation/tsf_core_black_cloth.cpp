// Black-cloth judgement and merge: how much of the prior-2 result to use,
// from the smoothness of each candidate's white-balanced R/G over the valid
// region of the frame.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/TsfCore.h"
#include "lsc_common.h"
#include "lsc_table_eval.h"
#include "platform/util_log.h"

namespace {

constexpr const char* kTag = "tsf_core";
constexpr int kTblGrid = 17;
constexpr int kTblPoints = kTblGrid * kTblGrid;
constexpr int32_t kEdgeTestCell = 128;  // valid-map value still subject to the edge test
constexpr int32_t kNoEdgeTest = 255;

// Statistics grid of the request, when the valid map holds it.
bool grid_ok(const LSC_PARAM_BLACK& b)
{
    // The product is formed in 64 bits, so a large width and height cannot wrap to a small number
    // and pass the limit.
    return b.tsfso_width >= 1 && b.tsfso_height >= 1 && int64_t{b.tsfso_width} * b.tsfso_height <= TSF_TSFSO_N;
}

// Index into the 3 x 3 effective region of region (rx, ry) for a sensor
// turned by `orientation` degrees; -1 for another angle.
int region_index(int rx, int ry, int32_t orientation)
{
    // The three known turns permute the nine regions. Region (0, 0) reads entry 6 at 90 degrees (3
    // * 2 + 0), entry 8 at 180 and entry 2 at 270.
    switch (orientation) {
    case 0: return rx + 3 * ry;
    case 90: return 3 * (2 - rx) + ry;
    case 180: return 3 * (2 - ry) + 2 - rx;
    case 270: return 3 * rx - ry + 2;
    default: return -1;
    }
}

// Region of coordinate v on an axis of n cells: thirds by integer division.
int third(int v, int n)
{
    // The last region takes the remainder: n = 40 gives t = 13 and the ranges 0..12, 13..25 and
    // 26..39. Below three cells t is 0 and every coordinate falls in region 2.
    const int t = n / 3;
    return v < t ? 0 : v < 2 * t ? 1 : 2;
}

// (p + 1) >> 1 when the products are halved, 32-bit.
int32_t half_product(int32_t p, bool halve) { return halve ? lsc::add32(p, 1) >> 1 : p; }

// Removes the cells still marked 128 whose ln-ratio gradient of X/G reaches
// the threshold; returns the cells kept.
int edge_test(TsfCore& core, LSC_PARAM_BLACK& b, const uint32_t* X, const uint32_t* G, uint32_t T, bool halve)
{
    const int W = b.tsfso_width, H = b.tsfso_height;
    int kept = 0;
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            const int c = y * W + x;
            // Cells of a region with another weight keep it untested. A cell zeroed by the R/G
            // pass is skipped here in the B/G pass, so the second pass can only remove more cells.
            if (b.valid_map[c] != kEdgeTestCell) continue;
            int gh = 0, gv = 0;
            // The last row and column lack a lower or right neighbour. Their gradients stay 0,
            // which keeps them unless T is 0, since no unsigned value is below 0.
            if (y < H - 1 && x < W - 1) {
                const int32_t xc = static_cast<int32_t>(X[c]), gc = static_cast<int32_t>(G[c]);
                // Cross products stand in for a quotient of quotients: (X'/G') / (X/G) = X'G /
                // (G'X), whose logarithm is the step of ln(X/G) between the cells. With X/G =
                // 100/200 and a neighbour of 120/200 the pair is 24000 and 20000, a ratio of 1.2.
                const int32_t nh = half_product(lsc::mul32(static_cast<int32_t>(X[c + 1]), gc), halve);
                const int32_t dh = half_product(lsc::mul32(static_cast<int32_t>(G[c + 1]), xc), halve);
                const int32_t nv = half_product(lsc::mul32(static_cast<int32_t>(X[c + W]), gc), halve);
                const int32_t dv = half_product(lsc::mul32(static_cast<int32_t>(G[c + W]), xc), halve);
                core.appro_grad_slim<int>(nh, dh, &gh);
                core.appro_grad_slim<int>(nv, dv, &gv);
            }
            // Squaring as unsigned keeps overflow defined, modulo 2^32, and still gives the right
            // square for a negative gradient.
            const uint32_t uh = static_cast<uint32_t>(gh), uv = static_cast<uint32_t>(gv);
            if (uh * uh + uv * uv < T) ++kept;
            else b.valid_map[c] = 0;
        }
    }
    return kept;
}

}  // namespace

int TsfCore::TsfCoreBlackClothGetValidMap(LSC_PARAM_BLACK* b)
{
    static constexpr const char* fn = "TsfCoreBlackClothGetValidMap";
    const bool dbg = TSF_CORE_DBG_SWITCH[2] != 0;
    if (!grid_ok(*b)) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[%s][Error] grid %dx%d outside 1..%d cells\n", fn, b->tsfso_width,
                 b->tsfso_height, TSF_TSFSO_N);
        return 0;
    }
    const int W = b->tsfso_width, H = b->tsfso_height, n = W * H;

    // 1. Region weights, rotated by the orientation.
    if (region_index(0, 0, b->orientation) >= 0) {
        // Each row is three runs of one region's weight each.
        const int t = W / 3;
        // The runs must split a row exactly as third() splits an axis. When W is below 3, t is 0
        // and the first two fills are empty, so region 2 covers the row.
        for (int y = 0; y < H; ++y) {
            const int ry = third(y, H);
            int32_t* row = b->valid_map + y * W;
            std::fill(row, row + t, b->eff_region[region_index(0, ry, b->orientation)]);
            std::fill(row + t, row + 2 * t, b->eff_region[region_index(1, ry, b->orientation)]);
            std::fill(row + 2 * t, row + W, b->eff_region[region_index(2, ry, b->orientation)]);
        }
    } else {
        for (int c = 0; c < n; ++c) {
            utilLOGE(LSC_LOG_MODULE, kTag, "[%s][Error] orientation=%d. invalid. \n", fn, b->orientation);
            b->valid_map[c] = b->eff_region[0];
        }
    }
    if (dbg) {
        utilLOGD(LSC_LOG_MODULE, kTag, "[%s][rotate by orientation] rotated", fn);
        // One cell from the middle of each region.
        for (int r = 0; r < 3; ++r) {
            const int y = (2 * r + 1) * H / 6;
            const int32_t* row = b->valid_map + y * W;
            utilLOGD(LSC_LOG_MODULE, kTag, "| %d | %d | %d |", row[W / 6], row[W / 2], row[5 * W / 6]);
        }
    }

    // 2. Edge test, R/G then B/G.
    const int32_t shift = shading_config.cfg[2] - shading_config.cfg[3];
    // ((t & 0xff) << shift)^2 in 32 bits; a shift past either end gives 0.
    auto threshold = [shift](int32_t t) {
        // The gradient is compared as a squared length, so the threshold is squared as well. For t
        // = 3, a shift of 2 gives s = 12 and the limit 144.
        const uint32_t v = static_cast<uint32_t>(t & 0xff);
        const uint32_t s = shift >= 32 || shift <= -32 ? 0u : shift >= 0 ? v << shift : v >> -shift;
        return s * s;
    };
    // Adding 12 before bit 3 is taken makes the choice depend on the low four bits of HIGH_THRE:
    // 0..3 and 12..15 halve, 4..11 do not. For 0, 12 >> 3 = 1; for 4, 16 >> 3 = 2, whose low bit
    // is 0.
    const bool halve = ((((TuningPara_.HIGH_THRE & 0xffff) + 12) >> 3) & 1) != 0;
    const uint32_t* R = b->tsfso;
    const uint32_t* G = R + n;
    const uint32_t* B = G + n;
    // 255 for R ends the method before the B/G pass too, whatever EdgeThre_b holds. 255 for B
    // alone leaves the cells already removed by R/G at 0.
    if ((b->EdgeThre_r & 0xff) == kNoEdgeTest) return 0;
    const int count_r = edge_test(*this, *b, R, G, threshold(b->EdgeThre_r), halve);
    if ((b->EdgeThre_b & 0xff) == kNoEdgeTest) return 0;
    const int count_b = edge_test(*this, *b, B, G, threshold(b->EdgeThre_b), halve);
    if (dbg)
        utilLOGD(LSC_LOG_MODULE, kTag, "[%s]Edge(count_r, count_b) = (%d/1200, %d/1200), thre=%d, %d\n", fn, count_r,
                 count_b, b->EdgeThre_r, b->EdgeThre_b);
    return 0;
}

// Sums the weighted squared steps of R/G to the right and lower neighbours, so a larger result
// means a rougher candidate. A constant ratio, or a map with no weight on the inner cells, gives
// 0.
int64_t TsfCore::smoothness_calc(LSC_PARAM_BLACK* b, int*, int* gb, int* gr, int* r)
{
    const int W = b->tsfso_width, H = b->tsfso_height;
    if (H < 3 || !grid_ok(*b)) return 0;
    const uint32_t* Rs = b->tsfso;
    const uint32_t* Gs = Rs + W * H;
    const int32_t awb_r = b->awb_gain[0], awb_g = b->awb_gain[1];
    auto ratio = [&](int c) {
        // A white-balance gain of 512 is unity here and a table gain of 8192 is unity below. The
        // greens are shifted by 14 instead of 13 because their sum is used, which makes it their
        // mean.
        const int32_t rs = lsc::mul32(static_cast<int32_t>(Rs[c]), awb_r) >> 9;
        const int32_t gs = lsc::mul32(static_cast<int32_t>(Gs[c]), awb_g) >> 9;
        const int32_t Rp = lsc::mul32(r[c], rs) >> 13;
        const int32_t Gp = lsc::mul32(lsc::add32(gb[c], gr[c]), gs) >> 14;
        // The small addend keeps a zero green from dividing by zero; the quotient is then huge and
        // the cap turns it into 8.
        const double q = static_cast<double>(Rp) / (static_cast<double>(Gp) + 1e-13);
        return q < 8.0 ? q : 8.0;
    };
    double S = 0.0;
    // The border supplies neighbours but is no centre cell. A neighbour's ratio is read even where
    // its own map value is 0.
    for (int y = 1; y <= H - 2; ++y) {
        for (int x = 1; x <= W - 2; ++x) {
            const int c = y * W + x;
            if (b->valid_map[c] == 0) continue;
            const double p = ratio(c);
            const double dh = p - ratio(c + 1);
            const double dv = p - ratio(c + W);
            S += static_cast<double>(b->valid_map[c]) * (dh * dh + dv * dv);
        }
    }
    return lsc_sat_cast<int64_t>(S * 1024.0);
}

int TsfCore::TsfCoreBlackClothJudge(LSC_PARAM_BLACK* b)
{
    static constexpr const char* fn = "TsfCoreBlackClothJudge";
    const bool dbg = TSF_CORE_DBG_SWITCH[2] != 0;
    if (dbg)
        utilLOGD(LSC_LOG_MODULE, kTag, "[%s]AWG gain R=%d, G=%d, B=%d\n", fn, b->awb_gain[0], b->awb_gain[1],
                 b->awb_gain[2]);
    if (b->prior2_tbl == nullptr) {
        b->weight = 0;
        utilLOGE(LSC_LOG_MODULE, kTag, "[%s][Error] Input prior2 table is 0. \n", fn);
        return 1;
    }
    // A weight of 0 makes TsfCoreBlackClothMerge fall back to prior 1. The smoothness fields keep
    // their previous values on this path.
    if (!grid_ok(*b) || b->prior1_tbl == nullptr || b->tsfso == nullptr) {
        b->weight = 0;
        utilLOGE(LSC_LOG_MODULE, kTag, "[%s][Error] grid %dx%d outside 1..%d cells or no input\n", fn,
                 b->tsfso_width, b->tsfso_height, TSF_TSFSO_N);
        return 1;
    }
    if (dbg) utilLOGD(LSC_LOG_MODULE, kTag, "[%s] Process Beginning\n", fn);
    // The map must be built before smoothness_calc, which takes its cell weights from it.
    TsfCoreBlackClothGetValidMap(b);

    const int W = b->tsfso_width, H = b->tsfso_height, n = W * H;
    int* p1 = b->prior1_tbl;
    int* p2 = b->prior2_tbl;
    if (b->prior_scale_mode == 1) {
        // The 17 x 17 planes rescaled to the statistics grid.
        int* dst = black_cloth_planes_;
        for (int t = 0; t < 2; ++t) {
            int* src = t == 0 ? b->prior1_tbl : b->prior2_tbl;
            for (int c = 0; c < 4; ++c)
                BilinearScaling(dst + (4 * t + c) * n, src + c * kTblPoints, kTblGrid, kTblGrid, W, H);
        }
        p1 = dst;
        p2 = dst + 4 * n;
    }
    // Each table holds its planes in the order B, Gb, Gr, R. Both candidates see the same
    // statistics and map, so the two values differ through the tables alone.
    const int64_t s1 = smoothness_calc(b, p1, p1 + n, p1 + 2 * n, p1 + 3 * n);
    const int64_t s2 = smoothness_calc(b, p2, p2 + n, p2 + 2 * n, p2 + 3 * n);

    const int64_t wmax = b->weight_max, wmin = b->weight_min;
    const int64_t thl = b->weight_th_l, thh = b->weight_th_h;
    int64_t weight;
    // s1 is the divisor of the relative change, so zero needs its own choice of weight.
    if (s1 == 0) {
        if (dbg) utilLOGD(LSC_LOG_MODULE, kTag, "[%s] smoothness_prior1 = 0!!\n", fn);
        weight = s2 < 0 ? wmax : wmin;
    } else {
        // Half of s1 added with the sign of the difference, truncating division.
        const int64_t diff = static_cast<int64_t>(static_cast<uint64_t>(s2) - static_cast<uint64_t>(s1));
        // q is the change of roughness relative to prior 1 in units of 1/1024. For s1 = 2000 and
        // s2 = 1500, d = -512000, and (-512000 - 1000) / 2000 truncates to -256, a quarter
        // smoother.
        const int64_t d = lsc::mul64(diff, 1024);
        const int64_t half = s1 >> 1;
        const int64_t q = lsc::div64(diff >= 0 ? lsc::add64(d, half) : lsc::add64(d, lsc::mul64(half, -1)), s1);
        if (q < thl) weight = wmax;
        else if (q >= thh) weight = wmin;
        else weight = (wmin * (q - thl) + wmax * (thh - q) + (thh - thl) / 2) / (thh - thl);
    }
    b->weight = static_cast<int32_t>(weight);
    b->smoothness_prior1 = s1;
    b->smoothness_prior2 = s2;
    if (dbg)
        utilLOGD(LSC_LOG_MODULE, kTag, "[%s] ent_prior = %f, %f\n", fn, static_cast<double>(s1) / 1024.0,
                 static_cast<double>(s2) / 1024.0);
    return 0;
}

// Blends in place, leaving the result in the prior 2 table. The weight is the percentage of prior
// 2 and comes from TsfCoreBlackClothJudge, so weight_min and weight_max have to lie in 0..100 for
// the merge to accept it.
int TsfCore::TsfCoreBlackClothMerge(LSC_PARAM_BLACK* b)
{
    const int32_t w = b->weight;
    if (w < 0) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[GUMergeGain][Error] weight < 0. \n");
        return 1;
    }
    if (w > 100) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[GUMergeGain][Error] weight > 100. \n");
        return 1;
    }
    if (b->prior1_tbl == nullptr || b->prior2_tbl == nullptr) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[TsfCoreBlackClothMerge][Error] null table\n");
        return 1;
    }
    if (TSF_CORE_DBG_SWITCH[6] != 0) utilLOGD(LSC_LOG_MODULE, kTag, "[TsfCoreBlackClothMerge] Process Beginning\n");
    if (w == 100) return 0;
    // Weight 0 replaces the whole table, greens included, unlike the weights 1..99, which blend
    // two planes.
    if (w == 0) {
        if (b->tbl_bytes > 0) std::memmove(b->prior2_tbl, b->prior1_tbl, static_cast<size_t>(b->tbl_bytes));
        return 0;
    }
    // Planes 0 (B) and 3 (R); the greens of prior 2 stay.
    const uint32_t uw = static_cast<uint32_t>(w);
    for (int c : {0, 3}) {
        uint32_t* dst = reinterpret_cast<uint32_t*>(b->prior2_tbl) + c * kTblPoints;
        const uint32_t* src = reinterpret_cast<const uint32_t*>(b->prior1_tbl) + c * kTblPoints;
        // The 50 rounds to nearest: 200 and 100 at weight 30 give (6000 + 7000 + 50) / 100 = 130.
        for (int i = 0; i < kTblPoints; ++i) dst[i] = (dst[i] * uw + src[i] * (100u - uw) + 50u) / 100u;
    }
    return 0;
}
