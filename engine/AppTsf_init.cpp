// Engine initialisation: the property switches, the tuning overrides, the
// checks of the host's init record and the environment and tuning records
// handed to the core.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "engine/AppTsf.h"
#include "engine/TsfCore.h"
#include "engine/tsf_lsc_geometry.h"
#include "lsc_common.h"
#include "platform/util_log.h"
#include "platform/util_property.h"

namespace {

// Passed with kFn to the log calls, so lines from tsf_lsc_geometry_fits share this tag but print
// the name their caller gives.
constexpr const char* kTag = "AppTsf";
constexpr const char* kFn = "TsfInit";

constexpr uint32_t kMaxBitdepth = 24;
// The comparison is strict: a count of 63 becomes 17 while 64 is kept.
constexpr int32_t kGridNumMaxDense = 64;  // NVRAM dense counts below this become 17
constexpr int32_t kGridNumMaxSmall = 17;
constexpr int32_t kMinGrid = 2;            // a table needs one block per axis
constexpr int32_t kMaxGrid = 17;           // block work (289 records) and 17 x 17 planes
constexpr int32_t kDenseGridLimit = 63;    // above: the evaluation writes the dense grid
constexpr int32_t kDenseFitMin = 18;       // both at least: table generation fits the dense grid
constexpr int32_t kMaxStatBlocks = 1728;   // the statistics scaling holds 48 x 36 blocks
constexpr int32_t kMinMaNum = 3;
constexpr int32_t kMaxMaNum = TSF_HIST_SLOTS;

// utilPropertyGet's result with the decimal value: present when >= 0,
// set when >= 1. A text beyond the int range saturates.
struct Property {
    int result;
    int value;
};

// r starts at -1, which fails both the >= 0 and the >= 1 test, so a key whose result is not filled
// in counts as absent. The value asked for as default is 0, which is why callers must look at
// result before they trust value.
Property read_property(const char* key)
{
    int r = -1;
    const int v = utilPropertyGetInt(key, 0, &r);
    return {r, v};
}

// Switch properties after the debug switch, in reading order.
enum class Counts { Present, SetElseMinusOne, SetElseKeep };
struct SwitchKey {
    const char* key;
    // Index into the core's TSF_CORE_DBG_SWITCH array, so it must stay within that array's length.
    int word;
    Counts counts;
};
// Word 2 has no entry here because read_switch_properties fills it from m_DebugEnable after the
// loop. An entry added for word 2 would be overwritten there.
constexpr SwitchKey kSwitchKeys[] = {
    {"vendor.debug.tsfcore_exifdbg.enable", 7, Counts::Present},
    {"vendor.debug.gutsfcore.enable", 4, Counts::Present},
    {"vendor.debug.bdtsfcore.enable", 3, Counts::Present},
    {"vendor.debug.bdtsfsoinfo.enable", 15, Counts::Present},
    {"vendor.debug.vratsfcore.enable", 5, Counts::Present},
    {"vendor.debug.cns.enable", 8, Counts::Present},
    {"vendor.tsf.fd_enable", 9, Counts::SetElseMinusOne},
    {"vendor.tsf.eis_enable", 10, Counts::SetElseMinusOne},
    {"vendor.tsf.brtimg_enable", 11, Counts::SetElseMinusOne},
    {"vendor.tsf.vldrgn_enable", 12, Counts::SetElseMinusOne},
    {"vendor.tsf.UT_enable", 13, Counts::SetElseKeep},
    {"vendor.tsf.oisdemo_enable", 14, Counts::SetElseMinusOne},
};

// Tuning overrides under "vendor.debug.tsfcore.". Scalars replace the
// record's copy; array entries are written into the host's array R.
using TuningScalar = int32_t TSF_CORE_TUNING_PARA::*;
using TuningArray = int32_t* TSF_CORE_TUNING_PARA::*;

// The member pointer lets one loop read, override and log every scalar, so a new override needs
// just a new table row. The key is the short suffix; apply_tuning_overrides puts the common prefix
// in front.
struct ScalarKey {
    const char* key;
    TuningScalar field;
    const char* name;  // padded as in the debug dump
};
// The order matters to log_tuning: it prints the first 16 rows, dsc to dsl2, then ISC and PCD,
// then the remaining 16. A row inserted among the first 16 pushes DL_SLV2 behind those two arrays
// in the dump.
constexpr ScalarKey kScalarKeys[] = {
    {"dsc", &TSF_CORE_TUNING_PARA::DL_CCT_ST, "DL_CCT_ST "}, {"dcu", &TSF_CORE_TUNING_PARA::DL_CCT_UC, "DL_CCT_UC "},
    {"dls", &TSF_CORE_TUNING_PARA::DL_LV_ST, "DL_LV_ST  "},  {"dlu", &TSF_CORE_TUNING_PARA::DL_LV_UC, "DL_LV_UC  "},
    {"dfs", &TSF_CORE_TUNING_PARA::DL_FI_ST, "DL_FI_ST  "},  {"dfu", &TSF_CORE_TUNING_PARA::DL_FI_UC, "DL_FI_UC  "},
    {"dh1", &TSF_CORE_TUNING_PARA::DL_H1, "DL_H1     "},     {"dh2", &TSF_CORE_TUNING_PARA::DL_H2, "DL_H2     "},
    {"db1", &TSF_CORE_TUNING_PARA::DL_B1, "DL_B1     "},     {"db2", &TSF_CORE_TUNING_PARA::DL_B2, "DL_B2     "},
    {"dbl1", &TSF_CORE_TUNING_PARA::DL_BLV1, "DL_BLV1   "},  {"dbl2", &TSF_CORE_TUNING_PARA::DL_BLV2, "DL_BLV2   "},
    {"ds1", &TSF_CORE_TUNING_PARA::DL_S1, "DL_S1     "},     {"ds2", &TSF_CORE_TUNING_PARA::DL_S2, "DL_S2     "},
    {"dsl1", &TSF_CORE_TUNING_PARA::DL_SLV1, "DL_SLV1   "},  {"dsl2", &TSF_CORE_TUNING_PARA::DL_SLV2, "DL_SLV2   "},
    {"tcr", &TSF_CORE_TUNING_PARA::THRE_CR, "THRE_CR   "},   {"tcb", &TSF_CORE_TUNING_PARA::THRE_CB, "THRE_CB   "},
    {"ht", &TSF_CORE_TUNING_PARA::HIGH_THRE, "HIGH_THRE "},  {"lt", &TSF_CORE_TUNING_PARA::LOW_THRE, "LOW_THRE  "},
    {"pri", &TSF_CORE_TUNING_PARA::PRIOR, "PRIOR     "},     {"fpc", &TSF_CORE_TUNING_PARA::FULL_PERC, "FULL_PERC "},
    {"opc", &TSF_CORE_TUNING_PARA::OFF_PERC, "OFF_PERC  "},  {"orl1", &TSF_CORE_TUNING_PARA::OR_LV1, "OR_LV1    "},
    {"orl2", &TSF_CORE_TUNING_PARA::OR_LV2, "OR_LV2    "},   {"orc1", &TSF_CORE_TUNING_PARA::OR_CCT1, "OR_CCT1   "},
    {"orc2", &TSF_CORE_TUNING_PARA::OR_CCT2, "OR_CCT2   "},  {"orb0", &TSF_CORE_TUNING_PARA::OR_B_TH0, "OR_B_TH0  "},
    {"orb1", &TSF_CORE_TUNING_PARA::OR_B_TH1, "OR_B_TH1  "}, {"orb2", &TSF_CORE_TUNING_PARA::OR_B_TH2, "OR_B_TH2  "},
    {"orb3", &TSF_CORE_TUNING_PARA::OR_B_TH3, "OR_B_TH3  "}, {"ory", &TSF_CORE_TUNING_PARA::OR_Y_TH, "OR_Y_TH   "},
};

// Describes an array reached through a pointer member of the tuning record. A null name keeps the
// array out of the named part of log_tuning, which prints exactly eight values, so a named array
// must have at least eight.
struct ArrayKey {
    const char* key;  // formatted with the entry index
    TuningArray field;
    // How many leading entries can be overridden, not the array's length: OR_DS has 100 here,
    // while log_tuning reads it up to index 1099.
    int entries;
    const char* name;
};
// Each key holds exactly one %d for the index, so the first row covers crm0 to crm7. The prefix is
// written out in full, unlike in kScalarKeys.
constexpr ArrayKey kArrayKeys[] = {
    {"vendor.debug.tsfcore.crm%d", &TSF_CORE_TUNING_PARA::CR_MEAN, 8, "CR_MEAN"},
    {"vendor.debug.tsfcore.cri%d", &TSF_CORE_TUNING_PARA::CR_ISS, 8, "CR_ISS"},
    {"vendor.debug.tsfcore.cbm%d", &TSF_CORE_TUNING_PARA::CB_MEAN, 8, "CB_MEAN"},
    {"vendor.debug.tsfcore.cbi%d", &TSF_CORE_TUNING_PARA::CB_ISS, 8, "CB_ISS"},
    {"vendor.debug.tsfcore.crd%d", &TSF_CORE_TUNING_PARA::CR_DEF, 8, "CR_DEF"},
    {"vendor.debug.tsfcore.cbd%d", &TSF_CORE_TUNING_PARA::CB_DEF, 8, "CB_DEF"},
    {"vendor.debug.tsfcore.cru%d", &TSF_CORE_TUNING_PARA::CR_UB, 8, "CR_UB"},
    {"vendor.debug.tsfcore.crl%d", &TSF_CORE_TUNING_PARA::CR_LB, 8, "CR_LB"},
    {"vendor.debug.tsfcore.cbu%d", &TSF_CORE_TUNING_PARA::CB_UB, 8, "CB_UB"},
    {"vendor.debug.tsfcore.cbl%d", &TSF_CORE_TUNING_PARA::CB_LB, 8, "CB_LB"},
    {"vendor.debug.tsfcore.vec%d", &TSF_CORE_TUNING_PARA::vec, 16, nullptr},
    {"vendor.debug.tsfcore.ords%d", &TSF_CORE_TUNING_PARA::OR_DS, 100, nullptr},
};

// Replaces *target by the property's value when the property is set.
void override_with(const char* key, int32_t* target)
{
    const Property p = read_property(key);
    // Needs >= 1, not just presence: a key that exists without being set would otherwise replace a
    // tuned number by the default 0. A key explicitly set to 0 has a result of at least 1 and does
    // write 0.
    if (p.result >= 1) *target = p.value;
}

// Needs tsf_tuning_from_raw to have run, since the array pointers in t are followed without a
// check, and AlgoVersion and IsUnitOverwriteDefault to be loaded already, since a later load would
// undo their overrides. One pass reads 230 properties: 2 + 32 scalars + 196 array entries. Array
// overrides go to memory the host owns and so outlast the call.
void apply_tuning_overrides(TSF_CORE_TUNING_PARA* t, TSF_CORE_ENV_INFO_STRUCT* env)
{
    // The longest key built here, vendor.debug.tsfcore.ords99, takes 28 bytes with its terminator.
    // In a smaller buffer snprintf would cut the text and a different key would be looked up.
    char key[UTIL_PROPERTY_VALUE_MAX];
    override_with("vendor.debug.tsfcore.alv", &env->AlgoVersion);
    override_with("vendor.debug.tsfcore.owd", &env->IsUnitOverwriteDefault);
    for (const ScalarKey& s : kScalarKeys) {
        std::snprintf(key, sizeof key, "vendor.debug.tsfcore.%s", s.key);
        override_with(key, &(t->*s.field));
    }
    for (const ArrayKey& a : kArrayKeys) {
        // Applying the member pointer yields the array's address, not a copy, so the writes below
        // land in the array itself.
        int32_t* arr = t->*a.field;
        for (int i = 0; i < a.entries; ++i) {
            if (std::snprintf(key, sizeof key, a.key, i) < 0)
                utilLOGD(LSC_LOG_MODULE, kTag, "sprintf return negative result.\n");
            override_with(key, &arr[i]);
        }
    }
}

// One log call for the whole row keeps its eight values together on one line. v must have eight
// readable entries.
void log_row8(const int32_t* v)
{
    utilLOGD(LSC_LOG_MODULE, kTag, "{ %d, %d, %d, %d, %d, %d, %d, %d }\n", v[0], v[1], v[2], v[3], v[4], v[5], v[6],
             v[7]);
}

void log_row16(const int32_t* v)
{
    utilLOGD(LSC_LOG_MODULE, kTag, "{ %d, %d, %d, %d, %d, %d, %d, %d ,%d, %d, %d, %d, %d, %d, %d, %d }\n", v[0], v[1],
             v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11], v[12], v[13], v[14], v[15]);
}

