// Construction defaults of the core and of the frame record.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/TsfCore.h"
#include "support/log_capture.h"

namespace {

// Builds the core through getInstance and reads its members before any other call has changed
// them. The instance is handed back at the end, so the changes of one test stay out of the next.
TEST(TsfCoreObject, ConstructionDefaults)
{
    // The capture has to exist before getInstance, otherwise a line printed during construction
    // would be missed and the check below would prove nothing.
    LogCapture log;
    TsfCore* c = TsfCore::getInstance();
    EXPECT_FALSE(log.contains("constructor"));  // switch words start cleared
    EXPECT_EQ(c->TsfCoreGetState(), 0u);
    EXPECT_EQ(c->blk_, 64);
    EXPECT_EQ(c->grid_, 65);
    EXPECT_EQ(c->working_buff_size_, 2358296u);
    EXPECT_EQ(c->EnvInfo_.pLscConfig, &c->LscParam_);
    EXPECT_EQ(c->EnvInfo_.pTuningPara, &c->TuningPara_);
    EXPECT_EQ(c->ZlscDat_.center_x, 60);
    EXPECT_EQ(c->ZlscDat_.center_y, 45);
    EXPECT_EQ(c->ZlscDat_.fdac_num, 11);
    EXPECT_EQ(c->ZlscDat_.zdac_num, 6);
    EXPECT_EQ(c->ZlscDat_.fdac_coef[0][0], 0);
    EXPECT_EQ(c->ZlscPara_.mode, 0);
    EXPECT_EQ(c->ZlscPara_.para[0], 120);
    EXPECT_EQ(c->ZlscPara_.para[1], 90);
    EXPECT_EQ(c->ZlscPara_.para[2], 128);
    EXPECT_EQ(c->ZlscPara_.para[3], 0);
    EXPECT_EQ(c->tsfs_bright_hist_[0], 32);
    EXPECT_EQ(c->tsfs_bright_hist_[1], 32);
    EXPECT_EQ(c->tsfs_bright_hist_[2], 1024);
    EXPECT_EQ(c->global_wgt_lambda, 4096);
    EXPECT_EQ(c->wgt_cr_bnd, 0);
    EXPECT_EQ(c->total_num_frames_, 0u);
    EXPECT_EQ(c->AdaProcessState_, 0);
    EXPECT_EQ(c->p_out_shading_tbl_, nullptr);
    EXPECT_EQ(c->p_exif_, nullptr);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(c->TSF_CORE_DBG_SWITCH[i], 0) << i;
    // The frame record's defaults do not survive in the core.
    EXPECT_EQ(c->ProcInfo_.awb_gain[0], 0);
    EXPECT_EQ(c->ProcInfo_.HybridPara[561], 0);
    EXPECT_EQ(c->ProcInfo_.CSENSOR_Value[0], 0.0f);
    c->destroyInstance(c);
}

TEST(TsfCoreObject, ReciprocalTable)
{
    // Entry i holds 65536 / i with the fraction dropped: 65536 / 3 = 21845.33 gives 21845 and
    // 65536 / 39 = 1680.41 gives 1680. Entry 0 has no reciprocal and stays 0.
    TsfCore* c = TsfCore::getInstance();
    EXPECT_EQ(c->recip_lut_[0], 0);
    EXPECT_EQ(c->recip_lut_[1], 0);  // 65536 does not fit 16 bits
    EXPECT_EQ(c->recip_lut_[2], 32768);
    EXPECT_EQ(c->recip_lut_[3], 21845);
    EXPECT_EQ(c->recip_lut_[39], 1680);
    c->destroyInstance(c);
}

TEST(TsfCoreObject, OacsInfoRecordHasItsOwnStorage)
{
    TsfCore* c = TsfCore::getInstance();
    // 40 entries of 16 bits are 80 bytes, the same size as IR_leak_info, so a shared address range
    // starting at the table would show up in the comparison.
    uint16_t before[40];
    std::memcpy(before, c->recip_lut_, sizeof before);
    std::memset(c->IR_leak_info, 0xA5, sizeof c->IR_leak_info);
    EXPECT_EQ(sizeof c->IR_leak_info, 80u);
    EXPECT_EQ(std::memcmp(before, c->recip_lut_, sizeof before), 0);
    // It follows the two scalings directly.
    EXPECT_EQ(reinterpret_cast<char*>(c->IR_leak_info), reinterpret_cast<char*>(&c->oacs_tb_) + sizeof(float));
    c->destroyInstance(c);
}

TEST(TsfCoreObject, DestroyNullDoesNothing)
{
    TsfCore* c = TsfCore::getInstance();
    // A null argument must leave the live instance alone, which is why a member is read through c
    // afterwards.
    c->destroyInstance(nullptr);
    EXPECT_EQ(c->blk_, 64);
    c->destroyInstance(c);
}

TEST(TsfCoreObject, DestructorLineFollowsDebugSwitch)
{
    LogCapture log;
    TsfCore* c = TsfCore::getInstance();
    // The switch is set after construction because the words start at 0. The destructor reads it
    // while the object still exists, and the captured line is checked once the core is gone.
    c->TSF_CORE_DBG_SWITCH[2] = 1;
    c->destroyInstance(c);
    EXPECT_TRUE(log.has("[~TsfCore] destructor\n"));
}

TEST(TsfProcInfo, DefaultConstructor)
{
    // The record stands alone here, so its own defaults are visible. The zeros at 560 and 589 mark
    // the two ends of the nonzero run from 561 to 588.
    TSF_CORE_PROC_INFO_STRUCT p;
    EXPECT_EQ(p.ShadingTbl, nullptr);
    EXPECT_EQ(p.curMode, 0);
    EXPECT_EQ(p.HybridPara[559], 0);
    EXPECT_EQ(p.HybridPara[560], 0);
    EXPECT_EQ(p.HybridPara[561], 905720);
    EXPECT_EQ(p.HybridPara[584], -2690172);
    EXPECT_EQ(p.HybridPara[588], 702546);
    EXPECT_EQ(p.HybridPara[589], 0);
    EXPECT_EQ(p.CsPara[0], 0);
    EXPECT_EQ(p.CsPara[1], 778009);
    EXPECT_EQ(p.CsPara[8], 156663);
    for (int i = 9; i <= 13; ++i) EXPECT_EQ(p.CsPara[i], 4096) << i;
    EXPECT_EQ(p.CsPara[14], 0);
    EXPECT_EQ(p.CsPara[33], 400);
    EXPECT_EQ(p.CsPara[44], 850);
    EXPECT_EQ(p.CsPara[45], 595);
    EXPECT_EQ(p.CsPara[46], 0);
    EXPECT_EQ(p.awb_gain[0], 512);
    EXPECT_EQ(p.awb_gain[2], 512);
    EXPECT_EQ(p.CSENSOR_Value[0], 1000.0f);
    EXPECT_EQ(p.CSENSOR_Value[3], 2.2f);
    EXPECT_EQ(p.CSENSOR_Value[15], 27.9f);
    EXPECT_EQ(p.OacsPara[0], 0);
}

}  // namespace
