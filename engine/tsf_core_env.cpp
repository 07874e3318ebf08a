// Environment setup of the core: the records, the property switches, the
// zoom/focus blocks, the shading configuration, the working-buffer carve,
// the base TSF table, the debug-buffer header and the EXIF identity words.
#include <cstdint>
#include <cstring>

#include "engine/TsfCore.h"
#include "engine/shading_config_tables.h"
#include "lsc_common.h"
#include "platform/util_log.h"

namespace {

// Takes a core from its initial state to the point where it can generate gains. TsfCoreSetEnvInfo
// copies the caller's records, lets the property switches override them, lays the core's tables
// out in the caller's one working buffer and fills the first of them from the TSF data and the
// golden gain table. The order is fixed by the data: grid sizes decide the buffer layout, the
// layout supplies the pointers, and the tables and the debug header need those pointers. One
// layout function serves both to measure the buffer and to hand out addresses. The process state
// moves on only at the very end.
constexpr const char* kTag = "tsf_core";

// Bright-image defaults of the 21 TSFS brightness words [4]..[24].
constexpr int32_t kBrightImgWords[TSF_TSFS_BRIGHT_WORDS] = {1,   1,  1, 1,   0,  0,  0,   32,  224, 55, 5,
                                                            -40, 50, 19, 204, 204, 204, 19, 24, 19,  24};

// Identity words of the EXIF record.
constexpr uint32_t kExifIdBase = 0x08200100u;
constexpr uint32_t kExifWord176 = 8434001u;
constexpr uint32_t kExifWord178 = 5393001u;

// Fixed words of the debug-buffer header.
constexpr uint32_t kDebugHdrWord8 = 40000u;
constexpr uint32_t kDebugHdrWord12 = 44055u;

// Entries 1..10 of a shading configuration from the tuning record.
void fill_shading_config(const TSF_CORE_TUNING_PARA* t, ::shading_config* cfg)
{
    // Entry 0 is not written here and keeps the value it had.
    int32_t* c = cfg->cfg;
    c[1] = 16;
    c[2] = 14;
    c[3] = 10;
    // The mask keeps the index inside the 256 entries: 256 wraps to 0 and -1 becomes 255.
    // Threshold 0 gives 1024 both up and down, threshold 255 gives 1314 up and 798 down.
    c[4] = static_cast<int32_t>(exp_up[t->THRE_CR & 255]);
    c[5] = static_cast<int32_t>(exp_dn[t->THRE_CR & 255]);
    c[6] = static_cast<int32_t>(exp_up[t->THRE_CB & 255]);
    c[7] = static_cast<int32_t>(exp_dn[t->THRE_CB & 255]);
    c[8] = 12;
    c[9] = 8;
    c[10] = 12;
}

// Goes through memcpy, so the target needs no alignment. Nothing is bounds-checked; offset + 4
// must lie inside the buffer.
void put_word(uint8_t* base, uint32_t offset, uint32_t v)
{
    std::memcpy(base + offset, &v, sizeof v);
}

// The offset counts bytes but n counts words: ten words at offset 32 fill bytes 32 to 71, and the
// next field starts at 72.
void put_words(uint8_t* base, uint32_t offset, const int32_t* src, size_t n)
{
    std::memcpy(base + offset, src, n * sizeof(int32_t));
}

// Header at the start of the debug buffer; byte offsets, little-endian
// words. The LSC and tuning fields are the host's records.
void write_debug_header(TsfCore& core, const TSF_CORE_ENV_INFO_STRUCT* env)
{
    // Both pDebugBuf_ and the unpacked basis tables must be in place before this runs, hence its
    // late position in TsfCoreSetEnvInfo.
    uint8_t* d = core.pDebugBuf_;
    const LSC_PARAM_T* p = env->pLscConfig;
    const TSF_CORE_TUNING_PARA* t = env->pTuningPara;
    put_word(d, 0, core.debug_ring_idx_);
    put_word(d, 4, core.debug_ring_full_);
    put_word(d, 8, kDebugHdrWord8);
    put_word(d, 12, kDebugHdrWord12);
    put_word(d, 16, static_cast<uint32_t>(core.grid_sq_));
    put_word(d, 20, static_cast<uint32_t>(TSF_TSFSO_N));
    put_word(d, 24, env->ImgWidth);
    put_word(d, 28, env->ImgHeight);
    const int32_t lsc[10] = {p->img_width,           p->img_height,
                             p->ShadingBlk_Width,    p->ShadingBlk_Height,
                             p->ShadingBlk_LastWidth, p->ShadingBlk_LastHeight,
                             p->grid_x,              p->grid_y,
                             p->crop_begin_x,        p->crop_begin_y};
    put_words(d, 32, lsc, 10);
    // This size fixes the offsets that follow: 72 + 38,400 = 38,472, then 76,872, and the third
    // table ends at 115,272 where AlgoVersion is stored.
    const size_t tbl_bytes = 8 * TSF_TSFSO_N * sizeof(int32_t);  // 38,400
    std::memcpy(d + 72, core.p_tsf_basis_a_, tbl_bytes);
    std::memcpy(d + 38472, core.p_tsf_basis_b_, tbl_bytes);
    std::memcpy(d + 76872, core.p_tsf_basis_c_, tbl_bytes);
    put_word(d, 115272, static_cast<uint32_t>(env->AlgoVersion));
    put_word(d, 115276, static_cast<uint32_t>(env->IsUnitOverwriteDefault));
    // Reads sixteen words starting from the address of one member, so the DL members must stay
    // back to back in the record. The same holds for the seven words from THRE_CR and the nine
    // from OR_LV1.
    put_words(d, 115280, &t->DL_CCT_ST, 16);
    put_words(d, 115344, t->ISC, 16);
    put_words(d, 115408, t->PCD, 16);
    put_words(d, 115472, &t->THRE_CR, 7);
    int32_t* const arrays[10] = {t->CR_MEAN, t->CR_ISS, t->CB_MEAN, t->CB_ISS, t->CR_DEF,
                                 t->CB_DEF,  t->CR_UB,  t->CR_LB,   t->CB_UB,  t->CB_LB};
    // Eight words take 32 bytes, so the tenth table starts at 115,788 and ends at 115,820, where
    // vec begins.
    for (int k = 0; k < 10; ++k) put_words(d, 115500 + 32 * k, arrays[k], 8);
    put_words(d, 115820, t->vec, 16);
    // 256 words end at 116,908 while the next field starts at 116,912. That word, and the one at
    // 116,948 before OR_DS, are not written and keep the buffer's old content.
    put_words(d, 115884, t->MAP, 256);
    put_words(d, 116912, &t->OR_LV1, 9);
    put_words(d, 116952, t->OR_DS, 1200);
    put_word(d, 121752, static_cast<uint32_t>(t->TS_TS));
    // Last field; the header takes 121,760 bytes in total.
    put_word(d, 121756, static_cast<uint32_t>(t->MA_NUM));
}

// Identity words of the EXIF record, from the core's records and the
// version words of the given environment.
void write_exif_identity(TsfCore& core, const TSF_CORE_ENV_INFO_STRUCT* env)
{
    uint32_t* x = core.ExifData_.word;
    const TSF_CORE_TUNING_PARA& t = core.TuningPara_;
    auto u = [](int32_t v) { return static_cast<uint32_t>(v); };
    // The fields are ORed in without masks: ModeAlgo 1 and AlgoVersion 3 give 0x08201103. An
    // AlgoVersion above 4095 would run into the ModeAlgo bits.
    x[34] = kExifIdBase | (u(core.EnvInfo_.ModeAlgo) << 12) | u(core.EnvInfo_.AlgoVersion);
    // Copies OR_DS[10] to OR_DS[41] into words 35 to 66; the thresholds follow at 67.
    for (int i = 0; i < 32; ++i) x[35 + i] = u(t.OR_DS[10 + i]);
    const int32_t thre[7] = {t.THRE_CR, t.THRE_CB, t.HIGH_THRE, t.LOW_THRE, t.PRIOR, t.FULL_PERC, t.OFF_PERC};
    for (int i = 0; i < 7; ++i) x[67 + i] = u(thre[i]);
    const int32_t* const arrays[10] = {t.CR_MEAN, t.CR_ISS, t.CB_MEAN, t.CB_ISS, t.CR_DEF,
                                       t.CB_DEF,  t.CR_UB,  t.CR_LB,   t.CB_UB,  t.CB_LB};
    // Table k starts at word 74 + 8 * k, so the last value lands in word 153, directly before vec.
    for (int k = 0; k < 10; ++k)
        for (int i = 0; i < 8; ++i) x[74 + 8 * k + i] = u(arrays[k][i]);
    for (int i = 0; i < 16; ++i) x[154 + i] = u(t.vec[i]);
    x[170] = u(t.TS_TS);
    x[171] = u(t.MA_NUM);
    // Taken from the caller's record because the core's own copy deliberately keeps its former
    // Version words.
    for (int i = 0; i < 4; ++i) x[172 + i] = env->Version[i];
    x[176] = kExifWord176;
    x[177] = core.EnvInfo_.Bitdepth;
    x[178] = kExifWord178;
}

}  // namespace

