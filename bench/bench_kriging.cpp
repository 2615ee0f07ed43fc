// Kriging at scale: one run of one case as a JSON line (its own process, so
// that its peak memory is its own; bench_kriging.py runs the table).
//
//   bench_kriging NX NY NZ DATA LENGTH THREADS SOLVER NEIGHBOURS [REALISATIONS] [uniform|clustered] [ordinary]
//
// An isotropic exponential structure of practical range LENGTH cells (unit
// sill), exact padding; DATA data at distinct random cells (seeded), standard
// normal values; "clustered": the data in 20 balls of radius 8 cells.
// SOLVER auto|dense|iterative|convolution (the iterative road, every product
// by convolution). Times: the plan, one unconditional draw, the
// set-up (conditioning create), the kriged field, and each conditioned
// realisation (draw and solve, one after the other from one counter stream, the
// default of the package and the options) with its
// iterations; the largest residual left at a datum, in standard deviations.
// NEIGHBOURS -1: the automatic count. ZORVEL_BENCH_TRAINING=K in the
// environment: K training solves in the set-up (deflation of later solves).
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "zorvel/zorvel.h"

namespace {

double resident_megabytes() {
    FILE *f = std::fopen("/proc/self/statm", "r");
    long pages = 0, resident = 0;
    if (f != nullptr) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * 4096.0 / 1e6;
}

int die(const char *what) {
    std::fprintf(stderr, "bench_kriging: %s: %s\n", what, zorvel_last_error());
    return 1;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 9) {
        std::fprintf(stderr, "usage: bench_kriging NX NY NZ DATA LENGTH THREADS auto|dense|iterative|convolution NEIGHBOURS [REALISATIONS] "
                             "[uniform|clustered] [ordinary]\n");
        return 2;
    }
    const int cells[3] = {std::atoi(argv[1]), std::atoi(argv[2]), std::atoi(argv[3])};
    const std::size_t count = std::strtoul(argv[4], nullptr, 10);
    const double length = std::atof(argv[5]);
    const int threads = std::atoi(argv[6]);
    const std::string solver = argv[7];
    const int neighbours = std::atoi(argv[8]);
    const int realisations = argc > 9 ? std::atoi(argv[9]) : 2;
    const bool clustered = argc > 10 && std::strcmp(argv[10], "clustered") == 0;
    const bool ordinary = argc > 11 && std::strcmp(argv[11], "ordinary") == 0;

    zorvel_structure s{};
    s.weight = 1.0;
    s.model = ZORVEL_MODEL_EXPONENTIAL;
    s.exponent = 1.0;
    s.length[0] = s.length[1] = s.length[2] = length;
    s.axis1[0] = 1.0, s.axis2[1] = 1.0;
    zorvel_model *model = nullptr;
    if (zorvel_model_create(&s, 1, &model) != ZORVEL_OK) return die("model");
    zorvel_options options;
    zorvel_options_init(&options);
    options.threads = threads;
    const double spacing[3] = {1.0, 1.0, 1.0};

    if (clustered && count > 40000) {  // 20 balls of radius 8 hold some 43 000 cells
        std::fprintf(stderr, "bench_kriging: at most 40000 clustered data\n");
        return 2;
    }
    // Distinct random cells, points at their centres.
    std::mt19937_64 engine(42);
    std::set<std::size_t> taken;
    std::vector<double> points, values;
    std::normal_distribution<double> normal(0.0, 1.0);
    std::vector<double> centres;
    for (int k = 0; k < 20; ++k)
        for (int axis = 0; axis < 3; ++axis)
            centres.push_back(std::uniform_real_distribution<double>(8.0, cells[axis] - 8.0)(engine));
    while (taken.size() < count) {
        int at[3];
        if (clustered) {
            const std::size_t k = engine() % 20;
            double offset[3], r2 = 0;
            do {
                r2 = 0;
                for (int axis = 0; axis < 3; ++axis) {
                    offset[axis] = std::uniform_real_distribution<double>(-8.0, 8.0)(engine);
                    r2 += offset[axis] * offset[axis];
                }
            } while (r2 > 64.0);
            for (int axis = 0; axis < 3; ++axis)
                at[axis] = std::min(cells[axis] - 1, std::max(0, static_cast<int>(centres[3 * k + axis] + offset[axis])));
        } else {
            for (int axis = 0; axis < 3; ++axis) at[axis] = static_cast<int>(engine() % cells[axis]);
        }
        const std::size_t index = at[0] + static_cast<std::size_t>(cells[0]) * (at[1] + static_cast<std::size_t>(cells[1]) * at[2]);
        if (!taken.insert(index).second) continue;
        for (int axis = 0; axis < 3; ++axis) points.push_back(at[axis] + 0.5);
        values.push_back(normal(engine));
    }

