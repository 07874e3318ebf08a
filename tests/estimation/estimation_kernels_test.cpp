// The estimation kernels of the frame path against their plain forms on
// random inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/TsfCore.h"
#include "engine/frame_core_fixture.h"
#include "estimation/white_point_sums.h"
#include "lsc_common.h"
#include "lsc_log_math.h"
#include "lsc_tsfs_bright.h"
#include "support/log_capture.h"

namespace {

// Three planes of n cells.
struct Planes {
    std::vector<uint32_t> r, g, b;
    RGB_STRUCT s{};
    // s keeps raw pointers into r, g and b, so a copied Planes would still point at the source's
    // vectors. Hand s out only while this object lives, and don't resize the vectors.
    explicit Planes(size_t n) : r(n), g(n), b(n) { s = RGB_STRUCT{r.data(), g.data(), b.data()}; }
};

// Statistics compensation, one word at a time with the mode tested per word.
uint32_t plain_compensate(uint32_t x, int32_t ratio, int32_t golden_g, int mode)
{
    // Every compensated mode works in double and adds 0.5 before the conversion, so positive
    // values round half up. With ratio 6144 and x 1000, mode 1 forms 1500.5 and yields 1500; a
    // ratio of 4096 leaves x as it is.
    double v;
    switch (mode) {
    case 1: v = static_cast<double>(ratio) * x / 4096.0 + 0.5; break;
    // The product runs left to right on purpose: golden_g times x can need more than the 53 bits
    // of a double, so another grouping could round differently from the kernel.
    case 2: v = static_cast<double>(golden_g) / 4096.0 * x * ratio / 4096.0 + 0.5; break;
    case 3: v = static_cast<double>(golden_g) * x / 4096.0 + 0.5; break;
    default: return std::min(x, 16383u);
    }
    // ratio and golden_g are signed and may be any bit pattern, so v can be negative or too large
    // for uint32_t, where a plain cast would be undefined. The result then shares mode 0's ceiling
    // of 16383.
    return std::min(lsc_sat_cast<uint32_t>(v), 16383u);
}

}  // namespace

TEST(EstimationKernels, CompRawMatchesThePlainForm)
{
    FrameCore f;
    std::mt19937 rng(7001);
    // Enables (align gain, luma, GU) and the mode they select.
    struct { int32_t align, luma, gu; int mode; } const enables[] = {
        {0, 0, 0, 0}, {1, 0, 1, 1}, {1, 0, 0, 0}, {1, 1, 1, 2}, {1, 1, 0, 3}, {1, 1, 2, 0}, {0, 1, 1, 0},
    };
    // Seventy rounds run each of the seven enable sets ten times, every time on a new grid size
    // and new data.
    for (int round = 0; round < 70; ++round) {
        const auto& e = enables[round % 7];
        const int w = 1 + static_cast<int>(rng() % TSF_TSFSO_W);
        const int h = 1 + static_cast<int>(rng() % TSF_TSFSO_H);
        const size_t plane = static_cast<size_t>(w) * h;
        // The statistics are interleaved, three words per cell, while ratio and golden are four
        // separate planes of one word per cell.
        std::vector<uint32_t> in(3 * plane), ratio(4 * plane), golden(4 * plane);
        for (auto& v : in) {
            const uint32_t r = rng();
            // One word in four keeps all 32 random bits. The others stay below 20000, which puts
            // values on both sides of the 16383 ceiling.
            v = r % 4 == 0 ? r : r % 20000u;
        }
        for (auto& v : ratio) {
            const uint32_t r = rng();
            // Usual ratios run from 2048 to 6143, about 0.5 to 1.5 in units of 4096. One in eight
            // is a raw word, which may be negative once read as int32_t.
            v = r % 8 == 0 ? r : 2048u + r % 4096u;
        }
        for (auto& v : golden) {
            const uint32_t r = rng();
            v = r % 8 == 0 ? r : 2048u + r % 4096u;
        }
        // The fill value lies above 16383, so any output word the kernel fails to write shows up
        // as a mismatch.
        std::vector<uint32_t> out(3 * plane, 0xDEADBEEFu);
        uint32_t maxval = 0xDEADBEEFu;
        LSC_GU_ALIGN_RAW raw{};
        raw.EnableAlignGain = e.align;
        raw.EnableLumaComp = e.luma;
        raw.EnableGUAlign = e.gu;
        raw.tsfso_width = w;
        raw.tsfso_height = h;
        raw.p_tsfso = in.data();
        LSC_GU_ALIGN_RAW_OUT o{out.data(), ratio.data(), golden.data(), &maxval};
        ASSERT_EQ(f.c->gu_Comp_Raw(&raw, &o), h);

        const auto* rt = reinterpret_cast<const int32_t*>(ratio.data());
        const auto* gt = reinterpret_cast<const int32_t*>(golden.data());
        uint32_t want_max = 0;
        for (size_t i = 0; i < plane; ++i) {
            // The green ratio is the halved sum of the two middle planes, for example (4096 +
            // 4099) >> 1 = 4097. Raw words could overflow a plain int addition, hence lsc::add32.
            const int32_t rg = lsc::add32(rt[plane + i], rt[2 * plane + i]) >> 1;
            const int32_t gg = lsc::add32(gt[plane + i], gt[2 * plane + i]) >> 1;
            // The planes run opposite to the words of a cell: word 0 takes plane 3, word 1 the
            // green mean and word 2 plane 0.
            const int32_t r[3] = {rt[3 * plane + i], rg, rt[i]};
            for (int c = 0; c < 3; ++c) {
                const uint32_t v = plain_compensate(in[3 * i + c], r[c], gg, e.mode);
                ASSERT_EQ(out[3 * i + c], v) << "round " << round << " word " << 3 * i + c;
                // The maximum is taken over the compensated, clamped words and not over the input,
                // so it can't exceed 16383.
                want_max = std::max(want_max, v);
            }
        }
        EXPECT_EQ(maxval, want_max) << "round " << round;
    }
}

