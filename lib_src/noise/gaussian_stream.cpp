#include "noise/gaussian_stream.h"

namespace zorvel {

GaussianStream::GaussianStream(long seed) : state_{seed > 0 ? -seed : seed, 0, 0, {}}, spare_{} {}

void GaussianStream::fill(double *values, std::size_t count, int threads) {
    draw_gaussian(state_, spare_, count, threads, DeviateTarget{values, nullptr});
}

void GaussianStream::fill_to(std::uint64_t count, int threads, const NoiseSink &sink) {
    draw_gaussian(state_, spare_, count, threads, DeviateTarget{nullptr, &sink});
}

void GaussianStream::skip(std::uint64_t count, int threads) { skip_gaussian(state_, spare_, count, threads); }

}  // namespace zorvel
