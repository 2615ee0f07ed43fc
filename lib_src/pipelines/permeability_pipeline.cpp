// The pipeline of the Python road: nothing in it ends the process.
#include "pipelines/permeability_pipeline.h"

#include <cstdlib>

#include "engine/convolution.h"
#include "engine/noise_order.h"
#include "noise/white_noise.h"
#include "stats/statistics.h"

namespace zorvel {

namespace {

// The white noise generate() would draw for the seed, written on up to
// `threads` threads into the corner of the padded extended grid, zeros elsewhere.
NoisePlacer draw_into_extended_grid(long seed, const grid_mod &grid, int threads) {
    return [seed, grid, threads](double *padded, const PaddedLayout &layout) {
        clear_outside_field(padded, layout, grid, threads);
        const NoiseOrder order{grid.NX, grid.NY, grid.NZ, layout.n0, layout.n1, layout.n2, false};
        auto node = [&](std::size_t a, std::size_t b, std::size_t c) { return padded + layout.row(b, c) + a; };
        NoiseStream(seed).fill_to(order.count(), threads, [&](std::uint64_t first, const double *values, std::size_t n) {
            order.scatter(first, values, n, node);
        });
    };
}

}  // namespace

PipelineStatus run_permeability_pipeline(long seed, const grid_mod &grid, const statistic_mod &stat,
                                         vario_mod variogram, realization_mod *Z, realization_mod *Y,
                                         realization_mod *Y1, int n[3], const ComputeSettings &settings) {
    const PipelineRecords records{Z, Y, Y1, n};
    int cells = 0;
    PipelineStatus status = check_inputs(grid, stat, records, cells);
    if (status == PipelineStatus::done) status = check_values(stat, variogram, cells);
    if (status == PipelineStatus::done) status = draw_noise(seed, cells, *Z);
    if (status == PipelineStatus::done) status = convolve(variogram, grid, records, settings);
    if (status != PipelineStatus::done) return status;
    if (statistics_requested(stat) && !impose_statistics(*Y, stat, *Y1, *Y)) {
        return PipelineStatus::no_memory;
    }
    return make_lognormal(stat.type, *Y, settings.threads);
}

PipelineStatus generate_permeability_field(long seed, const grid_mod &grid, const statistic_mod &stat,
                                           vario_mod variogram, realization_mod *Y, int n[3],
                                           const ComputeSettings &settings) {
    realization_mod Z{0, 0, nullptr}, Y1{0, 0, nullptr};
    const PipelineRecords records{&Z, Y, &Y1, n};
    int cells = 0;
    PipelineStatus status = check_inputs(grid, stat, records, cells);
    if (status == PipelineStatus::done) status = check_values(stat, variogram, cells);
    if (status != PipelineStatus::done) return status;
    if (!seed_in_range(seed)) return draw_noise(seed, cells, Z);  // its refusal

    n[0] = n[1] = n[2] = 0;
    const EngineStatus convolved =
        convolve_placed_noise(variogram, grid, n, draw_into_extended_grid(seed, grid, settings.threads), *Y, settings);
    if (convolved == EngineStatus::unavailable) {
        status = run_permeability_pipeline(seed, grid, stat, variogram, &Z, Y, &Y1, n, settings);
        std::free(Z.vector);
        std::free(Y1.vector);
        return status;
    }
    if (convolved != EngineStatus::ok) return status_of(convolved);
    if (statistics_requested(stat)) impose_statistics_in_place(*Y, stat, settings.threads);
    return make_lognormal(stat.type, *Y, settings.threads);
}

}  // namespace zorvel
