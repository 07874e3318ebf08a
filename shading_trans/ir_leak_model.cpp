// The IR-leak model: kernel normalisation, minimum, scale maps,
// compensation, the analytic kernels, and the run shared by the engine's
// compensation and its capture form.
#include "shading_trans/ir_leak_model.h"

#include <cmath>
#include <cstdint>

#include "lsc_capture_regen.h"
#include "lsc_common.h"
#include "lsc_ir_kernel.h"
#include "platform/util_log.h"

namespace {
constexpr float kQ12 = 1.0f / 4096.0f;
constexpr double kProtectDiv = 4.6364;  // share of R: K * S <= protect / 4.6364 * R

// std::round takes halves away from zero: 2.5 becomes 3 and -2.5 becomes -3.
inline int round_sat(float v) { return lsc_sat_cast<int>(std::round(v)); }
}  // namespace

namespace lsc_ir_leak {

// Counts the rectangle and then the triangle of the packed quadrant. A 40 x 30 grid has half_m =
// 15 and half_d = 5, so 75 + 120 = 195 words.
int64_t packed_words(int w, int h)
{
    const int64_t half_m = h / 2;
    const int64_t half_d = (int64_t{w} - h) / 2;
    return half_d * half_m + half_m * (half_m + 1) / 2;
}

bool grid_fits(const char* tag, const char* fn, int w, int h, int64_t max_cells)
{
    // A height below 2 would also put the centre row h / 2 - 1 used by compensate at -1, before
    // the start of the planes.
    if (h < 2 || h > w) {
        utilLOGE(LSC_LOG_MODULE, tag, "[%s][Error] grid %d x %d: the kernel table needs 2 <= height <= width\n", fn,
                 w, h);
        return false;
    }
    const int64_t cells = int64_t{w} * h;
    const int64_t words = packed_words(w, h);
    // The table limit and the cell limit are independent: 64 x 48 needs 192 + 300 = 492 words and
    // fails here however much room the planes have.
    if (words > lsc_ir::CALI_TBL_WORDS || cells > max_cells) {
        utilLOGE(LSC_LOG_MODULE, tag,
                 "[%s][Error] grid %d x %d needs %lld table words (block holds %d) and %lld cells (room %lld)\n", fn,
                 w, h, static_cast<long long>(words), lsc_ir::CALI_TBL_WORDS, static_cast<long long>(cells),
                 static_cast<long long>(max_cells));
        return false;
    }
    return true;
}

Tuning read_tuning(const int32_t* ir, bool is_signed)
{
    // The sign choice matters only for words with the top bit set: -4096 scaled by kQ12 is -1.0
    // when signed and 1048575.0 when unsigned.
    const auto value = [ir, is_signed](int word) {
        return is_signed ? static_cast<float>(ir[word]) : static_cast<float>(static_cast<uint32_t>(ir[word]));
    };
    Tuning t;
    t.ir_scale = value(lsc_ir::IR_SCALE) * kQ12;
    t.ratio[0] = value(lsc_ir::COLOR_RATIO_R) * kQ12;
    t.ratio[1] = value(lsc_ir::COLOR_RATIO_G) * kQ12;
    t.ratio[2] = value(lsc_ir::COLOR_RATIO_B) * kQ12;
    t.protect_strength = value(lsc_ir::PROTECT_STRENGTH) * kQ12;
    // The two f8 words stay plain integers, and r_lowbound below is converted to float but not
    // scaled by kQ12.
    t.f8_base = ir[lsc_ir::F8_BASE];
    t.f8_thd = ir[lsc_ir::F8_THD];
    t.r_lowbound = value(lsc_ir::R_LOWBOUND_THRESHOLD);
    return t;
}

void protected_scale_map(float s0, const float* K, float protectStrength, const float* P, const int* R, float* out,
                         int64_t n)
{
    // t is the protect value at which s0 * K would just reach the allowed share of R, so both
    // branches meet at p = t. With s0 = 100, K = 1 and R = 1000, t is about 0.464: p = 0.5 keeps
    // 100, while p = 0.25 lowers the scale to about 53.9. A cell with K = 0 and R > 0 keeps s0 for
    // any p >= 0, which avoids the division by K.
    for (int64_t i = 0; i < n; ++i) {
        const float p = protectStrength * P[i];
        const double r = static_cast<double>(R[i]);
        const float t = static_cast<float>(static_cast<double>(s0 * K[i]) * kProtectDiv / r);
        out[i] = p < t ? static_cast<float>(r * static_cast<double>(p) / (static_cast<double>(K[i]) * kProtectDiv))
                       : s0;
    }
}

int compensate_rgb(int* outR, int* outG, int* outB, const int* R, const int* G, const int* B, const float* K,
                   const float* S, int64_t n, const float* mul)
{
    int low = 0;
    // With R = 1000, mul = 1, K = 0.5 and S = 100 the output is 950. Results below 1 are stored as
    // they are, without a clamp.
    for (int64_t i = 0; i < n; ++i) {
        outR[i] = round_sat(static_cast<float>(R[i]) - mul[0] * K[i] * S[i]);
        outG[i] = round_sat(static_cast<float>(G[i]) - mul[1] * K[i] * S[i]);
        outB[i] = round_sat(static_cast<float>(B[i]) - mul[2] * K[i] * S[i]);
        // Counts cells, not channels: a cell with all three outputs below 1 adds one.
        if (outR[i] < 1 || outG[i] < 1 || outB[i] < 1) ++low;
    }
    return low;
}

// Needs a grid that satisfies grid_fits, and K and P already rebuilt. S, Rc, Gc and Bc are
// overwritten, and gain is changed in place only if the final status is 0.
Trace compensate(int* gain, const Run& run, const Planes& p)
{
    const int n = run.w * run.h;
    // The upper-left of the four middle cells on an even grid: for 40 x 30 it is 14 * 40 + 19 =
    // 579.
    const int c = (run.h / 2 - 1) * run.w + run.w / 2 - 1;
    Trace tr{};
    const float none[3] = {0.0f, 0.0f, 0.0f};
    const float* mul = run.mul;
    // Written as !(x > 0) so that a NaN centre fails the test as well as a zero or negative one.
    if (!run.usable || !(p.K[c] > 0.0f) || !(p.P[c] > 0.0f)) {
        tr.status = run.status + 1;
        for (int i = 0; i < n; ++i) p.S[i] = 0.0f;
        // With the zero scale map and zero factors, finite kernels take nothing off the
        // statistics, and the trace offsets come out as 0.
        mul = none;
    } else {
        tr.status = run.status;
        // S first holds R / K, and the minimum must be read before the same plane is overwritten
        // with the scale map.
        IR_leak_tsfso_kernel_normalize(run.R, p.K, p.S, n);
        tr.minimum = IR_leak_min(p.S, n);
        // The smaller of the two: a minimum of 300 with a bound of 200 gives 200. A NaN minimum
        // fails the comparison and also gives the bound.
        tr.bottom = tr.minimum < run.t.r_lowbound ? tr.minimum : run.t.r_lowbound;
        const float s0 = run.g * (run.t.ir_scale * tr.bottom);
        if (run.protect)
            protected_scale_map(s0, p.K, run.t.protect_strength, p.P, run.R, p.S, n);
        else
            for (int i = 0; i < n; ++i) p.S[i] = s0;
    }
    // Adds the number of cells with an output below 1 to the status, so one such cell is enough to
    // turn a 0 status nonzero and block the gain update below.
    tr.status += compensate_rgb(p.Rc, p.Gc, p.Bc, run.R, run.G, run.B, p.K, p.S, n, mul);
    for (int k = 0; k < 3; ++k) tr.offset[k] = mul[k] * p.K[c] * p.S[c];

    // Must be read before the loop, which overwrites the gains in place.
    tr.gain_in = gain[c];
    if (tr.status == 0) {
        // R = 1000 compensated to 950 turns a gain of 4096 into 0.95 * 4096 = 3891.2, stored as
        // 3891.
        for (int i = 0; i < n; ++i)
            gain[i] = round_sat(static_cast<float>(p.Rc[i]) / static_cast<float>(run.R[i]) *
                                static_cast<float>(gain[i]));
    }
    tr.gain_out = gain[c];
    return tr;
}

void log_head(const char* tag, const char* fn, const Trace& tr)
{
    utilLOGD(LSC_LOG_MODULE, tag, "[%s]p_tsf_cr_in_gain_central: %d\n", fn, tr.gain_in);
    utilLOGD(LSC_LOG_MODULE, tag, "[%s]p_tsf_cr_out_gain_central: %d\n", fn, tr.gain_out);
    utilLOGD(LSC_LOG_MODULE, tag, "[%s]IR_leak_debug_info = %d\n", fn, tr.status);
}

// Call after compensate, with the same run and planes, because it prints the compensated
// statistics and the trace. The first three entries of the table and of both kernels are read, so
// these must exist.
void log_model(const char* tag, const char* fn, const Run& run, const Planes& p, const Trace& tr)
{
    const auto d = [](float v) { return static_cast<double>(v); };
    const Tuning& t = run.t;
    // Has to stay the same formula as in compensate, or the centre values printed here would not
    // match the offsets in the trace.
    const int c = (run.h / 2 - 1) * run.w + run.w / 2 - 1;
    utilLOGD(LSC_LOG_MODULE, tag, "[%s]OACS_IR_scale: %f, protect_strength: %f \n", fn, d(t.ir_scale),
             d(t.protect_strength));
    utilLOGD(LSC_LOG_MODULE, tag, "[%s]color_ratio_R =%f, color_ratio_G =%f, color_ratio_B =%f\n", fn, d(t.ratio[0]),
             d(t.ratio[1]), d(t.ratio[2]));
    utilLOGD(LSC_LOG_MODULE, tag, "[%s]R_lowbound_threshold: %f,IR_leak_min = %f, final_bottom_value: %f \n", fn,
             d(t.r_lowbound), d(tr.minimum), d(tr.bottom));
    // Leaves out ir_scale, so this is not yet the s0 used for the scale map.
    utilLOGD(LSC_LOG_MODULE, tag, "[%s]final_bottom_value * (env_light_ / 4096) : %f\n", fn, d(run.g * tr.bottom));
    utilLOGD(LSC_LOG_MODULE, tag, "[%s]size_w =%d, size_h =%d\n", fn, run.w, run.h);
    for (int k = 0; k < 3; ++k)
        utilLOGD(LSC_LOG_MODULE, tag, "[%s]FW_IR_CALI_TBL[%d]=%d, IR_kernel[%d] =%f, protect_kernel[%d] =%f\n", fn, k,
                 run.tbl[k], k, d(p.K[k]), k, d(p.P[k]));
    utilLOGD(LSC_LOG_MODULE, tag, "[%s]debug_index=%d, IR_kernel =%f, protect_kernel =%f\n", fn, c, d(p.K[c]),
             d(p.P[c]));
    utilLOGD(LSC_LOG_MODULE, tag, "[%s]central apply IRmap_R =%f\n", fn, d(tr.offset[0]));
    utilLOGD(LSC_LOG_MODULE, tag, "[%s]central apply IRmap_G =%f\n", fn, d(tr.offset[1]));
    utilLOGD(LSC_LOG_MODULE, tag, "[%s]central apply IRmap_B =%f\n", fn, d(tr.offset[2]));
    utilLOGD(LSC_LOG_MODULE, tag, "[%s]tsfso_in_r_central: %d, tsfso_in_g_central: %d, tsfso_in_b_central: %d\n", fn,
             run.R[c], run.G[c], run.B[c]);
    utilLOGD(LSC_LOG_MODULE, tag, "[%s]tsfso_ot_r_central: %d, tsfso_ot_g_central: %d, tsfso_ot_b_central: %d\n", fn,
             p.Rc[c], p.Gc[c], p.Bc[c]);
}

}  // namespace lsc_ir_leak

