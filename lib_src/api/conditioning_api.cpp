// Conditioning on measured values: kriging and conditioned realisations.
#include <cstdint>

#include "base/failure.h"
#include "handles/handles.h"
#include "model/checks.h"

namespace {

// Only the arithmetic tells whether kriging overflowed (values of 1e308 are
// finite, their weighted sums need not be).
zorvel_status finite_result(zorvel_status status, const zorvel_conditioning *conditioning, const char *what,
                            const double *field, std::size_t fields = 1) {
    if (status != ZORVEL_OK) return status;
    if ((status = zorvel::check_values("computed field value", field, fields * conditioning->cells, 1)) ==
        ZORVEL_OK)
        return status;
    return zorvel::fail(status, std::string(what) + ": " + zorvel::last_error_text() + " (the kriging overflowed)");
}

// Each data point takes its 3 coordinates, a value and its cell: a count beyond
// what memory can index is refused as such.
constexpr std::size_t kLargestPointCount = SIZE_MAX / (8 * sizeof(double));

}  // namespace

namespace {

zorvel_status settings_from(const zorvel_conditioning_options *options, zorvel::ConditioningSettings &settings) {
    using namespace zorvel;
    settings = ConditioningSettings{};
    if (options == nullptr) return ZORVEL_OK;
    switch (options->method) {
        case ZORVEL_KRIGING_SIMPLE: settings.method = KrigingMethod::simple; break;
        case ZORVEL_KRIGING_ORDINARY: settings.method = KrigingMethod::ordinary; break;
        default:
            return fail(ZORVEL_ERR_INPUT, "the kriging method " + std::to_string(options->method) +
                                              " is not ZORVEL_KRIGING_SIMPLE or ZORVEL_KRIGING_ORDINARY");
    }
    switch (options->solver) {
        case ZORVEL_SOLVER_AUTO: settings.road = SolverRoad::automatic; break;
        case ZORVEL_SOLVER_DENSE: settings.road = SolverRoad::dense; break;
        case ZORVEL_SOLVER_ITERATIVE: settings.road = SolverRoad::iterative; break;
        case ZORVEL_SOLVER_CONVOLUTION: settings.road = SolverRoad::convolution; break;
        default:
            return fail(ZORVEL_ERR_INPUT, "the solver " + std::to_string(options->solver) +
                                              " is not ZORVEL_SOLVER_AUTO, _DENSE, _ITERATIVE or _CONVOLUTION");
    }
    settings.measurement_variance = options->measurement_variance;
    settings.tolerance = options->tolerance;
    settings.neighbours = options->neighbours;
    settings.max_iterations = options->max_iterations;
    settings.training_solves = options->training_solves;
    return ZORVEL_OK;
}

}  // namespace

extern "C" void zorvel_conditioning_options_init(zorvel_conditioning_options *options) {
    if (options == nullptr) return;
    const zorvel::ConditioningSettings defaults;
    *options = zorvel_conditioning_options{ZORVEL_KRIGING_SIMPLE, ZORVEL_SOLVER_AUTO, nullptr, defaults.tolerance,
                                           defaults.neighbours, 0, -1};
}

extern "C" zorvel_status zorvel_conditioning_create_with(zorvel_plan *plan, const double *points, size_t count,
                                                         const zorvel_conditioning_options *options,
                                                         zorvel_conditioning **conditioning) {
    using namespace zorvel;
    return guarded("zorvel_conditioning_create", [&] {
        if (plan != nullptr && !live(plan)) return refuse_dead("zorvel_conditioning_create");
        if (plan == nullptr || conditioning == nullptr)
            return fail(ZORVEL_ERR_INPUT,
                        "zorvel_conditioning_create: the plan or the place for the conditioning is missing");
        if (count > kLargestPointCount)
            return fail(ZORVEL_ERR_SIZE, "zorvel_conditioning_create: " + std::to_string(count) +
                                             " data points are more than memory can index");
        ConditioningSettings settings;
        zorvel_status status = settings_from(options, settings);
        if (status != ZORVEL_OK) return status;
        std::unique_ptr<Conditioning> made;
        status = Conditioning::create(*plan->plan, points, count, settings, made);
        if (status != ZORVEL_OK) return status;
        *conditioning = new zorvel_conditioning{std::move(made), plan->plan->cells(), {}};
        return ZORVEL_OK;
    });
}

extern "C" zorvel_status zorvel_conditioning_create(zorvel_plan *plan, const double *points, size_t count,
                                                    zorvel_conditioning **conditioning) {
    return zorvel_conditioning_create_with(plan, points, count, nullptr, conditioning);
}

extern "C" void zorvel_conditioning_destroy(zorvel_conditioning *conditioning) {
    zorvel::destroy_handle(conditioning, "zorvel_conditioning_destroy");
}

extern "C" size_t zorvel_conditioning_count(const zorvel_conditioning *conditioning) {
    return zorvel::live(conditioning) ? conditioning->conditioning->data().count() : 0;
}