// Prints rows of ten entries starting at index first. With first 0 and rows 10, the pass r = 3 has
// lo = 30 and prints entries 30 to 39. The caller must make sure that first + 10 * rows entries
// exist, as no length is passed.
void log_or_ds_rows(const int32_t* ds, int first, int rows)
{
    for (int r = 0; r < rows; ++r) {
        const int lo = first + 10 * r;
        utilLOGD(LSC_LOG_MODULE, kTag, "[%s] TsfEnvInfo.pTuningPara->OR_DS[%d-%d] = \n", kFn, lo, lo + 9);
        const int32_t* v = ds + lo;
        utilLOGD(LSC_LOG_MODULE, kTag, "{ %d, %d, %d, %d, %d, %d, %d, %d, %d, %d }\n", v[0], v[1], v[2], v[3], v[4],
                 v[5], v[6], v[7], v[8], v[9]);
    }
}

// Called after the overrides, so the dump shows the numbers in force, not the host's originals.
// TS_TS, MA_NUM and SMOOTH_INIT_NUM are loaded from the NVRAM later and are not part of it.
void log_tuning(const TSF_CORE_TUNING_PARA* t, const TSF_CORE_ENV_INFO_STRUCT* env)
{
    utilLOGD(LSC_LOG_MODULE, kTag, "TsfEnvInfo.AlgoVersion = %d \n", env->AlgoVersion);
    utilLOGD(LSC_LOG_MODULE, kTag, "TsfEnvInfo.IsUnitOverwriteDefault = %d \n", env->IsUnitOverwriteDefault);
    for (int i = 0; i < 16; ++i)
        utilLOGD(LSC_LOG_MODULE, kTag, "TsfEnvInfo.pTuningPara->%s= %d \n", kScalarKeys[i].name,
                 t->*kScalarKeys[i].field);
    utilLOGD(LSC_LOG_MODULE, kTag, "gTsfEnvInfo.pTuningPara->ISC[16] = ");
    log_row16(t->ISC);
    utilLOGD(LSC_LOG_MODULE, kTag, "TsfEnvInfo.pTuningPara->PCD[16] = ");
    log_row16(t->PCD);
    for (size_t i = 16; i < sizeof kScalarKeys / sizeof kScalarKeys[0]; ++i)
        utilLOGD(LSC_LOG_MODULE, kTag, "TsfEnvInfo.pTuningPara->%s= %d \n", kScalarKeys[i].name,
                 t->*kScalarKeys[i].field);
    for (const ArrayKey& a : kArrayKeys) {
        // Skips vec and OR_DS, which do not have the eight-entry form printed below.
        if (a.name == nullptr) continue;
        utilLOGD(LSC_LOG_MODULE, kTag, "[%s] TsfEnvInfo.pTuningPara->%s[8] = \n", kFn, a.name);
        log_row8(t->*a.field);
    }
    // Three samples of OR_DS: entries 0 to 99, 1040 to 1049 and 1090 to 1099. The array must
    // therefore hold at least 1100 entries whenever debug logging is on.
    log_or_ds_rows(t->OR_DS, 0, 10);
    log_or_ds_rows(t->OR_DS, 1040, 1);
    log_or_ds_rows(t->OR_DS, 1090, 1);
}