    auto start = std::chrono::steady_clock::now();
    zorvel_plan *plan = nullptr;
    if (zorvel_plan_create(model, cells, spacing, &options, &plan) != ZORVEL_OK) return die("plan");
    const double plan_s = seconds_since(start);
    int n[3];
    zorvel_plan_extended(plan, n);
    const std::size_t field_cells = zorvel_plan_cells(plan);
    std::vector<double> field(field_cells);
    zorvel_noise *noise = nullptr;
    zorvel_noise_create_counter(1, &noise);  // the stream of the package and the options by default
    start = std::chrono::steady_clock::now();
    if (zorvel_plan_draw(plan, noise, field.data()) != ZORVEL_OK) return die("draw");
    const double draw_s = seconds_since(start);
    const double before_mb = resident_megabytes();

    zorvel_conditioning_options copts;
    zorvel_conditioning_options_init(&copts);
    copts.solver = solver == "dense"         ? ZORVEL_SOLVER_DENSE
                   : solver == "iterative"   ? ZORVEL_SOLVER_ITERATIVE
                   : solver == "convolution" ? ZORVEL_SOLVER_CONVOLUTION
                                             : ZORVEL_SOLVER_AUTO;
    copts.neighbours = neighbours;
    copts.method = ordinary ? ZORVEL_KRIGING_ORDINARY : ZORVEL_KRIGING_SIMPLE;
    if (const char *training = std::getenv("ZORVEL_BENCH_TRAINING")) copts.training_solves = std::atoi(training);
    zorvel_conditioning *conditioning = nullptr;
    start = std::chrono::steady_clock::now();
    if (zorvel_conditioning_create_with(plan, points.data(), count, &copts, &conditioning) != ZORVEL_OK)
        return die("conditioning");
    const double setup_s = seconds_since(start);
    const int setup_iterations = zorvel_conditioning_iterations(conditioning);
    start = std::chrono::steady_clock::now();
    if (zorvel_conditioning_krige(conditioning, values.data(), field.data()) != ZORVEL_OK) return die("krige");
    const double krige_s = seconds_since(start);
    const int krige_iterations = zorvel_conditioning_iterations(conditioning);

    std::string per_realisation = "[", per_iterations = "[";
    double worst = 0.0, total_s = 0.0;
    for (int r = 0; r < realisations; ++r) {
        start = std::chrono::steady_clock::now();
        if (zorvel_conditioning_draw(conditioning, values.data(), noise, 1, field.data()) != ZORVEL_OK)
            return die("conditioned realisation");
        const double t = seconds_since(start);
        total_s += t;
        per_realisation += (r ? ", " : "") + std::to_string(t);
        per_iterations += (r ? ", " : "") + std::to_string(zorvel_conditioning_iterations(conditioning));
        for (std::size_t d = 0; d < count; ++d) {
            const std::size_t index = static_cast<std::size_t>(points[3 * d]) +
                                      cells[0] * (static_cast<std::size_t>(points[3 * d + 1]) +
                                                  static_cast<std::size_t>(cells[1]) * static_cast<std::size_t>(points[3 * d + 2]));
            worst = std::max(worst, std::fabs(field[index] - values[d]));
        }
    }
    std::printf("{\"cells\": [%d, %d, %d], \"extended\": [%d, %d, %d], \"data\": %zu, \"length\": %g, \"threads\": %d, "
                "\"asked\": \"%s\", \"solver\": \"%s\", \"neighbours\": %d, \"layout\": \"%s\", \"method\": \"%s\", \"plan_s\": %.3f, "
                "\"draw_s\": %.3f, \"setup_s\": %.3f, \"setup_iterations\": %d, \"krige_s\": %.3f, "
                "\"krige_iterations\": %d, \"realisation_s\": %s], \"realisation_iterations\": %s], "
                "\"mean_realisation_s\": %.3f, \"largest_data_error\": %.3g, \"plan_mb\": %.0f, \"peak_mb\": %.0f, "
                "\"above_plan_mb\": %.0f}\n",
                cells[0], cells[1], cells[2], n[0], n[1], n[2], count, length, threads, solver.c_str(),
                zorvel_conditioning_solver(conditioning) == ZORVEL_SOLVER_DENSE ? "dense" : "iterative", neighbours,
                clustered ? "clustered" : "uniform", ordinary ? "ordinary" : "simple", plan_s, draw_s, setup_s,
                setup_iterations, krige_s, krige_iterations, per_realisation.c_str(), per_iterations.c_str(),
                total_s / std::max(realisations, 1), worst, before_mb, peak_megabytes(), peak_megabytes() - before_mb);
    zorvel_conditioning_destroy(conditioning);
    zorvel_noise_destroy(noise);
    zorvel_plan_destroy(plan);
    zorvel_model_destroy(model);
    return 0;
}
