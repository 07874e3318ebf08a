// The per-frame road with the table services of the synthetic camera on:
// golden-unit alignment and merge, and the focus-position transfer.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/AppTsf.h"
#include "engine/TsfCore.h"
#include "support/synthetic_camera.h"

namespace {

TsfCore* core_of(SyntheticHost& h)
{
    return reinterpret_cast<AppTsf*>(h.engine)->m_pTsfCore;
}

SyntheticCameraConfig services(int32_t slope, int32_t gu)
{
    SyntheticCameraConfig cfg;
    cfg.bydac_en = 1;
    cfg.bydac_ratio_slope = slope;
    cfg.gu_align_en = gu;
    return cfg;
}

// Gb gain at the far corner of the last block of a table.
int32_t corner(const std::vector<uint32_t>& t)
{
    return synthetic_table_gain(t.data(), 255, 1, 1, 1);
}

TEST(RoadServices, FocusTransferAndGoldenAlignmentRunEveryFrame)
{
    SyntheticHost full(services(0, 0));  // crop 0: the full-resolution table
    SyntheticHost crop(services(105, 0));
    SyntheticHost both(services(105, 1));
    for (SyntheticHost* h : {&full, &crop, &both}) ASSERT_EQ(h->init(), S_TSF_OK);
    const std::vector<uint32_t> golden = crop.cam.golden;
    for (int f = 0; f < 4; ++f) {
        for (SyntheticHost* h : {&full, &crop, &both}) ASSERT_EQ(h->run_frame(f, 0), S_TSF_OK) << f;
        // The smoothed DAC comes back to the host; the base table is restored.
        EXPECT_EQ(crop.in.dac_prev, crop.in.dac_now) << f;
        EXPECT_EQ(crop.cam.golden, golden);
        // The window lies inside the image: the cropped table's corner
        // gain is smaller than the full table's.
        EXPECT_LT(corner(crop.out_table), corner(full.out_table)) << f;
        EXPECT_GT(corner(full.out_table), 8192);
        // The unit's ratio rises toward the corner and is merged back.
        EXPECT_NE(both.out_table, crop.out_table) << f;
    }
    const TsfCore* c = core_of(both);
    EXPECT_NEAR(static_cast<double>(c->p_gu_align_ratio_[3 * TSF_TSFSO_N + TSF_TSFSO_W / 2 + TSF_TSFSO_N / 2]), 4096.0,
                4.0);
    EXPECT_GT(c->p_gu_align_ratio_[3 * TSF_TSFSO_N], 4096u + 80u);  // R near the corner
    EXPECT_NE(core_of(crop)->p_crop_work_, nullptr);
}

}  // namespace

namespace {

// Mode 1 with the camera's model: the output table is the model's radial
// gain at the frame's focus position, the same in every channel.
TEST(RoadServices, ZoomFocusModelIsTheOutputTable)
{
    SyntheticCameraConfig cfg;
    cfg.zlsc_mode = 1;
    cfg.zlsc_records = 1;
    SyntheticHost h(cfg);
    ASSERT_EQ(h.init(), S_TSF_OK);
    int32_t last = 0;
    for (int f = 0; f < 3; ++f) {
        ASSERT_EQ(h.run_frame(f, 0), S_TSF_OK) << f;
        const int32_t centre = synthetic_table_gain(h.out_table.data(), 8 * 16 + 8, 1, 0, 0);
        // The centre is (60, 45) of the 120 x 90 model: point (0, 0) is the farthest.
        const int32_t far = synthetic_table_gain(h.out_table.data(), 0, 1, 0, 0);
        EXPECT_NEAR(centre, 8192, 8) << f;
        // dac_now 300 + 10 f over 100..600: c = 0.40 + 0.1 (d - 100) / 500.
        const double c = 0.40 + 0.1 * (200 + 10 * f) / 500.0;
        EXPECT_NEAR(far, 8192 * (1 + c), 24) << f;
        EXPECT_GT(far, last);
        for (int ch : {0, 3}) EXPECT_EQ(synthetic_table_gain(h.out_table.data(), 0, ch, 0, 0), far);
        last = far;
    }
}

}  // namespace

namespace {

// The example host's run with the services on, and the zoom/focus model,
// pinned so that CI compares both architectures.
TEST(RoadServices, TablesArePinnedAcrossArchitectures)
{
    SyntheticCameraConfig cfg = services(105, 1);
    SyntheticHost h(cfg);
    ASSERT_EQ(h.init(), S_TSF_OK);
    for (int f = 0; f < 8; ++f) ASSERT_EQ(h.run_frame(f, (f + 1) % 4 == 0 ? 1 : 0), S_TSF_OK) << f;
    EXPECT_EQ(synthetic_tables_checksum(h.out_table, h.out_gain), 0x84af5fe2u);

    SyntheticCameraConfig z;
    z.zlsc_mode = 1;
    z.zlsc_records = 1;
    SyntheticHost m(z);
    ASSERT_EQ(m.init(), S_TSF_OK);
    ASSERT_EQ(m.run_frame(0, 0), S_TSF_OK);
    EXPECT_EQ(synthetic_tables_checksum(m.out_table, m.out_gain), 0xb7c07b95u);
}

}  // namespace

namespace {

// NVRAM alignment on, the frames' switch off: the compensation runs on the
// unity tables of the set-up, so the statistics pass unchanged.
TEST(RoadServices, AlignmentSkippedByTheHostCompensatesByOne)
{
    SyntheticCameraConfig cfg = services(0, 1);
    SyntheticHost on(cfg), off(services(0, 0));
    ASSERT_EQ(on.init(), S_TSF_OK);
    ASSERT_EQ(off.init(), S_TSF_OK);
    on.cam.cfg.gu_align_en = 0;  // frames without the host's switch
    ASSERT_EQ(on.run_frame(0, 0), S_TSF_OK);
    ASSERT_EQ(off.run_frame(0, 0), S_TSF_OK);
    const TsfCore* a = core_of(on);
    const TsfCore* b = core_of(off);
    EXPECT_GT(a->stat_maxval_, 1000u);
    EXPECT_EQ(a->stat_maxval_, b->stat_maxval_);
    for (int i : {0, 600, TSF_TSFSO_N - 1}) EXPECT_EQ(a->blk_sampled_.G[i], b->blk_sampled_.G[i]) << i;
}

}  // namespace
