/* Py_py-api.h -- what the Python module ZORVEL calls: argument unpacking and the
 * permeability pipeline of the gen road. */
#ifndef ZORVEL_PY_PY_API_H
#define ZORVEL_PY_PY_API_H

#include "geostat.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Why a generation stopped. */
typedef enum {
    ZORVEL_DONE = 0,      /* the field is in Y */
    ZORVEL_NO_MEMORY = 1, /* an allocation failed; Y may hold a partial result */
    ZORVEL_BAD_INPUT = 2, /* the records describe no field that can be generated */
    ZORVEL_TOO_LARGE = 3  /* the extended grid's node count does not fit an int */
} zorvel_status;

/* White noise, convolution, statistics and lognormal transform into Y. */
void Py_kgeneration(long seed, grid_mod grid, statistic_mod stat, vario_mod variogram,
                    realization_mod *Z, realization_mod *Y, realization_mod *Y1, int n[3]);

/* The same pipeline, telling whether it completed. */
zorvel_status Py_kgeneration_checked(long seed, grid_mod grid, statistic_mod stat,
                                     vario_mod variogram, realization_mod *Z, realization_mod *Y,
                                     realization_mod *Y1, int n[3]);

/* The field of Py_kgeneration alone, with the least memory: the white noise is
 * drawn straight into the transform's array and the field returned in it, so
 * that no noise or scaled-field record is made. Y receives the same values as
 * Py_kgeneration would give it. */
zorvel_status Py_kgeneration_field(long seed, grid_mod grid, statistic_mod stat,
                                   vario_mod variogram, realization_mod *Y, int n[3]);

/* Unpacks the arguments of gen; only visible where Python.h is included. */
#ifdef Py_PYTHON_H
int Py_getvalues(PyObject *args, long *seed, grid_mod *grid, vario_mod *variogram,
                 statistic_mod *stat);
#endif

#ifdef __cplusplus
}
#endif

#endif
