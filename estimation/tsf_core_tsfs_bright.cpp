// TSFS brightness gain of the frame: the LV and histogram gains, each
// optionally blended toward 1.0, their product blended again, or the fixed
// gain of the tuning.
#include <cstdint>
#include <cstring>

#include "engine/TsfCore.h"
#include "lsc_common.h"
#include "lsc_tsfs_bright.h"
#include "platform/util_log.h"

namespace {
// Computes one integer brightness gain per call. The statistics, exposure values and tuning are
// gathered into one parameter block, TSFS_bright_core_util returns the two raw gains, and the
// enabled blends are applied to each gain and then to their product. The blend references come
// from tsfs_bright_hist_, which is read but not updated here.
constexpr const char* kTag = "tsf_core";
constexpr int32_t kUnitGain = 1024;  // 1.0 of the result
constexpr int32_t kBlendOne = 256;   // blend weight of the gain alone

// (g * w + ref * (256 - w)) >> 8, wrapping in 32 bits.
int32_t blend(int32_t g, int32_t w, int32_t ref)
{
    // Weight 256 returns g and weight 0 returns ref. For g 1200, w 64 and ref 1024: (76800 +
    // 196608) >> 8 = 1068.
    return lsc::add32(lsc::mul32(g, w), lsc::mul32(ref, lsc::sub32(kBlendOne, w))) >> 8;
}
}  // namespace

int TsfCore::TsfsBrightCore(TSFS_CORE_PARA* para, int* gain)
{
    // Missing statistics still give the caller a usable unit gain and the normal return value.
    if (para == nullptr || para->p_tsfso == nullptr) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[TsfsBrightCore][Error] null statistics, gain %d\n", kUnitGain);
        *gain = kUnitGain;
        return 0;
    }
    TSFS_CORE_UTIL_PARA util{};
    util.debug = TSF_CORE_DBG_SWITCH[2];
    util.p_stat = para->p_tsfso;
    util.iso = para->iso;
    util.lv = para->lv;
    util.y = para->y;
    util.bit_depth = static_cast<int32_t>(EnvInfo_.Bitdepth);
    util.bayer = LscParam_.bayer;
    static_assert(sizeof util.tuning == sizeof EnvInfo_.TsfsBright + 2 * sizeof(int32_t));
    std::memcpy(&util.tuning, EnvInfo_.TsfsBright, sizeof util.tuning);
    const TSFS_BRIGHT_TUNING& t = util.tuning;

    QOR_TSFS_GET_BRIGHT_UTIL_STRUCT g{};
    TSFS_bright_core_util(&util, &g);
    const int32_t lv_raw = static_cast<int32_t>(g.lv_gain);
    const int32_t hist_raw = static_cast<int32_t>(g.hist_gain);
    const int32_t lv = t.lv_gain_blend_en != 0 ? blend(lv_raw, t.lv_gain_blend_wgt, tsfs_bright_hist_[0]) : lv_raw;
    const int32_t hg = t.hist_gain_blend_en != 0 ? blend(hist_raw, t.hist_gain_blend_wgt, tsfs_bright_hist_[1]) : hist_raw;
    // The product is not shifted back, so the scales of both gains multiply; tsfs_bright_hist_[2]
    // must be on that product scale.
    int32_t out = lsc::mul32(lv, hg);
    if (t.total_blend_en != 0) out = blend(out, t.total_blend_wgt, tsfs_bright_hist_[2]);

    const bool dbg = util.debug != 0;
    if (dbg) utilLOGD(LSC_LOG_MODULE, kTag, "[TsfsBrightCore] GAIN: isFix(%d) gain(%d)\n", t.fix_en, t.fix_gain);
    // Applied last, so a fixed gain bypasses the blends, while the log below can still show the
    // computed gains.
    if (t.fix_en != 0) out = t.fix_gain;
    if (dbg)
        utilLOGD(LSC_LOG_MODULE, kTag,
                 "[TsfsBrightCore] isFix(%d) gain(%d %d(%d) %d(%d)) smooth(%d %d %d) smooth frame num(%d %d %d)\n",
                 t.fix_en, out, lv, lv_raw, hg, hist_raw, t.total_blend_en, t.lv_gain_blend_en, t.hist_gain_blend_en,
                 t.total_blend_wgt, t.lv_gain_blend_wgt, t.hist_gain_blend_wgt);
    *gain = out;
    return 0;
}
