/*
 * Exercises the platform layer through its visible effects: log lines caught by a LogCapture,
 * property values read back into caller buffers, and the dump directory. The properties and the
 * dump root outlive a single call, so the tests that change them put them back at the end. Buffers
 * are filled with a marker beforehand to show what a call wrote and what it left alone.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "lsc_common.h"
#include "platform/util_log.h"
#include "platform/util_misc.h"
#include "platform/util_property.h"
#include "support/log_capture.h"

TEST(PlatformLog, HookCapturesLevelModuleTagAndText)
{
    LogCapture cap;
    utilLOGE(LSC_LOG_MODULE, "AppTsf", "[%s] value %d\n", "TsfInit", 42);
    utilLOGD(LSC_LOG_MODULE, "tsf_core", "x");
    utilLOGW(7, "t", "%s", "w");
    ASSERT_EQ(cap.lines().size(), 3u);
    EXPECT_EQ(cap.lines()[0].level, UTIL_LOG_ERROR);
    EXPECT_EQ(cap.lines()[0].module, 0x10006002u);
    EXPECT_EQ(cap.lines()[0].tag, "AppTsf");
    EXPECT_EQ(cap.lines()[0].text, "[TsfInit] value 42\n");
    EXPECT_EQ(cap.lines()[1].level, UTIL_LOG_DEBUG);
    EXPECT_EQ(cap.lines()[2].level, UTIL_LOG_WARN);
    EXPECT_EQ(cap.lines()[2].module, 7u);
}

TEST(PlatformLog, LongLineIsNotCut)
{
    LogCapture cap;
    const std::string big(3000, 'a');
    utilLOGD(LSC_LOG_MODULE, "t", "%s", big.c_str());
    ASSERT_EQ(cap.lines().size(), 1u);
    EXPECT_EQ(cap.lines()[0].text, big);
}

TEST(PlatformProperty, AbsentPresentAndCut)
{
    // Properties set by an earlier test would make the absent key below look present.
    utilPropertyClearAll();
    char buf[UTIL_PROPERTY_VALUE_MAX];
    std::memset(buf, 'x', sizeof buf);
    EXPECT_LT(utilPropertyGet("vendor.debug.tsfcore.enable", buf), 0);
    EXPECT_EQ(buf[0], '\0');

    utilPropertySet("vendor.debug.tsfcore.enable", "1");
    // The result is the length of the value, not its number; both happen to be 1 here.
    EXPECT_EQ(utilPropertyGet("vendor.debug.tsfcore.enable", buf), 1);
    EXPECT_STREQ(buf, "1");
    EXPECT_EQ(utilPropertyGetInt("vendor.debug.tsfcore.enable", -5), 1);

    // A value longer than the buffer is cut and NUL-terminated; the guard
    // bytes after the buffer stay.
    utilPropertySet("k", std::string(200, '7').c_str());
    char small[8 + 4];
    std::memset(small, 'G', sizeof small);
    // Eight bytes hold seven characters and the terminator, and the result is the cut length 7,
    // not 200.
    EXPECT_EQ(utilPropertyGet("k", small, 8), 7);
    EXPECT_EQ(std::string(small), "7777777");
    for (int i = 8; i < 12; ++i) EXPECT_EQ(small[i], 'G');

    utilPropertyClear("vendor.debug.tsfcore.enable");
    int r = 0;
    EXPECT_EQ(utilPropertyGetInt("vendor.debug.tsfcore.enable", -5, &r), -5);
    EXPECT_LT(r, 0);
    utilPropertySet("n", "-12");
    EXPECT_EQ(utilPropertyGetInt("n", 0), -12);
    utilPropertyClearAll();
}

TEST(PlatformMisc, DrvbAndDumpRoot)
{
    EXPECT_EQ(utilDrvb(), 0);
    EXPECT_EQ(utilDumpRoot(), "/data/vendor/camera_dump");
    utilSetDumpRoot("/tmp/x");
    EXPECT_EQ(utilDumpRoot(), "/tmp/x");
    // Restores the default that this test itself expects at its start.
    utilSetDumpRoot("/data/vendor/camera_dump");
}
