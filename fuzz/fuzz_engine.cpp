// Fuzz target of the engine's host entries: an engine initialised from the
// synthetic camera, then a sequence of calls that the fuzz bytes choose
// (feature codes 2 to 14, TsfMain, TsfReset, TsfExit with a new TsfInit),
// each with fields of a valid record mutated: sizes, counts, face
// rectangles, flags, modes, grid words, statistics, tuning switches.
//
// Contract (the host's, as the records state it): every buffer a record
// points at is as large as the record says (the output table holds the
// record's table bytes, the gain table its gain bytes, the OIS arrays
// their count, the dump buffer, OACS block, statistics and tuning blocks
// their documented sizes) and the table handed in is a table of the
// engine's geometry. A crash that only a smaller buffer causes is this
// harness's fault.
//
// The camera is built once per process; each input gets a fresh engine
// over the prepared buffers, so inputs do not depend on each other.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "QORTsf.h"
#include "engine/tsf_core_records.h"
#include "fuzz/fuzz_support.h"
#include "support/synthetic_camera.h"
#include "tsf_frame_records.h"

namespace {

using lsc_fuzz::maybe_word;
using lsc_fuzz::word;

constexpr int kMaxCalls = 12;
constexpr int kTuningSwitches[] = {1030, 1031, 1032, 1050, 1090};  // OR_DS entries the road reads

struct Prepared {
    SyntheticCamera cam;
    std::vector<int32_t> tuning;  // pristine tuning array
    std::vector<uint8_t> working, dump, oacs;
    std::vector<uint32_t> isp_table;

