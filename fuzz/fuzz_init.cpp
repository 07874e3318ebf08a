// Fuzz target of TsfInit: the buffer-size query, then an init record of
// the synthetic camera with its words mutated (image, sensor and bit-depth
// words, the LSC configuration, the pointers the record may leave null,
// the debug flag), mutated NVRAM words and system properties (switches and
// tuning overrides); when the engine takes the record, a configuration
// code may follow, then a preview and a capture frame run.
//
// Contract (the host's): the working buffer has the size the query
// reported for the block counts it was given; the golden, flash and
// golden-unit tables are tables of the configured grid (32 words a
// block); the NVRAM, tuning, zoom/focus and extended blocks have the
// camera's sizes; the frames' output buffers hold what their records say.
// A crash that only a smaller buffer causes is this harness's fault.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "QORTsf.h"
#include "engine/TsfCore.h"
#include "fuzz/fuzz_support.h"
#include "lsc_table.h"
#include "platform/util_property.h"
#include "support/synthetic_camera.h"
#include "tsf_frame_records.h"

namespace {

using lsc_fuzz::maybe_word;
using lsc_fuzz::word;

// NVRAM words the engine reads (byte offsets of the shading block).
constexpr size_t kNvramWords[] = {
    TSF_NV_BYDAC_CALI_18, TSF_NV_BYDAC_CALI_1C, TSF_NV_BYDAC_CALI_20, TSF_NV_BYDAC_CALI_24, TSF_NV_BYDAC_CALI_28,
    TSF_NV_ALIGN_GAIN_EN, TSF_NV_BYDAC_EN,      TSF_NV_LUMA_COMP_EN,  TSF_NV_VRA_EN,        TSF_NV_TS_TS,
    TSF_NV_ZLSC_MODE,     TSF_NV_BRIGHT_IMG_EN, TSF_NV_EIS_EN,        TSF_NV_FACE_EN,       TSF_NV_SMOOTH_INIT_NUM,
    TSF_NV_OIS_EN,        TSF_NV_ALGO_MODE,     TSF_NV_FEATURE_WORD,  TSF_NV_MA_NUM,        TSF_NV_GRID_NUM_MAX_X,
    TSF_NV_GRID_NUM_MAX_Y, TSF_NV_FACE_CENTER_PCT, TSF_NV_FACE_WINDOW_PCT, TSF_NV_BLK_EXT,  TSF_NV_CORNER_REPLACE,
    TSF_NV_BRIGHT_FIX,    TSF_NV_BRIGHT_GAIN,   TSF_NV_ASPECT_SCK_X,  TSF_NV_ASPECT_SCK_Y,
};

// Property keys: the switches and a sample of the tuning overrides.
constexpr const char* kProperties[] = {
    "vendor.debug.tsfcore.enable",       "vendor.debug.tsfcore_exifdbg.enable", "vendor.debug.gutsfcore.enable",
    "vendor.debug.bdtsfcore.enable",     "vendor.debug.bdtsfsoinfo.enable",     "vendor.debug.vratsfcore.enable",
    "vendor.debug.cns.enable",           "vendor.tsf.fd_enable",                "vendor.tsf.eis_enable",
    "vendor.tsf.brtimg_enable",          "vendor.tsf.vldrgn_enable",            "vendor.tsf.UT_enable",
    "vendor.tsf.oisdemo_enable",         "vendor.debug.tsfcore.alv",            "vendor.debug.tsfcore.owd",
    "vendor.debug.tsfcore.dsc",          "vendor.debug.tsfcore.tcr",            "vendor.debug.tsfcore.lt",
    "vendor.debug.tsfcore.crm3",         "vendor.debug.tsfcore.cbl7",           "vendor.debug.tsfcore.vec15",
    "vendor.debug.tsfcore.orl1",         "vendor.debug.tsfcore.ords0",          "vendor.debug.tsfcore.ords99",
};

struct Prepared {
    SyntheticCamera cam;
    std::vector<uint8_t> nvram;
    std::vector<int32_t> tuning;
    std::vector<uint8_t> debug = std::vector<uint8_t>(TSF_DEBUG_BUF_BYTES);
    std::vector<uint8_t> dump = std::vector<uint8_t>(TSF_DUMP_BYTES);
    Prepared() : nvram(cam.nvram), tuning(cam.tuning) {}
};

Prepared& prepared()
{
    static Prepared p;
    return p;
}

void put_nvram(std::vector<uint8_t>& nv, size_t off, int32_t v)
{
    std::memcpy(nv.data() + off, &v, sizeof v);
}

// A configuration that keeps the block rule (so that it passes the raw
// size check) on a grid the fuzz bytes choose, or any words.
LSC_CONFIG_T lsc_config(FuzzedDataProvider& f, const LSC_CONFIG_T& base)
{
    LSC_CONFIG_T c = base;
    if (f.ConsumeBool()) {
        c.grid_x = f.ConsumeIntegralInRange<int32_t>(2, 20);
        c.grid_y = f.ConsumeIntegralInRange<int32_t>(2, 20);
        c.img_width = 2 * f.ConsumeIntegralInRange<int32_t>(c.grid_x, 3000);
        c.img_height = 2 * f.ConsumeIntegralInRange<int32_t>(c.grid_y, 3000);
        compute_block_length(c.img_width, c.grid_x, &c.blk_width, &c.last_blk_width, &c.first_blk_width);
        compute_block_length(c.img_height, c.grid_y, &c.blk_height, &c.last_blk_height, &c.first_blk_height);
        c.grid_num_max_x = c.grid_x;
        c.grid_num_max_y = c.grid_y;
    }
    lsc_fuzz::mutate_config(f, &c, 2);
    return c;
}

// Table words of a grid (32 a block), 1 for a grid without blocks.
size_t table_words(const LSC_CONFIG_T& c)
{
    if (c.grid_x < 2 || c.grid_y < 2 || c.grid_x > 64 || c.grid_y > 64) return 1;
    return size_t{32} * static_cast<size_t>(c.grid_x - 1) * static_cast<size_t>(c.grid_y - 1);
}

std::vector<uint32_t> flat_table(size_t words)
{
    std::vector<uint32_t> t(words, 0);
    for (size_t b = 0; b + 32 <= words; b += 32)
        for (int c = 0; c < 4; ++c) lsc_coef_field_set(&t[b + 8 * c], 11, lsc_coef_encode(32768));
    return t;
}

// Frames on the statistics grid of the init record.
void frames(QORTsf* e, Prepared& p, const LSC_CONFIG_T& c, size_t words, const QOR_TSF_INIT_INFO_STRUCT& init)
{
    if (words < 32) return;
    std::vector<uint32_t> isp = flat_table(words), table(words), crr(words);
    std::vector<uint32_t> stats(3 * size_t{init.ImgWidth} * init.ImgHeight, 1800);
    const int32_t points = std::max(c.grid_x * c.grid_y, 289);
    std::vector<uint32_t> gain(4 * static_cast<size_t>(points));
    for (int32_t mode : {0, 1}) {
        QOR_TSF_SET_PROC_INFO_STRUCT in;
        p.cam.frame_input(mode, mode, isp.data(), &in);
        in.pStat = in.pStat2 = stats.data();
        QOR_TSF_RESULT_INFO_STRUCT out{};
        out.pTbl = table.data();
        out.pGainTbl = gain.data();
        out.tbl_bytes = static_cast<int32_t>(4 * words);
        out.gain_bytes = 16 * points;
        out.pDumpBuf = p.dump.data();
        out.dump_bytes = static_cast<int32_t>(p.dump.size());
        out.dump_en = 1;
        out.pCrrPrior2Tbl = crr.data();
        e->TsfFeatureCtrl(QORTSF_FEATURE_BATCH_FULL, &in, &out);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    lsc_fuzz::silence_log();
    prepared();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider f(data, size);
    Prepared& p = prepared();
    p.cam.nvram = p.nvram;
    p.cam.tuning = p.tuning;
    for (int n = f.ConsumeIntegralInRange<int>(0, 4); n > 0; --n)
        put_nvram(p.cam.nvram, f.PickValueInArray(kNvramWords), word(f, 0, 70));
    for (int n = f.ConsumeIntegralInRange<int>(0, 3); n > 0; --n) {
        char value[16];
        std::snprintf(value, sizeof value, "%d", word(f, -1, 2000));
        utilPropertySet(f.PickValueInArray(kProperties), value);
    }

    QORTsf* e = QORTsf::createInstance();
    QOR_TSF_BUF_SIZE_STRUCT sizes{word(f, 16, 64), word(f, 16, 64), 0, 0, 0};
    if (e->TsfFeatureCtrl(QORTSF_FEATURE_GET_BUF_SIZE, nullptr, &sizes) == S_TSF_OK && sizes.working_bytes > 0 &&
        sizes.working_bytes <= (1 << 26)) {
        std::vector<uint8_t> working(static_cast<size_t>(sizes.working_bytes));
        LSC_CONFIG_T cfg = lsc_config(f, p.cam.lsc_config);
        const size_t words = table_words(cfg);
        std::vector<uint32_t> golden = flat_table(words), flash = flat_table(words), gu = flat_table(words);
        QOR_TSF_INIT_INFO_STRUCT init = p.cam.init_record(working.data(), nullptr, 0);
        init.pLscConfig = f.ConsumeIntegralInRange<int>(0, 15) == 15 ? nullptr : &cfg;
        init.golden_gain_input = golden.data();
        init.flash_gain_input = flash.data();
        init.gu_coef_table = gu.data();
        init.ImgWidth = static_cast<uint16_t>(maybe_word(f, init.ImgWidth, 0, 80));
        init.ImgHeight = static_cast<uint16_t>(maybe_word(f, init.ImgHeight, 0, 60));
        init.SensorWidth = static_cast<uint16_t>(maybe_word(f, init.SensorWidth, 0, 8000));
        init.SensorHeight = static_cast<uint16_t>(maybe_word(f, init.SensorHeight, 0, 6000));
        init.Bitdepth = static_cast<uint32_t>(maybe_word(f, static_cast<int32_t>(init.Bitdepth), 0, 32));
        init.is_have_otp = static_cast<uint32_t>(maybe_word(f, 1, 0, 1));
        switch (f.ConsumeIntegralInRange<int>(0, 7)) {
        case 0: init.pTsfData = nullptr; break;
        case 1: init.pTuningPara = nullptr; break;
        case 2: init.WorkingBufAddr = nullptr; break;
        case 3: init.golden_gain_input = nullptr; break;
        case 4:
            init.DebugFlag = static_cast<uint32_t>(word(f, 0, 2));
            init.DebugAddr = f.ConsumeBool() ? p.debug.data() : nullptr;
            break;
        default: break;
        }
        if (e->TsfInit(&init, nullptr) == S_TSF_OK) {
            // A later configuration code (the camera's own grid, or a
            // mutation of it) before the frames.
            LSC_CONFIG_T later = lsc_config(f, p.cam.lsc_config);
            QOR_TSF_TBL_REQ_STRUCT req{&later, golden.data()};
            static constexpr unsigned kCodes[] = {QORTSF_FEATURE_FORWARD_TBL, QORTSF_FEATURE_SET_TBL_CHANGE,
                                                  QORTSF_FEATURE_BACKWARD_TBL};
            if (f.ConsumeBool()) e->TsfFeatureCtrl(f.PickValueInArray(kCodes), &req, nullptr);
            frames(e, p, cfg, words, init);
        }
    }
    e->destroyInstance(e);
    utilPropertyClearAll();
    return 0;
}
