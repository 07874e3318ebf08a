// What a camera host does with the engine: create it, ask for the buffer
// sizes, allocate them, initialise it with a (synthetic) camera, run frames
// through the per-frame feature code and read the output tables.
//
//   example_host [--frames N] [--capture-every K] [--services] [--smooth-mode 0|1] [--debug]
//                [--out DIR]
//
// Prints one line per frame: the result code, the engine's state word, a
// summary of the output gain table (per channel min / centre / max, Q13)
// and how flat the camera's flat field is before and after the output
// table: the worst deviation of a statistics block's R/G and B/G from the
// centre block's, in percent.
// Last, a checksum of the final tables, and the host table services on the
// final table: a ShadingTrans object sized for 17 x 17 transforms it to
// 33 x 33 gains and back (orientation 0 and 3), and aligns the camera's
// table with cali = golden; each prints its result and the Gb gain at the
// centre and at the top-left corner. Then the LSC utility: its revision
// list and the final table at half shading strength (ratio 16) as a packed
// gain table, with the result and the centre Gb gain. --services runs the
// frames with the focus-position transfer and golden-unit alignment on (a
// unit whose ratio to the golden unit reaches 3 % at the corner) and adds
// each frame's smoothed focus position and the crop window it gives. With --out, the final coefficient table and gain table are written to
// DIR/lsc_table.bin and DIR/lsc_gain.bin (little-endian words).
// Each capture frame also refines the engine's capture table with
// ShadingTrans::TSF_Plus (CNS stage on, 48 x 36 capture statistics) and
// prints its result and the refined table's gain summary. From the second
// capture on the refinement smooths against the previous capture (the host
// keeps its table, statistics, frame and OACS records): --smooth-mode 0
// blends the tables, 1 regenerates the OACS gains on 40 x 30 statistics
// (the CNS stage then stays off; the golden-unit merge and the IR-leak
// block are on for it). --debug turns the refinement's debug
// lines on and prints the current capture's weight weighted_cur.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "QORLscUtil.h"
#include "QORTsf.h"
#include "ShadingTrans.h"
#include "lsc_platform.h"
#include "support/synthetic_camera.h"
#include "support/tsf_capture_fixture.h"
#include "tsf_frame_records.h"

namespace {

bool write_words(const std::string& path, const std::vector<uint32_t>& words)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const size_t n = std::fwrite(words.data(), sizeof(uint32_t), words.size(), f);
    return std::fclose(f) == 0 && n == words.size();
}

void print_gain_summary(const std::vector<uint32_t>& gain)
{
    constexpr int n = SyntheticCamera::kGrid * SyntheticCamera::kGrid;
    constexpr int centre = (SyntheticCamera::kGrid / 2) * SyntheticCamera::kGrid + SyntheticCamera::kGrid / 2;
    static const char* const kName[4] = {"B", "Gb", "Gr", "R"};
    for (int c = 0; c < 4; ++c) {
        const uint32_t* p = gain.data() + static_cast<size_t>(c) * n;
        uint32_t lo = p[0], hi = p[0];
        for (int i = 1; i < n; ++i) {
            lo = p[i] < lo ? p[i] : lo;
            hi = p[i] > hi ? p[i] : hi;
        }
        std::printf(" %s %u/%u/%u", kName[c], lo, p[centre], hi);
    }
}

