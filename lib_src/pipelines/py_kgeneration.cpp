// The pipeline of the Python road: nothing in it ends the process.
#include <cstdlib>

#include "Py_py-api.h"
#include "engine/convolution.h"
#include "engine/noise_order.h"
#include "noise/white_noise.h"
#include "pipelines/pipeline_steps.h"
#include "stats/statistics.h"
#include "util/settings.h"

namespace {

// The white noise generate() would draw for the seed, written on up to
// `threads` threads into the corner of the padded extended grid, zeros elsewhere.
zorvel::NoisePlacer draw_into_extended_grid(long seed, const grid_mod &grid, int threads) {
    return [seed, grid, threads](double *padded, const zorvel::PaddedLayout &layout) {
        zorvel::clear_outside_field(padded, layout, grid, threads);
        const zorvel::NoiseOrder order{grid.NX, grid.NY, grid.NZ, layout.n0, layout.n1, layout.n2, false};
        auto node = [&](std::size_t a, std::size_t b, std::size_t c) { return padded + layout.row(b, c) + a; };
        zorvel::NoiseStream(seed).fill_to(order.count(), threads,
                                          [&](std::uint64_t first, const double *values, std::size_t n) {
                                              order.scatter(first, values, n, node);
                                          });
    };
}

}  // namespace

extern "C" zorvel_status Py_kgeneration_checked(long seed, grid_mod grid, statistic_mod stat,
                                                vario_mod variogram, realization_mod *Z,
                                                realization_mod *Y, realization_mod *Y1,
                                                int n[3]) {
    const zorvel::PipelineRecords records{Z, Y, Y1, n};
    int cells = 0;
    zorvel_status status = zorvel::check_inputs(grid, stat, records, cells);
    if (status == ZORVEL_DONE) status = zorvel::draw_noise(seed, cells, *Z);
    if (status == ZORVEL_DONE) status = zorvel::convolve(variogram, grid, records);
    if (status != ZORVEL_DONE) return status;
    if (zorvel::statistics_requested(stat) && !zorvel::impose_statistics(*Y, stat, *Y1, *Y)) {
        return ZORVEL_NO_MEMORY;
    }
    return zorvel::make_lognormal(stat.type, *Y);
}

extern "C" void Py_kgeneration(long seed, grid_mod grid, statistic_mod stat, vario_mod variogram,
                               realization_mod *Z, realization_mod *Y, realization_mod *Y1,
                               int n[3]) {
    Py_kgeneration_checked(seed, grid, stat, variogram, Z, Y, Y1, n);
}

extern "C" zorvel_status Py_kgeneration_field(long seed, grid_mod grid, statistic_mod stat,
                                              vario_mod variogram, realization_mod *Y, int n[3]) {
    realization_mod Z{0, 0, nullptr}, Y1{0, 0, nullptr};
    const zorvel::PipelineRecords records{&Z, Y, &Y1, n};
    int cells = 0;
    zorvel_status status = zorvel::check_inputs(grid, stat, records, cells);
    if (status != ZORVEL_DONE) return status;
    if (!zorvel::seed_in_range(seed)) return zorvel::draw_noise(seed, cells, Z);  // its refusal

    n[0] = n[1] = n[2] = 0;
    const int threads = zorvel::selected_thread_count();
    const zorvel::EngineStatus convolved =
        zorvel::convolve_placed_noise(variogram, grid, n, draw_into_extended_grid(seed, grid, threads), *Y);
    if (convolved == zorvel::EngineStatus::unavailable) {
        status = Py_kgeneration_checked(seed, grid, stat, variogram, &Z, Y, &Y1, n);
        std::free(Z.vector);
        std::free(Y1.vector);
        return status;
    }
    if (convolved != zorvel::EngineStatus::ok) return zorvel::status_of(convolved);
    if (zorvel::statistics_requested(stat)) zorvel::impose_statistics_in_place(*Y, stat, threads);
    return zorvel::make_lognormal(stat.type, *Y, threads);
}
