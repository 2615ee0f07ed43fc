// The cost of conditioning: one run of one case, as a JSON line, so that the
// peak memory of each case is its own process's (bench_conditioning.py runs
// the table).
//
//   bench_conditioning CELLS DATA [compact|exact] [THREADS] [REALISATIONS] [POINTS]
//
// An exponential structure with lengths of 20, 15 and 10 % of the domain on a
// CELLS^3 grid; DATA points drawn uniformly (seeded) with standard normal
// values, or read from POINTS (float64 x, y, z, value per datum). DATA 0:
// unconditional realisations only. Times: the plan (spectrum
// and transform plans), one unconditional draw, the conditioning (data
// covariance and its factorisation), one conditioned realisation (draw and
// conditioning) — the mean of REALISATIONS (default 2) draws.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "bench_timing.h"
#include "zorvel/zorvel.h"

namespace {

int die(const char *what) {
    std::fprintf(stderr, "bench_conditioning: %s: %s\n", what, zorvel_last_error());
    return 1;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_conditioning CELLS DATA [compact|exact] [THREADS] [REALISATIONS] [POINTS]\n");
        return 2;
    }
    const int size = std::atoi(argv[1]);
    const std::size_t count = std::strtoul(argv[2], nullptr, 10);
    const bool exact = argc > 3 && std::strcmp(argv[3], "exact") == 0;
    const int threads = argc > 4 ? std::atoi(argv[4]) : 4;
    const int realisations = argc > 5 ? std::atoi(argv[5]) : 2;

    zorvel_structure s{};
    s.weight = 1.0;
    s.model = ZORVEL_MODEL_EXPONENTIAL;
    s.exponent = 1.0;
    s.length[0] = 0.20 * size, s.length[1] = 0.15 * size, s.length[2] = 0.10 * size;
    s.axis1[0] = 1.0, s.axis2[1] = 1.0;
    zorvel_model *model = nullptr;
    if (zorvel_model_create(&s, 1, &model) != ZORVEL_OK) return die("model");
    zorvel_options options;
    zorvel_options_init(&options);
    options.padding = exact ? ZORVEL_PADDING_EXACT : ZORVEL_PADDING_COMPACT;
    options.threads = threads;
    const int cells[3] = {size, size, size};
    const double spacing[3] = {1.0, 1.0, 1.0};

    auto start = std::chrono::steady_clock::now();
    zorvel_plan *plan = nullptr;
    if (zorvel_plan_create(model, cells, spacing, &options, &plan) != ZORVEL_OK) return die("plan");
    const double plan_s = seconds_since(start);
    int n[3];
    zorvel_plan_extended(plan, n);

    std::vector<double> field(zorvel_plan_cells(plan));
    zorvel_noise *noise = nullptr;
    zorvel_noise_create(1, &noise);
    start = std::chrono::steady_clock::now();
    for (int r = 0; r < realisations; ++r)
        if (zorvel_plan_draw(plan, noise, field.data()) != ZORVEL_OK) return die("draw");
    const double draw_s = seconds_since(start) / realisations;

    double setup_s = 0, conditioned_s = 0;
    std::size_t distinct = 0;
    if (count > 0) {
        std::mt19937 engine(42);
        std::uniform_real_distribution<double> where(0.0, size);
        std::normal_distribution<double> value(0.0, 1.0);
        std::vector<double> points(3 * count), values(count);
        for (double &p : points) p = where(engine);
        for (double &v : values) v = value(engine);
        if (argc > 6) {
            std::FILE *file = std::fopen(argv[6], "rb");
            for (std::size_t i = 0; file != nullptr && i < count; ++i) {
                double datum[4];
                if (std::fread(datum, sizeof datum, 1, file) != 1) return die("the points file is short");
                std::memcpy(&points[3 * i], datum, 3 * sizeof(double));
                values[i] = datum[3];
            }
            if (file == nullptr) return die("the points file cannot be read");
            std::fclose(file);
        }
        start = std::chrono::steady_clock::now();
        zorvel_conditioning *conditioning = nullptr;
        if (zorvel_conditioning_create(plan, points.data(), count, &conditioning) != ZORVEL_OK)
            return die("conditioning");
        setup_s = seconds_since(start);
        distinct = zorvel_conditioning_cells(conditioning);
        start = std::chrono::steady_clock::now();
        for (int r = 0; r < realisations; ++r) {
            if (zorvel_plan_draw(plan, noise, field.data()) != ZORVEL_OK) return die("draw");
            if (zorvel_conditioning_apply(conditioning, values.data(), field.data(), field.data()) != ZORVEL_OK)
                return die("apply");
        }
        conditioned_s = seconds_since(start) / realisations;
        zorvel_conditioning_destroy(conditioning);
    }
    std::printf("{\"cells\": %d, \"extended\": [%d, %d, %d], \"padding\": \"%s\", \"threads\": %d, \"data\": %zu, "
                "\"data_cells\": %zu, \"plan_s\": %.3f, \"draw_s\": %.3f, \"conditioning_s\": %.3f, "
                "\"conditioned_realisation_s\": %.3f, \"peak_mb\": %.0f}\n",
                size, n[0], n[1], n[2], exact ? "exact" : "compact", threads, count, distinct, plan_s, draw_s,
                setup_s, conditioned_s, peak_megabytes());
    zorvel_noise_destroy(noise);
    zorvel_plan_destroy(plan);
    zorvel_model_destroy(model);
    return 0;
}
