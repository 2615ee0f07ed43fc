// Covariance of one lag: the weighted sum of the structures' models at the lag's
// anisotropic distance.
#include <cmath>

#include "engine/covariance.h"

namespace zorvel {

double model_value(int type, double h, double alpha) {
    switch (type) {
        case 1: return exponential(h);
        case 2: return gaussian(h);
        case 3: return spherical(h);
        case 4: return cardsin(h);
        case 5: return stable(h, alpha);
        case 6: return gammf(h, alpha);
        case 7: return cubic(h);
        case 8: return nugget(h);
        case 9: return power(h, alpha);
        default: return 0.0;
    }
}

}  // namespace zorvel

extern "C" double cov_value(vario_mod variogram, double di, double dj, double dk) {
    double result = 0.0;
    for (int k = 0; k < variogram.Nvario; ++k) {
        const int type = variogram.vario[k];
        if (type < 1 || type > 9) continue;
        const double *axis = variogram.ap + 9 * k;
        const double hx = axis[0] * di + axis[1] * dj + axis[2] * dk;
        const double hy = axis[3] * di + axis[4] * dj + axis[5] * dk;
        const double hz = axis[6] * di + axis[7] * dj + axis[8] * dk;
        const double h = std::sqrt(hx * hx + hy * hy + hz * hz);
        result += variogram.var[k] * zorvel::model_value(type, h, variogram.alpha[k]);
    }
    return result;
}
