// Coefficient math utilities: a four-point lookup, the Q10 logarithm by
// table, the projection estimate of a coefficient pair, additive and matrix
// updates of a pair, the double rounding, multiple and remainder, and the G
// gain plane of a table.
#include <cstdint>
#include <cstring>

#include "TSF_utility.h"
#include "engine/TsfCore.h"
#include "lsc_common.h"
#include "platform/util_log.h"

// Entry i = round(1024 * ln(32 * i)) for i = 1..128, entry 0 = 0.
const int32_t ln_lut_q10[TSF_LN_LUT_SIZE] = {
    0,    3549, 4259, 4674, 4968, 5197, 5384, 5542, 5678, 5799, 5907, 6004, 6093, 6175, 6251, 6322, 6388,
    6450, 6509, 6564, 6617, 6667, 6714, 6760, 6803, 6845, 6885, 6924, 6961, 6997, 7032, 7065, 7098, 7129,
    7160, 7190, 7218, 7246, 7274, 7300, 7326, 7352, 7376, 7400, 7424, 7447, 7469, 7491, 7513, 7534, 7555,
    7575, 7595, 7614, 7634, 7652, 7671, 7689, 7707, 7724, 7742, 7758, 7775, 7791, 7808, 7823, 7839, 7855,
    7870, 7885, 7899, 7914, 7928, 7942, 7956, 7970, 7984, 7997, 8010, 8023, 8036, 8049, 8061, 8074, 8086,
    8098, 8110, 8122, 8134, 8145, 8157, 8168, 8179, 8190, 8201, 8212, 8223, 8233, 8244, 8254, 8265, 8275,
    8285, 8295, 8305, 8315, 8324, 8334, 8343, 8353, 8362, 8371, 8381, 8390, 8399, 8408, 8417, 8425, 8434,
    8443, 8451, 8460, 8468, 8477, 8485, 8493, 8501, 8509, 8517,
};

namespace {

using lsc::add32;
using lsc::mul32;
using lsc::sub32;

constexpr const char* kTag = "tsf_core";
constexpr int kMaxSet = 8;             // coefficients of one side
constexpr int kMaxPair = 2 * kMaxSet;  // the work areas hold (2 * 8)^2 entries
constexpr float kMatScale = 256.0f;    // the matrix update works on M / 256
constexpr double kRoundDead = 1e-6;

}  // namespace

// Clamps to the end values outside the knots and interpolates linearly between them. The knots in
// x must ascend.
int TsfCore::Interpolation_4_Points_1D_LUT(const int* x, const int* y, int v)
{
    if (v < x[0]) return y[0];
    if (v >= x[3]) return y[3];
    // k ends at the last segment whose start is not above v, so equal neighbouring knots are
    // passed over and span stays positive for ascending x.
    int k = 0;
    while (k < 2 && v >= x[k + 1]) ++k;
    const int32_t span = sub32(x[k + 1], x[k]);
    return add32(y[k], lsc::div32(mul32(sub32(y[k + 1], y[k]), sub32(v, x[k])), span));
}

int TsfCore::interp_log_lut(int x)
{
    if (x < 0) return 0;  // entry 0 is 0; nothing lies before it
    // For x = 48 the segment is 1 and both weights are 16: (4259 * 16 + 3549 * 16 + 16) >> 5 =
    // 3904.
    const int i = x >> 5;
    // From x = 4096 on the result stays at the last entry; this also keeps the read of entry i + 1
    // inside the table.
    if (i > 127) return ln_lut_q10[128];
    // Q10 logarithm; x >> 5 selects the segment, the low five bits weigh it.
    return (ln_lut_q10[i + 1] * (x & 31) + ln_lut_q10[i] * (32 * (i + 1) - x) + 16) >> 5;
}

