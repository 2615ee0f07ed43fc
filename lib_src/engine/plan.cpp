#include "engine/plan.h"

#include <algorithm>
#include <array>
#include <string>

#include "base/failure.h"
#include "base/extended_grid.h"
#include "base/settings.h"

namespace zorvel {

Plan::Plan(std::shared_ptr<const CovarianceModel> model, const grid_mod &grid, const PlanSettings &settings)
    : model_(std::move(model)), grid_(grid), settings_(settings) {}

zorvel_status Plan::make_engine() {
    engine_.reset();  // its memory is free for the next one
    const vario_mod record = model_->record();
    NodeCovariance node;
    if (replaced_)
        node = [replaced = replaced_, n = std::array<int, 3>{n_[0], n_[1], n_[2]}](int a, int b, int c) {
            return replaced->at(a, b, c, n.data());
        };
    return settings_.transform == FftBackend::fftw
               ? make_fftw_engine(record, grid_, n_, settings_.padding, settings_.threads, settings_.allocation,
                                  engine_, node, settings_.effort)
               : make_reference_engine(record, grid_, n_, settings_.padding, settings_.allocation, engine_, node);
}

// Grows the extension while the spectrum has negative mass that matters and
// the node count fits an int.
zorvel_status Plan::grow_against_negative_mass() {
    int sized[3] = {n_[0], n_[1], n_[2]};
    return grow_embedding(
        grid_, settings_.tolerance, sized,
        [this](const int grown[3]) {
            return ExtendedGrid(grown).usable() && double(grown[0]) * grown[1] * grown[2] <= embedding_.max_nodes;
        },
        [this](const int dims[3]) {
            std::copy(dims, dims + 3, n_);
            return make_engine();
        },
        [this] { return engine_->negative_mass(); });
}

zorvel_status Plan::size_given(const std::array<int, 3> &given) {
    const int cells[3] = {grid_.NX, grid_.NY, grid_.NZ};
    for (int d = 0; d < 3; ++d)
        if (given[d] < cells[d])
            return fail(ZORVEL_ERR_INPUT, std::string("the given extended grid has ") + std::to_string(given[d]) +
                                              " nodes along " + "xyz"[d] + ", fewer than the grid's " +
                                              std::to_string(cells[d]) + " cells");
    std::copy(given.begin(), given.end(), n_);
    if (!ExtendedGrid(n_).usable())
        return fail(ZORVEL_ERR_SIZE, "the given extended grid has more nodes than an int counts");
    return ZORVEL_OK;
}

zorvel_status Plan::create(std::shared_ptr<const CovarianceModel> model, const grid_mod &grid,
                           const PlanSettings &settings, std::unique_ptr<Plan> &plan) {
    std::unique_ptr<Plan> made(new Plan(std::move(model), grid, settings));
    const auto &given = settings.extended;
    const bool sized_by_caller = given[0] > 0 && given[1] > 0 && given[2] > 0;
    zorvel_status status = ZORVEL_OK;
    if (sized_by_caller) {
        status = made->size_given(given);
        if (status == ZORVEL_OK) status = made->make_engine();
        std::copy(made->n_, made->n_ + 3, made->embedding_.n);
    } else if (settings.padding == Padding::exact) {
        status = made->choose_exact_embedding();
        if (status == ZORVEL_OK) status = made->fit_levels();
    } else {
        status = size_extended_grid(*made->model_, grid, settings.padding, settings.tolerance, made->n_);
        if (status == ZORVEL_OK) status = made->make_engine();
        std::copy(made->n_, made->n_ + 3, made->embedding_.n);
    }
    if (status != ZORVEL_OK) return status;
    made->order_ = NoiseOrder{grid.NX, grid.NY, grid.NZ, made->n_[0], made->n_[1], made->n_[2],
                              settings.padding == Padding::exact};
    plan = std::move(made);
    return ZORVEL_OK;
}

namespace {
zorvel_status interrupted() { return fail(ZORVEL_ERR_INTERRUPTED, "the draw was interrupted"); }
}  // namespace

DrawPlace Plan::draw_place() const {
    const double dx[3] = {grid_.DX, grid_.DY, grid_.DZ};
    return DrawPlace{order_, spectral_domain(n_, dx), plane_values(), settings_.threads};
}

zorvel_status Plan::refuse(const DrawSource &source, const DrawPlace &place) const {
    if (spent_) return fail(ZORVEL_ERR_INPUT, "the plan's last draw has been made");
    return source.check(place);
}

bool Plan::finishes_field() const { return embedding_.field_scale != 1.0 || (replaced_ && replaced_->intrinsic()); }

// The work array becomes the field where that costs nothing more: always for
// the last draw; while the plan stays usable only where the engine draws the
// noise in the spectrum itself, since the other roads take the field's planes
// out as the transforms finish them, while they are in cache.
zorvel_status Plan::run(DrawSource &source, FieldSink &sink) {
    const DrawPlace place = draw_place();
    const zorvel_status refused = refuse(source, place);
    if (refused != ZORVEL_OK) return refused;
    const bool work_becomes_field =
        sink.hands_over() && (sink.spends_plan() || source.road() == DrawSource::Road::spectrum);
    if (sink.hands_over() && !work_becomes_field && !sink.make_array(cells()))
        return fail(ZORVEL_ERR_MEMORY, "not enough memory for the field");
    engine_->restore();
    DrawProgress progress(settings_.progress, settings_.progress_data);
    if (progress.ask(0.0)) return interrupted();
    progress.start_polling();
    if (!filter(source, place, taker(sink, work_becomes_field), progress)) return interrupted();
    if (work_becomes_field) {
        const zorvel_status handed = hand_over(sink);
        if (handed != ZORVEL_OK) return handed;
    }
    if (progress.stop_after(0.9)) return interrupted();
    progress.stop_polling();  // the field's finishing must run to its end
    finish_field(sink.field(), source, place);
    sink.finish(cells(), settings_.threads, !finishes_field() && !work_becomes_field);
    source.advance();
    progress.ask(1.0);
    return ZORVEL_OK;
}

// The kind goes into the pass that takes the field out unless the embedding
// still has to finish the field.
SpectralEngine::Planes Plan::taker(FieldSink &sink, bool work_becomes_field) const {
    if (work_becomes_field) return nullptr;
    return sink.taker(*engine_, grid_, !finishes_field());
}

// A sequence is placed first (to 0.3 of the progress); a planes road places
// its noise within the filter, piece by piece, as the spectrum road draws its
// modes; `take` takes the field's planes out as they are done. False: stopped.
bool Plan::filter(DrawSource &source, const DrawPlace &place, const SpectralEngine::Planes &take,
                  DrawProgress &progress) {
    SpectralEngine &engine = *engine_;
    const int threads = settings_.threads;
    const DrawSource::Road road = source.road();
    if (road == DrawSource::Road::sequence) {
        if (!order_.whole_grid) engine.clear_outside_field(threads);
        source.place_sequence(place, engine, [&](double done) { return progress.stop_within(0.3 * done); });
        if (progress.stop_after(0.3)) return false;
    }
    progress.enter(0.5);
    if (road == DrawSource::Road::spectrum) {
        engine.filter_spectral(threads, source.spectral_key(place), take);
        return true;
    }
    SpectralEngine::Planes place_planes;
    if (road == DrawSource::Road::planes)
        place_planes = [&](std::size_t z0, std::size_t z1) { source.place_planes(place, engine, z0, z1); };
    engine.filter_planes(threads, order_.whole_grid, place_planes, take);
    return true;
}

zorvel_status Plan::hand_over(FieldSink &sink) {
    if (sink.spends_plan()) spent_ = true;
    double *taken = engine_->hand_over(settings_.threads, sink.spends_plan());
    if (taken == nullptr) return fail(ZORVEL_ERR_MEMORY, "the field could not be handed over");
    sink.receive(taken);
    return ZORVEL_OK;
}

void Plan::finish_field(double *field, DrawSource &source, const DrawPlace &place) const {
    double plane_noise[3] = {0.0, 0.0, 0.0};
    if (place.plane_values > 0) source.plane_deviates(place, plane_noise);
    finish_field(field, plane_noise);
}

}  // namespace zorvel
