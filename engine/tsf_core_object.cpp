// Creation, construction and destruction of the engine core.
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "engine/TsfCore.h"
#include "lsc_common.h"
#include "platform/util_log.h"

namespace {
constexpr const char* kTag = "tsf_core";
}

void callback() {}

TsfCore* TsfCore::getInstance()
{
    return new TsfCore();
}

void TsfCore::destroyInstance(TsfCore* p)
{
    if (p != nullptr) delete p;
}

TsfCore::~TsfCore()
{
    std::free(p_crop_work_);
    if (TSF_CORE_DBG_SWITCH[2]) utilLOGD(LSC_LOG_MODULE, kTag, "[%s] destructor\n", "~TsfCore");
    delete[] sicr_work_;
    delete[] sicr_ring_work_;
}

TsfCore::TsfCore()
{
    // Every data member is a plain record, array, scalar or pointer: clear
    // them all at once, from the first data member to the end of the
    // object. This also clears ProcInfo_ again after its default
    // constructor, so none of its defaults survive in the core.
    unsigned char* first = reinterpret_cast<unsigned char*>(TSF_CORE_DBG_SWITCH);
    unsigned char* end = reinterpret_cast<unsigned char*>(this) + sizeof(TsfCore);
    std::memset(first, 0, static_cast<size_t>(end - first));

    EnvInfo_.pLscConfig = &LscParam_;
    EnvInfo_.pTuningPara = &TuningPara_;

    ZlscDat_.center_x = 60;
    ZlscDat_.center_y = 45;
    ZlscDat_.fdac_num = 11;
    ZlscDat_.zdac_num = 6;
    ZlscPara_.mode = 0;
    ZlscPara_.para[0] = 120;
    ZlscPara_.para[1] = 90;
    ZlscPara_.para[2] = 128;
    blk_ = 64;
    grid_ = 65;
    working_buff_size_ = 2358296u;
    tsfs_bright_hist_[0] = 32;
    tsfs_bright_hist_[1] = 32;
    tsfs_bright_hist_[2] = 1024;
    global_wgt_lambda = 4096;

    // Reciprocals of the block averaging: 65536 / k kept in 16 bits, so
    // entry 1 holds 0 and entry 2 holds 32768.
    recip_lut_[0] = 0;
    for (int k = 1; k < 40; ++k) recip_lut_[k] = static_cast<uint16_t>(65536 / k);

    if (TSF_CORE_DBG_SWITCH[2]) utilLOGD(LSC_LOG_MODULE, kTag, "[%s] constructor\n", "TsfCore");
}
