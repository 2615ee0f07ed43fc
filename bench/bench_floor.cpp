// The floor a field is measured against, loaded by bench/bench_floor.py and
// bench/bench_modes.py into their own process: FFTW's threaded in-place 3-D
// r2c + c2r of an extended grid, and the counter stream's noise alone; for a
// field drawn in the spectrum, FFTW's c2r alone and the spectral stream's
// modes alone; each the median of `repeats` runs after one warm-up, on
// `threads` threads.
#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "base/parallel.h"
#include "bench_timing.h"
#include "fft/real_fft3d.h"
#include "noise/counter_stream.h"
#include "noise/mode_stream.h"
#include "noise/white_noise.h"

namespace {

double median_seconds(int repeats, const std::function<void()> &run) {
    run();
    std::vector<double> seconds;
    for (int r = 0; r < std::max(1, repeats); ++r) {
        const auto start = std::chrono::steady_clock::now();
        run();
        seconds.push_back(seconds_since(start));
    }
    std::sort(seconds.begin(), seconds.end());
    return seconds[seconds.size() / 2];
}

}  // namespace

extern "C" {

// r2c then c2r of the n0 x n1 x n2 grid (x fastest) in FFTW's padded layout,
// planned with `flags` (FFTW_ESTIMATE = 64) on `threads` threads. Negative
// when the plans cannot be made.
double floor_transforms(int n0, int n1, int n2, int threads, int repeats, unsigned flags) {
    static const bool threads_ready = fftw_init_threads() != 0;
    if (!threads_ready) return -1.0;
    const std::size_t doubles = std::size_t(2) * (n0 / 2 + 1) * n1 * n2;
    double *data = fftw_alloc_real(doubles);
    if (data == nullptr) return -1.0;
    fftw_plan_with_nthreads(threads);
    fftw_plan forward = fftw_plan_dft_r2c_3d(n2, n1, n0, data, reinterpret_cast<fftw_complex *>(data), flags);
    fftw_plan inverse = fftw_plan_dft_c2r_3d(n2, n1, n0, reinterpret_cast<fftw_complex *>(data), data, flags);
    // Plans made afterwards in this process (the library's own) stay on one thread.
    fftw_plan_with_nthreads(1);
    double seconds = -1.0;
    if (forward != nullptr && inverse != nullptr) {
        std::fill(data, data + doubles, 1e-3);
        seconds = median_seconds(repeats, [&] {
            fftw_execute(forward);
            fftw_execute(inverse);
        });
    }
    if (forward != nullptr) fftw_destroy_plan(forward);
    if (inverse != nullptr) fftw_destroy_plan(inverse);
    fftw_free(data);
    return seconds;
}

// The floor of a field drawn in the spectrum: FFTW's own threaded in-place c2r
// alone of the n0 x n1 x n2 grid, planned with `flags`; negative when it
// cannot be planned.
double floor_inverse(int n0, int n1, int n2, int threads, int repeats, unsigned flags) {
    static const bool threads_ready = fftw_init_threads() != 0;
    if (!threads_ready) return -1.0;
    const std::size_t doubles = std::size_t(2) * (n0 / 2 + 1) * n1 * n2;
    double *data = fftw_alloc_real(doubles);
    if (data == nullptr) return -1.0;
    fftw_plan_with_nthreads(threads);
    fftw_plan inverse = fftw_plan_dft_c2r_3d(n2, n1, n0, reinterpret_cast<fftw_complex *>(data), data, flags);
    fftw_plan_with_nthreads(1);
    double seconds = -1.0;
    if (inverse != nullptr) {
        // Refilled before each run: a c2r leaves its input undefined.
        seconds = median_seconds(repeats, [&] {
            std::fill(data, data + doubles, 1e-3);
            fftw_execute(inverse);
        });
        const double fill = median_seconds(repeats, [&] { std::fill(data, data + doubles, 1e-3); });
        seconds = std::max(0.0, seconds - fill);
        fftw_destroy_plan(inverse);
    }
    fftw_free(data);
    return seconds;
}

// The spectral stream's modes of the n0 x n1 x n2 grid's half spectrum alone,
// row by row on `threads` threads, into an array written beforehand.
double floor_spectral_noise(int n0, int n1, int n2, int threads, int repeats) {
    const int n[3] = {n0, n1, n2};
    const int half = n0 / 2 + 1;
    std::vector<double> modes(std::size_t(2) * half * n1 * n2, 0.0);
    const double dx[3] = {1.0, 1.0, 1.0};
    const zorvel::SpectralKey key = zorvel::spectral_key(7, 0, zorvel::spectral_domain(n, dx));
    return median_seconds(repeats, [&] {
        zorvel::parallel_for(static_cast<std::size_t>(n1) * n2, threads, [&](std::size_t row) {
            const int b = static_cast<int>(row % n1), c = static_cast<int>(row / n1);
            zorvel::spectral_modes(key, n, b, c, 0, half, modes.data() + 2 * row * half);
        });
    });
}

// The library's own transforms of the n0 x n1 x n2 padded grid on `threads`
// threads, planned with `effort` (a FftEffort): seconds[0] forward(), [1]
// inverse(), [2] the round trip with a filter between the passes along z;
// negative when they cannot be planned.
void floor_stages(int n0, int n1, int n2, int threads, int repeats, int effort, double seconds[3]) {
    const zorvel::PaddedLayout layout{n0, n1, n2};
    zorvel::PaddedBuffer work(layout);
    std::fill(seconds, seconds + 3, -1.0);
    if (work.data == nullptr) return;
    zorvel::HalfSpectrumTransform transform(work.data, layout, n1, n2, static_cast<zorvel::FftEffort>(effort));
    if (!transform.ready()) return;
    std::fill(work.data, work.data + layout.doubles(), 1e-3);
    const std::size_t positions = layout.half() * n1;
    const auto scale = [&](std::size_t p0, std::size_t p1) {
        for (std::size_t c = 0; c < static_cast<std::size_t>(n2); ++c)
            for (std::size_t p = p0; p < p1; ++p) {
                work.data[2 * (c * positions + p)] *= 1e-7;
                work.data[2 * (c * positions + p) + 1] *= 1e-7;
            }
    };
    seconds[0] = median_seconds(repeats, [&] { transform.forward(threads); });
    seconds[1] = median_seconds(repeats, [&] { transform.inverse(threads); });
    seconds[2] = median_seconds(repeats, [&] { transform.round_trip(threads, nullptr, scale, nullptr); });
}

// `count` deviates of the counter stream into an array written beforehand.
double floor_noise(std::uint64_t count, int threads, int repeats) {
    std::vector<double> values(count, 0.0);
    return median_seconds(repeats, [&] { zorvel::CounterStream(7).fill(values.data(), count, threads); });
}

// The same from the documented stream, as ZORVEL.gen draws it.
double floor_documented_noise(std::uint64_t count, int threads, int repeats) {
    std::vector<double> values(count, 0.0);
    return median_seconds(repeats, [&] { zorvel::NoiseStream(7).fill(values.data(), count, threads); });
}
}
