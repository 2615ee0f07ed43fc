// The white noise: the documented sequential loop against the pipeline on 1, 2,
// 4 and 8 threads and the available cores, into an array, through a sink, and
// skipped; best of three runs.
//   build/bench/bench_noise [N]      (N^3 deviates, default 256)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "bench_timing.h"
#include "noise/deviates.h"
#include "noise/gaussian_stream.h"
#include "noise/white_noise.h"
#include "base/cores.h"

namespace {

void report(const char *what, int threads, double seconds, double baseline, std::size_t count) {
    std::printf("%-34s %3d  %8.3f s  %6.2f ns/deviate  %5.2fx\n", what, threads, seconds,
                seconds / count * 1e9, baseline / seconds);
}

}  // namespace

int main(int argc, char **argv) {
    const std::size_t size = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 256;
    const std::size_t count = size * size * size;
    std::vector<double> values(count);
    std::printf("%zu^3 = %zu deviates, %d cores available\n", size, count, zorvel::available_cores());
    std::printf("%-34s %3s  %10s\n", "", "thr", "time");

    // The loop NoiseStream::fill ran before the pipeline: one deviate after another.
    const double sequential = best_of_three([&] {
        zorvel::UniformState state{-5, 0, 0, {}};
        zorvel::SpareDeviate spare;
        for (std::size_t i = 0; i < count; ++i) values[i] = zorvel::gaussian_deviate(state, spare);
    });
    report("sequential loop (the former fill)", 1, sequential, sequential, count);
    const double noise_stream = best_of_three([&] {
        zorvel::reset_spare_deviate();
        zorvel::NoiseStream(5).fill(values.data(), count);
    });
    report("NoiseStream::fill", 1, noise_stream, sequential, count);

    std::vector<int> thread_counts = {1, 2, 4, 8};
    if (std::find(thread_counts.begin(), thread_counts.end(), zorvel::available_cores()) == thread_counts.end())
        thread_counts.push_back(zorvel::available_cores());
    for (int threads : thread_counts) {
        const double fill = best_of_three([&] { zorvel::GaussianStream(5).fill(values.data(), count, threads); });
        report("GaussianStream::fill", threads, fill, sequential, count);
    }
    for (int threads : thread_counts) {
        const double sink = best_of_three([&] {
            zorvel::GaussianStream(5).fill_to(count, threads, [&](std::uint64_t first, const double *piece,
                                                                  std::size_t n) {
                std::copy(piece, piece + n, values.data() + first);
            });
        });
        report("GaussianStream::fill_to (copying)", threads, sink, sequential, count);
    }
    for (int threads : {1, 2}) {
        const double skip = best_of_three([&] { zorvel::GaussianStream(5).skip(count, threads); });
        report("GaussianStream::skip", threads, skip, sequential, count);
    }
    return 0;
}
