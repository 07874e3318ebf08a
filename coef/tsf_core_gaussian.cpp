// Gaussian kernel weights and the size dispatch of the masked filter.
#include <cmath>

#include "engine/TsfCore.h"
#include "lsc_common.h"
#include "lsc_gaussian_filter.h"
#include "platform/util_log.h"

namespace {

constexpr const char* kTag = "tsf_core_tbl";
constexpr int kMaxKernelSize = 10;  // size * size weights fit the record
constexpr double kTwoPi = 6.28318;  // the normalisation's constant, not 2 pi

}  // namespace

// w(i, j) = expf(-(dy^2 + dx^2) / (s * 2s)) / (s * 6.28318 * s), divided by
// the float sum of all of them (row-major running sum).
void TsfCore::get_gaussian_kernel(GAUSSIAN_KERNEL* kernel)
{
    const int n = kernel->size;
    if (n < 1) return;
    if (n > kMaxKernelSize) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[get_gaussian_kernel][Error] size %d above %d\n", n, kMaxKernelSize);
        return;
    }
    const int half = n / 2;
    const float s = kernel->sigma;
    const float t = s * (s + s);
    const double d = (static_cast<double>(s) * kTwoPi) * static_cast<double>(s);
    float sum = 0.0f;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            const int dy = i - half;
            const int dx = j - half;
            const float e = expf(static_cast<float>(-(dy * dy + dx * dx)) / t);
            const float w = static_cast<float>(static_cast<double>(e) / d);
            kernel->weights[i * n + j] = w;
            sum += w;
        }
    }
    for (int k = 0; k < n * n; ++k) kernel->weights[k] /= sum;
}

void TsfCore::apply_gaussian_filter(const int* aux, const float* ratio, const unsigned int* scale, unsigned int* out,
                                    int width, int height, GAUSSIAN_KERNEL* kernel)
{
    switch (kernel->size) {
        case 3: gaussian_filter_3x3(aux, ratio, scale, out, width, height, kernel); return;
        case 5: gaussian_filter_5x5(aux, ratio, scale, out, width, height, kernel); return;
        case 7: break;
        default: utilLOGD(LSC_LOG_MODULE, kTag, "Gaussian size is wrong, use default size 7\n"); break;
    }
    gaussian_filter_7x7(aux, ratio, scale, out, width, height, kernel);
}
