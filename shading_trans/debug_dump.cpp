// ILC debug dumps: plane allocation, dump path composition, the BMP writer
// and the path splitter.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lsc_common.h"  // LSC_LOG_MODULE
#include "lsc_debug_dump.h"
#include "platform/util_log.h"

namespace {

constexpr const char* kTag = "SHADING_TRANS_UTIL";

// Bytes of a composed path, terminator included.
constexpr size_t kPathBytes = 512;

constexpr const char* kBaseMaps[] = {
    "DBG_ILC__detection_weight_map.bmp",
    "DBG_ILC__final_weight_map.bmp",
    "DBG_ILC__protection_map.bmp",
};
constexpr const char* kExtendedMaps[] = {
    "DBG_ILC__detection_wgt_face.bmp",  "DBG_ILC__detection_wgt_rg.bmp",  "DBG_ILC__detection_wgt_dist.bmp",
    "DBG_ILC__detection_wgt_y.bmp",     "DBG_ILC__detection_wgt_neutral.bmp", "DBG_ILC__info_y.bmp",
    "DBG_ILC__tsfso_ori.bmp",           "DBG_ILC__info_rg_ori.bmp",       "DBG_ILC__tsfso_afterILC.bmp",
    "DBG_ILC__info_rg_afterILC.bmp",    "DBG_ILC__info_saturation.bmp",
};

// folder\name into a cleared buffer, bounded; the folder is read up to
// folder_bytes characters.
void compose_path(char (&out)[kPathBytes], const char* folder, size_t folder_bytes, const char* name)
{
    std::memset(out, 0, sizeof out);
    // A folder that fills its array has no terminator, so strnlen stops at folder_bytes and the
    // precision of %.*s keeps snprintf within that length. The result is cut to 511 characters.
    const size_t len = strnlen(folder, folder_bytes);
    std::snprintf(out, sizeof out, "%.*s\\%s", static_cast<int>(len), folder, name);
}

// Leaves each pointer null, so a repeated call is harmless and a partly allocated set can be
// released too.
void free_planes(ZEVRA_CNT_dump_Info* info)
{
    for (uint8_t*& p : info->planes) {
        std::free(p);
        p = nullptr;
    }
}

// Writes the low byte first whatever the host's byte order: 0x1234 in 2 bytes becomes 34 12.
void put_le(uint8_t* p, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

// Overwrites the plane pointers without reading them, so the record may be uninitialised, but
// planes of an earlier init must be released first. Afterwards either all planes are allocated,
// with unset contents, or all are null.
void ZEVRA_CNT_DBG_DUMP_init(ZEVRA_CNT_dump_Info* info, int w, int h)
{
    if (!info) return;
    for (uint8_t*& p : info->planes) p = nullptr;
    // Formed in 64 bits: 65536 x 65536 gives 4294967296 and is refused, where an int product would
    // overflow.
    const int64_t bytes = static_cast<int64_t>(w) * h;
    if (bytes <= 0 || bytes > INT_MAX) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[%s] plane size %d x %d outside 1..%d bytes\n", "ZEVRA_CNT_DBG_DUMP_init", w, h,
                 INT_MAX);
        return;
    }
    for (uint8_t*& p : info->planes) {
        p = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(bytes)));
        if (!p) {
            utilLOGE(LSC_LOG_MODULE, kTag, "[%s] cannot allocate a plane of %lld bytes\n", "ZEVRA_CNT_DBG_DUMP_init",
                     static_cast<long long>(bytes));
            free_planes(info);
            return;
        }
    }
}

// Ends the life of the planes whatever ext_dump says, so a new init is needed before they are used
// again.
void ZEVRA_CNT_DBG_DUMP_save(ZEVRA_CNT_dump_Info* info, int, int)
{
    if (!info) return;
    char path[kPathBytes];
    for (const char* name : kBaseMaps) compose_path(path, info->folder, sizeof info->folder, name);
    if (info->ext_dump)
        for (const char* name : kExtendedMaps) compose_path(path, info->folder, sizeof info->folder, name);
    free_planes(info);
}

