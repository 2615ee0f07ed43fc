#include "engine/plan.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "base/failure.h"
#include "base/extended_grid.h"
#include "base/parallel.h"
#include "fft/real_fft3d.h"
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
    engine_->restore();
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

SpectralEngine::Planes Plan::field_taker(double *field, const FieldKind *to_kind,
                                         std::atomic<bool> &non_finite) const {
    const SpectralEngine &engine = *engine_;
    const grid_mod grid = grid_;
    const std::size_t nz = static_cast<std::size_t>(grid.NZ), ny = static_cast<std::size_t>(grid.NY);
    return [&engine, grid, nz, ny, field, to_kind, &non_finite](std::size_t z0, std::size_t z1) {
        bool all_finite = true;
        for (std::size_t c = z0; c < std::min(z1, nz); ++c)
            for (std::size_t b = 0; b < ny; ++b) {
                double *out = field + field_index(grid, 0, b, c);
                const double *in = engine.row(b, c);
                if (to_kind == nullptr) {
                    std::memcpy(out, in, grid.NX * sizeof(double));
                } else if (to_kind->identity()) {
                    for (std::size_t a = 0; a < static_cast<std::size_t>(grid.NX); ++a) {
                        all_finite &= std::isfinite(in[a]);
                        out[a] = in[a];
                    }
                } else {
                    for (std::size_t a = 0; a < static_cast<std::size_t>(grid.NX); ++a) {
                        const double value = (*to_kind)(in[a]);
                        all_finite &= std::isfinite(in[a]) && std::isfinite(value);
                        out[a] = value;
                    }
                }
            }
        if (!all_finite) non_finite.store(true, std::memory_order_relaxed);
    };
}

