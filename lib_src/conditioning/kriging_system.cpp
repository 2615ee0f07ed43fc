#include "conditioning/kriging_system.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "base/failure.h"
#include "base/parallel.h"

namespace zorvel {

zorvel_status DenseSystem::solve(const double *b, double *x, double, int &iterations) {
    std::copy(b, b + factor_.size(), x);
    factor_.solve(x);
    iterations = 0;
    return ZORVEL_OK;
}

zorvel_status IterativeSystem::solve(const double *b, double *x, double tolerance, int &iterations) {
    return run(b, x, tolerance, iterations, false);
}

zorvel_status IterativeSystem::learn(const double *b, double tolerance, int &iterations) {
    std::vector<double> x(products_->size());
    return run(b, x.data(), tolerance, iterations, true);
}

// Deflated preconditioned conjugate gradients (Saad, Yeung, Erhel and
// Guyomarc'h): the start is the Galerkin projection onto the kept space U and
// every search direction is made A-orthogonal to U, so the iteration works on
// the rest of the spectrum alone; with no kept direction it is the
// Hestenes-Stiefel iteration. The residual is kept by the recurrence; the
// caller checks the true residual afterwards.
zorvel_status IterativeSystem::run(const double *b, double *x, double tolerance, int &iterations, bool keep) {
    const std::size_t n = products_->size();
    iterations = 0;
    if (n == 0) return ZORVEL_OK;
    std::vector<double> r(n), z(n), p(n), q(n);
    space_.start(b, x, r.data());
    if (largest_magnitude(r.data(), n) <= tolerance) return ZORVEL_OK;
    preconditioner_.apply(r.data(), z.data());
    p = z;
    space_.remove_component(z.data(), p.data());
    double rz = ordered_dot(r.data(), z.data(), n, threads_);
    std::vector<std::vector<double>> found, found_products;  // the directions to keep
    for (;;) {
        if (stop_()) return fail(ZORVEL_ERR_INTERRUPTED, "the kriging solve was interrupted");
        if (iterations >= max_iterations_) {
            if (keep) break;  // a training solve: its directions are good as far as they go
            char text[48];
            std::snprintf(text, sizeof text, "%.3g", largest_magnitude(r.data(), n));
            return fail(ZORVEL_ERR_INPUT,
                        "the iterative kriging solve did not converge in " + std::to_string(max_iterations_) +
                            " iterations (largest residual " + text +
                            "): the covariance between the data is singular or nearly so (data too close "
                            "together for this covariance)");
        }
        products_->apply(p.data(), q.data());
        ++iterations;
        const double pq = ordered_dot(p.data(), q.data(), n, threads_);
        if (!(pq > 0.0) || !std::isfinite(rz))
            return fail(ZORVEL_ERR_INPUT,
                        "the covariance between the data is not positive definite to working precision "
                        "(data too close together for this covariance)");
        if (keep) {
            found.push_back(p);
            found_products.push_back(q);
        }
        const double alpha = rz / pq;
        parallel_for_each(n, threads_, [&](std::size_t i) {
            x[i] += alpha * p[i];
            r[i] -= alpha * q[i];
        });
        if (largest_magnitude(r.data(), n) <= tolerance) break;
        preconditioner_.apply(r.data(), z.data());
        const double rz_next = ordered_dot(r.data(), z.data(), n, threads_);
        const double beta = rz_next / rz;
        rz = rz_next;
        parallel_for_each(n, threads_, [&](std::size_t i) { p[i] = z[i] + beta * p[i]; });
        space_.remove_component(z.data(), p.data());
    }
    for (std::size_t j = 0; j < found.size(); ++j) space_.add(found[j].data(), found_products[j].data());
    return ZORVEL_OK;
}

}  // namespace zorvel
