// Coefficient-to-gain output of the fit.
#include "engine/TsfCore.h"

// Not yet the real stage: unit CR and CB gains (Q10).
void TsfCore::tsf_coef_in_tsf_gain_out(int, int)
{
    const int n = tsf_width_ * tsf_height_;
    for (int i = 0; i < n; ++i) {
        if (p_gain_cr_ != nullptr) p_gain_cr_[i] = 1024;
        if (p_gain_cb_ != nullptr) p_gain_cb_[i] = 1024;
    }
    cr_bnd_work_flag_ = 0;
}
