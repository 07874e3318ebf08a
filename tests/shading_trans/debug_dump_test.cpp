/*
 * Checks the debug dump path from file bytes up to buffer ownership. Images go through writeBMP
 * into a temporary file and are compared with a header and pixel rows built by hand; a refused
 * request has to leave that file empty. GetFolderPath is checked for its split, its result code
 * and its cut to the folder field. The dump record tests follow the plane pointers: init sets
 * them, save releases and clears them, and refused sizes leave them null.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "lsc_debug_dump.h"
#include "support/log_capture.h"

namespace {

// Everything writeBMP wrote for planes of w x h.
std::vector<uint8_t> bmp_bytes(int w, int h, std::vector<uint8_t> r, std::vector<uint8_t> g, std::vector<uint8_t> b)
{
    FILE* f = std::tmpfile();
    EXPECT_NE(f, nullptr);
    if (!f) return {};
    IO_Parsing io;
    io.writeBMP(f, r.data(), g.data(), b.data(), w, h);
    // The file starts empty, so the position after the write is the number of bytes written, and 0
    // for a refused request.
    std::vector<uint8_t> out(static_cast<size_t>(std::ftell(f)));
    std::rewind(f);
    EXPECT_EQ(std::fread(out.data(), 1, out.size(), f), out.size());
    std::fclose(f);
    return out;
}

std::vector<uint8_t> header(uint32_t file_size, int32_t w, int32_t h)
{
    std::vector<uint8_t> v(54, 0);
    // Writes the low n bytes of x, lowest first, whatever the byte order of the host. Fields that
    // are not put stay zero.
    auto put = [&v](int at, uint32_t x, int n) {
        for (int i = 0; i < n; ++i) v[at + i] = static_cast<uint8_t>(x >> (8 * i));
    };
    v[0] = 'B';
    v[1] = 'M';
    put(2, file_size, 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, static_cast<uint32_t>(w), 4);
    put(22, static_cast<uint32_t>(h), 4);
    put(26, 1, 2);
    put(28, 24, 2);
    return v;
}

TEST(WriteBmp, ThreeByTwoByteForByte)
{
    // Planes r, g, b of two rows of three pixels.
    const std::vector<uint8_t> r{1, 2, 3, 4, 5, 6}, g{11, 12, 13, 14, 15, 16}, b{21, 22, 23, 24, 25, 26};
    // Each row takes 3 * 3 colour bytes and 3 of padding, so the file has 54 + 2 * 12 = 78 bytes.
    std::vector<uint8_t> want = header(78, 3, 2);
    // Image row 1 first, then row 0; blue, green, red; three zero bytes.
    for (uint8_t v : {24, 14, 4, 25, 15, 5, 26, 16, 6, 0, 0, 0, 21, 11, 1, 22, 12, 2, 23, 13, 3, 0, 0, 0})
        want.push_back(v);
    EXPECT_EQ(bmp_bytes(3, 2, r, g, b), want);
}

TEST(WriteBmp, FourColumnsHaveNoPadding)
{
    const std::vector<uint8_t> p(12, 7);
    const std::vector<uint8_t> out = bmp_bytes(4, 3, p, p, p);
    ASSERT_EQ(out.size(), 54u + 12 * 3);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 54), header(90, 4, 3));
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 54, out.end()), std::vector<uint8_t>(36, 7));
}

TEST(WriteBmp, EmptyImagesWriteTheHeaderAlone)
{
    const std::vector<uint8_t> p(4, 1);
    EXPECT_EQ(bmp_bytes(4, 0, p, p, p), header(54, 4, 0));
    EXPECT_EQ(bmp_bytes(0, 5, p, p, p), header(54, 0, 5));
}

TEST(WriteBmp, RefusedRequestsWriteNothing)
{
    // Four bytes cover the 2 x 2 case only; the 65536 x 65536 request must be refused before a
    // pixel is read.
    const std::vector<uint8_t> p(4, 1);
    EXPECT_TRUE(bmp_bytes(-1, 2, p, p, p).empty());
    EXPECT_TRUE(bmp_bytes(2, -1, p, p, p).empty());
    EXPECT_TRUE(bmp_bytes(2, 2, p, {}, p).empty());
    // 54 + (3 w + w mod 4) h above 2^32 - 1.
    EXPECT_TRUE(bmp_bytes(65536, 65536, p, p, p).empty());
    IO_Parsing io;
    io.writeBMP(nullptr, nullptr, nullptr, nullptr, 1, 1);
}

TEST(GetFolderPath, SplitsAtTheLastBackslash)
{
    struct Row {
        const char* path;
        const char* folder;
        int result;
    };
    // In these rows the result is 1 when the file name has a stem, 0 when it is only an extension
    // and -1 when no name follows the separator. Without a backslash the folder is the current
    // directory.
    const Row rows[] = {
        {"dump\\cap.bmp", "dump", 1},
        {"cap.bmp", ".\\", 1},
        {"dump\\.bmp", "dump", 0},
        {"a\\b\\c.bmp", "a\\b", 1},
        {"dump\\", "dump", -1},
        {"", ".\\", -1},
    };
    for (const Row& row : rows) {
        // The marker shows that the folder is written even when the result is -1.
        char folder[ZEVRA_DUMP_PATH_BYTES] = "untouched";
        std::string path = row.path;
        EXPECT_EQ(GetFolderPath(folder, path.data()), row.result) << row.path;
        EXPECT_STREQ(folder, row.folder) << row.path;
    }
}

TEST(GetFolderPath, FolderIsCutToTheRecordField)
{
    std::string path = std::string(3000, 'd') + "\\cap.bmp";
    ZEVRA_CNT_dump_Info info{};
    EXPECT_EQ(GetFolderPath(info.folder, path.data()), 1);
    EXPECT_EQ(std::strlen(info.folder), static_cast<size_t>(ZEVRA_DUMP_PATH_BYTES - 1));
    EXPECT_EQ(GetFolderPath(nullptr, path.data()), -1);
}

TEST(DebugDump, SaveFreesThePlanesOnce)
{
    ZEVRA_CNT_dump_Info info{};
    std::strcpy(info.folder, "dump");
    info.ext_dump = 1;
    ZEVRA_CNT_DBG_DUMP_init(&info, 40, 30);
    for (uint8_t* p : info.planes) {
        ASSERT_NE(p, nullptr);
        // Touches the full 40 x 30 bytes, so a plane allocated too small shows up in a sanitizer
        // build.
        std::memset(p, 0, 40 * 30);
    }
    ZEVRA_CNT_DBG_DUMP_save(&info, 40, 30);
    for (uint8_t* p : info.planes) EXPECT_EQ(p, nullptr);
    // A second save frees nothing (the sanitizer build sees a double free).
    ZEVRA_CNT_DBG_DUMP_save(&info, 40, 30);
}

TEST(DebugDump, UnboundedFolderAndRefusedSizes)
{
    // Left uninitialised on purpose of the test's own setup: the fields the calls read are filled
    // by hand below.
    ZEVRA_CNT_dump_Info info;
    // A folder field without a terminator is read up to its end.
    std::memset(info.folder, 'f', sizeof info.folder);
    info.ext_dump = 0;
    LogCapture log;
    for (const auto& [w, h] : {std::pair{0, 5}, {-3, 4}, {65536, 65536}}) {
        // Stale, non-null pointers: init must clear them even when it refuses the size, or the
        // later save would free garbage.
        std::memset(info.planes, 0xA5, sizeof info.planes);
        ZEVRA_CNT_DBG_DUMP_init(&info, w, h);
        for (uint8_t* p : info.planes) EXPECT_EQ(p, nullptr) << w << " x " << h;
    }
    // One line for each refused size.
    EXPECT_EQ(log.lines().size(), 3u);
    ZEVRA_CNT_DBG_DUMP_save(&info, 0, 0);
    char name[] = "x.bmp";
    SNR_CNT_SaveImage_C3(info.folder, name, nullptr, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
    SNR_SaveImage_C1UV(nullptr, name, nullptr, 0, 0, 0, nullptr, nullptr);
}

}  // namespace
