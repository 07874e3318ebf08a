// Temporal smoothing of the CR and CB planes and the in-place crop.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/TsfCore.h"
#include "support/log_capture.h"

namespace {

constexpr int N = TSF_TSFSO_N;
constexpr int32_t kGuard = 0x5A5A5A5A;
constexpr size_t kDumpAt = 188672;

// A core with its planes and rings in vectors, each followed by guard words.
struct Smoother {
    TsfCore* c = TsfCore::getInstance();
    std::vector<int32_t> cr = std::vector<int32_t>(N + 4, kGuard), cb = std::vector<int32_t>(N + 4, kGuard);
    std::vector<int32_t> ring_cr = std::vector<int32_t>(TSF_HIST_SLOTS * N + 4, kGuard);
    std::vector<int32_t> ring_cb = std::vector<int32_t>(TSF_HIST_SLOTS * N + 4, kGuard);

    explicit Smoother(int ma_num, int w = TSF_TSFSO_W, int h = TSF_TSFSO_H)
    {
        c->p_gain_cr_ = cr.data();
        c->p_gain_cb_ = cb.data();
        c->p_ts_hist_cr_ = ring_cr.data();
        c->p_ts_hist_cb_ = ring_cb.data();
        c->TuningPara_.MA_NUM = ma_num;
        c->gain_plane_grid_ = {w, h};
    }
    ~Smoother() { c->destroyInstance(c); }

    // One frame: CR cell j = cr_of(j), CB cell j = -cr_of(j); returns the smoothed CR.
    template <typename F>
    std::vector<int32_t> frame(F cr_of, int cells = N)
    {
        for (int j = 0; j < cells; ++j) {
            cr[j] = cr_of(j);
            cb[j] = -cr_of(j);
        }
        c->temporal_smoothing();
        return std::vector<int32_t>(cr.begin(), cr.begin() + cells);
    }
    std::vector<int32_t> frame_of(int32_t v, int cells = N)
    {
        return frame([v](int) { return v; }, cells);
    }
    bool guards_intact() const
    {
        for (const std::vector<int32_t>* v : {&cr, &cb, &ring_cr, &ring_cb})
            for (size_t k = v->size() - 4; k < v->size(); ++k)
                if ((*v)[k] != kGuard) return false;
        return true;
    }
};

TEST(TemporalSmoothing, MovingAverageOverTheLastFrames)
{
    Smoother s(4);
    // The first frame is its own average.
    auto first = s.frame([](int j) { return 1000 + j; });
    for (int j = 0; j < N; ++j) ASSERT_EQ(first[j], 1000 + j) << j;
    EXPECT_EQ(s.c->total_num_frames_, 1u);
    EXPECT_EQ(std::memcmp(s.ring_cr.data(), first.data(), N * sizeof(int32_t)), 0);

    // Frame k holds cell 0 = 10 k and cell 1 = -7 k - 1 in CR, -10 k in CB
    // cell 0: from the fourth frame on the average runs over the last four.
    // The half is added before truncation toward zero, so an exact negative
    // mean -m gives -m + 1.
    Smoother q(4);
    auto input = [](int k) { return [k](int j) { return j == 0 ? 10 * k : (j == 1 ? -7 * k - 1 : 0); }; };
    EXPECT_EQ(q.frame(input(1))[1], -7);  // -8 alone, plus the half
    struct {
        int k;
        int32_t cell0, cell1, cb0;
    } const rows[] = {
        {2, 15, -11, -14},  // 30 / 2; -23 / 2 = -11.5; -15
        {3, 20, -14, -19},  // 60 / 3; -45 / 3; -20
        {4, 25, -18, -24},  // 100 / 4; -74 / 4 = -18.5; -25
        {5, 35, -25, -34},  // frames 2..5: 140 / 4; -102 / 4; -35
        {6, 45, -32, -44},  // frames 3..6
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.k);
        auto out = q.frame(input(row.k));
        EXPECT_EQ(out[0], row.cell0);
        EXPECT_EQ(out[1], row.cell1);
        EXPECT_EQ(q.cb[0], row.cb0);
        EXPECT_EQ(q.c->total_num_frames_, static_cast<uint32_t>(row.k));
    }
    EXPECT_TRUE(q.guards_intact());
}

