// Block rule of an LSC grid: n points, n - 1 blocks over half the axis.
// Formed in 64 bits, so that any host length and count is defined; for
// the lengths and counts of a real grid every value is the 32-bit one.
#include <cstdint>

#include "lsc_common.h"
#include "lsc_table.h"

namespace {

int32_t middle_block(int64_t half, int n)
{
    return n == 1 ? 0 : static_cast<int32_t>(half / (int64_t{n} - 1));
}

}  // namespace

int compute_block_length(int len, int n, int* blk, int* last, int* first)
{
    const int64_t half = len >> 1;
    const int64_t b = middle_block(half, n);
    const int64_t f = (half - b * (int64_t{n} - 3)) >> 1;
    *blk = static_cast<int32_t>(b);
    *first = lsc::wrap32(static_cast<uint32_t>(f));
    *last = lsc::wrap32(static_cast<uint32_t>(half - (b * (int64_t{n} - 3) + f)));
    return 1;
}

int compute_block_length(int len, int n, int* blk, int* last)
{
    const int64_t half = len >> 1;
    const int64_t b = middle_block(half, n);
    *blk = static_cast<int32_t>(b);
    *last = lsc::wrap32(static_cast<uint32_t>(half - b * (int64_t{n} - 2)));
    return 1;
}
