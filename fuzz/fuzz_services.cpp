// Fuzz target of the host table services: the ShadingTrans object's sizing
// and working buffer, the transform, merge, ratio adjustment, field of view,
// transition index, statistics split and orientation, the capture
// refinement, and the LSC utility's ratio adjustment and zoom interpolation.
// The fuzz bytes choose an entry and mutate the fields of a valid request
// (grids, types, sizes, ratios, orientation, offsets).
//
// Contract (the interfaces' own): every buffer is exactly as large as the
// request says it must be (table grids and types, claimed working-buffer
// sizes, block counts); counts that size buffers are kept small enough to
// allocate, every other word is free. A crash that only a buffer smaller
// than that causes is this harness's fault. The synthetic camera, its
// capture and the sized objects are set up once per process.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "QORLscUtil.h"
#include "ShadingTrans.h"
#include "fuzz/fuzz_support.h"
#include "shading_trans/shading_trans_fixture.h"
#include "support/synthetic_camera.h"
#include "support/tsf_capture_fixture.h"

namespace {

using lsc_fuzz::maybe_word;
using lsc_fuzz::word;

// Maps a signed count to a vector size. Without the zero floor, a negative count cast to size_t
// would wrap to a huge allocation.
size_t count(int64_t n) { return n > 0 ? static_cast<size_t>(n) : 0; }

// n words (never empty, so that data() is a real pointer): a copy of
// `like` where it reaches, gains around 1.0 elsewhere, some words mutated.
std::vector<uint32_t> words(FuzzedDataProvider& f, int64_t n, const std::vector<uint32_t>* like = nullptr)
{
    // A zero or negative n still yields one word, so the vector can be one word larger than the
    // count the caller computed, as for a grid of 1 x 1.
    std::vector<uint32_t> v(std::max<size_t>(count(n), 1));
    // A shorter `like` repeats cyclically: with 8192 source words, element 8192 gets source word 0
    // again. Without a source the values run from 8192 to 9168 and then restart.
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = like && !like->empty() ? (*like)[i % like->size()] : 8192u + static_cast<uint32_t>(i % 977);
    // Up to six draws, each overwriting one element with an arbitrary 32-bit value; two draws may
    // hit the same element.
    for (int k = f.ConsumeIntegralInRange<int>(0, 6); k > 0 && !v.empty(); --k)
        v[f.ConsumeIntegralInRange<size_t>(0, v.size() - 1)] = f.ConsumeIntegral<uint32_t>();
    return v;
}

// Words of a table of gx x gy points (none for a negative count).
int64_t coef_count(int gx, int gy) { return 32 * int64_t{std::max(gx - 1, 0)} * std::max(gy - 1, 0); }
// Four words a point, so 17 x 17 gives 4 * 289 = 1156, against 32 * 16 * 16 = 8192 for the
// coefficient form. The first factor is widened to 64 bits so that the product can't overflow int.
int64_t gain_count(int gx, int gy) { return 4 * int64_t{std::max(gx, 0)} * std::max(gy, 0); }
// Words of a descriptor's table: coefficient (type 1) or unpacked gains.
int64_t table_words(const SHADING_TBL_INFO& d)
{
    // Types other than 1, including 0 and 2, are sized as gains. Call this only after the
    // descriptor has been mutated, since type and grid both decide the size.
    return d.table_type == 1 ? coef_count(d.grid_x, d.grid_y) : gain_count(d.grid_x, d.grid_y);
}

// Values below 2 describe grids without blocks, and the limit of 70 bounds a coefficient table at
// 32 * 69 * 69 = 152352 words. Once the fuzz bytes run out, ConsumeBool gives false and the range
// gives its minimum, so the grid becomes -2.
int grid(FuzzedDataProvider& f, int valid) { return f.ConsumeBool() ? valid : f.ConsumeIntegralInRange<int>(-2, 70); }

// Fixtures shared by the inputs of one process. Both members are constructed before the
// constructor body runs, so the log is silenced only after they are built.
struct Setup {
    SyntheticCamera cam;
    TsfCaptureFixture capture;
    Setup() { lsc_fuzz::silence_log(); }
};

// Built on the first call and reused for later inputs. Entries must copy whatever they mutate: a
// change left in here would make a crash depend on the inputs that ran before it and not reproduce
// from its own bytes.
Setup& setup()
{
    static Setup s;
    return s;
}

// An object sized for a grid the bytes choose, and its working buffer.
struct Object {
    // Merge reads grid_num_max_y from this object later, so the sizing call below has to run on
    // this same t and not on a temporary.
    ShadingTrans t{};
    std::vector<uint8_t> buf;
    explicit Object(FuzzedDataProvider& f)
    {
        static constexpr int kGrids[] = {17, 33, 65};
        const int g = f.PickValueInArray(kGrids);
        // The request carries the grid in its first two words; the size is read back from s after
        // the call. The call's result isn't checked: if workbuf_size stays 0, buf is simply empty.
        LSC_WORKBUF_SIZE s{g, g, 0, 0, 0, 0};
        t.shading_get_workbuf_size(&s);
        buf.assign(count(s.workbuf_size), 0);
    }
};

// Changes the descriptor's words in place but leaves its table pointer alone. It must run before
// the table is allocated, because grid_x, grid_y and table_type determine how many words
// table_words asks for.
void mutate_desc(FuzzedDataProvider& f, SHADING_TBL_INFO* d)
{
    d->img_width = maybe_word(f, d->img_width, 0, 8000);
    d->img_height = maybe_word(f, d->img_height, 0, 6000);
    d->offset_x = maybe_word(f, d->offset_x, -4, 4000);
    d->offset_y = maybe_word(f, d->offset_y, -4, 3000);
    d->crop_width = maybe_word(f, d->crop_width, 0, 8000);
    d->crop_height = maybe_word(f, d->crop_height, 0, 6000);
    d->bayer = maybe_word(f, d->bayer, -1, 4);
    d->grid_x = grid(f, d->grid_x);
    d->grid_y = grid(f, d->grid_y);
    // The two maxima change together and independently of the grid just chosen, so they can be
    // smaller than the grid, or up to twice its limit of 70.
    if (f.ConsumeBool()) {
        d->grid_num_max_x = f.ConsumeIntegralInRange<int>(-1, 140);
        d->grid_num_max_y = f.ConsumeIntegralInRange<int>(-1, 140);
    }
    d->ratio_idx = maybe_word(f, d->ratio_idx, -1, 11);
    d->grgb_same = maybe_word(f, d->grgb_same, 0, 1);
    d->table_type = maybe_word(f, d->table_type, 0, 2);
}

// Reaches init_working_buf in two ways: with the object's maxima and size written directly, so
// that they needn't agree with each other, or with whatever the size query stored. A query that
// reports an error ends the run.
void sizing(FuzzedDataProvider& f)
{
    ShadingTrans t{};
    LSC_WORKBUF_SIZE s{word(f, 0, 140), word(f, 0, 140), 0, 0, 0, 0};
    if (f.ConsumeBool()) {
        t.grid_num_max_x = word(f, 0, 140);
        t.grid_num_max_y = word(f, 0, 140);
        t.workbuf_size = word(f, 0, 1 << 22);
    } else if (t.shading_get_workbuf_size(&s) != 0) {
        return;
    }
    // The claimed size lies between 0 and the object's own size, capped at 16 MiB. The lower clamp
    // matters because ConsumeIntegralInRange aborts when its minimum exceeds its maximum, as a
    // negative workbuf_size would cause.
    const int size = f.ConsumeIntegralInRange<int>(0, std::clamp(t.workbuf_size, 0, 1 << 24));
    // At least one byte is allocated, so a claimed size of 0 still comes with a non-null pointer.
    std::vector<uint8_t> buf(std::max(size, 1));
    LSC_COEF2GAIN_WORKING_BUF2 wb{};
    t.init_working_buf(size, buf.data(), &wb);
}

// The order is fixed: build both descriptors with null tables, mutate them, allocate from the
// mutated grids and types, then attach the pointers. Allocating earlier would leave buffers that
// no longer match the request.
void transform(FuzzedDataProvider& f)
{
    Object o(f);
    const Setup& s = setup();
    SHADING_TRFM_CONF c{};
    c.input = table_desc(4000, 3000, 17, 17, nullptr, 1);
    c.output = table_desc(4000, 3000, f.ConsumeIntegralInRange<int>(2, 40), f.ConsumeIntegralInRange<int>(2, 40),
                          nullptr, f.ConsumeIntegralInRange<int>(0, 1));
    mutate_desc(f, &c.input);
    mutate_desc(f, &c.output);
    c.afn = maybe_word(f, 0, 0, 5);
    c.blk_ext = maybe_word(f, 0, 0, 4);
    c.corner_replace = maybe_word(f, 0, 0, 2);
    c.debug = f.ConsumeIntegralInRange<int>(0, 7) == 0;
    auto in = words(f, table_words(c.input), &s.cam.golden);
    auto out = words(f, table_words(c.output));
    c.input.table = in.data();
    c.output.table = out.data();
    c.working_buf = o.buf.data();
    c.working_buf_size = static_cast<int32_t>(o.buf.size());
    // Half the time the claimed size shrinks, possibly to 0, while the buffer keeps its full
    // length. The claim therefore never exceeds the storage behind it.
    if (f.ConsumeBool()) c.working_buf_size = f.ConsumeIntegralInRange<int32_t>(0, c.working_buf_size);
    o.t.shading_transform_unpacked(c);
}

// Starts from a consistent 4000 x 3000 image on a g x g grid and then disturbs single fields.
// Callers must size their buffers from the returned grid_x and grid_y, since these may differ from
// g.
LSC_PARAM_T geometry(FuzzedDataProvider& f, int g)
{
    LSC_PARAM_T p{};
    p.img_width = 4000;
    p.img_height = 3000;
    p.grid_x = g;
    p.grid_y = g;
    // Block lengths and crop ends are taken from the unmutated image. When img_width or grid_x
    // changes below, they aren't recomputed, so the request can contradict itself.
    compute_block_length(p.img_width, g, &p.ShadingBlk_Width, &p.ShadingBlk_LastWidth, &p.ShadingBlk_FirstWidth);
    compute_block_length(p.img_height, g, &p.ShadingBlk_Height, &p.ShadingBlk_LastHeight, &p.ShadingBlk_FirstHeight);
    p.crop_end_x = p.img_width;
    p.crop_end_y = p.img_height;
    p.img_width = maybe_word(f, p.img_width, 0, 8000);
    p.img_height = maybe_word(f, p.img_height, 0, 6000);
    p.crop_begin_x = maybe_word(f, 0, -4, 4000);
    p.crop_begin_y = maybe_word(f, 0, -4, 3000);
    p.crop_end_x = maybe_word(f, p.crop_end_x, 0, 8000);
    p.crop_end_y = maybe_word(f, p.crop_end_y, 0, 6000);
    p.grid_x = grid(f, p.grid_x);
    p.grid_y = grid(f, p.grid_y);
    int32_t* blocks[] = {&p.ShadingBlk_Width,      &p.ShadingBlk_Height,    &p.ShadingBlk_FirstWidth,
                         &p.ShadingBlk_FirstHeight, &p.ShadingBlk_LastWidth, &p.ShadingBlk_LastHeight};
    // Each of the six block lengths has a one in eight chance of being replaced on its own, which
    // breaks the relation between first, regular and last block.
    for (int32_t* b : blocks)
        if (f.ConsumeIntegralInRange<int>(0, 7) == 0) *b = word(f, 0, 4000);
    // In three of four cases both maxima keep the value that p{} gave them.
    if (f.ConsumeIntegralInRange<int>(0, 3) == 0) {
        p.grid_num_max_x = f.ConsumeIntegralInRange<int>(-1, 70);
        p.grid_num_max_y = f.ConsumeIntegralInRange<int>(-1, 70);
    }
    p.blk_ext = maybe_word(f, 0, 0, 4);
    p.corner_replace = maybe_word(f, 0, 0, 2);
    p.bayer = maybe_word(f, 0, 0, 3);
    return p;
}

// Blends two coefficient tables that start from the same golden table and differ by their mutated
// words. All three tables are sized from the grid after mutation.
void merge(FuzzedDataProvider& f)
{
    Object o(f);
    const Setup& s = setup();
    LSC_MERGE_TBL_STRUCT m{};
    m.lsc_param = geometry(f, 17);
    const int gx = m.lsc_param.grid_x, gy = m.lsc_param.grid_y;
    // The gain buffer holds 96 words for each point of the object's largest square grid, plus the
    // gains of the request's grid. A maximum of 17 with a 17 x 17 request gives 96 * 289 + 1156 =
    // 28900 words.
    const int64_t k2 = int64_t{o.t.grid_num_max_y} * o.t.grid_num_max_y;
    std::vector<int32_t> gain(count(96 * k2 + gain_count(gx, gy)));
    auto a = words(f, coef_count(gx, gy), &s.cam.golden);
    auto b = words(f, coef_count(gx, gy), &s.cam.golden);
    auto out = words(f, coef_count(gx, gy));
    m.work_buf = reinterpret_cast<int32_t*>(o.buf.data());
    m.gain_tbl_buf = gain.data();
    m.tbl_a = reinterpret_cast<int32_t*>(a.data());
    m.tbl_b = reinterpret_cast<int32_t*>(b.data());
    m.tbl_out = reinterpret_cast<int32_t*>(out.data());
    o.t.shading_merge_tbl(&m);
}

// A ratio request over buffers of its grid and types.
struct RaRequest {
    // ra holds raw pointers into in and out, so a RaRequest must stay where it is: the pointers in
    // a copy would still lead to the original's vectors.
    LSC_RA_STRUCT ra{};
    std::vector<uint32_t> in, out;
    RaRequest(FuzzedDataProvider& f, int g, bool util)
    {
        ra.lsc_param = geometry(f, g);
        ra.input_type = maybe_word(f, f.ConsumeIntegralInRange<int>(0, 1), 0, 2);
        ra.output_type = maybe_word(f, f.ConsumeIntegralInRange<int>(0, 1), 0, 2);
        // Ratios normally run from 0 to 32; the mutation range adds one value beyond each end.
        ra.ratio = maybe_word(f, f.ConsumeIntegralInRange<int>(0, 32), -1, 33);
        ra.force_1x = f.ConsumeBool();
        ra.debug = f.ConsumeIntegralInRange<int>(0, 7) == 0;
        const int gx = ra.lsc_param.grid_x, gy = ra.lsc_param.grid_y;
        // SWRA: type 1 coefficients, else unpacked gains. The utility:
        // input 0 an interleaved Q12 grid, output 0 a packed table.
        const auto sized = [&](int type, bool output) {
            // Type 2 differs between the two callers: the utility gets a coefficient-sized buffer,
            // SWRA a gain-sized one.
            if (type == 1 || (util && type != 0)) return coef_count(gx, gy);
            // The packed output needs half the words, 578 instead of 1156 on a 17 x 17 grid.
            return util && output ? gain_count(gx, gy) / 2 : gain_count(gx, gy);
        };
        in = words(f, sized(ra.input_type, false), ra.input_type == 1 ? &setup().cam.golden : nullptr);
        // Rebuilds each non-coefficient word from its low ten bits, which also tames the arbitrary
        // words that words() put in. The range becomes 4096 to 5119 for the utility and 8192 to
        // 9215 for SWRA; for example 8195 turns into 4099 for the utility.
        if (ra.input_type != 1)
            for (uint32_t& w : in) w = (util ? 4096 : 8192) + (w & 1023);
        out = words(f, sized(ra.output_type, true));
        ra.input = in.data();
        // One request in eight runs in place, with output and input sharing one buffer.
        ra.output = f.ConsumeIntegralInRange<int>(0, 7) == 0 ? ra.input : out.data();
        // In place, the shared buffer must hold the larger of the two forms: 1156 gain words that
        // become a 17 x 17 coefficient table grow to 8192. The resize may move the storage, so
        // both pointers are taken again.
        if (ra.output == ra.input && in.size() < out.size()) in.resize(out.size()), ra.input = ra.output = in.data();
    }
};

void swra(FuzzedDataProvider& f)
{
    Object o(f);
    RaRequest r(f, 17, false);
    // Declared outside the branch so that the copy outlives the shading_SWRA call that uses it.
    // When the branch isn't taken, working_buf keeps its initial value.
    std::vector<uint8_t> buf;
    if (f.ConsumeBool()) {
        buf = o.buf;
        r.ra.working_buf = buf.data();
    }
    o.t.shading_SWRA(&r.ra);
}

void vra(FuzzedDataProvider& f)
{
    Object o(f);
    const Setup& s = setup();
    // A local copy, because the loop below writes through pointers to its fields and the capture
    // fixture is shared between inputs.
    LSC_VRA_PARA para = s.capture.tsf_para;
    LSC_VRA_STRUCT v{};
    v.enable = maybe_word(f, 1, 0, 2);
    v.level = maybe_word(f, 16, -1, 40);
    v.base_width = maybe_word(f, 40, 0, 200);
    v.base_height = maybe_word(f, 30, 0, 200);
    v.img_width = maybe_word(f, 4000, 0, 8000);
    v.img_height = maybe_word(f, 3000, 0, 6000);
    v.lsc_param = geometry(f, 17);
    int32_t* p[] = {&para.vra_strength, &para.vra_radius_ext, &para.vra_mode,    &para.uw_h_ratio,
                    &para.uw_v_ratio,   &para.w_h_ratio,      &para.w_v_ratio,   &para.tele_h_ratio,
                    &para.tele_v_ratio};
    for (int32_t* w : p) *w = maybe_word(f, *w, -2, 8192);
    auto in = words(f, coef_count(17, 17), &s.cam.golden);
    auto out = words(f, coef_count(17, 17));
    v.vra_para = &para;
    v.in = in.data();
    // Both tables have the same length, so the in-place case needs no resizing here, unlike in
    // RaRequest.
    v.out = f.ConsumeIntegralInRange<int>(0, 7) == 0 ? v.in : out.data();
    o.t.shading_VRA(&v);
}

void transition(FuzzedDataProvider& f)
{
    ShadingTrans t{};
    const Setup& s = setup();
    std::vector<uint8_t> nvram = s.cam.nvram;
    const uint32_t nv[] = {SHADING_NV_TRANSITION_TH_HI, SHADING_NV_TRANSITION_TH_LO, SHADING_NV_TRANSITION_SOLUTION,
                           SHADING_NV_TRANSITION_ENABLE, SHADING_NV_TRANSITION_COUNT};
    for (uint32_t off : nv) {
        const int32_t w = word(f, -1, 12000);
        // An offset whose four bytes would pass the end of the block is skipped. memcpy writes the
        // word without requiring the byte offset to be aligned.
        if (off + sizeof w <= nvram.size()) std::memcpy(nvram.data() + off, &w, sizeof w);
    }
    float w[14];
    // Mixes finite floats from the whole range with whole numbers from 0 to 1000;
    // ConsumeFloatingPoint doesn't produce NaN or infinity.
    for (float& x : w) x = f.ConsumeBool() ? f.ConsumeFloatingPoint<float>() : f.ConsumeIntegralInRange<int>(0, 1000);
    std::vector<uint32_t> tb[4];
    for (auto& v : tb) v = words(f, coef_count(17, 17), &s.cam.golden);
    t.shading_transition_index(f.ConsumeBool() ? w : nullptr,
                               reinterpret_cast<NVRAM_CAMERA_SHADING_STRUCT*>(nvram.data()), tb[0].data(),
                               tb[1].data(), tb[2].data(), tb[3].data(), f.ConsumeIntegralInRange<int>(0, 7) == 0);
}

void tsfso(FuzzedDataProvider& f)
{
    // Sides of -1 and 0 are passed on to the services as they are, while the buffer sizes treat
    // them as no blocks.
    const int w = f.ConsumeIntegralInRange<int>(-1, 64), h = f.ConsumeIntegralInRange<int>(-1, 64);
    if (f.ConsumeBool()) {
        // The orientation works in place on three words a block, so a single buffer serves as
        // input and output.
        auto g = words(f, 3 * int64_t{std::max(w, 0)} * std::max(h, 0));
        shading_tsfso_transform(SHADIND_TSFSO_TRFM{0, g.data(), w, h, word(f, 0, 3)});
        return;
    }
    LSC_SEP_TSFSO_STRUCT p{};
    p.width = w;
    p.height = h;
    const int64_t blocks = int64_t{std::max(w, 0)} * std::max(h, 0);
    // The input has 24 bytes a block and each output 12: 40 x 30 blocks give 28800 and 14400. The
    // largest regular input, 64 x 64, takes 98304 bytes and fits under the 131072 limit.
    p.in_size = maybe_word(f, static_cast<int32_t>(24 * blocks), 0, 1 << 17);
    p.out_size_a = maybe_word(f, static_cast<int32_t>(12 * blocks), 0, 1 << 17);
    p.out_size_b = maybe_word(f, static_cast<int32_t>(12 * blocks), 0, 1 << 17);
    // Each buffer holds the bytes its size word claims.
    auto in = words(f, std::clamp(p.in_size, 0, 1 << 17) / 4);
    auto a = words(f, std::clamp(p.out_size_a, 0, 1 << 17) / 4);
    auto b = words(f, std::clamp(p.out_size_b, 0, 1 << 17) / 4);
    // The allocations above were clamped, so a larger claim would exceed its buffer and is
    // dropped. Negative claims do go through, with one-word buffers.
    if (p.in_size > (1 << 17) || p.out_size_a > (1 << 17) || p.out_size_b > (1 << 17)) return;
    p.in_tsfso = in.data();
    p.out_tsfso_a = a.data();
    p.out_tsfso_b = b.data();
    shading_sep_tsfso(&p);
}

// Runs the capture refinement on private copies of the fixture's object, configuration and
// records, mutated within the limits below. Buffers are allocated only after the table grid and
// the statistics size are final.
void tsf_plus(FuzzedDataProvider& f)
{
    Setup& s = setup();
    const TsfCaptureFixture& fx = s.capture;
    ShadingTrans t = fx.trans;
    TSF_PLUS_CONF c = fx.conf;
    std::vector<int32_t> ext = fx.ext;
    auto oacs = std::make_unique<TSF_CAPTURE_OACS_INFO>(*fx.oacs);
    TSF_CAPTURE_FRAME_INFO frame = fx.frame;
    std::vector<uint8_t> block = fx.capture_block;
    std::vector<uint8_t> nvram = fx.nvram;
    LSC_VRA_PARA para = fx.tsf_para;

    c.grid_x = grid(f, c.grid_x);
    // Half the time the grid is made square, following whatever grid_x has just become.
    c.grid_y = f.ConsumeBool() ? c.grid_x : grid(f, c.grid_y);
    c.img_width = maybe_word(f, c.img_width, 0, 8000);
    c.img_height = maybe_word(f, c.img_height, 0, 6000);
    // One draw selects both the 40 x 30 size and the statistics recorded for it, so that size and
    // contents agree unless a later mutation changes the size.
    const bool stats40 = f.ConsumeBool();
    c.tsfso_w = maybe_word(f, stats40 ? 40 : c.tsfso_w, 0, 64);
    c.tsfso_h = maybe_word(f, stats40 ? 30 : c.tsfso_h, 0, 64);
    const int64_t blocks = int64_t{std::max(c.tsfso_w, 0)} * std::max(c.tsfso_h, 0);
    if (blocks > TSF_PLUS_MAX_BLOCKS) return;  // the OACS record holds at most this many
    auto stats = words(f, 3 * blocks, stats40 ? &fx.stats40 : &fx.stats48);
    auto prev_stats = words(f, 3 * blocks, &fx.stats48);
    auto tbl = words(f, coef_count(c.grid_x, c.grid_y), &fx.table);
    auto prev = words(f, coef_count(c.grid_x, c.grid_y), &fx.table);
    auto out = words(f, coef_count(c.grid_x, c.grid_y));
    auto prior2 = words(f, TSF_PLUS_PRIOR2_WORDS, &fx.table);
    for (int k = f.ConsumeIntegralInRange<int>(0, 8); k > 0; --k)
        // Small words: iteration and radius counts of the CNS core are not bounded by it.
        ext[f.ConsumeIntegralInRange<size_t>(0, ext.size() - 1)] = f.ConsumeIntegralInRange<int32_t>(-2, 16);
    // Byte offsets of NVRAM words 14, 295 and 296. Each is overwritten half the time, and the
    // replacement is drawn even when it goes unused.
    for (uint32_t off : {14u * 4, 295u * 4, 296u * 4}) {
        const int32_t w = word(f, -1, 4);
        if (f.ConsumeBool() && off + sizeof w <= nvram.size()) std::memcpy(nvram.data() + off, &w, sizeof w);
    }
    c.vra_level = maybe_word(f, c.vra_level, -1, 40);
    c.capture_cns_en = maybe_word(f, c.capture_cns_en, 0, 1);
    c.ae_LV = maybe_word(f, c.ae_LV, -10, 200);
    c.awb_GainR = maybe_word(f, c.awb_GainR, 0, 4096);
    c.awb_GainG = maybe_word(f, c.awb_GainG, 0, 4096);
    c.awb_GainB = maybe_word(f, c.awb_GainB, 0, 4096);
    if (f.ConsumeIntegralInRange<int>(0, 7) == 0) c.awb_lock[f.ConsumeIntegralInRange<int>(0, TSF_AWB_LOCK_WORDS - 1)] = 1;
    c.traw_bit_depth = maybe_word(f, c.traw_bit_depth, 0, 16);
    c.skip = maybe_word(f, c.skip, 0, 1);
    c.debug = f.ConsumeIntegralInRange<int>(0, 7) == 0;
    frame.face_num = maybe_word(f, frame.face_num, -1, 16);
    for (auto& r : frame.face_rect)
        if (f.ConsumeIntegralInRange<int>(0, 7) == 0) r[f.ConsumeIntegralInRange<int>(0, 3)] = word(f, -10, 5000);
    oacs->tr = f.ConsumeBool() ? oacs->tr : f.ConsumeFloatingPoint<float>();
    oacs->tb = f.ConsumeBool() ? oacs->tb : f.ConsumeFloatingPoint<float>();
    for (float& x : oacs->IR_leak_info)
        if (f.ConsumeIntegralInRange<int>(0, 7) == 0) x = f.ConsumeFloatingPoint<float>();

    // Attached last, when the vectors have their final storage. c began as a copy of the fixture's
    // configuration, so a pointer left out here keeps the fixture's value.
    c.tbl = tbl.data();
    c.prev_tbl = f.ConsumeBool() ? prev.data() : nullptr;
    c.tsfso = stats.data();
    c.prev_tsfso_addr = f.ConsumeBool() ? prev_stats.data() : nullptr;
    c.tsf_para = &para;
    c.tsf_para_extend = ext.data();
    c.nvram = reinterpret_cast<NVRAM_CAMERA_SHADING_STRUCT*>(nvram.data());
    c.p_cur_frame_info = &frame;
    // When a previous frame is given, it is the same record as the current one, so the two can't
    // differ in faces or other fields. The OACS pointers below work the same way.
    c.p_prev_frame_info = f.ConsumeBool() ? &frame : nullptr;
    c.p_cur_oacs_info = oacs.get();
    c.p_prev_oacs_info = f.ConsumeBool() ? oacs.get() : nullptr;
    c.p_capture_block = f.ConsumeBool() ? block.data() : nullptr;
    c.pIn_TSF_Prior2_Coef = f.ConsumeBool() ? prior2.data() : nullptr;
    t.TSF_Plus(out.data(), c);
}

// The LSC utility, armed once per process with buffers for its largest grid.
void util(FuzzedDataProvider& f)
{
    // The instance and both buffers are static because the utility is armed once and used by later
    // inputs; a buffer local to one call would leave it with dangling pointers.
    static QORLscUtil* u = QORLscUtil::createInstance();
    static std::vector<uint8_t> ra_buf(count(lsc_util_ra_buf_bytes(LSC_UTIL_MAX_GRID, LSC_UTIL_MAX_GRID)));
    static std::vector<uint8_t> zm_buf(count(lsc_util_zm_buf_bytes(LSC_UTIL_MAX_GRID, LSC_UTIL_MAX_GRID, true)));
    // The comma expression runs both initialisations exactly once, from left to right, when
    // control first gets here. It must stay below the buffers it passes on.
    static const bool armed = (u->LscRaSwInit(ra_buf.data()), u->LscZmItpSwInit(zm_buf.data()), true);
    (void)armed;
    static constexpr int kGrids[] = {9, 17, 33, 65};
    const int g = f.PickValueInArray(kGrids);
    if (f.ConsumeBool()) {
        RaRequest r(f, g, true);
        u->LscRaSwMain(&r.ra);
        return;
    }
    LSC_ZMITP_STRUCT z{};
    z.lsc_param = geometry(f, g);
    const int gx = z.lsc_param.grid_x, gy = z.lsc_param.grid_y;
    z.input_type = maybe_word(f, 0, 0, 1);
    z.output_type = maybe_word(f, f.ConsumeIntegralInRange<int>(0, 1), 0, 2);
    z.weight = word(f, 0, 255);
    // Input tables use the packed form, two words a point: 578 words for 17 x 17. The output has
    // that size for type 0 and the coefficient size otherwise.
    auto a = words(f, gain_count(gx, gy) / 2);
    auto b = words(f, gain_count(gx, gy) / 2);
    auto out = words(f, z.output_type == 0 ? gain_count(gx, gy) / 2 : coef_count(gx, gy));
    z.table_a = a.data();
    z.table_b = b.data();
    z.output = out.data();
    u->LscZmItpSwMain(&z);
}

}  // namespace

// Picks one entry per input and hands it the remaining bytes. Setup comes first because some
// entries, such as sizing, don't call it themselves and would otherwise run before the log is
// silenced.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    setup();
    FuzzedDataProvider f(data, size);
    using Entry = void (*)(FuzzedDataProvider&);
    // The position in this array is what the fuzz bytes select, so reordering or adding entries
    // changes which service a saved input exercises. An empty input selects index 0, sizing.
    static constexpr Entry kEntries[] = {sizing, transform, merge, swra, vra, transition, tsfso, tsf_plus, util};
    kEntries[f.ConsumeIntegralInRange<size_t>(0, std::size(kEntries) - 1)](f);
    return 0;
}
