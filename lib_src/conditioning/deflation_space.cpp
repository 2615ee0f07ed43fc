#include "conditioning/deflation_space.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/parallel.h"
#include "conditioning/covariance_operator.h"

namespace zorvel {

void DeflationSpace::coefficients(const std::vector<std::vector<double>> &w, const double *v, std::vector<double> &c) const {
    c.assign(directions_, 0.0);
    // Each coefficient is one ordered dot product, the same for any thread count.
    for (std::size_t j = 0; j < directions_; ++j) c[j] = ordered_dot(w[j].data(), v, n_, threads_);
}

void DeflationSpace::subtract(const std::vector<std::vector<double>> &w, const std::vector<double> &c, double *out) const {
    if (directions_ == 0) return;
    // Each entry sums its own terms in the order of the directions.
    constexpr std::size_t kPiece = 2048;
    parallel_for((n_ + kPiece - 1) / kPiece, threads_, [&](std::size_t piece) {
        const std::size_t first = piece * kPiece, end = std::min(n_, first + kPiece);
        for (std::size_t j = 0; j < directions_; ++j) {
            const double cj = c[j];
            const double *wj = w[j].data();
            for (std::size_t i = first; i < end; ++i) out[i] -= cj * wj[i];
        }
    });
}

void DeflationSpace::start(const double *b, double *x, double *r) const {
    std::fill(x, x + n_, 0.0);
    std::copy(b, b + n_, r);
    if (directions_ == 0) return;
    coefficients(u_, b, c_);
    for (double &c : c_) c = -c;
    subtract(u_, c_, x);  // x = U c
    for (double &c : c_) c = -c;
    subtract(au_, c_, r);  // r = b - A U c
}

void DeflationSpace::remove_component(const double *v, double *p) const {
    if (directions_ == 0) return;
    coefficients(au_, v, c_);
    subtract(u_, c_, p);
}

bool DeflationSpace::add(const double *p, const double *ap) {
    std::vector<double> u(p, p + n_), au(ap, ap + n_);
    if (directions_ > 0) {
        coefficients(au_, p, c_);  // U^T A p
        subtract(u_, c_, u.data());
        subtract(au_, c_, au.data());
    }
    const double before = ordered_dot(p, ap, n_, threads_);
    const double norm2 = ordered_dot(u.data(), au.data(), n_, threads_);
    // Little left after the projection: the direction is (to rounding) in the space already.
    if (!(norm2 > 1e-6 * before) || !std::isfinite(norm2)) return false;
    const double scale = 1.0 / std::sqrt(norm2);
    for (std::size_t i = 0; i < n_; ++i) {
        u[i] *= scale;
        au[i] *= scale;
    }
    u_.push_back(std::move(u));
    au_.push_back(std::move(au));
    ++directions_;
    return true;
}

}  // namespace zorvel