// Reads six words, so the table must hold at least that many.
void tsf_log_first_row(const char* tag, const char* label, const uint32_t* table)
{
    int v[12];
    for (int i = 0; i < 6; ++i) {
        // Two 16-bit gains share a word, the low half first: 0x04000200 logs as 512, 1024.
        v[2 * i] = static_cast<int>(table[i] & 0xFFFFu);
        v[2 * i + 1] = static_cast<int>(table[i] >> 16);
    }
    utilLOGD(LSC_LOG_MODULE, tag, "%s golden_gain_input 1st row = %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d\n", label,
             v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11]);
}

// Fills the caller's configuration first and then copies it whole into the member, so entries that
// fill_shading_config leaves alone also come from the caller. Returns the core itself.
TsfCore* TsfCore::init_tsf_config_member(TSF_CORE_TUNING_PARA* tuning, ::shading_config* cfg)
{
    fill_shading_config(tuning, cfg);
    shading_config = *cfg;
    return this;
}

// Returns 0 on success, 1 in the wrong process state, 2 for a null record and 3 when the working
// buffer is too small. The LSC, tuning, TSF data and golden gain pointers inside the record must
// be valid, since they are read directly.
int TsfCore::TsfCoreSetEnvInfo(TSF_CORE_ENV_INFO_STRUCT* mpInit)
{
    // Success moves the state on, so a second call on the same core ends here with 1. This test
    // comes before the null test.
    if (ProcessState_ != TSF_CORE_PROCESS_STATE_INIT) return 1;
    if (mpInit == nullptr) return 2;
    const bool dbg = TSF_CORE_DBG_SWITCH[2] != 0;
    const char* fn = "TsfCoreSetEnvInfo";

    // 1. Records. The zoom/focus words and the version words stay out of
    // the copy: they go into the ZLSC blocks and the EXIF record.
    {
        int32_t zpara[4], zword[4];
        std::memcpy(zpara, EnvInfo_.ZlscPara, sizeof zpara);
        std::memcpy(zword, EnvInfo_.ZlscWord, sizeof zword);
        int32_t* zdata = EnvInfo_.pZlscData;
        uint32_t version[4];
        std::memcpy(version, EnvInfo_.Version, sizeof version);
        // The assignment replaces the whole record, so the fields to keep are saved before it and
        // put back after it. It copies pointers, not their targets: pTsfData and golden_gain_input
        // still refer to the caller's memory.
        EnvInfo_ = *mpInit;
        std::memcpy(EnvInfo_.ZlscPara, zpara, sizeof zpara);
        std::memcpy(EnvInfo_.ZlscWord, zword, sizeof zword);
        EnvInfo_.pZlscData = zdata;
        std::memcpy(EnvInfo_.Version, version, sizeof version);
    }
    LscParam_ = *mpInit->pLscConfig;
    TuningPara_ = *mpInit->pTuningPara;
    // In TsfInit the caller's LSC and tuning records are local variables. Redirecting both
    // pointers to the core's own copies keeps them valid after that function returns.
    EnvInfo_.pLscConfig = &LscParam_;
    EnvInfo_.pTuningPara = &TuningPara_;
    if (dbg) {
        utilLOGD(LSC_LOG_MODULE, kTag, "[%s] mpInit.gu_coef_table address = %llx\n", fn,
                 static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(mpInit->gu_coef_table)));
        tsf_log_first_row(kTag, "[TsfCoreSetEnvInfo]", mpInit->golden_gain_input);
    }

    // 2. Property switches over the tuning.
    const uint32_t eis = static_cast<uint32_t>(TSF_CORE_DBG_SWITCH[10]);
    // The unsigned cast turns negative values into large ones, so only 0 and 1 override the
    // record; a switch of -1 leaves EnableEIS as the caller set it.
    if (eis <= 1) EnvInfo_.EnableEIS = static_cast<int32_t>(eis);
    // Switching on also replaces the 21 brightness words, while switching off leaves them alone.
    // Other values keep the caller's settings.
    const int32_t bright = TSF_CORE_DBG_SWITCH[11];
    if (bright == 0) {
        EnvInfo_.EnableBrightImg = 0;
    } else if (bright == 1) {
        EnvInfo_.EnableBrightImg = 1;
        std::memcpy(EnvInfo_.TsfsBright, kBrightImgWords, sizeof kBrightImgWords);
    }
    if (dbg) {
        const int32_t* w = EnvInfo_.TsfsBright;
        utilLOGD(LSC_LOG_MODULE, kTag,
                 "BrightImg adb(%d) en(%d) [4](%d) [5](%d) [6](%d) [7](%d) [8](%d) [9](%d) [10](%d) [11](%d) [12](%d) "
                 "[13](%d) [14](%d) [15](%d) [16](%d) [17](%d) [18](%d) [19](%d) [20](%d) [21](%d) [22](%d) [23](%d) "
                 "[24](%d)\n",
                 bright, EnvInfo_.EnableBrightImg, w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9], w[10],
                 w[11], w[12], w[13], w[14], w[15], w[16], w[17], w[18], w[19], w[20]);
    }
    // Switches other than 0 and 1 keep the caller's face settings. Off also sets both percentages
    // to 100.
    const int32_t face = TSF_CORE_DBG_SWITCH[9];
    if (face == 1) {
        EnvInfo_.EnableFace = 1;
        EnvInfo_.face_center_pct = 50;
        EnvInfo_.face_window_pct = 30;
    } else if (face == 0) {
        EnvInfo_.EnableFace = 0;
        EnvInfo_.face_center_pct = 100;
        EnvInfo_.face_window_pct = 100;
    }

    // 3. Zoom/focus shading blocks.
    ZlscDat_.center_x = static_cast<uint16_t>(mpInit->ZlscWord[0]);
    ZlscDat_.center_y = static_cast<uint16_t>(mpInit->ZlscWord[1]);
    // The counts are cut to 8 bits and the centres above to 16, so a count of 256 would be stored
    // as 0.
    ZlscDat_.fdac_num = static_cast<uint8_t>(mpInit->ZlscWord[2]);
    ZlscDat_.zdac_num = static_cast<uint8_t>(mpInit->ZlscWord[3]);
    // Without data the coefficients already in the block stay. Otherwise the source must hold
    // TSF_ZLSC_DATA_WORDS words.
    if (mpInit->pZlscData != nullptr)
        std::memcpy(&ZlscDat_.fdac_coef[0][0], mpInit->pZlscData, TSF_ZLSC_DATA_WORDS * sizeof(int32_t));
    // Read from mpInit, because EnvInfo_ had its former ZlscPara restored in step 1.
    std::memcpy(ZlscPara_.para, mpInit->ZlscPara, sizeof ZlscPara_.para);
    if (dbg)
        utilLOGD(LSC_LOG_MODULE, kTag, "ZLSC prara: %d %d %d %d\n", ZlscPara_.para[0], ZlscPara_.para[1],
                 ZlscPara_.para[2], ZlscPara_.para[3]);
    ZlscPara_.mode = EnvInfo_.ModeZLSC;
    ZlscPara_.FDAC_MIN = EnvInfo_.ByDacCali[5];
    ZlscPara_.FDAC_MAX = EnvInfo_.ByDacCali[6];
    ZlscPara_.ZDAC_MIN = EnvInfo_.ByDacCali[7];
    ZlscPara_.ZDAC_MAX = EnvInfo_.ByDacCali[8];

    // 4. Extended block (copied with the record).
    if (dbg) {
        const int32_t* e = EnvInfo_.ParaExtend;
        utilLOGD(LSC_LOG_MODULE, kTag, "P1 CNS prara init: %d %d %d %d %d %d %d %d %d\n", e[0], e[1], e[2], e[3], e[4],
                 e[5], e[6], e[7], e[8]);
    }

    // 5. Grid members and the shading configuration.
    tsfso_width_ = TSF_TSFSO_W;
    tsfso_height_ = TSF_TSFSO_H;
    tsfso_num_ = TSF_TSFSO_N;
    if (dbg)
        utilLOGD(LSC_LOG_MODULE, kTag, "TsfCoreSetEnvInfo tsfso size: %d, %d, %d %d\n", EnvInfo_.ImgWidth,
                 EnvInfo_.ImgHeight, TSF_TSFSO_W, TSF_TSFSO_H);
    grid_sq_ = grid_ * grid_;
    blk_sq_ = blk_ * blk_;
    blk_coef_words_ = 32 * blk_sq_;
    // The table geometry has been checked (at most 17 x 17 points); a
    // degenerate grid counts no blocks.
    const int32_t bx = LscParam_.grid_x > 1 ? LscParam_.grid_x - 1 : 0;
    // A 17 x 17 grid has 16 x 16 blocks and gives 32 * 16 * 16 = 8192 coefficient words. With 0 or
    // 1 points in a direction the count is 0, and the golden table copy in step 8 moves nothing.
    const int32_t by = LscParam_.grid_y > 1 ? LscParam_.grid_y - 1 : 0;
    // Must be set before step 6, because the carve sizes the output shading table from it.
    lsc_coef_words_ = static_cast<int32_t>(static_cast<uint32_t>(32 * bx) * static_cast<uint32_t>(by));
    fill_shading_config(&TuningPara_, &shading_config);

    // 6. Working buffer.
    if (tsf_core_init_working_buffer(mpInit) < 0) return 3;
    tsf_crop_work_setup();
    tsf_gu_tables_setup();

    // 7. TSF data and its change detector.
    uint32_t* tsf = EnvInfo_.pTsfData;
    // The three targets are areas of the working buffer and have addresses only after the carve.
    unpack_tsf(tsf, p_tsf_basis_a_, p_tsf_basis_b_, p_tsf_basis_c_);
    ++tsf_basis_gen_;
    tsf_data_take_samples(tsf_data_sample_, tsf);
    // CR_DEF was copied as a pointer, so with a record from TsfInit this writes into the host's
    // raw tuning array. The debug header and the EXIF record are written later and therefore show
    // the replaced values.
    if (TSF_CORE_DBG_SWITCH[7] != 0 && TuningPara_.CR_DEF != nullptr) {
        TuningPara_.CR_DEF[4] = static_cast<int32_t>(tsf[0]);
        TuningPara_.CR_DEF[5] = static_cast<int32_t>(tsf[1]);
    }

    // 8. The base TSF table: the golden table on the statistics grid.
    tsf_width_ = TSF_TSFSO_W;
    tsf_height_ = TSF_TSFSO_H;
    gain_plane_grid_ = {tsf_width_, tsf_height_};
    Shading_TSF_xy_array(&LscParam_, p_xy_tsf_, tsf_width_, tsf_height_);
    for (auto& plane : tsf_blk_plane_)
        for (int32_t& v : plane) v = 16384;
    int* golden = reinterpret_cast<int*>(EnvInfo_.golden_gain_input);
    // Uses p_xy_tsf_ after the call above has been given it; keep the two calls in this order.
    Shading_TSF_int(&LscParam_, tsf_width_, tsf_height_, p_xy_tsf_, p_tsf_gain_, golden, p_part_lsctbl_,
                    p_block_work_);
    if (dbg) utilLOGD(LSC_LOG_MODULE, kTag, "TsfCoreSetEnvInfo call Shading_TSF_int()\n");
    // The output table starts as a copy of the golden table. The length is exactly the area
    // reserved for it, 32,768 bytes for a 17 x 17 grid.
    std::memcpy(p_out_shading_tbl_, EnvInfo_.golden_gain_input, static_cast<size_t>(lsc_coef_words_) * 4);

    // 9. Debug-buffer header.
    if (EnvInfo_.DebugFlag != 0) {
        // The debug buffer must have room for the whole header. With DebugFlag zero neither this
        // pointer nor the buffer is touched.
        pDebugBuf_ = EnvInfo_.DebugAddr;
        write_debug_header(*this, mpInit);
    }

    // 10. EXIF identity.
    write_exif_identity(*this, mpInit);
    if (dbg) {
        const uint32_t* x = ExifData_.word;
        // Logs the whole identity word, with ModeAlgo and the fixed bits, not the bare
        // AlgoVersion.
        utilLOGD(LSC_LOG_MODULE, kTag, "[%s] AlgoVersion=%d\n", fn, static_cast<int>(x[34]));
        utilLOGD(LSC_LOG_MODULE, kTag, "[%s] EXIF: %d %d %d %d %d %d %d\n", fn, static_cast<int>(x[172]),
                 static_cast<int>(x[173]), static_cast<int>(x[174]), static_cast<int>(x[175]),
                 static_cast<int>(x[176]), static_cast<int>(x[177]), static_cast<int>(x[178]));
    }

    // Set last so that the early returns leave the core in its initial state and the call can be
    // repeated. After a return of 3 the records have already been replaced, though.
    ProcessState_ = TSF_CORE_PROCESS_STATE_GEN_TSF_GAIN;
    if (dbg) utilLOGD(LSC_LOG_MODULE, kTag, "[%s] ProcessState_ is set to TSF_CORE_PROCESS_STATE_GEN_TSF_GAIN\n", fn);
    return 0;
}


