// Dark IR-leak weighting: the lambda weight of the fit's global term and the
// widening of its CR bound from the AE light value, the mean luma and the
// colour sensor's IR share.
#include <cmath>
#include <cstdint>

#include "engine/TsfCore.h"
#include "lsc_common.h"
#include "platform/util_log.h"

namespace {
constexpr const char* kTag = "tsf_core";
constexpr int32_t kOneQ12 = 4096;  // 1.0 of every weight
constexpr float kOneQ12f = 4096.0f;
constexpr float kBaseDefault = 0.1f;    // IR-ratio divisor when the tuning gives 0
constexpr float kShareNoSum = 0.125f;   // 13-channel share without a positive sum
constexpr double kPowerStep = 64.0;     // lambda halves every 64 Q12 steps of P3

enum CsMode : int { kCs13Ch = 0, kCs5Ch = 1, kCsIrRatio = 2 };

// Four-point table: q0 below p0, q3 from p3 on, straight segments between.
// Differences and product wrap in 32 bits; the division truncates.
int32_t lut4(int32_t x, const int32_t p[4], const int32_t q[4])
{
    if (x < p[0]) return q[0];
    for (int k = 0; k < 3; ++k) {
        if (x < p[k + 1]) {
            const int32_t num = lsc::mul32(lsc::sub32(q[k + 1], q[k]), lsc::sub32(x, p[k]));
            return lsc::add32(q[k], lsc::div32(num, lsc::sub32(p[k + 1], p[k])));
        }
    }
    return q[3];
}

// (a * b) >> 12 of two Q12 weights, the product wrapping in 32 bits.
int32_t mul_q12(int32_t a, int32_t b)
{
    return lsc::mul32(a, b) >> 12;
}
}  // namespace