extern "C" size_t zorvel_conditioning_cells(const zorvel_conditioning *conditioning) {
    return zorvel::live(conditioning) ? conditioning->conditioning->data().cells() : 0;
}

extern "C" size_t zorvel_conditioning_merged(const zorvel_conditioning *conditioning) {
    return zorvel::live(conditioning) ? conditioning->conditioning->data().merged() : 0;
}

extern "C" int zorvel_conditioning_solver(const zorvel_conditioning *conditioning) {
    if (!zorvel::live(conditioning)) return ZORVEL_SOLVER_AUTO;
    return conditioning->conditioning->dense() ? ZORVEL_SOLVER_DENSE : ZORVEL_SOLVER_ITERATIVE;
}

extern "C" int zorvel_conditioning_iterations(const zorvel_conditioning *conditioning) {
    return zorvel::live(conditioning) ? conditioning->conditioning->last_iterations() : 0;
}

extern "C" zorvel_status zorvel_conditioning_krige(zorvel_conditioning *conditioning, const double *values,
                                                   double *kriged) {
    using namespace zorvel;
    return guarded("zorvel_conditioning_krige", [&] {
        if (conditioning != nullptr && !live(conditioning)) return refuse_dead("zorvel_conditioning_krige");
        if (conditioning == nullptr || kriged == nullptr)
            return fail(ZORVEL_ERR_INPUT, "zorvel_conditioning_krige: the conditioning or the kriged field is missing");
        return finite_result(conditioning->conditioning->krige(values, kriged), conditioning,
                             "zorvel_conditioning_krige", kriged);
    });
}

extern "C" zorvel_status zorvel_conditioning_apply(zorvel_conditioning *conditioning, const double *values,
                                                   const double *field, double *conditioned) {
    using namespace zorvel;
    return guarded("zorvel_conditioning_apply", [&] {
        if (conditioning != nullptr && !live(conditioning)) return refuse_dead("zorvel_conditioning_apply");
        if (conditioning == nullptr || field == nullptr || conditioned == nullptr)
            return fail(ZORVEL_ERR_INPUT,
                        "zorvel_conditioning_apply: the conditioning, the field or the conditioned field is missing");
        return finite_result(conditioning->conditioning->condition(values, field, conditioned), conditioning,
                             "zorvel_conditioning_apply", conditioned);
    });
}

extern "C" zorvel_status zorvel_conditioning_draw(zorvel_conditioning *conditioning, const double *values,
                                                  zorvel_noise *noise, size_t count, double *fields) {
    using namespace zorvel;
    return guarded("zorvel_conditioning_draw", [&] {
        if ((conditioning != nullptr && !live(conditioning)) || (noise != nullptr && !live(noise)))
            return refuse_dead("zorvel_conditioning_draw");
        if (conditioning == nullptr || noise == nullptr || (fields == nullptr && count > 0))
            return fail(ZORVEL_ERR_INPUT,
                        "zorvel_conditioning_draw: the conditioning, the noise or the fields are missing");
        return finite_result(conditioning->conditioning->draw(values, noise->stream, count, fields), conditioning,
                             "zorvel_conditioning_draw", fields, count);
    });
}

extern "C" zorvel_status zorvel_conditioning_variance_at(zorvel_conditioning *conditioning, const double *points,
                                                         size_t count, double *variance) {
    using namespace zorvel;
    return guarded("zorvel_conditioning_variance_at", [&] {
        if (conditioning != nullptr && !live(conditioning)) return refuse_dead("zorvel_conditioning_variance_at");
        if (conditioning == nullptr || ((points == nullptr || variance == nullptr) && count > 0))
            return fail(ZORVEL_ERR_INPUT,
                        "zorvel_conditioning_variance_at: the conditioning, the points or the variances are missing");
        return conditioning->conditioning->variance_at(points, count, variance);
    });
}

extern "C" zorvel_status zorvel_conditioning_variance_field(zorvel_conditioning *conditioning, zorvel_noise *noise,
                                                            size_t realisations, double *variance, int *exact) {
    using namespace zorvel;
    return guarded("zorvel_conditioning_variance_field", [&] {
        if ((conditioning != nullptr && !live(conditioning)) || (noise != nullptr && !live(noise)))
            return refuse_dead("zorvel_conditioning_variance_field");
        if (conditioning == nullptr || variance == nullptr || exact == nullptr)
            return fail(ZORVEL_ERR_INPUT,
                        "zorvel_conditioning_variance_field: the conditioning, the variance field or the place "
                        "for the method is missing");
        bool is_exact = false;
        const zorvel_status status = conditioning->conditioning->variance_field(
            noise != nullptr ? &noise->stream : nullptr, realisations, variance, is_exact);
        if (status == ZORVEL_OK) *exact = is_exact ? 1 : 0;
        return status;
    });
}