namespace {

// Lays areas out back to back from a base address. A first pass with a
// null base only measures; the second hands out the addresses.
class Carver {
public:
    explicit Carver(uint8_t* base) : base_(base) {}
    // The size is in bytes whatever T is: take<int32_t>(128) reserves 32 words. No padding is
    // inserted, so each size must leave the next area suitably aligned.
    template <typename T>
    T* take(uint64_t bytes)
    {
        // A measuring pass hands out null but still advances used_, so it arrives at the same
        // total as the assigning pass.
        T* p = base_ != nullptr ? reinterpret_cast<T*>(base_ + used_) : nullptr;
        used_ += bytes;
        return p;
    }
    uint64_t used() const { return used_; }

private:
    uint8_t* base_;
    uint64_t used_ = 0;
};

// The layout of the working buffer, in order. n = 1200 statistics blocks
// (40 x 30 = w x h), g = grid_, b = blk_, L = lsc_coef_words_.
void carve_working_buffer(TsfCore& c, Carver& k)
{
    const uint64_t n = TSF_TSFSO_N;
    const uint64_t wh = static_cast<uint64_t>(TSF_TSFSO_W) * TSF_TSFSO_H;
    const uint64_t w_h = TSF_TSFSO_W + TSF_TSFSO_H;
    // Widened before multiplying, so that the product is formed in 64 bits.
    const uint64_t g2 = static_cast<uint64_t>(c.grid_) * static_cast<uint64_t>(c.grid_);
    const uint64_t b2 = static_cast<uint64_t>(c.blk_) * static_cast<uint64_t>(c.blk_);
    const uint64_t L = static_cast<uint64_t>(c.lsc_coef_words_);
    // 4 * 1200 = 4800 bytes.
    const uint64_t plane = 4 * n;  // one int32 per block

    c.p_prior_buf_ = k.take<int32_t>(128);
    c.p_tsf_basis_a_ = k.take<int32_t>(38400);
    c.p_tsf_basis_b_ = k.take<int32_t>(38400);
    c.p_tsf_basis_c_ = k.take<int32_t>(38400);
    c.p_tsf_crcb_blk_ = k.take<int32_t>(plane);
    c.p_out_shading_tbl_ = k.take<uint32_t>(4 * L);
    c.p_tbl_src_ = k.take<uint32_t>(128 * b2);
    c.p_xy_tsf_ = k.take<int32_t>(16 * w_h);
    c.p_xy_cns_ = k.take<int32_t>(64 * w_h);
    c.p_grid_gain_ = k.take<int32_t>(16 * g2);
    // 289 is 17 x 17, the largest table geometry.
    c.p_block_work_ = k.take<ShadingBlock>(289 * sizeof(ShadingBlock));
    c.p_part_lsctbl_ = k.take<int32_t>(16 * g2);
    c.p_ts_hist_cr_ = k.take<int32_t>(TSF_HIST_SLOTS * plane);
    c.p_ts_hist_cb_ = k.take<int32_t>(TSF_HIST_SLOTS * plane);
    c.p_tsf_gain_ = k.take<int32_t>(4 * plane);
    c.p_cns_area_a_ = k.take<int32_t>(TSF_CNS_AREA_BYTES);
    c.p_cns_area_b_ = k.take<int32_t>(TSF_CNS_AREA_BYTES);
    c.p_gu_align_ratio_ = k.take<uint32_t>(16 * n);
    c.p_gu_golden_gain_ = k.take<uint32_t>(16 * n);
    c.p_lsc_gain_cr_ = k.take<int32_t>(4 * g2);
    c.p_lsc_gain_cb_ = k.take<int32_t>(4 * g2);
    c.p_mat_a_ = k.take<int32_t>(1024);
    c.p_mat_b_ = k.take<int32_t>(1024);
    c.p_mat_c_ = k.take<int32_t>(1024);
    c.blk_sampled_.R = k.take<uint32_t>(4 * wh);  // G and B follow R directly
    c.blk_sampled_.G = k.take<uint32_t>(4 * wh);
    c.blk_sampled_.B = k.take<uint32_t>(4 * wh);
    c.p_g_gain_ = k.take<int32_t>(plane);
    c.p_stat_parsed_ = k.take<int32_t>(3 * plane);  // R, G, B words per block
    c.p_stat_img_ = k.take<uint32_t>(196608);
    // Not a carved area; the pointer is simply reset on both passes.
    c.stat_img_src_ = nullptr;
    c.p_gain_cb_ = k.take<int32_t>(plane);  // CR directly behind CB
    c.p_gain_cr_ = k.take<int32_t>(plane);
    // The averaging copies 3 words per block here and writes its
    // horizontal pass behind them. The fit's M1_ shares the area.
    c.p_stat_avg_work_ = k.take<uint32_t>(2 * 3 * plane);
    c.M2_ = k.take<int32_t>(256);
    c.N1_ = k.take<int32_t>(32);
    c.N2_ = k.take<int32_t>(32);
    c.valid_cr_ = k.take<int32_t>(plane);
    c.valid_cb_ = k.take<int32_t>(plane);
    c.grad_x_cr_ = k.take<int32_t>(plane);  // the four gradient planes are consecutive
    c.grad_y_cr_ = k.take<int32_t>(plane);
    c.grad_x_cb_ = k.take<int32_t>(plane);
    c.grad_y_cb_ = k.take<int32_t>(plane);
    c.p_sck_map_1_ = k.take<int32_t>(plane);
    c.p_sck_map_2_ = k.take<int32_t>(plane);
    c.p_pre_shad_map_r_ = k.take<int32_t>(plane);
    c.p_pre_shad_map_b_ = k.take<int32_t>(plane);
    c.p_global_map_r_ = k.take<int32_t>(plane);
    c.p_global_map_b_ = k.take<int32_t>(plane);
    // The result is dropped, but the call still adds 4800 bytes to the total and shifts the areas
    // behind it.
    k.take<int32_t>(plane);                   // block plane without a user
    c.p_log_plane_ = k.take<int32_t>(plane);  // feeds the coefficient-to-gain conversion
    c.p_fit_scratch_ = k.take<int32_t>(plane);  // map cleaning
    c.p_atten_area_ = k.take<int32_t>(4 * b2);
    c.p_cali_merge_area_ = k.take<int32_t>(16 * b2);
    c.p_gen_tbl_area_ = k.take<int32_t>(16 * b2);
    for (int32_t*& p : c.p_plane17_) p = k.take<int32_t>(4 * 289);
    c.p_gen_tbl_area2_ = k.take<int32_t>(110976);
    // Four planes of 17 x 17 words, 4624 bytes.
    c.p_rescale_dst_ = k.take<int32_t>(4 * 4 * 289);
    c.p_small_area_[0] = k.take<int32_t>(2312);
    c.p_small_area_[1] = k.take<int32_t>(2312);
    // Twice the size of its neighbours, because it serves below as spline_.gain and must hold four
    // planes of 289 words.
    c.p_small_area_[2] = k.take<int32_t>(4624);
    for (int i = 3; i < 8; ++i) c.p_small_area_[i] = k.take<int32_t>(2312);
    c.p_atten_plane_ = k.take<int32_t>(2312);

    // Second names of shared areas.
    c.M1_ = reinterpret_cast<int32_t*>(c.p_stat_avg_work_);
    // Float views of the integer matrix areas: writing one view destroys what the other held.
    c.p_mat_f_ = reinterpret_cast<float*>(c.p_mat_a_);
    c.p_mat_f_inv_ = reinterpret_cast<float*>(c.p_mat_b_);
    c.p_mat_i_ = c.p_mat_c_;
    // Shares storage with the second table-generation area, so the two contents cannot be live
    // together.
    c.p_coef_work_ = c.p_gen_tbl_area2_;
    c.p_rindex_ = c.p_small_area_[0];
    c.p_cindex_ = c.p_small_area_[1];
    c.p_atten_tbl_a_ = reinterpret_cast<float*>(c.p_small_area_[3]);
    c.p_atten_tbl_b_ = reinterpret_cast<float*>(c.p_small_area_[4]);
    // p_planar_gain_ and p_vra_out_ both name area b; filling one overwrites the other.
    c.p_planar_gain_ = c.p_cns_area_b_;
    c.p_vra_in_ = c.p_cns_area_a_;
    c.p_vra_out_ = c.p_cns_area_b_;  // each set holds four 160 x 120 planes
    c.spline_.rindex = c.p_rindex_;
    c.spline_.cindex = c.p_cindex_;
    // The fits copy their input planes into spline_.gain: it must not be
    // p_tbl_src_, which table generation fits from.
    c.spline_.gain = c.p_small_area_[2];  // four 17 x 17 planes
    int32_t** const work[6] = {&c.spline_.work1, &c.spline_.work2, &c.spline_.work3,
                               &c.spline_.work4, &c.spline_.work5, &c.spline_.work6};
    // The spline work planes are the first six entries of p_plane17_, so a value kept there does
    // not survive a fit that uses them.
    for (int i = 0; i < 6; ++i) *work[i] = c.p_plane17_[i];
}

}  // namespace