// offset counts bytes while words counts 32-bit entries, hence the step of 4. An offset of 100
// with 3 words reads at bytes 100, 104 and 108. out must have room for all the words.
void copy_nvram_words(const NVRAM_CAMERA_SHADING_STRUCT* nv, uint32_t offset, int32_t* out, uint32_t words)
{
    for (uint32_t i = 0; i < words; ++i) out[i] = tsf_nvram_word(nv, offset + 4 * i);
}

// Environment words taken from the NVRAM block and the zoom/focus record.
void fill_env_from_host(const QOR_TSF_INIT_INFO_STRUCT* in, TSF_CORE_ENV_INFO_STRUCT* env)
{
    // Nothing is checked here: TsfInit must already have rejected a null pNvram, pZlscInfo and
    // pParaExtend.
    const NVRAM_CAMERA_SHADING_STRUCT* nv = in->pNvram;
    // The same NVRAM word feeds this field and EnableGUAlign, so the two leave here equal.
    env->EnableAlignGain = tsf_nvram_word(nv, TSF_NV_ALIGN_GAIN_EN);
    env->EnableGUAlign = tsf_nvram_word(nv, TSF_NV_ALIGN_GAIN_EN);
    env->EnableLumaComp = tsf_nvram_word(nv, TSF_NV_LUMA_COMP_EN);
    env->EnableByDac = tsf_nvram_word(nv, TSF_NV_BYDAC_EN);
    env->EnableVRA = tsf_nvram_word(nv, TSF_NV_VRA_EN);
    env->ModeAlgo = tsf_nvram_word(nv, TSF_NV_ALGO_MODE);
    env->ModeZLSC = tsf_nvram_word(nv, TSF_NV_ZLSC_MODE);
    env->EnableBrightImg = tsf_nvram_word(nv, TSF_NV_BRIGHT_IMG_EN);
    env->EnableOIS = tsf_nvram_word(nv, TSF_NV_OIS_EN);
    env->EnableEIS = tsf_nvram_word(nv, TSF_NV_EIS_EN);
    env->EnableFace = tsf_nvram_word(nv, TSF_NV_FACE_EN);
    env->FeatureWord = tsf_nvram_word(nv, TSF_NV_FEATURE_WORD);
    // The position in this list is the layout of ByDacCali: five NVRAM words first, in this order,
    // then the focus and zoom DAC limits from the init record. Sorting the entries would hand the
    // core the right numbers in the wrong slots.
    const int32_t bydac[TSF_BYDAC_CALI_WORDS] = {
        tsf_nvram_word(nv, TSF_NV_BYDAC_CALI_24), tsf_nvram_word(nv, TSF_NV_BYDAC_CALI_28),
        tsf_nvram_word(nv, TSF_NV_BYDAC_CALI_1C), tsf_nvram_word(nv, TSF_NV_BYDAC_CALI_18),
        tsf_nvram_word(nv, TSF_NV_BYDAC_CALI_20), in->FDAC_MIN,
        in->FDAC_MAX,                             in->ZDAC_MIN,
        in->ZDAC_MAX};
    std::memcpy(env->ByDacCali, bydac, sizeof bydac);
    const int32_t* zf = in->pZlscInfo;
    // The two groups are picked differently: ZlscPara takes four consecutive words from
    // TSF_ZLSC_INFO_PARA on, while ZlscWord takes words at the separate indices listed in
    // TSF_ZLSC_INFO_WORDS.
    for (int i = 0; i < 4; ++i) {
        env->ZlscPara[i] = zf[TSF_ZLSC_INFO_PARA + i];
        env->ZlscWord[i] = zf[TSF_ZLSC_INFO_WORDS[i]];
    }
    // This and pNvramBlock point into the host's memory and copy nothing, so the host's blocks
    // must remain valid for as long as the core uses these pointers.
    env->pZlscData = in->pZlscInfo + TSF_ZLSC_INFO_DATA;
    // The cast to bytes is needed because TSF_NV_FURTHER_BLOCK is a byte offset; adding it to the
    // typed pointer would step by whole structures.
    env->pNvramBlock = reinterpret_cast<uint8_t*>(in->pNvram) + TSF_NV_FURTHER_BLOCK;
    copy_nvram_words(nv, TSF_NV_TSFS_BRIGHT, env->TsfsBright, TSF_TSFS_BRIGHT_WORDS);
    env->TsfsBrightFix = tsf_nvram_word(nv, TSF_NV_BRIGHT_FIX);
    env->TsfsBrightGain = tsf_nvram_word(nv, TSF_NV_BRIGHT_GAIN);
    env->face_center_pct = tsf_nvram_word(nv, TSF_NV_FACE_CENTER_PCT);
    env->face_window_pct = tsf_nvram_word(nv, TSF_NV_FACE_WINDOW_PCT);
    env->aspect_ratio_sck_x = tsf_nvram_word(nv, TSF_NV_ASPECT_SCK_X);
    env->aspect_ratio_sck_y = tsf_nvram_word(nv, TSF_NV_ASPECT_SCK_Y);
    copy_nvram_words(nv, TSF_NV_DARK_IR_LEAK, env->DarkIrLeak, TSF_DARK_IR_LEAK_WORDS);
    env->lv_lb = tsf_nvram_word(nv, TSF_NV_LV_LB);
    env->default_f8_ratio = tsf_nvram_word(nv, TSF_NV_DEFAULT_F8_RATIO);
    env->ir_ratio_base = 0;
    // Packs NVRAM spans that lie apart into one gapless array. Spans of 3 and 2 words would fill
    // entries 0 to 2 and 3 to 4. The span lengths together must not exceed the size of
    // GlobalStage, since gs is not bounded here.
    int32_t* gs = env->GlobalStage;
    for (const TSF_NV_SPAN& s : TSF_NV_GLOBAL_STAGE_SPANS) {
        copy_nvram_words(nv, s.offset, gs, s.words);
        gs += s.words;
    }
    // The length comes from the destination, so the host's block must provide at least that many
    // bytes. The same holds for TSF_ENV_VERSION below.
    std::memcpy(env->ParaExtend, in->pParaExtend, sizeof env->ParaExtend);
    std::memcpy(env->Version, TSF_ENV_VERSION, sizeof env->Version);
}