// Noise that can be written plane by plane, place(node, z0, z1): the engine
// carries each piece of planes from its noise through the transforms along x
// and y while it is in cache, and hands the field's planes out as they are
// done; engines without that road take the noise of every plane first.
template <class PlacePlanes>
zorvel_status Plan::run_planes(const PlacePlanes &place, double *field, const FieldKind *to_kind, bool *finite) {
    SpectralEngine &engine = *engine_;
    const auto node = [&engine](std::size_t a, std::size_t b, std::size_t c) { return engine.node(a, b, c); };
    if (!engine.filters_planes()) {
        const int planes = order_.whole_grid ? n_[2] : grid_.NZ;
        if (finite != nullptr) *finite = false;  // not checked: the caller's pass does it
        return run_into(
            [&](const auto &, const auto &) {
                parallel_for(static_cast<std::size_t>(planes), settings_.threads,
                             [&](std::size_t c) { place(node, c, c + 1); });
            },
            field);
    }
    if (spent_) return fail(ZORVEL_ERR_INPUT, "the plan's last draw has been made");
    engine.restore();
    if (stop_requested(0.0)) return interrupted();
    std::optional<StopPoll> poll;
    if (settings_.progress != nullptr) poll.emplace([&] { return stop_requested(0.5); }, kPollInterval);
    std::atomic<bool> non_finite{false};
    engine.filter_planes(
        settings_.threads, order_.whole_grid, [&](std::size_t z0, std::size_t z1) { place(node, z0, z1); },
        field_taker(field, to_kind, non_finite));
    if (finite != nullptr) *finite = !non_finite.load();
    if ((poll && poll->stopped()) || stop_requested(0.9)) return interrupted();
    poll.reset();
    stop_requested(1.0);
    return ZORVEL_OK;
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
    const NoiseOrder order = order_;
    const zorvel_status status = run_planes(
        [&](const auto &node, std::size_t z0, std::size_t z1) {
            for (const NoiseOrder::Range &range : order.ranges_of_planes(static_cast<int>(z0), static_cast<int>(z1)))
                order.scatter(range.first, noise + range.first, static_cast<std::size_t>(range.count()), node);
        },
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

zorvel_status Plan::draw(CounterStream &stream, double *field) { return draw_counter(stream, field, nullptr, nullptr); }

bool Plan::finishes_field() const { return embedding_.field_scale != 1.0 || (replaced_ && replaced_->intrinsic()); }

void Plan::apply_kind(double *field, const FieldKind &to_kind, bool &finite) const {
    std::atomic<bool> non_finite{false};
    const bool identity = to_kind.identity();
    const std::size_t count = cells(), piece = chunk_size(std::size_t{1} << 15);
    parallel_for((count + piece - 1) / piece, settings_.threads, [&](std::size_t k) {
        bool all_finite = true;
        for (std::size_t i = k * piece; i < std::min(count, (k + 1) * piece); ++i) {
            const double value = identity ? field[i] : to_kind(field[i]);
            all_finite &= std::isfinite(field[i]) && std::isfinite(value);
            field[i] = value;
        }
        if (!all_finite) non_finite.store(true, std::memory_order_relaxed);
    });
    finite = !non_finite.load();
}

zorvel_status Plan::draw(GaussianStream &stream, const FieldKind &to_kind, double *field, bool &finite) {
    const zorvel_status status = draw(stream, field);
    if (status == ZORVEL_OK) apply_kind(field, to_kind, finite);
    return status;
}

zorvel_status Plan::draw(CounterStream &stream, const FieldKind &to_kind, double *field, bool &finite) {
    return draw_counter(stream, field, &to_kind, &finite);
}

// The counter stream's deviates are each a function of their position: every
// piece of planes computes its own, into a buffer of its thread. The field's
// kind is applied as it is taken out unless the embedding still has to finish it.
zorvel_status Plan::draw_counter(CounterStream &stream, double *field, const FieldKind *to_kind, bool *finite) {
    if (stream.position() != 0) {
        const zorvel_status status = draw_stream(stream, field);
        if (status == ZORVEL_OK) stream.next_realisation();
        if (status == ZORVEL_OK && to_kind != nullptr) apply_kind(field, *to_kind, *finite);
        return status;
    }
    const FieldKind *fused_kind = to_kind != nullptr && !finishes_field() ? to_kind : nullptr;
    bool fused_finite = false;
    const NoiseOrder order = order_;
    const std::uint64_t seed = stream.seed(), realisation = stream.realisation();
    const zorvel_status status = run_planes(
        [&](const auto &node, std::size_t z0, std::size_t z1) {
            thread_local std::vector<double> values;
            for (const NoiseOrder::Range &range : order.ranges_of_planes(static_cast<int>(z0), static_cast<int>(z1))) {
                for (std::uint64_t first = range.first; first < range.end;) {
                    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(range.end - first, 1 << 16));
                    values.resize(n);
                    counter_deviates(seed, realisation, first, values.data(), n);
                    order.scatter(first, values.data(), n, node);
                    first += n;
                }
            }
        },
        field, fused_kind, &fused_finite);
    if (status != ZORVEL_OK) return status;
    double plane_noise[3] = {0.0, 0.0, 0.0};
    CounterStream advanced = stream;
    advanced.skip(order.count());
    if (plane_values() > 0) advanced.fill(plane_noise, 3);
    finish_field(field, plane_noise);
    stream.next_realisation();
    // Not done in the pass that took the field out (another engine, or the embedding's finishing first).
    if (to_kind != nullptr && (fused_kind == nullptr || !engine_->filters_planes())) apply_kind(field, *to_kind, *finite);
    else if (to_kind != nullptr) *finite = fused_finite;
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

namespace zorvel {

zorvel_status Plan::check_spectral() const {
    if (order_.whole_grid) return ZORVEL_OK;
    return fail(ZORVEL_ERR_INPUT,
                "the spectral stream draws noise on every node of the extended grid, which compact padding "
                "leaves empty: draw compact fields from the counter or documented stream");
}

SpectralKey Plan::spectral_key(const SpectralStream &stream) const {
    const double dx[3] = {grid_.DX, grid_.DY, grid_.DZ};
    return zorvel::spectral_key(stream.seed(), stream.realisation(), spectral_domain(n_, dx));
}

zorvel_status Plan::draw(SpectralStream &stream, double *field) {
    return draw_spectral(stream, field, nullptr, nullptr);
}

zorvel_status Plan::draw(SpectralStream &stream, const FieldKind &to_kind, double *field, bool &finite) {
    return draw_spectral(stream, field, &to_kind, &finite);
}

// One inverse transform of the realisation's spectrum; the kind is applied as
// the field's planes leave it unless the embedding still has to finish the field.
zorvel_status Plan::draw_spectral(SpectralStream &stream, double *field, const FieldKind *to_kind, bool *finite) {
    const zorvel_status allowed = check_spectral();
    if (allowed != ZORVEL_OK) return allowed;
    if (spent_) return fail(ZORVEL_ERR_INPUT, "the plan's last draw has been made");
    engine_->restore();
    if (stop_requested(0.0)) return interrupted();
    const FieldKind *fused_kind = to_kind != nullptr && !finishes_field() ? to_kind : nullptr;
    const SpectralKey key = spectral_key(stream);
    std::atomic<bool> non_finite{false};
    {
        std::optional<StopPoll> poll;
        if (settings_.progress != nullptr) poll.emplace([&] { return stop_requested(0.5); }, kPollInterval);
        engine_->filter_spectral(settings_.threads, key, field_taker(field, fused_kind, non_finite));
        if ((poll && poll->stopped()) || stop_requested(0.9)) return interrupted();
    }
    double plane_noise[3] = {0.0, 0.0, 0.0};
    if (plane_values() > 0) spectral_plane_deviates(key, plane_noise);
    finish_field(field, plane_noise);
    stream.next_realisation();
    if (to_kind != nullptr && fused_kind == nullptr) apply_kind(field, *to_kind, *finite);
    else if (to_kind != nullptr) *finite = !non_finite.load();
    stop_requested(1.0);
    return ZORVEL_OK;
}

zorvel_status Plan::draw_once(const SpectralStream &stream, double **field) {
    const zorvel_status allowed = check_spectral();
    if (allowed != ZORVEL_OK) return allowed;
    if (spent_) return fail(ZORVEL_ERR_INPUT, "the plan's last draw has been made");
    engine_->restore();
    if (stop_requested(0.0)) return interrupted();
    const SpectralKey key = spectral_key(stream);
    spent_ = true;
    double *taken = engine_->filter_spectral_and_hand_over(settings_.threads, key);
    if (taken == nullptr) return fail(ZORVEL_ERR_MEMORY, "the field could not be handed over");
    double plane_noise[3] = {0.0, 0.0, 0.0};
    if (plane_values() > 0) spectral_plane_deviates(key, plane_noise);
    finish_field(taken, plane_noise);
    *field = taken;
    stop_requested(1.0);
    return ZORVEL_OK;
}

// w(x) = sum_k Z(k) exp(+i k x) / sqrt(ntot): its forward transform is
// sqrt(ntot) Z, the spectrum the spectral draw filters. Computed on a grid of
// its own, every row of it, and gathered into the noise order.
zorvel_status Plan::spectral_noise(const SpectralStream &stream, double *noise) {
    const zorvel_status allowed = check_spectral();
    if (allowed != ZORVEL_OK) return allowed;
    if (!fftw_built_in()) return fail(ZORVEL_ERR_INPUT, "the spectral stream's noise needs FFTW, which this library was built without");
    const PaddedLayout layout{n_[0], n_[1], n_[2]};
    PaddedBuffer grid(layout);
    if (grid.data == nullptr) return fail(ZORVEL_ERR_MEMORY, "not enough memory for the spectral stream's noise");
    HalfSpectrumTransform transform(grid.data, layout, n_[1], n_[2], n_[1], n_[2]);
    if (!transform.ready()) return fail(ZORVEL_ERR_MEMORY, "the transforms could not be planned");
    const SpectralKey key = spectral_key(stream);
    const std::size_t half = layout.half(), plane = half * static_cast<std::size_t>(n_[1]);
    const double scale = 1.0 / std::sqrt(static_cast<double>(ExtendedGrid(n_).ntot()));
    const int n[3] = {n_[0], n_[1], n_[2]};
    transform.inverse_filled(
        settings_.threads,
        [&](std::size_t p0, std::size_t p1) {
            for (std::size_t c = 0; c < static_cast<std::size_t>(n[2]); ++c)
                for (std::size_t p = p0; p < p1;) {
                    const std::size_t b = p / half, u0 = p % half, u1 = std::min(half, u0 + (p1 - p));
                    double *at = grid.data + 2 * (c * plane + b * half + u0);
                    spectral_modes(key, n, static_cast<int>(b), static_cast<int>(c), static_cast<int>(u0),
                                   static_cast<int>(u1), at);
                    for (std::size_t i = 0; i < 2 * (u1 - u0); ++i) at[i] *= scale;
                    p += u1 - u0;
                }
        },
        nullptr);
    const NoiseOrder order = order_;
    for (std::uint64_t i = 0; i < order.count();) {
        const NoiseOrder::Node at = order.locate(i);
        const std::size_t run = static_cast<std::size_t>(std::min<std::uint64_t>(at.run, order.count() - i));
        std::memcpy(noise + i, grid.data + layout.row(at.b, at.c) + at.a, run * sizeof(double));
        i += run;
    }
    if (plane_values() > 0) spectral_plane_deviates(key, noise + order.count());
    return ZORVEL_OK;
}

zorvel_status Plan::draw_new(NoiseSource &source, const FieldKind &to_kind, double **field, bool &finite) {
    SpectralStream *spectral = std::get_if<SpectralStream>(&source);
    if (spectral == nullptr || check_spectral() != ZORVEL_OK) {
        double *made = static_cast<double *>(std::malloc(cells() * sizeof(double)));
        if (made == nullptr) return fail(ZORVEL_ERR_MEMORY, "not enough memory for the field");
        const zorvel_status status =
            std::visit([&](auto &stream) { return draw(stream, to_kind, made, finite); }, source);
        if (status != ZORVEL_OK) {
            std::free(made);
            return status;
        }
        *field = made;
        return ZORVEL_OK;
    }
    if (spent_) return fail(ZORVEL_ERR_INPUT, "the plan's last draw has been made");
    engine_->restore();
    if (stop_requested(0.0)) return interrupted();
    const SpectralKey key = spectral_key(*spectral);
    double *taken = nullptr;
    {
        std::optional<StopPoll> poll;
        if (settings_.progress != nullptr) poll.emplace([&] { return stop_requested(0.5); }, kPollInterval);
        taken = engine_->filter_spectral_into_new(settings_.threads, key);
        if (taken == nullptr) return fail(ZORVEL_ERR_MEMORY, "not enough memory for the field");
        if ((poll && poll->stopped()) || stop_requested(0.9)) {
            std::free(taken);
            return interrupted();
        }
    }
    double plane_noise[3] = {0.0, 0.0, 0.0};
    if (plane_values() > 0) spectral_plane_deviates(key, plane_noise);
    finish_field(taken, plane_noise);
    apply_kind(taken, to_kind, finite);
    spectral->next_realisation();
    *field = taken;
    stop_requested(1.0);
    return ZORVEL_OK;
}

zorvel_status Plan::spectrum(const SpectralStream &stream, double *half) {
    const zorvel_status allowed = check_spectral();
    if (allowed != ZORVEL_OK) return allowed;
    if (replaced_ && replaced_->intrinsic())
        return fail(ZORVEL_ERR_INPUT, "the intrinsic embedding's fields carry a random plane beside their spectrum: "
                                      "its spectrum alone is not the field");
    SpectralEngine &engine = this->engine();
    const SpectralKey key = spectral_key(stream);
    const std::size_t width = static_cast<std::size_t>(n_[0]) / 2 + 1, n1 = static_cast<std::size_t>(n_[1]);
    const double scale = std::sqrt(static_cast<double>(ExtendedGrid(n_).ntot())) * embedding_.field_scale;
    const int n[3] = {n_[0], n_[1], n_[2]};
    parallel_for(static_cast<std::size_t>(n_[2]), settings_.threads, [&](std::size_t c) {
        for (std::size_t b = 0; b < n1; ++b) {
            double *row = half + 2 * width * (b + n1 * c);
            spectral_modes(key, n, static_cast<int>(b), static_cast<int>(c), 0, static_cast<int>(width), row);
            for (std::size_t u = 0; u < width; ++u) {
                const double f = engine.filter_at(u, b, c) * scale;
                row[2 * u] *= f;
                row[2 * u + 1] *= f;
            }
        }
    });
    return ZORVEL_OK;
}

}  // namespace zorvel
