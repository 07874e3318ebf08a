// Global term of the adaptive fit's regularised systems: the Gram matrix
// of the basis value planes and their projections on the global maps,
// weighted by the dark IR-leak scaled lambda; with the global stage off,
// the coefficient priors instead.
#include <algorithm>
#include <cstdint>

#include "coef/tsf_fit_common.h"
#include "engine/TsfCore.h"
#include "lsc_common.h"
#include "platform/util_log.h"

namespace {
using tsf_fit::kBases;
using tsf_fit::kTag;
constexpr float kGramScale = 1.0f / 256.0f;           // lambda * Gram -> matrix scale
constexpr float kRhsScale = 1.0f / 262144.0f;         // 2^-18: lambda * projection -> right-hand side

// Float dot product of two int32 planes in four interleaved partial sums
// (a fixed order, the same on every architecture).
float dot(const int32_t* a, const int32_t* b, int n)
{
    float acc[4] = {};
    int k = 0;
    for (; k + 4 <= n; k += 4)
        for (int l = 0; l < 4; ++l) acc[l] += static_cast<float>(a[k + l]) * static_cast<float>(b[k + l]);
    float tail = 0.0f;
    for (; k < n; ++k) tail += static_cast<float>(a[k]) * static_cast<float>(b[k]);
    return ((acc[0] + acc[1]) + (acc[2] + acc[3])) + tail;
}
}  // namespace

void TsfCore::compute_global_term(int n, int h, int w, bool floating_prior)
{
    if (n < 1 || n > kBases || h < 1 || w < 1 || h > TSF_TSFSO_N / w) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[compute_global_term][Error] n = %d (1..%d), h x w = %d x %d (1..%d cells)\n", n,
                 kBases, h, w, TSF_TSFSO_N);
        return;
    }
    const bool dbg = TSF_CORE_DBG_SWITCH[2] != 0;
    const int32_t* const hy = ProcInfo_.HybridPara;
    const int mode = ProcInfo_.curMode;

    if (hy[LSC_HYBRID_LF_GLOBAL_EN] == 0) {
        if (dbg) utilLOGD(LSC_LOG_MODULE, kTag, "[COMPUTE_GLOBAL_TERM] Coefficient global term\n");
        if (TuningPara_.PRIOR != 0 && p_prior_buf_ != nullptr) {
            init_tsf_config(shading_config, p_prior_buf_, p_exif_, floating_prior);
            tsf_fit::add_priors(*this);
        }
        return;
    }

    if (dbg) utilLOGD(LSC_LOG_MODULE, kTag, "[COMPUTE_GLOBAL_TERM] Hybrid global term\n");
    int64_t lambda = (int64_t{global_wgt_lambda} * hy[HYBRID_GLOBAL_LAMBDA]) >> 12;  // Q12 weight
    if (dbg) {
        utilLOGD(LSC_LOG_MODULE, kTag, "[DARK_IR_LEAK][%d] original lambda = %d\n", mode, hy[HYBRID_GLOBAL_LAMBDA]);
        utilLOGD(LSC_LOG_MODULE, kTag, "[DARK_IR_LEAK][%d] global_wgt_lambda = %d\n", mode, global_wgt_lambda);
        utilLOGD(LSC_LOG_MODULE, kTag, "[DARK_IR_LEAK][%d] modified lambda = %lld\n", mode,
                 static_cast<long long>(lambda));
    }
    lambda = std::max<int64_t>(lambda, hy[HYBRID_GLOBAL_LAMBDA_MIN]);
    lambda = std::min<int64_t>(lambda, hy[HYBRID_GLOBAL_LAMBDA_MAX]);
    const float lf = static_cast<float>(lambda);
    if (dbg) utilLOGD(LSC_LOG_MODULE, kTag, "[COMPUTE_GLOBAL_TERM] Lambda: %lld\n", static_cast<long long>(lambda));

    float gram[kBases * kBases] = {};
    float r1[kBases] = {};
    float r2[kBases] = {};
    const int cells = h * w;
    // A zero lambda makes every term 0 whatever the sums (a sat-cast NaN is 0 too).
    for (int i = 0; i < (lambda != 0 ? n : 0); ++i) {
        const int32_t* const bi = p_tsf_basis_a_ + i * TSF_TSFSO_N;
        for (int j = i; j < n; ++j) gram[i * kBases + j] = dot(bi, p_tsf_basis_a_ + j * TSF_TSFSO_N, cells);
        r1[i] = dot(bi, p_global_map_r_, cells);
        r2[i] = dot(bi, p_global_map_b_, cells);
    }

    const bool add = hy[LSC_HYBRID_LF_GLOBAL_MODE] == 0;
    auto put = [add](int32_t& dst, int32_t v) { dst = add ? lsc::add32(dst, v) : v; };
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            const float g = i <= j ? gram[i * kBases + j] : gram[j * kBases + i];
            const int32_t v = lsc_sat_cast<int32_t>(g * lf * kGramScale);
            put(M1_prior_[i * kBases + j], v);
            put(M2_prior_[i * kBases + j], v);
        }
        put(N1_prior_[i], lsc_sat_cast<int32_t>(r1[i] * lf * kRhsScale));
        put(N2_prior_[i], lsc_sat_cast<int32_t>(r2[i] * lf * kRhsScale));
    }
}