// Logs and returns the error code in one step, so a check can be a single return statement. fmt
// must contain exactly one %s, which receives kFn; messages with more arguments call utilLOGE
// directly.
uint32_t fail(const char* fmt)
{
    utilLOGE(LSC_LOG_MODULE, kTag, fmt, kFn);
    return E_TSF_ERR;
}

// The switch properties, read on every call: the debug switch of the
// front end (copied into core switch word [2]) and the core's switches.
void read_switch_properties(AppTsf& app)
{
    const Property dbg = read_property("vendor.debug.tsfcore.enable");
    // An absent property leaves the switch as it was, so debug logging turned on earlier stays on
    // until the property exists with a value of 0.
    if (dbg.result >= 0) app.m_DebugEnable = dbg.value;
    int32_t* sw = app.m_pTsfCore->TSF_CORE_DBG_SWITCH;
    for (const SwitchKey& s : kSwitchKeys) {
        const Property p = read_property(s.key);
        switch (s.counts) {
        case Counts::Present:
            if (p.result >= 0) sw[s.word] = p.value;
            break;
        case Counts::SetElseMinusOne:
            // -1 keeps "not set" apart from an explicit 0. With vendor.tsf.eis_enable unset, word
            // 10 becomes -1 even if an earlier call stored a number; set to 0, it becomes 0.
            sw[s.word] = p.result >= 1 ? p.value : -1;
            break;
        case Counts::SetElseKeep:
            // Unlike the case above, an unset property leaves the word from an earlier call in
            // place.
            if (p.result >= 1) sw[s.word] = p.value;
            break;
        }
    }
    sw[2] = app.m_DebugEnable;
}

}  // namespace

