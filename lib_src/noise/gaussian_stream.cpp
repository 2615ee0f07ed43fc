#include "noise/gaussian_stream.h"

#include <algorithm>
#include <vector>

namespace zorvel {

GaussianStream::GaussianStream(long seed) : state_{seed > 0 ? -seed : seed, 0, 0, {}}, spare_{} {}

void GaussianStream::fill(double *values, std::size_t count, int) {
    UniformState state = state_;  // local copies stay in registers
    SpareDeviate spare = spare_;
    for (std::size_t i = 0; i < count; ++i) values[i] = gaussian_deviate(state, spare);
    state_ = state;
    spare_ = spare;
}

void GaussianStream::fill_to(std::uint64_t count, int threads, const NoiseSink &sink) {
    constexpr std::size_t kPiece = 1 << 16;
    std::vector<double> piece(static_cast<std::size_t>(std::min<std::uint64_t>(count, kPiece)));
    for (std::uint64_t first = 0; first < count; first += kPiece) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, count - first));
        fill(piece.data(), n, threads);
        sink(first, piece.data(), n);
    }
}

void GaussianStream::skip(std::uint64_t count) {
    double scratch;
    for (std::uint64_t i = 0; i < count; ++i) fill(&scratch, 1);
}

}  // namespace zorvel
