// The values a distributed plan's files hold, as ValueSources: its field
// after a draw, each value as zorvel_field_transform makes it, and the white
// noise of its planes drawn again from the stream, or for the spectral stream
// computed from its modes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "mpi/distributed_plan.h"
#include "mpi/slab_output.h"
#include "noise/noise_source.h"
#include "noise/mode_stream.h"

namespace zorvel::mpi {

// The rank's field planes, plane by plane, x fastest.
class FieldValues final : public ValueSource {
  public:
    FieldValues(const DistributedPlan &plan, double mean, double variance, int kind)
        : plan_(plan), mean_(mean), variance_(variance), kind_(kind) {}
    int groups() const override { return 1; }
    std::vector<std::uint64_t> blocks(int group) const override;
    void start(int) override { next_ = 0; }
    void next(double *values, std::size_t count) override;

  private:
    const DistributedPlan &plan_;
    double mean_, variance_;
    int kind_;
    std::uint64_t next_ = 0;
};

// The deviates of the stream positions of the rank's planes, in stream order:
// the field's cells (group 0), then with noise on every node the others
// (group 1), plane by plane.
// The blocks of either noise source: plane by plane, the field's cells of the
// rank's planes (group 0), then their other nodes (group 1).
std::vector<std::uint64_t> noise_blocks(const DistributedPlan &plan, int group);
// The stream position of the first value of a group of the rank's planes.
std::uint64_t first_noise_position(const DistributedPlan &plan, int group);

class NoiseValues final : public ValueSource {
  public:
    NoiseValues(const DistributedPlan &plan, const NoiseSource &stream)
        : plan_(plan), stream_(stream), drawn_(stream) {}
    int groups() const override { return plan_.noise_order().whole_grid ? 2 : 1; }
    std::vector<std::uint64_t> blocks(int group) const override { return noise_blocks(plan_, group); }
    void start(int group) override;
    void next(double *values, std::size_t count) override;

  private:
    const DistributedPlan &plan_;
    NoiseSource stream_, drawn_;
    std::uint64_t position_ = 0;  // drawn_'s place in the stream
};

// The spectral stream's real white noise of the rank's planes, in the same
// order: computed once for the whole rank by the plan's inverse transform
// (compute(), collective, on an array of the work array's size), then read
// in stream order.
class SpectralNoiseValues final : public ValueSource {
  public:
    explicit SpectralNoiseValues(DistributedPlan &plan) : plan_(plan) {}
    ~SpectralNoiseValues();
    SpectralNoiseValues(const SpectralNoiseValues &) = delete;
    SpectralNoiseValues &operator=(const SpectralNoiseValues &) = delete;
    zorvel_status compute(const SpectralStream &stream);
    int groups() const override { return 2; }
    std::vector<std::uint64_t> blocks(int group) const override { return noise_blocks(plan_, group); }
    void start(int group) override { position_ = first_noise_position(plan_, group); }
    void next(double *values, std::size_t count) override;

  private:
    DistributedPlan &plan_;
    double *noise_ = nullptr;  // FFTW's allocation, the rank's planes in the padded layout
    std::uint64_t position_ = 0;
};

}  // namespace zorvel::mpi