TEST(EstimationKernels, SignedMapMatchesThePlainForm)
{
    std::mt19937 rng(7002);
    const int16_t strengths[] = {0, 1, -1, 511, -512, 32767, -32768};
    for (int round = 0; round < 60; ++round) {
        const size_t n = rng() % 38;  // tails of every length
        // The extra word past n is a guard: it must keep its pattern, which shows that the
        // kernel's tail handling doesn't write beyond n, even when n is 0.
        std::vector<int32_t> m(n), got(n + 1, 0x5A5A5A5A);
        for (auto& v : m) {
            const uint32_t r = rng();
            v = r % 3 == 0 ? static_cast<int32_t>(r) : static_cast<int32_t>(r % 131073u);
        }
        // The first seven rounds walk the fixed strengths, including both int16_t limits; later
        // rounds draw any 16-bit value. As an example of the map, m = 1024 with s = 256 gives
        // 262144 >> 9 = 512, negated to -512.
        const int16_t s = round < 7 ? strengths[round] : static_cast<int16_t>(rng());
        tsf_signed_map(m.data(), s, n, got.data());
        for (size_t i = 0; i < n; ++i)
            ASSERT_EQ(got[i], lsc::sub32(0, lsc_round_shift(lsc::mul32(m[i], s), 9))) << m[i] << " * " << s;
        EXPECT_EQ(got[n], 0x5A5A5A5A);
    }
}

TEST(EstimationKernels, ParsingMatchesThePlainForm)
{
    FrameCore f;
    std::mt19937 rng(7003);
    // (maxval, bit depth): remap 0 with gains 1 and above, and remaps 1..19.
    const uint32_t settings[][2] = {{0, 12}, {4096, 12}, {5000, 12}, {8192, 14}, {16383, 16}, {4097, 31}, {70000, 20}};
    for (const auto& st : settings) {
        // The settings go straight into the core's members and must be in place before
        // parsing_stat, whose arguments are only the two buffers.
        f.c->stat_maxval_ = st[0];
        f.c->EnvInfo_.Bitdepth = st[1];
        const int w = 1 + static_cast<int>(rng() % TSF_TSFSO_W);
        const int h = 1 + static_cast<int>(rng() % TSF_TSFSO_H);
        f.c->tsfso_width_ = w;
        f.c->tsfso_height_ = h;
        const size_t n = 3 * static_cast<size_t>(w) * h;
        std::vector<uint32_t> in(n), got(n + 1, 0xDEADBEEFu);
        for (auto& v : in) v = rng();
        f.c->parsing_stat(got.data(), in.data());

        int remap = 0;
        int32_t gain = 1;
        // Up to 4096 the words are only scaled by 256. Above it, {8192, 14} gives remap 2 and gain
        // 16384 / 8192 = 2, while {70000, 20} gives remap 8 and gain 1048576 / 70000 = 14.
        if (st[0] > 4096) {
            remap = std::clamp(static_cast<int>(st[1]) - 12, 0, 31);
            gain = static_cast<int32_t>(static_cast<uint32_t>(
                int64_t{static_cast<int32_t>(static_cast<uint32_t>(uint64_t{4096} << remap))} /
                int64_t{static_cast<int32_t>(st[0])}));
        }
        // Two rows need this floor. {5000, 12} divides 4096 by 5000 and gets 0; {4097, 31} shifts
        // 4096 by 19, which turns negative as int32_t, and so does its quotient.
        if (gain < 1) gain = 1;
        // The gain carries eight extra fractional bits and the product is formed in 64 bits; only
        // the low 32 bits after the shift are kept. With gain 2 and remap 2, an input of 1000
        // becomes 512000 >> 2 = 128000.
        const uint64_t g8 = uint64_t{static_cast<uint32_t>(gain)} << 8;
        for (size_t i = 0; i < n; ++i)
            ASSERT_EQ(got[i], static_cast<uint32_t>((g8 * in[i]) >> remap)) << st[0] << " " << st[1] << " " << i;
        EXPECT_EQ(got[n], 0xDEADBEEFu);
    }
}

