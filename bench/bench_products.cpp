// One product of the kriging system, K v by convolution, three ways side by
// side on one plan (exact padding, exponential of practical range LENGTH
// cells), DATA data at distinct random cells (seeded):
//   full     clear the work array, place v, the engine's whole convolution, gather;
//   sparse   the operator's product: only the data's rows and planes transformed, only
//            the data's rows computed back (each iteration of the solve);
//   spread   the operator's spread with every field row computed, then gather (the last
//            convolution of a solve).
// The three run in turn, REPEATS times; the medians are printed as a JSON line.
//   bench_products NX NY NZ DATA LENGTH THREADS [REPEATS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <vector>

#include "bench_timing.h"
#include "conditioning/covariance_operator.h"
#include "conditioning/data_points.h"
#include "handles/handles.h"
#include "zorvel/zorvel.h"

int main(int argc, char **argv) {
    if (argc < 7) {
        std::fprintf(stderr, "usage: bench_products NX NY NZ DATA LENGTH THREADS [REPEATS]\n");
        return 2;
    }
    const int cells[3] = {std::atoi(argv[1]), std::atoi(argv[2]), std::atoi(argv[3])};
    const std::size_t count = std::strtoul(argv[4], nullptr, 10);
    const double length = std::atof(argv[5]);
    const int threads = std::atoi(argv[6]), repeats = argc > 7 ? std::atoi(argv[7]) : 5;

    zorvel_structure s{};
    s.model = 1;
    s.weight = 1.0;
    s.exponent = 1.0;
    s.length[0] = s.length[1] = s.length[2] = length;
    s.axis1[0] = s.axis2[1] = 1.0;
    zorvel_model *model = nullptr;
    zorvel_plan *handle = nullptr;
    zorvel_options options;
    zorvel_options_init(&options);
    options.padding = ZORVEL_PADDING_EXACT;
    options.threads = threads;
    const double spacing[3] = {1, 1, 1};
    if (zorvel_model_create(&s, 1, &model) != ZORVEL_OK ||
        zorvel_plan_create(model, cells, spacing, &options, &handle) != ZORVEL_OK) {
        std::fprintf(stderr, "%s\n", zorvel_last_error());
        return 1;
    }
    zorvel::Plan &plan = *handle->plan;

    std::mt19937_64 random(11);
    const std::size_t total = static_cast<std::size_t>(cells[0]) * cells[1] * cells[2];
    std::set<std::size_t> chosen;
    while (chosen.size() < std::min(count, total)) chosen.insert(random() % total);
    std::vector<double> points;
    for (std::size_t i : chosen)
        points.insert(points.end(), {0.5 + i % cells[0], 0.5 + i / cells[0] % cells[1], 0.5 + i / cells[0] / cells[1]});
    zorvel::DataPoints data;
    if (zorvel::DataPoints::place(plan.grid(), points.data(), chosen.size(), data) != ZORVEL_OK) return 1;
    zorvel::CovarianceOperator op(plan, data, std::vector<double>(data.cells(), 0.0));
    std::normal_distribution<double> normal;
    std::vector<double> v(data.cells()), out(data.cells());
    for (double &x : v) x = normal(random);

    zorvel::KrigingProducts &engine = plan.products();
    std::set<std::pair<int, int>> rows;
    std::set<int> planes;
    for (std::size_t k = 0; k < data.cells(); ++k) rows.insert({data.cell(k).b, data.cell(k).c}), planes.insert(data.cell(k).c);
    const int *n = plan.extended();

    std::vector<double> full, sparse, spread;
    for (int r = 0; r < repeats; ++r) {
        auto start = std::chrono::steady_clock::now();
        engine.clear(threads);
        for (std::size_t k = 0; k < data.cells(); ++k) *engine.node(data.cell(k).a, data.cell(k).b, data.cell(k).c) = v[k];
        engine.apply_covariance(threads);
        op.gather(out.data());
        full.push_back(seconds_since(start));
        start = std::chrono::steady_clock::now();
        op.apply(v.data(), out.data());
        sparse.push_back(seconds_since(start));
        start = std::chrono::steady_clock::now();
        op.spread(v.data());
        op.gather(out.data());
        spread.push_back(seconds_since(start));
    }
    std::printf("{\"cells\": [%d, %d, %d], \"extended\": [%d, %d, %d], \"data\": %zu, \"threads\": %d, "
                "\"rows_fraction\": %.3f, \"planes_fraction\": %.3f, \"full_s\": %.4f, \"sparse_s\": %.4f, "
                "\"spread_s\": %.4f, \"sparse_over_full\": %.3f, \"spread_over_full\": %.3f}\n",
                cells[0], cells[1], cells[2], n[0], n[1], n[2], data.cells(), threads,
                static_cast<double>(rows.size()) / (static_cast<double>(n[1]) * n[2]),
                static_cast<double>(planes.size()) / n[2], median(full), median(sparse), median(spread),
                median(sparse) / median(full), median(spread) / median(full));
    zorvel_plan_destroy(handle);
    zorvel_model_destroy(model);
    return 0;
}
