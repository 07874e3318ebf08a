// OIS alignment of the shading profile: interpolation of the unit's OIS
// calibration at the lens position and at the reference position, and the
// 17 Q13 gains of their ratio.
#include "engine/tsf_core_ois.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/TsfCore.h"
#include "lsc_common.h"
#include "platform/util_log.h"
#include "platform/util_misc.h"
#include "platform/util_property.h"

namespace {

constexpr const char* kTag = "tsf_core";
constexpr uint32_t kUnitGain = 8192;  // Q13 1.0

// Assembles the value low byte first from single bytes, so the result depends on neither the
// host's byte order nor alignment. The bytes 0x34, 0x12 give 0x1234. The offset counts bytes,
// although cal points to ints.
uint32_t cal_u16(const int* cal, int byte)
{
    const auto* b = reinterpret_cast<const uint8_t*>(cal) + byte;
    return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8);
}

// Byte offset of profile value i inside a record.
int profile_offset(bool packed, int i)
{
    // Both layouts leave bytes 0 and 1 of the record to its position. Packed values sit at bytes
    // 34, 46, 58 and so on, the others at 2, 18, 34.
    return packed ? 32 + 12 * i + 2 : 16 * i + 2;
}

}  // namespace

int DumpOISOTPToFile(int width, int height, int* buffer)
{
    if (buffer == nullptr || width <= 0 || height <= 0) return 0;
    // Widened before multiplying so that the limit check sees the true size: 65536 x 65536 words
    // would wrap in 32 bits.
    const int64_t bytes = static_cast<int64_t>(width) * height * 4;
    if (bytes > INT32_MAX) return 0;
    const std::string path = utilDumpRoot() + TSF_OIS_DUMP_SUBPATH;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        utilLOGE(LSC_LOG_MODULE, kTag, "Can't open OIS file: %s\n", path.c_str());
        return 0;
    }
    const size_t n = std::fwrite(buffer, 1, static_cast<size_t>(bytes), f);
    if (n != static_cast<size_t>(bytes))
        utilLOGE(LSC_LOG_MODULE, kTag, "Write OIS file size mismatch: %s\n", path.c_str());
    std::fclose(f);
    return 1;
}

int TsfCore::TsfCoreGetOISInfo(lsc_ois* ois)
{
    ois->enable = EnvInfo_.EnableOIS;
    ois->lsc_param = LscParam_;
    return 0;
}

// Only the pointers are stored, so the arrays must outlive the use of the record. The enable flag
// is reloaded from EnvInfo_, which undoes a switch-off made by TsfCoreGetOISAlignGain for an
// earlier frame.
int TsfCore::TsfCoreGetOISInfo(lsc_ois* ois, double* x, double* y, int count, uint32_t* tbl)
{
    ois->x = x;
    ois->y = y;
    ois->count = count;
    ois->p_tbl = tbl;
    ois->enable = EnvInfo_.EnableOIS;
    ois->lsc_param = LscParam_;
    if (TSF_CORE_DBG_SWITCH[2]) {
        // x[0] exists only for a count of at least 1.
        if (x != nullptr && count >= 1)
            utilLOGD(LSC_LOG_MODULE, kTag, "OIS_Input = %d, %f\n", count, x[0]);
        else
            utilLOGD(LSC_LOG_MODULE, kTag, "OIS_Input = %d, Buffer Null\n", count);
    }
    return 0;
}

int TsfCore::TsfCoreGetOISAlignInfo(int pos, int* cal, uint32_t* out)
{
    if (cal == nullptr || out == nullptr) return 1;
    int32_t p[TSF_OIS_RECORDS];
    for (int k = 0; k < TSF_OIS_RECORDS; ++k) p[k] = static_cast<int32_t>(cal_u16(cal, TSF_OIS_RECORD_BYTES * k));

    // Pair of records around the position.
    int lo = TSF_OIS_RECORDS - 1;
    // Relies on record positions in ascending order. With positions starting 100, 200, 300, a pos
    // of 250 stops at k = 2 and gives lo = 1; a pos of 100 or less gives 0.
    for (int k = 0; k < TSF_OIS_RECORDS; ++k) {
        if (p[k] >= pos) {
            lo = k <= 1 ? 0 : k - 1;
            break;
        }
    }
    // Without a match lo is still the last record; stepping back one keeps b inside the array, and
    // the clamp of t then yields the last record's profile.
    const int a = lo < TSF_OIS_RECORDS - 1 ? lo : TSF_OIS_RECORDS - 2;
    const int b = a + 1;

    // Stays 0 when the two positions do not increase, which avoids a division by zero and returns
    // record a's profile.
    float t = 0.0f;
    if (p[b] > p[a]) {
        // 64-bit difference: pos may be any int.
        t = static_cast<float>(static_cast<int64_t>(pos) - p[a]) / static_cast<float>(p[b] - p[a]);
        if (TSF_CORE_DBG_SWITCH[2]) utilLOGD(LSC_LOG_MODULE, kTag, "OIS_Ratio = %d, %d, %f\n", a, b, t);
        // Positions outside the records take the nearest end profile instead of being
        // extrapolated: 50 against records at 100 and 200 gives -0.5, held at 0.
        if (t < 0.0f) t = 0.0f;
        if (t > 1.0f) t = 1.0f;
    }

    // EnvInfo_ selects the calibration layout, so it has to be filled before this call.
    const bool packed = EnvInfo_.aspect_ratio_sck_x == 0 && EnvInfo_.aspect_ratio_sck_y == 64;
    for (int i = 0; i < TSF_OIS_POINTS; ++i) {
        const int off = profile_offset(packed, i);
        // Signed values, because the profile may fall from a to b and vb - va must then be
        // negative.
        const int32_t va = static_cast<int32_t>(cal_u16(cal, TSF_OIS_RECORD_BYTES * a + off));
        const int32_t vb = static_cast<int32_t>(cal_u16(cal, TSF_OIS_RECORD_BYTES * b + off));
        // Single-precision product, double-precision sums.
        const float prod = t * static_cast<float>(vb - va);
        const double v = static_cast<double>(va) + static_cast<double>(prod) + 0.5;
        out[i] = lsc_sat_cast<uint32_t>(v);
        if (TSF_CORE_DBG_SWITCH[2])
            utilLOGD(LSC_LOG_MODULE, kTag, "OIS_AlignInfo[%02d] = %d\n", i, static_cast<int>(out[i]));
    }
    return 0;
}

