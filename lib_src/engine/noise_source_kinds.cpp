#include "engine/noise_source_kinds.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/failure.h"

namespace zorvel {

namespace {

// A sequential stream is drawn in slices of this many deviates, with a
// question to the progress callback between them.
constexpr std::uint64_t kNoiseSlice = std::uint64_t{1} << 22;
// The counter deviates of a piece of planes are computed this many at a time.
constexpr std::size_t kCounterRun = std::size_t{1} << 16;

struct NodeOf {
    WorkGrid &grid;
    double *operator()(std::size_t a, std::size_t b, std::size_t c) const { return grid.node(a, b, c); }
};

// The grid's deviates of a stream in order, advancing `stream`.
template <class Stream>
void place_in_order(Stream &stream, const DrawPlace &place, WorkGrid &grid, const DrawSource::StopWithin &stop) {
    const NoiseOrder &order = place.order;
    const NodeOf node{grid};
    const std::uint64_t count = order.count();
    for (std::uint64_t slice = 0; slice < count; slice += kNoiseSlice) {
        const std::uint64_t n = std::min(kNoiseSlice, count - slice);
        stream.fill_to(n, place.threads, [&](std::uint64_t first, const double *values, std::size_t k) {
            order.scatter(slice + first, values, k, node);
        });
        if (stop(static_cast<double>(slice + n) / static_cast<double>(count))) return;
    }
}

}  // namespace

void GivenNoise::place_planes(const DrawPlace &place, WorkGrid &grid, std::size_t z0, std::size_t z1) const {
    const NoiseOrder &order = place.order;
    for (const NoiseOrder::Range &range : order.ranges_of_planes(static_cast<int>(z0), static_cast<int>(z1)))
        order.scatter(range.first, noise_ + range.first, static_cast<std::size_t>(range.count()), NodeOf{grid});
}

void GivenNoise::plane_deviates(const DrawPlace &place, double *out) {
    std::copy(noise_ + place.order.count(), noise_ + place.order.count() + place.plane_values, out);
}

void DocumentedNoise::place_sequence(const DrawPlace &place, WorkGrid &grid, const StopWithin &stop) {
    advanced_ = stream_;
    place_in_order(advanced_, place, grid, stop);
}

void DocumentedNoise::plane_deviates(const DrawPlace &place, double *out) {
    advanced_.fill(out, static_cast<std::size_t>(place.plane_values));
}

void CounterNoise::place_planes(const DrawPlace &place, WorkGrid &grid, std::size_t z0, std::size_t z1) const {
    const NoiseOrder &order = place.order;
    const std::uint64_t seed = stream_.seed(), realisation = stream_.realisation();
    thread_local std::vector<double> values;
    for (const NoiseOrder::Range &range : order.ranges_of_planes(static_cast<int>(z0), static_cast<int>(z1))) {
        for (std::uint64_t first = range.first; first < range.end;) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(range.end - first, kCounterRun));
            values.resize(n);
            counter_deviates(seed, realisation, first, values.data(), n);
            order.scatter(first, values.data(), n, NodeOf{grid});
            first += n;
        }
    }
}

void CounterNoise::place_sequence(const DrawPlace &place, WorkGrid &grid, const StopWithin &stop) {
    advanced_ = stream_;
    place_in_order(advanced_, place, grid, stop);
}

// The plane's deviates follow the grid's, wherever the draw started.
void CounterNoise::plane_deviates(const DrawPlace &place, double *out) {
    if (stream_.position() == 0) {
        advanced_ = stream_;
        advanced_.skip(place.order.count());
    }
    advanced_.fill(out, static_cast<std::size_t>(place.plane_values));
}

void CounterNoise::advance() {
    stream_ = advanced_;
    stream_.next_realisation();
}

zorvel_status SpectralNoise::check(const DrawPlace &place) const { return refuse_spectral(place.order); }

zorvel_status refuse_spectral(const NoiseOrder &order) {
    if (order.whole_grid) return ZORVEL_OK;
    return fail(ZORVEL_ERR_INPUT,
                "the spectral stream draws noise on every node of the extended grid, which compact padding "
                "leaves empty: draw compact fields from the counter or documented stream");
}

SpectralKey SpectralNoise::spectral_key(const DrawPlace &place) const {
    return zorvel::spectral_key(stream_.seed(), stream_.realisation(), place.domain);
}

void SpectralNoise::plane_deviates(const DrawPlace &place, double *out) {
    spectral_plane_deviates(spectral_key(place), out);
}

// One fill of the grid's deviates and the plane's after them.
void FilledNoise::place_sequence(const DrawPlace &place, WorkGrid &grid, const StopWithin &) {
    const NoiseOrder &order = place.order;
    const std::uint64_t count = order.count();
    const NodeOf node{grid};
    fill_(count + place.plane_values, place.threads, [&](std::uint64_t first, const double *values, std::size_t k) {
        const std::size_t on_grid =
            first < count ? static_cast<std::size_t>(std::min<std::uint64_t>(k, count - first)) : 0;
        if (on_grid > 0) order.scatter(first, values, on_grid, node);
        for (std::size_t i = on_grid; i < k; ++i) plane_[first + i - count] = values[i];
    });
}

void FilledNoise::plane_deviates(const DrawPlace &place, double *out) {
    std::copy(plane_, plane_ + place.plane_values, out);
}

namespace {
std::variant<DocumentedNoise, CounterNoise, SpectralNoise> kind_of(NoiseSource &stream) {
    if (auto *counter = std::get_if<CounterStream>(&stream)) return CounterNoise(*counter);
    if (auto *spectral = std::get_if<SpectralStream>(&stream)) return SpectralNoise(*spectral);
    return DocumentedNoise(std::get<GaussianStream>(stream));
}
}  // namespace

StreamNoise::StreamNoise(NoiseSource &stream) : kind_(kind_of(stream)) {}

}  // namespace zorvel
