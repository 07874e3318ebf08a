// Smoke program: prints the block geometry of a 4000x3000 image on a
// 17x17 grid through the library.
#include <cstdio>

#include "lsc_table.h"

int main()
{
    int blk, last, first;
    compute_block_length(4000, 17, &blk, &last, &first);
    std::printf("x: first %d middle %d last %d\n", first, blk, last);
    compute_block_length(3000, 17, &blk, &last, &first);
    std::printf("y: first %d middle %d last %d\n", first, blk, last);
    return 0;
}
