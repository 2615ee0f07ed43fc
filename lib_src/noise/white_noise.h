// The white-noise draw with an outcome the pipelines can act on.
#pragma once

#include <cstddef>
#include <cstdint>

#include "geostat.h"
#include "noise/deviates.h"
#include "noise/parallel_noise.h"

namespace zorvel {

enum class NoiseStatus { ok, no_memory, bad_seed };

// True when |seed| <= 2147483562, the range in which the uniform generator's
// Schrage steps and shuffle slots are valid.
bool seed_in_range(long seed);

// The deviates generate() draws from a seed (which must be in range), handed
// out in pieces of any size; the process-wide spare is used and left as
// generate() would use and leave it, for any thread count (0: the available cores).
class NoiseStream {
  public:
    explicit NoiseStream(long seed);
    void fill(double *values, std::size_t count, int threads = 1);
    // The next `count` deviates handed to `sink` in pieces, from up to `threads` threads.
    void fill_to(std::uint64_t count, int threads, const NoiseSink &sink);
    // The first generator's state after the last draw (what generate leaves in *seed).
    long seed() const;

  private:
    UniformState state_;
};

// generate() with its outcome: on failure the documented message is printed and
// the record is left empty.
NoiseStatus draw_white_noise(long *seed, int count, realization_mod &realization);

}  // namespace zorvel
