// The spectral filter: the noise spectrum times the square root of the
// covariance spectrum, with the inverse transform's 1/NTOT applied once here.
#include <cmath>

#include "engine/convolution_steps.h"

namespace zorvel {

void apply_spectral_filter(std::int64_t ntot, const double *covar, double *re, double *im) {
    const double count = static_cast<double>(ntot);
    for (std::int64_t m = 1; m <= ntot; ++m) {
        const double s = covar[m];
        // Rounding can leave small negative spectral values; their magnitude is used.
        double factor = 0.0;
        if (s > 0.0) {
            factor = std::sqrt(s) / count;
        } else if (s < 0.0) {
            factor = std::sqrt(-s) / count;
        }
        re[m] = re[m] * factor;
        im[m] = im[m] * factor;
    }
}

}  // namespace zorvel

extern "C" void build_real(int n[3], int NTOT, double *covar, double *realization, double *ireal) {
    (void)n;
    zorvel::apply_spectral_filter(NTOT, covar, realization, ireal);
}
