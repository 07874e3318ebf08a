// Host records: configuration expansion, tuning mapping, NVRAM words.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tsf_host_records.h"

namespace {

TEST(HostRecords, ConfigurationExpansion)
{
    // Filled by position. Apart from the two grid counts the values all differ, so a swapped pair
    // of fields shows in the checks below.
    const LSC_CONFIG_T cfg{4000, 3000, 125, 93, 124, 99, 126, 98, 17, 17, 64, 48, 16, 8, 3, -1};
    LSC_PARAM_T p;
    // A non-zero fill: the zero checks at the end pass only if the expansion writes those words
    // itself.
    std::memset(&p, 0x77, sizeof p);
    lsc_config_expand(&cfg, &p);
    EXPECT_EQ(p.img_width, 4000);
    EXPECT_EQ(p.img_height, 3000);
    EXPECT_EQ(p.ShadingBlk_Width, 125);
    EXPECT_EQ(p.ShadingBlk_Height, 93);
    EXPECT_EQ(p.ShadingBlk_FirstWidth, 124);
    EXPECT_EQ(p.ShadingBlk_FirstHeight, 99);
    EXPECT_EQ(p.ShadingBlk_LastWidth, 126);
    EXPECT_EQ(p.ShadingBlk_LastHeight, 98);
    EXPECT_EQ(p.grid_x, 17);
    EXPECT_EQ(p.grid_y, 17);
    EXPECT_EQ(p.grid_num_max_x, 64);
    EXPECT_EQ(p.grid_num_max_y, 48);
    EXPECT_EQ(p.crop_begin_x, 16);
    EXPECT_EQ(p.crop_begin_y, 8);
    EXPECT_EQ(p.blk_ext, 3);
    EXPECT_EQ(p.corner_replace, -1);
    // Every other word is 0.
    EXPECT_EQ(p.crop_end_x, 0);
    EXPECT_EQ(p.crop_end_y, 0);
    EXPECT_EQ(p.bayer, 0);
    EXPECT_EQ(p.aspect_ratio_x, 0);
    EXPECT_EQ(p.aspect_ratio_y, 0);
    EXPECT_EQ(p.reserved15, 0);
    EXPECT_EQ(p.reserved16, 0);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(p.reserved21[i], 0) << i;
}

TEST(HostRecords, TuningPointsIntoTheHostArray)
{
    std::vector<int32_t> R(1600);
    // Each value names its index, so 1008 in DL_H1 means it came from R[8].
    for (int i = 0; i < 1600; ++i) R[i] = 1000 + i;
    // These words are zeroed so that OR_LV1 and OR_Y_TH are expected to be 0 and not an index
    // value.
    for (int i = 410; i <= 418; ++i) R[i] = 0;
    TSF_CORE_TUNING_PARA t;
    std::memset(&t, 0, sizeof t);
    // Set before the mapping, to show that it leaves these three fields alone.
    t.TS_TS = 1;
    t.MA_NUM = 4;
    t.SMOOTH_INIT_NUM = 2;
    tsf_tuning_from_raw(R.data(), &t);
    EXPECT_EQ(t.DL_CCT_ST, 1002);
    EXPECT_EQ(t.DL_H1, 1008);
    EXPECT_EQ(t.DL_SLV2, 1017);
    EXPECT_EQ(t.ISC, &R[18]);
    EXPECT_EQ(t.PCD, &R[34]);
    EXPECT_EQ(t.THRE_CR, 1050);
    EXPECT_EQ(t.OFF_PERC, 1056);
    int32_t* const arrays[10] = {t.CR_MEAN, t.CR_ISS, t.CB_MEAN, t.CB_ISS, t.CR_DEF,
                                 t.CB_DEF,  t.CR_UB,  t.CR_LB,   t.CB_UB,  t.CB_LB};
    // Ten arrays of 8 words each from index 57: the last starts at 129 and ends at 136, right
    // before vec at 137.
    for (int k = 0; k < 10; ++k) EXPECT_EQ(arrays[k], &R[57 + 8 * k]) << k;
    EXPECT_EQ(t.vec, &R[137]);
    EXPECT_EQ(t.MAP, &R[153]);
    EXPECT_EQ(t.OR_LV1, 0);
    EXPECT_EQ(t.OR_Y_TH, 0);
    EXPECT_EQ(t.OR_DS, &R[420]);
    // Not taken from R.
    EXPECT_EQ(t.TS_TS, 1);
    EXPECT_EQ(t.MA_NUM, 4);
    EXPECT_EQ(t.SMOOTH_INIT_NUM, 2);
    // Writes through the record land in the host's array.
    t.CR_MEAN[3] = 700;
    // CR_MEAN starts at 57, so its element 3 is R[60].
    EXPECT_EQ(R[60], 700);
}

TEST(HostRecords, NvramWordsAtTheirByteOffsets)
{
    std::vector<unsigned char> nv(0x600 + 4, 0);
    // Neighbouring bytes differ, so a read at a wrong offset or in the wrong byte order gives
    // another word.
    for (size_t i = 0; i < nv.size(); ++i) nv[i] = static_cast<unsigned char>(i * 7 + 1);
    const auto* block = reinterpret_cast<const NVRAM_CAMERA_SHADING_STRUCT*>(nv.data());
    for (uint32_t off : {0x18u, 0x2cu, 0x5cu, 0x42cu, 0x4a0u, 0x4b4u, 0x5e8u}) {
        int32_t want;
        // The expected word is built from raw bytes, independent of the struct's layout.
        std::memcpy(&want, &nv[off], 4);
        EXPECT_EQ(tsf_nvram_word(block, off), want) << std::hex << off;
    }
    // Little-endian host: byte 0x2c is the low byte of its word.
    EXPECT_EQ(tsf_nvram_word(block, TSF_NV_ALIGN_GAIN_EN) & 0xFF, (0x2c * 7 + 1) & 0xFF);
}

TEST(HostRecords, GlobalStageSpansCover36Words)
{
    // The window from 0x554 to 0x5ec is 0x98 bytes or 38 words, so the spans cannot fill it
    // completely unless they overlap.
    uint32_t words = 0;
    for (const TSF_NV_SPAN& s : TSF_NV_GLOBAL_STAGE_SPANS) {
        EXPECT_GE(s.offset, 0x554u);
        // Offsets are in bytes and lengths in words, hence the factor 4 for the end of a span.
        EXPECT_LE(s.offset + 4 * s.words, 0x5ecu);
        words += s.words;
    }
    EXPECT_EQ(words, 36u);
}

}  // namespace
