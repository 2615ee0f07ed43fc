// Plans: made once, run many times.
#include <cstdlib>
#include <string>
#include <type_traits>

#include "base/failure.h"
#include "base/settings.h"
#include "engine/noise_source_kinds.h"
#include "engine/plan_options.h"
#include "handles/handles.h"
#include "model/checks.h"

namespace {
grid_mod grid_of(const int cells[3], const double spacing[3]) {
    return grid_mod{cells[0], cells[1], cells[2], spacing[0], spacing[1], spacing[2], 0.0, 0.0, 0.0};
}

// Only the arithmetic can tell whether a field overflowed: a field that is not
// finite everywhere is a failure, never a result.
zorvel_status finite_result(const zorvel::Plan &plan, const char *what, const double *field) {
    const zorvel_status status = zorvel::check_values("computed field value", field, plan.cells(), plan.settings().threads);
    if (status == ZORVEL_OK) return status;
    return zorvel::fail(ZORVEL_ERR_INPUT, std::string(what) + ": " + zorvel::last_error_text() +
                                              " (the field overflowed)");
}
// A field of a kind whose draw found a value that is not finite after the
// kind (or before it, when the kind hides it): named where the field shows it.
zorvel_status kind_not_finite(const zorvel::Plan &plan, const char *what, const double *field) {
    using namespace zorvel;
    if (check_values("transformed field value", field, plan.cells(), plan.settings().threads) != ZORVEL_OK)
        return fail(ZORVEL_ERR_INPUT, std::string(what) + ": " + last_error_text() + " (the field overflowed)");
    return fail(ZORVEL_ERR_INPUT, std::string(what) + ": a computed field value is not finite (the field overflowed)");
}
}  // namespace

extern "C" zorvel_status zorvel_plan_create(const zorvel_model *model, const int cells[3],
                                            const double spacing[3], const zorvel_options *options,
                                            zorvel_plan **plan) {
    const int one[3] = {1, 1, 1};
    return zorvel_plan_create_levels(model, cells, spacing, options, one, plan);
}

extern "C" zorvel_status zorvel_plan_create_levels(const zorvel_model *model, const int cells[3],
                                                   const double spacing[3], const zorvel_options *options,
                                                   const int levels[3], zorvel_plan **plan) {
    using namespace zorvel;
    return guarded("zorvel_plan_create", [&] {
        if (model != nullptr && !live(model)) return refuse_dead("zorvel_plan_create");
        if (model == nullptr || plan == nullptr || levels == nullptr)
            return fail(ZORVEL_ERR_INPUT, "zorvel_plan_create: the model, the levels or the place for the plan is missing");
        zorvel_status status = check_grid(cells, spacing);
        if (status != ZORVEL_OK) return status;
        PlanSettings settings;
        if ((status = resolve_options(options, settings)) != ZORVEL_OK) return status;
        for (int d = 0; d < 3; ++d) {
            if (levels[d] < 1)
                return fail(ZORVEL_ERR_INPUT, std::string("zorvel_plan_create: the level factor along ") + "xyz"[d] +
                                                  " is " + std::to_string(levels[d]) + ", it must be at least 1");
            if (levels[d] > 1 && settings.padding != Padding::exact)
                return fail(ZORVEL_ERR_INPUT, "zorvel_plan_create: levels share the extended domain of exact padding");
            if (cells[d] % levels[d] != 0)
                return fail(ZORVEL_ERR_INPUT, std::string("zorvel_plan_create: the grid's ") + std::to_string(cells[d]) +
                                                  " cells along " + "xyz"[d] + " are no multiple of the level factor " +
                                                  std::to_string(levels[d]));
            settings.levels[d] = levels[d];
        }
        std::unique_ptr<Plan> made;
        status = Plan::create(model->model, grid_of(cells, spacing), settings, made);
        if (status != ZORVEL_OK) return status;
        *plan = new zorvel_plan{std::move(made), {}};
        return ZORVEL_OK;
    });
}

extern "C" zorvel_status zorvel_plan_coarsened(const zorvel_plan *plan, const int factor[3],
                                               const zorvel_options *options, zorvel_plan **coarse) {
    using namespace zorvel;
    return guarded("zorvel_plan_coarsened", [&] {
        if (plan != nullptr && !live(plan)) return refuse_dead("zorvel_plan_coarsened");
        if (plan == nullptr || factor == nullptr || coarse == nullptr)
            return fail(ZORVEL_ERR_INPUT, "zorvel_plan_coarsened: the plan, the factors or the place for the plan is missing");
        const PlanSettings &fine = plan->plan->settings();
        const int threads = options != nullptr ? resolve_threads(options->threads) : fine.threads;
        std::unique_ptr<Plan> made;
        const zorvel_status status =
            options != nullptr ? plan->plan->coarsened(factor, options->progress, options->progress_data, threads, made)
                               : plan->plan->coarsened(factor, fine.progress, fine.progress_data, threads, made);
        if (status != ZORVEL_OK) return fail(status, std::string("zorvel_plan_coarsened: ") + last_error_text());
        *coarse = new zorvel_plan{std::move(made), {}};
        return ZORVEL_OK;
    });
}