    Prepared() : tuning(cam.tuning), oacs(TSF_OACS_BLOCK_BYTES), isp_table(cam.golden) {}
};

Prepared& prepared()
{
    static Prepared p;
    return p;
}

uint32_t init_engine(QORTsf* e, Prepared& p)
{
    QOR_TSF_BUF_SIZE_STRUCT sizes{SyntheticCamera::kGrid - 1, SyntheticCamera::kGrid - 1, 0, 0, 0};
    if (e->TsfFeatureCtrl(QORTSF_FEATURE_GET_BUF_SIZE, nullptr, &sizes) != S_TSF_OK) return E_TSF_ERR;
    // Allocated once: a host's buffers hold whatever the last use left.
    if (p.working.size() != static_cast<size_t>(sizes.working_bytes))
        p.working.assign(static_cast<size_t>(sizes.working_bytes), 0);
    if (p.dump.size() != static_cast<size_t>(sizes.dump_bytes)) p.dump.assign(static_cast<size_t>(sizes.dump_bytes), 0);
    QOR_TSF_INIT_INFO_STRUCT init = p.cam.init_record(p.working.data(), nullptr, 0);
    return e->TsfInit(&init, nullptr);
}

// Output buffers of one call, each exactly as large as the record says.
struct Outputs {
    std::vector<uint32_t> table, gain, crr;
    std::vector<double> ois_x, ois_y;
};

void result_record(FuzzedDataProvider& f, Prepared& p, Outputs& o, QOR_TSF_RESULT_INFO_STRUCT* out)
{
    std::memset(out, 0, sizeof *out);
    const int32_t tbl = maybe_word(f, SyntheticCamera::kTableBytes, 0, SyntheticCamera::kTableBytes);
    const int32_t gain = maybe_word(f, SyntheticCamera::kGainBytes, 0, 2 * SyntheticCamera::kGainBytes);
    auto words = [](int32_t bytes) { return std::max<size_t>(bytes > 0 ? (static_cast<size_t>(bytes) + 3) / 4 : 0, 1); };
    // Buffers larger than this harness allocates are not handed in.
    const bool tbl_fits = tbl <= (1 << 22), gain_fits = gain <= (1 << 22);
    o.table.assign(tbl_fits ? words(tbl) : 1, 0);
    o.gain.assign(gain_fits ? words(gain) : 1, 0);
    out->pTbl = tbl_fits && f.ConsumeIntegralInRange<int>(0, 15) == 15 ? nullptr : o.table.data();
    out->pGainTbl = gain_fits ? o.gain.data() : nullptr;
    out->tbl_bytes = tbl_fits ? tbl : 0;
    out->gain_bytes = gain_fits ? gain : 0;
    out->pDumpBuf = f.ConsumeIntegralInRange<int>(0, 3) == 3 ? nullptr : p.dump.data();
    out->dump_bytes = maybe_word(f, static_cast<int32_t>(TSF_DUMP_BYTES), 0, static_cast<int32_t>(TSF_DUMP_BYTES));
    out->dump_en = maybe_word(f, 1, 0, 1);
    if (!f.ConsumeBool() && tbl_fits) {
        o.crr.assign(words(tbl), 0);
        out->pCrrPrior2Tbl = o.crr.data();
    }
    out->pOacs = f.ConsumeBool() ? nullptr : p.oacs.data();
}

void frame_record(FuzzedDataProvider& f, Prepared& p, Outputs& o, int index, QOR_TSF_SET_PROC_INFO_STRUCT* in)
{
    const int32_t mode = word(f, 0, 2);
    p.cam.frame_input(index, mode, p.isp_table.data(), in);
    in->LscRa = maybe_word(f, in->LscRa, 0, 40);
    in->GuAlignEn = maybe_word(f, 0, 0, 1);
    in->isFlash = maybe_word(f, 0, 0, 1);
    if (f.ConsumeBool()) in->awb_lock[f.ConsumeIntegralInRange<int>(0, TSF_AWB_LOCK_WORDS - 1)] = word(f, 0, 1);
    int32_t* dac[] = {&in->dac_inf, &in->dac_macro, &in->zoom_min, &in->zoom_max, &in->zoom_pos, &in->dac_now,
                      &in->dac_prev, &in->Y, &in->LV, &in->ISO, &in->tripod, &in->eis_margin, &in->orientation};
    for (int32_t* w : dac)
        if (f.ConsumeIntegralInRange<int>(0, 3) == 3) *w = word(f, 0, 1000);
    for (int32_t& g : in->awb_gain)
        if (f.ConsumeIntegralInRange<int>(0, 3) == 3) g = word(f, 0, 2048);
    in->face_num = maybe_word(f, 0, 0, 15);
    for (int i = 0; i < 15 && f.ConsumeBool(); ++i)
        for (int32_t& v : in->face[i]) v = word(f, 0, 4000);
    // OIS positions: the arrays hold the record's count.
    const int32_t ois = f.ConsumeBool() ? f.ConsumeIntegralInRange<int32_t>(-1, 8) : 0;
    if (ois > 0) {
        o.ois_x.assign(static_cast<size_t>(ois), 0.0);
        o.ois_y.assign(static_cast<size_t>(ois), 0.0);
        for (int i = 0; i < ois; ++i) {
            o.ois_x[i] = f.ConsumeFloatingPoint<double>();
            o.ois_y[i] = f.ConsumeFloatingPoint<double>();
        }
        in->ois_x = o.ois_x.data();
        in->ois_y = o.ois_y.data();
    }
    in->ois_count = ois;
    for (float& c : in->CSENSOR_Value)
        if (f.ConsumeIntegralInRange<int>(0, 7) == 7) c = f.ConsumeFloatingPoint<float>();
    // Statistics words and tuning switches of the frame.
    for (int n = f.ConsumeIntegralInRange<int>(0, 8); n > 0; --n)
        p.cam.stats[f.ConsumeIntegralInRange<size_t>(0, p.cam.stats.size() - 1)] = f.ConsumeIntegral<uint32_t>();
    for (int k : kTuningSwitches)
        if (f.ConsumeIntegralInRange<int>(0, 3) == 3) p.cam.tuning[TSF_R_OR_DS + k] = word(f, 0, 2);
    if (f.ConsumeIntegralInRange<int>(0, 15) == 15) in->pStat = nullptr;
}

LSC_CONFIG_T lsc_config(FuzzedDataProvider& f, const LSC_CONFIG_T& base)
{
    LSC_CONFIG_T c = base;
    lsc_fuzz::mutate_config(f, &c, 4);
    return c;
}

void call(FuzzedDataProvider& f, QORTsf* e, Prepared& p, int index)
{
    Outputs o;
    QOR_TSF_RESULT_INFO_STRUCT out;
    switch (f.ConsumeIntegralInRange<int>(0, 11)) {
    case 0:
    case 1:
    case 2: {
        QOR_TSF_SET_PROC_INFO_STRUCT in;
        result_record(f, p, o, &out);
        frame_record(f, p, o, index, &in);
        if (e->TsfFeatureCtrl(QORTSF_FEATURE_BATCH_FULL, &in, &out) == S_TSF_OK && out.pTbl == o.table.data() &&
            out.tbl_bytes == SyntheticCamera::kTableBytes)
            std::memcpy(p.isp_table.data(), o.table.data(), SyntheticCamera::kTableBytes);
        break;
    }
    case 3: {
        static constexpr unsigned kCodes[] = {QORTSF_FEATURE_GEN_CAP_TBL, QORTSF_FEATURE_SET_TBL_CHANGE,
                                              QORTSF_FEATURE_FORWARD_TBL, QORTSF_FEATURE_BACKWARD_TBL};
        const unsigned code = f.PickValueInArray(kCodes);
        LSC_CONFIG_T cfg = lsc_config(f, p.cam.lsc_config);
        QOR_TSF_TBL_REQ_STRUCT req{&cfg, p.isp_table.data()};
        result_record(f, p, o, &out);
        e->TsfFeatureCtrl(code, &req, &out);
        break;
    }
    case 4:
        e->TsfMain();
        break;
    case 5:
        e->TsfReset();
        break;
    case 6:
        result_record(f, p, o, &out);
        e->TsfFeatureCtrl(QORTSF_FEATURE_GET_RESULT, nullptr, &out);
        break;
    case 7: {
        uint32_t state = 0;
        e->TsfFeatureCtrl(QORTSF_FEATURE_GET_STATE, nullptr, &state);
        e->TsfFeatureCtrl(QORTSF_FEATURE_CONFIG_SMOOTH, reinterpret_cast<void*>(static_cast<uintptr_t>(word(f, 0, 1))),
                          nullptr);
        break;
    }
    case 8: {
        TSF_CORE_TSFS_REG_INFO_STRUCT reg{};
        reg.img_width = word(f, 8, 4000);
        reg.img_height = word(f, 2, 3000);
        reg.blk_num_x = word(f, 1, 128);
        reg.blk_num_y = word(f, 1, 128);
        e->TsfFeatureCtrl(QORTSF_FEATURE_TSFS_REG_AUTO_GEN, &reg, nullptr);
        break;
    }
    case 9: {
        // Calibration table of the core's grid, destination of its table size.
        std::vector<int32_t> cali(p.cam.otp_packed.begin(), p.cam.otp_packed.end());
        std::vector<int32_t> dst(SyntheticCamera::kTableBytes / 4);
        QOR_TSF_LUMA_TBL_STRUCT luma{cali.data(), dst.data()};
        e->TsfFeatureCtrl(QORTSF_FEATURE_MERGE_LUMA_TBL, &luma, nullptr);
        break;
    }
    case 10: {
        QOR_TSF_BUF_SIZE_STRUCT sizes{word(f, 0, 64), word(f, 0, 64), 0, 0, 0};
        // After TsfInit the layout is fixed; the query only reports.
        e->TsfFeatureCtrl(QORTSF_FEATURE_GET_BUF_SIZE, nullptr, &sizes);
        static constexpr unsigned kUnsupported[] = {0, 1, 3, 11, 15, 0xffffffffu};
        uint32_t scratch[8] = {};
        e->TsfFeatureCtrl(f.PickValueInArray(kUnsupported), scratch, scratch);
        break;
    }
    default:
        e->TsfExit();
        if (f.ConsumeBool()) init_engine(e, p);
        break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    lsc_fuzz::silence_log();
    prepared();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider f(data, size);
    Prepared& p = prepared();
    p.cam.tuning = p.tuning;
    p.isp_table = p.cam.golden;
    QORTsf* e = QORTsf::createInstance();
    if (init_engine(e, p) == S_TSF_OK)
        for (int i = 0; i < kMaxCalls && f.remaining_bytes() > 0; ++i) call(f, e, p, i);
    e->destroyInstance(e);
    return 0;
}