void SNR_CNT_SaveImage_C3(char* folder, char* name, u8*, u8*, u8*, int, int, int, char*, char*)
{
    if (!folder || !name) return;
    char path[kPathBytes];
    compose_path(path, folder, kPathBytes, name);
}

void SNR_SaveImage_C1UV(char* folder, char* name, u8*, int, int, int, char*, char*)
{
    if (!folder || !name) return;
    char path[kPathBytes];
    compose_path(path, folder, kPathBytes, name);
}

// Writes a 24-bit BMP from three separate w x h planes. Bad arguments, a size beyond the header's
// 32-bit field or a failed allocation return before the first fwrite. The caller keeps ownership
// of f, which is left open.
void IO_Parsing::writeBMP(FILE* f, u8* r, u8* g, u8* b, int w, int h)
{
    if (!f || !r || !g || !b || w < 0 || h < 0) return;
    // BMP rows take a multiple of 4 bytes, and 3w + w % 4 is one: w = 5 gives 15 + 1 = 16, w = 3
    // gives 9 + 3 = 12.
    const int64_t pad = w % 4;
    const int64_t row_bytes = 3 * static_cast<int64_t>(w);
    const int64_t file_size = 54 + (row_bytes + pad) * h;
    if (file_size > static_cast<int64_t>(UINT32_MAX)) return;
    // A zero side gives a file of just the 54 header bytes, with no row buffer to allocate or
    // free.
    const bool rows = w > 0 && h > 0;
    uint8_t* row = nullptr;
    if (rows) {
        row = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(row_bytes)));
        if (!row) return;
    }

    // Fields not set below stay 0, which in a BMP means no compression and no palette.
    uint8_t header[54] = {'B', 'M'};
    put_le(header + 2, static_cast<uint32_t>(file_size), 4);
    // Pixel data starts after the 14-byte file header and the 40-byte info header.
    put_le(header + 10, 54, 4);
    put_le(header + 14, 40, 4);
    put_le(header + 18, static_cast<uint32_t>(w), 4);
    put_le(header + 22, static_cast<uint32_t>(h), 4);
    put_le(header + 26, 1, 2);
    put_le(header + 28, 24, 2);
    std::fwrite(header, 1, sizeof header, f);
    if (!rows) return;

    static constexpr uint8_t kZeros[3] = {};
    // The positive height in the header tells readers that the bottom row comes first.
    for (int y = h - 1; y >= 0; --y) {
        const ptrdiff_t base = static_cast<ptrdiff_t>(y) * w;
        for (int x = 0; x < w; ++x) {
            // BMP stores each pixel as blue, green, red.
            row[3 * static_cast<ptrdiff_t>(x)] = b[base + x];
            row[3 * static_cast<ptrdiff_t>(x) + 1] = g[base + x];
            row[3 * static_cast<ptrdiff_t>(x) + 2] = r[base + x];
        }
        std::fwrite(row, 1, static_cast<size_t>(row_bytes), f);
        std::fwrite(kZeros, 1, static_cast<size_t>(pad), f);
    }
    std::free(row);
}

// Splits at the last backslash: a\b\c.bmp puts a\b in folder and returns 1. The base name is only
// judged, not handed back: 0 means it starts with a dot, -1 that it is empty. Null arguments also
// give -1, with folder untouched.
int GetFolderPath(char* folder, char* path)
{
    if (!folder || !path) return -1;
    const char* cut = std::strrchr(path, '\\');
    const char* name = path;
    if (cut) {
        // A prefix too long for the record's folder field is cut, so a caller's buffer of that
        // size is enough.
        const size_t len = std::min(static_cast<size_t>(cut - path), sizeof(ZEVRA_CNT_dump_Info::folder) - 1);
        std::memcpy(folder, path, len);
        folder[len] = '\0';
        name = cut + 1;
    } else {
        std::strcpy(folder, ".\\");
    }
    // What scanning the name with "%[^.]" answers: the count of base names
    // read, -1 at the end of the input.
    if (name[0] == '\0') return -1;
    return name[0] == '.' ? 0 : 1;
}