namespace {

uint32_t plain_kernel_mul(uint32_t sum, uint32_t r)
{
    // The operands widen differently: sum is sign-extended, r is zero-extended. With r = 16384 a
    // sum of 0xFFFFFFFF counts as -1 and gives 0xFFFFFFFF; read as unsigned it would give 16383.
    const int64_t p = static_cast<int64_t>(static_cast<int32_t>(sum)) * static_cast<int64_t>(r);
    return static_cast<uint32_t>(p >> 16);
}

// The [1, c, 1] smoothing of an out_w x out_h grid of 3-word cells in tmp's
// first half, word by word, through the second half and back.
void plain_smooth(uint32_t* tmp, int out_w, int out_h, uint32_t c, uint32_t r)
{
    // Half of the total weight c + 2, added so that the multiplication by the reciprocal rounds.
    // With c = 2, r = 16384 and neighbours 256, 512, 256, the sum is 1536 + 2, and 1538 / 4
    // truncates to 384.
    const uint32_t h = (c + 2) >> 1;
    const size_t row = static_cast<size_t>(out_w) * 3;
    const size_t n = row * out_h;
    uint32_t* first = tmp;
    // The row pass reads the first half and writes this one, so no cell is smoothed from already
    // smoothed neighbours. tmp must therefore hold 2 * n words.
    uint32_t* second = tmp + n;
    for (int y = 0; y < out_h; ++y)
        for (size_t j = 0; j < row; ++j) {
            const uint32_t* in = first + y * row;
            // Neighbours are three words apart because that is the same channel in the next cell.
            // The first and last cells of a row stand in for their missing neighbour.
            const uint32_t left = j < 3 ? in[j] : in[j - 3];
            const uint32_t right = j + 3 >= row ? in[j] : in[j + 3];
            second[y * row + j] = plain_kernel_mul(left + h + c * in[j] + right, r);
        }
    for (int y = 0; y < out_h; ++y)
        for (size_t j = 0; j < row; ++j) {
            const uint32_t* mid = second + y * row;
            uint32_t sum;
            // The top and bottom rows count themselves twice in place of the missing row, hence c
            // + 1. This needs at least two rows: with one, the y == 0 branch would read past the
            // second half.
            if (y == 0)
                sum = h + (c + 1) * mid[j] + mid[j + row];
            else if (y == out_h - 1)
                sum = mid[j - row] + h + (c + 1) * mid[j];
            else
                sum = mid[j - row] + h + c * mid[j] + mid[j + row];
            // The column pass lands back in the first half and drops eight low bits with a signed
            // shift, so negative values keep their sign.
            first[y * row + j] = static_cast<uint32_t>(static_cast<int32_t>(plain_kernel_mul(sum, r)) >> 8);
        }
}

}  // namespace

TEST(EstimationKernels, SmoothingMatchesThePlainForm)
{
    FrameCore f;
    std::mt19937 rng(7004);
    for (int round = 0; round < 120; ++round) {
        const int out_w = 2 + static_cast<int>(rng() % (TSF_TSFSO_W - 1));
        const int out_h = 2 + static_cast<int>(rng() % (TSF_TSFSO_H - 1));
        // The usual weights 1..4 and any other the table holds.
        const int centre = round % 2 == 0 ? 1 + round / 2 % 4 : static_cast<int>(rng() % 38) - 1;
        // The weight indexes this table at centre + 2. Centres run from -1 to 36, so entries 1 to
        // 38 are used. Negative shorts are read as uint16_t, which makes them reciprocals of 32768
        // and up.
        std::vector<short> recip(40);
        for (auto& v : recip) v = static_cast<short>(rng());
        const size_t n = 3 * static_cast<size_t>(out_w) * out_h;
        std::vector<uint32_t> tmp(2 * n);
        for (auto& v : tmp) {
            const uint32_t r = rng();
            // Every third round uses full 32-bit words, so that sums wrap and turn negative; the
            // others stay below 2^20.
            v = round % 3 == 0 ? r : r % 1048576u;
        }
        // The copy has to be taken before the call, because the kernel smooths tmp in place.
        std::vector<uint32_t> want = tmp;
        Planes got(static_cast<size_t>(out_w) * out_h);
        ASSERT_EQ(f.c->awb_smallavg_optwv_fast(nullptr, tmp.data(), out_w, out_h, &got.s, out_w, out_h, 1, centre,
                                               false, recip.data()),
                  0);
        plain_smooth(want.data(), out_w, out_h, static_cast<uint32_t>(centre),
                     static_cast<uint16_t>(recip[static_cast<size_t>(centre + 2)]));
        // This compares both halves, so the kernel must also leave the same row-pass result in the
        // second half, not just the right output.
        ASSERT_EQ(tmp, want) << "round " << round << " centre " << centre;
        for (size_t i = 0; i < n / 3; ++i) {
            ASSERT_EQ(got.r[i], want[3 * i]);
            ASSERT_EQ(got.g[i], want[3 * i + 1]);
            ASSERT_EQ(got.b[i], want[3 * i + 2]);
        }
    }
}

