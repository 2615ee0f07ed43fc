// The white noise a plan draws from: a given array, the documented, counter
// and spectral streams, and a one-shot fill.
#pragma once

#include <cstdint>
#include <functional>
#include <variant>

#include "engine/draw_source.h"
#include "noise/counter_stream.h"
#include "noise/gaussian_stream.h"
#include "noise/noise_source.h"
#include "noise/parallel_noise.h"
#include "noise/mode_stream.h"

namespace zorvel {

// noise_count() values in NoiseOrder, the caller's; they do not move.
class GivenNoise final : public DrawSource {
  public:
    explicit GivenNoise(const double *noise) : noise_(noise) {}
    Road road() const override { return Road::planes; }
    void place_planes(const DrawPlace &place, WorkGrid &grid, std::size_t z0, std::size_t z1) const override;
    void plane_deviates(const DrawPlace &place, double *out) override;

  private:
    const double *noise_;
};

// The documented stream: a sequence, its deviates reached in order.
class DocumentedNoise final : public DrawSource {
  public:
    explicit DocumentedNoise(GaussianStream &stream) : stream_(stream), advanced_(stream) {}
    Road road() const override { return Road::sequence; }
    void place_sequence(const DrawPlace &place, WorkGrid &grid, const StopWithin &stop) override;
    void plane_deviates(const DrawPlace &place, double *out) override;
    void advance() override { stream_ = advanced_; }

  private:
    GaussianStream &stream_;
    GaussianStream advanced_;  // the stream as the draw moves it
};

// The counter stream: at a realisation's start every piece of planes computes
// its own deviates (each a function of its position); part way through one,
// the deviates from there on in order. Then the stream moves to the start of
// the next realisation.
class CounterNoise final : public DrawSource {
  public:
    explicit CounterNoise(CounterStream &stream) : stream_(stream), advanced_(stream) {}
    Road road() const override { return stream_.position() == 0 ? Road::planes : Road::sequence; }
    void place_planes(const DrawPlace &place, WorkGrid &grid, std::size_t z0, std::size_t z1) const override;
    void place_sequence(const DrawPlace &place, WorkGrid &grid, const StopWithin &stop) override;
    void plane_deviates(const DrawPlace &place, double *out) override;
    void advance() override;

  private:
    CounterStream &stream_;
    CounterStream advanced_;
};

// The spectral stream: the engine draws the realisation's modes on the
// extended grid's spectrum; then the stream moves to the next realisation.
class SpectralNoise final : public DrawSource {
  public:
    explicit SpectralNoise(SpectralStream &stream) : stream_(stream) {}
    Road road() const override { return Road::spectrum; }
    // Compact padding leaves nodes without noise, which has no spectral form.
    zorvel_status check(const DrawPlace &place) const override;
    SpectralKey spectral_key(const DrawPlace &place) const override;
    void plane_deviates(const DrawPlace &place, double *out) override;
    void advance() override { stream_.next_realisation(); }

  private:
    SpectralStream &stream_;
};

// ZORVEL_ERR_INPUT naming the reason where the spectral stream has no form.
zorvel_status refuse_spectral(const NoiseOrder &order);

// The noise of one draw, handed to `sink` in pieces: the next `count` deviates
// of a stream, on up to `threads` threads (a stream's fill_to).
using NoiseFill = std::function<void(std::uint64_t count, int threads, const NoiseSink &sink)>;

// A stream that exists for one draw alone (the documented seeded routine's).
class FilledNoise final : public DrawSource {
  public:
    explicit FilledNoise(const NoiseFill &fill) : fill_(fill) {}
    Road road() const override { return Road::sequence; }
    void place_sequence(const DrawPlace &place, WorkGrid &grid, const StopWithin &stop) override;
    void plane_deviates(const DrawPlace &place, double *out) override;

  private:
    const NoiseFill &fill_;
    double plane_[3] = {0.0, 0.0, 0.0};
};

// A stream of any kind (noise/noise_source.h), drawn as its own kind.
class StreamNoise final : public DrawSource {
  public:
    explicit StreamNoise(NoiseSource &stream);
    Road road() const override { return kind().road(); }
    zorvel_status check(const DrawPlace &place) const override { return kind().check(place); }
    void place_planes(const DrawPlace &place, WorkGrid &grid, std::size_t z0, std::size_t z1) const override {
        kind().place_planes(place, grid, z0, z1);
    }
    void place_sequence(const DrawPlace &place, WorkGrid &grid, const StopWithin &stop) override {
        kind().place_sequence(place, grid, stop);
    }
    SpectralKey spectral_key(const DrawPlace &place) const override { return kind().spectral_key(place); }
    void plane_deviates(const DrawPlace &place, double *out) override { kind().plane_deviates(place, out); }
    void advance() override { kind().advance(); }

  private:
    DrawSource &kind() { return std::visit([](auto &k) -> DrawSource & { return k; }, kind_); }
    const DrawSource &kind() const {
        return std::visit([](const auto &k) -> const DrawSource & { return k; }, kind_);
    }
    std::variant<DocumentedNoise, CounterNoise, SpectralNoise> kind_;
};

}  // namespace zorvel
