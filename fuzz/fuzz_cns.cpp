// Fuzz target of the CNS group: the CNS core, CRR (ILC) detection and
// correction with its record parser, FIRF2D_Gain and the four-tap resizer,
// on jobs whose words come from the fuzz bytes.
//
// Contract (the jobs' own): the statistics hold tsfso_width x tsfso_height
// blocks, the input gains four planes of that grid, the output gain table
// four planes of the output size (17 x 17 up to 63 points a side), the
// multipliers and flag pointers are valid, the resizer's planes hold their
// job's sizes. A grid far beyond the 1200 cells a job may have gets no
// planes: the call must refuse it unread. Counts that set the work of a call (iterations, radii, bins,
// filter sizes) are kept to what a tuning uses; every other word is free.
// A crash that only a smaller buffer causes is this harness's fault.
#include <algorithm>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "lsc_cns_core.h"
#include "lsc_crr.h"
#include "lsc_resize.h"

namespace {

using lsc_fuzz::word;

template <typename T>
std::vector<T> plane(FuzzedDataProvider& f, size_t n, uint32_t lo, uint32_t hi)
{
    std::vector<T> v(std::max<size_t>(n, 1));
    const uint32_t base = f.ConsumeIntegralInRange<uint32_t>(lo, hi);
    const uint32_t spread = f.ConsumeIntegralInRange<uint32_t>(0, hi - lo);
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<T>(base + (i * 2654435761u) % (spread + 1));
    for (int n_set = f.ConsumeIntegralInRange<int>(0, 4); n_set > 0; --n_set)
        v[f.ConsumeIntegralInRange<size_t>(0, v.size() - 1)] = static_cast<T>(f.ConsumeIntegral<uint32_t>());
    return v;
}

// A job with every word from the fuzz bytes, then the counts that set the
// work of a call bounded; pointers are set by the caller.
CNS_UTIL_PARA job(FuzzedDataProvider& f)
{
    // The bounded words first (the provider takes them from the end of the
    // input), then the rest of the job from the front.
    const int32_t debug = word(f, 0, 1), w = word(f, 1, 40), h = word(f, 1, 30);
    const int32_t it = f.ConsumeIntegralInRange<int32_t>(-1, 6), faces = word(f, 0, 15), pref_bits = word(f, 0, 16);
    const int32_t radius = f.ConsumeIntegralInRange<int32_t>(-1, 6), dilation = f.ConsumeIntegralInRange<int32_t>(-1, 4);
    const int32_t step_ext = f.ConsumeIntegralInRange<int32_t>(-1, 4), firf = word(f, 0, 1);
    const int32_t bins = f.ConsumeIntegralInRange<int32_t>(-1, 80), fsize = f.ConsumeIntegralInRange<int32_t>(-1, 13);
    const int32_t power = f.ConsumeIntegralInRange<int32_t>(-1, 6);
    CNS_UTIL_PARA p;
    std::memset(&p, 0, sizeof p);
    const std::vector<uint8_t> raw = f.ConsumeBytes<uint8_t>(std::min(sizeof p, f.remaining_bytes() / 2));
    if (!raw.empty()) std::memcpy(&p, raw.data(), raw.size());
    p.debug = debug;
    p.tsfso_width = w;
    p.tsfso_height = h;
    p.it_num = it;
    p.face_num = faces;
    p.pref_decimal_bit = pref_bits;
    p.BilateralFilter_Radius = radius;
    p.BilateralFilter_DilationStep = dilation;
    p.BilateralFilter_StepExt = step_ext;
    p.firf2d_en = firf;
    p.nbins = bins;
    p.filtersize = fsize;
    p.cnt_power = power;
    p.p_firf2d_buf = nullptr;
    return p;
}

struct JobBuffers {
    std::vector<uint32_t> tsfso, out;
    std::vector<int32_t> in, ch = {1024, 1024, 1024};
    int32_t ilc = -1;

