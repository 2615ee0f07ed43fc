#include "conditioning/conditioning.h"

#include <variant>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <string>

#include "base/failure.h"
#include "base/extended_grid.h"
#include "base/parallel.h"
#include "conditioning/data_covariance.h"
#include "conditioning/lag_covariance.h"
#include "conditioning/stored_covariance.h"
#include "engine/noise_source_kinds.h"

namespace zorvel {

namespace {

std::string cell_text(const DataCell &cell) {
    std::string text = "(";
    text += std::to_string(cell.a) + ", " + std::to_string(cell.b) + ", " + std::to_string(cell.c) + ")";
    return text;
}

std::string scientific(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3g", value);
    return text;
}

// The table is released once the matrix is filled: the factorisation needs its memory.
zorvel_status make_dense(Plan &plan, LagCovariance &table, const DataPoints &data, const std::vector<double> &diagonal,
                         const std::function<bool(double)> &stop, std::unique_ptr<KrigingSystem> &system) {
    const std::size_t n = data.cells();
    if (n > static_cast<std::size_t>(INT_MAX))
        return fail(ZORVEL_ERR_SIZE, "the data fill " + std::to_string(n) + " cells, more than the dense solve indexes");
    DoubleBuffer matrix;
    zorvel_status status = data_covariance(table, data, plan.settings().threads, matrix);
    table.release();
    if (status != ZORVEL_OK) return status;
    for (std::size_t s = 0; s < n; ++s) matrix.get()[s * n + s] += diagonal[s];
    CholeskyFactor factor;
    switch (factor.factor(std::move(matrix), n, plan.settings().threads, stop)) {
        case CholeskyFactor::Outcome::interrupted:
            return fail(ZORVEL_ERR_INTERRUPTED, "the conditioning was interrupted");
        case CholeskyFactor::Outcome::no_lapack: return fail(ZORVEL_ERR_INPUT, factor.why());
        case CholeskyFactor::Outcome::not_positive_definite: {
            const std::size_t pivot = factor.failed_pivot();
            const std::string where = "cell " + cell_text(data.cell(pivot));
            return fail(ZORVEL_ERR_INPUT,
                        "the covariance between the data is singular: " +
                            (pivot == 0 ? "the field has no variance in " + where
                                        : "the value in " + where + " is fixed by the data in the cells before it") +
                            ", so the data cannot all be honoured (data too close together for this "
                            "covariance, or a covariance without variance)");
        }
        case CholeskyFactor::Outcome::factored: break;
    }
    const double rcond = factor.reciprocal_condition();
    if (!(rcond >= Conditioning::kSmallestReciprocalCondition))
        return fail(ZORVEL_ERR_INPUT, "the covariance between the " + std::to_string(n) +
                                          " data cells is nearly singular (reciprocal condition number " +
                                          scientific(rcond) + ", below " +
                                          scientific(Conditioning::kSmallestReciprocalCondition) +
                                          "): some data are too close together for this covariance to honour them all");
    system = std::make_unique<DenseSystem>(std::move(factor));
    return ZORVEL_OK;
}

// A fixed pseudo-random sign per datum for training solve `k`: a right-hand
// side with every direction of the spectrum in it.
std::vector<double> training_side(std::size_t n, int k) {
    std::vector<double> b(n);
    for (std::size_t s = 0; s < n; ++s) {
        std::uint64_t x = (static_cast<std::uint64_t>(k) << 40) + s + 0x9e3779b97f4a7c15ull;
        x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
        x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
        b[s] = ((x ^ (x >> 31)) >> 63) != 0 ? 1.0 : -1.0;
    }
    return b;
}

bool all_finite(const std::vector<double> &v) {
    for (double x : v)
        if (!std::isfinite(x)) return false;
    return true;
}

}  // namespace

bool Conditioning::stop_requested(double fraction) const {
    const PlanSettings &s = plan_.settings();
    return s.progress != nullptr && s.progress(s.progress_data, fraction) != 0;
}

double Conditioning::reciprocal_condition() const {
    return dense() ? static_cast<const DenseSystem &>(*system_).factor().reciprocal_condition() : 0.0;
}

std::size_t Conditioning::preconditioner_entries() const {
    return dense() ? 0 : static_cast<const IterativeSystem &>(*system_).preconditioner().entries();
}

std::size_t Conditioning::kept_directions() const {
    return dense() ? 0 : static_cast<const IterativeSystem &>(*system_).kept_directions();
}

zorvel_status Conditioning::create(Plan &plan, const double *points, std::size_t count,
                                   const ConditioningSettings &settings, std::unique_ptr<Conditioning> &made) {
    if (!(settings.tolerance > 0.0 && settings.tolerance < 1.0))
        return fail(ZORVEL_ERR_INPUT, "the conditioning's tolerance " + scientific(settings.tolerance) +
                                          " is not a number between 0 and 1");
    if (settings.neighbours < -1 || settings.neighbours > 200)
        return fail(ZORVEL_ERR_INPUT, "the preconditioner's neighbours " + std::to_string(settings.neighbours) +
                                          " are not a count from 0 to 200 (or -1: automatic)");
    if (settings.training_solves < -1 || settings.training_solves > 100)
        return fail(ZORVEL_ERR_INPUT, "the training solves " + std::to_string(settings.training_solves) +
                                          " are not a count from 0 to 100");
    if (settings.max_iterations < 0)
        return fail(ZORVEL_ERR_INPUT, "the iteration limit " + std::to_string(settings.max_iterations) +
                                          " is below 0");
    // Kriging the power model needs its generalized covariance, not the
    // stationary part of its embedding.
    if (plan.embedding().method == EmbeddingMethod::intrinsic)
        return fail(ZORVEL_ERR_INPUT, "conditioning: the power model (intrinsic embedding) cannot be conditioned");
    std::unique_ptr<Conditioning> c(new Conditioning(plan, settings));
    c->settings_.measurement_variance = nullptr;  // not kept: the caller's array
    zorvel_status status = DataPoints::place(plan.grid(), points, count, c->data_);
    if (status != ZORVEL_OK) return status;
    if ((status = c->data_.set_measurement_variances(settings.measurement_variance)) != ZORVEL_OK) return status;
    const std::size_t n = c->data_.cells();
    if (settings.method == KrigingMethod::ordinary && n == 0)
        return fail(ZORVEL_ERR_INPUT, "ordinary kriging needs at least one datum: without data its system, "
                                      "and the mean it estimates, are undetermined");
    if (c->stop_requested(0.0)) return fail(ZORVEL_ERR_INTERRUPTED, "the conditioning was interrupted");

    const int *e = plan.extended();
    c->road_ = choose_road(settings.road, n, static_cast<std::uint64_t>(e[0]) * e[1] * e[2]);
    c->neighbours_ = settings.neighbours >= 0 ? settings.neighbours : automatic_neighbours(n);
    const bool dense = c->road_ == KrigingRoad::dense;
    LagCovariance table;
    if ((status = LagCovariance::build(plan, table)) != ZORVEL_OK) return status;
    c->c0_ = table.at(0, 0, 0);
    if (!(c->c0_ > 0.0) && n > 0)
        return fail(ZORVEL_ERR_INPUT, "the covariance between the data is singular: the field has no variance (" +
                                          scientific(c->c0_) + " at lag 0), so the data cannot all be honoured "
                                          "(data too close together for this covariance, or a covariance without "
                                          "variance)");
    if (!(c->c0_ > 0.0)) c->c0_ = 1.0;  // no data: the tolerance only needs a scale
    const std::vector<double> &diagonal = c->data_.cell_variances();
    c->operator_ = std::make_unique<CovarianceOperator>(plan, c->data_, diagonal);
    Conditioning *self = c.get();
    if (dense) {
        const auto stop = [self](double fraction) { return self->stop_requested(0.1 + 0.9 * fraction); };
        if ((status = make_dense(plan, table, c->data_, diagonal, stop, c->system_)) != ZORVEL_OK) return status;
    } else {
        std::unique_ptr<CovarianceProducts> products;
        if (c->road_ == KrigingRoad::stored_matrix) {
            products = StoredCovariance::build(c->data_, table, diagonal, plan.settings().threads);
            if (!products) c->road_ = KrigingRoad::convolution;  // no memory for it: by convolution
        }
        if (!products) products = std::make_unique<ConvolutionProducts>(*c->operator_);
        if (settings.neighbours < 0 && c->road_ == KrigingRoad::stored_matrix)
            c->neighbours_ = kStoredMatrixNeighbours;
        NeighbourPreconditioner preconditioner;
        status = preconditioner.build(plan.grid(), c->data_, table, diagonal, c->neighbours_,
                                      plan.settings().threads);
        if (status != ZORVEL_OK) return status;
        table.release();
        const int limit = settings.max_iterations > 0 ? settings.max_iterations : kDefaultMaxIterations;
        auto system = std::make_unique<IterativeSystem>(std::move(products), std::move(preconditioner), limit,
                                                        plan.settings().threads,
                                                        [self] { return self->stop_requested(0.5); });
        const int training = settings.training_solves >= 0 ? settings.training_solves : kDefaultTrainingSolves;
        for (int k = 0; k < training && n > 0; ++k) {
            int iterations = 0;
            if ((status = system->learn(training_side(n, k).data(), c->tolerance() / 4, iterations)) != ZORVEL_OK)
                return status;
            c->setup_iterations_ += iterations;
        }
        c->system_ = std::move(system);
    }
    if (settings.method == KrigingMethod::ordinary) {
        const std::vector<double> ones(n, 1.0);
        c->ones_weights_.assign(n, 0.0);
        int iterations = 0;
        if ((status = c->system_->solve(ones.data(), c->ones_weights_.data(), c->tolerance() / 4, iterations)) !=
            ZORVEL_OK)
            return status;
        c->setup_iterations_ += iterations;
        c->ones_total_ = ordered_sum(c->ones_weights_.data(), n, c->threads());
        if (!(c->ones_total_ > 0.0) || !std::isfinite(c->ones_total_) || !all_finite(c->ones_weights_))
            return fail(ZORVEL_ERR_INPUT, "the ordinary kriging system is singular: the data do not determine "
                                          "the mean (1^T K^-1 1 = " + scientific(c->ones_total_) + ")");
    }
    c->last_iterations_ = c->setup_iterations_;
    c->stop_requested(1.0);
    made = std::move(c);
    return ZORVEL_OK;
}

zorvel_status Conditioning::solve_weights(const std::vector<double> &r, std::vector<double> &w, double &mu) {
    const std::size_t n = data_.cells();
    std::vector<double> x(n, 0.0);
    int iterations = 0;
    // The iteration's own residual parts from the true one by rounding alone
    // (some 1e-14 of the data here), so half the tolerance leaves the check
    // in refine_and_spread a margin without an iteration spent on it.
    const zorvel_status status = system_->solve(r.data(), x.data(), tolerance() / 2, iterations);
    last_iterations_ += iterations;
    if (status != ZORVEL_OK) return status;
    mu = 0.0;
    if (settings_.method == KrigingMethod::ordinary) {
        mu = ordered_sum(x.data(), n, threads()) / ones_total_;
        for (std::size_t s = 0; s < n; ++s) x[s] -= mu * ones_weights_[s];
    }
    w = std::move(x);
    if (!all_finite(w) || !std::isfinite(mu))
        return fail(ZORVEL_ERR_INPUT, "the kriging weights are not finite: the kriging overflowed (data values "
                                      "too large) or the covariance between the data is singular to working "
                                      "precision");
    return ZORVEL_OK;
}

zorvel_status Conditioning::refine_and_spread(const std::vector<double> &r, std::vector<double> &w, double &mu) {
    const std::size_t n = data_.cells();
    const std::vector<double> &diagonal = operator_->diagonal();
    std::vector<double> at_data(n), residual(n), dw;
    double dmu = 0.0;
    constexpr int kRefinements = 4;
    for (int pass = 0;; ++pass) {
        operator_->spread(w.data());
        operator_->gather(at_data.data());
        for (std::size_t s = 0; s < n; ++s) residual[s] = r[s] - mu - at_data[s] - diagonal[s] * w[s];
        const double largest = largest_magnitude(residual.data(), n);
        if (largest <= tolerance()) return ZORVEL_OK;
        // The dense road's solve is as close as rounding allows after a refinement.
        if (pass == kRefinements || (dense() && pass >= 1)) {
            if (dense()) return ZORVEL_OK;
            return fail(ZORVEL_ERR_INPUT, "the kriging leaves a residual of " + scientific(largest) +
                                              " at a datum after " + std::to_string(pass) +
                                              " refinements, above the tolerance " + scientific(tolerance()) +
                                              ": the covariance between the data is too nearly singular");
        }
        const zorvel_status status = solve_weights(residual, dw, dmu);
        if (status != ZORVEL_OK) return status;
        for (std::size_t s = 0; s < n; ++s) w[s] += dw[s];
        mu += dmu;
    }
}

// Every solve starts from zero, so that a field does not depend on what was
// solved before it. (Starting a realisation's solve from the data's weights
// saves nothing: its residual d - z(data) differs from d by a draw as large
// as d itself.)
zorvel_status Conditioning::residual_weights(const double *values, const double *field, std::vector<double> &w,
                                             double &mu) {
    std::vector<double> r;
    zorvel_status status = data_.cell_values(values, r);
    if (status != ZORVEL_OK) return status;
    last_iterations_ = 0;
    if (field != nullptr)
        for (std::size_t s = 0; s < r.size(); ++s) r[s] -= field[data_.field_index(s)];
    if (stop_requested(0.0)) return fail(ZORVEL_ERR_INTERRUPTED, "the kriging was interrupted");
    if ((status = solve_weights(r, w, mu)) != ZORVEL_OK) return status;
    return refine_and_spread(r, w, mu);
}

zorvel_status Conditioning::weights(const double *values, const double *field, std::vector<double> &w) {
    double mu = 0.0;
    return residual_weights(values, field, w, mu);
}

// The kriged field is the conditioning of a field of zeros: no field given.
zorvel_status Conditioning::krige(const double *values, double *kriged) { return condition(values, nullptr, kriged); }

zorvel_status Conditioning::condition(const double *values, const double *field, double *conditioned) {
    std::vector<double> w;
    double mu = 0.0;
    const zorvel_status status = residual_weights(values, field, w, mu);
    if (status != ZORVEL_OK) return status;
    operator_->write_field(mu, field, conditioned);
    stop_requested(1.0);
    return ZORVEL_OK;
}

zorvel_status Conditioning::draw_into(NoiseSource &stream, double *field) {
    StreamNoise source(stream);
    FieldSink sink = FieldSink::copy(field);
    return plan_.run(source, sink);
}

zorvel_status Conditioning::draw(const double *values, NoiseSource &stream, std::size_t count, double *fields) {
    const std::size_t cells = plan_.cells();
    int iterations = 0;
    for (std::size_t k = 0; k < count; ++k) {
        double *field = fields + k * cells;
        zorvel_status status = draw_into(stream, field);
        if (status == ZORVEL_OK) status = condition(values, field, field);
        if (status != ZORVEL_OK) return status;
        iterations += last_iterations_;
    }
    last_iterations_ = iterations;
    return ZORVEL_OK;
}

zorvel_status Conditioning::variance_at(const double *points, std::size_t count, double *variance) {
    DataPoints where;
    zorvel_status status = DataPoints::place(plan_.grid(), points, count, where, "point");
    if (status != ZORVEL_OK) return status;
    const std::size_t n = data_.cells();
    KrigingProducts &engine = plan_.products();
    std::vector<double> c(n), u;
    int iterations = 0;
    for (std::size_t p = 0; p < count; ++p) {
        if (stop_requested(static_cast<double>(p) / (count + 1)))
            return fail(ZORVEL_ERR_INTERRUPTED, "the kriging variance was interrupted");
        const DataCell &cell = where.cell(where.slot_of(p));
        engine.clear(threads());
        *engine.node(cell.a, cell.b, cell.c) = 1.0;
        engine.apply_covariance(threads());
        const double c0 = engine.row(cell.b, cell.c)[cell.a];
        operator_->gather(c.data());
        u.assign(n, 0.0);
        int used = 0;
        if ((status = system_->solve(c.data(), u.data(), tolerance() / 4, used)) != ZORVEL_OK) return status;
        iterations += used;
        double v = c0 - ordered_dot(c.data(), u.data(), n, threads());
        if (settings_.method == KrigingMethod::ordinary) {
            const double lack = 1.0 - ordered_sum(u.data(), n, threads());
            v += lack * lack / ones_total_;
        }
        variance[p] = std::max(v, 0.0);  // rounding can take it just below 0 at a datum
    }
    last_iterations_ = iterations;
    stop_requested(1.0);
    return ZORVEL_OK;
}

// sigma^2(x) = C(0) - |L^-1 c(x)|^2 with K + N = L L^T and c(x)_i = C(x - x_i):
// component k of L^-1 c(x) is the convolution of row k of L^-1 with C_eff,
// so the field takes one triangular solve and one convolution per datum.
zorvel_status Conditioning::exact_variance_field(double *variance) {
    const std::size_t n = data_.cells(), cells = plan_.cells();
    const CholeskyFactor &factor = static_cast<const DenseSystem &>(*system_).factor();
    std::vector<double> explained(cells, 0.0), row(n), spread(cells);
    for (std::size_t k = 0; k < n; ++k) {
        if (stop_requested(static_cast<double>(k) / (n + 1)))
            return fail(ZORVEL_ERR_INTERRUPTED, "the kriging variance was interrupted");
        std::fill(row.begin(), row.end(), 0.0);
        row[k] = 1.0;
        factor.solve_transposed_factor(row.data());
        operator_->spread(row.data());
        operator_->write_field(0.0, nullptr, spread.data());
        parallel_for_each(cells, threads(), [&](std::size_t i) { explained[i] += spread[i] * spread[i]; });
    }
    if (settings_.method == KrigingMethod::ordinary) {
        operator_->spread(ones_weights_.data());
        operator_->write_field(0.0, nullptr, spread.data());
    }
    const bool ordinary = settings_.method == KrigingMethod::ordinary;
    parallel_for_each(cells, threads(), [&](std::size_t i) {
        double v = c0_ - explained[i];
        if (ordinary) v += (1.0 - spread[i]) * (1.0 - spread[i]) / ones_total_;
        variance[i] = std::max(v, 0.0);
    });
    return ZORVEL_OK;
}

zorvel_status Conditioning::variance_field(NoiseSource *stream, std::size_t realisations, double *variance,
                                           bool &exact) {
    exact = dense();
    if (exact) return exact_variance_field(variance);
    if (stream == nullptr || realisations < 2)
        return fail(ZORVEL_ERR_INPUT, "the kriging variance of the iterative road is estimated from conditioned "
                                      "realisations: it needs a noise stream and at least 2 realisations");
    const std::size_t cells = plan_.cells();
    std::vector<double> zeros(data_.count(), 0.0), field(cells);
    std::fill(variance, variance + cells, 0.0);
    int iterations = 0;
    for (std::size_t k = 0; k < realisations; ++k) {
        zorvel_status status = draw_into(*stream, field.data());
        if (status == ZORVEL_OK) status = condition(zeros.data(), field.data(), field.data());
        if (status != ZORVEL_OK) return status;
        iterations += last_iterations_;
        parallel_for_each(cells, threads(), [&](std::size_t i) { variance[i] += field[i] * field[i]; });
    }
    const double scale = 1.0 / static_cast<double>(realisations);
    parallel_for_each(cells, threads(), [&](std::size_t i) { variance[i] *= scale; });
    last_iterations_ = iterations;
    return ZORVEL_OK;
}

}  // namespace zorvel
