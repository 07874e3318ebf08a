// IR-leak compensation of the engine's CR plane: a calibrated radial IR
// kernel, scaled by the colour sensor's infrared share and held below a
// protected share of R, is taken from the statistics, and CR follows the
// change of R. Also the model's building blocks.
#include <cstdint>

#include "engine/TsfCore.h"
#include "lsc_capture_regen.h"
#include "lsc_common.h"
#include "lsc_ir_kernel.h"
#include "platform/util_log.h"
#include "shading_trans/ir_leak_model.h"

namespace {
constexpr const char* kTag = "tsf_core_tbl";
constexpr int kCsF1 = 3;         // colour-sensor values F1..F8 at 3..10
constexpr int kCsChannels = 8;
constexpr float kF8Scale = 4096.0f;  // F8 share in units of the threshold word
static_assert(TSF_IR_WORDS == lsc_ir::BLOCK_WORDS);
}  // namespace

// Every path returns 0, so a caller cannot tell a compensated CR from a skipped one by the result.
// Tuning and calibration table both come from the record's IrPara. The sensor share becomes the
// gain g, the table is expanded into the kernels K and P, and compensate() combines these with the
// statistics and updates CR.
int TsfCore::IR_leak_api(int* CR, int*, int* R, int* G, int* B, int w, int h, TSF_CORE_PROC_INFO_STRUCT* pi)
{
    constexpr const char* kFn = "IR_leak_api";
    // This exit comes before env_light_ is written, so the value of the previous call stays in
    // place.
    if (pi == nullptr) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[%s][Error] no processing record; CR unchanged\n", kFn);
        return 0;
    }
    const int32_t* const ir = pi->IrPara;
    const lsc_ir_leak::Tuning t = lsc_ir_leak::read_tuning(ir, false);

    // Environment light: the F8 share of the colour sensor.
    const float* const F = pi->CSENSOR_Value + kCsF1;
    // The share is F8 over the sum of F1 to F8. A sum of exactly zero would give 0/0, so that case
    // keeps e at 0 and is passed on as status 1 instead.
    float sum = 0.0f;
    for (int k = 0; k < kCsChannels; ++k) sum += F[k];
    int status = 0;
    float e = 0.0f;
    if (sum == 0.0f)
        status = 1;
    else
        e = F[kCsChannels - 1] / sum;
    // Stored before the grid check, so the light value is refreshed even for a frame whose grid is
    // then rejected.
    env_light_ = e;

    // The planes below are stack arrays of TSF_TSFSO_N entries, so the grid must be checked
    // against that size before anything fills them.
    if (!lsc_ir_leak::grid_fits(kTag, kFn, w, h, TSF_TSFSO_N)) return 0;

    // Example: e = 0.375 gives 1536, and with a threshold of 1024 the excess is 512. An f8_base of
    // 1024 then makes g = 0.5. At or below the threshold g stays 0.
    const float excess = kF8Scale * e - static_cast<float>(t.f8_thd);
    float g = 0.0f;
    // ratio[0] divides the G and B multipliers, so it must be non-zero for each frame. f8_base is
    // a divisor only above the threshold, so a zero there does not matter in low infrared light.
    bool usable = t.ratio[0] != 0.0f;
    if (excess > 0.0f) {
        if (t.f8_base == 0)
            usable = false;
        else
            g = excess / static_cast<float>(t.f8_base);
    }
    // There is no return here: the run goes on with usable = false, so the kernels are still built
    // and the debug log can still show them.
    if (!usable)
        utilLOGE(LSC_LOG_MODULE, kTag,
                 "[%s][Error] OACS_IR_F8_base %d, color_ratio_R %f: the offset has a zero divisor; CR unchanged\n",
                 kFn, t.f8_base, static_cast<double>(t.ratio[0]));

    float K[TSF_TSFSO_N];
    float P[TSF_TSFSO_N];
    float S[TSF_TSFSO_N];
    int32_t Rc[TSF_TSFSO_N];
    int32_t Gc[TSF_TSFSO_N];
    int32_t Bc[TSF_TSFSO_N];
    const lsc_ir_leak::Planes planes{K, P, S, Rc, Gc, Bc};
    const int32_t* const tbl = ir + lsc_ir::CALI_TBL;
    // Must run before compensate(), which receives K and P through planes. The unqualified call
    // finds the member below, which forwards to the free function of the same name.
    Regen_IR_protected_kernel_from_packed_tbl(K, P, reinterpret_cast<const unsigned int*>(tbl), w, h);

    // G and B lose their ratio to R's share of the offset.
    const float mulG = usable ? t.ratio[1] / t.ratio[0] : 0.0f;
    const float mulB = usable ? t.ratio[2] / t.ratio[0] : 0.0f;
    // R is the reference with multiplier 1. Ratios of 2, 1 and 0.5 give mulG = 0.5 and mulB =
    // 0.25. When usable is false both are 0, which keeps an infinity or NaN out of the run.
    const lsc_ir_leak::Run run{R, G, B, w, h, tbl, t, g, {1.0f, mulG, mulB}, true, usable, status};
    const lsc_ir_leak::Trace tr = lsc_ir_leak::compensate(CR, run, planes);

    if (TSF_CORE_DBG_SWITCH[2] != 0) {
        lsc_ir_leak::log_head(kTag, kFn, tr);
        utilLOGD(LSC_LOG_MODULE, kTag,
                 "[%s]env_light: %f, env_light gain: %f, OACS_IR_F8_base: %d, OACS_IR_F8_THD: %d\n", kFn,
                 static_cast<double>(e), static_cast<double>(g), t.f8_base, t.f8_thd);
        lsc_ir_leak::log_model(kTag, kFn, run, planes, tr);
        utilLOGD(LSC_LOG_MODULE, kTag, "[%s]FW_IR_csensor_F1: %f, FW_IR_csensor_F8: %f\n", kFn,
                 static_cast<double>(F[0]), static_cast<double>(F[kCsChannels - 1]));
    }
    return 0;
}