// The focus-position transfer's window at the smoothed DAC position d of
// the camera (inf 100, macro 600): a centred crop of a fraction linear in
// d, begin and length made even.
void print_crop_window(int32_t d, int32_t slope)
{
    const int32_t inf = 100, macro = 600;
    const double crop = slope * (1000.0 / (macro - inf)) * (1.0 / 1048576.0) * (d - inf);
    auto even = [](int32_t v) { return v % 2 != 0 ? v + (v > 0 ? 1 : -1) : v; };
    if (crop <= 0.0 || crop >= 1.0) {
        std::printf(" dac %d full table", d);
        return;
    }
    const int32_t w = SyntheticCamera::kSensorW, h = SyntheticCamera::kSensorH;
    const int32_t xb = even(static_cast<int32_t>(crop * (w / 2))), yb = even(static_cast<int32_t>(crop * (h / 2)));
    const int32_t xe = xb + even(static_cast<int32_t>((1.0 - crop) * w)) - 1;
    const int32_t ye = yb + even(static_cast<int32_t>((1.0 - crop) * h)) - 1;
    std::printf(" dac %d crop (%d,%d)-(%d,%d)", d, xb, yb, xe, ye);
}

void print_table_gains(const char* what, int result, const uint32_t* table)
{
    constexpr int kCentre = (SyntheticCamera::kGrid / 2) * (SyntheticCamera::kGrid - 1) + SyntheticCamera::kGrid / 2;
    std::printf("%s result %d Gb centre %d corner %d\n", what, result, synthetic_table_gain(table, kCentre, 1, 0, 0),
                synthetic_table_gain(table, 0, 1, 0, 0));
}

SHADING_TBL_INFO camera_desc(int grid, uint32_t* table, int type)
{
    SHADING_TBL_INFO d{};
    d.img_width = d.crop_width = SyntheticCamera::kSensorW;
    d.img_height = d.crop_height = SyntheticCamera::kSensorH;
    d.grid_x = d.grid_y = grid;
    d.table = table;
    d.table_type = type;
    return d;
}

// The previous capture as the host keeps it: its fixture (statistics,
// frame and OACS records) and its refined table.
struct PreviousCapture {
    std::unique_ptr<TsfCaptureFixture> fx;
    std::vector<uint32_t> table;
};

// With --debug: the weighted_cur line of the smoothing stage; every other
// line goes to standard error as without the hook.
struct SmoothLog {
    int weighted_cur = -1;
    static void hook(int level, unsigned int, const char* tag, const char* text, void* user)
    {
        int w;
        if (std::sscanf(text, "[TSF_Plus][capture_temporal_smoothing] Capture temporal weighted_cur %d", &w) == 1)
            static_cast<SmoothLog*>(user)->weighted_cur = w;
        else if (level != UTIL_LOG_DEBUG)
            std::fprintf(stderr, "%c/%s: %s", level == UTIL_LOG_ERROR ? 'E' : 'W', tag, text);
    }
};

// TSF_Plus on the host's capture of frame `index`: its table and OACS
// record, the scene's statistics (48 x 36; 40 x 30 in smoothing mode 1),
// CNS on, smoothing against the previous capture from the second capture
// on; the refined table's gains on 17 x 17. The capture becomes prev.
void run_capture_refinement(const SyntheticHost& host, int index, int smooth_mode, bool debug, PreviousCapture& prev)
{
    auto fx = std::make_unique<TsfCaptureFixture>(host.cam.cfg);
    fx->take_frame(host, index);
    fx->smooth_against(prev.fx.get(), prev.table.data(), smooth_mode);
    fx->conf.debug = debug ? 1 : 0;
    SmoothLog log;
    if (debug) utilLogSetHook(&SmoothLog::hook, &log);
    const int r = fx->run();
    if (debug) utilLogSetHook(nullptr, nullptr);
    std::vector<uint32_t> gains(SyntheticCamera::kGainBytes / 4);
    std::vector<uint8_t> wb(static_cast<size_t>(fx->trans.workbuf_size));
    SHADING_TRFM_CONF c{};
    for (SHADING_TBL_INFO* d : {&c.input, &c.output}) {
        d->img_width = d->crop_width = SyntheticCamera::kSensorW;
        d->img_height = d->crop_height = SyntheticCamera::kSensorH;
        d->grid_x = d->grid_y = SyntheticCamera::kGrid;
        d->enable = 1;
    }
    c.input.table = fx->out.data();
    c.input.table_type = 1;
    c.output.table = gains.data();
    c.working_buf = wb.data();
    c.working_buf_size = fx->trans.workbuf_size;
    const int g = fx->trans.shading_transform_unpacked(c);
    std::printf("  TSF_Plus result %d revision %d", r, fx->conf.tsf_plus_revision);
    if (prev.fx != nullptr) {
        std::printf(" smooth mode %d", smooth_mode);
        if (debug) std::printf(" weighted_cur %d", log.weighted_cur);
    }
    std::printf(" gains");
    if (g == 0) print_gain_summary(gains);
    std::printf("\n");
    prev.table.assign(fx->out.begin(), fx->out.begin() + static_cast<std::ptrdiff_t>(fx->table.size()));
    prev.fx = std::move(fx);
}

