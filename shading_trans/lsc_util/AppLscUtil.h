// The one implementation of the LSC utility interface: two sets of pointers
// into the host's working buffers, set by the initialisers.
#pragma once

#include <cstdint>

#include "QORLscUtil.h"
#include "lsc_shading_block.h"
#include "lsc_table.h"

// One 16-bit gain of the zoom blend: with L = (a w + b (256 - w)) >> 8, the
// first c of min(a, b), + 256, ... at which c > max(a, b) or
// (c + 256) L >= a b, kept to 16 bits (64-bit unsigned products).
uint32_t lsc_zoom_blend_gain(uint32_t a, uint32_t b, uint32_t w);

class AppLscUtil : public QORLscUtil {
public:
    // A new object; calls the platform's driver hook.
    static QORLscUtil* getInstance();

    void destroyInstance(QORLscUtil* p) override;
    ~AppLscUtil() override;
    void LscRaSwInit(void* workBuf) override;
    int LscRaSwMain(void* param) override;
    void LscZmItpSwInit(void* workBuf) override;
    int LscZmItpSwMain(void* param) override;

    // Set a pointer set from workBuf only: no clear, no property read.
    void init_ra_working_buffer(int* workBuf);
    void init_zm_working_buffer(int* workBuf);

private:
    // RA set.
    SPLINE_STRUCT ra_spline{};
    int* ra_coef_work = nullptr;
    int* ra_grid_gain = nullptr;
    _ShadingBlock* ra_blk = nullptr;
    unsigned int* ra_out = nullptr;
    // ZM set.
    SPLINE_STRUCT zm_spline{};
    int* zm_coef_work = nullptr;
    unsigned int* zm_out = nullptr;
};