int TsfCore::Regen_IR_protected_kernel_from_packed_tbl(float* irKernel, float* protectKernel,
                                                       const unsigned int* packed, int width, int height)
{
    // The leading :: selects the free function. The cast only changes how the packed words are
    // typed, not their bits.
    return ::Regen_IR_protected_kernel_from_packed_tbl(irKernel, protectKernel, reinterpret_cast<const int*>(packed),
                                                       width, height);
}

int TsfCore::IR_leak_tsfso_kernel_normalize(const int* stats, const float* kernel, float* out, int n)
{
    return ::IR_leak_tsfso_kernel_normalize(stats, kernel, out, n);
}

float TsfCore::IR_leak_min(const float* values, int n) { return ::IR_leak_min(values, n); }

void TsfCore::IR_leak_IR_scale_map_predict(float scale, const float* kernel, float protectStrength,
                                           const float* protect, const int* stats, float* out, int n)
{
    lsc_ir_leak::protected_scale_map(scale, kernel, protectStrength, protect, stats, out, n);
}

int TsfCore::IR_leak_IR_comp_rgb_core(int* outR, int* outG, int* outB, const int* R, const int* G, const int* B,
                                      const float* kernel, const float* scaleMap, int n, float ratioR, float ratioG,
                                      float ratioB)
{
    // Same normalisation as in IR_leak_api: the offset is expressed for R, and G and B take their
    // share relative to it.
    const float mul[3] = {1.0f, ratioG / ratioR, ratioB / ratioR};
    return lsc_ir_leak::compensate_rgb(outR, outG, outB, R, G, B, kernel, scaleMap, n, mul);
}

int TsfCore::IR_leak_gen_radial_distance(float* out, int width, int height)
{
    // Without the :: this would call the member itself and recurse without end, because the
    // argument types are the same. The same holds for the other wrappers that forward their
    // arguments unchanged.
    return ::IR_leak_gen_radial_distance(out, width, height);
}

void TsfCore::IR_leak_gen_protect_kernel(const float* r, float* out, int width, int height)
{
    ::IR_leak_gen_protect_kernel(r, out, width, height);
}

int TsfCore::IR_leak_gen_IRkernel(const float* r, float* out, int width, int height)
{
    return ::IR_leak_gen_IRkernel(r, out, width, height);
}