void run_table_services(SyntheticHost& host)
{
    constexpr int kGrid = SyntheticCamera::kGrid;
    constexpr int kWide = 33;
    ShadingTrans trans{};
    LSC_WORKBUF_SIZE size{kGrid, kGrid, 0, 0, 0, 0};
    trans.shading_get_workbuf_size(&size);
    std::vector<uint8_t> buf(static_cast<size_t>(size.workbuf_size));
    std::vector<uint32_t> gains(4 * kWide * kWide), back(host.out_table.size());
    for (int afn : {0, 3}) {
        SHADING_TRFM_CONF c{};
        c.input = camera_desc(kGrid, host.out_table.data(), 1);
        c.output = camera_desc(kWide, gains.data(), 0);
        c.afn = afn;
        c.working_buf = buf.data();
        c.working_buf_size = size.workbuf_size;
        const int to = trans.shading_transform_unpacked(c);
        constexpr int kMid = (kWide / 2) * kWide + kWide / 2;
        std::printf("transform afn %d to %dx%d gains result %d Gb centre %u corner %u\n", afn, kWide, kWide, to,
                    gains[kWide * kWide + kMid], gains[kWide * kWide]);
        c.input = c.output;
        c.output = camera_desc(kGrid, back.data(), 1);
        c.afn = 0;
        char what[64];
        std::snprintf(what, sizeof what, "transform afn %d back to %dx%d table", afn, kGrid, kGrid);
        print_table_gains(what, trans.shading_transform_unpacked(c), back.data());
    }
    std::vector<uint32_t> cali = host.cam.otp_packed, golden = host.cam.otp_packed, input = host.cam.golden;
    std::vector<uint32_t> aligned(host.cam.golden.size());
    SHADING_ALIGN_CONF a{};
    a.cali = camera_desc(kGrid, cali.data(), 0);
    a.golden = camera_desc(kGrid, golden.data(), 0);
    a.input = camera_desc(kGrid, input.data(), 1);
    a.output = camera_desc(kGrid, aligned.data(), 1);
    a.working_buf = buf.data();
    a.working_buf_size = size.workbuf_size;
    a.nvram = reinterpret_cast<NVRAM_CAMERA_SHADING_STRUCT*>(host.cam.nvram.data());
    print_table_gains("align cali = golden", trans.shading_align_golden(a), aligned.data());
}

void run_lsc_util(SyntheticHost& host)
{
    constexpr int kGrid = SyntheticCamera::kGrid;
    QORLscUtil* util = QORLscUtil::createInstance();
    if (!util) return;
    LSC_RESVERED_STRUCT rev{};
    QORLscUtil::LscVirtualChannel(&rev);
    std::printf("lsc util revisions");
    for (int i = 0; i < rev.count; ++i) std::printf(" %d", rev.rev[i]);
    std::printf("\n");
    std::vector<uint8_t> buf(static_cast<size_t>(lsc_util_ra_buf_bytes(kGrid, kGrid)));
    util->LscRaSwInit(buf.data());
    std::vector<uint32_t> packed(2 * kGrid * kGrid);
    LSC_RA_STRUCT ra{};
    ra.input = host.out_table.data();
    ra.input_type = 1;
    ra.output = packed.data();
    ra.output_type = 0;
    ra.ratio = 16;
    ra.lsc_param = host.cam.geometry;
    const int r = util->LscRaSwMain(&ra);
    constexpr int kMid = (kGrid / 2) * kGrid + kGrid / 2;
    std::printf("lsc util ratio 16 to packed gains result %d Gb centre %u\n", r, lsc_packed_gain(&packed[2 * kMid], 1));
    util->destroyInstance(util);
}

}  // namespace

