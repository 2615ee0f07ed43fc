// Steps shared by the permeability pipelines.
#include "pipelines/pipeline_steps.h"

#include "engine/convolution.h"
#include "engine/extended_grid.h"
#include "noise/white_noise.h"
#include "stats/statistics.h"

namespace zorvel {

zorvel_status check_inputs(const grid_mod &grid, const statistic_mod &stat,
                           const PipelineRecords &records, int &cells) {
    if (!records.Z || !records.Y || !records.Y1 || !records.n || !stat.mean || !stat.variance ||
        grid.NX < 1 || grid.NY < 1 || grid.NZ < 1) {
        return ZORVEL_BAD_INPUT;
    }
    const auto count = checked_cell_count(grid);
    if (count < 0) return ZORVEL_TOO_LARGE;
    cells = static_cast<int>(count);
    return ZORVEL_DONE;
}

zorvel_status draw_noise(long seed, int cells, realization_mod &Z) {
    switch (draw_white_noise(&seed, cells, Z)) {
        case NoiseStatus::ok: return ZORVEL_DONE;
        case NoiseStatus::no_memory: return ZORVEL_NO_MEMORY;
        case NoiseStatus::bad_seed: break;
    }
    return ZORVEL_BAD_INPUT;
}

zorvel_status status_of(EngineStatus status) {
    switch (status) {
        case EngineStatus::ok: return ZORVEL_DONE;
        case EngineStatus::no_memory: return ZORVEL_NO_MEMORY;
        case EngineStatus::too_large: return ZORVEL_TOO_LARGE;
        case EngineStatus::bad_input:
        case EngineStatus::unavailable: break;
    }
    return ZORVEL_BAD_INPUT;
}

zorvel_status convolve(vario_mod variogram, const grid_mod &grid, const PipelineRecords &records) {
    records.n[0] = records.n[1] = records.n[2] = 0;
    return status_of(convolve_noise(variogram, grid, records.n, records.Z, records.Y));
}

bool statistics_requested(const statistic_mod &stat) {
    return !(stat.mean[0] == 0.0 && stat.variance[0] == 1.0);
}

zorvel_status make_lognormal(int type, realization_mod &field, int threads) {
    if (type != 1 && type != 2) return ZORVEL_DONE;
    switch (to_lognormal(field, type + 2, field, threads)) {
        case LognormalStatus::ok: return ZORVEL_DONE;
        case LognormalStatus::no_memory: return ZORVEL_NO_MEMORY;
        case LognormalStatus::not_normal:
        case LognormalStatus::unexpected_base: break;
    }
    return ZORVEL_BAD_INPUT;
}

}  // namespace zorvel
