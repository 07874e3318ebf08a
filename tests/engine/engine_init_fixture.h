// A complete, valid host init record with every buffer it points to.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/TsfCore.h"
#include "lsc_table.h"
#include "tsf_host_records.h"

// Builds a host record that TsfInit accepts as it stands and owns the buffers behind it, so a test
// changes just the thing it examines. The constructor fills the buffers with patterns and then
// stores their addresses in rec; a vector that is resized later needs its address stored again.
// The object has to outlive the engine's use of it.
struct HostInit {
    // 4000 x 3000 image, 17 x 17 grid: 2 * (125 + 14 * 125 + 125) = 4000,
    // 2 * (92 + 14 * 94 + 92) = 3000.
    LSC_CONFIG_T cfg{4000, 3000, 125, 94, 125, 92, 125, 92, 17, 17, 17, 17, 0, 0, 0, 0};
    std::vector<uint8_t> nvram = std::vector<uint8_t>(TSF_NV_FURTHER_BLOCK + 16, 0);
    std::vector<int32_t> tuning = std::vector<int32_t>(1620, 0);
    std::vector<uint32_t> tsf = std::vector<uint32_t>(TSF_DATA_MIN_WORDS, 0);
    std::vector<uint32_t> golden = std::vector<uint32_t>(16 * 16 * LSC_WORDS_PER_BLOCK, 0);
    std::vector<uint32_t> flash = std::vector<uint32_t>(16 * 16 * LSC_WORDS_PER_BLOCK, 0);
    std::vector<int32_t> zlsc = std::vector<int32_t>(TSF_ZLSC_INFO_DATA + TSF_ZLSC_DATA_WORDS, 0);
    std::vector<int32_t> extend = std::vector<int32_t>(TSF_PARA_EXTEND_WORDS, 0);
    std::vector<uint8_t> work;
    // The fill is not zero, so bytes left alone can be told from zeros written by the engine.
    std::vector<uint8_t> debug = std::vector<uint8_t>(TSF_DEBUG_BUF_BYTES, 0xA5);
    QOR_TSF_INIT_INFO_STRUCT rec{};

    // work_bytes: the size the host allocates (the buffer-size answer).
    explicit HostInit(size_t work_bytes = 1761816) : work(work_bytes, 0)
    {
        // Each word gets its own value, R()[57] being 172 for instance, so reading a wrong index
        // shows.
        for (size_t i = 0; i < tuning.size(); ++i) tuning[i] = static_cast<int32_t>(3 * i + 1);
        // The product is cut to 32 bits: i = 2 gives 5308871522 - 4294967296 = 1013904226.
        for (size_t i = 0; i < tsf.size(); ++i) tsf[i] = static_cast<uint32_t>(i * 2654435761u);
        // Golden table: every channel of every block holds only c11 = 1.0 (Q15).
        for (size_t b = 0; b < golden.size() / LSC_WORDS_PER_BLOCK; ++b)
            for (int c = 0; c < 4; ++c)
                lsc_coef_field_set(&golden[b * LSC_WORDS_PER_BLOCK + LSC_WORDS_PER_CHANNEL * c], 11, 32768);
        for (size_t i = 0; i < zlsc.size(); ++i) zlsc[i] = static_cast<int32_t>(100 + i);
        for (size_t i = 0; i < extend.size(); ++i) extend[i] = static_cast<int32_t>(1000 + i);
        nv(TSF_NV_GRID_NUM_MAX_X, 17);
        nv(TSF_NV_GRID_NUM_MAX_Y, 17);
        nv(TSF_NV_ALGO_MODE, 1);
        nv(TSF_NV_EIS_EN, 1);
        nv(TSF_NV_FACE_EN, 1);
        nv(TSF_NV_MA_NUM, 4);
        nv(TSF_NV_FACE_CENTER_PCT, 70);
        nv(TSF_NV_FACE_WINDOW_PCT, 60);
        // nv takes byte offsets, hence the step of 4 per word.
        for (int i = 0; i < TSF_TSFS_BRIGHT_WORDS; ++i) nv(TSF_NV_TSFS_BRIGHT + 4 * i, 500 + i);

        rec.ImgWidth = 40;
        rec.ImgHeight = 30;
        rec.SensorWidth = 4000;
        rec.SensorHeight = 3000;
        rec.Bitdepth = 12;
        rec.pLscConfig = &cfg;
        rec.golden_gain_input = golden.data();
        rec.flash_gain_input = flash.data();
        rec.pTsfData = tsf.data();
        rec.pTuningPara = tuning.data();
        rec.WorkingBufAddr = work.data();
        rec.DebugAddr = debug.data();
        rec.DebugFlag = 0;
        rec.pNvram = reinterpret_cast<NVRAM_CAMERA_SHADING_STRUCT*>(nvram.data());
        rec.pZlscInfo = zlsc.data();
        rec.pParaExtend = extend.data();
    }
    // A copied rec would still point at the cfg and buffers of the original.
    HostInit(const HostInit&) = delete;
    HostInit& operator=(const HostInit&) = delete;

    // memcpy works at unaligned offsets too. There is no range check, so offset + 4 must stay
    // within nvram.
    void nv(uint32_t offset, int32_t v) { std::memcpy(nvram.data() + offset, &v, sizeof v); }
    int32_t* R() { return tuning.data(); }
};

// The 32-bit word at byte `offset` of a buffer.
inline uint32_t word_at(const uint8_t* p, size_t offset)
{
    uint32_t v;
    std::memcpy(&v, p + offset, sizeof v);
    return v;
}
