// Statistics input of the core: rescaling of the frame's block statistics,
// the separable [1, c, 1] smoothing with its optional block average, the
// plain block average, the removal of the TSF gain and the saturation-aware
// box pre-filter.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "engine/TsfCore.h"
#include "lsc_common.h"
#include "platform/util_log.h"

namespace {

constexpr const char* kTag = "tsf_core";

// Four unsigned 32-bit lanes (one 128-bit register on both targets).
typedef uint32_t Lanes4u __attribute__((vector_size(16)));

// Entries of the reciprocal table: weight totals 0..39.
constexpr int kRecipEntries = 40;

// Reciprocal table entry as the unsigned 16-bit value it holds (entry 2 is
// 32768, one half), whatever the element type the caller passes.
inline uint32_t recip_at(const short* recip, int k)
{
    return static_cast<uint16_t>(recip[k]);
}

// ((sum + half) * r) >> 16 with the sum a wrapping signed 32-bit value and
// the product formed in 64 bits; the low 32 bits of the shifted product.
inline uint32_t kernel_mul(uint32_t sum, uint32_t r)
{
    const int64_t p = static_cast<int64_t>(static_cast<int32_t>(sum)) * static_cast<int64_t>(r);
    return static_cast<uint32_t>(p >> 16);
}

typedef int32_t Lanes4s __attribute__((vector_size(16)));

inline Lanes4u load4(const uint32_t* p)
{
    Lanes4u v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void store4(uint32_t* p, Lanes4u v) { std::memcpy(p, &v, sizeof v); }

#if defined(__SSE2__)
typedef uint64_t Lanes2q __attribute__((vector_size(16)));

// kernel_mul in four 32-bit lanes through the 32x32->64 unsigned multiply of
// the even lanes (baseline x86-64 has no 32-bit lane multiply). With u the
// lane as unsigned and r < 65536, u r < 2^48, and the signed product is
// u r - 2^32 r for a negative lane, so (s r) >> 16 = ((u r) >> 16) - (r << 16)
// there, exactly.
inline Lanes4u kernel_mul4(Lanes4u sum, uint32_t r)
{
    const Lanes4s rv = {static_cast<int32_t>(r), 0, static_cast<int32_t>(r), 0};
    const Lanes4s odd = reinterpret_cast<Lanes4s>(reinterpret_cast<Lanes2q>(sum) >> 32);
    const Lanes2q pe = reinterpret_cast<Lanes2q>(__builtin_ia32_pmuludq128(reinterpret_cast<Lanes4s>(sum), rv));
    const Lanes2q po = reinterpret_cast<Lanes2q>(__builtin_ia32_pmuludq128(odd, rv));
    // pe >> 16 is below 2^32: the even lanes come with a zero odd half.
    const Lanes4u m = reinterpret_cast<Lanes4u>((pe >> 16) | ((po << 16) & ~uint64_t{0xFFFFFFFFu}));
    const Lanes4u neg = reinterpret_cast<Lanes4u>(reinterpret_cast<Lanes4s>(sum) >> 31);
    return m - (neg & (r << 16));
}
#else
// kernel_mul in four 32-bit lanes: with s = 65536 hi + lo (hi signed, lo
// unsigned, both 16-bit) and r < 65536, (s r) >> 16 = hi r + ((lo r) >> 16)
// exactly, and each of the two products fits 32 bits.
inline Lanes4u kernel_mul4(Lanes4u sum, uint32_t r)
{
    const Lanes4u hi = reinterpret_cast<Lanes4u>(reinterpret_cast<Lanes4s>(sum) >> 16);
    const Lanes4u lo = sum & 0xFFFFu;
    return hi * r + ((lo * r) >> 16);
}
#endif

// Weighted block average of 4-word records into the 3-word grid `cells`
// (out_w x out_h). The weight total of a full block must index the
// reciprocal table; a cell whose total falls below 2 (or wraps past the
// table after exclusions) keeps what it held.
bool block_average_cells(const uint32_t* records, uint32_t* cells, int width, int height,
                         int out_w, int out_h, int inner_weight, const short* recip)
{
    const int bw = width / out_w;
    const int bh = height / out_h;
    const int x0 = (width - bw * out_w) >> 1;
    const int y0 = (height - bh * out_h) >> 1;
    // T = bw*bh + (inner - 1)(bw - 2)(bh - 2), modulo 65536.
    const uint32_t full = (static_cast<uint32_t>(bw) * static_cast<uint32_t>(bh)
                           + (static_cast<uint32_t>(inner_weight) - 1u) * static_cast<uint32_t>(bw - 2)
                                 * static_cast<uint32_t>(bh - 2)) & 0xFFFFu;
    if (full >= static_cast<uint32_t>(kRecipEntries)) return false;

    for (int oy = 0; oy < out_h; ++oy) {
        for (int ox = 0; ox < out_w; ++ox) {
            uint32_t sum[3] = {0, 0, 0};
            uint32_t excluded = 0;
            for (int j = 0; j < bh; ++j) {
                const int y = y0 + oy * bh + j;
                const bool border_row = (j == 0 || j == bh - 1);
                for (int i = 0; i < bw; ++i) {
                    const int x = x0 + ox * bw + i;
                    const bool border = border_row || i == 0 || i == bw - 1;
                    const uint32_t w = border ? 1u : static_cast<uint32_t>(inner_weight);
                    const uint32_t* rec = records + (static_cast<size_t>(y) * width + x) * 4;
                    if (rec[0] == 0 && rec[1] == 0 && rec[2] == 0 && rec[3] == 255) {
                        excluded += w;
                        continue;
                    }
                    for (int c = 0; c < 3; ++c) sum[c] += w * rec[c];
                }
            }
            const uint32_t t = (full - excluded) & 0xFFFFu;
            if (t < 2 || t >= static_cast<uint32_t>(kRecipEntries)) continue;
            const uint32_t r = recip_at(recip, static_cast<int>(t));
            uint32_t* cell = cells + (static_cast<size_t>(oy) * out_w + ox) * 3;
            for (int c = 0; c < 3; ++c) {
                // Signed 32-bit product, arithmetic shift.
                const int32_t p = static_cast<int32_t>((sum[c] + t / 2) * r);
                cell[c] = static_cast<uint32_t>(p >> 16);
            }
        }
    }
    return true;
}

// The [1, c, 1] passes over the first half of tmp (out_w x out_h 3-word
// cells), through its second half and back. C is uint32_t or a constant.
template <typename C>
void smooth_passes(uint32_t* tmp, int out_w, int out_h, C c_arg, uint32_t h, uint32_t r)
{
    const uint32_t c = c_arg;
    const size_t row = static_cast<size_t>(out_w) * 3;
    const size_t n = row * static_cast<size_t>(out_h);
    uint32_t* first = tmp;
    uint32_t* second = tmp + n;

    // Horizontal pass, first half -> second half. Each row is one run of
    // 3*out_w words; a word's neighbours of the same channel are 3 away.
    for (int y = 0; y < out_h; ++y) {
        const uint32_t* in = first + y * row;
        uint32_t* o = second + y * row;
        for (size_t j = 0; j < 3; ++j) {
            o[j] = kernel_mul(h + (c + 1) * in[j] + in[j + 3], r);
            const size_t e = row - 3 + j;
            o[e] = kernel_mul(in[e - 3] + h + (c + 1) * in[e], r);
        }
        size_t j = 3;
        for (; j + 4 <= row - 3; j += 4)
            store4(o + j, kernel_mul4(load4(in + j - 3) + h + c * load4(in + j) + load4(in + j + 3), r));
        for (; j < row - 3; ++j) o[j] = kernel_mul(in[j - 3] + h + c * in[j] + in[j + 3], r);
    }

    // Vertical pass, second half -> first half, then back to the 12-bit scale.
    const auto vert = [r](uint32_t sum) {
        return static_cast<uint32_t>(static_cast<int32_t>(kernel_mul(sum, r)) >> 8);
    };
    const auto vert4 = [r](Lanes4u sum) {
        return reinterpret_cast<Lanes4u>(reinterpret_cast<Lanes4s>(kernel_mul4(sum, r)) >> 8);
    };
    for (int y = 0; y < out_h; ++y) {
        const uint32_t* mid = second + y * row;
        const uint32_t* up = y > 0 ? mid - row : nullptr;
        const uint32_t* down = y < out_h - 1 ? mid + row : nullptr;
        uint32_t* o = first + y * row;
        // An edge row counts its centre once more in place of the missing
        // neighbour; the sums wrap, so their order does not matter.
        const uint32_t* side = up != nullptr ? up : down;
        size_t j = 0;
        if (up != nullptr && down != nullptr) {
            for (; j + 4 <= row; j += 4)
                store4(o + j, vert4(load4(up + j) + h + c * load4(mid + j) + load4(down + j)));
            for (; j < row; ++j) o[j] = vert(up[j] + h + c * mid[j] + down[j]);
        } else {
            for (; j + 4 <= row; j += 4) store4(o + j, vert4(load4(side + j) + h + (c + 1) * load4(mid + j)));
            for (; j < row; ++j) o[j] = vert(side[j] + h + (c + 1) * mid[j]);
        }
    }
}

// The smoothing shared by both entry points. Returns false, with nothing
// written, for grids narrower than two cells or weights that would index
// past the reciprocal table.
bool smooth_and_split(const uint32_t* records, uint32_t* tmp, int width, int height, RGB_STRUCT* out,
                      int out_w, int out_h, int inner_weight, int centre_weight, bool block_average,
                      const short* recip)
{
    if (out_w < 2 || out_h < 2) return false;
    const int64_t k64 = static_cast<int64_t>(centre_weight) + 2;
    if (k64 < 0 || k64 >= kRecipEntries) return false;
    const uint32_t c = static_cast<uint32_t>(centre_weight);
    const uint32_t k = static_cast<uint32_t>(k64);
    const uint32_t h = k >> 1;
    const uint32_t r = recip_at(recip, static_cast<int>(k));

    if (block_average &&
        !block_average_cells(records, tmp, width, height, out_w, out_h, inner_weight, recip))
        return false;

    // The usual centre weights as constants, so that their products are shifts.
    switch (c) {
    case 1: smooth_passes(tmp, out_w, out_h, std::integral_constant<uint32_t, 1>{}, h, r); break;
    case 2: smooth_passes(tmp, out_w, out_h, std::integral_constant<uint32_t, 2>{}, h, r); break;
    case 3: smooth_passes(tmp, out_w, out_h, std::integral_constant<uint32_t, 3>{}, h, r); break;
    case 4: smooth_passes(tmp, out_w, out_h, std::integral_constant<uint32_t, 4>{}, h, r); break;
    default: smooth_passes(tmp, out_w, out_h, c, h, r); break;
    }

    const uint32_t* first = tmp;
    const size_t cells = static_cast<size_t>(out_w) * out_h;
    for (size_t i = 0; i < cells; ++i) {
        out->R[i] = first[3 * i];
        out->G[i] = first[3 * i + 1];
        out->B[i] = first[3 * i + 2];
    }
    return true;
}

}  // namespace

void TsfCore::parsing_stat(unsigned int* out, const unsigned int* in)
{
    const bool dbg = TSF_CORE_DBG_SWITCH[2] != 0;
    const int32_t bitdepth = static_cast<int32_t>(EnvInfo_.Bitdepth);
    const uint32_t maxval = stat_maxval_;
    // Deeper statistics are brought to the 12-bit scale by gain and remap;
    // a bit depth below 12 never gives a negative shift.
    int remap = 0;
    int32_t gain = 1;
    if (maxval > 4096) {
        remap = std::clamp(bitdepth - 12, 0, 31);
        const int64_t num = static_cast<int32_t>(static_cast<uint32_t>(uint64_t{4096} << remap));
        const int64_t den = static_cast<int32_t>(maxval);
        gain = static_cast<int32_t>(static_cast<uint32_t>(num / den));
    }
    if (gain < 1) gain = 1;

    if (dbg) {
        utilLOGD(LSC_LOG_MODULE, kTag, "parsing_stat ImgWidth(%d) Stepsize(%d) Bitdepth(%d)\n", tsfso_width_, 4,
                 bitdepth);
        utilLOGD(LSC_LOG_MODULE, kTag, "parsing_stat curMode(%d) remap(%d) maxval(%d) gain(%d)\n", ProcInfo_.curMode,
                 remap, static_cast<int32_t>(maxval), gain);
    }

    const size_t n = 3 * static_cast<size_t>(std::max(tsfso_width_, 0)) * static_cast<size_t>(std::max(tsfso_height_, 0));
    // UQ12 sums times (gain << 8), back by remap: the 20-bit scale.
    const uint64_t g8 = static_cast<uint64_t>(static_cast<uint32_t>(gain)) << 8;
    if (remap == 0 && gain == 1) {
        // 12-bit statistics (a bit depth of 12 or less never gives a gain
        // above 1): the low 32 bits of x << 8, four words per step.
        size_t i = 0;
        for (; i + 4 <= n; i += 4) {
            Lanes4u v;
            std::memcpy(&v, in + i, sizeof v);
            v <<= 8;
            std::memcpy(out + i, &v, sizeof v);
        }
        for (; i < n; ++i) out[i] = in[i] << 8;
    } else {
        for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint32_t>((g8 * in[i]) >> remap);
    }

    if (dbg && n >= 3) {
        utilLOGD(LSC_LOG_MODULE, kTag, "parsing_stat head in(%08X, %08X, %08X), out(%08X, %08X, %08X)\n", in[0], in[1],
                 in[2], out[0], out[1], out[2]);
        utilLOGD(LSC_LOG_MODULE, kTag, "parsing_stat tail in(%08X, %08X, %08X), out(%08X, %08X, %08X)\n", in[n - 3],
                 in[n - 2], in[n - 1], out[n - 3], out[n - 2], out[n - 1]);
    }
}

int TsfCore::awb_smallavg_optwv_fast(unsigned int* stats, unsigned int* work, int w, int h, RGB_STRUCT* out, int tw,
                                     int th, int a, int b, bool flagged, short* recip)
{
    return smooth_and_split(stats, work, w, h, out, tw, th, a, b, flagged, recip) ? 0 : -1;
}

int TsfCore::awb_smallavg_optwv(unsigned int* stats, unsigned int* work, int w, int h, RGB_STRUCT* out, int tw, int th,
                                int a, int b, bool flagged)
{
    const bool done =
        smooth_and_split(stats, work, w, h, out, tw, th, a, b, flagged, reinterpret_cast<const short*>(recip_lut_));
    if (TSF_CORE_DBG_SWITCH[2]) utilLOGD(LSC_LOG_MODULE, kTag, "awb_smallavg finish!\n");
    return done ? 0 : -1;
}

void TsfCore::awb_average(unsigned int* records, unsigned int* values, int width, int height, RGB_STRUCT* out,
                          int out_width, int out_height)
{
    if (out_height < 1 || out_width < 1) return;
    const int bw = width / out_width;
    const int bh = height / out_height;
    const int x0 = (width - bw * out_width) >> 1;
    const int y0 = (height - bh * out_height) >> 1;
    for (int oy = 0; oy < out_height; ++oy) {
        for (int ox = 0; ox < out_width; ++ox) {
            uint32_t sum[3] = {0, 0, 0};
            int invalid = 0;
            for (int j = 0; j < bh; ++j) {
                for (int i = 0; i < bw; ++i) {
                    const size_t pos = static_cast<size_t>(y0 + oy * bh + j) * width + (x0 + ox * bw + i);
                    const uint32_t* v = values + 3 * pos;
                    if (v[0] == 0 && v[1] == 0 && v[2] == 0 && records[4 * pos + 3] == 255) ++invalid;
                    for (int c = 0; c < 3; ++c) sum[c] += v[c];
                }
            }
            const int n = bw * bh - invalid;
            if (n >= 2) {
                for (int c = 0; c < 3; ++c)
                    sum[c] = static_cast<uint32_t>(static_cast<int32_t>(sum[c] + static_cast<uint32_t>(n / 2)) / n);
            }
            const size_t cell = static_cast<size_t>(oy) * out_width + ox;
            out->R[cell] = sum[0];
            out->G[cell] = sum[1];
            out->B[cell] = sum[2];
        }
    }
}

int TsfCore::reverse_shading(RGB_STRUCT* planes, int width, int height)
{
    if (height == 0) return 0;
    // The G gain plane holds one gain per statistics block.
    if (width < 0 || height < 0 || p_g_gain_ == nullptr ||
        static_cast<int64_t>(width) * height > static_cast<int64_t>(std::max(tsfso_num_, 0)))
        return -1;
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (size_t i = 0; i < n; ++i) {
        const int64_t gain = p_g_gain_[i];
        if (gain == 0) return -1;
        planes->R[i] = static_cast<uint32_t>((gain * planes->R[i]) >> 14);
        planes->G[i] = static_cast<uint32_t>((gain * planes->G[i]) >> 14);
        planes->B[i] = static_cast<uint32_t>((gain * planes->B[i]) >> 14);
    }
    return 0;
}

namespace {

// One pass of the box pre-filter along x (step 1) or y (step width) of a
// width x height 3-word grid: `len` taps positions per line, `lines` lines.
void box_pass(const uint32_t* src, uint32_t* dst, int len, int lines, size_t step, size_t line_step, int rad,
              bool sat_mode, const int64_t sat[3])
{
    const int taps = 2 * rad + 1;
    for (int l = 0; l < lines; ++l) {
        const uint32_t* s = src + l * line_step;
        uint32_t* d = dst + l * line_step;
        for (int p = 0; p < len; ++p) {
            for (int c = 0; c < 3; ++c) {
                const uint32_t centre = s[p * step + c];
                uint32_t sum = 0;
                int32_t count = 0;
                const bool centre_sat = sat_mode && static_cast<int64_t>(centre) >= sat[c];
                for (int t = -rad; t <= rad; ++t) {
                    const int q = std::clamp(p + t, 0, len - 1);
                    const uint32_t v = s[q * step + c];
                    if (!sat_mode) {
                        sum += v;
                    } else if (centre_sat) {
                        sum += centre;
                        ++count;
                    } else if (static_cast<int64_t>(v) < sat[c]) {
                        sum += v;
                        ++count;
                    }
                }
                if (!sat_mode) {
                    d[p * step + c] = static_cast<uint32_t>(static_cast<int32_t>(sum + static_cast<uint32_t>(rad)) / taps);
                } else {
                    count = std::max(count, 1);
                    d[p * step + c] =
                        static_cast<uint32_t>(static_cast<int32_t>(sum + static_cast<uint32_t>(count / 2)) / count);
                }
            }
        }
    }
}

}  // namespace

void TsfCore::awb_preprocessing(unsigned int* in, int width, int height, unsigned int* out, short flag_awb_filt)
{
    if (width <= 0 || height <= 0) return;
    const size_t n = 3 * static_cast<size_t>(width) * static_cast<size_t>(height);
    std::memcpy(out, in, n * sizeof(uint32_t));
    if (flag_awb_filt == 0) return;

    int rad = (TuningPara_.LOW_THRE >> 8) & 0xFF;
    if (rad < 1) rad = 1;
    const int32_t* ords = TuningPara_.OR_DS;
    const int32_t mode_word = ords != nullptr ? ords[20] : 0;
    const bool sat_mode = mode_word != 0 && TuningPara_.OR_LV2 == 0;
    const int64_t sat[3] = {ords != nullptr ? int64_t{ords[21]} * 64 : 0, ords != nullptr ? int64_t{ords[22]} * 64 : 0,
                            ords != nullptr ? int64_t{ords[23]} * 64 : 0};

    uint32_t* second = out + n;
    const size_t row = 3 * static_cast<size_t>(width);
    box_pass(out, second, width, height, 3, row, rad, sat_mode, sat);
    std::memcpy(out, second, n * sizeof(uint32_t));
    box_pass(out, second, height, width, row, 3, rad, sat_mode, sat);
    std::memcpy(out, second, n * sizeof(uint32_t));

    if (TSF_CORE_DBG_SWITCH[2]) {
        if (mode_word == 1 && TuningPara_.OR_LV2 == 0)
            utilLOGD(LSC_LOG_MODULE, kTag, "awb_preprocessing finish! flag_awb_filt(%d) mode(%d) r(%d) g(%d) b(%d)\n",
                     flag_awb_filt, 1, static_cast<int32_t>(sat[0]), static_cast<int32_t>(sat[1]),
                     static_cast<int32_t>(sat[2]));
        else
            utilLOGD(LSC_LOG_MODULE, kTag, "awb_preprocessing finish! flag_awb_filt(%d)\n", flag_awb_filt);
    }
}
