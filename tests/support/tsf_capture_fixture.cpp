/*
 * Builds one capture of a synthetic camera and keeps conf, the record that TSF_Plus reads,
 * pointing at buffers the fixture owns. The constructor fills the buffers and wires conf; the
 * setters then change data behind those pointers or aim them elsewhere. Because conf holds raw
 * pointers into vectors, code that replaces a vector must refresh its pointer too, as take_capture
 * does for table. smooth_against links two fixtures, so the earlier one must outlive the later
 * one's run.
 */
#include "support/tsf_capture_fixture.h"

#include <algorithm>
#include <cstring>

#include "lsc_oacs_block.h"

namespace {

constexpr int kW48 = 48, kH48 = 36, kW40 = 40, kH40 = 30;
constexpr uint32_t kGuard = 0xA5A5A5A5u;

}  // namespace

TsfCaptureFixture::TsfCaptureFixture(const SyntheticCameraConfig& cfg)
    : cam(cfg), oacs(std::make_unique<TSF_CAPTURE_OACS_INFO>())
{
    LSC_WORKBUF_SIZE size{kGridPoints, kGridPoints, 0, 0, 0, 0};
    // Nothing reads size afterwards, so the call counts here for what it leaves in trans.
    trans.shading_get_workbuf_size(&size);
    table = cam.golden;
    // The four words past the table keep kGuard unless a run writes too far.
    out.assign(table.size() + 4, kGuard);
    stats48.assign(3 * kW48 * kH48, 0);
    stats40.assign(3 * kW40 * kH40, 0);
    cam.scene_stats(0, kW48, kH48, stats48.data());
    cam.scene_stats(0, kW40, kH40, stats40.data());

    // CNS on: one iteration, luma limits 4095 and 8, spatial floor 64 and
    // colour thresholds 600; the bilateral and FIRF2D words take their
    // defaults on the first call.
    ext.assign(TSF_PLUS_EXT_WORDS, 0);
    ext[0] = 1;
    ext[1] = 1;
    ext[2] = 600;
    ext[3] = 4095;
    ext[4] = 8;
    ext[5] = 64;

    capture_block.assign(TSF_CAPTURE_BLOCK_BYTES, 0);
    // The smaller size bounds the copy; a shorter camera block leaves zeros behind it.
    std::memcpy(capture_block.data(), cam.combined.data(), std::min(cam.combined.size(), capture_block.size()));
    nvram = cam.nvram;

    tsf_para.vra_strength = 8192;
    tsf_para.vra_radius_ext = 5;
    tsf_para.vra_mode = 1;
    tsf_para.uw_h_ratio = tsf_para.uw_v_ratio = 120;
    tsf_para.w_h_ratio = tsf_para.w_v_ratio = 100;
    tsf_para.tele_h_ratio = tsf_para.tele_v_ratio = 50;

    // OACS record: the unit's OTP gains as the luma table, the 48 x 36
    // statistics as its planes.
    std::memset(oacs.get(), 0, sizeof *oacs);
    const int n = kW48 * kH48;
    // Interleaved triples become three planes of 1728: block 5, channel 1 moves from stats48[16]
    // to stat[1733].
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < 3; ++c) oacs->stat[c * n + i] = stats48[3 * static_cast<size_t>(i) + c];
    // Two words per point hold four 16-bit gains, low half first. Word 3 is point 1, pair 1, and
    // fills luma_tbl[579] and luma_tbl[868].
    for (size_t i = 0; i < cam.otp_packed.size() && i < 2 * 289; ++i) {
        const uint32_t w = cam.otp_packed[i];
        const int pt = static_cast<int>(i / 2), pair = static_cast<int>(i % 2);
        oacs->luma_tbl[(2 * pair) * 289 + pt] = static_cast<int32_t>(w & 0xFFFFu);
        oacs->luma_tbl[(2 * pair + 1) * 289 + pt] = static_cast<int32_t>(w >> 16);
    }
    for (int32_t& g : oacs->otp_tbl) g = 4096;

    conf.tbl = table.data();
    conf.tsfso = stats48.data();
    conf.tsf_para = &tsf_para;
    conf.tsfso_w = kW48;
    conf.tsfso_h = kH48;
    conf.img_width = SyntheticCamera::kSensorW;
    conf.img_height = SyntheticCamera::kSensorH;
    conf.grid_x = SyntheticCamera::kGrid;
    conf.grid_y = SyntheticCamera::kGrid;
    conf.nvram = reinterpret_cast<NVRAM_CAMERA_SHADING_STRUCT*>(nvram.data());
    conf.tsf_para_extend = ext.data();
    conf.vra_level = 16;
    conf.capture_cns_en = 1;
    conf.ae_LV = 100;
    conf.awb_GainR = 1024;
    conf.awb_GainG = 512;
    conf.awb_GainB = 768;
    conf.traw_bit_depth = 10;
    // No previous capture is attached yet; smooth_against clears this when it gets one.
    conf.skip = 1;
    conf.p_cur_frame_info = &frame;
    conf.p_cur_oacs_info = oacs.get();
    conf.p_capture_block = capture_block.data();
    set_vra_gate(0);
}