// Decides whether a table geometry fits the fixed work areas. grid is the core's number of points
// per axis, and fn is the caller's name for the log. TsfInit calls it after the NVRAM counts have
// replaced the host's, because the dense check depends on them.
bool tsf_lsc_geometry_fits(const LSC_CONFIG_T& c, int32_t grid, const char* fn)
{
    if (c.grid_x < kMinGrid || c.grid_y < kMinGrid || c.grid_x > kMaxGrid || c.grid_y > kMaxGrid) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[%s][Error] Lsc grid %dx%d outside %d..%d points!\n", fn, c.grid_x, c.grid_y,
                 kMinGrid, kMaxGrid);
        return false;
    }
    // The dense grid counts as used when either axis is above 63 or both are at least 18. So 64x17
    // and 20x20 are dense, while 63x17 is not and skips the size check below.
    const bool dense = c.grid_num_max_x > kDenseGridLimit || c.grid_num_max_y > kDenseGridLimit ||
                       (c.grid_num_max_x >= kDenseFitMin && c.grid_num_max_y >= kDenseFitMin);
    const int64_t dense_points = int64_t{c.grid_num_max_x} * c.grid_num_max_y;
    const int64_t grid_points = int64_t{grid} * grid;
    // Compares total points, not axes. A 64x17 dense grid has 1088 points: it passes for grid 33
    // (1089 points) and fails for grid 32 (1024 points).
    if (dense && dense_points > grid_points) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[%s][Error] Lsc dense grid %dx%d exceeds %lld points!\n", fn,
                 c.grid_num_max_x, c.grid_num_max_y, static_cast<long long>(grid_points));
        return false;
    }
    return true;
}

