// IR kernels from the packed quadrant table: the CRR correction's IR kernel
// and the IR-leak model's IR and protect kernels.
#include "lsc_ir_kernel.h"

#include <cstdint>

#include "cns_util_para.h"
#include "lsc_common.h"
#include "lsc_resize.h"
#include "platform/util_log.h"

namespace {

constexpr const char* kTag = "SHADING_TRANS_UTIL";

// Grid the CRR correction's table describes.
constexpr int kW = 40;
constexpr int kH = 30;
constexpr float kQ15 = 1.0f / 32768.0f;
static_assert(CNS_IR_TBL_WORDS == lsc_ir::CALI_TBL_WORDS);

// Calls put(r, c, word) for the stored points of the top-left quadrant of
// a w x h kernel (w >= h), in table order; a triangle word is put at both
// of its points.
template <typename Put>
void for_each_packed_point(const int* packed, int w, int h, Put put)
{
    const int half_m = h / 2;
    const int half_d = (w - h) / 2;
    int k = 0;
    for (int c = 0; c < half_d; ++c)
        for (int r = 0; r < half_m; ++r) put(r, c, packed[k++]);
    for (int j = 0; j < half_m; ++j) {
        for (int i = 0; i <= j; ++i) {
            const int word = packed[k++];
            put(i, half_d + j, word);
            put(j, half_d + i, word);
        }
    }
}

// Copies the top-left (w/2) x (h/2) quadrant of P to the other three.
template <typename T>
void mirror_quadrant(T* P, int w, int h)
{
    for (int r = 0; r < h / 2; ++r) {
        T* const top = P + int64_t{r} * w;
        T* const bottom = P + int64_t{h - 1 - r} * w;
        for (int c = 0; c < w / 2; ++c) {
            const T v = top[c];
            top[w - 1 - c] = v;
            bottom[c] = v;
            bottom[w - 1 - c] = v;
        }
    }
}

// High 16 bits of a table word times 16.
inline int32_t ir_value(int word)
{
    return static_cast<int32_t>((static_cast<uint32_t>(word) >> 12) & 0xFFFF0u);
}

// Unpacks the quadrant and mirrors it into the 40 x 30 plane P.
void unpack_quadrant(const int* packed, int32_t* P)
{
    for (int i = 0; i < kW * kH; ++i) P[i] = 0;
    for_each_packed_point(packed, kW, kH, [P](int r, int c, int word) { P[r * kW + c] = ir_value(word); });
    mirror_quadrant(P, kW, kH);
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

int Regen_IR_protected_kernel_from_packed_tbl(float* irKernel, float* protectKernel, const int* packed, int w,
                                              int h)
{
    if (w < 1 || h < 1) return 0;
    const int64_t n = int64_t{w} * h;
    for (int64_t i = 0; i < n; ++i) irKernel[i] = protectKernel[i] = 0.0f;
    if (h > w) return 0;  // no packed layout
    for_each_packed_point(packed, w, h, [=](int r, int c, int word) {
        const uint32_t u = static_cast<uint32_t>(word);
        const int64_t i = int64_t{r} * w + c;
        irKernel[i] = static_cast<float>(u >> 16) * kQ15;
        protectKernel[i] = static_cast<float>(u & 0xFFFFu) * kQ15;
    });
    mirror_quadrant(irKernel, w, h);
    mirror_quadrant(protectKernel, w, h);
    return 0;
}
