// The documented white-noise stream as a value with its own spare deviate: a
// fresh stream of seed s gives exactly the deviates generate() gives for seed s
// in a fresh process, and each fill continues where the last one stopped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "noise/deviates.h"

namespace zorvel {

// Receives the deviates of stream positions [first, first + count) of one draw;
// may be called from several threads at once, for disjoint ranges.
using NoiseSink = std::function<void(std::uint64_t first, const double *values, std::size_t count)>;

class GaussianStream {
  public:
    // The seed must be within seed_in_range(); s and -s, and 0, 1 and -1, give the same stream.
    explicit GaussianStream(long seed);

    // The next `count` deviates into values[0 .. count).
    void fill(double *values, std::size_t count, int threads = 1);
    // The next `count` deviates, handed to `sink` in pieces; the bits do not
    // depend on the thread count.
    void fill_to(std::uint64_t count, int threads, const NoiseSink &sink);
    // Moves past the next `count` deviates without producing them.
    void skip(std::uint64_t count);

    const UniformState &uniform_state() const { return state_; }
    const SpareDeviate &spare() const { return spare_; }

  private:
    UniformState state_;
    SpareDeviate spare_;
};

}  // namespace zorvel