void TsfCaptureFixture::use_stats40(bool on)
{
    // Pointer and size must change together: reading 48 x 36 x 3 = 5184 words from stats40 would
    // overrun its 3600.
    conf.tsfso = on ? stats40.data() : stats48.data();
    conf.tsfso_w = on ? kW40 : kW48;
    conf.tsfso_h = on ? kH40 : kH48;
}

void TsfCaptureFixture::set_vra_gate(int32_t gate) { std::memcpy(nvram.data() + 4 * 14, &gate, sizeof gate); }

void TsfCaptureFixture::take_capture(const SyntheticHost& host)
{
    // The copy starts behind luma_tbl, so the OTP gains from the constructor survive. This relies
    // on luma_tbl being the record's first member.
    const size_t keep = sizeof oacs->luma_tbl;
    std::memcpy(reinterpret_cast<uint8_t*>(oacs.get()) + keep, host.oacs.data() + keep, TSF_OACS_BLOCK_BYTES - keep);
    table = host.out_table;
    // The assignment above may reallocate table, which would leave the old pointer dangling.
    conf.tbl = table.data();
    out.assign(table.size() + 4, kGuard);
}

void TsfCaptureFixture::take_frame(const SyntheticHost& host, int index)
{
    take_capture(host);
    // Overwritten in place at an unchanged size, so conf.tsfso stays valid.
    cam.scene_stats(index, kW48, kH48, stats48.data());
    cam.scene_stats(index, kW40, kH40, stats40.data());
    std::memcpy(frame.ChValue, host.in.CSENSOR_Value, sizeof frame.ChValue);
}

void TsfCaptureFixture::smooth_against(TsfCaptureFixture* prev, uint32_t* prev_table, int mode)
{
    use_stats40(mode == 1);
    if (mode == 1) set_oacs_model(true);
    ext[32] = 1;
    ext[37] = 2;
    ext[38] = 200;
    ext[39] = 0;
    ext[40] = 1;
    ext[41] = 8;
    ext[42] = mode;
    conf.skip = prev == nullptr ? 1 : 0;
    if (prev == nullptr) return;
    conf.prev_tbl = prev_table;
    // Taken from prev->conf as it stands now, so prev's grid must be chosen before this call.
    conf.prev_tsfso_addr = prev->conf.tsfso;
    conf.p_prev_frame_info = &prev->frame;
    conf.p_prev_oacs_info = prev->oacs.get();
}

void TsfCaptureFixture::set_oacs_model(bool firf)
{
    namespace o = lsc_oacs;
    constexpr int32_t kOne = 1 << 20;  // Q20
    int32_t blk[o::BLOCK_WORDS];
    std::memcpy(blk, capture_block.data(), sizeof blk);
    blk[o::OACS_FLAGS] = o::FLAG_CLIP_HR_REGEN | (firf ? o::FLAG_FIRF : 0);
    std::fill(blk + o::CCS_R, blk + o::CCS_R + 12, 0);
    blk[o::CCS_R + 1] = kOne / 2;
    blk[o::CCS_B + 2] = 2 * kOne / 5;
    blk[o::CCS_THD_R] = blk[o::CCS_THD_B] = -3 * kOne / 10;
    blk[o::CCS_THD_R + 1] = blk[o::CCS_THD_B + 1] = 3 * kOne / 10;
    blk[o::GAIN_CLIP_K] = kOne;
    blk[o::QUANT_THD] = kOne / 10000;
    // The ramp restarts after 432 words and runs from 209715 (0.2) to 856215 (about 0.82).
    for (int i = 0; i < o::SPATIAL_AREA_WORDS; ++i) blk[o::SPATIAL_TBL + i] = kOne / 5 + (i % 432) * 1500;
    std::memcpy(capture_block.data(), blk, sizeof blk);
}

uint32_t tsf_words_checksum(const uint32_t* words, size_t count)
{
    uint32_t h = 2166136261u;
    const auto* b = reinterpret_cast<const uint8_t*>(words);
    // Bytes are hashed in memory order, so the result depends on the machine's endianness.
    for (size_t i = 0; i < 4 * count; ++i) h = (h ^ b[i]) * 16777619u;
    return h;
}
