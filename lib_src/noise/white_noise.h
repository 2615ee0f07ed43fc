// The white-noise draw with an outcome the pipelines can act on.
#pragma once

#include "geostat.h"

namespace zorvel {

enum class NoiseStatus { ok, no_memory, bad_seed };

// True when |seed| <= 2147483562, the range in which the uniform generator's
// Schrage steps and shuffle slots are valid.
bool seed_in_range(long seed);

// generate() with its outcome: on failure the documented message is printed and
// the record is left empty (no_memory) or untouched (bad_seed).
NoiseStatus draw_white_noise(long *seed, int count, realization_mod &realization);

}  // namespace zorvel