namespace {

// The grey-block sums' settings as raw values, the way the white point
// reads them.
struct PqRaw {
    // The rows of bases fill these by position, upper bounds before lower ones, so reordering the
    // fields would silently swap limits. The green bounds are in units of 1/4096 and the radii in
    // cells.
    int32_t ub, ub_ramp, lb_ramp, lb, green_ub, green_lb, min_radius, max_radius;
    bool dist, awb;
    int32_t gains[3];
};

// Derives the kernel's prepared settings from the same raw values that plain_sums reads cell by
// cell. A change to a rule here, such as the radius fallback, needs the same change there.
TsfPqSettings settings_of(const PqRaw& p)
{
    TsfPqSettings s{};
    s.awb_scaled = p.awb;
    s.dist_wgt = p.dist;
    s.gain_r = static_cast<float>(p.gains[0]);
    s.gain_g = static_cast<float>(p.gains[1]);
    s.gain_b = static_cast<float>(p.gains[2]);
    s.ub = p.ub;
    s.ub_ramp = p.ub_ramp;
    s.lb = p.lb;
    s.lb_ramp = p.lb_ramp;
    // Ramps apply only if both have a positive length, which also keeps the two denominators below
    // from being zero when used.
    s.ramps = s.ub > s.ub_ramp && s.lb_ramp > s.lb;
    s.narrow = s.lb > int64_t{INT32_MIN} + 4096;
    s.den_lb = static_cast<float>(s.lb_ramp - s.lb);
    s.den_ub = static_cast<float>(s.ub - s.ub_ramp);
    s.lo = static_cast<float>(p.green_lb) / 4096.0f;
    s.hi = static_cast<float>(p.green_ub) / 4096.0f;
    s.tent = s.lo <= 0.0f && 0.0f <= s.hi;
    s.hi_zero = s.hi == 0.0f;
    s.min_r = static_cast<float>(p.min_radius);
    s.max_r = static_cast<float>(p.max_radius);
    // Radii that don't ascend fall back to 2 and 18, which keeps span_r positive. The {0, 0} and
    // {5, 3} rows take this path.
    if (p.max_radius <= p.min_radius) {
        s.min_r = 2.0f;
        s.max_r = 18.0f;
    }
    s.span_r = s.max_r - s.min_r;
    return s;
}

// Rounds half away from zero: 2.5 gives 3 and -2.5 gives -3. Testing the fraction avoids adding
// 0.5 in single precision, which would lift 0.49999997 to 1. The limit checks keep t + 1 and t - 1
// from overflowing.
int32_t plain_round(float x)
{
    const int32_t t = lsc_sat_cast<int32_t>(x);
    const float frac = x - static_cast<float>(t);
    if (frac >= 0.5f && t < INT32_MAX) return t + 1;
    if (frac <= -0.5f && t > INT32_MIN) return t - 1;
    return t;
}

// The logarithm is taken in double and narrowed once. A negative v gives NaN, which the greenness
// window in plain_sums turns into weight 0.
float plain_ln(int64_t v) { return static_cast<float>(std::log(static_cast<double>(v))); }

// Cell by cell, every weight formed from the raw settings where it is used.
TsfPqSums plain_sums(const PqRaw& p, const int32_t* R, const int32_t* G, const int32_t* B, int width, int height)
{
    float min_r = static_cast<float>(p.min_radius), max_r = static_cast<float>(p.max_radius);
    if (p.max_radius <= p.min_radius) {
        min_r = 2.0f;
        max_r = 18.0f;
    }
    const float lo = static_cast<float>(p.green_lb) / 4096.0f, hi = static_cast<float>(p.green_ub) / 4096.0f;
    const float gr = static_cast<float>(p.gains[0]), gg = static_cast<float>(p.gains[1]);
    const float gb = static_cast<float>(p.gains[2]);
    // The halving is an integer shift, so width 8 gives the true middle 3.5, but width 7 gives 2.5
    // and not 3.
    const float mid_x = static_cast<float>(width >> 1) - 0.5f, mid_y = static_cast<float>(height >> 1) - 0.5f;
    // The bounds are widened to 64 bits because the extreme row reaches both int32_t limits, where
    // luma arithmetic and differences could overflow.
    const int64_t ub = p.ub, ub_ramp = p.ub_ramp, lb = p.lb, lb_ramp = p.lb_ramp;
    TsfPqSums sum;
    for (int cy = 0; cy < height; ++cy) {
        const float dy = static_cast<float>(cy) - mid_y;
        for (int cx = 0; cx < width; ++cx) {
            const size_t i = static_cast<size_t>(cy) * width + cx;
            const int64_t r = R[i], g = G[i], b = B[i];
            if (r == 0 || g == 0 || b == 0) continue;
            int64_t rs = r, bs = b;
            if (p.awb) {
                // Red and blue are scaled relative to green, which stays as it is. With gains 1500
                // and 1024, a red of 1000 becomes 1465. A result of 0 is skipped, as its logarithm
                // isn't finite.
                rs = plain_round(static_cast<float>(r) * gr / gg);
                bs = plain_round(static_cast<float>(b) * gb / gg);
                if (rs == 0 || bs == 0) continue;
            }
            // The weights add up to 256, so a grey cell's luma equals its value. Both window
            // bounds are inclusive.
            const int64_t y = (77 * rs + 150 * g + 29 * bs) >> 8;
            if (y > ub || y < lb) continue;
            int32_t wy = 256;
            // With lb 300 and lb_ramp 900, a luma of 600 weighs 300 * 256 / 600 = 128. With
            // ub_ramp 3000 and ub 4000, 3750 weighs 64. Lumas between the ramps keep 256, and a
            // luma exactly on lb weighs 0.
            if (ub > ub_ramp && lb_ramp > lb) {
                if (y <= lb_ramp)
                    wy = plain_round(static_cast<float>(y - lb) * 256.0f / static_cast<float>(lb_ramp - lb));
                else if (y >= ub_ramp)
                    wy = plain_round(static_cast<float>(ub - y) * 256.0f / static_cast<float>(ub - ub_ramp));
            }
            // These logarithms of the unscaled channels are what gets summed; the gains influence
            // only luma and greenness, and through them the weight.
            const float lr = plain_ln(r), lg = plain_ln(g), lbl = plain_ln(b);
            float green = (p.awb ? plain_ln(rs) : lr) + (p.awb ? plain_ln(bs) : lbl);
            // Greenness is ln(rs * bs / g^2), which is 0 for a grey cell. The additions keep this
            // order because single-precision results depend on it.
            green = green - 2.0f * lg;
            int32_t wg = 256;
            // The weight is a tent, 256 at greenness 0 and falling to 0 at lo and hi. With hi =
            // 410 / 4096, a greenness of 0.05 weighs 128. If the window doesn't contain 0, no cell
            // is rejected here and each keeps 256.
            if (lo <= 0.0f && 0.0f <= hi) {
                // Written as a negated range test so that NaN also gets weight 0. It protects the
                // division by lo too: with lo = 0 a negative greenness has already left here.
                if (!(green >= lo && green <= hi))
                    wg = 0;
                else if (green < 0.0f)
                    wg = plain_round((1.0f - green / lo) * 256.0f);
                else if (hi != 0.0f)
                    wg = plain_round((1.0f - green / hi) * 256.0f);
            }
            int32_t w = lsc::mul32(wg, wy);
            // The distance factor multiplies the two weights in single precision and the result is
            // rounded once, replacing the integer product. For radii 2 and 18, a cell 10 away from
            // the middle counts half.
            if (p.dist) {
                const float dx = static_cast<float>(cx) - mid_x;
                const float d = std::sqrt(dx * dx + dy * dy);
                const float f = d <= min_r ? 1.0f : (d >= max_r ? 0.0f : 1.0f - (d - min_r) / (max_r - min_r));
                w = plain_round(f * static_cast<float>(wg) * static_cast<float>(wy));
            }
            // Each product is rounded on its own before it is added, so a kernel that rounded only
            // the final sums would not match.
            const float wf = static_cast<float>(w);
            sum.r += plain_round(lr * wf);
            sum.g += plain_round(lg * wf);
            sum.b += plain_round(lbl * wf);
            sum.w += w;
        }
    }
    return sum;
}

}  // namespace