// Validates the host's init record step by step, fills env on the way and hands it to the core at
// the end. The state moves to QORTSF_STATE_INIT only once the core accepts, so after a failure the
// host can call again, though m_LscConfig and the switch words may already have changed. The
// second argument is unused.
uint32_t AppTsf::TsfInit(void* pInit, void*)
{
    // Uses the switch as left by earlier calls, because the properties are read on the next line.
    // A debug property set just before this call shows its effect from dbg onwards.
    if (m_DebugEnable)
        utilLOGD(LSC_LOG_MODULE, kTag, "[%s] AppTsf.cpp revision %d (%s)\n", kFn, 344, "2023-04-26 11:26:12Z");
    // Comes before the state check, so a call that is refused with E_TSF_WRONG_STATE still
    // refreshes the switches.
    read_switch_properties(*this);
    if (m_TsfState != QORTSF_STATE_IDLE) return E_TSF_WRONG_STATE;
    const bool dbg = m_DebugEnable != 0;

    TSF_CORE_ENV_INFO_STRUCT env;
    // Zeroes the record so that a field not filled below reaches the core as 0 instead of stack
    // contents.
    std::memset(&env, 0, sizeof env);
    LSC_PARAM_T geometry;
    TSF_CORE_TUNING_PARA tuning;
    std::memset(&tuning, 0, sizeof tuning);

    // Sizes and bit depth.
    const auto* in = static_cast<const QOR_TSF_INIT_INFO_STRUCT*>(pInit);
    if (in == nullptr) return fail("[%s] NULL Init data!\n");
    if (in->ImgWidth == 0 || in->ImgHeight == 0) return fail("[%s][Error] ImgWidth or ImgHeight is 0. \n");
    // The limit applies to the product, computed in 64 bits so that it cannot overflow. 48x36 and
    // 64x27 both give 1728 and pass; 49x36 gives 1764 and is refused.
    if (int64_t{in->ImgWidth} * in->ImgHeight > kMaxStatBlocks) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[%s][Error] Statistics grid %dx%d exceeds %d blocks!\n", kFn, in->ImgWidth,
                 in->ImgHeight, kMaxStatBlocks);
        return E_TSF_ERR;
    }
    env.ImgWidth = in->ImgWidth;
    env.ImgHeight = in->ImgHeight;
    if (in->SensorWidth == 0 || in->SensorHeight == 0)
        return fail("[%s][Error] SensorWidth or SensorHeight is 0. \n");
    env.SensorWidth = in->SensorWidth;
    env.SensorHeight = in->SensorHeight;
    if (in->Bitdepth == 0) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[%s][Error] Bitdepth(%d goes wrong. \n", kFn, static_cast<int>(in->Bitdepth));
        return E_TSF_ERR;
    }
    // Too large a depth is lowered, not refused: 32 becomes 24, while 12 stays 12.
    env.Bitdepth = in->Bitdepth >= kMaxBitdepth ? kMaxBitdepth : in->Bitdepth;
    if (dbg) utilLOGD(LSC_LOG_MODULE, kTag, "[%s] Bitdepth(%d)\n", kFn, static_cast<int>(env.Bitdepth));

    // Table geometry, with the NVRAM's dense counts, blk_ext and corner_replace.
    if (in->pLscConfig == nullptr) return fail("[%s][Error] NULL pLscConfig!\n");
    if (in->pNvram == nullptr) return fail("[%s][Error] NULL NVRAM data!\n");
    const NVRAM_CAMERA_SHADING_STRUCT* nv = in->pNvram;
    // Works on a copy, so the NVRAM replacements below leave the host's configuration untouched.
    m_LscConfig = *in->pLscConfig;
    const int32_t nv_max_x = tsf_nvram_word(nv, TSF_NV_GRID_NUM_MAX_X);
    const int32_t nv_max_y = tsf_nvram_word(nv, TSF_NV_GRID_NUM_MAX_Y);
    // Each axis is decided on its own: NVRAM counts of 33 and 64 give a 17x64 dense grid.
    m_LscConfig.grid_num_max_x = nv_max_x < kGridNumMaxDense ? kGridNumMaxSmall : nv_max_x;
    m_LscConfig.grid_num_max_y = nv_max_y < kGridNumMaxDense ? kGridNumMaxSmall : nv_max_y;
    m_LscConfig.blk_ext = tsf_nvram_word(nv, TSF_NV_BLK_EXT);
    m_LscConfig.corner_replace = tsf_nvram_word(nv, TSF_NV_CORNER_REPLACE);
    if (dbg)
        utilLOGD(LSC_LOG_MODULE, kTag,
                 "[%s] in grid_num_max (%d %d), real grid_num_max (%d, %d), blk_ext(%d), corner_replace(%d)\n", kFn,
                 nv_max_x, nv_max_y, m_LscConfig.grid_num_max_x, m_LscConfig.grid_num_max_y, m_LscConfig.blk_ext,
                 m_LscConfig.corner_replace);
    // Must follow the four NVRAM replacements, since geometry is built from m_LscConfig and would
    // otherwise carry the host's values to the core.
    lsc_config_expand(&m_LscConfig, &geometry);
    env.pLscConfig = &geometry;
    if (dbg) utilLOGD(LSC_LOG_MODULE, kTag, "[%s]TsfEnvInfo.pLscConfig->blk_ex = %d \n", kFn, geometry.blk_ext);
    const LSC_CONFIG_T& c = m_LscConfig;
    if (c.img_width == 0 || c.img_height == 0 || c.blk_width == 0 || c.grid_x == 0 || c.grid_y == 0)
        return fail("[%s][Error] Lsc config incorrect!\n");
    // n grid points bound n - 1 blocks, and without the first and last one n - 3 remain. With 17
    // points, blocks of 128, a first of 128 and a last of 100, the width is 2 * (100 + 14 * 128 +
    // 128) = 4040. The signed 64-bit conversion matters for 2 points: the factor is then -1, and
    // three equal sizes of 128 give 256, a single block.
    const int64_t raw_w = 2 * (int64_t{c.last_blk_width} + (int64_t{c.grid_x} - 3) * c.blk_width + c.first_blk_width);
    const int64_t raw_h =
        2 * (int64_t{c.last_blk_height} + (int64_t{c.grid_y} - 3) * c.blk_height + c.first_blk_height);
    if (c.img_width != raw_w || c.img_height != raw_h) {
        utilLOGE(LSC_LOG_MODULE, kTag, "[%s][Error] Raw size incorrect!\n", kFn);
        utilLOGE(LSC_LOG_MODULE, kTag, "[%s][Error] Input Raw size %dx%d should be the same as reconstruct size %dx%d\n",
                 kFn, c.img_width, c.img_height, static_cast<int32_t>(raw_w), static_cast<int32_t>(raw_h));
        utilLOGE(LSC_LOG_MODULE, kTag, "[%s][Error] input grid %dx%d!\n", kFn, c.grid_x, c.grid_y);
        utilLOGE(LSC_LOG_MODULE, kTag, "[%s][Error] input grid first blk %dx%d!\n", kFn, c.first_blk_width,
                 c.first_blk_height);
        utilLOGE(LSC_LOG_MODULE, kTag, "[%s][Error] input grid last  blk %dx%d!\n", kFn, c.last_blk_width,
                 c.last_blk_height);
        utilLOGE(LSC_LOG_MODULE, kTag, "[%s][Error] input grid       blk %dx%d!\n", kFn, c.blk_width, c.blk_height);
        return E_TSF_ERR;
    }
    if (!tsf_lsc_geometry_fits(c, m_pTsfCore->grid_, kFn)) return E_TSF_ERR;

    // TSF data and tuning.
    if (in->pTsfData == nullptr) return fail("[%s][Error] NULL Para!\n");
    env.pTsfData = in->pTsfData;
    if (dbg) {
        const uint32_t* d = in->pTsfData;
        utilLOGD(LSC_LOG_MODULE, kTag, "[%s]TSF_DATA \n", kFn);
        utilLOGD(LSC_LOG_MODULE, kTag, "%08x, %08x, %08x, %08x \n", d[0], d[1], d[2], d[3]);
    }
    int32_t* R = in->pTuningPara;
    if (R == nullptr) return fail("[%s][Error] NULL pTuningPara !\n");
    // Must precede the overrides, which would be lost if the record were filled after them.
    tsf_tuning_from_raw(R, &tuning);
    env.AlgoVersion = R[TSF_R_ALGO_VERSION];
    env.IsUnitOverwriteDefault = R[TSF_R_OVERWRITE_DEFAULT];
    apply_tuning_overrides(&tuning, &env);
    // tuning and geometry are locals of this call, so the core can use these two pointers only
    // until TsfCoreSetEnvInfo returns.
    env.pTuningPara = &tuning;
    if (dbg) log_tuning(&tuning, &env);
    // These three come from the NVRAM and replace whatever the raw array supplied.
    tuning.TS_TS = tsf_nvram_word(nv, TSF_NV_TS_TS);
    tuning.MA_NUM = tsf_nvram_word(nv, TSF_NV_MA_NUM);
    tuning.SMOOTH_INIT_NUM = tsf_nvram_word(nv, TSF_NV_SMOOTH_INIT_NUM);
    // The unsigned cast covers negative numbers in the same test: -1 turns into 4294967295 and is
    // refused.
    if (static_cast<uint32_t>(tuning.TS_TS) >= 2) return fail("[%s][Error] TS_TS should be 0 or 1 !\n");
    // MA_NUM is checked only when TS_TS is 1; with 0 any number goes through. The message spells
    // out its range, so it has to be edited along with kMinMaNum or TSF_HIST_SLOTS.
    if (tuning.TS_TS == 1 && (tuning.MA_NUM < kMinMaNum || tuning.MA_NUM > kMaxMaNum))
        return fail("[%s][Error] MA_NUM range should be 3~10 !\n");

    // Tables and buffers.
    if (in->golden_gain_input == nullptr) return fail("[%s][Error] NULL golden_gain_input !\n");
    env.golden_gain_input = in->golden_gain_input;
    // Of the three tables only the golden one is required; this one and gu_coef_table are passed
    // on unchecked and may be null.
    env.flash_gain_input = in->flash_gain_input;
    env.gu_coef_table = in->gu_coef_table;
    if (dbg) {
        utilLOGD(LSC_LOG_MODULE, kTag, "[%s] TsfEnvInfo.gu_coef_table address = %llx\n", kFn,
                 static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(in->gu_coef_table)));
        tsf_log_first_row(kTag, "[TsfInit]", in->golden_gain_input);
    }
    if (in->WorkingBufAddr == nullptr) return fail("[%s][Error] NULL WorkingBufAddr !\n");
    env.WorkingBufAddr = in->WorkingBufAddr;
    if (in->DebugFlag >= 2) return fail("[%s][Error] DebugFlag should be 0 or 1 !\n");
    // The address is demanded only with the flag at 1, so with 0 a null DebugAddr is passed on to
    // the core.
    if (in->DebugFlag == 1 && in->DebugAddr == nullptr) return fail("[%s][Error] NULL DebugAddr !\n");
    env.DebugAddr = in->DebugAddr;
    env.DebugFlag = in->DebugFlag;
    env.is_have_otp = in->is_have_otp;

    // NVRAM, zoom/focus and extended words.
    if (in->pZlscInfo == nullptr) return fail("[%s][Error] NULL zoom/focus data!\n");
    if (in->pParaExtend == nullptr) return fail("[%s][Error] NULL extended tuning block!\n");
    fill_env_from_host(in, &env);
    if (dbg)
        utilLOGD(LSC_LOG_MODULE, kTag, "[%s] CNS_TSFSO_BRIGHTNESS Fix (%d) Gain (%d)\n", kFn, env.TsfsBrightFix,
                 env.TsfsBrightGain);

    if (m_pTsfCore->TsfCoreSetEnvInfo(&env) != 0) return E_TSF_ERR;
    // Set last, because any state other than idle makes the next TsfInit return E_TSF_WRONG_STATE.
    m_TsfState = QORTSF_STATE_INIT;
    return S_TSF_OK;
}