// A zero kernel cell gives infinity, or NaN when the statistic is 0 too. Kernels mirrored from the
// packed quadrant have such cells in the middle row or column of an odd-sized grid.
int IR_leak_tsfso_kernel_normalize(const int* stats, const float* kernel, float* out, int n)
{
    for (int i = 0; i < n; ++i) out[i] = static_cast<float>(stats[i]) / kernel[i];
    return 0;
}

// Needs n >= 1, as values[0] is read unconditionally. An infinity loses to any finite value; a NaN
// is passed over unless it comes first, in which case it stays the result.
float IR_leak_min(const float* values, int n)
{
    float m = values[0];
    for (int i = 1; i < n; ++i)
        if (values[i] < m) m = values[i];
    return m;
}

// Fills a uniform map, as compensate does when protect is off; the unnamed parameters have no
// effect.
void IR_leak_IR_scale_map_predict(float scale, const float*, float, const float*, const int*, float* out, int n)
{
    for (int i = 0; i < n; ++i) out[i] = scale;
}

// Packs the three ratios in R, G, B order for compensate_rgb and returns its count of cells with
// an output below 1.
int IR_leak_IR_comp_rgb_core(int* outR, int* outG, int* outB, const int* R, const int* G, const int* B,
                             const float* kernel, const float* scaleMap, int n, float ratioR, float ratioG,
                             float ratioB)
{
    const float mul[3] = {ratioR, ratioG, ratioB};
    return lsc_ir_leak::compensate_rgb(outR, outG, outB, R, G, B, kernel, scaleMap, n, mul);
}

