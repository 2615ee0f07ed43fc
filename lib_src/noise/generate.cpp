// Gaussian white noise: n independent standard normal deviates from a seed.
#include "noise/white_noise.h"

#include <cstdlib>

#include "noise/deviates.h"
#include "toolsZORVEL.h"
#include "util/record.h"
#include "util/report.h"

namespace zorvel {

namespace {
constexpr long kLargestSeedMagnitude = 2147483562;  // m1 - 1 of the uniform generator
constexpr int kShuffleTableSize = 32;

// An empty record: no values and no vector (a vector it held stays with its owner).
void leave_empty(realization_mod &realization) {
    realization.n = 0;
    realization.code = 0;
    realization.vector = nullptr;
}
}  // namespace

bool seed_in_range(long seed) {
    return seed >= -kLargestSeedMagnitude && seed <= kLargestSeedMagnitude;
}

NoiseStatus draw_white_noise(long *seed, int count, realization_mod &realization) {
    if (!seed_in_range(*seed)) {
        print_message("generate: seed out of range (magnitude above 2147483562)\n");
        leave_empty(realization);
        return NoiseStatus::bad_seed;
    }
    // Every call re-seeds: s and -s, and 0, 1 and -1, give the same stream.
    if (*seed > 0) *seed = -*seed;
    long *shuffle = static_cast<long *>(std::malloc(kShuffleTableSize * sizeof(long)));
    realization_mod filled = realization;
    if (shuffle == nullptr || !prepare_record(filled, count)) {
        std::free(shuffle);
        print_message("No memory available in generate");
        leave_empty(realization);
        return NoiseStatus::no_memory;
    }
    long idum2 = 0;
    long iy = 0;
    const UniformState state{seed, &idum2, &iy, shuffle};
    SpareDeviate &spare = spare_deviate();
    for (int i = 0; i < count; ++i) filled.vector[i] = gaussian_deviate(state, spare);
    std::free(shuffle);
    filled.code = 0;
    realization = filled;
    return NoiseStatus::ok;
}

}  // namespace zorvel

extern "C" void generate(long *seed, int n, realization_mod *realization) {
    zorvel::draw_white_noise(seed, n, *realization);
}
