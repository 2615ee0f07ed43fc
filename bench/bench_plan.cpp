// One lognormal field through the zorvel_ interface, stage by stage, at one
// thread count: exponential covariance, L = N/8 along every axis, on N^3 cells.
//   build/bench/bench_plan N THREADS [compact|exact] [repeats]
// THREADS 0 is the library's default (the available cores). Prints one JSON
// line: seconds per stage (the median over the repeats) and the peak resident
// memory of the process. bench/bench_threads.py runs it beside the peers.
//   spectrum    zorvel_plan_create: sizing, covariance spectrum, transform plans
//   noise       the white noise placed on the extended grid (and its clearing)
//   transforms  forward transform, spectral multiply, inverse transform
//   rest        the field copied out of the extended grid, and the lognormal transform
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench_timing.h"
#include "zorvel/zorvel.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// The plan reports 0 before the noise, 0.3 after it, 0.9 after the inverse
// transform and 1 after the copy into the caller's array.
struct Marks {
    Clock::time_point at[4];
};

int mark(void *data, double fraction) {
    Marks &marks = *static_cast<Marks *>(data);
    const int index = fraction < 0.15 ? 0 : fraction < 0.6 ? 1 : fraction < 0.95 ? 2 : 3;
    marks.at[index] = Clock::now();
    return 0;
}

void check(zorvel_status status, const char *what) {
    if (status == ZORVEL_OK) return;
    std::fprintf(stderr, "%s: %s (%s)\n", what, zorvel_status_name(status), zorvel_last_error());
    std::exit(1);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s N THREADS [compact|exact] [repeats]\n", argv[0]);
        return 2;
    }
    const int size = std::atoi(argv[1]);
    const int threads = std::atoi(argv[2]);
    const bool compact = argc > 3 && std::strcmp(argv[3], "compact") == 0;
    const int repeats = argc > 4 ? std::atoi(argv[4]) : 3;

    const double length = size / 8.0;
    const zorvel_structure structure{1.0, ZORVEL_MODEL_EXPONENTIAL, 1.0, {length, length, length},
                                     {1, 0, 0}, {0, 1, 0}};
    zorvel_model *model = nullptr;
    check(zorvel_model_create(&structure, 1, &model), "model");
    const int cells[3] = {size, size, size};
    const double spacing[3] = {1.0, 1.0, 1.0};
    Marks marks;
    zorvel_options options;
    zorvel_options_init(&options);
    options.threads = threads;
    options.padding = compact ? ZORVEL_PADDING_COMPACT : ZORVEL_PADDING_EXACT;
    options.progress = mark;
    options.progress_data = &marks;

    const auto planning = Clock::now();
    zorvel_plan *plan = nullptr;
    check(zorvel_plan_create(model, cells, spacing, &options, &plan), "plan");
    const double spectrum = seconds(planning, Clock::now());
    zorvel_options resolved;
    zorvel_plan_options(plan, &resolved);
    int n[3];
    zorvel_plan_extended(plan, n);

    std::vector<double> field(zorvel_plan_cells(plan));
    std::vector<double> noise, transforms, rest;
    for (int r = 0; r < repeats; ++r) {
        zorvel_noise *stream = nullptr;
        check(zorvel_noise_create(1000 + r, &stream), "noise");
        check(zorvel_plan_draw(plan, stream, field.data()), "draw");
        const auto transformed = Clock::now();
        check(zorvel_field_transform(field.data(), field.data(), field.size(), 0.0, 1.0, ZORVEL_KIND_LOGNORMAL,
                                     threads),
              "lognormal");
        const auto done = Clock::now();
        zorvel_noise_destroy(stream);
        noise.push_back(seconds(marks.at[0], marks.at[1]));
        transforms.push_back(seconds(marks.at[1], marks.at[2]));
        rest.push_back(seconds(marks.at[2], marks.at[3]) + seconds(transformed, done));
    }
    zorvel_plan_destroy(plan);
    zorvel_model_destroy(model);

    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    std::printf("{\"size\": %d, \"threads\": %d, \"padding\": \"%s\", \"extended\": [%d, %d, %d], "
                "\"spectrum\": %.4f, \"noise\": %.4f, \"transforms\": %.4f, \"rest\": %.4f, "
                "\"peak_mib\": %.1f}\n",
                size, resolved.threads, compact ? "compact" : "exact", n[0], n[1], n[2], spectrum,
                median(noise), median(transforms), median(rest), usage.ru_maxrss / 1024.0);
    return 0;
}
