// The capture road on the synthetic camera: preview frames and captures
// through code 14, each capture refined by TSF_Plus, the second one smoothed
// against the first as a camera host does it (it keeps the previous table,
// statistics, frame and OACS records).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "QORTsf.h"
#include "ShadingTrans.h"
#include "support/log_capture.h"
#include "support/tsf_capture_fixture.h"

namespace {

struct Capture {
    std::unique_ptr<TsfCaptureFixture> f;
    std::vector<uint32_t> refined;
    int weighted_cur = -1;
};

// The capture of frame `index`, smoothed against prev when there is one.
Capture refine(const SyntheticHost& host, int index, int mode, Capture* prev)
{
    Capture c;
    c.f = std::make_unique<TsfCaptureFixture>(host.cam.cfg);
    TsfCaptureFixture& f = *c.f;
    f.take_frame(host, index);
    f.smooth_against(prev != nullptr ? prev->f.get() : nullptr, prev != nullptr ? prev->refined.data() : nullptr,
                     mode);
    f.conf.debug = 1;
    LogCapture log;
    testing::internal::CaptureStdout();
    EXPECT_EQ(f.run(), 0);
    testing::internal::GetCapturedStdout();
    for (const CapturedLog& l : log.lines())
        std::sscanf(l.text.c_str(), "[TSF_Plus][capture_temporal_smoothing] Capture temporal weighted_cur %d",
                    &c.weighted_cur);
    EXPECT_EQ(f.out[f.table.size()], 0xA5A5A5A5u);
    c.refined.assign(f.out.begin(), f.out.begin() + static_cast<std::ptrdiff_t>(f.table.size()));
    return c;
}

struct Road {
    Capture first, second;
};

// Preview frames 0..3, a capture at 4, previews 5 and 6, a capture at 7;
// the second capture smoothed against the first in `mode`.
Road run_road(const SyntheticCameraConfig& cfg, int mode)
{
    SyntheticHost host(cfg);
    Road r;
    EXPECT_EQ(host.init(), S_TSF_OK);
    for (int i = 0; i < 8; ++i) {
        const bool capture = i == 4 || i == 7;
        EXPECT_EQ(host.run_frame(i, capture ? 1 : 0), S_TSF_OK) << i;
        if (capture) (i == 4 ? r.first : r.second) = refine(host, i, mode, i == 4 ? nullptr : &r.first);
    }
    return r;
}

TEST(TsfPlusRoad, TwoCapturesSmoothedInMode0)
{
    const Road r = run_road(SyntheticCameraConfig(), 0);
    EXPECT_EQ(r.first.weighted_cur, -1);  // no previous capture: no smoothing
    // Luma and CHD cues 0, the colour-sensor cue 13 of 32: 32768 - 32 * 32 * 19.
    EXPECT_EQ(r.second.weighted_cur, 13312);
    EXPECT_NE(r.first.refined, r.second.refined);
    EXPECT_EQ(tsf_words_checksum(r.first.refined.data(), r.first.refined.size()), 0x18320d76u);
    EXPECT_EQ(tsf_words_checksum(r.second.refined.data(), r.second.refined.size()), 0x1fcc0517u);
}

// The same road in mode 1 on 40 x 30 (the CNS stage off), with the
// golden-unit merge (its gains are the OACS record's OTP table) and the
// IR-leak and FIRF regenerations: the second capture's table is
// regenerated from its OACS record. The engine's frames run the hybrid
// road, so both captures' scalings are 0 and so is their blend.
TEST(TsfPlusRoad, TwoCapturesSmoothedInMode1)
{
    SyntheticCameraConfig cfg;
    cfg.ir_leak_block = true;
    cfg.gu_align_en = 1;
    const Road r = run_road(cfg, 1);
    EXPECT_EQ(r.first.refined, r.first.f->table);  // no previous capture, no CNS stage: the engine's table
    EXPECT_EQ(r.second.weighted_cur, 13312);
    EXPECT_EQ(r.second.f->oacs->tr, 0.0f);
    EXPECT_NE(r.second.refined, r.second.f->table);
    EXPECT_EQ(tsf_words_checksum(r.second.refined.data(), r.second.refined.size()), 0xbfc9ddb4u);
}

}  // namespace