TEST(TemporalSmoothing, CounterRestartsAfter65535AndAveragesSlotZero)
{
    Smoother s(4);
    s.frame_of(100);  // slot 0
    s.c->total_num_frames_ = 65535;
    auto out = s.frame_of(300);  // stored in slot 65535 mod 4 = 3
    EXPECT_EQ(s.c->total_num_frames_, 1u);
    EXPECT_EQ(s.ring_cr[3 * N], 300);
    EXPECT_EQ(out[0], 100);  // slot 0 alone
}

TEST(TemporalSmoothing, SmallPlanesUseTheirOwnCellsAndSlots)
{
    constexpr int kSmall = 17 * 17;
    Smoother s(3, 17, 17);
    std::fill(s.cr.begin(), s.cr.begin() + N, 77);
    s.frame_of(30, kSmall);
    auto out = s.frame_of(61, kSmall);
    EXPECT_EQ(out[0], 46);  // 91 / 2 = 45.5 + 0.5
    EXPECT_EQ(out[kSmall - 1], 46);
    EXPECT_EQ(s.cr[kSmall], 77);               // past the 289 cells: untouched
    EXPECT_EQ(s.ring_cr[kSmall], 61);          // slot 1 packed behind slot 0
    EXPECT_EQ(s.ring_cr[2 * kSmall], kGuard);  // no third slot yet
}

TEST(TemporalSmoothing, DumpHoldsTheCounterAndTheRingsBeforeTheFrame)
{
    Smoother s(4);
    s.frame_of(5);
    const size_t ring_bytes = TSF_HIST_SLOTS * N * sizeof(int32_t);
    const size_t end = kDumpAt + 4 + 2 * ring_bytes;
    std::vector<uint8_t> dump(end + 16, 0xee);
    s.c->pDumpDebugBuf_ = dump.data();
    s.c->dump_debug_bytes_ = static_cast<uint32_t>(end);
    std::vector<int32_t> cr_before(s.ring_cr.begin(), s.ring_cr.begin() + TSF_HIST_SLOTS * N);
    s.frame_of(9);

    uint32_t t = 0;
    std::memcpy(&t, dump.data() + kDumpAt, 4);
    EXPECT_EQ(t, 1u);
    EXPECT_EQ(std::memcmp(dump.data() + kDumpAt + 4, cr_before.data(), ring_bytes), 0);
    int32_t cb_slot0 = 0, cb_slot1 = 0;
    std::memcpy(&cb_slot0, dump.data() + kDumpAt + 4 + ring_bytes, 4);
    std::memcpy(&cb_slot1, dump.data() + kDumpAt + 4 + ring_bytes + N * 4, 4);
    EXPECT_EQ(cb_slot0, -5);
    EXPECT_EQ(cb_slot1, kGuard);  // this frame's slot, as it was before the frame
    for (size_t k = end; k < dump.size(); ++k) ASSERT_EQ(dump[k], 0xee) << k;
    for (size_t k = 0; k < kDumpAt; ++k) ASSERT_EQ(dump[k], 0xee) << k;

    // A buffer one byte short, or none at all, takes nothing; smoothing still runs.
    std::fill(dump.begin(), dump.end(), uint8_t{0xee});
    s.c->dump_debug_bytes_ = static_cast<uint32_t>(end - 1);
    EXPECT_EQ(s.frame_of(13)[0], 9);  // (5 + 9 + 13) / 3
    EXPECT_EQ(std::count(dump.begin(), dump.end(), uint8_t{0xee}), static_cast<long>(dump.size()));
    s.c->pDumpDebugBuf_ = nullptr;
    s.c->dump_debug_bytes_ = static_cast<uint32_t>(end);
    EXPECT_EQ(s.frame_of(17)[0], 11);
}

