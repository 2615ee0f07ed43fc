// The covariance models, functions of the distance h in correlation lengths.
// All but the power model are 1 at h = 0; at h = 1 they have practically
// vanished (exp(-3), 1/20, or exactly 0 for the bounded ones).
#include <cmath>

#include "engine/covariance.h"
#include "geostat.h"

namespace {
using zorvel::kCardinalSineScale;

// The roundings of the models' constants to single precision are part of the models.
double single_rounded(double value) { return static_cast<double>(static_cast<float>(value)); }
}  // namespace

extern "C" {

double exponential(double h) { return std::exp(-3.0 * h); }

double gaussian(double h) { return std::exp(-3.0 * (h * h)); }

double spherical(double h) {
    if (h >= 1.0) return 0.0;
    return 1.0 - 1.5 * h + 0.5 * (h * h * h);
}

double cardsin(double h) {
    if (h == 0.0) return 1.0;
    const double x = kCardinalSineScale * h;
    return std::sin(x) / x;
}

double stable(double h, double alpha) { return std::exp(-3.0 * std::pow(h, alpha)); }

double gammf(double h, double alpha) {
    const double z = std::pow(20.0, 1.0 / alpha);
    const double delta = single_rounded(z - 1.0);
    return 1.0 / std::pow(1.0 + delta * h, alpha);
}

double cubic(double h) {
    if (h >= 1.0) return 0.0;
    const double h2 = h * h;
    const double h3 = h2 * h;
    const double h5 = h3 * h2;
    const double h7 = h5 * h2;
    return 1.0 - 7.0 * h2 + 8.75 * h3 - 3.5 * h5 + 0.75 * h7;
}

double nugget(double h) { return h == 0.0 ? 1.0 : 0.0; }

double power(double h, double alpha) { return std::pow(h, alpha); }

}  // extern "C"