int main(int argc, char** argv)
{
    int frames = 8;
    int capture_every = 4;
    std::string out_dir;
    bool services = false;
    int smooth_mode = 0;
    bool debug = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--frames" && i + 1 < argc) {
            frames = std::atoi(argv[++i]);
        } else if (a == "--capture-every" && i + 1 < argc) {
            capture_every = std::atoi(argv[++i]);
        } else if (a == "--services") {
            services = true;
        } else if (a == "--smooth-mode" && i + 1 < argc) {
            smooth_mode = std::atoi(argv[++i]);
        } else if (a == "--debug") {
            debug = true;
        } else if (a == "--out" && i + 1 < argc) {
            out_dir = argv[++i];
        } else {
            std::fprintf(stderr,
                         "usage: %s [--frames N] [--capture-every K] [--services] [--smooth-mode 0|1] [--debug] "
                         "[--out DIR]\n",
                         argv[0]);
            return 2;
        }
    }

    SyntheticCameraConfig cfg;
    if (smooth_mode == 1) {
        // The OACS regeneration takes its calibration table from the
        // golden-unit merge; the IR-leak block turns its IR pass on.
        cfg.gu_align_en = 1;
        cfg.ir_leak_block = true;
    }
    if (services) {
        cfg.bydac_en = 1;
        cfg.bydac_ratio_slope = 105;
        cfg.gu_align_en = 1;
    }
    SyntheticHost host(cfg);
    const uint32_t init = host.init();
    std::printf("buffers: working %d bytes, debug %d bytes, dump %d bytes; TsfInit 0x%08x, state %u\n",
                host.sizes.working_bytes, host.sizes.debug_bytes, host.sizes.dump_bytes, init, host.state());
    if (init != S_TSF_OK) return 1;

    int failures = 0;
    PreviousCapture prev;
    for (int f = 0; f < frames; ++f) {
        const bool capture = capture_every > 0 && (f + 1) % capture_every == 0;
        const uint32_t r = host.run_frame(f, capture ? 1 : 0);
        if (r != S_TSF_OK) ++failures;
        std::printf("frame %2d %-7s result 0x%08x state %u gains", f, capture ? "capture" : "preview", r, host.state());
        print_gain_summary(host.out_gain);
        const SyntheticFlatness fl = synthetic_flatness(host.cam, host.out_table.data());
        std::printf(" flat R/G %.1f%%->%.1f%% B/G %.1f%%->%.1f%%", fl.rg_before, fl.rg_after, fl.bg_before,
                    fl.bg_after);
        if (services) print_crop_window(host.in.dac_prev, cfg.bydac_ratio_slope);
        std::printf("\n");
        if (capture && r == S_TSF_OK) run_capture_refinement(host, f, smooth_mode, debug, prev);
    }

    std::printf("final tables checksum %08x\n", synthetic_tables_checksum(host.out_table, host.out_gain));
    run_table_services(host);
    run_lsc_util(host);
    if (!out_dir.empty()) {
        const bool ok = write_words(out_dir + "/lsc_table.bin", host.out_table) &&
                        write_words(out_dir + "/lsc_gain.bin", host.out_gain);
        std::printf("tables written to %s: %s\n", out_dir.c_str(), ok ? "ok" : "failed");
        if (!ok) return 1;
    }
    return failures == 0 ? 0 : 1;
}