TEST(TemporalSmoothing, WindowOutsideTheTunedRangeStaysInTheRings)
{
    // MA_NUM 0 averages one frame, 11 at most the ten slots; the debug line
    // keeps the tuned value.
    Smoother zero(0);
    zero.c->TSF_CORE_DBG_SWITCH[2] = 1;
    LogCapture log;
    zero.frame_of(10);
    EXPECT_EQ(zero.frame_of(20)[0], 20);
    EXPECT_TRUE(log.contains("idx=0, tsf_size=1200, total_num_frames_=1, MV_AVE_FRAME_NUM=0"));
    EXPECT_TRUE(zero.guards_intact());

    Smoother eleven(11);
    for (int k = 1; k <= 12; ++k) eleven.frame_of(k);
    EXPECT_EQ(eleven.cr[0], 8);  // frames 3..12: 75 / 10 = 7.5 + 0.5
    EXPECT_TRUE(eleven.guards_intact());
}

TEST(TemporalSmoothing, PlaneSizeChangeRestartsTheAverage)
{
    constexpr int kSmall = 17 * 17;
    Smoother s(4);
    s.frame_of(100);
    s.frame_of(200);
    s.c->gain_plane_grid_ = {17, 17};
    EXPECT_EQ(s.frame_of(400, kSmall)[0], 400);  // only this frame
    EXPECT_EQ(s.frame_of(600, kSmall)[0], 500);  // this and the last one at 17 x 17
    EXPECT_EQ(s.c->total_num_frames_, 4u);       // the counter went on
    EXPECT_EQ(s.frame_of(800, kSmall)[0], 600);
    EXPECT_EQ(s.frame_of(1000, kSmall)[0], 700);  // four frames at this size: slots 0..3 again
    EXPECT_EQ(s.frame_of(1200, kSmall)[0], 900);

    // Rings seeded at the 17 x 17 flag's size, planes still 40 x 30.
    Smoother seeded(4);
    seeded.c->EnvInfo_.ParaExtend[255] = 1;
    seeded.c->TuningPara_.SMOOTH_INIT_NUM = 3;
    std::vector<int32_t> planes(4 * kSmall, 4096);
    seeded.c->temporal_smoothing_init(planes.data());
    ASSERT_EQ(seeded.c->total_num_frames_, 3u);
    EXPECT_EQ(seeded.frame_of(2048)[N - 1], 2048);
    EXPECT_EQ(seeded.c->total_num_frames_, 4u);
    EXPECT_TRUE(seeded.guards_intact());
}

TEST(TemporalSmoothing, GridOutsideThePlanesIsRefused)
{
    Smoother s(4, 41, 30);
    LogCapture log;
    s.frame_of(3);
    EXPECT_EQ(s.c->total_num_frames_, 0u);
    EXPECT_EQ(s.ring_cr[0], kGuard);
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST(CropTsfGain, MovesTheWindowOrRefusesIt)
{
    Smoother s(4);
    for (int j = 0; j < N; ++j) {
        s.cr[j] = j;
        s.cb[j] = -j;
    }
    const std::vector<int32_t> before_cr(s.cr), before_cb(s.cb);

    // The whole plane changes nothing.
    s.c->crop_tsf_gain(40, 30, 40, 30, 0, 0);
    EXPECT_EQ(s.cr, before_cr);
    EXPECT_EQ(s.cb, before_cb);

    struct Row {
        const char* name;
        int width, cw, ch, cx, cy;
    };
    constexpr Row kRefused[] = {
        {"negative x", 40, 10, 10, -1, 0},  {"negative height", 40, 10, -1, 0, 0},
        {"past the row", 40, 10, 10, 31, 0}, {"past the plane", 40, 40, 1, 0, 30},
        {"wide rows past the plane", 60, 10, 10, 0, 11},
    };
    for (const Row& r : kRefused) {
        SCOPED_TRACE(r.name);
        LogCapture log;
        s.c->crop_tsf_gain(r.width, 0, r.cw, r.ch, r.cx, r.cy);
        EXPECT_EQ(log.lines().size(), 1u);
        EXPECT_EQ(s.cr, before_cr);
        EXPECT_EQ(s.cb, before_cb);
    }

    // A 3 x 2 window at (5, 1): packed row by row at the start of each plane.
    s.c->crop_tsf_gain(40, 0, 3, 2, 5, 1);
    const int32_t want[6] = {45, 46, 47, 85, 86, 87};
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(s.cr[k], want[k]) << k;
        EXPECT_EQ(s.cb[k], -want[k]) << k;
    }
    EXPECT_EQ(s.cr[6], 6);
}

}  // namespace
