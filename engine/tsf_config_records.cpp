// Expansion of the host's LSC configuration and the tuning record's
// mapping from the raw tuning array.
#include <cstring>

#include "tsf_host_records.h"

// Turns two host records into the form the core works with. lsc_config_expand copies the geometry
// by value, while tsf_tuning_from_raw copies single words but only points at the tables, so the
// raw tuning array must outlive the record and a write through a table pointer changes the host's
// array. TsfInit runs both before it hands the results to the core.
void lsc_config_expand(const LSC_CONFIG_T* cfg, LSC_PARAM_T* out)
{
    // Members without an assignment below read as zero.
    std::memset(out, 0, sizeof *out);
    out->img_width = cfg->img_width;
    out->img_height = cfg->img_height;
    out->crop_begin_x = cfg->offset_x;
    out->crop_begin_y = cfg->offset_y;
    out->ShadingBlk_Width = cfg->blk_width;
    out->ShadingBlk_Height = cfg->blk_height;
    out->ShadingBlk_FirstWidth = cfg->first_blk_width;
    out->ShadingBlk_FirstHeight = cfg->first_blk_height;
    out->ShadingBlk_LastWidth = cfg->last_blk_width;
    out->ShadingBlk_LastHeight = cfg->last_blk_height;
    out->grid_x = cfg->grid_x;
    out->grid_y = cfg->grid_y;
    out->grid_num_max_x = cfg->grid_num_max_x;
    out->grid_num_max_y = cfg->grid_num_max_y;
    out->blk_ext = cfg->blk_ext;
    out->corner_replace = cfg->corner_replace;
}

// Sets only the members listed here; TS_TS and MA_NUM keep what the caller put there, which is why
// TsfInit clears the record first.
void tsf_tuning_from_raw(int32_t* R, TSF_CORE_TUNING_PARA* t)
{
    // The order of this list is the raw array's order: DL_H1 is entry 6 and takes R[TSF_R_DL + 6].
    int32_t* const dl[16] = {&t->DL_CCT_ST, &t->DL_CCT_UC, &t->DL_LV_ST, &t->DL_LV_UC, &t->DL_FI_ST, &t->DL_FI_UC,
                             &t->DL_H1,     &t->DL_H2,     &t->DL_B1,    &t->DL_B2,    &t->DL_BLV1,  &t->DL_BLV2,
                             &t->DL_S1,     &t->DL_S2,     &t->DL_SLV1,  &t->DL_SLV2};
    for (int i = 0; i < 16; ++i) *dl[i] = R[TSF_R_DL + i];
    t->ISC = &R[TSF_R_ISC];
    t->PCD = &R[TSF_R_PCD];
    int32_t* const thre[7] = {&t->THRE_CR, &t->THRE_CB, &t->HIGH_THRE, &t->LOW_THRE,
                              &t->PRIOR,   &t->FULL_PERC, &t->OFF_PERC};
    for (int i = 0; i < 7; ++i) *thre[i] = R[TSF_R_THRE + i];
    int32_t** const arrays[10] = {&t->CR_MEAN, &t->CR_ISS, &t->CB_MEAN, &t->CB_ISS, &t->CR_DEF,
                                  &t->CB_DEF,  &t->CR_UB,  &t->CR_LB,   &t->CB_UB,  &t->CB_LB};
    // Tables lie eight words apart, so CB_MEAN (k = 2) starts at TSF_R_ARRAYS + 16.
    for (int k = 0; k < 10; ++k) *arrays[k] = &R[TSF_R_ARRAYS + 8 * k];
    t->vec = &R[TSF_R_VEC];
    t->MAP = &R[TSF_R_MAP];
    int32_t* const orv[9] = {&t->OR_LV1,   &t->OR_LV2,   &t->OR_CCT1,  &t->OR_CCT2, &t->OR_B_TH0,
                             &t->OR_B_TH1, &t->OR_B_TH2, &t->OR_B_TH3, &t->OR_Y_TH};
    for (int i = 0; i < 9; ++i) *orv[i] = R[TSF_R_OR + i];
    t->OR_DS = &R[TSF_R_OR_DS];
}
