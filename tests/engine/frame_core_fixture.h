// A core set up through TsfCoreSetEnvInfo for the per-frame tests: a
// 17 x 17 table over a 4000 x 3000 image, zero TSF data, a unit golden
// table, 12-bit statistics and, on request, a debug buffer.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/TsfCore.h"
#include "lsc_table.h"

// A coefficient table of 16 x 16 blocks whose channels hold only c11.
inline std::vector<uint32_t> flat_coef_table(int32_t c11)
{
    std::vector<uint32_t> t(32 * 256, 0);
    for (int b = 0; b < 256; ++b)
        for (int c = 0; c < 4; ++c) lsc_coef_field_set(&t[32 * b + 8 * c], 11, lsc_coef_encode(c11));
    return t;
}

struct FrameCore {
    TsfCore* c = TsfCore::getInstance();
    std::vector<int32_t> raw = std::vector<int32_t>(1700, 0);        // the core's tuning array
    std::vector<int32_t> frame_raw = std::vector<int32_t>(1700, 0);  // the frame's tuning array
    TSF_CORE_TUNING_PARA tuning{};
    LSC_PARAM_T geom{};
    std::vector<uint32_t> tsf = std::vector<uint32_t>(TSF_DATA_MIN_WORDS, 0);
    std::vector<uint32_t> golden = flat_coef_table(32768);
    std::vector<uint32_t> stats = std::vector<uint32_t>(3 * TSF_TSFSO_N, 100);
    std::vector<uint8_t> work;
    std::vector<uint8_t> debug;
    TSF_CORE_ENV_INFO_STRUCT env{};

    explicit FrameCore(bool debug_flag = false, int32_t algo_mode = TSF_HYBRID)
    {
        TSF_CORE_INIT_SZIE size{17, 17};
        work.assign(c->TsfCoreGetWorkingBuffSize(&size), 0);
        geom.img_width = 4000;
        geom.img_height = 3000;
        compute_block_length(4000, 17, &geom.ShadingBlk_Width, &geom.ShadingBlk_LastWidth,
                             &geom.ShadingBlk_FirstWidth);
        compute_block_length(3000, 17, &geom.ShadingBlk_Height, &geom.ShadingBlk_LastHeight,
                             &geom.ShadingBlk_FirstHeight);
        geom.grid_x = geom.grid_y = 17;
        geom.grid_num_max_x = geom.grid_num_max_y = 17;
        tsf_tuning_from_raw(raw.data(), &tuning);
        tuning.TS_TS = 1;
        tuning.MA_NUM = 4;
        env.ImgWidth = 40;
        env.ImgHeight = 30;
        env.Bitdepth = 12;
        env.SensorWidth = 4000;
        env.SensorHeight = 3000;
        env.WorkingBufAddr = work.data();
        env.pLscConfig = &geom;
        env.golden_gain_input = golden.data();
        env.flash_gain_input = golden.data();
        env.pTsfData = tsf.data();
        env.pTuningPara = &tuning;
        env.ModeAlgo = algo_mode;
        if (debug_flag) {
            debug.assign(TSF_DEBUG_BUF_BYTES, 0);
            env.DebugAddr = debug.data();
            env.DebugFlag = 1;
        }
        init_result = c->TsfCoreSetEnvInfo(&env);
    }
    ~FrameCore() { c->destroyInstance(c); }
    FrameCore(const FrameCore&) = delete;
    FrameCore& operator=(const FrameCore&) = delete;

    // A preview frame on the golden table and the fixture's statistics.
    TSF_CORE_PROC_INFO_STRUCT frame()
    {
        TSF_CORE_PROC_INFO_STRUCT f;
        f.ShadingTbl = golden.data();
        f.TSFSO = stats.data();
        f.pTsfData = tsf.data();
        tsf_tuning_from_raw(frame_raw.data(), &f.TuningPara);
        f.smooth_en = 1;
        f.curMode = 0;
        return f;
    }
    // Frame input and statistics image, as the per-frame road gives them.
    int start(TSF_CORE_PROC_INFO_STRUCT& f)
    {
        const int r = c->TsfCoreSetProcInfo(&f);
        c->TsfCoreSetImg(f.TSFSO);
        return r;
    }

    int init_result = -1;
};
