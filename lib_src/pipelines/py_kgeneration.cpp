// The pipeline of the Python road: nothing in it ends the process.
#include "Py_py-api.h"
#include "pipelines/pipeline_steps.h"
#include "stats/statistics.h"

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
