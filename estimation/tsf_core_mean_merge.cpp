// Mean alignment and percent merge of gain planes.
#include <cstdint>

#include "engine/TsfCore.h"
#include "lsc_common.h"
#include "platform/util_log.h"

namespace {
constexpr const char* kTag = "tsf_core";
constexpr int32_t kFull = 100;  // percent
}  // namespace

// Scales tbl in place by the ratio of the two integer means, pulling its mean towards that of ref,
// which is only read.
void TsfCore::align_mean(int* ref, int* tbl, int w, int h)
{
    const uint32_t n = (w > 0 && h > 0) ? static_cast<uint32_t>(w) * static_cast<uint32_t>(h) : 0u;
    // Unsigned totals wrap modulo 2^32, so the means hold only while each plane's sum stays below
    // that.
    uint32_t s_ref = 0;
    uint32_t s_tbl = 0;
    for (uint32_t i = 0; i < n; ++i) {
        s_ref += static_cast<uint32_t>(ref[i]);
        s_tbl += static_cast<uint32_t>(tbl[i]);
    }
    const uint32_t m_ref = n != 0 ? s_ref / n : 0u;
    const uint32_t m_tbl = n != 0 ? s_tbl / n : 0u;
    if (TSF_CORE_DBG_SWITCH[2] != 0)
        utilLOGD(LSC_LOG_MODULE, kTag, "[preview] align_mean: avg_gain=%d %d\n", static_cast<int>(m_ref),
                 static_cast<int>(m_tbl));
    // Signed 32-bit product and quotient; a zero mean gives 0 everywhere.
    for (uint32_t i = 0; i < n; ++i)
        tbl[i] = lsc::div32(lsc::mul32(tbl[i], lsc::wrap32(m_ref)), lsc::wrap32(m_tbl));
}

// Blends src into dst in place, with pct as the share dst keeps; at 100 dst stays untouched.
void TsfCore::merge_tbl(int* src, int* dst, int w, int h, int pct)
{
    if (pct == kFull || h < 1 || w < 1) return;
    const int n = w * h;
    const int32_t rest = lsc::sub32(kFull, pct);
    for (int i = 0; i < n; ++i) {
        // With dst 101, src 100 and pct 50, s is 10050; adding 50 gives 10100, hence 101.
        const int32_t s = lsc::add32(lsc::mul32(dst[i], pct), lsc::mul32(src[i], rest));
        dst[i] = lsc::div32(lsc::add32(s, kFull / 2), kFull);
    }
}