// Returns 0, or -1 when the layout does not fit, which TsfCoreSetEnvInfo reports as 3. The grid,
// block and coefficient sizes in the core must be final by now, since both passes read them.
int TsfCore::tsf_core_init_working_buffer(TSF_CORE_ENV_INFO_STRUCT* env)
{
    init_tsf_config(shading_config, reinterpret_cast<int*>(env->WorkingBufAddr), &ExifData_, false);

    // This pass sets the carved pointers to null, so after a failure they do not refer to an
    // earlier buffer.
    Carver measure(nullptr);
    carve_working_buffer(*this, measure);
    const uint64_t need = measure.used();
    working_buff_words_ = static_cast<uint32_t>(need / 4);
    if (TSF_CORE_DBG_SWITCH[2])
        utilLOGD(LSC_LOG_MODULE, kTag, "WORKING_BUFFER_SIZE : %d (byte)\n", static_cast<int>(need));
    // A buffer of exactly the needed size is accepted.
    if (need > working_buff_size_) {
        utilLOGE(LSC_LOG_MODULE, kTag,
                 "[tsf_core][Error] Too small working buffer size : need %d but only got %d !!!!!\n",
                 static_cast<int>(need), static_cast<int>(working_buff_size_));
        return -1;
    }
    // Running the same layout function again with unchanged sizes makes the offsets match the
    // measured total, so a new area needs adding in one place only.
    Carver assign(env->WorkingBufAddr);
    carve_working_buffer(*this, assign);
    if (TSF_CORE_DBG_SWITCH[2])
        utilLOGD(LSC_LOG_MODULE, kTag, "g_working_buff_size : %d (byte)\n", static_cast<int>(need));
    return 0;
}
