#include "model/checks.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "base/failure.h"
#include "base/parallel.h"

namespace zorvel {

namespace {

const char *const kAxisNames[3] = {"first", "second", "third"};
const char *const kGridAxes[3] = {"x", "y", "z"};

// %g keeps messages short; the values are the caller's own.
std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

std::string structure_label(int index) { return "structure " + std::to_string(index + 1); }

zorvel_status refuse(int index, const std::string &what) {
    return fail(ZORVEL_ERR_INPUT, structure_label(index) + ": " + what);
}


// Valid exponents: the stable model is a covariance for 0 < a <= 2, the power
// variogram for 0 < a < 2, the gamma model for a > 0.
zorvel_status check_exponent(int index, int model, double exponent) {
    const bool finite_positive = std::isfinite(exponent) && exponent > 0.0;
    const char *range = nullptr;
    bool valid = true;
    switch (model) {
        case ZORVEL_MODEL_STABLE: valid = finite_positive && exponent <= 2.0; range = "in (0, 2]"; break;
        case ZORVEL_MODEL_GAMMA: valid = finite_positive; range = "positive and finite"; break;
        case ZORVEL_MODEL_POWER: valid = finite_positive && exponent < 2.0; range = "in (0, 2)"; break;
        default: return ZORVEL_OK;  // the other models read no exponent
    }
    if (valid) return ZORVEL_OK;
    return refuse(index, std::string("the exponent of the ") + model_name(model) + " model is " +
                             number(exponent) + ", it must be " + range);
}

}  // namespace

const char *model_name(int model) {
    static const char *const names[] = {"exponential", "gaussian", "spherical",
                                        "cardinal sine", "stable", "gamma",
                                        "cubic", "nugget", "power"};
    return model >= 1 && model <= 9 ? names[model - 1] : "unknown";
}

bool model_has_sill(int model) { return model != ZORVEL_MODEL_POWER; }

zorvel_status check_structure_count(int count) {
    if (count >= 1) return ZORVEL_OK;
    return fail(ZORVEL_ERR_INPUT, "the covariance needs at least one structure, got " +
                                      std::to_string(count));
}

zorvel_status check_structure_items(int index, double weight, int model, double exponent,
                                    const double length[3], ZeroLength zero_length) {
    if (model < 1 || model > 9)
        return refuse(index, "the model type is " + std::to_string(model) +
                                 ", it must be 1 to 9 (1 exponential, 2 gaussian, 3 spherical, "
                                 "4 cardinal sine, 5 stable, 6 gamma, 7 cubic, 8 nugget, 9 power)");
    if (!std::isfinite(weight) || weight < 0.0)
        return refuse(index, "the weight is " + number(weight) + ", it must be finite and not negative");
    for (int k = 0; k < 3; ++k) {
        const double l = length[k];
        const bool zero_refused = zero_length == ZeroLength::refused && model != ZORVEL_MODEL_NUGGET;
        if (!std::isfinite(l) || l < 0.0 || (l == 0.0 && zero_refused))
            return refuse(index, std::string("the correlation length along the ") + kAxisNames[k] +
                                     " axis is " + number(l) + ", it must be " +
                                     (zero_refused ? "positive" : "not negative") + " and finite");
        // Lengths are divided by: a subnormal one overflows.
        if (l > 0.0 && l < DBL_MIN)
            return refuse(index, std::string("the correlation length along the ") + kAxisNames[k] +
                                     " axis is " + number(l) + ", below the smallest normal double " +
                                     number(DBL_MIN) + " (dividing by it overflows)");
    }
    return check_exponent(index, model, exponent);
}

double axis_length(const double v[3]) {
    const double squares = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    if (std::isfinite(squares) && squares >= DBL_MIN) return std::sqrt(squares);
    // Squares that overflowed or underflowed: the components over the largest.
    double largest = 0.0;
    for (int k = 0; k < 3; ++k) {
        if (!std::isfinite(v[k])) return HUGE_VAL;
        largest = std::max(largest, std::fabs(v[k]));
    }
    if (largest == 0.0) return 0.0;
    double scaled = 0.0;
    for (int k = 0; k < 3; ++k) scaled += (v[k] / largest) * (v[k] / largest);
    return largest * std::sqrt(scaled);
}

zorvel_status check_structure_axes(int index, const double axis1[3], const double axis2[3]) {
    const double n1 = axis_length(axis1), n2 = axis_length(axis2);
    for (int k = 0; k < 2; ++k) {
        const double n = k == 0 ? n1 : n2;
        if (!(n > 0.0) || !std::isfinite(n))
            return refuse(index, std::string("the ") + kAxisNames[k] +
                                     " axis has no usable length (it is zero or not finite)");
    }
    // Of the unit axes: the products of long axes' components would overflow.
    double cosine = 0.0;
    for (int k = 0; k < 3; ++k) cosine += (axis1[k] / n1) * (axis2[k] / n2);
    if (std::fabs(cosine) <= kAxisCosineTolerance) return ZORVEL_OK;
    return refuse(index, "the first and second axes are not orthogonal (cosine of their angle " +
                             number(cosine) + ", at most 1e-6 in magnitude is accepted)");
}

RecordAxes judge_record_axes(const double axis1[3], const double axis2[3], double *product) {
    const double first_length = axis_length(axis1);
    if (!(first_length > 0.0) || !std::isfinite(first_length)) return RecordAxes::first_unusable;
    const double unit[3] = {axis1[0] / first_length, axis1[1] / first_length, axis1[2] / first_length};
    const double scalar = unit[0] * axis2[0] + unit[1] * axis2[1] + unit[2] * axis2[2];
    if (product != nullptr) *product = scalar;
    if (!(std::fabs(scalar) <= kAxisCosineTolerance)) return RecordAxes::not_orthogonal;
    const double second_length = axis_length(axis2);
    if (!(second_length > 0.0) || !std::isfinite(second_length)) return RecordAxes::second_unusable;
    return RecordAxes::accepted;
}

zorvel_status check_record_axes(int index, const double axis1[3], const double axis2[3]) {
    double product = 0.0;
    switch (judge_record_axes(axis1, axis2, &product)) {
        case RecordAxes::accepted: return ZORVEL_OK;
        case RecordAxes::first_unusable:
            return refuse(index, "the first axis has no usable length (it is zero or not finite)");
        case RecordAxes::second_unusable:
            return refuse(index, "the second axis has no usable length (it is zero or not finite)");
        case RecordAxes::not_orthogonal: break;
    }
    return refuse(index, "the first and second axes are not orthogonal (the unit first axis and the second "
                         "axis have a scalar product of " + number(product) + ", at most 1e-6 in magnitude is accepted)");
}

zorvel_status check_structure(int index, const zorvel_structure &s) {
    const zorvel_status items =
        check_structure_items(index, s.weight, s.model, s.exponent, s.length, ZeroLength::refused);
    if (items != ZORVEL_OK) return items;
    return check_structure_axes(index, s.axis1, s.axis2);
}

zorvel_status check_grid_axes(const int cells[3], const double spacing[3]) {
    if (cells == nullptr || spacing == nullptr)
        return fail(ZORVEL_ERR_INPUT, "the cell counts and cell sizes must be given");
    for (int d = 0; d < 3; ++d) {
        if (!usable_cell_count(cells[d]))
            return fail(ZORVEL_ERR_INPUT, std::string("the cell count along ") + kGridAxes[d] + " is " +
                                              std::to_string(cells[d]) + ", it must be at least 1");
        if (!usable_cell_size(spacing[d]))
            return fail(ZORVEL_ERR_INPUT, std::string("the cell size along ") + kGridAxes[d] + " is " +
                                              number(spacing[d]) + ", it must be positive and finite");
    }
    return ZORVEL_OK;
}

zorvel_status check_grid(const int cells[3], const double spacing[3]) {
    const zorvel_status axes = check_grid_axes(cells, spacing);
    if (axes != ZORVEL_OK) return axes;
    long long product = 1;
    for (int d = 0; d < 3; ++d) {
        product *= cells[d];
        if (product > INT_MAX)
            return fail(ZORVEL_ERR_SIZE, "the grid of " + std::to_string(cells[0]) + " x " +
                                             std::to_string(cells[1]) + " x " + std::to_string(cells[2]) +
                                             " cells has more cells than an int counts (2147483647)");
    }
    return ZORVEL_OK;
}

zorvel_status check_seed(long seed) {
    if (seed >= -kLargestSeedMagnitude && seed <= kLargestSeedMagnitude) return ZORVEL_OK;
    return fail(ZORVEL_ERR_INPUT, "the seed is " + std::to_string(seed) +
                                      ", its magnitude must be at most 2147483562");
}

zorvel_status check_field_type(int kind) {
    if (kind >= ZORVEL_KIND_NORMAL && kind <= ZORVEL_KIND_LOG10NORMAL) return ZORVEL_OK;
    return fail(ZORVEL_ERR_INPUT, "the field type is " + std::to_string(kind) +
                                      ", it must be 0 (normal), 1 (lognormal) or 2 (base-10 lognormal)");
}

zorvel_status check_variance(double variance) {
    if (std::isfinite(variance) && variance >= 0.0) return ZORVEL_OK;
    return fail(ZORVEL_ERR_INPUT, "the variance is " + number(variance) +
                                      ", it must be finite and not negative");
}

namespace {
// The position of the first value that is not finite, `count` when all are; the
// same answer for any thread count.
std::size_t first_non_finite(const double *values, std::size_t count, int threads) {
    constexpr std::size_t kPiece = 1 << 15;
    const std::size_t pieces = (count + kPiece - 1) / kPiece;
    std::vector<std::size_t> first_bad(pieces, count);
    parallel_for(pieces, threads, [&](std::size_t p) {
        const std::size_t end = std::min(count, (p + 1) * kPiece);
        for (std::size_t i = p * kPiece; i < end; ++i)
            if (!std::isfinite(values[i])) {
                first_bad[p] = i;
                return;
            }
    });
    return pieces == 0 ? count : *std::min_element(first_bad.begin(), first_bad.end());
}
}  // namespace

zorvel_status check_field_values(const char *field, const double *values, const int cells[3], int threads) {
    const std::size_t count = static_cast<std::size_t>(cells[0]) * cells[1] * cells[2];
    const std::size_t bad = first_non_finite(values, count, threads);
    if (bad == count) return ZORVEL_OK;
    const std::size_t nx = static_cast<std::size_t>(cells[0]), ny = static_cast<std::size_t>(cells[1]);
    return fail(ZORVEL_ERR_INPUT, std::string("the ") + field + " of cell (" + std::to_string(bad % nx) + ", " +
                                      std::to_string(bad / nx % ny) + ", " + std::to_string(bad / nx / ny) +
                                      ") is " + number(values[bad]) + ", it must be finite");
}

zorvel_status check_vector(const char *vector, const double values[3], bool nonzero) {
    if (values == nullptr) return fail(ZORVEL_ERR_INPUT, std::string("the ") + vector + " must be given");
    for (int d = 0; d < 3; ++d)
        if (!std::isfinite(values[d]))
            return fail(ZORVEL_ERR_INPUT, std::string("the ") + vector + "'s component along " + kGridAxes[d] +
                                              " is " + number(values[d]) + ", it must be finite");
    if (nonzero && values[0] == 0.0 && values[1] == 0.0 && values[2] == 0.0)
        return fail(ZORVEL_ERR_INPUT, std::string("the ") + vector + " must not be zero");
    return ZORVEL_OK;
}

zorvel_status check_gradient_reach(const double gradient[3], const int cells[3], const double spacing[3]) {
    for (int d = 0; d < 3; ++d) {
        const double extent = spacing[d] * cells[d];
        if (std::isfinite(std::fabs(gradient[d]) * extent)) continue;
        return fail(ZORVEL_ERR_INPUT, std::string("the head gradient's component along ") + kGridAxes[d] + " is " +
                                          number(gradient[d]) + ": over the grid's extent of " + number(extent) +
                                          " it gives a head beyond the range of a double");
    }
    return ZORVEL_OK;
}

zorvel_status check_statistics(double mean, double variance, int kind) {
    zorvel_status status = check_field_type(kind);
    if (status != ZORVEL_OK) return status;
    if (!std::isfinite(mean))
        return fail(ZORVEL_ERR_INPUT, "the mean is " + number(mean) + ", it must be finite");
    if ((status = check_variance(variance)) != ZORVEL_OK || kind == ZORVEL_KIND_NORMAL) return status;
    // The largest exponent whose exponential is a double: ln(DBL_MAX), or log10(DBL_MAX).
    const double largest = kind == ZORVEL_KIND_LOGNORMAL ? std::log(DBL_MAX) : std::log10(DBL_MAX);
    const double reach = std::fabs(mean) + kLognormalReach * std::sqrt(variance);
    if (reach <= largest) return ZORVEL_OK;
    return fail(ZORVEL_ERR_INPUT, "the mean " + number(mean) + " and the variance " + number(variance) +
                                      " overflow the " + (kind == ZORVEL_KIND_LOGNORMAL ? "lognormal" : "base-10 lognormal") +
                                      " field: |mean| + 10 standard deviations must be at most " + number(largest) +
                                      ", the largest exponent of a double");
}

zorvel_status check_weight_sum(double sum) {
    if (sum <= kLargestSill) return ZORVEL_OK;
    return fail(ZORVEL_ERR_INPUT, "the weights sum to " + number(sum) + ", at most " + number(kLargestSill) +
                                      " is accepted (the covariance summed over the grid would overflow)");
}

zorvel_status check_values(const char *what, const double *values, std::size_t count, int threads) {
    const std::size_t bad = first_non_finite(values, count, threads);
    if (bad == count) return ZORVEL_OK;
    return fail(ZORVEL_ERR_INPUT, std::string("the ") + what + " at position " + std::to_string(bad) + " is " +
                                      number(values[bad]) + ", it must be finite");
}

zorvel_status check_record_structures(const vario_mod &v) {
    if (check_structure_count(v.Nvario) != ZORVEL_OK) return ZORVEL_ERR_INPUT;
    for (int s = 0; s < v.Nvario; ++s) {
        const zorvel_status status = check_structure_items(s, v.var[s], v.vario[s], v.alpha[s],
                                                           v.scf + 3 * s, ZeroLength::means_one);
        if (status != ZORVEL_OK) return status;
    }
    double sum = 0.0;
    for (int s = 0; s < v.Nvario; ++s) sum += v.var[s];
    return check_weight_sum(sum);
}

}  // namespace zorvel
