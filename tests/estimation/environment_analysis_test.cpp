// Environment analysis: the AWB, colour-sensor log and spectrum points.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "engine/TsfCore.h"

namespace {

struct Core {
    TsfCore* c = TsfCore::getInstance();
    ~Core() { c->destroyInstance(c); }
};

int16_t u_of(int32_t p) { return static_cast<int16_t>(p); }
int16_t v_of(int32_t p) { return static_cast<int16_t>(static_cast<uint32_t>(p) >> 16); }

// Eight channels at the given wavelengths with values v (offset 1, scale 2
// on a raw reading of v / 2 + 1).
TSF_CS_CHANNEL_DATA_T spectrum(const float (&w)[8], const float (&v)[8])
{
    TSF_CS_CHANNEL_DATA_T cs{};
    for (int c = 0; c < 8; ++c) cs.ch[c] = TSF_CS_CHANNEL{w[c], v[c] / 2.0f + 1.0f, 1.0f, 2.0f};
    return cs;
}

constexpr float kWave[8] = {400, 424, 473, 514, 547, 635, 685, 745};

int32_t spectrum_point(TsfCore* c, const TSF_CS_CHANNEL_DATA_T& cs, int uv_type)
{
    return c->environment_analysis(nullptr, nullptr, nullptr, TSF_AE_AWB_DATA_T{}, cs, TSF_HYBRID_UV_LIMIT_T{}, 0, 0,
                                   0, 0, uv_type);
}

TEST(EnvironmentAnalysis, DarkSensorGivesTheFallbackPoints)
{
    Core k;
    TSF_CS_CHANNEL_DATA_T cs{};
    for (int c = 0; c < 8; ++c) cs.ch[c] = TSF_CS_CHANNEL{kWave[c], c % 2 ? 3.0f : 2.0f, 3.0f, 1.5f};
    struct Row { int uv_type; uint32_t want; };
    for (const Row r : {Row{0, 0x04000400u}, Row{1, 0x050D035Eu}, Row{2, 0u}, Row{3, 0u}, Row{4, 0u}, Row{-1, 0u}})
        EXPECT_EQ(static_cast<uint32_t>(spectrum_point(k.c, cs, r.uv_type)), r.want) << r.uv_type;
    // A non-finite reading ends in the same places.
    cs.ch[3].raw = std::numeric_limits<float>::infinity();
    cs.ch[3].scale = 0.0f;
    EXPECT_EQ(static_cast<uint32_t>(spectrum_point(k.c, cs, 0)), 0x04000400u);
    EXPECT_EQ(static_cast<uint32_t>(spectrum_point(k.c, cs, 1)), 0x050D035Eu);
}

// A flat spectrum is the equal-energy white: CIE 1960 (862, 1293) with the
// observer table, whatever the channel wavelengths; wavelengths all above
// 700 nm make every sample v_0, so such a spectrum is flat too.
TEST(EnvironmentAnalysis, FlatSpectrumIsTheEqualEnergyPoint)
{
    Core k;
    const float flat[8] = {5, 5, 5, 5, 5, 5, 5, 5};
    const float uneven[8] = {5, 9, 1, 7, 3, 12, 0.5f, 8};
    const float far[8] = {701, 710, 720, 730, 740, 750, 760, 770};
    const float close[8] = {380, 381, 382, 383, 384, 385, 386, 387};
    for (const TSF_CS_CHANNEL_DATA_T& cs : {spectrum(kWave, flat), spectrum(far, uneven), spectrum(close, flat)}) {
        const int32_t p = spectrum_point(k.c, cs, 1);
        EXPECT_EQ(u_of(p), 862);
        EXPECT_EQ(v_of(p), 1293);
    }
    // Channel shares ignore the wavelengths: (5 + 9) / 45.5 and (0.5 + 8) / 45.5.
    const int32_t shares = spectrum_point(k.c, spectrum(far, uneven), 0);
    EXPECT_EQ(u_of(shares), 1260);  // 14 * 4096 / 45.5 = 1260.3
    EXPECT_EQ(v_of(shares), 765);   // 8.5 * 4096 / 45.5 = 765.2
}

// A falling or flat segment holds its left value: with the last channel
// beyond 700 nm, v_7 only shapes segment 6, so every v_7 up to v_6 gives
// one point and a rising v_7 another.
TEST(EnvironmentAnalysis, FallingSegmentHoldsItsLeftValue)
{
    Core k;
    const float w[8] = {400, 430, 470, 510, 550, 600, 650, 760};
    for (int uv_type : {1, 2, 3}) {
        const float level[8] = {2, 3, 4, 6, 5, 3, 4, 4};
        const int32_t held = spectrum_point(k.c, spectrum(w, level), uv_type);
        for (float v7 : {0.0f, 1.0f, 3.99f}) {
            const float fall[8] = {2, 3, 4, 6, 5, 3, 4, v7};
            EXPECT_EQ(spectrum_point(k.c, spectrum(w, fall), uv_type), held) << uv_type << " " << v7;
        }
        const float rise[8] = {2, 3, 4, 6, 5, 3, 4, 9};
        EXPECT_NE(spectrum_point(k.c, spectrum(w, rise), uv_type), held) << uv_type;
    }
}

// Log-ratio formats: a greenish (Y-heavy) spectrum has X/Y and Z/Y below 1.
TEST(EnvironmentAnalysis, LogFormatsOfTheTristimulus)
{
    Core k;
    const float green[8] = {0.2f, 0.4f, 1, 6, 8, 2, 0.5f, 0.1f};
    const int32_t two = spectrum_point(k.c, spectrum(kWave, green), 2);
    const int32_t three = spectrum_point(k.c, spectrum(kWave, green), 3);
    // Type 2 is (lz - lx, lx + lz) of type 3's (lx, lz), up to truncation.
    EXPECT_LT(u_of(three), 0);
    EXPECT_LT(v_of(three), 0);
    EXPECT_NEAR(u_of(two), v_of(three) - u_of(three), 1);
    EXPECT_NEAR(v_of(two), u_of(three) + v_of(three), 1);
    // Only red light beyond the z-bar range: Z = 0 marks the missing log.
    const float w[8] = {650, 660, 670, 680, 690, 695, 699, 800};
    const float red[8] = {0, 0, 0, 0, 0, 0, 4, 4};
    const int32_t missing = spectrum_point(k.c, spectrum(w, red), 3);
    EXPECT_EQ(static_cast<uint16_t>(v_of(missing)), 0xF000u);
    EXPECT_GT(u_of(missing), 0);  // X > Y at the red end
    const int32_t minus_one = spectrum_point(k.c, spectrum(w, red), 2);
    EXPECT_NEAR(v_of(minus_one), u_of(missing) - 4096, 1);  // lx + (-1)
    EXPECT_NEAR(u_of(minus_one), -4096 - u_of(missing), 1);  // -1 - lx
}

TSF_CS_CHANNEL_DATA_T log_channels(float r, float g, float b)
{
    TSF_CS_CHANNEL_DATA_T cs{};
    cs.R = r;
    cs.G = g;
    cs.B = b;
    return cs;
}

int32_t log_point(TsfCore* c, const TSF_CS_CHANNEL_DATA_T& cs, TSF_HYBRID_UV_LIMIT_T lim)
{
    return c->environment_analysis(nullptr, nullptr, nullptr, TSF_AE_AWB_DATA_T{}, cs, lim, 0, 0, 0, 1, 1);
}

TEST(EnvironmentAnalysis, LogSourceInsideAndOnTheCircle)
{
    Core k;
    const TSF_HYBRID_UV_LIMIT_T wide{0, 0, 16 << 24};
    // Inside: trunc(ln(R / G) * 4096), trunc(ln(B / G) * 4096).
    const int32_t in = log_point(k.c, log_channels(2.0f, 1.0f, 0.5f), wide);
    EXPECT_EQ(u_of(in), 2839);   // ln 2 * 4096 = 2839.1
    EXPECT_EQ(v_of(in), -2839);
    // Values not above 0 (NaN too) read as 0.5.
    EXPECT_EQ(log_point(k.c, log_channels(0.0f, 0.5f, -3.0f), wide), 0);
    EXPECT_EQ(log_point(k.c, log_channels(std::nanf(""), 0.5f, 0.5f), wide), 0);
    // A point 2 * rad from the centre is pulled onto the circle, halfway.
    const TSF_HYBRID_UV_LIMIT_T circle{static_cast<int32_t>(0.25 * 16777216), static_cast<int32_t>(-0.5 * 16777216),
                                       static_cast<int32_t>(0.125 * 16777216)};
    const float a = std::log(3.0f), b = std::log(1.5f);
    const double cu = 0.25, cv = -0.5;
    const double d = std::hypot(a - cu, b - cv);
    const double rad = d / 2.0;
    const TSF_HYBRID_UV_LIMIT_T at_half{circle.center_u, circle.center_v, static_cast<int32_t>(rad * 16777216)};
    const int32_t on = log_point(k.c, log_channels(3.0f, 1.0f, 1.5f), at_half);
    EXPECT_NEAR(u_of(on), (cu + (a - cu) / 2.0) * 4096.0, 1.0);
    EXPECT_NEAR(v_of(on), (cv + (b - cv) / 2.0) * 4096.0, 1.0);
    EXPECT_NEAR(std::hypot(u_of(on) / 4096.0 - cu, v_of(on) / 4096.0 - cv), rad, 2.0 / 4096);
    // Radius 0 pulls every point onto the centre.
    EXPECT_EQ(u_of(log_point(k.c, log_channels(3.0f, 1.0f, 1.5f), TSF_HYBRID_UV_LIMIT_T{circle.center_u,
                                                                                          circle.center_v, 0})),
              1024);
}

TEST(EnvironmentAnalysis, AwbSourceIsTheLogOfTheGains)
{
    Core k;
    struct Row { int16_t gain; int16_t want; };
    const Row rows[] = {{512, 0}, {1024, -1233}, {256, 1233}, {1, 11097}, {0, 0}, {-5, 0}, {32767, -7398}};
    for (const Row& r : rows) {
        const TSF_AE_AWB_DATA_T ae{100, r.gain, 512, 512};
        const int32_t p = k.c->environment_analysis(nullptr, nullptr, nullptr, ae, TSF_CS_CHANNEL_DATA_T{},
                                                    TSF_HYBRID_UV_LIMIT_T{}, 0, 0, 1, 1, 1);
        EXPECT_EQ(u_of(p), r.want) << r.gain;
        EXPECT_EQ(v_of(p), 0) << r.gain;
        const TSF_AE_AWB_DATA_T swapped{100, 512, 7, r.gain};
        EXPECT_EQ(v_of(k.c->environment_analysis(nullptr, nullptr, nullptr, swapped, TSF_CS_CHANNEL_DATA_T{},
                                                 TSF_HYBRID_UV_LIMIT_T{}, 0, 0, 1, 0, 0)),
                  r.want)
            << r.gain;
    }
}

}  // namespace
