// Parameters of a file-driven run from the run, covariance, flow and data files.
#include "toolsIO.h"

#include "io/parameter_reader.h"

extern "C" void readdata(long *seed, grid_mod *grid, string *filename, vario_mod *variogram,
                         statistic_mod *stat, pressure_mod *pression, int *Ksolver, int *genere,
                         int *gwnwrite, realization_mod *Kfield, realization_mod *gwnoise,
                         string *argv) {
    zorvel::read_run_files(argv, {seed, grid, filename, variogram, stat, pression},
                           {Ksolver, genere, gwnwrite, nullptr, nullptr, Kfield, gwnoise});
}
