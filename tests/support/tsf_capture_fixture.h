// Capture of the synthetic camera as ShadingTrans::TSF_Plus takes it: the
// capture's table, its statistics on 48 x 36 and 40 x 30 grids, the
// extended tuning block, the capture tuning block, the field-of-view
// parameters, the frame and OACS records, and an object sized for the
// 64 x 64 output grid.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ShadingTrans.h"
#include "support/synthetic_camera.h"

struct TsfCaptureFixture {
    static constexpr int kGridPoints = 65;  // object size: the 64-point output grid fits

    // With the CNS stage on (extended word 0 and capture_cns_en 1), the VRA
    // gate off, statistics of 48 x 36 blocks.
    explicit TsfCaptureFixture(const SyntheticCameraConfig& cfg = SyntheticCameraConfig());

    // Points conf at the 40 x 30 grid (or back at the 48 x 36 one).
    void use_stats40(bool on);
    // NVRAM word 14.
    void set_vra_gate(int32_t gate);
    // Copies the OACS record, the table and the statistics of a host's
    // capture (its OACS block, output table and statistics) into the fixture.
    void take_capture(const SyntheticHost& host);
    // take_capture, then the scene's statistics of frame `index` on both
    // grids and the host's colour-sensor reading as the frame record's.
    void take_frame(const SyntheticHost& host, int index);
    // Capture smoothing on in `mode` (1: the 40 x 30 grid and the OACS
    // model with the FIRF regeneration) with thresholds TH_L 2, TH_H 200 and
    // CHD 1, 8 (count 0); against prev, whose refined table is prev_table,
    // when prev is not null.
    void smooth_against(TsfCaptureFixture* prev, uint32_t* prev_table, int mode);
    // An OACS model in the capture block, which the camera's block lacks:
    // H_R = 0.5 ln(R/G), H_B = 0.4 ln(B/G) within +-0.3, gain clip 1, spatial
    // tables rising from 0.2, H zeroed at flagged blocks; with firf the FIRF
    // regeneration on (its words take their defaults in TSF_Plus).
    void set_oacs_model(bool firf);
    int run() { return trans.TSF_Plus(out.data(), conf); }

    SyntheticCamera cam;
    ShadingTrans trans{};
    std::vector<uint32_t> table;              // 17 x 17 coefficient table
    std::vector<uint32_t> prev_table;
    std::vector<uint32_t> out;                // table plus guard words
    std::vector<uint32_t> stats48;            // 48 x 36 x 3
    std::vector<uint32_t> stats40;            // 40 x 30 x 3
    std::vector<int32_t> ext;                 // 256 words
    std::vector<uint8_t> capture_block;       // TSF_CAPTURE_BLOCK_BYTES
    std::vector<uint8_t> nvram;
    LSC_VRA_PARA tsf_para{};                  // 479 words
    TSF_CAPTURE_FRAME_INFO frame{};
    std::unique_ptr<TSF_CAPTURE_OACS_INFO> oacs;
    TSF_PLUS_CONF conf{};
};

// FNV-1a over the words of a table.
uint32_t tsf_words_checksum(const uint32_t* words, size_t count);