// Projects each cell's log-ratio deviation from the frame centre onto eight basis maps. The first
// eight outputs belong to R/G, the next eight to B/G, so out needs 16 entries. A frame of uniform
// ratios yields zeros.
int TsfCore::init_coef_by_proj(int* planes, ::shading_config&, int* out)
{
    const int W = tsfso_width_;
    const int H = tsfso_height_;
    // The centre reference is a 2 x 2 block, which needs at least two rows and two columns.
    if (planes == nullptr || out == nullptr || p_tsf_basis_a_ == nullptr || W < 2 || H < 2 ||
        W * H > TSF_TSFSO_N) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[init_coef_by_proj][Error] no planes or basis maps, grid %d x %d\n", W, H);
        return 1;
    }
    const int n = W * H;
    const int* B = planes;
    const int* Gb = planes + n;
    const int* Gr = planes + 2 * n;
    const int* R = planes + 3 * n;

    int32_t sr = 0, sb = 0, sg = 0;
    for (int y = H / 2 - 1; y <= H / 2; ++y)
        for (int x = W / 2 - 1; x <= W / 2; ++x) {
            const int c = y * W + x;
            sr = add32(sr, R[c]);
            sb = add32(sb, B[c]);
            sg = add32(sg, add32(Gb[c], Gr[c]));
        }
    // Four samples are averaged for R and B but eight for green, two planes of four, hence the
    // different rounding terms and shifts. For a sum of 43, 45 >> 2 gives 11.
    const int32_t LR = interp_log_lut(add32(sr, 2) >> 2);
    const int32_t LB = interp_log_lut(add32(sb, 2) >> 2);
    const int32_t LG = interp_log_lut(add32(sg, 4) >> 3);
    const int32_t dr0 = sub32(LR, LG);
    const int32_t db0 = sub32(LB, LG);

    int32_t s[kMaxSet] = {};
    int32_t t[kMaxSet] = {};
    for (int i = 0; i < n; ++i) {
        const int32_t lg = interp_log_lut(add32(Gb[i], Gr[i]) >> 1);
        // Subtracting logarithms gives ln(R/G), so common brightness cancels. The deviation is
        // positive where R/G is lower than at the centre: 100 at the centre and 60 here give 40.
        const int32_t dr = sub32(dr0, sub32(interp_log_lut(R[i]), lg));
        const int32_t db = sub32(db0, sub32(interp_log_lut(B[i]), lg));
        for (int k = 0; k < kMaxSet; ++k) {
            const int32_t m = p_tsf_basis_a_[k * n + i];
            s[k] = add32(s[k], mul32(m, dr));
            t[k] = add32(t[k], mul32(m, db));
        }
    }
    for (int k = 0; k < kMaxSet; ++k) {
        // The scale is removed after the whole sum, so small products still add up instead of
        // being lost one by one.
        out[k] = TSF_round_right_shift(s[k], 16);
        out[kMaxSet + k] = TSF_round_right_shift(t[k], 16);
    }
    return 0;
}

void TsfCore::compute_tsf_del(int* delta, int* c, int n)
{
    if (n < 1 || n > kMaxSet) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[compute_tsf_del][Error] n = %d, expected 1..%d\n", n, kMaxSet);
        return;
    }
    // The increments are copied first, so c may overlap delta without an updated entry being read
    // back as an increment.
    int32_t d[kMaxPair];
    std::memcpy(d, delta, sizeof(int32_t) * static_cast<size_t>(2 * n));
    for (int i = 0; i < 2 * n; ++i) c[i] = add32(c[i], d[i]);
}

