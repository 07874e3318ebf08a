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
    std::unique_ptr<TsfCaptureFixture> f = std::make_unique<TsfCaptureFixture>();
    std::vector<uint32_t> refined;
    int weighted_cur = -1;
};

// The capture of frame `index`, smoothed against prev when there is one.
Capture refine(const SyntheticHost& host, int index, int mode, Capture* prev)
{
    Capture c;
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

// Preview frames, a capture, preview frames, a second capture.
TEST(TsfPlusRoad, TwoCapturesSmoothedInMode0)
{
    SyntheticHost host;
    ASSERT_EQ(host.init(), S_TSF_OK);
    for (int i = 0; i < 4; ++i) ASSERT_EQ(host.run_frame(i, 0), S_TSF_OK);
    ASSERT_EQ(host.run_frame(4, 1), S_TSF_OK);
    Capture first = refine(host, 4, 0, nullptr);
    for (int i = 5; i < 7; ++i) ASSERT_EQ(host.run_frame(i, 0), S_TSF_OK);
    ASSERT_EQ(host.run_frame(7, 1), S_TSF_OK);
    const Capture second = refine(host, 7, 0, &first);

    EXPECT_EQ(first.weighted_cur, -1);  // no previous capture: no smoothing
    // Luma and CHD cues 0, the colour-sensor cue 13 of 32: 32768 - 32 * 32 * 19.
    EXPECT_EQ(second.weighted_cur, 13312);
    EXPECT_NE(first.refined, second.refined);
    EXPECT_EQ(tsf_words_checksum(first.refined.data(), first.refined.size()), 0x18320d76u);
    EXPECT_EQ(tsf_words_checksum(second.refined.data(), second.refined.size()), 0x1fcc0517u);
}

}  // namespace
