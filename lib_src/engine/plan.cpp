#include "engine/plan.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>

#include "base/failure.h"
#include "base/extended_grid.h"
#include "base/parallel.h"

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

bool Plan::stop_requested(double fraction) const {
    return settings_.progress != nullptr && settings_.progress(settings_.progress_data, fraction) != 0;
}

namespace {
// How often the progress callback is asked within a stage.
constexpr std::chrono::milliseconds kPollInterval{100};
// The stream is drawn in slices of this many deviates, with a question between them.
constexpr std::uint64_t kNoiseSlice = std::uint64_t{1} << 22;

zorvel_status interrupted() { return fail(ZORVEL_ERR_INTERRUPTED, "the draw was interrupted"); }
}  // namespace

// The stages: noise onto the extended grid (fraction 0 to 0.3), filter (to
// 0.9), field taken out. The progress callback is asked between them and,
// through the StopPoll, now and then within them, always on this thread.
// take_field(engine, threads, filtered) filters and takes the field out;
// filtered() tells, once the filter has run, whether to stop.
template <class PlaceNoise, class TakeField>
zorvel_status Plan::run(const PlaceNoise &place_noise, const TakeField &take_field) {
    if (spent_) return fail(ZORVEL_ERR_INPUT, "the plan's last draw has been made");
    if (stop_requested(0.0)) return interrupted();
    double fraction = 0.0;
    std::optional<StopPoll> poll;
    if (settings_.progress != nullptr) poll.emplace([&] { return stop_requested(fraction); }, kPollInterval);
    const auto stop_within = [&](double reached) {
        fraction = reached;
        return poll && poll->check();
    };
    const auto stop_after = [&](double reached) {
        fraction = reached;
        return (poll && poll->stopped()) || stop_requested(reached);
    };

    const int threads = settings_.threads;
    if (!order_.whole_grid) engine_->clear_outside_field(threads);
    SpectralEngine &engine = *engine_;
    place_noise([&engine](std::size_t a, std::size_t b, std::size_t c) { return engine.node(a, b, c); },
                [&](double done) { return stop_within(0.3 * done); });
    if (stop_after(0.3)) return interrupted();
    const zorvel_status taken = take_field(engine, threads, [&] { return stop_after(0.9); });
    if (taken != ZORVEL_OK) return taken;
    if (poll && poll->stopped()) return interrupted();
    stop_requested(1.0);
    return ZORVEL_OK;
}

template <class PlaceNoise>
zorvel_status Plan::run_into(const PlaceNoise &place_noise, double *field) {
    const grid_mod grid = grid_;
    return run(place_noise, [&](SpectralEngine &engine, int threads, const auto &filtered) {
        engine.filter(threads);
        if (filtered()) return interrupted();
        parallel_for(grid.NZ, threads, [&](std::size_t c) {
            for (std::size_t b = 0; b < static_cast<std::size_t>(grid.NY); ++b)
                std::memcpy(field + field_index(grid, 0, b, c), engine.row(b, c), grid.NX * sizeof(double));
        });
        return ZORVEL_OK;
    });
}

template <class PlaceNoise>
zorvel_status Plan::run_once(const PlaceNoise &place_noise, double **field) {
    double *taken = nullptr;
    const zorvel_status status = run(place_noise, [&](SpectralEngine &engine, int threads, const auto &filtered) {
        spent_ = true;
        taken = engine.filter_and_hand_over(threads);
        return filtered() ? interrupted() : ZORVEL_OK;
    });
    if (status == ZORVEL_OK) {
        *field = taken;
    } else {
        std::free(taken);
    }
    return status;
}

namespace {
// Stream positions [0, count) scattered by `order` onto the work array.
template <class Node>
void scatter_given(const NoiseOrder &order, const double *noise, int threads, const Node &node) {
    const std::uint64_t piece = chunk_size(1 << 16);
    const std::uint64_t count = order.count();
    parallel_for((count + piece - 1) / piece, threads, [&](std::size_t k) {
        const std::uint64_t first = k * piece;
        const std::size_t n = static_cast<std::size_t>(std::min(piece, count - first));
        order.scatter(first, noise + first, n, node);
    });
}
}  // namespace

zorvel_status Plan::convolve(const double *noise, double *field) {
    const zorvel_status status =
        run_into([&](const auto &node, const auto &) { scatter_given(order_, noise, settings_.threads, node); },
                 field);
    if (status == ZORVEL_OK) finish_field(field, noise + order_.count());
    return status;
}

zorvel_status Plan::convolve_once(const double *noise, double **field) {
    const zorvel_status status =
        run_once([&](const auto &node, const auto &) { scatter_given(order_, noise, settings_.threads, node); },
                 field);
    if (status == ZORVEL_OK) finish_field(*field, noise + order_.count());
    return status;
}

zorvel_status Plan::draw_once(const NoiseFill &fill, double **field) {
    const NoiseOrder order = order_;
    // The intrinsic embedding's plane takes the deviates after the grid's.
    const std::uint64_t count = order.count();
    double plane_noise[3] = {0.0, 0.0, 0.0};
    const zorvel_status status = run_once(
        [&](const auto &node, const auto &) {
            fill(noise_count(), settings_.threads, [&](std::uint64_t first, const double *values, std::size_t k) {
                const std::size_t on_grid =
                    first < count ? static_cast<std::size_t>(std::min<std::uint64_t>(k, count - first)) : 0;
                if (on_grid > 0) order.scatter(first, values, on_grid, node);
                for (std::size_t i = on_grid; i < k; ++i) plane_noise[first + i - count] = values[i];
            });
        },
        field);
    if (status == ZORVEL_OK) finish_field(*field, plane_noise);
    return status;
}

zorvel_status Plan::draw(GaussianStream &stream, double *field) { return draw_stream(stream, field); }

zorvel_status Plan::draw(CounterStream &stream, double *field) {
    const zorvel_status status = draw_stream(stream, field);
    if (status == ZORVEL_OK) stream.next_realisation();
    return status;
}

template <class Stream>
zorvel_status Plan::draw_stream(Stream &stream, double *field) {
    const NoiseOrder order = order_;
    const int threads = settings_.threads;
    // The stream advances only when the draw completes, so that an interrupted
    // draw can be repeated with the same noise.
    Stream advanced = stream;
    const zorvel_status status = run_into(
        [&](const auto &node, const auto &stop_within) {
            const std::uint64_t count = order.count();
            for (std::uint64_t slice = 0; slice < count; slice += kNoiseSlice) {
                const std::uint64_t n = std::min(kNoiseSlice, count - slice);
                advanced.fill_to(n, threads, [&](std::uint64_t first, const double *values, std::size_t k) {
                    order.scatter(slice + first, values, k, node);
                });
                if (stop_within(static_cast<double>(slice + n) / static_cast<double>(count))) return;
            }
        },
        field);
    if (status != ZORVEL_OK) return status;
    double plane_noise[3] = {0.0, 0.0, 0.0};
    if (plane_values() > 0) advanced.fill(plane_noise, 3);
    finish_field(field, plane_noise);
    stream = advanced;
    return status;
}

}  // namespace zorvel