TEST(EstimationKernels, GreyBlockSumsMatchThePlainForm)
{
    std::mt19937 rng(7005);
    // Windows: the synthetic camera's, an open one, ramps off, a greenness
    // window without 0 or ending at 0, extreme bounds.
    const PqRaw bases[] = {
        {4000, 3000, 900, 300, 410, -410, 2, 18, true, false, {1024, 1024, 1024}},
        {1 << 30, 1 << 30, 1, 1, 4096, -4096, 0, 0, false, false, {1024, 1024, 1024}},
        {3000, 3000, 200, 200, 800, -200, 5, 3, true, false, {1024, 1024, 1024}},
        {5000, 1000, 2000, 10, 800, 100, 1, 30, true, false, {1024, 1024, 1024}},
        {6000, 100, 5000, 50, 0, -600, 0, 25, true, false, {1024, 1024, 1024}},
        {INT32_MAX, INT32_MAX - 5, INT32_MIN + 7, INT32_MIN, 12000, -12000, -3, 40, true, false, {1024, 1024, 1024}},
        {4000, 3000, 900, 300, 410, -410, 2, 18, true, true, {1500, 1024, 700}},
        // Table-range cells with the steepest ramps the lane form takes.
        {3000, 2999, INT32_MIN + 5001, INT32_MIN + 5000, 900, -900, 2, 18, true, false, {1024, 1024, 1024}},
    };
    constexpr int kBases = static_cast<int>(sizeof bases / sizeof bases[0]);
    for (int round = 0; round < 320; ++round) {
        PqRaw p = bases[round % kBases];
        // The first pass uses every base row untouched. Later rounds vary the distance switch and
        // the radii, sometimes into the non-ascending case that triggers the fallback.
        if (round >= kBases) {
            p.dist = rng() % 2 == 0;
            if (rng() % 4 == 0) p.min_radius = static_cast<int32_t>(rng() % 20) - 2;
            if (rng() % 4 == 0) p.max_radius = static_cast<int32_t>(rng() % 30);
        }
        const int width = 1 + static_cast<int>(rng() % TSF_TSFSO_W);
        const int height = 1 + static_cast<int>(rng() % TSF_TSFSO_H);
        const size_t n = static_cast<size_t>(width) * height;
        std::vector<int32_t> planes[3];
        for (auto& pl : planes) pl.resize(n);
        for (size_t i = 0; i < n; ++i) {
            // Mostly grey cells near the windows, some exactly grey, some with
            // a zero, large, negative or extreme channel.
            const uint32_t kind = rng() % 12;
            const int32_t g = 200 + static_cast<int32_t>(rng() % 3800u);
            const int32_t spread = g / 8 + 1;
            // Red and blue stay within about a sixteenth of green: g = 800 gives a spread of 101
            // and offsets from -50 to 50.
            const int32_t dr = static_cast<int32_t>(rng() % static_cast<uint32_t>(spread)) - spread / 2;
            const int32_t db = static_cast<int32_t>(rng() % static_cast<uint32_t>(spread)) - spread / 2;
            planes[0][i] = g + dr;
            planes[1][i] = g;
            planes[2][i] = g + db;
            const uint32_t odd = rng();
            const size_t c = odd % 3;
            if (kind == 0) planes[c][i] = 0;
            if (kind == 1) planes[c][i] = static_cast<int32_t>(odd);
            if (kind == 2) planes[c][i] = static_cast<int32_t>(odd % 2000000u);
            if (kind == 3) planes[c][i] = odd % 2 == 0 ? INT32_MAX : INT32_MIN;
            if (kind == 4) planes[0][i] = planes[2][i] = g;  // greenness exactly 0
            if (kind == 5) {
                // A grey cell whose luma is a window bound or next to one.
                const int32_t edges[4] = {p.lb, p.lb_ramp, p.ub_ramp, p.ub};
                // Formed in 64 bits because a bound may be an int32_t limit and is moved by -1, 0
                // or 1. Results outside 1 to 4999 are dropped and the cell stays nearly grey.
                const int64_t v = int64_t{edges[odd % 4]} + static_cast<int64_t>(odd / 4 % 3) - 1;
                if (v > 0 && v < 5000) planes[0][i] = planes[1][i] = planes[2][i] = static_cast<int32_t>(v);
            }
        }
        const TsfPqSums got = tsf_grey_block_sums(settings_of(p), planes[0].data(), planes[1].data(),
                                                  planes[2].data(), width, height);
        const TsfPqSums want = plain_sums(p, planes[0].data(), planes[1].data(), planes[2].data(), width, height);
        // The weight sum is compared first, so a failure here points to the weights before the
        // logarithms come into question.
        ASSERT_EQ(got.w, want.w) << "round " << round;
        ASSERT_EQ(got.r, want.r) << "round " << round;
        ASSERT_EQ(got.g, want.g) << "round " << round;
        ASSERT_EQ(got.b, want.b) << "round " << round;
    }
}

