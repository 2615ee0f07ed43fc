/* pressure.h -- the macroscopic pressure gradient and the flow routines:
 * spectral pressure and velocity perturbations, total fields, pressure pipelines. */
#ifndef ZORVEL_PRESSURE_H
#define ZORVEL_PRESSURE_H

#include "geostat.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The macroscopic pressure gradient imposed on the flow. */
typedef struct {
    double x; /* component along x */
    double y; /* component along y */
    double z; /* component along z */
} pressure_mod;

void FFTPressure(int *n, grid_mod grid, realization_mod *realin, statistic_mod stat,
                 pressure_mod gradient, realization_mod *realout, realization_mod *realout2,
                 realization_mod *realout3, realization_mod *realout4, int solver);
void build_pressure(int *n, grid_mod grid, pressure_mod gradient, double *realization,
                    double *ireal, double *pressure, double *ipressure);
void build_velocity(int *n, grid_mod grid, statistic_mod stat, pressure_mod gradient,
                    double *realization, double *ireal, double *xvelocity, double *ixvelocity,
                    int direction);
/* FFTPressure with the choice of its diagnostic files realization.test and
 * pression.test: ZORVEL_DIAGNOSTICS_WRITE writes them as FFTPressure does,
 * ZORVEL_DIAGNOSTICS_NONE writes none; otherwise the same arguments, messages and bits. */
enum { ZORVEL_DIAGNOSTICS_WRITE = 0, ZORVEL_DIAGNOSTICS_NONE = 1 };
void FFTPressure2(int *n, grid_mod grid, realization_mod *realin, statistic_mod stat,
                  pressure_mod gradient, realization_mod *realout, realization_mod *realout2,
                  realization_mod *realout3, realization_mod *realout4, int solver,
                  int diagnostics);
void clean_real2(realization_mod *realin, int *n, grid_mod grid, int solver,
                 double *vectorresult, realization_mod *realout);
void FFTtest(int *n, grid_mod grid, realization_mod *realin, realization_mod *realout, int solver);

void total_pressure(grid_mod grid, pressure_mod gradient, realization_mod *realout);
void total_velocity(grid_mod grid, double mean, int direction, pressure_mod gradient,
                    realization_mod *realout);
void pgeneration(int *n, grid_mod grid, statistic_mod stat, vario_mod variogram, string *filename,
                 pressure_mod pression, realization_mod *Y, realization_mod *P, realization_mod *VX,
                 realization_mod *VY, realization_mod *VZ, int solver);
void pgeneration2(int *n, grid_mod grid, statistic_mod stat, vario_mod variogram, string *filename,
                  pressure_mod pression, realization_mod *Y, realization_mod *P, realization_mod *VX,
                  realization_mod *VY, realization_mod *VZ, int solver, int format_file);

#ifdef __cplusplus
}
#endif

#endif
