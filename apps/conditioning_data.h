/* zorvel --condition FILE: the generated field made to honour measured values. */
#ifndef ZORVEL_APPS_CONDITIONING_DATA_H
#define ZORVEL_APPS_CONDITIONING_DATA_H

#include <zorvel/zorvel.h>

/* The data of a conditioning file: one datum per line, "x y z value" or
 * "x y z value variance", x y z in the grid's units from the corner of cell
 * (0, 0, 0), the value in the normal field's units (ln K or log10 K for the
 * lognormal types), the variance its measurement variance in those units
 * squared (0 when absent); blank lines and lines starting with '#' are
 * skipped. */
typedef struct conditioning_data conditioning_data;

/* The file's data, or NULL after reporting on standard error why not (naming
 * the file and the line). Read before the generation. */
conditioning_data *read_conditioning_data(const char *path);
void release_conditioning_data(conditioning_data *data);
/* The kriging of the conditioning: ZORVEL_KRIGING_* and ZORVEL_SOLVER_*. */
void set_conditioning_kriging(conditioning_data *data, int method, int solver);

/* Conditions `field` (NX*NY*NZ values of the normal field, mean + sqrt(variance)
 * times the structures' field; `variance` scales the measurement variances) in place on the data, with the covariance of
 * `plan`, the generation's, on its grid of `cells` of `spacing`. Returns 0 after
 * reporting why on standard error; a warning there when data share a cell. The
 * log (standard output) gets a line: the data count, the kriging method, the
 * road taken and the largest misfit at the data. */
int condition_generated_field(const conditioning_data *data, zorvel_plan *plan, double variance, const int cells[3],
                              const double spacing[3], double *field);

#endif
