// IR-leak compensation of the R gain map at capture, driven by the frame's
// IR ratio instead of the colour sensor.
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>

#include "lsc_capture_regen.h"
#include "lsc_common.h"
#include "lsc_ir_kernel.h"
#include "platform/util_log.h"
#include "shading_trans/ir_leak_model.h"

namespace {
constexpr const char* kTag = "SHADING_TRANS_UTIL";
constexpr float kQ12 = 1.0f / 4096.0f;
constexpr int32_t kRatioFull = 1684;  // IR ratio x 4096 from which the environment gain is 1

// Environment gain of the IR ratio: 0 below the threshold, 1 from
// kRatioFull on, the Q12 ramp between.
float environment_gain(float ratio, int32_t thd)
{
    const int32_t e = lsc_sat_cast<int32_t>(std::round(4096.0f * ratio));
    if (e < thd) return 0.0f;
    if (e >= kRatioFull) return 1.0f;
    const int64_t q = lsc::div64((int64_t{e} - thd) << 12, int64_t{kRatioFull} - thd);  // Q12
    return static_cast<float>(q) * kQ12;
}
}  // namespace

int IR_leak_plus_api(int* gainR, int*, int* R, int* G, int* B, int w, int h, OACS_UTIL_PARA* para, int debug)
{
    constexpr const char* kFn = "IR_leak_plus_api";
    if (para == nullptr) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[%s][Error] no regeneration record; gains unchanged\n", kFn);
        return 0;
    }
    if (!lsc_ir_leak::grid_fits(kTag, kFn, w, h, std::numeric_limits<int64_t>::max())) return 0;
    const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
    const std::unique_ptr<float[]> kernels(new (std::nothrow) float[3 * n]);
    const std::unique_ptr<int32_t[]> comp(new (std::nothrow) int32_t[3 * n]);
    if (!kernels || !comp) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[%s][Error] no memory for %zu cells; gains unchanged\n", kFn, n);
        return 0;
    }
    const lsc_ir_leak::Planes planes{kernels.get(), kernels.get() + n, kernels.get() + 2 * n,
                                     comp.get(),    comp.get() + n,    comp.get() + 2 * n};

    const int32_t* const ir = para->IrPara;
    const int32_t* const tbl = ir + lsc_ir::CALI_TBL;
    Regen_IR_protected_kernel_from_packed_tbl(planes.K, planes.P, tbl, w, h);

    // Each channel loses its own ratio of the offset; one scale everywhere.
    const lsc_ir_leak::Tuning t = lsc_ir_leak::read_tuning(ir, true);
    const float g = environment_gain(para->IR_leak_info[0], t.f8_thd);
    const lsc_ir_leak::Run run{R, G, B, w, h, tbl, t, g, {t.ratio[0], t.ratio[1], t.ratio[2]}, false, true, 0};
    const lsc_ir_leak::Trace tr = lsc_ir_leak::compensate(gainR, run, planes);

    if (debug != 0) {
        lsc_ir_leak::log_head(kTag, kFn, tr);
        utilLOGD(LSC_LOG_MODULE, kTag, "[%s]env_light gain: %f, OACS_IR_F8_base: %d, OACS_IR_F8_THD: %d\n", kFn,
                 static_cast<double>(run.g), run.t.f8_base, run.t.f8_thd);
        lsc_ir_leak::log_model(kTag, kFn, run, planes, tr);
    }
    return 0;
}
