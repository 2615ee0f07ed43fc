/* toolsIO.h -- field files, the allocation check, parameter files, console
 * dialogue and parameter echo. */
#ifndef ZORVEL_TOOLSIO_H
#define ZORVEL_TOOLSIO_H

#include <stdio.h>

#include "geostat.h"
#include "pressure.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Field files: ASCII ("%15.10f\n" per value) and binary (raw doubles). */
void writefile(string filename, realization_mod *realin);
void writefile_bin(string filename, realization_mod *realin);
void readfile_bin(string filename, realization_mod *realin);
void testopenfile(FILE *fp);

/* Reports a null pointer just obtained from the allocator. */
void testmemory(double *realint);

/* Parameter files. */
void readdata(long *seed, grid_mod *grid, string *filename, vario_mod *variogram,
              statistic_mod *stat, pressure_mod *pression, int *Ksolver, int *genere,
              int *gwnwrite, realization_mod *Kfield, realization_mod *gwnoise, string *argv);
void readdata3(long *seed, grid_mod *grid, string *filename, vario_mod *variogram,
               statistic_mod *stat, pressure_mod *pression, int *Ksolver, int *genere,
               int *gwnwrite, int *format_file, int *Psolver, realization_mod *Kfield,
               realization_mod *gwnoise, string *argv);
void inputfiledata(string inputfile, long *seed, grid_mod *grid, string *filename,
                   vario_mod *variogram, statistic_mod *stat, pressure_mod *pression);

/* Console dialogue and echo of the parameters. */
void inputdata(long *seed, grid_mod *grid, string *filename, vario_mod *variogram,
               statistic_mod *stat, pressure_mod *pression);
void debuginput(long *seed, grid_mod *grid, string *filename, vario_mod *variogram,
                statistic_mod *stat, pressure_mod *pression, int *Ksolver, int *genere,
                int *gwnwrite);

#ifdef __cplusplus
}
#endif

#endif