int TsfCore::dark_ir_leak_core(TSF_DARK_IR_LEAK_PARAM_T p, TSF_CS_CHANNEL_DATA_T cs, TSF_AE_AWB_DATA_T ae, int* Y,
                               int w, int h, int mode)
{
    const bool dbg = TSF_CORE_DBG_SWITCH[2] != 0;
    const int m = ProcInfo_.curMode;

    // 1. IR share (Q12). The light value compared here is this frame's.
    const float base = p.ir_ratio_base == 0.0f ? kBaseDefault : p.ir_ratio_base;
    float ratio = 0.0f;
    if (mode == kCs5Ch || mode == kCsIrRatio) {
        ratio = ae.LV >= p.lv_lb ? cs.IR / base : static_cast<float>(p.default_f8_ratio) / base;
    } else if (mode == kCs13Ch) {
        float sum = 0.0f;
        for (const TSF_CS_CHANNEL& ch : cs.ch) sum += ch.raw;
        ratio = sum > 0.0f ? cs.ch[7].raw / sum : kShareNoSum;
    }
    cs_f8 = lsc_sat_i32(std::round(ratio * kOneQ12f));
    if (dbg) utilLOGD(LSC_LOG_MODULE, kTag, "[DARK_IR_LEAK][%d] cs_f8 = %d\n", m, cs_f8);

    // 2. Mean luma of the plane; the sum wraps in 32 bits.
    uint32_t sum = 0;
    const int32_t cells = w > 0 && h > 0 ? lsc::mul32(w, h) : 0;
    for (int32_t i = 0; i < cells; ++i) sum += static_cast<uint32_t>(Y[i]);
    avg_y = lsc::div32(lsc::wrap32(sum), cells);
    if (dbg) {
        utilLOGD(LSC_LOG_MODULE, kTag, "[DARK_IR_LEAK][%d] sum_i = %d\n", m, lsc::wrap32(sum));
        utilLOGD(LSC_LOG_MODULE, kTag, "[DARK_IR_LEAK][%d] avg_y = %d\n", m, avg_y);
    }

    // 3. AE light value.
    ae_lv = ae.LV;
    if (dbg) utilLOGD(LSC_LOG_MODULE, kTag, "[DARK_IR_LEAK][%d] ae_lv = %d\n", m, ae_lv);

    // 4. Off: no change of the global term, no widening.
    if (p.dark_ir_leak_en == 0) {
        global_wgt_lambda = kOneQ12;
        wgt_cr_bnd = 0;
        return 1;
    }

    const auto log_weights = [&](int32_t a, int32_t b, int32_t c) {
        if (!dbg) return;
        utilLOGD(LSC_LOG_MODULE, kTag, "[DARK_IR_LEAK][%d] wgt_ae_lv   = %d\n", m, a);
        utilLOGD(LSC_LOG_MODULE, kTag, "[DARK_IR_LEAK][%d] wgt_avg_y   = %d\n", m, b);
        utilLOGD(LSC_LOG_MODULE, kTag, "[DARK_IR_LEAK][%d] wgt_cs_f8   = %d\n", m, c);
    };

    // 5, 6. Lambda of the global term.
    const int32_t l1 = lut4(ae_lv, p.ae_lv_pts, p.wgt_lambda_by_lv);
    const int32_t l2 = lut4(avg_y, p.avg_y_pts, p.wgt_lambda_by_y);
    const int32_t l3 = lut4(cs_f8, p.cs_f8_pts, p.wgt_lambda_by_f8);
    const int32_t p2 = mul_q12(l2, l1);
    const int32_t p3 = mul_q12(l3, p2);
    if (dbg) utilLOGD(LSC_LOG_MODULE, kTag, "[DARK_IR_LEAK][%d] ============= Change Lambda =============\n", m);
    log_weights(l1, l2, l3);
    switch (p.lambda_calculate_sel) {
    case 0:
        global_wgt_lambda = lsc::sub32(kOneQ12, p3);
        break;
    case 1:
        global_wgt_lambda = mul_q12(lsc::sub32(kOneQ12, l3), lsc::sub32(kOneQ12, p2));
        break;
    case 2: {
        // 2^(-P3/64) in double, taken to single precision, times 4096 in single.
        const float f = static_cast<float>(std::pow(2.0, -static_cast<double>(p3) / kPowerStep));
        global_wgt_lambda = lsc_sat_i32(kOneQ12f * f);
        break;
    }
    default:
        global_wgt_lambda = kOneQ12;
        break;
    }
    if (dbg) utilLOGD(LSC_LOG_MODULE, kTag, "[DARK_IR_LEAK][%d] wgt_lambda final = %d\n", m, global_wgt_lambda);

    // 7, 8. Widening of the CR bound.
    const int32_t c1 = lut4(ae_lv, p.ae_lv_pts, p.wgt_cr_bnd_by_lv);
    const int32_t c2 = lut4(avg_y, p.avg_y_pts, p.wgt_cr_bnd_by_y);
    const int32_t c3 = lut4(cs_f8, p.cs_f8_pts, p.wgt_cr_bnd_by_f8);
    const int32_t pc = mul_q12(c2, c1);
    if (dbg)
        utilLOGD(LSC_LOG_MODULE, kTag, "[DARK_IR_LEAK][%d] ============= Change Box constraint =============\n", m);
    log_weights(c1, c2, c3);
    int32_t b = 0;
    if (p.cr_bnd_calculate_sel == 0)
        b = mul_q12(c3, pc);
    else if (p.cr_bnd_calculate_sel == 1)
        b = lsc::sub32(kOneQ12, mul_q12(lsc::sub32(kOneQ12, c3), lsc::sub32(kOneQ12, pc)));
    wgt_cr_bnd = mul_q12(b, p.cr_bnd_wider_cr_ub_0);
    if (dbg) utilLOGD(LSC_LOG_MODULE, kTag, "[DARK_IR_LEAK][%d] wgt_cr_bnd final = %d\n", m, b);
    return 1;
}