TEST(EstimationKernels, TemporalAverageMatchesThePlainForm)
{
    TsfCore* c = TsfCore::getInstance();
    std::mt19937 rng(7006);
    std::vector<int32_t> cr(TSF_TSFSO_N), cb(TSF_TSFSO_N);
    std::vector<int32_t> ring_cr(static_cast<size_t>(TSF_HIST_SLOTS) * TSF_TSFSO_N);
    std::vector<int32_t> ring_cb(ring_cr.size());
    for (int round = 0; round < 40; ++round) {
        const int w = 1 + static_cast<int>(rng() % TSF_TSFSO_W);
        const int h = 1 + static_cast<int>(rng() % TSF_TSFSO_H);
        const int cells = w * h;
        // Cycles through every ring length from a single slot up to TSF_HIST_SLOTS.
        const int slots = 1 + round % TSF_HIST_SLOTS;
        // Full rings of this size: every mean is over all slots.
        c->p_gain_cr_ = cr.data();
        c->p_gain_cb_ = cb.data();
        c->p_ts_hist_cr_ = ring_cr.data();
        c->p_ts_hist_cb_ = ring_cb.data();
        c->TuningPara_.MA_NUM = slots;
        c->gain_plane_grid_ = {w, h};
        c->ts_ring_cells_ = cells;
        c->ts_ring_frames_ = TSF_HIST_SLOTS;
        // The frame count is at least slots, in line with rings that are already full, and its
        // random part moves the slot that gets replaced.
        c->total_num_frames_ = static_cast<uint32_t>(slots + static_cast<int>(rng() % 1000u));
        for (std::vector<int32_t>* v : {&cr, &cb, &ring_cr, &ring_cb})
            for (auto& x : *v) {
                const uint32_t r = rng();
                // Extremes too, so that sums wrap and means reach the limits,
                // and means within a half of 0.
                x = r % 8 == 0 ? (r % 16 == 0 ? INT32_MAX : INT32_MIN)
                    : r % 8 == 1 ? static_cast<int32_t>(r)
                    : r % 8 < 5  ? static_cast<int32_t>(r % 7u) - 3
                                 : static_cast<int32_t>(r % 20001u) - 10000;
            }
        // The slot the current frame replaces: with 5 slots and a count of 12 it is slot 2. Slots
        // are packed cells apart, not TSF_TSFSO_N apart.
        const uint32_t idx = c->total_num_frames_ % static_cast<uint32_t>(slots);
        std::vector<int32_t> want[2];
        const std::vector<int32_t>* planes[2] = {&cr, &cb};
        std::vector<int32_t>* rings[2] = {&ring_cr, &ring_cb};
        for (int p = 0; p < 2; ++p) {
            // The current planes enter the ring before the mean is formed, so the newest frame
            // counts in its own average.
            std::copy(planes[p]->begin(), planes[p]->begin() + cells, rings[p]->begin() + idx * cells);
            for (int j = 0; j < cells; ++j) {
                // Summed as unsigned so that extreme values wrap in a defined way; the total is
                // then read back as signed.
                uint32_t sum = 0;
                for (int k = 0; k < slots; ++k) sum += static_cast<uint32_t>((*rings[p])[static_cast<size_t>(k) * cells + j]);
                // The division is in single precision, which drops low bits of large sums; a
                // double quotient could round to another integer.
                const float q = static_cast<float>(static_cast<int32_t>(sum)) / static_cast<float>(slots);
                want[p].push_back(lsc_sat_i32(static_cast<double>(q) + 0.5));
            }
        }
        // Must come after the expected values are built, because the call overwrites cr and cb
        // with the averages.
        c->temporal_smoothing();
        ASSERT_EQ(std::vector<int32_t>(cr.begin(), cr.begin() + cells), want[0]) << "round " << round;
        ASSERT_EQ(std::vector<int32_t>(cb.begin(), cb.begin() + cells), want[1]) << "round " << round;
    }
    c->destroyInstance(c);
}

