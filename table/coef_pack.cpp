// Unpacked coefficient array -> LSC coefficient table, and the rounding shift
// every fixed-point step of the table code uses.
#include "lsc_common.h"
#include "lsc_table_fit.h"
#include "table/coef_words.h"

int right_shift(int v, unsigned int n) { return lsc_round_shift(v, n); }

void pack_lsc_coef(LSC_PARAM_T* p, int* coef, unsigned int* table, int mode)
{
    const int gx = p->grid_x, gy = p->grid_y;
    if (gx < 2 || gy < 2) return;
    const int blocks = (gx - 1) * (gy - 1);
    for (int c = 0; c < 4; ++c) {
        if (mode != 1 && (c == 1 || c == 2)) continue;
        const int* ch = coef + static_cast<ptrdiff_t>(c) * blocks * LSC_COEF_PER_CHANNEL;
        for (int b = 0; b < blocks; ++b) {
            const int* e = ch + static_cast<ptrdiff_t>(b) * LSC_COEF_PER_CHANNEL;
            lsc_words::pack_channel(e, table + static_cast<ptrdiff_t>(b) * LSC_WORDS_PER_BLOCK + c * LSC_WORDS_PER_CHANNEL);
        }
    }
}
