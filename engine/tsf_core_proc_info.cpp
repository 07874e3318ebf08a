// Default construction of the per-frame record.
#include <cstring>

#include "engine/tsf_core_records.h"

namespace {

// Hybrid block words 560..588: UV type, then the UV and P/Q white-point
// surfaces.
constexpr int32_t kHybridDefault[29] = {
    0,        905720,   -10661136, 15785396, 29368163, 10323587, -21042212, -198785,  -428184,  -423504,
    359296,   -6538269, 3220994,   17307239, 19480556, 18589289, 5600162,   10646393, 5185458,  -3521005,
    -2804953, -6043334, -17825,    -3420759, -2690172, 195953,   635044,    142213,   702546,
};

// Colour-sensor block: spectrum scales (words 1..8) and wavelengths
// (words 33..44).
constexpr int32_t kCsScale[8] = {778009, 299418, 219100, 187055, 517075, 122317, 91926, 156663};
constexpr int32_t kCsWavelength[12] = {400, 424, 473, 514, 547, 635, 685, 745, 595, 555, 450, 850};

constexpr float kCsValue[16] = {1000.0f, 4000.0f, 512.0f, 2.2f, 6.0f,  10.2f, 20.6f, 12.8f,
                                43.0f,   25.8f,   5.8f,   27.9f, 12.8f, 8.1f,  5.8f,  27.9f};

}  // namespace

void tsf_proc_info_clear(TSF_CORE_PROC_INFO_STRUCT* p)
{
    std::memset(static_cast<void*>(p), 0, sizeof *p);
}

TSF_CORE_PROC_INFO_STRUCT::TSF_CORE_PROC_INFO_STRUCT()
{
    tsf_proc_info_clear(this);
    std::memcpy(&HybridPara[LSC_HYBRID_UV_TYPE], kHybridDefault, sizeof kHybridDefault);
    std::memcpy(&CsPara[1], kCsScale, sizeof kCsScale);
    for (int i = 9; i <= 13; ++i) CsPara[i] = 4096;
    std::memcpy(&CsPara[33], kCsWavelength, sizeof kCsWavelength);
    CsPara[45] = 595;
    awb_gain[0] = awb_gain[1] = awb_gain[2] = 512;
    std::memcpy(CSENSOR_Value, kCsValue, sizeof kCsValue);
}
