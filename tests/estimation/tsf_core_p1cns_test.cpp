// P1 CNS: evaluation, the CNS job, the fit back into coefficients.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/frame_core_fixture.h"
#include "support/log_capture.h"

namespace {

// Runs TsfCoreP1CNS from coefficient table to coefficient table. The table is evaluated into
// planes on the statistics grid, the CNS job processes them, and the resulting 17 x 17 gains are
// fitted back into coefficients. P1Cns prepares the request once, and run() adds the two tables.
// Because the call returns 0 even when it refuses its input or the fit clamps, the tests judge it
// by the log, the output words and the grid counts in the request.
constexpr uint32_t kGuard = 0xA5A5A5A5u;

struct P1Cns {
    FrameCore f;
    TSF_CORE_P1CNS_PARA req{};
    std::vector<uint32_t> stats = std::vector<uint32_t>(3 * TSF_TSFSO_N);

    P1Cns()
    {
        // Varied but repeatable statistics between 600 and 1099.
        for (size_t i = 0; i < stats.size(); ++i) stats[i] = 600 + static_cast<uint32_t>((i * 37) % 500);
        f.c->TsfCoreGetP1CNSInfo(&req);
        req.tsfso = stats.data();
        req.para_extend[0] = 1;
        req.para_extend[1] = 2;    // it_num
        req.para_extend[3] = 255;  // bright_limit
        req.para_extend[4] = 8;
        req.para_extend[5] = 64;
        // Cleared so that a completed run can be told from a refused one: the first sets both
        // counts to 17, the second leaves them at 0.
        req.lsc_param.grid_num_max_x = req.lsc_param.grid_num_max_y = 0;
    }
    int run(uint32_t* in, uint32_t* out)
    {
        req.coef_tbl_in = in;
        req.coef_tbl_out = out;
        return f.c->TsfCoreP1CNS(&req);
    }
};

// Blocks whose c11 alternates between two values.
std::vector<uint32_t> checker_table(int32_t a, int32_t b)
{
    std::vector<uint32_t> t = flat_coef_table(a);
    for (int blk = 0; blk < 256; blk += 2)
        for (int c = 0; c < 4; ++c) lsc_coef_field_set(&t[32 * blk + 8 * c], 11, lsc_coef_encode(b));
    return t;
}

// Every coefficient of every block at the field's limit: gains far past
// what the fit's fields hold.
std::vector<uint32_t> extreme_table()
{
    std::vector<uint32_t> t(32 * 256, 0);
    for (int blk = 0; blk < 256; ++blk)
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 12; ++k) lsc_coef_field_set(&t[32 * blk + 8 * c], k, lsc_coef_encode(0x7FFFF));
    return t;
}

TEST(P1Cns, InPlaceEqualsOutOfPlace)
{
    const std::vector<uint32_t> input = checker_table(32768, 36000);
    P1Cns a;
    ASSERT_EQ(a.f.init_result, 0);
    // The fit writes the B and R channels only: the output starts as the input.
    std::vector<uint32_t> in = input, out = input;
    // The guard lies one word behind the table and catches a write past its end; it is removed
    // again before the two results are compared.
    out.push_back(kGuard);
    EXPECT_EQ(a.run(in.data(), out.data()), 0);
    EXPECT_EQ(in, input);
    EXPECT_EQ(out.back(), kGuard);
    EXPECT_EQ(a.req.lsc_param.grid_num_max_x, 17);
    EXPECT_EQ(a.req.lsc_param.grid_num_max_y, 17);

    P1Cns b;
    std::vector<uint32_t> buf = input;
    EXPECT_EQ(b.run(buf.data(), buf.data()), 0);
    out.pop_back();
    EXPECT_EQ(buf, out);
    // Without this check a call that did nothing would also pass the comparison above.
    EXPECT_NE(buf, input);
}

TEST(P1Cns, FlatTableReachesTheCoreAsUnitPlanes)
{
    P1Cns t;
    std::vector<uint32_t> in = flat_coef_table(32768), out(in.size(), 0);
    EXPECT_EQ(t.run(in.data(), out.data()), 0);
    // The job's input planes lie behind the first four planes of p_planar_gain_. A coefficient of
    // 32768 arrives there as 8192.
    const int32_t* job_in = t.f.c->p_planar_gain_ + 4 * TSF_TSFSO_N;
    for (int i = 0; i < 4 * TSF_TSFSO_N; ++i) ASSERT_EQ(job_in[i], 8192) << i;
    // A unit table comes back as a unit table.
    for (int i = 0; i < 4 * 289; ++i) ASSERT_EQ(t.f.c->p_tbl_src_[i], 8192u) << i;
}

TEST(P1Cns, ResultIsZeroWhenTheFitClamps)
{
    P1Cns t;
    std::vector<uint32_t> in = extreme_table(), out(in.size(), 0);
    LogCapture log;
    EXPECT_EQ(t.run(in.data(), out.data()), 0);
    EXPECT_TRUE(log.contains("OVERFLOW"));
}

TEST(P1Cns, RefusesGridsThePlanesOrTheFitCannotHold)
{
    // The planes hold 40 * 30 = 1200 cells and w + h may reach 70, which 40 x 30 just meets. The
    // 60 x 20 grid has 1200 cells too but a sum of 80, so the cell count alone would let it
    // through.
    struct Case { const char* name; int w, h, gx, gy; const char* error; };
    const Case cases[] = {
        {"9 x 9 table", 40, 30, 9, 9, "[TsfCoreP1CNS][Error] table grid (9 9) is not 17 x 17\n"},
        {"1201 cells", 1201, 1, 17, 17, "[TsfCoreP1CNS][Error] statistics grid (1201 1) outside the planes\n"},
        {"w + h over 70", 60, 20, 17, 17, "[TsfCoreP1CNS][Error] statistics grid (60 20) outside the planes\n"},
        {"no rows", 40, 0, 17, 17, "[TsfCoreP1CNS][Error] statistics grid (40 0) outside the planes\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        P1Cns t;
        t.req.tsfso_width = k.w;
        t.req.tsfso_height = k.h;
        t.req.lsc_param.grid_x = k.gx;
        t.req.lsc_param.grid_y = k.gy;
        std::vector<uint32_t> in = flat_coef_table(32768), out(in.size(), kGuard);
        LogCapture log;
        EXPECT_EQ(t.run(in.data(), out.data()), 0);
        EXPECT_TRUE(log.has(k.error));
        // The output was filled with the guard value, so any word written before the refusal would
        // show.
        EXPECT_EQ(out, std::vector<uint32_t>(in.size(), kGuard));
        EXPECT_EQ(t.req.lsc_param.grid_num_max_x, 0);
    }
}

}  // namespace