extern "C" void zorvel_plan_destroy(zorvel_plan *plan) { zorvel::destroy_handle(plan, "zorvel_plan_destroy"); }

extern "C" void zorvel_plan_extended(const zorvel_plan *plan, int n[3]) {
    if (!zorvel::live(plan) || n == nullptr) return;
    for (int d = 0; d < 3; ++d) n[d] = plan->plan->extended()[d];
}

extern "C" size_t zorvel_plan_cells(const zorvel_plan *plan) {
    return zorvel::live(plan) ? plan->plan->cells() : 0;
}

extern "C" size_t zorvel_plan_noise_count(const zorvel_plan *plan) {
    return zorvel::live(plan) ? static_cast<size_t>(plan->plan->noise_count()) : 0;
}

extern "C" void zorvel_plan_options(const zorvel_plan *plan, zorvel_options *options) {
    if (!zorvel::live(plan) || options == nullptr) return;
    const zorvel::PlanSettings &s = plan->plan->settings();
    options->transform = s.transform == zorvel::FftBackend::fftw ? ZORVEL_TRANSFORM_FFTW : ZORVEL_TRANSFORM_REFERENCE;
    options->threads = s.threads;
    options->padding = s.padding == zorvel::Padding::exact ? ZORVEL_PADDING_EXACT : ZORVEL_PADDING_COMPACT;
    options->padding_tolerance = s.tolerance;
    options->progress = s.progress;
    options->progress_data = s.progress_data;
    options->noise = s.noise;
    options->effort = s.effort == zorvel::FftEffort::measure   ? ZORVEL_EFFORT_MEASURE
                      : s.effort == zorvel::FftEffort::patient ? ZORVEL_EFFORT_PATIENT
                                                               : ZORVEL_EFFORT_ESTIMATE;
    options->embedding = s.embedding == zorvel::EmbeddingChoice::automatic ? ZORVEL_EMBEDDING_AUTO
                         : s.embedding == zorvel::EmbeddingChoice::periodic ? ZORVEL_EMBEDDING_PERIODIC
                                                                             : ZORVEL_EMBEDDING_CUTOFF;
    options->approximate = s.approximate ? 1 : 0;
    options->max_nodes = plan->plan->embedding().max_nodes;
}

extern "C" zorvel_status zorvel_plan_embedding(const zorvel_plan *plan, zorvel_embedding *embedding) {
    using namespace zorvel;
    if (plan == nullptr || embedding == nullptr)
        return fail(ZORVEL_ERR_INPUT, "zorvel_plan_embedding: the plan or the place for the report is missing");
    const EmbeddingReport &r = plan->plan->embedding();
    static const int methods[] = {ZORVEL_EMBEDDING_PERIODIC, ZORVEL_EMBEDDING_CUTOFF, ZORVEL_EMBEDDING_INTRINSIC,
                                  ZORVEL_EMBEDDING_COMPACT};
    embedding->method = methods[static_cast<int>(r.method)];
    for (int d = 0; d < 3; ++d) embedding->extended[d] = r.n[d];
    embedding->negative_mass = r.negative_mass;
    embedding->error_bound = r.error_bound;
    embedding->shape = r.shape;
    embedding->grown = r.grown ? 1 : 0;
    embedding->approximate = r.approximate ? 1 : 0;
    embedding->max_nodes = r.max_nodes;
    return ZORVEL_OK;
}

extern "C" const char *zorvel_embedding_name(int method) {
    switch (method) {
        case ZORVEL_EMBEDDING_PERIODIC: return "periodic";
        case ZORVEL_EMBEDDING_CUTOFF: return "cutoff";
        case ZORVEL_EMBEDDING_INTRINSIC: return "intrinsic";
        case ZORVEL_EMBEDDING_COMPACT: return "compact";
        default: return "unknown";
    }
}

extern "C" double zorvel_plan_negative_mass(const zorvel_plan *plan) {
    return zorvel::live(plan) ? plan->plan->negative_mass() : 0.0;
}

extern "C" zorvel_status zorvel_plan_convolve(zorvel_plan *plan, const double *noise, double *field) {
    using namespace zorvel;
    return guarded("zorvel_plan_convolve", [&] {
        if (plan != nullptr && !live(plan)) return refuse_dead("zorvel_plan_convolve");
        if (plan == nullptr || noise == nullptr || field == nullptr)
            return fail(ZORVEL_ERR_INPUT, "zorvel_plan_convolve: the plan, the noise or the field is missing");
        zorvel_status status = check_values("white noise", noise, static_cast<std::size_t>(plan->plan->noise_count()),
                                            plan->plan->settings().threads);
        if (status != ZORVEL_OK) return fail(status, std::string("zorvel_plan_convolve: ") + last_error_text());
        GivenNoise source(noise);
        FieldSink sink = FieldSink::copy(field);
        status = plan->plan->run(source, sink);
        return status != ZORVEL_OK ? status : finite_result(*plan->plan, "zorvel_plan_convolve", field);
    });
}