// Divides the profile at the lens position by the one at the reference position. The return value
// is 0 on every path, so callers must look at enable: with x null or enable 0 the gains are left
// unwritten.
int TsfCore::TsfCoreGetOISAlignGain(lsc_ois* ois, int* cal)
{
    const bool dbg = TSF_CORE_DBG_SWITCH[2] != 0;
    const bool demo = TSF_CORE_DBG_SWITCH[14] == 1;

    int found = -1;
    if (demo) {
        const int v = utilPropertyGetInt("vendor.tsf.ois_comp_en", 0, &found);
        // The override is written into the caller's record, so it outlasts this call.
        if (found >= 1) ois->enable = v;
    }

    if (ois->x == nullptr) {
        if (dbg) utilLOGD(LSC_LOG_MODULE, kTag, "OIS_X = (%d) Buffer Null\n", ois->enable);
        return 0;
    }
    if (dbg) {
        if (ois->count >= 1)
            utilLOGD(LSC_LOG_MODULE, kTag, "OIS_X = (%d) %f\n", ois->enable, ois->x[0]);
        else
            utilLOGD(LSC_LOG_MODULE, kTag, "OIS_X = (%d) Buffer Null\n", ois->enable);
    }

    // Calibration dump during the first frames after set-up.
    if (ois->enable > 0 && demo && total_num_frames_ < static_cast<uint32_t>(TSF_OIS_DUMP_FRAMES)) {
        const int v = utilPropertyGetInt("vendor.tsf.ois_dump", 0, &found);
        if (found >= 1) {
            if (dbg) utilLOGD(LSC_LOG_MODULE, kTag, "OIS_dump = %d", v);
            // The width is in 32-bit words, giving one row per record.
            if (v > 0 && cal != nullptr)
                DumpOISOTPToFile(TSF_OIS_RECORD_BYTES / 4, TSF_OIS_RECORDS, cal);
        }
    }

    if (ois->enable == 0) return 0;

    // No position (count below 1), no y array or no calibration: OIS off
    // for the frame with unit gains.
    if (cal == nullptr || ois->y == nullptr || ois->count < 1) {
        utilLOGE(LSC_LOG_MODULE, kTag, "Force OIS disable...(no OIS information!)\n");
        ois->enable = 0;
        for (int k = 0; k < TSF_OIS_POINTS; ++k) ois->gain[k] = kUnitGain;
        return 0;
    }

    uint32_t ref[TSF_OIS_POINTS];
    uint32_t cur[TSF_OIS_POINTS];
    TsfCoreGetOISAlignInfo(TSF_OIS_REF_POS, cal, ref);
    TsfCoreGetOISAlignInfo(lsc_sat_i32(ois->x[0]), cal, cur);

    // Mode 2 joins two positions in one profile: points 0 to 4 keep x[0], points from 12 on take
    // x[1], and those between cross-fade.
    if (ois->enable == 2 && ois->count > 1) {
        uint32_t sec[TSF_OIS_POINTS];
        TsfCoreGetOISAlignInfo(lsc_sat_i32(ois->x[1]), cal, sec);
        for (int k = 12; k < TSF_OIS_POINTS; ++k) cur[k] = sec[k];
        for (int k = 5; k <= 11; ++k) {
            // The weights sum to 1024: point 5 uses 896 and 128, point 8 uses 512 each, point 11
            // uses 128 and 896. Adding 512 rounds the shift.
            const uint32_t w_cur = 896u - 128u * static_cast<uint32_t>(k - 5);
            const uint32_t w_sec = 1024u - w_cur;
            cur[k] = (sec[k] * w_sec + cur[k] * w_cur + 512u) >> 10;
            if (dbg)
                utilLOGD(LSC_LOG_MODULE, kTag, "OIS_Weight[%02d] = %d, %d\n", k, static_cast<int>(w_cur),
                         static_cast<int>(w_sec));
        }
    }

    // Rounded Q13 ratio: cur 9000 over ref 8000 gives 9216, or 1.125. Profile values come from
    // 16-bit data, so the product fits in 32 bits. A zero reference gives gain 0 instead of a
    // division by zero.
    for (int k = 0; k < TSF_OIS_POINTS; ++k)
        ois->gain[k] = ref[k] == 0 ? 0u : (cur[k] * kUnitGain + ref[k] / 2u) / ref[k];
    return 0;
}
