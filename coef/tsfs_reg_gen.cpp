// Register values of the TSFS statistics block.
#include <cstdint>

#include "lsc_coef_gen.h"
#include "lsc_common.h"

namespace {

constexpr int TSFS_BLK_MIN = 5;
constexpr int TSFS_BLK_MAX = 510;

using lsc::div64;

}  // namespace

int tsfs_reg_auto_gen(int* x0, int* y0, int* bw, int* bh, int* ebw, int* ebh, int* rq, int* rh, int* rq2, int width,
                      int height, int nx, int ny)
{
    if (width < 8 || (width & 1) != 0 || height < 2 || (height & 1) != 0) return -1;

    const int bw_ = static_cast<int>(div64(width, nx));
    const int bh_ = static_cast<int>(div64(height, ny));
    // An odd block size drops to the even size below it, 101 to 100. The offsets x0 and y0 still
    // come from the full block, as half of what nx or ny blocks leave over.
    const int ebw_ = bw_ - bw_ % 2;
    const int ebh_ = bh_ - bh_ % 2;
    // Pixel count of the even block; 64 bits so huge blocks cannot wrap.
    const int64_t q = static_cast<int64_t>(ebw_) * ebh_;
    const int64_t q4 = q / 4;
    // Half of the divisor q4, added so that both quotients round to nearest: a 100 x 100 block has
    // q4 = 2500 and q8 = 1250, and rq becomes 6711.
    const int64_t q8 = q / 8;

    *bw = bw_;
    *bh = bh_;
    *ebw = ebw_;
    *ebh = ebh_;
    *rq = static_cast<int>(div64((int64_t{1} << 24) + q8, q4));
    *rh = static_cast<int>(div64((int64_t{1} << 23) + q8, q4));
    *rq2 = *rq;
    *x0 = static_cast<int>((static_cast<int64_t>(width) - static_cast<int64_t>(bw_) * nx) >> 1);
    *y0 = static_cast<int>((static_cast<int64_t>(height) - static_cast<int64_t>(bh_) * ny) >> 1);

    // These tests follow the stores, so a -1 from here leaves the outputs written, while the frame
    // size test above returns with them untouched.
    if (nx < 1 || ny < 1) return -1;
    if (bw_ < TSFS_BLK_MIN || bw_ > TSFS_BLK_MAX || bh_ < TSFS_BLK_MIN || bh_ > TSFS_BLK_MAX) return -1;
    return 0;
}
