// The documented white-noise stream as a value with its own spare deviate: a
// fresh stream of seed s gives exactly the deviates generate() gives for seed s
// in a fresh process, and each fill continues where the last one stopped.
// Fills and skips give the same bits for any thread count.
#pragma once

#include <cstddef>
#include <cstdint>

#include "noise/deviates.h"
#include "noise/parallel_noise.h"

namespace zorvel {

class GaussianStream {
  public:
    // The seed must be within seed_in_range(); s and -s, and 0, 1 and -1, give the same stream.
    explicit GaussianStream(long seed);

    // `threads`: as many as that, or the available cores for 0.
    // The next `count` deviates into values[0 .. count).
    void fill(double *values, std::size_t count, int threads = 1);
    // The next `count` deviates, handed to `sink` in pieces (from several threads
    // at once when threads > 1; the sink must not throw).
    void fill_to(std::uint64_t count, int threads, const NoiseSink &sink);
    // Moves past the next `count` deviates without computing them: the cost is
    // the uniforms' (one sequential shuffle step each), not the deviates'.
    void skip(std::uint64_t count, int threads = 1);

    const UniformState &uniform_state() const { return state_; }
    const SpareDeviate &spare() const { return spare_; }

  private:
    UniformState state_;
    SpareDeviate spare_;
};

}  // namespace zorvel
