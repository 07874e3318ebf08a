/*
 * Checks how TsfCore turns OIS calibration data and lens positions into 17 gains, and when that
 * data is dumped to a file. TsfCoreGetOISInfo must run first: it fills an lsc_ois record with the
 * positions, count and mode that TsfCoreGetOISAlignGain then uses. TsfCoreGetOISAlignInfo is
 * tested by itself, as it interpolates the 17 values for one position between two calibration
 * records. Calibration blocks are built in memory with known values, so each expected gain can be
 * computed in the test. Properties and the dump root are shared by the whole process, so the tests
 * that change them put them back.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/TsfCore.h"
#include "engine/tsf_core_ois.h"
#include "platform/util_log.h"
#include "platform/util_misc.h"
#include "platform/util_property.h"
#include "support/log_capture.h"

namespace {

// Record positions 1024 + 256 k; record 4 sits at the reference 2048.
constexpr int kPos[9] = {1024, 1280, 1536, 1792, 2048, 2304, 2560, 2816, 3072};

// Profile values of the wide test block: 1000 + 100 k + 7 i, except the
// reference record (8192 everywhere, so a gain equals the current value)
// and record 8, which falls below record 7.
uint16_t wide_value(int k, int i)
{
    if (k == 4) return 8192;
    if (k == 8) return static_cast<uint16_t>(900 + 7 * i);
    return static_cast<uint16_t>(1000 + 100 * k + 7 * i);
}
uint16_t packed_value(int k, int i) { return static_cast<uint16_t>(3000 + 50 * k + 3 * i); }

struct OisCal {
    // The storage is a vector of int because the core takes an int pointer, which needs int
    // alignment. put then writes single bytes, so a value may start at an offset that is not a
    // multiple of four.
    std::vector<int> words = std::vector<int>(TSF_OIS_CAL_BYTES / 4, 0);
    void put(int byte, uint16_t v)
    {
        auto* b = reinterpret_cast<uint8_t*>(words.data());
        // Values are stored low byte first, whatever the byte order of the host.
        b[byte] = static_cast<uint8_t>(v & 0xFF);
        b[byte + 1] = static_cast<uint8_t>(v >> 8);
    }
    // Bytes outside the layout carry a pattern that must never be read.
    explicit OisCal(bool packed)
    {
        auto* b = reinterpret_cast<uint8_t*>(words.data());
        for (int i = 0; i < TSF_OIS_CAL_BYTES; ++i) b[i] = 0xEE;
        for (int k = 0; k < 9; ++k) {
            put(260 * k, static_cast<uint16_t>(kPos[k]));
            // Each record takes 260 bytes, with its position in the first two. Wide value i sits
            // at byte 16 * i + 2, so value 16 fills the last two bytes, 258 and 259. Packed value
            // i sits at 32 + 12 * i + 2, so value 16 is at 226.
            for (int i = 0; i < 17; ++i)
                put(260 * k + (packed ? 32 + 12 * i + 2 : 16 * i + 2), packed ? packed_value(k, i) : wide_value(k, i));
        }
    }
    int* data() { return words.data(); }
};

// Gives every case a core of its own, so no state passes between cases. Switch word 2 turns on the
// log lines the tests look for. Word 14 at -1 makes the core ignore the OIS properties until a
// case sets it to 1.
std::unique_ptr<TsfCore> ois_core(int ax, int ay)
{
    auto c = std::make_unique<TsfCore>();
    c->EnvInfo_.EnableOIS = 1;
    c->EnvInfo_.aspect_ratio_sck_x = ax;
    c->EnvInfo_.aspect_ratio_sck_y = ay;
    c->TSF_CORE_DBG_SWITCH[2] = 1;
    c->TSF_CORE_DBG_SWITCH[14] = -1;
    return c;
}

}  // namespace

TEST(CoreOISAlignInfo, InterpolatesBetweenTheRecordPair)
{
    // The aspect pair selects the layout: the cases with (1, 64) and (0, 0) read the wide block,
    // the one with (0, 64) reads the packed block.
    struct Case {
        const char* name;
        bool packed;
        int ax, ay;
        int pos;
        bool first_two_equal;  // records 0 and 1 share one position
        int base, step;        // out[i] = base + step * i
        const char* ratio_line;  // nullptr: no ratio (equal positions)
    };
    // The ratio is (pos - low) / (high - low) and is logged before limiting. Position 0 gives (0 -
    // 1024) / 256 = -4 and position 5000 gives (5000 - 2816) / 256 = 8.53125, yet the values stop
    // at those of record 0 and record 8.
    const Case kCases[] = {
        {"equal to p3", false, 1, 64, 1792, false, 1300, 7, "OIS_Ratio = 2, 3, 1.000000\n"},
        {"equal to p1", false, 1, 64, 1280, false, 1100, 7, "OIS_Ratio = 0, 1, 1.000000\n"},
        {"below p0", false, 1, 64, 0, false, 1000, 7, "OIS_Ratio = 0, 1, -4.000000\n"},
        {"above p8", false, 1, 64, 5000, false, 900, 7, "OIS_Ratio = 7, 8, 8.531250\n"},
        // t = 85/256: 100 * t = 33.2 rounds (+0.5, truncated) to 33.
        {"inside p5..p6", false, 1, 64, 2389, false, 1533, 7, "OIS_Ratio = 5, 6, 0.332031\n"},
        // Falling values: 1700 - 400 + 0.5 truncates to 1300.
        {"halfway p7..p8", false, 0, 0, 2944, false, 1300, 7, "OIS_Ratio = 7, 8, 0.500000\n"},
        {"equal positions", false, 1, 64, 1000, true, 1000, 7, nullptr},
        {"INT_MIN", false, 1, 64, INT_MIN, false, 1000, 7, nullptr},
        {"packed layout", true, 0, 64, 1792, false, 3150, 3, "OIS_Ratio = 2, 3, 1.000000\n"},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.name);
        auto core = ois_core(k.ax, k.ay);
        OisCal cal(k.packed);
        // Record 1 moves to the position of record 0. The span between them is then 0 and cannot
        // be divided by, so the values of record 0 are expected and no ratio line.
        if (k.first_two_equal) cal.put(260, 1024);
        uint32_t out[18];
        // The function may write 17 values. This extra word catches a write past the end.
        out[17] = 0xA5A5A5A5u;
        LogCapture log;
        EXPECT_EQ(core->TsfCoreGetOISAlignInfo(k.pos, cal.data(), out), 0);
        for (int i = 0; i < 17; ++i) EXPECT_EQ(out[i], static_cast<uint32_t>(k.base + k.step * i)) << i;
        EXPECT_EQ(out[17], 0xA5A5A5A5u);
        if (k.ratio_line) {
            EXPECT_TRUE(log.has(k.ratio_line)) << k.ratio_line;
        }
        if (k.first_two_equal) {
            EXPECT_FALSE(log.contains("OIS_Ratio"));
        }
        char line[64];
        std::snprintf(line, sizeof line, "OIS_AlignInfo[16] = %d\n", k.base + 16 * k.step);
        EXPECT_TRUE(log.has(line)) << line;
    }
}

TEST(CoreOISAlignGain, GainsOfTheFrame)
{
    enum Want { kUntouched, kUnit, kRecord0, kRecord3, kRecord8, kBlend };
    struct Case {
        const char* name;
        int env_enable;
        const char* comp_prop;  // "vendor.tsf.ois_comp_en", nullptr: absent
        int demo;               // switch word [14]
        int count;
        double x0, x1;
        bool x_null, y_null, cal_null;
        int want_enable;
        Want want;
    };
    // An input that cannot be used (null y, null calibration, count below 1) forces enable to 0
    // and unit gains of 8192. A null x leaves both enable and the gains as they were. Converting
    // NaN or 1e300 straight to int is undefined in C++, so those cases pin the outcome to an end
    // record.
    const double nan = std::nan("");
    const Case kCases[] = {
        {"one position", 1, nullptr, -1, 1, 1792, 0, false, false, false, 1, kRecord3},
        {"two positions", 2, nullptr, -1, 2, 1792, 2560, false, false, false, 2, kBlend},
        {"mode 2, one position", 2, nullptr, -1, 1, 1792, 2560, false, false, false, 2, kRecord3},
        {"mode 1, two positions", 1, nullptr, -1, 2, 1792, 2560, false, false, false, 1, kRecord3},
        {"property selects mode 2", 1, "2", 1, 2, 1792, 2560, false, false, false, 2, kBlend},
        {"property ignored without demo", 1, "2", -1, 2, 1792, 2560, false, false, false, 1, kRecord3},
        {"property switches off", 1, "0", 1, 1, 1792, 0, false, false, false, 0, kUntouched},
        {"enable 0", 0, nullptr, -1, 1, 1792, 0, false, false, false, 0, kUntouched},
        {"x null", 1, nullptr, -1, 1, 1792, 0, true, false, false, 1, kUntouched},
        {"y null", 1, nullptr, -1, 1, 1792, 0, false, true, false, 0, kUnit},
        {"calibration null", 1, nullptr, -1, 1, 1792, 0, false, false, true, 0, kUnit},
        {"count 0", 1, nullptr, -1, 0, 1792, 0, false, false, false, 0, kUnit},
        {"count -3", 2, nullptr, -1, -3, 1792, 0, false, false, false, 0, kUnit},
        {"NaN position", 1, nullptr, -1, 1, nan, 0, false, false, false, 1, kRecord0},
        {"huge position", 1, nullptr, -1, 1, 1e300, 0, false, false, false, 1, kRecord8},
        {"huge negative position", 1, nullptr, -1, 1, -1e300, 0, false, false, false, 1, kRecord0},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.name);
        // Properties outlive a core, so a value set for one case would otherwise still be seen by
        // the next.
        utilPropertyClearAll();
        if (k.comp_prop) utilPropertySet("vendor.tsf.ois_comp_en", k.comp_prop);
        auto core = ois_core(1, 64);
        core->EnvInfo_.EnableOIS = k.env_enable;
        core->TSF_CORE_DBG_SWITCH[14] = k.demo;
        OisCal cal(false);
        // The wanted gains follow from x alone; y only has to be present.
        double x[2] = {k.x0, k.x1}, y[2] = {5, 6};
        uint32_t tbl[4];
        lsc_ois ois{};
        // 1234 is neither a unit gain nor a value of the test block, so a gain that was not
        // written can be told from one set to 8192.
        for (auto& g : ois.gain) g = 1234;
        core->TsfCoreGetOISInfo(&ois, k.x_null ? nullptr : x, k.y_null ? nullptr : y, k.count, tbl);
        EXPECT_EQ(ois.p_tbl, tbl);
        EXPECT_EQ(ois.count, k.count);
        // The capture starts after the record is filled, so the lines checked below come from the
        // gain calculation.
        LogCapture log;
        EXPECT_EQ(core->TsfCoreGetOISAlignGain(&ois, k.cal_null ? nullptr : cal.data()), 0);
        EXPECT_EQ(ois.enable, k.want_enable);
        for (int i = 0; i < 17; ++i) {
            uint32_t want = 0;
            switch (k.want) {
            case kUntouched: want = 1234; break;
            case kUnit: want = 8192; break;
            case kRecord0: want = wide_value(0, i); break;
            case kRecord3: want = wide_value(3, i); break;
            case kRecord8: want = wide_value(8, i); break;
            case kBlend:
                if (i < 5) {
                    want = wide_value(3, i);
                } else if (i >= 12) {
                    want = wide_value(6, i);
                } else {
                    // wc is the share of the first position in 1024ths. It falls from 896 at i = 5
                    // to 128 at i = 11, and the second position gets the rest. As the two always
                    // sum to 1024, adding 512 and shifting by 10 gives a rounded average.
                    const uint32_t wc = 896 - 128 * (i - 5);
                    want = (wide_value(6, i) * (1024 - wc) + wide_value(3, i) * wc + 512) >> 10;
                }
                break;
            }
            EXPECT_EQ(ois.gain[i], want) << i;
        }
        if (k.want == kBlend) {
            EXPECT_EQ(ois.gain[5], 1373u);   // (1635 * 128 + 1335 * 896 + 512) >> 10
            EXPECT_EQ(ois.gain[11], 1640u);  // (1677 * 896 + 1377 * 128 + 512) >> 10
            EXPECT_TRUE(log.has("OIS_Weight[05] = 896, 128\n"));
            EXPECT_TRUE(log.has("OIS_Weight[11] = 128, 896\n"));
        }
        if (k.want == kUnit) {
            EXPECT_TRUE(log.has("Force OIS disable...(no OIS information!)\n"));
        }
        if (k.x_null) {
            EXPECT_TRUE(log.has("OIS_X = (1) Buffer Null\n"));
        }
    }
    utilPropertyClearAll();
}

TEST(CoreOISAlignGain, ZeroReferenceValueGivesZeroGain)
{
    auto core = ois_core(1, 64);
    OisCal cal(false);
    // Byte 260 * 4 + 16 * 3 + 2 = 1090 holds the divisor for gain 3. With 0 there the gain must be
    // 0 instead of a division by zero, while gain 2 keeps its ordinary value of 1300 + 14 = 1314.
    cal.put(260 * 4 + 16 * 3 + 2, 0);  // reference record, value 3
    double x[1] = {1792}, y[1] = {0};
    lsc_ois ois{};
    core->TsfCoreGetOISInfo(&ois, x, y, 1, nullptr);
    EXPECT_EQ(core->TsfCoreGetOISAlignGain(&ois, cal.data()), 0);
    EXPECT_EQ(ois.gain[3], 0u);
    EXPECT_EQ(ois.gain[2], wide_value(3, 2));
}

TEST(CoreOISInfo, RecordAndInputLine)
{
    auto core = ois_core(1, 64);
    core->EnvInfo_.EnableOIS = 2;
    core->LscParam_.grid_x = 17;
    double x[1] = {12.5};
    lsc_ois ois{};
    LogCapture log;
    core->TsfCoreGetOISInfo(&ois, x, x, 1, nullptr);
    EXPECT_TRUE(log.has("OIS_Input = 1, 12.500000\n"));
    // A null position buffer must be reported without being read, even though the count says 3.
    core->TsfCoreGetOISInfo(&ois, nullptr, nullptr, 3, nullptr);
    EXPECT_TRUE(log.has("OIS_Input = 3, Buffer Null\n"));
    lsc_ois one{};
    // With the record as the only argument the positions stay null, and the mode and shading
    // parameters are taken from the core.
    EXPECT_EQ(core->TsfCoreGetOISInfo(&one), 0);
    EXPECT_EQ(one.enable, 2);
    EXPECT_EQ(one.lsc_param.grid_x, 17);
    EXPECT_EQ(one.x, nullptr);
}

// ---- calibration dump -----------------------------------------------------

namespace {

class OisDump : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The old root is saved before it is replaced, since TearDown has to restore it for other
        // tests.
        saved_ = utilDumpRoot();
        // mkdtemp writes the final name into its argument, so this must be a writable array and
        // not a pointer to a literal.
        char tmpl[] = "/tmp/ois_dump_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        // The writer needs this directory to be there already: a root without it ends in an open
        // error.
        ASSERT_EQ(mkdir((root_ + "/shading_otp").c_str(), 0700), 0);
        utilSetDumpRoot(root_);
        utilPropertyClearAll();
    }
    void TearDown() override
    {
        // The file goes first, then the inner and the outer directory, because rmdir removes only
        // empty directories.
        std::remove(path().c_str());
        rmdir((root_ + "/shading_otp").c_str());
        rmdir(root_.c_str());
        utilSetDumpRoot(saved_);
        utilPropertyClearAll();
    }
    std::string path() const { return root_ + "/shading_otp/unit_ois.otp"; }
    bool dumped() const { return access(path().c_str(), F_OK) == 0; }
    std::vector<char> dump_bytes() const
    {
        std::ifstream f(path(), std::ios::binary);
        return std::vector<char>(std::istreambuf_iterator<char>(f), {});
    }
    std::string saved_, root_;
};

}  // namespace

TEST_F(OisDump, OnlyDuringTheFirstFiveFrames)
{
    struct Case { const char* name; uint32_t frame; const char* prop; int demo, enable; bool want; };
    // A dump needs all four conditions at once: a frame number below 5, a nonzero property, switch
    // word 14 set to 1 and OIS enabled. Each refused row breaks just one of them.
    const Case kCases[] = {
        {"frame 0", 0, "1", 1, 1, true},
        {"frame 4", 4, "3", 1, 1, true},
        {"frame 5", 5, "1", 1, 1, false},
        {"frame 7", 7, "1", 1, 1, false},
        {"property 0", 0, "0", 1, 1, false},
        {"property absent", 0, nullptr, 1, 1, false},
        {"demo off", 0, "1", 0, 1, false},
        {"OIS off", 0, "1", 1, 0, false},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.name);
        // A file left by an earlier row would make a refused dump look like a written one.
        std::remove(path().c_str());
        utilPropertyClearAll();
        if (k.prop) utilPropertySet("vendor.tsf.ois_dump", k.prop);
        auto core = ois_core(1, 64);
        core->TSF_CORE_DBG_SWITCH[14] = k.demo;
        core->EnvInfo_.EnableOIS = k.enable;
        core->total_num_frames_ = k.frame;
        OisCal cal(false);
        double x[1] = {1792}, y[1] = {0};
        lsc_ois ois{};
        core->TsfCoreGetOISInfo(&ois, x, y, 1, nullptr);
        LogCapture log;
        EXPECT_EQ(core->TsfCoreGetOISAlignGain(&ois, cal.data()), 0);
        EXPECT_EQ(dumped(), k.want);
        if (k.want) {
            const auto bytes = dump_bytes();
            ASSERT_EQ(bytes.size(), static_cast<size_t>(TSF_OIS_CAL_BYTES));
            // The block is written as it lies in memory, filler bytes included.
            EXPECT_EQ(std::memcmp(bytes.data(), cal.data(), bytes.size()), 0);
            EXPECT_TRUE(log.has(std::string("OIS_dump = ") + k.prop));
        }
        // The frame goes on: gains of record 3 (or untouched with OIS off).
        EXPECT_EQ(ois.gain[0], k.enable ? wide_value(3, 0) : 0u);
    }
}

TEST_F(OisDump, FileWriterRefusesBadSizesAndReportsOpenErrors)
{
    std::vector<int> buf(585, 0x01020304);
    struct Case { const char* name; int w, h; int* b; };
    // Each row must be refused before a file is created. INT_MAX * 2 no longer fits an int, even
    // before the four bytes per word are counted.
    const Case kCases[] = {
        {"width 0", 0, 9, buf.data()},
        {"height -1", 65, -1, buf.data()},
        {"byte count overflows", INT_MAX, 2, buf.data()},
        {"null buffer", 65, 9, nullptr},
    };
    for (const Case& k : kCases) {
        EXPECT_EQ(DumpOISOTPToFile(k.w, k.h, k.b), 0) << k.name;
        EXPECT_FALSE(dumped()) << k.name;
    }

    // 65 words by 9 rows are 585 ints, or 2340 bytes.
    EXPECT_EQ(DumpOISOTPToFile(65, 9, buf.data()), 1);
    EXPECT_EQ(dump_bytes().size(), 2340u);

    utilSetDumpRoot(root_ + "/missing");
    LogCapture log;
    EXPECT_EQ(DumpOISOTPToFile(65, 9, buf.data()), 0);
    EXPECT_TRUE(log.has("Can't open OIS file: " + root_ + "/missing/shading_otp/unit_ois.otp\n"));
    EXPECT_EQ(log.lines().back().level, UTIL_LOG_ERROR);
}
