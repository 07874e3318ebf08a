// Pins the outputs of the polynomial block fits bit for bit: coefficient
// arrays, packed tables, result codes and log lines of a set of dense grids,
// hashed per case. A changed hash means a changed result somewhere.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "lsc_table_fit.h"
#include "support/log_capture.h"
#include "table/table_fixture.h"

namespace {

// Gain patterns of make_grid. Smooth and Noisy stay inside the coefficient range, Wild reaches
// past it, and Constant sits exactly one step beyond it.
enum class Grid { Smooth, Noisy, Random, Wild, Constant };
// Which fit function run_case calls: the one taking four gain planes, the one taking two channels
// per word, or compute_poly_double on its own.
enum class Entry { Unpacked, Packed, Double };

// One row of the table below: image size, table points per axis, dense grid size, extension and
// corner setting, then the input pattern and the expected hash. Rows may share a hash on purpose:
// smooth64_e2 and smooth64_packed feed the same gains through two entries, and random64_cornerm1
// must equal random64_e4.
struct PinCase {
    const char* name;
    int w, h, g, mx, my, ext, corner;
    Grid grid;
    Entry entry;
    int mode;
    uint64_t hash;
};

// FNV-1a with 64 bits: each byte is xored in before the multiplication, so the order of the bytes
// matters as well as their values.
struct Fnv {
    uint64_t h = 14695981039346656037ull;
    void byte(uint8_t b)
    {
        h ^= b;
        h *= 1099511628211ull;
    }
    void word(uint32_t w)
    {
        // Bytes are taken by shifting, lowest first, so the hash does not depend on the byte order
        // of the machine.
        for (int i = 0; i < 4; ++i) byte(static_cast<uint8_t>(w >> (8 * i)));
    }
    void text(const std::string& s)
    {
        for (char c : s) byte(static_cast<uint8_t>(c));
        // The closing zero keeps line boundaries in the hash: "ab" then "c" differs from "a" then
        // "bc".
        byte(0);
    }
};

// Deterministic on every platform (no std distributions).
struct Lcg {
    uint64_t s;
    uint32_t next()
    {
        // The state wraps modulo 2^64 by unsigned arithmetic, and the shift by 33 leaves the upper
        // 31 bits as the draw.
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(s >> 33);
    }
    // Both ends are included, so in(0, 400) yields 401 different values. The width hi - lo + 1
    // must not wrap to zero.
    unsigned in(unsigned lo, unsigned hi) { return lo + next() % (hi - lo + 1); }
};

// Fills four planes, channel after channel and row by row. Noisy, Random and Wild take one draw
// per point, so changing the loop order would change the grids and with them the pinned hashes.
std::vector<unsigned int> make_grid(Grid kind, int mx, int my, uint64_t seed)
{
    std::vector<unsigned int> v(4 * static_cast<size_t>(mx) * my);
    Lcg rng{seed};
    for (int c = 0; c < 4; ++c)
        for (int y = 0; y < my; ++y)
            for (int x = 0; x < mx; ++x) {
                // An axis with a single point would divide by zero here, which the row
                // rejected1x64 would reach; such an axis is placed at the centre instead.
                const double u = mx > 1 ? 2.0 * x / (mx - 1) - 1.0 : 0.0;
                const double w = my > 1 ? 2.0 * y / (my - 1) - 1.0 : 0.0;
                const double r2 = (u * u * (1.0 + 0.1 * c) + w * w) / 2.0;
                const unsigned smooth = static_cast<unsigned>(8192.0 * (1.0 + 1.3 * r2 * (1.0 + 0.4 * r2)));
                unsigned val = 0;
                switch (kind) {
                case Grid::Smooth: val = smooth; break;
                // The sum is unsigned, yet taking away 200 cannot wrap, because smooth is at least
                // 8192.
                case Grid::Noisy: val = smooth + rng.in(0, 400) - 200; break;
                case Grid::Random: val = rng.in(2000, 40000); break;
                case Grid::Wild: val = rng.in(0, 140000); break;
                // 4 * 131072 = 524288 is the first constant term above the limit of 524287, so an
                // unpacked fit cannot store it.
                case Grid::Constant: val = 131072; break;
                }
                v[(static_cast<size_t>(c) * my + y) * mx + x] = val;
            }
    return v;
}

// Runs one row from a fresh FitWork and hashes everything the fit leaves behind. The log capture
// has to exist before the fit so that refusal and overflow lines are part of the result.
uint64_t run_case(const PinCase& k)
{
    const LSC_PARAM_T p = make_dense_geometry(k.w, k.h, k.g, k.mx, k.my, k.ext, k.corner);
    FitWork f(p, k.mx * k.my);
    // The seed depends on the dense width and the extension only, 64 * 131 + 4 for random64_e4, so
    // rows that differ just in entry or corner setting get identical gains.
    auto dense = make_grid(k.grid, k.mx, k.my, 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(k.mx * 131 + k.ext));
    LogCapture log;
    int r = 0;
    switch (k.entry) {
    case Entry::Unpacked:
        r = FixedPoint_shadingPolyFromGainData_unpacked(&f.p, dense.data(), f.table.data(), f.coef.data(), &f.s,
                                                        k.mode);
        break;
    case Entry::Packed: {
        const size_t n = static_cast<size_t>(k.mx) * k.my;
        std::vector<unsigned int> packed(2 * n);
        for (size_t i = 0; i < n; ++i) {
            // Channels 0 and 1 share the first word and 2 and 3 the second, the lower-numbered one
            // in the low half. The masks keep 16 bits, so a Wild gain of 140000 arrives as 8928
            // and the Constant 131072 as 0; packed rows of those patterns therefore fit other data
            // than their unpacked counterparts.
            packed[2 * i] = (dense[i] & 0xFFFF) | (dense[n + i] & 0xFFFF) << 16;
            packed[2 * i + 1] = (dense[2 * n + i] & 0xFFFF) | (dense[3 * n + i] & 0xFFFF) << 16;
        }
        r = FixedPoint_shadingPolyFromGainData(&f.p, packed.data(), f.table.data(), f.coef.data(), &f.s, k.mode);
        break;
    }
    case Entry::Double:
        // compute_poly_double gets no dense pointer, so the gains go straight into the work
        // storage. It gets no table either, and the table words hashed below keep their initial
        // contents.
        for (size_t i = 0; i < dense.size(); ++i) f.gain[i] = static_cast<int>(dense[i]);
        r = compute_poly_double(&f.p, f.coef.data(), &f.s, 0);
        break;
    }
    Fnv h;
    // Result code, coefficients, table and log text go in by this fixed order. Refused rows are
    // hashed in the same way, so a refusal that starts to write into the arrays shows up too.
    h.word(static_cast<uint32_t>(r));
    for (int v : f.coef) h.word(static_cast<uint32_t>(v));
    for (unsigned v : f.table) h.word(v);
    for (const auto& l : log.lines()) h.text(l.text);
    return h.h;
}

// clang-format off
const PinCase kCases[] = {
    // name                 w     h    g   mx   my ext corner grid           entry           mode hash
    {"smooth64_e0",       4000, 3000, 17,  64,  64, 0,  0, Grid::Smooth,   Entry::Unpacked, 0, 0xcc764b0357543a89u},
    {"smooth64_e2",       4000, 3000, 17,  64,  64, 2,  0, Grid::Smooth,   Entry::Unpacked, 1, 0xe3983b00249fc49bu},
    {"smooth64_e4",       4000, 3000, 17,  64,  64, 4,  0, Grid::Smooth,   Entry::Unpacked, 1, 0xd51486dae7da85c6u},
    {"noisy64_e10",       4000, 3000, 17,  64,  64, 10, 0, Grid::Noisy,    Entry::Unpacked, 1, 0x4b41361b40c8d459u},
    {"random64_e0",       4000, 3000, 17,  64,  64, 0,  0, Grid::Random,   Entry::Unpacked, 1, 0x1b4a16045db89b5au},
    {"random64_e4",       4000, 3000, 17,  64,  64, 4,  0, Grid::Random,   Entry::Unpacked, 1, 0xa2abf31102319bc3u},
    {"wild64_e0",         4000, 3000, 17,  64,  64, 0,  0, Grid::Wild,     Entry::Unpacked, 1, 0x23633cd2beb741f9u},
    {"wild64_e2",         4000, 3000, 17,  64,  64, 2,  0, Grid::Wild,     Entry::Unpacked, 1, 0x9eada6195280d178u},
    {"wild64_e4",         4000, 3000, 17,  64,  64, 4,  0, Grid::Wild,     Entry::Unpacked, 1, 0x22ffd26687852c50u},
    {"const16_e0",        4000, 3000, 17,  64,  64, 0,  0, Grid::Constant, Entry::Unpacked, 1, 0x28145d29b45d39a2u},
    {"smooth48x36_e2",    4000, 3000, 17,  48,  36, 2,  0, Grid::Smooth,   Entry::Unpacked, 1, 0xb866acb881efd7cbu},
    {"random40x30_e0",    3264, 2448, 17,  40,  30, 0,  0, Grid::Random,   Entry::Unpacked, 1, 0x4425bdfeb322afa6u},
    {"random40x30_e4",    3264, 2448, 17,  40,  30, 4,  0, Grid::Random,   Entry::Unpacked, 1, 0x2c1b18eb41334537u},
    {"smooth18_e0",       4000, 3000, 17,  18,  18, 0,  0, Grid::Smooth,   Entry::Unpacked, 1, 0xe8212fea9fae5fbau},
    {"random18_e2",       4000, 3000, 17,  18,  18, 2,  0, Grid::Random,   Entry::Unpacked, 1, 0xd19eeb98120c6ca9u},
    {"random33_g5_e2",    2000, 1500,  5,  33,  33, 2,  0, Grid::Random,   Entry::Unpacked, 1, 0xb0dad539ca82ac8fu},
    {"rejected33_g5_e4",  2000, 1500,  5,  33,  33, 4,  0, Grid::Random,   Entry::Unpacked, 1, 0xfe0f552dd5dc977fu},
    {"smooth12_g2_e0",    1000,  800,  2,  12,  12, 0,  0, Grid::Smooth,   Entry::Unpacked, 1, 0x7f941160579f6du},
    {"wild20_g3_e1",      1000,  800,  3,  20,  20, 1,  0, Grid::Wild,     Entry::Unpacked, 1, 0x1447a6bc6e7d5c92u},
    {"empty_middle10_e0", 4000, 3000, 17,  10,  12, 0,  0, Grid::Random,   Entry::Unpacked, 1, 0x1357aefe2756ad28u},
    {"empty_middle10_e1", 4000, 3000, 17,  10,  12, 1,  0, Grid::Wild,     Entry::Unpacked, 1, 0x50cc05ed6988d311u},
    {"empty_middle_dbl",  4000, 3000, 17,  10,  12, 1,  0, Grid::Random,   Entry::Double,   0, 0x686540b39aec14b2u},
    {"rejected1x64",      4000, 3000, 17,   1,  64, 0,  0, Grid::Random,   Entry::Unpacked, 1, 0x4fa005321e07d7d7u},
    {"rejected100_g9",    4000, 3000,  9, 100,  80, 0,  0, Grid::Random,   Entry::Unpacked, 1, 0x5e0c1edbd1741099u},
    {"smooth64_packed",   4000, 3000, 17,  64,  64, 2,  0, Grid::Smooth,   Entry::Packed,   1, 0xe3983b00249fc49bu},
    {"wild64_packed",     4000, 3000, 17,  64,  64, 4,  0, Grid::Wild,     Entry::Packed,   0, 0x3e2ef53a1508586bu},
    {"smooth64_corner1",  4000, 3000, 17,  64,  64, 2,  1, Grid::Smooth,   Entry::Unpacked, 1, 0xb29706cbe4b50b26u},
    {"wild64_corner2",    4000, 3000, 17,  64,  64, 0,  2, Grid::Wild,     Entry::Unpacked, 0, 0x531a6466445c633cu},
    {"random64_cornerm1", 4000, 3000, 17,  64,  64, 4, -1, Grid::Random,   Entry::Unpacked, 1, 0xa2abf31102319bc3u},
    {"noisy64_corner1_p", 4000, 3000, 17,  64,  64, 4,  1, Grid::Noisy,    Entry::Packed,   1, 0xa8dc311e578a727du},
    {"const64_cornerm1_p",4000, 3000, 17,  64,  64, 0, -1, Grid::Constant, Entry::Packed,   1, 0xdbabe4826c6c8d17u},
    {"rejected_corner_g5",2000, 1500,  5,  33,  33, 0,  1, Grid::Random,   Entry::Unpacked, 1, 0xabd25c638e90b604u},
    {"smooth64_double_e0",4000, 3000, 17,  64,  64, 0,  0, Grid::Smooth,   Entry::Double,   0, 0x3462740cfb36bbau},
    {"wild64_double_e4",  4000, 3000, 17,  64,  64, 4,  0, Grid::Wild,     Entry::Double,   0, 0xf36bb6691764f899u},
    {"random40_double_e2",3264, 2448, 17,  40,  30, 2,  2, Grid::Random,   Entry::Double,   0, 0x33d886525c5546c4u},
    {"random18_double_e0",4000, 3000, 17,  18,  18, 0,  0, Grid::Random,   Entry::Double,   0, 0xe1b84c0c6a4915f1u},
};
// clang-format on

}  // namespace

TEST(PolyFitPinned, OutputsMatchThePinnedHashes)
{
    for (const auto& k : kCases) {
        const uint64_t h = run_case(k);
        // A mismatch does not stop the loop, so one run lists every changed row together with its
        // new hash in hexadecimal.
        EXPECT_EQ(h, k.hash) << k.name << ": 0x" << std::hex << h;
    }
}