int IR_leak_gen_radial_distance(float* out, int width, int height)
{
    // On even sides the centre falls between cells: 40 x 30 gives (19.5, 14.5), so the nearest
    // cells are about 0.71 away and the corners about 24.3.
    const float cx = static_cast<float>(width - 1) / 2.0f;
    const float cy = static_cast<float>(height - 1) / 2.0f;
    for (int y = 0; y < height; ++y) {
        const float dy = cy - static_cast<float>(y);
        for (int x = 0; x < width; ++x) {
            const float dx = cx - static_cast<float>(x);
            out[int64_t{y} * width + x] =
                static_cast<float>(std::fabs(std::sqrt(static_cast<double>(dx * dx + dy * dy))));
        }
    }
    return 0;
}

// Falls with distance from about 0.143 at r = 0 towards 0.005. Distances must not be negative,
// since pow with a fractional exponent would give NaN. A side below 1 writes nothing.
void IR_leak_gen_protect_kernel(const float* r, float* out, int width, int height)
{
    const int64_t n = width > 0 && height > 0 ? int64_t{width} * height : 0;
    for (int64_t i = 0; i < n; ++i) {
        const float s = std::pow(r[i], 2.2f) + 39.210915f;
        out[i] = static_cast<float>(5.411106216430665 / static_cast<double>(s) + 0.005);
    }
}

// Is 1 at r = 0 and falls to one half where r^2.5 equals 50.478115, at r of about 4.8. The
// distances must not be negative here either.
int IR_leak_gen_IRkernel(const float* r, float* out, int width, int height)
{
    const int64_t n = width > 0 && height > 0 ? int64_t{width} * height : 0;
    for (int64_t i = 0; i < n; ++i) out[i] = 50.478115f / (std::pow(r[i], 2.5f) + 50.478115f);
    return 0;
}

int IR_correction_core(int* out, const int* in, float a, const float* kernel, int n, float b)
{
    for (int i = 0; i < n; ++i) {
        const int v = round_sat(static_cast<float>(in[i]) - kernel[i] * b * a);
        // Unlike compensate_rgb, this clamps at 0: an input of 100 less an offset of 120 gives 0,
        // not -20.
        out[i] = v < 0 ? 0 : v;
    }
    return 0;
}
