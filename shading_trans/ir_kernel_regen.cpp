// IR kernel of the CRR correction from the packed quadrant table.
#include "lsc_ir_kernel.h"

#include <cstdint>

#include "lsc_common.h"
#include "lsc_resize.h"
#include "platform/util_log.h"

namespace {

constexpr const char* kTag = "SHADING_TRANS_UTIL";

// Grid the packed table describes and its stored quadrant.
constexpr int kW = 40;
constexpr int kH = 30;
constexpr int kQw = kW / 2;            // 20 quadrant columns
constexpr int kQh = kH / 2;            // 15 quadrant rows
constexpr int kStrip = (kW - kH) / 2;  // 5 strip columns
constexpr float kQ15 = 1.0f / 32768.0f;

// High 16 bits of a table word times 16.
inline int32_t ir_value(int word)
{
    return static_cast<int32_t>((static_cast<uint32_t>(word) >> 12) & 0xFFFF0u);
}

// Unpacks the quadrant and mirrors it into the 40 x 30 plane P.
void unpack_quadrant(const int* packed, int32_t* P)
{
    for (int i = 0; i < kW * kH; ++i) P[i] = 0;
    int k = 0;
    for (int c = 0; c < kStrip; ++c)
        for (int r = 0; r < kQh; ++r) P[r * kW + c] = ir_value(packed[k++]);
    for (int j = 0; j < kQh; ++j) {
        for (int i = 0; i <= j; ++i) {
            const int32_t v = ir_value(packed[k++]);
            P[i * kW + kStrip + j] = v;
            P[j * kW + kStrip + i] = v;
        }
    }
    for (int r = 0; r < kQh; ++r) {
        for (int c = 0; c < kQw; ++c) {
            const int32_t v = P[r * kW + c];
            P[r * kW + (kW - 1 - c)] = v;
            P[(kH - 1 - r) * kW + c] = v;
            P[(kH - 1 - r) * kW + (kW - 1 - c)] = v;
        }
    }
}

}  // namespace

int Regen_IR_kernel_from_packed_tbl(float* out, const int* packed, int w, int h)
{
    if (w < 1 || h < 1 || w > LSC_IR_KERNEL_MAX_CELLS / h) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[%s] [Error] grid %d x %d exceeds %d cells\n",
                 "Regen_IR_kernel_from_packed_tbl", w, h, LSC_IR_KERNEL_MAX_CELLS);
        return 2;
    }

    int32_t P[kW * kH];
    unpack_quadrant(packed, P);

    if (w == kW && h == kH) {
        for (int i = 0; i < kW * kH; ++i) out[i] = static_cast<float>(P[i]) * kQ15;
        return 0;
    }

    int32_t resized[LSC_IR_KERNEL_MAX_CELLS] = {};
    RESIZE_PARAM_T job{kW, kH, w, h, 0, 1, 8, 0, 1, 8, P, resized};
    DRZ_TAP4(job);
    const int n = w * h;
    for (int i = 0; i < n; ++i) out[i] = static_cast<float>(resized[i]) * kQ15;
    return 0;
}
