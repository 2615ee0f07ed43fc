// As readdata, with the field-file format and the placement mode in the run file.
#include "toolsIO.h"

#include "io/parameter_reader.h"

extern "C" void readdata3(long *seed, grid_mod *grid, string *filename, vario_mod *variogram,
                          statistic_mod *stat, pressure_mod *pression, int *Ksolver, int *genere,
                          int *gwnwrite, int *format_file, int *Psolver, realization_mod *Kfield,
                          realization_mod *gwnoise, string *argv) {
    zorvel::read_run_files(argv, {seed, grid, filename, variogram, stat, pression},
                           {Ksolver, genere, gwnwrite, format_file, Psolver, Kfield, gwnoise});
}
