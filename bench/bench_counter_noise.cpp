// The counter white-noise stream against the documented one: the noise alone
// on 1, 2, 4 and 8 threads; a field with exact padding on 8 threads, and the
// noise's share of its time; realisation i of a seed reached alone. Best of
// three runs. bench/bench_counter_noise.py runs this beside NumPy.
//   build/bench/bench_counter_noise [N] [THREADS]   (N^3 grid, default 256 and 8)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "bench_timing.h"
#include "noise/counter_stream.h"
#include "noise/gaussian_stream.h"
#include "zorvel/zorvel.h"

namespace {

struct Plan {
    zorvel_model *model = nullptr;
    zorvel_plan *plan = nullptr;
    Plan(int n, int threads, int padding) {
        const zorvel_structure s = {1.0, ZORVEL_MODEL_EXPONENTIAL, 1.0, {n / 8.0, n / 8.0, n / 8.0},
                                    {1, 0, 0}, {0, 1, 0}};
        const int cells[3] = {n, n, n};
        const double spacing[3] = {1, 1, 1};
        zorvel_options options;
        zorvel_options_init(&options);
        options.threads = threads;
        options.padding = padding;
        if (zorvel_model_create(&s, 1, &model) != ZORVEL_OK ||
            zorvel_plan_create(model, cells, spacing, &options, &plan) != ZORVEL_OK) {
            std::fprintf(stderr, "%s\n", zorvel_last_error());
            std::exit(1);
        }
    }
    ~Plan() {
        zorvel_plan_destroy(plan);
        zorvel_model_destroy(model);
    }
};

// One draw from a fresh stream of either kind, realisation `index` (the
// documented stream passes over the fields before it).
double draw_seconds(zorvel_plan *plan, bool counter, std::uint64_t index, std::vector<double> &field) {
    return best_of_three([&] {
        zorvel_noise *noise = nullptr;
        if (counter) {
            zorvel_noise_create_counter(7, &noise);
            zorvel_noise_seek(noise, index);
        } else {
            zorvel_noise_create(7, &noise);
            zorvel_noise_skip(noise, index * zorvel_plan_noise_count(plan));
        }
        zorvel_plan_draw(plan, noise, field.data());
        zorvel_noise_destroy(noise);
    });
}

}  // namespace

int main(int argc, char **argv) {
    const int n = argc > 1 ? std::atoi(argv[1]) : 256;
    const int field_threads = argc > 2 ? std::atoi(argv[2]) : 8;
    const std::size_t count = std::size_t(n) * n * n;
    std::vector<double> values(count);

    std::printf("noise alone, %d^3 = %zu deviates\n", n, count);
    std::printf("%-12s %4s %10s %12s %9s\n", "stream", "thr", "seconds", "ns/deviate", "speed-up");
    for (const bool counter : {true, false}) {
        double one = 0.0;
        for (int threads : {1, 2, 4, 8}) {
            const double t = best_of_three([&] {
                if (counter) zorvel::CounterStream(7).fill(values.data(), count, threads);
                else zorvel::GaussianStream(7).fill(values.data(), count, threads);
            });
            if (threads == 1) one = t;
            std::printf("%-12s %4d %10.3f %12.2f %8.2fx\n", counter ? "counter" : "documented", threads, t,
                        t / count * 1e9, one / t);
        }
    }

    {
        Plan p(n, field_threads, ZORVEL_PADDING_EXACT);
        int e[3];
        zorvel_plan_extended(p.plan, e);
        const std::size_t noise_count = zorvel_plan_noise_count(p.plan);
        std::vector<double> field(zorvel_plan_cells(p.plan)), noise(noise_count);
        std::printf("\n%d^3 exact padding (extended %d x %d x %d, %zu noise values), %d threads\n", n, e[0], e[1],
                    e[2], noise_count, field_threads);
        std::printf("%-12s %12s %12s %12s\n", "stream", "field_s", "noise_s", "noise_share");
        double field_seconds[2] = {0.0, 0.0};
        for (const bool counter : {true, false}) {
            const double f = draw_seconds(p.plan, counter, 0, field);
            const double w = best_of_three([&] {
                if (counter) zorvel::CounterStream(7).fill(noise.data(), noise_count, field_threads);
                else zorvel::GaussianStream(7).fill(noise.data(), noise_count, field_threads);
            });
            field_seconds[counter ? 0 : 1] = f;
            std::printf("%-12s %12.3f %12.3f %11.0f%%\n", counter ? "counter" : "documented", f, w, 100 * w / f);
        }
        std::printf("field speed-up, counter against documented: %.2fx\n", field_seconds[1] / field_seconds[0]);
    }

    {
        const int small = 32;
        Plan p(small, 1, ZORVEL_PADDING_COMPACT);
        std::vector<double> field(zorvel_plan_cells(p.plan));
        std::printf("\nrealisation i drawn alone, %d^3 compact padding, 1 thread (ms)\n", small);
        std::printf("%14s %10s %12s\n", "i", "counter", "documented");
        for (std::uint64_t i : {std::uint64_t{0}, std::uint64_t{99}, std::uint64_t{399}, std::uint64_t{1} << 40}) {
            const double c = draw_seconds(p.plan, true, i, field);
            if (i < 1000) {
                const double d = draw_seconds(p.plan, false, i, field);
                std::printf("%14llu %10.2f %12.2f\n", static_cast<unsigned long long>(i), 1e3 * c, 1e3 * d);
            } else {
                std::printf("%14llu %10.2f %12s\n", static_cast<unsigned long long>(i), 1e3 * c, "(years)");
            }
        }
    }
    return 0;
}