TEST(EstimationKernels, LogAndExpLanesMatchTheScalarForms)
{
    std::mt19937 rng(7007);
    // Results are compared as bit patterns: as floats, NaN would never equal itself and -0 would
    // pass for 0.
    auto bits_of = [](float f) {
        uint32_t b;
        std::memcpy(&b, &f, sizeof b);
        return b;
    };
    auto float_of = [](uint32_t b) {
        float f;
        std::memcpy(&f, &b, sizeof f);
        return f;
    };
    for (int round = 0; round < 100000; ++round) {
        float in[4];
        for (float& v : in) {
            const uint32_t kind = rng() % 4;
            const uint32_t r = rng();
            // Any bit pattern (NaN, infinities, subnormals, both signs) and
            // values around the exponential's working range.
            v = kind == 0 ? float_of(r) : static_cast<float>(static_cast<int32_t>(r % 400001u) - 200000) / 1000.0f;
        }
        float lg[4], ex[4];
        // Each vector holds four independent inputs, so swapped lanes or a special value spoiling
        // its neighbours would show.
        lsc_store(lg, vlogq_f32(lsc_make_f32x4(in)));
        lsc_store(ex, vexpq_f32(lsc_make_f32x4(in)));
        for (int i = 0; i < 4; ++i) {
            ASSERT_EQ(bits_of(lg[i]), bits_of(c_logf(in[i]))) << "ln of bits " << bits_of(in[i]);
            ASSERT_EQ(bits_of(ex[i]), bits_of(c_expf(in[i]))) << "exp of bits " << bits_of(in[i]);
        }
    }
}

TEST(EstimationKernels, BlackClothRegionWeightsMatchThePlainForm)
{
    FrameCore f;
    std::mt19937 rng(7008);
    const int32_t orientations[] = {0, 90, 180, 270, 45, -90};
    LSC_PARAM_BLACK b{};
    b.EdgeThre_r = 255;  // region weights only
    for (int round = 0; round < 60; ++round) {
        const int w = 1 + static_cast<int>(rng() % TSF_TSFSO_W);
        const int h = 1 + static_cast<int>(rng() % TSF_TSFSO_H);
        b.tsfso_width = w;
        b.tsfso_height = h;
        b.orientation = orientations[round % 6];
        for (auto& e : b.eff_region) e = static_cast<int32_t>(rng() % 256u);
        // Created anew in each round, so the error count below covers this call only.
        LogCapture log;
        f.c->TsfCoreBlackClothGetValidMap(&b);
        size_t errors = 0;
        for (const CapturedLog& l : log.lines()) errors += l.text.find("invalid") != std::string::npos ? 1 : 0;
        int bad = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Each axis is split at w / 3 and twice that, and the last band takes the
                // remainder: width 8 splits into 2, 2 and 4. Below 3 cells the first two bands are
                // empty.
                const int rx = x < w / 3 ? 0 : x < 2 * (w / 3) ? 1 : 2;
                const int ry = y < h / 3 ? 0 : y < 2 * (h / 3) ? 1 : 2;
                int k;
                // Turns the 3 x 3 region table with the orientation. The top left cell reads entry
                // 0 at 0 degrees, 6 at 90, 8 at 180 and 2 at 270; any other angle uses entry 0 for
                // the whole grid.
                switch (b.orientation) {
                case 0: k = rx + 3 * ry; break;
                case 90: k = 3 * (2 - rx) + ry; break;
                case 180: k = 3 * (2 - ry) + 2 - rx; break;
                case 270: k = 3 * rx - ry + 2; break;
                default: k = 0; ++bad; break;
                }
                ASSERT_EQ(b.valid_map[y * w + x], b.eff_region[k]) << "round " << round << " cell " << x << ", " << y;
            }
        EXPECT_EQ(errors, static_cast<size_t>(bad)) << "one error line per cell of an invalid orientation";
    }
}

namespace {

// One cell of a radial profile: grouped cells r^e = e^(e ln r) with the
// single-precision forms and m * 65536 in single precision clamped into
// [0, 65536]; leftover cells powf and m * 65536 in double into [0, 65535].
int32_t plain_profile(float dx, float dy, float cx2, float cy2, float e, float k, bool grouped)
{
    const float r = std::sqrt((cx2 * dx) * dx + (cy2 * dy) * dy);
    const float a = grouped ? c_expf(e * c_logf(r)) : std::pow(r, e);
    // k is the profile radius raised to the same exponent, so m is one half where r equals that
    // radius. The test on d covers the middle cell of a profile with radius 0, where both terms
    // vanish.
    const float d = k + a;
    const float m = d > 0.0f ? a / d : 0.0f;
    // The two paths differ at the top: where m reaches 1, a grouped cell gives 65536 but a
    // leftover cell gives 65535.
    if (grouped) {
        float v = m * 65536.0f;
        v = v > 65536.0f ? 65536.0f : v;
        v = v < 0.0f ? 0.0f : v;
        return lsc_sat_cast<int32_t>(v);
    }
    double v = static_cast<double>(m) * 65536.0;
    v = v > 65535.0 ? 65535.0 : v;
    v = v < 0.0 ? 0.0 : v;
    return lsc_sat_cast<int32_t>(v);
}

}  // namespace

