/* zorvel --condition FILE: the generated field made to honour measured values. */
#ifndef ZORVEL_APPS_CONDITIONING_DATA_H
#define ZORVEL_APPS_CONDITIONING_DATA_H

#include "geostat.h"

/* Conditions `field` (NX*NY*NZ values of the normal field, mean + sqrt(variance)
 * times the structures' field: ln K or log10 K for the lognormal types) in place
 * on the data of `path`: one datum per line, "x y z value", x y z in the grid's
 * units from the corner of cell (0, 0, 0), the value in the field's units; blank
 * lines and lines starting with '#' are skipped. `vario` holds the structures, as
 * read or as the generation prepared them (only the axes' directions are read).
 * Returns 0 after reporting why on standard error. */
int condition_generated_field(const char *path, const grid_mod *grid, const vario_mod *vario, double *field);

#endif