// Replaces c by (M + D)^-1 * (a * b - M * c), with D = diag(b) and a * b taken per element, and M
// by 256 * (M + D)^-1 * M. For a diagonal entry 768 with b = 256, a = 100 and c = 40, the new c is
// (25600 - 30720) / 1024 = -5 and the new entry is 192.
void TsfCore::transform_tsf_mat(int* c, int* M, int n, int* a, int* b)
{
    if (n < 0 || n > kMaxSet || p_mat_f_ == nullptr || p_mat_f_inv_ == nullptr || p_mat_i_ == nullptr) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[transform_tsf_mat][Error] n = %d (0..%d) or no work areas\n", n, kMaxSet);
        return;
    }
    const int N = 2 * n;
    // The matrices are packed row by row with stride N, not with the stride of the largest size.
    float* const F = p_mat_f_;
    float* const Fi = p_mat_f_inv_;
    int32_t* const Mn = p_mat_i_;

    // F = (M + diag(b)) / 256.
    for (int i = 0; i < N * N; ++i) F[i] = static_cast<float>(M[i]);
    for (int k = 0; k < N; ++k) F[k * (N + 1)] = static_cast<float>(add32(M[k * (N + 1)], b[k]));
    for (int i = 0; i < N * N; ++i) F[i] = F[i] / kMatScale;
    TSF_utility::utilinverse(F, static_cast<unsigned int>(N), Fi);

    // M' = F^-1 * M, single-precision products summed in double.
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j) {
            double s = 0.0;
            for (int k = 0; k < N; ++k) s += static_cast<double>(Fi[i * N + k] * static_cast<float>(M[k * N + j]));
            Mn[i * N + j] = TSF_round(s);
        }

    float v[kMaxPair];
    for (int i = 0; i < N; ++i) {
        float s = 0.0f;
        // Old c and old M are needed here, which is why the new matrix waits in Mn and the new
        // coefficients in cn until the end.
        for (int j = 0; j < N; ++j) s += static_cast<float>(mul32(c[j], M[i * N + j]));
        v[i] = static_cast<float>(mul32(a[i], b[i])) - s;
    }
    int32_t cn[kMaxPair];
    for (int i = 0; i < N; ++i) {
        double s = 0.0;
        for (int j = 0; j < N; ++j) s += static_cast<double>(Fi[i * N + j] * v[j]);
        // Inverting M / 256 gives an inverse 256 times too large. The division takes that out of
        // the coefficients, while the new M keeps the factor.
        cn[i] = TSF_round(s / static_cast<double>(kMatScale));
    }
    std::memcpy(c, cn, sizeof(int32_t) * static_cast<size_t>(N));
    std::memcpy(M, Mn, sizeof(int32_t) * static_cast<size_t>(N * N));
}

// Rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3. A NaN fails both comparisons and
// gives 0.
int TsfCore::TSF_round(double x)
{
    // A zero pivot makes x infinite: the conversion saturates.
    if (x > kRoundDead) return lsc_sat_cast<int>(x + 0.5);
    if (x < -kRoundDead) return lsc_sat_cast<int>(x - 0.5);
    return 0;
}

// The two outputs sum to a. For a = 17 and m = 5 they are 15 and 2; for a = -3 they are 0 and -3.
void TsfCore::mul_rem(int a, int m, int* mult_out, int* rem_out)
{
    // Subtracting m until the rest is below m leaves a % m; below m
    // (negative a included) nothing is subtracted. m < 1 would never end.
    const int rem = (m >= 1 && a >= m) ? a % m : a;
    *mult_out = a - rem;
    *rem_out = rem;
}

int TsfCore::tsf_tbl_crcb_gain(const int* table)
{
    const int w = tsf_width_;
    const int h = tsf_height_;
    if (table == nullptr || p_xy_tsf_ == nullptr || p_tsf_gain_ == nullptr || p_g_gain_ == nullptr ||
        p_block_work_ == nullptr || w * h > TSF_TSFSO_N) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[tsf_tbl_crcb_gain][Error] no table or work areas\n");
        return 1;
    }
    // The gain planes must be filled before the greens are read from them below.
    Shading_TSF_int(&LscParam_, w, h, p_xy_tsf_, p_tsf_gain_, const_cast<int*>(table), nullptr, p_block_work_);
    if (TSF_CORE_DBG_SWITCH[2] != 0) utilLOGD(LSC_LOG_MODULE, kTag, "tsf_tbl_crcb_gain calll Shading_TSF_int()\n");
    const int n = w * h;
    // Planes of w * h cells lie one after another; the two greens are planes 1 and 2, and their
    // mean becomes the G gain.
    const int32_t* Gb = p_tsf_gain_ + n;
    const int32_t* Gr = p_tsf_gain_ + 2 * n;
    for (int i = 0; i < n; ++i) p_g_gain_[i] = add32(Gb[i], Gr[i]) >> 1;  // Q12
    return 0;
}
