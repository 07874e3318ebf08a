// Two engines driven from two threads at once, and the CNS core (whose
// working storage is per thread) from two threads at once: each thread's
// results equal those of the same work run alone. Built with
// -DLSC_TSAN=ON this program runs under ThreadSanitizer, which reports any
// state the two threads share without order.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "lsc_cns_core.h"
#include "support/synthetic_camera.h"

namespace {

// Checksums of the tables of `frames` frames, every third a capture.
std::vector<uint32_t> run_engine(int frames)
{
    SyntheticHost h;
    std::vector<uint32_t> sums;
    if (h.init() != S_TSF_OK) return sums;
    for (int i = 0; i < frames; ++i) {
        if (h.run_frame(i, i % 3 == 2 ? 1 : 0) != S_TSF_OK) return sums;
        sums.push_back(synthetic_tables_checksum(h.out_table, h.out_gain));
    }
    return sums;
}

// One CNS job on a 40 x 30 grid with its iterations and filters on; the
// output table of each of `runs` runs.
std::vector<uint32_t> run_cns(unsigned seed, int runs)
{
    constexpr int kW = 40, kH = 30, kN = kW * kH;
    std::mt19937 rng(seed);
    std::vector<uint32_t> stats(3 * kN), out(4 * 289), all;
    std::vector<int32_t> gains(4 * kN);
    for (uint32_t& s : stats) s = 800 + rng() % 400;
    for (int32_t& g : gains) g = 8192 + static_cast<int32_t>(rng() % 2000);
    CNS_UTIL_PARA para;
    std::memset(&para, 0, sizeof para);
    int32_t mult[3] = {1024, 1024, 1024}, flag = 0;
    para.tsfso = stats.data();
    para.tsfso_width = kW;
    para.tsfso_height = kH;
    para.traw_bit_depth = 12;
    para.p_in_gain = gains.data();
    para.p_out_gain = out.data();
    para.out_width = para.out_height = 17;
    para.it_num = 3;
    para.bright_limit = 4000;
    para.bright_dif = 400;
    para.spat_var = 64;
    para.high_f_filter = 2;
    para.color_dif_up_bg = para.color_dif_up_rg = 800;
    para.p_out_ch_gain = mult;
    para.awb_gain[0] = para.awb_gain[1] = para.awb_gain[2] = 512;
    para.p_ilc_work = &flag;
    para.BilateralFilter_Radius = 2;
    for (int r = 0; r < runs; ++r) {
        cns_core_unpacked_wo_1x_limit(para);
        all.insert(all.end(), out.begin(), out.end());
    }
    return all;
}

TEST(Threads, TwoEnginesAtOnceGiveTheirSerialResults)
{
    constexpr int kFrames = 6;
    const std::vector<uint32_t> alone = run_engine(kFrames);
    ASSERT_EQ(alone.size(), static_cast<size_t>(kFrames));
    std::vector<uint32_t> a, b;
    std::thread ta([&] { a = run_engine(kFrames); });
    std::thread tb([&] { b = run_engine(kFrames); });
    ta.join();
    tb.join();
    EXPECT_EQ(a, alone);
    EXPECT_EQ(b, alone);
}

TEST(Threads, CnsCoreFromTwoThreadsKeepsEachThreadsStorage)
{
    constexpr int kRuns = 3;
    const std::vector<uint32_t> alone1 = run_cns(1, kRuns), alone2 = run_cns(2, kRuns);
    ASSERT_NE(alone1, alone2);
    std::vector<uint32_t> a, b;
    std::thread ta([&] { a = run_cns(1, kRuns); });
    std::thread tb([&] { b = run_cns(2, kRuns); });
    ta.join();
    tb.join();
    EXPECT_EQ(a, alone1);
    EXPECT_EQ(b, alone2);
}

}  // namespace