TEST(EstimationKernels, RadialProfilesMatchTheCellByCellForm)
{
    TsfCore* c = TsfCore::getInstance();
    std::mt19937 rng(7009);
    auto uniform = [&rng](float lo, float hi) {
        const float u = static_cast<float>(rng() % 1000001u) / 1000000.0f;
        return lo + (hi - lo) * u;
    };
    for (int round = 0; round < 60; ++round) {
        const int w = 1 + static_cast<int>(rng() % 45);
        const int h = 1 + static_cast<int>(rng() % 32);
        TSF_SCK_PARAM_T p{};
        p.exp1 = uniform(0.25f, 8.0f);
        // Every fifth round sets radius 0, which makes k zero and drives m to 1 away from the
        // middle, so the upper clamps are reached.
        p.radius1 = round % 5 == 0 ? 0.0f : uniform(0.0f, 25.0f);
        p.exp2 = uniform(0.25f, 8.0f);
        p.radius2 = uniform(0.0f, 25.0f);
        // The axis scales are members of the core and must be set before SCK_initialize, since the
        // profiles are built from them.
        c->cx = uniform(0.4f, 1.0f);
        c->cy = uniform(0.4f, 1.0f);
        std::vector<int32_t> m1(static_cast<size_t>(w) * h), m2(m1.size());
        ASSERT_EQ(c->SCK_initialize(p, w, h, m1.data(), m2.data()), 1);
        const float cx2 = c->cx * c->cx, cy2 = c->cy * c->cy;
        const float k1 = std::pow(p.radius1, p.exp1), k2 = std::pow(p.radius2, p.exp2);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const float dx = (static_cast<float>(x) + 0.5f) - static_cast<float>(w) / 2.0f;
                const float dy = (static_cast<float>(y) + 0.5f) - static_cast<float>(h) / 2.0f;
                // Whole groups of four columns count as grouped, and the rest of each row as
                // leftover. Width 45 has 44 grouped columns and one leftover; widths below 4 have
                // none grouped.
                const bool grouped = x < w / 4 * 4;
                const size_t i = static_cast<size_t>(y) * w + x;
                ASSERT_EQ(m1[i], plain_profile(dx, dy, cx2, cy2, p.exp1, k1, grouped)) << round << ": " << x << "," << y;
                ASSERT_EQ(m2[i], plain_profile(dx, dy, cx2, cy2, p.exp2, k2, grouped)) << round << ": " << x << "," << y;
            }
    }
    c->destroyInstance(c);
}

TEST(EstimationKernels, BrightnessHistogramMatchesThePlainForm)
{
    std::mt19937 rng(7010);
    std::vector<uint32_t> stats(3 * TSF_TSFSO_N);
    for (int round = 0; round < 40; ++round) {
        for (auto& v : stats) {
            const uint32_t r = rng();
            v = round % 4 == 0 ? r : r % 70000u;
        }
        // Depths run from 8 to 31: below 8 the bin shift would be negative, and at 32 the maximum
        // would no longer fit int32_t.
        const int32_t bits = 8 + round % 24;
        const bool use_gain = round % 2 == 1;
        const uint32_t g = rng() % 300u;
        int32_t cfg[4] = {0, bits, use_gain ? 1 : 0, static_cast<int32_t>(g)};
        int got[TSFS_HIST_BINS];
        hist(stats.data(), cfg, got);
        int want[TSFS_HIST_BINS] = {};
        const uint32_t max = (uint32_t{1} << bits) - 1;
        for (int i = 0; i < TSF_TSFSO_N; ++i) {
            const uint32_t* w = &stats[3 * static_cast<size_t>(i)];
            uint32_t y;
            if (use_gain) {
                // A gain of 32 is neutral: three words of 160 give 160 + 320 + 160 = 640, and >> 2
                // returns 160. Clearing the low bit makes the middle term exactly twice (w[1] * g)
                // >> 5. Products wrap at 32 bits.
                y = std::min((((w[0] * g) >> 5) + (((w[1] * g) >> 4) & ~1u) + ((w[2] * g) >> 5)) >> 2, max);
            } else {
                // The sum is read as signed before the shift, so one with its top bit set is
                // negative and lands in bin 0 rather than at the maximum.
                const int32_t s = static_cast<int32_t>(w[0] + 2u * w[1] + w[2]) >> 2;
                y = static_cast<uint32_t>(std::clamp(s, int32_t{0}, static_cast<int32_t>(max)));
            }
            // Keeps the top eight bits of the clamped value, so the index stays within 0 to 255:
            // at 12 bits, 4095 >> 4 = 255.
            ++want[y >> (bits - 8)];
        }
        for (int k = 0; k < TSFS_HIST_BINS; ++k) ASSERT_EQ(got[k], want[k]) << "round " << round << " bin " << k;
    }
}