    JobBuffers(FuzzedDataProvider& f, CNS_UTIL_PARA& p)
    {
        // A grid beyond what the jobs allow (1200 cells) must be refused
        // before anything is read: beyond 65536 cells it gets no planes.
        const int64_t n = int64_t{std::max(p.tsfso_width, 0)} * std::max(p.tsfso_height, 0);
        const size_t cells = n <= 65536 ? static_cast<size_t>(n) : 0;
        tsfso = plane<uint32_t>(f, 3 * cells, 0, 4095);
        in = plane<int32_t>(f, 4 * cells, 4096, 32768);
        p.out_width = f.ConsumeBool() ? 17 : word(f, 1, 80);
        p.out_height = f.ConsumeBool() ? 17 : word(f, 1, 80);
        if (int64_t{std::max(p.out_width, 0)} * std::max(p.out_height, 0) > 8192) p.out_width = p.out_height = 17;
        const bool small = p.out_width <= 63 && p.out_height <= 63;
        const int64_t points = small ? 289 : int64_t{std::max(p.out_width, 0)} * std::max(p.out_height, 0);
        out = plane<uint32_t>(f, 4 * static_cast<size_t>(points), 4096, 32768);
        for (int32_t& c : ch) c = word(f, 0, 2048);
        p.tsfso = tsfso.data();
        p.p_in_gain = in.data();
        p.p_out_gain = out.data();
        p.p_out_ch_gain = ch.data();
        p.p_ilc_work = &ilc;
    }
};

void cns_core(FuzzedDataProvider& f)
{
    CNS_UTIL_PARA p = job(f);
    JobBuffers b(f, p);
    cns_core_unpacked_wo_1x_limit(p);
}

void firf2d(FuzzedDataProvider& f)
{
    CNS_UTIL_PARA p = job(f);
    JobBuffers b(f, p);
    const size_t cells = b.in.size() / 4;
    std::vector<int> out_r(cells), out_b(cells);
    FIRF2D_Gain(out_r.data(), out_b.data(), b.in.data(), b.in.data() + cells, b.in.data() + 2 * cells, p);
}

void crr(FuzzedDataProvider& f)
{
    CNS_UTIL_PARA p = job(f);
    JobBuffers b(f, p);
    CRR_input_info info;
    std::memset(&info, 0, sizeof info);
    func_CRR_regs_parsing(&info, p);
    const int w = p.tsfso_width, h = p.tsfso_height;
    const size_t cells = b.in.size() / 4;
    std::vector<int> map(cells), ratio(cells);
    std::vector<int> r = plane<int>(f, cells, 4096, 32768);
    std::vector<unsigned int> cr = plane<unsigned int>(f, cells, 0, 65535), y = plane<unsigned int>(f, cells, 0, 65535);
    for (int n = f.ConsumeIntegralInRange<int>(0, 4); n > 0; --n)
        func_CRR_detection(nullptr, map.data(), nullptr, word(f, 0, 4095), word(f, 1, 4095), 0, word(f, 0, 40),
                           word(f, 0, 30), w, h, &info, nullptr, 0);
    int32_t flag = 0;
    info.p_work_flag = &flag;
    func_CRR_correction(r.data(), r.data(), cr.data(), y.data(), 0, nullptr, w, h, &info, nullptr,
                        f.ConsumeBool() ? ratio.data() : nullptr);
}

void resizer(FuzzedDataProvider& f)
{
    RESIZE_PARAM_T j{};
    j.in_w = word(f, 1, 80);
    j.in_h = word(f, 1, 80);
    j.out_w = word(f, 1, 80);
    j.out_h = word(f, 1, 80);
    j.h_adj_in = word(f, 0, 1);
    j.h_adj_out = word(f, 0, 1);
    j.h_frac_bits = word(f, 0, 30);
    j.v_adj_in = word(f, 0, 1);
    j.v_adj_out = word(f, 0, 1);
    j.v_frac_bits = word(f, 0, 30);
    auto size = [](int32_t w, int32_t h) {
        const int64_t n = int64_t{std::max(w, 0)} * std::max(h, 0);
        return n <= (1 << 20) ? static_cast<size_t>(n) : 0;
    };
    const size_t n_in = size(j.in_w, j.in_h), n_out = size(j.out_w, j.out_h);
    if ((n_in == 0 && j.in_w > 0 && j.in_h > 0) || (n_out == 0 && j.out_w > 0 && j.out_h > 0)) return;
    // The job's temporary (in_w x out_h) must fit this harness's memory.
    if (size(j.in_w, j.out_h) == 0 && j.in_w > 0 && j.out_h > 0) return;
    std::vector<int32_t> src = plane<int32_t>(f, n_in, 0, 70000), dst(std::max<size_t>(n_out, 1));
    j.src = src.data();
    j.dst = dst.data();
    DRZ_TAP4(j);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    lsc_fuzz::silence_log();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider f(data, size);
    switch (f.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: cns_core(f); break;
    case 1: firf2d(f); break;
    case 2: crr(f); break;
    default: resizer(f); break;
    }
    return 0;
}
