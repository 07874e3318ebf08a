// Prior arrays of the adaptive fit, the fit reset and the sign-symmetric
// shifts.
#include <cstdint>
#include <type_traits>

#include "engine/TsfCore.h"
#include "lsc_common.h"
#include "platform/util_log.h"

namespace {

using lsc::mul32;

constexpr const char* kTag = "tsf_core_tbl";

}  // namespace

template <typename T>
T TsfCore::TSF_round_left_shift(T v, unsigned int n)
{
    using U = std::make_unsigned_t<T>;
    if (n >= sizeof(T) * 8) return 0;  // every bit leaves
    const U a = v < 0 ? U{0} - static_cast<U>(v) : static_cast<U>(v);
    const U s = static_cast<U>(a << n);
    return static_cast<T>(v < 0 ? U{0} - s : s);
}

template int TsfCore::TSF_round_left_shift<int>(int v, unsigned int n);
template long long TsfCore::TSF_round_left_shift<long long>(long long v, unsigned int n);

int TsfCore::TSF_round_right_shift(int v, unsigned int n)
{
    if (n >= 32) return 0;  // |v| + 2^(n-1) < 2^n for every int
    return lsc_round_shift(v, n);
}

void TsfCore::adaCoreReset()
{
    ada_done_ = 0;
    AdaProcessState_ = TSF_ADA_PROCESS_STATE_INIT;
}

// Prior arrays of the regularised systems (8 entries each):
//   prior_m_* = precision * strength, prior_n_* = mean * prior_m_*,
// then, when PRIOR is non-zero, prior_m_* shifted by d1 and prior_n_* by
// d2 (left for a positive amount, right with symmetric rounding for a
// negative one), which brings them to the scale of the normal equations.
int TsfCore::init_tsf_config(::shading_config& config, int* buffer, TSF_CORE_EXIF_DATA* exif, bool floating_prior)
{
    const bool dbg = TSF_CORE_DBG_SWITCH[2] != 0;
    p_exif_ = exif;
    ada_done_ = 0;
    prior_m_cr_ = buffer;
    prior_n_cr_ = buffer + 8;
    prior_m_cb_ = buffer + 16;
    prior_n_cb_ = buffer + 24;

    const int32_t prior = TuningPara_.PRIOR;
    int32_t hi = prior >> 4;  // CR strength
    int32_t lo = prior & 15;  // CB strength
    if (floating_prior) {
        if (dbg) utilLOGD(LSC_LOG_MODULE, kTag, "[Debug] init_tsf_config: Floating Prior!!!\n");
        hi = prior >> 8;  // tenths
        lo = prior & 255;
    }

    const int32_t* cr_mean = TuningPara_.CR_MEAN;
    const int32_t* cr_prec = TuningPara_.CR_ISS;
    const int32_t* cb_mean = TuningPara_.CB_MEAN;
    const int32_t* cb_prec = TuningPara_.CB_ISS;
    const int32_t* ds = TuningPara_.OR_DS;
    if (ProcInfo_.en_prior2 == 1 && ProcInfo_.curMode != 1 && ds != nullptr && ds[1090] != 0) {
        if (dbg) utilLOGD(LSC_LOG_MODULE, kTag, "[Debug] init_tsf_config: preview round2\n");
        cr_mean = ds + 1090;
        cb_mean = ds + 1100;
        cr_prec = ds + 1110;
        cb_prec = ds + 1120;
    }

    static constexpr int32_t kNone[8] = {};  // a core without tuning arrays
    if (cr_mean == nullptr || cr_prec == nullptr || cb_mean == nullptr || cb_prec == nullptr)
        cr_mean = cr_prec = cb_mean = cb_prec = kNone;

    for (int k = 0; k < 8; ++k) {
        int32_t m_cr = mul32(cr_prec[k], hi);
        int32_t m_cb = mul32(cb_prec[k], lo);
        if (floating_prior) {
            m_cr = static_cast<int32_t>((static_cast<int64_t>(m_cr) + 5) / 10);
            m_cb = static_cast<int32_t>((static_cast<int64_t>(m_cb) + 5) / 10);
        }
        prior_m_cr_[k] = m_cr;
        prior_n_cr_[k] = mul32(cr_mean[k], m_cr);
        prior_m_cb_[k] = m_cb;
        prior_n_cb_[k] = mul32(cb_mean[k], m_cb);
    }

    if (prior != 0) {
        const int32_t* c = config.cfg;
        const int d1 = 2 * c[1] - (c[8] + c[10]);
        const int d2 = c[1] + c[2] - (c[8] + c[9] + c[10]);
        auto shift = [this](int32_t v, int d) {
            if (d > 0) return TSF_round_left_shift<int>(v, static_cast<unsigned int>(d));
            if (d < 0) return TSF_round_right_shift(v, static_cast<unsigned int>(-d));
            return v;
        };
        for (int k = 0; k < 8; ++k) {
            prior_m_cr_[k] = shift(prior_m_cr_[k], d1);
            prior_m_cb_[k] = shift(prior_m_cb_[k], d1);
            prior_n_cr_[k] = shift(prior_n_cr_[k], d2);
            prior_n_cb_[k] = shift(prior_n_cb_[k], d2);
        }
    }
    return 0;
}
