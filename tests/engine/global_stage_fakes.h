// What the scripted global-stage estimators return and what they saw.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/TsfCore.h"

// A test fills the script half before it runs the step and reads the record half afterwards. The
// script defaults give zero results.
struct GlobalStageFake {
    // Script.
    std::vector<int32_t> m1 = std::vector<int32_t>(TSF_TSFSO_N, 0);
    std::vector<int32_t> m2 = std::vector<int32_t>(TSF_TSFSO_N, 0);
    int32_t uv_result = 0;
    int32_t pq_result = 0;
    int16_t poly_hr = 0, poly_hb = 0;
    int32_t hr_pq = 0, hb_pq = 0;
    int32_t hr_cur = 0, hb_cur = 0;
    // Record.
    int sck_calls = 0, env_calls = 0, pq_calls = 0, poly_calls = 0, pq_hrhb_calls = 0, hrhb_calls = 0;
    TSF_SCK_PARAM_T sck{};
    int sck_w = 0, sck_h = 0;
    float sck_cx = 0, sck_cy = 0;
    bool env_null_planes = false;
    TSF_AE_AWB_DATA_T env_ae{};
    TSF_CS_CHANNEL_DATA_T env_cs{};
    TSF_HYBRID_UV_LIMIT_T env_lim{};
    // Starts at -1 so that a call passing 0 can be told from no call.
    int env_use_awb = -1, env_use_cs_log = -1, env_mode = -1;
    std::vector<int32_t> pq_R, pq_G, pq_B;
    TSF_POLY22_GROUP_T poly_group{};
    // The two incoming ratios start at -1 for the same reason, since 0 is a likely input.
    int16_t poly_u = 0, poly_v = 0, poly_hr_in = -1, poly_hb_in = -1;
    TSF_POLY22_GROUP_T pq_hrhb_group{};
    TSF_COORDINATE_T pq_hrhb_point{};
};

extern GlobalStageFake g_fake;
