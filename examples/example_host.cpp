// What a camera host does with the engine: create it, ask for the buffer
// sizes, allocate them, initialise it with a (synthetic) camera, run frames
// through the per-frame feature code and read the output tables.
//
//   example_host [--frames N] [--capture-every K] [--out DIR]
//
// Prints one line per frame: the result code, the engine's state word, a
// summary of the output gain table (per channel min / centre / max, Q13)
// and how flat the camera's flat field is before and after the output
// table: the worst deviation of a statistics block's R/G and B/G from the
// centre block's, in percent.
// Last, a checksum of the final tables. With --out, the final coefficient table and gain table are written to
// DIR/lsc_table.bin and DIR/lsc_gain.bin (little-endian words).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "QORTsf.h"
#include "support/synthetic_camera.h"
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

}  // namespace

int main(int argc, char** argv)
{
    int frames = 8;
    int capture_every = 4;
    std::string out_dir;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--frames" && i + 1 < argc) {
            frames = std::atoi(argv[++i]);
        } else if (a == "--capture-every" && i + 1 < argc) {
            capture_every = std::atoi(argv[++i]);
        } else if (a == "--out" && i + 1 < argc) {
            out_dir = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--frames N] [--capture-every K] [--out DIR]\n", argv[0]);
            return 2;
        }
    }

    SyntheticHost host;
    const uint32_t init = host.init();
    std::printf("buffers: working %d bytes, debug %d bytes, dump %d bytes; TsfInit 0x%08x, state %u\n",
                host.sizes.working_bytes, host.sizes.debug_bytes, host.sizes.dump_bytes, init, host.state());
    if (init != S_TSF_OK) return 1;

    int failures = 0;
    for (int f = 0; f < frames; ++f) {
        const bool capture = capture_every > 0 && (f + 1) % capture_every == 0;
        const uint32_t r = host.run_frame(f, capture ? 1 : 0);
        if (r != S_TSF_OK) ++failures;
        std::printf("frame %2d %-7s result 0x%08x state %u gains", f, capture ? "capture" : "preview", r, host.state());
        print_gain_summary(host.out_gain);
        const SyntheticFlatness fl = synthetic_flatness(host.cam, host.out_table.data());
        std::printf(" flat R/G %.1f%%->%.1f%% B/G %.1f%%->%.1f%%\n", fl.rg_before, fl.rg_after, fl.bg_before,
                    fl.bg_after);
    }

    std::printf("final tables checksum %08x\n", synthetic_tables_checksum(host.out_table, host.out_gain));
    if (!out_dir.empty()) {
        const bool ok = write_words(out_dir + "/lsc_table.bin", host.out_table) &&
                        write_words(out_dir + "/lsc_gain.bin", host.out_gain);
        std::printf("tables written to %s: %s\n", out_dir.c_str(), ok ? "ok" : "failed");
        if (!ok) return 1;
    }
    return failures == 0 ? 0 : 1;
}