extern "C" zorvel_status zorvel_plan_draw(zorvel_plan *plan, zorvel_noise *noise, double *field) {
    using namespace zorvel;
    return guarded("zorvel_plan_draw", [&] {
        if ((plan != nullptr && !live(plan)) || (noise != nullptr && !live(noise)))
            return refuse_dead("zorvel_plan_draw");
        if (plan == nullptr || noise == nullptr || field == nullptr)
            return fail(ZORVEL_ERR_INPUT, "zorvel_plan_draw: the plan, the stream or the field is missing");
        // The finiteness is checked as the field is taken out; the check's own
        // pass names the first value that is not.
        StreamNoise source(noise->stream);
        FieldSink sink = FieldSink::of_kind(field, FieldKind{});
        const zorvel_status status = plan->plan->run(source, sink);
        if (status != ZORVEL_OK || sink.finite()) return status;
        return finite_result(*plan->plan, "zorvel_plan_draw", field);
    });
}

extern "C" zorvel_status zorvel_plan_noise(const zorvel_plan *plan, const zorvel_noise *noise, double *values) {
    using namespace zorvel;
    return guarded("zorvel_plan_noise", [&] {
        if ((plan != nullptr && !live(plan)) || (noise != nullptr && !live(noise)))
            return refuse_dead("zorvel_plan_noise");
        if (plan == nullptr || noise == nullptr || values == nullptr)
            return fail(ZORVEL_ERR_INPUT, "zorvel_plan_noise: the plan, the stream or the values are missing");
        Plan &drawn = *plan->plan;
        if (const SpectralStream *spectral = std::get_if<SpectralStream>(&noise->stream))
            return drawn.spectral_noise(*spectral, values);
        // A copy moves, the caller's stream stays where it stands.
        NoiseSource copy = noise->stream;
        std::visit(
            [&](auto &stream) {
                if constexpr (!std::is_same_v<std::decay_t<decltype(stream)>, SpectralStream>)
                    stream.fill(values, static_cast<std::size_t>(drawn.noise_count()), drawn.settings().threads);
            },
            copy);
        return ZORVEL_OK;
    });
}

extern "C" zorvel_status zorvel_plan_spectrum(zorvel_plan *plan, const zorvel_noise *noise, double *half) {
    using namespace zorvel;
    return guarded("zorvel_plan_spectrum", [&] {
        if ((plan != nullptr && !live(plan)) || (noise != nullptr && !live(noise)))
            return refuse_dead("zorvel_plan_spectrum");
        if (plan == nullptr || noise == nullptr || half == nullptr)
            return fail(ZORVEL_ERR_INPUT, "zorvel_plan_spectrum: the plan, the stream or the values are missing");
        const SpectralStream *spectral = std::get_if<SpectralStream>(&noise->stream);
        if (spectral == nullptr)
            return fail(ZORVEL_ERR_INPUT, "zorvel_plan_spectrum: the spectrum is the spectral stream's; this stream "
                                          "draws its noise in real space");
        return plan->plan->spectrum(*spectral, half);
    });
}

extern "C" zorvel_status zorvel_plan_draw_kind(zorvel_plan *plan, zorvel_noise *noise, double mean, double variance,
                                               int kind, double *field) {
    using namespace zorvel;
    return guarded("zorvel_plan_draw_kind", [&] {
        if ((plan != nullptr && !live(plan)) || (noise != nullptr && !live(noise)))
            return refuse_dead("zorvel_plan_draw_kind");
        if (plan == nullptr || noise == nullptr || field == nullptr)
            return fail(ZORVEL_ERR_INPUT, "zorvel_plan_draw_kind: the plan, the stream or the field is missing");
        zorvel_status status = check_statistics(mean, variance, kind);
        if (status != ZORVEL_OK) return status;
        StreamNoise source(noise->stream);
        FieldSink sink = FieldSink::of_kind(field, FieldKind::of(mean, variance, kind));
        status = plan->plan->run(source, sink);
        if (status != ZORVEL_OK || sink.finite()) return status;
        return kind_not_finite(*plan->plan, "zorvel_plan_draw_kind", field);
    });
}

extern "C" zorvel_status zorvel_plan_draw_new(zorvel_plan *plan, zorvel_noise *noise, double mean, double variance,
                                              int kind, double **field) {
    using namespace zorvel;
    return guarded("zorvel_plan_draw_new", [&] {
        if ((plan != nullptr && !live(plan)) || (noise != nullptr && !live(noise)))
            return refuse_dead("zorvel_plan_draw_new");
        if (plan == nullptr || noise == nullptr || field == nullptr)
            return fail(ZORVEL_ERR_INPUT, "zorvel_plan_draw_new: the plan, the stream or the place for the field is missing");
        zorvel_status status = check_statistics(mean, variance, kind);
        if (status != ZORVEL_OK) return status;
        StreamNoise source(noise->stream);
        FieldSink sink = FieldSink::new_array(FieldKind::of(mean, variance, kind));
        status = plan->plan->run(source, sink);
        if (status != ZORVEL_OK) return status;
        if (!sink.finite()) return kind_not_finite(*plan->plan, "zorvel_plan_draw_new", sink.field());
        *field = sink.release();
        return ZORVEL_OK;
    });
}
