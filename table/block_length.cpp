// Block rule of an LSC grid: n points, n - 1 blocks over half the axis.
#include "lsc_table.h"

int compute_block_length(int len, int n, int* blk, int* last, int* first)
{
    const int half = len >> 1;
    *blk = n == 1 ? 0 : half / (n - 1);
    *first = (half - *blk * (n - 3)) >> 1;
    *last = half - (*blk * (n - 3) + *first);
    return 1;
}

int compute_block_length(int len, int n, int* blk, int* last)
{
    const int half = len >> 1;
    *blk = n == 1 ? 0 : half / (n - 1);
    *last = half - *blk * (n - 2);
    return 1;
}
