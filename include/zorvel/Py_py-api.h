/* Py_py-api.h -- what the Python module ZORVEL calls: argument unpacking and the
 * permeability pipeline of the gen road. */
#ifndef ZORVEL_PY_PY_API_H
#define ZORVEL_PY_PY_API_H

#include "geostat.h"

#ifdef __cplusplus
extern "C" {
#endif

/* White noise, convolution, statistics and lognormal transform into Y. */
void Py_kgeneration(long seed, grid_mod grid, statistic_mod stat, vario_mod variogram,
                    realization_mod *Z, realization_mod *Y, realization_mod *Y1, int n[3]);

/* Unpacks the arguments of gen; only visible where Python.h is included. */
#ifdef Py_PYTHON_H
int Py_getvalues(PyObject *args, long *seed, grid_mod *grid, vario_mod *variogram,
                 statistic_mod *stat);
#endif

#ifdef __cplusplus
}
#endif

#endif
